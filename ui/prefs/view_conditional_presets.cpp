#include "ui/prefs/view_conditional_presets.h"

#include <cmath>
#include <vector>

#include "platform/core/log.h"

// ---------------------------------------------------------------- row

std::unique_ptr<ViewItemConditionalPreset> ViewItemConditionalPreset::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewItemConditionalPreset> r(new ViewItemConditionalPreset(frame));
    r->ui_cb = r->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, std::nullopt, 0, 1));
    r->ui_name = r->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "NAME", 1));
    return r;
}

void ViewItemConditionalPreset::set_enabled_state(bool on) {
    ViewItemReorganisable::set_enabled_state(on);
    ui_cb->set_enabled_state(on);
    ui_name->set_enabled_state(on);
}

void ViewItemConditionalPreset::resize_view() {
    const ui::Rect b = bounds();
    const double y = std::round((b.height - 25) / 2);
    ui_cb->set_frame({5, y, 30, 25});
    ui_cb->resize_content();
    ui_name->set_frame({40, y, b.width - 45, 25});
}

std::unique_ptr<ViewScrollConditionalPresets> ViewScrollConditionalPresets::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewScrollConditionalPresets> l(new ViewScrollConditionalPresets(frame));
    l->build();
    l->build_list();
    l->setEnable_reorganize(false);
    return l;
}

// ---------------------------------------------------------------- panel

namespace {
enum : uint64_t { kTagMaster = 1, kTagAdd = 2, kTagRemove = 3, kTagEdit = 4, kTagImport = 5, kTagExport = 6 };
}

std::unique_ptr<ViewConditionalPresets> ViewConditionalPresets::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewConditionalPresets> p(new ViewConditionalPresets(frame));
    p->create_ui();
    return p;
}

void ViewConditionalPresets::create_ui() {
    ui_cb_enable_conditional_preset = add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type(
        {0, 0, 100, 25}, std::string("Conditional Preset(s)"), 10, 1));
    ui_cb_enable_conditional_preset->tag_view = kTagMaster;
    ui_cb_enable_conditional_preset->delegateView = this;
    ui_scroll_conditional_presets = add_subview(ViewScrollConditionalPresets::init_with_frame({0, 0, 100, 25}));
    ui_scroll_conditional_presets->tag_view = 0;
    ui_scroll_conditional_presets->delegateView = this;
    auto button = [this](const char *title, uint64_t tag) {
        ViewBtnText *b = add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, 25}, title));
        b->set_as_rollover_btn();
        b->tag_view = tag;
        b->delegateView = this;
        return b;
    };
    ui_btn_add = button("+", kTagAdd);
    ui_btn_remove = button("-", kTagRemove);
    ui_btn_edit = button("Edit", kTagEdit);
    ui_btn_import = button("Import", kTagImport);
    ui_btn_export = button("Export", kTagExport);
}

void ViewConditionalPresets::set_with_settings(GlobalSettings &s) {
    ui_cb_enable_conditional_preset->set_checked_state(s.enable_conditional_presets);
    condition_presets_list->set_with_arr_obj(s.arr_conditional_presets);
    refresh_content();
}

void ViewConditionalPresets::edit_settings(GlobalSettings &s) {
    s.setEnable_conditional_presets(ui_cb_enable_conditional_preset->is_checked());
    std::vector<ConditionalPresetRef> out;
    for (const ConditionalPresetRef &p : condition_presets_list->arr_objs) out.push_back(p->mutableCopyWithZone());
    s.setArr_conditional_presets(out);
}

void ViewConditionalPresets::reset() {
    ui_cb_enable_conditional_preset->set_checked_state(false);
    condition_presets_list->arr_objs.clear();
    refresh_content();
}

void ViewConditionalPresets::refresh_content() {
    const bool on = ui_cb_enable_conditional_preset->is_checked();
    const std::vector<ConditionalPresetRef> &items = condition_presets_list->arr_objs;
    for (ViewBtnText *b : {ui_btn_add, ui_btn_remove, ui_btn_edit, ui_btn_import, ui_btn_export})
        b->set_enabled_state(false);
    if (on) {
        ui_btn_add->enable();
        ui_btn_import->enable();
        ui_btn_export->set_enabled_state(!items.empty());
    }

    ViewScrollConditionalPresets *list = ui_scroll_conditional_presets;
    if (list->get_items_view_count() != items.size()) {
        std::vector<std::unique_ptr<ViewItemReorganisable>> rows;
        ui::Weak<ViewConditionalPresets> self(this);
        for (uint64_t i = 0; i < items.size(); ++i) {
            auto row = ViewItemConditionalPreset::init_with_frame({0, 0, bounds().width, 35});
            row->setUuid(std::to_string(i));
            row->ui_cb->set_selector_action_for_object(
                [self, i] {
                    if (ViewConditionalPresets *p = self.get()) p->act_cb_row(i);
                },
                std::make_shared<int>(0));
            rows.push_back(std::move(row));
        }
        list->refresh_with_new_items_view(std::move(rows));
    }
    for (ViewItemReorganisable *r : list->array_view) static_cast<ViewItemConditionalPreset *>(r)->set_enabled_state(on);
    if (list->get_items_view_count() != items.size()) {
        zlog("DEV ?? : Item txt replace view (%lu) != nb items (%lu)", (unsigned long)list->get_items_view_count(),
             (unsigned long)items.size());
        return;
    }
    const uint64_t s = condition_presets_list->get_index_first_selected_item();
    for (uint64_t i = 0; i < items.size(); ++i) {
        auto *row = static_cast<ViewItemConditionalPreset *>(list->array_view[i]);
        row->setIsSelected(i == s);
        row->ui_name->set_string_value(items[i]->get_name_for_ui());
        row->ui_cb->set_checked_state(items[i]->is_enabled);
        row->refresh_background_with_list_index(i);
    }
    list->update_content_view_width();
    list->resize_view();
    if (on) {
        const bool have_sel = s != kConditionalNotFound;
        ui_btn_edit->set_enabled_state(have_sel);
        ui_btn_remove->set_enabled_state(have_sel);
    }
}

void ViewConditionalPresets::resize_view() {
    const double W = bounds().width;
    ui_cb_enable_conditional_preset->set_frame({0, 0, W, 25});
    ui_cb_enable_conditional_preset->resize_content();
    ui_scroll_conditional_presets->set_frame({0, 30, W, 250});
    ui_scroll_conditional_presets->resize_view();
    layout_views_in_centered_row({ui_btn_add, ui_btn_remove, ui_btn_edit, ui_btn_import, ui_btn_export}, false, true,
                                 W, 0, 285, ui_btn_add->frame().width, 5);
}

void ViewConditionalPresets::act_btn_remove() {
    condition_presets_list->remove_first_selected_obj();
    refresh_content();
}

void ViewConditionalPresets::act_cb_row(uint64_t index) {
    ViewScrollConditionalPresets *list = ui_scroll_conditional_presets;
    if (index >= list->get_items_view_count() || index >= condition_presets_list->arr_objs.size()) return;
    auto *row = static_cast<ViewItemConditionalPreset *>(list->array_view[index]);
    condition_presets_list->arr_objs[index]->setIs_enabled(row->ui_cb->is_checked());
}

void ViewConditionalPresets::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) {
    ViewConditionalPresets_Delegate *d = delegateView.get();
    if (!d) return;
    switch (tag) {
    case kTagAdd: d->ViewConditionalPresets_ClicAdd(); break;
    case kTagRemove: act_btn_remove(); break;
    case kTagEdit: d->ViewConditionalPresets_ClicEdit(); break;
    case kTagImport: d->ViewConditionalPresets_ClicImport(); break;
    case kTagExport: d->ViewConditionalPresets_ClicExport(); break;
    default: zlog("Unknown sender tag conditional preset btn : %lu", (unsigned long)tag);
    }
}

void ViewConditionalPresets::ViewCheckbox_Changed(uint64_t tag) {
    if (tag == kTagMaster) refresh_content();
    else zlog("Unknown sender tag conditional preset cb : %lu", (unsigned long)tag);
}

void ViewConditionalPresets::ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t) {
    condition_presets_list->select_conditional_preset_for_str_index(uuid);
    refresh_content();
}

void ViewConditionalPresets::ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t) {
    condition_presets_list->deselect_all_items();
    refresh_content();
}

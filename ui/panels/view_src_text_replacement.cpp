#include "ui/panels/view_src_text_replacement.h"

#include <cinttypes>

#include "platform/core/log.h"
#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewSrcTextReplacement> ViewSrcTextReplacement::init_with_frame_and_is_video(const ui::Rect &frame,
                                                                                             bool is_video) {
    std::unique_ptr<ViewSrcTextReplacement> v(new ViewSrcTextReplacement(frame));
    v->isVideoNaming = is_video;
    ViewSrcTextReplacement *p = v.get();
    auto checkbox = [p](const char *text, uint64_t tag) {
        ViewCheckbox *cb =
            p->add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, text, 10, 1));
        cb->tag_view = tag;
        cb->delegateView = p;
        return cb;
    };
    auto button = [p](const char *title, uint64_t tag) {
        ViewBtnText *b = p->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, 25}, title));
        b->set_as_rollover_btn();
        b->tag_view = tag;
        b->delegateView = p;
        return b;
    };
    auto entry = [p](uint64_t tag) {
        ViewTextEntry *e = p->add_subview(ViewTextEntry::initWithFrame({0, 0, 100, 25}));
        e->set_string_value("");
        e->set_edit_on_clic(true);
        e->disable_text_edition();
        e->tag_view = tag;
        e->delegateView = p;
        return e;
    };
    p->ui_cb_enabled_txt_replacement = checkbox("Src name text replacement", 1);
    p->ui_cb_enabled_txt_replacement->set_macos_tooltip("When checked, rename [src_name] part of the target file");
    p->ui_lab_space_char = add_label(p, "Space char :");
    p->ui_combo_space_char = add_combo(p, {"Keep", "Remove", "Replace by underscore"}, 0);
    p->ui_cb_force_uppercase = checkbox("Force Upper case", 3);
    p->ui_cb_force_uppercase->set_macos_tooltip(
        "When checked, Src file name (after all find and replace steps, will be convert to upper case");
    p->ui_lab_search_and_replace = add_label(p, "Find and replace :");
    p->ui_lab_multiples_files =
        p->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Multiples values", 5));
    p->ui_scroll_txt_replace = p->add_subview(ViewScrollLabelList::init_with_frame({0, 0, 100, 120}));
    p->ui_scroll_txt_replace->delegateView = p;
    p->ui_btn_add = button("+", 3);
    p->ui_btn_delete = button("-", 4);
    p->ui_btn_import = button("Import", 5);
    p->ui_btn_export = button("Export", 6);
    p->ui_lab_find = add_label(p, "Find :");
    p->ui_entry_find = entry(7);
    p->ui_lab_replace = add_label(p, "Replace :");
    p->ui_entry_replace = entry(8);
    p->ui_cb_match_case = checkbox("Match case", 2);
    p->ui_btn_export->set_enabled_state(false);
    p->resize_view();
    return v;
}

void ViewSrcTextReplacement::resize_view() {
    const double W = bounds().width;
    ui_cb_enabled_txt_replacement->set_frame({0, 0, W, 25});
    ui_cb_enabled_txt_replacement->resize_content();
    ui_lab_space_char->set_frame({0, 30, 100, 25});
    ui_combo_space_char->set_frame({105, 30, W - 105, 25});
    ui_combo_space_char->resize_content();
    ui_cb_force_uppercase->set_frame({0, 60, W, 25});
    ui_cb_force_uppercase->resize_content();
    ui_lab_search_and_replace->set_frame({0, 90, W, 25});
    ui_lab_multiples_files->set_frame({0, 120, W, 25});
    ui_scroll_txt_replace->set_frame({0, 120, W, 120});
    layout_views_in_centered_row({ui_btn_add, ui_btn_delete, ui_btn_import, ui_btn_export}, true, true, W, 0, 245, 80,
                                 5);
    ui_lab_find->set_frame({0, 275, 100, 25});
    ui_entry_find->set_frame({105, 275, W - 105, 25});
    ui_lab_replace->set_frame({0, 305, 100, 25});
    ui_entry_replace->set_frame({105, 305, W - 105, 25});
    ui_cb_match_case->set_frame({0, 335, W, 25});
    ui_cb_match_case->resize_content();
    refresh_content();
}

void ViewSrcTextReplacement::refresh_content() {
    const bool checked = ui_cb_enabled_txt_replacement->is_checked();
    const bool hide_options = !is_enabled || !checked;
    const bool hide_list = hide_options || isMultipleTxtReplaceValues;
    // Hidden with the options too: a disabled panel is 30 high and the note would lie
    // over what follows it.
    ui_lab_multiples_files->set_hidden(hide_options || !isMultipleTxtReplaceValues);

    ViewScrollLabelList *list = ui_scroll_txt_replace;
    if (list->get_items_view_count() != arr_items.size()) {
        std::vector<std::unique_ptr<ViewItemReorganisable>> rows;
        for (size_t i = 0; i < arr_items.size(); i++) {
            auto row = ViewItemLabelReorganisable::init_with_frame({0, 0, list->bounds().width, 35});
            row->setUuid(std::to_string(i));
            rows.push_back(std::move(row));
        }
        list->refresh_with_new_items_view(std::move(rows));
    }
    if (list->get_items_view_count() != arr_items.size()) {
        zlog("DEV ?? : Item txt replace view (%lu) != nb items (%lu)", (unsigned long)list->get_items_view_count(),
             (unsigned long)arr_items.size());
        return;
    }
    const int64_t selected = get_index_first_selected_item();
    for (size_t i = 0; i < arr_items.size(); i++) {
        auto *row = static_cast<ViewItemLabelReorganisable *>(list->array_view[i]);
        row->setIsSelected(int64_t(i) == selected);
        row->set_name(arr_items[i]->get_name_for_ui());
        row->refresh_background_with_list_index(i);
    }
    list->update_content_view_width();
    list->resize_view();

    const TxtReplaceRef rule = get_first_selected_item();
    if (rule) {
        ui_entry_find->set_string_value(rule->txt_find);
        ui_entry_replace->set_string_value(rule->txt_replace);
        ui_cb_match_case->set_checked_state(rule->match_case);
    }
    const bool with_rule = rule && is_enabled;
    ui_btn_delete->set_enabled_state(with_rule);
    ui_lab_find->set_enabled_state(with_rule);
    ui_entry_find->set_enabled_state(with_rule);
    ui_lab_replace->set_enabled_state(with_rule);
    ui_entry_replace->set_enabled_state(with_rule);
    ui_cb_match_case->set_enabled_state(with_rule);

    ui_lab_space_char->set_enabled_state(is_enabled);
    ui_combo_space_char->set_enabled_state(is_enabled);
    ui_cb_force_uppercase->set_enabled_state(is_enabled);
    ui_lab_search_and_replace->set_enabled_state(is_enabled);

    for (ui::View *v : std::initializer_list<ui::View *>{ui_lab_space_char, ui_combo_space_char, ui_cb_force_uppercase,
                                                        ui_lab_search_and_replace})
        v->set_hidden(hide_options);
    for (ui::View *v : std::initializer_list<ui::View *>{ui_scroll_txt_replace, ui_lab_find, ui_entry_find,
                                                        ui_lab_replace, ui_entry_replace, ui_cb_match_case})
        v->set_hidden(hide_list);
    // The buttons past the right edge stay hidden.
    if (hide_list) {
        for (ViewBtnText *b : {ui_btn_add, ui_btn_delete, ui_btn_import, ui_btn_export}) b->set_hidden(true);
    } else {
        layout_views_in_centered_row({ui_btn_add, ui_btn_delete, ui_btn_import, ui_btn_export}, false, true,
                                     bounds().width, 0, 245, 80, 5);
    }
}

void ViewSrcTextReplacement::set_enabled_state(bool on) {
    is_enabled = on;
    ui_cb_enabled_txt_replacement->set_enabled_state(on);
    refresh_content();
}

namespace {

void set_box(ViewCheckbox *cb, bool v, bool mv) {
    if (mv) cb->set_is_multiple_val();
    else cb->set_checked_state(v);
}

bool get_box(const ViewCheckbox *cb, bool *mv) {
    if (!cb->is_multiple_val()) return cb->is_checked();
    *mv = true;
    return true;
}

}  // namespace

void ViewSrcTextReplacement::set_enabled_txt_replace_with_mv(bool v, bool mv) {
    set_box(ui_cb_enabled_txt_replacement, v, mv);
}

void ViewSrcTextReplacement::set_force_upper_case_with_mv(bool v, bool mv) { set_box(ui_cb_force_uppercase, v, mv); }

void ViewSrcTextReplacement::set_space_char_process_with_mv(uint32_t v, bool mv) {
    if (mv) ui_combo_space_char->set_no_value();
    else ui_combo_space_char->set_value(v == 1 || v == 2 ? v : 0);
}

void ViewSrcTextReplacement::set_arr_items(const std::vector<TxtReplaceRef> &rules) {
    arr_items.clear();
    for (const TxtReplaceRef &r : rules) arr_items.push_back(r->mutableCopyWithZone());
    isMultipleTxtReplaceValues = false;
    ui_btn_export->set_enabled_state(!arr_items.empty());
}

bool ViewSrcTextReplacement::get_enabled_txt_replace(bool *mv) const {
    return get_box(ui_cb_enabled_txt_replacement, mv);
}

bool ViewSrcTextReplacement::get_force_upper_case(bool *mv) const { return get_box(ui_cb_force_uppercase, mv); }

uint32_t ViewSrcTextReplacement::get_space_char_process(bool *mv) const {
    const int64_t i = ui_combo_space_char->get_value();
    if (i >= 0 && i <= 2) return uint32_t(i);
    *mv = true;
    return 0;
}

std::vector<TxtReplaceRef> ViewSrcTextReplacement::get_arr_items(bool *mv) const {
    if (!isMultipleTxtReplaceValues) return arr_items;
    *mv = true;
    return {};
}

void ViewSrcTextReplacement::reset() {
    if (!is_enabled) return;
    ui_cb_enabled_txt_replacement->set_checked_state(false);
    arr_items.clear();
}

int64_t ViewSrcTextReplacement::get_index_first_selected_item() const {
    for (size_t i = 0; i < arr_items.size(); i++)
        if (arr_items[i]->isSelected) return int64_t(i);
    return -1;
}

TxtReplaceRef ViewSrcTextReplacement::get_first_selected_item() const {
    const int64_t i = get_index_first_selected_item();
    return i < 0 ? nullptr : arr_items[size_t(i)];
}

void ViewSrcTextReplacement::deselect_all_items() {
    for (const TxtReplaceRef &r : arr_items) r->isSelected = false;
}

void ViewSrcTextReplacement::select_item_at_index(uint64_t index) {
    deselect_all_items();
    if (is_index_item_valid(index)) arr_items[index]->isSelected = true;
}

void ViewSrcTextReplacement::select_last_item() {
    if (!arr_items.empty()) select_item_at_index(arr_items.size() - 1);
}

int64_t ViewSrcTextReplacement::uuid_str_to_index(const std::string &uuid) {
    int64_t v = 0;
    bool ok = !uuid.empty() && uuid.size() <= 18;
    for (char c : uuid) {
        if (c < '0' || c > '9') ok = false;
        else v = v * 10 + (c - '0');
    }
    if (ok) return v;
    zlog("Invalid UUID (can't be convert to uint : %s", uuid.c_str());
    return -1;
}

void ViewSrcTextReplacement::act_btn_add() {
    TxtReplaceRef from = get_first_selected_item();
    if (!from && !arr_items.empty()) from = arr_items.back();
    TxtReplaceRef rule = from ? from->mutableCopyWithZone() : SettingNamingSrcNameTxtReplace::init();
    arr_items.push_back(rule);
    select_item_at_index(arr_items.size() - 1);
    call_delegate_refresh_pvw();
}

void ViewSrcTextReplacement::act_btn_remove() {
    const int64_t i = get_index_first_selected_item();
    if (i < 0) {
        zlog("Can't delete item without selected item");
        return;
    }
    arr_items.erase(arr_items.begin() + i);
    select_last_item();
    call_delegate_refresh_pvw();
}

void ViewSrcTextReplacement::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewSrcTextReplacement::ViewCheckbox_Changed(uint64_t tag) {
    switch (tag) {
    case 1:
    case 3: call_delegate_refresh_pvw(); return;
    case 2:
        if (TxtReplaceRef r = get_first_selected_item()) {
            r->match_case = ui_cb_match_case->is_checked();
            call_delegate_refresh_pvw();
        } else {
            zlog("DEV ?? : No selected txt replace item");
        }
        return;
    default: zlog("Unknown checkbox sender tag txt replacement : %lu", (unsigned long)tag);
    }
}

void ViewSrcTextReplacement::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) {
    switch (tag) {
    case 3: act_btn_add(); return;
    case 4: act_btn_remove(); return;
    case 5:
        if (auto *d = delegateView.get()) d->ViewSrcTextReplacement_ClicImport(isVideoNaming);
        return;
    case 6:
        if (auto *d = delegateView.get()) d->ViewSrcTextReplacement_ClicExport(isVideoNaming);
        return;
    default: zlog("Unknown btn text src txt replacement : %lu", (unsigned long)tag);
    }
}

void ViewSrcTextReplacement::ViewTextEntry_Clic_with_modifiers(uint64_t, uint64_t) {}

bool ViewSrcTextReplacement::ViewTextEntry_EndEdit(uint64_t tag) {
    if (tag != 7 && tag != 8) {
        zlog("Unknown entry sender tag txt replacement : %lu", (unsigned long)tag);
        return true;
    }
    TxtReplaceRef r = get_first_selected_item();
    if (!r) {
        zlog("DEV ?? : No selected txt replace item");
        return true;
    }
    if (tag == 7) r->txt_find = ui_entry_find->string_value();
    else r->txt_replace = ui_entry_replace->string_value();
    call_delegate_refresh_pvw();
    return true;
}

void ViewSrcTextReplacement::ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t) {
    const int64_t i = uuid_str_to_index(uuid);
    if (i >= 0 && is_index_item_valid(uint64_t(i))) select_item_at_index(uint64_t(i));
    refresh_content();
}

void ViewSrcTextReplacement::ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &,
                                                                                           const ui::Event &,
                                                                                           uint64_t) {}

void ViewSrcTextReplacement::ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &, uint64_t,
                                                                                   uint64_t) {}

void ViewSrcTextReplacement::ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t) {
    deselect_all_items();
    refresh_content();
    call_delegate_refresh_pvw();
}

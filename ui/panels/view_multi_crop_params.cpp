#include "ui/panels/view_multi_crop_params.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/core/log.h"
#include "ui/panels/panel_controls.h"

using namespace panel_controls;

namespace {

enum : uint64_t { kTagAdd = 1, kTagRemove = 2, kTagAutoSplit = 3, kTagImport = 4, kTagExport = 5 };

constexpr std::array<uint32_t, 6> kTransformAt = {0, 4, 5, 1, 2, 3};

ui::Color to_ui(const ZelColorFloat &c) { return {c.red, c.green, c.blue, c.alpha}; }
ZelColorFloat to_item(const ui::Color &c) {
    return ZelColorFloat::init_with_r_and_g_and_b_and_a(float(c.r), float(c.g), float(c.b), float(c.a));
}

// A rectangle `top` points below the top edge of an unflipped parent `height` high.
ui::Rect below_top(double height, double x, double top, double w, double h) { return {x, height - top - h, w, h}; }

}  // namespace

// ---------------------------------------------------------------- row

std::unique_ptr<ViewItemMultiCrop> ViewItemMultiCrop::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewItemMultiCrop> r(new ViewItemMultiCrop(frame));
    r->ui_color = r->add_subview(ViewParamsColor::init_with_frame({5, 10, 15, 15}));
    r->ui_color->allow_alpha = false;
    r->ui_lab_name = r->add_subview(ViewLabel::init_with_frame_and_text_and_type({25, 5, 100, 25}, "Crop Name", 1));
    r->ui_picto_warn_crop_not_multiple_4 = r->add_subview(
        View_SimpleImage::init_with_frame_and_image_named({0, 5, 25, 25}, "STATE_ENDED_WARNING.png"));
    r->ui_picto_warn_crop_not_multiple_4->set_macos_tooltip("Crop origin disable smart rendering");
    r->ui_picto_err_invalid_crop =
        r->add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 5, 25, 25}, "STATE_ENDED_ERROR.png"));
    r->ui_picto_err_invalid_crop->set_macos_tooltip("Invalid crop");
    return r;
}

void ViewItemMultiCrop::set_name_and_crop_txt(const std::string &name, const std::string &text) {
    ui_lab_name->set_string_value((name.empty() ? std::string("Untitled") : name) + " : " + text);
}

void ViewItemMultiCrop::set_warn_and_error(bool warn, bool error) {
    ui_picto_err_invalid_crop->set_hidden(!error);
    ui_picto_warn_crop_not_multiple_4->set_hidden(error || !warn);
    resize_view();
}

void ViewItemMultiCrop::set_enabled_state(bool on) {
    ViewItemReorganisable::set_enabled_state(on);
    ui_lab_name->set_enabled_state(on);
}

void ViewItemMultiCrop::resize_view() {
    const ui::Rect b = bounds();
    const bool picture = !ui_picto_warn_crop_not_multiple_4->is_hidden() || !ui_picto_err_invalid_crop->is_hidden();
    ui_color->set_frame({5, std::round((b.height - 15) / 2), 15, 15});
    const double y = std::round((b.height - 25) / 2);
    ui_lab_name->set_frame({25, y, std::max(0.0, b.width - 25 - (picture ? 50 : 5)), 25});
    for (View_SimpleImage *p : {ui_picto_warn_crop_not_multiple_4, ui_picto_err_invalid_crop}) {
        p->set_frame({b.width - 45, y, 25, 25});
        p->resize_view();
    }
}

std::unique_ptr<ViewScrollMulticrop> ViewScrollMulticrop::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewScrollMulticrop> l(new ViewScrollMulticrop(frame));
    l->build();
    l->build_list();
    l->setEnable_reorganize(false);
    return l;
}

// ---------------------------------------------------------------- editor

uint32_t ViewMultiCropParams::crop_mode_for_position(int64_t position) {
    return position == 1 ? HapStandCropMode_OriginAndSize : HapStandCropMode_EdgesCrop;
}

int64_t ViewMultiCropParams::position_for_crop_mode(uint32_t mode) {
    return mode == HapStandCropMode_OriginAndSize ? 1 : 0;
}

uint32_t ViewMultiCropParams::transform_for_position(int64_t position) {
    if (position < 1 || position >= int64_t(kTransformAt.size())) return 0;
    return kTransformAt[size_t(position)];
}

int64_t ViewMultiCropParams::position_for_transform(uint32_t transform) {
    for (size_t p = 0; p < kTransformAt.size(); p++)
        if (kTransformAt[p] == transform) return int64_t(p);
    zlog("Unknown transform mode : %lu", (unsigned long)transform);
    return 0;
}

std::unique_ptr<ViewMultiCropParams> ViewMultiCropParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewMultiCropParams> p(new ViewMultiCropParams(frame));
    p->create_ui();
    return p;
}

void ViewMultiCropParams::create_ui() {
    ui_list_crop = add_subview(ViewScrollMulticrop::init_with_frame({0, 0, 100, 200}));
    ui_list_crop->delegateView = this;
    auto button = [this](const char *title, const char *tip, uint64_t tag) {
        ViewBtnText *b = add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, 25}, title));
        b->set_as_rollover_btn();
        b->set_macos_tooltip(tip);
        b->tag_view = tag;
        b->delegateView = this;
        return b;
    };
    ui_btn_add = button("+", "Add new crop", kTagAdd);
    ui_btn_remove = button("-", "Remove selected crop", kTagRemove);
    ui_btn_auto_split = button("Divide", "Create crop items based on size or count", kTagAutoSplit);
    ui_btn_import = button("Import", "Set multicrop items from csv or json file", kTagImport);
    ui_btn_export = button("Export", "Export multicrop items to csv or json file", kTagExport);
    ui_name_entry = add_subview(ViewTextEntry::initWithFrame({0, 0, 100, 25}));
    ui_name_entry->set_edit_on_clic(true);
    ui_name_entry->disable_text_edition();
    ui_name_entry->textFieldDelegate = this;
    ui_lab_crop_mode = add_label(this, "Mode");
    ui_combo_crop_mode = add_combo(this, {"Edges Crop", "Origin & Size"}, 0);
    ui_crop_values = add_subview(ViewCropValues::init_with_frame({0, 0, 100, 120}));
    ui_crop_values->delegateView = this;
    ui_lab_transform_mode = add_label(this, "Transform mode");
    ui_combo_transform_mode =
        add_combo(this,
                  {"No transform", "Horizontal Flip", "Vertical Flip", "Rotate 90° Clockwise", "Rotate 180°",
                   "Rotate 270° Clockwise"},
                  0);
    ui_msg_multiple_files = add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Multiples files", 5));
    ui_msg_multiple_files->set_hidden(true);
}

std::vector<ViewBtnText *> ViewMultiCropParams::buttons() const {
    return {ui_btn_add, ui_btn_remove, ui_btn_auto_split, ui_btn_import, ui_btn_export};
}

std::vector<ui::View *> ViewMultiCropParams::item_controls() const {
    return {ui_name_entry,   ui_lab_crop_mode,      ui_combo_crop_mode,
            ui_crop_values,  ui_lab_transform_mode, ui_combo_transform_mode};
}

void ViewMultiCropParams::set_new_array_crop_items(const std::vector<CropItemRef> &items) {
    if (items.empty()) {
        zlog("DEV ? : Empty array crop items set multicrop");
        return;
    }
    arr_crop_items.clear();
    for (const CropItemRef &item : items)
        if (item && item->is_valid_for_multi_crop()) arr_crop_items.push_back(item);
}

void ViewMultiCropParams::set_enabled_state(bool on) {
    is_enabled = on;
    refresh_content();
}

uint64_t ViewMultiCropParams::get_index_first_selected_item() const {
    for (size_t i = 0; i < arr_crop_items.size(); i++)
        if (arr_crop_items[i]->isSelected) return i;
    return kNoIndex;
}

uint64_t ViewMultiCropParams::uuid_str_to_index(const std::string &uuid) {
    uint64_t v = 0;
    const char *end = uuid.data() + uuid.size();
    const auto r = std::from_chars(uuid.data(), end, v);
    if (uuid.empty() || r.ec != std::errc() || r.ptr != end || v == kNoIndex) {
        zlog("Invalid UUID (can't be convert to uint : %s", uuid.c_str());
        return kNoIndex;
    }
    return v;
}

void ViewMultiCropParams::deselect_all_crops() {
    for (const CropItemRef &item : arr_crop_items) item->isSelected = false;
}

void ViewMultiCropParams::select_crop_at_index(uint64_t index) {
    deselect_all_crops();
    if (is_index_crop_item_valid(index)) arr_crop_items[index]->isSelected = true;
}

void ViewMultiCropParams::select_last_crop() {
    if (arr_crop_items.empty()) {
        zlog("DEV ?? : Empty crop items select last crop");
        return;
    }
    select_crop_at_index(arr_crop_items.size() - 1);
}

uint32_t ViewMultiCropParams::get_crop_item_crop_mode() const {
    const int64_t p = ui_combo_crop_mode->get_value();
    if (p != 0 && p != 1) zlog("Single crop mode combo value invalid : %lu", (unsigned long)p);
    return crop_mode_for_position(p);
}

uint32_t ViewMultiCropParams::get_crop_item_transform_mode() const {
    return transform_for_position(ui_combo_transform_mode->get_value());
}

void ViewMultiCropParams::set_combo_crop_mode_value(int64_t position) {
    ui_combo_crop_mode->set_value(position);
    update_after_crop_item_mode_change();
}

void ViewMultiCropParams::set_combo_transform_mode_value(int64_t position) {
    ui_combo_transform_mode->set_value(position);
    update_after_crop_item_mode_change();
}

void ViewMultiCropParams::apply_crop_item_mode_change() {
    ui_crop_values->set_crop_mode(get_crop_item_crop_mode());
    const uint64_t s = get_index_first_selected_item();
    if (!is_index_crop_item_valid(s)) return;
    CropItem &item = *arr_crop_items[s];
    ui_crop_values->edit_crop_item_from_value(item);
    item.transform_mode = get_crop_item_transform_mode();
}

void ViewMultiCropParams::update_after_crop_item_mode_change() {
    apply_crop_item_mode_change();
    if (is_index_crop_item_valid(get_index_first_selected_item())) call_delegate_refresh_pvw();
}

void ViewMultiCropParams::refresh_row(uint64_t i, ViewItemMultiCrop *row, uint64_t selected) {
    const CropItem &item = *arr_crop_items[i];
    row->setIsSelected(i == selected);
    HapStandCropScale r;
    crop_scale_init(&r);
    r.src_w = srcWidth;
    r.src_h = srcHeight;
    item.edit_crop_scale_values(&r);
    crop_scale_compute(&r);
    std::string text;
    bool warn = false, error = false;
    if (r.have_crop_error) {
        error = true;
        zlog("Invalid crop");
        crop_scale_print(&r);
    } else {
        text = crop_scale_get_crop_info_str(&r, true);
        if (text.empty()) {
            text = "No crop";
        } else {
            const std::string warning = crop_scale_get_mult_4_warning_str(&r);
            row->set_warning_tooltip(warning);
            warn = !warning.empty();
        }
    }
    row->set_color(to_ui(item.color));
    row->set_name_and_crop_txt(item.name, text);
    row->set_warn_and_error(warn, error);
    row->set_enabled_state(is_enabled);
    row->refresh_background_with_list_index(i);
}

void ViewMultiCropParams::refresh_content() {
    // The tasks' lists differ: only the note, whatever their sizes (the page reads no
    // items back in this state, so nothing done here could reach them).
    ui_msg_multiple_files->set_hidden(!isMultipleFiles);
    ui_list_crop->set_hidden(isMultipleFiles);
    for (ViewBtnText *b : buttons()) b->set_hidden(isMultipleFiles);
    if (isMultipleFiles) {
        for (ui::View *v : item_controls()) v->set_hidden(true);
        return;
    }
    resize_view();

    if (arr_crop_items.empty()) {
        CropItemRef item = CropItem::init();
        item->set_new_random_color();
        item->set_default_name_with_other_crop({});
        arr_crop_items.push_back(item);
    }
    const size_t N = arr_crop_items.size();
    if (ui_list_crop->get_items_view_count() != N) {
        std::vector<std::unique_ptr<ViewItemReorganisable>> rows;
        for (uint64_t i = 0; i < N; i++) {
            auto row = ViewItemMultiCrop::init_with_frame({0, 0, bounds().width, 35});
            row->ui_color->tag_view = i;
            row->ui_color->delegateView = this;
            row->setUuid(std::to_string(i));
            rows.push_back(std::move(row));
        }
        ui_list_crop->refresh_with_new_items_view(std::move(rows));
    }
    if (ui_list_crop->get_items_view_count() != N) {
        zlog("DEV ?? : Item crop view (%lu) != nb crop (%lu)", (unsigned long)ui_list_crop->get_items_view_count(),
             (unsigned long)N);
        return;
    }
    const uint64_t S = get_index_first_selected_item();
    for (uint64_t i = 0; i < N; i++) refresh_row(i, static_cast<ViewItemMultiCrop *>(ui_list_crop->array_view[i]), S);
    ui_list_crop->update_content_view_width();
    ui_list_crop->resize_view();

    const bool E = is_enabled;
    ui_btn_add->set_enabled_state(E);
    ui_btn_auto_split->set_enabled_state(E);
    ui_btn_import->set_enabled_state(E);
    ui_btn_export->set_enabled_state(E);
    ui_crop_values->set_enabled_state(E);
    ui_combo_transform_mode->set_enabled_state(E);
    const bool selected = is_index_crop_item_valid(S);
    ui_btn_remove->set_enabled_state(E && selected && N >= 2);
    for (ui::View *v : item_controls()) v->set_hidden(false);
    ui_name_entry->set_enabled_state(E && selected);
    ui_lab_crop_mode->set_enabled_state(E && selected);
    ui_combo_crop_mode->set_enabled_state(E && selected);
    if (!selected) {
        ui_name_entry->set_string_value("");
        ui_crop_values->set_hidden(true);
        ui_lab_transform_mode->set_hidden(true);
        ui_combo_transform_mode->set_hidden(true);
        return;
    }
    const CropItem &item = *arr_crop_items[S];
    ui_name_entry->set_string_value(item.name);
    ui_crop_values->set_values_from_crop_item(item);
    ui_combo_crop_mode->set_value(position_for_crop_mode(item.mode));
    ui_combo_transform_mode->set_value(position_for_transform(item.transform_mode));
}

void ViewMultiCropParams::resize_view() {
    const double W = bounds().width, H = bounds().height;
    if (isMultipleFiles) {
        ui_msg_multiple_files->set_frame(below_top(H, 0, 5, W, 25));
        return;
    }
    // Each row's bottom edge is this far below the top edge.
    double y = 5 + 200;
    ui_list_crop->set_frame(below_top(H, 0, 5, W, 200));
    ui_list_crop->update_content_view_width();
    ui_list_crop->resize_view();
    y += 30;
    const std::vector<ViewBtnText *> b = buttons();
    layout_views_in_centered_row({b.begin(), b.end()}, false, true, W, 0, H - y, 80, 5);
    y += 30;
    ui_name_entry->set_frame({0, H - y, W, 25});
    y += 30;
    ui_lab_crop_mode->set_frame({0, H - y, 90, 25});
    ui_combo_crop_mode->set_frame({95, H - y, std::max(0.0, W - 95), 25});
    ui_combo_crop_mode->resize_view();
    y += 120;
    ui_crop_values->set_frame({0, H - y, W, 120});
    ui_crop_values->resize_view();
    y += 30;
    ui_lab_transform_mode->set_frame({0, H - y, 90, 25});
    ui_combo_transform_mode->set_frame({95, H - y, std::max(0.0, W - 95), 25});
    ui_combo_transform_mode->resize_view();
}

void ViewMultiCropParams::act_btn_add() {
    uint64_t model = get_index_first_selected_item();
    if (!is_index_crop_item_valid(model) && !arr_crop_items.empty()) model = arr_crop_items.size() - 1;
    CropItemRef item;
    if (is_index_crop_item_valid(model)) {
        item = arr_crop_items[model]->mutableCopyWithZone();
    } else {
        zlog("DEV ?? : No crop item when pressing add");
        item = CropItem::init();
    }
    item->set_new_random_color();
    item->set_default_name_with_other_crop(arr_crop_items);
    arr_crop_items.push_back(item);
    select_last_crop();
    call_delegate_refresh_pvw();
}

void ViewMultiCropParams::act_btn_remove() {
    const uint64_t s = get_index_first_selected_item();
    if (!is_index_crop_item_valid(s)) {
        zlog("Can't delete crop item without selected item");
        return;
    }
    if (arr_crop_items.size() < 2) {
        zlog("Can't delete last crop item");
        return;
    }
    arr_crop_items.erase(arr_crop_items.begin() + int64_t(s));
    select_last_crop();
    call_delegate_refresh_pvw();
}

void ViewMultiCropParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewMultiCropParams::call_delegate_refresh_gpu_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedRefreshGpuPvw();
}

void ViewMultiCropParams::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) {
    ViewMultiCropDelegate *d = delegateView.get();
    switch (tag) {
    case kTagAdd: act_btn_add(); break;
    case kTagRemove: act_btn_remove(); break;
    case kTagAutoSplit:
        if (d) d->ViewMultiCrop_ClicAutoSplit();
        break;
    case kTagImport:
        if (d) d->ViewMultiCrop_ClicImport();
        break;
    case kTagExport:
        if (d) d->ViewMultiCrop_ClicExport();
        break;
    default: zlog("Unknown btn text : %lu", (unsigned long)tag);
    }
}

void ViewMultiCropParams::ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t) {
    const uint64_t i = uuid_str_to_index(uuid);
    if (!is_index_crop_item_valid(i)) return;
    select_crop_at_index(i);
    refresh_content();
    call_delegate_refresh_gpu_pvw();
}

void ViewMultiCropParams::ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t) {
    if (!is_enabled || !is_index_crop_item_valid(get_index_first_selected_item())) return;
    deselect_all_crops();
    refresh_content();
    call_delegate_refresh_gpu_pvw();
}

void ViewMultiCropParams::controlTextDidEndEditing(ViewTextEntry *field) {
    if (field != ui_name_entry) {
        zlog("Unknown text entry");
        return;
    }
    ui_name_entry->disable_text_edition();
    const uint64_t s = get_index_first_selected_item();
    if (!is_index_crop_item_valid(s)) return;
    arr_crop_items[s]->name = ui_name_entry->string_value();
    call_delegate_refresh_pvw();
}

void ViewMultiCropParams::ViewParamsColor_ValueChanged_withColor(uint64_t tag, const ui::Color &color) {
    if (is_index_crop_item_valid(tag)) arr_crop_items[tag]->color = to_item(color);
    call_delegate_refresh_gpu_pvw();
}

void ViewMultiCropParams::ViewCropValues_SpinboxChange() {
    const uint64_t s = get_index_first_selected_item();
    if (!is_index_crop_item_valid(s)) {
        zlog("Invalid index selected during spinbox change");
        return;
    }
    ui_crop_values->edit_crop_item_from_value(*arr_crop_items[s]);
    call_delegate_refresh_pvw();
}

/*
 * Divides a source of a given size into crop zones, by target size or by target count, and
 * previews the zones as text. The controls are built first, then filled from the settings, which
 * are written back when the dialog is confirmed. A changed number leads to refresh_content, which
 * recomputes the crop items and their text and enables the confirm button only when there are
 * items. A changed mode first goes through resize_view, which swaps the rows on show. The computed
 * items stay in the dialog until the caller fetches them with get_results_crop_items.
 */
#include "ui/toolkit/dialog_crop_auto_split.h"

#include <algorithm>
#include <climits>

#include "platform/core/log.h"

std::unique_ptr<DialogCropAutoSplit>
DialogCropAutoSplit::init_dialog_with_width_and_height_and_src_w_and_src_h_and_dialog_settings(
    uint64_t width, uint64_t height, uint32_t src_w, uint32_t src_h,
    std::shared_ptr<GlobalSettingsDialogCropDivide> settings) {
    std::unique_ptr<DialogCropAutoSplit> d(new DialogCropAutoSplit(width, height));
    // The source size must be set before init_ui, which already computes a first result from it.
    d->src_width = src_w;
    d->src_height = src_h;
    d->init_ui();
    // A settings object passed in is shared with the caller, who sees the values written on Ok;
    // without one the dialog starts from a fresh object. It has to be in place before
    // set_ui_from_settings, which dereferences it.
    d->dialog_settings = settings ? std::move(settings) : GlobalSettingsDialogCropDivide::init();
    d->set_ui_from_settings();
    return d;
}

DialogCropAutoSplit::~DialogCropAutoSplit() = default;

void DialogCropAutoSplit::init_ui() {
    set_title("Automatic crop split");
    ui::View *c = content_view();
    create_ok_btn_with_name("Ok");
    create_cancel_btn_with_name("Cancel");
    // The frames given by the two helpers below are provisional; resize_view sets the real
    // positions.
    auto label = [&](const std::string &text) {
        return c->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 140, 25}, text, 1));
    };
    auto spin = [&](int32_t d, int32_t lo, int32_t hi, const std::string &tip) {
        auto *s = c->add_subview(
            ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                {0, 0, 100, 25}, d, lo, hi));
        s->delegateView = this;
        s->set_macos_tooltip(tip);
        return s;
    };
    ui_lab_mode = label("Split mode");
    ui_combo_mode = c->add_subview(ViewCombobox2::init_combobox_with_frame({0, 0, 100, 25}));
    // The order matters: index 0 is the size mode and index 1 the count mode in
    // set_ui_from_settings too.
    ui_combo_mode->datasource->set_array_str({"Target size", "Target count"});
    ui_combo_mode->init_default_val(0);
    // The close handler of the submenu recognises the combobox by this tag.
    ui_combo_mode->tag_view = 1;
    ui_combo_mode->delegateView = this;

    ui_lab_horiz_count = label("Horizontal count");
    ui_spin_horiz_count = spin(1, 1, 65535, "Set number of target crop zone in horizontal");
    ui_lab_verti_count = label("Vertical count");
    ui_spin_verti_count = spin(1, 1, 65535, "Set number of target crop zone in vertical");
    // Labels and boxes are paired by index, as resize_view walks both lists together.
    arr_ui_lab_mode_count = {ui_lab_horiz_count, ui_lab_verti_count};
    arr_ui_spinbox_mode_count = {ui_spin_horiz_count, ui_spin_verti_count};

    ui_lab_horiz_size = label("Horizontal size (px)");
    ui_spin_horiz_size = spin(1920, 4, 65535, "Set target crop zone width");
    ui_lab_verti_size = label("Vertical size (px)");
    ui_spin_verti_size = spin(1080, 4, 65535, "Set target crop zone height");
    ui_lab_horiz_overlap = label("Horizontal overlap (px)");
    ui_spin_horiz_overlap = spin(0, 0, 65535, "Set horizontal overlap between consecutive crop zone");
    ui_lab_verti_overlap = label("Vertical overlap (px)");
    ui_spin_verti_overlap = spin(0, 0, 65535, "Set vertical overlap between consecutive crop zone");
    arr_ui_lab_mode_size = {ui_lab_horiz_size, ui_lab_verti_size, ui_lab_horiz_overlap, ui_lab_verti_overlap};
    arr_ui_spinbox_mode_size = {ui_spin_horiz_size, ui_spin_verti_size, ui_spin_horiz_overlap, ui_spin_verti_overlap};

    // One warning picture for each box of arr_ui_spinbox_mode_size, in the same order: width,
    // height, horizontal overlap, vertical overlap. The pictures are matched to the boxes by index
    // alone, so a box added to one list needs its picture here.
    for (const char *tip : {"Crop width is not multiple of 4", "Crop height is not multiple of 4",
                            "Horizontal overlap is not multiple of 4", "Vertical overlap is not multiple of 4"}) {
        auto *p = c->add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 0, 16, 16}, "STATE_ENDED_WARNING.png"));
        p->set_tooltip(tip);
        arr_picto_warn_val.push_back(p);
    }
    ui_lab_results = label("Crop zone(s)");
    ui_text_results = c->add_subview(ViewTextScrollable::init_with_frame({0, 0, 100, 100}));
    ui_text_results->disable_text_edition();
    // Both calls touch the controls of both modes, so they come after the last one is created.
    refresh_content();
    resize_view();
}

void DialogCropAutoSplit::set_ui_from_settings() {
    const GlobalSettingsDialogCropDivide &s = *dialog_settings;
    if (s.mode == HapStand_AutosplitMode_TargetSize) ui_combo_mode->set_value(0);
    else if (s.mode == HapStand_AutosplitMode_TargetCount) ui_combo_mode->set_value(1);
    else {
        zlog("Unknown autosplit mode : %lu", (unsigned long)s.mode);
        ui_combo_mode->set_value(0);
    }
    // A value a box refuses (out of its limits, logged) leaves the box as it is.
    auto take = [](ViewSpinBoxIntEval *b, uint32_t v) { b->set_value(int32_t(std::min<uint32_t>(v, INT32_MAX))); };
    // The clamp in take keeps a large stored value from turning negative in the cast: 4000000000
    // becomes 2147483647, which is above the limit of 65535 and so is refused.
    take(ui_spin_horiz_count, s.horiz_count);
    take(ui_spin_verti_count, s.verti_count);
    take(ui_spin_horiz_size, s.horiz_size);
    take(ui_spin_verti_size, s.verti_size);
    take(ui_spin_horiz_overlap, s.horiz_overlap);
    take(ui_spin_verti_overlap, s.verti_overlap);
    // The mode may have changed above, so the visible rows are chosen again before the zones are
    // recomputed.
    resize_view();
    refresh_content();
}

// Saves the values of both modes, hidden boxes included, so the other mode finds its numbers again
// next time. The casts lose nothing, since the lowest minimum among the boxes is 0.
void DialogCropAutoSplit::save_settings() {
    GlobalSettingsDialogCropDivide &s = *dialog_settings;
    s.setMode(get_current_mode());
    s.setHoriz_count(uint32_t(ui_spin_horiz_count->get_value()));
    s.setVerti_count(uint32_t(ui_spin_verti_count->get_value()));
    s.setHoriz_size(uint32_t(ui_spin_horiz_size->get_value()));
    s.setVerti_size(uint32_t(ui_spin_verti_size->get_value()));
    s.setHoriz_overlap(uint32_t(ui_spin_horiz_overlap->get_value()));
    s.setVerti_overlap(uint32_t(ui_spin_verti_overlap->get_value()));
}

void DialogCropAutoSplit::close_dialog_ok() {
    // Written before the base ends the sheet, so the completion handler finds the settings up to
    // date.
    save_settings();
    BaseDialog::close_dialog_ok();
}

// Places the rows from the top downwards, y counting up from the bottom of the content. With a
// height of 500 the mode row is at 465; the size mode puts its four rows at 435 to 345 and the
// results label at 310, leaving the text 265 high. The count mode has two rows, so the label is at
// 370 and the text 325 high.
void DialogCropAutoSplit::resize_view() {
    BaseDialog::resize_window();
    const ui::Rect b = content_view()->bounds();
    const double W = b.width, H = b.height;
    double y = H - 35;
    ui_lab_mode->set_frame({5, y, 140, 25});
    ui_combo_mode->set_frame({150, y, W - 155, 25});
    ui_combo_mode->resize_content();
    const bool size_mode = get_current_mode() == 1;
    const auto &labs = size_mode ? arr_ui_lab_mode_size : arr_ui_lab_mode_count;
    const auto &spins = size_mode ? arr_ui_spinbox_mode_size : arr_ui_spinbox_mode_count;
    for (size_t i = 0; i < labs.size(); i++) {
        y -= 30;
        labs[i]->set_hidden(false);
        spins[i]->set_hidden(false);
        labs[i]->set_frame({5, y, 140, 25});
        spins[i]->set_frame({150, y, 100, 25});
        spins[i]->resize_view();
        // The warning pictures belong to the size rows alone; in count mode they stay where they
        // were and are hidden by refresh_picto_warn.
        if (size_mode) arr_picto_warn_val[i]->set_frame({255, y + 5, 16, 16});
    }
    for (ViewLabel *l : size_mode ? arr_ui_lab_mode_count : arr_ui_lab_mode_size) l->set_hidden(true);
    for (ViewSpinBoxIntEval *s : size_mode ? arr_ui_spinbox_mode_count : arr_ui_spinbox_mode_size) s->set_hidden(true);
    y -= 35;
    ui_lab_results->set_frame({5, y, W - 20, 25});
    // The text starts at 40, clear of the button row, and its top ends 5 below the results label.
    ui_text_results->set_frame({10, 40, W - 20, y - 45});
    ui_text_results->resize_view();
    refresh_picto_warn();
}

void DialogCropAutoSplit::refresh_picto_from_spinbox(View_SimpleImage *picto, const ViewSpinBoxIntEval *spin) {
    // The two low bits are zero exactly for multiples of 4: 1080 & 3 is 0 and hides the picture,
    // 1082 & 3 is 2 and shows it. This is a hint only and does not hold back the confirm button.
    picto->set_hidden((spin->get_value() & 3) == 0);
}

void DialogCropAutoSplit::refresh_picto_warn() {
    const bool size_mode = get_current_mode() == 1;
    for (size_t i = 0; i < arr_picto_warn_val.size(); i++) {
        if (size_mode) refresh_picto_from_spinbox(arr_picto_warn_val[i], arr_ui_spinbox_mode_size[i]);
        else arr_picto_warn_val[i]->set_hidden(true);
    }
}

// The lists are emptied first because refresh_results only appends and may return early. After an
// error the item list is therefore empty, which disables the confirm button, and the text shows
// the error alone.
void DialogCropAutoSplit::refresh_content() {
    refresh_picto_warn();
    arr_results_txt.clear();
    arr_crop_items_res.clear();
    refresh_results();
    if (!arr_btn_dialog.empty()) arr_btn_dialog[0]->set_enabled_state(!arr_crop_items_res.empty());
    ui_text_results->clear_content();
    ui_text_results->add_main_line_from_arr_with_line_return(arr_results_txt, true);
}

// Each failing stage adds one error text and returns before any item is made: the source size, the
// parameters of the chosen mode, then the computation itself.
void DialogCropAutoSplit::refresh_results() {
    HapStandAutosplit r;
    r.mode = get_current_mode();
    // The setter called below receives the values of one mode only, so the fields of both modes
    // get a starting value here.
    r.tile_width = 1920;
    r.tile_height = 1080;
    r.columns = 1;
    r.rows = 1;
    if (!crop_split_set_src_size(&r, src_width, src_height)) {
        arr_results_txt.push_back("Error\nInvalid src size");
        return;
    }
    // The boxes of the mode not chosen are left out, whatever they hold.
    const bool accepted =
        r.mode == HapStand_AutosplitMode_TargetCount
            ? crop_split_set_target_count(&r, uint32_t(ui_spin_horiz_count->get_value()),
                                          uint32_t(ui_spin_verti_count->get_value()))
            : crop_split_set_target_size(&r, uint32_t(ui_spin_horiz_size->get_value()),
                                         uint32_t(ui_spin_verti_size->get_value()),
                                         uint32_t(ui_spin_horiz_overlap->get_value()),
                                         uint32_t(ui_spin_verti_overlap->get_value()));
    if (!accepted) {
        arr_results_txt.push_back("Error\nInvalid parameters");
        return;
    }
    crop_split_compute(&r);
    if (r.error) {
        arr_results_txt.push_back("Error\nFail to calculate autosplit. Invalid parameters");
        return;
    }
    for (const HapStandAutosplitZone &z : r.zones) {
        CropItemRef item = CropItem::init();
        item->set_default_mode_origin_and_size();
        // The item was just put in origin and size mode, so crop_right_width and
        // crop_bottom_height take the zone's width and height, not its far edges.
        item->crop_left = z.x;
        item->crop_top = z.y;
        item->crop_right_width = z.width;
        item->crop_bottom_height = z.height;
        // The name is chosen against the items already listed, so it must be set before this one
        // joins them.
        item->set_default_name_with_other_crop(arr_crop_items_res);
        arr_crop_items_res.push_back(item);
    }
    if (arr_crop_items_res.empty()) {
        arr_results_txt.push_back("Error\nNo crop. Invalid parameters");
        return;
    }
    arr_results_txt.push_back(std::to_string(arr_crop_items_res.size()) + " target crop zone");
    for (const CropItemRef &item : arr_crop_items_res) arr_results_txt.push_back(item->get_crop_item_str());
}

// Draws new colours at each call; doing it here spares the recomputation that runs at every edit.
std::vector<CropItemRef> DialogCropAutoSplit::get_results_crop_items() {
    for (const CropItemRef &item : arr_crop_items_res) item->set_new_random_color();
    return arr_crop_items_res;
}

// Which box changed does not matter, since the computation reads the boxes again.
void DialogCropAutoSplit::ViewSpinboxIntEval_Changed_withVal(uint64_t, int32_t) { refresh_content(); }

void DialogCropAutoSplit::ViewCombobox2_ValueChanged(uint64_t) {
    // The layout comes first so that the rows of the new mode are on show when its result is
    // computed.
    resize_view();
    refresh_content();
}

void DialogCropAutoSplit::ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data) {
    // A popup still open is removed before another is presented, even when there turns out to be
    // no data to show.
    if (ui_tmp_view_items_submenu) {
        ui_tmp_view_items_submenu->remove_from_superview();
        ui_tmp_view_items_submenu = nullptr;
    }
    if (!data) {
        zlog("invalid obj submenu");
        return;
    }
    ui_tmp_view_items_submenu = ViewItemsSubMenu::present_in_content_view(content_view(), std::move(data), tag, this);
}

void DialogCropAutoSplit::viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                                         uint64_t) {
    if (menu->tag_view == 1) ui_combo_mode->set_value(int64_t(index));
    else zlog("Unknown combobox sender tag : %lu", (unsigned long)menu->tag_view);
    // Called by hand so that the rows and the zones follow the new choice. The menu is closed
    // last, as its tag is still read here.
    ViewCombobox2_ValueChanged(menu->tag_view);
    close_popup(menu);
}

void DialogCropAutoSplit::viewItemsSubMenuCancel(ViewItemsSubMenu *menu) { close_popup(menu); }

void DialogCropAutoSplit::close_popup(ViewItemsSubMenu *menu) {
    // Taken out of reach at once: a popup that fades out takes no more clicks.
    menu->delegateView = nullptr;
    // The pointer is cleared only if it still designates this menu, so closing an older popup does
    // not lose track of a newer one.
    if (menu == ui_tmp_view_items_submenu) ui_tmp_view_items_submenu = nullptr;
    menu->fade_out_and_remove();
}

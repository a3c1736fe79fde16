/*
 * Builds the snapshot panel and converts between its controls and the unsigned fields of
 * GlobalSettings. Combo box positions double as stored values, so the item order in create_ui is
 * part of the saved format. Loading and resetting both end in refresh_content, which derives the
 * enabled state of the dependent controls from the current choices. Saving stores disabled
 * controls too, so a width or folder that is not in use at the moment is still kept.
 */
#include "ui/prefs/view_prefs_snapshot_group.h"

#include "ui/prefs/prefs_controls.h"

using namespace prefs_controls;

namespace {

// The combo index of a stored value: the value itself when it is one of `count` items
// (item 0 otherwise); the format shows any value but 0 as "Png".
int64_t index_for(uint32_t value, uint32_t count) { return value < count ? int64_t(value) : 0; }
// The way back for saving. The range is tested on the signed index before the cast, so with a
// count of 3, index 2 gives 2, while 3 and the -1 of an empty box both give 0.
uint32_t value_for(int64_t index, int64_t count) { return index > 0 && index < count ? uint32_t(index) : 0; }

// The arguments are the default, the minimum and the maximum, in that order.
ViewSpinBoxIntEval *add_spin(ui::View *parent, int32_t d, int32_t lo, int32_t hi) {
    return parent->add_subview(
        ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value({0, 0, 100, 25},
                                                                                                      d, lo, hi));
}

// A stored size or quality: above the signed range it reads as the box's refusal too.
void load_spin(ViewSpinBoxIntEval *spin, uint32_t v) {
    // 2147483647 still passes unchanged, but 2147483648 becomes -1, which lies below the minimum
    // of each of the three boxes.
    spin->set_value(v > uint32_t(INT32_MAX) ? int32_t(-1) : int32_t(v));
}

}  // namespace

std::unique_ptr<ViewPrefsSnapshotGroup> ViewPrefsSnapshotGroup::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewPrefsSnapshotGroup> g(new ViewPrefsSnapshotGroup(frame));
    g->build("Snapshot");
    // Matches resize_view: the quality row starts at 235 and ends at 260, which leaves 15 below.
    g->content_need_height = 275;
    g->create_ui();
    // Needs the controls made by create_ui. With the defaults it leaves the quality enabled and
    // the folder and size controls disabled.
    g->refresh_content();
    return g;
}

void ViewPrefsSnapshotGroup::create_ui() {
    ui::View *c = ui_content_view;
    const ui::Rect ctl{0, 0, 100, 25};
    ui_lab_snapshot_format = add_label(c, "Format", ctl);
    // New items belong at the end of these lists; inserting one earlier would change what already
    // stored values mean.
    ui_combo_snapshot_format = add_combo(c, {"Jpeg", "Png"}, 0, ctl);
    ui_lab_snapshot_save_folder = add_label(c, "Save folder", ctl);
    ui_combo_snapshot_save_folder = add_combo(c, {"Desktop", "Same as source", "Custom"}, 0, ctl);
    ui_choose_folder_snapshot = c->add_subview(ViewChooseFolder::init_with_frame_and_name({0, 0, 100, 45}, "Folder path"));
    ui_lab_snapshot_time_naming = add_label(c, "Time Naming", ctl);
    ui_combo_snapshot_time_naming = add_combo(c, {"Frames", "Timecode", "HH:MM:SS:FF", "HH:MM:SS.Milli"}, 0, ctl);
    ui_lab_snapshot_scaling_mode = add_label(c, "Scaling", ctl);
    ui_combo_snapshot_scaling_mode = add_combo(c, {"Same as source", "Fit", "Fit and Pad"}, 0, ctl);
    ui_lab_snapshot_width = add_label(c, "Width", ctl);
    ui_spin_snapshot_width = add_spin(c, 1920, 4, 65535);
    ui_lab_snapshot_height = add_label(c, "Height", ctl);
    ui_spin_snapshot_height = add_spin(c, 1080, 4, 65535);
    ui_lab_snapshot_jpg_quality = add_label(c, "Jpeg quality", ctl);
    ui_spin_snapshot_jpg_quality = add_spin(c, 90, 1, 100);
}

void ViewPrefsSnapshotGroup::set_with_settings(GlobalSettings &s) {
    // Any nonzero value selects "Png", and a save then stores 1, so a stored 7 does not survive a
    // load and save.
    ui_combo_snapshot_format->set_value(s.snapshot_format != 0 ? 1 : 0);
    // The counts 3, 4 and 3 must equal the lengths of the item lists in create_ui and the counts
    // in edit_settings; too small a count would turn the last item into item 0.
    ui_combo_snapshot_save_folder->set_value(index_for(s.snapshot_output_folder_mode, 3));
    ui_combo_snapshot_time_naming->set_value(index_for(s.snapshot_time_naming, 4));
    ui_combo_snapshot_scaling_mode->set_value(index_for(s.snapshot_scaling_mode, 3));
    ui_choose_folder_snapshot->set_folder_path(s.snapshot_custom_folder.value_or(""));
    load_spin(ui_spin_snapshot_width, s.snapshot_width);
    load_spin(ui_spin_snapshot_height, s.snapshot_height);
    load_spin(ui_spin_snapshot_jpg_quality, s.snapshot_jpeg_quality);
    refresh_content();
}

void ViewPrefsSnapshotGroup::edit_settings(GlobalSettings &s) {
    s.setSnapshot_format(ui_combo_snapshot_format->get_value() == 1 ? 1 : 0);
    s.setSnapshot_output_folder_mode(value_for(ui_combo_snapshot_save_folder->get_value(), 3));
    s.setSnapshot_time_naming(value_for(ui_combo_snapshot_time_naming->get_value(), 4));
    s.setSnapshot_scaling_mode(value_for(ui_combo_snapshot_scaling_mode->get_value(), 3));
    s.setSnapshot_custom_folder(ui_choose_folder_snapshot->get_folder_path().value_or(""));
    // The unsigned casts rely on the boxes holding values no lower than their minimums of 4 and 1,
    // since a negative number would wrap to a huge one.
    s.setSnapshot_width(uint32_t(ui_spin_snapshot_width->get_value()));
    s.setSnapshot_height(uint32_t(ui_spin_snapshot_height->get_value()));
    s.setSnapshot_jpeg_quality(uint32_t(ui_spin_snapshot_jpg_quality->get_value()));
}

void ViewPrefsSnapshotGroup::reset_ui() {
    for (ViewCombobox2 *c : {ui_combo_snapshot_format, ui_combo_snapshot_save_folder, ui_combo_snapshot_time_naming,
                             ui_combo_snapshot_scaling_mode})
        c->set_to_default_value();
    for (ViewSpinBoxIntEval *s : {ui_spin_snapshot_width, ui_spin_snapshot_height, ui_spin_snapshot_jpg_quality})
        s->set_to_default_value();
    // The enabled states depend on the combo boxes, so this comes after they are back at their
    // defaults.
    refresh_content();
}

void ViewPrefsSnapshotGroup::refresh_content() {
    // Tests for "not Png" so that a box with no choice counts as Jpeg, in line with edit_settings,
    // which stores 0 for it.
    const bool jpeg = ui_combo_snapshot_format->get_value() != 1;
    ui_lab_snapshot_jpg_quality->set_enabled_state(jpeg);
    ui_spin_snapshot_jpg_quality->set_enabled_state(jpeg);
    ui_choose_folder_snapshot->set_enabled_state(ui_combo_snapshot_save_folder->get_value() == 2);
    const int64_t scaling = ui_combo_snapshot_scaling_mode->get_value();
    // "Same as source" takes its size from elsewhere, so width and height matter only for the two
    // fit modes.
    const bool sized = scaling == 1 || scaling == 2;
    for (ViewLabel *l : {ui_lab_snapshot_width, ui_lab_snapshot_height}) l->set_enabled_state(sized);
    for (ViewSpinBoxIntEval *s : {ui_spin_snapshot_width, ui_spin_snapshot_height}) s->set_enabled_state(sized);
}

void ViewPrefsSnapshotGroup::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    auto combo_row = [W](ViewLabel *lab, ViewCombobox2 *combo, double y) {
        lab->set_frame({10, y, 180, 25});
        combo->set_frame({195, y, W - 205, 25});
        combo->resize_content();
    };
    combo_row(ui_lab_snapshot_format, ui_combo_snapshot_format, 5);
    combo_row(ui_lab_snapshot_save_folder, ui_combo_snapshot_save_folder, 35);
    // The folder chooser is 45 high and ends at 110, which is why the next row starts at 115 and
    // not at the usual step of 30.
    ui_choose_folder_snapshot->set_frame({10, 65, W - 25, 45});
    ui_choose_folder_snapshot->refresh_view();
    combo_row(ui_lab_snapshot_time_naming, ui_combo_snapshot_time_naming, 115);
    combo_row(ui_lab_snapshot_scaling_mode, ui_combo_snapshot_scaling_mode, 145);
    double y = 175;
    // Rows at 175, 205 and 235; the spin boxes keep a width of 150, while the combo boxes above
    // grow with the panel.
    for (auto [lab, spin] : {std::pair{ui_lab_snapshot_width, ui_spin_snapshot_width},
                             std::pair{ui_lab_snapshot_height, ui_spin_snapshot_height},
                             std::pair{ui_lab_snapshot_jpg_quality, ui_spin_snapshot_jpg_quality}}) {
        lab->set_frame({10, y, 180, 25});
        spin->set_frame({195, y, 150, 25});
        spin->resize_view();
        y += 30;
    }
}

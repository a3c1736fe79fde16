#include "ui/panels/view_video_metadata_params.h"

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

std::unique_ptr<ViewVideoMetadataParams> ViewVideoMetadataParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewVideoMetadataParams> p(new ViewVideoMetadataParams(frame));
    p->build("Metadata");
    p->content_need_height = 175;
    p->create_ui();
    return p;
}

void ViewVideoMetadataParams::create_ui() {
    ui::View *c = ui_content_view;
    ui::Weak<ViewVideoMetadataParams> self(this);
    auto act = [self] {
        if (ViewVideoMetadataParams *p = self.get()) p->act_ui();
    };
    ui_lab_met_tc_mode = add_label(c, "Write timecode");
    ui_combo_met_tc_mode = add_combo(c, {"Never", "Auto", "Always", "Overwrite"}, 0);
    ui_cb_met_tc_force_drop_frame =
        add_checkbox(c, "Force drop frame TC", "Only used for 29.97 and 59.94 fps", act);
    ui_lab_force_tc_start = add_label(c, "Start TC");
    ui_entry_start_tc = c->add_subview(ViewEntryTimecode::initWithFrame({0, 0, 100, 25}));
    ui_entry_start_tc->set_string_value("");
    ui_entry_start_tc->delegateView = this;
    ui_cb_met_write_crop_box_metadata = add_checkbox(
        c, "Write crop box metadata",
        "Store information about size before crop, and crop position if a crop is apply", act);
    ui_cb_met_write_crop_box_metadata->set_checked_state(true);
}

void ViewVideoMetadataParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    refresh_content();
}

void ViewVideoMetadataParams::refresh_content() {
    const bool E = is_enabled;
    const int64_t M = ui_combo_met_tc_mode->get_value();
    ui_lab_met_tc_mode->set_enabled_state(E);
    ui_combo_met_tc_mode->set_enabled_state(E);
    ui_cb_met_write_crop_box_metadata->set_enabled_state(E);
    ui_cb_met_tc_force_drop_frame->set_enabled_state(E && M >= 1 && M <= 3);
    const bool start = E && M == 3;
    ui_lab_force_tc_start->set_enabled_state(start);
    ui_entry_start_tc->set_enabled_state(start);
}

void ViewVideoMetadataParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    ui_lab_met_tc_mode->set_frame({10, 5, 110, 25});
    ui_combo_met_tc_mode->set_frame(row(125, 5, W, 15));
    ui_combo_met_tc_mode->resize_content();
    ui_cb_met_tc_force_drop_frame->set_frame(row(10, 35, W, 15));
    ui_cb_met_tc_force_drop_frame->resize_content();
    ui_lab_force_tc_start->set_frame({10, 65, 110, 25});
    ui_entry_start_tc->set_frame({125, 65, 100, 25});
    ui_cb_met_write_crop_box_metadata->set_frame(row(10, 105, W, 15));
    ui_cb_met_write_crop_box_metadata->resize_content();
}

void ViewVideoMetadataParams::reset_ui() {
    ui_combo_met_tc_mode->set_value(0);
    ui_cb_met_tc_force_drop_frame->set_checked_state(true);
    ui_entry_start_tc->set_string_value("00:00:00:00");
    ui_cb_met_write_crop_box_metadata->set_checked_state(true);
    act_ui();
}

void ViewVideoMetadataParams::act_ui() {
    refresh_content();
    call_delegate_refresh_pvw();
}

void ViewVideoMetadataParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoMetadataParams::ViewTextEntry_Clic_with_modifiers(uint64_t, uint64_t) {}

bool ViewVideoMetadataParams::ViewTextEntry_EndEdit(uint64_t) {
    act_ui();
    return true;
}

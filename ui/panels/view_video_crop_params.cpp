#include "ui/panels/view_video_crop_params.h"

#include <array>

#include "platform/core/log.h"
#include "ui/panels/panel_controls.h"

using namespace panel_controls;

namespace {
constexpr std::array<uint32_t, 6> kModeAt = {6, 2, 1, 3, 4, 5};
// The values editor's mode for the single-crop positions 1 to 3.
constexpr std::array<uint32_t, 3> kEditorModeAt = {HapStandCropMode_EdgesCrop, HapStandCropMode_OriginAndSize,
                                                   HapStandCropMode_ScreenRatio};
}  // namespace

uint32_t ViewVideoCropParams::crop_mode_for_position(int64_t position) {
    if (position < 0 || position >= int64_t(kModeAt.size())) return 6;
    return kModeAt[size_t(position)];
}

int64_t ViewVideoCropParams::position_for_crop_mode(uint32_t mode) {
    for (size_t i = 1; i < kModeAt.size(); i++)
        if (kModeAt[i] == mode) return int64_t(i);
    return 0;
}

std::unique_ptr<ViewVideoCropParams> ViewVideoCropParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewVideoCropParams> p(new ViewVideoCropParams(frame));
    p->build("Crop");
    p->content_need_height = 220;
    p->create_ui();
    return p;
}

void ViewVideoCropParams::create_ui() {
    ui::View *c = ui_content_view;
    ui_lab_crop_mode = add_label(c, "Mode");
    ui_combo_crop_mode =
        add_combo(c, {"No Crop", "Edges Crop", "Origin & Size", "Screen ratio", "Multicrop", "Autocrop"}, 0);
    ui_crop_values = c->add_subview(ViewCropValues::init_with_frame({0, 0, 300, 120}));
    ui_crop_values->delegateView = this;
    ui_cb_crop_to_multiple_4 = add_checkbox(c, "Crop to multiple 4", "", nullptr);
    ui_cb_crop_to_multiple_4->set_tooltip(
        "Crop bottom/right pixels to have multiple 4 resolution (some media server requires resolution multiple of "
        "4)");
    ui_cb_crop_to_multiple_4->tag_view = 1;
    ui_cb_crop_to_multiple_4->delegateView = this;
    ui_cb_scale_to_screen_resolution = add_checkbox(c, "Scale to screen resolution", "", nullptr);
    ui_cb_scale_to_screen_resolution->set_tooltip("Scale to screen resolution after cropping");
    ui_cb_scale_to_screen_resolution->tag_view = 2;
    ui_cb_scale_to_screen_resolution->delegateView = this;
    ui_multicrop_params = c->add_subview(ViewMultiCropParams::init_with_frame({0, 0, 300, 450}));
    ui_multicrop_params->set_hidden(true);
    ui_lab_res_crop = c->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
    ui_info_autocrop = c->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
    ui_info_autocrop->set_info_msg(
        "Analyse entire file (if file have alpha) to crop to useful area. Crop area is always multiple of 4");
    ui_autocrop_selection = c->add_subview(ViewAutocropSelection::init_with_frame({0, 0, 300, 159}));
}

void ViewVideoCropParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    ui_crop_values->set_enabled_state(on);
    refresh_content();
}

bool ViewVideoCropParams::is_no_crop_mode() const { return ui_combo_crop_mode->get_value() == 0; }
bool ViewVideoCropParams::is_single_crop_mode() const {
    const int64_t p = ui_combo_crop_mode->get_value();
    return p >= 1 && p <= 3;
}
bool ViewVideoCropParams::is_screen_ratio_mode() const { return ui_combo_crop_mode->get_value() == 3; }
bool ViewVideoCropParams::is_autocrop_mode() const { return ui_combo_crop_mode->get_value() == 5; }

void ViewVideoCropParams::refresh_content() {
    const bool E = is_enabled;
    const int64_t P = ui_combo_crop_mode->get_value();
    ui_lab_crop_mode->set_enabled_state(E);
    ui_combo_crop_mode->set_enabled_state(E);
    ui_cb_crop_to_multiple_4->set_enabled_state(E);
    // Video off switches off every control of the group, not only the mode row.
    ui_cb_scale_to_screen_resolution->set_enabled_state(E);
    ui_autocrop_selection->set_enabled_state(E);
    ui_multicrop_params->is_enabled = E;
    const bool single = P >= 1 && P <= 3;
    if (single) ui_crop_values->set_crop_mode(kEditorModeAt[size_t(P - 1)]);
    ui_crop_values->set_hidden(!single);
    ui_cb_crop_to_multiple_4->set_hidden(!single);
    ui_lab_res_crop->set_hidden(!single);
    ui_info_autocrop->set_hidden(P != 5);
    ui_autocrop_selection->set_hidden(P != 5);
    ui_cb_scale_to_screen_resolution->set_hidden(P != 3);
    ui_multicrop_params->set_hidden(P != 4);
    if (P == 4) ui_multicrop_params->refresh_content();
}

void ViewVideoCropParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    const int64_t P = ui_combo_crop_mode->get_value();
    ui_lab_crop_mode->set_frame({10, 5, 60, 25});
    ui_combo_crop_mode->set_frame({75, 5, W - 90, 25});
    ui_combo_crop_mode->resize_view();
    auto line = [W](ui::View *v, double y) {
        v->set_frame({10, y, W - 15, 25});
        if (auto *r = dynamic_cast<toolkit::Resizable *>(v)) r->resize_view();
    };
    if (P == 0) return;
    if (P == 5) {
        ui_autocrop_selection->set_frame({10, 35, W - 15, 159});
        ui_autocrop_selection->resize_view();
        line(ui_info_autocrop, 199);
        return;
    }
    if (P >= 1 && P <= 3) {
        const double H = ui_crop_values->get_need_height();
        ui_crop_values->set_frame({10, 35, W - 15, H});
        ui_crop_values->resize_view();
        double y = 35 + H + 10;
        line(ui_cb_crop_to_multiple_4, y);
        if (P == 3) {
            y += 30;
            line(ui_cb_scale_to_screen_resolution, y);
        }
        line(ui_lab_res_crop, y + 30);
        return;
    }
    ui_multicrop_params->set_frame({10, 35, W - 25, 450});
    ui_multicrop_params->resize_view();
}

double ViewVideoCropParams::get_content_height_for_width(double) {
    const int64_t P = ui_combo_crop_mode->get_value();
    if (P == 4) return 500;
    if (P == 0) return 50;
    return 220;
}

void ViewVideoCropParams::set_str_lab_pvw_is_error(const std::string &text, bool is_error) {
    if (!is_enabled)
        ui_lab_res_crop->clear();
    else if (is_error)
        ui_lab_res_crop->set_error_msg(text);
    else
        ui_lab_res_crop->set_info_msg(text);
}

void ViewVideoCropParams::reset_ui() {
    ui_combo_crop_mode->set_to_default_value();
    ui_crop_values->reset_ui();
    // The reset values go to the tasks, the expressions too (they would give other values).
    for (ViewSpinBoxIntEval *b :
         {ui_crop_values->ui_spin_crop_left, ui_crop_values->ui_spin_crop_top, ui_crop_values->ui_spin_crop_right,
          ui_crop_values->ui_spin_crop_bottom, ui_crop_values->ui_spin_crop_width, ui_crop_values->ui_spin_crop_height,
          ui_crop_values->ui_spin_crop_screen_width, ui_crop_values->ui_spin_crop_screen_height}) {
        b->set_eval_str("");
        b->isMultipleValEval = false;
    }
    ui_cb_crop_to_multiple_4->set_checked_state(false);
    call_delegate_refresh_pvw();
}

void ViewVideoCropParams::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoCropParams::ViewCropValues_SpinboxChange() { call_delegate_refresh_pvw(); }

void ViewVideoCropParams::ViewCheckbox_Changed(uint64_t tag) {
    if (tag != 1 && tag != 2) zlog("Unknown sender checkbox : %lu", (unsigned long)tag);
    call_delegate_refresh_pvw();
}

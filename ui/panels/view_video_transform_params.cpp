/*
 * Maps list positions to transform values and back through a single table, and lays out the list
 * above an info line. Showing or hiding the list runs refresh_content for visibility and then
 * resize_view for position, and both read need_show_transform_combo. A reset puts the controls
 * back first and then asks the delegate for a new preview.
 */
#include "ui/panels/view_video_transform_params.h"

#include <array>

#include "ui/panels/panel_controls.h"

using namespace panel_controls;

namespace {
// Position: "No transform", "Horizontal Flip", "Vertical Flip", "Rotate 90° Clockwise",
// "Rotate 180°", "Rotate 270° Clockwise".
constexpr std::array<uint32_t, 6> kValueAt = {0, 4, 5, 1, 2, 3};
}  // namespace

// The range test comes before the cast, so -1 can't turn into a huge index. Anything outside the
// list gives 0, the same as position 0, "No transform". Position 3 gives 1.
uint32_t ViewVideoTransformParams::transform_for_position(int64_t position) {
    if (position < 0 || position >= int64_t(kValueAt.size())) return 0;
    return kValueAt[size_t(position)];
}

// Searches the same table, so an edit to it changes both directions together. Value 4 gives
// position 1. Value 6 isn't in the table and gives nullopt, which a caller can tell apart from
// position 0.
std::optional<int64_t> ViewVideoTransformParams::position_for_transform(uint32_t value) {
    for (size_t i = 0; i < kValueAt.size(); i++)
        if (kValueAt[i] == value) return int64_t(i);
    return std::nullopt;
}

std::unique_ptr<ViewVideoTransformParams> ViewVideoTransformParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewVideoTransformParams> p(new ViewVideoTransformParams(frame));
    p->build("Transform");
    p->content_need_height = 64;
    p->need_show_transform_combo = true;
    p->create_ui();
    return p;
}

void ViewVideoTransformParams::create_ui() {
    ui_lab_mode = add_label(ui_content_view, "Mode");
    ui_combo_mode = add_combo(ui_content_view,
                              {"No transform", "Horizontal Flip", "Vertical Flip", "Rotate 90° Clockwise",
                               "Rotate 180°", "Rotate 270° Clockwise"},
                              0);
    ui_lab_info_transform = ui_content_view->add_subview(ViewLineInfoWarnError::init_with_frame({0, 0, 100, 25}));
}

void ViewVideoTransformParams::set_enabled_state(bool on) {
    ViewClosableParams::set_enabled_state(on);
    ui_lab_mode->set_enabled_state(on);
    ui_combo_mode->set_enabled_state(on);
}

// An unchanged value returns early and costs no relayout. A change needs both calls, because
// refresh_content touches visibility only and the info line moves in resize_view.
void ViewVideoTransformParams::set_need_show_transform(bool on) {
    if (on == need_show_transform_combo) return;
    need_show_transform_combo = on;
    refresh_content();
    resize_view();
}

void ViewVideoTransformParams::set_info_transform_msg(const std::string &text) {
    ui_lab_info_transform->set_info_msg(text);
}

void ViewVideoTransformParams::refresh_content() {
    ui_lab_mode->set_hidden(!need_show_transform_combo);
    ui_combo_mode->set_hidden(!need_show_transform_combo);
}

// The base lays out first, as the content width is read right after it. With the list shown the
// info line sits at y 35, below the list's row at 5; with it hidden the line moves up to 5 and
// leaves no gap.
void ViewVideoTransformParams::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    double y_info = 5;
    if (need_show_transform_combo) {
        ui_lab_mode->set_frame({10, 5, 60, 25});
        ui_combo_mode->set_frame(row(75, 5, W, 15));
        ui_combo_mode->resize_content();
        y_info = 35;
    }
    ui_lab_info_transform->set_frame(row(5, y_info, W, 15));
    ui_lab_info_transform->resize_view();
}

// The preview request comes last, so a delegate that reads the controls finds the default choice.
void ViewVideoTransformParams::reset_ui() {
    ui_combo_mode->set_to_default_value();
    ui_lab_info_transform->clear();
    call_delegate_refresh_pvw();
}

void ViewVideoTransformParams::call_delegate_refresh_pvw() {
    // The delegate is held weakly, so a missing one means no refresh.
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

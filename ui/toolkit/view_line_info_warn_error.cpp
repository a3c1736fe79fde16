/*
 * Shows a message as an optional picture and a text: the public setters choose the picture and
 * colour and pass through show, which fills both subviews and lays them out again.
 */
#include "ui/toolkit/view_line_info_warn_error.h"

#include "ui/toolkit/palette.h"

std::unique_ptr<ViewLineInfoWarnError> ViewLineInfoWarnError::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewLineInfoWarnError> v(new ViewLineInfoWarnError(frame));
    v->ui_picto = v->add_subview(View_SimpleImage::init_with_frame({0, 0, 16, 16}));
    v->ui_lab_txt = v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 16}, "", 5));
    v->resize_view();
    return v;
}

// A null picture hides the image view. The layout comes last because resize_view reads that hidden
// flag to decide where the text starts.
void ViewLineInfoWarnError::show(const char *picture, const std::string &text, const ui::Color &colour) {
    if (picture) {
        ui_picto->set_image_named(std::string(picture));
        ui_picto->set_hidden(false);
    } else {
        ui_picto->set_hidden(true);
    }
    ui_lab_txt->set_string_value(text);
    ui_lab_txt->set_text_color(colour);
    resize_view();
}

void ViewLineInfoWarnError::set_info_msg(const std::string &text) {
    if (text.empty()) {
        clear();
        return;
    }
    show("INFO.png", text, ui::Color::white());
}

void ViewLineInfoWarnError::set_warning_msg(const std::string &text) {
    show("STATE_ENDED_WARNING.png", text, ui::Color::white());
}

void ViewLineInfoWarnError::set_error_msg(const std::string &text) { show("STATE_ENDED_ERROR.png", text, palette::error_text()); }

void ViewLineInfoWarnError::set_no_picto_msg(const std::string &text) { show(nullptr, text, ui::Color::white()); }

void ViewLineInfoWarnError::resize_view() {
    const double W = bounds().width, H = bounds().height;
    const double py = (H - 16) / 2;
    // The text's y is 2 less than the picture's: with H = 20, py is 2 and ty is 0.
    const double ty = ui::round_point(py - 2);
    if (ui_picto->is_hidden()) {
        ui_lab_txt->set_frame({0, ty, W, 16});
    } else {
        ui_picto->set_frame({0, ui::round_point(py), 16, 16});
        // 20 is the picture's 16 points plus a gap of 4, taken off the width so that the text
        // still ends at the right edge.
        ui_lab_txt->set_frame({20, ty, W - 20, 16});
    }
}

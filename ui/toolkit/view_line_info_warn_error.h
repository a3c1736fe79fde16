#pragma once
// A one-line message: a 16 x 16 picture telling its kind (information, warning, error
// or none) followed by the text.
#include <memory>
#include <string>

#include "platform/ui/view.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_image.h"

class ViewLineInfoWarnError : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewLineInfoWarnError> init_with_frame(const ui::Rect &frame);

    // An empty text clears the line.
    void set_info_msg(const std::string &text);
    void set_warning_msg(const std::string &text);
    void set_error_msg(const std::string &text);
    void set_no_picto_msg(const std::string &text);
    void clear() { set_no_picto_msg(""); }
    void resize_view() override;

    View_SimpleImage *ui_picto = nullptr;
    ViewLabel *ui_lab_txt = nullptr;

protected:
    explicit ViewLineInfoWarnError(const ui::Rect &frame) : ui::View(frame) {}

private:
    void show(const char *picture, const std::string &text, const ui::Color &colour);
};

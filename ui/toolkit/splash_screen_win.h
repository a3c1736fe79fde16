#pragma once
// The small black window with the application's picture, name, version, address and
// copyright line. As a splash it closes itself after 3 seconds; as the about window it
// stays until clicked and can be shown again. A click anywhere closes it.
#include <memory>
#include <string>

#include "platform/ui/timer.h"
#include "platform/ui/window.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_image.h"

class SplashScreenWin : public ui::Window {
public:
    // `size` is the requested content size; the window takes at most the main screen's
    // size and is centred on it, while the contents keep the places computed from `size`.
    static std::unique_ptr<SplashScreenWin> init_with_size_and_img_and_is_splash(ui::Size size,
                                                                                 const std::string &image_name,
                                                                                 bool is_splash);

    void set_name_app(const std::string &s) { ui_lab_name_app->set_string_value(s); }
    void set_version_app(const std::string &s) { ui_lab_name_version->set_string_value(s); }
    void set_website(const std::string &s) { ui_lab_website->set_string_value(s); }
    // Stops the closing timer, then closes (hides) the window.
    void close_splash();

    static std::string copyright_line();

    View_SimpleImage *ui_img = nullptr;
    ViewLabel *ui_lab_name_app = nullptr;
    ViewLabel *ui_lab_name_version = nullptr;
    ViewLabel *ui_lab_website = nullptr;
    ViewLabel *ui_lab_copy = nullptr;
    std::unique_ptr<ui::Timer> timerHide;  // the splash's closing timer; none for the about window

protected:
    explicit SplashScreenWin(const ui::Rect &content_rect) : ui::Window(content_rect) {}

private:
    // Lets the picture's click, performed on the next pass, find out that the window is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

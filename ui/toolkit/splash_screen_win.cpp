#include "ui/toolkit/splash_screen_win.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/ui/color.h"

namespace {

// The content: black, and a press anywhere closes the window (none of the contents keeps
// the mouse-down).
class SplashContent : public ui::View {
public:
    SplashContent(const ui::Rect &frame, SplashScreenWin *win) : ui::View(frame), win_(win) {
        set_wants_layer(true);
        layer()->set_background_color(ui::Color::black());
    }
    void mouse_down(const ui::Event &) override { win_->close_splash(); }

private:
    SplashScreenWin *win_;
};

ui::Size main_screen_size() {
    QScreen *s = QGuiApplication::primaryScreen();
    if (!s) return {0, 0};
    return {double(s->geometry().width()), double(s->geometry().height())};
}

}  // namespace

std::string SplashScreenWin::copyright_line() { return "Copyright \u00a9 the Zelqa HAP Encoder developers"; }

std::unique_ptr<SplashScreenWin> SplashScreenWin::init_with_size_and_img_and_is_splash(ui::Size size,
                                                                                       const std::string &image_name,
                                                                                       bool is_splash) {
    const double W = size.width, H = size.height;
    const ui::Size screen = main_screen_size();
    double w = W, h = H;
    if (screen.width > 0) w = std::min(w, screen.width);
    if (screen.height > 0) h = std::min(h, screen.height);
    const ui::Rect rect{(screen.width - w) / 2, (screen.height - h) / 2, w, h};
    std::unique_ptr<SplashScreenWin> win(new SplashScreenWin(rect));
    // Title hidden and title bar transparent: the black content fills the whole window,
    // which offers no close, minimise or resize control.
    // The splash is a splash screen kept above the other windows for its time, so that
    // the main window shown after it does not hide it.
    if (is_splash) win->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else win->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    win->setGeometry(ui::qt_rect_from_screen(rect));

    auto *content = win->set_content(std::make_unique<SplashContent>(ui::Rect{0, 0, w, h}, win.get()));
    auto img = View_SimpleImage::init_with_frame_and_image_named({std::round((W - 300) / 2), H - 330, 300, 300},
                                                                 image_name);
    SplashScreenWin *raw = win.get();
    std::weak_ptr<char> alive = win->alive_;
    img->set_selector_action_for_object(
        [raw, alive] {
            if (!alive.expired()) raw->close_splash();
        },
        win->alive_);
    win->ui_img = content->add_subview(std::move(img));

    auto line = [&](double y, double height, uint64_t type, const std::string &text) {
        auto lab = ViewLabel::init_with_frame_and_text_and_type({0, y, W, height}, text, type);
        lab->set_alignment_to_center();
        return content->add_subview(std::move(lab));
    };
    win->ui_lab_name_app = line(H - 380, 40, 9, "Mon nom d'application ici");
    win->ui_lab_name_version = line(H - 415, 25, 1, "Ma version ici");
    win->ui_lab_website = line(H - 450, 25, 3, "Mon site web ici");
    win->ui_lab_copy = line(H - 485, 25, 3, copyright_line());

    if (is_splash) win->timerHide = ui::Timer::scheduled(3.0, false, [raw] { raw->close_splash(); });
    return win;
}

void SplashScreenWin::close_splash() {
    if (timerHide) timerHide->invalidate();
    if (is_visible()) close_window();
}

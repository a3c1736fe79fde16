/*
 * Draws a colour swatch and edits its value through the one shared colour panel. A click makes the
 * swatch the panel's delegate and installs an action; each edit then comes back through
 * act_edit_dialog_color to the swatch's own delegate, and window_will_close reports the end. Since
 * another swatch can take the panel over, the destructor and the event filter first check that it
 * still belongs to this one.
 */
#include "ui/toolkit/view_params_color.h"

#include <QEvent>
#include <QPainter>

#include "platform/core/log.h"
#include "platform/ui/window.h"

ViewParamsColor::ViewParamsColor(const ui::Rect &frame) : ui::View(frame) { set_wants_layer(true); }

ViewParamsColor::~ViewParamsColor() {
    if (!panel_is_mine()) return;
    // The owner is going away: the panel closes without reporting to anyone.
    ui::ColorPanel &panel = ui::ColorPanel::shared();
    panel.set_action(nullptr);
    panel.set_delegate(nullptr);
    panel.close();
}

// color_panel stays set after the first click, so it cannot tell who owns the panel now; the
// comparison with the panel's delegate does.
bool ViewParamsColor::panel_is_mine() const {
    return color_panel && ui::ColorPanel::shared_exists() && ui::ColorPanel::shared().delegate() == this;
}

bool ViewParamsColor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == watched_window_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close) &&
        panel_is_mine() && ui::ColorPanel::shared().is_visible())
        ui::ColorPanel::shared().close();  // its delegate (this swatch) hears the end of the change
    return ui::View::eventFilter(watched, event);
}

std::unique_ptr<ViewParamsColor> ViewParamsColor::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewParamsColor>(new ViewParamsColor(frame));
}

// Does not tell the delegate; the callers that need a report send it afterwards.
void ViewParamsColor::set_value(const ui::Color &c) {
    value = c;
    refresh_color();
}

void ViewParamsColor::set_value_from_zel_col_8b(const ZelColor8b &c) {
    // The alpha of c is not used: the result is opaque.
    set_value({c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0});
}

namespace {
uint8_t to_8(double v) {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. The tests above keep the
    // product within 0 to 255.
    return uint8_t(v * 255);
}
}  // namespace

ZelColor8b ViewParamsColor::get_value_zel_color_8() const {
    // The value is kept in sRGB components already.
    return ZelColor8b::init_with_r_and_g_and_b_and_a(to_8(value.r), to_8(value.g), to_8(value.b), to_8(value.a));
}

void ViewParamsColor::reset_value() {
    set_value(default_value);
    if (auto *d = delegateView.get()) d->ViewParamsColor_ValueChanged_withColor(tag_view, value);
}

void ViewParamsColor::mouse_up(const ui::Event &e) {
    if (e.modifier_flags & ui::modifier::option) reset_value();
    else act_clic();
}

void ViewParamsColor::act_clic() {
    color_panel = &ui::ColorPanel::shared();
    // No action is set while the delegate, mode and colour change, so loading this swatch's value
    // cannot run the action of the swatch that had the panel before.
    color_panel->set_action(nullptr);
    color_panel->set_delegate(this);
    color_panel->set_mode_hsb();
    color_panel->set_color(value);
    color_panel->set_shows_alpha(allow_alpha);
    // The panel is shared and can outlive the swatch, so the action holds a weak reference and
    // does nothing once the swatch is gone.
    ui::Weak<ViewParamsColor> self(this);
    color_panel->set_action([self] {
        if (ViewParamsColor *v = self.get()) v->act_edit_dialog_color();
    });
    color_panel->order_front();
    QObject *w = window();
    // The swatch may have moved to another window since the last click. The filter follows it, so
    // only one window is watched at a time.
    if (w != watched_window_) {
        if (watched_window_) watched_window_->removeEventFilter(this);
        watched_window_ = w;
        if (w) w->installEventFilter(this);
    }
}

void ViewParamsColor::act_edit_dialog_color() {
    if (!color_panel) {
        zlog("ERREUR : No color panel");
        return;
    }
    set_value(color_panel->color());
    if (auto *d = delegateView.get()) d->ViewParamsColor_ValueChanged_withColor(tag_view, value);
}

void ViewParamsColor::window_will_close(const QObject *closing) {
    if (!ui::ColorPanel::is_color_panel(closing)) {
        zlog("ERREUR : Unknown close window ColorPanel");
        return;
    }
    // The action is removed before the end is reported, so no further edit reaches this swatch
    // until it is clicked again.
    ui::ColorPanel::shared().set_action(nullptr);
    if (auto *d = delegateView.get()) d->ViewParamsColor_ValueEndChanged_withColor(tag_view, value);
}

void ViewParamsColor::draw_rect(QPainter &p, const ui::Rect &) {
    double W = bounds().width, H = bounds().height;
    if (allow_alpha) {
        // 10-point squares from the top-left corner: light grey where i + j is odd.
        for (int i = 0; 10.0 * i < W; i++)
            for (int j = 0; 10.0 * j < H; j++) {
                QColor c = (i + j) % 2 ? ui::Color::light_gray().to_qcolor() : QColor(Qt::white);
                p.fillRect(QRectF(10.0 * i, 10.0 * j, 10, 10).intersected(QRectF(0, 0, W, H)), c);
            }
    }
    // Painted over the squares, which show through as far as the value is transparent.
    p.fillRect(qt_rect(bounds()), value.to_qcolor());
}

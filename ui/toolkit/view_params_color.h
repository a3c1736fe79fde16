#pragma once
// The colour parameter: a swatch filled with its colour. A click opens the shared colour
// panel on it; every change in the panel is applied and reported, and closing the panel
// reports the end of the change. An Option-click resets it to its default colour.
#include <QPointer>
#include <cstdint>
#include <memory>

#include "model/settings/zel_color.h"
#include "platform/ui/color.h"
#include "platform/ui/color_panel.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"

class ViewParamsColorDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewParamsColor_ValueChanged_withColor(uint64_t tag, const ui::Color &color) = 0;
    virtual void ViewParamsColor_ValueEndChanged_withColor(uint64_t tag, const ui::Color &color) = 0;
};

class ViewParamsColor : public ui::View, public ui::ColorPanelDelegate {
public:
    static std::unique_ptr<ViewParamsColor> init_with_frame(const ui::Rect &frame);
    // The colour panel opened from the swatch closes with it.
    ~ViewParamsColor() override;

    void set_value(const ui::Color &c);
    // Red, green and blue over 255; alpha 1.
    void set_value_from_zel_col_8b(const ZelColor8b &c);
    void set_default_value(const ui::Color &c) { default_value = c; }
    ui::Color get_value() const { return value; }
    // Each component: 0 at or below 0, 255 at or above 1, else truncated × 255.
    ZelColor8b get_value_zel_color_8() const;
    void reset_value();
    void refresh_color() { set_needs_display(); }

    void mouse_up(const ui::Event &e) override;
    void act_clic();
    void act_edit_dialog_color();
    void window_will_close(const QObject *closing) override;

    uint64_t tag_view = 0;
    ui::Weak<ViewParamsColorDelegate> delegateView;
    bool allow_alpha = true;
    ui::Color value = ui::Color::white();
    ui::Color default_value = ui::Color::white();
    ui::ColorPanel *color_panel = nullptr;

protected:
    explicit ViewParamsColor(const ui::Rect &frame);
    void draw_rect(QPainter &p, const ui::Rect &dirty) override;
    // The panel closes with the window (a sheet) that holds the swatch.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool panel_is_mine() const;
    QPointer<QObject> watched_window_;
};

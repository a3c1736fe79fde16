#pragma once
// The shared colour panel (NSColorPanel) on one QColorDialog: a free window that sends
// its action on every change of its colour and tells its delegate when it closes.
// Colours are sRGB components. Setting the colour from code sends no action.
#include <QObject>
#include <functional>

#include "platform/ui/color.h"
#include "platform/ui/weak.h"

class QColorDialog;

namespace ui {

class ColorPanelDelegate : public virtual WeakTarget {
public:
    // `closing` is the window about to close (ColorPanel::is_color_panel tells it apart).
    virtual void window_will_close(const QObject *closing) = 0;
};

class ColorPanel : public QObject {
public:
    static ColorPanel &shared();
    static bool shared_exists();
    // Called by the application as it ends.
    static void destroy_shared();
    ~ColorPanel() override;
    static bool is_color_panel(const QObject *window);

    // The action sent for every change (nullptr clears it).
    void set_action(std::function<void()> action) { action_ = std::move(action); }
    bool has_action() const { return static_cast<bool>(action_); }
    void set_delegate(ColorPanelDelegate *d) { delegate_ = d; }
    ColorPanelDelegate *delegate() const { return delegate_.get(); }
    // The hue, saturation and brightness controls (the dialog's only mode).
    void set_mode_hsb() {}
    void set_color(const Color &c);
    Color color() const;
    void set_shows_alpha(bool on);
    bool shows_alpha() const;
    // Shows the panel in front, not modal.
    void order_front();
    // Hides the panel; the delegate hears of it first.
    void close();
    bool is_visible() const;
    QColorDialog *dialog() const { return dialog_; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    ColorPanel();
    QColorDialog *dialog_;
    std::function<void()> action_;
    Weak<ColorPanelDelegate> delegate_;
    int setting_ = 0;
};

}  // namespace ui

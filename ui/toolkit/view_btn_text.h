#pragma once
// The push button with a text title, and the centred row of equal-width views.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"

class ViewBtnTextDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) = 0;
    // Optional: a delegate that implements it returns true.
    virtual bool ViewBtnText_RightClic_with_event(uint64_t tag, const ui::Event &event) {
        (void)tag, (void)event;
        return false;
    }
};

class ViewBtnText : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewBtnText> init_btn_with_frame_and_with_name(const ui::Rect &frame, const std::string &name);

    void set_name(const std::string &name);
    void set_as_rollover_btn();
    void set_background_color(std::optional<ui::Color> c);
    void set_rollover_color(std::optional<ui::Color> c) { rollover_color = c; }
    void set_enabled_state(bool on);
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    bool is_enabled() const { return isEnabled_; }
    void set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);
    void set_tooltip(const std::string &text) { tooltip = text; }
    void set_macos_tooltip(const std::string &text) { set_tool_tip(text); }
    void resize_view() override;
    ui::Transform get_press_transform() const { return toolkit::press_transform(bounds()); }
    // The report; `e` is absent when no event is at hand (the current event's modifiers then).
    void perform_selector_action(const ui::Event *e);

    ui::Layer *layerName = nullptr;  // the title
    ui::Weak<ViewBtnTextDelegate> delegateView;
    uint64_t tag_view = 0;
    std::optional<std::string> tooltip;
    std::optional<ui::Color> background_color;
    std::optional<ui::Color> rollover_color;

    void mouse_down(const ui::Event &e) override;
    void right_mouse_up(const ui::Event &e) override;
    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;
    void view_did_change_backing_properties() override;

protected:
    explicit ViewBtnText(const ui::Rect &frame) : ui::View(frame) {}

private:
    bool isEnabled_ = true;
    toolkit::Selector selectorActionClick;
    toolkit::CallbackObject callbackObject;
};

// Places views of one width side by side, centred in `available_width` from x_origin
// when they fit, else from x_origin; with hide_overflow, a view that would pass the
// right edge (x + view_width > x_origin + available_width) is hidden, the others shown.
// resize_each calls resize_view on the views that have one.
void layout_views_in_centered_row(const std::vector<ui::View *> &views, bool resize_each, bool hide_overflow,
                                  double available_width, double x_origin, double y, double view_width, double gap);

#pragma once
// The check box: a picture switch (pill background, round knob) and an optional caption.
// It can stand for several values at once (shown checked until a click or a value ends it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_label.h"

class ViewCheckboxDelegate : public virtual ui::WeakTarget {
public:
    // The box changed by a click; read the value with is_checked.
    virtual void ViewCheckbox_Changed(uint64_t tag) = 0;
};

class ViewCheckbox : public ui::View, public toolkit::Resizable {
public:
    // `text` absent: no caption. `type` 0 or 1 picks the checked background.
    static std::unique_ptr<ViewCheckbox> init_with_frame_and_text_and_spacing_and_type(
        const ui::Rect &frame, const std::optional<std::string> &text, double spacing, uint64_t type);

    bool is_enabled() const { return isEnabled; }
    bool is_checked() const { return isChecked; }
    bool is_multiple_val() const { return isMultipleVal; }
    void set_enabled_state(bool on);
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    void set_checked_state(bool on);
    void set_is_multiple_val();
    void set_name(const std::string &text);
    void set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);
    void set_macos_tooltip(const std::string &text);
    void set_tooltip(const std::string &text);
    void act_clic();
    void perform_selector_action();
    void refresh_content();
    void refresh_circle_pos();
    void resize_content();
    void resize_view() override { resize_content(); }

    ui::Weak<ViewCheckboxDelegate> delegateView;
    uint64_t tag_view = 0;
    double spacing_lab = 0;
    uint64_t type = 0;
    ViewLabel *ui_lab_name = nullptr;
    ui::Layer *layerImageBg = nullptr;
    ui::Layer *layerImageCircle = nullptr;
    std::optional<std::string> tooltip;

    void mouse_up(const ui::Event &e) override;
    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;
    void view_did_change_backing_properties() override;

protected:
    explicit ViewCheckbox(const ui::Rect &frame) : ui::View(frame) {}

private:
    bool isEnabled = true;
    bool isChecked = false;
    bool isMultipleVal = false;
    toolkit::Selector selectorActionClick;
    toolkit::CallbackObject callbackObject;
};

#pragma once
// The picture button: one bundle picture per state; it cycles its states itself
// (mode 0), repeats its report while held (mode 1), or leaves its state to its owner
// (any other mode).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/timer.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"

class ViewBtnImageDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) = 0;
    // Optional: a delegate that implements it returns true.
    virtual bool ViewBtnImage_RightClic_with_event(uint64_t tag, const ui::Event &event) {
        (void)tag, (void)event;
        return false;
    }
};

class ViewBtnImage : public ui::View {
public:
    // A picture name per state; an empty optional is the null placeholder (no picture).
    using NameList = std::vector<std::optional<std::string>>;

    static std::unique_ptr<ViewBtnImage> init_one_state_btn_with_frame_and_image_name(
        const ui::Rect &frame, const std::optional<std::string> &name);
    static std::unique_ptr<ViewBtnImage> init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
        const ui::Rect &frame, const std::optional<std::string> &first, const std::optional<std::string> &second,
        bool animation);
    // No list: logs "Nil array multistate" and returns nothing.
    static std::unique_ptr<ViewBtnImage> init_btn_with_frame_and_image_arr_name(const ui::Rect &frame,
                                                                                const std::optional<NameList> &names);
    ~ViewBtnImage() override;

    uint64_t get_state_num() const { return state_num; }
    uint64_t get_state_count() const { return nb_state; }
    void set_state_num(uint64_t n);
    void increment_state_num();
    void set_mode(uint64_t m) { mode = m; }
    void set_auto_repeat_time(double seconds) { timer_time_interval = seconds; }
    void set_have_animation(bool on) { have_animation = on; }
    void set_is_multiple_val() { isMultipleVal = true; }
    bool is_multiple_val() const { return isMultipleVal; }
    void set_enabled_state(bool on);
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    bool is_enabled() const { return isEnabled_; }
    void set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);
    void set_tooltip(const std::string &text);
    void set_macos_tooltip(const std::string &text) { set_tool_tip(text); }
    void refresh_content_image();
    std::optional<std::string> get_image_for_state(uint64_t n) const;
    ui::Transform get_press_transform() const { return toolkit::press_transform(bounds()); }
    void perform_selector_action(const ui::Event *e);
    void start_timer_auto_repeat();
    void invalidation_timer_auto_repeat();
    void act_first_fire_timer();
    void act_timer_auto_repeat();

    ui::Weak<ViewBtnImageDelegate> delegateView;
    uint64_t tag_view = 0;
    uint64_t mode = 0;
    bool have_animation = true;
    uint64_t state_num = 0;
    uint64_t nb_state = 1;
    NameList arrNameImage;
    ui::Layer *layerImage = nullptr;
    std::optional<std::string> tooltip;
    std::unique_ptr<ui::Timer> timer_repeat;
    double timer_time_interval = 0.1;
    bool isMultipleVal = false;

    void mouse_down(const ui::Event &e) override;
    void mouse_up(const ui::Event &e) override;
    void right_mouse_up(const ui::Event &e) override;
    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;
    void view_did_change_backing_properties() override;

protected:
    explicit ViewBtnImage(const ui::Rect &frame) : ui::View(frame) {}
    void set_initial_val();

private:
    bool isEnabled_ = true;
    toolkit::Selector selectorActionClick;
    toolkit::CallbackObject callbackObject;
};

#pragma once
// The horizontal slider of a whole number between a minimum and a maximum: a masked
// track, a fill up to the value and a knob; Option-click returns to the default.
#include <cstdint>
#include <memory>

#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"

class ViewSliderDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewSlider_Changed_withVal(uint64_t tag, int64_t value) = 0;
};

class ViewSlider : public ui::View {
public:
    // Nothing when one of the slider's pictures is missing.
    static std::unique_ptr<ViewSlider> init_with_frame_min_val_and_max_val_and_default_val(const ui::Rect &frame,
                                                                                          int64_t min, int64_t max,
                                                                                          int64_t def);

    void set_default_val(int64_t value);
    // Checks all three first; refuses (false) and changes nothing when they do not fit.
    bool set_default_value_and_min_value_and_max_value(int32_t def, int32_t min, int32_t max);
    void set_current_val(int64_t value);
    void set_current_val_from_percent(double p);
    void reset_to_default() { set_current_val(defaultVal); }
    int64_t get_value() const { return currentVal; }
    float current_val_to_percent() const;
    void set_value_from_event_pos(const ui::Event &e);
    void refresh_slider();
    void perform_selector_action();
    void set_enabled_state(bool on);
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    void set_progress_color_enable() { layerFgBar->set_opacity(1.0); }
    void set_progress_color_disable() { layerFgBar->set_opacity(0.6); }
    void set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);

    uint64_t tag_view = 0;
    ui::Weak<ViewSliderDelegate> delegateView;
    bool is_enabled = true;
    ui::Layer *layerBgBar = nullptr;
    ui::Layer *layerFgBar = nullptr;
    ui::Layer *layerCircle = nullptr;
    int64_t minVal = 0;
    int64_t maxVal = 0;
    int64_t defaultVal = 0;
    int64_t currentVal = 0;

    void mouse_dragged(const ui::Event &e) override;
    void mouse_up(const ui::Event &e) override;

protected:
    explicit ViewSlider(const ui::Rect &frame) : ui::View(frame) {}

private:
    toolkit::Selector selectorActionValueChange;
    toolkit::CallbackObject callbackObject;
};

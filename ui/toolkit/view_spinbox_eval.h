#pragma once
// The numeric inputs: a centred text entry with up and down arrows and an error
// picture. The entry shows the value; a click shows the expression typed last, which is
// evaluated when editing ends, checked against the limits and reported. Both boxes can
// show that the edited items differ (value, expression).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/settings/expr.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_text_entry.h"

// What both boxes share; T is int32_t or float.
template <class T>
class ViewSpinBoxEvalBase : public ui::FlippedView,
                            public ViewTextFieldDelegate,
                            public ViewTextEntryDelegate,
                            public toolkit::Resizable {
public:
    // Refuses (logging why, changing nothing) a maximum below the minimum or a default
    // outside the limits. A current value outside the new limits becomes the default.
    bool set_default_value_and_min_value_and_max_value(T d, T lo, T hi);
    T get_value() const { return currentValue; }
    bool set_value(T v);
    bool set_value_from_nsnum(std::optional<T> v);
    void set_to_default_value();
    bool increment_value();
    bool decrement_value();
    std::string get_eval_str() const { return expr_evaluator.get_str(); }
    // Stores the expression without evaluating it; clears the evaluator's errors.
    virtual void set_eval_str(const std::optional<std::string> &s);
    void set_increment_decrement_step(T step) { increment_decrement_step = step; }
    void set_macos_tooltip(const std::string &text) { entryValue->set_macos_tooltip(text); }
    virtual void set_enabled_state(bool on) = 0;
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    bool is_multiple_val() const { return isMultipleVal; }
    bool is_multiple_val_eval() const { return isMultipleValEval; }
    void set_is_multiple_val();
    void set_is_multiple_eval_str() { isMultipleValEval = true; }
    void act_btn_up();
    void act_btn_down();
    // Ends any editing in the window, then reports the current value.
    void perform_selector_action();
    virtual void refresh_widget() = 0;
    void refresh_value_from_eval();

    void controlTextDidEndEditing(ViewTextEntry *field) override;
    void ViewTextEntry_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    uint64_t tag_view = 0;
    bool isEnabled = true;
    T minValue{}, maxValue{}, defaultValue{}, currentValue{};
    T increment_decrement_step = T(1);
    ViewTextEntry *entryValue = nullptr;
    ViewBtnImage *btnUp = nullptr;
    ViewBtnImage *btnDown = nullptr;
    View_SimpleImage *picto_err = nullptr;
    ExprEvaluate expr_evaluator;
    bool isMultipleVal = false;
    bool isMultipleValEval = false;

protected:
    explicit ViewSpinBoxEvalBase(const ui::Rect &frame) : ui::FlippedView(frame) {}
    // Checks the limits, builds the subviews and shows the default; false when refused.
    bool build(T d, T lo, T hi);
    // The class name and the number format of the log lines and the field.
    virtual const char *class_name() const = 0;
    virtual std::string text_of(T v) const = 0;          // display and editing text
    virtual std::string log_text_of(T v) const = 0;      // "%d" or "%f"
    virtual void log_limit_details(T d, T lo, T hi) const { (void)d, (void)lo, (void)hi; }
    virtual T result_in_range() = 0;
    virtual void report_changed() = 0;
    virtual void option_clic() = 0;
    // Display text of the value, and the buttons' states by the limits.
    std::string field_text() const { return isMultipleVal ? std::string() : text_of(currentValue); }
    void refresh_buttons();
    bool holds_error() const { return expr_evaluator.have_error_evaluate() || expr_evaluator.have_error_range(); }
};

class ViewSpinboxIntEvalDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t value) = 0;
};

class ViewSpinBoxIntEval : public ViewSpinBoxEvalBase<int32_t> {
public:
    // Nothing, after logging "Invalid default value", when the values are refused.
    static std::unique_ptr<ViewSpinBoxIntEval> init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
        const ui::Rect &frame, int32_t d, int32_t lo, int32_t hi);
    void set_enabled_state(bool on) override;
    void refresh_widget() override;
    // Field W - 45 wide; arrows and picture to its right.
    void resize_view() override;

    ui::Weak<ViewSpinboxIntEvalDelegate> delegateView;

protected:
    explicit ViewSpinBoxIntEval(const ui::Rect &frame) : ViewSpinBoxEvalBase(frame) {}
    const char *class_name() const override { return "ViewSpinBoxIntEval"; }
    std::string text_of(int32_t v) const override { return std::to_string(v); }
    std::string log_text_of(int32_t v) const override { return std::to_string(v); }
    int32_t result_in_range() override;
    void report_changed() override;
    void option_clic() override;
};

class ViewSpinboxFloatEvalDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewSpinboxFloatEval_Changed_withVal(uint64_t tag, float value) = 0;
    virtual void ViewSpinboxFloatEval_ValueResetToDefault(uint64_t tag) = 0;
};

class ViewSpinBoxFloatEval : public ViewSpinBoxEvalBase<float> {
public:
    // Nothing, after logging "Invalid default values", when the values are refused.
    static std::unique_ptr<ViewSpinBoxFloatEval>
    init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(const ui::Rect &frame, float d,
                                                                               float lo, float hi);
    // Also leaves the expression's multiple-values state.
    void set_eval_str(const std::optional<std::string> &s) override;
    // Grey or white text and the arrows' state; disabling ends an editing in progress.
    void set_enabled_state(bool on) override;
    void refresh_widget() override;
    // The field takes the picture's room while no error is shown; narrow boxes drop the
    // arrows, then the picture.
    void resize_view() override;
    // True when the wanted state of the picture changed.
    bool _set_new_need_show_picto_state(bool on);

    ui::Weak<ViewSpinboxFloatEvalDelegate> delegateView;
    bool need_display_picto_err = false;

protected:
    explicit ViewSpinBoxFloatEval(const ui::Rect &frame) : ViewSpinBoxEvalBase(frame) {}
    const char *class_name() const override { return "ViewSpinBoxFloatEval"; }
    std::string text_of(float v) const override;
    std::string log_text_of(float v) const override;
    void log_limit_details(float d, float lo, float hi) const override;
    float result_in_range() override;
    void report_changed() override;
    void option_clic() override;
};

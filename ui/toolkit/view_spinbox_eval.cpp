/*
 * Implements the value, the expression and the layout of the two numeric boxes. A click on the
 * entry opens it for editing; when editing ends, the text goes to expr_evaluator,
 * refresh_value_from_eval turns the result into a value through set_value, refresh_widget redraws
 * and the delegate is told. The arrows drop the expression and step the value instead. The shared
 * template handles this flow and calls virtual methods for number format, range check, reporting
 * and Option-click. The value and the expression are stored separately, so the box can show a
 * number and still offer the typed text again.
 */
#include "ui/toolkit/view_spinbox_eval.h"

#include <QPointer>
#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/ui/window.h"

namespace {

std::string printf_float(const char *fmt, float v) {
    // The longest float text with "%f" has 47 characters (sign, 39 digits, point, 6 decimals), so
    // it fits the buffer.
    char buf[64];
    snprintf(buf, sizeof(buf), fmt, double(v));
    return buf;
}

}  // namespace

// ---------------------------------------------------------------- shared

template <class T>
bool ViewSpinBoxEvalBase<T>::build(T d, T lo, T hi) {
    // The limits come first, while entryValue is still null: that null keeps the call from
    // resetting the value and refreshing subviews that do not exist yet. The current value is
    // therefore set by hand at the end.
    if (!set_default_value_and_min_value_and_max_value(d, lo, hi)) return false;
    const ui::Rect b = bounds();
    entryValue = add_subview(ViewTextEntry::initWithFrame({0, 0, 100, b.height}));
    entryValue->disable_text_edition();
    entryValue->textFieldDelegate = this;
    entryValue->delegateView = this;
    entryValue->set_alignment_to_center();
    // Tab into the box: editing starts as for a plain click.
    entryValue->enter_by_key = [this] {
        if (!isEnabled) return false;
        ViewTextEntry_Clic_with_modifiers(tag_view, 0);
        return entryValue->is_editable();
    };
    btnUp = add_subview(ViewBtnImage::init_one_state_btn_with_frame_and_image_name({0, 0, 10, 7}, "SPINBOX_UP.png"));
    btnUp->set_selector_action_for_object([this] { act_btn_up(); }, std::make_shared<int>(0));
    btnDown =
        add_subview(ViewBtnImage::init_one_state_btn_with_frame_and_image_name({0, 0, 10, 7}, "SPINBOX_DOWN.png"));
    btnDown->set_selector_action_for_object([this] { act_btn_down(); }, std::make_shared<int>(0));
    picto_err = add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 0, 25, 25}, "STATE_ENDED_ERROR.png"));
    picto_err->set_hidden(true);
    currentValue = defaultValue;
    return true;
}

template <class T>
bool ViewSpinBoxEvalBase<T>::set_default_value_and_min_value_and_max_value(T d, T lo, T hi) {
    // Everything is checked before anything changes, so the current value always lies
    // within the limits.
    if (!(hi >= lo)) {
        zlog("ERREUR : %s : set all values : Min Value (%s) doit etre inferieure ou egale a maxvalue (%s)",
             class_name(), log_text_of(lo).c_str(), log_text_of(hi).c_str());
        return false;
    }
    if (!(d >= lo && d <= hi)) {
        log_limit_details(d, lo, hi);
        zlog("ERREUR : %s : set all values : Default value invalide (%s) (Min Val : %s : MaxVal : %s)", class_name(),
             log_text_of(d).c_str(), log_text_of(lo).c_str(), log_text_of(hi).c_str());
        return false;
    }
    minValue = lo;
    maxValue = hi;
    defaultValue = d;
    if (entryValue && !(currentValue >= lo && currentValue <= hi)) set_to_default_value();
    return true;
}

template <class T>
bool ViewSpinBoxEvalBase<T>::set_value(T v) {
    // An out-of-range value is refused, not clamped: with a maximum of 10, a step of 1 from 9.5
    // asks for 10.5 and the value stays 9.5. The expression is left alone and nothing is reported;
    // callers do both where needed.
    if (!(v >= minValue && v <= maxValue)) {
        zlog("ERREUR : %s : set_value : invalid value : %s (Min Value : %s ; Max Value : %s", class_name(),
             log_text_of(v).c_str(), log_text_of(minValue).c_str(), log_text_of(maxValue).c_str());
        return false;
    }
    currentValue = v;
    isMultipleVal = false;
    refresh_widget();
    return true;
}

template <class T>
bool ViewSpinBoxEvalBase<T>::set_value_from_nsnum(std::optional<T> v) {
    if (!v) {
        zlog("ERREUR : %s : set_value_from_nsnum : val est nil", class_name());
        return false;
    }
    return set_value(*v);
}

template <class T>
void ViewSpinBoxEvalBase<T>::set_to_default_value() {
    if (!set_value(defaultValue))
        zlog("ERREUR : %s : set_to_default_value : Erreur setting default value (%s)", class_name(),
             log_text_of(defaultValue).c_str());
}

template <class T>
bool ViewSpinBoxEvalBase<T>::increment_value() {
    // The old expression no longer matches a stepped value; if it stayed, the next click would
    // offer it for editing in place of the number. It is dropped even when set_value then refuses
    // the step.
    set_eval_str(std::string());
    return set_value(currentValue + increment_decrement_step);
}

template <class T>
bool ViewSpinBoxEvalBase<T>::decrement_value() {
    set_eval_str(std::string());
    return set_value(currentValue - increment_decrement_step);
}

template <class T>
void ViewSpinBoxEvalBase<T>::set_eval_str(const std::optional<std::string> &s) {
    expr_evaluator.set_str(s.value_or(""));
}

template <class T>
void ViewSpinBoxEvalBase<T>::set_is_multiple_val() {
    // The field goes blank, but get_value returns the default and the arrows step from it: with a
    // default of 5 and a step of 1, the up arrow gives 6 and ends the multiple state.
    currentValue = defaultValue;
    isMultipleVal = true;
    refresh_widget();
}

template <class T>
void ViewSpinBoxEvalBase<T>::act_btn_up() {
    increment_value();
    // Needed when the step was refused, since set_value then returns before its own refresh
    // although the expression and its errors were cleared.
    refresh_widget();
    perform_selector_action();
}

template <class T>
void ViewSpinBoxEvalBase<T>::act_btn_down() {
    decrement_value();
    refresh_widget();
    perform_selector_action();
}

template <class T>
void ViewSpinBoxEvalBase<T>::perform_selector_action() {
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
    report_changed();
}

template <class T>
void ViewSpinBoxEvalBase<T>::refresh_value_from_eval() {
    // An expression that cannot be evaluated leaves the value as it was. One whose result is out
    // of range sets the default. In both cases the evaluator keeps its error, so the refresh at
    // the end shows the picture.
    if (!expr_evaluator.have_error_evaluate()) {
        // The result is fetched before the range error is read, because the limits are handed to
        // the evaluator in this call.
        T v = result_in_range();
        if (expr_evaluator.have_error_range()) set_to_default_value();
        else set_value(v);
        isMultipleValEval = false;
    }
    refresh_widget();
}

template <class T>
void ViewSpinBoxEvalBase<T>::refresh_buttons() {
    // A disabled box keeps its arrows disabled.
    btnDown->set_enabled_state(isEnabled && currentValue > minValue);
    btnUp->set_enabled_state(isEnabled && currentValue < maxValue);
}

template <class T>
void ViewSpinBoxEvalBase<T>::controlTextDidEndEditing(ViewTextEntry *) {
    // The typed text is stored before it is evaluated, and the value is settled before the report,
    // so the delegate receives the new value. After a failed evaluation the report still goes out,
    // with the unchanged value.
    expr_evaluator.set_str(entryValue->string_value());
    isMultipleValEval = false;
    expr_evaluator.process_evaluate();
    refresh_value_from_eval();
    entryValue->disable_text_edition();
    perform_selector_action();
}

template <class T>
void ViewSpinBoxEvalBase<T>::ViewTextEntry_Clic_with_modifiers(uint64_t, uint64_t modifiers) {
    if (!isEnabled) return;
    // Another field's editing ends first (committed and reported), so that this box is
    // entered after what that report changes.
    QPointer<ViewSpinBoxEvalBase> self(this);
    entryValue->end_editing_elsewhere();
    if (!self || !isEnabled) return;
    if (modifiers & ui::modifier::option) {
        option_clic();
        return;
    }
    // A click inside an entry already being edited must not replace what has been typed so far.
    if (entryValue->is_editing()) return;
    entryValue->enable_text_edition();
    if (isMultipleVal || isMultipleValEval) {
        // With differing expressions the field starts empty. With only differing values it is left
        // as it is, since refresh_widget has already blanked it.
        if (isMultipleValEval) entryValue->set_string_value("");
    } else {
        // Without an expression the longer log format is used, so editing does not lose the
        // decimals that the display rounds away: 0.123456 shows as 0.1235 but opens as 0.123456.
        entryValue->set_string_value(expr_evaluator.is_empty() ? log_text_of(currentValue) : expr_evaluator.get_str());
    }
    if (ui::Window *w = window()) w->make_first_responder(entryValue);
}

// The template's bodies are in this .cpp, so other sources can link only to the types instantiated
// here; a box for another number type needs its own line.
template class ViewSpinBoxEvalBase<int32_t>;
template class ViewSpinBoxEvalBase<float>;

// ---------------------------------------------------------------- integer

std::unique_ptr<ViewSpinBoxIntEval>
ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(const ui::Rect &frame,
                                                                                             int32_t d, int32_t lo,
                                                                                             int32_t hi) {
    std::unique_ptr<ViewSpinBoxIntEval> b(new ViewSpinBoxIntEval(frame));
    // Called after construction, not from the constructor, because build reaches virtual methods
    // such as class_name that the derived class supplies.
    if (!b->build(d, lo, hi)) {
        zlog("Invalid default value");
        return nullptr;
    }
    b->resize_view();
    b->set_value(d);
    b->refresh_widget();
    return b;
}

int32_t ViewSpinBoxIntEval::result_in_range() {
    return expr_evaluator.get_int_in_range_and_max_v_and_default(minValue, maxValue, defaultValue);
}

void ViewSpinBoxIntEval::report_changed() {
    if (auto *d = delegateView.get()) d->ViewSpinboxIntEval_Changed_withVal(tag_view, currentValue);
}

void ViewSpinBoxIntEval::option_clic() {
    set_to_default_value();
    expr_evaluator.set_str("");
    // The reset is reported as an ordinary change carrying the default; the float box has a
    // separate delegate call for it.
    if (auto *d = delegateView.get()) d->ViewSpinboxIntEval_Changed_withVal(tag_view, defaultValue);
}

void ViewSpinBoxIntEval::set_enabled_state(bool on) {
    isEnabled = on;
    entryValue->set_enabled_state(on);
    refresh_buttons();
}

void ViewSpinBoxIntEval::refresh_widget() {
    entryValue->set_string_value(field_text());
    if (holds_error()) {
        picto_err->set_hidden(false);
        picto_err->set_tooltip(expr_evaluator.get_error_str());
    } else {
        // Showing or hiding the picture is enough here, as the layout always keeps its room.
        picto_err->set_hidden(true);
    }
    refresh_buttons();
}

void ViewSpinBoxIntEval::resize_view() {
    const double w = frame().width, h = frame().height;
    const double bw = btnUp->frame().width, bh = btnUp->frame().height;
    const double pw = picto_err->frame().width, ph = picto_err->frame().height;
    // The 45 points are a gap of 5, arrows of 10, a gap of 5 and a picture of 25. A width of 145
    // gives a field of 100, arrows at 105 and the picture from 120 to 145.
    const double field = w - 10 - 25 - 10;
    entryValue->set_frame({0, 0, field, h});
    const double c = ui::round_point(h / 2);
    // In flipped coordinates y grows downwards, so the up arrow ends 2 points above the middle and
    // the down arrow starts 2 below it.
    btnUp->set_frame({field + 5, c - 2 - bh, bw, bh});
    btnDown->set_frame({field + 5, c + 2, btnDown->frame().width, btnDown->frame().height});
    picto_err->set_frame({field + 10 + 10, ui::round_point((h - ph) / 2), pw, ph});
}

// ---------------------------------------------------------------- float

std::unique_ptr<ViewSpinBoxFloatEval>
ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
    const ui::Rect &frame, float d, float lo, float hi) {
    std::unique_ptr<ViewSpinBoxFloatEval> b(new ViewSpinBoxFloatEval(frame));
    if (!b->build(d, lo, hi)) {
        zlog("Invalid default values");
        return nullptr;
    }
    b->need_display_picto_err = false;
    b->increment_decrement_step = 1.0f;
    b->resize_view();
    b->set_value(d);
    b->refresh_widget();
    return b;
}

std::string ViewSpinBoxFloatEval::text_of(float v) const { return printf_float("%.4f", v); }
std::string ViewSpinBoxFloatEval::log_text_of(float v) const { return printf_float("%f", v); }

void ViewSpinBoxFloatEval::log_limit_details(float d, float lo, float hi) const {
    // Tells which limit was broken. A NaN default matches neither test and gets only the caller's
    // general line.
    if (d < lo) zlog("default value %f ! >= min (%f)", double(d), double(lo));
    if (d > hi) zlog("default value (%f) ! <= max (%f)", double(d), double(hi));
}

float ViewSpinBoxFloatEval::result_in_range() {
    return expr_evaluator.get_float_in_range_and_max_v_and_default(minValue, maxValue, defaultValue);
}

void ViewSpinBoxFloatEval::report_changed() {
    if (auto *d = delegateView.get()) d->ViewSpinboxFloatEval_Changed_withVal(tag_view, currentValue);
}

void ViewSpinBoxFloatEval::option_clic() {
    set_to_default_value();
    set_eval_str(std::string());
    if (auto *d = delegateView.get()) d->ViewSpinboxFloatEval_ValueResetToDefault(tag_view);
}

void ViewSpinBoxFloatEval::set_eval_str(const std::optional<std::string> &s) {
    ViewSpinBoxEvalBase::set_eval_str(s);
    isMultipleValEval = false;
}

void ViewSpinBoxFloatEval::set_enabled_state(bool on) {
    isEnabled = on;
    if (on) {
        entryValue->set_color_enable();
    } else {
        entryValue->disable_text_edition();
        entryValue->set_color_disable();
    }
    refresh_buttons();
}

bool ViewSpinBoxFloatEval::_set_new_need_show_picto_state(bool on) {
    if (need_display_picto_err == on) return false;
    need_display_picto_err = on;
    return true;
}

void ViewSpinBoxFloatEval::refresh_widget() {
    entryValue->set_string_value(field_text());
    bool changed;
    if (holds_error()) {
        changed = _set_new_need_show_picto_state(true);
        // The tooltip is set on each refresh, even if the picture was already showing, because the
        // error may be a different one.
        picto_err->set_tooltip(expr_evaluator.get_error_str());
    } else {
        changed = _set_new_need_show_picto_state(false);
    }
    refresh_buttons();
    // The picture changes the field's width, so a new layout is needed, but only when its state
    // flips. Its visibility is left to resize_view, which may have to hide it for lack of room.
    if (changed) resize_view();
}

void ViewSpinBoxFloatEval::resize_view() {
    const double w = frame().width, h = frame().height;
    const double bw = btnUp->frame().width, bh = btnUp->frame().height;
    const double pw = picto_err->frame().width, ph = picto_err->frame().height;
    // With an error, a width of 100 gives a field of 55, arrows at 60 and the picture at 75. A
    // width of 80 would leave 35, under the minimum of 40, so the arrows go, the field gets 50 and
    // the picture sits at 55. A width of 60 leaves 30 even without arrows, so the field takes all
    // 60 and the picture is hidden too.
    double w1 = w - 10 - 5;
    if (need_display_picto_err) w1 = w1 - 25 - 5;
    const bool arrows_hidden = w1 < 40;
    const double w2 = arrows_hidden ? w1 + 10 + 5 : w1;
    const bool too_narrow = w2 < 40;
    const double field = too_narrow ? w : w2;
    entryValue->set_frame({0, 0, field, h});
    const double c = ui::round_point(h / 2);
    btnUp->set_frame({field + 5, c - 2 - bh, bw, bh});
    btnDown->set_frame({field + 5, c + 2, btnDown->frame().width, btnDown->frame().height});
    btnUp->set_hidden(arrows_hidden);
    btnDown->set_hidden(arrows_hidden);
    picto_err->set_frame({arrows_hidden ? field + 5 : field + 10 + 10, ui::round_point((h - ph) / 2), pw, ph});
    picto_err->set_hidden(too_narrow || !need_display_picto_err);
}

#pragma once
// How the pages show a setting in a control and read it back: a setter's `mv` puts the
// control into its several-values state; a getter sets *mv while the control still shows
// several values and then returns the fallback value.
#include <cstdint>
#include <string>

#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_spinbox_eval.h"

namespace page_controls {

void set_checkbox(ViewCheckbox *cb, bool v, bool mv);
bool get_checkbox(const ViewCheckbox *cb, bool *mv);

// A stored value the box refuses (outside its limits) shows as several values: each task
// keeps its own instead of receiving what the box showed before.
void set_box(ViewSpinBoxIntEval *s, uint32_t v, bool mv);
uint32_t get_box(const ViewSpinBoxIntEval *s, bool *mv);
void set_box(ViewSpinBoxFloatEval *s, float v, bool mv);
float get_box(const ViewSpinBoxFloatEval *s, bool *mv);

template <class T>
void set_box_eval(ViewSpinBoxEvalBase<T> *s, const std::string &v, bool mv) {
    if (mv) s->set_is_multiple_eval_str();
    else s->set_eval_str(v);
}

template <class T>
std::string get_box_eval(const ViewSpinBoxEvalBase<T> *s, bool *mv) {
    if (s->is_multiple_val_eval()) *mv = true;
    return s->get_eval_str();
}

// A position the list holds, or the fallback with *mv set.
uint32_t get_position(const ViewCombobox2 *c, int64_t last, uint32_t fallback, bool *mv);
// Position = value up to `last`; above it the message (when any, with the value) and `other`.
void set_position(ViewCombobox2 *c, uint32_t v, bool mv, uint32_t last, const char *unknown, int64_t other);

}  // namespace page_controls

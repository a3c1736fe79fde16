#include "ui/taskparams/page_controls.h"

#include <climits>

#include "platform/core/log.h"

namespace page_controls {

void set_checkbox(ViewCheckbox *cb, bool v, bool mv) {
    if (mv) cb->set_is_multiple_val();
    else cb->set_checked_state(v);
}

bool get_checkbox(const ViewCheckbox *cb, bool *mv) {
    if (cb->is_multiple_val()) *mv = true;
    return cb->is_checked();
}

void set_box(ViewSpinBoxIntEval *s, uint32_t v, bool mv) {
    if (mv || v > uint32_t(INT32_MAX) || !s->set_value(int32_t(v))) s->set_is_multiple_val();
}

uint32_t get_box(const ViewSpinBoxIntEval *s, bool *mv) {
    if (s->is_multiple_val()) *mv = true;
    return uint32_t(s->get_value());
}

void set_box(ViewSpinBoxFloatEval *s, float v, bool mv) {
    if (mv || !s->set_value(v)) s->set_is_multiple_val();
}

float get_box(const ViewSpinBoxFloatEval *s, bool *mv) {
    if (s->is_multiple_val()) *mv = true;
    return s->get_value();
}

uint32_t get_position(const ViewCombobox2 *c, int64_t last, uint32_t fallback, bool *mv) {
    const int64_t p = c->get_value();
    if (p < 0 || p > last) {
        *mv = true;
        return fallback;
    }
    return uint32_t(p);
}

void set_position(ViewCombobox2 *c, uint32_t v, bool mv, uint32_t last, const char *unknown, int64_t other) {
    if (mv) {
        c->set_no_value();
        return;
    }
    if (v > last) {
        if (unknown) zlog(unknown, (unsigned long)v);
        c->set_value(other);
        return;
    }
    c->set_value(int64_t(v));
}

}  // namespace page_controls

/*
 * Moves one condition between its stored form and a set of controls, and shows the text or the
 * numeric group according to the selected type. Loading sets the controls of both groups, then
 * refresh_content picks the visible group and resize_view places it. User edits arrive through the
 * text, checkbox and spin box callbacks and go to the weakly held delegate, which can then call
 * edit_preset_condition to collect the values.
 */
#include "ui/prefs/view_preset_condition_params.h"

#include "platform/core/log.h"

namespace {

// The text of a list of lines; a text view given its own text again is left alone, so
// its caret and undo history survive the reload that follows each keystroke.
void set_lines(ViewTextScrollable *t, const std::vector<std::string> &lines) {
    std::string s;
    // The separator goes before every line but the first, so {"a", "b"} gives two lines with no
    // trailing newline and an empty list gives empty text.
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "\n" : "") + lines[i];
    if (t->get_string_value() != s) t->set_string(s);
}

// A stored number outside the list selects item 0: mode 7 with a count of 4 shows Filename.
int64_t item_for(uint32_t value, uint32_t count) { return value < count ? int64_t(value) : 0; }
// The reverse mapping also falls back to 0, so a negative item such as -1 is not stored as
// 4294967295.
uint32_t value_for(int64_t item, int64_t count) { return item >= 0 && item < count ? uint32_t(item) : 0; }

}  // namespace

std::unique_ptr<ViewPresetConditionParams> ViewPresetConditionParams::init_with_frame(const ui::Rect &frame) {
    // The constructor is protected, which std::make_unique cannot reach, hence the direct new.
    std::unique_ptr<ViewPresetConditionParams> v(new ViewPresetConditionParams(frame));
    v->create_ui();
    return v;
}

void ViewPresetConditionParams::create_ui() {
    // Temporary frame shared by all controls; resize_view gives them their real positions.
    const ui::Rect f{0, 0, 100, 25};
    auto label = [this, f](const char *text) {
        return add_subview(ViewLabel::init_with_frame_and_text_and_type(f, text, 1));
    };
    // Item order matters: the index is what gets stored as mode or compare_mode, so reordering a
    // list changes the meaning of saved conditions.
    auto combo = [this, f](const std::vector<std::string> &items) {
        ViewCombobox2 *c = add_subview(ViewCombobox2::init_combobox_with_frame(f));
        c->datasource->set_array_str(items);
        c->init_default_val(0);
        return c;
    };
    auto text = [this, f] {
        ViewTextScrollable *t = add_subview(ViewTextScrollable::init_with_frame(f));
        t->set_edit_on_clic(true);
        t->ui_text_view->delegate = this;
        return t;
    };
    ui_lab_mode = label("Condition type :");
    ui_combo_mode = combo({"Filename", "Extension", "Width", "Height"});
    ui_cb_match_case =
        add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type(f, std::string("Match case"), 10, 1));
    ui_cb_match_case->delegateView = this;
    ui_lab_contains = label("Contains");
    ui_text_multiline_contains = text();
    ui_lab_not_contains = label("Not contains");
    ui_text_multiline_not_contains = text();
    // Placeholder text, replaced by refresh_content when the type is Width or Height.
    ui_lab_value_title = label("TITLE");
    ui_combo_compare_mode = combo({"Equal (==)", "Not equal (!=)", "Smaller than (<)", "Smaller or equal (<=)",
                                   "Bigger (>)", "Bigger or equal (>=)"});
    ui_spin_value = add_subview(
        ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(f, 1000, 0,
                                                                                                      int32_t(kMaxValue)));
    ui_spin_value->delegateView = this;
}

// Items 2 and 3 of the type list are Width and Height.
bool ViewPresetConditionParams::is_numeric() const {
    const int64_t m = ui_combo_mode->get_value();
    return m == 2 || m == 3;
}

void ViewPresetConditionParams::set_with_preset_condition(const PresetConditionObj &c) {
    ui_combo_mode->set_value(item_for(c.mode, 4));
    ui_cb_match_case->set_checked_state(c.match_case);
    set_lines(ui_text_multiline_contains, c.arr_text_contains);
    set_lines(ui_text_multiline_not_contains, c.arr_text_not_contains);
    uint32_t v = c.ref_uint32_value;
    // 70000 becomes 65535 here, and a later write of a numeric type stores that clamped value. The
    // limit also keeps the cast to int32_t from turning negative.
    if (v > kMaxValue) {
        zlog("Condition value %lu above %lu : shown as %lu", (unsigned long)v, (unsigned long)kMaxValue,
             (unsigned long)kMaxValue);
        v = kMaxValue;
    }
    ui_spin_value->set_value(int32_t(v));
    ui_combo_compare_mode->set_value(item_for(c.compare_mode, 6));
    // Must follow the change of the type box, whose value decides which group is shown.
    refresh_content();
}

void ViewPresetConditionParams::edit_preset_condition(PresetConditionObj &c) const {
    c.mode = value_for(ui_combo_mode->get_value(), 4);
    // value_for limits the mode to 0 to 3, so the else branch means Width or Height.
    if (c.mode == 0 || c.mode == 1) {
        c.match_case = ui_cb_match_case->is_checked();
        c.arr_text_contains = ui_text_multiline_contains->get_string_value_as_arr();
        c.arr_text_not_contains = ui_text_multiline_not_contains->get_string_value_as_arr();
    } else {
        c.compare_mode = value_for(ui_combo_compare_mode->get_value(), 6);
        c.ref_uint32_value = uint32_t(ui_spin_value->get_value());
    }
}

void ViewPresetConditionParams::refresh_content() {
    const int64_t m = ui_combo_mode->get_value();
    if (m == 3) ui_lab_value_title->set_string_value("Height");
    else if (m == 2) ui_lab_value_title->set_string_value("Width");
    const bool numeric = is_numeric();
    for (ui::View *v : std::initializer_list<ui::View *>{ui_cb_match_case, ui_lab_contains, ui_text_multiline_contains,
                                                         ui_lab_not_contains, ui_text_multiline_not_contains})
        v->set_hidden(numeric);
    for (ui::View *v : std::initializer_list<ui::View *>{ui_lab_value_title, ui_combo_compare_mode, ui_spin_value})
        v->set_hidden(!numeric);
    // resize_view places just the visible group, so a change of type needs a new layout.
    resize_view();
}

void ViewPresetConditionParams::resize_view() {
    const double W = bounds().width;
    ui_lab_mode->set_frame({0, 0, 120, 25});
    ui_combo_mode->set_frame({125, 0, W - 125, 25});
    ui_combo_mode->resize_content();
    if (!is_numeric()) {
        ui_cb_match_case->set_frame({0, 30, W, 25});
        ui_cb_match_case->resize_content();
        ui_lab_contains->set_frame({0, 60, W, 25});
        ui_text_multiline_contains->set_frame({0, 90, W, 100});
        ui_text_multiline_contains->resize_view();
        ui_lab_not_contains->set_frame({0, 195, W, 25});
        ui_text_multiline_not_contains->set_frame({0, 225, W, 100});
        ui_text_multiline_not_contains->resize_view();
    } else {
        ui_lab_value_title->set_frame({0, 30, 120, 25});
        ui_combo_compare_mode->set_frame({125, 30, 150, 25});
        ui_combo_compare_mode->resize_content();
        ui_spin_value->set_frame({280, 30, 150, 25});
        ui_spin_value->resize_view();
    }
}

void ViewPresetConditionParams::call_delegate_value_changed() {
    if (auto *d = delegateView.get()) d->ViewPresetConditionParams_ValueChanged();
    else zlog("No delegate preset params");
}

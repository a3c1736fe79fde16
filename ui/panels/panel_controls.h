#pragma once
// The controls every parameter group builds the same way.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

namespace panel_controls {

// A parameter label (style 1).
ViewLabel *add_label(ui::View *parent, const std::string &text);
// A choice list with these entries, showing its default.
ViewCombobox2 *add_combo(ui::View *parent, const std::vector<std::string> &names, int64_t default_index);
// A check box (style 1, caption spacing 5) whose click runs `action` on the next pass.
ViewCheckbox *add_checkbox(ui::View *parent, const std::string &text, const std::string &tooltip,
                           std::function<void()> action);
// The frame of a control of a row: x, y, 25 high, reaching `right_margin` short of `width`.
ui::Rect row(double x, double y, double width, double right_margin);

}  // namespace panel_controls

#include "ui/panels/panel_controls.h"

#include <algorithm>
#include <memory>

namespace panel_controls {

ViewLabel *add_label(ui::View *parent, const std::string &text) {
    return parent->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, text, 1));
}

ViewCombobox2 *add_combo(ui::View *parent, const std::vector<std::string> &names, int64_t default_index) {
    ViewCombobox2 *c = parent->add_subview(ViewCombobox2::init_combobox_with_frame({0, 0, 100, 25}));
    c->datasource->set_array_str(names);
    c->init_default_val(default_index);
    return c;
}

ViewCheckbox *add_checkbox(ui::View *parent, const std::string &text, const std::string &tooltip,
                           std::function<void()> action) {
    ViewCheckbox *cb =
        parent->add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, text, 5, 1));
    if (!tooltip.empty()) cb->set_macos_tooltip(tooltip);
    if (action) cb->set_selector_action_for_object(std::move(action), std::make_shared<int>(0));
    return cb;
}

ui::Rect row(double x, double y, double width, double right_margin) {
    return {x, y, std::max(0.0, width - x - right_margin), 25};
}

}  // namespace panel_controls

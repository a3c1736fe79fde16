/*
 * Draws a switch from two picture layers with an optional caption, and turns clicks into value
 * changes. A mouse release runs act_clic, which updates the flags, redraws through refresh_content
 * and then reports through perform_selector_action. The setters redraw without reporting, so code
 * that sets a value gets no callback. Geometry is kept apart in resize_content, which also places
 * the knob.
 */
#include "ui/toolkit/view_checkbox.h"

#include "platform/core/log.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace {
constexpr double kBgWidth = 25, kBgHeight = 10, kKnob = 16;
}

std::unique_ptr<ViewCheckbox> ViewCheckbox::init_with_frame_and_text_and_spacing_and_type(
    const ui::Rect &frame, const std::optional<std::string> &text, double spacing, uint64_t type) {
    std::unique_ptr<ViewCheckbox> c(new ViewCheckbox(frame));
    c->set_wants_layer(true);
    c->layer()->set_masks_to_bounds(true);
    c->spacing_lab = spacing;
    // Must be set before refresh_content below, which picks the checked background from it.
    c->type = type;
    auto bg = std::make_unique<ui::Layer>();
    // A starting frame only; resize_content below gives the background its real height and
    // position.
    bg->set_frame({0, 0, kBgWidth, 20});
    auto knob = std::make_unique<ui::Layer>();
    knob->set_frame({0, 0, kKnob, kKnob});
    QImage circle = ui::resources::image("CB_CIRCLE.png");
    if (circle.isNull()) zlog("Can't load CB_CIRCLE.png");
    else knob->set_contents(circle, "CB_CIRCLE.png");
    c->layerImageBg = c->layer()->add_sublayer(std::move(bg));
    c->layerImageCircle = c->layer()->add_sublayer(std::move(knob));
    // Without text ui_lab_name stays null, which is why its later uses are guarded.
    if (text) c->ui_lab_name = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 20}, *text, 1));
    c->resize_content();
    c->refresh_content();
    return c;
}

void ViewCheckbox::set_enabled_state(bool on) {
    if (on == isEnabled) return;
    isEnabled = on;
    refresh_content();
}

void ViewCheckbox::set_checked_state(bool on) {
    // Cleared before the equality test: a box standing for several values is already checked, so
    // setting it to true would otherwise return with the flag still on. No redraw is needed then,
    // as both states look the same.
    isMultipleVal = false;
    if (on == isChecked) return;
    isChecked = on;
    refresh_content();
}

void ViewCheckbox::set_is_multiple_val() {
    isMultipleVal = true;
    isChecked = true;
    refresh_content();
}

void ViewCheckbox::set_name(const std::string &text) {
    // The caption is created only at initialisation, so it cannot be added from here.
    if (!ui_lab_name) {
        zlog("Checkbox initialise sans texte");
        return;
    }
    ui_lab_name->set_string_value(text);
}

void ViewCheckbox::set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionClick = std::move(selector);
    callbackObject = std::move(object);
}

void ViewCheckbox::set_macos_tooltip(const std::string &text) {
    set_tool_tip(text);
    if (ui_lab_name) ui_lab_name->set_tooltip(text);
}

void ViewCheckbox::set_tooltip(const std::string &text) {
    // Stored first, because update_tracking_areas decides from it whether the box needs hover
    // events.
    tooltip = text;
    update_tracking_areas();
}

void ViewCheckbox::act_clic() {
    if (!isEnabled) return;
    // The first click on a box standing for several values unchecks it for all of them; the next
    // click checks it, as for a plain box.
    if (isMultipleVal) {
        isChecked = false;
        isMultipleVal = false;
    } else {
        isChecked = !isChecked;
    }
    // The flags are final before the report, so a listener reading is_checked gets the new value.
    refresh_content();
    perform_selector_action();
}

void ViewCheckbox::perform_selector_action() {
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
    // The selector waits for the next pass while the delegate below is called at once, so the
    // delegate hears first. Both are told when both are set.
    if (selectorActionClick && callbackObject) {
        auto sel = selectorActionClick;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    }
    if (ViewCheckboxDelegate *d = delegateView.get()) d->ViewCheckbox_Changed(tag_view);
}

void ViewCheckbox::refresh_content() {
    std::string name;
    if (isChecked) {
        // The type matters only while checked. A value other than 0 or 1 is logged and leaves the
        // drawing as it was.
        if (type == 0) name = "CB_BG_ENABLE_COL1.png";
        else if (type == 1) name = "CB_BG_ENABLE_COL2.png";
        else {
            zlog("Type checkbox invalide");
            return;
        }
        if (ui_lab_name) ui_lab_name->set_enabled_state(isEnabled);
    } else {
        // The switch shows "off"; a dimmed caption is kept for "unavailable".
        name = "CB_BG_DISABLE.png";
        if (ui_lab_name) ui_lab_name->set_enabled_state(isEnabled);
    }
    QImage img = ui::resources::image(name);
    if (img.isNull()) zlog("Can't load image : %s", name.c_str());
    else layerImageBg->set_contents(img, name);
    refresh_circle_pos();
    set_alpha_value(isEnabled ? 1.0 : 0.7);
}

void ViewCheckbox::refresh_circle_pos() {
    double y = ui::round_point((bounds().height - kKnob) / 2);
    // The knob sits at x = 0 when off and at 25 - 16 = 9 when checked, touching the right end of
    // the background. In a box 20 high, y is 2.
    layerImageCircle->set_frame({isChecked ? kBgWidth - kKnob : 0, y, kKnob, kKnob});
}

void ViewCheckbox::resize_content() {
    ui::Rect b = bounds();
    layerImageBg->set_frame({0, ui::round_point((b.height - kBgHeight) / 2), kBgWidth, kBgHeight});
    // The caption takes the width left after the switch: with a box 120 wide and a spacing of 5,
    // it starts at 30 and is 90 wide.
    if (ui_lab_name) ui_lab_name->set_frame({kBgWidth + spacing_lab, 0, b.width - (kBgWidth + spacing_lab), b.height});
    refresh_circle_pos();
}

void ViewCheckbox::mouse_up(const ui::Event &) { act_clic(); }

void ViewCheckbox::update_tracking_areas() {
    if (tooltip) add_tracking_area();
    else remove_tracking_area();
}

void ViewCheckbox::mouse_entered(const ui::Event &) {
    if (tooltip) toolkit::post_tooltip_notification("setTooltipNotif", tooltip);
}

void ViewCheckbox::mouse_exited(const ui::Event &) {
    // An absent text on exit replaces the one posted on entry.
    if (tooltip) toolkit::post_tooltip_notification("setTooltipNotif", std::nullopt);
}

void ViewCheckbox::view_did_change_backing_properties() {
    if (window()) layer()->set_contents_scale(window()->backing_scale_factor());
}

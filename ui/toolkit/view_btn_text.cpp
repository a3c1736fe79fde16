/*
 * Builds a layer-drawn push button with a centred title, and lays out rows of equal-width views. A
 * press goes from mouse_down to perform_selector_action, which reports to the delegate if there is
 * one and otherwise queues the stored selector for the next pass. isEnabled_ gates presses, right
 * clicks and the hover colour, but not a direct call to perform_selector_action. The stored
 * background and rollover colours are what the hover handlers paint from.
 */
#include "ui/toolkit/view_btn_text.h"

#include "platform/core/log.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"

std::unique_ptr<ViewBtnText> ViewBtnText::init_btn_with_frame_and_with_name(const ui::Rect &frame,
                                                                            const std::string &name) {
    std::unique_ptr<ViewBtnText> b(new ViewBtnText(frame));
    b->set_wants_layer(true);
    ui::Layer *root = b->layer();
    root->set_masks_to_bounds(true);
    auto title = std::make_unique<ui::Layer>();
    title->set_contents_scale(root->contents_scale());
    title->set_frame(b->bounds());
    title->set_alignment_mode(ui::TextAlignment::Center);
    title->set_foreground_color(ui::Color::white());
    // Without the font the title keeps the full bounds set above. With it, the frame shrinks to
    // the text height and is centred: a 25-point button and 17-point text give y = 4.
    if (auto f = toolkit::font_or_log("Roboto-Regular", 14)) {
        title->set_font(*f);
        double h = toolkit::text_height(*f, name);
        ui::Rect bounds = b->bounds();
        title->set_frame({0, ui::round_point((bounds.height - h) / 2), bounds.width, h});
    }
    title->set_string(name);
    // The root layer now owns the title; layerName is only a borrowed pointer to it.
    b->layerName = root->add_sublayer(std::move(title));
    b->set_accessibility_label(name);
    return b;
}

void ViewBtnText::set_name(const std::string &name) {
    layerName->set_string(name);
    set_accessibility_label(name);
}

void ViewBtnText::set_as_rollover_btn() {
    set_background_color(palette::control());
    set_rollover_color(palette::hover());
}

void ViewBtnText::set_background_color(std::optional<ui::Color> c) {
    // Kept as well as painted, because mouse_exited restores the colour from here after a hover.
    background_color = c;
    layer()->set_background_color(c);
}

void ViewBtnText::set_enabled_state(bool on) {
    if (on == isEnabled_) return;
    isEnabled_ = on;
    set_alpha_value(on ? 1.0 : 0.6);
}

void ViewBtnText::set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionClick = std::move(selector);
    callbackObject = std::move(object);
}

void ViewBtnText::resize_view() {
    ui::Rect f = layerName->frame();
    ui::TransactionScope tx(true);
    // Only the width follows the bounds; y and height stay as they were set at creation.
    layerName->set_frame({0, f.y, bounds().width, f.height});
}

void ViewBtnText::perform_selector_action(const ui::Event *e) {
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
    // A live delegate takes the whole report: the selector below runs only when there is none.
    if (ViewBtnTextDelegate *d = delegateView.get()) {
        uint64_t flags = e ? e->modifier_flags : ui::current_event().modifier_flags;
        d->ViewBtnText_Clic_with_modifiers(tag_view, toolkit::report_modifiers(flags));
        return;
    }
    if (selectorActionClick && callbackObject) {
        // The queued call works on copies, so it does not touch this button, which may be gone by
        // the next pass.
        auto sel = selectorActionClick;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    } else if (selectorActionClick) {
        zlog("INFO : ViewBtn : No object callback");
    } else if (callbackObject) {
        zlog("INFO : ViewBtn : No selector");
    }
}

void ViewBtnText::mouse_down(const ui::Event &e) {
    if (!isEnabled_) return;
    toolkit::add_press_animation(layer(), bounds());
    perform_selector_action(&e);
}

void ViewBtnText::right_mouse_up(const ui::Event &e) {
    if (!isEnabled_) return;
    if (ViewBtnTextDelegate *d = delegateView.get()) d->ViewBtnText_RightClic_with_event(tag_view, e);
}

void ViewBtnText::update_tracking_areas() {
    if (rollover_color) add_tracking_area();
    else remove_tracking_area();
}

void ViewBtnText::mouse_entered(const ui::Event &) {
    if (rollover_color && isEnabled_) layer()->set_background_color(rollover_color);
}

// Does not test isEnabled_, so a button disabled while hovered still gets its normal colour back.
void ViewBtnText::mouse_exited(const ui::Event &) {
    if (background_color) layer()->set_background_color(background_color);
}

void ViewBtnText::view_did_change_backing_properties() {
    if (window()) layer()->set_contents_scale(window()->backing_scale_factor());
}

void layout_views_in_centered_row(const std::vector<ui::View *> &views, bool resize_each, bool hide_overflow,
                                  double available_width, double x_origin, double y, double view_width, double gap) {
    size_t n = views.size();
    // Also protects views[0] and the unsigned n - 1 below.
    if (n == 0) return;
    double h = views[0]->frame().height;
    double row_width = double(n) * view_width + double(n - 1) * gap;
    // Three views of 100 with gaps of 10 need 320. With 400 available from x_origin 20 the row
    // starts at 60; with 300 it starts at 20, and the third view, ending at 340, passes the edge
    // at 320.
    double x = available_width > row_width ? x_origin + ui::round_point((available_width - row_width) / 2) : x_origin;
    for (ui::View *v : views) {
        double next = x + view_width + gap;
        // A view is hidden only when it passes the right edge: testing `next` against the
        // width alone hid a last view that fits with less than two gaps to spare, and
        // ignored x_origin.
        if (hide_overflow) v->set_hidden(x + view_width > x_origin + available_width);
        // The frame must be set before resize_view, which lays the content out from the new
        // bounds. The first view's height is applied to the whole row.
        v->set_frame({x, y, view_width, h});
        if (resize_each)
            if (auto *r = dynamic_cast<toolkit::Resizable *>(v)) r->resize_view();
        x = next;
    }
}

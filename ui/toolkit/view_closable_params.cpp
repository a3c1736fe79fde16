/*
 * Lays out a parameter group under a fixed header and keeps its open or closed state.
 * get_need_height_for_width tells the host how tall the group wants to be, and resize_view
 * arranges the parts within the bounds it was given. A change of state does not resize the group:
 * the host has to measure it and lay it out again, after a click on being told by the delegate.
 * Reset clicks go through act_btn_reset to the overridable reset_ui, then to the delegate.
 */
#include "ui/toolkit/view_closable_params.h"

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

namespace {
constexpr double kHeader = 32;
}

std::unique_ptr<ViewClosableParams> ViewClosableParams::init_with_frame_and_title(const ui::Rect &frame,
                                                                                  const std::string &title) {
    std::unique_ptr<ViewClosableParams> g(new ViewClosableParams(frame));
    g->build(title);
    return g;
}

void ViewClosableParams::build(const std::string &title) {
    const double W = bounds().width;
    ui_btn_close = add_subview(ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
        {0, 0, 25, 25}, "TRIANGLE_CLOSE.png", "TRIANGLE_OPEN.png", true));
    ui_btn_close->delegateView = this;
    ui_title = add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, W, 25}, title, 2));
    ui_btn_reset = add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 100, 25}, "Reset"));
    ui_btn_reset->set_as_rollover_btn();
    // The button queues this action for the next pass, so the group is held weakly and looked up
    // again when it runs.
    ui::Weak<ViewClosableParams> self(this);
    ui_btn_reset->set_selector_action_for_object(
        [self] {
            if (ViewClosableParams *g = self.get()) g->act_btn_reset();
        },
        std::make_shared<int>(0));
    ui_top_line = add_subview(ViewBarInsertScroll::init_with_frame({0, 0, W, 2}));
    ui_top_line->set_background_color(palette::control());
    ui_content_view = add_subview(std::make_unique<ViewClosableParamsContent>(ui::Rect{0, 0, W, 0}));
}

double ViewClosableParams::get_need_height_for_width(double width) {
    // With content 100 high the group needs 132 when open and 32 when closed. A group that is not
    // closable counts as open whatever close_state says.
    if (is_closable && close_state) return kHeader;
    return get_content_height_for_width(width) + kHeader;
}

void ViewClosableParams::resize_view() {
    const double W = bounds().width;
    const double Ht = ui_title->frame().height;
    const double Wr = ui_btn_reset->frame().width;
    double x;
    if (is_closable) {
        ui_btn_close->set_hidden(false);
        ui_btn_close->set_frame({5, 7, 25, 25});
        x = 35;
    } else {
        ui_btn_close->set_hidden(true);
        x = 5;
    }
    double title_w = W - x - 5;
    if (enable_reset_btn) {
        // Reset is shown only if the title keeps at least min_width_label. For a closable group
        // with a button of 100 and a minimum of 150, a width of 320 leaves 160, so the button goes
        // to x = 205; a width of 300 leaves 140, so it is hidden and the title takes 260.
        double shorter = title_w - Wr - 5 - 15;
        if (min_width_label > shorter) {
            ui_btn_reset->set_hidden(true);
        } else {
            ui_btn_reset->set_hidden(false);
            ui_btn_reset->set_frame({W - Wr - 15, 7, Wr, Ht});
            // The title inside the button follows a new width only through this call.
            ui_btn_reset->resize_view();
            title_w = shorter;
        }
    } else {
        ui_btn_reset->set_hidden(true);
    }
    ui_title->set_frame({x, 7, title_w, Ht});
    if (enable_top_line) {
        ui_top_line->set_hidden(false);
        ui_top_line->set_frame({x, 0, W - 15 - x, 2});
    } else {
        ui_top_line->set_hidden(true);
    }
    double H = get_content_height_for_width(W);
    if (H == 0) {
        ui_content_view->set_hidden(true);
    } else {
        // The frame is set even while closed, so the hidden content already has its place.
        ui_content_view->set_frame({0, kHeader, W, H});
        ui_content_view->set_hidden(is_closable && close_state);
    }
}

void ViewClosableParams::set_close_state(bool closed) {
    if (closed == close_state) return;
    // Image state 0 is closed and 1 is open; the click handler below reads it back the same way.
    // The delegate is not told of changes made here.
    ui_btn_close->set_state_num(closed ? 0 : 1);
    close_state = closed;
}

void ViewClosableParams::set_enabled_state(bool on) {
    is_enabled = on;
    ui_title->set_enabled_state(on);
}

// Hook for subclasses: the base has no controls to reset and only logs.
void ViewClosableParams::reset_ui() { zlog("Reset UI from parent class"); }

void ViewClosableParams::act_btn_reset() {
    if (!enable_reset_btn) return;
    // Runs before the delegate is told, so the delegate finds the values already reset.
    reset_ui();
    if (auto *d = delegateGroupView.get()) d->ViewClosableParams_ClicReset(tag_view);
}

void ViewClosableParams::set_tooltip_to_views(const std::string &text, const std::vector<ui::View *> &views) {
    for (ui::View *v : views)
        if (v) v->set_tool_tip(text);
}

void ViewClosableParams::ViewBtnImage_Clic_with_modifiers(uint64_t, uint64_t modifiers) {
    if (!is_closable) return;
    // The triangle's own state is the source here, so close_state follows the picture. With the
    // command key down the delegate gets the message for all groups, carrying this group's new
    // state.
    close_state = ui_btn_close->get_state_num() == 0;
    auto *d = delegateGroupView.get();
    if (!d) return;
    if (modifiers & ui::modifier::command) d->ViewClosableParams_OpenCloseAllGroup_with_new_state(tag_view, close_state);
    else d->ViewClosableParams_OpenCloseGroup_with_new_state(tag_view, close_state);
}

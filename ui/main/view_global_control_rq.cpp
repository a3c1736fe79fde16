/*
 * Two bars of the main window: the queue's play, pause and stop control, and the edit bar for the
 * selected tasks. In the first, a click changes `state` through set_new_state, which redraws the
 * buttons, and the delegate is told afterwards; code that calls set_new_state directly causes no
 * report. The second shows the number of selected tasks and passes clicks on its button to its
 * delegate. Both are built by init_with_frame, which adds the subviews before any layout or
 * refresh uses them.
 */
#include "ui/main/view_global_control_rq.h"

#include <cmath>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

// ---- Queue control ----

std::unique_ptr<ViewGlobalControlRq> ViewGlobalControlRq::init_with_frame(const ui::Rect &frame) {
    // The constructor is protected, so std::make_unique could not call it.
    std::unique_ptr<ViewGlobalControlRq> c(new ViewGlobalControlRq(frame));
    ViewGlobalControlRq *raw = c.get();
    // The button closures hold a raw pointer, which cannot tell whether the view still exists.
    // This token belongs to the view and expires with it, so they test it first.
    std::weak_ptr<char> alive = c->alive_;
    c->ui_lab_rq = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Render queue", 2));

    auto stop = ViewBtnImage::init_one_state_btn_with_frame_and_image_name({0, 0, 24, 24}, std::string("STOP.png"));
    stop->set_macos_tooltip("Stop render queue");
    stop->set_selector_action_for_object(
        [raw, alive] {
            if (!alive.expired()) raw->act_btn_stop();
        },
        c->alive_);
    c->ui_btn_stop = c->add_subview(std::move(stop));

    auto play = ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
        {0, 0, 24, 24}, std::string("PLAY.png"), std::string("PAUSE.png"), true);
    play->set_mode(2);
    play->set_macos_tooltip("Start/Pause renderqueue");
    play->set_selector_action_for_object(
        [raw, alive] {
            if (!alive.expired()) raw->act_btn_play_pause();
        },
        c->alive_);
    c->ui_btn_play_pause = c->add_subview(std::move(play));
    c->resize_view();
    c->refresh();
    return c;
}

void ViewGlobalControlRq::set_enabled_state(bool on) {
    if (on == isEnabled) return;
    isEnabled = on;
    // Set directly, since the refresh below covers both changes. Enabling again leaves the state
    // at stop unless it was changed meanwhile.
    if (!on) state = 0;
    refresh();
}

bool ViewGlobalControlRq::set_new_state(uint64_t s) {
    if (s == state) return false;
    state = s;
    refresh();
    return true;
}

void ViewGlobalControlRq::act_btn_stop() {
    // The delegate hears of a stop only when the state really changed; a click while already
    // stopped is just logged.
    if (set_new_state(0)) call_delegate_state_change();
    else zlog("Clic stop rq, mais deja en stop");
}

void ViewGlobalControlRq::act_btn_play_pause() {
    // Play (2) goes to pause (1), while stop and pause both go to play. The new value always
    // differs from the old one, so the result needs no check and the report is always due.
    set_new_state(state == 2 ? 1 : 2);
    call_delegate_state_change();
}

void ViewGlobalControlRq::call_delegate_state_change() {
    if (ViewGlobalControlRqDelegate *d = delegateView.get()) d->ViewGlobalControlRq_StateChange(state);
}

void ViewGlobalControlRq::refresh() {
    ui_btn_stop->set_enabled_state(isEnabled && state != 0);
    ui_btn_play_pause->set_enabled_state(isEnabled);
    // Button state 1 is for an enabled control that is playing; stop, pause and disabled share 0.
    ui_btn_play_pause->set_state_num(isEnabled && state == 2 ? 1 : 0);
}

void ViewGlobalControlRq::resize_view() {
    const double W = bounds().width, H = bounds().height;
    const double s = ui_btn_stop->bounds().width;
    // Laid out from the right edge: with W = 200 and buttons of 24, play/pause starts at 166 and
    // stop at 137, which leaves 5 between them and 10 at the right.
    ui_btn_play_pause->set_frame({W - s - 10, 0, s, s});
    ui_btn_stop->set_frame({W - s - 10 - s - 5, 0, s, s});
    const ui::Rect lb = ui_lab_rq->bounds();
    ui_lab_rq->set_frame({5, H - lb.height - 5, lb.width, lb.height});
    ui_lab_rq->set_hidden(W < 175);
}

// ---- Edit bar ----

std::unique_ptr<ViewEditTasks> ViewEditTasks::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewEditTasks> b(new ViewEditTasks(frame));
    b->set_wants_layer(true);
    b->layer()->set_background_color(palette::panel());
    ViewEditTasks *raw = b.get();
    std::weak_ptr<char> alive = b->alive_;
    auto btn = ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 60, 25}, "Edit");
    btn->set_selector_action_for_object(
        [raw, alive] {
            if (!alive.expired()) raw->act_btn_edit();
        },
        b->alive_);
    btn->set_macos_tooltip("Edit task(s)");
    btn->set_as_rollover_btn();
    b->ui_btn_edit = b->add_subview(std::move(btn));
    b->ui_lab_nb_task = b->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 60, 25}, "", 5));
    // Starts as for an empty selection: button disabled, label blank.
    b->update_btn_with_nb_tasks_and_is_edit_valid(0, false);
    b->resize_view();
    return b;
}

void ViewEditTasks::update_btn_with_nb_tasks_and_is_edit_valid(uint64_t count, bool edit_valid) {
    // The count alone is not enough: with 3 tasks selected but editing not allowed, the label
    // still reads "3 selected tasks" beside a disabled button.
    if (count > 0 && edit_valid) ui_btn_edit->enable();
    else ui_btn_edit->disable();
    if (count == 0) ui_lab_nb_task->set_string_value("");
    else if (count == 1) ui_lab_nb_task->set_string_value("1 selected task");
    else ui_lab_nb_task->set_string_value(std::to_string(count) + " selected tasks");
}

void ViewEditTasks::act_btn_edit() {
    if (ViewEditTaskDelegate *d = delegateView.get()) d->ViewEditTask_ClicEdit();
}

void ViewEditTasks::resize_view() {
    const double W = bounds().width, H = bounds().height;
    // Rounded to keep the row on a whole coordinate: a height of 40 gives 7.5, hence 8.
    const double y = std::round((H - 25) / 2);
    ui_btn_edit->set_frame({3, y, 60, 25});
    // The label starts at 71 and leaves 3 at the right, hence 74. A bar narrower than 84 leaves it
    // less than 10, and it is hidden.
    const double lw = W - 74;
    if (lw < 10) {
        ui_lab_nb_task->set_hidden(true);
        return;
    }
    ui_lab_nb_task->set_hidden(false);
    ui_lab_nb_task->set_frame({71, y, lw, 25});
}

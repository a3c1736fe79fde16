/*
 * Builds two bars of the main window inside a 400 by 200 test window and checks what they show and
 * what they report. One bar controls the render queue with a play-pause and a stop button; the
 * other shows how many tasks are selected and offers to edit them. Each fixture makes its
 * MainRecorder the bar's delegate, so reports can be read back in order from heard. Tests change a
 * bar through its own methods or by clicking, and call drain() after a click before they check its
 * effect.
 */
#include <gtest/gtest.h>

#include "recorder.h"
#include "ui/main/view_global_control_rq.h"
#include "uitest/uitest.h"

using ui::Rect;

class QueueControl : public uitest::UiTest {
protected:
    // The content view takes ownership of the control through the move, so the pointer returned
    // here is borrowed and must not be deleted.
    ViewGlobalControlRq *control(double width = 300) {
        ui::Window *w = make_window({100, 100, 400, 200}, true);
        auto c = ViewGlobalControlRq::init_with_frame({0, 0, width, 40});
        c->delegateView = &rec_;
        return w->content_view()->add_subview(std::move(c));
    }
    // Stop enabled, play-pause enabled, play-pause picture.
    static std::tuple<bool, bool, std::string> look(ViewGlobalControlRq *c) {
        return {c->ui_btn_stop->is_enabled(), c->ui_btn_play_pause->is_enabled(),
                c->ui_btn_play_pause->layerImage->contents_name()};
    }
    MainRecorder rec_;
};

TEST_F(QueueControl, NewControlIsDisabledAndStopped) {
    ViewGlobalControlRq *c = control();
    EXPECT_FALSE(c->isEnabled);
    EXPECT_EQ(c->state, 0u);
    EXPECT_EQ(look(c), std::make_tuple(false, false, std::string("PLAY.png")));
    EXPECT_EQ(c->ui_lab_rq->string_value(), "Render queue");
    EXPECT_EQ(c->ui_btn_stop->tool_tip(), "Stop render queue");
    EXPECT_EQ(c->ui_btn_play_pause->tool_tip(), "Start/Pause renderqueue");
    // At width 300, play-pause ends at 266 + 24 = 290, 10 short of the right edge, and stop ends
    // at 237 + 24 = 261, 5 to the left of play-pause.
    EXPECT_EQ(c->ui_btn_play_pause->frame(), (Rect{266, 0, 24, 24}));
    EXPECT_EQ(c->ui_btn_stop->frame(), (Rect{237, 0, 24, 24}));
    EXPECT_EQ(c->ui_lab_rq->frame(), (Rect{5, 10, 100, 25}));
}

TEST_F(QueueControl, LookByEnabledAndState) {
    ViewGlobalControlRq *c = control();
    struct Case {
        bool enabled;
        uint64_t state;
        std::tuple<bool, bool, std::string> look;
    };
    c->set_enabled_state(true);
    // State 0 is stopped, 1 paused and 2 playing: stop is enabled in the last two, and the pause
    // picture belongs to 2 alone.
    for (Case k : {Case{true, 0, {false, true, "PLAY.png"}}, Case{true, 1, {true, true, "PLAY.png"}},
                   Case{true, 2, {true, true, "PAUSE.png"}}}) {
        c->set_new_state(k.state);
        EXPECT_EQ(look(c), k.look) << k.state;
    }
    // The loop left the control playing, so this also checks that disabling resets the state to 0.
    c->set_enabled_state(false);
    EXPECT_EQ(c->state, 0u);
    EXPECT_EQ(look(c), std::make_tuple(false, false, std::string("PLAY.png")));
    EXPECT_TRUE(rec_.heard.empty());
}

TEST_F(QueueControl, UserTransitionsReportTheNewState) {
    ViewGlobalControlRq *c = control();
    c->set_enabled_state(true);
    drain();
    click(c->ui_btn_play_pause);
    drain();
    EXPECT_EQ(c->state, 2u);
    EXPECT_EQ(c->ui_btn_play_pause->layerImage->contents_name(), "PAUSE.png");
    click(c->ui_btn_play_pause);
    drain();
    EXPECT_EQ(c->ui_btn_play_pause->layerImage->contents_name(), "PLAY.png");
    click(c->ui_btn_play_pause);
    drain();
    click(c->ui_btn_stop);
    drain();
    // Play from stopped gives 2, a second click pauses with 1, a third plays again with 2, and
    // stop gives 0.
    EXPECT_EQ(rec_.heard, (std::vector<std::string>{"state 2", "state 1", "state 2", "state 0"}));
    // Stop while stopped: no report, a log line.
    c->act_btn_stop();
    EXPECT_EQ(rec_.heard.size(), 4u);
    EXPECT_TRUE(log().contains("Clic stop rq, mais deja en stop"));
    // A disabled stop button ignores the click.
    click(c->ui_btn_stop);
    drain();
    EXPECT_EQ(rec_.heard.size(), 4u);
}

TEST_F(QueueControl, OwnerStatesAreShownWithoutReports) {
    ViewGlobalControlRq *c = control();
    c->set_enabled_state(true);
    EXPECT_TRUE(c->set_new_state(2));
    EXPECT_TRUE(c->is_in_play_state());
    // The result tells whether the state changed: setting 2 a second time returns false.
    EXPECT_FALSE(c->set_new_state(2));
    // Disabling a playing control stops it silently; enabling shows the stop state.
    c->set_enabled_state(false);
    c->set_enabled_state(true);
    EXPECT_EQ(c->state, 0u);
    EXPECT_EQ(look(c), std::make_tuple(false, true, std::string("PLAY.png")));
    EXPECT_TRUE(rec_.heard.empty());
}

TEST_F(QueueControl, TitleHiddenBelow175) {
    ViewGlobalControlRq *c = control(174);
    EXPECT_TRUE(c->ui_lab_rq->is_hidden());
    c->set_frame({0, 0, 175, 40});
    c->resize_view();
    EXPECT_FALSE(c->ui_lab_rq->is_hidden());
}

class EditBar : public uitest::UiTest {
protected:
    ViewEditTasks *bar(double width = 300, double height = 40) {
        ui::Window *w = make_window({100, 100, 400, 200}, true);
        auto b = ViewEditTasks::init_with_frame({0, 0, width, height});
        b->delegateView = &rec_;
        return w->content_view()->add_subview(std::move(b));
    }
    MainRecorder rec_;
};

TEST_F(EditBar, CountTextAndButtonState) {
    ViewEditTasks *b = bar();
    EXPECT_EQ(b->layer()->background_color(), ui::Color::rgb255(50, 64, 77));
    EXPECT_EQ(b->ui_btn_edit->tool_tip(), "Edit task(s)");
    EXPECT_EQ(b->ui_btn_edit->frame(), (Rect{3, 8, 60, 25}));  // (40 - 25) / 2 = 7.5 rounds to 8
    // The label starts 8 after the button, at 3 + 60 + 8 = 71, and leaves 3 at the right: 300 - 71
    // - 3 = 226.
    EXPECT_EQ(b->ui_lab_nb_task->frame(), (Rect{71, 8, 226, 25}));
    struct Case {
        uint64_t count;
        bool valid;
        const char *text;
        bool enabled;
    };
    // The button needs both a count above zero and a valid edit, while the text depends on the
    // count alone.
    for (Case c : {Case{0, false, "", false}, Case{0, true, "", false}, Case{3, false, "3 selected tasks", false},
                   Case{1, true, "1 selected task", true}, Case{12, true, "12 selected tasks", true}}) {
        b->update_btn_with_nb_tasks_and_is_edit_valid(c.count, c.valid);
        EXPECT_EQ(b->ui_lab_nb_task->string_value(), c.text);
        EXPECT_EQ(b->ui_btn_edit->is_enabled(), c.enabled);
    }
    drain();
    click(b->ui_btn_edit);
    drain();
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"edit"});
    b->update_btn_with_nb_tasks_and_is_edit_valid(0, false);
    click(b->ui_btn_edit);
    drain();
    EXPECT_EQ(rec_.heard.size(), 1u);
}

// The label gets the bar's width less 74: 84 leaves 10 and shows it, 83 would leave 9 and hides
// it.
TEST_F(EditBar, LabelHiddenBelowTenPointsWide) {
    ViewEditTasks *b = bar(84);
    EXPECT_FALSE(b->ui_lab_nb_task->is_hidden());
    EXPECT_EQ(b->ui_lab_nb_task->frame().width, 10);
    b->set_frame({0, 0, 83, 40});
    b->resize_view();
    EXPECT_TRUE(b->ui_lab_nb_task->is_hidden());
    EXPECT_EQ(b->ui_lab_nb_task->frame().width, 10);  // left as it was
}

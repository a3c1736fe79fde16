// The main window as a desktop program: the keys Linux users expect, a double click
// on a row, and the close button that quits as the Quit command does.
#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "platform/ui/application.h"
#include "platform/ui/menu.h"
#include "model/queue/rq_task_state.h"

namespace {

class WindowKeys : public ControllerTest {
protected:
    std::vector<std::string> uuids() const {
        std::vector<std::string> out;
        for (const RqTaskRef &t : c->rend_queue->arr_tasks) out.push_back(t->uuid);
        return out;
    }
};

// Delete and Backspace remove the selected tasks; Ctrl+Z brings them back in place.
TEST_F(WindowKeys, DeleteAndBackspaceRemoveTheSelectionUndoably) {
    start();
    add_tasks(3);
    const std::vector<std::string> before = uuids();
    ui::Window *w = mw->window.get();
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        SCOPED_TRACE(key);
        c->ui_rq->select_view_at_index({1});
        drain();
        key_click(w, key);
        drain();
        EXPECT_EQ(uuids(), (std::vector<std::string>{before[0], before[2]}));
        EXPECT_EQ(c->ui_rq->arr_view_item.size(), 2u);
        key_click(w, Qt::Key_Z, uitest::kCommand);
        drain();
        EXPECT_EQ(uuids(), before);
        EXPECT_EQ(c->ui_rq->arr_view_item.size(), 3u);
    }
    // Nothing selected: the key removes nothing.
    c->ui_rq->deselect_all_views();
    c->ViewRq_SelectionChanged();
    key_click(w, Qt::Key_Delete);
    drain();
    EXPECT_EQ(uuids(), before);
}

// Space plays and pauses the queue; Ctrl+A selects every row and Ctrl+, opens the
// preferences.
TEST_F(WindowKeys, SpacePlaysAndPausesAndTheCommandKeys) {
    start();
    add_tasks(2);
    ui::Window *w = mw->window.get();
    key_click(w, Qt::Key_Space, uitest::kNone, " ");
    drain();
    EXPECT_EQ(c->ui_global_rq_controls->state, 2u);
    ASSERT_TRUE(settle([&] { return made.size() == 1; }));
    key_click(w, Qt::Key_Space, uitest::kNone, " ");
    drain();
    EXPECT_EQ(c->ui_global_rq_controls->state, 1u);

    key_click(w, Qt::Key_A, uitest::kCommand);
    drain();
    EXPECT_EQ(c->ui_rq->get_tag_selected_tasks().size(), 2u);
    key_click(w, Qt::Key_Comma, uitest::kCommand, ",");
    drain();
    ui::Window *prefs = top_sheet(*w);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->title(), "Preferences");
    key_press(prefs, Qt::Key_Escape);  // the sheet goes: no release to send it
    drain();
    EXPECT_FALSE(top_sheet(*w));
}

// A plain double click on a row opens the task dialog for that row alone, as Edit does.
TEST_F(WindowKeys, DoubleClickOnARowOpensTheTaskDialog) {
    start();
    add_tasks(2);
    c->ui_rq->select_view_at_index({0, 1});
    drain();
    double_click(c->ui_rq->arr_view_item[1]);
    drain();
    EXPECT_EQ(c->ui_rq->get_tag_selected_tasks(), std::vector<uint64_t>{1});
    ui::Window *sheet = top_sheet(*mw->window);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Task parameters");
    EXPECT_TRUE(c->isDialogEditOpen);
    sheet->close();  // the close button cancels
    drain();
    EXPECT_FALSE(top_sheet(*mw->window));
    EXPECT_FALSE(c->isDialogEditOpen);
}

struct TerminateRecorder : ui::ApplicationDelegate {
    int terminations = 0;
    void application_will_terminate() override { ++terminations; }
};

// The close button asks the quit question while a task runs (Cancel keeps everything),
// quits at once otherwise; Ctrl+Q asks the same question from a sheet, over it.
TEST_F(WindowKeys, CloseButtonAndCtrlQAskTheQuitQuestion) {
    TerminateRecorder rec;
    ui::Application *app = ui::Application::shared();
    app->set_delegate(&rec);
    start();
    ui::Window *w = mw->window.get();
    EXPECT_TRUE(w->close_button_enabled());
    add_tasks(1);
    press_play_pause();
    ASSERT_TRUE(settle([&] { return made.size() == 1 && made[0]->current_state() == RqTaskState_Progress; }));

    w->close();
    drain();
    EXPECT_TRUE(w->is_visible());
    ui::Window *ask = top_sheet(*w);
    ASSERT_TRUE(ask);
    EXPECT_TRUE(find_view(ask->content_view(), "Ok"));
    key_press(ask, Qt::Key_Escape);
    drain();
    EXPECT_FALSE(top_sheet(*w));
    EXPECT_EQ(rec.terminations, 0);

    // From the preferences sheet: the question comes over it, once however often asked.
    c->act_menu_prefs();
    drain();
    ui::Window *prefs = top_sheet(*w);
    ASSERT_TRUE(prefs);
    prefs->activateWindow();
    drain();
    key_click(prefs, Qt::Key_Q, uitest::kCommand);
    key_click(prefs, Qt::Key_Q, uitest::kCommand);
    drain();
    ASSERT_EQ(prefs->attached_sheet() != nullptr, true);
    ui::Window *over = prefs->attached_sheet();
    EXPECT_EQ(over->queued_sheet_count(), 0u);
    EXPECT_EQ(prefs->queued_sheet_count(), 0u);
    key_press(over, Qt::Key_Return);
    drain();
    EXPECT_EQ(rec.terminations, 1);

    app->set_delegate(nullptr);
    app->set_delegate(&rec);
    made[0]->end_with(RqTaskState_Succes);
    ASSERT_TRUE(settle([&] { return !c->pool_tasks.have_task_in_progress(); }));
    if (ui::Window *s = w->attached_sheet()) w->end_sheet(s, 0);
    drain();
    ASSERT_FALSE(top_sheet(*w));
    w->close();
    drain();
    EXPECT_EQ(rec.terminations, 2);
    EXPECT_TRUE(log().contains("No task in progress for quit"));
    app->set_delegate(nullptr);
}

// While a sheet is up, the window under it passes its activation on to the sheet, and
// the keys typed at it meanwhile (before the sheet has the focus) run nothing, then or
// once the sheet has closed: Ctrl+Q does not quit, Escape does not cancel the sheet.
TEST_F(WindowKeys, KeysTypedAtTheWindowUnderASheetRunNothing) {
    TerminateRecorder rec;
    ui::Application *app = ui::Application::shared();
    app->set_delegate(&rec);
    start();
    ui::Window *w = mw->window.get();
    c->act_menu_prefs();
    drain();
    ui::Window *prefs = top_sheet(*w);
    ASSERT_TRUE(prefs);

    w->activateWindow();  // a click on the main window
    drain();
    EXPECT_TRUE(prefs->isActiveWindow());
    EXPECT_FALSE(w->isActiveWindow());

    key_click(w, Qt::Key_Q, uitest::kCommand);
    key_press(w, Qt::Key_Escape);
    key_press(w, Qt::Key_Return);
    drain();
    EXPECT_EQ(rec.terminations, 0);
    EXPECT_EQ(top_sheet(*w), prefs);
    key_press(prefs, Qt::Key_Escape);
    drain();
    EXPECT_FALSE(top_sheet(*w));
    EXPECT_EQ(rec.terminations, 0);

    // With the sheet gone, the key quits again.
    w->activateWindow();
    drain();
    key_click(w, Qt::Key_Q, uitest::kCommand);
    drain();
    EXPECT_EQ(rec.terminations, 1);
    app->set_delegate(nullptr);
}

}  // namespace

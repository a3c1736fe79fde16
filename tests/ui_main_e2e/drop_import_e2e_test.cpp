// The main window with the real engine, fed the way a person does: a clip dropped on the
// queue list from a file manager and another chosen in the Import panel; Play renders
// both to HAP with PCM sound.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "model/queue/rq_task_state.h"
#include "platform/ui/desktop_services.h"
#include "ui/main/main_window.h"
#include "ui/main/zelqa_application.h"
#include "uitest/drag.h"
#include "uitest/e2e.h"

namespace {

// The program's application: keys pressed in a window reach the views that watch them.
uitest::ApplicationFactory g_factory([](int &argc, char **argv) { return new ZelqaApplication(argc, argv); });

using uitest::probe_stream;

class DropAndImportE2E : public uitest::E2ETest {};

TEST_F(DropAndImportE2E, DroppedAndImportedClipsRender) {
    testutil::TempDir dir;
    for (const char *n : {"dropped.mov", "imported.mov"}) uitest::make_e2e_clip(dir.file(n));
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    drain();

    // From a file manager: a uri-list dropped on the empty list appends.
    auto files = uitest::mime_with_files({dir.file("dropped.mov")});
    const ui::Point p = c.ui_rq->ui_content_view->convert_point_to_view({40, 20}, c.ui_rq);
    uitest::drag_over(c.ui_rq, p, *files);
    ASSERT_TRUE(uitest::drop(c.ui_rq, p, *files));
    // Probed on a worker: the task comes through the main queue.
    ASSERT_TRUE(settle([&] { return c.rend_queue->arr_tasks.size() == 1 && !c.is_importing(); }, 30));

    // From the Import panel.
    panels().script_open(1, {dir.file("imported.mov")});
    ASSERT_TRUE(uitest::trigger_menu_bar(mw->window.get(), "Import..."));
    ASSERT_TRUE(settle([&] { return c.rend_queue->arr_tasks.size() == 2 && !c.is_importing(); }, 30));
    EXPECT_EQ(c.rend_queue->arr_tasks[1]->get_filepath_main_file(), dir.file("imported.mov"));

    click(c.ui_global_rq_controls->ui_btn_play_pause);
    ASSERT_TRUE(settle([&] { return !c.rend_queue->have_task_not_ended(); }, 120));
    for (const RqTaskRef &t : c.rend_queue->arr_tasks) {
        ASSERT_EQ(t->state, uint64_t(RqTaskState_Succes)) << t->get_basename_main_file_for_ui();
        ASSERT_FALSE(t->arr_out_path_hap.empty());
        const std::string out = t->arr_out_path_hap[0]->get_target_name_for_ui();
        EXPECT_EQ(probe_stream(out, "v:0", "codec_name"), "hap\n") << out;
        EXPECT_EQ(probe_stream(out, "a:0", "codec_name").rfind("pcm_", 0), 0u) << out;
    }
}

// The real Import panel: a folder typed into its name field, then Open, becomes the
// tasks of the clips inside it.
TEST_F(DropAndImportE2E, AFolderTypedIntoTheImportPanelBecomesItsTasks) {
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.file("shoot/day2"));
    uitest::make_e2e_clip(dir.file("shoot/b.mov"), 0.2, false);
    uitest::make_e2e_clip(dir.file("shoot/day2/a.mov"), 0.2, false);
    std::shared_ptr<ui::PanelProvider> fake = ui::set_panel_provider(std::make_shared<ui::FileDialogPanels>());
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    drain();

    ASSERT_TRUE(uitest::trigger_menu_bar(mw->window.get(), "Import..."));
    drain();
    QFileDialog *panel = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) panel = d;
    ASSERT_NE(panel, nullptr);
    auto *name = panel->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(dir.file("shoot")));
    auto *buttons = panel->findChild<QDialogButtonBox *>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return c.rend_queue->arr_tasks.size() == 2; }, 30));
    EXPECT_EQ(c.rend_queue->arr_tasks[0]->get_filepath_main_file(), dir.file("shoot/b.mov"));
    EXPECT_EQ(c.rend_queue->arr_tasks[1]->get_filepath_main_file(), dir.file("shoot/day2/a.mov"));
    ui::set_panel_provider(fake);
}

// A long queue scrolls as soon as its rows are there: its scroller shows at once, End
// brings the last row into view, Home the first, and deleting the rows takes the
// scroller away.
TEST_F(DropAndImportE2E, TwoThousandTasksScrollAtOnceAndEndReachesTheLast) {
    testutil::TempDir dir;
    uitest::make_e2e_clip(dir.file("one.mov"), 0.2, false);
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    drain();
    c.try_import_files_at_index({dir.file("one.mov")}, ViewScrollRenderQueue::kInsertAtEnd);
    ASSERT_TRUE(settle([&] { return c.rend_queue->arr_tasks.size() == 1; }, 30));
    std::vector<RqTaskRef> more;
    for (int i = 0; i < 1999; ++i) more.push_back(c.rend_queue->arr_tasks[0]->duplicate_task());
    c.insert_tasks_at_index(more, ViewScrollRenderQueue::kInsertAtEnd);
    drain();
    ui::ScrollView *sv = c.ui_rq->ui_scroll_view;
    ASSERT_EQ(c.ui_rq->arr_view_item.size(), 2000u);
    EXPECT_TRUE(sv->vertical_scroller_shown());

    key_click(mw->window.get(), Qt::Key_End);
    drain();
    const ui::Rect seen = sv->content_view()->bounds();
    const ui::Rect last = c.ui_rq->arr_view_item.back()->frame();
    EXPECT_GE(last.y, seen.y);
    EXPECT_LE(last.max_y(), seen.max_y());
    key_click(mw->window.get(), Qt::Key_Home);
    drain();
    EXPECT_EQ(sv->content_view()->bounds().y, 0);

    c.ui_rq->select_all_views();
    c.act_menu_delete();
    drain();
    ASSERT_TRUE(c.rend_queue->arr_tasks.empty());
    EXPECT_FALSE(sv->vertical_scroller_shown());
}

}  // namespace

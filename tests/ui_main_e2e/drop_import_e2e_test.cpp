// The main window with the real engine, fed the way a person does: a clip dropped on the
// queue list from a file manager and another chosen in the Import panel; Play renders
// both to HAP with PCM sound.
#include <gtest/gtest.h>

#include "model/queue/rq_task_state.h"
#include "ui/main/main_window.h"
#include "uitest/drag.h"
#include "uitest/e2e.h"

namespace {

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
    drain();
    ASSERT_EQ(c.rend_queue->arr_tasks.size(), 1u);

    // From the Import panel.
    panels().script_open(1, {dir.file("imported.mov")});
    ASSERT_TRUE(uitest::trigger_menu_bar(mw->window.get(), "Import..."));
    ASSERT_TRUE(settle([&] { return c.rend_queue->arr_tasks.size() == 2; }, 30));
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

}  // namespace

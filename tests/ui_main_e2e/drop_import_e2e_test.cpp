// The main window with the real engine, fed the way a person does: a clip dropped on the
// queue list from a file manager and another chosen in the Import panel; Play renders
// both to HAP with PCM sound.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/queue/rq_task_state.h"
#include "testutil/testutil.h"
#include "ui/main/main_window.h"
#include "uitest/drag.h"
#include "uitest/uitest.h"

namespace {

using testutil::shell_quote;

std::string probe(const std::string &stream, const std::string &path) {
    const testutil::CommandResult r =
        testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) + " -v error -select_streams " + stream +
                              " -show_entries stream=codec_name -of csv=p=0 " + shell_quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

class DropAndImportE2E : public uitest::UiTest {
protected:
    bool settle(const std::function<bool()> &done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(DropAndImportE2E, DroppedAndImportedClipsRender) {
    testutil::TempDir dir;
    for (const char *n : {"dropped.mov", "imported.mov"})
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i "
                             "sine=frequency=440:sample_rate=48000 -ac 2 -t 0.4 -c:v mpeg4 -c:a pcm_s16le " +
                             shell_quote(dir.file(n)));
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
        EXPECT_EQ(probe("v:0", out), "hap\n") << out;
        EXPECT_EQ(probe("a:0", out).rfind("pcm_", 0), 0u) << out;
    }
}

}  // namespace

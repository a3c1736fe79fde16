// Stops in a row over one queue with the real engine: a stopped render leaves nothing of
// itself held by the window, whatever step the stop lands in.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base_process_task.h"
#include "engine/hap_process_task.h"
#include "model/queue/render_queue.h"
#include "model/queue/rq_task_state.h"
#include "ui/main/main_window.h"
#include "uitest/e2e.h"

namespace {

class StopCyclesE2E : public uitest::E2ETest {};

bool is_end_state(uint64_t s) {
    return s == RqTaskState_Cancel || s == RqTaskState_Succes || s == RqTaskState_EndWarning ||
           s == RqTaskState_EndError;
}

// Play, Stop answered Ok, then Reset Status, over and over on one task: once each stop has
// ended, the window holds no processing task (the run's task owns its sources, decoders,
// frames and output writers), none is left ending, starting or reading, and the processing
// tasks made by every cycle are gone. The stop lands wherever the run is when it is made
// (its sources' open, the frames), or after its end.
TEST_F(StopCyclesE2E, AStoppedRenderLeavesNothingHeld) {
    testutil::TempDir dir;
    uitest::make_e2e_clip(dir.file("clip.mov"), 20);
    // The processing tasks made, watched: the window's own make, recorded.
    std::vector<std::weak_ptr<BaseProcessTask>> runs;
    ProcessTaskFactory factory;
    factory.make = [&runs](const RqTaskRef &task) -> BuiltProcessTask {
        std::shared_ptr<HAPProcessTask> made = HAPProcessTask::init_with_prepared_rq_task(task);
        if (!made) return {nullptr, std::string("Fail to create process")};
        runs.push_back(made);
        return {made, made->error()};
    };
    std::unique_ptr<MainWindow> mw = build_main_window(factory);
    MainController &c = *mw->controller;
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(dir.file("clip.mov"), c.glob_settings);
    ASSERT_FALSE(t->error) << *t->error;
    c.insert_tasks_at_index({t}, UINT64_MAX);
    drain();
    constexpr int kStops = 12;
    for (int i = 0; i < kStops; ++i) {
        SCOPED_TRACE("stop " + std::to_string(i + 1));
        const RqTaskRef task = c.rend_queue->arr_tasks.at(0);
        click(c.ui_global_rq_controls->ui_btn_play_pause);
        ASSERT_TRUE(settle([&] { return runs.size() == size_t(i + 1) || is_end_state(task->state); }, 120));
        if (i % 2 == 1) {
            // Half the stops land among the frames.
            settle([&] { return task->progress_info.percent > 0 || is_end_state(task->state); }, 120);
        }
        click(c.ui_global_rq_controls->ui_btn_stop);
        drain();
        if (ui::Window *ask = top_sheet(*mw->window)) press(ask, "Ok");
        ASSERT_TRUE(settle(
            [&] {
                if (!is_end_state(task->state) || !c.pool_tasks.pool().empty() ||
                    c.pool_tasks.have_run_ending(task->uuid))
                    return false;
                for (const std::weak_ptr<BaseProcessTask> &r : runs)
                    if (!r.expired()) return false;
                return true;
            },
            120))
            << "state " << task->state << ", " << c.pool_tasks.pool().size() << " in the pool";
        EXPECT_EQ(c.starting_count(), 0u);
        c.reset_status_at_index({0});
        ASSERT_TRUE(settle(
            [&] { return c.source_reads_count() == 0 && !c.rend_queue->arr_tasks.at(0)->is_reading_source(); }, 120));
        ASSERT_EQ(c.rend_queue->arr_tasks.at(0)->state, uint64_t(RqTaskState_Queue));
    }
    EXPECT_EQ(runs.size(), size_t(kStops)) << "each cycle made one processing task";
    size_t alive = 0;
    for (const std::weak_ptr<BaseProcessTask> &r : runs) alive += !r.expired();
    EXPECT_EQ(alive, 0u);
    EXPECT_TRUE(c.pool_tasks.pool().empty());
}

}  // namespace

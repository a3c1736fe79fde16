// The main window's queue views with 2,000 tasks, offscreen, each operation followed by
// the events and painting it causes:
// - filling the queue list (rows made, tagged, stacked) and refreshing every row;
// - one progress message and one state message of a running task;
// - selecting all rows, a Shift-click range, folding and unfolding the selection;
// - moving the selection to the top and removing half of the rows;
// - the information panels of 2,000 selected tasks;
// - the main window's start-up from a queue file of 2,000 tasks, and one move of a task
//   to the top through the controller (queue, rows, history level, queue file).
// Tasks are copies (new uuids) of one task probed from a clip the ffmpeg tool makes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/layer.h"
#include "platform/ui/window.h"
#include "ui/main/main_window.h"
#include "ui/main/view_info_tasks.h"
#include "ui/main/view_scroll_render_queue.h"

namespace {

// Times the queue list, the information panels and the whole main window on one shared set of
// tasks. data() builds that set once, Window gives a list view its own visible window, and
// settle() follows the operations so that the work they defer falls inside the timed span. main()
// creates the application object before it calls data() or runs any benchmark. The tasks outlive
// each benchmark, so those that change a task's state put it back to the queue state at the end.
constexpr size_t kTasks = 2000;

// Events, animations and main queue work may each post more of the others, so the three are run in
// turn several times. The limit of four rounds ends the loop even when something keeps posting.
void settle() {
    for (int i = 0; i < 4; i++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ui::Animator::shared().finish_all();
        main_queue::run_pending();
    }
}

struct Data {
    std::string dir;
    GlobalSettingsRef settings = GlobalSettings::init();
    SettingsListRef presets = SettingsList::init();
    std::vector<RqTaskRef> tasks;
};

// The lambda runs on the first call only, and its result is never deleted, so references to it
// stay valid until the process ends. The probed task is only the pattern: the list holds its 2,000
// duplicates.
Data &data() {
    static Data *d = [] {
        auto *p = new Data;
        char tmpl[] = "/tmp/zelqa_rq_bench_XXXXXX";
        p->dir = mkdtemp(tmpl);
        const std::string clip = p->dir + "/clip.mov";
        // Five frames at 25 per second last 0.2 s, the same length that -t sets, so picture and
        // sound end together.
        const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
                                "sine=sample_rate=48000 -ac 2 -frames:v 5 -t 0.2 -c:v mpeg4 -c:a pcm_s16le '" +
                                clip + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "the ffmpeg tool could not make %s\n", clip.c_str());
            std::exit(1);
        }
        RqTaskRef base = RqTask::init_with_main_filepath_and_settings(clip, p->settings);
        // A task with an error would be copied 2,000 times and measured in place of a normal one,
        // so the program stops here.
        if (base->error) {
            std::fprintf(stderr, "%s\n", base->error->c_str());
            std::exit(1);
        }
        for (size_t i = 0; i < kTasks; i++) p->tasks.push_back(base->duplicate_task());
        return p;
    }();
    return *d;
}

struct Window {
    std::unique_ptr<ui::Window> win = std::make_unique<ui::Window>(ui::Rect{100, 100, 900, 700});
    ViewScrollRenderQueue *list = nullptr;
    // Shows the list while it is still empty and settles it, so the window's own first events are
    // over before fill() adds rows.
    Window() {
        win->content_view()->set_flipped(true);
        list = win->content_view()->add_subview(
            ViewScrollRenderQueue::init_with_frame_and_settings_list({0, 0, 900, 700}, data().presets));
        list->resize_view();
        win->make_key_and_order_front();
        settle();
    }
    void fill() {
        list->add_arr_task_at_index(data().tasks, 0);
        settle();
    }
};

void BM_FillList(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        state.ResumeTiming();
        w->fill();
        state.PauseTiming();
        // Destruction is off the clock, and the settle() after it runs what it posted, which would
        // otherwise be charged to the next pass.
        w.reset();
        settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kTasks));
}

void BM_RefreshAllRows(benchmark::State &state) {
    Window w;
    w.fill();
    for (auto _ : state) {
        // The rows exist already, so this times updating them, not making them.
        w.list->refresh_all_tasks(data().tasks);
        settle();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kTasks));
}

void BM_ProgressMessageOfTheLastTask(benchmark::State &state) {
    Window w;
    w.fill();
    RqTaskRef t = data().tasks.back();
    t->set_state(RqTaskState_Progress);
    uint32_t p = 0;
    for (auto _ : state) {
        // The remainder gives 0 to 100 and then starts again at 0, so the value differs from one
        // pass to the next.
        t->progress_info.percent = p++ % 101;
        w.list->refresh_progress_task(t);
        settle();
    }
    // The task belongs to data() and is used by later benchmarks too, so its state is put back.
    t->set_state(RqTaskState_Queue);
}

void BM_StateMessageOfTheLastTask(benchmark::State &state) {
    Window w;
    w.fill();
    RqTaskRef t = data().tasks.back();
    uint64_t s = 0;
    for (auto _ : state) {
        // Starts with Pause, as s is 0 on the first pass, and then alternates, so every message
        // carries a real change of state.
        t->set_state((s++ % 2) ? RqTaskState_Progress : RqTaskState_Pause);
        w.list->update_tasks({t});
        settle();
    }
    t->set_state(RqTaskState_Queue);
}

void BM_SelectAllThenShiftRange(benchmark::State &state) {
    Window w;
    w.fill();
    for (auto _ : state) {
        w.list->select_all_views();
        // The plain click sets the start of the range and the Shift-click its end: rows 10 to
        // 1990, which is 1,981 rows with both ends counted.
        w.list->ViewItemRq_Clic_with_modifiers(10, 0);
        w.list->ViewItemRq_Clic_with_modifiers(kTasks - 10, ui::modifier::shift);
        settle();
    }
}

void BM_FoldAndUnfoldTheSelection(benchmark::State &state) {
    Window w;
    w.fill();
    // Selected once, before the clock starts; both fold calls in each pass work on this same
    // selection.
    w.list->select_all_views();
    for (auto _ : state) {
        w.list->set_minimize_state_for_sender(false, 0);
        settle();
        w.list->set_minimize_state_for_sender(true, 0);
        settle();
    }
    // Each pass changes every row twice, so it counts as 4,000 items.
    state.SetItemsProcessed(int64_t(state.iterations() * kTasks * 2));
}

void BM_MoveHalfToTopThenRemoveIt(benchmark::State &state) {
    // odd holds 1, 3, up to 1999, which is 1,000 indexes. Moved to the top, those rows take the
    // places 0 to 999, the indexes listed in first_half.
    std::vector<uint64_t> odd, first_half;
    for (uint64_t i = 1; i < kTasks; i += 2) odd.push_back(i);
    for (uint64_t i = 0; i < kTasks / 2; i++) first_half.push_back(i);
    for (auto _ : state) {
        state.PauseTiming();
        // The removal leaves half of the rows, so each pass needs a new, full list, made off the
        // clock.
        auto w = std::make_unique<Window>();
        w->fill();
        state.ResumeTiming();
        w->list->move_tasks_at_index_for_arr(0, odd);
        settle();
        w->list->remove_tasks_at_index(first_half);
        settle();
        state.PauseTiming();
        w.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_InfoPanelsOfEveryTask(benchmark::State &state) {
    ui::Window win({100, 100, 500, 700});
    win.content_view()->set_flipped(true);
    auto *info = win.content_view()->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({0, 0, 500, 700}, 1));
    info->resize_view();
    win.make_key_and_order_front();
    settle();
    for (auto _ : state) {
        // The view is kept between passes, so from the second pass on it replaces panels of the
        // same tasks.
        info->refresh_with_tasks(data().tasks);
        settle();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kTasks));
}

// The queue file of the 2,000 tasks, in a configuration folder of the benchmark's own.
void write_queue_file() {
    // Both main window benchmarks call this, and the library may call a benchmark function several
    // times, so the file is written once per process.
    static bool done = false;
    if (done) return;
    done = true;
    const std::string config = data().dir + "/config";
    // Must come before the settings are created and the queue path is asked for. The variable
    // stays set, so the main windows built later use the same folder.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    GlobalSettingsRef s = GlobalSettings::init();
    s->ui_show_splash_screen = false;
    s->save_xml_settings();
    RenderQueueRef q = RenderQueue::init_with_glob_settings(s);
    q->arr_tasks = data().tasks;
    if (!q->save_to_xml(GlobalSettings::get_renderqueue_path())) {
        std::fprintf(stderr, "the queue file could not be written\n");
        std::exit(1);
    }
}

void BM_MainWindowStartUpFrom2000Tasks(benchmark::State &state) {
    write_queue_file();
    for (auto _ : state) {
        std::unique_ptr<MainWindow> mw = build_main_window();
        settle();
        state.PauseTiming();
        // Checked off the clock. A wrong count prints a message but does not stop the run, so look
        // for it before trusting the figures.
        if (mw->controller->rend_queue->arr_tasks.size() != kTasks) std::fprintf(stderr, "queue not loaded\n");
        mw.reset();
        settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kTasks));
}

void BM_MainWindowMoveOneTaskToTop(benchmark::State &state) {
    write_queue_file();
    std::unique_ptr<MainWindow> mw = build_main_window();
    settle();
    MainController &c = *mw->controller;
    for (auto _ : state) {
        // Each move brings another task to the last place, so every pass moves a different one;
        // after 2,000 passes the order is back where it began.
        c.ui_rq->select_view_at_index({kTasks - 1});
        c.ViewRq_MoveSelectedItemAtIndex(0);
        settle();
    }
}

}  // namespace

BENCHMARK(BM_MainWindowStartUpFrom2000Tasks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MainWindowMoveOneTaskToTop)->Unit(benchmark::kMillisecond);
// A fixed count spares the library's search for one, which would repeat the costly set-up that
// PauseTiming hides from the result.
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshAllRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressMessageOfTheLastTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateMessageOfTheLastTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectAllThenShiftRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldAndUnfoldTheSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveHalfToTopThenRemoveIt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InfoPanelsOfEveryTask)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Only a default: a platform already set in the environment is kept, so the run can also be
    // watched on a screen.
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::Application::prepare_platform();
    // The application is told of the program name only; the benchmark flags stay in argc and argv
    // for Initialize().
    int qargc = 1;
    ui::Application app(qargc, argv);
    // Makes the clip and the tasks now, so that no benchmark pays for them and a failure ends the
    // program early.
    data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the clip and the configuration folder together, so it has to wait until the last
    // benchmark has run.
    std::filesystem::remove_all(data().dir);
    return 0;
}

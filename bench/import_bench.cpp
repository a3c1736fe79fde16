// import_bench [FILES] [--sync]: imports a folder of FILES (2000) short H.264 + AAC clips,
// made at run time (one by the ffmpeg tool, the others its copies), through the main
// window's controller, offscreen, and prints the longest time the main thread went
// without handling events, the import's total time and the process's peak memory.
// --sync times the walk and the probing done in the event handler, as imports once did.
// Then, on the queue the import made, the menu commands Select All, Delete and Undo, and a
// refresh of the information panels with every task, each with the longest main-thread
// stall it causes: the handler, then every pass of the event loop and the main queue until
// they are idle (the rows' and panels' layout and painting, the queue file's write when it
// is made there).
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/layer.h"
#include "ui/main/import_files.h"
#include "ui/main/main_window.h"

namespace fs = std::filesystem;

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long current_rss_kib() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char **argv) {
    size_t files = 2000;
    bool sync = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sync")) sync = true;
        else files = size_t(std::max(1, std::atoi(argv[i])));
    }
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char tmpl[] = "/tmp/zelqa_import_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    const std::string clips = dir + "/clips", first = clips + "/clip_0000.mov";
    fs::create_directories(clips);
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
                            "sine=sample_rate=48000 -t 0.4 -c:v libx264 -preset ultrafast -c:a aac -ac 2 '" +
                            first + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "the ffmpeg tool could not make %s\n", first.c_str());
        return 1;
    }
    for (size_t i = 1; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "/clip_%04zu.mov", i);
        fs::copy_file(first, clips + name);
    }

    ui::Application::prepare_platform();
    int qargc = 1;
    ui::Application app(qargc, argv);
    GlobalSettingsRef s = GlobalSettings::init();
    s->ui_show_splash_screen = false;
    s->save_xml_settings();
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    auto pump = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ui::Animator::shared().finish_all();
        return main_queue::run_pending();
    };
    for (int i = 0; i < 4; ++i) pump();
    const long rss_before = current_rss_kib();

    double longest = 0, total = 0;
    const double t0 = now_ms();
    if (sync) {
        // The handler as it was: walk, probe and insert before returning to the loop.
        const ImportResult r = import_make_tasks(import_walk_paths({clips}), c.glob_settings);
        c.insert_tasks_at_index(r.tasks, ViewScrollRenderQueue::kInsertAtEnd);
        total = longest = now_ms() - t0;
    } else {
        c.try_import_files_at_index({clips}, ViewScrollRenderQueue::kInsertAtEnd);
        longest = now_ms() - t0;
        while (c.is_importing()) {
            const double a = now_ms();
            const size_t ran = pump();
            const double b = now_ms();
            longest = std::max(longest, b - a);
            if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        total = now_ms() - t0;
    }
    for (int i = 0; i < 4; ++i) pump();
    const size_t imported = c.rend_queue->arr_tasks.size();

    // The command, then passes until a few in a row find nothing to do: the longest of the
    // handler and each pass, and the main thread's processor time for all of them (what a
    // loaded machine adds to the first shows against the second).
    struct Stall {
        double longest = 0, cpu = 0;
    };
    auto stall_of = [&](const std::function<void()> &command) {
        Stall s;
        const double cpu0 = thread_cpu_ms(), a = now_ms();
        command();
        s.longest = now_ms() - a;
        for (int idle = 0; idle < 3;) {
            const double b = now_ms();
            const size_t ran = pump();
            s.longest = std::max(s.longest, now_ms() - b);
            if (ran) {
                idle = 0;
            } else {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        s.cpu = thread_cpu_ms() - cpu0;
        return s;
    };
    const Stall select_all = stall_of([&] { c.act_menu_select_all(); });
    const std::string panel = c.ui_edit_task->ui_lab_nb_task->string_value();
    const Stall remove = stall_of([&] { c.act_menu_delete(); });
    const size_t after_delete = c.rend_queue->arr_tasks.size();
    const Stall undo = stall_of([&] { c.act_menu_undo(); });
    std::vector<uint64_t> every(c.rend_queue->arr_tasks.size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = i;
    const Stall panels = stall_of([&] { c.refresh_info_tasks(every); });
    std::printf("%s import of %zu clips: %zu tasks; longest main-thread stall %.1f ms; total %.2f s; "
                "memory %.1f MiB before, peak %.1f MiB\n",
                sync ? "synchronous" : "worker", files, c.rend_queue->arr_tasks.size(), longest, total / 1000.0,
                rss_before / 1024.0, peak_rss_kib() / 1024.0);
    std::printf("on %zu tasks, longest main-thread stall (processor time): select all %.1f ms (%.1f; \"%s\"); "
                "delete %.1f ms (%.1f; %zu left); undo %.1f ms (%.1f; %zu tasks); information panels of every task "
                "%.1f ms (%.1f)\n",
                imported, select_all.longest, select_all.cpu, panel.c_str(), remove.longest, remove.cpu, after_delete,
                undo.longest, undo.cpu, c.rend_queue->arr_tasks.size(), panels.longest, panels.cpu);
    mw.reset();
    fs::remove_all(dir);
    return 0;
}

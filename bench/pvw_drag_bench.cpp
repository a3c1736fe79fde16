// pvw_drag_bench [SECONDS] [--sync] [--busy]: drags the preview's frame over a 1920x1080
// long-GOP H.264 clip (10 s at 25 fps, one key frame), made at run time by the ffmpeg tool,
// in a 1280x720 view on OpenGL: mouse moves every 16 ms sweep the clip from start to end in
// SECONDS (4), moves that come while the main thread is busy are merged as an event loop
// merges them. Prints the frames drawn per second and the longest time the main thread
// was busy in one go. --sync reads each frame in the event handler, as the preview once
// did.
// pvw_drag_bench --close [TRIALS] [DELAY_MS]: ends the renderer, as the task dialog's close
// does, while it seeks in the same clip: each trial binds the clip, asks for a frame 240 to
// 247 frames past the key frame (read on a worker), serves the main queue for DELAY_MS (40)
// so the decode is under way, then times the close; the same is timed with the close first
// waiting for the read to end, as it once did. Prints, for both, the longest and the mean
// time the main thread spent in the close (TRIALS of each, 8).
// pvw_drag_bench --snapshot [TRIALS]: takes a JPEG snapshot of the source's size, as the
// snapshot button does, at the end of a fast drag (0.3 s from the key frame to 200 to 249
// frames past it), the last frames still being read; then one of the frame the drag
// settled on. Prints, for both, the longest main-thread stall from the click to the file
// written, and the mean time to the file (TRIALS of each, 8).
// --busy holds one thread of the global queue, as a render does, busy for the whole run;
// with `taskset -c 2,3` the program sees two cores, as on a small machine.
// Needs an X server (or xvfb-run) and OpenGL 3.3.
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_queue.h"
#include "platform/gpu/gl_device.h"
#include "platform/ui/application.h"
#include "ui/preview/gpu_pvw_task_renderer.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Stalls {
    double longest = 0, total = 0;
    int count = 0;
    void add(double ms) {
        longest = std::max(longest, ms);
        total += ms;
        ++count;
    }
    void print(const char *what, const char *unit = "closes") const {
        std::printf("  %-22s longest main-thread stall %7.1f ms, mean %7.1f ms (%d %s)\n", what, longest,
                    count ? total / count : 0.0, count, unit);
    }
};

void close_mid_seek(gpu::GlDeviceRef dev, const RqTaskRef &task, int trials, double delay) {
    gpu::GlOffscreenLayer layer(dev, 1280, 720);
    layer.read_back = false;
    Stalls closes, waits;
    for (int i = 0; i < 2 * trials; ++i) {
        const bool wait_first = i % 2;
        const uint32_t target = 240 + uint32_t(i / 2) % 8;
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        r->set_with_task(*task);
        r->refresh_video_frame_for_index(target);
        for (const double until = now_ms() + delay; now_ms() < until;) {
            main_queue::run_pending();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const bool mid_seek = r->frame_load_pending();
        const double t0 = now_ms();
        if (wait_first) r->finish_frame_loads();
        r.reset();
        const double spent = now_ms() - t0;
        main_queue::run_pending();
        if (!mid_seek) {
            std::fprintf(stderr, "frame %u was read within %.0f ms: not counted\n", target, delay);
            continue;
        }
        (wait_first ? waits : closes).add(spent);
    }
    dev->finish();
    std::printf("close mid-seek in 1080p long-GOP H.264 (%s), %.0f ms into the read:\n", dev->name().c_str(), delay);
    closes.print("close:");
    waits.print("close after the read:");
}


struct DragResult {
    size_t requests = 0, shown = 0;
    double longest = 0, elapsed = 0;
};

// Mouse moves every 16 ms take the frame from `from` up to `to` in `length` ms; moves that come
// while the main thread is busy are merged. Returns after the last move, or with `settle`
// once no frame is read any more.
DragResult drag(GpuPvwTaskRenderer &r, uint32_t from, uint32_t to, double length, bool sync, bool settle) {
    DragResult d;
    uint32_t last_shown = r.content.current_view_frame_number;
    const double start = now_ms(), step = 16;
    double next_event = start;
    for (;;) {
        const double t = now_ms();
        bool moved = false;
        if (t >= next_event && next_event - start <= length) {
            // The newest mouse position due: earlier moves were merged.
            while (next_event + step <= t && next_event + step - start <= length) next_event += step;
            const bool last = next_event + step - start > length;  // the last move reaches `to`
            const double f = last || length <= 0 ? 1.0 : (next_event - start) / length;
            const uint32_t n = from + uint32_t(f * (to - from));
            ++d.requests;
            if (sync) {
                if (r.gpu_pvw_content_load_frame(n)) r.refresh_gpu_tex();
                r.draw_gpu();
            } else {
                r.refresh_video_frame_for_index(n);
            }
            next_event += step;
            moved = true;
        } else {
            main_queue::run_pending();
        }
        const double busy = now_ms() - t;
        d.longest = std::max(d.longest, busy);
        if (r.content.current_view_frame_number != last_shown) {
            last_shown = r.content.current_view_frame_number;
            ++d.shown;
        }
        const bool events_done = next_event - start > length;
        if (events_done && (!settle || !r.frame_load_pending())) break;
        if (!moved && busy < 0.5) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    d.elapsed = now_ms() - start;
    return d;
}

struct SnapshotTimes {
    double longest_stall = 0, to_file = 0;
    std::string error;
};

// The snapshot button's work: the frame asked for last, written as a JPEG of its own size
// once it is shown, the main queue served meanwhile.
SnapshotTimes take_snapshot(GpuPvwTaskRenderer &r, const std::string &path) {
    SnapshotTimes s;
    const HapStandSnapshotCreateParams p{path.c_str(), 0, 0, 1920, 1080, 90};
    bool done = false;
    const double t0 = now_ms();
    r.when_frame_shown([&] {
        s.error = r.create_snapshot(&p);
        done = true;
    });
    s.longest_stall = now_ms() - t0;
    while (!done) {
        const double t = now_ms();
        main_queue::run_pending();
        const double busy = now_ms() - t;
        s.longest_stall = std::max(s.longest_stall, busy);
        if (!done && busy < 0.5) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    s.to_file = now_ms() - t0;
    return s;
}

void snapshot_mid_drag(gpu::GlDeviceRef dev, const RqTaskRef &task, const std::string &dir, int trials) {
    gpu::GlOffscreenLayer layer(dev, 1280, 720);
    layer.read_back = false;
    Stalls mid, settled;
    double mid_to_file = 0, settled_to_file = 0;
    for (int i = 0; i < 2 * trials; ++i) {
        const bool after_drag = i % 2;
        const uint32_t target = 200 + uint32_t(i / 2) * 7 % 50;
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        r->set_with_task(*task);
        drag(*r, 0, target, 300, false, after_drag);
        const bool pending = r->frame_load_pending();
        const std::string path = dir + "/snap_" + std::to_string(i) + ".jpg";
        const SnapshotTimes s = take_snapshot(*r, path);
        const uint32_t shown = r->content.current_view_frame_number;
        r.reset();
        main_queue::run_pending();
        if (!s.error.empty() || !std::filesystem::exists(path) || shown != target) {
            std::fprintf(stderr, "snapshot of frame %u: \"%s\", frame %u shown\n", target, s.error.c_str(), shown);
            continue;
        }
        if (after_drag == pending) {
            std::fprintf(stderr, "frame %u %s: not counted\n", target, pending ? "still read" : "read already");
            continue;
        }
        (after_drag ? settled : mid).add(s.longest_stall);
        (after_drag ? settled_to_file : mid_to_file) += s.to_file;
    }
    dev->finish();
    std::printf("JPEG snapshot of 1080p long-GOP H.264 (%s), %u global queue threads:\n", dev->name().c_str(),
                dispatch_global_thread_count());
    mid.print("mid-drag:", "snapshots");
    std::printf("  %-22s mean time to the file  %7.1f ms\n", "", mid.count ? mid_to_file / mid.count : 0.0);
    settled.print("after the drag:", "snapshots");
    std::printf("  %-22s mean time to the file  %7.1f ms\n", "",
                settled.count ? settled_to_file / settled.count : 0.0);
}

// Holds one thread of the global queue, busy, as a running render does.
class BusyThread {
public:
    BusyThread() {
        dispatch_async_global([this] {
            while (!stop_.load(std::memory_order_relaxed)) {}
            ended_.store(true);
        });
    }
    ~BusyThread() {
        stop_.store(true);
        while (!ended_.load()) std::this_thread::yield();
    }

private:
    std::atomic<bool> stop_{false}, ended_{false};
};

}  // namespace

int main(int argc, char **argv) {
    double seconds = 4, delay = 40;
    bool sync = false, close = false, snapshot = false, busy = false;
    int trials = 8, numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sync")) sync = true;
        else if (!std::strcmp(argv[i], "--close")) close = true;
        else if (!std::strcmp(argv[i], "--snapshot")) snapshot = true;
        else if (!std::strcmp(argv[i], "--busy")) busy = true;
        else if ((close || snapshot) && numbers++ == 0) trials = std::max(1, std::atoi(argv[i]));
        else if (close) delay = std::max(0.0, std::atof(argv[i]));
        else seconds = std::max(0.5, std::atof(argv[i]));
    }
    char tmpl[] = "/tmp/zelqa_pvw_drag_XXXXXX";
    const std::string dir = mkdtemp(tmpl), clip = dir + "/long_gop.mp4";
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 "
                            "-c:v libx264 -preset veryfast -g 250 -keyint_min 250 -sc_threshold 0 -bf 2 "
                            "-pix_fmt yuv420p '" + clip + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "the ffmpeg tool could not make %s\n", clip.c_str());
        return 1;
    }
    ui::Application::prepare_platform();
    int qargc = 1;
    ui::Application app(qargc, argv);
    std::string err;
    gpu::GlDeviceRef dev = gpu::shared_gl_device(&err);
    if (!dev) {
        std::fprintf(stderr, "no OpenGL 3.3: %s\n", err.c_str());
        return 1;
    }
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(clip, GlobalSettings::init());
    if (!task->in_main_file || !task->in_main_file->have_video()) return 1;
    std::unique_ptr<BusyThread> render;
    if (busy) render = std::make_unique<BusyThread>();
    if (close || snapshot) {
        if (close) close_mid_seek(dev, task, trials, delay);
        else snapshot_mid_drag(dev, task, dir, trials);
        render.reset();
        std::filesystem::remove_all(dir);
        return 0;
    }
    const uint32_t frames = task->in_main_file->get_duration_frames();
    DragResult d;
    {
        gpu::GlOffscreenLayer layer(dev, 1280, 720);
        layer.read_back = false;
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        r->set_with_task(*task);
        d = drag(*r, 0, frames - 1, seconds * 1000, sync, true);
        dev->finish();
    }
    render.reset();
    std::printf("%s drag over %u frames of 1080p long-GOP H.264 in %.1f s: %zu moves, %zu frames drawn, "
                "%.1f frames per second; longest main-thread stall %.1f ms (%s)\n",
                sync ? "synchronous" : "worker", frames, d.elapsed / 1000.0, d.requests, d.shown,
                d.shown * 1000.0 / d.elapsed, d.longest, dev->name().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}

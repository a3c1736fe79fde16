// pvw_drag_bench [SECONDS] [--sync]: drags the preview's frame over a 1920x1080 long-GOP
// H.264 clip (10 s at 25 fps, one key frame), made at run time by the ffmpeg tool, in a
// 1280x720 view on OpenGL: mouse moves every 16 ms sweep the clip from start to end in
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
// Needs an X server (or xvfb-run) and OpenGL 3.3.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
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
    void print(const char *what) const {
        std::printf("  %-22s longest main-thread stall %7.1f ms, mean %7.1f ms (%d closes)\n", what, longest,
                    count ? total / count : 0.0, count);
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

}  // namespace

int main(int argc, char **argv) {
    double seconds = 4, delay = 40;
    bool sync = false, close = false;
    int trials = 8, numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sync")) sync = true;
        else if (!std::strcmp(argv[i], "--close")) close = true;
        else if (close && numbers++ == 0) trials = std::max(1, std::atoi(argv[i]));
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
    if (close) {
        close_mid_seek(dev, task, trials, delay);
        std::filesystem::remove_all(dir);
        return 0;
    }
    const uint32_t frames = task->in_main_file->get_duration_frames();
    size_t shown = 0, requests = 0;
    double longest = 0, elapsed = 0;
    {
        gpu::GlOffscreenLayer layer(dev, 1280, 720);
        layer.read_back = false;
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        r->set_with_task(*task);
        uint32_t last_shown = r->content.current_view_frame_number;
        const double start = now_ms(), step = 16, length = seconds * 1000;
        double next_event = start;
        for (;;) {
            const double t = now_ms();
            if (t >= next_event && next_event - start <= length) {
                // The newest mouse position due: earlier moves were merged.
                while (next_event + step <= t && next_event + step - start <= length) next_event += step;
                const double f = std::min(1.0, (next_event - start) / length);
                const uint32_t n = std::min(frames - 1, uint32_t(f * (frames - 1)));
                ++requests;
                if (sync) {
                    if (r->gpu_pvw_content_load_frame(n)) r->refresh_gpu_tex();
                    r->draw_gpu();
                } else {
                    r->refresh_video_frame_for_index(n);
                }
                next_event += step;
            } else {
                main_queue::run_pending();
            }
            const double busy = now_ms() - t;
            longest = std::max(longest, busy);
            if (r->content.current_view_frame_number != last_shown) {
                last_shown = r->content.current_view_frame_number;
                ++shown;
            }
            const bool events_done = next_event - start > length;
            if (events_done && !r->frame_load_pending()) break;
            if (busy < 0.5) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        elapsed = now_ms() - start;
        dev->finish();
    }
    std::printf("%s drag over %u frames of 1080p long-GOP H.264 in %.1f s: %zu moves, %zu frames drawn, "
                "%.1f frames per second; longest main-thread stall %.1f ms (%s)\n",
                sync ? "synchronous" : "worker", frames, elapsed / 1000.0, requests, shown, shown * 1000.0 / elapsed,
                longest, dev->name().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}

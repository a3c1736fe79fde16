// pvw_close_bench [TRIALS] [DELAY_MS]: ends the preview's renderer, as the task dialog's
// close does, while it seeks in a 1920x1080 long-GOP H.264 clip (20 s at 25 fps, a key
// frame every 250 frames, made at run time by the ffmpeg tool) in a 1280x720 view on
// OpenGL. Each trial binds the clip, asks for a frame late in a GOP (the read decodes
// from the GOP's key frame on a worker), serves the main queue for DELAY_MS (40) so the
// decode is under way, then times the close; the same is timed with the close first
// waiting for the read to end, as it once did. Prints, for both, the longest and the
// mean time the main thread spent in the close. Needs an X server (or xvfb-run) and
// OpenGL 3.3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
};

}  // namespace

int main(int argc, char **argv) {
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const double delay = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 40;
    char tmpl[] = "/tmp/zelqa_pvw_close_XXXXXX";
    const std::string dir = mkdtemp(tmpl), clip = dir + "/long_gop.mp4";
    const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 20 "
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
    gpu::GlOffscreenLayer layer(dev, 1280, 720);
    layer.read_back = false;
    Stalls closes, waits;
    for (int i = 0; i < 2 * trials; ++i) {
        const bool wait_first = i % 2;
        // Frames 240 to 247 and 490 to 497: 240 or more frames after their key frame.
        const uint32_t target = uint32_t((i / 2) % 2 ? 490 : 240) + uint32_t(i / 4) % 8;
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
    std::printf("  close:                  longest main-thread stall %7.1f ms, mean %7.1f ms (%d closes)\n",
                closes.longest, closes.count ? closes.total / closes.count : 0.0, closes.count);
    std::printf("  close after the read:   longest main-thread stall %7.1f ms, mean %7.1f ms (%d closes)\n",
                waits.longest, waits.count ? waits.total / waits.count : 0.0, waits.count);
    std::filesystem::remove_all(dir);
    return 0;
}

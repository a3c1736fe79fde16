// pvw_bench INPUT [FRAMES] [WIDTH HEIGHT [BG]]: shows FRAMES frames (all) of INPUT at 1:1
// in a WIDTH x HEIGHT view (1280 x 720) panning across the picture, as the preview does,
// over background BG (2, the checkerboard; 5 draws none), and prints the mean
// milliseconds per frame to read (and convert), upload and draw, and the frames per
// second of the three. Needs an X server and OpenGL 3.3.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "platform/gpu/gl_device.h"
#include "platform/ui/application.h"
#include "ui/preview/gpu_pvw_task_renderer.h"

namespace {
double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: pvw_bench INPUT [FRAMES] [WIDTH HEIGHT [BG]]\n");
        return 2;
    }
    ui::Application::prepare_platform();
    int qargc = 1;
    ui::Application app(qargc, argv);
    std::string err;
    gpu::GlDeviceRef dev = gpu::shared_gl_device(&err);
    if (!dev) {
        fprintf(stderr, "no OpenGL 3.3: %s\n", err.c_str());
        return 1;
    }
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(argv[1], GlobalSettings::init());
    if (!task->in_main_file || !task->in_main_file->have_video()) return 1;
    uint32_t frames = task->in_main_file->get_duration_frames();
    if (argc > 2) frames = std::min<uint32_t>(frames, uint32_t(atoi(argv[2])));
    const double w = argc > 4 ? atof(argv[3]) : 1280, h = argc > 4 ? atof(argv[4]) : 720;
    const uint32_t bg = argc > 5 ? uint32_t(atoi(argv[5])) : GpuPvwTaskRenderer_BackgroundMode_Checkerboard;
    double read = 0, upload = 0, draw = 0;
    {
        gpu::GlOffscreenLayer layer(dev, w, h);
        layer.read_back = false;
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        r->content.is_zoom_fit = false;
        r->content.zoom_factor = 1.0;
        r->set_with_task(*task);
        r->content.bg_mode_render = bg;
        const double span_x = std::max(0.0, r->content.video_size.w - w) / 2;
        for (uint32_t n = 1; n <= frames; ++n) {
            const double t0 = now_ms();
            const bool load = r->gpu_pvw_content_load_frame(n % frames);
            const double t1 = now_ms();
            if (load) r->refresh_gpu_tex();
            dev->finish();
            const double t2 = now_ms();
            r->content.offset_pan.x = span_x * std::sin(n * 0.1);
            r->refresh_vertex_and_draw();
            const double t3 = now_ms();
            read += t1 - t0;
            upload += t2 - t1;
            draw += t3 - t2;
        }
        if (r->have_video_frame_error) fprintf(stderr, "the last frame was not drawn\n");
    }
    const double total = (read + upload + draw) / frames;
    printf("%s: %u frames, ms per frame: read %.2f, upload %.2f, draw %.2f; %.1f fps (%s, %dx%d, background %u)\n",
           argv[1], frames, read / frames, upload / frames, draw / frames, 1000.0 / total, dev->name().c_str(), int(w),
           int(h), bg);
    return 0;
}

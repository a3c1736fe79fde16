// pvw_dump INPUT OUTPUT.png [FRAME [WIDTH HEIGHT [ZOOM]]]: draws frame FRAME (0) of INPUT
// as the preview does, into a WIDTH x HEIGHT view (the frame's size), fitted when ZOOM is
// 0 or absent, else at ZOOM view pixels per source pixel, and writes it as a PNG.
// Needs an X server (xvfb-run -a pvw_dump ...).
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "platform/gpu/gl_device.h"
#include "platform/ui/application.h"
#include "ui/preview/gpu_pvw_task_renderer.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: pvw_dump INPUT OUTPUT.png [FRAME [WIDTH HEIGHT [ZOOM]]]\n");
        return 2;
    }
    ui::Application::prepare_platform();
    int qargc = 1;
    ui::Application app(qargc, argv);
    std::string err;
    gpu::GlDeviceRef dev = gpu::shared_gl_device(&err);
    if (!dev) {
        fprintf(stderr, "Fail to create image preview: %s\n", err.c_str());
        return 1;
    }
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(argv[1], GlobalSettings::init());
    if (!task->in_main_file || !task->in_main_file->have_video()) {
        fprintf(stderr, "No video in %s\n", argv[1]);
        return 1;
    }
    const uint32_t frame = argc > 3 ? uint32_t(strtoul(argv[3], nullptr, 10)) : 0;
    double w = task->in_main_file->get_width(), h = task->in_main_file->get_height();
    if (argc > 5) {
        w = atof(argv[4]);
        h = atof(argv[5]);
    }
    const double zoom = argc > 6 ? atof(argv[6]) : 0.0;
    {
        gpu::GlOffscreenLayer layer(dev, w, h);
        auto r = GpuPvwTaskRenderer::initWithView(&layer);
        if (!r || r->error) {
            fprintf(stderr, "%s\n", r ? r->error->c_str() : "Fail to create the renderer");
            return 1;
        }
        r->content.is_zoom_fit = zoom <= 0;
        r->content.zoom_factor = zoom > 0 ? zoom : 1.0;
        r->set_with_task(*task);
        r->refresh_vertex();
        r->refresh_video_frame_for_index(frame);
        r->finish_frame_loads();
        QImage img(layer.image.pixels.data(), int(layer.image.width), int(layer.image.height), QImage::Format_RGBA8888);
        if (!img.save(argv[2], "PNG")) {
            fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}

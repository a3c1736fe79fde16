// Gallery page of the audio mapping panel: a task with a stereo source and two WAV files
// routed to the surround channels of a 5.1 layout, and the panel on two tasks.
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "model/queue/rq_task.h"
#include "ui/panels/view_task_mapping_audio.h"
#include "ui/toolkit/palette.h"

namespace {

// The sources, made by the ffmpeg tool once: "concert.mov" (stereo), "crowd_ls.wav" and
// "crowd_rs.wav" (mono).
std::string sources_dir() {
    static std::string dir = [] {
        static char tmpl[] = "/tmp/zelqa_gallery_mapping_XXXXXX";
        if (!mkdtemp(tmpl)) return std::string();
        const std::string d = tmpl;
        const std::string cmds[] = {
            "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 2 -frames:v 5 "
            "-t 0.2 -c:v mpeg4 -c:a pcm_s16le '" +
                d + "/concert.mov'",
            "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=0.2 -c:a pcm_s16le '" + d + "/crowd_ls.wav'",
            "-f lavfi -i sine=frequency=550:sample_rate=48000:duration=0.2 -c:a pcm_s16le '" + d + "/crowd_rs.wav'",
        };
        for (const std::string &c : cmds)
            if (std::system(("ffmpeg -v error -nostdin -y " + c).c_str()) != 0)
                std::fprintf(stderr, "the ffmpeg tool could not run: %s\n", c.c_str());
        std::atexit([] { std::system((std::string("rm -rf '") + tmpl + "'").c_str()); });
        return d;
    }();
    return dir;
}

RqTaskRef concert_task() {
    const std::string d = sources_dir();
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(d + "/concert.mov", GlobalSettings::init());
    t->try_import_ext_audio_file_at_index({d + "/crowd_ls.wav", d + "/crowd_rs.wav"}, ~uint64_t(0));
    return t;
}

std::unique_ptr<ui::Window> make_mapping_window() {
    using namespace gallery_layout;
    auto win =
        std::make_unique<ui::Window>(ui::Rect{80, 80, double(kMappingWidth), double(kMappingHeight)}, "Audio mapping");
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    ViewTaskMappingAudio *one = c->add_subview(ViewTaskMappingAudio::init_with_frame(
        {double(kMappingX), double(kMappingY), double(kMappingW), double(kMappingH)}));
    one->refresh_with_tasks({concert_task()});
    ViewTaskMappingAudio *two = c->add_subview(ViewTaskMappingAudio::init_with_frame(
        {double(kMappingMultiX), double(kMappingY), double(kMappingMultiW), double(kMappingH)}));
    two->refresh_with_tasks({concert_task(), concert_task()});
    return win;
}

gallery::Page page("mapping_audio", [] { return make_mapping_window(); });

}  // namespace

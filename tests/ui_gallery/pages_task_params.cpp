// Gallery pages of the task-parameters dialog: each UI level on one task, and Expert on two
// tasks that differ (the lists that differ show no value). The task's clip is made by the
// ffmpeg tool when the pages are drawn.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "gallery.h"
#include "model/queue/rq_task.h"
#include "ui/panels/view_task_mapping_audio.h"
#include "ui/taskparams/dialog_task_params.h"

namespace {

GlobalSettingsRef dialog_settings() {
    static GlobalSettingsRef settings = [] {
        GlobalSettingsRef s = GlobalSettings::init();
        s->settings_list = SettingsList::init();
        for (const char *name : {"HAP Q 4K", "HAP Alpha"}) {
            SettingRef p = std::make_shared<Setting>();
            p->name = name;
            s->settings_list->arr_setting.push_back(p);
        }
        return s;
    }();
    return settings;
}

RqTaskRef clip_task(uint32_t alpha_mode, uint32_t codec, const char *preset) {
    static std::string clip = [] {
        static char dir[] = "/tmp/zelqa_gallery_dialog_XXXXXX";
        if (!mkdtemp(dir)) return std::string();
        std::string path = std::string(dir) + "/interview_take_03.mov";
        std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i "
                          "sine=sample_rate=48000 -ac 2 -frames:v 5 -t 0.2 -c:v mpeg4 -c:a pcm_s16le '" +
                          path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "the ffmpeg tool could not make %s\n", path.c_str());
        std::atexit([] { std::system((std::string("rm -rf '") + dir + "'").c_str()); });
        return path;
    }();
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(clip, dialog_settings());
    SettingRef s = t->setting->mutableCopyWithZone();
    s->vid_alpha_mode = alpha_mode;
    s->vid_codec_hap = codec;
    s->name = preset;
    t->set_new_setting(*s);
    return t;
}

std::unique_ptr<ui::Window> dialog_at(uint32_t level, std::vector<RqTaskRef> tasks) {
    dialog_settings()->glob_settings_edit_task->setUi_mode(level);
    auto d = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1280, 800, dialog_settings());
    d->setWindowTitle("Task parameters");
    d->set_with_tasks(tasks);
    return d;
}

static gallery::Page basic("task_params_basic", [] { return dialog_at(1, {clip_task(0, 3, "HAP Q 4K")}); });
static gallery::Page advanced("task_params_advanced", [] { return dialog_at(2, {clip_task(1, 2, "HAP Q 4K")}); });
static gallery::Page expert("task_params_expert", [] { return dialog_at(3, {clip_task(0, 1, "")}); });
static gallery::Page two_tasks("task_params_two_tasks", [] {
    return dialog_at(3, {clip_task(2, 2, "HAP Q 4K"), clip_task(1, 6, "HAP Alpha")});
});

// The "Audio" tab: at Basic the main group alone; at Expert WAV files on and the gain group
// open in loudness normalisation.
std::unique_ptr<ui::Window> audio_tab_at(uint32_t level) {
    RqTaskRef t = clip_task(0, 3, "HAP Q 4K");
    SettingRef s = t->setting->mutableCopyWithZone();
    s->aud_write_wav_file = level == 3;
    s->aud_gain_mode = 3;
    s->aud_target_loudness_val = -16;
    t->set_new_setting(*s);
    std::unique_ptr<ui::Window> w = dialog_at(level, {t});
    auto *d = static_cast<DialogTaskParams *>(w.get());
    d->ui_task_params->set_index_selected_tab(1);
    d->audio_page()->ui_gain_params->set_close_state(false);
    d->resize_dialog();
    return w;
}

static gallery::Page audio_basic("task_params_audio_basic", [] { return audio_tab_at(1); });
static gallery::Page audio_expert("task_params_audio_expert", [] { return audio_tab_at(3); });

// Save clicked while a dropped WAV file is read: the button off, saying so. The read is
// held until the dialog goes.
static gallery::Page save_reading("task_params_save_reading", [] {
    std::unique_ptr<ui::Window> w = dialog_at(3, {clip_task(0, 3, "HAP Q 4K")});
    auto *d = static_cast<DialogTaskParams *>(w.get());
    ViewTaskMappingAudio *m = d->mapping_audio();
    m->read_wav = [](const std::string &, const GlobalSettings &, const FfStop &stop) -> MediaInfoObjRef {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop.stopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return nullptr;
    };
    m->ViewScrollMappingAudio_DropFilesAtIndex_at_index({"/tmp/voice_over.wav"}, ~uint64_t(0));
    d->close_dialog_ok();
    return w;
});

}  // namespace

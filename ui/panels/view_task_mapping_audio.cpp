#include "ui/panels/view_task_mapping_audio.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "platform/ui/color.h"

namespace {

// List position -> layout value and back: Mono, Stereo, Dual Stereo, 5.1, 7.1.
constexpr uint32_t kPositionLayout[5] = {0, 1, 3, 2, 4};
constexpr double kNameW = 32, kNameH = 16, kNamePitch = 37;

}  // namespace

// ---- Channel names ----

std::unique_ptr<ViewTrackNameHeader> ViewTrackNameHeader::init_with_frame_and_layout(const ui::Rect &frame,
                                                                                     uint32_t layout) {
    std::unique_ptr<ViewTrackNameHeader> h(new ViewTrackNameHeader(frame));
    h->set_layout(layout);
    return h;
}

void ViewTrackNameHeader::set_layout(uint32_t layout) {
    for (ViewLabel *l : arr_lab_name) l->remove_from_superview();
    arr_lab_name.clear();
    if (layout > 4) {
        zlog("Unknown dst channel : %d", int(layout));
        return;
    }
    for (const std::string &name : ViewTaskMappingAudio::channel_names(layout)) {
        ViewLabel *l = add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, kNameW, kNameH}, name, 5));
        l->set_alignment_to_center();
        arr_lab_name.push_back(l);
    }
    resize_view();
}

void ViewTrackNameHeader::resize_view() {
    const double W = bounds().width, H = bounds().height;
    const double y = std::round((H - kNameH) / 2);
    double x = W - 42;
    for (auto it = arr_lab_name.rbegin(); it != arr_lab_name.rend(); ++it, x -= kNamePitch)
        (*it)->set_frame({x, y, kNameW, kNameH});
}

// ---- The editor ----

uint32_t ViewTaskMappingAudio::layout_for_position(int64_t position) {
    return position >= 0 && position <= 4 ? kPositionLayout[position] : 1;
}

int64_t ViewTaskMappingAudio::position_for_layout(uint32_t layout) { return layout <= 4 ? kPositionLayout[layout] : 1; }

std::vector<std::string> ViewTaskMappingAudio::channel_names(uint32_t layout) {
    switch (layout) {
    case 0: return {"C"};
    case 1: return {"L", "R"};
    case 2: return {"L", "R", "C", "Lfe", "Ls", "Rs"};
    case 3: return {"L", "R", "L", "R"};
    case 4: return {"L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs"};
    default: return {};
    }
}

std::unique_ptr<ViewTaskMappingAudio> ViewTaskMappingAudio::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewTaskMappingAudio> v(new ViewTaskMappingAudio(frame));
    v->set_wants_layer(true);
    v->layer()->set_background_color(ui::Color::rgb255(50, 64, 77));
    v->ui_lab_layout = v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Layout", 1));
    v->ui_combo_layout = v->add_subview(ViewCombobox2::init_combobox_with_frame({0, 0, 100, 25}));
    v->ui_combo_layout->datasource->set_array_str({"Mono", "Stereo", "Dual Stereo", "5.1", "7.1"});
    v->ui_combo_layout->init_default_val(1);
    v->ui_header_track_name = v->add_subview(ViewTrackNameHeader::init_with_frame_and_layout({0, 0, 100, 25}, 1));
    v->ui_scroll_audio_tracks = v->add_subview(ViewScrollMappingAudio::init_with_frame({0, 0, 100, 100}));
    v->ui_scroll_audio_tracks->delegateView = v.get();
    v->ui_lab_msg_mapping =
        v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Multiples files", 5));
    return v;
}

ViewTaskMappingAudio::~ViewTaskMappingAudio() { wav_stop_->stop_now(); }

void ViewTaskMappingAudio::refresh_with_tasks(const std::vector<RqTaskRef> &tasks) {
    if (tasks.size() == 1) {
        singleTaskMode = true;
        task = tasks.front();
        redraw_single_task();
    } else {
        singleTaskMode = false;
        resize_view();
    }
}

void ViewTaskMappingAudio::redraw_single_task() {
    ui_scroll_audio_tracks->refresh_with_task_with_delegate(task, this);
    set_layout(task ? task->audio_layout : 1);
    resize_view();
}

uint32_t ViewTaskMappingAudio::get_layout() const {
    const int64_t p = ui_combo_layout->get_value();
    if (p < 0 || p > 4) {
        zlog("Unknown audio layout");
        return 1;
    }
    return layout_for_position(p);
}

void ViewTaskMappingAudio::set_layout(uint32_t layout) {
    if (layout > 4) {
        zlog("Unknown audio layout : %lu", (unsigned long)layout);
        ui_combo_layout->set_value(1);
    } else {
        ui_combo_layout->set_value(position_for_layout(layout));
    }
    refresh_layout_change();
}

void ViewTaskMappingAudio::refresh_layout_change() {
    const uint32_t layout = get_layout();
    ui_header_track_name->set_layout(layout);
    ui_scroll_audio_tracks->set_new_layout(layout);
    if (task) task->set_audio_layout(layout);
}

void ViewTaskMappingAudio::resize_view() {
    const double W = bounds().width, H = bounds().height;
    const double top_row_y = H - 10 - 25;
    ui_lab_msg_mapping->set_hidden(singleTaskMode);
    for (ui::View *v : std::initializer_list<ui::View *>{ui_lab_layout, ui_combo_layout, ui_header_track_name,
                                                         ui_scroll_audio_tracks})
        v->set_hidden(!singleTaskMode);
    if (!singleTaskMode) {
        ui_lab_msg_mapping->set_frame({5, top_row_y, std::max(0.0, W - 10), 25});
        return;
    }
    const double lw = ui_lab_layout->frame().width;
    ui_lab_layout->set_frame({5, top_row_y, lw, 25});
    const double cx = 5 + lw + 5;
    ui_combo_layout->set_frame({cx, top_row_y, std::max(0.0, W - 5 - cx), 25});
    ui_combo_layout->resize_content();
    const double header_y = H - 45 - 25;
    ui_header_track_name->set_frame({5, header_y, std::max(0.0, W - 10), 25});
    ui_scroll_audio_tracks->set_frame({5, 5, std::max(0.0, W - 10), std::max(0.0, header_y - 5)});
    ui_header_track_name->resize_view();
    ui_scroll_audio_tracks->resize_view();
}

void ViewTaskMappingAudio::perform_selector_audio_change() {
    if (ViewTaskMappingAudioDelegate *d = delegateView.get()) d->ViewTaskMappingAudio_Change();
}

void ViewTaskMappingAudio::perform_selector_audio_track_change() {
    if (ViewTaskMappingAudioDelegate *d = delegateView.get()) d->ViewTaskMappingTracksChange();
}

bool ViewTaskMappingAudio::have_task() const {
    if (task) return true;
    zlog("Audio Task nil");
    return false;
}

void ViewTaskMappingAudio::ViewAudioMap_DeleteMainFileTrack(uint32_t track) {
    if (!have_task()) return;
    task->delete_main_audio_track(track);
    redraw_single_task();
    perform_selector_audio_change();
}

void ViewTaskMappingAudio::ViewAudioMap_DeleteExtWavTrack(uint32_t wav) {
    if (!have_task()) return;
    task->delete_ext_wav_audio_track(wav);
    redraw_single_task();
    perform_selector_audio_track_change();
}

void ViewTaskMappingAudio::ViewAudioMap_MappingMainFileChange_for_ch_with_mapping(uint32_t track, uint32_t channel,
                                                                                  uint64_t mask) {
    if (!have_task()) return;
    task->set_audio_mapping_main_audio_track_with_src_ch_with_mapping(track, channel, mask);
    perform_selector_audio_change();
}

void ViewTaskMappingAudio::ViewAudioMap_MappingExtWavChange_for_ch_with_mapping(uint32_t wav, uint32_t channel,
                                                                                uint64_t mask) {
    if (!have_task()) return;
    task->set_audio_mapping_ext_wav_audio_track_with_src_ch_with_mapping(wav, channel, mask);
    perform_selector_audio_change();
}

void ViewTaskMappingAudio::ViewScrollMappingAudio_DropFilesAtIndex_at_index(const std::vector<std::string> &paths,
                                                                            uint64_t index) {
    if (!have_task()) return;
    if (!task->glob_settings) task->glob_settings = GlobalSettings::init();
    ++wav_reads_pending_;
    ui::Weak<ViewTaskMappingAudio> weak(this);
    dispatch_async_off_main([weak, target = task, paths, index, settings = task->glob_settings, stop = wav_stop_,
                             read = read_wav] {
        RqTask::ExtAudioRead r;
        {
            const FfStopScope reads(stop.get());
            RqTask::ExtAudioReader reader;
            if (read) reader = [&](const std::string &p, const GlobalSettings &s) { return read(p, s, *stop); };
            r = RqTask::read_ext_audio_files(paths, *settings, reader);
        }
        main_queue::post([weak, target, index, r = std::move(r)] {
            // Dropped with the panel (its dialog closed).
            if (ViewTaskMappingAudio *self = weak.get()) self->end_wav_read(target, index, r);
        });
    });
}

void ViewTaskMappingAudio::end_wav_read(const RqTaskRef &target, uint64_t index, const RqTask::ExtAudioRead &read) {
    if (wav_reads_pending_ > 0) --wav_reads_pending_;
    target->add_ext_audio_files_at_index(read.wavs, index);
    if (target == task) {
        redraw_single_task();
        perform_selector_audio_track_change();
    }
    if (!read.errors.empty()) show_import_errors(read.errors);
    if (wav_reads_pending_ == 0)
        if (ViewTaskMappingAudioDelegate *d = delegateView.get()) d->ViewTaskMappingAudio_ReadsEnded();
}

void ViewTaskMappingAudio::show_import_errors(const std::vector<std::string> &errors) {
    std::string joined;
    for (const std::string &e : errors) joined += (joined.empty() ? "" : "\n") + e;
    zlog("Import error : %s", joined.c_str());
    ui::Window *w = window();
    if (!w) return;
    if (!sheets_) sheets_ = std::make_unique<SheetRunner>(w);
    sheets_->show_logs("Import error(s)", errors);
}

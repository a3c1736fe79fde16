#pragma once
// The "Audio mapping" panel: the output layout of one task and which source channel
// feeds which output channel. It edits the task itself (the dialog's copy) and reports
// afterwards; with several tasks it only shows "Multiples files". Not flipped.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "pipeline/probe/ff_interrupt.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/panels/view_scroll_mapping_audio.h"
#include "ui/toolkit/sheet_runner.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewTaskMappingAudioDelegate : public virtual ui::WeakTarget {
public:
    // A channel's routing changed, or a main-file track was deleted.
    virtual void ViewTaskMappingAudio_Change() = 0;
    // The task's external WAV files changed.
    virtual void ViewTaskMappingTracksChange() = 0;
    // The reads of dropped files have all ended: their files joined, their errors shown.
    virtual void ViewTaskMappingAudio_ReadsEnded() {}
};

// The output channel names over the channel buttons, right-aligned in 37-point columns.
class ViewTrackNameHeader : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewTrackNameHeader> init_with_frame_and_layout(const ui::Rect &frame, uint32_t layout);
    // Above 4: a log line and no names.
    void set_layout(uint32_t layout);
    void resize_view() override;

    std::vector<ViewLabel *> arr_lab_name;

protected:
    explicit ViewTrackNameHeader(const ui::Rect &frame) : ui::View(frame) {}
};

class ViewTaskMappingAudio : public ui::View,
                             public ViewAudioMapDelegate,
                             public ViewScrollMappingAudioDelegate,
                             public toolkit::Resizable {
public:
    // List position <-> layout value (the same table both ways).
    // Out of range: Stereo.
    static uint32_t layout_for_position(int64_t position);
    static int64_t position_for_layout(uint32_t layout);
    // The output channel names of a layout, channel 0 first; none above 4.
    static std::vector<std::string> channel_names(uint32_t layout);

    static std::unique_ptr<ViewTaskMappingAudio> init_with_frame(const ui::Rect &frame);
    ~ViewTaskMappingAudio() override;
    void set_allow_remove_main_audio(bool on) { ui_scroll_audio_tracks->set_allow_remove_main_audio(on); }
    void refresh_with_tasks(const std::vector<RqTaskRef> &tasks);
    void redraw_single_task();
    uint32_t get_layout() const;
    void set_layout(uint32_t layout);
    void refresh_layout_change();
    void resize_view() override;
    void perform_selector_audio_change();
    void perform_selector_audio_track_change();

    void ViewAudioMap_DeleteMainFileTrack(uint32_t track) override;
    void ViewAudioMap_DeleteExtWavTrack(uint32_t wav) override;
    void ViewAudioMap_MappingMainFileChange_for_ch_with_mapping(uint32_t track, uint32_t channel,
                                                                uint64_t mask) override;
    void ViewAudioMap_MappingExtWavChange_for_ch_with_mapping(uint32_t wav, uint32_t channel, uint64_t mask) override;
    // Dropped files are read on a worker: the panel answers meanwhile and the files join
    // the task they were dropped on when the read ends; the panel's end stops the read and
    // drops its result.
    void ViewScrollMappingAudio_DropFilesAtIndex_at_index(const std::vector<std::string> &paths,
                                                          uint64_t index) override;
    // How a dropped WAV file is read (on the worker; FFmpeg gives up once `stop` is set, and
    // so should a stand-in): MediaInfoObj::init_from_filepath_and_settings unless set.
    std::function<MediaInfoObjRef(const std::string &path, const GlobalSettings &settings, const FfStop &stop)>
        read_wav;
    // Drops whose files are still being read.
    size_t wav_reads_pending() const { return wav_reads_pending_; }

    ui::Weak<ViewTaskMappingAudioDelegate> delegateView;
    bool singleTaskMode = false;
    // The edited task in single-task mode; kept when the panel leaves it.
    RqTaskRef task;
    ViewLabel *ui_lab_layout = nullptr;
    ViewCombobox2 *ui_combo_layout = nullptr;
    ViewTrackNameHeader *ui_header_track_name = nullptr;
    ViewScrollMappingAudio *ui_scroll_audio_tracks = nullptr;
    ViewLabel *ui_lab_msg_mapping = nullptr;

protected:
    explicit ViewTaskMappingAudio(const ui::Rect &frame) : ui::View(frame) {}

private:
    // Logs "Audio Task nil" when there is no task.
    bool have_task() const;
    void show_import_errors(const std::vector<std::string> &errors);
    // On the main thread: a drop's read has ended.
    void end_wav_read(const RqTaskRef &target, uint64_t index, const RqTask::ExtAudioRead &read);
    // Set at the panel's end: the reads under way give up.
    std::shared_ptr<FfStop> wav_stop_ = std::make_shared<FfStop>();
    size_t wav_reads_pending_ = 0;
    // On the panel's window (its dialog), made when a first sheet is needed.
    std::unique_ptr<SheetRunner> sheets_;
};

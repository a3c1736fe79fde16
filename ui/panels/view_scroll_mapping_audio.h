#pragma once
// The body of the audio mapping editor: the list of a task's source audio tracks (the
// kept tracks of the main file, then one row per external WAV file), each row with its
// channels, and each channel with one on/off button per output channel of the layout.
// The buttons' states form the channel's mapping mask (bit k: output channel k). The
// views keep no model: every click, deletion and drop goes up to the editor. The list
// takes dropped files, with an insert bar where they will go.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/media_info_obj.h"
#include "platform/ui/drag.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_file_link.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewAudioChannelMapDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewAudioChannelMap_Channel_mappingChange(uint32_t channel, uint64_t mask) = 0;
};

class ViewAudioMapDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewAudioMap_DeleteMainFileTrack(uint32_t track) = 0;
    virtual void ViewAudioMap_DeleteExtWavTrack(uint32_t wav) = 0;
    virtual void ViewAudioMap_MappingMainFileChange_for_ch_with_mapping(uint32_t track, uint32_t channel,
                                                                        uint64_t mask) = 0;
    virtual void ViewAudioMap_MappingExtWavChange_for_ch_with_mapping(uint32_t wav, uint32_t channel,
                                                                      uint64_t mask) = 0;
};

class ViewScrollMappingAudioDelegate : public virtual ui::WeakTarget {
public:
    // `index`: the position among the WAV files; all bits set after the last one.
    virtual void ViewScrollMappingAudio_DropFilesAtIndex_at_index(const std::vector<std::string> &paths,
                                                                  uint64_t index) = 0;
};

// One source channel: "Ch NN" and eight buttons, those of the layout's channels shown.
class ViewTrackAudioChannelMap : public ui::View, public ViewBtnImageDelegate, public toolkit::Resizable {
public:
    static constexpr int kButtons = 8;
    static std::unique_ptr<ViewTrackAudioChannelMap> init_with_frame_and_channel_num(const ui::Rect &frame,
                                                                                     uint32_t channel);
    uint32_t get_channel_count_for_layout() const;
    // Above 4: a log line, nothing changes. Hidden buttons keep their state.
    void set_layout(uint32_t layout);
    void set_enabled_channel(uint64_t mask);
    // Bits 0 to 7, hidden buttons included.
    uint64_t get_enabled_channel() const;
    double get_expected_width() const;
    void resize_view() override;
    void ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    ui::Weak<ViewAudioChannelMapDelegate> delegateView;
    ViewLabel *ui_lab_channel_num = nullptr;
    std::vector<ViewBtnImage *> arr_btn_mapping;
    uint32_t layout_display = 4;
    uint32_t channel_num = 0;

protected:
    explicit ViewTrackAudioChannelMap(const ui::Rect &frame) : ui::View(frame) {}
};

// One source track: delete button, file link, "Tr NN" (main-file tracks) and its channels.
// Not flipped; striped by its place in the list.
class ViewTrackAudioMap : public ui::View, public ViewAudioChannelMapDelegate, public toolkit::Resizable {
public:
    static constexpr double kChannelHeight = 40;
    // Nothing for a main-file track the file does not have, or a WAV file without audio.
    static std::unique_ptr<ViewTrackAudioMap> init_with_media_info_and_tag_and_is_main_file_track(
        const MediaInfoObjRef &media, uint32_t tag, bool main_file_track);
    void set_new_layout(uint32_t layout);
    void set_visible_index(uint32_t index);
    void refresh_bg_color();
    void hide_delete_btn() { ui_btn_delete->set_hidden(true); }
    double get_height() const { return channels_count * kChannelHeight; }
    void resize_view() override;
    void act_btn_delete();
    void ViewAudioChannelMap_Channel_mappingChange(uint32_t channel, uint64_t mask) override;

    ui::Weak<ViewAudioMapDelegate> delegateView;
    uint32_t index_ui_line = 0;
    ViewBtnImage *ui_btn_delete = nullptr;
    ViewFileLink2 *ui_src_file_link = nullptr;
    ViewLabel *ui_lab_track_num = nullptr;
    std::vector<ViewTrackAudioChannelMap *> arr_view_channels;
    uint32_t channels_count = 0;
    bool is_main_file_track = false;
    uint32_t tag_track = 0;

protected:
    explicit ViewTrackAudioMap(const ui::Rect &frame) : ui::View(frame) {}
};

class ViewScrollMappingAudio : public ViewSimpleScroll, public ui::DraggingDestination {
public:
    static constexpr uint64_t kAfterLast = ~uint64_t(0);
    static std::unique_ptr<ViewScrollMappingAudio> init_with_frame(const ui::Rect &frame);

    // From the next rebuild on.
    void set_allow_remove_main_audio(bool on) { allowRemoveMainAudioTracks = on; }
    void clear();
    void refresh_with_task_with_delegate(const RqTaskRef &task, ViewAudioMapDelegate *delegate);
    void set_new_layout(uint32_t layout);
    void resize_view() override;

    void hide_insert_bar() { ui_insert_bar->set_hidden(true); }
    void show_bar_at_start();
    void show_bar_at_end();
    void show_bar_at_index(uint64_t index);
    // A row position, raised past the main-file rows; kAfterLast after the last row.
    uint64_t get_insert_id_for_mouse(ui::Point content_point) const;
    void update_pos_bar_for_mouse(ui::Point content_point);

    uint64_t dragging_entered(const ui::DraggingInfo &info) override;
    uint64_t dragging_updated(const ui::DraggingInfo &info) override;
    void dragging_exited(const ui::DraggingInfo &info) override;
    bool perform_drag_operation(const ui::DraggingInfo &info) override;
    void dragging_ended(const ui::DraggingInfo &info) override;

    ui::Weak<ViewScrollMappingAudioDelegate> delegateView;
    ViewBarInsertScroll *ui_insert_bar = nullptr;
    std::vector<ViewTrackAudioMap *> arr_items;
    uint64_t nb_audio_main_track = 0;
    uint64_t nb_audio_ext_wav = 0;
    double originYAfterMainTrack = 0;
    bool allowRemoveMainAudioTracks = false;

protected:
    explicit ViewScrollMappingAudio(const ui::Rect &frame) : ViewSimpleScroll(frame) {}

private:
    void end_drag_feedback();
};

#pragma once
// The preview pane of the task-parameters dialog: the preview view drawn by the renderer,
// with the navigation bar, the in/out bar and the transport bar under it. It shows the
// first edited task, owns the current frame and the rules that move it, edits the task's
// in and out points, keeps the renderer's display options in step with the edit-task
// settings, passes crop edits made with the handles back to the task and the dialog,
// serves the preview's keys, mouse, cursors and context menu while active, and writes
// snapshot files.
//
// Frame numbers count from 0 at the source's first frame; only the renderer is asked for
// frames with the first number of an image sequence added.
#include <QCursor>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "model/settings/ui_state.h"
#include "platform/gpu/gpu.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/weak.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_pvw_bars.h"
#include "ui/preview/view_pvw_task_bottom_controls.h"
#include "ui/preview/view_task_gpu_preview.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_label.h"

class ViewTaskPvwDelegate : public virtual ui::WeakTarget {
public:
    // The user asked for the snapshot parameters.
    virtual void ViewTaskPvwDelegate_ShowSnapshotParams() = 0;
    // The preview could not open the task's source (said in place of the picture): its file
    // may no longer be the one the task describes.
    virtual void ViewTaskPvwDelegate_SourceUnreadable() {}
};

// Where a snapshot goes and what it is called.
struct PvwSnapshotTarget {
    std::string path;   // the first free name, "" on failure
    std::string error;  // the failure text, "" on success
};
struct PvwSnapshotNaming {
    uint32_t folder_mode = 0;  // 0 Desktop, 1 the source's folder, 2 the custom folder
    std::string custom_folder;
    std::string desktop_folder;
    std::string source_path;   // "" without a source
    uint32_t time_naming = 0;  // 0 frame number, 1 timecode, 2 HH_MM_SS_FF, 3 HH_MM_SS_mmm
    uint32_t format = 0;       // 0 JPEG, 1 PNG
    uint32_t file_frame = 0;   // the frame as the file numbers it (image sequences: their number)
    uint32_t pane_frame = 0;   // the frame as the time display counts it
    ZRational rate{25, 1};
    uint32_t start_tc = 0;
    bool drop_frame = false;
};
// Makes the folder when needed and finds the first free name ("_1", "_2" ... when taken).
PvwSnapshotTarget pvw_snapshot_target(const PvwSnapshotNaming &n);

class ViewTaskPvw : public ui::FlippedView,
                    public toolkit::Resizable,
                    public ViewTaskGPUPreviewDelegate,
                    public GpuPvwTaskRendererDelegate,
                    public ViewPvwTaskNavigationBarDelegate,
                    public ViewPvwInOutPointDelegate,
                    public ViewPvwTaskBottomControlsDelegate {
public:
    static std::unique_ptr<ViewTaskPvw> init_with_frame_and_dialog_settings_and_glob_settings(
        const ui::Rect &frame, std::shared_ptr<GlobalSettingsEditTask> settings_ui, GlobalSettingsRef glob_settings);
    ~ViewTaskPvw() override;

    void set_active_state(bool on);
    void create_gpu_pvw_if_need();
    void refresh_with_task(const RqTaskRef &task);
    void draw_gpu();
    void set_ui_from_settings();
    void save_settings_from_ui();
    void set_renderer_params_from_settings();
    void refresh_error_visibility();
    void resize_view() override;
    void set_msg_audio_input();
    void set_msg_multiples_files();
    // Drops the renderer at once (the dialog closes); the pane then shows no picture. A
    // snapshot asked for and not written yet is still written, its frame read on a worker;
    // no sheet is shown on the closing dialog: the text of a write that fails goes to
    // `failed`, on the main thread, maybe after the dialog is gone.
    void release_gpu_renderer(std::function<void(const std::string &)> failed = {});
    // Crop zones take no handle edits while this is off (edited tasks differing in crop mode).
    void set_crop_edit_enabled(bool on);

    // Navigation
    void refresh_frame_at_index(uint32_t f);
    void refresh_frame_at_index_with_check(uint32_t f);
    void refresh_frame_with_offset(int64_t n);
    void refresh_ui_for_in_out_point();
    int32_t get_1_sec_from_fps_as_frames() const;
    ZRational get_src_fps_file() const;
    void call_delegate_refresh_pvw();

    // Keys, cursors and menus
    void register_notif();
    void unregister_notif();
    void manage_notif_key_press(const ui::Event &e);
    void manage_notif_key_up(const ui::Event &e);
    void set_new_space_state(bool pressed);
    void create_cursor();
    void set_cursor(uint64_t index);
    void act_menu_bg(int64_t tag);
    void act_menu_channel(int64_t tag);
    void act_menu_zoom(int64_t tag);
    void act_context_menu_center_video();
    // Whether keys are held back: a text control has the keyboard focus or a sheet is up.
    bool keys_held_back() const;
    // The modifiers held when each key went down: a key's action, run at its release,
    // follows them (Shift may be up already when a quick Shift+Right is released).
    std::map<uint16_t, uint64_t> press_modifiers_;

    // Snapshot: the frame asked for last, written once it is shown.
    void take_snapshot();
    void write_snapshot(const PvwSnapshotNaming &n, HapStandSnapshotCreateParams p);

    // Bars and renderer
    void ViewPvwTaskBottomControls_ClicSnapBtn() override;
    void ViewPvwTaskBottomControls_ClicAlign4Btn() override;
    void ViewPvwTaskBottomControls_ClicSnapshot() override { take_snapshot(); }
    void ViewPvwTaskBottomControls_ShowSnapshotParams() override;
    void ViewPvwTaskBottomControls_ClicStart() override { refresh_frame_at_index(0); }
    void ViewPvwTaskBottomControls_ClicGoToIn() override;
    void ViewPvwTaskBottomControls_ClicPrevFrame() override { refresh_frame_with_offset(-1); }
    void ViewPvwTaskBottomControls_ClicPrev10Frames() override { refresh_frame_with_offset(-10); }
    void ViewPvwTaskBottomControls_ClicPrevSecond() override {
        refresh_frame_with_offset(-get_1_sec_from_fps_as_frames());
    }
    void ViewPvwTaskBottomControls_ClicNextFrame() override { refresh_frame_with_offset(1); }
    void ViewPvwTaskBottomControls_ClicNext10Frames() override { refresh_frame_with_offset(10); }
    void ViewPvwTaskBottomControls_ClicNextSecond() override {
        refresh_frame_with_offset(get_1_sec_from_fps_as_frames());
    }
    void ViewPvwTaskBottomControls_ClicEnd() override { refresh_frame_at_index(src_last_frame); }
    void ViewPvwTaskBottomControls_ClicGoToOut() override;
    void ViewPvwTaskBottomControls_ClicSetIn() override;
    void ViewPvwTaskBottomControls_ClicSetOut() override;
    void ViewPvwTaskBottomControls_ClicResetIn() override;
    void ViewPvwTaskBottomControls_ClicResetOut() override;
    void ViewPvwTaskBottomControls_NewTimeValue(uint32_t f) override { refresh_frame_at_index_with_check(f); }
    void ViewPvwTaskBottomControls_NewTimeValueByOffset(int64_t n) override { refresh_frame_with_offset(n); }
    void ViewPvwTaskNavigationBar_ClicAtFrame(uint32_t f) override { refresh_frame_at_index(f); }
    void ViewPvwInOutPointDelegate_SetIn(int32_t f) override;
    void ViewPvwInOutPointDelegate_SetOut(int32_t f) override;
    void GpuPvwTaskRendererDelegate_UpdateSelectedCrop(const CropItem &crop) override;

    // Preview view
    void ViewTaskGPUPreview_RightClic(const ui::Event &e) override;
    void ViewTaskGPUPreview_MouseMoved(ui::Point p) override;
    void ViewTaskGPUPreview_MousePress(ui::Point p) override;
    void ViewTaskGPUPreview_MouseRelease(ui::Point p) override;
    void ViewTaskGPUPreview_MouseDragged_withShiftState_andWidthCmdState(ui::Point p, bool shift, bool cmd) override;
    void ViewTaskGPUPreview_MiddleMousePress(ui::Point p) override;
    void ViewTaskGPUPreview_MiddleMouseDragged(ui::Point p) override;
    void ViewTaskGPUPreview_MiddleMouseRelease(ui::Point p) override;
    void ViewTaskGPUPreview_MouseScroll(const ui::Event &e) override;
    void ViewTaskGPUPreview_TrackpadMove(const ui::Event &e) override;
    void ViewTaskGPUPreview_TrackpadZoom(const ui::Event &e) override;

    ui::Weak<ViewTaskPvwDelegate> delegateView;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    GlobalSettingsRef glob_settings;
    std::shared_ptr<GlobalSettingsEditTask> settings_ui;
    ViewTaskGPUPreview *ui_gpu_pvw = nullptr;
    std::unique_ptr<GpuPvwTaskRenderer> gpu_renderer;
    uint64_t gpu_pvw_init_state = 0;
    ViewPvwTaskNavigationBar *ui_navigation_bar = nullptr;
    ViewPvwInOutPoint *ui_in_out = nullptr;
    ViewPvwTaskBottomControls *ui_bottom_controls = nullptr;
    ViewLabel *ui_lab_error = nullptr;
    // Why the source cannot be shown (the task's file cannot be read, or the preview could
    // not open it), said in place of the picture; empty when it can be.
    std::string source_failure;
    RqTaskRef src_task;
    uint32_t start_frame_offset = 0;
    bool is_gpu_pvw_visible = false;
    uint32_t current_frame = 0;
    uint32_t src_duration = 0;
    uint32_t src_last_frame = 0;
    std::vector<QCursor> arr_cursor;
    uint64_t current_cursor = 0;
    bool is_active = false;
    // The device the preview view draws with (tests give a recording one); none: OpenGL.
    gpu::DeviceRef preview_device;

protected:
    explicit ViewTaskPvw(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void frame_did_change(const ui::Rect &) override { resize_view(); }
    // Builds the preview's pipelines in passes once the pane is in a window, ahead of its
    // first showing.
    void view_did_move_to_window() override;

private:
    ui::Point pointer_in_pane() const;
    std::unique_ptr<ViewTaskGPUPreview> unplaced_gpu_pvw_;  // a view whose renderer failed
    std::vector<std::unique_ptr<ui::Window>> sheets_;
    bool crop_edit_enabled_ = true;
    void show_message_sheet(const std::string &text);
};

#pragma once
// The dialog's three tab views ("Video" / "Audio", "Source infos" / "Preview",
// "Audio mapping" / "Source interpretation") and the UI-level chooser.
#include <cstdint>
#include <memory>

#include "model/settings/global_settings.h"
#include "platform/ui/view.h"
#include "ui/main/view_info_tasks.h"
#include "ui/panels/view_task_file_interpret.h"
#include "ui/panels/view_task_mapping_audio.h"
#include "ui/taskparams/view_task_param_audio.h"
#include "ui/taskparams/view_task_param_video_hap.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_tab_and_content.h"

class ViewTaskParams : public ViewTabAndContent {
public:
    static std::unique_ptr<ViewTaskParams> init_with_frame(const ui::Rect &frame);
    void resize_view() override;

    ViewTaskParamVideoHap *ui_video_hap_params = nullptr;
    ViewTaskParamAudio *ui_audio_params = nullptr;

protected:
    explicit ViewTaskParams(const ui::Rect &frame) : ViewTabAndContent(frame) {}
};

class ViewTaskInfoPvw : public ViewTabAndContent {
public:
    static std::unique_ptr<ViewTaskInfoPvw> init_with_frame_and_dialog_settings_and_glob_settings(
        const ui::Rect &frame, std::shared_ptr<GlobalSettingsEditTask> dialog_settings, GlobalSettingsRef settings);
    void resize_view() override;

    ViewScrollInfoTasks *ui_info_src = nullptr;
    ViewTaskPvw *ui_pvw = nullptr;

protected:
    explicit ViewTaskInfoPvw(const ui::Rect &frame) : ViewTabAndContent(frame) {}
};

class ViewTaskAudioMappingFileInterpret : public ViewTabAndContent {
public:
    static std::unique_ptr<ViewTaskAudioMappingFileInterpret> init_with_frame(const ui::Rect &frame);
    void resize_view() override;

    ViewTaskMappingAudio *ui_mapping_audio = nullptr;
    ViewTaskFileInterpret *ui_file_interpret = nullptr;

protected:
    explicit ViewTaskAudioMappingFileInterpret(const ui::Rect &frame) : ViewTabAndContent(frame) {}
};

// "UI Parameters :" and the list "Basic", "Advanced", "Expert" (levels 1, 2, 3).
class ViewParamsAdvancedMode : public ui::FlippedView, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewParamsAdvancedMode> init_with_frame(const ui::Rect &frame);
    // Level 3 and 2 at their positions; any other value selects "Basic".
    void set_ui_parameters_mode(uint32_t mode);
    // 1 also when the list shows no value.
    uint32_t get_ui_parameters_mode() const;
    void resize_view() override;

    ViewLabel *ui_lab_ui_mode = nullptr;
    ViewCombobox2 *ui_combo_ui_mode = nullptr;

protected:
    explicit ViewParamsAdvancedMode(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

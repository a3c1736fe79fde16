// The refresh cycle: tasks to controls, controls to tasks, and the full cycle after a change.
#include "platform/core/log.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/taskparams/task_params_tables.h"

void DialogTaskParams::refresh_params() {
    if (!task_list) return;
    filling_ = true;
    for (const task_params::SettingRow &r : task_params::setting_rows())
        if (r.show) r.show(*this);
    filling_ = false;
    video_page()->refresh_content();
    audio_page()->refresh_content();
    audio_page()->resize_view();
    video_page()->resize_view();
    refresh_src_infos();
}

void DialogTaskParams::edit_task_list_from_ui() {
    if (!task_list) return;
    for (int n : task_params::read_order()) {
        const task_params::SettingRow *r = task_params::setting_row(n);
        if (r && r->read) r->read(*this);
    }
    if (!isPresetNameActiv) task_list->set_tasks_to_custom();
}

void DialogTaskParams::refresh_preview_params() {
    if (!task_list) return;
    edit_task_list_from_ui();
    task_list->refresh_cache_target_properties();
    bool differ = false;
    video_page()->set_enable_hap_quality(task_list->get_need_codec_quality(&differ));
    task_params::ResultSource src;
    src.single = task_list->is_single_task;
    if (!task_list->arr_tasks.empty()) src.first = task_list->arr_tasks.front();
    for (const task_params::ResultText &t : task_params::result_texts()) t.send(*this, src);
    audio_page()->refresh_content();
    audio_page()->resize_view();
    video_page()->resize_view();
    refresh_params();
    redraw_pvw();
}

void DialogTaskParams::refresh_src_infos() {
    if (task_list) ui_info_pvw_src->ui_info_src->refresh_with_tasks(task_list->arr_tasks);
}

void DialogTaskParams::redraw_pvw() { DialogParamsRefresh_NeedRefreshGpuPvw(); }

void DialogTaskParams::set_no_preset_activ() {
    if (!isPresetNameActiv) return;
    isPresetNameActiv = false;
    ui_preset->refresh_for_preset(std::nullopt);
}

void DialogTaskParams::DialogParamsRefresh_NeedPreviewRefresh() {
    if (filling_) return;
    set_no_preset_activ();
    refresh_preview_params();
}

void DialogTaskParams::DialogParamsRefresh_NeedRefreshGpuPvw() {
    if (ui_info_pvw_src->get_index_selected_tab() != 1 || !task_list || task_list->arr_tasks.empty()) return;
    // A crop dragged in the preview would change only the first task: no handles then.
    bool differ = false;
    task_list->get_global_crop_mode(&differ);
    ui_info_pvw_src->ui_pvw->set_crop_edit_enabled(!differ);
    ui_info_pvw_src->ui_pvw->refresh_with_task(task_list->arr_tasks.front());
}

void DialogTaskParams::DialogParamsRefreshActiveCrop() {
    if (!task_list) return;
    bool differ = false;
    const uint32_t mode = task_list->get_global_crop_mode(&differ);
    if (differ) {
        zlog("DEV ?? : Refresh activ crop multitask");
        return;
    }
    if (mode == 1 || mode == 2) refresh_params();
    DialogParamsRefresh_NeedPreviewRefresh();
}

void DialogTaskParams::ViewTaskMappingAudio_Change() { refresh_preview_params(); }

void DialogTaskParams::ViewTaskMappingTracksChange() {
    refresh_src_infos();
    refresh_preview_params();
}

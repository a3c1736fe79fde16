// From the preview to the file: the right edge of an Edges Crop task's crop dragged in
// the "Preview" tab of the task-parameters dialog (drawn on OpenGL), Save, then the task
// rendered by the engine: the MOV has the dragged width (ffprobe).
#include <gtest/gtest.h>

#include "engine/hap_process_task.h"
#include "model/queue/rq_task_state.h"
#include "testutil/testutil.h"
#include "ui/taskparams/dialog_task_params.h"
#include "uitest/uitest.h"

namespace {

std::string probe_size(const std::string &path) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    return testutil::run_command(ffprobe + " -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                           "-of csv=p=0 " +
                                 testutil::shell_quote(path))
        .output;
}

class PreviewPaneE2E : public uitest::UiTest {};

TEST_F(PreviewPaneE2E, DraggedCropReachesTheRenderedFile) {
    testutil::TempDir dir;
    const std::string src = dir.file("clip.mov"), out = dir.file("out/clip_hap.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -frames:v 5 -c:v ffv1 " + src);
    GlobalSettingsRef settings = GlobalSettings::init();
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(src, settings);
    ASSERT_FALSE(task->error) << task->error.value_or("");
    Setting s;
    s.set_default_preset_cmd_rendering();
    s.set_global_crop_mode(VideoSetting_GlobalCropMode_EdgesCrop);
    task->set_new_setting(s);
    task->set_custom_out_path_at_index(out, 0);
    task->refresh_cache_target_properties();
    ASSERT_EQ(task->setting->get_global_crop_mode(), 2u);

    ui::Window *parent = make_window({0, 0, 1300, 850}, true);
    auto dialog = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1280, 800, settings);
    int code = -1;
    parent->begin_sheet(dialog.get(), [&](int c) { code = c; });
    dialog->set_with_tasks({task});
    dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
    drain();
    ViewTaskPvw *pane = dialog->ui_info_pvw_src->ui_pvw;
    ASSERT_EQ(pane->gpu_pvw_init_state, 5u) << pane->ui_lab_error->string_value();
    ViewTaskGPUPreview *view = pane->ui_gpu_pvw;
    GpuPvwTaskRenderer &r = *pane->gpu_renderer;
    ASSERT_EQ(r.content.arr_crop_infos_count, 1u);
    // Where the picture's right edge lies: the right handle is 10 points inside it.
    const GpuQuadCoord2DFloat q = gpu_pvw_content_get_video_quad(&r.content);
    const double vw = view->bounds().width, vh = view->bounds().height;
    const double right = (q.right + 1) / 2 * vw, mid_y = (1 - (q.top + q.bottom) / 2) / 2 * vh;
    const double scale = r.current_scale();
    // Grab the right handle and drag the right edge to 80 source pixels from the picture's.
    mouse_down_at(view, {right - 5, mid_y});
    ASSERT_EQ(r.get_current_action(), 7u);
    mouse_move_to(view, {right - 80 * scale, mid_y});
    mouse_up_at(view, {right - 80 * scale, mid_y});
    drain();
    EXPECT_EQ(task->setting->get_first_crop_right(), 80u);

    press(dialog.get(), "Save");
    drain();
    ASSERT_EQ(code, 1);
    EXPECT_EQ(task->setting->get_first_crop_right(), 80u);
    task->refresh_cache_target_properties();

    auto process = HAPProcessTask::init_with_rq_task(task);
    ASSERT_FALSE(process->error()) << process->error().value_or("");
    process->start_process();
    process->wait_end();
    drain();
    EXPECT_EQ(process->current_state(), uint64_t(RqTaskState_Succes));
    EXPECT_EQ(probe_size(out), "hap,240,180\n");
}

}  // namespace

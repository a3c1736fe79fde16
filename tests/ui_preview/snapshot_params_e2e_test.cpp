// The snapshot parameters chosen from the preview's snapshot menu in the task-parameters
// dialog (drawn on OpenGL) decide the file the snapshot button writes: its format, its
// folder and its size, read back by ffprobe.
#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/testutil.h"
#include "ui/prefs/dialog_snapshot_params.h"
#include "ui/taskparams/dialog_task_params.h"
#include "uitest/uitest.h"

namespace {

class SnapshotParamsE2E : public uitest::UiTest {
protected:
    // The item of a popup, chosen as the user does, faded out.
    void choose(DialogSnapshotParams *d, ViewCombobox2 *combo, const std::string &name) {
        uitest::choose_in_popup(d, combo, name);
    }
    // A value typed into a spin box's field, ended with Return.
    void type_value(ui::Window *w, ViewSpinBoxIntEval *box, const std::string &text) {
        click(box->entryValue);
        ASSERT_TRUE(box->entryValue->is_editable());
        box->entryValue->line_edit()->selectAll();
        type_text(w, text);
        key_click(w, Qt::Key_Return);
        drain();
    }
};

// Png, a custom folder not made yet, Fit in 1024 x 1024: the snapshot of a 1920 x 1080
// frame is a 1024 x 576 PNG in that folder, and the message names it.
TEST_F(SnapshotParamsE2E, PngInACustomFolderFittedTo1024) {
    testutil::TempDir dir;
    const std::string src = dir.file("clip.mov"), shots = dir.file("shots");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 2 -c:v ffv1 " +
                         testutil::shell_quote(src));
    GlobalSettingsRef settings = GlobalSettings::init();
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(src, settings);
    ASSERT_FALSE(task->error) << task->error.value_or("");
    Setting s;
    s.set_default_preset_cmd_rendering();
    task->set_new_setting(s);

    ui::Window *parent = make_window({0, 0, 1600, 950}, true);
    auto dialog = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1500, 900, settings);
    parent->begin_sheet(dialog.get(), [](int) {});
    dialog->set_with_tasks({task});
    dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
    drain();
    ViewTaskPvw *pane = dialog->ui_info_pvw_src->ui_pvw;
    ASSERT_EQ(pane->gpu_pvw_init_state, 5u) << pane->ui_lab_error->string_value();

    ASSERT_FALSE(pane->ui_bottom_controls->ui_btn_snapshot->is_hidden()) << "the pane is wide enough";
    // The snapshot button's menu opens the parameters.
    right_click(pane->ui_bottom_controls->ui_btn_snapshot);
    drain();
    ASSERT_EQ(menus().popups.size(), 1u);
    ASSERT_TRUE(menus().trigger("Snapshot parameters..."));
    drain();
    auto *snap = dynamic_cast<DialogSnapshotParams *>(top_sheet(*parent));
    ASSERT_NE(snap, nullptr);
    ViewPrefsSnapshotGroup *g = snap->ui_view_snapshot;
    choose(snap, g->ui_combo_snapshot_format, "Png");
    choose(snap, g->ui_combo_snapshot_save_folder, "Custom");
    panels().script_open(1, {shots});
    click(g->ui_choose_folder_snapshot->ui_btn_choose);
    drain();
    ASSERT_EQ(g->ui_choose_folder_snapshot->get_folder_path(), shots);
    choose(snap, g->ui_combo_snapshot_scaling_mode, "Fit");
    type_value(snap, g->ui_spin_snapshot_width, "1024");
    type_value(snap, g->ui_spin_snapshot_height, "1024");
    press(snap, "Save");
    drain();
    ASSERT_EQ(top_sheet(*parent), dialog.get());

    click(pane->ui_bottom_controls->ui_btn_snapshot);
    drain();
    std::vector<std::string> written;
    for (const auto &e : std::filesystem::directory_iterator(shots)) written.push_back(e.path().string());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(std::filesystem::path(written[0]).extension(), ".png");
    EXPECT_EQ(testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                                    " -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                    testutil::shell_quote(written[0]))
                  .output,
              "png,1024,576\n");
    ui::Window *msg = top_sheet(*parent);
    ASSERT_NE(msg, dialog.get());
    EXPECT_NE(find_view(msg->content_view(), "Snapshot created at : " + written[0]), nullptr);
    press(msg, "Ok");
    drain();
    parent->end_sheet(dialog.get(), 0);
}

}  // namespace

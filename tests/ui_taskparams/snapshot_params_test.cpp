// The preview's "Snapshot parameters..." opens the snapshot parameters on the dialog.
#include <gtest/gtest.h>

#include "ui/prefs/dialog_snapshot_params.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui_main/queue_fixture.h"

class TaskDialogSnapshot : public QueueUiTest {};

TEST_F(TaskDialogSnapshot, PreviewAsksAndSaveChangesTheSettingsInMemory) {
    settings_->settings_list = queue_fixture::two_presets();
    ui::Window *parent = make_window({0, 0, 1400, 900});
    auto dialog = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1200, 800, settings_);
    parent->begin_sheet(dialog.get(), [](int) {});
    dialog->set_with_tasks({make_task()});
    drain();

    dialog->ui_info_pvw_src->ui_pvw->ViewPvwTaskBottomControls_ShowSnapshotParams();
    drain();
    EXPECT_TRUE(log().contains("SHow dialog snapshot params"));
    auto *snap = dynamic_cast<DialogSnapshotParams *>(top_sheet(*parent));
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->sheet_parent(), dialog.get());
    snap->ui_view_snapshot->ui_combo_snapshot_format->set_value(1);
    press(snap, "Save");
    drain();
    EXPECT_EQ(settings_->snapshot_format, 1u);
    EXPECT_EQ(top_sheet(*parent), dialog.get());
    EXPECT_EQ(dialog->dialog_snapshot_params, nullptr);

    // Asked again, it opens again.
    dialog->ui_info_pvw_src->ui_pvw->ViewPvwTaskBottomControls_ShowSnapshotParams();
    drain();
    ASSERT_NE(dynamic_cast<DialogSnapshotParams *>(top_sheet(*parent)), nullptr);
    press(top_sheet(*parent), "Cancel");
    drain();
    parent->end_sheet(dialog.get(), 0);
}

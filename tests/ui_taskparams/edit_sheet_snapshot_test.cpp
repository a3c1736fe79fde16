// The task dialog opened by the main window's controller, with a snapshot asked for just
// before it closes: the dialog closes at once, the snapshot is written on a worker, and a
// failure is told on the main window, the dialog gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/off_main.h"
#include "platform/gpu/recording_device.h"
#include "testutil/testutil.h"
#include "ui/taskparams/task_params_sheet.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui_main/controller_fixture.h"

namespace {

class EditSheetSnapshot : public ControllerTest {
protected:
    void TearDown() override {
        set_task_dialog_sheet_maker({});
        ControllerTest::TearDown();
    }
};

// The frame of the snapshot is still being read when "Save" or "Cancel" closes the dialog.
TEST_F(EditSheetSnapshot, AFailureAtTheCloseIsToldOnTheMainWindow) {
    install_task_params_dialog();
    start();
    testutil::TempDir out;
    testutil::write_file(out.file("file"), "x", 1);
    const std::string text =
        "Error create target snapshot filepath : Fail to create folder '" + out.file("file/sub") + "'";
    c->glob_settings->snapshot_output_folder_mode = 2;
    c->glob_settings->snapshot_custom_folder = out.file("file/sub");
    c->glob_settings->snapshot_format = 1;
    add_tasks(1);
    for (const char *button : {"Save", "Cancel"}) {
        SCOPED_TRACE(button);
        c->ui_rq->select_view_at_index({0});
        c->ViewEditTask_ClicEdit();
        drain();
        auto *dialog = dynamic_cast<DialogTaskParams *>(top_sheet(*mw->window));
        ASSERT_TRUE(dialog);
        ViewTaskPvw *pvw = dialog->ui_info_pvw_src->ui_pvw;
        pvw->preview_device = std::make_shared<gpu::RecordingDevice>();
        dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
        drain();
        ASSERT_TRUE(pvw->gpu_renderer);

        std::vector<std::function<void()>> reads;
        set_off_main_runner([&](std::function<void()> job) { reads.push_back(std::move(job)); });
        struct Restore {
            ~Restore() {
                set_off_main_runner([](std::function<void()> job) { job(); });
            }
        } restore;
        pvw->ViewPvwTaskNavigationBar_ClicAtFrame(5);
        pvw->ViewPvwTaskBottomControls_ClicSnapshot();
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_FALSE(top_sheet(*dialog));
        press(dialog, button);
        drain();
        EXPECT_FALSE(c->isDialogEditOpen) << "closed at once";
        EXPECT_FALSE(top_sheet(*mw->window)) << "nothing read at the close";
        ASSERT_GE(reads.size(), 2u);  // the read asked before the close (dropped), the snapshot's...
        for (size_t i = 0; i < reads.size(); ++i) {
            std::function<void()> job = std::move(reads[i]);
            job();
        }
        reads.clear();
        drain();

        ui::Window *sheet = top_sheet(*mw->window);
        ASSERT_TRUE(sheet);
        ASSERT_NE(sheet, dialog);
        EXPECT_EQ(static_cast<DialogAsk *>(sheet)->ui_text_question->string_value(), text);
        EXPECT_FALSE(c->isDialogEditOpen);
        press(sheet, "Ok");
        drain();
        EXPECT_FALSE(top_sheet(*mw->window));
    }
}

}  // namespace

// The task-parameters dialog's native window under OpenGL (under an X server): the
// preview's view, made when the Preview tab is first shown, is drawn in the window the
// dialog was shown with, and that window stays a raster one. An OpenGL child widget would
// make Qt either rebuild the window (black for a second or two under a window manager,
// and what was set on the old native window dropped) or, with the window made for it
// beforehand, compose the whole full-screen dialog through OpenGL at every flush.
#include <gtest/gtest.h>

#include <QWindow>

#include "platform/gpu/gl_device.h"
#include "platform/gpu/gl_layer_widget.h"
#include "testutil/testutil.h"
#include "ui/taskparams/dialog_task_params.h"
#include "uitest/uitest.h"

namespace {

class GlWindow : public uitest::UiTest {};

TEST_F(GlWindow, FirstPreviewKeepsTheDialogsNativeWindow) {
    testutil::TempDir dir;
    const std::string src = dir.file("clip.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -frames:v 3 -c:v ffv1 " + src);
    GlobalSettingsRef settings = GlobalSettings::init();
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(src, settings);
    ASSERT_FALSE(task->error) << task->error.value_or("");
    ASSERT_TRUE(gpu::shared_gl_device());
    ui::Window *parent = make_window({0, 0, 1300, 850}, true);

    // Twice: the second dialog of a run is built once the device and its pipelines exist.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto dialog = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1280, 800, settings);
        int code = -1;
        parent->begin_sheet(dialog.get(), [&](int c) { code = c; });
        dialog->set_with_tasks({task});
        drain();
        QWindow *handle = dialog->windowHandle();
        ASSERT_TRUE(handle);
        const WId id = dialog->winId();
        ASSERT_EQ(handle->transientParent(), parent->windowHandle());
        EXPECT_EQ(handle->surfaceType(), QSurface::RasterSurface);

        dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
        drain();
        ViewTaskPvw *pane = dialog->ui_info_pvw_src->ui_pvw;
        ASSERT_EQ(pane->gpu_pvw_init_state, 5u) << pane->ui_lab_error->string_value();
        auto *widget = dynamic_cast<gpu::GlLayerWidget *>(pane->ui_gpu_pvw->metalLayer);
        ASSERT_TRUE(widget);
        widget->grab();
        EXPECT_EQ(widget->picture().width(), int(widget->drawable_width() + 0.5));
        EXPECT_EQ(widget->picture().height(), int(widget->drawable_height() + 0.5));
        EXPECT_EQ(dialog->windowHandle(), handle);
        EXPECT_EQ(dialog->winId(), id);
        EXPECT_EQ(handle->surfaceType(), QSurface::RasterSurface);
        EXPECT_EQ(dialog->windowHandle()->transientParent(), parent->windowHandle());

        press(dialog.get(), "Cancel");
        drain();
        ASSERT_EQ(code, 0);
        dialog.reset();
        drain();
    }
}

}  // namespace

// Ownership of the preview's OpenGL objects (under an X server): opening and closing the
// task-parameters dialog with its preview leaves the live programs and buffers as they
// were, and the device's calls give the caller its own context back.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "platform/gpu/gl_device.h"
#include "platform/gpu/gl_layer_widget.h"
#include "testutil/testutil.h"
#include "ui/taskparams/dialog_task_params.h"
#include "uitest/uitest.h"

namespace {

// Checks two promises of the shared OpenGL device: that dialogs with a preview release what they
// create, and that device calls leave the caller's current context in place. The first test
// compares live object counts after one dialog and after ten more; the second makes its own
// context current and looks at it again after each kind of call.
class GlObjects : public uitest::UiTest {};

TEST_F(GlObjects, TaskDialogOpenedTenTimesKeepsTheProgramAndBufferCountFlat) {
    testutil::TempDir dir;
    const std::string src = dir.file("clip.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -frames:v 3 -c:v ffv1 " + src);
    GlobalSettingsRef settings = GlobalSettings::init();
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(src, settings);
    ASSERT_FALSE(task->error) << task->error.value_or("");
    gpu::GlDeviceRef device = gpu::shared_gl_device();
    ASSERT_TRUE(device);
    ui::Window *parent = make_window({0, 0, 1300, 850}, true);

    auto open_and_close = [&] {
        auto dialog = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1280, 800, settings);
        // Starts at -1, so the 0 checked at the end can only come from the sheet's handler.
        int code = -1;
        parent->begin_sheet(dialog.get(), [&](int c) { code = c; });
        dialog->set_with_tasks({task});
        dialog->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
        drain();
        ViewTaskPvw *pane = dialog->ui_info_pvw_src->ui_pvw;
        // State 5 is required before painting; on failure the pane's own error text is printed.
        ASSERT_EQ(pane->gpu_pvw_init_state, 5u) << pane->ui_lab_error->string_value();
        // A paint replays the pass into the device's framebuffer.
        auto *widget = dynamic_cast<gpu::GlLayerWidget *>(pane->ui_gpu_pvw->metalLayer);
        ASSERT_TRUE(widget);
        widget->grab();
        EXPECT_FALSE(widget->picture().isNull());
        press(dialog.get(), "Cancel");
        drain();
        ASSERT_EQ(code, 0);
        dialog.reset();
        // Lets pending work run after the dialog is gone, before any objects are counted.
        drain();
    };
    // The first round is a warm-up: pipelines are built once per device and outlive the dialog, so
    // a baseline taken before it would make them look like a leak.
    open_and_close();
    const gpu::GlDevice::LiveObjects first = device->count_live_objects();
    EXPECT_GT(first.programs, 0u);
    // A failed ASSERT inside the lambda returns from the lambda only; the loop and the count
    // checks still run.
    for (int i = 0; i < 10; ++i) open_and_close();
    const gpu::GlDevice::LiveObjects after = device->count_live_objects();
    EXPECT_EQ(after.programs, first.programs);
    EXPECT_EQ(after.buffers, first.buffers);
    EXPECT_EQ(after.textures, first.textures);
}

TEST_F(GlObjects, UploadsGiveTheCallerItsContextBack) {
    gpu::GlDeviceRef device = gpu::shared_gl_device();
    ASSERT_TRUE(device);
    QOffscreenSurface surface;
    surface.setFormat(QOpenGLContext::globalShareContext()->format());
    surface.create();
    QOpenGLContext mine;
    mine.setFormat(surface.format());
    // Shares with the global context, and takes its format from it through the surface.
    mine.setShareContext(QOpenGLContext::globalShareContext());
    ASSERT_TRUE(mine.create());
    ASSERT_TRUE(mine.makeCurrent(&surface));

    gpu::TextureRef t = device->new_texture(gpu::PixelFormat::RGBA8Unorm, 4, 4);
    ASSERT_TRUE(t);
    EXPECT_EQ(QOpenGLContext::currentContext(), &mine);
    const std::vector<uint8_t> px(4 * 4 * 4, 200);
    // 4 pixels of 4 bytes make a row stride of 16, and 4 rows make the 64 bytes of px.
    EXPECT_TRUE(t->replace_region(4, 4, px.data(), 16));
    EXPECT_EQ(QOpenGLContext::currentContext(), &mine);
    gpu::RenderPipelineDescriptor d;
    d.label = "context_check";
    d.vertex_function = {"vert_basic_copy", std::nullopt};
    d.fragment_function = {"frag_fill_white", std::nullopt};
    std::string err;
    gpu::RenderPipelineStateRef p = device->new_render_pipeline_state(d, &err);
    ASSERT_TRUE(p) << err;
    EXPECT_EQ(QOpenGLContext::currentContext(), &mine);
    // Built once per device.
    EXPECT_EQ(device->new_render_pipeline_state(d, &err), p);
    // Drops the test's reference to the texture; releasing it must not disturb the current context
    // either.
    t.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), &mine);
    mine.doneCurrent();
}

}  // namespace

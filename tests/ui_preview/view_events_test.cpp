// The preview view's events reach its delegate with points in its flipped coordinates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>

#include "platform/gpu/recording_device.h"
#include "platform/ui/window.h"
#include "ui/preview/view_task_gpu_preview.h"
#include "uitest/uitest.h"

namespace {

struct Recorder : ViewTaskGPUPreviewDelegate {
    std::vector<std::string> calls;
    void add(const std::string &what, ui::Point p) {
        calls.push_back(what + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void ViewTaskGPUPreview_RightClic(const ui::Event &) override { calls.push_back("right"); }
    void ViewTaskGPUPreview_MouseMoved(ui::Point p) override { add("moved", p); }
    void ViewTaskGPUPreview_MousePress(ui::Point p) override { add("press", p); }
    void ViewTaskGPUPreview_MouseRelease(ui::Point p) override { add("release", p); }
    void ViewTaskGPUPreview_MouseDragged_withShiftState_andWidthCmdState(ui::Point p, bool shift, bool cmd) override {
        add(std::string("drag") + (shift ? " shift" : "") + (cmd ? " cmd" : ""), p);
    }
    void ViewTaskGPUPreview_MiddleMousePress(ui::Point p) override { add("mpress", p); }
    void ViewTaskGPUPreview_MiddleMouseDragged(ui::Point p) override { add("mdrag", p); }
    void ViewTaskGPUPreview_MiddleMouseRelease(ui::Point p) override { add("mrelease", p); }
    void ViewTaskGPUPreview_MouseScroll(const ui::Event &) override { calls.push_back("scroll"); }
    void ViewTaskGPUPreview_TrackpadMove(const ui::Event &) override { calls.push_back("pan"); }
    void ViewTaskGPUPreview_TrackpadZoom(const ui::Event &) override { calls.push_back("zoom"); }
};

class PreviewView : public uitest::UiTest {};

TEST_F(PreviewView, ForwardsMouseWheelAndButtonsWithFlippedPoints) {
    ui::Window *w = make_window({0, 0, 400, 300}, true);
    auto dev = std::make_shared<gpu::RecordingDevice>();
    auto *v = w->content_view()->add_subview(ViewTaskGPUPreview::init_with_frame({20, 10, 200, 100}, dev));
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->metalLayer->bounds_width(), 200);
    Recorder rec;
    // Without a delegate nothing is reported.
    click_at(v, {5, 5});
    v->delegateView = &rec;
    click_at(v, {30, 20});
    mouse_down_at(v, {10, 10}, uitest::kShift | uitest::kCommand);
    {
        // A drag with Shift and Command held (the fixture's moves carry no modifiers).
        QWindow *qw = static_cast<QWidget *>(v)->window()->windowHandle();
        const QPointF at = qt_window_point(v, {40, 30});
        QMouseEvent e(QEvent::MouseMove, at, qw->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::ShiftModifier | Qt::ControlModifier);
        QCoreApplication::sendEvent(qw, &e);
    }
    mouse_up_at(v, {40, 30}, uitest::kShift | uitest::kCommand);
    mouse_down_at(v, {50, 60}, uitest::kNone, Qt::MiddleButton);
    mouse_up_at(v, {50, 60}, uitest::kNone, Qt::MiddleButton);
    right_click(v);
    wheel_at(v, {10, 10}, 1);                  // a wheel without pixel deltas: zoom
    wheel_at(v, {10, 10}, 1, 0, /*pixels=*/true);  // a touchpad: pan
    const std::vector<std::string> want = {"press 30,20", "release 30,20", "press 10,10", "drag shift cmd 40,30",
                                           "release 40,30", "mpress 50,60",  "mrelease 50,60", "right",
                                           "scroll",        "pan"};
    std::vector<std::string> got;
    for (const std::string &c : rec.calls)
        if (c.rfind("moved", 0) != 0 && (got.empty() || got.back() != c)) got.push_back(c);  // the release moves too
    EXPECT_EQ(got, want);
    EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), "moved 50,60"), rec.calls.end());
    EXPECT_FALSE(v->perform_key_equivalent(ui::Event{}));
    // Resizing the view resizes its layer.
    v->set_frame({0, 0, 320, 180});
    EXPECT_DOUBLE_EQ(v->metalLayer->bounds_width(), 320);
    EXPECT_DOUBLE_EQ(v->metalLayer->drawable_height(), 180 * v->backing_scale_factor());
}

TEST_F(PreviewView, MakesNoViewWithoutAnOpenGlContext) {
    // The offscreen platform has no OpenGL: the pane shows its message instead.
    EXPECT_EQ(ViewTaskGPUPreview::init_with_frame({0, 0, 100, 100}), nullptr);
}

}  // namespace

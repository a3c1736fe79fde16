#pragma once
// The view the task preview is drawn in. It hosts the drawing layer (an OpenGL widget on
// the shared device) and turns mouse, wheel and pinch events into calls of its delegate,
// with points in its own flipped coordinates (origin at the top-left).
#include <memory>

#include "platform/gpu/gpu.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"

class ViewTaskGPUPreviewDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewTaskGPUPreview_RightClic(const ui::Event &e) = 0;
    virtual void ViewTaskGPUPreview_MouseMoved(ui::Point p) = 0;
    virtual void ViewTaskGPUPreview_MousePress(ui::Point p) = 0;
    virtual void ViewTaskGPUPreview_MouseRelease(ui::Point p) = 0;
    virtual void ViewTaskGPUPreview_MouseDragged_withShiftState_andWidthCmdState(ui::Point p, bool shift, bool cmd) = 0;
    virtual void ViewTaskGPUPreview_MiddleMousePress(ui::Point p) = 0;
    virtual void ViewTaskGPUPreview_MiddleMouseDragged(ui::Point p) = 0;
    virtual void ViewTaskGPUPreview_MiddleMouseRelease(ui::Point p) = 0;
    virtual void ViewTaskGPUPreview_MouseScroll(const ui::Event &e) = 0;
    virtual void ViewTaskGPUPreview_TrackpadMove(const ui::Event &e) = 0;
    virtual void ViewTaskGPUPreview_TrackpadZoom(const ui::Event &e) = 0;
};

class ViewTaskGPUPreview : public ui::View {
public:
    // nullptr when no OpenGL 3.3 core device can be made (the pane then shows its
    // message). With `device` given (tests), a layer of that device follows the view
    // instead of an OpenGL widget.
    static std::unique_ptr<ViewTaskGPUPreview> init_with_frame(const ui::Rect &frame, gpu::DeviceRef device = nullptr);
    ~ViewTaskGPUPreview() override;

    // The layer follows the view: its drawable is the bounds times the backing scale
    // (the bounds alone outside a window). Call after every frame change, before the
    // renderer rebuilds its vertices.
    void resize_view();

    bool is_flipped() const override { return true; }
    bool accepts_first_responder() const override { return true; }
    // Nothing is handled here: key equivalents go on to the window's menus and fields.
    bool perform_key_equivalent(const ui::Event &) { return false; }

    void mouse_down(const ui::Event &e) override;
    void mouse_dragged(const ui::Event &e) override;
    void mouse_up(const ui::Event &e) override;
    void right_mouse_down(const ui::Event &e) override;
    void mouse_moved(const ui::Event &e) override;
    void scroll_wheel(const ui::Event &e) override;
    void magnify(const ui::Event &e) override;
    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;

    ui::Weak<ViewTaskGPUPreviewDelegate> delegateView;
    gpu::Layer *metalLayer = nullptr;
    gpu::DeviceRef device;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void frame_did_change(const ui::Rect &old_frame) override;

private:
    explicit ViewTaskGPUPreview(const ui::Rect &frame);
    bool build_device(gpu::DeviceRef device);
    ui::Point point_of(const ui::Event &e) const { return convert_point_from_view(e.location_in_window, nullptr); }
    std::unique_ptr<gpu::Layer> own_layer_;  // the test layer; the OpenGL widget is a child widget
    bool middle_down_ = false;
};

#include "ui/preview/view_task_gpu_preview.h"

#include <QMouseEvent>

#include "platform/gpu/gl_device.h"
#include "platform/gpu/gl_layer_widget.h"
#include "platform/ui/window.h"

namespace {

// The layer of a preview view when a device is given: bounds and drawable follow the view.
class ViewFollowingLayer : public gpu::Layer {
public:
    ViewFollowingLayer(gpu::DeviceRef d, ui::View *v) : device_(std::move(d)), view_(v) {}
    gpu::DeviceRef device() const override { return device_; }
    double bounds_width() const override { return view_->bounds().width; }
    double bounds_height() const override { return view_->bounds().height; }
    double drawable_width() const override { return view_->bounds().width * scale(); }
    double drawable_height() const override { return view_->bounds().height * scale(); }
    double pixel_ratio() const override { return scale(); }
    void present(gpu::RenderPass pass) override { last = std::move(pass); }
    gpu::RenderPass last;

private:
    double scale() const { return view_->window() ? view_->backing_scale_factor() : 1.0; }
    gpu::DeviceRef device_;
    ui::View *view_;
};

}  // namespace

ViewTaskGPUPreview::ViewTaskGPUPreview(const ui::Rect &frame) : ui::View(frame) {}

ViewTaskGPUPreview::~ViewTaskGPUPreview() = default;

std::unique_ptr<ViewTaskGPUPreview> ViewTaskGPUPreview::init_with_frame(const ui::Rect &frame, gpu::DeviceRef device) {
    std::unique_ptr<ViewTaskGPUPreview> v(new ViewTaskGPUPreview(frame));
    if (!v->build_device(std::move(device))) return nullptr;
    return v;
}

bool ViewTaskGPUPreview::build_device(gpu::DeviceRef given) {
    if (given) {
        device = given;
        own_layer_ = std::make_unique<ViewFollowingLayer>(given, this);
        metalLayer = own_layer_.get();
        return true;
    }
    if (!gpu::windows_show_gl_layers()) return false;
    std::string err;
    gpu::GlDeviceRef gl = gpu::shared_gl_device(&err);
    if (!gl) return false;
    device = gl;
    auto *w = new gpu::GlLayerWidget(gl, this);  // a child widget, deleted with the view
    w->setGeometry(0, 0, int(frame().width + 0.5), int(frame().height + 0.5));
    w->show();
    metalLayer = w;
    return true;
}

void ViewTaskGPUPreview::resize_view() {
    if (auto *w = dynamic_cast<gpu::GlLayerWidget *>(metalLayer))
        w->setGeometry(0, 0, int(bounds().width + 0.5), int(bounds().height + 0.5));
}

void ViewTaskGPUPreview::frame_did_change(const ui::Rect &old_frame) {
    ui::View::frame_did_change(old_frame);
    resize_view();
}

void ViewTaskGPUPreview::mouse_down(const ui::Event &e) {
    if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_MousePress(point_of(e));
}

void ViewTaskGPUPreview::mouse_dragged(const ui::Event &e) {
    if (auto *d = delegateView.get())
        d->ViewTaskGPUPreview_MouseDragged_withShiftState_andWidthCmdState(
            point_of(e), (e.modifier_flags & ui::modifier::shift) != 0, (e.modifier_flags & ui::modifier::command) != 0);
}

void ViewTaskGPUPreview::mouse_up(const ui::Event &e) {
    if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_MouseRelease(point_of(e));
}

void ViewTaskGPUPreview::right_mouse_down(const ui::Event &e) {
    if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_RightClic(e);
}

void ViewTaskGPUPreview::mouse_moved(const ui::Event &e) {
    if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_MouseMoved(point_of(e));
}

void ViewTaskGPUPreview::scroll_wheel(const ui::Event &e) {
    // A wheel without phase or pixel deltas zooms; a touchpad scroll pans.
    if (auto *d = delegateView.get()) {
        if (e.phase != ui::EventPhase::None || e.has_precise_scrolling_deltas) d->ViewTaskGPUPreview_TrackpadMove(e);
        else d->ViewTaskGPUPreview_MouseScroll(e);
    }
}

void ViewTaskGPUPreview::magnify(const ui::Event &e) {
    if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_TrackpadZoom(e);
}

void ViewTaskGPUPreview::mouse_entered(const ui::Event &e) {
    ui::View::mouse_entered(e);
    setCursor(Qt::PointingHandCursor);
    if (ui::Window *w = window()) w->make_first_responder(this);
}

void ViewTaskGPUPreview::mouse_exited(const ui::Event &e) {
    ui::View::mouse_exited(e);
    setCursor(Qt::ArrowCursor);
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
}

void ViewTaskGPUPreview::update_tracking_areas() {
    // One area over the bounds, replaced rather than added to.
    remove_tracking_area();
    add_tracking_area(ui::TrackingOptions{true, true});
}

void ViewTaskGPUPreview::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::MiddleButton) {
        middle_down_ = true;
        if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_MiddleMousePress(point_from_qt(e->position()));
        return;
    }
    ui::View::mousePressEvent(e);
}

void ViewTaskGPUPreview::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::MiddleButton) {
        middle_down_ = false;
        if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_MiddleMouseRelease(point_from_qt(e->position()));
        return;
    }
    ui::View::mouseReleaseEvent(e);
}

void ViewTaskGPUPreview::mouseMoveEvent(QMouseEvent *e) {
    if (middle_down_ && (e->buttons() & Qt::MiddleButton) && !(e->buttons() & (Qt::LeftButton | Qt::RightButton))) {
        if (auto *d = delegateView.get()) d->ViewTaskGPUPreview_MiddleMouseDragged(point_from_qt(e->position()));
        return;
    }
    ui::View::mouseMoveEvent(e);
}

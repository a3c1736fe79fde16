#pragma once
// The layer of a preview view on screen: a QOpenGLWidget that keeps the last pass
// presented to it and replays it in paintGL.
#include <QOpenGLWidget>
#include <functional>

#include "platform/gpu/gl_device.h"

namespace gpu {

class GlLayerWidget : public QOpenGLWidget, public Layer {
public:
    GlLayerWidget(GlDeviceRef device, QWidget *parent);
    DeviceRef device() const override { return device_; }
    double bounds_width() const override { return width(); }
    double bounds_height() const override { return height(); }
    double drawable_width() const override { return width() * devicePixelRatioF(); }
    double drawable_height() const override { return height() * devicePixelRatioF(); }
    double pixel_ratio() const override { return devicePixelRatioF(); }
    // Keeps the pass and asks for a repaint.
    void present(RenderPass pass) override;
    const RenderPass &last_pass() const { return last_; }
    // Called after every paint (tests).
    std::function<void()> on_painted;

protected:
    void paintGL() override;

private:
    GlDeviceRef device_;
    RenderPass last_;
    bool have_pass_ = false;
};

// Whether the windows of this platform can show OpenGL layers. The offscreen platform
// cannot (it refuses an OpenGL widget even where it makes contexts), though the device
// and its offscreen layers work there.
bool windows_show_gl_layers();

// Makes the top-level window of `view`, when its native window is not made yet, able to
// show OpenGL layers from its first showing: a hidden OpenGL child of `view` makes Qt
// create it for OpenGL composition. Without it the first layer shown in a window made for
// raster drawing makes Qt destroy and make again the native window (black for a moment
// under a window manager, and what was set on the old one, such as its transient parent,
// lost). Does nothing without a device or where windows show no layers; the child moves
// with `view` to another window.
void prepare_window_for_gl_layers(QWidget *view);

}  // namespace gpu

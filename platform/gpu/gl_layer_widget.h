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

}  // namespace gpu

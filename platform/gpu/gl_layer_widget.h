#pragma once
// The layer of a preview view on screen: a raster widget that replays the last pass
// presented to it into the device's own framebuffer, reads the picture back and paints
// it. The window holding it stays a raster window: an OpenGL child widget would make Qt
// compose the whole window through OpenGL at every flush (the full-screen task dialog,
// under a software renderer, then stops answering for hundreds of milliseconds when it
// opens and whenever it repaints).
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/gpu/gl_device.h"

namespace gpu {

class GlLayerWidget : public QWidget, public Layer {
public:
    GlLayerWidget(GlDeviceRef device, QWidget *parent);
    DeviceRef device() const override { return device_; }
    double bounds_width() const override { return width(); }
    double bounds_height() const override { return height(); }
    double drawable_width() const override { return width() * devicePixelRatioF(); }
    double drawable_height() const override { return height() * devicePixelRatioF(); }
    double pixel_ratio() const override { return devicePixelRatioF(); }
    // Keeps the pass and asks for a repaint; the pass is drawn when the widget paints.
    void present(RenderPass pass) override;
    const RenderPass &last_pass() const { return last_; }
    // The picture painted last, in drawable pixels (null before the first pass is drawn).
    const QImage &picture() const { return picture_; }
    // Called after every paint (tests).
    std::function<void()> on_painted;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    GlDeviceRef device_;
    RenderPass last_;
    bool have_pass_ = false;
    bool drawn_ = false;  // picture_ shows last_
    QImage picture_;
};

// Whether the windows of this platform show the preview's layers. The offscreen platform
// does not (its tests give the preview a recording device), though the device and its
// offscreen layers work there.
bool windows_show_gl_layers();

}  // namespace gpu

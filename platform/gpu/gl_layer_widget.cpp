/*
 * Shows the latest render pass as a raster picture inside an ordinary widget. Presenting only
 * stores the pass and schedules a repaint; the paint event replays it through the device into an
 * image, then draws that image. The image is reused until a new pass arrives or the pixel size
 * changes.
 */
#include "platform/gpu/gl_layer_widget.h"

#include <QGuiApplication>
#include <QPainter>
#include <cmath>

namespace gpu {

GlLayerWidget::GlLayerWidget(GlDeviceRef device, QWidget *parent) : QWidget(parent), device_(std::move(device)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the hosting view takes the events
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GlLayerWidget::present(RenderPass pass) {
    last_ = std::move(pass);
    have_pass_ = true;
    // Passes presented before the next paint replace one another, so only the newest is replayed.
    drawn_ = false;
    update();
}

void GlLayerWidget::paintEvent(QPaintEvent *) {
    const int w = int(std::lround(width() * devicePixelRatioF())), h = int(std::lround(height() * devicePixelRatioF()));
    if (have_pass_ && device_ && (!drawn_ || picture_.width() != w || picture_.height() != h)) {
        // A failed replay leaves a null picture of width 0, so the size test tries again at the
        // next paint despite this flag.
        drawn_ = true;
        // The picture's memory is kept from one frame to the next while the size holds.
        if (picture_.width() != w || picture_.height() != h) picture_ = QImage(w, h, QImage::Format_RGB32);
        if (picture_.isNull() ||
            !device_->replay_to_opaque_bgra(last_, w, h, picture_.bits(), size_t(picture_.bytesPerLine())))
            picture_ = QImage();
        else
            picture_.setDevicePixelRatio(devicePixelRatioF());
    }
    QPainter p(this);
    if (have_pass_ && !picture_.isNull())
        p.drawImage(QPointF(0, 0), picture_);
    else
        p.fillRect(rect(), Qt::black);
    if (on_painted) on_painted();
}

bool windows_show_gl_layers() {
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

}  // namespace gpu

#include "platform/gpu/gl_layer_widget.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace gpu {

GlLayerWidget::GlLayerWidget(GlDeviceRef device, QWidget *parent) : QOpenGLWidget(parent), device_(std::move(device)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the hosting view takes the events
}

void GlLayerWidget::present(RenderPass pass) {
    last_ = std::move(pass);
    have_pass_ = true;
    update();
}

void GlLayerWidget::paintGL() {
    const int w = int(width() * devicePixelRatioF() + 0.5), h = int(height() * devicePixelRatioF() + 0.5);
    if (have_pass_ && device_) {
        device_->replay(last_, defaultFramebufferObject(), w, h);
    } else {
        QOpenGLFunctions *f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (on_painted) on_painted();
}

}  // namespace gpu

#include "platform/gpu/gl_layer_widget.h"

#include <QGuiApplication>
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

bool windows_show_gl_layers() {
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

void prepare_window_for_gl_layers(QWidget *view) {
    static const char *const kName = "gl_composition";
    if (!view || !view->window() || view->window()->testAttribute(Qt::WA_WState_Created)) return;
    if (view->findChild<QOpenGLWidget *>(kName, Qt::FindDirectChildrenOnly)) return;
    if (!windows_show_gl_layers() || !shared_gl_device()) return;
    auto *w = new QOpenGLWidget(view);  // deleted with the view
    w->setObjectName(kName);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setGeometry(0, 0, 1, 1);
    w->hide();
}

}  // namespace gpu

/*
 * Keeps one lazily created, non-modal colour dialog for the whole program and turns its signals
 * into an action callback and a delegate call. The user's changes reach the action through the
 * dialog's change signal, while set_color raises a counter around its own change so that the same
 * signal stays silent. Hiding is noticed by an event filter on the dialog, so close() and the
 * window's own close button take the same path.
 */
#include "platform/ui/color_panel.h"

#include <QColorDialog>
#include <QEvent>

namespace ui {

namespace {
ColorPanel *g_shared = nullptr;
}

ColorPanel &ColorPanel::shared() {
    if (!g_shared) g_shared = new ColorPanel();
    return *g_shared;
}

bool ColorPanel::shared_exists() { return g_shared != nullptr; }

bool ColorPanel::is_color_panel(const QObject *window) {
    return g_shared && window && window == g_shared->dialog_;
}

ColorPanel::ColorPanel() {
    dialog_ = new QColorDialog();
    dialog_->setWindowTitle("Colors");
    dialog_->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
    dialog_->setModal(false);
    dialog_->installEventFilter(this);
    QObject::connect(dialog_, &QColorDialog::currentColorChanged, this, [this](const QColor &) {
        if (setting_ == 0 && action_) {
            std::function<void()> a = action_;  // the action may replace itself
            a();
        }
    });
}

ColorPanel::~ColorPanel() { delete dialog_; }

void ColorPanel::destroy_shared() {
    delete g_shared;
    g_shared = nullptr;
}

void ColorPanel::set_color(const Color &c) {
    // A count, not a flag, keeps the action muted until the outermost of nested calls returns.
    setting_++;
    dialog_->setCurrentColor(c.to_qcolor());
    setting_--;
}

Color ColorPanel::color() const {
    QColor q = dialog_->currentColor().toRgb();  // sRGB components whatever the dialog's colour model
    return Color::from_qcolor(q);
}

void ColorPanel::set_shows_alpha(bool on) { dialog_->setOption(QColorDialog::ShowAlphaChannel, on); }
bool ColorPanel::shows_alpha() const { return dialog_->testOption(QColorDialog::ShowAlphaChannel); }

void ColorPanel::order_front() {
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void ColorPanel::close() { dialog_->hide(); }

bool ColorPanel::is_visible() const { return dialog_->isVisible(); }

bool ColorPanel::eventFilter(QObject *o, QEvent *e) {
    // A minimised window can also get a Hide event while it still counts as visible; the
    // visibility test drops that case.
    if (o == dialog_ && e->type() == QEvent::Hide && !dialog_->isVisible()) {
        if (ColorPanelDelegate *d = delegate_.get()) d->window_will_close(dialog_);
    }
    return QObject::eventFilter(o, e);
}

}  // namespace ui

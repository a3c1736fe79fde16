#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/core/log.h"
#include "platform/ui/menu.h"

namespace ui {

namespace {
std::vector<Window *> &registry() {
    static std::vector<Window *> r;
    return r;
}
double primary_height() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}
}  // namespace

Rect screen_rect_from_qt(const QRect &r) {
    return {double(r.x()), primary_height() - (r.y() + r.height()), double(r.width()), double(r.height())};
}

QRect qt_rect_from_screen(const Rect &r) {
    return frame_to_qt_rect(r, {0, 0, 0, primary_height()}, false);
}

Window::Window(const Rect &content_rect, const std::string &title) : QWidget(nullptr, Qt::Window) {
    registry().push_back(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setGeometry(qt_rect_from_screen(content_rect));
    set_title(title);
    content_ = new View({0, 0, content_rect.width, content_rect.height});
    content_->setParent(this);
    content_->show();
    layout_content();
    content_->moved_to_window();
}

Window::~Window() {
    std::erase(registry(), this);
    // A sheet going away leaves its parent free for the next one; the parent's
    // sheets lose their parent.
    for (Window *w : registry()) {
        std::erase_if(w->sheet_queue_, [&](const PendingSheet &s) { return s.sheet == this; });
        if (w->shown_sheet_ == this) {
            w->shown_sheet_ = nullptr;
            w->shown_completion_ = nullptr;
            if (!w->sheet_queue_.empty()) {
                PendingSheet next = std::move(w->sheet_queue_.front());
                w->sheet_queue_.pop_front();
                w->show_sheet(std::move(next));
            }
        }
        if (w->sheet_parent_ == this) w->sheet_parent_ = nullptr;
    }
}

std::vector<Window *> Window::all_windows() { return registry(); }

View *Window::set_content_view(std::unique_ptr<View> v) {
    if (!v) return content_;
    View *old = content_;
    content_ = v.release();
    content_->setParent(this);
    content_->show();
    layout_content();
    content_->moved_to_window();
    if (old) {
        old->setParent(nullptr);
        old->moved_to_window();
        delete old;
    }
    return content_;
}

void Window::set_menu_bar(std::unique_ptr<MenuBar> bar) {
    menu_bar_ = std::move(bar);  // an old bar takes its Qt menu bar with it
    if (menu_bar_) {
        QMenuBar *qb = menu_bar_->qt_menu_bar();
        qb->setParent(this);
        qb->show();
    }
    // The content keeps its minimum below the bar.
    if (min_size_.width > 0 || min_size_.height > 0) set_content_min_size(min_size_);
    layout_content();
}

void Window::layout_content() {
    if (!content_) return;
    const int top = menu_bar_height();
    if (menu_bar_) menu_bar_->qt_menu_bar()->setGeometry(0, 0, width(), top);
    const int h = std::max(0, height() - top);
    content_->set_frame({0, 0, double(width()), double(h)});
    content_->setGeometry(0, top, width(), h);
}

void Window::set_title(const std::string &t) { setWindowTitle(QString::fromStdString(t)); }
std::string Window::title() const { return windowTitle().toStdString(); }

Rect Window::frame() const { return screen_rect_from_qt(frameGeometry()); }
Rect Window::content_rect() const { return screen_rect_from_qt(geometry().adjusted(0, menu_bar_height(), 0, 0)); }

int Window::menu_bar_height() const { return menu_bar_ ? menu_bar_->qt_menu_bar()->sizeHint().height() : 0; }

void Window::set_frame(const Rect &frame) {
    // Keep the current title bar and borders around the content.
    QRect fg = frameGeometry(), g = geometry();
    int left = g.x() - fg.x(), top = g.y() - fg.y();
    int right = fg.right() - g.right(), bottom = fg.bottom() - g.bottom();
    QRect qf = qt_rect_from_screen(frame);
    setGeometry(qf.adjusted(left, top, -right, -bottom));
}

void Window::set_content_size(Size s) {
    resize(int(std::lround(s.width)), int(std::lround(s.height)) + menu_bar_height());
}

void Window::set_content_min_size(Size s) {
    min_size_ = s;
    setMinimumSize(int(std::lround(s.width)), int(std::lround(s.height)) + menu_bar_height());
}

Rect Window::screen_visible_frame() const {
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? screen_rect_from_qt(s->availableGeometry()) : Rect{};
}

Rect Window::screen_frame() const {
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? screen_rect_from_qt(s->geometry()) : Rect{};
}

double Window::backing_scale_factor() const { return devicePixelRatioF(); }

void Window::make_key_and_order_front() {
    show();
    raise();
    activateWindow();
}

void Window::order_out() { hide(); }

void Window::close_window() {
    if (delegate_) delegate_->window_will_close(this);
    hide();
}

void Window::set_close_button_enabled(bool on) {
    close_enabled_ = on;
    bool visible = isVisible();
    Qt::WindowFlags f = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (on) f |= Qt::WindowCloseButtonHint;
    else f &= ~Qt::WindowCloseButtonHint;
    setWindowFlags(f);
    if (visible) show();
}

bool Window::make_first_responder(View *v) {
    if (!v) {
        if (QWidget *f = focusWidget()) f->clearFocus();
        else if (QWidget *g = QApplication::focusWidget(); g && isAncestorOf(g)) g->clearFocus();
        return true;
    }
    if (v->window() != this || !v->accepts_first_responder()) return false;
    v->become_first_responder();
    return true;
}

View *Window::first_responder() const {
    QWidget *f = focusWidget();
    if (!f) return nullptr;
    for (QWidget *w = f; w && w != this; w = w->parentWidget())
        if (auto *v = dynamic_cast<View *>(w)) return v;
    return nullptr;
}

void Window::begin_sheet(Window *sheet, std::function<void(int)> completion) {
    if (!sheet || sheet == this) return;
    if (shown_sheet_) {
        sheet_queue_.push_back({sheet, std::move(completion)});
        return;
    }
    show_sheet({sheet, std::move(completion)});
}

void Window::show_sheet(PendingSheet s) {
    shown_sheet_ = s.sheet;
    shown_completion_ = std::move(s.completion);
    Window *sheet = s.sheet;
    sheet->sheet_parent_ = this;
    bool was_visible = sheet->isVisible();
    if (was_visible) sheet->hide();
    sheet->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->winId();
    if (sheet->windowHandle() && windowHandle()) sheet->windowHandle()->setTransientParent(windowHandle());
    // Centred under the parent's title bar, as a sheet hangs, and kept on the parent's
    // screen: a sheet wider or taller than the room around its parent would otherwise
    // hang its edges (and its buttons) off the screen.
    QRect pg = geometry();
    QSize ss = sheet->size();
    int x = pg.x() + (pg.width() - ss.width()) / 2;
    int y = pg.y();
    if (QScreen *scr = screen()) {
        const QRect av = scr->availableGeometry();
        const QSize fs = sheet->frameGeometry().size().expandedTo(ss);
        x = std::max(av.left(), std::min(x, av.right() + 1 - fs.width()));
        y = std::max(av.top(), std::min(y, av.bottom() + 1 - fs.height()));
    }
    sheet->move(x, y);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

void Window::end_sheet(Window *sheet, int code) {
    if (!sheet) return;
    if (sheet != shown_sheet_) {
        auto it = std::find_if(sheet_queue_.begin(), sheet_queue_.end(),
                               [&](const PendingSheet &p) { return p.sheet == sheet; });
        if (it == sheet_queue_.end()) {
            zlog("DEV endSheet : window is not a sheet of this window");
            return;
        }
        auto completion = std::move(it->completion);
        sheet_queue_.erase(it);
        if (completion) completion(code);
        return;
    }
    sheet->hide();
    sheet->sheet_parent_ = nullptr;
    shown_sheet_ = nullptr;
    auto completion = std::move(shown_completion_);
    shown_completion_ = nullptr;
    if (completion) completion(code);
    if (!shown_sheet_ && !sheet_queue_.empty()) {
        PendingSheet next = std::move(sheet_queue_.front());
        sheet_queue_.pop_front();
        show_sheet(std::move(next));
    }
    if (!shown_sheet_) activateWindow();
}

void Window::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    layout_content();
    if (delegate_) delegate_->window_did_resize(this);
}

void Window::closeEvent(QCloseEvent *e) {
    if (!close_enabled_ || shown_sheet_) {
        e->ignore();
        return;
    }
    if (delegate_) delegate_->window_will_close(this);
    e->accept();
}

void Window::changeEvent(QEvent *e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && delegate_) delegate_->window_did_become_key(this);
}

bool Window::event(QEvent *e) {
    if (e->type() == QEvent::ScreenChangeInternal && content_) {
        std::function<void(View *)> walk = [&](View *v) {
            if (v->layer()) v->layer()->set_contents_scale(devicePixelRatioF());
            v->view_did_change_backing_properties();
            for (View *c : v->subviews()) walk(c);
        };
        walk(content_);
    }
    return QWidget::event(e);
}

}  // namespace ui

/*
 * Puts a top-level window on a QWidget, with an optional menu bar above one content view. Callers
 * give rectangles in screen coordinates with y up from the bottom of the primary screen, and two
 * helpers turn them into Qt's and back. Each window shows one sheet at a time and queues the
 * others; ending a sheet runs its completion and then shows the next. Qt's events drive the rest:
 * resizing lays out the content, closing asks the delegate, and activation hands the focus to a
 * blocking sheet. A restored frame stays pending across several events, until the window manager's
 * borders are known. Lists of windows and of application actions are shared by all windows.
 */
#include "platform/ui/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/menu.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"

namespace ui {

namespace {
// Raw pointers to the live windows, in order of creation: the constructor adds each one and the
// destructor takes it out. Being a function's static, the list is built at first use.
std::vector<Window *> &registry() {
    static std::vector<Window *> r;
    return r;
}
// Actions that every window carries. The list does not own them: a deleted action leaves a null
// entry, which the next window constructed sweeps out.
std::vector<QPointer<QAction>> &application_actions() {
    static std::vector<QPointer<QAction>> a;
    return a;
}
// The height about which y is turned over. All screens use the primary one's, so that one
// coordinate space spans them; without a screen it is 0.
double primary_height() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}
}  // namespace

// With a primary screen 1080 high, a Qt rectangle at y 100 and 200 high has its bottom edge at
// 300, so its y here is 1080 - 300 = 780.
Rect screen_rect_from_qt(const QRect &r) {
    return {double(r.x()), primary_height() - (r.y() + r.height()), double(r.width()), double(r.height())};
}

// The inverse of screen_rect_from_qt: the primary screen stands in for an unflipped superview, of
// which only the height is given.
QRect qt_rect_from_screen(const Rect &r) {
    return frame_to_qt_rect(r, {0, 0, 0, primary_height()}, false);
}

Window::Window(const Rect &content_rect, const std::string &title) : QWidget(nullptr, Qt::Window) {
    registry().push_back(this);
    // Null entries go first, so that the loop below adds only actions that still exist.
    std::erase_if(application_actions(), [](const QPointer<QAction> &a) { return a.isNull(); });
    for (const QPointer<QAction> &a : application_actions()) addAction(a);
    // Closing only hides the window; whoever owns the object decides when it is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setGeometry(qt_rect_from_screen(content_rect));
    set_title(title);
    // Owned through the Qt parent, as content_ is a raw pointer. The view is told of its window
    // only after it has been parented and laid out.
    content_ = new View({0, 0, content_rect.width, content_rect.height});
    content_->setParent(this);
    content_->show();
    layout_content();
    content_->moved_to_window();
}

Window::~Window() {
    // Out of the list first, so that the loop below visits only the other windows.
    std::erase(registry(), this);
    // A sheet going away leaves its parent free for the next one; the parent's
    // sheets lose their parent.
    for (Window *w : registry()) {
        // A sheet destroyed while waiting, or while shown, is dropped without its completion being
        // called.
        std::erase_if(w->sheet_queue_, [&](const PendingSheet &s) { return s.sheet == this; });
        if (w->shown_sheet_ == this) {
            w->shown_sheet_ = nullptr;
            w->shown_completion_ = nullptr;
            if (!w->sheet_queue_.empty()) {
                // Moved out before the pop, which destroys the queue's front element.
                PendingSheet next = std::move(w->sheet_queue_.front());
                w->sheet_queue_.pop_front();
                w->show_sheet(std::move(next));
            }
        }
        if (w->sheet_parent_ == this) w->sheet_parent_ = nullptr;
    }
}

std::vector<Window *> Window::all_windows() { return registry(); }

namespace {
// Starts at the parent, so a window is not its own ancestor; a null window has none.
bool has_transient_ancestor(const QWindow *w, const QWindow *ancestor) {
    for (const QWindow *p = w ? w->transientParent() : nullptr; p; p = p->transientParent())
        if (p == ancestor) return true;
    return false;
}
}  // namespace

// Returns a modal window that keeps input from `w`, or null. If A has sheet B and B has sheet C,
// both block A, and the plain call gives whichever Qt lists first. With `topmost` the search is
// repeated from each window found until nothing blocks it, which ends at C.
QWindow *Window::window_blocking(QWindow *w, bool topmost) {
    if (!w) return nullptr;
    // As Qt decides it: a window-modal window blocks the windows it is transient for, an
    // application-modal one every window but its own transient children.
    QWindow *found = nullptr;
    for (QWindow *m : QGuiApplication::allWindows()) {
        if (m == w || !m->isVisible() || m->modality() == Qt::NonModal) continue;
        const bool blocks = m->modality() == Qt::ApplicationModal ? !has_transient_ancestor(w, m)
                                                                  : has_transient_ancestor(m, w);
        if (blocks) {
            found = m;
            break;
        }
    }
    if (!found || !topmost) return found;
    for (int depth = 0; depth < 64; ++depth) {  // bounded: two application-modal windows block each other
        QWindow *next = window_blocking(found, false);
        if (!next || next == w) break;
        found = next;
    }
    return found;
}

// Reaches the windows that exist now and, through the shared list, those constructed later. Null,
// or an action already listed, changes nothing.
void Window::add_application_action(QAction *action) {
    if (!action) return;
    for (const QPointer<QAction> &a : application_actions())
        if (a == action) return;
    application_actions().emplace_back(action);
    for (Window *w : registry()) w->addAction(action);
}

// Takes ownership of the view; null keeps the present one. The old view is detached and told that
// it has left the window before it is deleted, so pointers to it must not be used after this call.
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
    // Needed even when the minimum is unset, since the bar's height has changed the room left for
    // the content.
    layout_content();
}

// The content's frame starts at (0, 0) with or without a bar; only its Qt geometry carries the
// offset. In a window 600 high with a bar of 24, the frame is 576 high and the widget sits at y
// 24. A window lower than its bar gives the content height 0.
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
// Qt's geometry includes the menu bar, so the top edge is moved down by its height.
Rect Window::content_rect() const { return screen_rect_from_qt(geometry().adjusted(0, menu_bar_height(), 0, 0)); }

int Window::menu_bar_height() const { return menu_bar_ ? menu_bar_->qt_menu_bar()->sizeHint().height() : 0; }

// The borders the window manager has put around the window, all 0 as long as none are known.
// QRect's right() and bottom() lie one short of the true edge in both rectangles, so the
// differences come out exact.
QMargins Window::frame_margins() const {
    const QRect fg = frameGeometry(), g = geometry();
    return {g.left() - fg.left(), g.top() - fg.top(), fg.right() - g.right(), fg.bottom() - g.bottom()};
}

// An explicit frame replaces a restored one that is still waiting for its borders.
void Window::set_frame(const Rect &frame) {
    // The content is the frame less the borders known now.
    requested_frame_.reset();
    const QRect r = qt_rect_from_screen(frame).marginsRemoved(frame_margins());
    change_geometry([&] { setGeometry(r); });
}

void Window::restore_frame(const Rect &frame) {
    // If the window manager reports other borders later (at the first showing), the
    // frame is set again with them.
    set_frame(frame);
    // Stored after set_frame, which clears any pending frame.
    requested_frame_ = frame;
    requested_margins_ = frame_margins();
}

// Called from each event that may bring new borders. Say a frame of 800 by 600 was restored while
// no borders were known, so the geometry became 800 by 600. When a title bar of 30 is reported,
// the geometry is set again to 800 by 570, and the whole frame has the size asked for.
void Window::apply_requested_frame() {
    if (!requested_frame_ || !isVisible()) return;
    const QMargins m = frame_margins();
    if (m == requested_margins_) {
        // Borders of 0 may only mean that they are not known yet, so the request stays pending.
        if (!m.isNull()) requested_frame_.reset();  // set with the borders it has
        return;
    }
    const Rect f = *requested_frame_;
    // Cleared before the geometry changes, because the resize and move events that follow call
    // this method again.
    requested_frame_.reset();
    const QRect r = qt_rect_from_screen(f).marginsRemoved(m);
    change_geometry([&] { setGeometry(r); });
}

// A window that is not resizable has its minimum and maximum pinned to its size, and Qt would hold
// any new size to them. They are lifted for the change and then pinned at the new size.
void Window::change_geometry(const std::function<void()> &change) {
    if (resizable_) {
        change();
        return;
    }
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(0, 0);
    change();
    apply_size_limits();
}

// The content's minimum leaves out the menu bar, so the bar's height is added for the whole
// window.
void Window::apply_size_limits() {
    if (!resizable_) {
        setMinimumSize(size());
        setMaximumSize(size());
        return;
    }
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(int(std::lround(min_size_.width)), int(std::lround(min_size_.height)) + menu_bar_height());
}

void Window::set_resizable(bool on) {
    if (on == resizable_) return;
    resizable_ = on;
    apply_size_limits();
}

// Moves the frame onto the screen it overlaps most, or the primary one if it overlaps none, and
// shrinks it only when it is larger than the available area. With 1920 available from x 0, a frame
// at x 1800 and 400 wide moves to x 1520.
Rect Window::frame_kept_on_screen(const Rect &frame) {
    const QRect f = qt_rect_from_screen(frame);
    QScreen *best = nullptr;
    qint64 best_area = 0;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect i = s->availableGeometry().intersected(f);
        // Widened to 64 bits before multiplying, so that the area of a large rectangle cannot
        // overflow int.
        const qint64 area = i.isEmpty() ? 0 : qint64(i.width()) * i.height();
        if (area > best_area) best = s, best_area = area;
    }
    if (!best) best = QGuiApplication::primaryScreen();
    if (!best) return frame;
    const QRect av = best->availableGeometry();
    const int w = std::min(f.width(), av.width()), h = std::min(f.height(), av.height());
    // The size was cut to the available area first, so the upper bound is not below the lower one,
    // as std::clamp requires.
    const int x = std::clamp(f.x(), av.left(), av.left() + av.width() - w);
    const int y = std::clamp(f.y(), av.top(), av.top() + av.height() - h);
    return screen_rect_from_qt(QRect(x, y, w, h));
}

void Window::set_content_size(Size s) {
    requested_frame_.reset();
    change_geometry([&] { resize(int(std::lround(s.width)), int(std::lround(s.height)) + menu_bar_height()); });
}

// For a window that is not resizable the minimum is only remembered; set_resizable(true) applies
// it.
void Window::set_content_min_size(Size s) {
    min_size_ = s;
    if (resizable_) setMinimumSize(int(std::lround(s.width)), int(std::lround(s.height)) + menu_bar_height());
}

// The available area leaves out what the desktop reserves, such as panels; screen_frame gives the
// whole screen. Both are empty without a screen.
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

// Closes without asking: window_should_close is put only in closeEvent, which hide() does not
// trigger, so the delegate hears of the closing once.
void Window::close_window() {
    if (delegate_) delegate_->window_will_close(this);
    hide();
}

void Window::set_close_button_enabled(bool on) {
    close_enabled_ = on;
    // Read beforehand, because setWindowFlags hides the window and it has to be shown again.
    bool visible = isVisible();
    Qt::WindowFlags f = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (on) f |= Qt::WindowCloseButtonHint;
    else f &= ~Qt::WindowCloseButtonHint;
    setWindowFlags(f);
    if (visible) show();
}

// Null takes the focus away from whatever has it in this window. A view must be in this window and
// accept the role, otherwise the result is false and the focus stays where it was.
bool Window::make_first_responder(View *v) {
    if (!v) {
        QWidget *f = focusWidget();
        if (!f)
            if (QWidget *g = QApplication::focusWidget(); g && isAncestorOf(g)) f = g;
        if (!f) return true;
        // The focus is on its way to this widget. If the nearest view around it accepts first
        // responder, clearing would undo that move, so the focus is left alone.
        if (f == focus_passing_to_) {
            View *to = nullptr;
            for (QWidget *w = f; w && w != this && !to; w = w->parentWidget()) to = dynamic_cast<View *>(w);
            if (to && to->accepts_first_responder()) return true;
        }
        f->clearFocus();
        return true;
    }
    if (v->window() != this || !v->accepts_first_responder()) return false;
    v->become_first_responder();
    return true;
}

// The nearest view at or around the focused widget, so a plain Qt widget placed inside a view
// counts as that view.
View *Window::first_responder() const {
    QWidget *f = focusWidget();
    if (!f) return nullptr;
    for (QWidget *w = f; w && w != this; w = w->parentWidget())
        if (auto *v = dynamic_cast<View *>(w)) return v;
    return nullptr;
}

// Shows the sheet at once, or queues it behind the one already up. The completion gets the code
// passed to end_sheet; a null sheet, or the window itself, is ignored and its completion dropped.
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
    // A dialog of its parent: a title and a close button (which cancels), no minimise
    // or maximise, modal to the parent only.
    sheet->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->set_resizable(false);
    if (sheet->windowTitle().isEmpty()) sheet->setWindowTitle(windowTitle());
    // Forces the native window into being: without a handle no transient parent could be set, and
    // window_blocking relies on that link to find the sheet.
    sheet->winId();
    if (sheet->windowHandle() && windowHandle()) sheet->windowHandle()->setTransientParent(windowHandle());
    // Centred over the parent's frame and kept on the parent's screen, so that a sheet
    // larger than the room around its parent keeps its buttons on the screen. Before
    // its first showing the sheet's borders are taken to be the parent's.
    const QRect pf = frameGeometry();
    QMargins sm = sheet->frame_margins();
    if (sm.isNull()) sm = frame_margins();
    const QSize fs = sheet->size().grownBy(sm);
    // A parent at x 100 and 1000 wide puts a sheet 400 wide at 100 + 600 / 2 = 400.
    int x = pf.x() + (pf.width() - fs.width()) / 2;
    int y = pf.y() + (pf.height() - fs.height()) / 2;
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    if (scr) {
        const QRect av = scr->availableGeometry();
        // The outer max wins, so a sheet larger than the screen keeps its left and top edges
        // visible and runs off the other side.
        x = std::max(av.left(), std::min(x, av.left() + av.width() - fs.width()));
        y = std::max(av.top(), std::min(y, av.top() + av.height() - fs.height()));
    }
    sheet->move(x, y);  // a window's position is that of its frame
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

// Ends the shown sheet or one still queued, running its completion with `code`. The completion may
// itself call begin_sheet or end_sheet, so all state is settled before it runs.
void Window::end_sheet(Window *sheet, int code) {
    if (!sheet) return;
    if (sheet != shown_sheet_) {
        auto it = std::find_if(sheet_queue_.begin(), sheet_queue_.end(),
                               [&](const PendingSheet &p) { return p.sheet == sheet; });
        if (it == sheet_queue_.end()) {
            zlog("DEV endSheet : window is not a sheet of this window");
            return;
        }
        // Moved out first, since the erase destroys the entry and the completion may change the
        // queue.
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
    // Checked anew: a sheet begun by the completion is already up and goes ahead of those queued.
    if (!shown_sheet_ && !sheet_queue_.empty()) {
        PendingSheet next = std::move(sheet_queue_.front());
        sheet_queue_.pop_front();
        show_sheet(std::move(next));
    }
    // The parent takes the activation back only when no further sheet has come up.
    if (!shown_sheet_) activateWindow();
}

void Window::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    apply_requested_frame();
    // Laid out before the delegate is told, so that it sees the content at its new size.
    layout_content();
    if (delegate_) delegate_->window_did_resize(this);
}

void Window::closeEvent(QCloseEvent *e) {
    if (sheet_parent_ && sheet_parent_->shown_sheet_ == this) {
        // A sheet's close button cancels it (not while a sheet of its own is up).
        e->ignore();
        if (!shown_sheet_) cancel_operation();
        return;
    }
    // The delegate is asked last, so it gets no question when the close button is disabled or a
    // sheet is up.
    if (!close_enabled_ || shown_sheet_ || (delegate_ && !delegate_->window_should_close(this))) {
        e->ignore();
        return;
    }
    if (delegate_) delegate_->window_will_close(this);
    e->accept();
}

// True while typed keys belong to an editor or to a view that takes them all; read-only fields do
// not count. The Qt checks look at the focus widget of the whole application, not just of this
// window.
bool Window::is_editing_text() const {
    View *fr = first_responder();
    if (auto *tf = dynamic_cast<TextField *>(fr); tf && tf->is_editable()) return true;
    if (fr && fr->takes_all_keys()) return true;
    QWidget *fw = QApplication::focusWidget();
    if (auto *le = qobject_cast<QLineEdit *>(fw); le && !le->isReadOnly()) return true;
    if (auto *te = qobject_cast<QTextEdit *>(fw); te && !te->isReadOnly()) return true;
    if (auto *pe = qobject_cast<QPlainTextEdit *>(fw); pe && !pe->isReadOnly()) return true;
    return false;
}

namespace {
// Lists a view before its subviews, and siblings from top to bottom, then left to right. Qt
// geometry is compared because its y grows downwards whether or not the superview is flipped.
// Views at the same position keep their subview order, and a hidden view is left out with
// everything in it.
void collect_key_loop(View *v, std::vector<View *> &out) {
    out.push_back(v);
    std::vector<View *> subs = v->subviews();
    std::stable_sort(subs.begin(), subs.end(), [](const View *a, const View *b) {
        const QRect ga = a->geometry(), gb = b->geometry();
        return ga.y() != gb.y() ? ga.y() < gb.y() : ga.x() < gb.x();
    });
    for (View *c : subs)
        if (!c->is_hidden()) collect_key_loop(c, out);
}

// Scrolls the clip views around `v` so that it shows.
void scroll_into_view(View *v) {
    View *inner = v;
    for (View *p = v->superview(); p; p = p->superview()) {
        auto *clip = dynamic_cast<ClipView *>(p);
        if (!clip || !clip->document_view()) continue;
        // A clip view's bounds start at its scroll offset, so `r` and `vis` can be compared
        // directly.
        const Rect r = inner->convert_rect_to_view(inner->bounds(), clip);
        const Rect vis = clip->bounds();
        Point o{vis.x, vis.y};
        // A view too wide to fit shows its left edge. Otherwise the clip scrolls just far enough:
        // with 0 to 200 visible, a view from 180 to 230 gives the offset 230 - 200 = 30.
        if (r.x < vis.x || r.width > vis.width) o.x = r.x;
        else if (r.max_x() > vis.max_x()) o.x = r.max_x() - vis.width;
        // Aligns the view's top edge with the top of the clip, which is the smallest y when
        // flipped and the largest when not.
        if (r.y < vis.y || r.height > vis.height) o.y = clip->is_flipped() ? r.y : r.max_y() - vis.height;
        else if (r.max_y() > vis.max_y()) o.y = r.max_y() - vis.height;
        if (o.x != vis.x || o.y != vis.y) clip->scroll_to_point(o);
        // Clip views further out then bring this clip view into sight, rather than the view inside
        // it.
        inner = clip;
    }
}
}  // namespace

// Offers the focus to the views in loop order, wrapping at the ends, until one takes it; false
// when none does.
bool Window::select_key_view(View *from, bool forward) {
    if (!content_) return false;
    std::vector<View *> loop;
    collect_key_loop(content_, loop);
    const auto n = int64_t(loop.size());
    int64_t at = std::find(loop.begin(), loop.end(), from) - loop.begin();
    if (at == n) at = forward ? -1 : n;  // gone from the loop: from its start (or end)
    // Every other view once, then `from` itself (the only field of a dialog).
    for (int64_t step = 1; step <= n; ++step) {
        View *v = loop[size_t(((at + (forward ? step : -step)) % n + n) % n)];
        // Entering a view may run code that deletes it, so it is scrolled to only if it still
        // exists.
        QPointer<View> alive(v);
        if (v->enter_from_key_loop()) {
            if (alive) scroll_into_view(v);
            return true;
        }
    }
    return false;
}

bool Window::window_key_down(const Event &e) { return delegate_ && delegate_->window_key_down(this, e); }

// Ends this window as a sheet with the cancel code; does nothing in a window that is not one.
void Window::cancel_operation() {
    if (sheet_parent_) sheet_parent_->end_sheet(this, modal_response::cancel);
}

void Window::keyPressEvent(QKeyEvent *e) {
    // No view has the focus: the window has the key.
    const Event ev = event_from_qt_key(*e, this);
    set_current_event(ev);
    if (window_key_down(ev)) e->accept();
    else QWidget::keyPressEvent(e);
}

void Window::moveEvent(QMoveEvent *e) {
    QWidget::moveEvent(e);
    apply_requested_frame();
}

void Window::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    // Done at each showing, as the native window may have been made anew, for instance after a
    // change of flags. Installing the same filter twice does not make it run twice.
    if (QWindow *h = windowHandle()) h->installEventFilter(this);
    apply_requested_frame();
}

bool Window::eventFilter(QObject *watched, QEvent *e) {
    // The manager's borders are known once the window is exposed or activated.
    if (watched == windowHandle() && (e->type() == QEvent::Expose || e->type() == QEvent::FocusIn))
        QMetaObject::invokeMethod(this, [this] { apply_requested_frame(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, e);
}

// Shows a minimised window again together with its sheets. It climbs to the outermost parent that
// has a native window, then follows the modal windows upwards from there.
void Window::restore_sheet_family() {
    // A window never shown has no native window, nor anything to show again.
    Window *root = this;
    while (root->sheet_parent_ && root->sheet_parent_->windowHandle()) root = root->sheet_parent_;
    // The root and the modal windows over it, ours and Qt's own dialogs, up to the one on top.
    std::vector<QWindow *> family{root->windowHandle()};
    while (QWindow *next = family.back() ? window_blocking(family.back()) : nullptr) {
        // Two application-modal windows block each other; without this check the walk would go
        // round for ever.
        if (std::find(family.begin(), family.end(), next) != family.end()) break;
        family.push_back(next);
    }
    for (QWindow *w : family) {
        if (!(w->windowStates() & Qt::WindowMinimized)) continue;
        // Through the widget when there is one, which then knows its state at once.
        QWidget *widget = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->windowHandle() == w) widget = t;
        if (widget) widget->showNormal();
        else w->showNormal();
    }
    // With nothing modal over the root, the activation is left as it is.
    if (family.size() > 1) {
        family.back()->raise();
        family.back()->requestActivate();
    }
}

void Window::changeEvent(QEvent *e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isMinimized() &&
        (sheet_parent_ || shown_sheet_ || (windowHandle() && window_blocking(windowHandle())))) {
        // A manager that offers minimise on a sheet whatever it is asked (openbox)
        // iconifies the sheet's parent with it, and without a task bar nothing brings
        // either back: a window and its sheets are never left minimised.
        QPointer<Window> self(this);
        QMetaObject::invokeMethod(
            this, [self] { if (self) self->restore_sheet_family(); }, Qt::QueuedConnection);
    }
    if (e->type() == QEvent::ActivationChange) apply_requested_frame();
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        // A window a sheet blocks (clicked by the user, activated by the window manager)
        // hands the focus on to the sheet: typed at the window, keys would go nowhere.
        if (windowHandle() && window_blocking(windowHandle())) {
            QPointer<Window> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    // By the time the queued call runs, the window may be gone or inactive, or the
                    // sheet closed, so everything is looked up again.
                    if (!self || !self->isActiveWindow()) return;
                    if (QWindow *sheet = window_blocking(self->windowHandle(), true)) {
                        sheet->raise();
                        sheet->requestActivate();
                    }
                },
                Qt::QueuedConnection);
            // The delegate is not told that the window became key, since the focus is going on to
            // the sheet.
            return;
        }
        if (delegate_) delegate_->window_did_become_key(this);
    }
}

bool Window::event(QEvent *e) {
    // The window has moved to another screen, whose pixel ratio may differ. Each layer in the
    // content's tree gets the new scale before its view is notified, so the view's handler already
    // finds it set.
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

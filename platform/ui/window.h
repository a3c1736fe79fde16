#pragma once
// Windows and sheets.
//
// A Window is a top-level widget holding one content view that fills it. Frames are in
// screen coordinates with the origin at the bottom left of the primary screen; the
// frame includes the title bar (and a menu bar), the content rectangle does not.
//
// Sheets are window-modal dialogs shown over their parent, never exec(): a sheet begun
// while the parent already shows one waits in the parent's queue; a sheet begun on a
// sheet shows at once. end_sheet(code) hides the sheet, runs its completion with the
// code (1 first button, 0 second, -1001 third), then shows the next queued sheet. A
// sheet is centred over its parent and kept on the parent's screen; its close button
// runs cancel_operation, as Escape does. A sheet has the size its owner gives it: the
// user cannot resize it (the window manager is told min == max, which is what takes the
// resize handles and the maximise button away). The window under a sheet passes its
// activation on to the sheet, and the keys typed at it run nothing, shortcuts included.
// A sheet asks for no minimise or maximise button; a manager that minimises it anyway
// (openbox, with its parent) gets both shown again.
//
// Under a window manager the borders are known only once the window is shown: a frame
// restored before is applied again when the manager reports them, so that the frame
// read back is the frame that was restored.
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

class QAction;
class QWindow;

namespace ui {

class MenuBar;

class Window;

namespace modal_response {
constexpr int ok = 1;
constexpr int cancel = 0;
constexpr int abort = -1001;
}  // namespace modal_response

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual void window_did_resize(Window *) {}
    virtual void window_will_close(Window *) {}
    virtual void window_did_become_key(Window *) {}
    // The close button: false keeps the window (the delegate may then ask, or quit).
    virtual bool window_should_close(Window *) { return true; }
    // A key no view of the window used; true when the delegate used it.
    virtual bool window_key_down(Window *, const Event &) { return false; }
};

class Window : public QWidget {
public:
    // `content_rect` in screen coordinates. The content view starts as a plain unflipped view.
    explicit Window(const Rect &content_rect, const std::string &title = "");
    ~Window() override;

    View *content_view() const { return content_; }
    // Replaces (and destroys) the content view; the new one is sized to the content.
    View *set_content_view(std::unique_ptr<View> v);
    template <class T>
    T *set_content(std::unique_ptr<T> v) {
        T *raw = v.get();
        set_content_view(std::move(v));
        return raw;
    }

    // The menu bar along the top of the client area, above the content view (which
    // keeps the rest); null takes it away.
    void set_menu_bar(std::unique_ptr<MenuBar> bar);
    MenuBar *menu_bar() const { return menu_bar_.get(); }
    int menu_bar_height() const;

    void set_title(const std::string &t);
    std::string title() const;

    // Screen geometry (bottom-left origin)
    Rect frame() const;
    Rect content_rect() const;
    void set_frame(const Rect &frame);
    // A frame saved earlier (frame()), set now and again once the window manager's
    // borders are known, so that a saved and restored frame stays the same.
    void restore_frame(const Rect &frame);
    // `frame` moved (and shrunk when larger) into the visible frame of the screen it
    // overlaps most, or of the primary screen when it overlaps none.
    static Rect frame_kept_on_screen(const Rect &frame);
    void set_content_size(Size s);
    void set_content_min_size(Size s);
    Size content_min_size() const { return min_size_; }
    // Off: the user cannot resize the window (its size changes only through set_frame and
    // set_content_size). Sheets are shown with it off.
    void set_resizable(bool on);
    bool is_resizable() const { return resizable_; }
    // Everything above the content: the title bar and a menu bar.
    double title_bar_height() const { return frame().height - content_rect().height; }
    // The visible frame of the window's screen (or the primary screen).
    Rect screen_visible_frame() const;
    Rect screen_frame() const;
    double backing_scale_factor() const;

    void make_key_and_order_front();
    void order_front() { make_key_and_order_front(); }
    void order_out();
    bool is_visible() const { return isVisible(); }
    // Closes the window (hides it; the owner destroys it).
    void close_window();
    // The close button: off means no close hint and a close request is refused.
    void set_close_button_enabled(bool on);
    bool close_button_enabled() const { return close_enabled_; }

    // First responder: the view with the keyboard focus, or nullptr. Setting nullptr
    // clears the focus, which ends text editing at once; but while a field reports the end
    // of its editing because the focus went to another view (focus_passing_to), that view
    // keeps the focus when it still takes it: the editing that ends is the field's.
    bool make_first_responder(View *v);
    View *first_responder() const;
    QWidget *focus_passing_to() const { return focus_passing_to_; }
    void set_focus_passing_to(QWidget *w) { focus_passing_to_ = w; }
    // True while text is being typed in this window: an editable first responder field, an
    // editable Qt text widget with the focus, or a first responder that takes every key
    // (keys that act on the window wait then).
    bool is_editing_text() const;
    // Tab and Shift+Tab: the next (or previous) view after `from` in the key loop that
    // takes the focus (View::enter_from_key_loop), scrolled into view. The loop is the
    // content's views in tree order, each view's subviews from the top down, then left to
    // right, hidden ones left out; it wraps round. False when no view took the focus.
    bool select_key_view(View *from, bool forward);

    // Sheets
    void begin_sheet(Window *sheet, std::function<void(int code)> completion);
    void end_sheet(Window *sheet, int code);
    // The sheet shown on this window (nullptr when none).
    Window *attached_sheet() const { return shown_sheet_; }
    // The window this sheet is attached to (nullptr for a free window or a queued sheet).
    Window *sheet_parent() const { return sheet_parent_; }
    size_t queued_sheet_count() const { return sheet_queue_.size(); }

    // A key no view used (the root of the view chain hands it here). The base gives it
    // to the delegate.
    virtual bool window_key_down(const Event &e);
    // Escape and the close button of a sheet: ends it with the cancel code.
    virtual void cancel_operation();

    void set_window_delegate(WindowDelegate *d) { delegate_ = d; }
    WindowDelegate *window_delegate() const { return delegate_; }

    // Every window alive, in creation order.
    static std::vector<Window *> all_windows();
    // The shown modal window that keeps input from `w` (a sheet on it, or a window-modal
    // or application-modal dialog over it), or null. `topmost`: the last of the chain
    // (a sheet's own sheet), the one that takes the keys.
    static QWindow *window_blocking(QWindow *w, bool topmost = false);
    // An action whose keys work in every window (given to those alive and those to come).
    static void add_application_action(QAction *action);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    struct PendingSheet {
        Window *sheet;
        std::function<void(int)> completion;
    };
    void show_sheet(PendingSheet s);
    void layout_content();
    QMargins frame_margins() const;
    // Sets the frame again when the borders differ from those it was set with.
    void apply_requested_frame();
    // Runs a geometry change with the size limits of a window that is not resizable
    // lifted, then fixes them at the new size.
    void change_geometry(const std::function<void()> &change);
    void apply_size_limits();
    // Shows this window's root window and the sheets on it again (none minimised), the
    // sheet on top active.
    void restore_sheet_family();

    View *content_ = nullptr;
    std::unique_ptr<MenuBar> menu_bar_;
    Size min_size_;
    bool close_enabled_ = true;
    bool resizable_ = true;
    WindowDelegate *delegate_ = nullptr;
    Window *shown_sheet_ = nullptr;
    std::function<void(int)> shown_completion_;
    Window *sheet_parent_ = nullptr;
    std::deque<PendingSheet> sheet_queue_;
    QPointer<QWidget> focus_passing_to_;
    std::optional<Rect> requested_frame_;
    QMargins requested_margins_;
};

// Screen coordinates: Qt's global top-left pixels to the bottom-left model and back.
Rect screen_rect_from_qt(const QRect &r);
QRect qt_rect_from_screen(const Rect &r);

}  // namespace ui

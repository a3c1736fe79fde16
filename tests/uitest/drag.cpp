/*
 * Builds Qt drag events by hand and sends them to the native window holding a view, so that Qt
 * routes them to the drop target. Each sender first finds the window, then converts the view's
 * point to window coordinates, and reads the answer from the event once delivery returns. The
 * recorder covers the other direction, catching the drags that views start.
 */
#include "uitest/drag.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>

#include "platform/ui/window.h"

namespace uitest {

namespace {

// A null view, a view outside a window or a window without a native handle fails the test without
// stopping it, so callers must handle the null result.
QWindow *window_of(ui::View *v) {
    ui::Window *w = v ? v->window() : nullptr;
    if (!w || !w->windowHandle()) {
        ADD_FAILURE() << "the view is not in a shown window";
        return nullptr;
    }
    return w->windowHandle();
}

// Call only after window_of() has succeeded, since the window is used unchecked. The y axis is
// flipped: in a window 300 high, 280.5 becomes 19.5, then 19. Flooring first keeps a later
// toPoint() from rounding up to 20.
QPointF window_point(ui::View *v, ui::Point p) {
    ui::Point wp = v->convert_point_to_view(p, nullptr);
    return QPointF(std::floor(wp.x), std::floor(v->window()->height() - wp.y));
}

}  // namespace

std::unique_ptr<QMimeData> mime_with(const std::string &type, const std::string &data) {
    auto m = std::make_unique<QMimeData>();
    m->setData(QString::fromStdString(type), QByteArray::fromStdString(data));
    return m;
}

std::unique_ptr<QMimeData> mime_with_files(const std::vector<std::string> &paths) {
    auto m = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto &p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    m->setUrls(urls);
    return m;
}

bool drag_enter(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions) {
    QWindow *qw = window_of(v);
    if (!qw) return false;
    // The event only borrows `data`, which must live until delivery ends. sendEvent() is
    // synchronous, so an event on the stack is enough.
    QDragEnterEvent e(window_point(v, p).toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &e);
    return e.isAccepted();
}

bool drag_move(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions) {
    QWindow *qw = window_of(v);
    if (!qw) return false;
    QDragMoveEvent e(window_point(v, p).toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &e);
    return e.isAccepted();
}

bool drag_over(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions) {
    // The enter's answer is dropped; the result is that of the move.
    drag_enter(v, p, data, actions);
    return drag_move(v, p, data, actions);
}

void drag_leave(ui::View *v) {
    QWindow *qw = window_of(v);
    if (!qw) return;
    QDragLeaveEvent e;
    QApplication::sendEvent(qw, &e);
}

bool drop(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions) {
    QWindow *qw = window_of(v);
    if (!qw) return false;
    QDropEvent e(window_point(v, p), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &e);
    return e.isAccepted();
}

// The starter captures this recorder, so the recorder must stay in place while installed.
// Returning `answer` at once ends the drag without a real drag loop.
DragRecorder::DragRecorder() {
    ui::set_drag_starter([this](ui::View *source, const QMimeData &data, uint64_t mask) {
        Started s;
        s.source = source;
        s.operation_mask = mask;
        // The bytes are copied by format, so tests can inspect them after the drag is over.
        for (const QString &f : data.formats()) s.data[f.toStdString()] = data.data(f);
        started.push_back(std::move(s));
        return answer;
    });
}

// Removes the starter, which would otherwise keep pointing to a destroyed recorder. It clears
// whichever one is installed, so use one recorder at a time.
DragRecorder::~DragRecorder() { ui::set_drag_starter({}); }

}  // namespace uitest

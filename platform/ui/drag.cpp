/*
 * Connects Qt drag and drop with the program's views in both directions. For incoming drags,
 * register_for_dragged_types puts an event filter on a view, which turns Qt's events into calls on
 * a DraggingDestination. For outgoing drags, begin_dragging_session runs a QDrag, or an installed
 * starter in its place, and reports the resulting operation. The left mouse-down point is one
 * value shared by all views, and must be stored before is_past_drag_distance can measure from it.
 */
#include "platform/ui/drag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <cmath>

#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

Qt::DropActions qt_actions(uint64_t mask) {
    Qt::DropActions a;
    if (mask & drag_operation::copy) a |= Qt::CopyAction;
    // Qt has no generic action, so generic travels as a move. On the way back operations() sets
    // both bits, since the two can no longer be told apart.
    if (mask & (drag_operation::move | drag_operation::generic)) a |= Qt::MoveAction;
    if (mask & drag_operation::link) a |= Qt::LinkAction;
    return a;
}

uint64_t operations(Qt::DropActions a) {
    uint64_t m = 0;
    if (a & Qt::CopyAction) m |= drag_operation::copy;
    if (a & Qt::MoveAction) m |= drag_operation::move | drag_operation::generic;
    if (a & Qt::LinkAction) m |= drag_operation::link;
    return m;
}

// Picks one action in the order move, copy, link, skipping those the source does not offer. A mask
// of copy and move against a source that only copies gives CopyAction; nothing in common gives
// IgnoreAction.
Qt::DropAction qt_action(uint64_t op, Qt::DropActions possible) {
    if ((op & (drag_operation::move | drag_operation::generic)) && (possible & Qt::MoveAction)) return Qt::MoveAction;
    if ((op & drag_operation::copy) && (possible & Qt::CopyAction)) return Qt::CopyAction;
    if ((op & drag_operation::link) && (possible & Qt::LinkAction)) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Watches the drag events of one view and speaks to its destination.
class DropFilter : public QObject {
public:
    // The filter is a child of the view and is deleted with it. The destination is a plain pointer
    // that is not owned, so it must stay alive while registered.
    DropFilter(View *view, std::vector<std::string> types, DraggingDestination *dest)
        : QObject(view), types_(std::move(types)), view_(view), dest_(dest) {}
    std::vector<std::string> types_;

    bool eventFilter(QObject *obj, QEvent *e) override {
        if (obj != view_) return false;
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto *de = static_cast<QDragMoveEvent *>(e);
            if (!carries_registered_type(de->mimeData())) {
                de->ignore();
                return true;
            }
            DraggingInfo info = info_for(de->position(), de->mimeData(), de->possibleActions());
            uint64_t op = e->type() == QEvent::DragEnter ? dest_->dragging_entered(info) : dest_->dragging_updated(info);
            accept(de, op);
            // Set even if the destination refused the operation, so that it still hears when the
            // drag leaves.
            inside_ = true;
            last_ = info;
            return true;
        }
        case QEvent::DragLeave:
            if (inside_) {
                inside_ = false;
                // A leave event carries no position or data, so the last known state is sent. Its
                // pasteboard is cleared because that pointer was only good for the earlier event.
                DraggingInfo info = last_;
                info.pasteboard = nullptr;
                dest_->dragging_exited(info);
            }
            return true;
        case QEvent::Drop: {
            auto *de = static_cast<QDropEvent *>(e);
            // A drop ends the drag without a leave event, so the state is reset here, whatever the
            // outcome.
            inside_ = false;
            if (!carries_registered_type(de->mimeData())) {
                de->ignore();
                return true;
            }
            DraggingInfo info = info_for(de->position(), de->mimeData(), de->possibleActions());
            if (dest_->perform_drag_operation(info)) {
                Qt::DropAction a = qt_action(drag_operation::every, de->possibleActions());
                de->setDropAction(a == Qt::IgnoreAction ? de->proposedAction() : a);
                de->accept();
            } else {
                de->ignore();
            }
            // Also sent after a refused drop, but not for a drop without a registered type, which
            // has returned above.
            dest_->dragging_ended(info);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool carries_registered_type(const QMimeData *m) const {
        if (!m) return false;
        for (const auto &t : types_)
            if (m->hasFormat(QString::fromStdString(t))) return true;
        return false;
    }
    DraggingInfo info_for(QPointF pos, const QMimeData *m, Qt::DropActions actions) const {
        DraggingInfo info;
        // Qt gives the position relative to the view; it is first put into the view's own
        // coordinates and then, with a null target, into the window's.
        info.location_in_window = view_->convert_point_to_view(view_->point_from_qt(pos), nullptr);
        info.pasteboard = m;
        info.source_operation_mask = operations(actions);
        return info;
    }
    static void accept(QDragMoveEvent *de, uint64_t op) {
        Qt::DropAction a = qt_action(op, de->possibleActions());
        if (a == Qt::IgnoreAction) {
            de->ignore();
            return;
        }
        de->setDropAction(a);
        de->accept();
    }

    View *view_;
    DraggingDestination *dest_;
    bool inside_ = false;
    DraggingInfo last_;
};

// (No meta-object of its own: found by its C++ type among the view's children.)
DropFilter *filter_of(const View *view) {
    for (QObject *c : view->children())
        if (auto *f = dynamic_cast<DropFilter *>(c)) return f;
    return nullptr;
}

DragStarter &starter() {
    static DragStarter s;
    return s;
}

}  // namespace

std::string bundle_identifier() { return "org.zelqa.ZelqaHAPEncoder"; }

std::string private_drag_type(const std::string &name) { return bundle_identifier() + "." + name; }

std::optional<QByteArray> DraggingInfo::data_for_type(const std::string &type) const {
    QString t = QString::fromStdString(type);
    // An empty optional means that the type is absent; a type that is present with no bytes gives
    // an empty array instead.
    if (!pasteboard || !pasteboard->hasFormat(t)) return std::nullopt;
    return pasteboard->data(t);
}

std::vector<std::string> DraggingInfo::file_paths() const {
    std::vector<std::string> paths;
    if (!pasteboard || !pasteboard->hasUrls()) return paths;
    // Web addresses are skipped, so the list can be empty even though the pasteboard has URLs.
    for (const QUrl &u : pasteboard->urls())
        if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
    return paths;
}

void register_for_dragged_types(View *view, const std::vector<std::string> &types, DraggingDestination *destination) {
    if (!view) return;
    // A view has at most one filter: registering again replaces the types and the destination, and
    // an empty list or null destination only unregisters.
    if (DropFilter *old = filter_of(view)) {
        view->removeEventFilter(old);
        delete old;
    }
    if (types.empty() || !destination) {
        view->setAcceptDrops(false);
        return;
    }
    auto *f = new DropFilter(view, types, destination);
    view->installEventFilter(f);
    view->setAcceptDrops(true);
}

std::vector<std::string> registered_dragged_types(const View *view) {
    if (DropFilter *f = view ? filter_of(view) : nullptr) return f->types_;
    return {};
}

void begin_dragging_session(View *source, std::unique_ptr<QMimeData> data, uint64_t operation_mask,
                            std::function<void(uint64_t)> done) {
    // With a null source or null data no drag starts and `done` is not called.
    if (!source || !data) return;
    uint64_t op;
    if (starter()) {
        // The starter only borrows the data, which is freed when this function returns.
        op = starter()(source, *data, operation_mask);
    } else {
        // exec() runs an event loop until the drag ends, and the view may be destroyed meanwhile.
        // In that case the function returns without calling `done`.
        QPointer<View> guard(source);
        auto *drag = new QDrag(source);
        // QDrag takes ownership of the data, hence the release().
        drag->setMimeData(data.release());
        Qt::DropActions actions = qt_actions(operation_mask);
        Qt::DropAction result = drag->exec(actions, actions & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction);
        // A completed move is reported with both the move and generic bits, so callers should test
        // bits, not compare for equality.
        op = result == Qt::IgnoreAction ? drag_operation::none : operations(result);
        if (!guard) return;
    }
    if (done) done(op);
}

namespace {
Point &left_down() {
    static Point p;
    return p;
}
}  // namespace

void set_left_mouse_down_location(Point location_in_window) { left_down() = location_in_window; }
Point left_mouse_down_location() { return left_down(); }

bool is_past_drag_distance(Point location_in_window) {
    const Point d = left_down();
    // Adds the horizontal and vertical distances: if Qt's drag distance is 10, moving 6 across and
    // 4 down is just enough.
    return std::abs(location_in_window.x - d.x) + std::abs(location_in_window.y - d.y) >=
           QApplication::startDragDistance();
}

// Passing an empty function brings back the real QDrag path.
void set_drag_starter(DragStarter s) { starter() = std::move(s); }

}  // namespace ui

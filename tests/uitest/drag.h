#pragma once
// Drags in tests: synthetic drag events with their own QMimeData sent to a view's
// QWindow (so Qt finds the drop target as it would), and a recorder standing in for
// QDrag::exec when a view starts a drag.
//
//   uitest::DragRecorder drags;                        // views' drags are recorded
//   uitest::drag_over(list, {20, 30}, *mime);          // enter + move
//   uitest::drop(list, {20, 30}, *mime);
//   uitest::drag_leave(list);                          // left, or Escape over it
#include <QByteArray>
#include <QMimeData>
#include <Qt>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/drag.h"
#include "platform/ui/view.h"

namespace uitest {

constexpr Qt::DropActions kAllDropActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

std::unique_ptr<QMimeData> mime_with(const std::string &type, const std::string &data);
std::unique_ptr<QMimeData> mime_with_files(const std::vector<std::string> &paths);

// Each returns whether the target accepted the event. `p` is in the view's coordinates.
bool drag_enter(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions = kAllDropActions);
bool drag_move(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions = kAllDropActions);
// Enter, then move to the same point (as the platform does).
bool drag_over(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions = kAllDropActions);
void drag_leave(ui::View *v);
bool drop(ui::View *v, ui::Point p, const QMimeData &data, Qt::DropActions actions = kAllDropActions);

class DragRecorder {
public:
    struct Started {
        ui::View *source = nullptr;
        std::map<std::string, QByteArray> data;  // by MIME type
        uint64_t operation_mask = 0;
    };
    DragRecorder();
    ~DragRecorder();
    DragRecorder(const DragRecorder &) = delete;
    DragRecorder &operator=(const DragRecorder &) = delete;

    std::vector<Started> started;
    uint64_t answer = ui::drag_operation::none;  // the operation the drags end with
};

}  // namespace uitest

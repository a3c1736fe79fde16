#pragma once
// Drag and drop on QDrag and QMimeData, in the platform's terms.
//
// A destination view registers the types it takes; it then hears a drag entering it,
// moving over it, leaving it (also when the drag is cancelled over it), and a drop
// performed on it, followed by the end of the drag. A source starts a session with its
// data; the session runs QDrag::exec unless a starter is installed (tests record the
// drag instead, and send drag events with their own QMimeData to the window).
// Files come as "text/uri-list"; private types are the application's own MIME formats.
#include <QMimeData>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace ui {

class View;

namespace drag_operation {
constexpr uint64_t none = 0;
constexpr uint64_t copy = 1;
constexpr uint64_t link = 2;
constexpr uint64_t generic = 4;
constexpr uint64_t move = 16;
constexpr uint64_t every = ~uint64_t(0);
}  // namespace drag_operation

// The application's identifier, the prefix of its private drag types.
std::string bundle_identifier();
// "<bundle identifier>.<name>"
std::string private_drag_type(const std::string &name);
// The MIME type of file drags.
inline const char *file_url_drag_type() { return "text/uri-list"; }

struct DraggingInfo {
    Point location_in_window;  // bottom-left origin of the window's content
    const QMimeData *pasteboard = nullptr;
    uint64_t source_operation_mask = drag_operation::every;
    // The data of `type`, or nullopt when the drag does not carry it.
    std::optional<QByteArray> data_for_type(const std::string &type) const;
    // Local paths of the dragged files (file URLs only).
    std::vector<std::string> file_paths() const;
};

class DraggingDestination {
public:
    virtual ~DraggingDestination() = default;
    // The operation the view would do; none refuses the drag.
    virtual uint64_t dragging_entered(const DraggingInfo &info) = 0;
    virtual uint64_t dragging_updated(const DraggingInfo &info) { return dragging_entered(info); }
    // The drag left the view, or was cancelled over it.
    virtual void dragging_exited(const DraggingInfo &info) { (void)info; }
    // The drop on the view: true when it was taken.
    virtual bool perform_drag_operation(const DraggingInfo &info) = 0;
    // After a drop on the view.
    virtual void dragging_ended(const DraggingInfo &info) { (void)info; }
};

// Makes `view` a drop target for `types`; `destination` (usually the view) must live as
// long as the view. An empty list unregisters.
void register_for_dragged_types(View *view, const std::vector<std::string> &types, DraggingDestination *destination);
std::vector<std::string> registered_dragged_types(const View *view);

// Starts a drag of `data` from `source`; `done` hears the operation it ended with (none
// when cancelled or refused).
void begin_dragging_session(View *source, std::unique_ptr<QMimeData> data, uint64_t operation_mask,
                            std::function<void(uint64_t operation)> done = {});

// The window location of the last left press; views record it as they get the press.
void set_left_mouse_down_location(Point location_in_window);
Point left_mouse_down_location();
// Whether the pointer has moved from the last left press by the platform's drag distance
// (QApplication::startDragDistance, measured as Qt's own views do): a smaller move is
// part of a click, not a drag.
bool is_past_drag_distance(Point location_in_window);

// Replaces QDrag::exec (tests): the starter gets the data and answers the operation.
using DragStarter = std::function<uint64_t(View *source, const QMimeData &data, uint64_t operation_mask)>;
void set_drag_starter(DragStarter starter);

}  // namespace ui

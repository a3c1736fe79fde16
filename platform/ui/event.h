#pragma once
// Input events in the platform's model: AppKit's event types, modifier flags and key
// codes, locations in window coordinates (origin at the bottom left of the content).
#include <QPointF>
#include <Qt>

#include "platform/ui/geometry.h"
#include <cstdint>
#include <string>

class QInputEvent;
class QKeyEvent;
class QWidget;

namespace ui {

class Window;

enum class EventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
    Magnify = 30,
};

// Device-independent modifier bits; the low 16 bits carry device-dependent bits.
namespace modifier {
constexpr uint64_t caps_lock = 0x10000;
constexpr uint64_t shift = 0x20000;
constexpr uint64_t control = 0x40000;  // Qt's Meta
constexpr uint64_t option = 0x80000;   // Qt's Alt
constexpr uint64_t command = 0x100000; // Qt's Ctrl
constexpr uint64_t numeric_pad = 0x200000;
constexpr uint64_t device_independent_mask = 0xFFFF0000;
}  // namespace modifier

// Scroll and gesture phases (NSEventPhase bits).
enum class EventPhase : int { None = 0, Began = 1, Stationary = 2, Changed = 4, Ended = 8, Cancelled = 16 };

struct Event {
    EventType type = EventType::LeftMouseDown;
    uint64_t modifier_flags = 0;
    Point location_in_window;  // bottom-left origin of the window's content
    Window *window = nullptr;
    int click_count = 0;
    double timestamp = 0;  // main-queue clock, seconds

    // Keys
    uint16_t key_code = 0;  // Mac virtual key code
    std::string characters;
    std::string characters_ignoring_modifiers;
    bool is_a_repeat = false;

    // Scroll wheel and magnify gesture
    double scrolling_delta_x = 0, scrolling_delta_y = 0;
    bool has_precise_scrolling_deltas = false;  // pixel deltas (touchpad)
    EventPhase phase = EventPhase::None;
    double magnification = 0;

    // The modifiers with only the device-independent bits.
    uint64_t device_independent_modifiers() const { return modifier_flags & modifier::device_independent_mask; }
};

// Modifier flags of a Qt event: the device-independent bits plus left-side device bits.
uint64_t modifier_flags_from_qt(Qt::KeyboardModifiers mods);
// Mac key code from a Linux evdev key code (0 when unknown).
uint16_t mac_key_code_from_evdev(uint32_t evdev_code);
// Mac key code from a Qt key (for synthetic events whose scan code is 0).
uint16_t mac_key_code_from_qt_key(int qt_key);
// Mac key code of a Qt key event: from its scan code when it has one (X11 scan codes
// are evdev codes plus 8), else from its Qt key.
uint16_t mac_key_code(const QKeyEvent &e);
// Modifier keys alone (Shift, Control, Alt, Meta, Caps Lock, ...).
bool is_modifier_key(int qt_key);

// Builds the platform event of a Qt key event for `window` (may be null).
Event event_from_qt_key(const QKeyEvent &e, Window *window);

// The application's current event: the one being dispatched, else the last one
// dispatched (controls read its modifiers when a report has no event).
const Event &current_event();
void set_current_event(const Event &e);

// The pointer position in screen coordinates (bottom-left origin of the primary
// screen), NSEvent.mouseLocation. Tests set it; otherwise it follows QCursor.
Point mouse_location();
void set_mouse_location_for_tests(const Point *p);  // nullptr: follow the real pointer

}  // namespace ui

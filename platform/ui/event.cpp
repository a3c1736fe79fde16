/*
 * Turns Qt key events into the platform's own events, with AppKit modifier bits and Mac key codes,
 * and keeps the current event and the pointer position. A key event gets its key code from the
 * hardware scan code through one table, and falls back to a second table keyed by Qt key when the
 * scan code gives nothing. The current event and the test pointer position are plain process-wide
 * variables without locking, so whoever dispatches an event has to set it before handlers read it.
 */
#include "platform/ui/event.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "platform/core/main_queue.h"

namespace ui {

// Each modifier adds its device-independent bit and a low device bit, except the keypad, which has
// no device bit. Shift with Ctrl gives 0x20002 | 0x100008 = 0x12000A. Caps Lock is not reported,
// since Qt's keyboard modifiers have no bit for it.
uint64_t modifier_flags_from_qt(Qt::KeyboardModifiers mods) {
    // Device bits as AppKit gives them for the left-hand keys.
    uint64_t f = 0;
    if (mods & Qt::ShiftModifier) f |= modifier::shift | 0x2;
    if (mods & Qt::MetaModifier) f |= modifier::control | 0x1;
    if (mods & Qt::AltModifier) f |= modifier::option | 0x20;
    if (mods & Qt::ControlModifier) f |= modifier::command | 0x8;
    if (mods & Qt::KeypadModifier) f |= modifier::numeric_pad;
    return f;
}

namespace {

// Mac virtual key codes (kVK_*) by Linux evdev code (input-event-codes.h).
struct EvdevKey {
    uint16_t evdev, mac;
};
constexpr EvdevKey kEvdev[] = {
    {1, 53},    // Esc
    {2, 18},    {3, 19},   {4, 20},   {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},  {10, 25}, {11, 29},  // 1..0
    {12, 27},   // minus
    {13, 24},   // equal
    {14, 51},   // backspace = Delete
    {15, 48},   // tab
    {16, 12},   {17, 13},  {18, 14},  {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35},  // q..p
    {26, 33},   // [
    {27, 30},   // ]
    {28, 36},   // return
    {29, 59},   // left ctrl = Control
    {30, 0},    {31, 1},   {32, 2},   {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40}, {38, 37},  // a..l
    {39, 41},   // ;
    {40, 39},   // '
    {41, 50},   // `
    {42, 56},   // left shift
    {43, 42},   // backslash
    {44, 6},    {45, 7},   {46, 8},   {47, 9},  {48, 11}, {49, 45}, {50, 46},  // z..m
    {51, 43},   // ,
    {52, 47},   // .
    {53, 44},   // /
    {54, 60},   // right shift
    {55, 67},   // keypad *
    {56, 58},   // left alt = Option
    {57, 49},   // space
    {58, 57},   // caps lock
    {59, 122},  {60, 120}, {61, 99},  {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109},  // F1..F10
    {71, 89},   {72, 91},  {73, 92},  {74, 78}, {75, 86}, {76, 87}, {77, 88}, {78, 69}, {79, 83}, {80, 84},
    {81, 85},   {82, 82},  {83, 65},  // keypad 7 8 9 - 4 5 6 + 1 2 3 0 .
    {87, 103},  {88, 111},  // F11, F12
    {96, 76},   // keypad enter
    {97, 62},   // right ctrl
    {98, 75},   // keypad /
    {100, 61},  // right alt
    {102, 115}, // home
    {103, 126}, // up
    {104, 116}, // page up
    {105, 123}, // left
    {106, 124}, // right
    {107, 119}, // end
    {108, 125}, // down
    {109, 121}, // page down
    {110, 114}, // insert = Help
    {111, 117}, // delete = Forward Delete
    {117, 81},  // keypad =
    {125, 55},  // left meta = Command
    {126, 54},  // right meta
};

struct QtKey {
    int key;
    uint16_t mac;
};
// Left and right keys share one Qt key, so this table answers with the left-hand code, such as 56
// for either Shift. Backtab repeats Tab's 48 because Qt reports Shift+Tab as a key of its own.
constexpr QtKey kQtKeys[] = {
    {Qt::Key_A, 0},       {Qt::Key_S, 1},         {Qt::Key_D, 2},        {Qt::Key_F, 3},         {Qt::Key_H, 4},
    {Qt::Key_G, 5},       {Qt::Key_Z, 6},         {Qt::Key_X, 7},        {Qt::Key_C, 8},         {Qt::Key_V, 9},
    {Qt::Key_B, 11},      {Qt::Key_Q, 12},        {Qt::Key_W, 13},       {Qt::Key_E, 14},        {Qt::Key_R, 15},
    {Qt::Key_Y, 16},      {Qt::Key_T, 17},        {Qt::Key_1, 18},       {Qt::Key_2, 19},        {Qt::Key_3, 20},
    {Qt::Key_4, 21},      {Qt::Key_6, 22},        {Qt::Key_5, 23},       {Qt::Key_Equal, 24},    {Qt::Key_9, 25},
    {Qt::Key_7, 26},      {Qt::Key_Minus, 27},    {Qt::Key_8, 28},       {Qt::Key_0, 29},        {Qt::Key_BracketRight, 30},
    {Qt::Key_O, 31},      {Qt::Key_U, 32},        {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34},    {Qt::Key_P, 35},
    {Qt::Key_Return, 36}, {Qt::Key_L, 37},        {Qt::Key_J, 38},       {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40},
    {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44},   {Qt::Key_N, 45},
    {Qt::Key_M, 46},      {Qt::Key_Period, 47},   {Qt::Key_Tab, 48},     {Qt::Key_Backtab, 48},  {Qt::Key_Space, 49},
    {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_Control, 55}, {Qt::Key_Shift, 56},
    {Qt::Key_CapsLock, 57}, {Qt::Key_Alt, 58},    {Qt::Key_Meta, 59},    {Qt::Key_Enter, 76},    {Qt::Key_F5, 96},
    {Qt::Key_F6, 97},     {Qt::Key_F7, 98},       {Qt::Key_F3, 99},      {Qt::Key_F8, 100},      {Qt::Key_F9, 101},
    {Qt::Key_F11, 103},   {Qt::Key_F10, 109},     {Qt::Key_F12, 111},    {Qt::Key_Insert, 114},  {Qt::Key_Home, 115},
    {Qt::Key_PageUp, 116}, {Qt::Key_Delete, 117}, {Qt::Key_F4, 118},     {Qt::Key_End, 119},     {Qt::Key_F2, 120},
    {Qt::Key_PageDown, 121}, {Qt::Key_F1, 122},   {Qt::Key_Left, 123},   {Qt::Key_Right, 124},   {Qt::Key_Down, 125},
    {Qt::Key_Up, 126},
};

Event g_current;
bool g_mouse_set = false;
Point g_mouse;

}  // namespace

uint16_t mac_key_code_from_evdev(uint32_t evdev_code) {
    for (const EvdevKey &k : kEvdev)
        if (k.evdev == evdev_code) return k.mac;
    // Zero is also the real code of the A key (evdev 30), so a caller has to look at its input to
    // tell "unknown" from A.
    return 0;
}

uint16_t mac_key_code_from_qt_key(int qt_key) {
    for (const QtKey &k : kQtKeys)
        if (k.key == qt_key) return k.mac;
    return 0;
}

// Scan code 24 is evdev 16 and gives 12, the Q key. Scan code 38 is evdev 30 and gives a genuine
// 0. A scan code the table lacks falls through to the Qt key.
uint16_t mac_key_code(const QKeyEvent &e) {
    // X11 key codes are evdev codes plus 8; a synthetic event has none.
    quint32 scan = e.nativeScanCode();
    // The scan code is unsigned: without this test, values below 8 would wrap to huge numbers in
    // the subtraction.
    if (scan > 8) {
        uint16_t c = mac_key_code_from_evdev(scan - 8);
        if (c != 0 || scan - 8 == 30) return c;  // 30 is A, whose Mac code is 0
    }
    return mac_key_code_from_qt_key(e.key());
}

// Asks about the key itself, not about modifiers held during another key's event.
bool is_modifier_key(int k) {
    switch (k) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Any event type but KeyRelease becomes KeyDown. The location, click count and scroll fields keep
// their defaults.
Event event_from_qt_key(const QKeyEvent &e, Window *window) {
    Event ev;
    ev.type = e.type() == QEvent::KeyRelease ? EventType::KeyUp : EventType::KeyDown;
    ev.modifier_flags = modifier_flags_from_qt(e.modifiers());
    ev.window = window;
    ev.key_code = mac_key_code(e);
    ev.characters = e.text().toStdString();
    QString plain = e.text();
    // With Ctrl held, Qt's text for a letter may be a control character, and with Shift it is a
    // capital, so letters are rebuilt from the key: Key_C is 2 past Key_A and gives "c". Other
    // keys keep Qt's text, so Shift still shows in their characters.
    if (e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) plain = QString(QChar('a' + (e.key() - Qt::Key_A)));
    ev.characters_ignoring_modifiers = plain.toStdString();
    ev.is_a_repeat = e.isAutoRepeat();
    // This is the time of the conversion on the main-queue clock, not Qt's own event timestamp, so
    // it can be compared with other main-queue times.
    ev.timestamp = main_queue::now();
    return ev;
}

// The reference is to the shared variable, so its contents change with the next set_current_event;
// copy the event to keep it.
const Event &current_event() { return g_current; }
void set_current_event(const Event &e) { g_current = e; }

Point mouse_location() {
    if (g_mouse_set) return g_mouse;
    QPoint p = QCursor::pos();
    QScreen *s = QGuiApplication::primaryScreen();
    double h = s ? s->geometry().height() : 0;
    // Qt counts y down from the top: on a screen 1080 high, a cursor at y 100 is reported as 980.
    return {double(p.x()), h - p.y()};
}

// The point is copied, so the caller's variable need not outlive the call.
void set_mouse_location_for_tests(const Point *p) {
    g_mouse_set = p != nullptr;
    if (p) g_mouse = *p;
}

}  // namespace ui

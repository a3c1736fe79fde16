#pragma once
// What the toolkit's controls share: the selector-and-object report, fonts by face with
// their failure log, the press animation, and the modifier mask of reports.
#include <QFont>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"

namespace toolkit {

// A selector performed on a callback object: the object is only kept alive (strong
// reference); the selector is the call. Both are needed for a report.
using Selector = std::function<void()>;
using CallbackObject = std::shared_ptr<void>;

// The modifiers a click reports: the device-independent bits only.
inline uint64_t report_modifiers(uint64_t flags) { return flags & ui::modifier::device_independent_mask; }

// A bundle face at `size`, or nullopt after logging "Can't create font : FACE (for size : SIZE".
std::optional<QFont> font_or_log(const std::string &face, double size);

// Height of one line of `text` in `font` (0 for no text).
double text_height(const QFont &font, const std::string &text);
double text_width(const QFont &font, const std::string &text);

// Scale 0.9 about the centre of `bounds`, as the buttons shrink when pressed.
ui::Transform press_transform(const ui::Rect &bounds);
// The 0.15 s press animation (identity, press, identity) under the key "transform".
void add_press_animation(ui::Layer *root, const ui::Rect &bounds);

// Views that lay their content out again after their frame changed.
class Resizable {
public:
    virtual ~Resizable() = default;
    virtual void resize_view() = 0;
};

// Posts "setTooltipNotif" (or its sub-menu form) on the default notification centre;
// an empty optional posts no object.
void post_tooltip_notification(const std::string &name, const std::optional<std::string> &text);

}  // namespace toolkit

#include "ui/toolkit/toolkit.h"

#include <QFontMetricsF>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/ui/resources.h"

namespace toolkit {

std::optional<QFont> font_or_log(const std::string &face, double size) {
    auto f = ui::resources::font(face, size);
    if (!f) zlog("Can't create font : %s (for size : %f", face.c_str(), size);
    return f;
}

double text_height(const QFont &font, const std::string &text) {
    if (text.empty()) return 0;
    return QFontMetricsF(font).height();
}

double text_width(const QFont &font, const std::string &text) {
    return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
}

ui::Transform press_transform(const ui::Rect &bounds) {
    // translate(w/2, h/2), scale 0.9, translate back.
    return ui::Transform::translation(-bounds.width / 2, -bounds.height / 2)
        .then(ui::Transform::scale(0.9, 0.9))
        .then(ui::Transform::translation(bounds.width / 2, bounds.height / 2));
}

void add_press_animation(ui::Layer *root, const ui::Rect &bounds) {
    if (!root) return;
    root->add_animation(ui::Animation::keyframes("transform", {ui::Transform{}, press_transform(bounds), ui::Transform{}},
                                                 {0, 0.5, 1}, 0.15),
                        "transform");
}

void post_tooltip_notification(const std::string &name, const std::optional<std::string> &text) {
    if (text) NotificationCenter::default_center().post(name, *text);
    else NotificationCenter::default_center().post(name);
}

}  // namespace toolkit

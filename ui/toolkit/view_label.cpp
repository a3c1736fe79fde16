/*
 * Draws a text in a font and color picked by a type number, and turns clicks and hovering into
 * delegate calls, selectors and tooltip notifications. For drawing, title_rect centers the text
 * vertically, displayed_text shortens a single line to that width, and draw_rect paints the
 * result. A wrapping label goes through lay_out_lines both to be measured and to be drawn, so the
 * two agree. The rectangle and the shortened text are worked out anew on each draw. Selectors run
 * on the next pass, while a delegate is called at once.
 */
#include "ui/toolkit/view_label.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

namespace {

struct LabelType {
    const char *face;
    double size;
    std::optional<ui::Color> color;  // none: white
};

// Indexed by the label type, so the order of the rows is fixed by the numbers callers pass; the
// range check in init_with_frame_and_text_and_type has to follow the last index, 10.
const LabelType kTypes[] = {
    {"Roboto-Regular", 12, palette::text_grey()},
    {"Roboto-Regular", 13, std::nullopt},
    {"Roboto-Italic", 14, std::nullopt},
    {"Roboto-Italic", 14, std::nullopt},
    {"Roboto-Regular", 12, std::nullopt},
    {"Roboto-LightItalic", 12, std::nullopt},
    {"Roboto-LightItalic", 14, palette::text_light_blue()},
    {"Roboto-LightItalic", 14, palette::text_light_blue()},
    {"Roboto-Regular", 14, std::nullopt},
    {"Roboto-Regular", 24, std::nullopt},
    {"Roboto-Bold", 18, std::nullopt},
};

// Lays `text` out in lines of `width`, broken at words or, for a word longer than a
// line, anywhere; returns the height of the lines.
double lay_out_lines(QTextLayout &layout, double width, Qt::Alignment align) {
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(align);
    layout.setTextOption(opt);
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A line has its height only after its width is set. The floor of 1 covers a label no
        // wider than its 4 points of margin.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

ui::Rect VerticallyCenteredTextFieldCell::platform_title_rect(const ui::Rect &bounds) {
    return {bounds.x + 2, bounds.y, bounds.width - 4, bounds.height};
}

ui::Rect VerticallyCenteredTextFieldCell::title_rect_for_bounds(const ui::Rect &bounds, double text_height) {
    ui::Rect r = platform_title_rect(bounds);
    // Half of the spare height goes above the text: bounds 25 high with 17 of text give an offset
    // of 4 and a rectangle 21 high. Text taller than the bounds makes the offset negative, and the
    // rectangle starts above them.
    double offset = (bounds.height - text_height) / 2;
    r.y = bounds.y + offset;
    r.height -= offset;
    return r;
}

ViewLabel::ViewLabel(const ui::Rect &frame) : ui::View(frame) { font_ = QApplication::font(); }

std::unique_ptr<ViewLabel> ViewLabel::init_with_frame_and_text_and_type(const ui::Rect &frame, const std::string &text,
                                                                        uint64_t type) {
    std::unique_ptr<ViewLabel> l(new ViewLabel(frame));
    l->text_color_ = ui::Color::white();
    l->text_ = text;
    l->set_accessibility_label(text);
    // An unknown type still gives a label, in white and the application's font. That font also
    // stays when font_or_log gives none.
    if (type > 10) {
        zlog("Label type inconnu");
        return l;
    }
    const LabelType &t = kTypes[type];
    if (t.color) l->text_color_ = *t.color;
    if (auto f = toolkit::font_or_log(t.face, t.size)) l->font_ = *f;
    return l;
}

void ViewLabel::set_string_value(const std::string &s) {
    text_ = s;
    set_accessibility_label(s);
    set_needs_display();
}

void ViewLabel::set_font(const QFont &f) {
    font_ = f;
    set_needs_display();
}

void ViewLabel::set_wraps(bool on) {
    wraps_ = on;
    set_needs_display();
}

// `width` is that of the text itself: title_rect passes the label's width less the 4 points of
// margin.
double ViewLabel::wrapped_text_height(double width) const {
    if (text_.empty()) return 0;
    QTextLayout layout(QString::fromStdString(text_), font_);
    return lay_out_lines(layout, width, Qt::AlignLeft);
}

void ViewLabel::set_alignment_to_center() {
    alignment_ = ui::TextAlignment::Center;
    set_needs_display();
}

void ViewLabel::set_alignment_to_right() {
    alignment_ = ui::TextAlignment::Right;
    set_needs_display();
}

void ViewLabel::set_background_color(std::optional<ui::Color> c) {
    if (!c) return;
    // The color is kept by the layer, so the layer has to be there first.
    set_wants_layer(true);
    layer()->set_background_color(c);
}

std::optional<ui::Color> ViewLabel::background_color() const {
    return layer() ? layer()->background_color() : std::nullopt;
}

void ViewLabel::set_text_color(std::optional<ui::Color> c) {
    if (!c) return;
    text_color_ = *c;
    set_needs_display();
}

void ViewLabel::set_enabled_state(bool on) {
    if (on == isEnabled_) return;
    isEnabled_ = on;
    // Only the opacity changes; the click handlers do not look at the flag.
    set_alpha_value(on ? 1.0 : 0.6);
}

void ViewLabel::set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionClick = std::move(selector);
    // Left and right clicks share this one object: the later setter replaces it, and without an
    // object neither selector runs.
    callbackObject = std::move(object);
}

void ViewLabel::set_selector_right_clic_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionRightClick = std::move(selector);
    callbackObject = std::move(object);
}

void ViewLabel::set_tooltip(const std::string &text) {
    tooltip_ = text;
    // Only a label with a tooltip tracks the pointer, so the area is added as soon as there is
    // one.
    update_tracking_areas();
}

void ViewLabel::update_tracking_areas() {
    if (tooltip_) add_tracking_area();
    else remove_tracking_area();
}

void ViewLabel::mouse_entered(const ui::Event &) {
    if (!tooltip_) return;
    toolkit::post_tooltip_notification(categorie == 1 ? "setTooltipNotifSubMenuLabel" : "setTooltipNotif", tooltip_);
}

void ViewLabel::mouse_exited(const ui::Event &) {
    if (!tooltip_) return;
    // The clearing goes out under the general name, for submenu labels too.
    toolkit::post_tooltip_notification("setTooltipNotif", std::nullopt);
}

void ViewLabel::perform_selector_action(const ui::Event &e) {
    // A delegate takes the click alone; the selector is not run then.
    if (ViewLabelDelegate *d = delegateView.get()) {
        d->ViewLabel_Clic_with_modifiers(tag_view, toolkit::report_modifiers(e.modifier_flags));
        return;
    }
    if (selectorActionClick && callbackObject) {
        // The copies let the action run even if the label is gone or has a new selector by the
        // next pass, and they keep the object alive until then.
        auto sel = selectorActionClick;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    }
}

void ViewLabel::perform_selector_right_clic(const ui::Event &e) {
    if (ViewLabelDelegate *d = delegateView.get()) {
        if (!d->ViewLabel_RightClic_with_event(tag_view, e)) zlog("Delegate ViewLabel_RightClic with_event not imp");
    }
    // Unlike a left click, a right click goes on to the selector after the delegate.
    if (selectorActionRightClick && callbackObject) {
        auto sel = selectorActionRightClick;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    }
}

void ViewLabel::mouse_up(const ui::Event &e) {
    ui::View::mouse_up(e);
    perform_selector_action(e);
}

void ViewLabel::right_mouse_down(const ui::Event &e) {
    ui::View::right_mouse_down(e);
    perform_selector_right_clic(e);
}

ui::Rect ViewLabel::title_rect() const {
    // The cell measures from the top; the label's own coordinates go up.
    ui::Rect b = bounds();
    ui::Rect r;
    if (wraps_) {
        // Lines taller than the label start at its top.
        ui::Rect t = VerticallyCenteredTextFieldCell::platform_title_rect(b);
        double h = std::min(b.height, wrapped_text_height(t.width));
        r = VerticallyCenteredTextFieldCell::title_rect_for_bounds(b, h);
    } else {
        r = VerticallyCenteredTextFieldCell::title_rect_for_bounds(b, toolkit::text_height(font_, text_));
    }
    // Turns the rectangle over: in a label 25 high, a top offset of 4 with height 21 becomes y 0,
    // which leaves the 4 points free at the top.
    return {r.x, b.y + b.height - (r.y - b.y) - r.height, r.width, r.height};
}

std::string ViewLabel::displayed_text() const {
    if (wraps_) return text_;
    QFontMetricsF fm(font_);
    QString s = QString::fromStdString(text_);
    // `text_` itself stays whole, so shortening affects drawing only and a wider label shows more
    // again.
    if (fm.horizontalAdvance(s) <= title_rect().width) return text_;
    // Never a letter cut in half: what does not fit gives way to an ellipsis.
    Qt::TextElideMode mode = truncation_ == LabelTruncation::Head     ? Qt::ElideLeft
                             : truncation_ == LabelTruncation::Middle ? Qt::ElideMiddle
                                                                      : Qt::ElideRight;
    return fm.elidedText(s, mode, title_rect().width).toStdString();
}

void ViewLabel::draw_rect(QPainter &p, const ui::Rect &) {
    if (text_.empty()) return;
    QRectF r = qt_rect(title_rect());
    Qt::Alignment align = alignment_ == ui::TextAlignment::Center  ? Qt::AlignHCenter
                          : alignment_ == ui::TextAlignment::Right ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
    p.setFont(font_);
    p.setPen(text_color_.to_qcolor());
    // Text can be taller than the label; the clip keeps it from painting outside.
    p.setClipRect(qt_rect(bounds()));
    if (wraps_) {
        QTextLayout layout(QString::fromStdString(text_), font_);
        lay_out_lines(layout, r.width(), align);
        layout.draw(&p, r.topLeft());
        return;
    }
    p.drawText(r, int(align) | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(displayed_text()));
}

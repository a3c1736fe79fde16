#pragma once
// The label: text vertically centred in one of eleven looks. One line by default, with
// an ellipsis where it does not fit (at the tail unless another place is chosen); a
// wrapping label breaks its text into lines at words (and inside a word longer than a
// line, such as a path).
#include <QFont>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"

class ViewLabelDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) = 0;
    // Optional: a delegate that implements it returns true.
    virtual bool ViewLabel_RightClic_with_event(uint64_t tag, const ui::Event &event) {
        (void)tag, (void)event;
        return false;
    }
};

// Places one line of text vertically centred in its bounds; the label draws there and a
// text entry puts its field editor there.
class VerticallyCenteredTextFieldCell {
public:
    // The rectangle of the text in `bounds` (flipped: y from the top of the bounds).
    static ui::Rect title_rect_for_bounds(const ui::Rect &bounds, double text_height);
    // The platform's own title rectangle: the bounds less 2 points on each side.
    static ui::Rect platform_title_rect(const ui::Rect &bounds);
};

enum class LabelTruncation { None, Head, Middle, Tail };

class ViewLabel : public ui::View {
public:
    static std::unique_ptr<ViewLabel> init_with_frame_and_text_and_type(const ui::Rect &frame, const std::string &text,
                                                                        uint64_t type);

    void set_alignment_to_center();
    void set_alignment_to_right();
    void set_background_color(std::optional<ui::Color> c);
    void set_text_color(std::optional<ui::Color> c);
    void set_enabled_state(bool on);
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    bool is_enabled() const { return isEnabled_; }
    void set_truncate_start() { set_truncation(LabelTruncation::Head); }
    void set_truncate_middle() { set_truncation(LabelTruncation::Middle); }
    void set_truncate_end() { set_truncation(LabelTruncation::Tail); }
    void set_wraps(bool on);
    bool wraps() const { return wraps_; }
    void set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);
    void set_selector_right_clic_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);
    void set_tooltip(const std::string &text);
    void set_macos_tooltip(const std::string &text) { set_tool_tip(text); }
    void perform_selector_action(const ui::Event &e);
    void perform_selector_right_clic(const ui::Event &e);

    // The text field's values.
    std::string string_value() const { return text_; }
    void set_string_value(const std::string &s);
    ui::Color text_color() const { return text_color_; }
    QFont font() const { return font_; }
    void set_font(const QFont &f);
    ui::TextAlignment alignment() const { return alignment_; }
    LabelTruncation truncation() const { return truncation_; }
    std::optional<ui::Color> background_color() const;
    // Where the text is drawn, in the label's coordinates (y from the bottom).
    ui::Rect title_rect() const;
    // The one line drawn: the text, or its elided form when it is wider than the title
    // rectangle. Wrapping labels draw the whole text.
    std::string displayed_text() const;
    // The height of the text in lines of `width`, as a wrapping label lays it out.
    double wrapped_text_height(double width) const;

    // Members
    ui::Weak<ViewLabelDelegate> delegateView;
    uint64_t tag_view = 0;
    uint64_t categorie = 0;
    const std::optional<std::string> &tooltip() const { return tooltip_; }
    bool has_selector_action() const { return static_cast<bool>(selectorActionClick); }

    void mouse_up(const ui::Event &e) override;
    void right_mouse_down(const ui::Event &e) override;
    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;

protected:
    explicit ViewLabel(const ui::Rect &frame);
    void draw_rect(QPainter &p, const ui::Rect &dirty) override;

private:
    void set_truncation(LabelTruncation t) {
        truncation_ = t;
        set_needs_display();
    }

    std::string text_;
    ui::Color text_color_ = ui::Color::white();
    QFont font_;
    ui::TextAlignment alignment_ = ui::TextAlignment::Left;
    LabelTruncation truncation_ = LabelTruncation::None;
    bool wraps_ = false;
    bool isEnabled_ = true;
    std::optional<std::string> tooltip_;
    toolkit::Selector selectorActionClick;
    toolkit::Selector selectorActionRightClick;
    toolkit::CallbackObject callbackObject;
};

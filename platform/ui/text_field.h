#pragma once
// A one-line text field (NSTextField with its field editor) on QLineEdit.
//
// Editing ends with one report to on_end_editing on Return, Tab, loss of focus (typed
// into or not; not when the window only goes inactive), or when the window's first
// responder becomes nothing. Tab and Shift+Tab then move the focus to
// the next or previous field of the window (Window::select_key_view). Caret positions are
// in UTF-16 units.
#include <QLineEdit>
#include <functional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace ui {

class TextField : public View {
public:
    explicit TextField(const Rect &frame = {}, const std::string &text = "");

    std::string string_value() const;
    void set_string_value(const std::string &s);
    bool is_editable() const { return editable_; }
    void set_editable(bool on);
    bool is_selectable() const { return selectable_; }
    void set_selectable(bool on);
    void set_font(const QFont &f);
    QFont font() const;
    Color text_color() const { return text_color_; }
    void set_text_color(Color c);
    std::optional<Color> background_color() const { return background_; }
    void set_background_color(std::optional<Color> c);
    void set_alignment(TextAlignment a);
    TextAlignment alignment() const { return alignment_; }
    void set_caret_color(Color c);

    // The rectangle (in this view) where the text is drawn and edited: the whole
    // bounds unless changed.
    void set_text_rect(const Rect &r);
    Rect text_rect() const { return text_rect_; }

    // Editing: the selection as (location, length) in UTF-16 units.
    bool is_editing() const;
    std::pair<int, int> selected_range() const;
    void set_selected_range(int location, int length);
    void replace_characters(int location, int length, const std::string &s);
    // The selection as editing ended: the current one while the field keeps the focus
    // (Return), else the one it had when the focus left, before the editor dropped it.
    std::pair<int, int> selected_range_at_end_of_editing() const;

    // When on, the field editor takes mouse events only while the field is being edited;
    // other clicks reach this view's mouse_down (a field entered by its owner).
    void set_mouse_only_while_editing(bool on);
    bool mouse_only_while_editing() const { return mouse_only_while_editing_; }

    std::function<void()> on_end_editing;   // Return, Tab, focus loss, first responder nothing
    std::function<void()> on_text_change;   // each edit by the user

    bool accepts_first_responder() const override { return editable_ || selectable_; }
    void become_first_responder() override;
    // An editable field takes the focus with its text selected.
    bool enter_from_key_loop() override;
    QLineEdit *line_edit() const { return edit_; }

protected:
    void frame_did_change(const Rect &old_frame) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void restyle();
    // Tab: ends the editing as Return does, then moves to the next or previous field.
    void tab_to_key_view(bool forward);
    void report_end_of_editing();
    QLineEdit *edit_;
    bool editable_ = true;
    bool selectable_ = true;
    Color text_color_ = Color::white();
    std::optional<Color> background_;
    TextAlignment alignment_ = TextAlignment::Left;
    Rect text_rect_;
    bool text_rect_set_ = false;
    bool mouse_only_while_editing_ = false;
    std::pair<int, int> selection_at_focus_out_{0, 0};
    bool ended_since_focus_in_ = false;  // reported, and nothing typed since
};

}  // namespace ui

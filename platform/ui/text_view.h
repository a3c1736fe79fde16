#pragma once
// A multi-line rich text view (NSTextView) on QTextEdit.
//
// The view draws its text over its whole bounds and never scrolls by itself: as the
// document of a ScrollView it grows to the height of its text (at least the height
// of the visible area) when vertically resizable. The delegate hears one change report
// per edit by the user (never for changes made through the calls below) and one end
// of editing when an editable view loses the keyboard focus.
#include <QTextEdit>
#include <optional>
#include <string>

#include "platform/ui/attributed_string.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"

namespace ui {

class TextView;

class TextViewDelegate : public virtual WeakTarget {
public:
    virtual void text_did_change(TextView *) {}
    virtual void text_did_end_editing(TextView *) {}
};

class TextView : public View {
public:
    explicit TextView(const Rect &frame = {});

    // Text storage
    std::string string() const;
    // The whole text, plain, in the view's font and colour; the caret keeps its place.
    void set_string(const std::string &s);
    AttributedString attributed_string() const;
    void append(const AttributedString &s);
    void insert_at_start(const AttributedString &s);
    // Replaces the whole text by `s` (no text and no attributes for an empty one).
    void set_attributed_string(const AttributedString &s);
    bool is_empty() const;

    // States and look
    bool is_editable() const { return editable_; }
    void set_editable(bool on);
    bool is_selectable() const { return selectable_; }
    void set_selectable(bool on);
    bool is_rich_text() const { return rich_; }
    void set_rich_text(bool on) { rich_ = on; }
    bool draws_background() const { return draws_background_; }
    void set_draws_background(bool on);
    void set_background_color(const Color &c);
    QFont font() const;
    void set_font(const QFont &f);
    Color text_color() const { return text_color_; }
    void set_text_color(const Color &c);
    void set_caret_color(const Color &c);
    Color caret_color() const { return caret_color_; }

    // Height of the whole text in the view's font for a width, from the top of the
    // first line (0 for no text).
    double text_height_for_width(double width) const;
    // Grows or shrinks to the height of its text, at least `min_height`.
    void set_vertically_resizable(bool on, double min_height = 0);
    void size_to_fit();

    // RTF of the whole text; with `black_text` every run is written black.
    std::string rtf(bool black_text) const;
    // The caret as a position in UTF-16 units.
    int caret_position() const;
    void set_caret_position(int pos);

    Weak<TextViewDelegate> delegate;

    bool accepts_first_responder() const override { return editable_ || selectable_; }
    void become_first_responder() override;
    QTextEdit *text_edit() const { return edit_; }

protected:
    void frame_did_change(const Rect &old_frame) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    class Changing;
    void restyle();
    void insert(const AttributedString &s, bool at_start);
    void text_changed();

    QTextEdit *edit_;
    bool editable_ = true;
    bool selectable_ = true;
    bool rich_ = true;
    bool draws_background_ = true;
    Color background_ = Color::white();
    Color text_color_ = Color::black();
    Color caret_color_ = Color::black();
    bool resizable_ = false;
    double min_height_ = 0;
    int programmatic_ = 0;
};

}  // namespace ui

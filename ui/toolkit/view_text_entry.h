#pragma once
// The one-line text entry: a dark field with white text that reports clicks and the end
// of editing by tag, switches between a read-only display state and an editing state,
// and answers caret queries; and the timecode entry, which normalises what was typed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/text_field.h"
#include "platform/ui/weak.h"

class ViewTextEntry;

class ViewTextEntryDelegate : public virtual ui::WeakTarget {
public:
    // `modifiers`: the click's device-independent modifier bits.
    virtual void ViewTextEntry_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) = 0;
    // Optional: a delegate that implements it returns true.
    virtual bool ViewTextEntry_EndEdit(uint64_t tag) {
        (void)tag;
        return false;
    }
};

// The field's own delegate of editing: the end of editing and every change of its text.
// An entry is its own; an owner may take the place.
class ViewTextFieldDelegate : public virtual ui::WeakTarget {
public:
    virtual void controlTextDidEndEditing(ViewTextEntry *field) { (void)field; }
    virtual void controlTextDidChange(ViewTextEntry *field) { (void)field; }
};

class ViewTextEntry : public ui::TextField, public ViewTextFieldDelegate {
public:
    static std::unique_ptr<ViewTextEntry> initWithFrame(const ui::Rect &frame);

    void set_alignment_to_center() { set_alignment(ui::TextAlignment::Center); }
    void set_edit_on_clic(bool on) { is_edit_on_clic = on; }
    // Read-only, and nothing is first responder in the window any more (ends its editing).
    void disable_text_edition();
    // Editable; does not take the focus.
    void enable_text_edition();
    // The window makes the field first responder (editing starts when it is editable).
    void enter_in_edit();
    // Ends the editing of another view of the window (its value committed), as a click
    // that enters this field does.
    void end_editing_elsewhere();
    void set_color_disable();
    void set_color_enable();
    void set_background_color(const ui::Color &c) { layer()->set_background_color(c); }
    // Alpha 1.0 or 0.6; editability is not touched.
    void set_enabled_state(bool on);
    void disable() { set_enabled_state(false); }
    void enable() { set_enabled_state(true); }
    void set_macos_tooltip(const std::string &text) { set_tool_tip(text); }

    // The caret: the start of the selection, 0 when the field is not being edited (inside
    // the end-of-editing report: the selection as editing ended).
    int64_t get_cursor_pos() const;
    bool is_cursor_at_end() const;
    bool have_selected_text() const;
    void insert_str_at_cursor(const std::string &s);

    // The delegate of editing in use: the one set, or the entry itself.
    ViewTextFieldDelegate *text_field_delegate() {
        ViewTextFieldDelegate *d = textFieldDelegate.get();
        return d ? d : this;
    }
    void controlTextDidEndEditing(ViewTextEntry *field) override;

    ui::Weak<ViewTextEntryDelegate> delegateView;
    ui::Weak<ViewTextFieldDelegate> textFieldDelegate;
    uint64_t tag_view = 0;
    bool isEnabled = true;
    bool is_edit_on_clic = false;

    // An enabled field that is editable, or becomes so on a click, is entered by a click,
    // after the editing of another field has ended; then the delegate hears of the click.
    void mouse_down(const ui::Event &e) override;
    void become_first_responder() override;
    // Tab and Shift+Tab reach the field: an enabled one that is editable, or becomes so on
    // a click, takes the focus with its text selected. `enter_by_key`, when set, enters it
    // instead (a spin box prepares its expression as for a click) and answers whether it did.
    bool enter_from_key_loop() override;
    std::function<bool()> enter_by_key;

protected:
    explicit ViewTextEntry(const ui::Rect &frame);
    void build();

private:
    bool in_end_editing_ = false;
};

class ViewEntryTimecode : public ViewTextEntry {
public:
    static std::unique_ptr<ViewEntryTimecode> initWithFrame(const ui::Rect &frame);
    // "HH:MM:SS:FF" from what was typed (see normalise).
    static std::string normalise(const std::string &text);
    void set_value(const std::string &text) { set_string_value(normalise(text)); }
    std::string get_value() const { return string_value(); }
    void controlTextDidEndEditing(ViewTextEntry *field) override;

protected:
    explicit ViewEntryTimecode(const ui::Rect &frame) : ViewTextEntry(frame) {}
};

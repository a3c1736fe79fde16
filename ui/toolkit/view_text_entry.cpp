/*
 * Handles a text field that rests read-only and becomes editable on demand. The base field's
 * callbacks go to text_field_delegate(), which is the entry itself unless an owner has taken the
 * place; the entry's own handler puts the field back at rest and reports to delegateView by tag.
 * Clicks and the Tab key both lead through enable_text_edition to enter_in_edit, in that order,
 * because focus starts editing only in an editable field. The timecode entry replaces the
 * end-of-editing handler to rewrite the typed text first.
 */
#include "ui/toolkit/view_text_entry.h"

#include <QPointer>
#include <QString>

#include "platform/core/log.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/toolkit.h"

namespace {

// The platform's disabled grey (NSColor grayColor).
ui::Color disabled_grey() { return {0.5, 0.5, 0.5, 1}; }

}  // namespace

ViewTextEntry::ViewTextEntry(const ui::Rect &frame) : ui::TextField(frame, "textfield") {}

std::unique_ptr<ViewTextEntry> ViewTextEntry::initWithFrame(const ui::Rect &frame) {
    std::unique_ptr<ViewTextEntry> e(new ViewTextEntry(frame));
    e->build();
    return e;
}

void ViewTextEntry::build() {
    set_wants_layer(true);
    layer()->set_background_color(palette::control());
    set_text_color(ui::Color::white());
    if (auto f = ui::resources::font("Roboto-Regular", 14)) set_font(*f);
    else zlog("Can't create font : %s (for size : %f)", "Roboto-Regular", 14.0);
    // A fresh field shows its text: not editable, and clicks reach the entry.
    set_editable(false);
    set_selectable(false);
    set_mouse_only_while_editing(true);
    on_end_editing = [this] {
        // The handler may call disable_text_edition, which takes the focus away and can end
        // editing again from inside the report; the flag stops that second round. get_cursor_pos
        // reads the same flag to answer with the last selection.
        if (in_end_editing_) return;
        in_end_editing_ = true;
        text_field_delegate()->controlTextDidEndEditing(this);
        in_end_editing_ = false;
    };
    on_text_change = [this] { text_field_delegate()->controlTextDidChange(this); };
}

void ViewTextEntry::disable_text_edition() {
    set_editable(false);
    set_selectable(false);
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
}

void ViewTextEntry::enable_text_edition() {
    set_editable(true);
    set_selectable(true);
}

void ViewTextEntry::enter_in_edit() {
    if (ui::Window *w = window()) w->make_first_responder(this);
}

void ViewTextEntry::set_color_disable() { set_text_color(disabled_grey()); }
void ViewTextEntry::set_color_enable() { set_text_color(ui::Color::white()); }

void ViewTextEntry::set_enabled_state(bool on) {
    if (on == isEnabled) return;
    isEnabled = on;
    set_alpha_value(on ? 1.0 : 0.6);
}

void ViewTextEntry::become_first_responder() {
    ui::TextField::become_first_responder();
    set_caret_color(ui::Color::white());
}

void ViewTextEntry::end_editing_elsewhere() {
    ui::Window *w = window();
    if (w && w->first_responder() && w->first_responder() != this) w->make_first_responder(nullptr);
}

void ViewTextEntry::mouse_down(const ui::Event &e) {
    // Kept: the field editor takes no click here (the field is not being edited).
    if (!isEnabled) return;
    if (is_edit_on_clic || is_editable()) {
        // The field that was being edited ends first; what its report changes may leave
        // this one disabled.
        QPointer<ViewTextEntry> self(this);
        end_editing_elsewhere();
        // The pointer is null if the other field's report deleted this entry, so it is tested
        // before isEnabled is read.
        if (!self || !isEnabled) return;
        if (!is_editable()) enable_text_edition();
        enter_in_edit();
    }
    // Reached by a field that is not editable too: any click on an enabled entry is reported.
    if (auto *d = delegateView.get()) d->ViewTextEntry_Clic_with_modifiers(tag_view, toolkit::report_modifiers(e.modifier_flags));
}

bool ViewTextEntry::enter_from_key_loop() {
    if (!isEnabled) return false;
    if (enter_by_key) {
        if (!enter_by_key()) return false;
    } else {
        if (!is_editable() && is_edit_on_clic) enable_text_edition();
        if (!is_editable()) return false;
        enter_in_edit();
    }
    line_edit()->selectAll();
    return true;
}

void ViewTextEntry::controlTextDidEndEditing(ViewTextEntry *field) {
    (void)field;
    // A field made editable by enable_text_edition alone stays editable after editing ends. None
    // of this runs when an owner is set as textFieldDelegate; the owner then gets the call
    // instead.
    if (is_edit_on_clic) disable_text_edition();
    if (auto *d = delegateView.get()) d->ViewTextEntry_EndEdit(tag_view);
}

int64_t ViewTextEntry::get_cursor_pos() const {
    // Inside the end-of-editing report the field editor still answers, as the platform's does.
    if (in_end_editing_) return selected_range_at_end_of_editing().first;
    if (!is_editing()) return 0;
    return selected_range().first;
}

bool ViewTextEntry::is_cursor_at_end() const {
    // The length is counted in UTF-16 units, as QString does, not in the bytes of the std::string:
    // "é" is 1, not 2. Out of editing the caret reads 0, so only an empty field answers true.
    return get_cursor_pos() == int64_t(QString::fromStdString(string_value()).size());
}

bool ViewTextEntry::have_selected_text() const { return is_editing() && selected_range().second > 0; }

void ViewTextEntry::insert_str_at_cursor(const std::string &s) {
    const std::string text = string_value();
    if (!is_editable()) {
        set_string_value(text + s);
        return;
    }
    if (text.empty()) {
        set_string_value(s);
        return;
    }
    // In an editable field without focus the text goes to the front. While editing, the selection
    // is replaced: "abcd" with "b" selected and "XY" inserted gives "aXYcd", with the caret at 3.
    auto [location, length] = is_editing() ? selected_range() : std::pair<int, int>{0, 0};
    const int size = int(QString::fromStdString(text).size());
    if (location < size) {
        replace_characters(location, length, s);  // the caret goes after the inserted text
        set_selected_range(location + int(QString::fromStdString(s).size()), 0);
    } else {
        set_string_value(text + s);
    }
}

// ---------------------------------------------------------------- timecode

std::unique_ptr<ViewEntryTimecode> ViewEntryTimecode::initWithFrame(const ui::Rect &frame) {
    std::unique_ptr<ViewEntryTimecode> e(new ViewEntryTimecode(frame));
    e->build();
    e->set_edit_on_clic(true);
    e->disable_text_edition();
    e->set_string_value("00:00:00:00");
    return e;
}

namespace {

// A whole number from 0 to 4294967295 written in decimal digits; an empty part is 0.
bool read_part(const std::string &p, uint64_t *out) {
    uint64_t v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        // Tested after each digit, so v stays far below the 64-bit limit however long the part is.
        if (v > 4294967295u) return false;
    }
    *out = v;
    return true;
}

std::string two_digits(uint64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string ViewEntryTimecode::normalise(const std::string &text) {
    const std::string zero = "00:00:00:00";
    if (text.empty()) return zero;
    const bool drop = text.find_first_of(",;") != std::string::npos;
    // Parts are read from the right: "1:75:10" is 10 frames, 75 seconds and 1 minute, and the
    // carry makes it "00:02:15:10". Frames are not carried, as no frame rate is known here, and
    // hours may grow past two digits.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ':' || c == ';' || c == '.' || c == ',') parts.emplace_back();
        else parts.back() += c;
    }
    // Frames, seconds, minutes, hours from the end; earlier parts are ignored.
    uint64_t v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < parts.size(); i++)
        if (!read_part(parts[parts.size() - 1 - i], &v[i])) return zero;
    uint64_t frames = v[0], seconds = v[1], minutes = v[2], hours = v[3];
    // In 64 bits: the hours take every carry.
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    const char *sep = drop ? ";" : ":";
    return two_digits(hours) + sep + two_digits(minutes) + sep + two_digits(seconds) + sep + two_digits(frames);
}

void ViewEntryTimecode::controlTextDidEndEditing(ViewTextEntry *) {
    // The text is rewritten before the report, so the delegate reads the normalised timecode.
    set_string_value(normalise(string_value()));
    disable_text_edition();
    // The owner hears of the typed timecode at once, not at its next reading of the entry.
    if (auto *d = delegateView.get()) d->ViewTextEntry_EndEdit(tag_view);
}

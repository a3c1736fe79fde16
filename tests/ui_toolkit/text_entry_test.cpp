#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_spinbox_eval.h"
#include "ui/toolkit/view_text_entry.h"
#include "ui/toolkit/view_text_scrollable.h"

using ui::Rect;

namespace {

struct EntryRecorder : ViewTextEntryDelegate {
    std::vector<Report> reports;
    bool implements_end = true;
    void ViewTextEntry_Clic_with_modifiers(uint64_t tag, uint64_t m) override { reports.push_back({"clic", tag, m}); }
    bool ViewTextEntry_EndEdit(uint64_t tag) override {
        if (!implements_end) return false;
        reports.push_back({"end", tag});
        return true;
    }
};

}  // namespace

class TextEntry : public uitest::UiTest {};

TEST_F(TextEntry, StartsReadOnlyInTheDarkLook) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 10, 200, 25}));
    EXPECT_EQ(e->string_value(), "textfield");
    EXPECT_FALSE(e->is_editable());
    EXPECT_EQ(e->layer()->background_color(), palette::control());
    EXPECT_EQ(e->text_color(), ui::Color::white());
    EXPECT_EQ(e->font().family(), "Roboto");
    // A plain click neither edits nor gives the focus; it reports with the tag.
    EntryRecorder rec;
    e->delegateView = &rec;
    e->tag_view = 4;
    click(e);
    EXPECT_FALSE(e->is_editable());
    EXPECT_NE(w->first_responder(), e);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0], (Report{"clic", 4, 0}));
}

TEST_F(TextEntry, ClicksByStateAndModifiers) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 10, 200, 25}));
    EntryRecorder rec;
    e->delegateView = &rec;
    // Disabled: nothing at all, drawn at 0.6.
    e->set_edit_on_clic(true);
    e->disable();
    EXPECT_DOUBLE_EQ(e->alpha_value(), 0.6);
    click(e);
    EXPECT_TRUE(rec.reports.empty());
    EXPECT_FALSE(e->is_editable());
    // Enabled, edit on click: the click starts editing and reports; Option keeps its bit
    // and drops the device bits.
    e->enable();
    EXPECT_DOUBLE_EQ(e->alpha_value(), 1.0);
    click(e, uitest::kOption);
    EXPECT_TRUE(e->is_editable());
    EXPECT_EQ(w->first_responder(), e);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].modifiers, ui::modifier::option);
    // The end of editing returns it to the display state and reports once.
    key_click(w, Qt::Key_Return);
    EXPECT_FALSE(e->is_editable());
    EXPECT_EQ(w->first_responder(), nullptr);
    ASSERT_EQ(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[1].what, "end");
    // Editable already (not edit on click): a click enters it, and reports.
    e->set_edit_on_clic(false);
    e->enable_text_edition();
    click(e);
    EXPECT_EQ(w->first_responder(), e);
    EXPECT_EQ(rec.reports.size(), 3u);
}

TEST_F(TextEntry, EndEditReportOnlyToDelegatesThatTakeIt) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 10, 200, 25}));
    EntryRecorder rec;
    rec.implements_end = false;
    e->delegateView = &rec;
    e->enable_text_edition();
    e->enter_in_edit();
    drain();
    type_text(w, "x");
    e->disable_text_edition();  // ends the editing of the window
    EXPECT_TRUE(rec.reports.empty());
    EXPECT_EQ(e->string_value(), "textfieldx");
}

TEST_F(TextEntry, InsertsAtTheCaret) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 10, 200, 25}));
    // Read-only: appended.
    e->set_string_value("ab");
    e->insert_str_at_cursor("X");
    EXPECT_EQ(e->string_value(), "abX");
    // Editable but not edited: the caret is at 0, so in front.
    e->enable_text_edition();
    EXPECT_EQ(e->get_cursor_pos(), 0);
    e->insert_str_at_cursor("Y");
    EXPECT_EQ(e->string_value(), "YabX");
    // Empty: the text becomes the insertion.
    e->set_string_value("");
    e->insert_str_at_cursor("Z");
    EXPECT_EQ(e->string_value(), "Z");
    // Being edited: the selection is replaced and the caret follows the insertion.
    e->set_string_value("abcdef");
    e->enter_in_edit();
    drain();
    e->set_selected_range(1, 2);
    EXPECT_TRUE(e->have_selected_text());
    e->insert_str_at_cursor("\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(e->string_value(), "a\xc3\xa9t\xc3\xa9" "def");
    EXPECT_EQ(e->get_cursor_pos(), 4);
    EXPECT_FALSE(e->have_selected_text());
    EXPECT_FALSE(e->is_cursor_at_end());
    // At the end: appended.
    e->set_selected_range(7, 0);
    EXPECT_TRUE(e->is_cursor_at_end());
    e->insert_str_at_cursor("!");
    EXPECT_EQ(e->string_value(), "a\xc3\xa9t\xc3\xa9" "def!");
}

// An owner that takes the end of editing reads the caret inside the report: the start of
// the selection as editing ended, whether it ended on Return or by losing the focus (which
// drops the selection before the report).
TEST_F(TextEntry, CaretInsideTheEndOfEditingReport) {
    struct CaretReader : ViewTextFieldDelegate {
        int64_t pos = -1;
        bool at_end = false;
        void controlTextDidEndEditing(ViewTextEntry *f) override {
            pos = f->get_cursor_pos();
            at_end = f->is_cursor_at_end();
            f->disable_text_edition();
        }
    };
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 10, 200, 25}));
    CaretReader reader;
    e->textFieldDelegate = &reader;
    e->set_edit_on_clic(true);
    struct Case {
        const char *text;
        int location, length;
        bool by_return;
        int64_t pos;
        bool at_end;
    };
    const Case cases[] = {
        {"abcdef", 4, 2, false, 4, false},
        {"abcdef", 1, 3, true, 1, false},
        {"abcdef", 6, 0, false, 6, true},
        {"\xc3\xa9\xf0\x9f\x98\x80x", 3, 0, false, 3, false},
        {"\xc3\xa9\xf0\x9f\x98\x80", 3, 0, true, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        e->disable_text_edition();
        e->set_string_value(c.text);
        click(e);
        ASSERT_TRUE(e->is_editing());
        e->set_selected_range(c.location, c.length);
        reader.pos = -1;
        if (c.by_return) key_click(w, Qt::Key_Return);
        else w->make_first_responder(nullptr);
        EXPECT_EQ(reader.pos, c.pos);
        EXPECT_EQ(reader.at_end, c.at_end);
        EXPECT_FALSE(e->is_editing());
        // Outside the report an entry that is not being edited answers 0.
        EXPECT_EQ(e->get_cursor_pos(), 0);
    }
}

// A click on another field while one is being edited ends the first (its value committed,
// back to the display state) and leaves the clicked one editing, focused, whether the
// first was typed into or not; a field clicked again later is entered again. Ending the
// first asked the window for no first responder, which took the focus the click had
// just given, and the typing after the click went nowhere.
TEST_F(TextEntry, ClickOnAnotherFieldCommitsTheFirstAndEntersTheSecond) {
    struct Owner : ViewTextEntryDelegate, ViewSpinboxIntEvalDelegate {
        std::vector<std::string> heard;
        void ViewTextEntry_Clic_with_modifiers(uint64_t, uint64_t) override {}
        bool ViewTextEntry_EndEdit(uint64_t tag) override {
            heard.push_back("end " + std::to_string(tag));
            return true;
        }
        void ViewSpinboxIntEval_Changed_withVal(uint64_t, int32_t v) override {
            heard.push_back("box " + std::to_string(v));
        }
    } owner;
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    ui::View *root = w->content_view();
    auto *box = root->add_subview(
        ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value({10, 10, 100, 25},
                                                                                                   0, 0, 100));
    box->delegateView = &owner;
    auto *tc = root->add_subview(ViewEntryTimecode::initWithFrame({10, 40, 100, 25}));
    tc->delegateView = &owner;
    tc->tag_view = 1;
    auto *name = root->add_subview(ViewTextEntry::initWithFrame({10, 70, 200, 25}));
    name->set_string_value("name");
    name->set_edit_on_clic(true);
    name->disable_text_edition();
    name->delegateView = &owner;
    name->tag_view = 2;
    // Editable from the start, as a dialog's own field.
    auto *plain = root->add_subview(ViewTextEntry::initWithFrame({10, 100, 200, 25}));
    plain->set_string_value("");
    plain->enable_text_edition();
    plain->delegateView = &owner;
    plain->tag_view = 3;
    drain();

    const struct {
        ViewTextEntry *field;
        const char *typed;
    } steps[] = {
        {box->entryValue, "4"}, {tc, "6"}, {name, ""}, {box->entryValue, ""},
        {plain, "x"},           {tc, ""},  {box->entryValue, "7"},
    };
    ViewTextEntry *before = nullptr;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.field->tag_view);
        click(s.field);
        EXPECT_EQ(w->first_responder(), s.field);
        EXPECT_TRUE(s.field->is_editing());
        if (before) {
            EXPECT_FALSE(before->is_editing());
            EXPECT_EQ(before->is_editable(), before == plain);  // the others back to their display state
        }
        type_text(w, s.typed);
        before = s.field;
    }
    key_click(w, Qt::Key_Return);
    drain();
    EXPECT_EQ(box->get_value(), 47);  // "0" and "4", then "04" and "7"
    EXPECT_EQ(box->entryValue->string_value(), "47");
    EXPECT_EQ(tc->get_value(), "00:00:00:06");
    EXPECT_EQ(name->string_value(), "name");
    EXPECT_EQ(plain->string_value(), "x");
    EXPECT_EQ(w->first_responder(), nullptr);
    EXPECT_EQ(owner.heard, (std::vector<std::string>{"box 4", "end 1", "end 2", "box 4", "end 3", "end 1", "box 47"}));
}

// A click that the platform hands straight to an editable text view keeps it focused while
// the field that was being edited ends.
TEST_F(TextEntry, ClickIntoAnEditableTextViewWhileAFieldIsEdited) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *name = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 10, 200, 25}));
    name->set_string_value("name");
    name->set_edit_on_clic(true);
    name->disable_text_edition();
    auto *text = w->content_view()->add_subview(ViewTextView::init_with_frame({10, 50, 200, 100}));
    text->enable_text_edition();
    drain();
    click(name);
    type_text(w, "d");
    click_at(text, {20, 20});
    EXPECT_FALSE(name->is_editable());
    EXPECT_EQ(name->string_value(), "named");
    EXPECT_EQ(w->first_responder(), text);
    type_text(w, "q");
    EXPECT_EQ(text->string(), "q");
}

TEST(Timecode, Normalises) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", "00:00:00:00"},
        {"1:2", "00:00:01:02"},
        {"12", "00:00:00:12"},
        {"1:75:00", "00:02:15:00"},
        {"99:99:99:99", "100:40:39:99"},
        {"01;00;00;00", "01;00;00;00"},
        {"01:00:00,00", "01;00;00;00"},
        {"1.2.3.4", "01:02:03:04"},
        {"5:6:7:8:9", "06:07:08:09"},
        {"00:-1:00:00", "00:00:00:00"},
        {"aa:00:00:00", "00:00:00:00"},
        {"1::", "00:01:00:00"},
        {"0:0:0:4294967295", "00:00:00:4294967295"},
        {"0:0:0:4294967296", "00:00:00:00"},
        // The hours carry in 64 bits instead of wrapping to 0.
        {"4294967295:60:00:00", "4294967296:00:00:00"},
        {"4294967295:4294967295:4294967295:0", "4367743129:43:15:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ViewEntryTimecode::normalise(c.in), c.out);
    }
}

class TimecodeEntry : public uitest::UiTest {};

TEST_F(TimecodeEntry, EditsOnClickAndNormalisesAtTheEnd) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewEntryTimecode::initWithFrame({10, 10, 200, 25}));
    EXPECT_EQ(e->get_value(), "00:00:00:00");
    EXPECT_FALSE(e->is_editable());
    e->set_value("1:75:00");
    EXPECT_EQ(e->get_value(), "00:02:15:00");
    click(e);
    EXPECT_TRUE(e->is_editable());
    e->line_edit()->selectAll();
    type_text(w, "1:2");
    // Even with edit-on-click cleared by an owner, the end of editing makes it read-only.
    e->set_edit_on_clic(false);
    key_click(w, Qt::Key_Return);
    EXPECT_EQ(e->get_value(), "00:00:01:02");
    EXPECT_FALSE(e->is_editable());
}

// The owner hears the end of editing once, with the text already normalised.
TEST_F(TimecodeEntry, ReportsTheEndOfEditingAfterNormalising) {
    ui::Window *w = make_window({0, 0, 300, 100}, true);
    auto *e = w->content_view()->add_subview(ViewEntryTimecode::initWithFrame({10, 10, 200, 25}));
    struct Owner : ViewTextEntryDelegate {
        ViewEntryTimecode *entry = nullptr;
        std::vector<std::string> seen;
        void ViewTextEntry_Clic_with_modifiers(uint64_t, uint64_t) override {}
        bool ViewTextEntry_EndEdit(uint64_t tag) override {
            seen.push_back(std::to_string(tag) + " " + entry->get_value());
            return true;
        }
    } owner;
    owner.entry = e;
    e->delegateView = &owner;
    e->tag_view = 7;
    click(e);
    e->line_edit()->selectAll();
    type_text(w, "2:3");
    key_click(w, Qt::Key_Return);
    EXPECT_EQ(owner.seen, (std::vector<std::string>{"7 00:00:02:03"}));
}

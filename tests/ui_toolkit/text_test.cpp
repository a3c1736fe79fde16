/*
 * Drives the text views and text dialogs through the UI fixtures and compares strings, styled
 * runs, frames, log lines and delegate reports. TextViews covers the scrollable text view: text in
 * and out, RTF export, sizing and editing by keyboard and mouse. TextDialogs covers the dialogs
 * built around that view: layout, button codes and how content is replaced. RTF output is also
 * read back by an external converter, and the help dialog is compared with a stored text file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "toolkit_fixture.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "ui/toolkit/view_text_scrollable.h"

using ui::Rect;

namespace {

// Keeps a copy of the whole text at each change report, so a test can check what the view held at
// that moment and not only how often it reported.
struct TextRecorder : ui::TextViewDelegate {
    int changes = 0, ends = 0;
    std::vector<std::string> texts;
    void text_did_change(ui::TextView *v) override {
        changes++;
        texts.push_back(v->string());
    }
    void text_did_end_editing(ui::TextView *) override { ends++; }
};

// unrtf's plain-text rendering less its "###" header and the dashed rule.
std::string unrtf_text(const std::string &rtf) {
    std::string tool = testutil::require_tool("unrtf");
    // An empty tool path gives an empty text, which cannot equal the non-empty string the caller
    // compares it with.
    if (tool.empty()) return "";
    testutil::TempDir dir;
    testutil::write_file(dir.file("t.rtf"), rtf.data(), rtf.size());
    testutil::CommandResult r = testutil::run_command(tool + " --text " + testutil::shell_quote(dir.file("t.rtf")));
    EXPECT_EQ(r.status, 0);
    std::string out = r.output;
    size_t rule = out.find("-----------------\n");
    // 18 is the 17 dashes searched for plus the newline. Because the match includes the newline, a
    // longer rule is cut at the same place. Without a rule the output is kept whole.
    if (rule != std::string::npos) out = out.substr(rule + 18);
    return out;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string, so
// callers must check for that themselves.
std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

class TextViews : public uitest::UiTest {};

TEST_F(TextViews, LinesSetAndReadBackAreEqual) {
    auto t = ViewTextScrollable::init_with_frame({0, 0, 300, 200});
    t->set_string_from_arr({"first", "", "third line"});
    EXPECT_EQ(t->get_string_value(), "first\n\nthird line");
    EXPECT_EQ(t->get_string_value_as_arr(), (std::vector<std::string>{"first", "", "third line"}));
    // Lines are split again on reading, so a newline inside an element makes two in go three out.
    t->set_string_from_arr({"a\nb", "c"});
    EXPECT_EQ(t->get_string_value_as_arr(), (std::vector<std::string>{"a", "b", "c"}));
    // Empty text reads back as one empty line, not as an empty list, and a trailing newline
    // likewise adds a last empty element. have_text() is what tells an empty view.
    t->set_string("");
    EXPECT_EQ(t->get_string_value_as_arr(), (std::vector<std::string>{""}));
    EXPECT_FALSE(t->have_text());
    t->set_string("end\n");
    EXPECT_EQ(t->get_string_value_as_arr(), (std::vector<std::string>{"end", ""}));
    // Text set plainly takes the view's look: white Roboto 15.
    EXPECT_EQ(t->ui_text_view->text_color(), ui::Color::white());
    EXPECT_EQ(t->ui_text_view->font().family(), "Roboto");
    EXPECT_EQ(t->ui_text_view->font().pixelSize(), 15);
}

TEST_F(TextViews, LineWiseBuildingInTwoStyles) {
    auto t = ViewTextScrollable::init_with_frame({0, 0, 300, 200});
    // The flag says whether a newline follows. With false the next piece continues the same line,
    // giving "Main goes on".
    t->add_main_line_with_line_return("Main", false);
    t->add_small_line_with_line_return(" goes on", true);
    t->add_small_line_from_arr_with_line_return({"x", "y"}, true);
    // Inserted ahead of everything, this becomes run 0, so "Main" is expected at index 1 and the
    // small text at index 2.
    t->add_attribut_str_at_start(ui::AttributedString("Head:"));
    EXPECT_EQ(t->get_string_value(), "Head:Main goes on\nx\ny\n");
    ui::AttributedString a = t->ui_text_view->attributed_string();
    // A lower bound only: how the small lines after run 2 are divided is left open. It must be an
    // ASSERT because the indexing below would otherwise run past the end.
    ASSERT_GE(a.runs.size(), 3u);
    EXPECT_EQ(a.runs[1].text, "Main");
    ASSERT_TRUE(a.runs[1].font && a.runs[2].font);
    EXPECT_EQ(a.runs[1].font->pixelSize(), 14);
    EXPECT_EQ(a.runs[2].font->pixelSize(), 12);
    EXPECT_EQ(a.runs[1].color, ui::Color::white());
    EXPECT_EQ(ViewTextScrollable::add_opt_line_return_add_line_return("a", true), "a\n");
    EXPECT_EQ(ViewTextScrollable::add_opt_line_return_add_line_return("a", false), "a");
}

TEST_F(TextViews, RtfForAWhitePageIsBlackAndReadsBackToTheSameText) {
    auto t = ViewTextScrollable::init_with_frame({0, 0, 300, 200});
    t->add_main_line_with_line_return("Import {errors} in C:\\clips", true);
    t->add_small_line_with_line_return("second line", true);
    t->add_small_line_with_line_return("caf\xc3\xa9\tok", false);
    std::string black = t->get_rtf_data(true);
    std::string shown = t->get_rtf_data(false);
    // rfind with position 0 can match only at the start, so this is a "starts with" check.
    EXPECT_EQ(black.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(black.find("{\\colortbl;\\red0\\green0\\blue0;}"), std::string::npos) << black;
    EXPECT_EQ(black.find("\\red255"), std::string::npos);
    EXPECT_NE(shown.find("\\red255\\green255\\blue255;"), std::string::npos);
    EXPECT_NE(black.find("\\{errors\\} in C:\\\\clips"), std::string::npos);
    EXPECT_NE(black.find("caf\\u233?\\tab ok"), std::string::npos);
    // RTF counts font sizes in half points, hence 28 for 14 and 24 for 12.
    EXPECT_NE(black.find("\\fs28"), std::string::npos);  // 14 points
    EXPECT_NE(black.find("\\fs24"), std::string::npos);  // 12 points
    // The view stays white.
    EXPECT_EQ(t->ui_text_view->attributed_string().runs[0].color, ui::Color::white());

    auto plain = ViewTextScrollable::init_with_frame({0, 0, 300, 200});
    // Braces, a backslash and an empty line are what careless escaping would lose, so an
    // independent reader has to give them back unchanged.
    plain->set_string_from_arr({"Fail to import file : a.mov : {unknown}", "back\\slash", "", "last"});
    EXPECT_EQ(unrtf_text(plain->get_rtf_data(true)), plain->get_string_value());
}

TEST_F(TextViews, ScrollerOnlyForATextTallerThanTheBox) {
    ui::Window *w = make_window({100, 100, 400, 300}, true);
    auto *t = w->content_view()->add_subview(ViewTextScrollable::init_with_frame({10, 10, 300, 100}));
    t->set_string("short");
    t->resize_view();
    EXPECT_FALSE(t->ui_scroll_view->vertical_scroller_shown());
    // With text shorter than the box there is nowhere to scroll, so the visible part must stay at
    // 0.
    t->scroll_to_bottom();
    EXPECT_EQ(t->ui_scroll_view->document_visible_rect().y, 0);

    std::vector<std::string> lines(40, "a line of the log");
    t->set_string_from_arr(lines);
    t->resize_view();
    // The text view grows in height only. Its width stays that of the box, so long lines wrap and
    // do not run out sideways.
    EXPECT_GT(t->ui_text_view->frame().height, 100);
    EXPECT_EQ(t->ui_text_view->frame().width, 300);
    EXPECT_TRUE(t->ui_scroll_view->vertical_scroller_shown());
    t->scroll_to_bottom();
    ui::Rect vis = t->ui_scroll_view->document_visible_rect();
    // At the bottom, the lower edge of the visible part coincides with the end of the document.
    EXPECT_DOUBLE_EQ(vis.y + vis.height, t->ui_text_view->frame().height);

    // No resize_view() follows, so clearing alone has to hide the scroller and bring the text view
    // back to the box height of 100.
    t->clear_content();
    EXPECT_FALSE(t->ui_scroll_view->vertical_scroller_shown());
    EXPECT_EQ(t->ui_text_view->frame().height, 100);
}

TEST_F(TextViews, NeedHeightGrowsAsTheWidthNarrows) {
    auto v = ViewTextView::init_with_frame({0, 0, 300, 100});
    EXPECT_EQ(v->get_need_height_for_width(300), 0);
    v->set_string("one two three four five six seven eight nine ten eleven twelve");
    // At 2000 the words fit on one line, at 60 they must wrap. The 2 taken off below allows for
    // rounding: if one line needs 18, the narrow height must exceed 34.
    double wide = v->get_need_height_for_width(2000), narrow = v->get_need_height_for_width(60);
    EXPECT_GT(wide, 1);
    EXPECT_GT(narrow, 2 * wide - 2);
}

TEST_F(TextViews, OneChangeReportPerEditAndOneEndOfEditing) {
    ui::Window *w = make_window({100, 100, 400, 300}, true);
    auto *t = w->content_view()->add_subview(ViewTextScrollable::init_with_frame({10, 10, 300, 100}));
    TextRecorder rec;
    // Set before the first set_string(), so that a count of 0 shows the setters are silent and not
    // merely that nobody was listening.
    t->ui_text_view->delegate = &rec;
    t->set_string("ab");  // not the user's: nothing heard
    t->add_small_line_with_line_return("c", true);
    EXPECT_EQ(rec.changes, 0);

    t->enable_text_edition();
    ASSERT_TRUE(w->make_first_responder(t->ui_text_view));
    // The text is "abc" and a newline, so position 2 lies between b and c. Each key typed there
    // counts as one change.
    t->ui_text_view->set_caret_position(2);
    type_text(w, "xyz");
    EXPECT_EQ(rec.changes, 3);
    EXPECT_EQ(rec.texts.back(), "abxyzc\n");
    key_click(w, Qt::Key_Backspace);
    EXPECT_EQ(rec.changes, 4);
    EXPECT_EQ(rec.ends, 0);
    // The owner gives back the text being typed: the caret stays.
    t->set_string(t->get_string_value());
    EXPECT_EQ(rec.changes, 4);
    // Backspace removed the z and left the caret after y. Had set_string() moved it, the "!" would
    // land elsewhere than between y and c.
    type_text(w, "!");
    EXPECT_EQ(t->get_string_value(), "abxy!c\n");
    w->make_first_responder(nullptr);
    EXPECT_EQ(rec.ends, 1);
}

TEST_F(TextViews, EditOnClickStartsOnReleaseAndOnlyWhenEnabled) {
    ui::Window *w = make_window({100, 100, 400, 300}, true);
    auto *t = w->content_view()->add_subview(ViewTextScrollable::init_with_frame({10, 10, 300, 100}));
    t->set_string("read only");
    t->disable_text_edition();
    t->set_edit_on_clic(true);
    ViewTextView *v = t->ui_text_view;
    EXPECT_FALSE(v->is_editable());
    EXPECT_FALSE(v->is_selectable());
    // The press alone must change nothing; editing and focus come with the release.
    mouse_down(v);
    EXPECT_FALSE(v->is_editable());
    mouse_up(v);
    EXPECT_TRUE(v->is_editable());
    EXPECT_TRUE(v->is_selectable());
    EXPECT_EQ(w->first_responder(), v);

    // Read-only but selectable (the logs): a click still starts editing.
    v->set_editable_state(false);
    // Ending editability also gives up the focus, though the text can still be selected, so the
    // next click starts from an unfocused view.
    EXPECT_EQ(w->first_responder(), nullptr);
    EXPECT_TRUE(v->is_selectable());
    click(v);
    EXPECT_TRUE(v->is_editable());

    v->disable_text_edition();
    v->isEnabled = false;
    click(v);
    EXPECT_FALSE(v->is_editable());
}

// ---- Text dialogs

class TextDialogs : public uitest::UiTest {};

TEST_F(TextDialogs, WrongButtonCountsGiveABareDialog) {
    // No titles and four titles are the rejected cases; the tests below build dialogs with one and
    // three.
    for (auto titles : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c", "d"}}) {
        // Cleared each round, so the message found must come from this dialog and not from the
        // previous one.
        log().clear();
        auto d = DialogTextScroll::init_dialog_with_width_and_height_and_title_and_btns(500, 300, "Logs", titles);
        EXPECT_TRUE(log().contains("ERREUR, invalid nb btns dialog text scroll"));
        EXPECT_EQ(d->ui_text_title, nullptr);
        EXPECT_EQ(d->ui_text_scroll, nullptr);
        EXPECT_TRUE(d->arr_btn_dialog.empty());
        // There is no scroll view to receive the text here, and the call has to cope with that.
        d->set_content_text("ignored");
    }
}

TEST_F(TextDialogs, ButtonsEndTheSheetWithTheirCodes) {
    ui::Window *parent = make_window({0, 0, 800, 600});
    std::vector<int> codes;
    for (const char *title : {"Close", "Save", "Other"}) {
        auto *d = keep(DialogTextScroll::init_dialog_with_width_and_height_and_title_and_btns(
            500, 300, "Logs", {"Close", "Save", "Other"}));
        // Margins of 10 leave 500 - 20 = 480 of width. Vertical positions count from the bottom:
        // the text ends at 60 + 180 = 240, 15 under the title, and the title ends at 280, 20 under
        // the top. The first button is rightmost, ending at 490.
        EXPECT_EQ(d->ui_text_title->frame(), (Rect{10, 255, 480, 25}));
        EXPECT_EQ(d->ui_text_scroll->frame(), (Rect{10, 60, 480, 180}));
        EXPECT_EQ(d->arr_btn_dialog[0]->frame(), (Rect{390, 10, 100, 25}));
        parent->begin_sheet(d, [&codes](int c) { codes.push_back(c); });
        press(d, title);
        drain();
    }
    // Codes go by button position: 1 for the first, 0 for the second, -1001 for the third.
    EXPECT_EQ(codes, (std::vector<int>{1, 0, -1001}));
}

TEST_F(TextDialogs, LogsShowTheLinesReadOnly) {
    auto d = DialogLogs::init_with_title_and_array_logs("Import Error", {"A", "B"});
    EXPECT_EQ(d->frame().width, 600);
    EXPECT_EQ(d->ui_text_title->string_value(), "Import Error");
    EXPECT_EQ(d->ui_text_scroll->get_string_value(), "A\nB");
    EXPECT_FALSE(d->ui_text_scroll->ui_text_view->is_editable());
    ASSERT_EQ(d->arr_btn_dialog.size(), 1u);
    EXPECT_EQ(d->arr_btn_dialog[0]->accessibility_label(), "Close");
    d->set_content_text("first");
    // Setting content replaces what was there; it does not append.
    d->set_content_text("second");
    EXPECT_EQ(d->ui_text_scroll->get_string_value(), "second");
}

TEST_F(TextDialogs, HelpDialogLayoutAndDocument) {
    auto d = DialogHelpCommandLine::init_dialog_help();
    // Same margins as the smaller dialog: 1260 + 20 gives a width of 1280, and 675 + 25 + 20 a
    // height of 720.
    EXPECT_EQ(d->ui_text_scroll->frame(), (Rect{10, 60, 1260, 600}));
    EXPECT_EQ(d->ui_text_title->frame(), (Rect{10, 675, 1260, 25}));
    EXPECT_EQ(d->ui_text_title->string_value(), "Command Line Help");
    std::string golden = read_text(std::string(ZELQA_SOURCE_DIR) + "/tests/ui_toolkit/data/help_dialog.txt");
    // read_text() returns an empty string for a missing file, so this separates a lost data file
    // from a wrong help text. A change to the help wording has to be made in that file too.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(d->ui_text_scroll->get_string_value(), golden);
    // Arguments in italic, their descriptions regular, titles at 16 points.
    ui::AttributedString a = d->ui_text_scroll->ui_text_view->attributed_string();
    bool italic_arg = false, section = false;
    for (const ui::TextRun &r : a.runs) {
        // The comparison is with the whole run, so the argument must form a run of its own, while
        // a section title carries its two newlines with it. The font is tested before use because
        // a run may have none.
        if (r.text == "--cmd_line_render" && r.font && r.font->italic()) italic_arg = true;
        if (r.text == "Executable Path\n\n" && r.font && r.font->pixelSize() == 16) section = true;
    }
    EXPECT_TRUE(italic_arg);
    EXPECT_TRUE(section);
}

TEST_F(TextDialogs, MissingMarkdownFileSaysSo) {
    auto d = DialogTextScroll::init_dialog_with_width_and_height_and_title_and_btns(500, 300, "Read me", {"Close"});
    d->set_content_from_markdown_bundle_file("NO_SUCH_DOCUMENT");
    EXPECT_EQ(d->ui_text_scroll->get_string_value(), "Fail to read data.");
    // The failure is both shown in the dialog and logged, exactly once.
    EXPECT_EQ(log().starting_with("ERROR : Fail to read markdown file : ").size(), 1u);
    d->set_attributed_content_text(ui::attributed_from_markdown("Some *stressed* words"));
    EXPECT_EQ(d->ui_text_scroll->get_string_value(), "Some stressed words");
}

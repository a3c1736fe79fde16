/*
 * Builds the toolkit's dialogs, lays them out with resize_window, and checks button frames, end
 * codes, window flags and keyboard handling. A modal dialog goes through begin, which shows it as
 * a sheet on a new parent window and appends the code it ends with to codes; the test then presses
 * a button or a key, drains the event queue and compares codes. Since codes lives as long as the
 * fixture, a test that loops over cases must clear it each round. Free panels have no sheet code:
 * they report to a delegate and hide.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QWindow>
#include <functional>

#include "platform/ui/text_field.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/dialog_ask.h"

using ui::Rect;

namespace {

// Records the tags of pressed bottom-left buttons through the overridden hook, so a test can tell
// such a press from one that ends the dialog. The frames expected below follow from its 500 x 200
// size.
class TaggedDialog : public BaseDialog2 {
public:
    TaggedDialog() : BaseDialog2(500, 200) {}
    std::vector<uint64_t> tags;
    void act_btn_bottom_left_btn(uint64_t tag) override { tags.push_back(tag); }
};

// Puts the way of closing and the panel's tag in one string, so a single comparison shows a wrong
// tag, a wrong callback or a second report.
struct PanelRecorder : BaseNonModalDialogDelegate {
    std::vector<std::string> heard;
    void BaseNonModalDialogDelegate_CloseOk(uint64_t t) override { heard.push_back("ok " + std::to_string(t)); }
    void BaseNonModalDialogDelegate_CloseCancel(uint64_t t) override { heard.push_back("cancel " + std::to_string(t)); }
    void BaseNonModalDialogDelegate_CloseAbort(uint64_t t) override { heard.push_back("abort " + std::to_string(t)); }
};

}  // namespace

// The key helper downcasts the UiTest it is given, which is valid only because the tables below
// pass the running Dialogs fixture.
class Dialogs : public uitest::UiTest {
public:
    // A key typed in a window (the tables below call it through the fixture).
    static void key(UiTest &t, ui::Window *w, Qt::Key k, Qt::KeyboardModifiers m) { static_cast<Dialogs &>(t).key_click(w, k, m); }

protected:
    // Begins `d` as a sheet on a fresh window; the codes it ends with land in `codes`.
    template <class D>
    D *begin(std::unique_ptr<D> d) {
        parent_ = make_window({0, 0, 800, 600});
        // The fixture takes ownership here, so the raw pointer can still be queried after the
        // sheet has ended, as the visibility checks below do.
        D *raw = keep(std::move(d));
        parent_->begin_sheet(raw, [this](int code) { codes.push_back(code); });
        return raw;
    }
    // Parent of the latest sheet, null until begin is called. Each begin replaces it, so end_sheet
    // and top_sheet must be used before the next one.
    ui::Window *parent_ = nullptr;
    // Every end code in order; an empty vector means that no sheet has ended since the last clear.
    std::vector<int> codes;
};

TEST_F(Dialogs, RightRowFromTheRightEdgeAndBottomLeftButtonsHiddenWhenTheyReachIt) {
    auto d = std::make_unique<TaggedDialog>();
    d->create_ok_btn_with_name("Ok");
    d->create_cancel_btn_with_name("Cancel");
    ViewBtnText *l1 = d->create_bottom_left_btn_with_name_and_tag("Reset", 1);
    ViewBtnText *l2 = d->create_bottom_left_btn_with_name_and_tag("Wide", 2);
    ViewBtnText *l3 = d->create_bottom_left_btn_with_name_and_tag("Third", 3);
    // The first argument is a zero-based index within the left row, so this widens "Wide", not
    // "Reset".
    d->set_width_left_btn_for_w(1, 200);
    d->resize_window();
    // The right row is laid from the right edge with a margin of 10 and gaps of 5: 500 - 10 - 100
    // = 390, then 390 - 5 - 100 = 285. Vertically, 200 - 10 - 25 = 165.
    EXPECT_EQ(d->arr_btn_dialog[0]->frame(), (Rect{390, 165, 100, 25}));
    EXPECT_EQ(d->arr_btn_dialog[1]->frame(), (Rect{285, 165, 100, 25}));
    EXPECT_EQ(l1->frame(), (Rect{10, 165, 100, 25}));
    EXPECT_FALSE(l1->is_hidden());
    // The left row runs the other way: 10 + 100 + 5 = 115. This button would end at 315, past the
    // right row's left edge at 285, so it is hidden but keeps its frame.
    EXPECT_EQ(l2->frame(), (Rect{115, 165, 200, 25}));
    EXPECT_TRUE(l2->is_hidden());
    EXPECT_EQ(l3->frame().x, 320);  // placed after a hidden button too
    EXPECT_TRUE(l3->is_hidden());

    // A bottom-left button that did not fit comes back once it fits.
    d->set_width_right_btn_for_w(1, 10);
    // The second right button, now 10 wide, starts at 390 - 5 - 10 = 375, while "Wide" at 100 ends
    // at 215, so there is room again. Visibility is worked out anew by resize_window.
    d->set_width_left_btn_for_w(1, 100);
    d->resize_window();
    EXPECT_FALSE(l2->is_hidden());
    // Zero wide: always hidden.
    d->set_width_left_btn_for_w(0, 0);
    d->resize_window();
    EXPECT_TRUE(l1->is_hidden());
}

TEST_F(Dialogs, WidthChangesOutOfRangeAreRefusedWithTheirLine) {
    auto d = std::make_unique<TaggedDialog>();
    d->create_ok_btn_with_name("Ok");
    d->create_bottom_left_btn_with_name_and_tag("Reset", 1);
    d->resize_window();
    // Each row holds one button, so index 1 is the first invalid one. Both calls must log and
    // leave the existing widths at 100.
    d->set_width_right_btn_for_w(1, 300);
    d->set_width_left_btn_for_w(1, 300);
    EXPECT_TRUE(log().contains("Invalid index btn right to resize"));
    EXPECT_TRUE(log().contains("Invalid index btn left to resize"));
    EXPECT_EQ(d->arr_btn_dialog[0]->frame().width, 100);
    EXPECT_EQ(d->arr_btn_dialog_bottom_left[0]->frame().width, 100);
}

TEST_F(Dialogs, HeightWithoutButtonsCountsEitherRow) {
    TaggedDialog none;
    EXPECT_EQ(none.get_height_without_btns(), 200);
    TaggedDialog left;
    left.create_bottom_left_btn_with_name_and_tag("Reset", 1);
    // A lone bottom-left button is enough to reserve the row: 200 less 25 for the button and 10
    // for the margin gives 165.
    EXPECT_EQ(left.get_height_without_btns(), 165);
}

TEST_F(Dialogs, RoleButtonsEndTheSheetWithTheirCodeAndTaggedButtonsLeaveItOpen) {
    struct Case {
        const char *pressed;
        int code;
    };
    for (Case c : {Case{"Ok", 1}, Case{"Cancel", 0}, Case{"Abort", -1001}}) {
        SCOPED_TRACE(c.pressed);
        codes.clear();
        auto d = std::make_unique<TaggedDialog>();
        d->create_ok_btn_with_name("Ok");
        d->create_cancel_btn_with_name("Cancel");
        d->create_abort_btn_with_name("Abort");
        d->create_bottom_left_btn_with_name_and_tag("Reset", 7);
        d->resize_window();
        TaggedDialog *raw = begin(std::move(d));
        ASSERT_EQ(top_sheet(*parent_), raw);
        // The tagged button goes first, while the sheet is still open: its tag must arrive without
        // any end code, and the sheet must stay on top.
        press(raw, "Reset");
        drain();
        EXPECT_EQ(raw->tags, std::vector<uint64_t>{7});
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(top_sheet(*parent_), raw);
        press(raw, c.pressed);
        // Pending events are run before the checks, so the end of the sheet has been delivered by
        // the time codes is read.
        drain();
        EXPECT_EQ(codes, std::vector<int>{c.code});
        EXPECT_EQ(top_sheet(*parent_), nullptr);
    }
}

TEST_F(Dialogs, BaseDialogRowStandsAboveTheBottomAndAbortGivesItsCode) {
    auto d = std::make_unique<BaseDialog>(400, 300);
    d->create_ok_btn_with_name("Ok");
    d->create_abort_btn_with_name("Abort");
    d->resize_window();
    // This content view is not flipped, so y counts from the bottom and 10 is the bottom margin.
    // Across, 400 - 10 - 100 = 290 and 290 - 5 - 100 = 185.
    EXPECT_EQ(d->arr_btn_dialog[0]->frame(), (Rect{290, 10, 100, 25}));
    EXPECT_EQ(d->arr_btn_dialog[1]->frame(), (Rect{185, 10, 100, 25}));
    EXPECT_FALSE(d->content_view()->is_flipped());
    BaseDialog *raw = begin(std::move(d));
    press(raw, "Abort");
    drain();
    EXPECT_EQ(codes, std::vector<int>{-1001});
    // The third constructor argument asks for a flipped content view; without it, as above, the
    // view is unflipped.
    EXPECT_TRUE(BaseDialog(100, 100, true).content_view()->is_flipped());
}

TEST_F(Dialogs, FreePanelButtonsReportTheirTagThenHideThePanelDelegateOrNot) {
    for (bool with_delegate : {true, false}) {
        SCOPED_TRACE(with_delegate);
        PanelRecorder rec;
        auto p = keep(std::make_unique<BaseNonModalDialog>(300, 200, "Panel"));
        p->tag_dialog = 4;
        if (with_delegate) p->delegateView = &rec;
        p->create_ok_btn_with_name("Ok");
        p->create_abort_btn_with_name("Abort");
        p->resize_window();
        // The same margins as in the modal dialog, from a 300 x 200 panel: 300 - 10 - 100 = 190
        // and 200 - 10 - 25 = 165.
        EXPECT_EQ(p->arr_btn_dialog[0]->frame(), (Rect{190, 165, 100, 25}));
        EXPECT_FALSE(p->close_button_enabled());
        p->make_key_and_order_front();
        press(p, "Abort");
        drain();
        // Hiding does not depend on the delegate: the panel goes away in both rounds, and only the
        // report differs.
        EXPECT_FALSE(p->is_visible());
        EXPECT_EQ(rec.heard, with_delegate ? std::vector<std::string>{"abort 4"} : std::vector<std::string>{});
    }
}

TEST_F(Dialogs, FreePanelNeverLargerThanTheScreen) {
    // The size asked for is far beyond any screen, so the limits below hold only if the panel
    // reduces it itself.
    auto p = keep(std::make_unique<BaseNonModalDialog>(100000, 100000, "Huge"));
    Rect s = p->screen_frame();
    Rect c = p->content_rect();
    EXPECT_LE(c.width, s.width);
    EXPECT_LE(c.height, s.height);
}

TEST_F(Dialogs, QuestionLaysOutItsTextAboveTheButtonsAndCancelGivesZero) {
    DialogAsk *d = begin(DialogAsk::init_dialog_with_text_and_btns("Remove?", {"Ok", "Cancel", "Abort", "Extra"}));
    // The text is 500 - 2 * 10 = 480 wide and ends at 10 + 80 = 90, exactly where the button row
    // begins.
    EXPECT_EQ(d->ui_text_question->frame(), (Rect{10, 10, 480, 80}));
    // Four titles were given but only three buttons result; "Extra" gets none. The assertion also
    // guards the indexing below.
    ASSERT_EQ(d->arr_btn_dialog.size(), 3u);
    EXPECT_EQ(d->arr_btn_dialog[0]->frame(), (Rect{390, 90, 100, 25}));
    EXPECT_EQ(d->arr_btn_dialog[1]->frame(), (Rect{285, 90, 100, 25}));
    EXPECT_EQ(d->arr_btn_dialog[2]->frame(), (Rect{180, 90, 100, 25}));
    press(d, "Cancel");
    drain();
    EXPECT_EQ(codes, std::vector<int>{0});
}

// The quit question and a message with a long path are read whole: their labels wrap
// onto lines that fit the 480 x 80 text area.
TEST_F(Dialogs, LongQuestionsAndMessagesWrapWithinTheirLabel) {
    const std::string quit =
        "There is some unfinish task(s). Do you really want to quit ZelqaHapEncoder (unfinish task(s) will be "
        "cancel) ?";
    const std::string snapshot = "Snapshot created at : /home/someone/Videos/exports/2026-12-13/"
                                 "a_rather_long_source_name_for_the_snapshot_folder/clip_0001_snapshot_00012.png";
    std::vector<std::unique_ptr<DialogAsk>> dialogs;
    dialogs.push_back(DialogAsk::init_dialog_with_text_and_btns(quit, {"Ok", "Cancel"}));
    dialogs.push_back(DialogSimpleMsg::init_dialog_with_text(snapshot));
    for (auto &d : dialogs) {
        ViewLabel *l = d->ui_text_question;
        SCOPED_TRACE(l->string_value());
        EXPECT_TRUE(l->wraps());
        // Equality means that nothing was replaced by an ellipsis; the height checks then show
        // that the full text also fits.
        EXPECT_EQ(l->displayed_text(), l->string_value());
        const double h = l->wrapped_text_height(l->title_rect().width);
        // One and a half line heights separates one line from two without depending on exact font
        // rounding.
        EXPECT_GT(h, QFontMetricsF(l->font()).height() * 1.5) << "more than one line";
        EXPECT_LE(h, l->bounds().height);
    }
}

TEST_F(Dialogs, QuestionFollowsANewHeightAndIgnoresAButtonPastTheEnd) {
    auto d = DialogAsk::init_dialog_with_text_and_btns("Q", {"Ok", "Cancel"});
    // The dialog has two buttons, so this addresses one that does not exist. Unlike the width
    // setters of BaseDialog2 above, it is ignored without a log line.
    d->set_width_btn_for_btn(300, 2);
    EXPECT_TRUE(log().lines().empty());
    // No resize_window follows: set_height has to move the text and the buttons by itself.
    d->set_height(200);
    EXPECT_EQ(d->frame().height, 200);
    double h = d->content_view()->bounds().height;
    // The 45 is the top margin of 10 plus the button row of 35. With h = 200 the text would be 155
    // high and the buttons would start at 165.
    EXPECT_EQ(d->ui_text_question->frame(), (Rect{10, 10, 480, h - 45}));
    EXPECT_EQ(d->arr_btn_dialog[0]->frame().y, h - 35);
}

TEST_F(Dialogs, QuestionWithoutTitlesIsBareAndMessageHasOneOk) {
    // An empty title list still returns a dialog, but one without a text label, so
    // ui_text_question has to be checked for null before use.
    auto bare = DialogAsk::init_dialog_with_text_and_btns("Q", {});
    EXPECT_TRUE(log().contains("ERR No buttons for dialog"));
    EXPECT_EQ(bare->ui_text_question, nullptr);
    EXPECT_TRUE(bare->arr_btn_dialog.empty());

    DialogSimpleMsg *m = begin(DialogSimpleMsg::init_dialog_with_text("Saved"));
    EXPECT_EQ(m->ui_text_question->frame(), (Rect{10, 10, 480, 80}));
    EXPECT_EQ(m->ui_text_question->string_value(), "Saved");
    ASSERT_EQ(m->arr_btn_dialog.size(), 1u);
    press(m, "Ok");
    drain();
    EXPECT_EQ(codes, std::vector<int>{1});
}

TEST_F(Dialogs, WindowControls) {
    // A modal dialog: a title and no window control until it is shown as a sheet, a
    // dialog of its parent with a close button and no minimise or maximise.
    BaseDialog2 modal(500, 200);
    Qt::WindowFlags f = modal.windowFlags();
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ui::Window *parent = make_window({0, 0, 800, 600});
    parent->begin_sheet(&modal, [](int) {});
    drain();
    // The flags were copied by value, so they must be read again after begin_sheet has changed
    // them.
    f = modal.windowFlags();
    EXPECT_EQ(modal.windowType(), Qt::Dialog);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(modal.windowModality(), Qt::WindowModal);
    // The native window exists only once the widget has been created as a window; the assertion
    // stops the test before a null handle is dereferenced.
    ASSERT_TRUE(modal.windowHandle());
    EXPECT_EQ(modal.windowHandle()->transientParent(), parent->windowHandle());
    // The dialog lives on the stack, so its sheet is ended while both it and the parent still
    // exist.
    parent->end_sheet(&modal, 0);
    // The free panel: minimisable, close button disabled, not a tool window that hides
    // with the application; in front on request.
    BaseNonModalDialog panel(400, 300, "Panel");
    f = panel.windowFlags();
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(panel.close_button_enabled());
    EXPECT_NE(panel.windowType(), Qt::Tool);
    // The panel has not been shown before this call, so the checks cover both effects: the
    // stay-on-top hint and becoming visible.
    panel.display_always_front();
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.is_visible());
    panel.order_out();
}


// Return presses the first role button, Escape the cancel button, and the close button
// ends the sheet as Cancel does; a message with one button ends with it. Modifier
// combinations and disabled buttons are left alone.
TEST_F(Dialogs, ReturnEscapeAndTheCloseButtonEndAQuestion) {
    struct Case {
        const char *what;
        std::vector<std::string> buttons;
        // Takes the fixture as an argument because the lambdas in the table capture nothing.
        std::function<void(uitest::UiTest &, ui::Window *)> act;
        // Empty means that the action must leave the dialog open.
        std::vector<int> codes;
    } cases[] = {
        {"Return", {"Ok", "Cancel"}, [](uitest::UiTest &t, ui::Window *d) { Dialogs::key(t, d, Qt::Key_Return, uitest::kNone); }, {1}},
        {"Enter", {"Ok", "Cancel"}, [](uitest::UiTest &t, ui::Window *d) { Dialogs::key(t, d, Qt::Key_Enter, uitest::kNone); }, {1}},
        {"Escape", {"Ok", "Cancel"}, [](uitest::UiTest &t, ui::Window *d) { Dialogs::key(t, d, Qt::Key_Escape, uitest::kNone); }, {0}},
        {"close button", {"Ok", "Cancel", "Abort"}, [](uitest::UiTest &, ui::Window *d) { d->close(); }, {0}},
        {"message close button", {"Ok"}, [](uitest::UiTest &, ui::Window *d) { d->close(); }, {1}},
        {"Ctrl+Return", {"Ok", "Cancel"}, [](uitest::UiTest &t, ui::Window *d) { Dialogs::key(t, d, Qt::Key_Return, uitest::kCommand); }, {}},
        {"Shift+Return", {"Ok", "Cancel"}, [](uitest::UiTest &t, ui::Window *d) { Dialogs::key(t, d, Qt::Key_Return, uitest::kShift); }, {}},
        {"message Escape", {"Ok"}, [](uitest::UiTest &t, ui::Window *d) { Dialogs::key(t, d, Qt::Key_Escape, uitest::kNone); }, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        codes.clear();
        DialogAsk *d = begin(DialogAsk::init_dialog_with_text_and_btns("Remove?", c.buttons));
        // The sheet has to be up before the key or the close request is sent to it.
        drain();
        c.act(*this, d);
        drain();
        EXPECT_EQ(codes, c.codes);
        // A dialog that stayed open is ended by hand so that it does not linger into the next
        // round; any code this adds is dropped by the clear at the top of the loop.
        if (codes.empty()) {
            EXPECT_TRUE(d->is_visible());
            parent_->end_sheet(d, 0);
        } else {
            EXPECT_FALSE(d->is_visible());
        }
    }
    // A disabled default button is not pressed by Return.
    codes.clear();
    DialogAsk *d = begin(DialogAsk::init_dialog_with_text_and_btns("Remove?", {"Ok", "Cancel"}));
    // With "Ok" disabled, Return must not fall through to "Cancel" either, which would add a 0 to
    // codes.
    d->arr_btn_dialog[0]->disable();
    key_click(d, Qt::Key_Return);
    drain();
    EXPECT_TRUE(codes.empty());
    parent_->end_sheet(d, 0);
}

// In a dialog Tab moves the focus from one field to the next and back with Shift+Tab;
// Return in a field ends its editing and presses the first button, unless the dialog
// keeps Return for its fields.
TEST_F(Dialogs, TabMovesBetweenFieldsAndReturnInAField) {
    for (bool return_presses : {true, false}) {
        SCOPED_TRACE(return_presses);
        codes.clear();
        auto dialog = std::make_unique<BaseDialog2>(500, 200);
        dialog->return_in_field_presses_ok = return_presses;
        dialog->create_ok_btn_with_name("Ok");
        dialog->create_cancel_btn_with_name("Cancel");
        dialog->resize_window();
        auto *a = dialog->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 10, 200, 25}, "a"));
        auto *b = dialog->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 50, 200, 25}, "b"));
        int ends = 0;
        // Counts how often the first field ends its editing; the counter is captured by reference,
        // so it can be reset between steps.
        a->on_end_editing = [&] { ++ends; };
        BaseDialog2 *d = begin(std::move(dialog));
        drain();
        // Qt gives keyboard focus only within the active window, so hasFocus would be false
        // without this.
        d->activateWindow();
        d->make_first_responder(a);
        drain();
        ASSERT_TRUE(a->line_edit()->hasFocus());
        key_click(d, Qt::Key_Tab);
        drain();
        EXPECT_TRUE(b->line_edit()->hasFocus());
        // Qt delivers Shift+Tab as Key_Backtab with the shift modifier, not as Key_Tab.
        key_click(d, Qt::Key_Backtab, uitest::kShift);
        drain();
        EXPECT_TRUE(a->line_edit()->hasFocus());
        // Tabbing away from the field may already have counted an end, so only what Return causes
        // is counted from here.
        ends = 0;
        key_click(d, Qt::Key_Return);
        drain();
        EXPECT_GE(ends, 1);
        EXPECT_EQ(codes, return_presses ? std::vector<int>{1} : std::vector<int>{});
        // When Return is kept for the fields the sheet is still open at this point. Escape must
        // still cancel it from inside a field, which also closes it before the next round.
        if (!return_presses) {
            key_click(d, Qt::Key_Escape);
            drain();
            EXPECT_EQ(codes, std::vector<int>{0});
        }
    }
}

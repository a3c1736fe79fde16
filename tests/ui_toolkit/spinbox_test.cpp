/*
 * Drives the integer and float spin boxes with simulated clicks and keys and checks what they
 * store, show and report. A fixture builds a box from a default and two limits and sets a recorder
 * as its delegate; the tests then compare the value, the field's text, the stored expression, the
 * error picture and the recorded reports. Most tests follow one path: a click makes the field
 * editable and shows the expression, Return or Tab evaluates it, and the field goes back to
 * showing the result. Arrow presses and Option-clicks change the value without that editing step.
 */
#include <gtest/gtest.h>

#include "platform/ui/scroll_view.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/view_spinbox_eval.h"

using ui::Rect;

namespace {

// Both delegate interfaces write to one list, so a test can compare the order of the reports as
// well as their text. The tag stands before the value: "int 3 25" is the value 25 from the box
// tagged 3.
struct SpinRecorder : ViewSpinboxIntEvalDelegate, ViewSpinboxFloatEvalDelegate {
    std::vector<std::string> heard;
    void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t v) override {
        heard.push_back("int " + std::to_string(tag) + " " + std::to_string(v));
    }
    void ViewSpinboxFloatEval_Changed_withVal(uint64_t tag, float v) override {
        char b[64];
        // Two decimals give a fixed text to compare with: 29.5 is recorded as "29.50".
        snprintf(b, sizeof b, "float %llu %.2f", (unsigned long long)tag, double(v));
        heard.push_back(b);
    }
    void ViewSpinboxFloatEval_ValueResetToDefault(uint64_t tag) override {
        heard.push_back("reset " + std::to_string(tag));
    }
};

}  // namespace

class SpinBoxInt : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    ViewSpinBoxIntEval *box = nullptr;
    SpinRecorder rec;
    // The arguments run default, minimum, maximum, as in the init call: make(10, 0, 100) starts at
    // 10. The tag 3 set here is the one in the expected "int 3 ..." strings.
    void make(int32_t d, int32_t lo, int32_t hi) {
        w = make_window({0, 0, 300, 100}, true);
        box = w->content_view()->add_subview(
            ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                {10, 10, 100, 25}, d, lo, hi));
        box->delegateView = &rec;
        box->tag_view = 3;
    }
    // Clicks into the field, replaces its text and ends editing with Return.
    void type_expression(const std::string &text) {
        click(box->entryValue);
        // An ASSERT returns from the function it stands in, so this helper has to return void, and
        // a failure here ends the helper but not the test that called it.
        ASSERT_TRUE(box->entryValue->is_editable());
        box->entryValue->line_edit()->selectAll();
        // Typing an empty string would send no key and leave the selected text in place, so the
        // empty case deletes it with Backspace.
        if (text.empty()) key_click(w, Qt::Key_Backspace);
        else type_text(w, text);
        key_click(w, Qt::Key_Return);
    }
    // Reads the text of the field, which is not always the value: for a box holding 25 from "20+5"
    // it gives "25" at rest and "20+5" during editing.
    std::string shown() const { return box->entryValue->string_value(); }
};

TEST_F(SpinBoxInt, BuildsLaysOutAndRefusesBadLimits) {
    make(10, 0, 100);
    EXPECT_EQ(shown(), "10");
    EXPECT_FALSE(box->entryValue->is_editable());
    // The width of 100 is shared out as 55 for the field, a gap of 5, arrows of 10, a gap of 5 and
    // 25 for the error picture. The integer box keeps the picture's room even while the picture is
    // hidden.
    EXPECT_EQ(box->entryValue->frame(), (Rect{0, 0, 55, 25}));
    EXPECT_EQ(box->btnUp->frame(), (Rect{60, 4, 10, 7}));
    EXPECT_EQ(box->btnDown->frame(), (Rect{60, 15, 10, 7}));
    EXPECT_EQ(box->picto_err->frame(), (Rect{75, 0, 25, 25}));
    EXPECT_TRUE(box->picto_err->is_hidden());

    // Bad arguments give a null box and a log entry: first a default of 200 outside 0 to 100, then
    // a minimum of 5 above a maximum of 1.
    EXPECT_EQ(ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                  {0, 0, 100, 25}, 200, 0, 100),
              nullptr);
    EXPECT_TRUE(log().contains("ERREUR : ViewSpinBoxIntEval : set all values : Default value invalide (200) (Min Val : 0 : MaxVal : 100)"));
    EXPECT_TRUE(log().contains("Invalid default value"));
    EXPECT_EQ(ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                  {0, 0, 100, 25}, 0, 5, 1),
              nullptr);
    EXPECT_TRUE(log().contains("ERREUR : ViewSpinBoxIntEval : set all values : Min Value (5) doit etre inferieure ou egale a maxvalue (1)"));

    // A refused change of the limits changes nothing; an accepted one brings an
    // out-of-range value back to the default.
    box->set_value(90);
    // The default 300 lies outside the new range 0 to 50, so the call is refused as a whole: the
    // maximum stays 100 and the value 90.
    EXPECT_FALSE(box->set_default_value_and_min_value_and_max_value(300, 0, 50));
    EXPECT_EQ(box->maxValue, 100);
    EXPECT_EQ(box->get_value(), 90);
    // This time the default 20 fits. The value 90 is above the new maximum of 50, so it becomes 20
    // and is not cut down to 50.
    EXPECT_TRUE(box->set_default_value_and_min_value_and_max_value(20, 0, 50));
    EXPECT_EQ(box->get_value(), 20);
    EXPECT_EQ(shown(), "20");
    EXPECT_FALSE(box->set_value(51));
    EXPECT_TRUE(log().contains("ERREUR : ViewSpinBoxIntEval : set_value : invalid value : 51 (Min Value : 0 ; Max Value : 50"));
    EXPECT_FALSE(box->set_value_from_nsnum(std::nullopt));
    EXPECT_TRUE(log().contains("ERREUR : ViewSpinBoxIntEval : set_value_from_nsnum : val est nil"));
}

TEST_F(SpinBoxInt, ExpressionShownAgainAndReported) {
    make(10, 0, 100);
    type_expression("20+5");
    EXPECT_EQ(shown(), "25");
    EXPECT_EQ(box->get_value(), 25);
    // One report for the whole edit, carrying the result and not the typed text.
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"int 3 25"}));
    EXPECT_FALSE(box->entryValue->is_editable());
    EXPECT_EQ(w->first_responder(), nullptr);
    // Clicking in again shows the typed sum.
    click(box->entryValue);
    EXPECT_EQ(shown(), "20+5");
    EXPECT_EQ(w->first_responder(), box->entryValue);
}

TEST_F(SpinBoxInt, RoundsHalfAwayFromZero) {
    make(0, -10, 10);
    const struct {
        const char *text;
        // Rounding comes once, at the end: 5/2-0.1 is 2.4 and gives 2, whereas rounding 5/2 to 3
        // first would give 2.9 and then 3. Empty text is no error; it brings back the default,
        // here 0, in place of the 2 from the case before.
        int32_t value;
    } cases[] = {{"2.5", 3}, {"-2.5", -3}, {"5/2-0.1", 2}, {"", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        type_expression(c.text);
        EXPECT_EQ(box->get_value(), c.value);
        EXPECT_TRUE(box->picto_err->is_hidden());
    }
}

TEST_F(SpinBoxInt, ErrorsKeepOrResetTheValueAndStillReport) {
    make(10, 0, 100);
    // Moves the value away from the default, so that a reset to 10 can be told from keeping 40. A
    // value set from code is not reported, which the count of three reports at the end relies on.
    box->set_value(40);
    // A number that can be evaluated but lies out of range resets the value to the default and is
    // still reported.
    type_expression("150");
    EXPECT_EQ(box->get_value(), 10);
    EXPECT_EQ(shown(), "10");
    EXPECT_FALSE(box->picto_err->is_hidden());
    EXPECT_EQ(box->picto_err->tooltip, "Out of range value : 150 not in range 0 -> 100");
    EXPECT_EQ(rec.heard.back(), "int 3 10");
    // The next arrow press drops the expression and the error.
    click(box->btnUp);
    drain();
    EXPECT_EQ(box->get_value(), 11);
    EXPECT_TRUE(box->picto_err->is_hidden());
    EXPECT_EQ(rec.heard.back(), "int 3 11");
    EXPECT_EQ(box->get_eval_str(), "");

    // Text that cannot be evaluated leaves the value alone: it stays 11 and does not fall back to
    // the default 10.
    type_expression("2+*3");
    EXPECT_EQ(box->get_value(), 11);
    EXPECT_EQ(shown(), "11");
    EXPECT_FALSE(box->picto_err->is_hidden());
    // With a start position of 0, rfind can match at the beginning only, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(box->picto_err->tooltip.value_or("").rfind("Fail to evaluate", 0), 0u);
    // The three reports are 10 after the range error, 11 after the arrow and 11 again after the
    // failed expression.
    EXPECT_EQ(rec.heard.size(), 3u);
    EXPECT_EQ(rec.heard.back(), "int 3 11");
}

TEST_F(SpinBoxInt, ArrowsFollowTheLimits) {
    // A range of two values puts the box at its minimum at once and at its maximum after one step,
    // so each arrow is seen both enabled and disabled.
    make(5, 5, 6);
    EXPECT_FALSE(box->btnDown->is_enabled());
    EXPECT_TRUE(box->btnUp->is_enabled());
    click(box->btnUp);
    drain();
    EXPECT_EQ(box->get_value(), 6);
    EXPECT_FALSE(box->btnUp->is_enabled());
    EXPECT_TRUE(box->btnDown->is_enabled());
    // A refused step still reports the unchanged value.
    box->act_btn_up();
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"int 3 6", "int 3 6"}));
    // The value 6 is outside the new range and becomes 7. With minimum and maximum equal there is
    // no step to take, so both arrows are off.
    box->set_default_value_and_min_value_and_max_value(7, 7, 7);
    EXPECT_FALSE(box->btnUp->is_enabled());
    EXPECT_FALSE(box->btnDown->is_enabled());
}

TEST_F(SpinBoxInt, OptionClickResetsWithoutEditing) {
    make(10, 0, 100);
    type_expression("30");
    // The integer box reports this reset as an ordinary change to 10; the float box has a separate
    // report for it.
    click(box->entryValue, uitest::kOption);
    EXPECT_EQ(box->get_value(), 10);
    EXPECT_EQ(box->get_eval_str(), "");
    EXPECT_FALSE(box->entryValue->is_editable());
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"int 3 30", "int 3 10"}));
}

TEST_F(SpinBoxInt, MultipleValuesAndDisabledState) {
    make(10, 0, 100);
    box->set_value(50);
    box->set_is_multiple_val();
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(box->is_multiple_val());
    // While the box stands for several values it answers with its default, 10, not with the 50 set
    // before. The down arrow then counts from there: 10 - 1 = 9.
    EXPECT_EQ(box->get_value(), 10);
    click(box->btnDown);
    drain();
    EXPECT_FALSE(box->is_multiple_val());
    EXPECT_EQ(shown(), "9");

    box->set_eval_str(std::string("1+1"));
    // The mark hides the stored "1+1", so the field opens empty. Return on the empty text gives
    // the default 10 in place of 9 and clears the mark.
    box->set_is_multiple_eval_str();
    click(box->entryValue);
    EXPECT_EQ(shown(), "");
    key_click(w, Qt::Key_Return);
    EXPECT_EQ(box->get_value(), 10);
    EXPECT_FALSE(box->is_multiple_val_eval());

    box->disable();
    EXPECT_DOUBLE_EQ(box->entryValue->alpha_value(), 0.6);
    EXPECT_FALSE(box->btnUp->is_enabled());
    // Compared by count, since the list already holds reports from the steps above; a plain click
    // and an Option-click must both add none.
    size_t before = rec.heard.size();
    click(box->entryValue);
    click(box->entryValue, uitest::kOption);
    EXPECT_FALSE(box->entryValue->is_editable());
    EXPECT_EQ(rec.heard.size(), before);
}

// Tab and Shift+Tab end a box's editing as Return does (evaluated, reported, back to the
// value) and start the next or previous field's, its text selected so that typing
// replaces it: boxes, text entries and timecode entries, top to bottom then left to
// right, disabled and hidden ones passed over, round from the last to the first.
TEST_F(SpinBoxInt, TabCommitsAndMovesThroughTheFields) {
    // The expected loop is A, then the box at (150, 10), then the one at (10, 70), then the
    // timecode entry at (150, 70), and back to A.
    make(10, 0, 100);  // (10, 10): A
    ui::View *root = w->content_view();
    auto add_box = [&](ui::Rect frame, uint64_t tag) {
        auto *b = root->add_subview(
            ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(frame, 0, 0, 100));
        b->delegateView = &rec;
        b->tag_view = tag;
        return b;
    };
    // Made out of order: the loop follows the places.
    ViewSpinBoxIntEval *c = add_box({10, 70, 100, 25}, 5);
    ViewSpinBoxIntEval *b = add_box({150, 10, 100, 25}, 4);  // beside A
    ViewSpinBoxIntEval *off = add_box({10, 40, 100, 25}, 6);
    off->disable();
    ViewSpinBoxIntEval *hidden = add_box({150, 40, 100, 25}, 7);
    hidden->set_hidden(true);
    auto *tc = root->add_subview(ViewEntryTimecode::initWithFrame({150, 70, 100, 25}));
    drain();

    click(box->entryValue);
    box->entryValue->line_edit()->selectAll();
    type_text(w, "2*10");
    key_click(w, Qt::Key_Tab);
    EXPECT_EQ(box->get_value(), 20);
    EXPECT_EQ(box->get_eval_str(), "2*10");
    EXPECT_EQ(shown(), "20");
    EXPECT_FALSE(box->entryValue->is_editable());
    EXPECT_EQ(w->first_responder(), b->entryValue);
    EXPECT_TRUE(b->entryValue->have_selected_text());
    type_text(w, "60");
    key_click(w, Qt::Key_Tab);  // over the disabled and the hidden box
    EXPECT_EQ(b->get_value(), 60);
    EXPECT_EQ(w->first_responder(), c->entryValue);
    // A box left as it was still ends, as on Return.
    key_click(w, Qt::Key_Tab);
    EXPECT_FALSE(c->entryValue->is_editable());
    EXPECT_EQ(w->first_responder(), tc);
    type_text(w, "1:2");
    key_click(w, Qt::Key_Tab);  // round to the first
    EXPECT_EQ(tc->get_value(), "00:00:01:02");
    EXPECT_EQ(w->first_responder(), box->entryValue);
    EXPECT_EQ(box->entryValue->string_value(), "2*10");  // its expression, to edit again

    key_click(w, Qt::Key_Backtab, uitest::kShift);
    EXPECT_EQ(w->first_responder(), tc);
    key_click(w, Qt::Key_Backtab, uitest::kShift);
    EXPECT_EQ(w->first_responder(), c->entryValue);
    type_text(w, "7");
    key_click(w, Qt::Key_Return);
    EXPECT_EQ(c->get_value(), 7);
    EXPECT_EQ(w->first_responder(), nullptr);
    // Leaving a field unchanged still reports it, hence "int 5 0" and the second "int 3 20". The
    // timecode entry adds nothing, as it has no delegate here.
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"int 3 20", "int 4 60", "int 5 0", "int 3 20", "int 5 7"}));
}

// A field that Tab reaches below a scroll view's visible part is scrolled into view.
TEST_F(SpinBoxInt, TabScrollsTheNextFieldIntoView) {
    make(10, 0, 100);
    auto *scroll = w->content_view()->add_subview(std::make_unique<ui::ScrollView>(Rect{10, 40, 200, 50}));
    auto *doc = scroll->set_document(std::make_unique<ui::FlippedView>(Rect{0, 0, 200, 400}));
    auto *far = doc->add_subview(
        ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value({0, 300, 100, 25}, 0, 0, 100));
    drain();
    // Makes sure the field starts out of sight: the visible part is 50 high and the field begins
    // at 300, so without scrolling the checks at the end would fail.
    ASSERT_FALSE(scroll->document_visible_rect().contains({10, 310}));
    click(box->entryValue);
    key_click(w, Qt::Key_Tab);
    EXPECT_EQ(w->first_responder(), far->entryValue);
    const Rect seen = scroll->document_visible_rect();
    // The field spans 300 to 325, and both ends have to lie in the visible part, not just one edge
    // of it.
    EXPECT_LE(seen.y, 300);
    EXPECT_GE(seen.max_y(), 325);
}

class SpinBoxFloat : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    SpinRecorder rec;
    ViewSpinBoxFloatEval *make(double width, float d = 0.5f, float lo = 0, float hi = 30) {
        // The window is made once and kept, so a test may call this in a loop. The boxes then lie
        // on top of each other at (10, 10), which does no harm where only frames and flags are
        // read.
        if (!w) w = make_window({0, 0, 300, 100}, true);
        auto *b = w->content_view()->add_subview(
            ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
                {10, 10, width, 25}, d, lo, hi));
        b->delegateView = &rec;
        b->tag_view = 9;
        return b;
    }
    static void force_error(ViewSpinBoxFloatEval *b) {
        // "1/" lacks its right-hand side and cannot be evaluated. Going straight to the evaluator
        // skips the editing, so refresh_widget() has to come last to bring the layout in line with
        // the error.
        b->expr_evaluator.set_str("1/");
        b->expr_evaluator.process_evaluate();
        b->refresh_widget();
    }
};

TEST_F(SpinBoxFloat, LayoutsByWidthAndError) {
    const struct {
        double width;
        bool error;
        double field;
        bool arrows, picture;
    } cases[] = {
        {80, false, 65, true, false},  {80, true, 50, false, true},  {100, true, 55, true, true},
        {50, false, 50, false, false}, {65, true, 65, false, false}, {55, false, 40, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        auto *b = make(c.width);
        if (c.error) force_error(b);
        EXPECT_EQ(b->need_display_picto_err, c.error);
        EXPECT_EQ(b->entryValue->frame(), (Rect{0, 0, c.field, 25}));
        EXPECT_EQ(b->btnUp->is_hidden(), !c.arrows);
        EXPECT_EQ(b->btnDown->is_hidden(), !c.arrows);
        EXPECT_EQ(b->picto_err->is_hidden(), !c.picture);
    }
}

TEST_F(SpinBoxFloat, FormatsStepsAndReports) {
    auto *b = make(100, 0.5f, 0, 30);
    // Four decimals at rest, six while editing.
    EXPECT_EQ(b->entryValue->string_value(), "0.5000");
    click(b->entryValue);
    EXPECT_EQ(b->entryValue->string_value(), "0.500000");
    b->entryValue->line_edit()->selectAll();
    type_text(w, "30");
    key_click(w, Qt::Key_Return);
    EXPECT_FLOAT_EQ(b->get_value(), 30);
    EXPECT_EQ(rec.heard.back(), "float 9 30.00");
    b->set_value(29.5f);
    EXPECT_TRUE(b->btnUp->is_enabled());
    // The step is 1, so 29.5 would become 30.5, above the maximum of 30. It is refused, not cut to
    // 30, and the unchanged value is still reported. The arrow is enabled because 29.5 itself is
    // below the maximum.
    click(b->btnUp);
    drain();
    EXPECT_FLOAT_EQ(b->get_value(), 29.5f);
    EXPECT_EQ(rec.heard.back(), "float 9 29.50");
    EXPECT_TRUE(log().contains("ERREUR : ViewSpinBoxFloatEval : set_value : invalid value : 30.500000 (Min Value : 0.000000 ; Max Value : 30.000000"));
    // Option-click: only the reset report.
    size_t before = rec.heard.size();
    click(b->entryValue, uitest::kOption);
    EXPECT_FLOAT_EQ(b->get_value(), 0.5f);
    ASSERT_EQ(rec.heard.size(), before + 1);
    EXPECT_EQ(rec.heard.back(), "reset 9");
}

TEST_F(SpinBoxFloat, RefusedLimitsAndDisabledState) {
    w = make_window({0, 0, 300, 100}, true);
    EXPECT_EQ(ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
                  {0, 0, 80, 25}, -1, 0, 1),
              nullptr);
    EXPECT_EQ(log().starting_with("default value -1.000000 ! >= min (0.000000)").size(), 1u);
    EXPECT_TRUE(log().contains("Invalid default values"));
    // Every ordered comparison with NaN is false, so a test for "maximum below minimum" alone
    // would let this limit through; it has to be refused all the same.
    EXPECT_EQ(ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
                  {0, 0, 80, 25}, 0, 0, std::nanf("")),
              nullptr);

    auto *b = make(100);
    click(b->entryValue);
    ASSERT_TRUE(b->entryValue->is_editing());
    // Disabling in the middle of an edit also takes the field out of its editable state. The float
    // box shows this with grey text at full opacity, where the integer box drops its alpha to 0.6.
    b->disable();
    EXPECT_FALSE(b->entryValue->is_editable());
    EXPECT_EQ(b->entryValue->text_color(), (ui::Color{0.5, 0.5, 0.5, 1}));
    EXPECT_DOUBLE_EQ(b->entryValue->alpha_value(), 1.0);
    size_t before = rec.heard.size();
    click(b->entryValue);
    click(b->entryValue, uitest::kOption);
    EXPECT_FALSE(b->entryValue->is_editable());
    EXPECT_EQ(rec.heard.size(), before);
    b->enable();
    EXPECT_EQ(b->entryValue->text_color(), ui::Color::white());
}

/*
 * Checks ViewLabel from its font and colour by type to its mouse reports, tooltips, vertical
 * centring and handling of text that is too long. A left click goes to the delegate during the
 * event if there is one; otherwise the selector runs on a later pass, provided its object exists.
 * A right click reaches both. Labels that need events are placed in a window, while the others are
 * measured on their own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"

using ui::Rect;

class Label : public uitest::UiTest {};

TEST_F(Label, TypesGiveFaceSizeAndColour) {
    struct Case {
        uint64_t type;
        bool italic;
        int weight;
        int size;
        ui::Color color;
    };
    const ui::Color white = ui::Color::white();
    const Case cases[] = {
        {0, false, QFont::Normal, 12, ui::Color::rgb255(213, 213, 213)},
        {1, false, QFont::Normal, 13, white},
        {2, true, QFont::Normal, 14, white},
        {3, true, QFont::Normal, 14, white},
        {4, false, QFont::Normal, 12, white},
        {5, true, QFont::Light, 12, white},
        {6, true, QFont::Light, 14, ui::Color::rgb255(106, 186, 253)},
        {7, true, QFont::Light, 14, ui::Color::rgb255(106, 186, 253)},
        {8, false, QFont::Normal, 14, white},
        {9, false, QFont::Normal, 24, white},
        {10, false, QFont::Bold, 18, white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        auto l = ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 20}, "Text", c.type);
        // QFontInfo describes the font Qt really uses, not the one requested, so a silent fallback
        // to another family would fail here.
        QFontInfo info(l->font());
        EXPECT_TRUE(info.family().startsWith("Roboto"));
        EXPECT_EQ(info.italic(), c.italic);
        EXPECT_EQ(info.weight(), c.weight);
        EXPECT_EQ(info.pixelSize(), c.size);
        EXPECT_EQ(l->text_color(), c.color);
        EXPECT_EQ(l->string_value(), "Text");
    }
    // None of the types 0 to 10 may log; the message for an unknown type belongs to 11 and above.
    EXPECT_TRUE(log().lines().empty());
}

TEST_F(Label, TypeAboveTenLogsAndKeepsWhiteTextInTheDefaultFont) {
    auto l = ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 20}, "x", 11);
    EXPECT_EQ(log().lines(), (std::vector<std::string>{"Label type inconnu"}));
    EXPECT_EQ(l->text_color(), ui::Color::white());
    EXPECT_EQ(l->font(), QApplication::font());
}

TEST_F(Label, ClicksReportToTheDelegateDuringTheEventAndToTheSelectorAfterIt) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *row = w->content_view()->add_subview(std::make_unique<RecordingRow>(Rect{0, 0, 300, 100}));
    auto *label = row->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 100, 20}, "a", 1));
    RecordingDelegate d;
    label->delegateView = &d;
    label->tag_view = 7;
    // The selector is tied to this object, and passing null for it further down keeps the selector
    // from running.
    auto object = std::make_shared<int>(0);
    std::vector<Report> selector_runs;
    // Each run stores whether an event was still being dispatched, which is how the test tells a
    // deferred call from one made inside the click.
    label->set_selector_action_for_object([&] { selector_runs.push_back({"selector", 0, 0, dispatching()}); }, object);

    // With a delegate, only the delegate hears, with device bits masked off.
    click(label, uitest::kCommand | uitest::kShift);
    drain();
    // The last field is true: the delegate was called while the event was still being dispatched.
    // The selector checked below has false there.
    EXPECT_EQ(d.reports, (std::vector<Report>{{"label", 7, 0x120000, true}}));
    EXPECT_TRUE(selector_runs.empty());
    EXPECT_EQ(row->mouse_ups, 1);  // the label passed its mouse-up on

    // Without one, the selector runs on the next pass, after the event. A disabled
    // label still reports.
    label->delegateView = nullptr;
    // Disabling only dims the label to 0.6; its clicks still reach the selector and the row behind
    // it.
    label->disable();
    EXPECT_DOUBLE_EQ(label->alpha_value(), 0.6);
    click(label);
    drain();
    EXPECT_EQ(selector_runs, (std::vector<Report>{{"selector", 0, 0, false}}));
    EXPECT_EQ(row->mouse_ups, 2);

    // A selector without its object is not performed.
    label->set_selector_action_for_object([&] { selector_runs.push_back({"lost"}); }, nullptr);
    // The count stays at 1, the run from the previous click, because the new selector has no
    // object.
    click(label);
    drain();
    EXPECT_EQ(selector_runs.size(), 1u);
}

TEST_F(Label, RightClicksGoToTheDelegateAndTheRightSelectorBoth) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *label = w->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 100, 20}, "a", 1));
    auto object = std::make_shared<int>(0);
    int left = 0, right = 0;
    label->set_selector_action_for_object([&] { left++; }, object);
    label->set_selector_right_clic_action_for_object([&] { right++; }, object);

    // The constructor argument decides whether the recorder implements the right-click report; the
    // second recorder below does not.
    RecordingDelegate implements(true);
    label->delegateView = &implements;
    right_click(label);
    drain();
    EXPECT_EQ(implements.reports, (std::vector<Report>{{"label right", 0, 0, true}}));
    // Unlike a left click, where a delegate keeps the selector from running, a right click runs
    // the right selector as well. The left selector stays untouched.
    EXPECT_EQ(right, 1);
    EXPECT_EQ(left, 0);

    RecordingDelegate lacks(false);
    label->delegateView = &lacks;
    right_click(label);
    drain();
    // A delegate without the right-click method costs one log line, and the right selector still
    // runs, taking its count to 2.
    EXPECT_EQ(log().count("Delegate ViewLabel_RightClic with_event not imp"), 1u);
    EXPECT_EQ(right, 2);
}

TEST_F(Label, ADelegateGoneIsNotCalled) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *label = w->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 100, 20}, "a", 1));
    auto d = std::make_unique<RecordingDelegate>();
    label->delegateView = d.get();
    d.reset();
    click(label);  // must not touch the destroyed delegate
    // The label's reference becomes null by itself when the delegate is destroyed, so owners need
    // not clear it.
    EXPECT_EQ(label->delegateView.get(), nullptr);
}

TEST_F(Label, TooltipNotificationsFollowTheCategory) {
    NotificationRecorder rec({"setTooltipNotif", "setTooltipNotifSubMenuLabel"});
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *plain = w->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 100, 20}, "a", 1));
    auto *tipped = w->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 50, 100, 20}, "b", 1));
    auto *line = w->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 90, 100, 20}, "c", 1));
    tipped->set_tooltip("Tip");
    line->set_tooltip("Line tip");
    line->categorie = 1;
    for (ui::View *v : std::vector<ui::View *>{plain, tipped, line}) {
        // Parking the pointer on an empty spot first makes every label see a fresh entry, and
        // makes the label before it see an exit.
        mouse_move_to(w->content_view(), {250, 190});
        mouse_move_to(v, {5, 5});
    }
    mouse_move_to(w->content_view(), {250, 190});
    // Three labels give four notifications, since the one without a tooltip sends none. The
    // category changes only the name used on entry; leaving sends the common setTooltipNotif with
    // nil in both cases.
    EXPECT_EQ(rec.got, (std::vector<std::string>{"setTooltipNotif:Tip", "setTooltipNotif:nil",
                                                 "setTooltipNotifSubMenuLabel:Line tip", "setTooltipNotif:nil"}));
}

TEST_F(Label, TextIsCentredVerticallyInATallLabel) {
    auto l = ViewLabel::init_with_frame_and_text_and_type({0, 0, 200, 40}, "Centred", 8);
    double th = toolkit::text_height(l->font(), "Centred");
    // The rectangle's y counts from the bottom, so the distance from the top is 40 - (y + height).
    ui::Rect r = l->title_rect();
    // The text's top lies (40 - th) / 2 below the label's top, with 2-point side insets.
    EXPECT_DOUBLE_EQ(40 - (r.y + r.height), (40 - th) / 2);
    EXPECT_DOUBLE_EQ(r.x, 2);
    EXPECT_DOUBLE_EQ(r.width, 196);
    // The cell's rectangle for a field editor is the same.
    ui::Rect cell = VerticallyCenteredTextFieldCell::title_rect_for_bounds({0, 0, 200, 40}, th);
    EXPECT_DOUBLE_EQ(cell.y, (40 - th) / 2);
}

TEST_F(Label, SettersWithNoColourChangeNothing) {
    auto l = ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 20}, "x", 6);
    l->set_text_color(std::nullopt);
    l->set_background_color(std::nullopt);
    EXPECT_EQ(l->text_color(), palette::text_light_blue());
    // A missing background colour must not even make the label ask for a layer.
    EXPECT_FALSE(l->wants_layer());
    l->set_background_color(palette::warning());
    EXPECT_EQ(l->background_color(), palette::warning());
}

// One line that does not fit ends in an ellipsis where the label truncates (tail unless
// told otherwise) and never loses half a letter; a wrapping label keeps every word.
TEST_F(Label, TooLongTextIsElidedOrWrappedNeverCut) {
    const std::string text = "Transform mode of the selected crop item";
    auto l = ViewLabel::init_with_frame_and_text_and_type({0, 0, 90, 25}, text, 1);
    QFontMetricsF fm(l->font());
    const double room = l->title_rect().width;
    // Guards the whole test: if the text fitted in 90 points, no truncation mode would have
    // anything to shorten.
    ASSERT_GT(fm.horizontalAdvance(QString::fromStdString(text)), room);
    struct Case {
        // Pointer to the setter that picks the mode; null leaves the label as it was created. That
        // case has to come first, because all cases share one label and nothing restores the
        // default.
        void (ViewLabel::*set)();
        bool starts, ends;  // keeps the text's start, its end
    } cases[] = {
        {nullptr, true, false},
        {&ViewLabel::set_truncate_end, true, false},
        {&ViewLabel::set_truncate_start, false, true},
        {&ViewLabel::set_truncate_middle, true, true},
    };
    for (const Case &c : cases) {
        if (c.set) (l.get()->*c.set)();
        const std::string shown = l->displayed_text();
        SCOPED_TRACE(shown);
        EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(shown)), room);
        EXPECT_NE(shown.find("\u2026"), std::string::npos);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(shown.rfind("Tr", 0) == 0, c.starts);
        EXPECT_EQ(shown.size() >= 4 && shown.compare(shown.size() - 4, 4, "item") == 0, c.ends);
    }
    // The last mode set is still active, but text that fits is shown unchanged.
    l->set_string_value("Short");
    EXPECT_EQ(l->displayed_text(), "Short");

    // Wrapped: whole words on lines, a path broken inside when it is longer than a line.
    auto w = ViewLabel::init_with_frame_and_text_and_type({0, 0, 200, 80}, "", 1);
    w->set_wraps(true);
    const double line = fm.height();
    w->set_string_value("one two three four five six seven eight nine ten");
    EXPECT_EQ(w->displayed_text(), w->string_value());
    // 196 is the label's width of 200 less the 2-point inset on each side.
    const double two = w->wrapped_text_height(196);
    // One point of slack absorbs rounding in the font metrics while still requiring two lines.
    EXPECT_GE(two, 2 * line - 1);
    EXPECT_LE(two, 80);
    const ui::Rect r = w->title_rect();
    EXPECT_NEAR(80 - (r.y + r.height), (80 - two) / 2, 0.5) << "the lines are centred as one block";
    // With no spaces there is nowhere to break between words, so a second line shows that the path
    // was broken inside.
    w->set_string_value("/home/someone/a/very/long/path/with/no/space/at/all/for/a/label.png");
    EXPECT_GE(w->wrapped_text_height(196), 2 * line - 1);
    EXPECT_LE(w->wrapped_text_height(196), 80);
}

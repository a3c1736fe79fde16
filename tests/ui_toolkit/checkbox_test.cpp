/*
 * Exercises the switch-style check box: where its pictures and caption go, how they look in the
 * on, off, multiple and disabled states, and what a click reports. Boxes checked only for looks
 * stand alone, while the click tests put theirs in a window so that events reach it. A click
 * changes the value first, then calls the delegate synchronously, and leaves the selector action
 * queued until drain(). Setting the value from code takes the same visual path but reports
 * nothing.
 */
#include <gtest/gtest.h>

#include "platform/ui/text_field.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/view_checkbox.h"

using ui::Rect;

namespace {

// Set box before the first click, because the callback dereferences it. The value is read inside
// the callback, so the text also proves that the box has already changed when the delegate hears
// of it.
struct CheckboxRecorder : ViewCheckboxDelegate {
    ViewCheckbox *box = nullptr;
    std::vector<std::string> heard;
    void ViewCheckbox_Changed(uint64_t tag) override {
        heard.push_back("delegate " + std::to_string(tag) + (box->is_checked() ? " on" : " off") +
                        (dispatching() ? " during" : " after"));
    }
};

}  // namespace

class Checkbox : public uitest::UiTest {};

TEST_F(Checkbox, SwitchGeometryFollowsHeightAndValue) {
    struct Case {
        double height;
        double bg_y, knob_y;
    };
    // Background and knob are centred vertically and halves round up: at height 25 the 10-high
    // background gets 7.5, so 8, and the 16-high knob 4.5, so 5. Even heights such as 20 divide
    // exactly into 5 and 2.
    for (const Case &c : {Case{20, 5, 2}, Case{16, 3, 0}, Case{25, 8, 5}, Case{31, 11, 8}}) {
        SCOPED_TRACE(c.height);
        auto b = ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 200, c.height}, "Caption", 5, 0);
        EXPECT_EQ(b->layerImageBg->frame(), (Rect{0, c.bg_y, 25, 10}));
        EXPECT_EQ(b->layerImageCircle->frame(), (Rect{0, c.knob_y, 16, 16}));
        // The caption starts after the 25-wide switch plus the spacing of 5, and takes the
        // remaining 200 - 30 = 170.
        EXPECT_EQ(b->ui_lab_name->frame(), (Rect{30, 0, 170, c.height}));
        b->set_checked_state(true);
        // Checked, the knob touches the right edge of the background: 25 - 16 = 9.
        EXPECT_EQ(b->layerImageCircle->frame(), (Rect{9, c.knob_y, 16, 16}));
    }
}

TEST_F(Checkbox, PicturesAndDimmingFollowTheStates) {
    auto b = ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 200, 20}, "Caption", 5, 1);
    EXPECT_EQ(b->layerImageCircle->contents_name(), "CB_CIRCLE.png");
    EXPECT_EQ(b->layerImageBg->contents_name(), "CB_BG_DISABLE.png");
    // "Off" is shown by the switch: the caption of an enabled box stays bright, so that
    // it differs from the dimmed caption of an unavailable one.
    EXPECT_DOUBLE_EQ(b->ui_lab_name->alpha_value(), 1.0);
    EXPECT_DOUBLE_EQ(b->alpha_value(), 1.0);
    // The last creation argument picks the "on" picture: type 1 gives COL2 here, type 0 gives COL1
    // below.
    b->set_checked_state(true);
    EXPECT_EQ(b->layerImageBg->contents_name(), "CB_BG_ENABLE_COL2.png");
    EXPECT_DOUBLE_EQ(b->ui_lab_name->alpha_value(), 1.0);
    b->disable();
    EXPECT_DOUBLE_EQ(b->alpha_value(), 0.7);
    EXPECT_DOUBLE_EQ(b->ui_lab_name->alpha_value(), 0.6);
    // A value change on a disabled box must not brighten the caption again.
    b->set_checked_state(false);
    EXPECT_DOUBLE_EQ(b->ui_lab_name->alpha_value(), 0.6);

    // Without a text no label is created, so a later set_name has nothing to write to and only
    // logs.
    auto t0 = ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 200, 20}, std::nullopt, 5, 0);
    t0->set_checked_state(true);
    EXPECT_EQ(t0->layerImageBg->contents_name(), "CB_BG_ENABLE_COL1.png");
    EXPECT_EQ(t0->ui_lab_name, nullptr);
    t0->set_name("x");
    EXPECT_TRUE(log().contains("Checkbox initialise sans texte"));

    auto bad = ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 200, 20}, "x", 5, 2);
    // Clearing the log here ties the message below to set_checked_state and not to the creation of
    // the box.
    log().clear();
    bad->set_checked_state(true);
    EXPECT_TRUE(log().contains("Type checkbox invalide"));
    EXPECT_EQ(bad->layerImageBg->contents_name(), "CB_BG_DISABLE.png");  // the look stays
}

TEST_F(Checkbox, ClicksCycleFromMultipleValuesToUncheckedAndReportDelegateFirst) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *b = w->content_view()->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({10, 10, 200, 20}, "Caption", 5, 0));
    CheckboxRecorder d;
    d.box = b;
    b->delegateView = &d;
    b->tag_view = 4;
    b->set_selector_action_for_object([&] { d.heard.push_back(std::string("selector") + (dispatching() ? " during" : " after")); },
                                      std::make_shared<int>(0));
    // The multiple state is drawn like "on", knob at 9, and is_checked() agrees; that is why the
    // next click leads to unchecked.
    b->set_is_multiple_val();
    EXPECT_TRUE(b->is_checked());
    EXPECT_EQ(b->layerImageCircle->frame().x, 9);

    click(b);
    // The selector action runs from the event queue, so without drain() only the delegate line
    // would be there.
    drain();
    EXPECT_FALSE(b->is_checked());
    EXPECT_FALSE(b->is_multiple_val());
    EXPECT_EQ(d.heard, (std::vector<std::string>{"delegate 4 off during", "selector after"}));
    click(b->ui_lab_name);  // the caption passes its click to the box
    drain();
    EXPECT_TRUE(b->is_checked());
    // Two clicks with two reports each; the click on the disabled box below must leave this count
    // alone.
    EXPECT_EQ(d.heard.size(), 4u);

    b->disable();
    click(b);
    drain();
    EXPECT_TRUE(b->is_checked());
    EXPECT_EQ(d.heard.size(), 4u);
}

TEST_F(Checkbox, SettingTheValueEndsMultipleValuesWithoutReporting) {
    auto b = ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 200, 20}, "x", 5, 0);
    CheckboxRecorder d;
    d.box = b.get();
    b->delegateView = &d;
    b->set_is_multiple_val();
    b->set_checked_state(true);  // the value it already shows
    EXPECT_FALSE(b->is_multiple_val());
    EXPECT_TRUE(b->is_checked());
    EXPECT_TRUE(d.heard.empty());
}

TEST_F(Checkbox, AnEditInProgressEndsBeforeTheReport) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *field = w->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 50, 100, 24}, ""));
    std::vector<std::string> order;
    field->on_end_editing = [&] { order.push_back("end editing"); };
    auto *b = w->content_view()->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({10, 10, 200, 20}, "x", 5, 0));
    struct D : ViewCheckboxDelegate {
        std::vector<std::string> *order;
        void ViewCheckbox_Changed(uint64_t) override { order->push_back("changed"); }
    } d;
    d.order = &order;
    b->delegateView = &d;
    w->make_first_responder(field);
    drain();
    // Typing puts the field into a real edit. No drain() follows the click, so both the end of the
    // edit and the report have to happen within the click itself.
    type_text(w, "7");
    click(b);
    EXPECT_EQ(order, (std::vector<std::string>{"end editing", "changed"}));
}

/*
 * Checks the slider: its layers, how a mouse position becomes a whole value, which changes are
 * reported, and how limits are enforced. A slider 90 wide has a track of 74, and the fill width
 * and knob position are the value's share of that track, rounded to a whole number. Mouse input
 * reaches the delegate and a selector that runs later, while values set from code are corrected
 * and logged but not reported.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/view_slider.h"

using ui::Rect;

namespace {

struct SliderRecorder : ViewSliderDelegate {
    std::vector<std::pair<uint64_t, int64_t>> heard;
    void ViewSlider_Changed_withVal(uint64_t tag, int64_t v) override { heard.push_back({tag, v}); }
};

}  // namespace

class Slider : public uitest::UiTest {
protected:
    ViewSlider *slider(int64_t min, int64_t max, int64_t def) {
        ui::Window *w = make_window({0, 0, 300, 100}, true);
        return w->content_view()->add_subview(
            ViewSlider::init_with_frame_min_val_and_max_val_and_default_val({20, 20, 90, 11}, min, max, def));
    }
    // The event of the mouse at x in the slider's coordinates.
    static ui::Event at_x(ViewSlider *s, double x, uint64_t flags = 0) {
        // Builds a release by hand, so a test can call mouse_up directly. Converting to a null
        // view gives window coordinates, which the event carries.
        ui::Event e;
        e.type = ui::EventType::LeftMouseUp;
        e.location_in_window = s->convert_point_to_view({x, 5}, nullptr);
        e.modifier_flags = flags;
        return e;
    }
};

TEST_F(Slider, LayersAreTheMaskedTrackTheFillAndTheKnob) {
    ViewSlider *s = slider(0, 100, 25);
    EXPECT_TRUE(s->layer()->masks_to_bounds());
    EXPECT_EQ(s->layerBgBar->frame(), (Rect{6, 3, 74, 6}));
    EXPECT_EQ(s->layerBgBar->background_color(), ui::Color::rgb255(11, 13, 16));
    ASSERT_NE(s->layerBgBar->mask(), nullptr);
    EXPECT_EQ(s->layerBgBar->mask()->contents_name(), "SLIDER_MASK_ALPHA.png");
    EXPECT_EQ(s->layerBgBar->mask()->frame(), (Rect{0, 0, 74, 6}));
    // The fill lies inside the track layer, so its frame counts from the track's left edge and the
    // track's mask shapes it too.
    EXPECT_EQ(s->layerFgBar->superlayer(), s->layerBgBar);
    EXPECT_EQ(s->layerFgBar->background_color(), ui::Color::rgb255(45, 78, 84));
    EXPECT_EQ(s->layerFgBar->frame(), (Rect{0, 0, 19, 6}));  // 0.25 * 74 = 18.5, away from zero
    EXPECT_EQ(s->layerCircle->frame(), (Rect{19, 0, 11, 11}));
    EXPECT_EQ(s->layerCircle->contents_name(), "SLIDER_CIRCLE.png");
    s->disable();
    EXPECT_DOUBLE_EQ(s->layerFgBar->opacity(), 0.6);
}

TEST_F(Slider, ReleasesSetTheValueUnderTheMouse) {
    struct Case {
        int64_t min, max;
        double x;
        int64_t value;
        double fill;
    };
    // The value follows (x - 5.5) / 74, where 5.5 is half the knob. At 42.5 that is 37 / 74, one
    // half: 50 in 0..100 and 0 in -10..10. In 0..3 it gives 1.5, rounded to 2, and the fill is 2 /
    // 3 * 74 = 49.3, so 49. Positions past either end stop at the limit.
    const Case cases[] = {{0, 100, 42.5, 50, 37}, {0, 100, 5, 0, 0},   {0, 100, 80, 100, 74},
                          {0, 100, 5.5, 0, 0},    {0, 3, 42.5, 2, 49}, {-10, 10, 42.5, 0, 37}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.x);
        ViewSlider *s = slider(c.min, c.max, c.min);
        SliderRecorder d;
        s->delegateView = &d;
        s->tag_view = 2;
        s->mouse_up(at_x(s, c.x));
        EXPECT_EQ(s->get_value(), c.value);
        EXPECT_EQ(s->layerFgBar->frame().width, c.fill);
        EXPECT_EQ(s->layerCircle->frame().x, c.fill);
        // There is one report per release, even when the value equals the minimum the slider
        // started with.
        EXPECT_EQ(d.heard, (std::vector<std::pair<uint64_t, int64_t>>{{2, c.value}}));
    }
}

TEST_F(Slider, DragsReportEachStepAndOptionReturnsToTheDefault) {
    ViewSlider *s = slider(0, 100, 30);
    SliderRecorder d;
    s->delegateView = &d;
    int selector_runs = 0;
    s->set_selector_action_for_object(
        [&] {
            EXPECT_FALSE(dispatching());
            selector_runs++;
        },
        std::make_shared<int>(0));
    // The press reports nothing: the three reports come from the two moves and the release.
    mouse_down_at(s, {10, 5});
    mouse_move_to(s, {43, 5});
    mouse_move_to(s, {80, 5});
    mouse_up_at(s, {80, 5}, uitest::kOption);
    ASSERT_EQ(d.heard.size(), 3u);
    EXPECT_EQ(d.heard[1].second, 100);
    EXPECT_EQ(d.heard[2].second, 30);  // the release with Option: the default
    drain();
    // The selector runs once per report, but not until the queue is drained.
    EXPECT_EQ(selector_runs, 3);

    s->disable();
    // A disabled slider ignores even a release handed straight to it: the value and the number of
    // reports stay the same.
    s->mouse_up(at_x(s, 80));
    EXPECT_EQ(s->get_value(), 30);
    EXPECT_EQ(d.heard.size(), 3u);
}

TEST_F(Slider, ValuesAreClampedWithAWarningAndNeverReported) {
    ViewSlider *s = slider(0, 100, 50);
    SliderRecorder d;
    s->delegateView = &d;
    s->set_current_val(150);
    EXPECT_EQ(s->get_value(), 100);
    EXPECT_TRUE(log().contains("Warn val (150) > Max val : (100)"));
    s->set_current_val(-3);
    EXPECT_TRUE(log().contains("Warn val (-3) < Min val : (0)"));
    s->set_default_val(101);
    EXPECT_EQ(s->defaultVal, 100);
    EXPECT_TRUE(log().contains("Warn default val (101) > Max val : (100)"));
    // The argument is a fraction from 0 to 1, not a number out of 100.
    s->set_current_val_from_percent(0.5);
    EXPECT_EQ(s->get_value(), 50);
    EXPECT_TRUE(d.heard.empty());
}

TEST_F(Slider, AnEmptyRangeShowsNoFillAndLogs) {
    // A maximum below the minimum is raised to it, so the range is 10..10 and the default of 7
    // becomes 10. The share is then 0 / 0, not a number, which must be shown as an empty fill.
    ViewSlider *s = slider(10, 5, 7);
    EXPECT_TRUE(log().contains("Invalid max val : 5 (min : 10)"));
    EXPECT_EQ(s->maxVal, 10);
    EXPECT_EQ(s->get_value(), 10);
    EXPECT_EQ(s->layerFgBar->frame().width, 0);
    log().clear();
    s->refresh_slider();
    EXPECT_EQ(log().starting_with("SLider current val to percent Nan").size(), 1u);
}

TEST_F(Slider, ARangeChangeIsCheckedWholeBeforeAnythingChanges) {
    ViewSlider *s = slider(0, 100, 50);
    // Moves the value away from the default, so the checks below can tell a kept value from a
    // reset one.
    s->set_current_val(80);
    // Refused: nothing changes, so the value stays inside the limits.
    EXPECT_FALSE(s->set_default_value_and_min_value_and_max_value(5, 10, 0));
    EXPECT_TRUE(log().contains(
        "ERREUR : ViewSlider : set all values : Min Value (10) doit etre inferieure ou egale a maxvalue (0)"));
    // This range is valid in itself; it is refused because the default of 60 lies above the
    // maximum of 50.
    EXPECT_FALSE(s->set_default_value_and_min_value_and_max_value(60, 0, 50));
    EXPECT_EQ(s->minVal, 0);
    EXPECT_EQ(s->maxVal, 100);
    EXPECT_EQ(s->defaultVal, 50);
    EXPECT_EQ(s->get_value(), 80);
    // Accepted: a value outside the new range returns to the new default.
    EXPECT_TRUE(s->set_default_value_and_min_value_and_max_value(20, 0, 40));
    EXPECT_EQ(s->get_value(), 20);
    EXPECT_TRUE(s->set_default_value_and_min_value_and_max_value(30, 10, 40));
    // The value 20 still fits in 10..40, so it is kept and does not move to the new default of 30.
    EXPECT_EQ(s->get_value(), 20);
    EXPECT_EQ(s->layerFgBar->frame().width, 25);  // (20 - 10) / 30 * 74 = 24.67
}

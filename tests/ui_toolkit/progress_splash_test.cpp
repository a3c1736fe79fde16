/*
 * Checks a task progress bar and a window used both as a splash screen and as an about box. The
 * bar moves a full-width fill under a masked track, so its tests compare layer positions with the
 * percentage and look at the animation in between. The window is laid out from the requested size
 * and closes at a click; in splash mode a timer closes it too. Simulated time is moved with
 * advance(), so no test waits for real seconds.
 */
#include <gtest/gtest.h>

#include "platform/ui/resources.h"
#include "ui/toolkit/splash_screen_win.h"
#include "ui/toolkit/view_task_progress_bar.h"
#include "uitest/uitest.h"

using ui::Rect;

class ProgressBar : public uitest::UiTest {
protected:
    // The width of 186 is the base of the numbers in the tests: the fill's right edge runs from 0
    // to 186.
    ViewTaskProgressBar *make() {
        ui::Window *w = make_window({100, 100, 400, 100}, true);
        auto bar = ViewTaskProgressBar::init_with_frame({10, 10, 186, 30});
        EXPECT_TRUE(bar);
        return w->content_view()->add_subview(std::move(bar));
    }
};

TEST_F(ProgressBar, BuiltWithTrackMaskAndEmptyFill) {
    ViewTaskProgressBar *b = make();
    EXPECT_EQ(b->ui_lab_percent->frame(), (Rect{0, 9, 186, 20}));
    EXPECT_EQ(b->ui_lab_percent->alignment(), ui::TextAlignment::Center);
    EXPECT_EQ(b->ui_lab_percent->string_value(), "0 %");
    EXPECT_TRUE(b->layer()->masks_to_bounds());
    EXPECT_EQ(b->layerBgBar->frame(), (Rect{0, 0, 186, 7}));
    EXPECT_EQ(b->layerBgBar->background_color(), ui::Color::rgb255(11, 13, 16));
    ASSERT_NE(b->layerBgBar->mask(), nullptr);
    EXPECT_EQ(b->layerBgBar->mask()->contents_name(), "PROGRESS_BAR_MASK_ALPHA.png");
    EXPECT_EQ(b->layerBgBar->mask()->frame(), (Rect{0, 0, 186, 7}));
    ASSERT_EQ(b->layerBgBar->sublayers().size(), 1u);
    EXPECT_EQ(b->layerBgBar->sublayers()[0].get(), b->layerFgBar);
    // Anchored at the middle of its right side, the fill is placed by its right edge. Progress is
    // then just the x of the position, and the width stays at 186.
    EXPECT_EQ(b->layerFgBar->anchor_point(), (ui::Point{1.0, 0.5}));
    EXPECT_EQ(b->layerFgBar->background_color(), ui::Color::system_blue());
    // Wholly left of the track.
    EXPECT_EQ(b->layerFgBar->frame(), (Rect{-186, 0, 186, 7}));
}

TEST_F(ProgressBar, ValueMovesTheFillsRightEdgeAndTheText) {
    ViewTaskProgressBar *b = make();
    struct Case {
        uint64_t value;
        const char *text;
        double right;
    };
    // The fraction is computed in float, so the expected value must start from 0.42f; 0.42 in
    // double differs by more than EXPECT_DOUBLE_EQ accepts. Values above 100 are held at 100, and
    // UINT64_MAX shows that the limit is applied without wrapping.
    for (Case c : {Case{0, "0 %", 0}, Case{42, "42 %", double(0.42f) * 186}, Case{100, "100 %", 186}, Case{250, "100 %", 186},
                   Case{UINT64_MAX, "100 %", 186}}) {
        SCOPED_TRACE(c.value);
        b->set_progress_val(c.value);
        EXPECT_EQ(b->ui_lab_percent->string_value(), c.text);
        EXPECT_DOUBLE_EQ(b->layerFgBar->position().x, c.right);
        EXPECT_DOUBLE_EQ(b->layerFgBar->frame().max_x(), c.right);
        // Half of the track's height of 7, as the anchor is in the middle vertically.
        EXPECT_EQ(b->layerFgBar->position().y, 3.5);
    }
}

TEST_F(ProgressBar, ColoursDoNotMoveTheFill) {
    ViewTaskProgressBar *b = make();
    b->set_progress_val(30);
    const ui::Point p = b->layerFgBar->position();
    struct Case {
        void (ViewTaskProgressBar::*set)();
        ui::Color colour;
    };
    // Setters are called through member pointers so that each colour is checked against the same
    // position, taken before the loop at 30 %.
    for (Case c : {Case{&ViewTaskProgressBar::set_progress_color_progress, ui::Color::rgb255(0, 159, 115)},
                   Case{&ViewTaskProgressBar::set_progress_color_pause, ui::Color::rgb255(254, 178, 7)},
                   Case{&ViewTaskProgressBar::set_progress_color_error, ui::Color::rgb255(101, 101, 101)},
                   Case{&ViewTaskProgressBar::set_progress_color_default, ui::Color::rgb255(111, 111, 111)}}) {
        (b->*c.set)();
        EXPECT_EQ(b->layerFgBar->background_color(), c.colour);
        EXPECT_EQ(b->layerFgBar->position(), p);
    }
    b->set_color_bg_progress(ui::Color::rgb255(1, 2, 3));
    EXPECT_EQ(b->layerBgBar->background_color(), ui::Color::rgb255(1, 2, 3));
}

TEST_F(ProgressBar, SlidesWhenSetButResetsAtOnce) {
    ViewTaskProgressBar *b = make();
    drain();
    b->set_progress_val(80);
    // The slide to 80 has to finish first, so that the animation seen next belongs to the move to
    // 90.
    finish_animations();
    b->set_progress_val(90);
    // The set value slides: its animation runs from 80 %.
    EXPECT_NE(b->layerFgBar->animation_for_key("position"), nullptr);
    finish_animations();
    b->reset_progress();
    EXPECT_EQ(b->ui_lab_percent->string_value(), "0 %");
    EXPECT_EQ(b->layerFgBar->position().x, 0);
    EXPECT_EQ(b->layerFgBar->animation_for_key("position"), nullptr);
    // The presentation position is what is drawn. It must be 0 as well, or the bar would still be
    // seen sliding back after the reset.
    EXPECT_EQ(b->layerFgBar->presentation_position().x, 0);
}

class Splash : public uitest::UiTest {};

TEST_F(Splash, ContentsPlacedFromTheRequestedSize) {
    auto win = SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", true);
    SplashScreenWin *w = keep(std::move(win));
    // The picture is centred across, (512 - 300) / 2 = 106, and sits 30 below the top: 512 - 30 -
    // 300 = 182. Each label then follows 10 lower, the first at 182 - 10 - 40 = 132, the next at
    // 132 - 10 - 25 = 97.
    EXPECT_EQ(w->ui_img->frame(), (Rect{106, 182, 300, 300}));
    EXPECT_EQ(w->ui_img->layerImage->contents_name(), "SPLASH.png");
    EXPECT_EQ(w->ui_lab_name_app->frame(), (Rect{0, 132, 512, 40}));
    EXPECT_EQ(w->ui_lab_name_version->frame(), (Rect{0, 97, 512, 25}));
    EXPECT_EQ(w->ui_lab_website->frame(), (Rect{0, 62, 512, 25}));
    EXPECT_EQ(w->ui_lab_copy->frame(), (Rect{0, 27, 512, 25}));
    // These are the initial texts, shown until the owner calls the setters.
    EXPECT_EQ(w->ui_lab_name_app->string_value(), "Mon nom d'application ici");
    EXPECT_EQ(w->ui_lab_name_version->string_value(), "Ma version ici");
    EXPECT_EQ(w->ui_lab_website->string_value(), "Mon site web ici");
    EXPECT_EQ(w->ui_lab_name_app->font().pixelSize(), 24);
    for (ViewLabel *l : {w->ui_lab_name_app, w->ui_lab_name_version, w->ui_lab_website, w->ui_lab_copy})
        EXPECT_EQ(l->alignment(), ui::TextAlignment::Center);
    EXPECT_EQ(w->content_view()->layer()->background_color(), ui::Color::black());
    // Centred on the main screen.
    const Rect screen = w->screen_frame();
    EXPECT_EQ(w->content_rect().x, std::round((screen.width - 512) / 2));
    w->set_name_app("Zelqa HAP Encoder");
    w->set_version_app("Version : 1.0");
    w->set_website("Linux x86-64");
    EXPECT_EQ(w->ui_lab_website->string_value(), "Linux x86-64");
}

TEST_F(Splash, LargerThanTheScreenTakesTheScreen) {
    // A throwaway window is used just to learn the screen's size, so the test works with any
    // screen.
    const Rect screen = keep(std::make_unique<ui::Window>(Rect{0, 0, 10, 10}))->screen_frame();
    const double W = screen.width + 200, H = screen.height + 100;
    SplashScreenWin *w = keep(SplashScreenWin::init_with_size_and_img_and_is_splash({W, H}, "SPLASH.png", false));
    EXPECT_EQ(w->content_rect(), (Rect{0, 0, screen.width, screen.height}));
    // The window is cut to the screen, but its contents keep the layout of the requested size. For
    // a height of 512 the same formula gives the 27 of the previous test.
    EXPECT_EQ(w->ui_lab_copy->frame(), (Rect{0, H - 485, W, 25}));
    EXPECT_EQ(w->ui_img->frame().x, std::round((W - 300) / 2));
}

TEST_F(Splash, SplashClosesAfterThreeSecondsOrAtTheFirstClick) {
    SplashScreenWin *timed = keep(SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", true));
    timed->make_key_and_order_front();
    // 2.9 seconds and then 0.2 more bracket the limit of three seconds from both sides.
    advance(2.9);
    EXPECT_TRUE(timed->is_visible());
    advance(0.2);
    EXPECT_FALSE(timed->is_visible());

    SplashScreenWin *clicked =
        keep(SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", true));
    clicked->make_key_and_order_front();
    drain();
    click(clicked->ui_lab_copy);
    drain();
    EXPECT_FALSE(clicked->is_visible());
    // The click also invalidates the timer. Otherwise it would still fire and hide a window that
    // had been shown again, which the wait of 3.5 seconds below would reveal.
    EXPECT_FALSE(clicked->timerHide->is_valid());
    // Shown again by hand: the old timer never closes it.
    clicked->make_key_and_order_front();
    advance(3.5);
    EXPECT_TRUE(clicked->is_visible());
}

TEST_F(Splash, AboutWindowStaysUntilClickedAndKeepsItsTexts) {
    SplashScreenWin *about =
        keep(SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", false));
    // Without the splash flag no timer is created, so code that uses timerHide must allow for
    // null.
    EXPECT_EQ(about->timerHide, nullptr);
    about->set_name_app("Zelqa HAP Encoder");
    about->make_key_and_order_front();
    advance(10);
    EXPECT_TRUE(about->is_visible());
    click(about->ui_img);  // the picture's own action
    drain();
    EXPECT_FALSE(about->is_visible());
    // Closing hides the window and does not destroy it, so it can be shown again with the name set
    // earlier.
    about->make_key_and_order_front();
    drain();
    EXPECT_TRUE(about->is_visible());
    EXPECT_EQ(about->ui_lab_name_app->string_value(), "Zelqa HAP Encoder");
    // The point lies below the lowest label, which starts at y 27, so the click lands on the bare
    // background and not on the picture or a text.
    click_at(about->content_view(), {5, 5});
    drain();
    EXPECT_FALSE(about->is_visible());
}

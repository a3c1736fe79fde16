#include <gtest/gtest.h>

#include "platform/ui/text_field.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"

using ui::Rect;

class TextButton : public uitest::UiTest {};

TEST_F(TextButton, TitleIsCentredByWholePointsInRobotoRegular14) {
    auto probe = toolkit::font_or_log("Roboto-Regular", 14);
    ASSERT_TRUE(probe);
    double th = toolkit::text_height(*probe, "Ok");
    // A button 5 points taller than its title puts it 2.5 points up, rounded to 3.
    for (double extra : {5.0, 4.0, 6.0}) {
        SCOPED_TRACE(extra);
        auto b = ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, th + extra}, "Ok");
        ui::Rect f = b->layerName->frame();
        EXPECT_DOUBLE_EQ(f.y, std::round(extra / 2));
        EXPECT_DOUBLE_EQ(f.height, th);
        EXPECT_DOUBLE_EQ(f.width, 80);
        EXPECT_EQ(b->layerName->string(), "Ok");
        EXPECT_EQ(b->layerName->alignment_mode(), ui::TextAlignment::Center);
        EXPECT_EQ(b->layerName->foreground_color(), ui::Color::white());
        EXPECT_TRUE(b->layer()->masks_to_bounds());
    }
    auto b = ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, 25}, "Ok");
    ui::Rect before = b->layerName->frame();
    b->set_name("A much longer title than the button");
    EXPECT_EQ(b->layerName->frame(), before);
    b->set_frame({0, 0, 120, 25});
    b->resize_view();
    EXPECT_EQ(b->layerName->frame(), (ui::Rect{0, before.y, 120, before.height}));
}

TEST_F(TextButton, ReportsOnMouseDownWithThePressAnimationOnlyWhenEnabled) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *row = w->content_view()->add_subview(std::make_unique<RecordingRow>(Rect{0, 0, 300, 100}));
    auto *b = row->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({10, 10, 80, 25}, "Ok"));
    RecordingDelegate d;
    b->delegateView = &d;
    b->tag_view = 3;
    auto object = std::make_shared<int>(0);
    int selector_runs = 0;
    b->set_selector_action_for_object([&] { selector_runs++; }, object);

    mouse_down(b, uitest::kOption);
    EXPECT_EQ(d.reports, (std::vector<Report>{{"text button", 3, 0x80000, true}}));
    const ui::Animation *press = b->layer()->animation_for_key("transform");
    ASSERT_NE(press, nullptr);
    EXPECT_DOUBLE_EQ(press->duration, 0.15);
    ASSERT_EQ(press->values.size(), 3u);
    EXPECT_EQ(std::get<ui::Transform>(press->values[1]), b->get_press_transform());
    EXPECT_EQ(b->get_press_transform(), ui::Transform::scale_about(40, 12.5, 0.9, 0.9));
    EXPECT_EQ(b->layer()->transform(), ui::Transform{});
    mouse_up(b);
    drain();
    EXPECT_EQ(selector_runs, 0);     // the delegate only
    EXPECT_EQ(row->mouse_ups, 1);    // the button does not keep its mouse-up
    finish_animations();

    b->disable();
    EXPECT_DOUBLE_EQ(b->alpha_value(), 0.6);
    click(b);
    right_click(b);
    drain();
    EXPECT_EQ(d.reports.size(), 1u);
    EXPECT_EQ(b->layer()->animation_for_key("transform"), nullptr);
}

TEST_F(TextButton, ReportsThatCannotBeDeliveredAreLogged) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *b = w->content_view()->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({10, 10, 80, 25}, "Ok"));
    b->set_selector_action_for_object(nullptr, std::make_shared<int>(0));
    click(b);
    b->set_selector_action_for_object([] {}, nullptr);
    click(b);
    b->set_selector_action_for_object(nullptr, nullptr);
    click(b);
    drain();
    EXPECT_EQ(log().lines(), (std::vector<std::string>{"INFO : ViewBtn : No selector", "INFO : ViewBtn : No object callback"}));
}

TEST_F(TextButton, RolloverFollowsThePointerAndLeavingRestoresEvenWhenDisabled) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *b = w->content_view()->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({10, 10, 80, 25}, "Ok"));
    b->set_as_rollover_btn();
    b->update_tracking_areas();
    EXPECT_EQ(b->layer()->background_color(), palette::control());
    mouse_move_to(w->content_view(), {250, 150});
    mouse_move_to(b, {5, 5});
    EXPECT_EQ(b->layer()->background_color(), palette::hover());
    mouse_move_to(w->content_view(), {250, 150});
    EXPECT_EQ(b->layer()->background_color(), palette::control());
    b->disable();
    mouse_move_to(b, {5, 5});
    EXPECT_EQ(b->layer()->background_color(), palette::control());
    b->layer()->set_background_color(palette::hover());
    mouse_move_to(w->content_view(), {250, 150});
    EXPECT_EQ(b->layer()->background_color(), palette::control());
}

// The field's end-of-editing report comes before the button's click report.
TEST_F(TextButton, AnEditInProgressEndsBeforeTheButtonReports) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *field = w->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 10, 200, 24}, ""));
    auto *b = w->content_view()->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({10, 50, 80, 25}, "Ok"));
    auto *pic = w->content_view()->add_subview(
        ViewBtnImage::init_one_state_btn_with_frame_and_image_name({100, 50, 25, 25}, "PLAY.png"));
    std::vector<std::string> order;
    field->on_end_editing = [&] { order.push_back("end editing " + field->string_value()); };
    struct D : ViewBtnTextDelegate, ViewBtnImageDelegate {
        std::vector<std::string> *order;
        void ViewBtnText_Clic_with_modifiers(uint64_t, uint64_t) override { order->push_back("text button"); }
        void ViewBtnImage_Clic_with_modifiers(uint64_t, uint64_t) override { order->push_back("picture button"); }
    } d;
    d.order = &order;
    b->delegateView = &d;
    pic->delegateView = &d;
    for (ui::View *button : std::vector<ui::View *>{b, pic}) {
        w->make_first_responder(field);
        drain();
        type_text(w, "7");
        click(button);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"end editing 7", "text button", "end editing 77", "picture button"}));
    EXPECT_EQ(w->first_responder(), nullptr);
}

TEST(CentredRow, PlacesCentresAndHidesWhatPassesTheEdge) {
    struct Case {
        double available, x_origin, gap;
        std::vector<double> xs;
        std::vector<bool> hidden;
    };
    const Case cases[] = {
        {300, 0, 5, {25, 110, 195}, {false, false, false}},  // row 250 centred
        {200, 0, 5, {0, 85, 170}, {false, false, true}},     // does not fit: from x_origin
        {252, 0, 5, {1, 86, 171}, {false, false, false}},    // fits with 2 to spare: all shown
        {250, 100, 5, {100, 185, 270}, {false, false, false}},
        {249, 100, 5, {100, 185, 270}, {false, false, true}},
        {260, 0, 10, {0, 90, 180}, {false, false, false}},   // exactly fits
        {261, 10, 10, {11, 101, 191}, {false, false, false}}, // 0.5 rounds away from zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " from " << c.x_origin << " gap " << c.gap);
        std::vector<std::unique_ptr<ui::View>> owned;
        std::vector<ui::View *> views;
        for (int i = 0; i < 3; i++) {
            owned.push_back(std::make_unique<ui::View>(Rect{0, 0, 50, 25}));
            views.push_back(owned.back().get());
        }
        views[2]->set_hidden(true);  // shown again when it fits
        layout_views_in_centered_row(views, false, true, c.available, c.x_origin, 7, 80, c.gap);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(views[i]->frame(), (Rect{c.xs[i], 7, 80, 25})) << i;
            EXPECT_EQ(views[i]->is_hidden(), c.hidden[i]) << i;
        }
    }
    layout_views_in_centered_row({}, true, true, 100, 0, 0, 80, 5);  // nothing to do
}

TEST(CentredRow, ResizesEachViewWhenAsked) {
    auto b = ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 40, 25}, "Ok");
    layout_views_in_centered_row({b.get()}, true, false, 100, 0, 0, 80, 5);
    EXPECT_EQ(b->layerName->frame().width, 80);
}

class PictureButton : public uitest::UiTest {
protected:
    ViewBtnImage *add(ui::Window *w, std::unique_ptr<ViewBtnImage> b) {
        return w->content_view()->add_subview(std::move(b));
    }
};

TEST_F(PictureButton, ModesDecideWhoChangesTheState) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    RecordingDelegate d;
    auto *two = add(w, ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
                           {10, 10, 25, 25}, "TRIANGLE_CLOSE.png", "TRIANGLE_OPEN.png", true));
    two->delegateView = &d;
    d.image_button = two;
    for (int i = 0; i < 3; i++) click(two);
    EXPECT_EQ(d.states_seen, (std::vector<uint64_t>{1, 0, 1}));
    EXPECT_EQ(two->layerImage->contents_name(), "TRIANGLE_OPEN.png");

    d.states_seen.clear();
    two->set_mode(2);
    click(two);
    click(two);
    EXPECT_EQ(d.states_seen, (std::vector<uint64_t>{1, 1}));
    two->set_state_num(0);
    EXPECT_EQ(two->layerImage->contents_name(), "TRIANGLE_CLOSE.png");

    auto *one = add(w, ViewBtnImage::init_one_state_btn_with_frame_and_image_name({50, 10, 25, 25}, "PLAY.png"));
    one->delegateView = &d;
    d.image_button = one;
    d.states_seen.clear();
    click(one);
    click(one);
    EXPECT_EQ(d.states_seen, (std::vector<uint64_t>{0, 0}));
}

TEST_F(PictureButton, StatesWithoutAPictureKeepThePreviousOne) {
    auto b = ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
        {0, 0, 25, 25}, std::nullopt, "STOP.png", false);
    EXPECT_TRUE(b->layerImage->contents().isNull());
    b->set_state_num(1);
    EXPECT_EQ(b->layerImage->contents_name(), "STOP.png");
    b->set_state_num(0);
    EXPECT_EQ(b->layerImage->contents_name(), "STOP.png");

    b->set_is_multiple_val();
    b->set_state_num(2);  // out of range: nothing, not even the multiple-values flag
    EXPECT_TRUE(b->is_multiple_val());
    EXPECT_EQ(b->get_state_num(), 0u);
    b->set_state_num(1);
    EXPECT_FALSE(b->is_multiple_val());

    auto missing = ViewBtnImage::init_btn_with_frame_and_image_arr_name(
        {0, 0, 25, 25}, ViewBtnImage::NameList{"PLAY.png", "NOT_A_PICTURE.png"});
    missing->set_state_num(1);
    EXPECT_EQ(missing->layerImage->contents_name(), "PLAY.png");
    EXPECT_TRUE(log().contains("Can't load image : NOT_A_PICTURE.png"));

    EXPECT_EQ(ViewBtnImage::init_btn_with_frame_and_image_arr_name({0, 0, 25, 25}, std::nullopt), nullptr);
    EXPECT_TRUE(log().contains("Nil array multistate"));
}

TEST_F(PictureButton, PictureChangesAnimateOnlyWhenAsked) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        auto *b = add(w, ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
                             {10, 10, 25, 25}, "PLAY.png", "PAUSE.png", animated));
        b->repaint();
        drain();
        b->set_state_num(1);
        EXPECT_EQ(b->layerImage->animation_for_key("contents") != nullptr, animated);
        EXPECT_EQ(b->layerImage->contents_name(), "PAUSE.png");
    }
}

TEST_F(PictureButton, DisabledButtonsIgnoreClicksAndKeepTheirMouseUp) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *row = w->content_view()->add_subview(std::make_unique<RecordingRow>(Rect{0, 0, 300, 100}));
    auto *b = row->add_subview(ViewBtnImage::init_one_state_btn_with_frame_and_image_name({10, 10, 25, 25}, "PLAY.png"));
    RecordingDelegate d;
    b->delegateView = &d;
    click(b);
    EXPECT_EQ(row->mouse_ups, 0);  // kept
    EXPECT_EQ(row->mouse_downs, 0);
    right_click(b);
    EXPECT_EQ(d.reports, (std::vector<Report>{{"image button", 0, 0, true}, {"image button right", 0, 0, true}}));

    b->disable();
    EXPECT_DOUBLE_EQ(b->layer()->opacity(), 0.5);
    click(b);
    right_click(b);
    EXPECT_EQ(d.reports.size(), 2u);
    EXPECT_EQ(log().count("rightMouseUp btn image"), 2u);
}

TEST_F(PictureButton, HeldInModeOneItRepeatsUntilReleased) {
    struct Case {
        double held;
        size_t reports;
        bool disable_while_held;
    };
    const Case cases[] = {{0.25, 1, false}, {0.35, 2, false}, {0.55, 4, false}, {0.35, 2, true}};
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " s, disabled while held " << c.disable_while_held);
        auto *b = add(w, ViewBtnImage::init_one_state_btn_with_frame_and_image_name({10, 10, 25, 25}, "SPINBOX_UP.png"));
        b->set_mode(1);
        RecordingDelegate d;
        b->delegateView = &d;
        mouse_down(b, uitest::kShift);
        const ui::Animation *hold = b->layer()->animation_for_key("transform");
        ASSERT_NE(hold, nullptr);
        EXPECT_FALSE(hold->removed_on_completion);
        EXPECT_DOUBLE_EQ(hold->duration, 0.075);
        advance(c.held);
        if (c.disable_while_held) b->disable();
        mouse_up(b);
        advance(1.0);
        EXPECT_EQ(d.reports.size(), c.reports);
        // The repeats carry the modifiers of the current event.
        for (auto &r : d.reports) EXPECT_EQ(r.modifiers, 0x20000u);
        EXPECT_EQ(b->timer_repeat, nullptr);
        delete b;
    }
}

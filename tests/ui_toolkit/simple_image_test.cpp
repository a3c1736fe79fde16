/*
 * Checks the picture view and two views that use its pictures: a warning icon for sizes that do
 * not divide by 4, and a message line with an icon beside its text. Pictures are set from memory,
 * by name or from a file, and the tests look at the picture layer's frame, contents name and fade
 * animation. A pending fade is the sign that a picture was really set again, so the tests finish
 * the animations before the next request. Clicks go through a recording delegate or, without one,
 * through a selector that runs later.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "toolkit_fixture.h"
#include "ui/toolkit/view_line_info_warn_error.h"
#include "ui/toolkit/view_simple_image.h"

using ui::Rect;

namespace {

struct ImageRecorder : ViewSimpleImageDelegate {
    std::vector<std::string> heard;
    void ViewSimpleImage_Clic_with_modifiers(uint64_t tag, uint64_t m) override {
        // The mask keeps just the device-independent modifier bits, so the expected number does
        // not depend on other flags in the event.
        heard.push_back("click " + std::to_string(tag) + " " + std::to_string(m & ui::modifier::device_independent_mask));
    }
    void ViewSimpleImage_DoubleClic(uint64_t tag) override { heard.push_back("double " + std::to_string(tag)); }
    void ViewSimpleImage_RightClic_with_event(uint64_t tag, const ui::Event &) override {
        heard.push_back("right " + std::to_string(tag));
    }
};

}  // namespace

class SimpleImage : public uitest::UiTest {};

TEST_F(SimpleImage, ModesPlaceThePictureLayer) {
    struct Case {
        uint64_t mode;
        double ratio;
        Rect frame;
    };
    // The view's own ratio is 2. Mode 0 fits the whole picture: at ratio 4 it is 100 wide and 25
    // high, centred at y 12.5. Mode 1 stretches it to the view. Mode 2 covers the view: at ratio 1
    // it is 100 by 100, starting at y -25. Mode 7 also covers here, with 200 by 50 starting at x
    // -50. At ratio 2 there is nothing to centre or cut.
    const Case cases[] = {
        {0, 1, {25, 0, 50, 50}},   {1, 1, {0, 0, 100, 50}},    {2, 1, {0, -25, 100, 100}},
        {0, 4, {0, 12.5, 100, 25}}, {7, 4, {-50, 0, 200, 50}}, {0, 2, {0, 0, 100, 50}}, {5, 2, {0, 0, 100, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ratio " << c.ratio);
        auto v = View_SimpleImage::init_with_frame({0, 0, 100, 50});
        v->setMode(c.mode);
        // The height is fixed at 16, so the width alone sets the ratio: ratio 4 gives 64 by 16.
        QImage pic(int(16 * c.ratio), 16, QImage::Format_ARGB32);
        pic.fill(Qt::white);
        v->set_content_with_fade_duration(pic, 0);
        EXPECT_DOUBLE_EQ(v->layer_ratio, c.ratio);
        EXPECT_EQ(v->layerImage->frame(), c.frame);
        EXPECT_EQ(v->layerImage->animation_keys(), std::vector<std::string>{});  // placed at once
    }
}

TEST_F(SimpleImage, RequestsSkipThePictureShownAndMissingOnesFailEveryTime) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *v = w->content_view()->add_subview(View_SimpleImage::init_with_frame({10, 10, 32, 32}));
    drain();  // painted once: changes now fade
    EXPECT_TRUE(v->set_image_named(std::string("PLAY.png")));
    EXPECT_EQ(v->layerImage->contents_name(), "PLAY.png");
    const ui::Animation *fade = v->layerImage->animation_for_key("contents");
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 1.0);
    // Removes the finished fade, so an animation found after the next request must come from that
    // request.
    finish_animations();
    // Asking again for the picture already shown counts as success, even though nothing is
    // reloaded.
    EXPECT_TRUE(v->set_image_named(std::string("PLAY.png")));
    EXPECT_EQ(v->layerImage->animation_for_key("contents"), nullptr);  // not again
    // Forgetting the remembered path makes the same name load and fade again.
    v->clear_cache_path();
    EXPECT_TRUE(v->set_image_named_with_fade_duration(std::string("PLAY.png"), 0.5));
    ASSERT_NE(v->layerImage->animation_for_key("contents"), nullptr);
    EXPECT_DOUBLE_EQ(v->layerImage->animation_for_key("contents")->duration, 0.5);
    finish_animations();
    // With the check off, a repeated name is loaded again each time, without clearing anything
    // first.
    v->set_use_check_cache_path(false);
    EXPECT_TRUE(v->set_image_named(std::string("PLAY.png")));
    EXPECT_NE(v->layerImage->animation_for_key("contents"), nullptr);
    finish_animations();

    // A missing picture is refused each time it is asked for, and the view keeps its picture.
    for (bool cache : {true, false}) {
        v->set_use_check_cache_path(cache);
        log().clear();
        EXPECT_FALSE(v->set_image_named(std::string("NO_SUCH.png")));
        EXPECT_FALSE(v->set_image_named(std::string("NO_SUCH.png")));
        EXPECT_EQ(log().count("Can't find image : NO_SUCH.png"), 2u);
        EXPECT_FALSE(v->set_ext_image_named(std::string("/nonexistent/x.png")));
        EXPECT_FALSE(v->set_ext_image_named(std::string("/nonexistent/x.png")));
        EXPECT_EQ(log().count("Can't find image : /nonexistent/x.png"), 2u);
        EXPECT_EQ(v->layerImage->contents_name(), "PLAY.png");
    }

    // No name empties the view at once.
    EXPECT_TRUE(v->set_image_named(std::nullopt));
    EXPECT_TRUE(v->layerImage->contents().isNull());
    EXPECT_EQ(v->layerImage->animation_for_key("contents"), nullptr);
    EXPECT_FALSE(v->_cache_img_path.has_value());
}

TEST_F(SimpleImage, PictureFilesAreReadFromTheirPath) {
    testutil::TempDir dir;
    std::string path = dir.file("wide.png");
    QImage pic(40, 10, QImage::Format_ARGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(QString::fromStdString(path)));
    auto v = View_SimpleImage::init_with_frame({0, 0, 100, 50});
    EXPECT_TRUE(v->set_ext_image_named_with_fade_duration(path, 0));
    EXPECT_DOUBLE_EQ(v->layer_ratio, 4);
    // A 40 by 10 picture fitted to the width of 100 is 25 high, which leaves 12.5 above and below.
    EXPECT_EQ(v->layerImage->frame(), (Rect{0, 12.5, 100, 25}));
    EXPECT_EQ(v->_cache_img_path, path);
    EXPECT_TRUE(v->set_ext_image_named(path));  // the same path again: nothing to do
}

TEST_F(SimpleImage, ClicksDoubleClicksAndRightClicks) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *row = w->content_view()->add_subview(std::make_unique<RecordingRow>(Rect{0, 0, 300, 200}));
    auto *v = row->add_subview(View_SimpleImage::init_with_frame_and_image_named({10, 10, 32, 32}, "PLAY.png"));
    ImageRecorder d;
    v->delegateView = &d;
    v->tag_view = 9;
    click(v, uitest::kShift);
    double_click(v);
    right_click(v);
    // The double click reports its first release as a click and its second as "double", not as
    // another click. 0x20000 is the Shift bit.
    EXPECT_EQ(d.heard, (std::vector<std::string>{"click 9 " + std::to_string(0x20000), "click 9 0", "double 9", "right 9"}));
    EXPECT_EQ(row->mouse_ups, 0);  // the view keeps its releases

    // Without a delegate the selector runs on every release, double click or not.
    v->delegateView = nullptr;
    std::vector<bool> runs;  // whether each ran during an input event
    v->set_selector_action_for_object([&] { runs.push_back(dispatching()); }, std::make_shared<int>(0));
    double_click(v);
    drain();
    // The releases only queue the selector. It runs during drain, outside the input event, so both
    // entries are false.
    EXPECT_EQ(runs, (std::vector<bool>{false, false}));
}

TEST_F(SimpleImage, WarningIconShowsForSizesNotMultipleOfFour) {
    auto v = ViewImageWarnNotMultiple4::init_with_frame({0, 0, 16, 16});
    EXPECT_TRUE(v->is_hidden());
    EXPECT_EQ(v->layerImage->contents_name(), "STATE_ENDED_WARNING.png");
    struct Case {
        uint64_t w, h;
        const char *tip;  // nullptr: hidden
    };
    // 1922 leaves 2 and 1081 leaves 1 when divided by 4; 1920 and 1080 leave nothing.
    const Case cases[] = {{1920, 1080, nullptr},
                          {1922, 1080, "Width is non multiple of 4"},
                          {1920, 1081, "Height is non multiple of 4"},
                          {1922, 1081, "Width and height are non multiple of 4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        v->set_for_width_and_height(c.w, c.h);
        EXPECT_EQ(v->is_hidden(), c.tip == nullptr);
        if (c.tip) {
            EXPECT_EQ(v->tool_tip(), c.tip);
        }
    }
    // The calls for one side judge that side alone. The height was last 1081, yet the tip names
    // just the width; then a height of 8 hides the icon although the width was 6.
    v->set_for_width(6);
    EXPECT_EQ(v->tool_tip(), "Width is non multiple of 4");
    v->set_for_height(8);
    EXPECT_TRUE(v->is_hidden());
    v->set_for_height(9);
    EXPECT_EQ(v->tool_tip(), "Height is non multiple of 4");
}

class MessageLine : public uitest::UiTest {};

TEST_F(MessageLine, PictureAndTextFollowTheKindOfMessage) {
    auto v = ViewLineInfoWarnError::init_with_frame({0, 0, 300, 20});
    v->set_error_msg("Failed");
    EXPECT_EQ(v->ui_picto->layerImage->contents_name(), "STATE_ENDED_ERROR.png");
    EXPECT_EQ(v->ui_lab_txt->text_color(), ui::Color::rgb255(255, 38, 0));
    // The 16-high picture is centred in 20, at (20 - 16) / 2 = 2. The text starts 4 after the
    // picture and takes the remaining 280.
    EXPECT_EQ(v->ui_picto->frame(), (Rect{0, 2, 16, 16}));
    EXPECT_EQ(v->ui_lab_txt->frame(), (Rect{20, 0, 280, 16}));
    v->set_info_msg("Note");
    EXPECT_EQ(v->ui_picto->layerImage->contents_name(), "INFO.png");
    EXPECT_EQ(v->ui_lab_txt->text_color(), ui::Color::white());
    EXPECT_EQ(v->ui_lab_txt->string_value(), "Note");
    // An empty warning still shows its picture, unlike an empty info message, which removes the
    // picture and gives the text the full width.
    v->set_warning_msg("");
    EXPECT_FALSE(v->ui_picto->is_hidden());
    EXPECT_EQ(v->ui_picto->layerImage->contents_name(), "STATE_ENDED_WARNING.png");
    EXPECT_EQ(v->ui_lab_txt->string_value(), "");
    v->set_info_msg("");  // clears
    EXPECT_TRUE(v->ui_picto->is_hidden());
    EXPECT_EQ(v->ui_lab_txt->frame(), (Rect{0, 0, 300, 16}));
    v->set_no_picto_msg("Plain");
    EXPECT_TRUE(v->ui_picto->is_hidden());
    EXPECT_EQ(v->ui_lab_txt->string_value(), "Plain");

    // 16 high: picture at 0, text 2 lower.
    v->set_frame({0, 0, 300, 16});
    v->set_warning_msg("w");
    EXPECT_EQ(v->ui_picto->frame(), (Rect{0, 0, 16, 16}));
    EXPECT_EQ(v->ui_lab_txt->frame(), (Rect{20, -2, 280, 16}));
}

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "platform/ui/layer.h"
#include "platform/ui/resources.h"
#include "platform/ui/timer.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "uitest/uitest.h"

using ui::Rect;

class Layers : public uitest::UiTest {
protected:
    // A layer-backed view in a shown window, painted once so that its sublayers animate.
    ui::Layer *sublayer(ui::View **view_out = nullptr) {
        ui::Window *w = make_window({0, 0, 300, 200}, true);
        auto *v = w->content_view()->add_subview(std::make_unique<ui::View>(Rect{0, 0, 100, 100}));
        v->set_wants_layer(true);
        auto l = std::make_unique<ui::Layer>();
        l->set_frame({0, 0, 50, 50});
        ui::Layer *raw = v->layer()->add_sublayer(std::move(l));
        v->repaint();
        drain();
        if (view_out) *view_out = v;
        return raw;
    }
};

TEST_F(Layers, ImplicitChangesTakeAQuarterSecondAndDisabledTransactionsApplyAtOnce) {
    ui::Layer *l = sublayer();
    l->set_opacity(0);
    EXPECT_DOUBLE_EQ(l->opacity(), 0);  // the model changes at once
    ASSERT_NE(l->animation_for_key("opacity"), nullptr);
    EXPECT_DOUBLE_EQ(l->animation_for_key("opacity")->duration, 0.25);
    EXPECT_DOUBLE_EQ(l->presentation_opacity(), 1);
    advance(0.125);
    EXPECT_NEAR(l->presentation_opacity(), 0.5, 1e-9);
    advance(0.125);
    EXPECT_DOUBLE_EQ(l->presentation_opacity(), 0);
    EXPECT_EQ(l->animation_for_key("opacity"), nullptr);  // removed when done

    {
        ui::TransactionScope tx(true);
        l->set_opacity(1);
        l->set_frame({10, 10, 20, 20});
        l->set_background_color(ui::Color::white());
    }
    EXPECT_TRUE(l->animation_keys().empty());
    EXPECT_DOUBLE_EQ(l->presentation_opacity(), 1);
    EXPECT_EQ(l->presentation_bounds().width, 20);

    // A transaction's duration and its completion after its animations.
    bool done = false;
    ui::Transaction::begin();
    ui::Transaction::set_animation_duration(1.0);
    ui::Transaction::set_completion_block([&] { done = true; });
    l->set_position({100, 100});
    ui::Transaction::commit();
    EXPECT_DOUBLE_EQ(l->animation_for_key("position")->duration, 1.0);
    advance(0.9);
    EXPECT_FALSE(done);
    advance(0.2);
    EXPECT_TRUE(done);
}

TEST_F(Layers, RootLayersAndLayersNeverShownDoNotAnimate) {
    ui::View *v = nullptr;
    sublayer(&v);
    v->layer()->set_opacity(0.5);
    EXPECT_TRUE(v->layer()->animation_keys().empty());
    auto fresh = std::make_unique<ui::Layer>();
    ui::Layer *f = v->layer()->add_sublayer(std::move(fresh));
    f->set_opacity(0.2);  // not painted yet: nothing to fade from
    EXPECT_TRUE(f->animation_keys().empty());
}

TEST_F(Layers, KeyframeAndHeldAnimations) {
    ui::Layer *l = sublayer();
    ui::Transform press = ui::Transform::scale_about(25, 25, 0.9, 0.9);
    l->add_animation(ui::Animation::keyframes("transform", {ui::Transform{}, press, ui::Transform{}}, {0, 0.5, 1}, 0.15),
                     "transform");
    EXPECT_EQ(l->presentation_transform(), ui::Transform{});
    advance(0.075);
    EXPECT_NEAR(l->presentation_transform().a, 0.9, 1e-9);
    advance(0.1);
    EXPECT_EQ(l->presentation_transform(), ui::Transform{});
    EXPECT_EQ(l->transform(), ui::Transform{});  // the model never moved

    // Held at its end value until replaced.
    ui::Animation hold = ui::Animation::basic("transform", ui::Transform{}, press, 0.075);
    hold.removed_on_completion = false;
    hold.fill_mode = ui::FillMode::Forwards;
    l->add_animation(hold, "transform");
    advance(1.0);
    EXPECT_NEAR(l->presentation_transform().a, 0.9, 1e-9);
    ASSERT_NE(l->animation_for_key("transform"), nullptr);
    l->add_animation(ui::Animation::basic("transform", press, ui::Transform{}, 0.075), "transform");
    advance(0.1);
    EXPECT_EQ(l->animation_for_key("transform"), nullptr);
    EXPECT_EQ(l->presentation_transform(), ui::Transform{});
}

TEST_F(Layers, FinishAnimationsEndsEverythingAtOnce) {
    ui::Layer *l = sublayer();
    bool finished = false;
    ui::Animation a = ui::Animation::basic("opacity", 1.0, 0.0, 5.0);
    a.completion = [&](bool f) { finished = f; };
    l->add_animation(a, "fade");
    finish_animations();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(l->animation_keys().empty());
}

// The geometry of painting: a sublayer in an unflipped view is measured from the bottom.
TEST_F(Layers, SublayersPaintInTheirViewsCoordinates) {
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        ui::View v(Rect{0, 0, 40, 40});
        v.set_flipped(flipped);
        v.set_wants_layer(true);
        v.layer()->set_background_color(ui::Color::black());
        auto l = std::make_unique<ui::Layer>();
        l->set_frame({0, 0, 10, 10});
        l->set_background_color(ui::Color::rgb255(255, 0, 0));
        v.layer()->add_sublayer(std::move(l));
        QImage img = v.grab().toImage();
        int top_y = flipped ? 2 : 37;
        EXPECT_EQ(QColor(img.pixel(2, top_y)).red(), 255);
        EXPECT_EQ(QColor(img.pixel(2, flipped ? 37 : 2)).red(), 0);
    }
}

TEST_F(Layers, MasksKeepOnlyWhereTheMaskIsOpaque) {
    ui::View v(Rect{0, 0, 20, 20});
    v.set_wants_layer(true);
    auto l = std::make_unique<ui::Layer>();
    l->set_frame({0, 0, 20, 20});
    l->set_background_color(ui::Color::white());
    QImage mask(20, 20, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.fillRect(0, 0, 10, 20, Qt::black);
    }
    auto m = std::make_unique<ui::Layer>();
    m->set_frame({0, 0, 20, 20});
    m->set_contents(mask);
    l->set_mask(std::move(m));
    v.layer()->add_sublayer(std::move(l));
    // The grab paints the window background under the view.
    QImage img = v.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(QColor(img.pixel(5, 10)), QColor(Qt::white));
    EXPECT_NE(QColor(img.pixel(15, 10)), QColor(Qt::white));
}

class Timers : public uitest::UiTest {};

TEST_F(Timers, OneShotAndRepeatingTimersFollowTheClock) {
    int once = 0, repeats = 0;
    auto a = ui::Timer::scheduled(0.3, false, [&] { once++; });
    auto b = ui::Timer::scheduled(0.1, true, [&] { repeats++; });
    advance(0.25);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(repeats, 2);
    advance(0.1);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(a->is_valid());
    EXPECT_EQ(repeats, 3);
    b->invalidate();
    advance(1);
    EXPECT_EQ(repeats, 3);
    // A timer destroyed before it fires never fires.
    auto c = ui::Timer::scheduled(0.1, false, [&] { once = 100; });
    c.reset();
    advance(1);
    EXPECT_EQ(once, 1);
    // A timer that destroys itself from its callback.
    std::unique_ptr<ui::Timer> self;
    self = ui::Timer::scheduled(0.1, true, [&] { self.reset(); });
    advance(0.5);
    EXPECT_EQ(self, nullptr);
}

class Resources : public uitest::UiTest {};

TEST_F(Resources, EveryPictureNameLoadsWithOrWithoutItsExtension) {
    const char *names[] = {"CB_BG_DISABLE.png", "CB_BG_ENABLE_COL1.png", "CB_BG_ENABLE_COL2.png", "CB_CIRCLE.png",
                           "INFO.png", "PAUSE.png", "PLAY.png", "STOP.png", "PROGRESS_BAR_MASK_ALPHA.png",
                           "SLIDER_CIRCLE.png", "SLIDER_MASK_ALPHA.png", "SMART_RENDERING.png", "SPINBOX_DOWN.png",
                           "SPINBOX_UP.png", "SPLASH.png", "STATE_ENDED_CANCEL.png", "STATE_ENDED_ERROR.png",
                           "STATE_ENDED_SUCCES.png", "STATE_ENDED_WARNING.png", "SUBMENU_CHECKED", "SUBMENU_TRIANGLE",
                           "TRIANGLE_CLOSE.png", "TRIANGLE_OPEN.png", "VIDEO.png", "VIDEO_OFF.png", "WAV.png",
                           "WAV_OFF.png", "GRILLE_bouton_OFF.png", "GRILLE_bouton_ON.png", "BTN_LINK_RATIO",
                           "BTN_NO_LINK_RATIO"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        QImage img = ui::resources::image(n);
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.hasAlphaChannel());
        std::string bare(n);
        if (bare.ends_with(".png")) {
            EXPECT_FALSE(ui::resources::image(bare.substr(0, bare.size() - 4)).isNull());
        }
    }
    EXPECT_TRUE(ui::resources::image("NO_SUCH_PICTURE.png").isNull());
    // Masks are shaped by their alpha: transparent corners, opaque middle.
    QImage mask = ui::resources::image("PROGRESS_BAR_MASK_ALPHA.png");
    EXPECT_EQ(qAlpha(mask.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(mask.pixel(mask.width() / 2, mask.height() / 2)), 255);
}

TEST_F(Resources, TheFourFacesAreRobotoAndHeightsComeFromMetrics) {
    struct Case {
        const char *face;
        bool italic;
        int weight;
    };
    const Case cases[] = {{"Roboto-Regular", false, QFont::Normal},
                          {"Roboto-Italic", true, QFont::Normal},
                          {"Roboto-LightItalic", true, QFont::Light},
                          {"Roboto-Bold", false, QFont::Bold}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face);
        auto f = ui::resources::font(c.face, 14);
        ASSERT_TRUE(f.has_value());
        QFontInfo info(*f);
        EXPECT_TRUE(info.family().startsWith("Roboto")) << info.family().toStdString();
        EXPECT_EQ(info.italic(), c.italic);
        EXPECT_EQ(info.weight(), c.weight);
        EXPECT_EQ(info.pixelSize(), 14);
        QFontMetricsF m(*f);
        EXPECT_GT(m.height(), 14);
        EXPECT_LT(m.height(), 20);
    }
    EXPECT_FALSE(ui::resources::font("Helvetica-Neue", 14).has_value());
}

TEST_F(Resources, SoundsAreWavFiles) {
    for (const char *n : {"ECPPLS", "ERRB"}) {
        std::string path = ui::resources::sound_file(n);
        ASSERT_FALSE(path.empty()) << n;
        auto bytes = testutil::read_file(path);
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    }
    EXPECT_EQ(ui::resources::sound_file("NOPE"), "");
}

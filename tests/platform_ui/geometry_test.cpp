#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/geometry.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "uitest/uitest.h"

using ui::Point;
using ui::Rect;

TEST(FrameToQtRect, RoundsEachEdgeAndFlipsUnflippedParents) {
    struct Case {
        Rect frame;
        Rect parent_bounds;
        bool flipped;
        QRect expected;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, {0, 0, 200, 100}, true, QRect(10, 20, 30, 40)},
        {{10, 20, 30, 40}, {0, 0, 200, 100}, false, QRect(10, 40, 30, 40)},  // top = 100 - 60
        // Edges rounded one by one: 10.4 -> 10, 10.4 + 20.2 = 30.6 -> 31, so width 21.
        {{10.4, 0, 20.2, 10}, {0, 0, 100, 100}, true, QRect(10, 0, 21, 10)},
        // Halves away from zero on each edge: 2.5 -> 3, 27.5 -> 28.
        {{0, 2.5, 10, 25}, {0, 0, 100, 100}, true, QRect(0, 3, 10, 25)},
        // Unflipped with a fractional height: top 100 - 30.5 = 69.5 -> 70, bottom 90.
        {{0, 10, 5, 20.5}, {0, 0, 100, 100}, false, QRect(0, 70, 5, 20)},
        // A scrolled flipped clip view: bounds origin 0, 50.
        {{0, 60, 100, 20}, {0, 50, 100, 100}, true, QRect(0, 10, 100, 20)},
        // A scrolled unflipped clip view: origin y 30 shows document y 30..130.
        {{0, 100, 100, 20}, {0, 30, 100, 100}, false, QRect(0, 10, 100, 20)},
        // Neighbours share their edge.
        {{0, 0, 33.3, 10}, {0, 0, 100, 10}, true, QRect(0, 0, 33, 10)},
        {{33.3, 0, 33.3, 10}, {0, 0, 100, 10}, true, QRect(33, 0, 34, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.x << "," << c.frame.y << "," << c.frame.width << ","
                                        << c.frame.height << " flipped " << c.flipped);
        EXPECT_EQ(ui::frame_to_qt_rect(c.frame, c.parent_bounds, c.flipped), c.expected);
    }
}

TEST(Transform, ScaleAboutCentreKeepsTheCentre) {
    ui::Transform t = ui::Transform::scale_about(50, 20, 0.9, 0.9);
    Point c = t.apply({50, 20});
    EXPECT_DOUBLE_EQ(c.x, 50);
    EXPECT_DOUBLE_EQ(c.y, 20);
    Point o = t.apply({0, 0});
    EXPECT_DOUBLE_EQ(o.x, 5);
    EXPECT_DOUBLE_EQ(o.y, 2);
    // translate(w/2, h/2) . scale . translate(-w/2, -h/2), composed as the press transform is.
    ui::Transform composed = ui::Transform::translation(-50, -20)
                                 .then(ui::Transform::scale(0.9, 0.9))
                                 .then(ui::Transform::translation(50, 20));
    EXPECT_EQ(composed.a, t.a);
    EXPECT_NEAR(composed.tx, t.tx, 1e-12);
    EXPECT_NEAR(composed.ty, t.ty, 1e-12);
}

class ViewGeometry : public uitest::UiTest {};

// Nested views of every flippedness: the widget rectangles and the window conversions.
TEST_F(ViewGeometry, FlippedAndUnflippedNestsPlaceWidgetsAndConvertToTheWindow) {
    for (bool content_flipped : {false, true}) {
        for (bool outer_flipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "content flipped " << content_flipped << ", outer flipped "
                                            << outer_flipped);
            ui::Window *w = make_window({100, 100, 400, 300}, content_flipped);
            ui::View *content = w->content_view();
            auto *outer = content->add_subview(std::make_unique<ui::View>(Rect{20, 30, 200, 100}));
            outer->set_flipped(outer_flipped);
            auto *inner = outer->add_subview(std::make_unique<ui::View>(Rect{10, 5, 50, 20}));

            // Outer: 30 from the top of a flipped content, else from the bottom of 300.
            int outer_top = content_flipped ? 30 : 300 - 130;
            EXPECT_EQ(outer->geometry(), QRect(20, outer_top, 200, 100));
            int inner_top = outer_flipped ? 5 : 100 - 25;
            EXPECT_EQ(inner->geometry(), QRect(10, inner_top, 50, 20));

            // The inner view's origin in window coordinates (bottom-left of the content).
            Point origin = inner->convert_point_to_view({0, 0}, nullptr);
            double window_top_of_inner = outer_top + inner_top;  // Qt pixels from the top
            double expected_y = inner->is_flipped() ? 300 - window_top_of_inner : 300 - (window_top_of_inner + 20);
            EXPECT_DOUBLE_EQ(origin.x, 30);
            EXPECT_DOUBLE_EQ(origin.y, expected_y);

            // Round trips through the window and between siblings' trees.
            Point p{7.25, 3.5};
            Point back = inner->convert_point_from_view(inner->convert_point_to_view(p, nullptr), nullptr);
            EXPECT_DOUBLE_EQ(back.x, p.x);
            EXPECT_DOUBLE_EQ(back.y, p.y);
            Point in_content = inner->convert_point_to_view(p, content);
            Point again = content->convert_point_to_view(in_content, inner);
            EXPECT_DOUBLE_EQ(again.x, p.x);
            EXPECT_DOUBLE_EQ(again.y, p.y);

            // A rectangle of the inner view in the window has the inner view's size.
            Rect r = inner->convert_rect_to_view(inner->bounds(), nullptr);
            EXPECT_DOUBLE_EQ(r.width, 50);
            EXPECT_DOUBLE_EQ(r.height, 20);
            EXPECT_DOUBLE_EQ(r.x, 30);
        }
    }
}

TEST_F(ViewGeometry, UnflippedParentPlacesItsSubviewsAgainWhenItsHeightChanges) {
    ui::Window *w = make_window({100, 100, 400, 300}, true);
    auto *parent = w->content_view()->add_subview(std::make_unique<ui::View>(Rect{0, 0, 200, 100}));
    auto *child = parent->add_subview(std::make_unique<ui::View>(Rect{0, 0, 50, 10}));
    EXPECT_EQ(child->geometry().top(), 90);
    parent->set_frame({0, 0, 200, 150});
    EXPECT_EQ(child->geometry().top(), 140);  // still on the bottom edge
    parent->set_flipped(true);
    EXPECT_EQ(child->geometry().top(), 0);
}

TEST_F(ViewGeometry, RemoveFromSuperviewHandsTheViewBack) {
    ui::Window *w = make_window();
    auto *v = w->content_view()->add_subview(std::make_unique<ui::View>(Rect{0, 0, 10, 10}));
    EXPECT_EQ(v->window(), w);
    std::unique_ptr<ui::View> owned = v->remove_from_superview();
    ASSERT_EQ(owned.get(), v);
    EXPECT_EQ(v->superview(), nullptr);
    EXPECT_EQ(v->window(), nullptr);
    EXPECT_TRUE(w->content_view()->subviews().empty());
    EXPECT_EQ(owned->remove_from_superview(), nullptr);  // not in a view: the caller owns it
    w->content_view()->add_subview(std::move(owned));
    EXPECT_EQ(v->superview(), w->content_view());
}

TEST_F(ViewGeometry, HitTestFindsTheDeepestVisibleView) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *a = w->content_view()->add_subview(std::make_unique<ui::View>(Rect{10, 10, 100, 100}));
    auto *b = a->add_subview(std::make_unique<ui::View>(Rect{0, 0, 20, 20}));  // bottom-left of a
    ui::View *content = w->content_view();
    EXPECT_EQ(content->hit_test({15, 105}), b);
    EXPECT_EQ(content->hit_test({15, 15}), a);
    EXPECT_EQ(content->hit_test({200, 150}), content);
    b->set_hidden(true);
    EXPECT_EQ(content->hit_test({15, 105}), a);
}

// Hidden before it has a superview, a view stays hidden when its branch joins a shown
// window, and shows once unhidden.
TEST_F(ViewGeometry, ViewHiddenBeforeItsSuperviewStaysHiddenInTheWindow) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto branch = std::make_unique<ui::View>(Rect{0, 0, 100, 100});
    auto child = std::make_unique<ui::View>(Rect{0, 0, 20, 20});
    child->set_hidden(true);
    ui::View *c = branch->add_subview(std::move(child));
    ui::View *b = w->content_view()->add_subview(std::move(branch));
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(c->isVisible());
    c->set_hidden(false);
    EXPECT_TRUE(c->isVisible());
}

class Scrolling : public uitest::UiTest {};

// The wheel over a document row reaches the scroll view through the chain; the
// position stays inside the document and the scroller follows.
TEST_F(Scrolling, WheelScrollsTheClipViewWithinTheDocument) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *sv = w->content_view()->add_subview(std::make_unique<ui::ScrollView>(Rect{0, 0, 200, 100}));
    sv->set_has_vertical_scroller(true);
    auto *doc = sv->set_document(std::make_unique<ui::FlippedView>(Rect{0, 0, 200, 400}));
    auto *row = doc->add_subview(std::make_unique<ui::View>(Rect{0, 0, 200, 40}));
    EXPECT_EQ(sv->document_visible_rect(), (Rect{0, 0, 200, 100}));
    wheel_at(row, {10, 10}, -1);  // one notch toward the user: down by 3 lines of 10
    EXPECT_EQ(sv->document_visible_rect().y, 30);
    EXPECT_EQ(doc->geometry().top(), -30);  // the document widget moves up in the clip view
    wheel_at(sv, {10, 10}, -100);
    EXPECT_EQ(sv->document_visible_rect().y, 300);
    EXPECT_DOUBLE_EQ(sv->vertical_scroller()->double_value(), 1);
    EXPECT_DOUBLE_EQ(sv->vertical_scroller()->knob_proportion(), 0.25);
    wheel_at(sv, {10, 10}, 25, 0, true);  // a touchpad: 25 pixels up
    EXPECT_EQ(sv->document_visible_rect().y, 275);
    // A shorter document moves the clip view back inside it.
    doc->set_frame({0, 0, 200, 150});
    EXPECT_EQ(sv->document_visible_rect().y, 50);
    // Unflipped documents start at their top too, which is their highest y.
    auto *plain = sv->set_document(std::make_unique<ui::View>(Rect{0, 0, 200, 400}));
    EXPECT_EQ(sv->content_view()->bounds().y, 300);
    (void)plain;
}

// An inner scroll view that cannot move in the wheel's direction, or has nothing to
// scroll, hands the turn on to the scroll view around it; one that can keeps it.
TEST_F(Scrolling, AnInnerViewAtItsEndHandsTheWheelToTheOuterOne) {
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    ui::Window *w = make_window({0, 0, 300, 300}, true);
    auto *outer = w->content_view()->add_subview(std::make_unique<ui::ScrollView>(Rect{0, 0, 200, 200}));
    auto *page = outer->set_document(std::make_unique<ui::FlippedView>(Rect{0, 0, 200, 1000}));
    auto *inner = page->add_subview(std::make_unique<ui::ScrollView>(Rect{0, 20, 200, 100}));
    auto *list = inner->set_document(std::make_unique<ui::FlippedView>(Rect{0, 0, 200, 160}));
    auto *row = list->add_subview(std::make_unique<ui::View>(Rect{0, 0, 200, 40}));
    auto outer_y = [&] { return outer->document_visible_rect().y; };
    auto inner_y = [&] { return inner->document_visible_rect().y; };

    wheel_at(row, {10, 10}, 1);  // up, the inner list at its top: the page does not move either
    EXPECT_EQ(inner_y(), 0);
    EXPECT_EQ(outer_y(), 0);
    wheel_at(row, {10, 10}, -1);  // down: the list scrolls, the page stays
    EXPECT_EQ(inner_y(), 30);
    EXPECT_EQ(outer_y(), 0);
    wheel_at(row, {10, 10}, -1);  // down to the list's end (60), still its own
    EXPECT_EQ(inner_y(), 60);
    EXPECT_EQ(outer_y(), 0);
    wheel_at(inner, {10, 10}, -1);  // at its end: the page scrolls
    EXPECT_EQ(inner_y(), 60);
    EXPECT_EQ(outer_y(), 30);
    wheel_at(inner, {10, 10}, 1);  // back up: the list first
    EXPECT_EQ(inner_y(), 30);
    EXPECT_EQ(outer_y(), 30);

    // A list with nothing to scroll never keeps the wheel.
    list->set_frame({0, 0, 200, 80});
    wheel_at(inner, {10, 10}, -2);
    EXPECT_EQ(outer_y(), 90);
}

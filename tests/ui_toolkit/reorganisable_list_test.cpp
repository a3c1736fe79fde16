/*
 * Checks the reorganisable scroll list from outside: how it lays out and paints its rows, where a
 * drop would land, and what it tells its delegate about clicks and drops. The fixture puts a list
 * in a flipped window, hands it plain rows and connects a recorder that turns each delegate call
 * into a short string ending in the list's tag. The tests then drive the list with simulated mouse
 * and drag events and compare those strings, in order, with the expected ones. Points on the
 * content are written in its flipped coordinates and converted to the list's unflipped ones before
 * they are used.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_scroll_reorganisable_list.h"
#include "uitest/drag.h"

#include <QTest>

using ui::Rect;

namespace {

// A plain row 35 high.
class Row : public ViewItemReorganisable {
public:
    // The constructor is private, so std::make_unique could not reach it; the plain new goes
    // straight into a unique_ptr.
    static std::unique_ptr<Row> make(const std::string &uuid, bool selected = false) {
        std::unique_ptr<Row> r(new Row());
        r->uuid = uuid;
        r->isSelected = selected;
        return r;
    }
    // The width is ignored, so the expected positions rest on 35 plus a gap of 2: row i starts at
    // 2 + 37 * i.
    double get_need_height_for_width(double) override { return 35; }
    void resize_view() override { resized++; }
    int resized = 0;

private:
    Row() : ViewItemReorganisable(Rect{0, 0, 10, 35}) {}
};

// Calls are kept in order of arrival, so comparing the whole vector also shows that nothing extra
// was reported.
struct ListRecorder : ViewScrollReorganisableListDelegate {
    std::vector<std::string> heard;
    bool implements_right_outside = true;
    void ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t tag) override {
        heard.push_back("click " + uuid + " " + std::to_string(tag));
    }
    void ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &uuid, const ui::Event &,
                                                                         uint64_t tag) override {
        heard.push_back("right " + uuid + " " + std::to_string(tag));
    }
    void ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &uuid, uint64_t index,
                                                                 uint64_t tag) override {
        // The all-ones index is -1 as an unsigned number and means after the last row; it is
        // written as "end" to keep the expected strings readable.
        heard.push_back("move " + uuid + " " + (index == ~uint64_t(0) ? std::string("end") : std::to_string(index)) +
                        " " + std::to_string(tag));
    }
    void ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t tag) override {
        heard.push_back("outside " + std::to_string(tag));
    }
    bool ViewScrollReorganisableList_RightClicOutside_for_event_for_scroll(const ui::Event &, uint64_t tag) override {
        if (!implements_right_outside) return false;
        heard.push_back("right outside " + std::to_string(tag));
        return true;
    }
};

std::vector<std::unique_ptr<ViewItemReorganisable>> rows(const std::vector<std::string> &uuids,
                                                          const std::vector<bool> &selected = {}) {
    std::vector<std::unique_ptr<ViewItemReorganisable>> out;
    // The size test comes first, so `selected` may be shorter than `uuids`: the remaining rows are
    // simply unselected.
    for (size_t i = 0; i < uuids.size(); i++) out.push_back(Row::make(uuids[i], i < selected.size() && selected[i]));
    return out;
}

}  // namespace

class ReorganisableList : public uitest::UiTest {
protected:
    // A 200 x 300 list at (20, 10) of a flipped window.
    ViewScrollReorganisableList *list(const std::vector<std::string> &uuids, const std::vector<bool> &selected = {}) {
        ui::Window *w = make_window({0, 0, 400, 400}, true);
        auto *l = w->content_view()->add_subview(ViewScrollReorganisableList::init_with_frame({20, 10, 200, 300}));
        l->delegateView = &d;
        l->tag_view = 7;
        // The rows go in first and resize_view follows, so the frames the tests compare are those
        // of a finished layout.
        l->refresh_with_new_items_view(rows(uuids, selected));
        l->resize_view();
        return l;
    }
    // The centre of a content point as a point of the list view (unflipped).
    static ui::Point in_list(ViewScrollReorganisableList *l, ui::Point content) {
        // The content view is flipped and the list is not, so y runs in opposite directions; an
        // unconverted point would land on another row.
        return l->ui_content_view->convert_point_to_view(content, l);
    }
    ListRecorder d;
};

TEST_F(ReorganisableList, RowsAreStackedStripedAndSelected) {
    ViewScrollReorganisableList *l = list({"a", "b", "c", "d"}, {false, false, true, false});
    EXPECT_EQ(l->layer()->background_color(), palette::background_dark());
    EXPECT_EQ(l->ui_content_view->frame().height, 2 + 4 * 37);
    struct Case {
        int i;
        ui::Color colour;
    };
    // Rows 1 and 3 share the odd stripe. Row 2 would have the colour of row 0, but being selected
    // replaces its stripe.
    const Case cases[] = {{0, ui::Color::rgb255(15, 28, 36)}, {1, ui::Color::rgb255(18, 33, 42)},
                          {2, ui::Color::rgb255(69, 88, 106)}, {3, ui::Color::rgb255(18, 33, 42)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.i);
        // The width is 200 less 2 on each side. Row 3, for example, starts at 2 + 3 * 37 = 113.
        EXPECT_EQ(l->array_view[c.i]->frame(), (Rect{2, 2 + 37.0 * c.i, 196, 35}));
        EXPECT_EQ(l->array_view[c.i]->layer()->background_color(), c.colour);
        EXPECT_EQ(l->array_view[c.i]->delegateView.get(), l);
    }
    EXPECT_TRUE(l->ui_insert_bar->is_hidden());
    EXPECT_EQ(l->ui_insert_bar->frame().width, 200);

    // Selecting a single row also deselects c, which must get its even stripe back.
    l->select_single_view("a");
    EXPECT_EQ(l->array_view[0]->layer()->background_color(), palette::hover());
    EXPECT_EQ(l->array_view[2]->layer()->background_color(), palette::list_row());
    // The new set replaces the old selection instead of adding to it, so a is no longer selected.
    l->select_views({"b", "d"});
    EXPECT_FALSE(l->array_view[0]->isSelected);
    EXPECT_TRUE(l->array_view[3]->isSelected);
    l->deselect_all_view();
    EXPECT_EQ(l->array_view[3]->layer()->background_color(), palette::list_row_alt());

    // The same selection with another index does not repaint.
    l->array_view[1]->set_selected_state_with_index(false, 2);
    // Index 2 would call for the even stripe, but the row was already unselected, so the odd
    // stripe stays.
    EXPECT_EQ(l->array_view[1]->layer()->background_color(), palette::list_row_alt());
    EXPECT_EQ(l->get_view_by_uuid(std::string("c")), l->array_view[2]);
    EXPECT_EQ(l->get_view_by_uuid(std::nullopt), nullptr);
    EXPECT_EQ(l->get_view_by_uuid(std::string("zz")), nullptr);
}

TEST_F(ReorganisableList, ResizeKeepsTheRowsXAndFollowsTheWidth) {
    ViewScrollReorganisableList *l = list({"a", "a"});
    // With two rows of the same uuid, the lookup gives the first.
    EXPECT_EQ(l->get_view_by_uuid(std::string("a")), l->array_view[0]);
    // A new frame reaches the rows in steps: the content view takes the new width, then
    // resize_view lays out the rows and the bar. The rows end up 250 - 4 = 246 wide.
    l->set_frame({20, 10, 250, 300});
    l->update_content_view_width();
    l->resize_view();
    EXPECT_EQ(l->array_view[1]->frame(), (Rect{2, 39, 246, 35}));
    EXPECT_EQ(l->ui_insert_bar->frame().width, 250);
    l->remove_all_items_view();
    EXPECT_EQ(l->get_items_view_count(), 0u);
    EXPECT_EQ(l->ui_content_view->frame().height, 2 + 2 * 37);  // left as it was
}

TEST_F(ReorganisableList, InsertIndexOfAPoint) {
    ViewScrollReorganisableList *l = list({"a", "b", "c"});
    // Rows at y 2, 39, 76 (35 high).
    struct Case {
        double x, y;
        int64_t index;
    };
    // The upper half of a row inserts before it and the lower half after it. Row 0 spans 2 to 37,
    // so its middle is 19.5: 19.4 gives 0 and 19.5 gives 1. The last row's middle is 76 + 17.5 =
    // 93.5, so 94 gives -1, as do points below the rows. At x 1 the point is left of the rows,
    // which start at x 2, and also gives -1.
    const Case cases[] = {
        {50, 0, 0},    {50, 10, 0},   {50, 19.4, 0}, {50, 19.5, 1}, {50, 37, 1},  {50, 38, 1},
        {50, 75, 2},   {50, 93, 2},   {50, 94, -1},  {50, 111, -1}, {50, 500, -1}, {1, 50, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(l->get_insert_id_for_mouse({c.x, c.y}), c.index);
    }
    l->show_bar_at_index(1);
    // The bar fills the gap above its row: row 1 starts at 39, so the bar is at 39 - 2 = 37.
    EXPECT_EQ(l->ui_insert_bar->frame().y, 37);
    EXPECT_FALSE(l->ui_insert_bar->is_hidden());
    // An index equal to the row count is accepted and puts the bar in the last gap, at 113 - 2 =
    // 111.
    l->show_bar_at_index(3);
    EXPECT_EQ(l->ui_insert_bar->frame().y, l->ui_content_view->frame().height - 2);
    l->show_bar_at_start();
    EXPECT_EQ(l->ui_insert_bar->frame().y, 0);

    ViewScrollReorganisableList *empty = list({});
    EXPECT_EQ(empty->ui_content_view->frame().height, 2);
    EXPECT_EQ(empty->get_insert_id_for_mouse({50, 1}), -1);
}

TEST_F(ReorganisableList, ClicksReportByUuid) {
    ViewScrollReorganisableList *l = list({"a", "b"});
    click(l->array_view[1]);
    right_click(l->array_view[0]);
    // Two rows end at y 74, so 200 is clear of them. The next point is level with the first row
    // but left of its edge at x 2.
    click_at(l, in_list(l, {100, 200}));        // below the rows
    click_at(l, in_list(l, {1, 20}));           // beside a row
    // Disabling a row stops its left clicks without letting them through to the list, which would
    // have reported "outside 7".
    l->array_view[0]->set_enabled_state(false);
    click(l->array_view[0]);                    // ignored, and kept
    right_click(l->array_view[0]);              // still reported
    EXPECT_EQ(d.heard, (std::vector<std::string>{"click b 7", "right a 7", "outside 7", "outside 7", "right a 7"}));

    // A right click below the content.
    d.heard.clear();
    auto *qw = l->window()->windowHandle();
    QTest::mouseClick(qw, Qt::RightButton, Qt::NoModifier, qt_window_point(l, in_list(l, {100, 200})));
    EXPECT_EQ(d.heard, (std::vector<std::string>{"right outside 7"}));

    // This row was never given to a list, so it has no delegate; its click must end in a log line.
    // It sits at x 250, clear of the list, which ends at 220.
    auto *orphan = l->window()->content_view()->add_subview(Row::make("x"));
    orphan->set_frame({250, 10, 100, 35});
    click(orphan);
    EXPECT_TRUE(log().contains("No delegate view item"));
}

TEST_F(ReorganisableList, DraggingARowCarriesItsUuidUnlessReorderingIsOff) {
    ViewScrollReorganisableList *l = list({"a", "b", "c"});
    uitest::DragRecorder drags;
    // A click that slips by less than the drag distance stays a click.
    const ui::Point c = centre(l->array_view[2]);
    mouse_down(l->array_view[2]);
    mouse_move_to(l->array_view[2], {c.x + 2, c.y});
    mouse_up_at(l->array_view[2], {c.x + 2, c.y});
    EXPECT_TRUE(drags.started.empty());
    EXPECT_EQ(d.heard, (std::vector<std::string>{"click c 7"}));
    // Past it, the pressed row is dragged.
    mouse_down(l->array_view[1]);
    // The point is in the row's own coordinates. From the centre at x 98 it is 78 away, well past
    // the drag distance, yet still inside the row.
    mouse_move_to(l->array_view[1], {20, 10});
    mouse_up_at(l->array_view[1], {20, 10});
    ASSERT_EQ(drags.started.size(), 1u);
    EXPECT_EQ(drags.started[0].source, l);
    EXPECT_EQ(drags.started[0].operation_mask, ui::drag_operation::every);
    EXPECT_EQ(ViewScrollReorganisableList::private_drag_type(),
              ui::bundle_identifier() + ".MyPrivateDragDropDataTypeReorganisableItem");
    // The payload is just the uuid, under a type built from the bundle identifier; the drop tests
    // below build the same kind of data by hand.
    EXPECT_EQ(drags.started[0].data.at(ViewScrollReorganisableList::private_drag_type()).toStdString(), "b");

    // The count stays at 1: with reordering off, the same gesture starts no drag.
    l->setEnable_reorganize(false);
    mouse_down(l->array_view[0]);
    mouse_move_to(l->array_view[0], {20, 10});
    mouse_up_at(l->array_view[0], {20, 10});
    EXPECT_EQ(drags.started.size(), 1u);
}

TEST_F(ReorganisableList, OnlyAPerformedDropReports) {
    ViewScrollReorganisableList *l = list({"a", "b", "c"});
    auto row = uitest::mime_with(ViewScrollReorganisableList::private_drag_type(), "c");

    // Over the gap between rows 0 and 1: the bar shows there.
    ui::Point gap = in_list(l, {50, 38});
    EXPECT_TRUE(uitest::drag_over(l, gap, *row));
    EXPECT_FALSE(l->ui_insert_bar->is_hidden());
    EXPECT_EQ(l->ui_insert_bar->frame().y, 37);
    // Escape over the list (or leaving it): nothing reported, the bar hidden.
    uitest::drag_leave(l);
    EXPECT_TRUE(l->ui_insert_bar->is_hidden());
    EXPECT_TRUE(d.heard.empty());

    uitest::drag_over(l, gap, *row);
    EXPECT_TRUE(uitest::drop(l, gap, *row));
    EXPECT_TRUE(l->ui_insert_bar->is_hidden());
    // Lower half of the last row: after the last row.
    ui::Point last = in_list(l, {50, 100});
    uitest::drag_over(l, last, *row);
    EXPECT_EQ(l->ui_insert_bar->frame().y, l->ui_content_view->frame().height - 2);
    uitest::drop(l, last, *row);
    // The index names the gap among the rows as they stand. At y 100 the insert index is -1, which
    // reaches the delegate as "end", and c is reported even though it is already the last row.
    EXPECT_EQ(d.heard, (std::vector<std::string>{"move c 1 7", "move c end 7"}));

    // With reordering off, drops of rows still report (a row from another list).
    l->setEnable_reorganize(false);
    uitest::drag_over(l, gap, *row);
    uitest::drop(l, gap, *row);
    EXPECT_EQ(d.heard.back(), "move c 1 7");

    // Files move the bar but end without a report; other types are refused.
    d.heard.clear();
    auto files = uitest::mime_with_files({"/tmp/a.mov"});
    // Hovering and dropping are answered separately: files are accepted while over the list, but
    // the drop itself returns false.
    EXPECT_TRUE(uitest::drag_over(l, gap, *files));
    EXPECT_FALSE(l->ui_insert_bar->is_hidden());
    EXPECT_FALSE(uitest::drop(l, gap, *files));
    EXPECT_TRUE(l->ui_insert_bar->is_hidden());
    auto text = uitest::mime_with("text/plain", "hello");
    // Plain text is already refused while hovering, so the bar must not appear at all.
    EXPECT_FALSE(uitest::drag_over(l, gap, *text));
    EXPECT_TRUE(l->ui_insert_bar->is_hidden());
    EXPECT_TRUE(d.heard.empty());
}

TEST_F(ReorganisableList, AnEmptyListTakesDropsAfterTheEnd) {
    ViewScrollReorganisableList *l = list({});
    auto row = uitest::mime_with(ViewScrollReorganisableList::private_drag_type(), "z");
    ui::Point p = in_list(l, {50, 100});
    uitest::drag_over(l, p, *row);
    // The content of an empty list is only 2 high, so the bar for the end sits at 2 - 2 = 0, the
    // same place as the start. The drop point at y 100 is far below that content and must still be
    // taken.
    EXPECT_EQ(l->ui_insert_bar->frame().y, 0);
    uitest::drop(l, p, *row);
    EXPECT_EQ(d.heard, (std::vector<std::string>{"move z end 7"}));
}

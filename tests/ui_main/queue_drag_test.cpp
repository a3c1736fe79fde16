#include <gtest/gtest.h>

#include "queue_fixture.h"
#include "recorder.h"
#include "ui/main/view_scroll_render_queue.h"
#include "uitest/drag.h"

namespace {

constexpr uint64_t kEnd = ViewScrollRenderQueue::kInsertAtEnd;

class QueueDrag : public QueueUiTest {
protected:
    void SetUp() override {
        QueueUiTest::SetUp();
        RqTaskRef base = make_task();
        win_ = make_window({100, 100, 700, 500}, true);
        list_ = win_->content_view()->add_subview(
            ViewScrollRenderQueue::init_with_frame_and_settings_list({0, 0, 700, 500}, queue_fixture::two_presets()));
        list_->delegateView = &rec_;
        list_->resize_view();
        std::vector<RqTaskRef> ts;
        for (int i = 0; i < 4; ++i) ts.push_back(base->duplicate_task());
        // Four rows 40 high at y 2, 44, 86, 128; content 170 high.
        list_->add_arr_task_at_index(ts, 0);
        ASSERT_EQ(list_->arr_view_item[1]->frame(), (ui::Rect{2, 44, 696, 40}));
    }
    // A point of the rows' content in the list's coordinates.
    ui::Point in_list(ui::Point content) const {
        return list_->ui_content_view->convert_point_to_view(content, list_);
    }
    std::string heard_last() const { return rec_.heard.empty() ? "" : rec_.heard.back(); }

    ui::Window *win_ = nullptr;
    ViewScrollRenderQueue *list_ = nullptr;
    MainRecorder rec_;
};

// Every point from the top margin to just below the last row has an insert index; the
// gap above row i and the lower half of row i - 1 give i, and the bar fills that gap.
TEST_F(QueueDrag, InsertIndexAndBarFollowThePointer) {
    struct Case {
        double y;
        uint64_t index;
        double bar_y;
    } cases[] = {
        {0, 0, 0},        // top margin
        {21, 0, 0},       // upper half of row 0
        {22, 1, 42},      // lower half of row 0
        {43, 1, 42},      // the gap above row 1
        {63, 1, 42},      // upper half of row 1
        {64, 2, 84},      // lower half of row 1: between rows 1 and 2
        {86, 2, 84},      // top edge of row 2
        {148, kEnd, 168}, // lower half of the last row: after it
        {169, kEnd, 168}, // the bottom margin
        {400, kEnd, 168}, // below the rows
    };
    auto files = uitest::mime_with_files({"/tmp/a.mov"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(list_->get_insert_id_for_mouse({100, c.y}), c.index);
        EXPECT_TRUE(uitest::drag_over(list_, in_list({100, c.y}), *files));
        EXPECT_FALSE(list_->ui_insert_bar->is_hidden());
        EXPECT_EQ(list_->ui_insert_bar->frame(), (ui::Rect{0, c.bar_y, 700, 2}));
    }
    EXPECT_EQ(list_->get_insert_id_for_mouse({699, 50}), kEnd) << "right of the rows";
    list_->remove_tasks_at_index({0, 1, 2, 3});
    EXPECT_EQ(list_->get_insert_id_for_mouse({100, 0}), kEnd) << "empty list";
}

TEST_F(QueueDrag, DropsReportFilesOrAMoveAndHideTheBar) {
    auto files = uitest::mime_with_files({"/tmp/a.mov", "/tmp/b.mov"});
    auto rows = uitest::mime_with(ViewScrollRenderQueue::private_drag_type(), "2");
    EXPECT_EQ(ViewScrollRenderQueue::private_drag_type(), ui::bundle_identifier() + ".MyPrivateDragDropDataTypeRq");

    // Between rows 2 and 3 (counting from 1): the files go in at index 2.
    const ui::Point between = in_list({100, 84});
    uitest::drag_over(list_, between, *files);
    EXPECT_TRUE(uitest::drop(list_, between, *files));
    EXPECT_EQ(heard_last(), "drop 2");
    EXPECT_TRUE(list_->ui_insert_bar->is_hidden());

    uitest::drag_over(list_, between, *rows);
    EXPECT_TRUE(uitest::drop(list_, between, *rows));
    EXPECT_EQ(heard_last(), "move 2");
    EXPECT_TRUE(list_->ui_insert_bar->is_hidden());

    // Files with the row type: only the files count.
    auto both = uitest::mime_with_files({"/tmp/c.mov"});
    both->setData(QString::fromStdString(ViewScrollRenderQueue::private_drag_type()), "1");
    uitest::drag_over(list_, in_list({100, 300}), *both);
    EXPECT_TRUE(uitest::drop(list_, in_list({100, 300}), *both));
    EXPECT_EQ(heard_last(), "drop " + std::to_string(kEnd));
    EXPECT_EQ(std::count_if(rec_.heard.begin(), rec_.heard.end(), [](auto &h) { return h.rfind("move", 0) == 0; }), 1);
}

TEST_F(QueueDrag, ADragThatLeavesOrEndsLeavesNoBar) {
    auto files = uitest::mime_with_files({"/tmp/a.mov"});
    uitest::drag_over(list_, in_list({100, 50}), *files);
    EXPECT_FALSE(list_->ui_insert_bar->is_hidden());
    uitest::drag_leave(list_);
    EXPECT_TRUE(list_->ui_insert_bar->is_hidden());
    EXPECT_EQ(list_->timer_scroll, nullptr);
    EXPECT_TRUE(rec_.heard.empty()) << "leaving reports nothing";
}

TEST_F(QueueDrag, DraggingARowDragsTheSelection) {
    uitest::DragRecorder drags;
    auto drag_row = [&](size_t i) {
        ViewItemRq *row = list_->arr_view_item[i];
        const ui::Point pressed = row->convert_point_to_view({10, 10}, nullptr);
        ui::set_left_mouse_down_location(pressed);
        list_->mouse_dragged([&] {
            ui::Event e;
            e.type = ui::EventType::LeftMouseDragged;
            e.location_in_window = {pressed.x + 30, pressed.y};
            return e;
        }());
    };
    auto selected = [&] { return list_->get_tag_selected_tasks(); };

    drag_row(1);  // nothing selected: the row becomes the selection
    ASSERT_EQ(drags.started.size(), 1u);
    EXPECT_EQ(drags.started[0].source, list_);
    EXPECT_EQ(drags.started[0].operation_mask, ui::drag_operation::every);
    EXPECT_EQ(drags.started[0].data.at(ViewScrollRenderQueue::private_drag_type()).toStdString(), "1");
    EXPECT_EQ(selected(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(heard_last(), "selection");

    list_->select_view_at_index({0, 2, 3});
    rec_.heard.clear();
    drag_row(2);  // a selected row: the whole selection, no selection change
    EXPECT_EQ(drags.started.back().data.at(ViewScrollRenderQueue::private_drag_type()).toStdString(), "3");
    EXPECT_EQ(selected(), (std::vector<uint64_t>{0, 2, 3}));
    EXPECT_TRUE(rec_.heard.empty());

    drag_row(1);  // an unselected row: it alone
    EXPECT_EQ(drags.started.back().data.at(ViewScrollRenderQueue::private_drag_type()).toStdString(), "1");
    EXPECT_EQ(selected(), (std::vector<uint64_t>{1}));

    // Pressed outside the rows: no drag.
    ui::Event e;
    ui::set_left_mouse_down_location(list_->ui_content_view->convert_point_to_view({100, 400}, nullptr));
    e.location_in_window = list_->ui_content_view->convert_point_to_view({100, 300}, nullptr);
    list_->mouse_dragged(e);
    EXPECT_EQ(drags.started.size(), 3u);
}

// A click whose pointer slips by a pixel or two is a click: Shift extends the selection
// to a range and Ctrl toggles a row; only a move past the drag distance drags.
TEST_F(QueueDrag, ASlightMoveKeepsShiftAndCtrlClicks) {
    uitest::DragRecorder drags;
    auto slipping_click = [&](size_t i, Qt::KeyboardModifiers mods, double dx) {
        ui::View *name = list_->arr_view_item[i]->ui_name_main_file;
        const ui::Point c = centre(name);
        mouse_down_at(name, c, mods);
        mouse_move_to(name, {c.x + dx, c.y}, mods);
        mouse_up_at(name, {c.x + dx, c.y}, mods);
        drain();
    };
    auto selected = [&] { return list_->get_tag_selected_tasks(); };
    slipping_click(0, uitest::kNone, 2);
    EXPECT_EQ(selected(), (std::vector<uint64_t>{0}));
    slipping_click(2, uitest::kShift, 2);
    EXPECT_EQ(selected(), (std::vector<uint64_t>{0, 1, 2}));
    slipping_click(1, uitest::kCommand, 2);
    EXPECT_EQ(selected(), (std::vector<uint64_t>{0, 2}));
    EXPECT_TRUE(drags.started.empty());

    slipping_click(3, uitest::kNone, 30);  // a drag of the row pressed
    ASSERT_EQ(drags.started.size(), 1u);
    EXPECT_EQ(selected(), (std::vector<uint64_t>{3}));
}

}  // namespace

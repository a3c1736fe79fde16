/*
 * Drives a real ViewScrollRenderQueue in a window and checks its rows, selection and scrolling
 * against what its delegate hears. Each test starts with an empty 700 by 500 list, fills it with
 * duplicates of one probed task and then acts through mouse, keys or direct calls. The recorder
 * rec_ collects the list's reports as strings, so tests clear it before a step whose reports they
 * count. Several tests call drain() after input, because some actions run on a later pass of the
 * event loop. Rows are named by position, which is also their tag, or by the uuid of their task.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/core/notification_center.h"
#include "queue_fixture.h"
#include "recorder.h"
#include "ui/main/view_scroll_render_queue.h"

using ui::Rect;

class QueueList : public QueueUiTest {
protected:
    void SetUp() override {
        QueueUiTest::SetUp();
        base_ = make_task();
        win_ = make_window({100, 100, 700, 500}, true);
        list_ = win_->content_view()->add_subview(
            ViewScrollRenderQueue::init_with_frame_and_settings_list({0, 0, 700, 500}, queue_fixture::two_presets()));
        list_->delegateView = &rec_;
        list_->resize_view();
    }
    // `n` tasks of one probed source, each with its own uuid.
    std::vector<RqTaskRef> tasks(size_t n) {
        std::vector<RqTaskRef> out;
        for (size_t i = 0; i < n; ++i) out.push_back(base_->duplicate_task());
        return out;
    }
    // The row order as task uuids, which stay with a task while positions and tags change.
    std::vector<std::string> uuids_of_rows() const {
        std::vector<std::string> out;
        for (ViewItemRq *r : list_->arr_view_item) out.push_back(r->uuid_ref_task);
        return out;
    }
    // The uuids expected from top to bottom: `order` holds indexes into `ts`, so {0, 2, 4} means
    // the first, third and fifth task made.
    static std::vector<std::string> uuids(const std::vector<RqTaskRef> &ts, std::initializer_list<size_t> order) {
        std::vector<std::string> out;
        for (size_t i : order) out.push_back(ts[i]->uuid);
        return out;
    }
    // The list's calls name a row by its tag, so a tag left stale after an insert, removal or move
    // would make a later call hit another row.
    void expect_tags_follow_positions() {
        for (size_t i = 0; i < list_->arr_view_item.size(); ++i) EXPECT_EQ(list_->arr_view_item[i]->tag_view, i);
    }
    // Counts since the start of the test or the last rec_.heard.clear().
    size_t selection_reports() const { return size_t(std::count(rec_.heard.begin(), rec_.heard.end(), "selection")); }

    // Only its duplicates are put in the list, so base_ also serves as a task that has no row.
    RqTaskRef base_;
    ui::Window *win_ = nullptr;
    ViewScrollRenderQueue *list_ = nullptr;
    MainRecorder rec_;
};

TEST_F(QueueList, StackingAndContentHeight) {
    // An empty list still has its top margin of 2. Each folded row then adds 42, its height of 40
    // and a gap of 2, so three rows give 2 + 3 * 42 = 128.
    EXPECT_EQ(list_->ui_content_view->frame().height, 2);
    EXPECT_EQ(list_->layer()->background_color(), ui::Color::rgb255(6, 11, 14));
    EXPECT_TRUE(list_->ui_insert_bar->is_hidden());
    // Asks Qt as well as the view's own flag; isVisibleTo() gives the widget's state relative to
    // the window, whether or not the window is on screen.
    EXPECT_FALSE(list_->ui_insert_bar->isVisibleTo(win_));
    list_->add_arr_task_at_index(tasks(3), 0);
    ASSERT_EQ(list_->arr_view_item.size(), 3u);
    const double ys[] = {2, 44, 86};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list_->arr_view_item[i]->frame(), (Rect{2, ys[i], 696, 40}));
        EXPECT_EQ(list_->arr_view_item[i]->delegateView.get(), list_);
    }
    EXPECT_EQ(list_->ui_content_view->frame().height, 128);
    // Adding rows by a call is not reported to the delegate; only the caller knows of it.
    EXPECT_TRUE(rec_.heard.empty());
}

TEST_F(QueueList, AddInsertsInOrderOrAppends) {
    std::vector<RqTaskRef> first = tasks(5), more = tasks(3);
    list_->add_arr_task_at_index(first, 0);
    // Row 2 is selected before three rows go in at 1, so it ends at 2 + 3 = 5 with its flag. The
    // Shift anchor is a position and would now point at another row, so it is dropped to -1.
    list_->select_only_selected_view_index(2);
    list_->add_arr_task_at_index(more, 1);
    EXPECT_EQ(uuids_of_rows(), (std::vector<std::string>{first[0]->uuid, more[0]->uuid, more[1]->uuid, more[2]->uuid,
                                                         first[1]->uuid, first[2]->uuid, first[3]->uuid,
                                                         first[4]->uuid}));
    expect_tags_follow_positions();
    EXPECT_TRUE(list_->arr_view_item[5]->is_selected);  // the old row 2 keeps its flag
    EXPECT_EQ(list_->last_clic_index, -1);
    EXPECT_EQ(selection_reports(), 0u);

    // There are 5 + 3 = 8 rows here, so index 8 is just past the last one. That and kNoSender both
    // append.
    for (uint64_t at : {uint64_t(8), ViewScrollRenderQueue::kNoSender}) {
        std::vector<RqTaskRef> one = tasks(1);
        list_->add_arr_task_at_index(one, at);
        EXPECT_EQ(list_->arr_view_item.back()->uuid_ref_task, one[0]->uuid);
    }
    expect_tags_follow_positions();
}

TEST_F(QueueList, RemoveByPositionsBeforeTheRemoval) {
    std::vector<RqTaskRef> ts = tasks(5);
    list_->add_arr_task_at_index(ts, 0);
    // Both positions count from before the call and need no sorting. Taken one by one from the
    // lowest, removing 1 would move old row 4 to position 3, and the wrong row would go next.
    list_->remove_tasks_at_index({3, 1});
    EXPECT_EQ(uuids_of_rows(), uuids(ts, {0, 2, 4}));
    expect_tags_follow_positions();
    EXPECT_EQ(selection_reports(), 0u);  // none of them was selected
    EXPECT_EQ(list_->ui_content_view->frame().height, 2 + 3 * 42);

    list_->select_only_selected_view_index(1);
    // The selected row 1 goes, which gives one selection report and clears the anchor. Position 7
    // is beyond the three rows left and is passed over.
    list_->remove_tasks_at_index({1, 7});
    EXPECT_EQ(uuids_of_rows(), uuids(ts, {0, 4}));
    EXPECT_EQ(selection_reports(), 1u);
    EXPECT_EQ(list_->last_clic_index, -1);
}

// The target index counts from before the move, and the moved rows keep their list order whatever
// the order of `positions`. In the first case rows 1 and 4 go in front of old row 2: row 1 already
// stands there, so it stays at 1, row 4 lands at 2, and old rows 2 and 3 shift down.
TEST_F(QueueList, MoveFollowsTheQueuesRule) {
    struct Case {
        uint64_t index;
        std::vector<uint64_t> positions;
        std::initializer_list<size_t> order;
    };
    const Case cases[] = {
        {2, {4, 1}, {0, 1, 4, 2, 3, 5}},
        {0, {4, 1}, {1, 4, 0, 2, 3, 5}},
        {6, {0, 2}, {1, 3, 4, 5, 0, 2}},
        {ViewScrollRenderQueue::kNoSender, {3}, {0, 1, 2, 4, 5, 3}},
        {3, {}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // Empties the list left by the previous case. In the first pass there is nothing to remove
        // and the positions are ignored.
        list_->remove_tasks_at_index({0, 1, 2, 3, 4, 5});
        std::vector<RqTaskRef> ts = tasks(6);
        list_->add_arr_task_at_index(ts, 0);
        list_->select_only_selected_view_index(4);
        list_->move_tasks_at_index_for_arr(c.index, c.positions);
        EXPECT_EQ(uuids_of_rows(), uuids(ts, c.order));
        expect_tags_follow_positions();
        // The selection travels with the task, while the anchor stays the number 4. In the second
        // case ts[4] ends at position 1, yet last_clic_index is still 4.
        EXPECT_TRUE(list_->get_view_by_uuid(ts[4]->uuid)->is_selected);
        EXPECT_EQ(list_->last_clic_index, 4);
    }
}

TEST_F(QueueList, ClickSelectionWithCommandAndShift) {
    list_->add_arr_task_at_index(tasks(6), 0);
    drain();
    auto selected = [&] { return list_->get_tag_selected_tasks(); };
    using Tags = std::vector<uint64_t>;

    click(list_->arr_view_item[1]->ui_name_main_file);
    drain();
    EXPECT_EQ(selected(), Tags{1});
    EXPECT_EQ(list_->last_clic_index, 1);
    click(list_->arr_view_item[4]->ui_name_main_file, uitest::kShift);
    drain();
    EXPECT_EQ(selected(), (Tags{1, 2, 3, 4}));
    EXPECT_EQ(list_->last_clic_index, 4);
    // Taking a row out of the selection with Command also clears the anchor, which sets up the
    // next click.
    click(list_->arr_view_item[2]->ui_name_main_file, uitest::kCommand);
    drain();
    EXPECT_EQ(selected(), (Tags{1, 3, 4}));
    EXPECT_EQ(list_->last_clic_index, -1);
    // Shift without an anchor adds the row and makes it the anchor.
    click(list_->arr_view_item[0]->ui_name_main_file, uitest::kShift);
    drain();
    EXPECT_EQ(selected(), (Tags{0, 1, 3, 4}));
    EXPECT_EQ(list_->last_clic_index, 0);
    // The anchor is now 0, so the range runs from 0 to 5 and fills in row 2, which the Command
    // click had taken out.
    click(list_->arr_view_item[5]->ui_name_main_file, uitest::kShift);
    drain();
    EXPECT_EQ(selected(), (Tags{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(list_->last_clic_index, 5);
    // One report for each of the five clicks so far, the range clicks included, however many rows
    // they changed.
    EXPECT_EQ(selection_reports(), 5u);

    // Command-click on the only selected row: nothing left, anchor cleared, still reported.
    list_->select_only_selected_view_index(3);
    rec_.heard.clear();
    click(list_->arr_view_item[3]->ui_name_main_file, uitest::kCommand);
    drain();
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(list_->last_clic_index, -1);
    EXPECT_EQ(selection_reports(), 1u);

    // A press on the list outside the rows deselects.
    list_->select_all_views();
    rec_.heard.clear();
    // Six folded rows end at 2 + 5 * 42 + 40 = 252, so y 400 lies below the last one.
    click_at(list_->ui_content_view, {350, 400});
    drain();
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(selection_reports(), 1u);
}

TEST_F(QueueList, RightClickSelectsAnUnselectedRowOnly) {
    list_->add_arr_task_at_index(tasks(4), 0);
    list_->select_view_at_index({0, 1});
    rec_.heard.clear();
    // Row 1 belongs to the selection, so a right click leaves both rows selected and sends no
    // selection report.
    right_click(list_->arr_view_item[1]->ui_name_main_file);
    drain();
    EXPECT_EQ(list_->get_tag_selected_tasks(), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"list right 1"});
    rec_.heard.clear();
    right_click(list_->arr_view_item[3]->ui_name_main_file);
    drain();
    EXPECT_EQ(list_->get_tag_selected_tasks(), std::vector<uint64_t>{3});
    // The order matters: the selection report comes before the right click, so by then the owner
    // has heard that the selection changed.
    EXPECT_EQ(rec_.heard, (std::vector<std::string>{"selection", "list right 3"}));
}

// A sender inside the selection stands for the whole selection, and one outside it for itself
// alone. Without a sender the tag call gives the selection, and a position past the end gives
// nothing and a log line.
TEST_F(QueueList, SenderRule) {
    list_->add_arr_task_at_index(tasks(5), 0);
    list_->select_view_at_index({1, 3});
    using Tags = std::vector<uint64_t>;
    EXPECT_EQ(list_->get_sender_tag_or_selected_tag(3), (Tags{1, 3}));
    EXPECT_EQ(list_->get_sender_tag_or_selected_tag(2), Tags{2});
    EXPECT_EQ(list_->get_sender_tag_or_selected_tag(ViewScrollRenderQueue::kNoSender), (Tags{1, 3}));
    EXPECT_TRUE(list_->get_sender_tag_or_selected_tag(9).empty());
    EXPECT_TRUE(log().contains("Invalid view rq index : 9 (count : 5)"));
    EXPECT_EQ(list_->get_sender_view_or_selected(1).size(), 2u);
    EXPECT_EQ(list_->get_sender_view_or_selected(0).size(), 1u);
    // Unlike the tag call above, the view call gives no rows for kNoSender, even with two rows
    // selected.
    EXPECT_TRUE(list_->get_sender_view_or_selected(ViewScrollRenderQueue::kNoSender).empty());
    log().clear();
    // kNoSender is a regular argument, so it is refused without the log line that a bad position
    // such as 9 gets.
    EXPECT_FALSE(list_->is_tag_valid(ViewScrollRenderQueue::kNoSender));
    EXPECT_TRUE(log().lines().empty());
    // The tasks have not been given either of the list's two presets, so the name is not one of
    // theirs.
    EXPECT_EQ(list_->get_preset_name_for_sender(2), "Custom");
    EXPECT_EQ(list_->get_preset_name_for_sender(12), std::nullopt);
    EXPECT_TRUE(log().contains("Can't find view tag : 12"));
    EXPECT_FALSE(list_->is_one_task_selected({base_}));
}

TEST_F(QueueList, MinimiseFoldsTheSendersRowsAndRestacks) {
    list_->add_arr_task_at_index(tasks(4), 0);
    list_->select_view_at_index({0, 1, 2});
    drain();
    // Row 1 is in the selection, so one click on its triangle unfolds rows 0 to 2. Each then takes
    // 140 and a gap of 2, which puts row 3 at 2 + 3 * 142 = 428 and the content height at 428 + 42
    // = 470.
    click(list_->arr_view_item[1]->ui_btn_minimize);
    drain();
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(list_->arr_view_item[i]->is_minimize) << i;
    EXPECT_TRUE(list_->arr_view_item[3]->is_minimize);
    EXPECT_EQ(list_->arr_view_item[1]->frame().y, 2 + 140 + 2);
    EXPECT_EQ(list_->arr_view_item[3]->frame().y, 2 + 3 * 142);
    EXPECT_EQ(list_->ui_content_view->frame().height, 2 + 3 * 142 + 42);
    // The triangle of an unselected row folds that row only.
    list_->ViewItemRq_ClicMaximize(3);
    list_->ViewItemRq_ClicMinimize(3);
    EXPECT_TRUE(list_->arr_view_item[3]->is_minimize);
    EXPECT_FALSE(list_->arr_view_item[0]->is_minimize);
}

// A triangle's action runs on the next pass: a row taken out before it (kept for the next
// rows made) folds or unfolds nothing; the row it serves next reports its own presses.
TEST_F(QueueList, TriangleOfARowTakenOutBeforeTheNextPassDoesNothing) {
    list_->add_arr_task_at_index(tasks(3), 0);
    drain();
    ViewItemRq *row = list_->arr_view_item[2];
    auto press = [](ViewBtnImage *b) {  // as a mouse press does, before the next pass
        b->increment_state_num();
        b->perform_selector_action(nullptr);
    };
    press(row->ui_btn_minimize);
    // Removed between the press and drain(), while the action is still waiting to run. Draining
    // first would unfold the row and miss the case.
    list_->remove_tasks_at_index({2});
    drain();
    for (ViewItemRq *r : list_->arr_view_item) EXPECT_TRUE(r->is_minimize) << r->tag_view;

    list_->add_arr_task_at_index(tasks(1), 2);
    drain();
    // The rest of the test means something only if the list hands out the same view again.
    ASSERT_EQ(list_->arr_view_item[2], row);
    press(row->ui_btn_minimize);
    drain();
    EXPECT_FALSE(row->is_minimize);
    EXPECT_TRUE(list_->arr_view_item[0]->is_minimize);
}

TEST_F(QueueList, RefreshesByPositionAndByUuid) {
    std::vector<RqTaskRef> ts = tasks(4);
    list_->add_arr_task_at_index(ts, 0);
    list_->select_view_at_index({1, 3});
    // The same task objects, two fewer. Row 1 keeps its selection through the refresh and picks up
    // state 6, which was set on the task alone.
    std::vector<RqTaskRef> fewer(ts.begin(), ts.begin() + 2);
    fewer[1]->set_state(6);
    list_->refresh_all_tasks(fewer);
    ASSERT_EQ(list_->arr_view_item.size(), 2u);
    EXPECT_TRUE(list_->arr_view_item[1]->is_selected);
    EXPECT_EQ(list_->arr_view_item[1]->state_task, 6u);

    std::vector<RqTaskRef> grown = tasks(3);
    // Three other tasks for two rows: the present rows take over new tasks by position and a third
    // row is added.
    list_->refresh_all_tasks(grown);
    EXPECT_EQ(uuids_of_rows(), uuids(grown, {0, 1, 2}));
    expect_tags_follow_positions();

    grown[0]->set_state(8);
    grown[2]->set_state(7);
    // Two tasks against three rows gives the warning, yet position 0 is still refreshed. Row 2 was
    // not named, so it goes on showing state 0 though its task is at 7.
    list_->refresh_all_tasks_for_arr({grown[0], grown[1]}, {0});
    EXPECT_TRUE(log().contains("WARNING : update view count mismatch (3 ; 2)"));
    EXPECT_EQ(list_->arr_view_item[0]->state_task, 8u);
    EXPECT_EQ(list_->arr_view_item[2]->state_task, 0u);

    // Here rows are found by uuid, so grown[2] reaches row 2 although it is first in the argument,
    // and base_ is passed over.
    list_->update_tasks({grown[2], base_});
    EXPECT_EQ(list_->arr_view_item[2]->state_task, 7u);

    grown[1]->progress_info.percent = 55;
    list_->refresh_progress_task(grown[1]);
    EXPECT_EQ(list_->arr_view_item[1]->ui_progress_bar->ui_lab_percent->string_value(), "55 %");
    list_->refresh_progress_task(base_);  // no row: nothing

    list_->select_view_for_uuid({grown[2]->uuid});
    EXPECT_EQ(list_->get_uuid_selected_tasks(), std::vector<std::string>{grown[2]->uuid});
    // One selected task among those given is enough; base_ without a row does not spoil the
    // answer.
    EXPECT_TRUE(list_->is_one_task_selected({base_, grown[2]}));
    EXPECT_FALSE(list_->is_one_task_selected({base_, grown[0]}));
}

TEST_F(QueueList, RowReportsReachTheOwner) {
    list_->add_arr_task_at_index(tasks(2), 0);
    ViewItemRq *r = list_->arr_view_item[1];
    // This changes the row alone, so the list is asked to restack before the row is clicked.
    r->set_is_minimize(false);
    list_->refresh_vertical_pos();
    drain();
    click(r->ui_combo_preset_name);
    drain();
    EXPECT_EQ(rec_.heard.back(), "list combo 1");
    // A plain click on the combo is only reported, while a Command click also gives the row a
    // preset, as the name read below shows.
    click(r->ui_combo_preset_name, uitest::kCommand);
    drain();
    EXPECT_EQ(rec_.heard.back(), "list preset 1");
    EXPECT_EQ(list_->get_preset_name_for_sender(1), "Preset A");
    // The answer to the save panel is set before the click that opens it; the path given here
    // comes back in the report.
    panels().script_save(1, "/tmp/x/out.mov");
    click(r->arr_ui_out_file_link[0]->ui_lab);
    drain();
    EXPECT_EQ(rec_.heard.back(), "list out 1 /tmp/x/out.mov 0");
}

TEST_F(QueueList, ResizeGivesRowsTheNewWidth) {
    list_->add_arr_task_at_index(tasks(2), 0);
    list_->set_frame({0, 0, 500, 300});
    list_->resize_view();
    EXPECT_EQ(list_->ui_content_view->frame().width, 500);
    // The row is 500 less a margin of 2 on both sides, so 496. Its state picture is placed from
    // the right edge, at 496 - 23 = 473, and the insert bar spans the full 500.
    EXPECT_EQ(list_->arr_view_item[0]->frame(), (Rect{2, 2, 496, 40}));
    EXPECT_EQ(list_->arr_view_item[1]->ui_picto_state->frame().x, 496 - 23);
    EXPECT_EQ(list_->ui_insert_bar->frame().width, 500);
}

// The scroller follows every change of the rows at once, the keys of a list move the
// view, and a wheel notch scrolls the desktop's number of rows.
TEST_F(QueueList, ALongQueueScrollsWithItsBarKeysAndWheel) {
    ui::ScrollView *sv = list_->ui_scroll_view;
    ui::ClipView *clip = sv->content_view();
    EXPECT_FALSE(sv->vertical_scroller_shown());
    list_->add_arr_task_at_index(tasks(300), 0);
    EXPECT_TRUE(sv->vertical_scroller_shown()) << "shown at once, no resize needed";
    const double content = list_->ui_content_view->frame().height;
    // 2 + 300 * 42 = 12602, far more than the 500 high view can show.
    ASSERT_EQ(content, 2 + 300 * 42);

    // As the application posts each key pressed in a window.
    auto key = [&](uint16_t code, Qt::KeyboardModifiers mods = uitest::kNone) {
        ui::Event e;
        e.type = ui::EventType::KeyDown;
        e.window = win_;
        e.key_code = code;
        e.modifier_flags = ui::modifier_flags_from_qt(mods);
        NotificationCenter::default_center().post("KeyPressZ", e);
    };
    const double visible = clip->bounds().height;
    key(119);  // End
    EXPECT_EQ(clip->bounds().y, content - visible);
    const ui::Rect last = list_->arr_view_item.back()->frame();
    EXPECT_GE(clip->bounds().max_y(), last.max_y()) << "the last row is in view";
    key(115);  // Home
    EXPECT_EQ(clip->bounds().y, 0);
    key(119, uitest::kCommand);
    EXPECT_EQ(clip->bounds().y, content - visible);
    // Back to the top, so that Page Down is measured from 0.
    key(115, uitest::kCommand);
    key(121);  // Page Down
    EXPECT_EQ(clip->bounds().y, visible - 42) << "a page keeps one row of the last in view";
    key(116);  // Page Up
    EXPECT_EQ(clip->bounds().y, 0);

    // A notch down: QApplication::wheelScrollLines rows.
    wheel_at(list_, centre(list_), -1);
    // With a desktop setting of 3 lines, for example, one notch gives 3 * 42 = 126.
    EXPECT_EQ(clip->bounds().y, QApplication::wheelScrollLines() * 42.0);

    // The key is End, which worked above, so only the window can be why it is refused.
    ui::Event other;
    other.window = nullptr;
    other.key_code = 119;
    EXPECT_FALSE(list_->manage_scroll_key(other)) << "a key of another window";

    std::vector<uint64_t> all;
    for (uint64_t i = 0; i < 300; ++i) all.push_back(i);
    list_->remove_tasks_at_index(all);
    EXPECT_FALSE(sv->vertical_scroller_shown()) << "no stale scroller once the rows are gone";
    // The wheel had left the view scrolled down, so 0 here shows that taking the rows out also
    // brings the offset back.
    EXPECT_EQ(clip->bounds().y, 0);
}

// What a row shows, part by part.
std::string shown_by(ViewItemRq *r) {
    std::string out = r->ui_name_main_file->string_value() + " | " +
                      r->ui_progress_bar->ui_lab_percent->string_value() + " | " +
                      r->ui_picto_state->layerImage->contents_name() + " | " +
                      r->ui_combo_preset_name->get_str_value().value_or("-") + " | " +
                      std::to_string(r->frame().height);
    for (ViewFileLink2 *l : r->arr_ui_out_file_link) out += " | " + l->ui_lab->string_value();
    return out;
}

// Of a long queue only the rows in view have their parts and are shown; a row brought into
// view shows what its task became meanwhile, as a row made for it then shows.
TEST_F(QueueList, OnlyRowsInViewAreBuiltAndShown) {
    std::vector<RqTaskRef> t = tasks(300);
    list_->add_arr_task_at_index(t, 0);
    // The rows that reach into [top, bottom] of the content, and only they.
    auto check_rows = [&](double top, double bottom) {
        size_t shown = 0;
        for (ViewItemRq *r : list_->arr_view_item) {
            SCOPED_TRACE(r->tag_view);
            const ui::Rect f = r->frame();
            // Both ends are included: a row that just touches the edge of the view counts as in
            // view.
            const bool in = f.max_y() >= top && f.y <= bottom;
            EXPECT_EQ(r->is_hidden(), !in);
            EXPECT_EQ(r->is_in_view(), in);
            // Checked in one direction only, since a row out of view may still have parts from
            // when it was shown.
            if (in) {
                EXPECT_TRUE(r->has_parts());
            }
            shown += in;
        }
        // Keeps the loop from passing with nearly all rows hidden. With 500 visible, the top shows
        // rows 0 to 11. At the bottom, where row 297 is unfolded to 140, it shows rows 290 to 299,
        // which is exactly 10.
        EXPECT_GE(shown, 10u);
    };
    const double visible = list_->ui_scroll_view->content_view()->bounds().height;
    check_rows(0, visible);
    EXPECT_FALSE(list_->arr_view_item[299]->has_parts());

    // Meanwhile, out of view: an end, a progress, a fold; the row's colour and height
    // follow at once.
    t[298]->set_state(RqTaskState_Succes);
    t[298]->progress_info.percent = 100;
    t[299]->progress_info.percent = 42;
    // Rows 297 to 299 have not been in view yet, so these changes reach them before they have
    // parts to draw on.
    list_->update_tasks({t[298]});
    list_->refresh_progress_task(t[299]);
    list_->set_minimize_state_for_sender(false, 297);
    EXPECT_EQ(list_->arr_view_item[298]->layer()->background_color(), ViewItemRq::bg_color_for(RqTaskState_Succes, false, 298));
    // The height cannot wait for the row to be shown, because the places of the rows below and the
    // content height depend on it.
    EXPECT_EQ(list_->arr_view_item[297]->frame().height, list_->arr_view_item[297]->height_full);

    list_->scroll_to_bottom();
    drain();
    const double content = list_->ui_content_view->frame().height;
    check_rows(content - visible, content);
    EXPECT_TRUE(list_->arr_view_item[0]->is_hidden());
    for (size_t i : {297u, 298u, 299u}) {
        SCOPED_TRACE(i);
        ViewItemRq *row = list_->arr_view_item[i];
        ASSERT_TRUE(row->has_parts());
        // A row made now from the same task is the reference for what the late-built one must
        // show.
        auto fresh = ViewItemRq::init_with_frame_and_tag_and_task_and_settings_list({0, 0, row->frame().width, 25}, i,
                                                                                  t[i], queue_fixture::two_presets());
        // A new row starts folded and was given a height of 25. Setting the fold brings it to the
        // height of the row it is compared with, which matters for the unfolded row 297.
        fresh->set_is_minimize(row->is_minimize);
        EXPECT_EQ(shown_by(row), shown_by(fresh.get()));
        EXPECT_EQ(row->ui_btn_minimize->get_state_num(), fresh->ui_btn_minimize->get_state_num());
    }
    EXPECT_EQ(list_->arr_view_item[299]->ui_progress_bar->ui_lab_percent->string_value(), "42 %");
    // The view jumped from the top to the bottom, so row 150 was never built and its preset name
    // cannot be read from a combo.
    ASSERT_FALSE(list_->arr_view_item[150]->has_parts());
    EXPECT_EQ(list_->get_preset_name_for_sender(150), list_->get_preset_name_for_sender(0))
        << "a row never shown names its preset as a shown one does";
}

// Rows taken out are kept for the next rows made: those start as new rows do (folded, not
// selected, the colour of their task and place) and show their own task; unused for half a
// minute, they are freed.
TEST_F(QueueList, RowsTakenOutServeAgainAsNewRows) {
    std::vector<RqTaskRef> gone = tasks(40);
    gone[1]->set_state(RqTaskState_EndError);
    list_->add_arr_task_at_index(gone, 0);
    // Selection, an unfolded row and an error state are all things a reused view could carry over
    // to its next task.
    list_->select_view_at_index({0, 1, 2});
    list_->set_minimize_state_for_sender(false, 0);
    // Compared only with later counts, because the content view may hold other subviews besides
    // the rows.
    const size_t views_before = list_->ui_content_view->subviews().size();
    std::vector<uint64_t> all;
    for (uint64_t i = 0; i < 40; ++i) all.push_back(i);
    list_->remove_tasks_at_index(all);
    EXPECT_TRUE(list_->arr_view_item.empty());

    std::vector<RqTaskRef> come = tasks(30);
    come[2]->set_state(RqTaskState_Succes);
    list_->add_arr_task_at_index(come, 0);
    // 30 of the 40 views kept are put to use again, which leaves 10 waiting.
    EXPECT_EQ(list_->ui_content_view->subviews().size(), views_before) << "no new view";
    ASSERT_EQ(list_->arr_view_item.size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        ViewItemRq *r = list_->arr_view_item[i];
        EXPECT_EQ(r->uuid_ref_task, come[i]->uuid);
        EXPECT_EQ(r->tag_view, i);
        EXPECT_FALSE(r->is_selected);
        EXPECT_TRUE(r->is_minimize);
        EXPECT_EQ(r->frame(), (Rect{2, 2 + 42.0 * double(i), 696, 40}));
        EXPECT_EQ(r->layer()->background_color(), ViewItemRq::bg_color_for(come[i]->state, false, i));
        // Rows out of view may lack the parts that shown_by() reads, so for them only the checks
        // above apply.
        if (!r->is_in_view()) continue;
        auto fresh = ViewItemRq::init_with_frame_and_tag_and_task_and_settings_list({0, 0, 696, 25}, i, come[i],
                                                                                  queue_fixture::two_presets());
        EXPECT_EQ(shown_by(r), shown_by(fresh.get()));
        EXPECT_EQ(r->ui_btn_minimize->get_state_num(), 0);
    }
    EXPECT_TRUE(list_->get_tag_selected_tasks().empty());

    // The ten left over go after a while.
    advance(29);
    drain();
    EXPECT_EQ(list_->ui_content_view->subviews().size(), views_before);
    advance(2);
    drain();
    EXPECT_EQ(list_->ui_content_view->subviews().size(), views_before - 10);
}

/*
 * Builds the render queue's context menu from actual queue states and checks its items, then
 * checks the sizes worked out for the task dialog's sheet. In the first test the queue turns a set
 * of row numbers into a menu state, and the menu made from that state gets callbacks that log a
 * word each, so titles, enabling and wiring are compared in one pass. The second test is a plain
 * table of screen sizes and needs no queue or fixture.
 */
#include <gtest/gtest.h>

#include "model/queue/render_queue.h"
#include "queue_fixture.h"
#include "ui/main/rq_context_menu.h"
#include "ui/main/task_dialog_sheet.h"

namespace {

class RqContextMenu : public QueueUiTest {};

// Items in order, and which are enabled for the rows acted on, from the queue's states.
TEST_F(RqContextMenu, OrderAndEnablingFollowTheRows) {
    const std::vector<std::string> titles = {
        "Reset status", "Edit", "Duplicate", "-", "Move to top", "Move to bottom", "-",
        "Cancel", "Delete", "-", "Reveal source(s) in File Manager", "Reveal target(s) in File Manager"};
    // Queue: waiting, running, succeeded, waiting.
    RenderQueueRef q = RenderQueue::init_with_glob_settings(settings_);
    RqTaskRef base = make_task();
    const uint64_t states[] = {0, 2, 6, 0};
    for (uint64_t s : states) {
        // A fresh duplicate for each state, pushed in order, so an index in states is also the row
        // number used in the cases below.
        RqTaskRef t = base->duplicate_task();
        t->set_state(s);
        q->arr_tasks.push_back(t);
    }
    // One row that can be reset is enough for a mixed set: {1, 2} has Reset on through row 2,
    // though row 1 alone has it off.
    struct Case {
        std::vector<uint64_t> rows;
        // Reset, Edit, Move to top, Move to bottom, Reveal target
        bool reset, edit, top, bottom, target;
    } cases[] = {
        {{0}, true, true, false, true, false},   // first waiting row
        {{3}, true, true, true, false, false},   // last waiting row
        {{1}, false, false, true, true, true},   // the running row
        {{2}, true, false, true, true, true},    // an ended row
        {{0, 3}, true, true, true, true, false}, // several rows: moves always
        {{1, 2}, true, false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rows));
        // Declared before the actions and the menu because the callbacks write to it by reference.
        std::vector<std::string> heard;
        RqContextMenuActions a;
        a.reset_status = [&] { heard.push_back("reset"); };
        a.edit = [&] { heard.push_back("edit"); };
        a.duplicate = [&] { heard.push_back("duplicate"); };
        a.move_to_top = [&] { heard.push_back("top"); };
        a.move_to_bottom = [&] { heard.push_back("bottom"); };
        a.cancel = [&] { heard.push_back("cancel"); };
        a.remove = [&] { heard.push_back("delete"); };
        a.reveal_src = [&] { heard.push_back("src"); };
        a.reveal_target = [&] { heard.push_back("target"); };
        std::shared_ptr<ui::Menu> m = make_rq_context_menu(q->get_context_menu_state_for_tasks(c.rows), a);
        EXPECT_EQ(m->title(), "Render queue item contextual menu");
        EXPECT_EQ(m->item_titles(), titles);
        // The title must match an item exactly, since the lookup's result is dereferenced at once.
        auto enabled = [&](const char *t) { return m->item_with_title(t)->is_enabled(); };
        EXPECT_EQ(enabled("Reset status"), c.reset);
        EXPECT_EQ(enabled("Edit"), c.edit);
        EXPECT_EQ(enabled("Move to top"), c.top);
        EXPECT_EQ(enabled("Move to bottom"), c.bottom);
        EXPECT_EQ(enabled("Reveal target(s) in File Manager"), c.target);
        for (const char *t : {"Duplicate", "Cancel", "Delete", "Reveal source(s) in File Manager"})
            EXPECT_TRUE(enabled(t)) << t;
        for (const auto &item : m->items()) EXPECT_TRUE(item->key_equivalent().empty());
        // Each item runs its own action, and only when enabled.
        for (const auto &item : m->items()) item->perform();
        // Follows the menu's order, as the items are performed from top to bottom. For {1} that
        // gives duplicate, top, bottom, cancel, delete, src, target.
        std::vector<std::string> expect;
        if (c.reset) expect.push_back("reset");
        if (c.edit) expect.push_back("edit");
        expect.push_back("duplicate");
        if (c.top) expect.push_back("top");
        if (c.bottom) expect.push_back("bottom");
        for (const char *s : {"cancel", "delete", "src"}) expect.push_back(s);
        if (c.target) expect.push_back("target");
        EXPECT_EQ(heard, expect);
    }
}

// The title bar comes off the height and the borders off the width. Only if the remaining height
// is above 1080 and the shape wider than 1.77 is the width cut to height x 1.77: 1440 - 28 = 1412
// gives 2499.
TEST(TaskDialogSheetSize, WideLargeScreensKeepTheirAspect) {
    struct Case {
        std::optional<ui::Rect> visible;
        double title_bar;
        ui::Size expect;
        double side_borders = 0;
    } cases[] = {
        {ui::Rect{0, 0, 2560, 1440}, 28, {2499, 1412}},  // 1412 x 1.77 = 2499.24
        {ui::Rect{0, 0, 1920, 1080}, 28, {1920, 1052}},  // not large: the whole visible area
        {ui::Rect{0, 0, 3840, 1080}, 0, {3840, 1080}},   // 1080 high is not above 1080
        {ui::Rect{0, 0, 1921, 1109}, 28, {1913, 1081}},  // 1081 x 1.77 = 1913.37
        {ui::Rect{0, 0, 2000, 1200}, 28, {2000, 1172}},  // 2000 / 1172 = 1.706: kept
        {ui::Rect{0, 25, 5120, 1415}, 20, {2469, 1395}}, // 1395 x 1.77 = 2469.15
        {std::nullopt, 28, {700, 480}},                  // no screen: the content
        {ui::Rect{0, 0, 1280, 800}, 24, {1276, 776}, 4}, // a framed dialog fits a small screen
    };
    for (const Case &c : cases) {
        // {700, 480} is the content size, which comes back unchanged when there is no screen.
        const ui::Size s = task_dialog_sheet_size(c.visible, c.title_bar, {700, 480}, c.side_borders);
        EXPECT_EQ(s, c.expect) << (c.visible ? c.visible->width : 0) << " x " << (c.visible ? c.visible->height : 0);
    }
}

}  // namespace

/*
 * Tests of the menu model against the real Qt widgets it drives. A test builds ui::Menu items with
 * handlers that bump local counters, then reaches them by title path, by key or through the
 * QAction, and checks both the counters and what Qt shows. Changes made to the model after its Qt
 * menu exists must reach the same actions. Window tests call drain() before looking at layout or
 * focus, since these settle while events are processed. Pop-ups go to the fixture's recorder,
 * except in the one test that removes it.
 */
#include <QAction>
#include <QKeySequence>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/menu.h"
#include "uitest/uitest.h"

namespace {

class Menus : public uitest::UiTest {};

TEST_F(Menus, ItemsRunOnlyWhileEnabledAndFollowTheirTitle) {
    int runs = 0;
    ui::Menu m("Row menu");
    ui::MenuItem *dup = m.add_item("Duplicate", [&] { ++runs; });
    m.add_separator();
    // Adding 10 rather than 1 lets a single total tell which handler ran: 1 at the end means
    // Duplicate ran once and Delete never.
    ui::MenuItem *del = m.add_item("Delete", [&] { runs += 10; });
    EXPECT_EQ(m.item_titles(), (std::vector<std::string>{"Duplicate", "-", "Delete"}));
    EXPECT_EQ(m.item_with_title("-"), nullptr) << "separators have no title to find";

    del->set_enabled(false);
    EXPECT_FALSE(uitest::trigger_menu_item(&m, "Delete"));
    EXPECT_FALSE(del->perform());
    EXPECT_TRUE(uitest::trigger_menu_item(&m, "Duplicate"));
    EXPECT_EQ(runs, 1);

    // The state set before and after the Qt menu exists reaches its actions.
    QMenu *qm = m.qt_menu();
    // The separator takes an action of its own, so Delete is at index 2 and not 1.
    ASSERT_EQ(qm->actions().size(), 3);
    EXPECT_FALSE(qm->actions()[2]->isEnabled());
    EXPECT_TRUE(qm->actions()[1]->isSeparator());
    dup->set_title("Undo Load");
    del->set_enabled(true);
    EXPECT_EQ(qm->actions()[0]->text().toStdString(), "Undo Load");
    EXPECT_TRUE(qm->actions()[2]->isEnabled());
    // An item added once the Qt menu exists must show up in it without a new call to qt_menu().
    m.add_item("Later", [] {});
    EXPECT_EQ(qm->actions().size(), 4);
}

TEST_F(Menus, KeyEquivalentsUseCtrlForCommand) {
    struct Case {
        std::string key;
        uint64_t mods;
        std::string shortcut;
    } cases[] = {
        {"d", ui::modifier::command, "Ctrl+D"},
        {"z", ui::modifier::command | ui::modifier::shift, "Ctrl+Shift+Z"},
        {",", ui::modifier::command, "Ctrl+,"},
        {"a", ui::modifier::command | ui::modifier::option, "Ctrl+Alt+A"},
        {"", ui::modifier::command, ""},
        {"Del", 0, "Del"},
        {"Backspace", 0, "Backspace"},
    };
    for (const Case &c : cases) {
        // An empty key must give an empty shortcut even though command is passed with it, and the
        // keys with no modifiers must not gain Ctrl.
        ui::MenuItem item("x", [] {}, c.key, c.mods);
        EXPECT_EQ(item.qt_action()->shortcut().toString().toStdString(), c.shortcut) << c.key;
    }
}

TEST_F(Menus, MenuBarTakesTheTopOfTheWindowAndAnswersItsKeys) {
    ui::Window *w = make_window({100, 100, 500, 300});
    int dups = 0;
    auto bar = std::make_unique<ui::MenuBar>();
    ui::Menu *edit = bar->add_menu("Edit");
    ui::MenuItem *dup = edit->add_item("Duplicate", [&] { ++dups; }, "d");
    w->set_menu_bar(std::move(bar));
    drain();

    // The bar's height depends on the style and font, so it is measured and the other numbers are
    // worked out from it.
    const int top = w->menu_bar()->qt_menu_bar()->height();
    EXPECT_GT(top, 0);
    // geometry() is in Qt's window coordinates, where the content starts below the bar at y = top.
    // frame() starts at 0 whatever the bar takes, and only its height shrinks.
    EXPECT_EQ(w->content_view()->geometry(), QRect(0, top, 500, 300 - top));
    EXPECT_EQ(w->content_view()->frame(), (ui::Rect{0, 0, 500, double(300 - top)}));
    // The content is what lies below the bar.
    EXPECT_EQ(w->content_rect().height, 300 - top);
    // Everything above the content counts as title bar here, the menu bar included.
    EXPECT_EQ(w->title_bar_height(), w->frame().height - (300 - top));
    // The size asked for is the content's alone: the window grows to 400 + top so that the content
    // gets its full 400.
    w->set_content_size({600, 400});
    drain();
    EXPECT_EQ(w->content_view()->frame(), (ui::Rect{0, 0, 600, 400}));
    EXPECT_EQ(w->content_rect().height, 400);
    w->set_content_min_size({300, 300});
    // The minimum is also given for the content, so the bar's height is added to the window's own
    // minimum.
    EXPECT_EQ(w->minimumHeight(), 300 + top);

    key_click(w, Qt::Key_D, uitest::kCommand);
    EXPECT_EQ(dups, 1);
    dup->set_enabled(false);
    // A disabled item must ignore its key as well as a trigger by title, so the count stays at 1.
    key_click(w, Qt::Key_D, uitest::kCommand);
    EXPECT_EQ(dups, 1);
    EXPECT_FALSE(uitest::trigger_menu_bar(w, "Duplicate"));
    dup->set_enabled(true);
    EXPECT_TRUE(uitest::trigger_menu_bar(w, "Duplicate"));
    EXPECT_EQ(dups, 2);

    w->set_menu_bar(nullptr);
    drain();
    // Taking the bar away leaves the window's size alone: the content moves up to 0 and gains the
    // bar's height, while the window's minimum falls back to 300.
    EXPECT_EQ(w->content_view()->geometry(), QRect(0, 0, 600, 400 + top));
    EXPECT_EQ(w->minimumHeight(), 300);
}

// Only a checked item carries a check indicator (no empty boxes beside the others), and
// a mark moved after the Qt menu exists follows. A submenu's items are reached through
// the parent's Qt action and by path; the parent itself runs nothing.
TEST_F(Menus, CheckMarksAndSubmenus) {
    std::vector<int> runs;
    auto m = std::make_shared<ui::Menu>("Gpu Pvw context menu");
    auto zoom = std::make_unique<ui::Menu>("Zoom");
    std::vector<ui::MenuItem *> levels;
    // The titles come out as "Fit", "100 %" and "200 %", and each handler records its own index.
    for (int i = 0; i < 3; ++i)
        levels.push_back(
            zoom->add_item(i == 0 ? "Fit" : std::to_string(i * 100) + " %", [&runs, i] { runs.push_back(i); }));
    levels[1]->set_checked(true);
    ui::MenuItem *parent = m->add_item("Zoom", {});
    // The parent takes the submenu over; the item pointers in `levels` are still used after this,
    // so the move must not rebuild the items.
    ui::Menu *sub = parent->set_submenu(std::move(zoom));
    ui::MenuItem *centre = m->add_item("Center video", [&runs] { runs.push_back(-1); });

    QMenu *qm = m->qt_menu();
    ASSERT_EQ(qm->actions().size(), 2);
    ASSERT_EQ(qm->actions()[0]->menu(), sub->qt_menu());
    // The action pointers are kept from here on, so the checks after the mark moves prove that the
    // same actions were updated, not replaced.
    const QList<QAction *> shown = sub->qt_menu()->actions();
    ASSERT_EQ(shown.size(), 3);
    const bool want[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i]->isCheckable(), want[i]) << i;
        EXPECT_EQ(shown[i]->isChecked(), want[i]) << i;
    }
    EXPECT_FALSE(centre->qt_action()->isCheckable());
    levels[1]->set_checked(false);
    levels[2]->set_checked(true);
    EXPECT_FALSE(shown[1]->isChecked());
    EXPECT_FALSE(shown[1]->isCheckable());
    EXPECT_TRUE(shown[2]->isChecked());
    EXPECT_EQ(uitest::checked_paths(*m), std::vector<std::string>{"Zoom/200 %"});

    // The parent was added with an empty handler, so performing it reports that nothing ran.
    EXPECT_FALSE(parent->perform());
    EXPECT_TRUE(uitest::trigger_menu_item(m.get(), "Zoom/100 %"));
    EXPECT_TRUE(uitest::trigger_menu_item(m.get(), "Center video"));
    // Neither path leads to an item: the first names a missing title, the second goes through an
    // item with no submenu. Both must fail without running a handler, which leaves just 1 and -1
    // in `runs`.
    EXPECT_FALSE(uitest::trigger_menu_item(m.get(), "Zoom/400 %"));
    EXPECT_FALSE(uitest::trigger_menu_item(m.get(), "Center video/Fit"));
    EXPECT_EQ(runs, (std::vector<int>{1, -1}));
}

TEST_F(Menus, PopUpsAreRecordedWithTheirPlace) {
    ui::Window *w = make_window({100, 100, 400, 300});
    auto m = std::make_shared<ui::Menu>("Render queue item contextual menu");
    m->add_item("Edit", [] {});
    ui::Event e;
    e.location_in_window = {30, 40};
    ui::pop_up_context_menu(m, e, w->content_view());
    // The fixture's recorder takes the pop-up in place of the screen and notes the menu and the
    // event's location unchanged.
    ASSERT_EQ(menus().popups.size(), 1u);
    EXPECT_EQ(menus().last(), m.get());
    EXPECT_EQ(menus().popups[0].location_in_window, (ui::Point{30, 40}));
    EXPECT_FALSE(menus().trigger("Missing"));
}

}  // namespace

namespace {

// Without a recorder the menu really pops up: a chosen item runs once, and the model lives
// until the pop-up has closed, then goes with it.
TEST_F(Menus, ARealPopUpKeepsItsMenuUntilItCloses) {
    menus().popups.clear();
    // An empty popper takes the recorder out, so the next pop-up is a real QMenu.
    ui::set_menu_popper({});
    ui::Window *w = make_window({100, 100, 400, 300});
    int runs = 0;
    auto m = std::make_shared<ui::Menu>("Row menu");
    m->add_item("Edit", [&] { ++runs; });
    // Watches the model without keeping it alive. The move into pop_up_context_menu below gives up
    // the test's own reference, so whatever keeps the menu afterwards belongs to the pop-up.
    std::weak_ptr<ui::Menu> alive = m;
    ui::Event e;
    e.location_in_window = {30, 40};
    ui::pop_up_context_menu(std::move(m), e, w->content_view());
    drain();
    auto *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title().toStdString(), "Row menu");
    // The event's y counts up from the bottom and Qt's counts down from the top: 40 in a content
    // 300 high is 260 in Qt. There is no menu bar here to take from the 300.
    EXPECT_EQ(shown->mapToGlobal(QPoint(0, 0)), w->content_view()->mapToGlobal(QPoint(30, 300 - 40)));
    EXPECT_FALSE(alive.expired());
    ASSERT_EQ(shown->actions().size(), 1);
    shown->actions()[0]->trigger();
    shown->close();
    // The model is expected to be gone only after the events that follow the close have been
    // handled.
    drain();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace

// An application-wide item answers its keys in every window, a sheet of the menu's
// window included, but not in a window a sheet blocks; an ordinary item only in the
// menu's window. A further key works as the first.
TEST_F(Menus, ApplicationWideKeysWorkFromEveryWindow) {
    ui::Window *w = make_window({100, 100, 500, 300});
    int quits = 0, dups = 0, deletes = 0;
    auto bar = std::make_unique<ui::MenuBar>();
    ui::Menu *app = bar->add_menu("App");
    ui::MenuItem *quit = app->add_item("Quit", [&] { ++quits; }, "q");
    quit->set_application_wide(true);
    app->add_item("Duplicate", [&] { ++dups; }, "d");
    ui::MenuItem *del = app->add_item("Delete", [&] { ++deletes; }, "Del", 0);
    del->add_key_equivalent("Backspace");
    w->set_menu_bar(std::move(bar));
    drain();
    // Both keys belong to the one item, the first given with modifiers 0 and the second added
    // later, so two presses make two deletes.
    key_click(w, Qt::Key_Delete);
    key_click(w, Qt::Key_Backspace);
    EXPECT_EQ(deletes, 2);

    ui::Window *other = make_window({700, 100, 300, 200});
    ui::Window *sheet = keep(std::make_unique<ui::Window>(ui::Rect{0, 0, 200, 100}));
    w->begin_sheet(sheet, [](int) {});
    drain();
    // Quit is counted once from the sheet and once from the other window, giving 2. Duplicate is
    // not application-wide, so Ctrl+D does nothing in either.
    for (ui::Window *target : {sheet, other}) {
        target->activateWindow();
        drain();
        key_click(target, Qt::Key_Q, uitest::kCommand);
        key_click(target, Qt::Key_D, uitest::kCommand);
    }
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(dups, 0);
    // Not from the window the sheet blocks (typed there before the sheet took the focus).
    key_click(w, Qt::Key_Q, uitest::kCommand);
    drain();
    EXPECT_EQ(quits, 2);
    w->end_sheet(sheet, 0);
    drain();
    // The key typed into the blocked window must be dropped, not held back and delivered once the
    // sheet has ended.
    EXPECT_EQ(quits, 2);
}

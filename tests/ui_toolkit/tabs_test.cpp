/*
 * Checks the tab view: a row of buttons 30 high, an optional strip below it, and one content view
 * for each tab in the remaining room. The fixture adds tabs and contents, then calls
 * refresh_content() and resize_view(), after which the first tab is selected and the frames can be
 * read. Clicks and calls from code both move the selection, which switches the button looks and
 * the content shown, but only a click on an unselected tab reaches the delegate.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_tab_and_content.h"

using ui::Rect;

namespace {

// Keeps tag and index as a pair, so {5, 1} is a click on the second tab of the view tagged 5.
struct TabRecorder : ViewTabAndContentDelegate {
    std::vector<std::pair<uint64_t, uint64_t>> heard;
    void ViewTabAndContent_Clic_for_index_tab(uint64_t tag, uint64_t index) override { heard.push_back({tag, index}); }
};

}  // namespace

class Tabs : public uitest::UiTest {
protected:
    // A 300 x 200 tab view with tabs of the given widths, each with its own content.
    ViewTabAndContent *tabs(const std::vector<double> &widths, bool strip = false) {
        ui::Window *w = make_window({0, 0, 400, 300}, true);
        auto *t = w->content_view()->add_subview(ViewTabAndContent::init_with_frame({0, 0, 300, 200}));
        if (strip) t->add_top_view_with_height(20);
        for (size_t i = 0; i < widths.size(); i++) {
            // The contents start with an empty frame; resize_view() at the end gives them their
            // place below the row and the strip.
            auto *c = t->add_subview(std::make_unique<ui::FlippedView>(Rect{}));
            t->add_tab_with_name_and_content_and_width_tab("Tab " + std::to_string(i), c, widths[i]);
        }
        t->delegateView = &d;
        t->tag_view = 5;
        t->refresh_content();
        t->resize_view();
        return t;
    }
    TabRecorder d;
};

TEST_F(Tabs, RowHidesTabsReachingTheRightEdge) {
    ViewTabAndContent *t = tabs({100, 100, 100, 50}, true);
    std::vector<bool> hidden;
    for (auto *b : t->arr_btn_tab) hidden.push_back(b->is_hidden());
    // A tab is shown only if it ends before the right edge. The third would end at 100 + 100 + 100
    // = 300, the full width, and is hidden, as is the one after it.
    EXPECT_EQ(hidden, (std::vector<bool>{false, false, true, true}));  // the third ends exactly at 300
    EXPECT_EQ(t->arr_btn_tab[1]->frame(), (Rect{100, 0, 100, 30}));
    EXPECT_EQ(t->view_top_content->frame(), (Rect{0, 30, 300, 20}));
    EXPECT_EQ(t->view_top_content->layer()->background_color(), palette::panel());
    // The row takes 30 and the strip 20, so every content starts at 50 and has 150 of the 200
    // left, whether it is shown or not.
    for (auto *c : t->arr_view_content) EXPECT_EQ(c->frame(), (Rect{0, 50, 300, 150}));

    // A marked tab takes no room.
    EXPECT_TRUE(t->set_tab_visibility_for_index(false, 1));
    EXPECT_FALSE(t->set_tab_visibility_for_index(false, 1));
    EXPECT_FALSE(t->set_tab_visibility_for_index(true, 9));
    t->resize_view();
    EXPECT_TRUE(t->arr_btn_tab[1]->is_hidden());
    // With the second tab out, the third moves up to 100 and the fourth runs from 200 to 250, so
    // both now end before 300 and show again.
    EXPECT_EQ(t->arr_btn_tab[2]->frame(), (Rect{100, 0, 100, 30}));
    EXPECT_FALSE(t->arr_btn_tab[2]->is_hidden());
    EXPECT_FALSE(t->arr_btn_tab[3]->is_hidden());
}

TEST_F(Tabs, ClicksSelectTheTabItsContentAndReport) {
    ViewTabAndContent *t = tabs({100, 100});
    EXPECT_TRUE(t->arr_btn_tab[0]->isSelected);
    EXPECT_FALSE(t->arr_view_content[0]->is_hidden());
    EXPECT_TRUE(t->arr_view_content[1]->is_hidden());
    click(t->arr_btn_tab[0]);  // already selected: nothing
    EXPECT_TRUE(d.heard.empty());
    click(t->arr_btn_tab[1]);
    EXPECT_EQ(d.heard, (std::vector<std::pair<uint64_t, uint64_t>>{{5, 1}}));
    EXPECT_EQ(t->get_index_selected_tab(), 1u);
    EXPECT_FALSE(t->arr_btn_tab[0]->isSelected);
    EXPECT_TRUE(t->arr_view_content[0]->is_hidden());
    EXPECT_FALSE(t->arr_view_content[1]->is_hidden());
    // An index beyond the tabs is ignored and does not clear the selection.
    t->set_index_selected_tab(7);  // unknown: the selection stays
    EXPECT_EQ(t->get_index_selected_tab(), 1u);
}

TEST_F(Tabs, ButtonLooksFollowTheSelection) {
    ViewTabAndContent *t = tabs({100, 100});
    ViewTabBtn *on = t->arr_btn_tab[0], *off = t->arr_btn_tab[1];
    // The selected button fills the full height of 30, while the others are 24 high with a smaller
    // and dimmer name.
    EXPECT_EQ(on->rectLayer->frame(), (Rect{0, 0, 100, 30}));
    EXPECT_EQ(on->rectLayer->background_color(), ui::Color::rgb255(50, 64, 77));
    EXPECT_EQ(on->labName->text_color(), ui::Color::white());
    EXPECT_EQ(on->labName->font().pixelSize(), 13);
    EXPECT_EQ(off->rectLayer->frame(), (Rect{0, 0, 100, 24}));
    EXPECT_EQ(off->rectLayer->background_color(), ui::Color::rgb255(15, 28, 36));
    EXPECT_EQ(off->labName->text_color(), ui::Color::rgb255(100, 102, 103));
    EXPECT_EQ(off->labName->font().pixelSize(), 12);
    double h = off->labName->frame().height;
    // The name is centred in the 24 of its own layer, not in the 30 of the row, and rounded to
    // whole units.
    EXPECT_EQ(off->labName->frame().y, std::round((24 - h) / 2));
}

TEST_F(Tabs, CountsFollowTheName) {
    ViewTabAndContent *t = tabs({100, 100});
    ViewTabBtn *b = t->arr_btn_tab[1];
    t->set_num_count_for_tab_btn_at_index(3, 1);
    EXPECT_EQ(b->labName->string_value(), "Tab 1 (3)");
    t->increment_num_count_for_tab_btn_at_index(1);
    EXPECT_EQ(b->labName->string_value(), "Tab 1 (4)");
    // A count of 0 removes the brackets altogether instead of showing "(0)".
    t->set_num_count_for_tab_btn_at_index(0, 1);
    EXPECT_EQ(b->labName->string_value(), "Tab 1");
    // Counting up stops at 4294967294, one below the largest 32-bit number, so a further increment
    // leaves it as it is and cannot wrap round to 0.
    b->set_num_count_for_name(4294967294u);
    b->increment_num_count_for_name();
    EXPECT_EQ(b->numCount, 4294967294u);
    // Two tabs have the indexes 0 and 1, so 2 is the first invalid one; it is logged and no button
    // changes.
    t->set_num_count_for_tab_btn_at_index(1, 2);
    EXPECT_TRUE(log().contains("DEV ? : Invalid index tab btn : 2"));
}

TEST_F(Tabs, HidingTheSelectedTabSelectsTheFirstTabStillShown) {
    ViewTabAndContent *t = tabs({100, 100, 50});
    t->set_index_selected_tab(0);
    // Marking the selected tab moves the selection at once, without a call to refresh_content() or
    // resize_view(), and the contents are switched with it.
    EXPECT_TRUE(t->set_tab_visibility_for_index(false, 0));
    EXPECT_EQ(t->get_index_selected_tab(), 1u);  // not the tab just marked
    EXPECT_TRUE(t->arr_btn_tab[1]->isSelected);
    EXPECT_FALSE(t->arr_view_content[1]->is_hidden());
    EXPECT_TRUE(t->arr_view_content[0]->is_hidden());
    // The selection moved without a click, so the delegate hears nothing.
    EXPECT_TRUE(d.heard.empty());
}

TEST_F(Tabs, WithoutTabsOnlyTheStripIsLaidOut) {
    ui::Window *w = make_window({0, 0, 400, 300}, true);
    auto *t = w->content_view()->add_subview(ViewTabAndContent::init_with_frame({0, 0, 300, 200}));
    t->add_top_view_with_height(10);
    // With no tabs there is nothing to select, and the call only has to log that and return.
    t->refresh_content();
    EXPECT_TRUE(log().contains("No tab"));
    t->resize_view();
    // The strip keeps its place at 30, below the height of the row, even though the row is empty.
    EXPECT_EQ(t->view_top_content->frame(), (Rect{0, 30, 300, 10}));
}

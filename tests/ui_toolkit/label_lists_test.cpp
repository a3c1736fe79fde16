/*
 * Checks two scrolling lists that treat a smaller count differently. ViewListLabel keeps its
 * labels and hides the spare ones, so later refreshes reuse them, and it reports clicks to a
 * delegate as a list tag and line number. ViewScrollLabelList removes the surplus rows and finds a
 * row by uuid when its name is set. Both space rows by their height plus 2.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_label_lists.h"

using ui::Rect;

namespace {

struct LineRecorder : ViewListLabelDelegate {
    std::vector<std::pair<uint64_t, uint64_t>> clicks;
    void ViewListLabelDelegate_ClicLine_for_line(uint64_t tag, uint64_t line) override { clicks.push_back({tag, line}); }
};

// Leaves out hidden labels, because arr_view also holds spare ones that may still carry old text.
std::vector<std::string> shown_texts(const ViewListLabel &l) {
    std::vector<std::string> t;
    for (auto *lab : l.arr_view)
        if (!lab->is_hidden()) t.push_back(lab->string_value());
    return t;
}

}  // namespace

class LabelLists : public uitest::UiTest {};

TEST_F(LabelLists, ClickableListReusesItsLabels) {
    ui::Window *w = make_window({0, 0, 300, 400}, true);
    auto *l = w->content_view()->add_subview(ViewListLabel::init_with_frame({10, 10, 200, 300}));
    l->refresh_with_arr_str({"a", "b", "c", "d", "e"});
    ASSERT_EQ(l->arr_view.size(), 5u);
    // Each line takes 25 + 2 = 27 below a top gap of 2, so five lines need 137 and the second
    // starts at 29.
    EXPECT_EQ(l->ui_content_view->frame().height, 5 * 27 + 2);
    EXPECT_EQ(l->arr_view[1]->frame(), (Rect{2, 29, l->ui_content_view->bounds().width - 4, 25}));
    EXPECT_EQ(l->arr_view[0]->background_color(), palette::list_row());
    EXPECT_EQ(l->arr_view[1]->background_color(), palette::list_row_alt());
    EXPECT_EQ(l->arr_view[2]->truncation(), LabelTruncation::Tail);
    l->refresh_with_arr_str({"x", "y"});
    EXPECT_EQ(l->arr_view.size(), 5u);
    EXPECT_EQ(shown_texts(*l), (std::vector<std::string>{"x", "y"}));
    // Four lines after two: the labels hidden before are shown again, and none is added to the
    // five.
    l->refresh_with_arr_str({"1", "2", "3", "4"});
    EXPECT_EQ(l->arr_view.size(), 5u);
    EXPECT_EQ(shown_texts(*l), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(l->arr_view[3]->frame().y, 2 + 3 * 27);
    l->refresh_with_arr_str({});
    EXPECT_EQ(l->ui_content_view->frame().height, 2);
    EXPECT_TRUE(shown_texts(*l).empty());

    // A click reports the list's tag and the line, whatever the modifiers.
    l->height_lab = 30;
    // The new height reaches reused labels only on a refresh. The step is now 32, so the fourth
    // line starts at 2 + 96 = 98.
    l->refresh_with_arr_str({"a", "b", "c", "d"});
    EXPECT_EQ(l->arr_view[3]->frame(), (Rect{2, 2 + 3 * 32, l->ui_content_view->bounds().width - 4, 30}));
    LineRecorder rec;
    l->delegateView = &rec;
    l->tag_view = 7;
    click(l->arr_view[3], uitest::kShift);
    drain();
    EXPECT_EQ(rec.clicks, (std::vector<std::pair<uint64_t, uint64_t>>{{7, 3}}));
}

TEST_F(LabelLists, LabelRowListHoldsExactlyTheCount) {
    ui::Window *w = make_window({0, 0, 300, 400}, true);
    auto *l = w->content_view()->add_subview(ViewScrollLabelList::init_with_frame({10, 10, 200, 300}));
    EXPECT_FALSE(l->enable_reorganize);
    l->set_view_count_with_default_height(3, 35);
    ASSERT_EQ(l->array_view.size(), 3u);
    auto *row = dynamic_cast<ViewItemLabelReorganisable *>(l->array_view[2]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ui_lab_name->string_value(), "");
    const double W = l->ui_content_view->bounds().width;
    // The third row starts at 2 + 2 * 37 = 76. Its label is inset by 5 on each side, hence W - 4 -
    // 10 = W - 14 wide and 35 - 10 = 25 high.
    EXPECT_EQ(row->frame(), (Rect{0, 2 + 2 * 37, W - 4, 35}));
    EXPECT_EQ(row->ui_lab_name->frame(), (Rect{5, 5, W - 14, 25}));
    EXPECT_EQ(l->array_view[1]->layer()->background_color(), palette::list_row_alt());
    l->set_view_count_with_default_height(1, 35);
    EXPECT_EQ(l->array_view.size(), 1u);
    EXPECT_EQ(l->ui_content_view->subviews().size(), 2u);  // the row and the insert bar
    const double content = l->ui_content_view->frame().height;
    EXPECT_EQ(content, 2 + 37);
    // A count of zero removes the rows but leaves the content height at the 39 computed for one
    // row.
    l->set_view_count_with_default_height(0, 35);
    EXPECT_EQ(l->array_view.size(), 0u);
    EXPECT_EQ(l->ui_content_view->frame().height, content);  // untouched

    l->set_view_count_with_default_height(2, 35);
    l->array_view[1]->setUuid("u2");
    l->set_name_for_uuid("Second", "u2");
    EXPECT_EQ(dynamic_cast<ViewItemLabelReorganisable *>(l->array_view[1])->ui_lab_name->string_value(), "Second");
    // An unknown uuid changes no row and is only logged.
    l->set_name_for_uuid("Nobody", "u9");
    EXPECT_TRUE(log().contains("DEV ? : Fail to set name for uuid : u9"));
}

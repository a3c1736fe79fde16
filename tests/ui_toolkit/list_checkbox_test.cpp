/*
 * Checks a scrolling list of checkboxes, its optional box that sets every row, and the modal
 * dialog that ties each row to an identifier. States travel as arrays of bool in row order, and
 * identifiers are matched by the same position, so the dialog refuses an array of another length.
 * Clicks are reported to the delegate with the list's tag; states set from code are read back
 * directly.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_list_checkbox.h"

using ui::Rect;

namespace {

struct ChangeRecorder : ViewListCheckboxDelegate {
    std::vector<uint64_t> tags;
    void ViewListCheckbox_StateChanged(uint64_t tag) override { tags.push_back(tag); }
};

using Bools = std::vector<bool>;

}  // namespace

class ListCheckbox : public uitest::UiTest {};

TEST_F(ListCheckbox, RowsLayoutAndStripes) {
    auto l = ViewListCheckbox::init_with_frame_and_cb_all_and_array_str({0, 0, 300, 200}, true, {"a", "b", "c"});
    ASSERT_EQ(l->count(), 3u);
    EXPECT_EQ(l->ui_cb_all->frame(), (Rect{10, 0, 280, 25}));
    // The list ends 10 short of the 200 height: 45 + 145 = 190. Without the upper box, as in the
    // second list below, it starts at 0 and is 190 high.
    EXPECT_EQ(l->ui_scroll->frame(), (Rect{10, 45, 280, 145}));
    EXPECT_EQ(l->arr_view[1]->frame().y, 37);
    EXPECT_EQ(l->arr_view[1]->frame().width, l->ui_content_view->bounds().width);
    EXPECT_EQ(l->arr_view[1]->ui_cb->frame(), (Rect{10, 5, l->ui_content_view->bounds().width - 20, 25}));
    EXPECT_EQ(l->ui_content_view->frame().height, 3 * 37);
    // Even rows are the lighter ones here.
    EXPECT_EQ(l->arr_view[0]->layer()->background_color(), palette::list_row_alt());
    EXPECT_EQ(l->arr_view[1]->layer()->background_color(), palette::list_row());
    EXPECT_EQ(l->get_state_array(), (Bools{false, false, false}));

    auto bare = ViewListCheckbox::init_with_frame_and_cb_all_and_array_str({0, 0, 300, 200}, false, {});
    EXPECT_TRUE(bare->ui_cb_all->is_hidden());
    EXPECT_EQ(bare->ui_scroll->frame(), (Rect{10, 0, 280, 190}));
    EXPECT_EQ(bare->ui_content_view->frame().height, 0);
    EXPECT_TRUE(bare->get_state_array().empty());
    // The box is checked by hand so that the next call can be seen to leave it alone when there
    // are no rows and no states.
    bare->ui_cb_all->set_checked_state(true);
    bare->set_state_from_arr({});
    EXPECT_TRUE(bare->ui_cb_all->is_checked());
}

TEST_F(ListCheckbox, StatesFromArraysAndTheAllBox) {
    auto l = ViewListCheckbox::init_with_frame_and_cb_all_and_array_str({0, 0, 300, 200}, true, {"a", "b", "c"});
    l->set_all_values(true);
    l->set_state_from_arr({true, false, true});
    EXPECT_EQ(l->get_state_array(), (Bools{true, false, true}));
    EXPECT_TRUE(l->ui_cb_all->is_checked());
    l->set_state_from_arr({false, false, false});
    EXPECT_FALSE(l->ui_cb_all->is_checked());
    // One value too many is logged, and the first three are still applied. The box was unchecked
    // just before, so its checked state comes from this call.
    l->set_state_from_arr({true, true, true, false});
    EXPECT_TRUE(log().contains("DEV ? : Arr state != Arr View"));
    EXPECT_EQ(l->get_state_array(), (Bools{true, true, true}));
    EXPECT_TRUE(l->ui_cb_all->is_checked());  // the fourth value is not used
    // Valid indexes are 0 to 2; the one just past the end is logged and changes no row.
    l->set_state_for_index(false, 3);
    EXPECT_TRUE(log().contains("Index invalid state cb : 3"));
}

TEST_F(ListCheckbox, ClicksReportAndAllSetsEveryRow) {
    ui::Window *w = make_window({0, 0, 400, 300}, true);
    auto *l = w->content_view()->add_subview(
        ViewListCheckbox::init_with_frame_and_cb_all_and_array_str({0, 0, 300, 250}, true, {"a", "b", "c"}));
    ChangeRecorder rec;
    l->delegateView = &rec;
    l->tag_view = 6;
    click(l->ui_cb_all);
    drain();
    EXPECT_EQ(l->get_state_array(), (Bools{true, true, true}));
    click(l->arr_view[1]->ui_cb);
    drain();
    EXPECT_EQ(l->get_state_array(), (Bools{true, false, true}));
    EXPECT_TRUE(l->ui_cb_all->is_checked());
    // Two clicks, two reports: setting three rows through the upper box sends one report, not one
    // per row. Unchecking a single row leaves that box checked.
    EXPECT_EQ(rec.tags, (std::vector<uint64_t>{6, 6}));
}

TEST_F(ListCheckbox, DialogHandsBackUuids) {
    ui::Window *w = make_window({0, 0, 800, 700});
    auto *d = keep(DialogModalListCheckbox::init_dialog_with_width_and_height_and_default_state_and_array_str_and_ok_btn_name(
        600, 500, true, {"P1", "P2", "P3"}, "Import"));
    const ui::Rect f = d->frame();
    EXPECT_EQ(d->ui_view_cb->frame(), (Rect{10, 45, f.width - 20, f.height - 100}));
    EXPECT_EQ(d->arr_btn_dialog[0]->accessibility_label(), "Import");
    // An array of the wrong length is refused whole. The stored identifiers stay empty, which is
    // why the next message counts 0 and not 2.
    EXPECT_FALSE(d->set_arr_uuid({"u1", "u2"}));
    EXPECT_TRUE(log().contains("DEV ? : Invalid Arr UUID 2 != 3"));
    EXPECT_TRUE(d->get_arr_uuid_selected().empty());
    EXPECT_TRUE(log().contains("DEV ? : Invalid Arr UUID 0 != 3"));
    ASSERT_TRUE(d->set_arr_uuid({"u1", "u2", "u3"}));
    int code = -1;
    std::vector<std::string> selected;
    // The selection is read inside the completion callback, as the owner of the sheet would. The
    // callback captures locals by reference, so they must live until the sheet has ended.
    w->begin_sheet(d, [&](int c) {
        code = c;
        selected = d->get_arr_uuid_selected();
    });
    press(top_sheet(*w), "Import");
    drain();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(selected, (std::vector<std::string>{"u1", "u2", "u3"}));
    d->set_state_from_arr({false, true, false});
    EXPECT_EQ(d->get_arr_uuid_unselected(), (std::vector<std::string>{"u1", "u3"}));
}

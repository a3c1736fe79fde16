/*
 * Covers the combo box and the list of items behind it. The box holds an index into its data
 * source, with -1 for no value or multiple values, and shows the matching text. It does not open a
 * popup itself: a plain click hands the data source to the delegate, and the owner sets the chosen
 * value later. Command steps through the list and Option returns to the default, both reporting a
 * changed value. Lists with fewer than two items make no report at all.
 */
#include <gtest/gtest.h>

#include "platform/ui/text_field.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_combobox.h"

using ui::Rect;

namespace {

// Keeps the data source passed with the request, so a test can check that it is the box's own
// object and not a copy.
struct ComboRecorder : ViewCombobox2Delegate {
    std::vector<std::string> heard;
    std::shared_ptr<DataSourceSubMenu> asked;
    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> src) override {
        heard.push_back("popup " + std::to_string(tag));
        asked = src;
    }
    void ViewCombobox2_ValueChanged(uint64_t tag) override { heard.push_back("changed " + std::to_string(tag)); }
};

}  // namespace

class DataSource : public uitest::UiTest {};

TEST_F(DataSource, ItemsAndOutOfRangeReads) {
    auto src = DataSourceSubMenu::init();
    // The repeated "A" shows that a search by text returns the first match, 0 and not 2.
    src->set_array_str({"A", "B", "A"});
    EXPECT_EQ(src->get_count(), 3u);
    EXPECT_EQ(src->get_index_str(std::string("A")), 0);
    EXPECT_EQ(src->get_index_str(std::string("C")), -1);
    EXPECT_EQ(src->get_index_str(std::nullopt), -1);
    // With three items, index 3 is the first one outside. Reads answer with an empty result and
    // setters with false, instead of failing.
    EXPECT_EQ(src->get_str_for_index(3), std::nullopt);
    EXPECT_EQ(src->get_data_item_for_index(3), nullptr);
    EXPECT_FALSE(src->get_state_for_index(3));
    EXPECT_FALSE(src->set_state_for_index(false, 3));
    EXPECT_FALSE(src->set_tooltip_for_index("t", 3));
    EXPECT_FALSE(src->set_checked_state_for_index(true, 3));
    EXPECT_TRUE(src->set_state_for_index(false, 1));
    EXPECT_TRUE(src->set_tooltip_for_index("tip", 2));
    EXPECT_TRUE(src->set_checked_state_for_index(true, 0));
    EXPECT_TRUE(src->get_data_item_for_index(0)->checked);
    EXPECT_FALSE(src->get_state_for_index(1));
    // The description lists the inactive state and the tooltip, but not the check mark: item 0 is
    // checked and appears as plain "A".
    EXPECT_EQ(src->description(), "DataSourceSubMenu : (A, B ; Inactif, A ; Tooltip : tip)");

    auto sub = DataSourceSubMenu::init();
    sub->set_array_str({"x"});
    // The submenu is appended as an ordinary item at index 3, so it counts in get_count().
    src->add_data_source_to_array_with_str(sub, "More");
    EXPECT_TRUE(src->is_sub_menu_at_index(3));
    EXPECT_FALSE(src->is_sub_menu_at_index(0));
    EXPECT_EQ(src->get_data_src_for_index(3), sub);
    // An absent text adds no item, and the count stays at 4.
    src->add_str_to_array(std::nullopt);
    EXPECT_EQ(src->get_count(), 4u);
    EXPECT_EQ(DataItemMenu::init_with_name(std::nullopt), nullptr);
    EXPECT_TRUE(log().contains("DataItemMenu name nil"));
    // Setting the array replaces the whole list, submenu included.
    src->set_array_str({"Only"});
    EXPECT_EQ(src->get_count(), 1u);
}

class Combobox : public uitest::UiTest {
protected:
    // The recorder is a fixture member because the box goes on reporting to it after this helper
    // has returned. It also gathers the calls of every box made in the same test.
    ViewCombobox2 *box(const std::vector<std::string> &items) {
        ui::Window *w = make_window({0, 0, 300, 200}, true);
        auto *c = w->content_view()->add_subview(ViewCombobox2::init_combobox_with_frame({10, 10, 150, 24}));
        c->datasource->set_array_str(items);
        c->delegateView = &d;
        c->tag_view = 6;
        return c;
    }
    ComboRecorder d;
};

TEST_F(Combobox, LooksLikeADarkBoxWithACentredLabel) {
    ViewCombobox2 *c = box({"One", "Two"});
    EXPECT_EQ(c->layer()->background_color(), palette::control());
    // The 20-high label is centred in the 24-high box: (24 - 20) / 2 = 2.
    EXPECT_EQ(c->ui_lab->frame(), (Rect{0, 2, 150, 20}));
    EXPECT_EQ(c->ui_lab->alignment(), ui::TextAlignment::Center);
    EXPECT_EQ(c->get_value(), -1);
    EXPECT_EQ(c->ui_lab->string_value(), "");
    EXPECT_TRUE(c->set_value(1));
    EXPECT_EQ(c->ui_lab->string_value(), "Two");
    EXPECT_EQ(c->get_str_value(), "Two");
    c->set_is_multiple_val();  // the text stays until the next refresh
    EXPECT_EQ(c->get_value(), -1);
    EXPECT_EQ(c->get_str_value(), std::nullopt);
    EXPECT_EQ(c->ui_lab->string_value(), "Two");
    c->refresh();
    EXPECT_EQ(c->ui_lab->string_value(), "");
    c->set_value(0);
    c->set_no_value();
    EXPECT_EQ(c->ui_lab->string_value(), "");
    c->disable();
    EXPECT_DOUBLE_EQ(c->ui_lab->alpha_value(), 0.6);
}

TEST_F(Combobox, SetValueRefusesIndexesOutsideTheList) {
    ViewCombobox2 *c = box({"One", "Two", "Three"});
    struct Case {
        int64_t index;
        bool ok;
        int64_t after;
    };
    // -1 and 3 lie just outside the three items; a refused index leaves the value as it was.
    // Setting 2 twice succeeds both times.
    for (const Case &k : {Case{-1, false, -1}, Case{3, false, -1}, Case{2, true, 2}, Case{2, true, 2}, Case{0, true, 0}}) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(c->set_value(k.index), k.ok);
        EXPECT_EQ(c->get_value(), k.after);
    }
    EXPECT_TRUE(c->set_value_from_str("Three"));
    EXPECT_EQ(c->get_value(), 2);
    EXPECT_FALSE(c->set_value_from_str("Four"));
    EXPECT_FALSE(c->set_value_from_nsnum(std::nullopt));
    EXPECT_TRUE(log().contains("ERREUR : ViewSpinBoxInt : set_value_from_nsnum : val est nil"));
    EXPECT_TRUE(c->set_value_from_nsnum(1));
    EXPECT_EQ(c->get_value(), 1);

    c->datasource->clear();
    // With an empty list the call succeeds but keeps no index, so the value falls back to -1 and
    // the text to empty.
    EXPECT_TRUE(c->set_value(5));
    EXPECT_EQ(c->get_value(), -1);
    EXPECT_EQ(c->ui_lab->string_value(), "");
}

TEST_F(Combobox, ClicksAskForThePopupOrStepOrReturnToTheDefault) {
    ViewCombobox2 *c = box({"One", "Two", "Three"});
    c->set_value(2);
    // Stepping wraps around: from the last index 2 to 0.
    click(c->ui_lab, uitest::kCommand);
    EXPECT_EQ(c->get_value(), 0);
    click(c->ui_lab, uitest::kOption);  // no default: nothing
    EXPECT_EQ(d.heard, (std::vector<std::string>{"changed 6"}));

    c->init_default_val(1);
    click(c->ui_lab, uitest::kOption);
    click(c->ui_lab, uitest::kOption);  // already the default: reported again
    EXPECT_EQ(c->get_value(), 1);
    EXPECT_EQ(d.heard.size(), 3u);
    EXPECT_EQ(d.heard.back(), "changed 6");

    click(c->ui_lab);
    EXPECT_EQ(d.heard.back(), "popup 6");
    EXPECT_EQ(d.asked, c->datasource);
    // Before asking, the box notes its current value and its place in the data source, which is
    // how the owner learns what to mark and where to open the popup.
    EXPECT_EQ(c->datasource->original_value, 1);
    EXPECT_EQ(c->datasource->rect_in_window, c->get_rect_in_window());
    // Window coordinates count from the bottom: 200 - 10 - 24 = 166.
    EXPECT_EQ(c->get_rect_in_window(), (Rect{10, 200 - 10 - 24, 150, 24}));
    EXPECT_EQ(c->get_value(), 1);  // the owner sets the value later

    c->set_no_value();
    // Stepping from no value, -1, lands on the first item.
    click(c->ui_lab, uitest::kCommand);
    EXPECT_EQ(c->get_value(), 0);

    c->disable();
    size_t before = d.heard.size();
    click(c->ui_lab);
    click(c->ui_lab, uitest::kCommand);
    EXPECT_EQ(d.heard.size(), before);
}

TEST_F(Combobox, ShortListsAskNothingButStillEndEditing) {
    for (const std::vector<std::string> &items : {std::vector<std::string>{}, std::vector<std::string>{"Only"}}) {
        SCOPED_TRACE(items.size());
        ViewCombobox2 *c = box(items);
        ui::Window *w = c->window();
        auto *field = w->content_view()->add_subview(std::make_unique<ui::TextField>(Rect{10, 100, 100, 24}, ""));
        bool ended = false;
        field->on_end_editing = [&] { ended = true; };
        w->make_first_responder(field);
        drain();
        // A default is set so that the Option click isn't ignored merely for lack of one.
        c->init_default_val(0);
        // The conversions give the list elements one common type, which a loop with auto over a
        // braced list requires.
        for (auto mods : {uitest::kNone, Qt::KeyboardModifiers(uitest::kCommand), Qt::KeyboardModifiers(uitest::kOption)})
            click(c->ui_lab, mods);
        // Nothing was typed: having the focus is enough for the field to report the end of editing
        // when the box is clicked.
        EXPECT_TRUE(ended);
        EXPECT_TRUE(d.heard.empty());
        EXPECT_EQ(c->datasource->original_value, -1);
    }
}

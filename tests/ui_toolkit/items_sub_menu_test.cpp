#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_items_sub_menu.h"

using ui::Rect;

namespace {

struct MenuHost : ViewItemsSubMenuDelegate {
    std::vector<std::string> heard;
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *m, uint64_t index,
                                                           uint64_t section) override {
        heard.push_back("close " + std::to_string(m->tag_view) + " " + std::to_string(index) + " " +
                        std::to_string(section));
    }
    void viewItemsSubMenuCancel(ViewItemsSubMenu *m) override { heard.push_back("cancel " + std::to_string(m->tag_view)); }
};

std::shared_ptr<DataSourceSubMenu> names(std::vector<std::string> n, Rect r, int64_t value) {
    auto src = DataSourceSubMenu::init();
    src->set_array_str(n);
    src->rect_in_window = r;
    src->original_value = value;
    return src;
}

std::vector<double> root_ys(const ViewItemsSubMenu &m) {
    std::vector<double> ys;
    for (auto *l : m.arrayViewLine)
        if (l->is_root_item()) ys.push_back(l->frame().y);
    return ys;
}

}  // namespace

class ItemsSubMenu : public uitest::UiTest {};

TEST_F(ItemsSubMenu, TopLineByPositionInTheWindow) {
    const double hv = 400;
    const struct {
        double combo_y;
        int n;
        int64_t g;
        double top;
    } cases[] = {
        {200, 3, -1, 200},   // no value: the first line on the combo box
        {200, 3, 0, 200},
        {200, 3, 2, 250},    // the selected line lies on the combo box
        {30, 3, 0, 63},      // would reach below the bottom: 25 n - 12.5, rounded
        {30, 4, 0, 88},
        {350, 10, 5, 375},   // would pass the top: hangs from it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.combo_y);
        std::vector<std::string> n;
        for (int i = 0; i < c.n; i++) n.push_back("Item " + std::to_string(i));
        auto m = ViewItemsSubMenu::init_with_frame_and_data({0, 0, 600, hv}, names(n, {40, c.combo_y, 120, 25}, c.g));
        auto ys = root_ys(*m);
        ASSERT_EQ(ys.size(), size_t(c.n));
        EXPECT_EQ(ys[0], c.top);
        EXPECT_EQ(ys[1], c.top - 25);
        EXPECT_EQ(m->arrayViewLine[0]->frame().x, 40);
        EXPECT_EQ(m->arrayViewLine[0]->frame().width, 120);
        for (auto *l : m->arrayViewLine) EXPECT_EQ(l->is_selected(), c.g >= 0 && int64_t(l->index) == c.g);
    }
}

TEST_F(ItemsSubMenu, LinesNumbersAndSubmenu) {
    auto sub = DataSourceSubMenu::init();
    sub->set_array_str({"S0", "S1"});
    sub->section_tag = 5;
    auto deeper = DataSourceSubMenu::init();
    deeper->set_array_str({"D"});
    sub->add_data_source_to_array_with_str(deeper, "S2");
    auto src = names({"A", "B"}, {10, 200, 100, 25}, 1);
    src->section_tag = 2;
    src->add_data_source_to_array_with_str(sub, "More");
    src->set_state_for_index(false, 1);  // the selected item is disabled: no highlight
    src->set_checked_state_for_index(true, 0);
    auto m = ViewItemsSubMenu::init_with_frame_and_data({0, 0, 600, 400}, src);
    ASSERT_EQ(m->arrayViewLine.size(), 6u);
    EXPECT_TRUE(log().contains("Not imp : 2 level submenu"));
    ViewItemMenu *more = m->arrayViewLine[2];
    EXPECT_EQ(more->uid, 3u);
    EXPECT_TRUE(more->is_sub_menu_parent);
    EXPECT_EQ(*more->array_childs_uid, (std::vector<uint64_t>{4, 5, 6}));
    EXPECT_EQ(more->ui_triangle->frame(), (Rect{75, 0, 21, 21}));
    EXPECT_EQ(m->arrayViewLine[0]->ui_checked->frame(), (Rect{4, 2, 21, 21}));
    EXPECT_EQ(m->arrayViewLine[0]->array_childs_uid, std::nullopt);
    ViewItemMenu *s1 = m->arrayViewLine[4];
    EXPECT_EQ(s1->parent_uid, 3u);
    EXPECT_EQ(s1->index, 1u);
    EXPECT_EQ(s1->section, 5u);
    EXPECT_TRUE(s1->is_hidden());
    EXPECT_EQ(s1->frame(), (Rect{110, more->frame().y - 25, 100, 25}));
    for (auto *l : m->arrayViewLine) EXPECT_FALSE(l->is_selected());
    EXPECT_EQ(m->arrayViewLine[1]->layer()->background_color(), palette::control());
    EXPECT_FALSE(m->arrayViewLine[1]->is_enabled);
    EXPECT_EQ(m->arrayViewLine[0]->ui_lab->categorie, 1u);
}

TEST_F(ItemsSubMenu, HoverChooseAndCancel) {
    ui::Window *w = make_window({0, 0, 600, 400}, true);
    auto *below = w->content_view()->add_subview(std::make_unique<RecordingRow>(Rect{0, 0, 600, 400}));
    auto sub = DataSourceSubMenu::init();
    sub->set_array_str({"S0", "S1"});
    sub->section_tag = 8;
    auto src = names({"A", "B"}, {10, 300, 100, 25}, 0);
    src->add_data_source_to_array_with_str(sub, "More");
    src->set_state_for_index(false, 1);
    MenuHost host;
    ViewItemsSubMenu *m = ViewItemsSubMenu::present_in_content_view(w->content_view(), src, 4, &host);
    EXPECT_EQ(m->frame(), (Rect{0, 0, 600, 400}));
    EXPECT_TRUE(m->is_fading());
    advance(0.1);
    EXPECT_FALSE(m->is_fading());
    EXPECT_DOUBLE_EQ(m->alpha_value(), 1);

    ViewItemMenu *a = m->arrayViewLine[0], *b = m->arrayViewLine[1], *more = m->arrayViewLine[2];
    ViewItemMenu *s1 = m->arrayViewLine[4];
    // Hovering the submenu parent opens its column and lights it.
    mouse_move_to(more, {50, 12});
    EXPECT_TRUE(more->is_selected());
    EXPECT_FALSE(a->is_selected());
    EXPECT_FALSE(s1->is_hidden());
    // In the column the parent stays lit; over a disabled line too.
    mouse_move_to(s1, {50, 12});
    EXPECT_TRUE(s1->is_selected());
    EXPECT_TRUE(more->is_selected());
    mouse_move_to(b, {50, 12});
    EXPECT_FALSE(b->is_selected());
    EXPECT_TRUE(more->is_selected());
    // A root line without submenu closes it.
    mouse_move_to(a, {50, 12});
    EXPECT_TRUE(s1->is_hidden());
    EXPECT_FALSE(more->is_selected());

    // Mouse-ups on a disabled line, on a submenu parent, outside: cancels.
    click(b);
    click(more);
    click_at(m, {500, 50});
    EXPECT_EQ(host.heard, (std::vector<std::string>{"cancel 4", "cancel 4", "cancel 4"}));
    // On a child: its index and its list's section. Nothing below ever got a click.
    mouse_move_to(more, {50, 12});
    click(s1);
    EXPECT_EQ(host.heard.back(), "close 4 1 8");
    EXPECT_EQ(below->mouse_downs, 0);
    EXPECT_EQ(below->mouse_ups, 0);

    // The fade-out removes it.
    bool removed = false;
    m->fade_out_and_remove([&] { removed = true; });
    advance(0.05);
    EXPECT_FALSE(removed);
    advance(0.06);
    EXPECT_TRUE(removed);
    EXPECT_EQ(w->content_view()->subviews().size(), 1u);
}

TEST_F(ItemsSubMenu, WithoutDelegateAMouseUpDoesNothing) {
    ui::Window *w = make_window({0, 0, 600, 400}, true);
    auto *m = w->content_view()->add_subview(
        ViewItemsSubMenu::init_with_frame_and_data({0, 0, 600, 400}, names({"A"}, {10, 300, 100, 25}, 0)));
    click(m->arrayViewLine[0]);
    drain();
    EXPECT_EQ(m->superview(), w->content_view());
}

// The open list has the keys, as a drop-down: Up and Down move the highlight over the
// lines that can be chosen, Right opens a submenu and Left goes back from it, Return
// chooses the highlighted line and Escape closes the list without a choice. No key goes
// on to the window: a dialog's Escape or Return does not act meanwhile, nor do the
// window's own key users (the preview's frame steps, the queue's scrolling).
TEST_F(ItemsSubMenu, KeysMoveTheHighlightChooseAndClose) {
    struct KeyWindow : ui::Window {
        using ui::Window::Window;
        std::vector<uint16_t> keys;
        bool window_key_down(const ui::Event &e) override {
            keys.push_back(e.key_code);
            return true;
        }
    };
    auto *w = keep(std::make_unique<KeyWindow>(Rect{0, 0, 600, 400}));
    w->make_key_and_order_front();
    drain();
    auto sub = DataSourceSubMenu::init();
    sub->set_array_str({"S0", "S1"});
    sub->section_tag = 8;
    auto src = names({"A", "B", "C"}, {10, 300, 100, 25}, 0);
    src->add_data_source_to_array_with_str(sub, "More");
    src->set_state_for_index(false, 1);  // B cannot be chosen
    MenuHost host;
    auto present = [&] {
        ViewItemsSubMenu *m = ViewItemsSubMenu::present_in_content_view(w->content_view(), src, 4, &host);
        EXPECT_EQ(w->first_responder(), m);
        return m;
    };
    auto lit = [](ViewItemsSubMenu *m) {
        std::vector<std::string> names;
        for (ViewItemMenu *l : m->arrayViewLine)
            if (l->is_selected()) names.push_back(l->ui_lab->string_value());
        return names;
    };
    ViewItemsSubMenu *m = present();
    EXPECT_TRUE(w->is_editing_text());  // the window's own key users wait
    EXPECT_EQ(lit(m), std::vector<std::string>{"A"});
    key_click(w, Qt::Key_Down);  // over the disabled B
    EXPECT_EQ(lit(m), std::vector<std::string>{"C"});
    key_click(w, Qt::Key_Down);
    key_click(w, Qt::Key_Down);  // stays on the last
    EXPECT_EQ(lit(m), std::vector<std::string>{"More"});
    key_click(w, Qt::Key_Return);  // a submenu parent opens rather than choosing
    EXPECT_FALSE(m->arrayViewLine[4]->is_hidden());
    EXPECT_EQ(lit(m), (std::vector<std::string>{"More", "S0"}));
    key_click(w, Qt::Key_Down);
    EXPECT_EQ(lit(m), (std::vector<std::string>{"More", "S1"}));
    key_click(w, Qt::Key_Left);
    EXPECT_EQ(lit(m), std::vector<std::string>{"More"});
    key_click(w, Qt::Key_Right);
    EXPECT_EQ(lit(m), (std::vector<std::string>{"More", "S0"}));
    key_click(w, Qt::Key_Return);
    EXPECT_EQ(host.heard, std::vector<std::string>{"close 4 0 8"});
    key_click(w, Qt::Key_Return);  // once reported, keys do nothing more
    EXPECT_EQ(host.heard.size(), 1u);
    m->fade_out_and_remove();
    advance(0.11);
    drain();
    EXPECT_EQ(w->first_responder(), nullptr);
    EXPECT_FALSE(w->is_editing_text());

    m = present();
    key_click(w, Qt::Key_Up);  // from A: stays
    key_click(w, Qt::Key_Down);
    key_click(w, Qt::Key_Up);
    EXPECT_EQ(lit(m), std::vector<std::string>{"A"});
    key_click(w, Qt::Key_Down);
    key_click(w, Qt::Key_Enter);
    EXPECT_EQ(host.heard.back(), "close 4 2 0");
    m->fade_out_and_remove();
    advance(0.11);

    m = present();
    key_click(w, Qt::Key_Down);
    key_click(w, Qt::Key_Escape);
    EXPECT_EQ(host.heard.back(), "cancel 4");
    key_click(w, Qt::Key_A);
    EXPECT_TRUE(w->keys.empty());
    m->fade_out_and_remove();
    advance(0.11);
    drain();
    key_click(w, Qt::Key_Escape);  // the list gone, the window has its keys again
    EXPECT_EQ(w->keys, std::vector<uint16_t>{53});
}

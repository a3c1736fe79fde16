// Gallery pages of the value controls and the reorderable list.
#include <QImage>
#include <QPainter>
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"
#include "ui/toolkit/view_scroll_reorganisable_list.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_slider.h"
#include "ui/toolkit/view_tab_and_content.h"

using namespace gallery_layout;

namespace {

std::unique_ptr<ui::Window> dark_window(int w, int h, const std::string &title) {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, double(w), double(h)}, title);
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    return win;
}

// A row with one caption.
class LabelRow : public ViewItemReorganisable {
public:
    static std::unique_ptr<LabelRow> make(const std::string &uuid, const std::string &text, bool selected) {
        std::unique_ptr<LabelRow> r(new LabelRow());
        r->uuid = uuid;
        r->isSelected = selected;
        r->label = r->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 0, 200, 35}, text, 1));
        return r;
    }
    double get_need_height_for_width(double) override { return 35; }
    void resize_view() override { label->set_frame({10, 0, bounds().width - 20, bounds().height}); }

private:
    LabelRow() : ViewItemReorganisable(ui::Rect{0, 0, 10, 35}) {}
    ViewLabel *label = nullptr;
};

std::unique_ptr<ui::Window> list_page() {
    auto win = dark_window(kReorgWidth, kReorgHeight, "Reorderable list");
    auto *list = win->content_view()->add_subview(
        ViewScrollReorganisableList::init_with_frame({kReorgX, kReorgY, kReorgW, kReorgH}));
    std::vector<std::unique_ptr<ViewItemReorganisable>> rows;
    for (int i = 0; i < kReorgRows; i++)
        rows.push_back(LabelRow::make("row" + std::to_string(i),
                                      i == kReorgSelected ? "Selected row" : "Row " + std::to_string(i),
                                      i == kReorgSelected));
    list->refresh_with_new_items_view(std::move(rows));
    list->resize_view();
    list->show_bar_at_index(kReorgBarAbove);
    return win;
}

// A checkerboard picture, so that fit, fill and stretch differ visibly.
QImage sample_picture() {
    QImage img(64, 32, QImage::Format_ARGB32);
    QPainter p(&img);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            p.fillRect(x * 8, y * 8, 8, 8, (x + y) % 2 ? QColor(106, 186, 253) : QColor(243, 175, 73));
    return img;
}

std::unique_ptr<ui::Window> controls_page() {
    auto win = dark_window(kControlsWidth, kControlsHeight, "Controls");
    ui::View *c = win->content_view();

    // Check boxes: unchecked, checked (both colours), multiple values, disabled.
    struct Box {
        const char *text;
        uint64_t type;
        int state;  // 0 unchecked, 1 checked, 2 multiple
        bool enabled;
    };
    const Box boxes[] = {{"Unchecked", 1, 0, true},          {"Checked (type 0)", 0, 1, true},
                         {"Checked (type 1)", 1, 1, true},   {"Multiple values", 1, 2, true},
                         {"Disabled, checked", 1, 1, false}, {"Disabled, unchecked", 1, 0, false}};
    for (int i = 0; i < int(std::size(boxes)); i++) {
        auto *b = c->add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type(
            {10, 10 + 26.0 * i, 300, 20}, std::string(boxes[i].text), 5, boxes[i].type));
        if (boxes[i].state == 1) b->set_checked_state(true);
        if (boxes[i].state == 2) b->set_is_multiple_val();
        if (!boxes[i].enabled) b->disable();
    }

    // Combo boxes: a value, no value, disabled.
    const char *items[] = {"Hap", "Hap Alpha", "Hap Q"};
    for (int i = 0; i < 3; i++) {
        auto *cb = c->add_subview(
            ViewCombobox2::init_combobox_with_frame({double(kComboX), kComboY + 34.0 * i, double(kComboW), double(kComboH)}));
        cb->datasource->set_array_str({items[0], items[1], items[2]});
        if (i != 1) cb->set_value(i == 0 ? 2 : 1);
        if (i == 2) cb->disable();
    }

    // Sliders: a value, disabled.
    auto *s = c->add_subview(ViewSlider::init_with_frame_min_val_and_max_val_and_default_val({340, 120, 90, 11}, 0, 100, 30));
    (void)s;
    auto *s2 = c->add_subview(ViewSlider::init_with_frame_min_val_and_max_val_and_default_val({450, 120, 90, 11}, 0, 100, 70));
    s2->disable();

    // Picture views: fit, fill (clipped by its frame view), stretch; the warning icon.
    QImage pic = sample_picture();
    for (int mode = 0; mode < 3; mode++) {
        auto frame = std::make_unique<ui::View>(ui::Rect{340 + 95.0 * mode, 145, 80, 60});
        frame->set_wants_layer(true);
        frame->layer()->set_background_color(palette::panel());
        frame->layer()->set_masks_to_bounds(true);
        auto *holder = c->add_subview(std::move(frame));
        auto *v = holder->add_subview(View_SimpleImage::init_with_frame({0, 0, 80, 60}));
        v->setMode(mode == 0 ? 0 : mode == 1 ? 2 : 1);
        v->set_content_with_fade_duration(pic, 0);
    }
    auto *warn = c->add_subview(ViewImageWarnNotMultiple4::init_with_frame({610, 160, 16, 16}));
    warn->set_for_width_and_height(1922, 1081);

    // Message lines.
    auto line = [&](double y) { return c->add_subview(ViewLineInfoWarnError::init_with_frame({10, y, 300, 20})); };
    line(175)->set_info_msg("Information line");
    line(200)->set_warning_msg("Warning line");
    line(225)->set_error_msg("Error line");
    line(250)->set_no_picto_msg("Line without picture");

    // Tabs with a count and a strip.
    auto *tabs = c->add_subview(ViewTabAndContent::init_with_frame({10, 285, 320, 150}));
    tabs->add_top_view_with_height(20);
    const char *names[] = {"Video", "Audio", "Source infos"};
    for (int i = 0; i < 3; i++) {
        auto page = std::make_unique<ui::FlippedView>(ui::Rect{});
        page->set_wants_layer(true);
        page->layer()->set_background_color(palette::panel());
        auto *p = tabs->add_subview(std::move(page));
        p->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 250, 20}, std::string(names[i]) + " page", 1));
        tabs->add_tab_with_name_and_content_and_width_tab(names[i], p, 100);
    }
    tabs->set_num_count_for_tab_btn_at_index(3, 1);
    tabs->set_index_selected_tab(0);
    tabs->resize_view();

    // Collapsible groups: open with Reset, closed, not closable and narrow (no Reset).
    auto group = [&](double x, double y, double w, const char *title, bool closed, bool closable) {
        auto *g = c->add_subview(ViewClosableParams::init_with_frame_and_title({x, y, w, 32}, title));
        g->content_need_height = 50;
        g->set_is_closable(closable);
        g->set_close_state(closed);
        g->set_frame({x, y, w, g->get_need_height_for_width(w)});
        g->ui_content_view->set_wants_layer(true);
        g->ui_content_view->layer()->set_background_color(palette::queue_row());
        g->resize_view();
        return g;
    };
    group(340, 225, 350, "Open group", false, true);
    group(340, 315, 350, "Closed group", true, true);
    group(340, 355, 250, "Not closable, narrow", true, false);
    return win;
}

gallery::Page p1("list", list_page);
gallery::Page p2("controls", controls_page);

}  // namespace

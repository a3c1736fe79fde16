// Gallery pages of the basic controls: label types, text and picture buttons, the scroll base.
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "platform/ui/event.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_scroll.h"

using namespace gallery_layout;

namespace {

// Builds the window the three pages start from. The content view is flipped, so y grows downwards
// and the pages can place things from the top; the layer is requested before layer() is used to
// set the background.
std::unique_ptr<ui::Window> dark_window(int w, int h, const std::string &title) {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, double(w), double(h)}, title);
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    return win;
}

// The position in this table is the label type: labels_page() uses t both as index and as type. A
// new type needs an entry here and a higher bound in that loop, which stops at 11.
const char *kTypeTexts[] = {
    "Type 0 : Regular 12 grey",       "Type 1 : Regular 13",          "Type 2 : Italic 14",
    "Type 3 : Italic 14",             "Type 4 : Regular 12",          "Type 5 : LightItalic 12",
    "Type 6 : LightItalic 14 blue",   "Type 7 : LightItalic 14 blue", "Type 8 : Regular 14",
    "Type 9 : Regular 24 HIM",        "Type 10 : Bold 18 HIM",        "Type 11 : unknown type",
};

std::unique_ptr<ui::Window> labels_page() {
    auto win = dark_window(kLabelsWidth, kLabelsHeight, "Labels");
    ui::View *c = win->content_view();
    for (int t = 0; t <= 11; t++) {
        // Both columns take their y from the same row, so each type's normal and disabled forms
        // stand side by side.
        double y = label_row_y(t);
        c->add_subview(ViewLabel::init_with_frame_and_text_and_type({kLabelX, y, kLabelW, kLabelH}, kTypeTexts[t], t));
        auto *off = c->add_subview(
            ViewLabel::init_with_frame_and_text_and_type({kLabelDisabledX, y, kLabelW, kLabelH}, "Disabled", t));
        off->disable();
        if (t == 8) off->set_alignment_to_right();
        // The short "Disabled" is replaced by a long text for this type, as middle truncation
        // shows only when the text does not fit the label.
        if (t == 4) {
            off->set_string_value("Disabled, truncated in the middle of a long text");
            off->set_truncate_middle();
        }
    }
    auto *warn = c->add_subview(
        ViewLabel::init_with_frame_and_text_and_type({kLabelX, kWarningLabelY, kLabelW, kLabelH}, "Warning", 8));
    // Both extra labels are of type 8; the colours are set after creation, over what the type gave
    // them.
    warn->set_background_color(palette::warning());
    warn->set_alignment_to_center();
    auto *err = c->add_subview(
        ViewLabel::init_with_frame_and_text_and_type({kLabelX, kErrorLabelY, kLabelW, kLabelH}, "Error text HIM", 8));
    err->set_text_color(palette::error_text());
    return win;
}

std::unique_ptr<ui::Window> buttons_page() {
    auto win = dark_window(kButtonsWidth, kButtonsHeight, "Buttons");
    ui::View *c = win->content_view();
    const char *titles[] = {"Ok", "Cancel", "Hover", "Disabled"};
    for (int i = 0; i < 4; i++) {
        auto *b = c->add_subview(ViewBtnText::init_btn_with_frame_and_with_name(
            {double(text_button_x(i)), kTextButtonY, kTextButtonW, kTextButtonH}, titles[i]));
        // The states build up with the index: 0 is a plain button, 1 to 3 react to rollover, 2 is
        // also put under a simulated pointer, and 3 is also disabled.
        if (i >= 1) b->set_as_rollover_btn();
        if (i == 2) {
            b->update_tracking_areas();
            // No real pointer is involved: an event carrying just its type is passed straight to
            // the handler, so the hover look does not depend on where the mouse is.
            ui::Event e;
            e.type = ui::EventType::MouseEntered;
            b->mouse_entered(e);  // as under the pointer
        }
        if (i == 3) b->disable();
    }
    // A null second name means a one-state button, and state is then ignored.
    struct Pic {
        const char *first;
        const char *second;
        int state;
    };
    // Order matters: kDisabledPictureIndex picks an entry by position, so inserting or moving one
    // changes which picture is drawn disabled. The triangle pair is listed twice to show states 0
    // and 1.
    const Pic pics[] = {
        {"PLAY.png", nullptr, 0},           {"PAUSE.png", nullptr, 0},         {"STOP.png", nullptr, 0},
        {"TRIANGLE_CLOSE.png", "TRIANGLE_OPEN.png", 0}, {"TRIANGLE_CLOSE.png", "TRIANGLE_OPEN.png", 1},
        {"SPINBOX_UP.png", nullptr, 0},     {"SPINBOX_DOWN.png", nullptr, 0},  {"PLAY.png", nullptr, 0},
        {"SMART_RENDERING.png", nullptr, 0}, {"STATE_ENDED_SUCCES.png", nullptr, 0},
        {"STATE_ENDED_WARNING.png", nullptr, 0}, {"STATE_ENDED_ERROR.png", nullptr, 0},
    };
    for (int i = 0; i < int(std::size(pics)); i++) {
        ui::Rect f{double(picture_x(i)), kPictureY, kPictureSize, kPictureSize};
        std::unique_ptr<ViewBtnImage> b;
        if (pics[i].second) {
            b = ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
                f, pics[i].first, pics[i].second, false);
            b->set_state_num(pics[i].state);
        } else {
            b = ViewBtnImage::init_one_state_btn_with_frame_and_image_name(f, pics[i].first);
        }
        if (i == kDisabledPictureIndex) b->disable();
        // The button is fully set up by now, because b is empty after the move.
        c->add_subview(std::move(b));
    }
    // Spin-box arrows at their own size, and a centred row of buttons.
    c->add_subview(ViewBtnImage::init_one_state_btn_with_frame_and_image_name({10, 100, 10, 7}, "SPINBOX_UP.png"));
    c->add_subview(ViewBtnImage::init_one_state_btn_with_frame_and_image_name({10, 110, 10, 7}, "SPINBOX_DOWN.png"));
    // These pointers do not own the buttons, which belong to the content view. They are created at
    // 0, 0 and get their real positions from the layout call after the loop.
    std::vector<ui::View *> row;
    for (const char *t : {"Add", "Edit", "Remove"}) {
        auto *b = c->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 80, 25}, t));
        b->set_as_rollover_btn();
        row.push_back(b);
    }
    layout_views_in_centered_row(row, false, true, kButtonsWidth, 0, 150, 80, 10);
    return win;
}

// A list row: a plain flipped view with the list's stripes.
std::unique_ptr<ui::Window> scroll_page() {
    auto win = dark_window(kScrollWidth, kScrollHeight, "Scroll");
    auto *list = win->content_view()->add_subview(ViewSimpleScroll::init_with_frame({kListX, kListY, kListW, kListH}));
    const int rows = 12;
    // Each row takes 37: 35 of height and a gap of 2, after a top margin of 2. Twelve rows give 2
    // + 12 * 37 = 446; the last one starts at 409 and ends at 444, leaving 2 below it.
    list->set_height_content_view(2 + rows * 37);
    for (int i = 0; i < rows; i++) {
        // The width is 4 less than the list's, for a margin of 2 on each side.
        auto row = std::make_unique<ui::FlippedView>(ui::Rect{2, 2 + 37.0 * i, kListW - 4.0, 35});
        row->set_wants_layer(true);
        row->layer()->set_background_color(i % 2 ? palette::list_row_alt() : palette::list_row());
        auto *r = list->ui_content_view->add_subview(std::move(row));
        r->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 4, 200, 27}, "Row " + std::to_string(i), 1));
    }
    // The bar fills the gap above row 3: its y is 2 + 111 - 2 = 111, where row 2 ends, and its
    // height of 2 reaches 113, where row 3 begins. If the row pitch changes, this position must
    // change with it.
    auto *bar = list->ui_content_view->add_subview(ViewBarInsertScroll::init_with_frame({2, 2 + 37.0 * 3 - 2, kListW - 4.0, 2}));
    (void)bar;
    // Scrolling comes last, after the rows are in and the list is laid out, so that the offset
    // applies to the final content.
    list->resize_view();
    list->ui_scroll_view->content_view()->scroll_to_point({0, double(kScrolledBy)});
    // Moving the clip view does not by itself inform the scroll view, so it is told of the new
    // offset here.
    list->ui_scroll_view->reflect_scrolled_clip_view(list->ui_scroll_view->content_view());
    return win;
}

// Constructing these objects hands each page's name and builder function to the gallery.
gallery::Page p1("labels", labels_page);
gallery::Page p2("buttons", buttons_page);
gallery::Page p3("scroll", scroll_page);

}  // namespace

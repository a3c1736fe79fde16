// Gallery pages of the splits, the text area, the colour swatches, the file links and
// the folder chooser.
#include <string>

#include "gallery.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_split.h"

namespace {

std::unique_ptr<ui::Window> dark_window(int w, int h, const std::string &title) {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, double(w), double(h)}, title);
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    return win;
}

void fill(ui::View *pane, const ui::Color &c, const std::string &caption) {
    pane->set_wants_layer(true);
    pane->layer()->set_background_color(c);
    pane->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 200, 25}, caption, 1));
}

// The main window's arrangement: a queue on the left, a stack of panels on the right.
static gallery::Page split("split", [] {
    auto win = dark_window(600, 400, "Split views");
    auto *v = win->content_view()->add_subview(ViewVerticalSplit::init_with_frame({0, 0, 600, 400}));
    v->set_percent_split(0.6);
    fill(v->ui_view_left(), palette::list_row(), "Left pane (0.6)");
    auto *h = v->ui_view_right()->add_subview(ViewHorizontalSplit::init_with_frame(v->ui_view_right()->bounds()));
    h->set_percent_split(0.3);
    fill(h->ui_view_top(), palette::queue_row(), "Top (0.3)");
    fill(h->ui_view_bottom(), palette::panel(), "Bottom");
    return win;
});

}  // namespace

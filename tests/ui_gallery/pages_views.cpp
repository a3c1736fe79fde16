// Gallery pages of the splits, the text area, the colour swatches, the file links and
// the folder chooser.
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_split.h"
#include "ui/toolkit/view_choose_folder.h"
#include "ui/toolkit/view_file_link.h"
#include "ui/toolkit/view_params_color.h"
#include "ui/toolkit/view_text_scrollable.h"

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

// Gives a pane a colour and a caption so its extent can be seen. The layer is requested first,
// since the colour is set on it.
void fill(ui::View *pane, const ui::Color &c, const std::string &caption) {
    pane->set_wants_layer(true);
    pane->layer()->set_background_color(c);
    pane->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 200, 25}, caption, 1));
}

// The main window's arrangement: a queue on the left, a stack of panels on the right.
static gallery::Page split("split", [] {
    auto win = dark_window(kSplitWidth, kSplitHeight, "Split views");
    auto *v = win->content_view()->add_subview(ViewVerticalSplit::init_with_frame({0, 0, kSplitWidth, kSplitHeight}));
    // The division is set before the right pane is used: the nested split takes its size from that
    // pane's bounds, which depend on this value.
    v->set_percent_split(0.6);
    fill(v->ui_view_left(), palette::list_row(), "Left pane (0.6)");
    // bounds() is in the right pane's own coordinates, as a subview's frame must be; the pane's
    // frame would add its offset within the outer split.
    auto *h = v->ui_view_right()->add_subview(ViewHorizontalSplit::init_with_frame(v->ui_view_right()->bounds()));
    h->set_percent_split(0.3);
    fill(h->ui_view_top(), palette::queue_row(), "Top (0.3)");
    fill(h->ui_view_bottom(), palette::panel(), "Bottom");
    return win;
});

// Swatches with and without alpha, file links of each type and two folder choosers.
static gallery::Page params("swatches_links", [] {
    auto win = dark_window(kSwatchesWidth, kSwatchesHeight, "Swatches, links, folders");
    ui::View *c = win->content_view();
    int i = 0;
    for (ui::Color col : {ui::Color::rgb255(0, 0, 0), ui::Color::rgb255(255, 38, 0), ui::Color::rgb255(106, 186, 253),
                          ui::Color::rgb255(243, 175, 73, 0.5)}) {
        auto *s = c->add_subview(ViewParamsColor::init_with_frame({double(swatch_x(i++)), kSwatchY, kSwatchW, kSwatchH}));
        // True just for the last colour, whose alpha is 0.5. The flag is set before the value, so
        // the swatch already accepts alpha when that colour arrives.
        s->allow_alpha = col.a < 1;
        s->set_value(col);
    }
    const char *path = "/media/project/renders/2026/final_master_with_a_rather_long_name_hap.mov";
    // Running top of the next row. The five links sit at 45, 70, 95, 120 and 145, the
    // multiple-value link at 170, and the choosers at 205 and 265.
    double y = 45;
    // The list goes from 2 to 4, with no type 3. Type 4 is given a web address, the others a file
    // path.
    for (uint64_t type : {0, 1, 2, 4, 5}) {
        c->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, y, 60, 20}, "Type " + std::to_string(type), 0));
        auto *l = c->add_subview(ViewFileLink2::init_with_frame_and_type({75, y, 300, 20}, type));
        l->set_filepath(type == 4 ? std::string("https://example.org/hap") : std::string(path));
        y += 25;
    }
    auto *multi = c->add_subview(ViewFileLink2::init_with_frame_and_type({75, y, 300, 20}, 2));
    multi->set_filepath(std::string(path));
    // Called after a path has been set, so the page shows the multiple-value state on a link that
    // already holds one.
    multi->set_is_multiple_val();
    y += 35;
    auto *f1 = c->add_subview(ViewChooseFolder::init_with_frame_and_name({10, y, 400, 50}, "Snapshot folder"));
    f1->set_folder_path("/home/user/Pictures/snapshots");
    auto *f2 = c->add_subview(ViewChooseFolder::init_with_frame_and_name({10, y + 60, 400, 50}, "Output folder"));
    // This chooser is never given a path: it shows the multiple-value state and the disabled look
    // together.
    f2->set_is_multiple_val();
    f2->disable();
    return win;
});

// The text area scrolled to its end, editable, next to a read-only one.
static gallery::Page text("text_scrollable", [] {
    // The two areas fill the width: 10 + 290, a gap of 20, then 320 + 290 = 610, with 10 left at
    // the right.
    auto win = dark_window(620, 240, "Text areas");
    ui::View *c = win->content_view();
    auto *a = c->add_subview(ViewTextScrollable::init_with_frame({10, 10, 290, 220}));
    // Twenty lines in an area 220 high would leave 11 for each, so the text is meant to overflow
    // and give the scroll below something to do.
    for (int i = 1; i <= 20; i++) a->add_main_line_with_line_return("Main line " + std::to_string(i), true);
    a->add_small_line_with_line_return("and a small one at the end", false);
    // Layout comes before scrolling, so that the bottom is that of the whole text, including the
    // small last line.
    a->resize_view();
    a->scroll_to_bottom();
    auto *b = c->add_subview(ViewTextScrollable::init_with_frame({320, 10, 290, 220}));
    b->set_string_from_arr({"*.mov", "*_proxy*", "render_??"});
    // The text is put in first, then editing is turned off.
    b->disable_text_edition();
    b->resize_view();
    return win;
});

}  // namespace

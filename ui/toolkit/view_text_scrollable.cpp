/*
 * Builds a scrolling text box from two views: an outer box that owns a scroll view, and a text
 * view that is the scroll view's document. Text goes in whole or is added as styled runs, and
 * reads come straight from the text view, so the box keeps no copy of its own. Adding text does
 * not refit the box: a caller runs resize_view after a change of text or size, then
 * scroll_to_bottom if the end should show, since that works from the heights as they stand.
 */
#include "ui/toolkit/view_text_scrollable.h"

#include "platform/core/log.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_simple_scroll.h"

namespace {

// The text's face at 15 points, or the platform's after the log line.
void set_text_font(ui::TextView *v) {
    if (auto f = ui::resources::font("Roboto-Regular", 15)) v->set_font(*f);
    else zlog("Can't create font : %s (for size : %f)", "Roboto-Regular", 15.0);
}

}  // namespace

// ---- ViewTextView

ViewTextView::ViewTextView(const ui::Rect &frame) : ui::TextView(frame) {
    set_draws_background(false);
    set_text_color(ui::Color::white());
    set_caret_color(ui::Color::white());
    set_text_font(this);
}

std::unique_ptr<ViewTextView> ViewTextView::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewTextView>(new ViewTextView(frame));
}

void ViewTextView::disable_text_edition() {
    set_editable(false);
    set_selectable(false);
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
}

// Leaves the focus alone; mouse_up takes it as a separate step.
void ViewTextView::enable_text_edition() {
    set_editable(true);
    set_selectable(true);
}

// The focus is dropped for true as well as false, so a view just made editable still has to be
// given the focus before typing reaches it.
void ViewTextView::set_editable_state(bool editable) {
    set_editable(editable);
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
}

double ViewTextView::get_need_height_for_width(double width) const {
    if (is_empty()) return 0;
    return text_height_for_width(width) + 1;
}

void ViewTextView::mouse_up(const ui::Event &) {
    // A view that is already editable skips this branch, so a click in the middle of editing does
    // not take the focus again.
    if (isEnabled && is_edit_on_clic && !is_editable()) {
        enable_text_edition();
        if (ui::Window *w = window()) w->make_first_responder(this);
    }
}

// ---- ViewTextScrollable

ViewTextScrollable::ViewTextScrollable(const ui::Rect &frame) : ui::View(frame) {
    set_wants_layer(true);
    layer()->set_background_color(palette::panel());
    ui::Rect B = bounds();
    auto scroll = std::make_unique<ui::ScrollView>(B);
    scroll->set_draws_background(false);
    scroll->set_border_type(ui::ScrollView::BorderType::None);
    scroll->set_has_vertical_scroller(true);
    scroll->set_vertical_scroller(std::make_unique<ViewSimpleScroller>(true));
    scroll->set_has_horizontal_scroller(false);
    scroll->set_vertical_elasticity(ui::ScrollView::Elasticity::None);
    scroll->set_horizontal_elasticity(ui::ScrollView::Elasticity::None);
    auto text = ViewTextView::init_with_frame(B);
    text->set_rich_text(true);
    text->set_vertically_resizable(true, B.height);
    // The scroll view takes ownership of the text view, and the box then takes the scroll view;
    // the two members are plain pointers into that tree. This has to come before add_subview,
    // because the move there leaves `scroll` empty.
    ui_text_view = scroll->set_document(std::move(text));
    ui_scroll_view = add_subview(std::move(scroll));
}

std::unique_ptr<ViewTextScrollable> ViewTextScrollable::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewTextScrollable>(new ViewTextScrollable(frame));
}

void ViewTextScrollable::set_background_color(const ui::Color &c) { layer()->set_background_color(c); }

void ViewTextScrollable::clear_content() {
    ui_text_view->set_attributed_string({});
    resize_view();
}

void ViewTextScrollable::set_string(const std::string &s) { ui_text_view->set_string(s); }

void ViewTextScrollable::set_string_from_arr(const std::vector<std::string> &lines) {
    std::string s;
    // The break goes before every line but the first: {"a", "b"} gives "a\nb", with none at the
    // end. An empty list gives an empty text.
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "\n" : "") + lines[i];
    set_string(s);
}

std::string ViewTextScrollable::get_string_value() const { return ui_text_view->string(); }

std::vector<std::string> ViewTextScrollable::get_string_value_as_arr() const {
    std::vector<std::string> out;
    std::string s = get_string_value();
    size_t start = 0;
    for (;;) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos) break;
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    // What follows the last break. For "a\n" the loop stores "a" and leaves start at 2, the
    // string's length, where substr is still valid and gives "".
    out.push_back(s.substr(start));
    return out;
}

void ViewTextScrollable::add_attribut_str(const ui::AttributedString &s) { ui_text_view->append(s); }
void ViewTextScrollable::add_attribut_str_at_start(const ui::AttributedString &s) { ui_text_view->insert_at_start(s); }

ui::AttributedString ViewTextScrollable::styled(const std::string &s, double size) const {
    // Without the face the run keeps the platform's font.
    return ui::AttributedString(s, ui::resources::font("Roboto-Regular", size), ui::Color::white());
}

std::string ViewTextScrollable::add_opt_line_return_add_line_return(const std::string &s, bool line_return) {
    return line_return ? s + "\n" : s;
}

void ViewTextScrollable::add_main_line_with_line_return(const std::string &s, bool line_return) {
    add_attribut_str(styled(add_opt_line_return_add_line_return(s, line_return), 14));
}

void ViewTextScrollable::add_small_line_with_line_return(const std::string &s, bool line_return) {
    add_attribut_str(styled(add_opt_line_return_add_line_return(s, line_return), 12));
}

void ViewTextScrollable::add_main_line_from_arr_with_line_return(const std::vector<std::string> &lines,
                                                                 bool line_return) {
    // With line_return each line ends in a break, the last one too: {"a", "b"} adds "a\nb\n".
    // Without it the lines run together as "ab".
    for (const std::string &l : lines) add_main_line_with_line_return(l, line_return);
}

void ViewTextScrollable::add_small_line_from_arr_with_line_return(const std::vector<std::string> &lines,
                                                                  bool line_return) {
    for (const std::string &l : lines) add_small_line_with_line_return(l, line_return);
}

bool ViewTextScrollable::have_text() const { return !ui_text_view->is_empty(); }

std::string ViewTextScrollable::get_rtf_data(bool black_text) const { return ui_text_view->rtf(black_text); }

// The width comes from the box itself, not from the scroll view; origin and height are kept.
void ViewTextScrollable::update_content_view_width() {
    ui::Rect f = ui_text_view->frame();
    ui_text_view->set_frame({f.x, f.y, bounds().width, f.height});
}

// The order matters: the scroll view takes the box's size first, since the steps after it read its
// bounds and frame. A text 300 high in a box of 200 gets the scroller; one of exactly 200 does
// not.
void ViewTextScrollable::resize_view() {
    ui_scroll_view->set_frame(bounds());
    ui_text_view->set_vertically_resizable(true, ui_scroll_view->bounds().height);
    update_content_view_width();
    bool need = ui_text_view->frame().height > ui_scroll_view->frame().height;
    ui_scroll_view->set_has_vertical_scroller(need);
    ui_scroll_view->set_vertical_scroller_hidden(!need);
}

void ViewTextScrollable::scroll_to_bottom() {
    double doc_h = ui_text_view->frame().height;
    if (doc_h <= ui_scroll_view->frame().height) return;
    // The target is the full text height, not the last screenful: 500 rather than 300 for a text
    // of 500 in a box of 200. Stopping at the end is left to the clip view.
    ui_scroll_view->content_view()->scroll_to_point({0, doc_h});
    ui_scroll_view->reflect_scrolled_clip_view(ui_scroll_view->content_view());
}

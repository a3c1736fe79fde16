/*
 * Switches between content views with a row of buttons. A click goes from the button to its
 * container, which stores the index in selected_tab, restyles the buttons, hides the other
 * contents and then tells its own delegate. Buttons and contents sit in two parallel vectors, and
 * a button's index_btn is its place in both. Adding a tab neither places nor hides anything:
 * resize_view lays out the row and the contents, and refresh_content leaves only the selected
 * content showing.
 */
#include "ui/toolkit/view_tab_and_content.h"

#include "platform/core/log.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"

namespace {
constexpr double kTabHeight = 30;
const ui::Color kUnselectedText = ui::Color::rgb255(100, 102, 103);
}  // namespace

std::unique_ptr<ViewTabBtn> ViewTabBtn::init_with_frame_and_name(const ui::Rect &frame, const std::string &name) {
    std::unique_ptr<ViewTabBtn> b(new ViewTabBtn(frame));
    b->nameTab = name;
    b->set_wants_layer(true);
    b->layer()->set_masks_to_bounds(true);
    b->rectLayer = b->layer()->add_sublayer(std::make_unique<ui::Layer>());
    b->labName = b->add_subview(ViewLabel::init_with_frame_and_text_and_type(b->bounds(), name, 1));
    b->labName->set_alignment_to_center();
    b->refresh_content();
    return b;
}

void ViewTabBtn::set_selected_state(bool on) {
    isSelected = on;
    refresh_content();
}

void ViewTabBtn::set_num_count_for_name(uint32_t count) {
    // An unchanged count skips rebuilding the text. A count of 0 shows the bare name, so a tab
    // named Queue reads "Queue" at 0 and "Queue (3)" at 3.
    if (count == numCount) return;
    numCount = count;
    labName->set_string_value(count ? nameTab + " (" + std::to_string(count) + ")" : nameTab);
}

void ViewTabBtn::increment_num_count_for_name() {
    // The last step allowed is from 4294967293 to 4294967294; from there on the count stays put,
    // so it cannot wrap to 0 and lose its number.
    if (numCount <= 4294967293u) set_num_count_for_name(numCount + 1);
}

void ViewTabBtn::refresh_content() {
    const double W = bounds().width, H = bounds().height;
    // An unselected tab fills 0.8 of the height: 24 of 30, which puts a text 16 high at (24 - 16)
    // / 2 = 4, against 7 when selected.
    ui::Rect r = isSelected ? ui::Rect{0, 0, W, H} : ui::Rect{0, 0, W, 0.8 * H};
    double size = isSelected ? 13 : 12;
    {
        ui::TransactionScope tx(true);
        rectLayer->set_frame(r);
        rectLayer->set_background_color(isSelected ? palette::panel() : palette::list_row());
    }
    auto font = toolkit::font_or_log("Roboto-Regular", size);
    // Without the font the background has already changed, but the label keeps its font, frame and
    // colour.
    if (!font) return;
    labName->set_font(*font);
    double h = toolkit::text_height(*font, labName->string_value().empty() ? "X" : labName->string_value());
    labName->set_frame({0, ui::round_point((r.height - h) / 2), r.width, h});
    labName->set_text_color(isSelected ? ui::Color::white() : kUnselectedText);
}

void ViewTabBtn::mouse_up(const ui::Event &) {
    // A click on the selected tab is not reported. Otherwise the button turns itself on first, and
    // the container turns the others off.
    if (isSelected) return;
    set_selected_state(true);
    if (auto *d = delegateView.get()) d->ViewTabBtnDelegate_Clic(index_btn);
}

void ViewTabBtn::view_did_change_backing_properties() {
    if (window()) layer()->set_contents_scale(window()->backing_scale_factor());
}

std::unique_ptr<ViewTabAndContent> ViewTabAndContent::init_with_frame(const ui::Rect &frame) {
    return std::unique_ptr<ViewTabAndContent>(new ViewTabAndContent(frame));
}

void ViewTabAndContent::add_tab_with_name_and_content_and_width_tab(const std::string &name, ui::View *content,
                                                                    double width) {
    auto b = ViewTabBtn::init_with_frame_and_name({0, 0, width, kTabHeight}, name);
    b->index_btn = arr_btn_tab.size();
    b->delegateView = this;
    if (b->index_btn == selected_tab) b->set_selected_state(true);
    arr_btn_tab.push_back(add_subview(std::move(b)));
    arr_view_content.push_back(content);
}

void ViewTabAndContent::add_top_view_with_height(double height) {
    auto strip = std::make_unique<ui::FlippedView>(ui::Rect{0, 0, bounds().width, height});
    strip->set_wants_layer(true);
    strip->layer()->set_background_color(palette::panel());
    view_top_content = add_subview(std::move(strip));
}

void ViewTabAndContent::resize_view() {
    const double W = bounds().width, H = bounds().height;
    double x = 0;
    for (ViewTabBtn *b : arr_btn_tab) {
        // A tab marked need_hide takes no room: x is not advanced, so the tabs after it close up.
        if (b->need_hide) {
            b->set_hidden(true);
            continue;
        }
        double w = b->frame().width;
        b->set_frame({x, 0, w, kTabHeight});
        b->refresh_content();
        // A tab whose right edge reaches W is hidden, even on an exact fit: with W = 300 and three
        // tabs 100 wide, the third ends at 300 and is hidden. As x still advances, the tabs after
        // it are hidden too.
        b->set_hidden(w < 1 || x + w >= W);
        x += w;
    }
    double h = 0;
    if (view_top_content) {
        h = view_top_content->frame().height;
        view_top_content->set_frame({0, kTabHeight, W, h});
    }
    for (ui::View *c : arr_view_content)
        if (c) c->set_frame({0, kTabHeight + h, W, H - kTabHeight - h});
}

void ViewTabAndContent::set_index_selected_tab(uint64_t index) {
    if (index < arr_btn_tab.size()) {
        selected_tab = index;
        for (ViewTabBtn *b : arr_btn_tab) b->set_selected_state(b->index_btn == index);
    }
    refresh_content();
}

void ViewTabAndContent::refresh_content() {
    if (arr_btn_tab.empty()) {
        zlog("No tab");
        return;
    }
    for (size_t i = 0; i < arr_btn_tab.size(); i++)
        if (arr_btn_tab[i]->isSelected != (i == selected_tab)) arr_btn_tab[i]->set_selected_state(i == selected_tab);
    for (size_t i = 0; i < arr_view_content.size(); i++)
        if (arr_view_content[i]) arr_view_content[i]->set_hidden(i != selected_tab);
}

bool ViewTabAndContent::set_tab_visibility_for_index(bool visible, uint64_t index) {
    if (index >= arr_btn_tab.size()) return false;
    ViewTabBtn *b = arr_btn_tab[index];
    if (b->need_hide == !visible) return false;
    // Only the mark changes here; the button itself is hidden or shown by the next resize_view.
    b->need_hide = !visible;
    // The search also passes over tabs that the last resize_view hid for lack of room. When no tab
    // qualifies, the selection stays where it is.
    if (!visible && index == selected_tab) {
        // The selection moves to the first tab neither marked nor hidden.
        for (ViewTabBtn *o : arr_btn_tab)
            if (!o->need_hide && !o->is_hidden()) {
                selected_tab = o->index_btn;
                break;
            }
        refresh_content();
    }
    return true;
}

void ViewTabAndContent::set_num_count_for_tab_btn_at_index(uint32_t count, uint64_t index) {
    if (index >= arr_btn_tab.size()) {
        zlog("DEV ? : Invalid index tab btn : %lu", (unsigned long)index);
        return;
    }
    arr_btn_tab[index]->set_num_count_for_name(count);
}

void ViewTabAndContent::increment_num_count_for_tab_btn_at_index(uint64_t index) {
    if (index >= arr_btn_tab.size()) {
        zlog("DEV ? : Invalid index tab btn : %lu", (unsigned long)index);
        return;
    }
    arr_btn_tab[index]->increment_num_count_for_name();
}

void ViewTabAndContent::ViewTabBtnDelegate_Clic(uint64_t index) {
    set_index_selected_tab(index);
    // Told after the switch, so the delegate already reads the new index from
    // get_index_selected_tab. A selection made by calling set_index_selected_tab is not reported.
    if (auto *d = delegateView.get()) d->ViewTabAndContent_Clic_for_index_tab(tag_view, index);
}

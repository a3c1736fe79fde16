/*
 * Builds two scrolling lists out of ViewLabel. ViewScrollLabelList first gets its number of rows,
 * then has names written into rows found by uuid; stacking the rows is left to its base class.
 * ViewListLabel takes all its strings at once and spreads them over a pool of labels that grows
 * but does not shrink, then resize_view places the visible ones from the top. A click travels from
 * the label to the list as the label's tag, which is its line number, and on to the list's
 * delegate.
 */
#include "ui/toolkit/view_label_lists.h"

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

// ---------------------------------------------------------------- label row

std::unique_ptr<ViewItemLabelReorganisable> ViewItemLabelReorganisable::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewItemLabelReorganisable> r(new ViewItemLabelReorganisable(frame));
    r->ui_lab_name = r->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "NAME", 1));
    return r;
}

void ViewItemLabelReorganisable::resize_view() {
    const ui::Rect b = bounds();
    // A row 35 high gives (35 - 25) / 2 = 5, so the label has 5 points free above and below as
    // well as at each side.
    ui_lab_name->set_frame({5, ui::round_point((b.height - 25) / 2), b.width - 10, 25});
}

// ---------------------------------------------------------------- label list

std::unique_ptr<ViewScrollLabelList> ViewScrollLabelList::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewScrollLabelList> l(new ViewScrollLabelList(frame));
    l->build();
    l->build_list();
    l->enable_reorganize = false;
    return l;
}

void ViewScrollLabelList::set_view_count_with_default_height(uint64_t n, double h) {
    if (n == 0) {
        remove_all_items_view();
        return;
    }
    // With an unchanged count the existing rows keep their names and heights, and h is not
    // applied.
    if (n == array_view.size()) return;
    // Rows go from the end, so those left keep their index and stripe. The array holds plain
    // pointers, so each row's pointer is dropped along with its view.
    while (array_view.size() > n) {
        array_view.back()->remove_from_superview();
        array_view.pop_back();
    }
    for (uint64_t i = array_view.size(); i < n; i++) {
        auto row = ViewItemLabelReorganisable::init_with_frame({0, 0, ui_content_view->frame().width, h});
        row->set_name("");
        row->delegateView = this;
        row->refresh_background_with_list_index(i);
        array_view.push_back(ui_content_view->add_subview(std::move(row)));
    }
    // The insert bar stays above the rows.
    if (auto bar = ui_insert_bar->remove_from_superview()) ui_content_view->add_subview(std::move(bar));
    ViewScrollReorganisableList::resize_view();
}

void ViewScrollLabelList::set_name_for_uuid(const std::string &name, const std::string &uuid) {
    // The first row with the uuid ends the search, and the log line is reached only when no row
    // matches.
    for (ViewItemReorganisable *r : array_view)
        if (r->is_same_uuid(uuid)) {
            if (auto *l = dynamic_cast<ViewItemLabelReorganisable *>(r)) l->set_name(name);
            return;
        }
    zlog("DEV ? : Fail to set name for uuid : %s", uuid.c_str());
}

// ---------------------------------------------------------------- clickable list

std::unique_ptr<ViewListLabel> ViewListLabel::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewListLabel> l(new ViewListLabel(frame));
    l->build();
    return l;
}

void ViewListLabel::refresh_with_arr_str(const std::vector<std::string> &strings) {
    const size_t n = strings.size();
    while (arr_view.size() < n) {
        const uint64_t i = arr_view.size();
        auto lab = ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, height_lab}, "YOUPI", 1);
        lab->delegateView = this;
        // The tag is the label's position in the pool. Labels are reused in place, so it stays
        // equal to the index of the string shown.
        lab->tag_view = i;
        lab->set_truncate_end();
        lab->set_background_color(i % 2 == 0 ? palette::list_row() : palette::list_row_alt());
        arr_view.push_back(ui_content_view->add_subview(std::move(lab)));
    }
    for (size_t j = 0; j < arr_view.size(); j++) {
        arr_view[j]->set_hidden(j >= n);
        if (j < n) arr_view[j]->set_string_value(strings[j]);
    }
    // Must be set before resize_view, which computes the content height from it.
    nb_useful_lab = n;
    resize_view();
}

void ViewListLabel::resize_view() {
    const double h = height_lab;
    // Each line takes its height plus a gap of 2, with 2 more at the top: three lines of 25 give 3
    // * 27 + 2 = 83, the labels starting at 2, 29 and 56.
    set_height_content_view(double(nb_useful_lab) * (h + 2) + 2);
    ViewSimpleScroll::resize_view();
    const double W = ui_content_view->bounds().width;
    double y = 2;
    for (ViewLabel *l : arr_view) {
        if (l->is_hidden()) continue;
        l->set_frame({2, y, W - 4, h});
        y += h + 2;
    }
}

void ViewListLabel::ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t) {
    if (auto *d = delegateView.get()) d->ViewListLabelDelegate_ClicLine_for_line(tag_view, tag);
}

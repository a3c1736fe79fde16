#pragma once
// Lists of one-line texts: the label list (reorderable-list rows of one label each,
// never dragged) and the clickable label list, a pool of labels reporting which line
// was clicked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/weak.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_scroll_reorganisable_list.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewItemLabelReorganisable : public ViewItemReorganisable {
public:
    static std::unique_ptr<ViewItemLabelReorganisable> init_with_frame(const ui::Rect &frame);
    void set_name(const std::string &name) { ui_lab_name->set_string_value(name); }
    void resize_view() override;
    double get_need_height_for_width(double) override { return 35; }

    ViewLabel *ui_lab_name = nullptr;

protected:
    explicit ViewItemLabelReorganisable(const ui::Rect &frame) : ViewItemReorganisable(frame) {}
};

class ViewScrollLabelList : public ViewScrollReorganisableList {
public:
    static std::unique_ptr<ViewScrollLabelList> init_with_frame(const ui::Rect &frame);
    // Exactly n label rows (new ones named "" and `h` high), stacked again.
    void set_view_count_with_default_height(uint64_t n, double h);
    void set_name_for_uuid(const std::string &name, const std::string &uuid);

protected:
    explicit ViewScrollLabelList(const ui::Rect &frame) : ViewScrollReorganisableList(frame) {}
};

class ViewListLabelDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewListLabelDelegate_ClicLine_for_line(uint64_t tag, uint64_t line) = 0;
};

class ViewListLabel : public ViewSimpleScroll, public ViewLabelDelegate {
public:
    static std::unique_ptr<ViewListLabel> init_with_frame(const ui::Rect &frame);
    // One line per string; surplus labels are hidden and kept for later.
    void refresh_with_arr_str(const std::vector<std::string> &strings);
    void resize_view() override;
    void ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    ui::Weak<ViewListLabelDelegate> delegateView;
    uint64_t tag_view = 0;
    std::vector<ViewLabel *> arr_view;
    uint64_t nb_useful_lab = 0;
    double height_lab = 25;

protected:
    explicit ViewListLabel(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
};

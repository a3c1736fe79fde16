#pragma once
// Tabs: a row of tab buttons over a stack of content views, one per tab, of which only
// the selected one shows; an optional coloured strip between the row and the contents.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_label.h"

class ViewTabBtnDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewTabBtnDelegate_Clic(uint64_t index) = 0;
};

class ViewTabBtn : public ui::View {
public:
    static std::unique_ptr<ViewTabBtn> init_with_frame_and_name(const ui::Rect &frame, const std::string &name);

    void set_selected_state(bool on);
    void set_num_count_for_name(uint32_t count);
    void increment_num_count_for_name();
    void refresh_content();

    std::string nameTab;
    uint64_t index_btn = 0;
    bool isSelected = false;
    bool need_hide = false;
    uint32_t numCount = 0;
    std::optional<std::string> tooltip;
    ui::Weak<ViewTabBtnDelegate> delegateView;
    ui::Layer *rectLayer = nullptr;
    ViewLabel *labName = nullptr;

    void mouse_up(const ui::Event &e) override;
    void view_did_change_backing_properties() override;

protected:
    explicit ViewTabBtn(const ui::Rect &frame) : ui::View(frame) {}
};

class ViewTabAndContentDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewTabAndContent_Clic_for_index_tab(uint64_t tag, uint64_t index) = 0;
};

class ViewTabAndContent : public ui::FlippedView, public ViewTabBtnDelegate, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewTabAndContent> init_with_frame(const ui::Rect &frame);

    // The caller adds `content` as a subview itself.
    void add_tab_with_name_and_content_and_width_tab(const std::string &name, ui::View *content, double width);
    void add_top_view_with_height(double height);
    void resize_view() override;
    uint64_t get_index_selected_tab() const { return selected_tab; }
    uint64_t get_tab_count() const { return arr_btn_tab.size(); }
    void set_index_selected_tab(uint64_t index);
    void refresh_content();
    // False for an unknown index or when the tab already has that visibility.
    bool set_tab_visibility_for_index(bool visible, uint64_t index);
    void set_num_count_for_tab_btn_at_index(uint32_t count, uint64_t index);
    void increment_num_count_for_tab_btn_at_index(uint64_t index);

    void ViewTabBtnDelegate_Clic(uint64_t index) override;

    std::vector<ViewTabBtn *> arr_btn_tab;
    std::vector<ui::View *> arr_view_content;
    ui::View *view_top_content = nullptr;
    uint64_t selected_tab = 0;
    uint64_t tag_view = 0;
    ui::Weak<ViewTabAndContentDelegate> delegateView;

protected:
    explicit ViewTabAndContent(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

#pragma once
// The list and row bases of the lists whose rows are keyed by a uuid: rows stacked
// top-down with striped or selected backgrounds, click reports by uuid, an insert bar,
// and reordering by dragging a row (a private drag type carrying the row's uuid). The
// list never selects or moves rows itself: its delegate decides and rebuilds the rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/drag.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewItemReorganisableDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewItemReorganisable_Clic(const std::string &uuid) = 0;
    virtual void ViewItemReorganisable_RightClic_for_event(const std::string &uuid, const ui::Event &event) = 0;
};

class ViewItemReorganisable : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewItemReorganisable> init_with_frame(const ui::Rect &frame);

    void refresh_background_with_list_index(uint64_t index);
    void set_selected_state_with_index(bool selected, uint64_t index);
    void set_enabled_state(bool on) { isEnabled = on; }
    bool is_same_uuid(const std::string &other) const { return uuid == other; }
    // Subclasses lay out their content and tell their height.
    void resize_view() override;
    virtual double get_need_height_for_width(double width);

    const std::string &getUuid() const { return uuid; }
    void setUuid(const std::string &u) { uuid = u; }
    void setIsSelected(bool on) { isSelected = on; }

    std::string uuid;
    bool isSelected = false;
    bool isEnabled = true;
    ui::Weak<ViewItemReorganisableDelegate> delegateView;

    void mouse_up(const ui::Event &e) override;
    void right_mouse_down(const ui::Event &e) override;

protected:
    explicit ViewItemReorganisable(const ui::Rect &frame) : ui::View(frame) { init_values(); }
    void init_values();
};

class ViewScrollReorganisableListDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t tag) = 0;
    virtual void ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &uuid,
                                                                                 const ui::Event &event,
                                                                                 uint64_t tag) = 0;
    // `index`: the gap above row `index`; all bits set after the last row.
    virtual void ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &uuid, uint64_t index,
                                                                         uint64_t tag) = 0;
    virtual void ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t tag) = 0;
    // Optional: a delegate that implements it returns true.
    virtual bool ViewScrollReorganisableList_RightClicOutside_for_event_for_scroll(const ui::Event &event,
                                                                                   uint64_t tag) {
        (void)event, (void)tag;
        return false;
    }
};

class ViewScrollReorganisableList : public ViewSimpleScroll,
                                    public ViewItemReorganisableDelegate,
                                    public ui::DraggingDestination {
public:
    static std::unique_ptr<ViewScrollReorganisableList> init_with_frame(const ui::Rect &frame);
    // The private drag type of rows: "<bundle identifier>.MyPrivateDragDropDataTypeReorganisableItem".
    static std::string private_drag_type();

    void refresh_with_new_items_view(std::vector<std::unique_ptr<ViewItemReorganisable>> rows);
    void remove_all_items_view();
    uint64_t get_items_view_count() const { return array_view.size(); }
    void resize_view() override;
    ViewItemReorganisable *get_view_by_uuid(const std::optional<std::string> &uuid) const;
    void deselect_all_view();
    void select_single_view(const std::string &uuid);
    void select_views(const std::vector<std::string> &uuids);
    void hide_insert_bar() { ui_insert_bar->set_hidden(true); }
    void show_insert_bar() { ui_insert_bar->set_hidden(false); }
    void show_bar_at_start();
    void show_bar_at_end();
    void show_bar_at_index(uint64_t index);
    // The insert index of a content point, or -1 after the last row.
    int64_t get_insert_id_for_mouse(ui::Point content_point) const;
    int64_t get_id_mouse_window(ui::Point window_point) const;
    void update_pos_bar_for_mouse(ui::Point content_point);
    void setEnable_reorganize(bool on) { enable_reorganize = on; }

    ui::Weak<ViewScrollReorganisableListDelegate> delegateView;
    uint64_t tag_view = 0;
    std::vector<ViewItemReorganisable *> array_view;
    ViewBarInsertScroll *ui_insert_bar = nullptr;
    bool enable_reorganize = true;

    void mouse_up(const ui::Event &e) override;
    void right_mouse_up(const ui::Event &e) override;
    void mouse_dragged(const ui::Event &e) override;

    void ViewItemReorganisable_Clic(const std::string &uuid) override;
    void ViewItemReorganisable_RightClic_for_event(const std::string &uuid, const ui::Event &event) override;

    uint64_t dragging_entered(const ui::DraggingInfo &info) override;
    uint64_t dragging_updated(const ui::DraggingInfo &info) override;
    void dragging_exited(const ui::DraggingInfo &info) override;
    bool perform_drag_operation(const ui::DraggingInfo &info) override;
    void dragging_ended(const ui::DraggingInfo &info) override;

protected:
    explicit ViewScrollReorganisableList(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
    void build_list();

private:
    double content_height_for_rows(double row_width) const;
    void end_drag_feedback();
};

#pragma once
// A scrolling list of named check boxes with an optional "All" box above it, read and
// written as booleans in name order; and the sheet that shows one with OK and Cancel
// and hands back the checked states or the uuids attached to the names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewListCheckboxItem : public ui::FlippedView {
public:
    // Striped the other way round from the reorderable rows: even rows are the lighter.
    static std::unique_ptr<ViewListCheckboxItem> init_with_frame_and_name_and_index(const ui::Rect &frame,
                                                                                    const std::string &name,
                                                                                    uint64_t index);
    void resize_view_for_width(double w);
    void set_state(bool on) { ui_cb->set_checked_state(on); }
    bool get_state() const { return ui_cb->is_checked(); }

    ViewCheckbox *ui_cb = nullptr;

protected:
    explicit ViewListCheckboxItem(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

class ViewListCheckboxDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewListCheckbox_StateChanged(uint64_t tag) = 0;
};

class ViewListCheckbox : public ui::FlippedView, public toolkit::Resizable {
public:
    // Every box starts unchecked.
    static std::unique_ptr<ViewListCheckbox> init_with_frame_and_cb_all_and_array_str(
        const ui::Rect &frame, bool with_all, const std::vector<std::string> &names);
    void set_all_values(bool on);
    void set_state_for_index(bool on, uint64_t index);
    // "All" follows only when every value used is the same.
    void set_state_from_arr(const std::vector<bool> &values);
    std::vector<bool> get_state_array() const;
    uint64_t count() const { return arr_view.size(); }
    void resize_view() override;
    void act_cb_all();
    void act_cb_list();
    void call_delegate_changed();

    ui::Weak<ViewListCheckboxDelegate> delegateView;
    uint64_t tag_view = 0;
    bool have_cb_all = false;
    ViewCheckbox *ui_cb_all = nullptr;
    ViewSimpleScroll *ui_scroll = nullptr;
    ui::View *ui_content_view = nullptr;
    std::vector<ViewListCheckboxItem *> arr_view;

protected:
    explicit ViewListCheckbox(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

class DialogModalListCheckbox : public BaseDialog {
public:
    static std::unique_ptr<DialogModalListCheckbox>
    init_dialog_with_width_and_height_and_default_state_and_array_str_and_ok_btn_name(
        uint64_t width, uint64_t height, bool default_state, const std::vector<std::string> &names,
        const std::string &ok_title);
    void set_state_from_arr(const std::vector<bool> &values) { ui_view_cb->set_state_from_arr(values); }
    std::vector<bool> get_state_array() const { return ui_view_cb->get_state_array(); }
    // Refused (and emptied) unless there is one uuid per name.
    bool set_arr_uuid(const std::vector<std::string> &uuids);
    std::vector<std::string> get_arr_uuid_selected() const { return uuids_with_state(true); }
    std::vector<std::string> get_arr_uuid_unselected() const { return uuids_with_state(false); }
    void resize_window() override;

    ViewListCheckbox *ui_view_cb = nullptr;
    std::vector<std::string> arr_uuid;

protected:
    DialogModalListCheckbox(uint64_t w, uint64_t h) : BaseDialog(w, h) {}

private:
    std::vector<std::string> uuids_with_state(bool checked) const;
};

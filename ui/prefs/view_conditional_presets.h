#pragma once
// The conditional presets panel: the master switch, one row per conditional preset of a
// working copy of the list (enable box and name), and the buttons "+", "-", "Edit",
// "Import" and "Export". Add, Edit, Import and Export are the host's flows.
#include <cstdint>
#include <memory>
#include <string>

#include "model/settings/conditional_preset.h"
#include "model/settings/global_settings.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_scroll_reorganisable_list.h"

class ViewItemConditionalPreset : public ViewItemReorganisable {
public:
    static std::unique_ptr<ViewItemConditionalPreset> init_with_frame(const ui::Rect &frame);
    // The row and its box and label together.
    void set_enabled_state(bool on);
    void resize_view() override;
    double get_need_height_for_width(double) override { return 35; }

    ViewCheckbox *ui_cb = nullptr;
    ViewLabel *ui_name = nullptr;

protected:
    explicit ViewItemConditionalPreset(const ui::Rect &frame) : ViewItemReorganisable(frame) {}
};

// The list of the rows; never reordered by dragging.
class ViewScrollConditionalPresets : public ViewScrollReorganisableList {
public:
    static std::unique_ptr<ViewScrollConditionalPresets> init_with_frame(const ui::Rect &frame);

protected:
    explicit ViewScrollConditionalPresets(const ui::Rect &frame) : ViewScrollReorganisableList(frame) {}
};

class ViewConditionalPresets_Delegate : public virtual ui::WeakTarget {
public:
    virtual void ViewConditionalPresets_ClicAdd() = 0;
    virtual void ViewConditionalPresets_ClicEdit() = 0;
    virtual void ViewConditionalPresets_ClicImport() = 0;
    virtual void ViewConditionalPresets_ClicExport() = 0;
};

class ViewConditionalPresets : public ui::FlippedView,
                               public ViewBtnTextDelegate,
                               public ViewCheckboxDelegate,
                               public ViewScrollReorganisableListDelegate {
public:
    static std::unique_ptr<ViewConditionalPresets> init_with_frame(const ui::Rect &frame);

    void set_with_settings(GlobalSettings &settings);
    // Every preset of the working list is written, each with its own enabled flag.
    void edit_settings(GlobalSettings &settings);
    void reset();
    void refresh_content();
    void resize_view();
    double get_need_height() const { return 315; }
    ConditionalPresetRef get_first_selected_preset() const { return condition_presets_list->get_first_selected_preset(); }
    void act_btn_remove();
    // The box of row `index` was toggled.
    void act_cb_row(uint64_t index);

    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    void ViewCheckbox_Changed(uint64_t tag) override;
    void ViewScrollReorganisableList_Item_Clic_for_scroll(const std::string &uuid, uint64_t tag) override;
    void ViewScrollReorganisableList_Item_RightClic_for_event_for_scroll(const std::string &, const ui::Event &,
                                                                         uint64_t) override {}
    void ViewScrollReorganisableList_MoveItem_atIndex_for_scroll(const std::string &, uint64_t, uint64_t) override {}
    void ViewScrollReorganisableList_ClicOutside_for_scroll(uint64_t tag) override;

    ui::Weak<ViewConditionalPresets_Delegate> delegateView;
    ViewCheckbox *ui_cb_enable_conditional_preset = nullptr;
    ViewScrollConditionalPresets *ui_scroll_conditional_presets = nullptr;
    ViewBtnText *ui_btn_add = nullptr;
    ViewBtnText *ui_btn_remove = nullptr;
    ViewBtnText *ui_btn_edit = nullptr;
    ViewBtnText *ui_btn_import = nullptr;
    ViewBtnText *ui_btn_export = nullptr;
    std::shared_ptr<ConditionalPresetList> condition_presets_list = std::make_shared<ConditionalPresetList>();

protected:
    explicit ViewConditionalPresets(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void create_ui();
};

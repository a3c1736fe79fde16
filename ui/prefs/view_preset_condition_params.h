#pragma once
// The editor of one condition of a conditional preset: its type, then either the text
// group (match case, texts it must contain and must not contain, one per line) or the
// numeric group (comparison and value). Its owner loads it from a condition, hears of
// every change and has it write its controls back.
#include <memory>

#include "model/settings/conditional_preset.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_spinbox_eval.h"
#include "ui/toolkit/view_text_scrollable.h"

class ViewPresetConditionParamsDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewPresetConditionParams_ValueChanged() = 0;
};

class ViewPresetConditionParams : public ui::FlippedView,
                                  public ui::TextViewDelegate,
                                  public ViewCheckboxDelegate,
                                  public ViewSpinboxIntEvalDelegate {
public:
    static constexpr uint32_t kMaxValue = 65535;

    static std::unique_ptr<ViewPresetConditionParams> init_with_frame(const ui::Rect &frame);

    // Both groups are loaded from the condition (the other group's fields too), so a
    // change of type shows and writes the condition's own values. A value above the
    // box's range is shown as its maximum (logged).
    void set_with_preset_condition(const PresetConditionObj &condition);
    // Writes the type, then the group of that type; the other group's fields stay.
    void edit_preset_condition(PresetConditionObj &condition) const;
    void refresh_content();
    void resize_view();
    void call_delegate_value_changed();

    void text_did_change(ui::TextView *) override { call_delegate_value_changed(); }
    void text_did_end_editing(ui::TextView *) override { call_delegate_value_changed(); }
    void ViewCheckbox_Changed(uint64_t) override { call_delegate_value_changed(); }
    void ViewSpinboxIntEval_Changed_withVal(uint64_t, int32_t) override { call_delegate_value_changed(); }

    ui::Weak<ViewPresetConditionParamsDelegate> delegateView;
    ViewLabel *ui_lab_mode = nullptr;
    ViewCombobox2 *ui_combo_mode = nullptr;
    ViewCheckbox *ui_cb_match_case = nullptr;
    ViewLabel *ui_lab_contains = nullptr;
    ViewTextScrollable *ui_text_multiline_contains = nullptr;
    ViewLabel *ui_lab_not_contains = nullptr;
    ViewTextScrollable *ui_text_multiline_not_contains = nullptr;
    ViewLabel *ui_lab_value_title = nullptr;
    ViewCombobox2 *ui_combo_compare_mode = nullptr;
    ViewSpinBoxIntEval *ui_spin_value = nullptr;

protected:
    explicit ViewPresetConditionParams(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void create_ui();
    bool is_numeric() const;
};

#pragma once
// The target folder of one kind of output: the source's own folder or a chosen one, and
// with a chosen one how much of the source's folder hierarchy is kept below it. The
// dialog is the delegate of both lists and of the folder chooser. Flipped.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_choose_folder.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewNamingTargetFolder : public ui::FlippedView, public ViewSpinboxIntEvalDelegate {
public:
    static std::unique_ptr<ViewNamingTargetFolder> init();
    void set_enabled_state(bool on);
    void refresh_content();
    void resize_view();
    double get_need_height() const { return need_spinbox_nb_folder_to_keep() ? 150 : 90; }
    void reset_value();
    // A position chosen in the folder-mode list.
    void set_combo_folder_mode(uint64_t index);

    // With `mv` the control shows several values and the value is ignored; the controls
    // only (the dialog refreshes the pages afterwards).
    void set_folder_mode_and_mv(uint32_t v, bool mv);
    void set_custom_folder_and_mv(const std::optional<std::string> &v, bool mv);
    void set_keep_folder_mode_and_mv(uint32_t v, bool mv);
    void set_nb_folder_to_keep_and_mv(uint32_t v, bool mv);
    uint32_t get_target_folder_mode(bool *mv) const;
    uint32_t get_keep_folder_mode(bool *mv) const;
    std::optional<std::string> get_custom_folder(bool *mv) const;
    uint32_t get_nb_folders_to_keep_ignore(bool *mv) const;

    // The hierarchy rows show for a custom folder; the count is enabled for a kept or
    // ignored hierarchy.
    bool need_spinbox_nb_folder_to_keep() const { return ui_combo_mode->get_value() == 1; }
    bool need_enable_spinbox_nb_folder() const {
        const int64_t h = ui_combo_keep_folder_hierarchy->get_value();
        return need_spinbox_nb_folder_to_keep() && (h == 1 || h == 2);
    }

    void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t value) override;
    void call_delegate_refresh_pvw();

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    bool is_enabled = true;
    ViewLabel *ui_lab_mode = nullptr;
    ViewCombobox2 *ui_combo_mode = nullptr;
    ViewChooseFolder *ui_choose_folder = nullptr;
    ViewLabel *ui_lab_combo_keep_folder_hierarchy = nullptr;
    ViewCombobox2 *ui_combo_keep_folder_hierarchy = nullptr;
    ViewLabel *ui_lab_spinbox_nb_folders = nullptr;
    ViewSpinBoxIntEval *ui_spin_nb_folders_keep_hierarchy = nullptr;

protected:
    explicit ViewNamingTargetFolder(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

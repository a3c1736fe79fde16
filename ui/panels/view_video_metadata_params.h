#pragma once
// The "Metadata" group of the video page: the timecode track (mode, forced drop frame,
// start timecode) and the crop-box metadata.
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_closable_params.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_text_entry.h"

class ViewVideoMetadataParams : public ViewClosableParams, public ViewTextEntryDelegate {
public:
    static std::unique_ptr<ViewVideoMetadataParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_enabled_state(bool on) override;
    void refresh_content();
    void resize_view() override;
    void reset_ui() override;
    void act_ui();
    void call_delegate_refresh_pvw();

    // The start timecode entry: a typed timecode is a change like any other.
    void ViewTextEntry_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    bool ViewTextEntry_EndEdit(uint64_t tag) override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewLabel *ui_lab_met_tc_mode = nullptr;
    ViewCombobox2 *ui_combo_met_tc_mode = nullptr;
    ViewCheckbox *ui_cb_met_tc_force_drop_frame = nullptr;
    ViewLabel *ui_lab_force_tc_start = nullptr;
    ViewEntryTimecode *ui_entry_start_tc = nullptr;
    ViewCheckbox *ui_cb_met_write_crop_box_metadata = nullptr;

protected:
    explicit ViewVideoMetadataParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};

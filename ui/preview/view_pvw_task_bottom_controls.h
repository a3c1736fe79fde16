#pragma once
// The transport bar under the preview: snapshot, set in and out, the time display, the
// four navigation buttons and the two crop toggles (snapping, alignment to 4). Every click
// becomes one call of its delegate, chosen by the button and the Shift and Option keys;
// controls disappear in a fixed order as the bar narrows.
#include <cstdint>
#include <memory>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/preview/view_editable_time_spend_total.h"
#include "ui/toolkit/view_btn_image.h"

class ViewPvwTaskBottomControlsDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewPvwTaskBottomControls_ClicSnapBtn() = 0;
    virtual void ViewPvwTaskBottomControls_ClicAlign4Btn() = 0;
    virtual void ViewPvwTaskBottomControls_ClicSnapshot() = 0;
    virtual void ViewPvwTaskBottomControls_ShowSnapshotParams() = 0;
    virtual void ViewPvwTaskBottomControls_ClicStart() = 0;
    virtual void ViewPvwTaskBottomControls_ClicGoToIn() = 0;
    virtual void ViewPvwTaskBottomControls_ClicPrevFrame() = 0;
    virtual void ViewPvwTaskBottomControls_ClicPrev10Frames() = 0;
    virtual void ViewPvwTaskBottomControls_ClicPrevSecond() = 0;
    virtual void ViewPvwTaskBottomControls_ClicNextFrame() = 0;
    virtual void ViewPvwTaskBottomControls_ClicNext10Frames() = 0;
    virtual void ViewPvwTaskBottomControls_ClicNextSecond() = 0;
    virtual void ViewPvwTaskBottomControls_ClicEnd() = 0;
    virtual void ViewPvwTaskBottomControls_ClicGoToOut() = 0;
    virtual void ViewPvwTaskBottomControls_ClicSetIn() = 0;
    virtual void ViewPvwTaskBottomControls_ClicSetOut() = 0;
    virtual void ViewPvwTaskBottomControls_ClicResetIn() = 0;
    virtual void ViewPvwTaskBottomControls_ClicResetOut() = 0;
    virtual void ViewPvwTaskBottomControls_NewTimeValue(uint32_t frame) = 0;
    virtual void ViewPvwTaskBottomControls_NewTimeValueByOffset(int64_t offset) = 0;
};

class ViewPvwTaskBottomControls : public ui::FlippedView,
                                  public ViewBtnImageDelegate,
                                  public ViewEditableTimeSpendTotalDelegate {
public:
    static std::unique_ptr<ViewPvwTaskBottomControls> init_with_frame(const ui::Rect &frame);

    bool get_snapping_mode() const { return ui_btn_snap->get_state_num() == 0; }
    bool get_align4_mode() const { return ui_btn_align_4->get_state_num() == 0; }
    void set_snapping_mode(bool on) { ui_btn_snap->set_state_num(on ? 0 : 1); }
    void set_align_4_mode(bool on) { ui_btn_align_4->set_state_num(on ? 0 : 1); }
    void resize_view();
    void act_context_menu_snapshot_params();

    void ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    bool ViewBtnImage_RightClic_with_event(uint64_t tag, const ui::Event &event) override;
    void ViewEditableTimeSpendTotal_NewTimeValue(uint32_t frame) override;
    void ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t offset) override;

    ui::Weak<ViewPvwTaskBottomControlsDelegate> delegateView;
    ViewBtnImage *ui_btn_snapshot = nullptr;
    ViewBtnImage *ui_btn_set_in_point = nullptr;
    ViewBtnImage *ui_btn_set_out_point = nullptr;
    ViewEditableTimeSpendTotal *ui_time_spend_total = nullptr;
    ViewBtnImage *ui_btn_start = nullptr;
    ViewBtnImage *ui_btn_prev_frame = nullptr;
    ViewBtnImage *ui_btn_next_frame = nullptr;
    ViewBtnImage *ui_btn_end = nullptr;
    ViewBtnImage *ui_btn_snap = nullptr;
    ViewBtnImage *ui_btn_align_4 = nullptr;

protected:
    explicit ViewPvwTaskBottomControls(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void frame_did_change(const ui::Rect &) override { resize_view(); }
};

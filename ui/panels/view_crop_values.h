#pragma once
// The numbers of one crop rectangle: four edges, origin and size, or a screen size whose
// ratio the crop keeps. Each number is a spin box that also takes an expression; a
// warning picture marks the fields that are not multiples of 4. Not flipped: rows go
// down from the top of the bounds.
#include <cstdint>
#include <memory>

#include "model/settings/crop_item.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_spinbox_eval.h"

class ViewCropValues_Delegate : public virtual ui::WeakTarget {
public:
    // A value or expression was changed by the user.
    virtual void ViewCropValues_SpinboxChange() = 0;
};

class ViewCropValues : public ui::View, public ViewSpinboxIntEvalDelegate, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewCropValues> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_enabled_state(bool on);
    // 1 origin and size, 2 edges, anything else screen ratio.
    void set_crop_mode(uint32_t mode);
    void refresh_content();
    void refresh_warn_pictos();
    static void refresh_picto_from_spinbox(View_SimpleImage *picture, const ViewSpinBoxIntEval *box);
    void edit_crop_item_from_value(CropItem &item) const;
    void set_values_from_crop_item(const CropItem &item);
    // Every box back to its default; nobody is told.
    void reset_ui();
    // 120 for edges and origin and size, 60 for screen ratio, 0 before a mode is set.
    double get_need_height() const;
    void resize_view() override;
    void act_ui();
    void ViewSpinboxIntEval_Changed_withVal(uint64_t tag, int32_t value) override;

    ui::Weak<ViewCropValues_Delegate> delegateView;
    uint32_t crop_mode = 0;
    bool is_enabled = true;
    ViewLabel *ui_lab_crop_left = nullptr;
    ViewLabel *ui_lab_crop_top = nullptr;
    ViewLabel *ui_lab_crop_right = nullptr;
    ViewLabel *ui_lab_crop_bottom = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_left = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_top = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_right = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_bottom = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_width = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_height = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_screen_width = nullptr;
    ViewSpinBoxIntEval *ui_spin_crop_screen_height = nullptr;
    View_SimpleImage *ui_pict_crop_l_warn_not_mult_4 = nullptr;
    View_SimpleImage *ui_pict_crop_t_warn_not_mult_4 = nullptr;
    View_SimpleImage *ui_pict_crop_width_warn_not_mult_4 = nullptr;
    View_SimpleImage *ui_pict_crop_height_warn_not_mult_4 = nullptr;
    View_SimpleImage *ui_pict_crop_screen_width_warn_not_mult_4 = nullptr;
    View_SimpleImage *ui_pict_crop_screen_height_warn_not_mult_4 = nullptr;

protected:
    explicit ViewCropValues(const ui::Rect &frame) : ui::View(frame) {}
};

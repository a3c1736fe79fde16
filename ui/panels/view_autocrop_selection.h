#pragma once
// The sides an automatic crop may cut: four two-state buttons around a small drawing in
// which every side that may be cut is a dark band over a white frame.
#include <cstdint>
#include <memory>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_btn_image.h"

class ViewAutocropSelectionPvw : public ui::FlippedView {
public:
    static std::unique_ptr<ViewAutocropSelectionPvw> init_with_frame(const ui::Rect &frame);
    void refresh_content();
    void setEnable_left(bool on) { enable_left = on; }
    void setEnable_top(bool on) { enable_top = on; }
    void setEnable_right(bool on) { enable_right = on; }
    void setEnable_bottom(bool on) { enable_bottom = on; }

    bool enable_left = true, enable_top = true, enable_right = true, enable_bottom = true;

protected:
    explicit ViewAutocropSelectionPvw(const ui::Rect &frame) : ui::FlippedView(frame) {}
    void draw_rect(QPainter &p, const ui::Rect &dirty) override;
};

class ViewAutocropSelection : public ui::FlippedView, public ViewBtnImageDelegate, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewAutocropSelection> init_with_frame(const ui::Rect &frame);

    void set_autocrop_left_and_mv(bool v, bool mv) { set_state_btn_for_val_and_mv(ui_btn_left, v, mv); }
    void set_autocrop_top_and_mv(bool v, bool mv) { set_state_btn_for_val_and_mv(ui_btn_top, v, mv); }
    void set_autocrop_right_and_mv(bool v, bool mv) { set_state_btn_for_val_and_mv(ui_btn_right, v, mv); }
    void set_autocrop_bottom_and_mv(bool v, bool mv) { set_state_btn_for_val_and_mv(ui_btn_bottom, v, mv); }
    bool get_autocrop_left(bool *mv) const { return get_state_btn_and_mv(ui_btn_left, mv); }
    bool get_autocrop_top(bool *mv) const { return get_state_btn_and_mv(ui_btn_top, mv); }
    bool get_autocrop_right(bool *mv) const { return get_state_btn_and_mv(ui_btn_right, mv); }
    bool get_autocrop_bottom(bool *mv) const { return get_state_btn_and_mv(ui_btn_bottom, mv); }

    void set_state_btn_for_val_and_mv(ViewBtnImage *btn, bool v, bool mv);
    // A side standing for several values answers true with *mv set.
    static bool get_state_btn_and_mv(const ViewBtnImage *btn, bool *mv);
    static void toggle_state_btn(ViewBtnImage *btn);
    void refresh_pvw();
    void set_enabled_state(bool on);
    void resize_view() override;

    void ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;
    ViewAutocropSelectionPvw *ui_pvw = nullptr;
    ViewBtnImage *ui_btn_left = nullptr;
    ViewBtnImage *ui_btn_top = nullptr;
    ViewBtnImage *ui_btn_right = nullptr;
    ViewBtnImage *ui_btn_bottom = nullptr;

protected:
    explicit ViewAutocropSelection(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

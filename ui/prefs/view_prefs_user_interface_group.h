/*
 * Declares a settings group that fills its controls from a GlobalSettings object and writes them
 * back through the overrides it gives ViewPrefsGroup. Instances come from a static factory that
 * hands ownership to the caller. The control pointers are plain and start null, so none may be
 * used until it has been assigned.
 */
#pragma once
// "User Interface": the preview's letterbox and background colours, and the interface
// switches (window memory, audio track removal, sounds, splash, task-editor preview,
// trackpad pan and zoom).
#include <memory>

#include "ui/prefs/view_prefs_group.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_params_color.h"

class ViewPrefsUserInterfaceGroup : public ViewPrefsGroup {
public:
    static std::unique_ptr<ViewPrefsUserInterfaceGroup> init_with_frame(const ui::Rect &frame);

    void set_with_settings(GlobalSettings &settings) override;
    void edit_settings(GlobalSettings &settings) override;
    void reset_ui() override;
    void resize_view() override;

    ViewLabel *ui_letterbox_pillarbox_color = nullptr;
    ViewParamsColor *ui_color_letterbox_pillarbox = nullptr;
    ViewLabel *ui_custom_bg_color = nullptr;
    ViewParamsColor *ui_color_custom_bg = nullptr;
    ViewLabel *ui_custom_checkerboard_color = nullptr;
    ViewParamsColor *ui_color_custom_checkerboard_1 = nullptr;
    // Second colour of the checkerboard pair; one label serves both controls.
    ViewParamsColor *ui_color_custom_checkerboard_2 = nullptr;
    ViewCheckbox *ui_cb_remember_windows_view_settings = nullptr;
    ViewCheckbox *ui_cb_allow_remove_audio_track = nullptr;
    ViewCheckbox *ui_cb_audio_notification = nullptr;
    ViewCheckbox *ui_cb_show_splash_screen = nullptr;
    ViewCheckbox *ui_cb_enable_edit_task_img_preview = nullptr;
    ViewCheckbox *ui_cb_allow_trackpad_pan = nullptr;
    ViewCheckbox *ui_cb_allow_trackpad_zoom = nullptr;

protected:
    // Passes the frame to the base and builds no controls, so the pointers are still null when
    // construction ends.
    explicit ViewPrefsUserInterfaceGroup(const ui::Rect &frame) : ViewPrefsGroup(frame) {}
    void create_ui();
};

/*
 * Declares a preferences panel of check boxes and a note label that plugs into the sheet through
 * the ViewPrefsGroup interface. The constructor only forwards the frame and leaves the control
 * pointers null, and it is protected, so outside code obtains a group through init_with_frame.
 */
#pragma once
// "Desktop Notifications": which render-queue events post a desktop notification.
#include <memory>

#include "ui/prefs/view_prefs_group.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_label.h"

class ViewPrefsDesktopNotifsGroup : public ViewPrefsGroup {
public:
    static std::unique_ptr<ViewPrefsDesktopNotifsGroup> init_with_frame(const ui::Rect &frame);

    void set_with_settings(GlobalSettings &settings) override;
    void edit_settings(GlobalSettings &settings) override;
    void reset_ui() override;
    void resize_view() override;

    ViewCheckbox *ui_cb_notif_desktop_end_of_rq = nullptr;
    ViewCheckbox *ui_cb_notif_desktop_end_of_task_success = nullptr;
    ViewCheckbox *ui_cb_notif_desktop_end_of_task_warning = nullptr;
    ViewCheckbox *ui_cb_notif_desktop_process_error = nullptr;
    ViewLabel *ui_lab_note_desktop_notif = nullptr;

protected:
    explicit ViewPrefsDesktopNotifsGroup(const ui::Rect &frame) : ViewPrefsGroup(frame) {}
    void create_ui();
};

#include "ui/prefs/view_prefs_desktop_notifs_group.h"

#include "ui/prefs/prefs_controls.h"

using namespace prefs_controls;

namespace {

// The boxes in row order: caption, tooltip, default, and the preference they show.
struct NotifRow {
    ViewCheckbox *ViewPrefsDesktopNotifsGroup::*member;
    const char *caption;
    const char *tooltip;
    bool default_on;
    bool GlobalSettings::*pref;
};
const NotifRow kRows[] = {
    {&ViewPrefsDesktopNotifsGroup::ui_cb_notif_desktop_end_of_rq, "End of render queue",
     "Display desktop notification, when all tasks in the renderqueue has been processed", true,
     &GlobalSettings::ui_notif_desktop_end_of_rq},
    {&ViewPrefsDesktopNotifsGroup::ui_cb_notif_desktop_end_of_task_success, "End of task",
     "Display desktop notification, when a task is finished without error", false,
     &GlobalSettings::ui_notif_desktop_end_of_task_success},
    {&ViewPrefsDesktopNotifsGroup::ui_cb_notif_desktop_end_of_task_warning, "End of task with warning",
     "Display desktop notification, when a task is finished with warning about processing", false,
     &GlobalSettings::ui_notif_desktop_end_of_task_warning},
    {&ViewPrefsDesktopNotifsGroup::ui_cb_notif_desktop_process_error, "Processing error",
     "Display desktop notification, when a task have processing error, or invalid parameters", true,
     &GlobalSettings::ui_notif_desktop_process_error},
};

}  // namespace

std::unique_ptr<ViewPrefsDesktopNotifsGroup> ViewPrefsDesktopNotifsGroup::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewPrefsDesktopNotifsGroup> g(new ViewPrefsDesktopNotifsGroup(frame));
    g->build("Desktop Notifications");
    g->content_need_height = 165;
    g->create_ui();
    return g;
}

void ViewPrefsDesktopNotifsGroup::create_ui() {
    for (const NotifRow &r : kRows) {
        ViewCheckbox *cb = add_checkbox(ui_content_view, r.caption, {0, 0, 350, 20});
        cb->set_macos_tooltip(r.tooltip);
        cb->set_checked_state(r.default_on);
        this->*r.member = cb;
    }
    ui_lab_note_desktop_notif = add_label(ui_content_view,
                                          "Check notification authorization of ZelqaHAPEncoder in the system "
                                          "preferences to be sure you can see app notifications.",
                                          {0, 0, 200, 20}, 5);
}

void ViewPrefsDesktopNotifsGroup::set_with_settings(GlobalSettings &s) {
    for (const NotifRow &r : kRows) (this->*r.member)->set_checked_state(s.*r.pref);
}

void ViewPrefsDesktopNotifsGroup::edit_settings(GlobalSettings &s) {
    for (const NotifRow &r : kRows) s.*r.pref = (this->*r.member)->is_checked();
}

void ViewPrefsDesktopNotifsGroup::reset_ui() {
    for (const NotifRow &r : kRows) (this->*r.member)->set_checked_state(r.default_on);
}

void ViewPrefsDesktopNotifsGroup::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    double y = 5;
    for (const NotifRow &r : kRows) {
        ViewCheckbox *cb = this->*r.member;
        cb->set_frame({10, y, W - 25, 25});
        cb->resize_content();
        y += 30;
    }
    ui_lab_note_desktop_notif->set_frame({10, 125, W - 25, 25});
}

// End sounds, desktop notifications, and the log viewer of a task with its export.
#include <QByteArray>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/core/log.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/services.h"
#include "platform/ui/view.h"
#include "ui/main/main_controller.h"
#include "ui/toolkit/dialog_text_scroll.h"

// ---- Sounds and notifications -----------------------------------------------------------

void MainController::play_sound_end_rq() {
    if (glob_settings->ui_audio_notif) ui::sound_player().play("ECPPLS");
}

// Used both for a task that fails to start (end_start) and for a run that ends in error. It obeys
// the same ui_audio_notif setting as the end sound.
void MainController::play_sound_err_rq() {
    if (glob_settings->ui_audio_notif) ui::sound_player().play("ERRB");
}

// ended_state_notifications calls this when a task ends with success or a warning and no other can
// still run. A last task that ends in error gets just the error notice.
void MainController::show_desktop_notif_end_of_rq() {
    if (glob_settings->ui_notif_desktop_end_of_rq)
        show_notification_with_title_and_content("End of renderqueue", "All task(s) in the renderqueue are finished.");
}

// Meant for a success with tasks still to run: the last success of the queue is announced by the
// end-of-queue notice instead.
void MainController::show_desktop_notif_end_of_task_success(const std::string &name) {
    if (glob_settings->ui_notif_desktop_end_of_task_success)
        show_notification_with_title_and_content("End of task", name + " has been processed.");
}

// Unlike a success, a warning is posted for the last task too, so that task gives two
// notifications: this one, then the end of the queue.
void MainController::show_desktop_notif_end_of_task_warning(const std::string &name) {
    if (glob_settings->ui_notif_desktop_end_of_task_warning)
        show_notification_with_title_and_content("End of task (Warning)",
                                                 name + " has been processed. Check processing warning log.");
}

void MainController::show_desktop_notif_process_error(const std::string &name) {
    if (glob_settings->ui_notif_desktop_process_error)
        show_notification_with_title_and_content("Processing error", "Failed to process " + name);
}

// Checks no setting itself: each caller above tests its own preference first, and a new caller
// must do the same.
void MainController::show_notification_with_title_and_content(const std::string &title, const std::string &body) {
    // A new identifier each time: no notification replaces an earlier one.
    ui::notifier().post("ZelqaHAPEncoderNotif_" + uuid_random_text(), title, body);
}

void MainController::request_authorisation_notif() {
    // The answer is just logged. A refusal changes no setting, so the methods above keep posting.
    ui::notifier().request_authorisation(
        [](bool granted) { zdebug("requestAuthorizationWithOptions : %d\n", granted ? 1 : 0); });
}

// ---- Log viewer ------------------------------------------------------------------------

void MainController::ViewItemInfoTask_ClicShowLogs(const std::string &uuid) {
    RqTaskRef task = rend_queue->get_task_by_uuid(uuid);
    if (!task) {
        zlog("Fail to get task : %s", uuid.c_str());
        return;
    }
    // A copy taken at opening: lines a running task adds later appear neither in the viewer nor in
    // the saved file.
    const std::vector<std::string> lines = task->get_logs_lines();
    if (lines.empty()) {
        zlog("WARNING : Show logs without log : %s", uuid.c_str());
        return;
    }
    auto dialog = DialogTextScroll::init_dialog_with_width_and_height_and_title_and_btns(500, 300, "Logs",
                                                                                        {"Close", "Save"});
    if (!dialog) return;
    dialog->set_content_text_from_array(lines);
    // "Save" holds the cancel code: Escape and the close button close the viewer.
    if (!dialog->arr_btn_dialog.empty()) dialog->set_escape_btn(dialog->arr_btn_dialog.front());
    // Built now, so the handler needs no task, which may have left the queue by then. A base name
    // "clip" gives "clip_Logs".
    const std::string name = task->get_basename_no_ext_main_file() + "_Logs";
    begin_sheet(std::move(dialog), [lines, name](MainController &self, int code) {
        if (code == ui::modal_response::ok) zlog("Clic Close");
        if (code != ui::modal_response::cancel) return;  // only "Save" saves
        ui::SavePanelOptions options;
        options.name_field = name;
        options.directory = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
        // The lines are captured by value again, since the panel may answer after the sheet's
        // handler is gone.
        ui::panel_provider().run_save_panel(options, self.main_window, [lines](int response, std::string path) {
            if (response != 1) return;
            std::string text;
            // Newlines go between lines, none after the last: "a" and "b" give "a\nb", three
            // bytes.
            for (size_t i = 0; i < lines.size(); i++) {
                if (i) text += "\n";
                text += lines[i];
            }
            // QSaveFile writes to a temporary file and replaces the target at commit, so a failed
            // save leaves an existing file as it was.
            QSaveFile f(QString::fromStdString(path));
            // The tests run in order and stop at the first failure. A short write counts as one,
            // so commit is not reached with partial text.
            if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
                !f.commit())
                zlog("Fail to write logs file : %s", f.errorString().toStdString().c_str());
        });
    });
}

// ---- Custom output paths -----------------------------------------------------------------

void MainController::ViewRq_ChangeOutFile_with_path_at_index_out(uint64_t tag, const std::string &path,
                                                                 uint64_t index_out) {
    if (refuse_edit_during_import()) return;
    RqTaskRef task = rend_queue->get_task_by_index(tag);
    // Leaves before the history is touched, so a missing task adds no undo step.
    if (!task) return;
    rend_queue->set_custom_out_path_task_for_path_at_index(tag, path, index_out);
    // The level is taken from the queue as it stands, so it must follow the path change and
    // precede the write, which stores from the history.
    add_history_level("Set output path");
    refresh_rq_and_info_with_tasks({task});
    write_xml_render_queue_from_history();
}

void MainController::ViewItemInfoTask_ChangeOutFile_with_path_at_index(const std::string &uuid,
                                                                       const std::string &path, uint64_t index_out) {
    if (refuse_edit_during_import()) return;
    RqTaskRef task = rend_queue->get_task_by_uuid(uuid);
    if (!task) return;
    // Addressed by uuid, not by row: the edit reaches the right task even if rows have moved since
    // the panel was filled.
    rend_queue->set_custom_out_path_task_from_uuid_for_path_at_index(uuid, path, index_out);
    add_history_level("Set output path");
    refresh_rq_and_info_with_tasks({task});
    // Stored at once, as from a row: a crash before the next write would lose it.
    write_xml_render_queue_from_history();
}

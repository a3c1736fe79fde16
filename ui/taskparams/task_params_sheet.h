/*
 * Adapts DialogTaskParams to the TaskDialogSheet interface: a sheet builds and owns one dialog and
 * hands the interface's calls straight on to it. install_task_params_dialog() registers a maker
 * function, and each call of that maker builds a new sheet with a dialog of its own.
 */
#pragma once
// The task-parameters dialog behind the main window's task-dialog sheet interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/main/task_dialog_sheet.h"
#include "ui/taskparams/dialog_task_params.h"

class DialogTaskParamsSheet : public TaskDialogSheet {
public:
    DialogTaskParamsSheet(uint64_t width, uint64_t height, const GlobalSettingsRef &settings)
        : dialog(DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(width, height, settings)) {}
    // The sheet keeps ownership, so this pointer is good only while the sheet lives and must not
    // be deleted by the caller.
    ui::Window *sheet_window() override { return dialog.get(); }
    void set_with_tasks(const std::vector<RqTaskRef> &tasks) override { dialog->set_with_tasks(tasks); }
    void set_source_reader(std::function<std::optional<std::string>(RqTask &, const FfStop &)> read) override {
        dialog->read_sources = std::move(read);
    }
    bool presetsHaveBeenUpdated() const override { return dialog->presetsHaveBeenUpdated; }
    void free_memory(std::function<void(const std::string &)> failed) override { dialog->free_memory(std::move(failed)); }

    std::unique_ptr<DialogTaskParams> dialog;
};

// From then on the main window opens this dialog.
inline void install_task_params_dialog() {
    set_task_dialog_sheet_maker([](uint64_t width, uint64_t height, const GlobalSettingsRef &settings) {
        return std::make_unique<DialogTaskParamsSheet>(width, height, settings);
    });
}

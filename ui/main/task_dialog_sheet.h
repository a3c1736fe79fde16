#pragma once
// The task-parameters dialog as the main window opens it: a sheet of a given size that
// edits the task copies it is given and ends with 1 on "Save", another code otherwise.
// The program installs the real dialog; until then a stub with "Save" (1) and "Cancel"
// (0) stands in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

class FfStop;

class TaskDialogSheet {
public:
    virtual ~TaskDialogSheet() = default;
    // The window begun as a sheet on the main window.
    virtual ui::Window *sheet_window() = 0;
    // The tasks shown and edited (the objects themselves).
    virtual void set_with_tasks(const std::vector<RqTaskRef> &tasks) = 0;
    // How the sources of a task shown are read again when its files change while the
    // dialog is open (on a worker, FFmpeg giving up once `stop` is set): the reason they
    // cannot be read, if any. The dialog's own way unless set.
    virtual void set_source_reader(std::function<std::optional<std::string>(RqTask &copy, const FfStop &stop)>) {}
    // True when presets were saved, deleted or imported while it was open.
    virtual bool presetsHaveBeenUpdated() const = 0;
    // Releases the preview's GPU resources at once. A snapshot asked for and not written
    // yet is still written, on a worker: the text of one that fails goes to `failed`, on
    // the main thread, to be shown where the user sees it once the dialog is gone.
    virtual void free_memory(std::function<void(const std::string &)> failed) = 0;
};

using TaskDialogSheetMaker =
    std::function<std::unique_ptr<TaskDialogSheet>(uint64_t width, uint64_t height, const GlobalSettingsRef &)>;

// The dialog of that size, from the installed maker or the stub.
std::unique_ptr<TaskDialogSheet> init_task_dialog_sheet_with_width_and_height_and_global_settings(
    uint64_t width, uint64_t height, const GlobalSettingsRef &settings);
// Installs the real dialog; an empty maker puts the stub back.
void set_task_dialog_sheet_maker(TaskDialogSheetMaker maker);

// The dialog's size in whole points. With a screen: its visible width less the window's
// side borders and its visible height less the window's title bar (a dialog with the same
// frame then fits the screen), kept at an aspect of 1.77 on large, very wide screens;
// without one, the window's content size.
ui::Size task_dialog_sheet_size(const std::optional<ui::Rect> &screen_visible_frame, double title_bar_height,
                                ui::Size content_size, double side_borders = 0);

#pragma once
// The two sheets the main window's controller opens without knowing their dialogs: the
// task-parameters dialog and the preferences. The program entry installs the real
// dialogs; until then a stand-in with "Save" (1) and "Cancel" (0) is shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "platform/ui/window.h"

class TaskParamsSheet {
public:
    virtual ~TaskParamsSheet() = default;
    // The window begun as a sheet on the main window; it ends with 1 on "Save".
    virtual ui::Window *sheet_window() = 0;
    // The tasks shown and edited (these objects themselves).
    virtual void set_with_tasks(const std::vector<RqTaskRef> &tasks) = 0;
    // True when presets were saved, deleted or imported while the sheet was open.
    virtual bool presetsHaveBeenUpdated() const = 0;
    // Releases the preview's GPU renderer.
    virtual void free_memory() = 0;
};

class PrefsSheet {
public:
    virtual ~PrefsSheet() = default;
    // The window begun as a sheet on the main window; it ends with 1 on "Save", after the
    // edits were written into the preferences object given below.
    virtual ui::Window *sheet_window() = 0;
    virtual void refresh_with_settings(const GlobalSettingsRef &settings) = 0;
};

// Width and height in whole points, and the live preferences.
using TaskParamsSheetFactory =
    std::function<std::unique_ptr<TaskParamsSheet>(uint64_t width, uint64_t height, const GlobalSettingsRef &)>;
using PrefsSheetFactory = std::function<std::unique_ptr<PrefsSheet>()>;

// Installs the dialogs; an empty function puts the stand-in back.
void set_task_params_sheet_factory(TaskParamsSheetFactory factory);
void set_prefs_sheet_factory(PrefsSheetFactory factory);

std::unique_ptr<TaskParamsSheet> make_task_params_sheet(uint64_t width, uint64_t height,
                                                        const GlobalSettingsRef &settings);
std::unique_ptr<PrefsSheet> make_prefs_sheet();

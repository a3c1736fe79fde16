#pragma once
// The preferences as the main window opens them, without knowing their dialog: a sheet
// that edits the live preferences object and ends with 1 on "Save". The program entry
// installs the real dialog; until then a stand-in with "Save" (1) and "Cancel" (0) is
// shown. (The task-parameters sheet is task_dialog_sheet.h.)
#include <functional>
#include <memory>

#include "model/settings/global_settings.h"
#include "platform/ui/window.h"

class PrefsSheet {
public:
    virtual ~PrefsSheet() = default;
    // The window begun as a sheet on the main window; it ends with 1 on "Save", after the
    // edits were written into the preferences object given below.
    virtual ui::Window *sheet_window() = 0;
    virtual void refresh_with_settings(const GlobalSettingsRef &settings) = 0;
};

using PrefsSheetFactory = std::function<std::unique_ptr<PrefsSheet>()>;

// Installs the dialog; an empty function puts the stand-in back.
void set_prefs_sheet_factory(PrefsSheetFactory factory);
std::unique_ptr<PrefsSheet> make_prefs_sheet();

#pragma once
// The preferences dialog behind the main window's preferences sheet interface.
#include <memory>

#include "ui/main/main_sheets.h"
#include "ui/prefs/dialog_prefs.h"

class DialogPrefsSheet : public PrefsSheet {
public:
    ui::Window *sheet_window() override { return dialog.get(); }
    void refresh_with_settings(const GlobalSettingsRef &settings) override { dialog->refresh_with_settings(settings); }

    std::unique_ptr<DialogPrefs> dialog = DialogPrefs::init_dialog();
};

// From then on the main window opens this dialog for its preferences.
inline void install_prefs_dialog() {
    set_prefs_sheet_factory([] { return std::make_unique<DialogPrefsSheet>(); });
}

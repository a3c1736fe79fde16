#include "ui/main/main_sheets.h"

#include "ui/toolkit/dialog_ask.h"

namespace {

// Stands in for the preferences dialog: "Save" (1) and "Cancel" (0), nothing to edit.
class StandInPrefs : public PrefsSheet {
public:
    ui::Window *sheet_window() override { return dialog_.get(); }
    void refresh_with_settings(const GlobalSettingsRef &settings) override { settings_ = settings; }

private:
    std::unique_ptr<DialogAsk> dialog_ = DialogAsk::init_dialog_with_text_and_btns("Preferences", {"Save", "Cancel"});
    GlobalSettingsRef settings_;

public:
    StandInPrefs() { dialog_->set_title("Preferences"); }
};

PrefsSheetFactory &prefs_factory() {
    // Built on the first call, so a factory can be installed even while other static objects are
    // being constructed.
    static PrefsSheetFactory f;
    return f;
}

}  // namespace

void set_prefs_sheet_factory(PrefsSheetFactory factory) { prefs_factory() = std::move(factory); }

std::unique_ptr<PrefsSheet> make_prefs_sheet() {
    if (prefs_factory()) {
        if (std::unique_ptr<PrefsSheet> s = prefs_factory()()) return s;
    }
    return std::make_unique<StandInPrefs>();
}

#include "ui/main/main_sheets.h"

#include "ui/toolkit/dialog_ask.h"

namespace {

// A question sheet with "Save" (1) and "Cancel" (0), standing in for a dialog that is
// not installed.
std::unique_ptr<DialogAsk> stand_in(const std::string &text) {
    return DialogAsk::init_dialog_with_text_and_btns(text, {"Save", "Cancel"});
}

class StandInTaskParams : public TaskParamsSheet {
public:
    ui::Window *sheet_window() override { return dialog_.get(); }
    void set_with_tasks(const std::vector<RqTaskRef> &tasks) override { tasks_ = tasks; }
    bool presetsHaveBeenUpdated() const override { return false; }
    void free_memory() override {}

private:
    std::unique_ptr<DialogAsk> dialog_ = stand_in("Task parameters");
    std::vector<RqTaskRef> tasks_;
};

class StandInPrefs : public PrefsSheet {
public:
    ui::Window *sheet_window() override { return dialog_.get(); }
    void refresh_with_settings(const GlobalSettingsRef &settings) override { settings_ = settings; }

private:
    std::unique_ptr<DialogAsk> dialog_ = stand_in("Preferences");
    GlobalSettingsRef settings_;
};

TaskParamsSheetFactory &task_params_factory() {
    static TaskParamsSheetFactory f;
    return f;
}

PrefsSheetFactory &prefs_factory() {
    static PrefsSheetFactory f;
    return f;
}

}  // namespace

void set_task_params_sheet_factory(TaskParamsSheetFactory factory) { task_params_factory() = std::move(factory); }
void set_prefs_sheet_factory(PrefsSheetFactory factory) { prefs_factory() = std::move(factory); }

std::unique_ptr<TaskParamsSheet> make_task_params_sheet(uint64_t width, uint64_t height,
                                                        const GlobalSettingsRef &settings) {
    if (task_params_factory()) {
        if (std::unique_ptr<TaskParamsSheet> s = task_params_factory()(width, height, settings)) return s;
    }
    return std::make_unique<StandInTaskParams>();
}

std::unique_ptr<PrefsSheet> make_prefs_sheet() {
    if (prefs_factory()) {
        if (std::unique_ptr<PrefsSheet> s = prefs_factory()()) return s;
    }
    return std::make_unique<StandInPrefs>();
}

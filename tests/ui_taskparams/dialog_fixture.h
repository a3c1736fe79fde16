#pragma once
// The task-parameters dialog shown as a sheet on copies of real tasks, and a choice made in
// a list's popup.
#include <functional>
#include <memory>
#include <vector>

#include "ui/taskparams/dialog_task_params.h"
#include "ui_main/queue_fixture.h"

class DialogTest : public QueueUiTest {
protected:
    ui::Window *parent = nullptr;
    std::unique_ptr<DialogTaskParams> dialog;
    std::vector<int> codes;

    void SetUp() override {
        QueueUiTest::SetUp();
        parent = make_window({0, 0, 1400, 900});
    }
    void TearDown() override {
        if (dialog && dialog->sheet_parent()) parent->end_sheet(dialog.get(), 0);
        dialog.reset();
        QueueUiTest::TearDown();
    }
    // Tasks of `source` with these setting changes, edited by the dialog shown as a sheet.
    std::vector<RqTaskRef> open(std::vector<std::function<void(Setting &)>> changes,
                                const std::string &source = "clip.mov") {
        std::vector<RqTaskRef> tasks;
        for (auto &change : changes) {
            RqTaskRef t = make_task(source);
            SettingRef s = t->setting->mutableCopyWithZone();
            change(*s);
            t->set_new_setting(*s);
            tasks.push_back(t);
        }
        open_tasks(tasks);
        return tasks;
    }
    void open_tasks(const std::vector<RqTaskRef> &tasks) {
        dialog = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1200, 800, settings_);
        parent->begin_sheet(dialog.get(), [this](int code) { codes.push_back(code); });
        dialog->set_with_tasks(tasks);
        drain();
    }
    void choose(ViewCombobox2 *combo, int64_t position) { choose_in(dialog.get(), combo, position); }
    void choose_in(DialogTaskParams *d, ViewCombobox2 *combo, int64_t position) {
        uitest::choose_in_popup(d, combo, position);
    }
    void save() {
        dialog->close_dialog_ok();
        drain();
    }
};

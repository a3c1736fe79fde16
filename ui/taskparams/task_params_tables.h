#pragma once
// The dialog's tables: how each setting travels between the edited tasks and its control
// (rows numbered in the order the controls are filled), the result texts shown after the
// tasks recomputed their outputs, and what each choice list does when a choice is made.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"

class DialogTaskParams;
class ViewCombobox2;

namespace task_params {

struct SettingRow {
    int number;
    // Tasks to control.
    std::function<void(DialogTaskParams &)> show;
    // Control to tasks; none for a row that is only shown.
    std::function<void(DialogTaskParams &)> read;
};
// In the order the controls are filled.
const std::vector<SettingRow> &setting_rows();
// The row numbers in the order the controls are read back (rows not in the table are
// passed over).
const std::vector<int> &read_order();
const SettingRow *setting_row(int number);

// What the result texts are made of: one task, or several with what they share.
struct ResultSource {
    bool single = false;
    RqTaskRef first;
};
struct ResultText {
    const char *receiver;
    std::function<void(DialogTaskParams &, const ResultSource &)> send;
};
// In the order the receivers are sent their texts.
const std::vector<ResultText> &result_texts();

// After the cycle: the tasks are written back and recomputed (and the bar shows no preset
// unless `keeps_preset`), or nothing more.
enum class After { CycleNoPreset, Cycle, Nothing };
struct ChoiceList {
    uint64_t tag;
    // The list, reached from the dialog.
    std::function<ViewCombobox2 *(DialogTaskParams &)> combo;
    // The chosen position goes to the control; none: the list's own set_value.
    std::function<void(DialogTaskParams &, int64_t)> choose;
    // Run before the cycle; none: nothing.
    std::function<void(DialogTaskParams &)> first;
    After after;
};
const std::vector<ChoiceList> &choice_lists();
const ChoiceList *choice_list(uint64_t tag);

// The parts that belong to the naming groups (task_params_naming.cpp), merged into the
// tables above.
const std::vector<SettingRow> &naming_setting_rows();
const std::vector<ResultText> &naming_result_texts_first();
const std::vector<ResultText> &naming_result_texts_last();
const std::vector<ChoiceList> &naming_choice_lists();

}  // namespace task_params

#include "engine/program_entry.h"
#include "ui/main/main_window.h"
#include "ui/taskparams/prefs_sheet.h"
#include "ui/taskparams/task_params_sheet.h"

namespace {

// The window with the real dialogs behind the main window's sheets.
int run_window(int argc, char **argv) {
    install_task_params_dialog();
    install_prefs_dialog();
    return run_main_application(argc, argv);
}

}  // namespace

int main(int argc, char **argv) { return program_main(argc, argv, run_window); }

#include "engine/program_entry.h"
#include "platform/ui/application.h"
#include "ui/main/main_window.h"
#include "ui/taskparams/prefs_sheet.h"
#include "ui/taskparams/task_params_sheet.h"

namespace {

// The windowed program: the main window with the real dialogs behind its sheets, and the
// console jobs as well. The program users start is main.cpp's, which runs the console
// jobs without the interface's libraries and hands the window over to this one.

// The window with the real dialogs behind the main window's sheets.
int run_window(int argc, char **argv) {
    install_task_params_dialog();
    install_prefs_dialog();
    // A display named that does not answer (a stale SSH one): the program's line, not Qt's abort.
    ui::Application::set_no_platform_handler(exit_without_display);
    return run_main_application(argc, argv);
}

}  // namespace

int main(int argc, char **argv) { return program_main(argc, argv, run_window); }

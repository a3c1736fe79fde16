#pragma once
// The main window in code: the window, its menus, its controller and the controller's
// start-up; and the windowed application run by the program when it has no console job.
#include <memory>

#include "platform/ui/window.h"
#include "ui/main/main_controller.h"

struct MainWindow {
    // Declared first: the controller goes before the window that holds its views.
    std::unique_ptr<ui::Window> window;
    std::shared_ptr<MainController> controller;
    // The menu commands are in the window's menu bar (Command is Ctrl); the controller
    // keeps the items it drives as outlets.
    ui::MenuItem *menu_about = nullptr;
    ui::MenuItem *menu_prefs = nullptr;
    ui::MenuItem *menu_quit = nullptr;
};

// Builds the window, its menus and its controller (tasks from `factory`, by default the
// real engine), runs the controller's start-up and shows the window.
std::unique_ptr<MainWindow> build_main_window(ProcessTaskFactory factory = {});

// The windowed application: the desktop back ends, the main window, the event loop until
// the application ends. Returns the exit status.
int run_main_application(int argc, char **argv);

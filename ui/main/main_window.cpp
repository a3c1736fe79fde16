/*
 * Builds the main window with its menu bar and controller, and runs the application around them.
 * The closure given to the event loop installs the desktop services first, then calls
 * build_main_window, so the controller's start-up can already use them. Menu commands reach the
 * controller through weak pointers, and the controller receives the items it drives. When the loop
 * ends, the window, the delegate and the queued background work are let go in that order.
 */
#include "ui/main/main_window.h"

#include "platform/core/dispatch.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/menu.h"
#include "platform/ui/services.h"
#include "ui/main/zelqa_application.h"

namespace {

// The main menu: an item per command, each calling the controller.
void fill_main_menu(MainWindow &mw) {
    // The window's menu bar keeps these closures. A strong pointer in them would hold the
    // controller until the menu bar goes, and so undo the order in which MainWindow destroys its
    // members.
    std::weak_ptr<MainController> weak = mw.controller;
    auto call = [weak](void (MainController::*m)()) {
        return [weak, m] {
            // The locked pointer keeps the controller alive for the whole command; once the
            // controller is gone, choosing the item does nothing.
            if (std::shared_ptr<MainController> c = weak.lock()) ((*c).*m)();
        };
    };
    using ui::modifier::command;
    using ui::modifier::shift;
    MainController &c = *mw.controller;
    auto bar = std::make_unique<ui::MenuBar>();

    ui::Menu *app = bar->add_menu("Zelqa HAP Encoder");
    mw.menu_about = app->add_item("About Zelqa HAP Encoder", call(&MainController::act_menu_about));
    app->add_separator();
    mw.menu_prefs = app->add_item("Preferences...", call(&MainController::act_menu_prefs), ",");
    app->add_separator();
    mw.menu_quit = app->add_item("Quit Zelqa HAP Encoder", call(&MainController::act_menu_quit), "q");
    mw.menu_quit->set_application_wide(true);

    ui::Menu *file = bar->add_menu("File");
    c.menu_import = file->add_item("Import...", call(&MainController::act_menu_import), "o");

    ui::Menu *edit = bar->add_menu("Edit");
    c.menu_undo = edit->add_item("Undo", call(&MainController::act_menu_undo), "z");
    // Shares "z" with Undo, so the modifiers must be spelled out here; Undo relies on the default
    // ones of add_item.
    c.menu_redo = edit->add_item("Redo", call(&MainController::act_menu_redo), "z", command | shift);
    edit->add_separator();
    c.menu_select_all = edit->add_item("Select all", call(&MainController::act_menu_select_all), "a");
    c.menu_deselect_all =
        edit->add_item("Deselect all", call(&MainController::act_menu_deselect_all), "a", command | shift);
    edit->add_separator();
    c.menu_duplicate = edit->add_item("Duplicate", call(&MainController::act_menu_duplicate), "d");
    c.menu_move_to_top = edit->add_item("Move to top", call(&MainController::act_menu_move_to_top));
    c.menu_move_to_bottom = edit->add_item("Move to bottom", call(&MainController::act_menu_move_to_bottom));
    edit->add_separator();
    c.menu_reset_status = edit->add_item("Reset status", call(&MainController::act_menu_reset_status), "r");
    c.menu_cancel = edit->add_item("Cancel", call(&MainController::act_menu_cancel));
    // The 0 asks for no modifier at all: the bare key deletes, and Backspace is added as a second
    // key for the same item.
    c.menu_delete = edit->add_item("Delete", call(&MainController::act_menu_delete), "Del", 0);
    c.menu_delete->add_key_equivalent("Backspace");

    ui::Menu *help = bar->add_menu("Help");
    help->add_item("Command Line Help", call(&MainController::act_menu_command_line_help));

    mw.window->set_menu_bar(std::move(bar));
}

}  // namespace

std::unique_ptr<MainWindow> build_main_window(ProcessTaskFactory factory) {
    auto mw = std::make_unique<MainWindow>();
    mw->window = std::make_unique<ui::Window>(ui::Rect{100, 100, 1280, 800}, "Zelqa HAP Encoder");
    mw->controller = MainController::create(mw->window.get(), std::move(factory));
    // The menus are filled before awakeFromNib, so the controller's start-up finds its menu items
    // already set.
    fill_main_menu(*mw);
    mw->controller->awakeFromNib();
    mw->window->make_key_and_order_front();
    return mw;
}

int run_main_application(int argc, char **argv) {
    // Before Qt's start-up, the longest part of the launch: a SIGTERM from here on quits
    // with the files written.
    ui::Application::catch_sigterm();
    ui::Application::prepare_platform();
    // QApplication takes argc by reference and needs it for its whole life. This copy is declared
    // before app, so it outlives it.
    int qt_argc = argc;
    ZelqaApplication app(qt_argc, argv);
    AppDelegate delegate;
    app.set_delegate(&delegate);
    // Declared outside the closure so that the window lasts as long as the event loop, not just
    // the start-up call.
    std::unique_ptr<MainWindow> main;
    const int status = app.run([&main] {
        ui::set_workspace(std::make_shared<ui::DesktopWorkspace>());
        ui::set_panel_provider(std::make_shared<ui::FileDialogPanels>());
        ui::set_notifier(std::make_shared<ui::DesktopNotifier>());
        ui::set_sound_player(std::make_shared<ui::CanberraSoundPlayer>());
        main = build_main_window();
    });
    // Destroyed by hand while app still exists; the controller goes with it unless something else
    // still holds it.
    main.reset();
    // The delegate is declared after app and so dies before it; clearing the pointer keeps app
    // from holding a dangling one.
    app.set_delegate(nullptr);
    // The files are written: the work still queued (the reads of a long queue's sources) is
    // dropped, and the program ends once the closures running have.
    dispatch_global_end();
    return status;
}

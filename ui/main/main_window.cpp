#include "ui/main/main_window.h"

#include <QKeySequence>

#include "platform/ui/application.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/services.h"
#include "ui/main/zelqa_application.h"

namespace {

QAction *add_command(MainWindow &mw, const char *title, const QKeySequence &keys, std::function<void()> action) {
    auto a = std::make_unique<QAction>(QString::fromUtf8(title));
    if (!keys.isEmpty()) a->setShortcut(keys);
    a->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(a.get(), &QAction::triggered, [action = std::move(action)] { action(); });
    mw.window->addAction(a.get());
    QAction *raw = a.get();
    mw.actions.push_back(std::move(a));
    return raw;
}

// The main menu's commands, each calling the controller.
void fill_main_menu(MainWindow &mw) {
    std::weak_ptr<MainController> weak = mw.controller;
    auto call = [weak](void (MainController::*m)()) {
        return [weak, m] {
            if (std::shared_ptr<MainController> c = weak.lock()) ((*c).*m)();
        };
    };
    mw.menu_about = add_command(mw, "About Zelqa HAP Encoder", {}, call(&MainController::act_menu_about));
    mw.menu_prefs = add_command(mw, "Preferences...", QKeySequence(Qt::CTRL | Qt::Key_Comma),
                                call(&MainController::act_menu_prefs));
    mw.menu_quit = add_command(mw, "Quit Zelqa HAP Encoder", QKeySequence(Qt::CTRL | Qt::Key_Q),
                               call(&MainController::act_menu_quit));
}

}  // namespace

std::unique_ptr<MainWindow> build_main_window(ProcessTaskFactory factory) {
    auto mw = std::make_unique<MainWindow>();
    mw->window = std::make_unique<ui::Window>(ui::Rect{100, 100, 1280, 800}, "Zelqa HAP Encoder");
    mw->controller = MainController::create(mw->window.get(), std::move(factory));
    fill_main_menu(*mw);
    mw->controller->awakeFromNib();
    mw->window->make_key_and_order_front();
    return mw;
}

int run_main_application(int argc, char **argv) {
    ui::Application::prepare_platform();
    int qt_argc = argc;
    ZelqaApplication app(qt_argc, argv);
    AppDelegate delegate;
    app.set_delegate(&delegate);
    ui::set_workspace(std::make_shared<ui::DesktopWorkspace>());
    ui::set_panel_provider(std::make_shared<ui::FileDialogPanels>());
    ui::set_notifier(std::make_shared<ui::DesktopNotifier>());
    ui::set_sound_player(std::make_shared<ui::CanberraSoundPlayer>());
    std::unique_ptr<MainWindow> main = build_main_window();
    app.finish_launching();
    const int status = QApplication::exec();
    main.reset();
    app.set_delegate(nullptr);
    return status;
}

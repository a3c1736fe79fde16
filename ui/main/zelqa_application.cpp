#include "ui/main/zelqa_application.h"

#include <QKeyEvent>

#include "platform/core/notification_center.h"
#include "platform/ui/event.h"
#include "platform/ui/window.h"

ZelqaApplication::ZelqaApplication(int &argc, char **argv) : ui::Application(argc, argv) {}

bool ZelqaApplication::notify(QObject *receiver, QEvent *e) {
    bool is_key = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
    if (!is_key || !receiver->isWindowType()) return ui::Application::notify(receiver, e);
    // Qt may delete the event's window while dispatching: keep what the post needs.
    auto *k = static_cast<QKeyEvent *>(e);
    ui::Window *win = nullptr;
    for (ui::Window *w : ui::Window::all_windows())
        if (w->windowHandle() == receiver) win = w;
    ui::Event ev = ui::event_from_qt_key(*k, win);
    bool skip = ui::is_modifier_key(k->key()) || (e->type() == QEvent::KeyRelease && k->isAutoRepeat());
    bool r = ui::Application::notify(receiver, e);
    if (!skip) NotificationCenter::default_center().post(ev.type == ui::EventType::KeyDown ? "KeyPressZ" : "KeyUpZ", ev);
    return r;
}

void AppDelegate::application_did_finish_launching() { NotificationCenter::default_center().post("appFinishStart"); }

void AppDelegate::application_will_terminate() { NotificationCenter::default_center().post("appWillTerminate"); }

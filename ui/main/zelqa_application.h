#pragma once
// The application object and its delegate: launching, termination and every key event
// become notifications on the default notification centre.
//
//   "appFinishStart"    once, when launching has finished (no object)
//   "appWillTerminate"  once, before the application ends (no object)
//   "KeyPressZ"/"KeyUpZ" after each key event has been dispatched (object: ui::Event)
#include <QWindow>

#include "platform/ui/application.h"

class ZelqaApplication : public ui::Application {
public:
    ZelqaApplication(int &argc, char **argv);
    // Dispatches, then posts "KeyPressZ" or "KeyUpZ" for key events sent to a window.
    // The key reaches the focused view first (also when it consumes it). Modifier keys
    // alone and auto-repeat releases post nothing, as flags-changed events do not.
    bool notify(QObject *receiver, QEvent *e) override;
};

class AppDelegate : public ui::ApplicationDelegate {
public:
    void application_did_finish_launching() override;
    void application_will_terminate() override;
    // Kept for the main window; no code reads it.
    QWidget *window = nullptr;
};

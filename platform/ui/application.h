#pragma once
// The application: a QApplication that serves the main queue from Qt's event loop,
// keeps the current event, and ends once.
//
// Termination runs the delegate's application_will_terminate exactly once, whichever
// way it comes: terminate() (the Quit menu), Qt's aboutToQuit, the session manager's
// commitDataRequest, or SIGTERM.
//
// The program's life is run(launch): while `launch` builds the windows, a termination
// is held (a window's showing may run an event pass, so a SIGTERM can be served in the
// middle of the start-up); it takes effect once launching is over, in place of the
// event loop.
#include <QApplication>
#include <functional>
#include <memory>

namespace ui {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void application_did_finish_launching() {}
    virtual void application_will_terminate() {}
};

class Application : public QApplication {
public:
    // Call before the constructor: shared OpenGL contexts and a 3.3 core default
    // surface format, as the preview needs.
    static void prepare_platform();
    // Qt's own diagnostics go to the program's log (printed only when debugging); a fatal
    // one is still printed. prepare_platform installs it.
    static void route_qt_messages_to_log();
    // From here on a SIGTERM is kept for the application, which quits on it once it
    // exists. Also unblocks SIGTERM: the program that starts this one blocks it across
    // the exec. The constructor calls it too; call it first to cover the construction.
    static void catch_sigterm();
    // Run instead of Qt's abort when the constructor finds no platform to start; it ends
    // the process. `reason` is "" when the display named does not answer, else Qt's words
    // on one line, without a closing period (the platform plugin could not be loaded).
    static void set_no_platform_handler(void (*handler)(const char *reason));

    Application(int &argc, char **argv);
    ~Application() override;
    static Application *shared();

    // The delegate is not owned. Setting one resets the "already terminated" state.
    void set_delegate(ApplicationDelegate *d);
    ApplicationDelegate *delegate() const { return delegate_; }

    // Runs `launch`, tells the delegate that launching has finished, then runs the event
    // loop until the application ends; a termination asked for while launching ends it
    // there instead, without the loop. Returns the exit status.
    int run(const std::function<void()> &launch);
    // Tells the delegate that launching has finished.
    void finish_launching();
    // The delegate's will-terminate (once), then the event loops end (nested ones too).
    // While run() launches it is held instead; a nested event loop running then ends.
    void terminate();
    bool is_terminating() const { return terminated_; }

    // True while an input event is being dispatched.
    bool is_dispatching_event() const { return dispatch_depth_ > 0; }

    bool notify(QObject *receiver, QEvent *e) override;

    // Serves the main queue now (also arms a Qt timer for its next timer).
    void pump_main_queue();

private:
    void will_terminate_once();
    // True when the termination is held for the end of launching.
    bool hold_termination();

    ApplicationDelegate *delegate_ = nullptr;
    bool terminated_ = false;
    bool launching_ = false;
    bool termination_held_ = false;
    int dispatch_depth_ = 0;
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace ui

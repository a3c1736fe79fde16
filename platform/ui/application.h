#pragma once
// The application: a QApplication that serves the main queue from Qt's event loop,
// keeps the current event, and ends once.
//
// Termination runs the delegate's application_will_terminate exactly once, whichever
// way it comes: terminate() (the Quit menu), Qt's aboutToQuit, the session manager's
// commitDataRequest, or SIGTERM.
#include <QApplication>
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

    Application(int &argc, char **argv);
    ~Application() override;
    static Application *shared();

    // The delegate is not owned. Setting one resets the "already terminated" state.
    void set_delegate(ApplicationDelegate *d);
    ApplicationDelegate *delegate() const { return delegate_; }

    // Tells the delegate that launching has finished.
    void finish_launching();
    // The delegate's will-terminate (once), then the event loop ends.
    void terminate();
    bool is_terminating() const { return terminated_; }

    // True while an input event is being dispatched.
    bool is_dispatching_event() const { return dispatch_depth_ > 0; }

    bool notify(QObject *receiver, QEvent *e) override;

    // Serves the main queue now (also arms a Qt timer for its next timer).
    void pump_main_queue();

private:
    void will_terminate_once();
    void install_sigterm_handler();

    ApplicationDelegate *delegate_ = nullptr;
    bool terminated_ = false;
    int dispatch_depth_ = 0;
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace ui

#include "platform/ui/application.h"

#include <QKeyEvent>
#include <QPalette>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/ui/color_panel.h"
#include "platform/ui/event.h"
#include "platform/ui/window.h"

namespace ui {

namespace {
// SIGTERM writes a byte here ([0]); the application reads it ([1]) from its event loop.
int g_sigterm_fds[2] = {-1, -1};
void on_sigterm(int) {
    char c = 1;
    ssize_t r = write(g_sigterm_fds[0], &c, 1);  // non-blocking: a full pipe has a byte already
    (void)r;
}

bool is_input_event(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}
}  // namespace

struct Application::Private {
    QTimer timer;
    // The key being matched against the shortcuts was offered to an unblocked window.
    bool key_offered_to_window = false;
    std::atomic<bool> pump_posted{false};
    QSocketNotifier *sigterm_notifier = nullptr;
};

static void (*g_no_platform_handler)(const char *reason) = nullptr;

// What Qt said while no platform had started: which plugins could not be found or loaded,
// and whether the display named did not answer.
struct PlatformFailure {
    std::string plugins;  // Qt's sentences, one line, "; " between them
    int sentences = 0;
    bool display_unanswered = false;
};
static PlatformFailure g_platform_failure;

// The first line of a message of Qt, trimmed, without its closing period.
static std::string first_sentence(const QString &message) {
    QString line = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.endsWith(QLatin1Char('.'))) line.chop(1);
    std::string out = line.toLocal8Bit().toStdString();
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

static void note_platform_message(const char *category, const QString &message) {
    if (!category || !QGuiApplication::platformName().isEmpty()) return;
    PlatformFailure &f = g_platform_failure;
    if (strcmp(category, "qt.qpa.xcb") == 0 && message.startsWith(QLatin1String("could not connect to display")))
        f.display_unanswered = true;
    if (strcmp(category, "qt.qpa.plugin") != 0 || f.sentences >= 4) return;
    const std::string s = first_sentence(message);
    if (s.empty()) return;
    f.plugins += (f.plugins.empty() ? "" : "; ") + s;
    ++f.sentences;
}

// A missing XDG_RUNTIME_DIR, a font or theme Qt could not find: for whoever debugs.
static void qt_message_to_log(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QByteArray text = message.toLocal8Bit();
    if (type == QtFatalMsg) {
        // No platform could start: Qt's reasons were the messages before. A display that
        // does not answer needs none; a plugin that cannot load (a library it needs missing
        // or broken) is named, or else the first line of Qt's own text.
        if (g_no_platform_handler && QGuiApplication::platformName().isEmpty()) {
            const PlatformFailure &f = g_platform_failure;
            const std::string reason = f.display_unanswered ? std::string()
                                       : f.plugins.empty()  ? first_sentence(message)
                                                            : f.plugins;
            g_no_platform_handler(reason.c_str());
        }
        fprintf(stderr, "%s\n", text.constData());
        return;
    }
    note_platform_message(context.category, message);
    zlog("Qt : %s", text.constData());
}

void Application::route_qt_messages_to_log() { qInstallMessageHandler(qt_message_to_log); }

void Application::set_no_platform_handler(void (*handler)(const char *reason)) { g_no_platform_handler = handler; }

void Application::prepare_platform() {
    route_qt_messages_to_log();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat fmt;
    fmt.setVersion(3, 3);
    fmt.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(fmt);
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv), d_(std::make_unique<Private>()) {
    main_queue::bind_to_current_thread();
    setStyle(QStyleFactory::create("Fusion"));
    // One dark look whatever the desktop's theme.
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(6, 11, 14));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Base, QColor(35, 45, 54));
    pal.setColor(QPalette::AlternateBase, QColor(15, 28, 36));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Button, QColor(35, 45, 54));
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(69, 88, 106));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(50, 64, 77));
    pal.setColor(QPalette::ToolTipText, Qt::white);
    pal.setColor(QPalette::Link, QColor(106, 186, 253));
    // Disabled texts are dimmed (menu items, fields, Qt's dialogs), with no light
    // etching under them, which reads as bold.
    const QColor dimmed(118, 126, 133);
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText,
                                  QPalette::ToolTipText, QPalette::BrightText})
        pal.setColor(QPalette::Disabled, r, dimmed);
    pal.setColor(QPalette::Disabled, QPalette::Light, QColor(6, 11, 14));
    pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(35, 45, 54));
    pal.setColor(QPalette::Disabled, QPalette::Link, QColor(70, 110, 145));
    setPalette(pal);

    d_->timer.setSingleShot(true);
    QObject::connect(&d_->timer, &QTimer::timeout, this, [this] { pump_main_queue(); });
    main_queue::set_wakeup_hook([this] {
        if (!d_->pump_posted.exchange(true))
            QMetaObject::invokeMethod(this, [this] { pump_main_queue(); }, Qt::QueuedConnection);
    });
    QObject::connect(this, &QCoreApplication::aboutToQuit, this, [this] { will_terminate_once(); });
    QObject::connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        if (!hold_termination()) will_terminate_once();
    });
    catch_sigterm();
    if (g_sigterm_fds[1] >= 0) {
        // A byte already there (a SIGTERM during the construction) is read at the first pass.
        d_->sigterm_notifier = new QSocketNotifier(g_sigterm_fds[1], QSocketNotifier::Read, this);
        QObject::connect(d_->sigterm_notifier, &QSocketNotifier::activated, this, [this] {
            char c;
            ssize_t r = read(g_sigterm_fds[1], &c, 1);
            (void)r;
            terminate();
        });
    }
    pump_main_queue();
}

Application::~Application() {
    ColorPanel::destroy_shared();  // a window: goes while the application still stands
    main_queue::set_wakeup_hook(nullptr);
    if (g_sigterm_fds[0] >= 0) {
        signal(SIGTERM, SIG_DFL);
        close(g_sigterm_fds[0]);
        close(g_sigterm_fds[1]);
        g_sigterm_fds[0] = g_sigterm_fds[1] = -1;
    }
}

Application *Application::shared() { return dynamic_cast<Application *>(QCoreApplication::instance()); }

void Application::catch_sigterm() {
    if (g_sigterm_fds[0] >= 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sigterm_fds) != 0) return;
    fcntl(g_sigterm_fds[0], F_SETFL, fcntl(g_sigterm_fds[0], F_GETFL) | O_NONBLOCK);
    struct sigaction sa = {};
    sa.sa_handler = on_sigterm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    // One sent while it was blocked arrives now, into the pipe.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

void Application::set_delegate(ApplicationDelegate *d) {
    delegate_ = d;
    terminated_ = false;
}

int Application::run(const std::function<void()> &launch) {
    termination_held_ = false;
    launching_ = true;
    if (launch) launch();
    finish_launching();
    launching_ = false;
    if (termination_held_) {
        // In place of the event loop, which would drop it: exit() ends only running loops.
        will_terminate_once();
        return 0;
    }
    return QApplication::exec();
}

void Application::finish_launching() {
    if (delegate_) delegate_->application_did_finish_launching();
}

void Application::will_terminate_once() {
    if (terminated_) return;
    terminated_ = true;
    if (delegate_) delegate_->application_will_terminate();
}

bool Application::hold_termination() {
    if (!launching_) return false;
    // The end-of-life needs the whole start-up: its observers may not be there yet.
    termination_held_ = true;
    return true;
}

void Application::terminate() {
    if (!hold_termination()) will_terminate_once();
    // Ends every running loop, nested ones included. With none running it would only
    // stop the next nested one from running; the event loop itself would drop it.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

bool Application::notify(QObject *receiver, QEvent *e) {
    // A key typed at a window a sheet blocks reaches no view, but Qt still matches it
    // against the shortcuts, and the application-wide ones (Quit) are held by the sheet
    // too: the key would run its command from the blocked window. Qt first offers each
    // key to its window (the shortcut-override check), except to a blocked window: a
    // shortcut that comes with no such offer was typed at a blocked window.
    if (e->type() == QEvent::ShortcutOverride && receiver->isWindowType()) {
        d_->key_offered_to_window = !Window::window_blocking(static_cast<QWindow *>(receiver));
    } else if (e->type() == QEvent::Shortcut) {
        const bool offered = d_->key_offered_to_window;
        d_->key_offered_to_window = false;
        if (!offered) return true;
    } else if (e->type() == QEvent::KeyPress && receiver->isWindowType()) {
        d_->key_offered_to_window = false;  // the press ran no shortcut
    }
    if (!is_input_event(e->type())) return QApplication::notify(receiver, e);
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && receiver->isWindowType()) {
        Window *win = nullptr;
        for (Window *w : Window::all_windows())
            if (w->windowHandle() == receiver) win = w;
        set_current_event(event_from_qt_key(*static_cast<QKeyEvent *>(e), win));
    }
    dispatch_depth_++;
    bool r = QApplication::notify(receiver, e);
    dispatch_depth_--;
    return r;
}

void Application::pump_main_queue() {
    d_->pump_posted = false;
    main_queue::run_pending();
    if (main_queue::clock_is_replaced()) return;  // tests move time themselves
    double s = main_queue::seconds_to_next_timer();
    if (s < 0) {
        d_->timer.stop();
        return;
    }
    d_->timer.start(int(std::ceil(s * 1000)));
}

}  // namespace ui

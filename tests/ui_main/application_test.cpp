#include <gtest/gtest.h>

#include <QEventLoop>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/settings/global_settings.h"
#include "platform/core/notification_center.h"
#include "platform/ui/text_field.h"
#include "testutil/testutil.h"
#include "ui/main/main_window.h"
#include "ui/main/zelqa_application.h"
#include "uitest/uitest.h"

// These tests need the application class with the key hook.
static uitest::ApplicationFactory g_factory([](int &argc, char **argv) { return new ZelqaApplication(argc, argv); });

namespace {

// Records the application notifications; key notifications with the key code, the
// characters and what the focused field held at that moment.
class AppRecorder {
public:
    explicit AppRecorder(ui::TextField *field = nullptr) : field_(field) {
        auto &c = NotificationCenter::default_center();
        for (const char *name : {"appFinishStart", "appWillTerminate"})
            c.add_observer(name, this, [this](const Notification &n) { got.push_back(n.name); });
        for (const char *name : {"KeyPressZ", "KeyUpZ"})
            c.add_observer(name, this, [this](const Notification &n) {
                const ui::Event *e = n.object_as<ui::Event>();
                std::string s = n.name;
                if (e) s += " " + std::to_string(e->key_code) + " '" + e->characters + "'" + (e->is_a_repeat ? " repeat" : "");
                if (field_) s += " field=" + field_->string_value();
                got.push_back(s);
            });
    }
    ~AppRecorder() { NotificationCenter::default_center().remove_observers(this); }
    std::vector<std::string> got;

private:
    ui::TextField *field_;
};

}  // namespace

class Application : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        ui::Application::shared()->set_delegate(&delegate_);
    }
    void TearDown() override {
        ui::Application::shared()->set_delegate(nullptr);
        uitest::UiTest::TearDown();
    }
    AppDelegate delegate_;
};

TEST_F(Application, KeyPressZFollowsAKeyTypedIntoAFocusedField) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    auto *field = w->content_view()->add_subview(std::make_unique<ui::TextField>(ui::Rect{10, 10, 200, 24}, ""));
    w->make_first_responder(field);
    drain();
    AppRecorder rec(field);
    key_click(w, Qt::Key_J, uitest::kNone, "j");
    // The field had the character before the observers heard of the key.
    EXPECT_EQ(rec.got, (std::vector<std::string>{"KeyPressZ 38 'j' field=j", "KeyUpZ 38 'j' field=j"}));
}

TEST_F(Application, ModifierKeysAloneAndRepeatReleasesPostNothing) {
    ui::Window *w = make_window({0, 0, 300, 200}, true);
    AppRecorder rec;
    key_click(w, Qt::Key_Shift, uitest::kShift);
    key_click(w, Qt::Key_Control, uitest::kCommand);
    // Held L: every repeated key-down posts, the repeats' releases do not.
    QWindow *qw = w->windowHandle();
    QTest::sendKeyEvent(QTest::Press, qw, Qt::Key_L, QString("l"), Qt::NoModifier);
    for (int i = 0; i < 2; i++) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_L, Qt::NoModifier, "l", true);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, "l", true);
        QCoreApplication::sendEvent(qw, &release);
        QCoreApplication::sendEvent(qw, &press);
    }
    QTest::sendKeyEvent(QTest::Release, qw, Qt::Key_L, QString("l"), Qt::NoModifier);
    EXPECT_EQ(rec.got, (std::vector<std::string>{"KeyPressZ 37 'l'", "KeyPressZ 37 'l' repeat",
                                                 "KeyPressZ 37 'l' repeat", "KeyUpZ 37 'l'"}));
    // A key event sent to a widget (not to a window) is not counted again.
    QKeyEvent direct(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k");
    QCoreApplication::sendEvent(w->content_view(), &direct);
    EXPECT_EQ(rec.got.size(), 4u);
}

TEST_F(Application, LaunchingIsAnnouncedOnce) {
    AppRecorder rec;
    ui::Application::shared()->finish_launching();
    EXPECT_EQ(rec.got, (std::vector<std::string>{"appFinishStart"}));
}

TEST_F(Application, AppWillTerminateComesOnceWhicheverWayTheEndComes) {
    auto *app = ui::Application::shared();
    {
        // The Quit menu: terminate, then the event loop ends (aboutToQuit).
        AppRecorder rec;
        QTimer::singleShot(0, app, [app] { app->terminate(); });
        app->exec();
        app->terminate();
        EXPECT_EQ(rec.got, (std::vector<std::string>{"appWillTerminate"}));
    }
    {
        // The event loop ending by itself (window system, session).
        app->set_delegate(&delegate_);
        AppRecorder rec;
        QTimer::singleShot(0, app, [] { QCoreApplication::quit(); });
        app->exec();
        app->terminate();
        EXPECT_EQ(rec.got, (std::vector<std::string>{"appWillTerminate"}));
    }
    {
        // SIGTERM.
        app->set_delegate(&delegate_);
        AppRecorder rec;
        raise(SIGTERM);
        drain();
        drain();
        app->terminate();
        EXPECT_EQ(rec.got, (std::vector<std::string>{"appWillTerminate"}));
    }
}

namespace {

// A nested event loop (as a drag runs) in which a SIGTERM comes; what it returned, 99 when
// the SIGTERM did not end it.
int nested_loop_with_sigterm() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [] { raise(SIGTERM); });
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });
    return loop.exec();
}

}  // namespace

// A SIGTERM wherever the launch serves it quits with status 0: the end of life runs once,
// after the launch (the controller is only listening for it at the end of its start-up),
// and writes the queue file and the preferences. One served before the event loop takes
// effect in its place.
TEST_F(Application, SigtermDuringTheLaunchQuitsOnceWithTheFilesWritten) {
    enum class At { SplashOfTheStartUp, EventPassAfterTheWindow, NestedLoopOfTheEventLoop, NestedLoopOfTheLaunch };
    struct Case {
        const char *name;
        At at;
        bool event_loop_runs;
    };
    // The nested loop of the launch last: the end it asks of every loop outlives it.
    const Case cases[] = {
        {"served by the splash's event pass, amid the controller's start-up", At::SplashOfTheStartUp, false},
        {"served by an event pass once the window is built", At::EventPassAfterTheWindow, false},
        {"in a nested loop of the event loop", At::NestedLoopOfTheEventLoop, true},
        {"in a nested loop of the launch", At::NestedLoopOfTheLaunch, false},
    };
    const std::string prefs = *GlobalSettings::get_prefs_path();
    const std::string queue = *GlobalSettings::get_renderqueue_path();
    auto *app = ui::Application::shared();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove(prefs);
        std::filesystem::remove(queue);
        app->set_delegate(&delegate_);
        AppRecorder rec;
        std::unique_ptr<MainWindow> mw;
        int nested = 0;
        bool loop_ran = false;
        QObject scope;      // the case's timers go with it
        QTimer never_quit;  // ends a loop the SIGTERM did not end
        const int status = app->run([&] {
            if (k.at == At::SplashOfTheStartUp) raise(SIGTERM);
            mw = build_main_window();
            if (k.at == At::EventPassAfterTheWindow) {
                raise(SIGTERM);
                QCoreApplication::processEvents();
            }
            if (k.at == At::NestedLoopOfTheLaunch) nested = nested_loop_with_sigterm();
            QTimer::singleShot(0, &scope, [&] {
                loop_ran = true;
                if (k.at == At::NestedLoopOfTheEventLoop) nested = nested_loop_with_sigterm();
            });
            never_quit.callOnTimeout(app, [] { QCoreApplication::exit(99); });
            never_quit.start(10000);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(nested, 0);
        EXPECT_EQ(loop_ran, k.event_loop_runs);
        EXPECT_EQ(rec.got, (std::vector<std::string>{"appFinishStart", "appWillTerminate"}));
        ASSERT_TRUE(mw);
        EXPECT_TRUE(mw->controller->is_quitting());
        const std::vector<uint8_t> prefs_bytes = testutil::read_file(prefs);
        EXPECT_NE(std::string(prefs_bytes.begin(), prefs_bytes.end()).find("main_win_main_vert_split"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(queue));
        // A later quit finds the end of life done.
        app->terminate();
        EXPECT_EQ(rec.got.size(), 2u);
        mw.reset();
        drain();
    }
}

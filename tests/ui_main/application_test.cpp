#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/ui/text_field.h"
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

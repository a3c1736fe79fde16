// The desktop back ends: the file manager over a private D-Bus daemon with a fake
// file-manager service, and the open and save panels on Qt's file dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include <QLineEdit>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QProcess>
#include <chrono>
#include <fstream>

#include <alsa/asoundlib.h>

#include "platform/ui/desktop_services.h"
#include "uitest/uitest.h"

namespace {

// org.freedesktop.FileManager1 at its path, recording the calls and answering them.
class FakeFileManager : public QDBusVirtualObject {
public:
    struct Call {
        std::string member;
        QStringList uris;
        QString startup_id;
    };
    std::vector<Call> calls;
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override {
        // value() yields an invalid QVariant for an argument that is not there, so a short call is
        // recorded with empty fields instead of reading past the list.
        QList<QVariant> args = m.arguments();
        calls.push_back({m.member().toStdString(), args.value(0).toStringList(), args.value(1).toString()});
        // The empty reply tells the caller that its call succeeded; without it the caller would be
        // left waiting until its timeout.
        c.send(m.createReply());
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
};

// Serves events until `done` or a bound that only a broken bus reaches.
template <class F>
bool serve_until(F done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asks once more, so a condition met in the last round before the deadline still counts.
    return done();
}

// A message bus of the test's own, so that nothing reaches the user's session bus and the test
// decides which services exist on it. Connections made through connect() are closed along with it.
class PrivateBus {
public:
    PrivateBus() {
        // --nofork keeps the daemon as the direct child, so that kill() hits it, and
        // --print-address=1 makes it write its address to standard output, where one line is read.
        // If any step fails, address_ stays empty and ok() reports it.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps named connections for the whole process, so each one is closed by name, and
        // before the daemon goes away under it. Waiting after kill() lets the QProcess be
        // destroyed with no process running.
        for (const QString &n : names_) QDBusConnection::disconnectFromBus(n);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    bool ok() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString &name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace

class DesktopServices : public uitest::UiTest {};

TEST_F(DesktopServices, RevealSendsShowItemsWithTheFilesUris) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    QDBusConnection service = bus.connect("fm_service");
    FakeFileManager fm;
    // The object is in place before the service name is claimed, so a caller that finds the name
    // also finds something to answer it.
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &fm));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    ui::DesktopWorkspace ws(bus.connect("fm_client"));
    std::vector<QUrl> opened;
    // Records the addresses in place of opening them. This is the way taken when no file manager
    // answers, so it must stay unused in this test.
    ws.open_with_desktop = [&opened](const QUrl &u) {
        opened.push_back(u);
        return true;
    };
    ws.reveal_files({"/media/my clips/a.mov", "/media/b\xc3\xa9.wav"});
    ASSERT_TRUE(serve_until([&] { return !fm.calls.empty(); }));
    EXPECT_EQ(fm.calls[0].member, "ShowItems");
    // The paths travel as encoded URIs: the space becomes %20, and the two UTF-8 bytes of the
    // accented letter become %C3%A9.
    EXPECT_EQ(fm.calls[0].uris, (QStringList{"file:///media/my%20clips/a.mov", "file:///media/b%C3%A9.wav"}));
    EXPECT_EQ(fm.calls[0].startup_id, "");
    // Events still pending are served first, so that a late fallback would be noticed by the check
    // below.
    drain();
    EXPECT_TRUE(opened.empty());
    // fm is destroyed before the service connection and the bus, so it is taken off the connection
    // while it still exists.
    service.unregisterObject("/org/freedesktop/FileManager1");
}

TEST_F(DesktopServices, WithoutAFileManagerTheFoldersAreOpenedAndLogged) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    ui::DesktopWorkspace ws(bus.connect("fm_client_alone"));
    std::vector<std::string> opened;
    ws.open_with_desktop = [&opened](const QUrl &u) {
        opened.push_back(u.toString().toStdString());
        return true;
    };
    ws.reveal_files({"/media/a.mov", "/media/b.mov", "/other/c.mov"});
    // The bus runs but nobody owns the file manager's name, which the workspace learns from an
    // answer on the bus; events have to be served until then.
    ASSERT_TRUE(serve_until([&] { return opened.size() >= 2; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///media", "file:///other"}));
    // Work is counted by folder, not by file: three files in two folders give two openings and two
    // log lines.
    EXPECT_EQ(log().starting_with("Workspace : no file manager to show the files").size(), 2u);

    // No bus at all: at once.
    ui::DesktopWorkspace no_bus(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no_bus"));
    // The copied hook still refers to the same opened vector, which is why it is cleared before
    // the next call.
    no_bus.open_with_desktop = ws.open_with_desktop;
    opened.clear();
    no_bus.reveal_files({"/media/a.mov"});
    // No events are served between the call and this check, so the folder must have been opened
    // within reveal_files() itself.
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///media"}));
    QDBusConnection::disconnectFromBus("no_bus");
}

TEST_F(DesktopServices, AddressesAndPathsOpenWithTheDesktop) {
    ui::DesktopWorkspace ws(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no_bus_urls"));
    std::vector<std::string> opened;
    // Captured by reference, so changing it later makes the same hook report a failure.
    bool answer = true;
    ws.open_with_desktop = [&](const QUrl &u) {
        opened.push_back(u.toString().toStdString());
        return answer;
    };
    ws.open_url("https://example.org/help?a=1");
    ws.open_url("/media/read me.txt");
    // An absolute path is turned into a file URL, while a web address passes unchanged. The space
    // is visible because toString() gives the readable form of a QUrl, not the encoded one.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/help?a=1", "file:///media/read me.txt"}));
    answer = false;
    ws.open_url("https://example.org");
    EXPECT_TRUE(log().contains("Workspace : fail to open https://example.org"));
    QDBusConnection::disconnectFromBus("no_bus_urls");
}

namespace {
// run_open_panel() and run_save_panel() hand out no dialog, so the tests look for it among the
// application's top-level widgets. Hidden dialogs are passed over, so one that has been closed is
// not mistaken for the current one.
QFileDialog *shown_file_dialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}
}  // namespace

TEST_F(DesktopServices, FolderPanelIsFreeAboveEverythingAndAnswersTheChoice) {
    testutil::TempDir dir;
    ui::FileDialogPanels panels;
    ui::OpenPanelOptions o;
    o.can_choose_files = false;
    o.can_choose_directories = true;
    o.can_create_directories = true;
    o.directory = dir.path();
    o.above_all_windows = true;
    std::vector<std::pair<int, std::vector<std::string>>> answers;
    panels.run_open_panel(o, nullptr, [&](int r, std::vector<std::string> p) { answers.push_back({r, p}); });
    // run_open_panel() returns while the dialog is still up; the answer comes later through the
    // callback.
    EXPECT_TRUE(answers.empty());
    QFileDialog *d = shown_file_dialog();
    ASSERT_NE(d, nullptr);
    // Only Qt's own dialog is made of widgets that a test can inspect and drive.
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(d->testOption(QFileDialog::ReadOnly));  // folders can be created
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a parent window the panel blocks nothing; the sheet test below passes a window and
    // gets WindowModal.
    EXPECT_EQ(d->windowModality(), Qt::NonModal);
    EXPECT_EQ(d->directory().absolutePath().toStdString(), dir.path());
    d->reject();
    drain();
    // Collecting the answers in a list shows that the callback ran exactly once. Response 0 stands
    // for a cancelled panel, 1 for a choice.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 0);
}

// The Import panel takes files and folders: a choice that holds a folder (typed into the
// name field or selected) is the answer instead of a place to go, in the order given; a
// choice of files only is the files.
TEST_F(DesktopServices, AFilesAndFoldersPanelAnswersFoldersAsChosen) {
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.file("clips"));
    std::filesystem::create_directories(dir.file("more"));
    std::ofstream(dir.file("a.mov")) << "x";
    ui::FileDialogPanels panels;
    ui::OpenPanelOptions o;
    o.can_choose_files = true;
    o.can_choose_directories = true;
    o.allows_multiple_selection = true;
    o.directory = dir.path();
    // Several names are typed in quotes and resolved against the panel's folder; a single absolute
    // path needs no quotes. The second row is out of alphabetical order on purpose of the check:
    // the answer must keep more, a.mov, clips as typed.
    struct Case {
        QString typed;
        std::vector<std::string> answer;
    } cases[] = {
        {QString::fromStdString(dir.file("clips")), {dir.file("clips")}},
        {"\"more\" \"a.mov\" \"clips\"", {dir.file("more"), dir.file("a.mov"), dir.file("clips")}},
        {"\"a.mov\"", {dir.file("a.mov")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        std::vector<std::pair<int, std::vector<std::string>>> answers;
        panels.run_open_panel(o, nullptr, [&](int r, std::vector<std::string> p) { answers.push_back({r, p}); });
        QFileDialog *d = shown_file_dialog();
        ASSERT_NE(d, nullptr);
        // fileNameEdit is the object name that Qt gives the name field inside its file dialog.
        auto *name = d->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        d->activateWindow();
        name->setFocus();
        drain();
        // The case is that of a user typing, so the field must really hold the focus before the
        // text goes in.
        ASSERT_TRUE(name->hasFocus());
        name->setText(c.typed);  // as typed: the field keeps the folders
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // dialog's own version still runs.
        static_cast<QDialog *>(d)->accept();  // as Open or Return does
        drain();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, 1);
        EXPECT_EQ(answers[0].second, c.answer);
        // The dialog must be gone before the next round, or shown_file_dialog() could return the
        // old one.
        EXPECT_EQ(shown_file_dialog(), nullptr);
    }
}

TEST_F(DesktopServices, OpenSheetWithSeveralFilesAndSavePanelWithAProposedName) {
    testutil::TempDir dir;
    // The files have to exist, because the ExistingFiles mode checked below accepts no others.
    for (const char *n : {"a.mov", "b.mov"}) std::ofstream(dir.file(n)) << "x";
    ui::Window *w = make_window();
    ui::FileDialogPanels panels;
    ui::OpenPanelOptions o;
    o.allows_multiple_selection = true;
    o.directory = dir.path();
    o.allowed_extensions = {"mov", "mp4"};
    std::vector<std::string> got;
    // Neither 0 nor 1, so a callback that never ran cannot be taken for an answer.
    int response = -1;
    panels.run_open_panel(o, w, [&](int r, std::vector<std::string> p) {
        response = r;
        got = p;
    });
    QFileDialog *d = shown_file_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // Creating folders was not asked for in these options, so the dialog is read-only, unlike the
    // folder panel above.
    EXPECT_TRUE(d->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_EQ(d->parentWidget(), w);
    // A dialog to the window manager (Sheet | Dialog reads as Drawer: a utility palette on X11).
    EXPECT_EQ(d->windowType(), Qt::Dialog);
    // The extensions are joined into one filter, so both kinds of file show at the same time.
    EXPECT_EQ(d->nameFilters(), QStringList{"(*.mov *.mp4)"});
    d->selectFile(QString::fromStdString(dir.file("a.mov")));
    static_cast<QDialog *>(d)->accept();  // as the dialog's button does
    drain();
    EXPECT_EQ(response, 1);
    EXPECT_EQ(got, (std::vector<std::string>{dir.file("a.mov")}));

    ui::SavePanelOptions s;
    s.directory = dir.path();
    // The proposed name is accepted untouched, so the answer is the folder joined with clip_Logs.
    s.name_field = "clip_Logs";
    std::string saved;
    panels.run_save_panel(s, w, [&](int r, std::string p) {
        response = r;
        saved = p;
    });
    d = shown_file_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->windowType(), Qt::Dialog);
    // Qt asks before replacing a file. Nothing named clip_Logs exists in the fresh folder, so
    // accept() goes through without a question.
    EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
    static_cast<QDialog *>(d)->accept();  // as the dialog's button does
    drain();
    EXPECT_EQ(response, 1);
    EXPECT_EQ(saved, dir.file("clip_Logs"));
}

// Sounds are fire and forget: a bundle sound returns at once whether or not the machine
// can play it (a failure is only logged); a name the bundle lacks is logged.
TEST_F(DesktopServices, SoundsNeverWaitAndMissingOnesAreLogged) {
    ui::CanberraSoundPlayer player;
    const auto t0 = std::chrono::steady_clock::now();
    player.play("ERRB");
    player.play("ECPPLS");
    // Five seconds is far more than two calls that do not wait can need, so a slow machine still
    // passes. The steady clock is not moved by changes to the system time.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    player.play("NOPE");
    EXPECT_TRUE(log().contains("Sound : no bundle sound NOPE"));
}

// The sound library's complaints (no sound card, an unknown device) join the log rather than
// standard error.
TEST_F(DesktopServices, SoundLibraryMessagesJoinTheLog) {
    // No sound is played here: the message comes from the direct snd_pcm_open() call, made while a
    // player exists.
    ui::CanberraSoundPlayer player;
    testing::internal::CaptureStderr();
    snd_pcm_t *pcm = nullptr;
    // A negative result is ALSA's error code. No device was opened, so there is no handle to
    // close.
    EXPECT_LT(snd_pcm_open(&pcm, "zelqa_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> lines = log().starting_with("Sound : ALSA ");
    // Exactly one line is expected, so a complaint that is split up or logged twice fails here.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Unknown PCM zelqa_no_such_device"), std::string::npos) << lines[0];
}

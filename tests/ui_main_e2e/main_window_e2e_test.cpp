// The main window with the real engine: tasks put into the queue through the controller
// are rendered by Play; the program started with no argument shows the window and
// quits on SIGTERM; desktop notifications reach a notification server on a private bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "model/queue/render_queue.h"
#include "model/queue/rq_task_state.h"
#include "platform/ui/desktop_services.h"
#include "testutil/spawn.h"
#include "ui/main/main_window.h"
#include "uitest/e2e.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using uitest::make_e2e_clip;
using uitest::probe_stream;
using uitest::tool_output;

size_t count(const std::vector<std::string> &v, const std::string &s) { return size_t(std::count(v.begin(), v.end(), s)); }

class MainWindowE2E : public uitest::E2ETest {};

// Two clips render to HAP with PCM; a task whose source went before Play fails with its
// sound and notification, and the loop goes on; the queue file holds the end states.
TEST_F(MainWindowE2E, PlayRendersTheQueue) {
    testutil::TempDir dir;
    for (const char *n : {"gone.mov", "one.mov", "two.mov"}) make_e2e_clip(dir.file(n));
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    auto task_for = [&](const std::string &path) {
        RqTaskRef t = RqTask::init_with_main_filepath_and_settings(path, c.glob_settings);
        EXPECT_FALSE(t->error) << t->error.value_or("");
        SettingRef preset = c.glob_settings->get_default_preset_for_conditional_file_info(
            t->get_conditional_preset_file_info());
        t->set_new_setting(*preset);
        return t;
    };
    std::vector<RqTaskRef> good = {task_for(dir.file("one.mov")), task_for(dir.file("two.mov"))};
    c.insert_tasks_at_index(good, UINT64_MAX);
    RqTaskRef gone = task_for(dir.file("gone.mov"));
    c.insert_tasks_at_index({gone}, 0);
    std::remove(dir.file("gone.mov").c_str());
    drain();

    click(c.ui_global_rq_controls->ui_btn_play_pause);
    ASSERT_TRUE(settle([&] { return !c.rend_queue->have_task_not_ended(); }, 120));
    EXPECT_EQ(gone->state, uint64_t(RqTaskState_EndError));
    for (const RqTaskRef &t : good) {
        ASSERT_EQ(t->state, uint64_t(RqTaskState_Succes)) << t->get_basename_main_file_for_ui();
        ASSERT_FALSE(t->arr_out_path_hap.empty());
        const std::string out = t->arr_out_path_hap[0]->get_target_name_for_ui();
        EXPECT_EQ(probe_stream(out, "v:0", "codec_name"), "hap\n");
        EXPECT_EQ(probe_stream(out, "a:0", "codec_name").rfind("pcm_", 0), 0u);
    }
    const std::vector<std::string> &sounds = this->sounds().played;
    EXPECT_EQ(count(sounds, "ECPPLS"), 1u);
    EXPECT_EQ(count(sounds, "ERRB"), 1u);
    std::vector<std::string> titles, bodies;
    for (const auto &p : notifier().posts) {
        titles.push_back(p.title);
        bodies.push_back(p.body);
    }
    EXPECT_EQ(count(titles, "End of renderqueue"), 1u);
    EXPECT_EQ(count(bodies, "All task(s) in the renderqueue are finished."), 1u);
    EXPECT_EQ(count(titles, "Processing error"), 1u);
    EXPECT_EQ(count(bodies, "Failed to process gone.mov"), 1u);

    c.wait_for_queue_file();  // the end is written on a worker
    const std::string states = tool_output(
        "xmllint", "--xpath \"//task/rq_params[@k='state']/@v\" " + shell_quote(*GlobalSettings::get_renderqueue_path()));
    EXPECT_EQ(states, " v=\"8\"\n v=\"6\"\n v=\"6\"\n") << states;
}

// A clip with mono sound and a smaller picture renamed over a queued clip with stereo sound
// is rendered as it is when Play reads it: its own picture size and one channel, the log
// naming the change, the task ending with warnings.
TEST_F(MainWindowE2E, ASourceRenamedOverAfterItWasQueuedRendersAsItIsNow) {
    testutil::TempDir dir;
    make_e2e_clip(dir.file("clip.mov"));
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 1 -t 0.4 "
        "-c:v mpeg4 -c:a pcm_s16le " +
        shell_quote(dir.file("other.mov")));
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(dir.file("clip.mov"), c.glob_settings);
    ASSERT_FALSE(t->error) << t->error.value_or("");
    c.insert_tasks_at_index({t}, UINT64_MAX);
    drain();
    std::filesystem::rename(dir.file("other.mov"), dir.file("clip.mov"));

    click(c.ui_global_rq_controls->ui_btn_play_pause);
    ASSERT_TRUE(settle([&] { return !c.rend_queue->have_task_not_ended(); }, 120));
    const std::vector<std::string> logs = t->get_logs_lines();
    ASSERT_EQ(t->state, uint64_t(RqTaskState_EndWarning)) << testing::PrintToString(logs);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0].rfind("WARNING : clip.mov changed after it was queued : rendered as it is now (64x36 px", 0), 0u)
        << logs[0];
    ASSERT_FALSE(t->arr_out_path_hap.empty());
    const std::string out = t->arr_out_path_hap[0]->get_target_name_for_ui();
    EXPECT_EQ(probe_stream(out, "v:0", "width,height"), "64,36\n");
    EXPECT_EQ(probe_stream(out, "a:0", "channels"), "1\n");
}

// With no argument the program shows the main window; SIGTERM ends it with the queue
// file and the preferences written (window frame and split). A console job needs no
// display.
TEST_F(MainWindowE2E, TheProgramOpensTheWindowAndQuitsOnSigterm) {
    testutil::TempDir dir;
    const std::string config = dir.file("config");
    const std::string exe = ZELQA_EXE;
    {
        // The debug lines tell when the window is up.
        std::string env = "XDG_CONFIG_HOME=" + shell_quote(config) + " QT_QPA_PLATFORM=xcb ZELQA_DEBUG=1";
        testutil::SpawnedProgram p("/bin/sh", {"-c", env + " exec " + shell_quote(exe) + " 2>&1"});
        ASSERT_TRUE(p.wait_for_output("requestAuthorizationWithOptions", 60)) << p.out();
        p.send_signal(SIGTERM);
        const testutil::ProgramResult r = p.finish();
        EXPECT_EQ(r.status, 0) << r.out;
    }
    const std::string prefs = read_text(config + "/ZelqaHapEncoder/zelqa_hap_encoder_prefs.xml");
    EXPECT_NE(prefs.find("<panel name=\"main_win\" is_visible=\"YES\""), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("main_win_main_vert_split"), std::string::npos);
    EXPECT_FALSE(read_text(config + "/ZelqaHapEncoder/zelqa_hap_encoder_renderqueue.xml").empty());

    make_e2e_clip(dir.file("clip.mov"));
    const testutil::CommandResult job = testutil::run_command(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=" + shell_quote(config) + " " +
        shell_quote(exe) + " --cmd_line_render -i " + shell_quote(dir.file("clip.mov")) + " -o " +
        shell_quote(dir.file("out/clip.mov")));
    EXPECT_EQ(job.status, 0) << job.output;
    EXPECT_EQ(probe_stream(dir.file("out/clip.mov"), "v:0", "codec_name"), "hap\n");
}

// A SIGTERM at any moment of the launch quits with status 0 and the queue file and the
// preferences written: one that comes while the window program loads waits for its
// handler (blocked across the exec from the console program), one that the start-up
// serves before the event loop runs takes effect as the loop would start.
TEST_F(MainWindowE2E, SigtermDuringTheLaunchQuitsWithTheFilesWritten) {
    const std::string exe = ZELQA_EXE;
    struct Stage {
        const char *name;
        std::function<bool(testutil::SpawnedProgram &)> reached;
    };
    const Stage stages[] = {
        {"as the window program loads",
         [](testutil::SpawnedProgram &p) {
             // The same process becomes the window program beside the console one.
             const std::string link = "/proc/" + std::to_string(p.pid()) + "/exe";
             for (int i = 0; i < 60000; ++i) {
                 std::error_code gone;
                 const std::string target = std::filesystem::read_symlink(link, gone).string();
                 if (target.size() > 7 && target.compare(target.size() - 7, 7, "_window") == 0) return true;
                 usleep(1000);
             }
             return false;
         }},
        {"as the controller's start-up begins",
         [](testutil::SpawnedProgram &p) { return p.wait_for_output("Add history level : Initial State", 60); }},
    };
    for (const Stage &stage : stages) {
        SCOPED_TRACE(stage.name);
        testutil::TempDir dir;
        const std::string config = dir.file("config");
        std::string env = "XDG_CONFIG_HOME=" + shell_quote(config) + " QT_QPA_PLATFORM=xcb ZELQA_DEBUG=1";
        testutil::SpawnedProgram p("/bin/sh", {"-c", env + " exec " + shell_quote(exe) + " 2>&1"});
        ASSERT_TRUE(stage.reached(p)) << p.out();
        p.send_signal(SIGTERM);
        const bool ended = p.wait_for_exit(60);
        if (!ended) p.send_signal(SIGKILL);
        const testutil::ProgramResult r = p.finish();
        EXPECT_TRUE(ended) << "still running after the SIGTERM\n" << r.out;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string prefs = read_text(config + "/ZelqaHapEncoder/zelqa_hap_encoder_prefs.xml");
        EXPECT_NE(prefs.find("main_win_main_vert_split"), std::string::npos) << prefs;
        EXPECT_FALSE(read_text(config + "/ZelqaHapEncoder/zelqa_hap_encoder_renderqueue.xml").empty());
    }
}

// A quit while the window still reads the sources of a long queue (2,000 rows, each its own
// file) ends the program with status 0 and leaves the queue file whole with every row. The
// reads queued behind the quit are dropped unbegun: only those the pool's threads had
// already taken may begin after it, one a thread at most. Each once probed its file after
// the quit, the whole queue's worth (13 to 27 s, then 2 to 7 s, of an exit).
TEST_F(MainWindowE2E, AQuitDuringTheReadsOfALongQueueKeepsItsFileWhole) {
    constexpr int kRows = 2000;
    testutil::TempDir dir;
    const std::string config = dir.file("config"), exe = ZELQA_EXE;
    const std::string queue = config + "/ZelqaHapEncoder/zelqa_hap_encoder_renderqueue.xml";
    make_e2e_clip(dir.file("clip.mov"));
    {
        GlobalSettingsRef settings = GlobalSettings::init();
        RqTaskRef base = RqTask::init_with_main_filepath_and_settings(dir.file("clip.mov"), settings);
        ASSERT_FALSE(base->error) << *base->error;
        RenderQueueRef q = RenderQueue::init_with_glob_settings(settings);
        for (int i = 0; i < kRows; ++i) q->arr_tasks.push_back(base->duplicate_task());
        std::filesystem::create_directories(config + "/ZelqaHapEncoder");
        ASSERT_TRUE(q->save_to_xml(queue));
    }
    // Each row its own name for the clip (a link): the reads probe a file each, as a queue of
    // different files does, rather than the one answer the probe keeps.
    {
        const std::string text = read_text(queue), named = "filepath=\"" + dir.file("clip.mov") + "\"";
        std::string out;
        size_t from = 0, at;
        int links = 0;
        for (; (at = text.find(named, from)) != std::string::npos; from = at + named.size(), ++links) {
            const std::string link = dir.file("clip_" + std::to_string(links) + ".mov");
            std::filesystem::create_hard_link(dir.file("clip.mov"), link);
            out += text.substr(from, at - from) + "filepath=\"" + link + "\"";
        }
        out += text.substr(from);
        ASSERT_EQ(links, kRows);
        std::ofstream(queue, std::ios::binary | std::ios::trunc) << out;
    }
    const std::string env = "XDG_CONFIG_HOME=" + shell_quote(config) + " QT_QPA_PLATFORM=xcb ZELQA_DEBUG=1";
    testutil::SpawnedProgram p("/bin/sh", {"-c", env + " exec " + shell_quote(exe) + " 2>&1"});
    ASSERT_TRUE(p.wait_for_output("requestAuthorizationWithOptions", 60)) << p.out();
    p.send_signal(SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    const bool ended = p.wait_for_exit(120);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    if (!ended) p.send_signal(SIGKILL);
    const testutil::ProgramResult r = p.finish();
    ASSERT_TRUE(ended);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tool_output("xmllint", "--xpath \"count(//task)\" " + shell_quote(queue)), std::to_string(kRows) + "\n");

    // The reads stopped by the quit, and those begun after it.
    const size_t quit = r.out.find("Quit : ");
    ASSERT_NE(quit, std::string::npos) << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 4000));
    const int stopped = std::atoi(r.out.c_str() + quit + 7);
    std::istringstream after(r.out.substr(quit));
    int begun = 0;
    for (std::string line; std::getline(after, line);)
        begun += line.rfind("Source read ", 0) == 0 && line.find(" begins") != std::string::npos;
    // The global queue's threads.
    const int threads = std::max(2, testutil::processors_available());
    EXPECT_GT(stopped, threads) << "the quit came once the reads were no longer queued";
    EXPECT_LE(begun, threads) << stopped << " reads stopped";
    // What is left (the reads begun hear their stop, the queue file is written, the window
    // ends) takes 1 to 3 s on a loaded machine, two processors or eight; the reads run after
    // the quit took 13 to 27 s.
    EXPECT_LT(took, 10.0);
}

// A notification server on a private bus: records the calls and answers each.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> calls;
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &connection) override {
        if (m.member() != "Notify") return false;
        calls.push_back(m);
        connection.send(m.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
};

// Each notification the controller posts reaches the server with the application's name
// and its own identifier; without a daemon a post is only logged.
TEST_F(MainWindowE2E, NotificationsOnAPrivateBus) {
    const std::string daemon_exe = testutil::find_tool("dbus-daemon");
    if (daemon_exe.empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    testutil::TempDir dir;
    QProcess daemon;
    daemon.start(QString::fromStdString(daemon_exe),
                 {"--session", "--nofork", "--print-address=1",
                  QString::fromStdString("--address=unix:dir=" + dir.path())});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        QDBusConnection server = QDBusConnection::connectToBus(address, "zelqa-test-server");
        ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
        ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
        FakeNotificationServer fake;
        ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/Notifications", &fake));
        QDBusConnection client = QDBusConnection::connectToBus(address, "zelqa-test-client");
        ASSERT_TRUE(client.isConnected());
        ui::set_notifier(std::make_shared<ui::DesktopNotifier>(client));

        std::unique_ptr<MainWindow> mw = build_main_window();
        mw->controller->show_desktop_notif_end_of_rq();
        mw->controller->show_desktop_notif_process_error("clip.mov");
        mw->controller->show_desktop_notif_process_error("clip.mov");
        ASSERT_TRUE(settle([&] { return fake.calls.size() == 3; }, 20));
        std::vector<QString> ids;
        for (const QDBusMessage &m : fake.calls) {
            const QList<QVariant> a = m.arguments();
            ASSERT_EQ(a.size(), 8);
            EXPECT_EQ(a[0].toString().toStdString(), "Zelqa HAP Encoder");
            const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
            const QString id = hints.value("x-zelqa-identifier").toString();
            EXPECT_TRUE(id.startsWith("ZelqaHAPEncoderNotif_")) << id.toStdString();
            EXPECT_EQ(id.size(), QString("ZelqaHAPEncoderNotif_").size() + 36);
            ids.push_back(id);
        }
        EXPECT_EQ(fake.calls[0].arguments()[3].toString().toStdString(), "End of renderqueue");
        EXPECT_EQ(fake.calls[0].arguments()[4].toString().toStdString(), "All task(s) in the renderqueue are finished.");
        EXPECT_EQ(fake.calls[1].arguments()[4].toString().toStdString(), "Failed to process clip.mov");
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
        mw.reset();
        server.unregisterObject("/org/freedesktop/Notifications");
    }
    QDBusConnection::disconnectFromBus("zelqa-test-server");
    QDBusConnection::disconnectFromBus("zelqa-test-client");

    // The server gone: the post is refused by the bus, and only logged.
    QDBusConnection client = QDBusConnection::connectToBus(address, "zelqa-test-late");
    ui::DesktopNotifier late(client);
    late.post("ZelqaHAPEncoderNotif_x", "End of renderqueue", "body");
    ASSERT_TRUE(settle([&] { return !log().starting_with("Notification : not shown").empty(); }, 20));
    QDBusConnection::disconnectFromBus("zelqa-test-late");
    daemon.terminate();
    daemon.waitForFinished(10000);
}

}  // namespace

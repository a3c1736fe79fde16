// main() of the interface test binaries: gtest reads its flags first, so listing the
// tests makes no application and needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/window.h"
#include "testutil/gl_drivers.h"
#include "uitest/uitest.h"

namespace {
QtMessageHandler g_previous_handler = nullptr;
// The offscreen platform cannot raise windows and says so each time.
void quiet_handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    if (msg.startsWith("This plugin does not support")) return;
    if (g_previous_handler) g_previous_handler(type, ctx, msg);
}
}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> original_args(argv, argv + argc);  // gtest takes its flags out of argv
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char *display = getenv("DISPLAY");
    if (std::string(getenv("QT_QPA_PLATFORM")) == "xcb" && (!display || !*display) && !getenv("ZELQA_UNDER_XVFB")) {
        // A test that needs an X server run without one (a plain ctest): start a private
        // Xvfb for this process. ./test.sh gives one X server to all of them instead.
        setenv("ZELQA_UNDER_XVFB", "1", 1);
        std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                    const_cast<char *>("-screen 0 1280x1024x24")};
        args.insert(args.end(), original_args.begin(), original_args.end());
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        fprintf(stderr, "this test needs an X server: install xvfb (scripts/install-deps.sh)\n");
        return 1;
    }
    if (!getenv("XDG_RUNTIME_DIR")) {
        // Qt wants one; CI runs as root without a session.
        std::string dir = std::string("/tmp/zelqa-runtime-") + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    std::unique_ptr<ui::Application> app(uitest::make_application(argc, argv));
    // Over the application's own handler, which it installs.
    g_previous_handler = qInstallMessageHandler(quiet_handler);
    int status = RUN_ALL_TESTS();
    testutil::keep_gl_drivers_loaded();
    uitest::drain();
    app.reset();
    return status;
}

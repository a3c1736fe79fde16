// main() of the interface test binaries: gtest reads its flags first, so listing the
// tests makes no application and needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/window.h"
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
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!getenv("XDG_RUNTIME_DIR")) {
        // Qt wants one; CI runs as root without a session.
        std::string dir = std::string("/tmp/zelqa-runtime-") + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    g_previous_handler = qInstallMessageHandler(quiet_handler);
    std::unique_ptr<ui::Application> app(uitest::make_application(argc, argv));
    int status = RUN_ALL_TESTS();
    uitest::drain();
    app.reset();
    return status;
}

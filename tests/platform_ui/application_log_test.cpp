#include <gtest/gtest.h>

#include <QtGlobal>
#include <string>

#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "testutil/log_capture.h"

// Qt's warnings join the program's log: a window started without a session printed
// "QStandardPaths: XDG_RUNTIME_DIR not set" among nothing else.
TEST(ApplicationLog, QtDiagnosticsJoinTheLogAndStayOffTheConsole) {
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    ui::Application::route_qt_messages_to_log();
    {
        testutil::LogCapture log;
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set");
        EXPECT_EQ(log.take(), "Qt : QStandardPaths: XDG_RUNTIME_DIR not set\n");
    }
    const bool was = zlog_debug_enabled();
    zlog_set_debug(false);
    testing::internal::CaptureStderr();
    qWarning("qt.qpa.fonts: no font");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    zlog_set_debug(was);
    qInstallMessageHandler(previous);
}

// The program started with a display that answers but a Qt platform plugin that cannot
// load: the one line of a missing display, with Qt's reason in it, and status 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

// A library the xcb plugin needs and the programs do not (libQt6XcbQpa links it), made
// unloadable on LD_LIBRARY_PATH: the plugin is found and fails to load, the display still
// answers. Either program, the console one handing over to the window one, gives the line
// with Qt's sentence; Qt's hints (the plugins available, reinstalling) stay out of it.
TEST(ProgramStart, APlatformPluginThatCannotLoadIsNamedInTheLine) {
    const char *display = getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under an X server (xvfb-run)";
    const std::string exe = ZELQA_EXE;
    const std::string window = exe.substr(0, exe.rfind('/') + 1) + "zelqa_hap_encoder_window";
    const std::string line =
        "ERROR : No display could be opened (DISPLAY=" + std::string(display) +
        ") : Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found. Without one, run the "
        "console jobs: --cmd_line_render or --cmd_line_snapshot (see --help).\n";
    const struct {
        const char *what;
        std::string bytes;
    } libraries[] = {
        {"empty", ""},
        {"not a library",
         "\x7f"
         "ELF but nothing more"},
    };
    for (const auto &lib : libraries) {
        testutil::TempDir dir;
        testutil::write_file(dir.file("libxcb-icccm.so.4"), lib.bytes.data(), lib.bytes.size());
        for (const std::string &program : {exe, window}) {
            SCOPED_TRACE(std::string(lib.what) + " " + program);
            const testutil::ProgramResult r =
                testutil::run_program("/usr/bin/env", {"-u", "QT_QPA_PLATFORM", "-u", "QT_QPA_PLATFORM_PLUGIN_PATH",
                                                       "-u", "WAYLAND_DISPLAY", "-u", "XDG_SESSION_TYPE", "-u",
                                                       "ZELQA_DEBUG", "LD_LIBRARY_PATH=" + dir.path(), program});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, line);
        }
    }
}

}  // namespace

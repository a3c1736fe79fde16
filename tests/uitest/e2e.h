#pragma once
// What the end-to-end tests of the interface share: the short clips they feed the main
// window, the ffprobe answers they read the outputs with, and a wait for the real
// engine that keeps serving the main queue.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/off_main.h"
#include "testutil/testutil.h"
#include "uitest/uitest.h"

namespace uitest {

// A testsrc2 clip of 128x72 at 25 fps in MPEG-4, with 440 Hz stereo PCM at 48 kHz when
// `with_sound`.
inline void make_e2e_clip(const std::string &path, double seconds = 0.4, bool with_sound = true) {
    const std::string sound = with_sound ? "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -c:a pcm_s16le " : "";
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 " + sound + "-t " + std::to_string(seconds) +
                         " -c:v mpeg4 " + testutil::shell_quote(path));
}

// The standard output of a tool on PATH run with `args` (already quoted); a missing tool
// or a failure fails the test.
inline std::string tool_output(const std::string &tool, const std::string &args) {
    const std::string exe = testutil::require_tool(tool);
    const testutil::CommandResult r = testutil::run_command(testutil::shell_quote(exe) + " " + args);
    EXPECT_EQ(r.status, 0) << tool << " " << args;
    return r.output;
}

// ffprobe's values of `entries` (e.g. "codec_name", "codec_tag_string") for one stream
// ("v:0", "a:0") of a file, one line per stream.
inline std::string probe_stream(const std::string &path, const std::string &stream, const std::string &entries) {
    return tool_output("ffprobe", "-v error -select_streams " + stream + " -show_entries stream=" + entries +
                                      " -of csv=p=0 " + testutil::shell_quote(path));
}

// Serves the main queue until `done` holds (true) or `seconds` of real time have passed
// (false): for work done by other threads, such as the engine's.
inline bool serve_main_queue_until(const std::function<bool()> &done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class E2ETest : public UiTest {
protected:
    // The real thing: work taken off the main thread runs on the global queue.
    void SetUp() override {
        UiTest::SetUp();
        set_off_main_runner({});
    }
    bool settle(const std::function<bool()> &done, double seconds) { return serve_main_queue_until(done, seconds); }
};

}  // namespace uitest

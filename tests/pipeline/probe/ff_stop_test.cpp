// The stops FFmpeg's contexts answer: a stop in force is never put off, the work a run
// gives up keeps its own stop whatever the run's does next, and a context read by that work
// answers it.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <functional>
#include <memory>
#include <string>

#include "pipeline/probe/ff_interrupt.h"
#include "testutil/testutil.h"

namespace {

constexpr double kLong = 1000.0;  // seconds no test lasts

TEST(FfStop, AStopInForceIsNeverPutOff) {
    struct Case {
        const char *name;
        std::function<void(FfStop &)> steps;
        bool stopped;
    };
    const Case cases[] = {
        {"none", [](FfStop &) {}, false},
        {"a stop to come", [](FfStop &s) { s.stop_after(kLong); }, false},
        {"later, now, then later", [](FfStop &s) { s.stop_after(kLong); s.stop_now(); s.stop_after(kLong); }, true},
        {"now, then a hold", [](FfStop &s) { s.stop_now(); s.stop_after(kLong); }, true},
        {"passed, then later", [](FfStop &s) { s.stop_after(0.0); s.stop_after(kLong); }, true},
        {"later, then sooner", [](FfStop &s) { s.stop_after(kLong); s.stop_after(0.0); }, true},
        {"now, reopened for the sound", [](FfStop &s) { s.stop_now(); s.reopen_for(kLong); }, false},
        {"cleared for a new run", [](FfStop &s) { s.stop_now(); s.clear(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FfStop stop;
        c.steps(stop);
        EXPECT_EQ(stop.stopped(), c.stopped);
    }
}

TEST(FfStop, WorkGivenUpKeepsItsStopWhenTheRunsIsReopened) {
    auto run = std::make_shared<FfStop>();
    FfStop work(run);
    EXPECT_FALSE(work.stopped());
    run->stop_now();
    EXPECT_TRUE(work.stopped());  // the run's stop is the work's
    work.stop_now();
    run->reopen_for(kLong);  // the reads of the sound go on
    EXPECT_FALSE(run->stopped());
    EXPECT_TRUE(work.stopped());
}

TEST(FfStop, AKeptStopOutlivesItsOwners) {
    auto run = std::make_shared<FfStop>();
    auto work = std::make_shared<FfStop>(run);
    work->stop_now();
    std::weak_ptr<FfStop> run_seen = run, work_seen = work;
    ff_stop_keep(work);
    ff_stop_keep(work);  // once or more
    run.reset();
    work.reset();
    ASSERT_FALSE(work_seen.expired());
    ASSERT_FALSE(run_seen.expired());
    EXPECT_TRUE(work_seen.lock()->stopped());
}

// A context opened under one stop and read on a thread whose work has another answers both.
TEST(FfStop, AContextReadByWorkGivenUpAnswersItsStop) {
    testutil::TempDir dir;
    const std::string path = dir.file("tone.wav");
    testutil::ffmpeg_fixture("-f lavfi -i sine=sample_rate=8000 -t 0.1", path);
    auto run = std::make_shared<FfStop>();
    AVFormatContext *ctx = nullptr;
    {
        const FfStopScope scope(run.get());
        ASSERT_EQ(ff_open_input(&ctx, path.c_str()), 0);
    }
    FfStop work(run);
    {
        const FfStopScope scope(&work);
        EXPECT_FALSE(ff_stop_asked(ctx));
        work.stop_now();
        EXPECT_TRUE(ff_stop_asked(ctx));
        EXPECT_TRUE(ff_stop_now());
    }
    // Elsewhere the context answers the stop it was opened with.
    EXPECT_FALSE(ff_stop_asked(ctx));
    run->stop_now();
    EXPECT_TRUE(ff_stop_asked(ctx));
    ff_close_input(&ctx);
}

}  // namespace

// The time line of streams whose timestamps may jump: what is closed up and what is kept,
// packet by packet, in a 90 kHz time base at 25 fps (3600 ticks a frame).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "pipeline/probe/ff_time_line.h"

namespace {

constexpr int64_t kFrame = 3600;
constexpr int64_t kSecond = 90000;

using Kind = FfTimeLine::Kind;

// Recordings of `frames` frames each, stamped from the given starts, end to end in one file.
std::vector<int64_t> recordings(const std::vector<double> &starts, int frames) {
    std::vector<int64_t> t;
    for (const double s : starts)
        for (int i = 0; i < frames; ++i) t.push_back(int64_t(s * kSecond) + i * kFrame);
    return t;
}

struct Case {
    const char *name;
    std::vector<int64_t> times;
    bool monotonic;
    int jumps, steps_back, gaps_closed, gaps_kept;
    double line_seconds;  // from the first packet's time to the last one's end, on the line
};

TEST(FfTimeLine, ClosesStepsBackAndJumpsAndKeepsGapsWithinWhatThePacketsCover) {
    const Case cases[] = {
        {"one recording", recordings({0}, 50), true, 0, 0, 0, 0, 2.0},
        // The second recording's clock starts 1 s before the first ends: it follows it.
        {"a step back of 1 s", recordings({0, 1}, 50), true, 0, 1, 0, 0, 4.0},
        {"a step back to before the first start", recordings({5, 1}, 25), true, 0, 1, 0, 0, 2.0},
        {"a jump forward", recordings({0, 36000}, 25), true, 1, 0, 0, 0, 2.0},
        {"a jump there and back", recordings({0, 36000, 2}, 25), true, 2, 0, 0, 0, 3.0},
        {"a gap of 6 s after 1 s", recordings({0, 7}, 25), true, 0, 0, 0, 1, 8.0},
        {"a gap of 0.5 s", recordings({0, 1.5}, 25), true, 0, 0, 0, 1, 2.5},
        // 12 s covered, 11 gaps of 8.9 s: kept while they stay within the time covered + 10 s.
        {"gaps past what the packets cover", recordings({0, 9.9, 19.8, 29.7, 39.6, 49.5, 59.4, 69.3, 79.2, 89.1,
                                                          99.0, 108.9},
                                                         25),
         true, 0, 0, 9, 2, 12 + 2 * 8.9},
        // Presentation times of B-pictures go back: nothing is closed, nothing is a gap.
        {"B-pictures by their presentation times", {0, 3 * kFrame, kFrame, 2 * kFrame, 6 * kFrame, 4 * kFrame,
                                                      5 * kFrame},
         false, 0, 0, 0, 0, 7 * 0.04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FfTimeLine line(AVRational{1, kSecond}, kFrame, kFrame);
        int64_t first = 0, last = 0, prev = INT64_MIN;
        bool ordered = true;
        for (size_t i = 0; i < c.times.size(); ++i) {
            const FfTimeLine::Step s = line.place(c.times[i], 0, c.monotonic);
            if (i == 0) first = s.at;
            last = std::max(last, s.at);
            if (c.monotonic) ordered = ordered && s.at > prev;
            prev = s.at;
            EXPECT_EQ(s.at, c.times[i] + line.shift());
            if (s.kind == Kind::Gap) {
                EXPECT_GE(s.at - s.from, kFrame);
            }
        }
        EXPECT_TRUE(ordered) << "the line goes back";
        const FfTimeLine::Counts &n = line.counts();
        EXPECT_EQ(int(n.jumps), c.jumps);
        EXPECT_EQ(int(n.steps_back), c.steps_back);
        EXPECT_EQ(int(n.gaps_closed), c.gaps_closed);
        EXPECT_EQ(int(n.gaps_kept), c.gaps_kept);
        EXPECT_NEAR(double(last + kFrame - first) / kSecond, c.line_seconds, 0.1);
    }
}

TEST(FfTimeLine, HostileTimesSaturate) {
    // Times at the ends of the range, lasting the longest: the line still never goes back.
    FfTimeLine line(AVRational{1, kSecond}, kFrame, kFrame);
    int64_t prev = INT64_MIN;
    for (const int64_t t : {INT64_MAX - 5, INT64_MIN + 5, int64_t(0), INT64_MAX, INT64_MIN, int64_t(-7)}) {
        const FfTimeLine::Step s = line.place(t, INT64_MAX, true);
        EXPECT_GE(s.at, prev) << t;
        prev = s.at;
    }
}

// A read that goes on from a state kept before a packet places the packets after it as a
// read from the start did.
TEST(FfTimeLine, GoesOnFromAKeptState) {
    const std::vector<int64_t> times = recordings({0, 1, 9, 30, 2}, 25);
    FfTimeLine whole(AVRational{1, kSecond}, kFrame, kFrame);
    std::vector<int64_t> at;
    std::vector<FfTimeLine::State> before;
    for (const int64_t t : times) {
        before.push_back(whole.state());
        at.push_back(whole.place(t, 0, true).at);
    }
    for (const size_t from : {size_t(25), size_t(50), size_t(80), size_t(110)}) {
        FfTimeLine part(AVRational{1, kSecond}, kFrame, kFrame);
        part.restore(before[from]);
        for (size_t i = from; i < times.size(); ++i) ASSERT_EQ(part.place(times[i], 0, true).at, at[i]) << from;
    }
}

}  // namespace

// The video source's time line: which gaps lost pictures, packet by packet (the next one read
// ahead), in a 90 kHz time base placed at 30 fps (3000 ticks a frame).
#include "pipeline/source/ff_video_time_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kFrame30 = 3000;

struct LostCase {
    const char *name;
    std::vector<int64_t> frames;  // each packet's decoding time, in frames
    std::vector<size_t> lost;     // the packets whose gap lost pictures
};

// Frames first, first + step, ... for `count` packets.
std::vector<int64_t> decode_run(int64_t first, int64_t step, int count) {
    std::vector<int64_t> t;
    for (int i = 0; i < count; ++i) t.push_back(first + i * step);
    return t;
}

std::vector<int64_t> operator+(std::vector<int64_t> a, const std::vector<int64_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FfVideoTimeLine, AGapLosesPicturesOnlyWhereItBreaksTheStepAroundIt) {
    const LostCase cases[] = {
        {"30 fps", decode_run(0, 1, 20), {}},
        {"30 fps, one picture missing", decode_run(0, 1, 10) + decode_run(11, 1, 10), {10}},
        {"30 fps, two pictures missing", decode_run(0, 1, 10) + decode_run(12, 1, 10), {10}},
        {"30 fps, two pictures missing apart",
         decode_run(0, 1, 5) + decode_run(6, 1, 5) + decode_run(12, 1, 5),
         {5, 10}},
        // Pictures evenly spaced at a lower rate: each frame between them is a gap, nothing lost.
        {"15 fps", decode_run(0, 2, 20), {}},
        {"15 then 30 fps", decode_run(0, 2, 60) + decode_run(120, 1, 60), {}},
        {"30 then 15 fps", decode_run(0, 1, 40) + decode_run(41, 2, 60), {}},
        // No packet after the gap tells its step: kept as a gap.
        {"30 fps, the picture before the last missing", decode_run(0, 1, 10) + decode_run(11, 1, 1), {}},
        {"15 fps, one picture missing", decode_run(0, 2, 10) + decode_run(22, 2, 10), {10}},
        {"15 then 30 fps, one picture missing at 30",
         decode_run(0, 2, 10) + decode_run(20, 1, 5) + decode_run(26, 1, 5),
         {15}},
    };
    for (const LostCase &c : cases) {
        SCOPED_TRACE(c.name);
        FfVideoTimeLine line;
        line.open(true, AVRational{1, 90000}, kFrame30);
        AVPacket *pkt = av_packet_alloc();
        ASSERT_NE(pkt, nullptr);
        std::vector<size_t> lost;
        const auto time = [](int64_t frame) { return 90000 + frame * kFrame30; };
        for (size_t i = 0; i < c.frames.size(); ++i) {
            pkt->dts = pkt->pts = time(c.frames[i]);
            line.place(pkt);
            if (line.breaks_step() && line.lost(i + 1 < c.frames.size() ? time(c.frames[i + 1]) : AV_NOPTS_VALUE))
                lost.push_back(i);
        }
        av_packet_free(&pkt);
        EXPECT_EQ(lost, c.lost);
    }
}

}  // namespace

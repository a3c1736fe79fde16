#include "pipeline/source/ff_video_read_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace {

// A small grey picture of one value, with buffers of its own.
AVFrame *grey(uint8_t value) {
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_GRAY8;
    f->width = 16;
    f->height = 4;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = value;
    return f;
}

uint8_t value_of(const FfPictureRef &p) {
    EXPECT_NE(p.get()->buf[0], nullptr);
    return p.get()->buf[0] ? p.get()->data[0][0] : 0;
}

// Frames lost are kept as runs: a frame's fact is the first one told for it, a gap of any
// length is one run, and the frames handed out go.
TEST(FfLostFrames, KeepsTheFirstFactOfEachFrameAndCostsARunAGap) {
    const auto fact = [](const char *text) {
        FfDamageFact why;
        why.kind = FfDamageFact::Kind::NoPicture;
        why.text = text;
        return why;
    };
    FfLostFrames lost;
    lost.add(10, 14, fact("a"));
    lost.add(12, 20, fact("b"));  // 12 and 13 keep a
    lost.add(8, fact("c"));
    lost.add(9, 11, fact("d"));  // 9 only
    lost.add(30, INT64_MAX / 2, fact("gap"));
    struct Case {
        int64_t frame;
        const char *why;  // nullptr: not lost
    };
    const Case cases[] = {{7, nullptr}, {8, "c"},  {9, "d"},      {10, "a"},     {13, "a"},
                          {14, "b"},    {19, "b"}, {20, nullptr}, {29, nullptr}, {INT64_MAX / 4, "gap"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(lost.contains(c.frame), c.why != nullptr);
        EXPECT_EQ(lost.why(c.frame).text, c.why ? c.why : "");
    }
    EXPECT_EQ(lost.front(), 8);
    EXPECT_EQ(lost.back(), INT64_MAX / 2 - 1);

    lost.drop_below(12);
    EXPECT_EQ(lost.front(), 12);
    EXPECT_FALSE(lost.contains(11));
    EXPECT_EQ(lost.why(12).text, "a");
    lost.drop_below(25);
    EXPECT_EQ(lost.front(), 30);
    lost.drop_below(INT64_MAX / 2);
    EXPECT_TRUE(lost.empty());
}

}  // namespace

// A position kept at a key packet is what a restart puts back whole: it keeps its own
// references to the pictures shown and coming in while the read moves on (the shown one
// replaced by the incoming one, the decoder's pictures let go), and a position kept with none
// puts none back, never the pictures the read had taken since.
TEST(FfReadPosition, AKeptPositionPutsBackItsOwnPicturesAndNoLaterOnes) {
    AVFrame *a = grey(10), *b = grey(20), *c = grey(30);
    FfReadPosition read;
    ASSERT_GE(av_frame_ref(read.shown.get(), a), 0);
    ASSERT_GE(av_frame_ref(read.incoming.get(), b), 0);
    read.have_shown = read.have_incoming = true;
    read.next_out = 7;
    read.place.lost.add(8, FfDamageFact{});
    FfReadPosition kept = read;
    const FfReadPosition none;

    // The read moves on: the incoming picture is shown, a later one comes in.
    av_frame_unref(read.shown.get());
    av_frame_move_ref(read.shown.get(), read.incoming.get());
    ASSERT_GE(av_frame_ref(read.incoming.get(), c), 0);
    read.next_out = 12;
    read.place.lost.clear();
    av_frame_free(&a);
    av_frame_free(&b);

    read = kept;
    EXPECT_EQ(value_of(read.shown), 10);
    EXPECT_EQ(value_of(read.incoming), 20);
    EXPECT_EQ(read.next_out, 7);
    EXPECT_TRUE(read.place.lost.contains(8));
    EXPECT_EQ(read.place.lost.front(), 8);
    EXPECT_EQ(read.place.lost.back(), 8);
    // Its own references to the kept pictures' buffers, beside the kept ones'.
    EXPECT_NE(read.shown.get(), kept.shown.get());
    EXPECT_EQ(av_buffer_get_ref_count(read.shown.get()->buf[0]), 2);
    EXPECT_EQ(av_buffer_get_ref_count(read.incoming.get()->buf[0]), 2);

    read = none;
    EXPECT_EQ(read.shown.get()->buf[0], nullptr);
    EXPECT_EQ(read.incoming.get()->buf[0], nullptr);
    EXPECT_FALSE(read.have_shown);

    // A position moved (a source handed to another) takes its pictures with it.
    FfReadPosition moved = std::move(kept);
    EXPECT_EQ(value_of(moved.shown), 10);
    av_frame_free(&c);
}

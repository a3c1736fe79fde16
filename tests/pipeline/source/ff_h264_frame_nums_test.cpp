#include "pipeline/source/ff_h264_frame_nums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/source/ff_video_damage.h"
#include "testutil/testutil.h"

namespace {

struct CodedStream {
    std::vector<AVPacket *> packets;  // the video packets, in decoding order
    AVCodecParameters *par = nullptr;
    ~CodedStream() {
        for (AVPacket *&p : packets) av_packet_free(&p);
        avcodec_parameters_free(&par);
    }
};

bool read_coded_stream(const std::string &path, CodedStream *s) {
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return false;
    const int index = avformat_find_stream_info(ctx, nullptr) >= 0
                          ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (index >= 0) {
        s->par = avcodec_parameters_alloc();
        avcodec_parameters_copy(s->par, ctx->streams[index]->codecpar);
        AVPacket *pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == index) {
                s->packets.push_back(av_packet_clone(pkt));
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return index >= 0;
}

// The packets after which the frame numbers say pictures missing, the packet `left_out` not
// sent (-1: every one sent).
std::vector<int> frame_nums_missing_after(const CodedStream &s, int left_out) {
    FfH264FrameNums nums;
    std::vector<int> found;
    for (int i = 0; i < int(s.packets.size()); ++i)
        if (i != left_out && nums.refers_to_missing(s.par, s.packets[size_t(i)])) found.push_back(i);
    return found;
}

struct EncoderShape {
    const char *name;
    const char *options;  // the encoder's
    const char *ext;      // Matroska: units after lengths; MPEG-TS: after start codes
    // The pictures' numbers wrap at this count from the first picture (0: never, in the file).
    int wrap = 0;
};

const EncoderShape kEncoderShapes[] = {
    {"b_frames_one_reference_mkv", "-c:v libx264 -preset veryfast -g 12 -bf 3", ".mkv"},
    {"pyramid_three_references_ts", "-c:v libx264 -x264-params keyint=12:ref=3:bframes=3:b-pyramid=normal", ".ts"},
    {"no_b_frames_mp4", "-c:v libx264 -preset veryfast -g 12 -bf 0", ".mp4"},
    // One key picture: the numbers wrap at 16 (pictures 16 and 32 are numbered 0).
    {"intra_refresh_mkv", "-c:v libx264 -preset veryfast -intra-refresh 1 -g 25 -bf 0", ".mkv", 16},
    {"slices_interlaced_ts", "-c:v libx264 -preset veryfast -g 12 -flags +ildct+ilme -x264-params slices=4", ".ts"},
};

void PrintTo(const EncoderShape &s, std::ostream *os) { *os << s.name; }

class FfH264FrameNumsShapes : public testing::TestWithParam<EncoderShape> {};

// An intact stream never says pictures missing; a reference picture left out (not a key one)
// is said at the packet after it, unless that one is a key picture; a picture no other refers
// to left out is not said.
TEST_P(FfH264FrameNumsShapes, SayReferencePicturesLeftOutAndNothingElse) {
    const EncoderShape &shape = GetParam();
    testutil::TempDir dir;
    const std::string path = dir.file(std::string("stream") + shape.ext);
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 40 " + std::string(shape.options) +
                         " -threads 4 " + testutil::shell_quote(path));
    if (HasFailure()) return;
    CodedStream s;
    ASSERT_TRUE(read_coded_stream(path, &s));
    ASSERT_GT(s.packets.size(), 30u);
    EXPECT_EQ(frame_nums_missing_after(s, -1), std::vector<int>{}) << "intact";
    int references = 0;
    for (int i = 1; i + 1 < int(s.packets.size()); ++i) {
        const AVPacket *p = s.packets[size_t(i)];
        const bool key = p->flags & AV_PKT_FLAG_KEY, next_key = s.packets[size_t(i) + 1]->flags & AV_PKT_FLAG_KEY;
        // A picture numbered 0 is taken as one that starts the numbers anew (a picture may
        // reset them): a loss just before the numbers wrap is not said.
        if (key || next_key || (shape.wrap > 0 && (i + 1) % shape.wrap == 0)) continue;
        const bool reference = ff_packet_picture_role(s.par, p) == FfPictureRole::Reference;
        references += reference;
        EXPECT_EQ(frame_nums_missing_after(s, i), reference ? std::vector<int>{i + 1} : std::vector<int>{})
            << "packet " << i << (reference ? " (a reference picture)" : " (no picture refers to it)") << " left out";
    }
    EXPECT_GT(references, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FfH264FrameNumsShapes, testing::ValuesIn(kEncoderShapes),
                         [](const testing::TestParamInfo<EncoderShape> &info) { return std::string(info.param.name); });

}  // namespace

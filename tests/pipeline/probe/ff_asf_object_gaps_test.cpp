// Media objects missing from an ASF's video stream, told by the payloads' object numbers and
// offsets: in intact files (each of the ffmpeg tool's video codecs for ASF, with and without
// sound) no step between two video packets misses any; with one data packet cut out of the
// file, exactly the step over it does, whatever the demuxer makes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_asf_object_gaps.h"
#include "testutil/testutil.h"

namespace {

struct Step {
    int64_t before_pos, after_pos;
    bool missing;
};

// The steps between the video packets of a file that start in different data packets, with
// what ff_asf_objects_missing_between says of each; *layout_known whether the layout read.
std::vector<Step> steps_of(const std::string &path, bool *layout_known) {
    std::vector<Step> steps;
    *layout_known = false;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return steps;
    }
    const int index = avformat_find_stream_info(ctx, nullptr) >= 0
                          ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    const FfAsfLayout layout = ff_asf_read_layout(ctx);
    *layout_known = layout.known();
    AVPacket *pkt = av_packet_alloc();
    int64_t prev = -1;
    while (index >= 0 && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == index && pkt->pos >= 0) {
            if (prev >= 0 && pkt->pos > prev)
                steps.push_back(Step{prev, pkt->pos, ff_asf_objects_missing_between(ctx, layout, prev, pkt->pos)});
            prev = pkt->pos;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return steps;
}

// The size of the data packets, from the file properties object (its minimum).
size_t packet_size(const std::vector<uint8_t> &bytes) {
    static const uint8_t kFileProperties[16] = {0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                                0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kFileProperties), std::end(kFileProperties));
    if (at == bytes.end() || size_t(at - bytes.begin()) + 96 > bytes.size()) return 0;
    const size_t p = size_t(at - bytes.begin()) + 92;
    return size_t(bytes[p]) | size_t(bytes[p + 1]) << 8 | size_t(bytes[p + 2]) << 16 | size_t(bytes[p + 3]) << 24;
}

struct Source {
    const char *name;
    const char *options;  // the ffmpeg tool's, after its lavfi inputs
};

const Source kSources[] = {
    {"wmv2_wmav2", "-c:v wmv2 -q:v 3 -g 50 -c:a wmav2"},
    {"wmv1", "-an -c:v wmv1 -q:v 3 -g 50"},
    {"msmpeg4_wmav2", "-c:v msmpeg4 -q:v 3 -g 50 -c:a wmav2"},
    {"h264_wmav2", "-c:v libx264 -preset veryfast -g 50 -bf 0 -pix_fmt yuv420p -c:a wmav2"},
    {"h264_b", "-an -c:v libx264 -preset veryfast -g 50 -bf 3 -pix_fmt yuv420p"},
};

class AsfObjectGaps : public testing::TestWithParam<Source> {};

TEST_P(AsfObjectGaps, IntactFilesMissNothingAndACutDataPacketIsFoundWhereItWas) {
    const Source &s = GetParam();
    testutil::TempDir dir;
    const std::string clean = dir.file(std::string(s.name) + ".asf");
    testutil::ffmpeg_fixture(std::string("-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i "
                                         "sine=frequency=440:sample_rate=48000 -t 4 ") +
                                 s.options,
                             clean);
    bool known = false;
    const std::vector<Step> intact = steps_of(clean, &known);
    ASSERT_TRUE(known);
    ASSERT_GT(intact.size(), 50u);
    for (const Step &st : intact)
        EXPECT_FALSE(st.missing) << "intact, between " << st.before_pos << " and " << st.after_pos;

    // The data packet a video packet from the middle on starts in, cut out.
    std::vector<uint8_t> bytes = testutil::read_file(clean);
    const size_t size = packet_size(bytes);
    ASSERT_GT(size, 0u);
    const Step &at = intact[intact.size() / 2];
    const int64_t cut = at.after_pos;
    bytes.erase(bytes.begin() + cut, bytes.begin() + cut + int64_t(size));
    const std::string hit = dir.file(std::string(s.name) + "_cut.asf");
    testutil::write_file(hit, bytes);
    std::vector<Step> found;
    for (const Step &st : steps_of(hit, &known))
        if (st.missing) found.push_back(st);
    ASSERT_EQ(found.size(), 1u) << "cut at " << cut;
    // The step over the cut (the packets after it moved back to where it was).
    EXPECT_LT(found[0].before_pos, cut);
    EXPECT_GE(found[0].after_pos, cut);
}

INSTANTIATE_TEST_SUITE_P(Sources, AsfObjectGaps, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source> &i) { return std::string(i.param.name); });

TEST(AsfObjectGaps, OtherFilesAndPlacesTellNothing) {
    testutil::TempDir dir;
    const std::string mp4 = dir.file("a.mp4");
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p", mp4);
    bool known = true;
    const std::vector<Step> steps = steps_of(mp4, &known);
    EXPECT_FALSE(known);
    for (const Step &st : steps) EXPECT_FALSE(st.missing);

    // Places that are not data packets' starts, and a file whose header is cut short.
    const std::string asf = dir.file("a.asf");
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v wmv2", asf);
    AVFormatContext *ctx = nullptr;
    ASSERT_GE(avformat_open_input(&ctx, asf.c_str(), nullptr, nullptr), 0);
    const FfAsfLayout layout = ff_asf_read_layout(ctx);
    ASSERT_TRUE(layout.known());
    EXPECT_FALSE(
        ff_asf_objects_missing_between(ctx, layout, layout.data_start + 1, layout.data_start + layout.packet_size * 3));
    EXPECT_FALSE(ff_asf_objects_missing_between(ctx, layout, layout.data_start, layout.data_end + layout.packet_size));
    EXPECT_FALSE(
        ff_asf_objects_missing_between(ctx, layout, layout.data_start + layout.packet_size, layout.data_start));
    avformat_close_input(&ctx);
    std::vector<uint8_t> bytes = testutil::read_file(asf);
    bytes.resize(100);
    const std::string cut = dir.file("cut.asf");
    testutil::write_file(cut, bytes);
    ctx = nullptr;
    if (avformat_open_input(&ctx, cut.c_str(), nullptr, nullptr) >= 0) {
        EXPECT_FALSE(ff_asf_read_layout(ctx).known());
        avformat_close_input(&ctx);
    }
}

}  // namespace

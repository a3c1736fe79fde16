// DXV samples in MOV files, in the byte order FFmpeg's decoder reads (each texture kind
// of the four), probed and decoded as every reader of a source does: the pictures are
// FFmpeg's own decode of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "container/mov/dxv_sample.h"
#include "media/error_of.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/video_frame_access.h"
#include "platform/core/errors.h"
#include "testutil/testutil.h"

namespace {

using dxv_sample::code;

struct DxvCase {
    const char *texture;
    const char *name;     // as the probe names the codec
    const char *ff_fmt;   // the layout FFmpeg's decoder gives
    uint32_t bytes_kept;  // of each pixel of a packed layout (DXT1: its alpha is not read)
};

void PrintTo(const DxvCase &c, std::ostream *os) { *os << c.texture; }

const DxvCase kDxvCases[] = {
    {"DXT1", "DXV3 (DXT1)", "rgba", 3},
    {"DXT5", "DXV3 (DXT5)", "rgba", 4},
    {"YCG6", "DXV3 (YCG6)", "yuv420p", 0},
    {"YG10", "DXV3 (YG10)", "yuva420p", 0},
};

constexpr uint32_t kW = 64, kH = 48, kFrames = 3;

struct DxvProbe {
    MediaInfo *m = nullptr;
    explicit DxvProbe(const std::string &path) : m(get_media_info(path.c_str())) {}
    ~DxvProbe() { free_media_info(&m); }
};

struct DxvAccess {
    VideoFrameAccess *a = nullptr;
    ~DxvAccess() { free_video_frame_access(&a); }
};

// The rows of plane `p` of `f`, `row` bytes each, against the same rows packed in `ref`
// from `at` on; the number of differing rows.
int differing_rows(const VideoFrame *f, uint32_t p, uint32_t rows, uint32_t row, uint32_t pixel, uint32_t kept,
                   const uint8_t *ref) {
    int differ = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t *ours = f->data[p] + int64_t(y) * f->linesize[p];
        const uint8_t *theirs = ref + size_t(y) * row;
        bool same = true;
        for (uint32_t x = 0; x < row && same; x += pixel) same = std::memcmp(ours + x, theirs + x, kept) == 0;
        differ += same ? 0 : 1;
    }
    return differ;
}

class DxvMovDecode : public testing::TestWithParam<DxvCase> {};

TEST_P(DxvMovDecode, DecodesAsFfmpegDoes) {
    const DxvCase &c = GetParam();
    const uint32_t texture = code(c.texture);
    testutil::TempDir dir;
    const std::string mov = dir.file(std::string(c.texture) + ".mov");
    testutil::write_file(mov, dxv_sample::mov(texture, texture, kFrames, kW, kH));
    const std::string raw = dir.file("ffmpeg.raw");
    testutil::ffmpeg_fixture("-i " + testutil::shell_quote(mov) + " -f rawvideo -pix_fmt " + c.ff_fmt, raw);
    const std::vector<uint8_t> ref = testutil::read_file(raw);

    DxvProbe probe(mov);
    ASSERT_NE(probe.m, nullptr);
    EXPECT_EQ(probe.m->video_src_type, MediaInfoVideoSrc_Mov);
    EXPECT_STREQ(probe.m->codec_name, c.name);
    EXPECT_EQ(probe.m->codec_sub_fourcc, texture);
    EXPECT_EQ(probe.m->nb_frames, kFrames);

    VideoFrameAccessParams params;
    params.info = probe.m;
    DxvAccess access{create_video_frame_access(params)};
    const bool packed = c.bytes_kept != 0;
    const size_t frame_bytes =
        packed ? size_t(kW) * kH * 4 : size_t(kW) * kH * (std::strcmp(c.ff_fmt, "yuva420p") ? 3 : 5) / 2;
    ASSERT_EQ(ref.size(), frame_bytes * kFrames);
    for (uint32_t n = 0; n < kFrames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const VideoFrame *shown = video_frame_access_get_frame(access.a, n);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->error_flags, 0u);
        // The decode node's picture, before any conversion of ours.
        const VideoFrame *f = access.a->graph->filters[0]->output;
        ASSERT_EQ(f->width, kW);
        ASSERT_EQ(f->height, kH);
        const uint8_t *theirs = ref.data() + n * frame_bytes;
        if (packed) {
            EXPECT_EQ(differing_rows(f, 0, kH, kW * 4, 4, c.bytes_kept, theirs), 0);
            continue;
        }
        // Y (and A after the chroma) at full size, Co and Cg at half.
        const size_t luma = size_t(kW) * kH, chroma = luma / 4;
        EXPECT_EQ(differing_rows(f, 0, kH, kW, 1, 1, theirs), 0);
        EXPECT_EQ(differing_rows(f, 1, kH / 2, kW / 2, 1, 1, theirs + luma), 0);
        EXPECT_EQ(differing_rows(f, 2, kH / 2, kW / 2, 1, 1, theirs + luma + chroma), 0);
        const bool alpha = std::strcmp(c.ff_fmt, "yuva420p") == 0;
        ASSERT_EQ(f->nb_planes, alpha ? 4u : 3u);
        if (alpha) { EXPECT_EQ(differing_rows(f, 3, kH, kW, 1, 1, theirs + luma + 2 * chroma), 0); }
    }
}

// Where `what` first stands in `b` from `from` on; b.size() when nowhere.
size_t find_bytes(const std::vector<uint8_t> &b, const std::string &what, size_t from = 0) {
    for (size_t i = from; i + what.size() <= b.size(); ++i)
        if (std::memcmp(&b[i], what.data(), what.size()) == 0) return i;
    return b.size();
}

// A sample the decoder loses gives no picture, the run ending at the decoder as in the
// render: with its size claimed as 8192x4096 over a few bytes, the decoder makes no picture
// of that size for the next node to convert (a black one, converted, cost 378 MB). A later
// sample decodes whole.
TEST_P(DxvMovDecode, ALostSampleMakesNoPictureOfItsStatedSize) {
    const DxvCase &c = GetParam();
    const uint32_t texture = code(c.texture);
    testutil::TempDir dir;
    std::vector<uint8_t> claim = dxv_sample::mov(texture, texture, kFrames, kW, kH);
    movtest::set_description_size(claim, "DXD3", 8192, 4096);
    const size_t tkhd = find_bytes(claim, "tkhd");
    ASSERT_LT(tkhd, claim.size());
    claim[tkhd + 80] = 8192 >> 8, claim[tkhd + 81] = 0;  // width and height, 16.16
    claim[tkhd + 84] = 4096 >> 8, claim[tkhd + 85] = 0;
    const std::string claim_path = dir.file("claim.mov");
    testutil::write_file(claim_path, claim);
    DxvProbe probe(claim_path);
    ASSERT_NE(probe.m, nullptr);
    ASSERT_EQ(probe.m->width, 8192u);
    VideoFrameAccessParams params;
    params.info = probe.m;
    DxvAccess access{create_video_frame_access(params)};
    EXPECT_EQ(mediatest::error_of([&] { video_frame_access_get_frame(access.a, 0); }), "Corrupt frame");
    EXPECT_EQ(access.a->picture_lost, 1);
    EXPECT_EQ(access.a->graph->ended_at_lost_picture, 1);
    EXPECT_EQ(access.a->graph->filters[0]->output->data[0], nullptr);

    // The second sample's texture code spoilt (its header's first bytes, little-endian).
    std::vector<uint8_t> spoilt = dxv_sample::mov(texture, texture, kFrames, kW, kH);
    const std::string header = {char(texture), char(texture >> 8), char(texture >> 16), char(texture >> 24)};
    const size_t first = find_bytes(spoilt, header, find_bytes(spoilt, "mdat"));
    const size_t second = find_bytes(spoilt, header, first + 4);
    ASSERT_LT(second, spoilt.size());
    std::memcpy(&spoilt[second], "XXXX", 4);
    const std::string spoilt_path = dir.file("spoilt.mov");
    testutil::write_file(spoilt_path, spoilt);
    const std::string intact = dir.file("intact.mov");
    testutil::write_file(intact, dxv_sample::mov(texture, texture, kFrames, kW, kH));
    const std::string raw = dir.file("ffmpeg.raw");
    testutil::ffmpeg_fixture("-i " + testutil::shell_quote(intact) + " -f rawvideo -pix_fmt " + c.ff_fmt, raw);
    const std::vector<uint8_t> ref = testutil::read_file(raw);
    DxvProbe spoilt_probe(spoilt_path);
    ASSERT_NE(spoilt_probe.m, nullptr);
    params.info = spoilt_probe.m;
    DxvAccess spoilt_access{create_video_frame_access(params)};
    EXPECT_EQ(mediatest::error_of([&] { video_frame_access_get_frame(spoilt_access.a, 1); }), "Corrupt frame");
    EXPECT_EQ(spoilt_access.a->picture_lost, 1);
    const VideoFrame *shown = video_frame_access_get_frame(spoilt_access.a, 2);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, kW);
    const VideoFrame *f = spoilt_access.a->graph->filters[0]->output;
    const size_t frame_bytes = ref.size() / kFrames;
    EXPECT_EQ(differing_rows(f, 0, kH, c.bytes_kept ? kW * 4 : kW, c.bytes_kept ? 4 : 1,
                             c.bytes_kept ? c.bytes_kept : 1, ref.data() + 2 * frame_bytes),
              0);
}

INSTANTIATE_TEST_SUITE_P(Textures, DxvMovDecode, testing::ValuesIn(kDxvCases),
                         [](const testing::TestParamInfo<DxvCase> &i) { return std::string(i.param.texture); });

// A first sample naming no texture FFmpeg's decoder reads (a code in file order, which it
// reads as an older header, or none of the four) is refused by the probe with the line the
// decoder's node gives, so that whoever probes the file (the window's import) refuses it as
// the render does. FFmpeg decodes none of its pictures either.
TEST(DxvMovProbe, AnUnknownTextureIsRefused) {
    testutil::TempDir dir;
    const struct {
        const char *name;
        uint32_t texture, header;
    } cases[] = {
        {"dxt1_in_file_order", code("DXT1"), __builtin_bswap32(code("DXT1"))},
        {"yg10_in_file_order", code("YG10"), __builtin_bswap32(code("YG10"))},
        {"no_texture_code", code("DXT5"), code("ABCD")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mov = dir.file(std::string(c.name) + ".mov");
        testutil::write_file(mov, dxv_sample::mov(c.texture, c.header, kFrames, kW, kH));
        std::string refused;
        try {
            DxvProbe probe(mov);
        } catch (const ProcessError &e) { refused = e.what(); }
        EXPECT_EQ(refused, "Unknown dxv codec");
        const testutil::CommandResult ff =
            testutil::run_command(testutil::shell_quote(testutil::require_tool("ffmpeg")) + " -v error -i " +
                                  testutil::shell_quote(mov) + " -f framecrc - 2>/dev/null");
        // framecrc's lines but its "#" header: one per picture decoded.
        size_t pictures = 0;
        for (size_t at = 0; at < ff.output.size();) {
            const size_t end = std::min(ff.output.find('\n', at), ff.output.size());
            pictures += end > at && ff.output[at] != '#';
            at = end + 1;
        }
        EXPECT_EQ(pictures, 0u) << ff.output;
    }
}

}  // namespace

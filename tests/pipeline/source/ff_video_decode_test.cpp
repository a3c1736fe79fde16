#include "pipeline/source/ff_video_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

struct PictureCase {
    const char *name;
    AVCodecID codec;
    AVPixelFormat format;
    int width, height;
};

// Sizes whose rows libavcodec aligns together (1440: 1536 and 768, not 1472 and 768), odd
// sizes, and planes on either side of the huge-page rule.
const PictureCase kPictureCases[] = {
    {"h264_1080p", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1920, 1080},
    {"h264_uhd", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 3840, 2160},
    {"h264_1440", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1440, 1080},
    {"h264_odd", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1918, 1078},
    {"hevc_422_10bit", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV422P10LE, 1920, 1080},
    {"mpeg2_pal", AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, 720, 576},
    {"mpeg4_cif", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 352, 288},
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

struct Decoder {
    AVCodecContext *ctx = nullptr;
    FfDecoderErrors errors;
    explicit Decoder(const PictureCase &c, bool pooled) {
        const AVCodec *codec = avcodec_find_decoder(c.codec);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx) return;
        ctx->width = c.width;
        ctx->height = c.height;
        ff_set_decode_road(ctx, FfDecodeRoad::Exact, pooled ? &errors : nullptr);
        if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
        if (ctx) ctx->pix_fmt = c.format;
    }
    ~Decoder() { avcodec_free_context(&ctx); }
    AVFrame *take(const PictureCase &c) const {
        AVFrame *f = av_frame_alloc();
        f->format = c.format;
        f->width = c.width;
        f->height = c.height;
        if (ctx->get_buffer2(ctx, f, 0) < 0) av_frame_free(&f);
        return f;
    }
};

bool all_zero(const AVFrame *f) {
    for (const AVBufferRef *b : f->buf) {
        if (!b) continue;
        for (size_t i = 0; i < b->size; ++i)
            if (b->data[i]) return false;
    }
    return true;
}

void dirty(AVFrame *f) {
    for (AVBufferRef *b : f->buf)
        if (b) memset(b->data, 0xA5, b->size);
}

class FfDecoderPictures : public testing::TestWithParam<PictureCase> {};

// The decoder's pictures come from the source's own pools: laid out as libavcodec's default
// lays them out (a decoder sees no other picture), and zero whenever taken, a buffer new or
// taken again, on any thread, so that a concealing decoder reads no stale pixels.
TEST_P(FfDecoderPictures, LaidOutAsTheDefaultAndZeroWhenTaken) {
    const PictureCase &c = GetParam();
    Decoder pooled(c, true), plain(c, false);
    ASSERT_TRUE(pooled.ctx && plain.ctx);
    AVFrame *ours = pooled.take(c);
    AVFrame *theirs = plain.take(c);
    ASSERT_TRUE(ours && theirs);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        EXPECT_EQ(ours->linesize[i], theirs->linesize[i]) << "plane " << i;
        EXPECT_EQ(ours->data[i] != nullptr, theirs->data[i] != nullptr) << "plane " << i;
        EXPECT_EQ(ours->buf[i] != nullptr, theirs->buf[i] != nullptr) << "plane " << i;
        if (ours->buf[i] && theirs->buf[i]) {
            EXPECT_EQ(ours->buf[i]->size, theirs->buf[i]->size) << "plane " << i;
        }
    }
    EXPECT_TRUE(all_zero(ours));
    av_frame_free(&theirs);

    // Taken, written and given back over and over on four threads at once (as frame
    // threads take them), some buffers new, most taken again.
    dirty(ours);
    av_frame_free(&ours);
    std::vector<std::thread> threads;
    std::vector<int> stale(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 12; ++k) {
                AVFrame *a = pooled.take(c);
                AVFrame *b = pooled.take(c);
                if (!a || !b || !all_zero(a) || !all_zero(b)) ++stale[size_t(t)];
                if (a) dirty(a);
                if (b) dirty(b);
                av_frame_free(&a);
                av_frame_free(&b);
            }
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(stale[size_t(t)], 0) << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(Cases, FfDecoderPictures, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase> &i) { return std::string(i.param.name); });

}  // namespace

#include "pipeline/source/ff_video_decode.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include "pipeline/source/ff_source_fixtures.h"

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

std::vector<std::vector<uint8_t>> contents(const AVFrame *f) {
    std::vector<std::vector<uint8_t>> bytes;
    for (const AVBufferRef *b : f->buf)
        if (b) bytes.emplace_back(b->data, b->data + b->size);
    return bytes;
}

bool all_zero(const std::vector<std::vector<uint8_t>> &planes) {
    for (const std::vector<uint8_t> &p : planes)
        if (std::any_of(p.begin(), p.end(), [](uint8_t v) { return v != 0; })) return false;
    return true;
}

void dirty(AVFrame *f) {
    for (AVBufferRef *b : f->buf)
        if (b) memset(b->data, 0xA5, b->size);
}

class FfDecoderPictures : public testing::TestWithParam<PictureCase> {};

// The decoder's pictures come from the source's own pools: laid out as libavcodec's default
// lays them out (a decoder sees no other picture), and the same whenever taken, a buffer new
// or taken again, on any thread, so that a concealing decoder reads no stale pixels: zero, or
// for HEVC a fill that a picture left unwritten is told by (none of its blocks written).
TEST_P(FfDecoderPictures, LaidOutAsTheDefaultAndTheSameWhenTaken) {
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
    const std::vector<std::vector<uint8_t>> fresh = contents(ours);
    const bool filled = c.codec == AV_CODEC_ID_HEVC;
    EXPECT_EQ(all_zero(fresh), !filled);
    EXPECT_EQ(ff_picture_unwritten_in_part(ours), filled);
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
                if (!a || !b || contents(a) != fresh || contents(b) != fresh) ++stale[size_t(t)];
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

namespace {

struct RestartInput {
    AVFormatContext *fmt = nullptr;
    ~RestartInput() { avformat_close_input(&fmt); }
};

std::string restart_picture_md5(const AVFrame *f) {
    const int size = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    av_image_copy_to_buffer(bytes.data(), size, f->data, f->linesize, AVPixelFormat(f->format), f->width, f->height, 1);
    uint8_t sum[16];
    av_md5_sum(sum, bytes.data(), size);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

struct RestartCase {
    FfDecodeRoad road;
    // The pictures that came out are handed out: those no other refers to are not sent again.
    bool pass_over_handed = false;
    // The stage drains into a decoder on the road before the key packet, instead.
    bool drain = false;
    // The frames handed out end just below a picture still awaited that no other refers to.
    bool handed_to_unreferred = false;
};

class FfDecodeRestart : public testing::TestWithParam<RestartCase> {};

// A decoder taking another's place at a key packet whose picture has come out, sent again the
// packets kept from it on, gives each picture still awaited once, as the tool decodes it, and
// none of those that came out before: on either road, however many pictures it holds back
// (a frame-threaded decoder gives them some packets later), and with the pictures handed out
// that no other refers to passed over. A stage drained into a decoder on another road before
// a key packet gives every picture once too.
TEST_P(FfDecodeRestart, GivesEachPictureStillAwaitedOnceAndNoneAgain) {
    const RestartCase c = GetParam();
    const std::string clip = sourcetest::make_clip("restart.mp4", sourcetest::h264_args(""), 48);
    const std::vector<std::string> truth = sourcetest::tool_md5s(clip, "yuv420p");
    ASSERT_EQ(truth.size(), 48u);
    RestartInput in;
    ASSERT_EQ(avformat_open_input(&in.fmt, clip.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in.fmt, nullptr), 0);
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(in.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    ASSERT_GE(stream, 0);
    const AVCodecParameters *par = in.fmt->streams[stream]->codecpar;

    FfDecodeStage stage;
    ASSERT_EQ(stage.open(codec, par, FfDecodeRoad::Fast), 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    std::vector<std::string> out;
    const auto take = [&](bool ended) {
        int ret = 0;
        while ((ret = stage.receive(f, ended)) >= 0) {
            out.push_back(restart_picture_md5(f));
            av_frame_unref(f);
        }
        return ret;
    };
    int keys = 0;
    int64_t key = -1;
    bool changed = false;
    while (av_read_frame(in.fmt, pkt) >= 0) {
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt);
            continue;
        }
        // From the third key packet on (frame 24) the packets are kept.
        if ((pkt->flags & AV_PKT_FLAG_KEY) && ++keys == 3) {
            key = stage.damage.next_index();
            if (c.drain) {
                stage.drain_into(codec, par, c.road);
                ASSERT_TRUE(stage.draining());
                EXPECT_EQ(take(false), AVERROR(EAGAIN));
                ASSERT_FALSE(stage.draining());
                EXPECT_EQ(stage.road, c.road);
                changed = true;
            }
        }
        if (key >= 0) stage.keep(pkt);
        ASSERT_EQ(stage.send(pkt, par), 0);
        if (key >= 0) stage.kept_sent(pkt);
        av_packet_unref(pkt);
        take(false);
        // Some packets past it (pictures handed out among them that no other refers to), the
        // last one sent such a picture, still awaited.
        const bool last_unreferred = !stage.kept.empty() && (stage.kept.back().tag & 1);
        if (!changed && key >= 0 && stage.damage.first_awaited() > key && stage.damage.next_index() > key + 8 &&
            last_unreferred) {
            ASSERT_GT(stage.damage.next_index(), stage.damage.first_awaited()) << "nothing awaited";
            ASSERT_EQ(stage.change_road(codec, par, c.road), 0);
            const FfVideoDamage &damage = stage.damage;
            if (c.pass_over_handed) stage.handed_below = damage.first_awaited();
            if (c.handed_to_unreferred)
                for (const FfDecodeStage::Kept &k : stage.kept)
                    if ((k.tag & 1) && damage.awaited(k.index())) {
                        stage.handed_below = k.index();
                        break;
                    }
            if (c.handed_to_unreferred) {
                ASSERT_GE(stage.handed_below, 0) << "no picture to hand out";
            }
            stage.send_again(key, damage.next_index(), [&damage](int64_t i) { return damage.awaited(i); });
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    stage.send_end();
    EXPECT_EQ(take(true), AVERROR_EOF);
    EXPECT_EQ(out, truth);
    av_frame_free(&f);
    av_packet_free(&pkt);
}

const RestartCase kRestartCases[] = {
    {FfDecodeRoad::Exact},
    {FfDecodeRoad::Fast},
    {.road = FfDecodeRoad::Exact, .pass_over_handed = true},
    {.road = FfDecodeRoad::Fast, .pass_over_handed = true},
    {.road = FfDecodeRoad::Exact, .drain = true},
    {.road = FfDecodeRoad::Exact, .handed_to_unreferred = true},
};

INSTANTIATE_TEST_SUITE_P(Roads, FfDecodeRestart, testing::ValuesIn(kRestartCases),
                         [](const testing::TestParamInfo<RestartCase> &i) {
                             return std::string(i.param.road == FfDecodeRoad::Fast ? "fast" : "exact") +
                                    (i.param.pass_over_handed ? "_passing_over_handed" : "") +
                                    (i.param.drain ? "_drained" : "") +
                                    (i.param.handed_to_unreferred ? "_handed_to_an_unreferred_one" : "");
                         });

// Whether a decoded picture of planar YUV holds a block of 16x16 samples (from the top left)
// of Y=U=V=0.
bool holds_zero_block(const AVFrame *f) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const int bytes = desc->comp[0].depth > 8 ? 2 : 1;
    for (int y = 0; y + 16 <= f->height; y += 16)
        for (int x = 0; x + 16 <= f->width; x += 16) {
            bool zero = true;
            for (int p = 0; p < 3 && zero; ++p) {
                const int sx = p ? desc->log2_chroma_w : 0, sy = p ? desc->log2_chroma_h : 0;
                for (int r = 0; r < 16 >> sy && zero; ++r) {
                    const uint8_t *row = f->data[p] + ptrdiff_t((y >> sy) + r) * f->linesize[p];
                    zero = std::all_of(row + (x >> sx) * bytes, row + ((x + 16) >> sx) * bytes,
                                       [](uint8_t v) { return v == 0; });
                }
            }
            if (zero) return true;
        }
    return false;
}

struct ZeroCase {
    const char *name;
    const char *clip;
    const char *pix_fmt;
    int from, to;  // the pictures made Y=U=V=0
    FfDecodeRoad road;
};

void PrintTo(const ZeroCase &c, std::ostream *os) { *os << c.name; }

class FfZeroPictures : public testing::TestWithParam<ZeroCase> {};

// Pictures of HEVC made Y=U=V=0 (a zeroed surface encoded as it is), holding blocks of it,
// are intact, as are those built on them: on either road the stage hands out every picture
// as the tool decodes it, none flagged, reached by a damage or a sign of one.
TEST_P(FfZeroPictures, AreHandedOutWholeAndUnsaid) {
    const ZeroCase &c = GetParam();
    const std::string zero = "between(N\\," + std::to_string(c.from) + "\\," + std::to_string(c.to) + ")";
    const std::string planes = std::string("format=") + c.pix_fmt + ",geq=lum='if(" + zero +
                               "\\,0\\,lum(X\\,Y))':cb='if(" + zero + "\\,0\\,cb(X\\,Y))':cr='if(" + zero +
                               "\\,0\\,cr(X\\,Y))'";
    const std::string clip =
        sourcetest::make_clip(c.clip,
                              "-vf " + testutil::shell_quote(planes) + " -c:v libx265 -pix_fmt " + c.pix_fmt +
                                  " -x265-params log-level=none:keyint=12:min-keyint=12:scenecut=0:bframes=3",
                              30);
    const std::vector<std::string> truth = sourcetest::tool_md5s(clip, c.pix_fmt);
    ASSERT_EQ(truth.size(), 30u);
    RestartInput in;
    ASSERT_EQ(avformat_open_input(&in.fmt, clip.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in.fmt, nullptr), 0);
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(in.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    ASSERT_GE(stream, 0);
    const AVCodecParameters *par = in.fmt->streams[stream]->codecpar;
    FfDecodeStage stage;
    ASSERT_EQ(stage.open(codec, par, c.road), 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    std::vector<std::string> out;
    std::vector<size_t> said;
    std::vector<int> zeroed;  // pictures holding a block of Y=U=V=0
    const auto take = [&](bool ended) {
        while (stage.receive(f, ended) >= 0) {
            if (ff_frame_is_corrupt(f) || stage.reached(f, false)) said.push_back(out.size());
            if (holds_zero_block(f)) zeroed.push_back(int(out.size()));
            out.push_back(restart_picture_md5(f));
            av_frame_unref(f);
        }
    };
    while (av_read_frame(in.fmt, pkt) >= 0) {
        const int sent = pkt->stream_index == stream ? stage.send(pkt, par) : 0;
        EXPECT_EQ(sent, 0);
        av_packet_unref(pkt);
        take(false);
    }
    stage.send_end();
    take(true);
    EXPECT_FALSE(stage.road_damage);
    EXPECT_EQ(said, std::vector<size_t>{}) << "pictures flagged or reached";
    EXPECT_EQ(out, truth);
    // The clip is what it is meant to be, as the tool decodes it.
    std::vector<int> made;
    for (int k = c.from; k <= c.to; ++k) made.push_back(k);
    EXPECT_EQ(zeroed, made);
    av_frame_free(&f);
    av_packet_free(&pkt);
}

const ZeroCase kZeroCases[] = {
    {"middle_fast", "zero_middle.mkv", "yuv420p", 10, 12, FfDecodeRoad::Fast},
    {"middle_exact", "zero_middle.mkv", "yuv420p", 10, 12, FfDecodeRoad::Exact},
    {"start_10bit_fast", "zero_start_10bit.mp4", "yuv420p10le", 0, 2, FfDecodeRoad::Fast},
    {"start_10bit_exact", "zero_start_10bit.mp4", "yuv420p10le", 0, 2, FfDecodeRoad::Exact},
};

INSTANTIATE_TEST_SUITE_P(Hevc, FfZeroPictures, testing::ValuesIn(kZeroCases),
                         [](const testing::TestParamInfo<ZeroCase> &i) { return std::string(i.param.name); });

// Frame threads follow the picture, never the machine: what FFmpeg makes of a damage it gives
// no sign of follows their count. So on one core as on many.
TEST(FfDecoderThreads, FollowThePictureOnOneCore) {
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    struct Size {
        int width, height, fast;
    };
    // A quarter of 1920x1080 a thread, two at least, six at most.
    for (const Size &z : {Size{160, 120, 2}, Size{1280, 720, 2}, Size{1920, 1080, 4}, Size{3840, 2160, 6}}) {
        EXPECT_EQ(ff_decoder_threads(FfDecodeRoad::Fast, AV_CODEC_ID_H264, z.width, z.height, AV_PIX_FMT_YUV420P),
                  z.fast)
            << z.width << "x" << z.height;
        EXPECT_EQ(ff_decoder_threads(FfDecodeRoad::Exact, AV_CODEC_ID_H264, z.width, z.height, AV_PIX_FMT_YUV420P), 1);
        EXPECT_EQ(ff_decoder_threads(FfDecodeRoad::Exact, AV_CODEC_ID_MPEG2VIDEO, z.width, z.height, AV_PIX_FMT_YUV420P),
                  4);
        // FFmpeg's VP3 decoder on frame threads gives another picture from one run to the next.
        for (const int vp3 : {AV_CODEC_ID_VP3, AV_CODEC_ID_VP4, AV_CODEC_ID_THEORA})
            EXPECT_EQ(ff_decoder_threads(FfDecodeRoad::Fast, vp3, z.width, z.height, AV_PIX_FMT_YUV420P), 1);
    }
    sched_setaffinity(0, sizeof(all), &all);
}

}  // namespace

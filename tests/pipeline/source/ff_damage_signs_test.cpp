// What each decoder FFmpeg's road takes gives of a damaged picture: a flag on the picture
// (concealed), a refusal of its packet, or only error lines in its log, the picture coming
// out unflagged. Whatever the sign, the FFmpeg source says the damage: on either decoding
// road, the damaged picture's frame is flagged, every frame that is not the clean file's is
// flagged, the frames before it are the clean file's, and both roads hand out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include "pipeline/source/ff_source_fixtures.h"
#include "pipeline/source/ff_video_decode.h"
#include "pipeline/source/ff_video_demuxer.h"
#include "testutil/testutil.h"

namespace damage_signs {

// What FFmpeg's decoder, on one thread, gives of a damage that changes what it decodes.
enum class Sign {
    Flag,     // a picture flagged corrupt or concealed
    Refusal,  // an error of the decoder, no picture flagged
    LogOnly,  // error lines in its log, no error, no picture flagged
    None,     // nothing: the source hands out what the decoder gives, unsaid
};

const char *sign_name(Sign s) {
    switch (s) {
    case Sign::Flag: return "a flagged picture";
    case Sign::Refusal: return "a refused packet";
    case Sign::LogOnly: return "error lines only";
    case Sign::None: return "no sign";
    }
    return "?";
}

struct Codec {
    const char *name;
    const char *ext;
    const char *video;  // the ffmpeg tool's options
    Sign sign;
    int width = 320, height = 240;
};

// 50 pictures, a key picture at 0 and 25, none held back for reordering.
// clang-format off
const Codec kCodecs[] = {
    {"h264", ".mkv", "-c:v libx264 -g 25 -bf 0", Sign::Flag},
    {"hevc", ".mkv", "-c:v libx265 -x265-params log-level=none:keyint=25:min-keyint=25:scenecut=0:bframes=0", Sign::LogOnly},
    {"mpeg4", ".avi", "-c:v mpeg4 -g 25 -bf 0", Sign::Flag},
    {"mpeg2", ".mkv", "-c:v mpeg2video -g 25 -bf 0", Sign::Flag},
    {"mpeg1", ".mpg", "-c:v mpeg1video -g 25 -bf 0", Sign::Flag},
    {.name = "h263", .ext = ".avi", .video = "-c:v h263 -g 25", .sign = Sign::Flag, .width = 352, .height = 288},
    {"flv1", ".flv", "-c:v flv1 -g 25", Sign::Flag},
    {"msmpeg4v2", ".avi", "-c:v msmpeg4v2 -g 25", Sign::LogOnly},
    {"msmpeg4", ".avi", "-c:v msmpeg4 -g 25", Sign::LogOnly},
    {"wmv1", ".asf", "-c:v wmv1 -g 25", Sign::LogOnly},
    {"wmv2", ".asf", "-c:v wmv2 -g 25", Sign::LogOnly},
    {"theora", ".mkv", "-c:v libtheora -g 25 -q:v 6", Sign::LogOnly},
    {"vp8", ".webm", "-c:v libvpx -g 25 -b:v 500k", Sign::None},
    {"vp9", ".webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -b:v 400k", Sign::None},
    {.name = "dv", .ext = ".dv", .video = "-c:v dvvideo -pix_fmt yuv420p", .sign = Sign::LogOnly, .width = 720, .height = 576},
    {"mjpeg", ".avi", "-c:v mjpeg -q:v 3", Sign::LogOnly},
    {"av1", ".webm", "-c:v libsvtav1 -preset 12 -g 25", Sign::Refusal},
};
// clang-format on

void PrintTo(const Codec &c, std::ostream *os) { *os << c.name; }

constexpr int kPictures = 50;

std::string make_source(const Codec &c) {
    const std::string path = sourcetest::fixture_dir().file(std::string("signs_") + c.name + c.ext);
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 ":rate=25 -frames:v " + std::to_string(kPictures) + " " + c.video + " -threads 1",
                             path);
    return path;
}

// The bytes of a file's video packet in decoding order `index`, and where it starts in the file.
struct PacketBytes {
    std::vector<uint8_t> data;
    int64_t pos = -1;
};

PacketBytes packet_bytes(const std::string &path, int index) {
    PacketBytes found;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return found;
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    AVPacket *pkt = av_packet_alloc();
    for (int n = 0; stream >= 0 && av_read_frame(fmt, pkt) >= 0; av_packet_unref(pkt)) {
        if (pkt->stream_index != stream || n++ != index) continue;
        found.data.assign(pkt->data, pkt->data + pkt->size);
        found.pos = pkt->pos;
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return found;
}

// A copy of `file` with 16 random bytes at `offset` of the packet's own bytes (found in the file
// by its first ones: a container may split a packet among headers of its own); empty when
// those bytes do not lie together in the file.
std::vector<uint8_t> damaged(const std::vector<uint8_t> &file, const PacketBytes &p, size_t offset, unsigned seed) {
    const size_t lead = std::min<size_t>(p.data.size(), 48), end = offset + 16;
    if (end > p.data.size()) return {};
    const auto at = std::search(file.begin() + std::max<int64_t>(p.pos, 0), file.end(), p.data.begin(),
                                p.data.begin() + ptrdiff_t(lead));
    if (at == file.end() || size_t(file.end() - at) < end || !std::equal(at, at + ptrdiff_t(end), p.data.begin()))
        return {};
    std::vector<uint8_t> out = file;
    std::mt19937 random(seed);
    for (size_t i = offset; i < end; ++i) out[size_t(at - file.begin()) + i] = uint8_t(random());
    return out;
}

// Error lines of the decoders decode_plainly opens, and the decoder they mark.
std::atomic<int> g_error_lines{0};
int g_plain_mark = 0;

void count_lines(void *avcl, int level, const char *, va_list) {
    if (level > AV_LOG_ERROR || !avcl || *static_cast<const AVClass *const *>(avcl) != avcodec_get_class()) return;
    if (static_cast<const AVCodecContext *>(avcl)->opaque == &g_plain_mark) ++g_error_lines;
}

struct Plain {
    std::map<int64_t, std::string> md5s;  // by presentation time
    bool flagged = false, refused = false;
    int lines = 0;
};

std::string md5_hex(const uint8_t *data, size_t size) {
    uint8_t sum[16];
    av_md5_sum(sum, data, int(size));
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

// The file decoded by FFmpeg on one thread, nothing of ours in between but the log's sink.
Plain decode_plainly(const std::string &path) {
    Plain r;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return r;
    const AVCodec *codec = nullptr;
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                           : -1;
    AVCodecContext *ctx = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0) {
        ctx->thread_count = 1;
        ctx->opaque = &g_plain_mark;
        g_error_lines = 0;
        ff_set_log_sink(count_lines);
        if (avcodec_open2(ctx, codec, nullptr) >= 0) {
            AVPacket *pkt = av_packet_alloc();
            AVFrame *f = av_frame_alloc();
            const auto take = [&] {
                int ret = 0;
                while ((ret = avcodec_receive_frame(ctx, f)) >= 0) {
                    r.flagged |= ff_frame_is_corrupt(f);
                    const int size = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
                    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
                    av_image_copy_to_buffer(bytes.data(), size, f->data, f->linesize, AVPixelFormat(f->format),
                                            f->width, f->height, 1);
                    r.md5s[f->best_effort_timestamp] = md5_hex(bytes.data(), bytes.size());
                    av_frame_unref(f);
                }
                r.refused |= ret != AVERROR(EAGAIN) && ret != AVERROR_EOF;
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == stream) {
                    r.refused |= avcodec_send_packet(ctx, pkt) < 0;
                    take();
                }
                av_packet_unref(pkt);
            }
            avcodec_send_packet(ctx, nullptr);
            take();
            av_frame_free(&f);
            av_packet_free(&pkt);
        }
        ff_set_log_sink(nullptr);
        r.lines = g_error_lines;
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return r;
}

// The sign of a damage whose decode differs from the clean one's; false when it does not.
bool sign_of(const Plain &clean, const Plain &hit, Sign *sign) {
    *sign = hit.flagged ? Sign::Flag : hit.refused ? Sign::Refusal : hit.lines > 0 ? Sign::LogOnly : Sign::None;
    return hit.md5s != clean.md5s;
}

struct Frames {
    std::vector<std::string> md5s;
    std::vector<uint32_t> flags;
};

// Every frame the FFmpeg source hands out, on the road asked.
Frames source_frames(const std::string &path, const Codec &c, bool exact) {
    FfVideoDemuxerParams p;
    p.path = path.c_str();
    p.pix_fmt = PixFmt_YUV420;
    p.dec_width = p.dst_width = uint32_t(c.width);
    p.dec_height = p.dst_height = uint32_t(c.height);
    setenv("ZELQA_EXACT_DECODE", exact ? "1" : "0", 1);
    VideoDemuxer *d = create_video_demuxer_ff(p, 4);
    unsetenv("ZELQA_EXACT_DECODE");
    std::vector<VideoFrame *> out(4);
    for (VideoFrame *&f : out) f = video_frame_new();
    Frames frames;
    testing::internal::CaptureStdout();
    for (uint32_t n; (n = video_demuxer_demux(d, out.data())) > 0;) {
        for (uint32_t i = 0; i < n; ++i) {
            const VideoFrame *f = out[i];
            std::vector<uint8_t> packed;
            for (uint32_t plane = 0; plane < f->nb_planes; ++plane) {
                const uint32_t rows = plane ? (f->height + 1) / 2 : f->height;
                const uint32_t width = plane ? (f->width + 1) / 2 : f->width;
                for (uint32_t y = 0; y < rows; ++y)
                    packed.insert(packed.end(), f->data[plane] + size_t(y) * f->linesize[plane],
                                  f->data[plane] + size_t(y) * f->linesize[plane] + width);
            }
            frames.md5s.push_back(md5_hex(packed.data(), packed.size()));
            frames.flags.push_back(f->error_flags);
        }
    }
    testing::internal::GetCapturedStdout();
    for (VideoFrame *&f : out) video_frame_destroy(&f);
    video_demuxer_free(d);
    return frames;
}

class FfDamageSigns : public testing::TestWithParam<Codec> {};

TEST_P(FfDamageSigns, TheSourceSaysTheDamageWhateverTheDecoderGivesOfIt) {
    const Codec &c = GetParam();
    const std::string clean = make_source(c);
    ASSERT_FALSE(HasFailure());
    const Plain plain_clean = decode_plainly(clean);
    ASSERT_EQ(plain_clean.md5s.size(), size_t(kPictures));
    ASSERT_FALSE(plain_clean.flagged || plain_clean.refused || plain_clean.lines > 0) << "the clean file is not";
    // The first damage of a picture between the key pictures whose sign is the decoder's in
    // the table: 16 random bytes past its headers.
    const std::vector<uint8_t> file = testutil::read_file(clean);
    const std::string src = sourcetest::fixture_dir().file(std::string("signs_") + c.name + "_damaged" + c.ext);
    std::string tried;
    int hit_picture = -1;
    const auto find = [&] {
        for (const int picture : {10, 13, 16, 19, 25})
            for (const size_t offset : {24, 60, 200, 400, 800})
                for (unsigned seed = 1; seed <= 3; ++seed) {
                    const std::vector<uint8_t> bytes = damaged(file, packet_bytes(clean, picture), offset, seed);
                    if (bytes.empty()) continue;
                    testutil::write_file(src, bytes);
                    Sign sign;
                    if (!sign_of(plain_clean, decode_plainly(src), &sign)) continue;
                    hit_picture = picture;
                    if (sign == c.sign) return true;
                    tried += std::string(" ") + sign_name(sign) + ",";
                }
        return false;
    };
    ASSERT_TRUE(find()) << "no damage gave " << sign_name(c.sign) << "; those tried gave:" << tried;

    const Frames intact = source_frames(clean, c, true);
    ASSERT_EQ(intact.md5s.size(), size_t(kPictures));
    const Frames exact = source_frames(src, c, true), fast = source_frames(src, c, false);
    ASSERT_EQ(exact.md5s.size(), size_t(kPictures));
    for (size_t k = 0; k < exact.md5s.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        if (k < size_t(hit_picture)) {
            EXPECT_EQ(exact.flags[k], 0u);
            EXPECT_EQ(exact.md5s[k], intact.md5s[k]);
        }
        if (c.sign == Sign::None) continue;
        if (k == size_t(hit_picture)) {
            EXPECT_EQ(exact.flags[k], uint32_t(VideoFrameError_Corrupt)) << "damage unsaid";
        }
        if (exact.md5s[k] != intact.md5s[k]) {
            EXPECT_NE(exact.flags[k], 0u) << "not the clean frame, unsaid";
        }
    }
    // Both roads hand out the same; what a decoder makes of a damage it gives no sign of
    // follows its threads: there the fast road gives one output of its own.
    const Frames &other = c.sign == Sign::None ? source_frames(src, c, false) : exact;
    EXPECT_EQ(fast.md5s, other.md5s) << "the reads hand out other pictures";
    EXPECT_EQ(fast.flags, other.flags) << "the reads say other frames";
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfDamageSigns, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<Codec> &i) { return std::string(i.param.name); });

}  // namespace damage_signs

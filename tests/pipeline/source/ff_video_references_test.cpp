#include "pipeline/source/ff_video_references.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "pipeline/source/ff_source_fixtures.h"

namespace {

// The video packets of a file in decoding order, and its stream's parameters.
struct Packets {
    AVCodecParameters *par = nullptr;
    std::vector<AVPacket *> list;
    Packets() = default;
    Packets(const Packets &) = delete;
    Packets &operator=(const Packets &) = delete;
    ~Packets() {
        for (AVPacket *&p : list) av_packet_free(&p);
        avcodec_parameters_free(&par);
    }
};

void read_packets(const std::string &path, Packets *out) {
    AVFormatContext *fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0) << path;
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    out->par = avcodec_parameters_alloc();
    ASSERT_GE(avcodec_parameters_copy(out->par, fmt->streams[video]->codecpar), 0);
    AVPacket *pkt = av_packet_alloc();
    for (; av_read_frame(fmt, pkt) >= 0; pkt = av_packet_alloc()) {
        if (pkt->stream_index == video)
            out->list.push_back(pkt);
        else
            av_packet_free(&pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
}

// The index of the first packet after which the stream holds nothing of the damaged picture
// (-1: it still does at the end), feeding the packets from the first one on.
int64_t released_at(const Packets &p, int64_t damaged) {
    FfDamageReferences refs;
    refs.start(p.par, damaged);
    for (size_t i = 0; i < p.list.size(); ++i) {
        refs.sent(p.list[i], int64_t(i), true);
        if (int64_t(i) >= damaged && !refs.holds_damage()) return int64_t(i);
    }
    return -1;
}

struct ReleaseCase {
    const char *name;
    const char *file;
    const char *args;
    int64_t damaged;   // in decoding order
    int64_t released;  // the packet after which nothing holds it
};

// With no B-frames, decoding order is display order. An H.264 stream without memory
// management commands keeps its last `ref` reference pictures (its sliding window); an HEVC
// picture names in its set the pictures it keeps, x265's the `ref` last ones, two at least
// (as ffmpeg's trace_headers shows them); MPEG-2 the two last I or P pictures. A
// picture no other refers to is held by nothing.
const ReleaseCase kReleases[] = {
    {"h264_one_reference_mp4", "refs_h264_1.mp4", "-c:v libx264 -x264-params keyint=48:ref=1:bframes=0", 5, 6},
    {"h264_three_references_ts", "refs_h264_3.ts", "-c:v libx264 -x264-params keyint=48:ref=3:bframes=0", 5, 8},
    {"hevc_one_reference_mp4", "refs_hevc_1.mp4", "-c:v libx265 -x265-params log-level=none:keyint=48:bframes=0:ref=1",
     5, 8},
    {"hevc_three_references_ts", "refs_hevc_3.ts", "-c:v libx265 -x265-params log-level=none:keyint=48:bframes=0:ref=3",
     5, 9},
    {"mpeg2_ts", "refs_mpeg2.ts", "-c:v mpeg2video -g 48 -bf 0", 5, 7},
    // Decoding order I0 P2 b1 P4 b3: the b-pictures are no reference.
    {"mpeg2_b_picture", "refs_mpeg2_b.ts", "-c:v mpeg2video -g 48 -bf 1", 2, 2},
};

class FfDamageReferencesRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(FfDamageReferencesRelease, WhenTheStreamHoldsTheDamagedPictureNoMore) {
    const ReleaseCase &c = GetParam();
    Packets p;
    read_packets(sourcetest::make_clip(c.file, c.args, 24), &p);
    if (HasFatalFailure()) return;
    ASSERT_GT(p.list.size(), size_t(c.released));
    EXPECT_EQ(released_at(p, c.damaged), c.released);
}

INSTANTIATE_TEST_SUITE_P(Streams, FfDamageReferencesRelease, testing::ValuesIn(kReleases),
                         [](const testing::TestParamInfo<ReleaseCase> &info) { return std::string(info.param.name); });

// A reference picture never sent after the damaged one (its frame number skipped): the
// decoder puts in its place a copy of the picture before it, the damaged one, which the
// window then holds one picture longer. The stream was taken as not followed there: held to
// the end.
TEST(FfDamageReferences, FramesPutInForNumbersSkippedAreFollowed) {
    Packets p;
    read_packets(sourcetest::make_clip("refs_h264_3.ts", "-c:v libx264 -x264-params keyint=48:ref=3:bframes=0", 24), &p);
    if (HasFatalFailure()) return;
    FfDamageReferences refs;
    refs.start(p.par, 5);
    int64_t released = -1;
    for (size_t i = 0; i < p.list.size() && released < 0; ++i) {
        if (i == 6) continue;
        refs.sent(p.list[i], int64_t(i), true);
        if (i >= 5 && !refs.holds_damage()) released = int64_t(i);
    }
    EXPECT_EQ(released, 9);
}

// VP9 headers written by hand: a key frame, and inter frames that read slots 0 to 2 and the
// probability context `context`, write the slots of `refresh` and, with `save`, that context.
struct Vp9Writer {
    std::vector<bool> bits;
    void f(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    }
    std::vector<uint8_t> bytes() {
        while (bits.size() % 8) bits.push_back(false);
        std::vector<uint8_t> out(bits.size() / 8 + 4, 0x55);  // a tile's bytes after the header
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
            else out[i / 8] &= uint8_t(~(0x80 >> (i % 8)));
        return out;
    }
};

std::vector<uint8_t> vp9_key() {
    Vp9Writer w;
    w.f(2, 2), w.f(0, 2), w.f(0, 1), w.f(0, 1), w.f(1, 1), w.f(0, 1);  // marker, profile 0, key, shown
    w.f(0x498342, 24), w.f(2, 3), w.f(0, 1);                           // sync code, colour
    w.f(63, 16), w.f(31, 16), w.f(0, 1);                               // 64x32
    w.f(1, 1), w.f(0, 1), w.f(0, 2);                                   // context 0 saved
    return w.bytes();
}

std::vector<uint8_t> vp9_inter(bool shown, uint8_t refresh, int context, bool save) {
    Vp9Writer w;
    w.f(2, 2), w.f(0, 2), w.f(0, 1), w.f(1, 1), w.f(shown, 1), w.f(0, 1);
    if (!shown) w.f(0, 1);  // not intra only
    w.f(0, 2);              // no context reset
    w.f(refresh, 8);
    for (int r = 0; r < 3; ++r) w.f(uint32_t(r), 3), w.f(0, 1);
    w.f(1, 1), w.f(0, 1);  // the size of slot 0; no render size
    w.f(1, 1), w.f(1, 1);  // high precision motion vectors, switchable filter
    w.f(save, 1), w.f(0, 1), w.f(uint32_t(context), 2);
    return w.bytes();
}

// Frames in one packet behind a superframe index of 2-byte sizes.
std::vector<uint8_t> vp9_superframe(const std::vector<std::vector<uint8_t>> &frames) {
    std::vector<uint8_t> out;
    for (const auto &f : frames) out.insert(out.end(), f.begin(), f.end());
    const uint8_t marker = uint8_t(0xc0 | (1 << 3) | (frames.size() - 1));
    out.push_back(marker);
    for (const auto &f : frames) out.push_back(uint8_t(f.size())), out.push_back(uint8_t(f.size() >> 8));
    out.push_back(marker);
    return out;
}

// FFmpeg's VP9 decoder refuses a superframe whose hidden frame it cannot decode, gives its
// shown frame, and keeps what the hidden frame would have written as it was: slot 2 and
// context 1 here. The pictures after it are judged by a second decoder whose slot 2 holds
// another picture, and by the contexts they parse with: one parsing with context 1 is built on
// the damage whatever its pixels, one with context 0 as its pixels say. A damaged single frame
// gives no picture to compare with: the slots it would have written count by the headers.
TEST(FfDamageReferences, Vp9FramesAreJudgedByTheirSlotsAndContexts) {
    AVCodecParameters *par = avcodec_parameters_alloc();
    ASSERT_TRUE(par);
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_VP9;
    const auto packet = [](const std::vector<uint8_t> &bytes) {
        AVPacket *pkt = av_packet_alloc();
        av_new_packet(pkt, int(bytes.size()));
        memcpy(pkt->data, bytes.data(), bytes.size());
        return pkt;
    };
    std::vector<AVPacket *> stream = {
        packet(vp9_key()),
        packet(vp9_inter(true, 0x01, 0, true)),
        packet(vp9_superframe({vp9_inter(false, 0x04, 1, true), vp9_inter(true, 0x01, 0, true)})),  // damaged
        packet(vp9_inter(true, 0x01, 0, true)),                                                   // 3
        packet(vp9_inter(true, 0x01, 1, false)),                                                  // 4: context 1
        packet(vp9_inter(true, 0x05, 0, true)),  // 5: writes slots 0 and 2
    };
    {
        FfDamageReferences refs;
        refs.start(par, 2);
        for (size_t i = 0; i < stream.size(); ++i) refs.sent(stream[i], int64_t(i), true);
        refs.damaged_shown();
        EXPECT_FALSE(refs.judge(3, false));
        EXPECT_TRUE(refs.judge(4, false));
        EXPECT_TRUE(refs.judge(5, true));
        // Context 1 keeps what the refused frame left: the stream holds the damage on.
        EXPECT_EQ(refs.clear_after(5), -1);
    }
    {
        // The damaged packet's picture never came out: its shown frame was refused too.
        FfDamageReferences refs;
        refs.start(par, 2);
        for (size_t i = 0; i < stream.size(); ++i) refs.sent(stream[i], int64_t(i), true);
        EXPECT_TRUE(refs.judge(3, false));
    }
    // The second decoder's frames: the latest earlier hidden frame that writes slot 2, then
    // the damaged superframe's shown frame alone.
    std::vector<std::vector<uint8_t>> frames;
    EXPECT_FALSE(ff_vp9_second_frames(stream[2], {stream[0], stream[1]}, &frames));
    const std::vector<uint8_t> hidden = vp9_inter(false, 0x04, 1, true);
    AVPacket *earlier = packet(vp9_superframe({hidden, vp9_inter(true, 0x01, 0, true)}));
    ASSERT_TRUE(ff_vp9_second_frames(stream[2], {earlier, stream[1]}, &frames));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], hidden);
    EXPECT_EQ(frames[1], vp9_inter(true, 0x01, 0, true));
    av_packet_free(&earlier);
    for (AVPacket *&pkt : stream) av_packet_free(&pkt);
    avcodec_parameters_free(&par);
}

// Headers cut short or broken anywhere, in the configuration record too: nothing read past
// them, and the damage held or released, never a fault (the sanitizers run it too).
TEST(FfDamageReferences, BrokenHeadersAreReadWithinTheirBytes) {
    struct Stream {
        const char *file, *args;
    };
    const Stream streams[] = {
        {"refs_h264_pyramid.mp4", "-c:v libx264 -x264-params keyint=12:ref=3:bframes=3:b-pyramid=normal:weightp=2"},
        {"refs_hevc_pyramid.ts", "-c:v libx265 -x265-params log-level=none:keyint=12:bframes=3:b-pyramid=1"},
        {"refs_mpeg4.avi", "-c:v mpeg4 -g 12 -bf 2"},
        {"refs_vp9.webm", "-c:v libvpx-vp9 -deadline good -cpu-used 8 -auto-alt-ref 1 -lag-in-frames 8 -g 12"},
    };
    std::mt19937 random(3);
    for (const Stream &s : streams) {
        SCOPED_TRACE(s.file);
        Packets p;
        read_packets(sourcetest::make_clip(s.file, s.args, 24), &p);
        if (HasFatalFailure()) return;
        for (size_t cut = 0; cut < p.list.size(); ++cut) {
            for (int round = 0; round < 24; ++round) {
                std::vector<uint8_t> extradata(p.par->extradata, p.par->extradata + p.par->extradata_size);
                if (round % 3 == 2 && !extradata.empty()) extradata[random() % extradata.size()] ^= uint8_t(random());
                AVCodecParameters *par = avcodec_parameters_alloc();
                ASSERT_TRUE(par);
                avcodec_parameters_copy(par, p.par);
                av_freep(&par->extradata);
                par->extradata_size = int(extradata.size() - (round % 3 == 1 ? extradata.size() / 2 : 0));
                par->extradata = static_cast<uint8_t *>(av_mallocz(size_t(par->extradata_size) + 64));
                if (par->extradata_size > 0) memcpy(par->extradata, extradata.data(), size_t(par->extradata_size));
                FfDamageReferences refs;
                refs.start(par, int64_t(cut));
                for (size_t i = 0; i < p.list.size(); ++i) {
                    std::vector<uint8_t> bytes(p.list[i]->data, p.list[i]->data + p.list[i]->size);
                    if (i == cut) {
                        if (round % 2 == 0)
                            bytes.resize(random() % (bytes.size() + 1));
                        else
                            for (int k = 0; k < 8 && !bytes.empty(); ++k)
                                bytes[random() % bytes.size()] = uint8_t(random());
                    }
                    // Its own buffer, exactly as long: a read past it is the sanitizers' to see.
                    AVPacket *pkt = av_packet_alloc();
                    ASSERT_TRUE(pkt);
                    if (!bytes.empty()) {
                        ASSERT_EQ(av_new_packet(pkt, int(bytes.size())), 0);
                        memcpy(pkt->data, bytes.data(), bytes.size());
                    }
                    refs.sent(pkt, int64_t(i), true);
                    if (i == cut) {
                        std::vector<std::vector<uint8_t>> frames;
                        (void)ff_vp9_second_frames(pkt, {pkt}, &frames);
                    } else if (i > cut) {
                        (void)refs.judge(int64_t(i), random() % 2);
                        (void)refs.clear_after(int64_t(i));
                    }
                    av_packet_free(&pkt);
                }
                (void)refs.holds_damage();
                avcodec_parameters_free(&par);
            }
        }
    }
}

}  // namespace

#include "pipeline/source/ff_h264_picture_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "pipeline/source/ff_source_fixtures.h"
#include "testutil/h264_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream's configuration record, its first packet, and the coded size FFmpeg's decoder
// gives its first picture.
struct Stream {
    Bytes extradata, packet;
    int64_t coded_pixels = 0;
};

Stream read_stream(const std::string &path) {
    Stream s;
    AVFormatContext *ctx = nullptr;
    EXPECT_GE(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0) << path;
    if (!ctx) return s;
    EXPECT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    const AVCodecParameters *par = ctx->streams[0]->codecpar;
    s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    AVPacket *pkt = av_packet_alloc();
    EXPECT_GE(av_read_frame(ctx, pkt), 0);
    s.packet.assign(pkt->data, pkt->data + pkt->size);
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    EXPECT_GE(avcodec_open2(dec, codec, nullptr), 0);
    AVFrame *f = av_frame_alloc();
    EXPECT_GE(avcodec_send_packet(dec, pkt), 0);
    avcodec_send_packet(dec, nullptr);
    EXPECT_GE(avcodec_receive_frame(dec, f), 0);
    s.coded_pixels = int64_t(dec->coded_width) * dec->coded_height;
    av_frame_free(&f);
    avcodec_free_context(&dec);
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return s;
}

struct Largest {
    bool read = true;
    int64_t pixels = 0;
    int sets = 0;
};

Largest fold(const Bytes &extradata, const std::vector<Bytes> &packets) {
    Largest l;
    const int length_size = ff_h264_length_size(extradata.data(), extradata.size());
    l.read = ff_h264_fold_largest_picture(extradata.data(), extradata.size(), 0, &l.pixels, &l.sets);
    for (const Bytes &p : packets)
        l.read = l.read && ff_h264_fold_largest_picture(p.data(), p.size(), length_size, &l.pixels, &l.sets);
    return l;
}

// The units of a packet with start codes, each after a 4-byte length instead.
Bytes with_lengths(const Bytes &annex_b) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annex_b.size(); ++i)
        if (annex_b[i] == 0 && annex_b[i + 1] == 0 && annex_b[i + 2] == 1) starts.push_back(i + 3);
    Bytes out;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annex_b.size();
        while (end > starts[k] && annex_b[end - 1] == 0) --end;
        const size_t n = end - starts[k];
        for (int b = 3; b >= 0; --b) out.push_back(uint8_t(n >> (8 * b)));
        out.insert(out.end(), annex_b.begin() + ptrdiff_t(starts[k]), annex_b.begin() + ptrdiff_t(end));
    }
    return out;
}

// Whatever its profile, layout and container, a stream's sets claim the coded size FFmpeg's
// decoder gives its pictures: from the configuration record of an MP4, or from the units of a
// raw stream's first packet.
TEST(FfH264PictureSize, TheSetsClaimTheDecodersCodedSize) {
    const struct {
        const char *name, *args;
    } cases[] = {
        {"baseline", "-s 64x48 -c:v libx264 -profile:v baseline"},
        {"high, scaling lists", "-s 96x64 -c:v libx264 -profile:v high -x264-params cqm=jvt"},
        {"4:4:4 10-bit, scaling lists", "-s 80x48 -pix_fmt yuv444p10le -c:v libx264 -x264-params cqm=jvt"},
        {"4:2:2 10-bit", "-s 64x48 -pix_fmt yuv422p10le -c:v libx264"},
        {"interlaced", "-s 64x80 -c:v libx264 -flags +ildct+ilme -x264-params interlaced=1"},
    };
    for (const auto &c : cases) {
        for (const char *ext : {".mp4", ".h264"}) {
            SCOPED_TRACE(std::string(c.name) + ext);
            const std::string name = std::string("sets_") + c.name + ext;
            const Stream s = read_stream(sourcetest::make_clip(name, c.args, 2));
            ASSERT_GT(s.coded_pixels, 0);
            const Largest l = fold(s.extradata, {s.packet});
            EXPECT_TRUE(l.read);
            EXPECT_GE(l.sets, 1);
            EXPECT_EQ(l.pixels, s.coded_pixels);
        }
    }
}

// A sequence parameter set written field by field, after a start code.
class SetWriter {
public:
    SetWriter &u(int n, uint64_t v) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
        return *this;
    }
    SetWriter &ue(uint64_t v) {
        testutil::h264::put_ue(bits_, v);
        return *this;
    }
    SetWriter &se(int64_t v) { return ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
    // Lists of `count` deltas each (none: not present); a list whose first delta is -8 takes
    // the default one and ends there.
    SetWriter &scaling(const std::vector<std::vector<int>> &lists) {
        for (const auto &l : lists) {
            u(1, l.empty() ? 0 : 1);
            for (int d : l) se(d);
        }
        return *this;
    }
    Bytes unit() const {
        std::vector<bool> b = bits_;
        b.push_back(true);  // the stop bit, then to a byte
        while (b.size() % 8) b.push_back(false);
        Bytes out = {0, 0, 1, 0x67};
        const Bytes payload = testutil::h264::escaped(b);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

private:
    std::vector<bool> bits_;
};

// The picture of a set FFmpeg's decoder reads, in the fields encoders other than x264 write
// (scaling lists, 4:4:4's twelve, a list taking the default, picture order type 1, fields),
// and none of a set FFmpeg refuses.
TEST(FfH264PictureSize, EachSetReadsAsTheDecoderReadsIt) {
    // Deltas that never bring the scale to 0 (which ends a list's deltas).
    std::vector<int> deltas16(16, 1), deltas64, by_default = {-8};
    for (int i = 0; i < 64; ++i) deltas64.push_back(i % 2 ? -1 : 2);
    const auto head = [](SetWriter &w, int profile) -> SetWriter & { return w.u(8, uint64_t(profile)).u(16, 0).ue(0); };
    const auto tail = [](SetWriter &w, int order, int mbs_w, int map_h, bool frames) {
        w.ue(0).ue(order);  // frame numbers of 4 bits, picture order
        if (order == 0) w.ue(0);
        if (order == 1) w.u(1, 0).se(-2).se(3).ue(3).se(5).se(-7).se(0);
        w.ue(4).u(1, 0).ue(uint64_t(mbs_w - 1)).ue(uint64_t(map_h - 1)).u(1, frames ? 1 : 0);
        if (!frames) w.u(1, 0);  // adaptive frame and field
        w.u(1, 1).u(1, 0).u(1, 0);  // direct 8x8 inference, no cropping, no usability
        return w.unit();
    };
    struct Case {
        const char *name;
        Bytes unit;
        bool read;
        int64_t pixels;
    };
    std::vector<Case> cases;
    {
        SetWriter w;
        head(w, 66);
        cases.push_back({"baseline", tail(w, 2, 40, 30, true), true, 640 * 480});
    }
    {
        SetWriter w;
        head(w, 100).ue(1).ue(0).ue(0).u(1, 0).u(1, 1);
        w.scaling({deltas16, {}, by_default, deltas16, deltas16, {}, deltas64, by_default});
        cases.push_back({"high, scaling lists, fields", tail(w, 1, 120, 34, false), true, 1920 * 1088});
    }
    {
        SetWriter w;
        head(w, 244).ue(3).u(1, 0).ue(2).ue(2).u(1, 0).u(1, 1);
        w.scaling({deltas16, deltas16, deltas16, deltas16, deltas16, deltas16, deltas64, deltas64, by_default,
                   deltas64, {}, deltas64});
        cases.push_back({"4:4:4, twelve lists", tail(w, 0, 256, 144, true), true, 4096 * 2304});
    }
    {
        // Its width and height codes run 00 00 0x, escaped (a claim so large that FFmpeg refuses
        // the set once read: counting it is no risk).
        SetWriter w;
        head(w, 66);
        cases.push_back({"escaped size", tail(w, 2, 2048, 4096, true), true, int64_t(2048) * 4096 * 256});
    }
    {
        std::vector<int> past = deltas16;
        past[0] = 200;
        SetWriter w;
        head(w, 100).ue(1).ue(0).ue(0).u(1, 0).u(1, 1).scaling({past, {}, {}, {}, {}, {}, {}, {}});
        cases.push_back({"a delta past a byte", tail(w, 0, 4, 4, true), false, 0});
    }
    {
        SetWriter w;
        head(w, 66).ue(0).ue(1).u(1, 0).se(0).se(0).ue(256);
        for (int i = 0; i < 256; ++i) w.se(0);
        w.ue(4).u(1, 0).ue(3).ue(3).u(1, 1);
        cases.push_back({"a picture order cycle of 256", w.unit(), false, 0});
    }
    {
        SetWriter w;
        head(w, 110).ue(1).ue(7).ue(7).u(1, 0).u(1, 0);
        cases.push_back({"16 bits a sample", tail(w, 0, 4, 4, true), false, 0});
    }
    {
        SetWriter w;
        head(w, 244).ue(3).u(1, 1);
        cases.push_back({"separate colour planes", tail(w, 0, 4, 4, true), false, 0});
    }
    {
        SetWriter w;
        head(w, 66);
        cases.push_back({"picture order type 3", tail(w, 3, 4, 4, true), false, 0});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t pixels = 0;
        int sets = 0;
        EXPECT_EQ(ff_h264_fold_largest_picture(c.unit.data(), c.unit.size(), 0, &pixels, &sets), c.read);
        if (c.read) {
            EXPECT_EQ(sets, 1);
            EXPECT_EQ(pixels, c.pixels);
        }
    }
}

// A set in a packet takes the decoder to its picture whatever the record claims: after a
// start code, after a length, or as a record of its own; a set that ends before its picture
// size reads as nothing known.
TEST(FfH264PictureSize, ASetInAPacketCountsOverTheRecord) {
    const Stream small = read_stream(sourcetest::make_clip("sets_small.mp4", "-s 64x48 -c:v libx264", 2));
    const Stream small_raw = read_stream(sourcetest::make_clip("sets_small.h264", "-s 64x48 -c:v libx264", 2));
    const Stream large_raw = read_stream(sourcetest::make_clip("sets_large.h264", "-s 1024x512 -c:v libx264", 2));
    const Stream large_mp4 = read_stream(sourcetest::make_clip("sets_large.mp4", "-s 1024x512 -c:v libx264", 2));
    ASSERT_EQ(ff_h264_length_size(small.extradata.data(), small.extradata.size()), 4);
    ASSERT_EQ(ff_h264_length_size(small_raw.extradata.data(), small_raw.extradata.size()), 0);
    EXPECT_EQ(fold(small.extradata, {small.packet}).pixels, 64 * 48);
    const struct {
        const char *name;
        const Stream &first;
        Bytes packet;
    } cases[] = {
        {"start codes", small_raw, large_raw.packet},
        {"lengths", small, with_lengths(large_raw.packet)},
        {"a record", small, large_mp4.extradata},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Largest l = fold(c.first.extradata, {c.first.packet, c.packet});
        EXPECT_TRUE(l.read);
        EXPECT_EQ(l.pixels, 1024 * 512);
    }
    // The record's set cut after its profile and level, before its size.
    ASSERT_EQ(small.extradata[5] & 0x1f, 1);
    Bytes cut(small.extradata.begin(), small.extradata.begin() + 8 + 4);
    cut[6] = 0;
    cut[7] = 4;
    EXPECT_FALSE(fold(cut, {}).read);
}

}  // namespace

#include "pipeline/source/ff_h264_frame_nums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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
    // One key picture: the numbers wrap at 16 (pictures 16 and 32 are numbered 0): the
    // pictures before them are left out too.
    {"intra_refresh_mkv", "-c:v libx264 -preset veryfast -intra-refresh 1 -g 25 -bf 0", ".mkv", 16},
    {"slices_interlaced_ts", "-c:v libx264 -preset veryfast -g 12 -flags +ildct+ilme -x264-params slices=4", ".ts"},
};

void PrintTo(const EncoderShape &s, std::ostream *os) { *os << s.name; }

class FfH264FrameNumsShapes : public testing::TestWithParam<EncoderShape> {};

// An intact stream never says pictures missing; a reference picture left out (not a key one)
// is said first at the packet after it (which refers to it), unless that one is a key
// picture, wherever the numbers wrap; a picture no other refers to left out is not said.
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
    int references = 0, at_wrap = 0;
    for (int i = 1; i + 1 < int(s.packets.size()); ++i) {
        const AVPacket *p = s.packets[size_t(i)];
        const bool key = p->flags & AV_PKT_FLAG_KEY, next_key = s.packets[size_t(i) + 1]->flags & AV_PKT_FLAG_KEY;
        if (key || next_key) continue;
        const bool reference = ff_packet_picture_role(s.par, p) == FfPictureRole::Reference;
        references += reference;
        at_wrap += reference && shape.wrap > 0 && (i + 1) % shape.wrap == 0;
        const std::vector<int> said = frame_nums_missing_after(s, i);
        if (!reference) {
            EXPECT_EQ(said, std::vector<int>{}) << "packet " << i << " (no picture refers to it) left out";
            continue;
        }
        EXPECT_FALSE(said.empty()) << "packet " << i << " (a reference picture) left out";
        if (!said.empty()) {
            EXPECT_EQ(said.front(), i + 1) << "packet " << i << " (a reference picture) left out";
        }
    }
    EXPECT_GT(references, 0);
    if (shape.wrap > 0) {
        EXPECT_GT(at_wrap, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FfH264FrameNumsShapes, testing::ValuesIn(kEncoderShapes),
                         [](const testing::TestParamInfo<EncoderShape> &info) { return std::string(info.param.name); });

// Each picture a decoder on one thread gives of the packets sent, by presentation time: its
// planes hashed. `flagged`: the pictures given with an error flag, and packets refused.
std::map<int64_t, size_t> decoded_pictures(const CodedStream &s, const std::vector<bool> &sent, int *flagged) {
    std::map<int64_t, size_t> out;
    const AVCodec *codec = avcodec_find_decoder(s.par->codec_id);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    AVFrame *f = av_frame_alloc();
    c->thread_count = 1;
    if (avcodec_parameters_to_context(c, s.par) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
        ADD_FAILURE() << "no decoder";
    } else {
        const auto drain = [&] {
            while (avcodec_receive_frame(c, f) == 0) {
                std::string bytes;
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < (p ? (f->height + 1) / 2 : f->height); ++y)
                        bytes.append(reinterpret_cast<const char *>(f->data[p] + y * f->linesize[p]),
                                     size_t(p ? (f->width + 1) / 2 : f->width));
                out[f->pts] = std::hash<std::string>{}(bytes);
                *flagged += f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT);
                av_frame_unref(f);
            }
        };
        for (size_t i = 0; i < s.packets.size(); ++i) {
            if (!sent[i]) continue;
            *flagged += avcodec_send_packet(c, s.packets[i]) < 0;
            drain();
        }
        avcodec_send_packet(c, nullptr);
        drain();
    }
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

// A stream thinned: x264's pyramid with one reference picture, whose P pictures refer to the
// P picture before alone, its reference B-pictures and the B-pictures around them taken out
// (their frame numbers skipped, no gaps allowed). The decoder gives every picture left as it
// does from the whole stream: nothing refers to a picture taken out, and none is said.
TEST(FfH264FrameNums, ThinnedStreamSaysNothing) {
    testutil::TempDir dir;
    const std::string path = dir.file("pyramid.mkv");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 41 -c:v libx264 -preset veryfast "
                         "-x264-params keyint=250:ref=1:bframes=3:b-pyramid=normal:b-adapt=0 -threads 1 " +
                         testutil::shell_quote(path));
    if (HasFailure()) return;
    CodedStream s;
    ASSERT_TRUE(read_coded_stream(path, &s));
    // A B-picture is shown before a picture decoded before it; the reference ones go with the
    // pictures no other refers to after them.
    std::vector<bool> sent(s.packets.size(), true);
    int64_t latest = INT64_MIN;
    bool dropping = false;
    int taken_out = 0;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        const AVPacket *p = s.packets[i];
        const bool reference = ff_packet_picture_role(s.par, p) == FfPictureRole::Reference;
        if (reference) dropping = p->pts < latest;
        latest = std::max(latest, p->pts);
        sent[i] = !dropping;
        taken_out += dropping;
    }
    ASSERT_GT(taken_out, 20);
    int flagged = 0;
    const std::map<int64_t, size_t> whole = decoded_pictures(s, std::vector<bool>(s.packets.size(), true), &flagged);
    const std::map<int64_t, size_t> thinned = decoded_pictures(s, sent, &flagged);
    EXPECT_EQ(flagged, 0);
    for (size_t i = 0; i < s.packets.size(); ++i) {
        if (!sent[i]) continue;
        const auto a = whole.find(s.packets[i]->pts), b = thinned.find(s.packets[i]->pts);
        ASSERT_TRUE(a != whole.end() && b != thinned.end()) << "packet " << i;
        EXPECT_EQ(a->second, b->second) << "the picture of packet " << i << " decodes otherwise thinned";
    }
    FfH264FrameNums nums;
    std::vector<int> said;
    for (size_t i = 0; i < s.packets.size(); ++i)
        if (sent[i] && nums.refers_to_missing(s.par, s.packets[i])) said.push_back(int(i));
    EXPECT_EQ(said, std::vector<int>{});
}

}  // namespace

// ---- Units written bit by bit ---------------------------------------------------------

namespace {

// Writes a unit's payload: plain bits and Exp-Golomb codes.
class BitWriter {
public:
    void u(int n, uint32_t v) {
        while (n-- > 0) bit((v >> n) & 1);
    }
    void ue(uint32_t v) {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> (len + 1)) != 0) ++len;
        u(len, 0);
        for (int i = len; i >= 0; --i) bit(uint32_t(x >> i) & 1);
    }
    // The unit after a start code: its header byte, its bits, the stop bit, and emulation
    // prevention bytes where its payload needs them.
    void unit(uint8_t header, std::vector<uint8_t> *out) {
        bit(1);
        while (at_ % 8) bit(0);
        out->insert(out->end(), {0, 0, 0, 1, header});
        int zeros = 0;
        for (uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out->push_back(3);
                zeros = 0;
            }
            out->push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        bytes_.clear();
        at_ = 0;
    }
    void bit(uint32_t b) {
        if (at_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> (at_ % 8));
        ++at_;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace

// ---- A stream rewritten with memory management command 5 ----------------------------

namespace {

// The RBSP of a unit's payload (emulation prevention bytes taken out), and back.
std::vector<uint8_t> unescaped(const uint8_t *p, size_t n) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// Copies an RBSP's bits, or some of them, to a writer.
struct RbspCopy {
    const std::vector<uint8_t> &in;
    BitWriter out;
    size_t at = 0;

    uint32_t peek_bit(size_t i) const { return (in[i / 8] >> (7 - i % 8)) & 1; }
    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t b = peek_bit(at++);
            out.bit(b);
            v = v << 1 | b;
        }
        return v;
    }
    uint32_t ue() {
        int zeros = 0;
        while (u(1) == 0) ++zeros;
        return (1u << zeros) - 1 + u(zeros);
    }
    uint32_t skip(int n) {  // reads bits without copying them
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | peek_bit(at++);
        return v;
    }
    // The rest up to the stop bit.
    void rest() {
        size_t stop = in.size() * 8;
        while (stop > at && !peek_bit(stop - 1)) --stop;
        while (at + 1 < stop) out.bit(peek_bit(at++));
    }
};

// Rewrites x264's P slices of a stream of one key picture (CAVLC, picture order from the
// frame numbers, no weighted prediction, start codes): the picture numbered `at` carries
// memory management command 5, the frame numbers after it go on from 1. False when a slice is
// not of that kind.
bool with_mmco5(const std::vector<uint8_t> &in, uint32_t at, std::vector<uint8_t> *out) {
    FfH264Sets sets;
    uint32_t shift = 0;
    bool ok = true;
    std::vector<std::pair<size_t, size_t>> units;  // start and end of each unit's bytes
    for (size_t i = 0; i + 3 <= in.size(); ++i)
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
            if (!units.empty()) units.back().second = i - (i > 0 && in[i - 1] == 0 ? 1 : 0);
            units.push_back({i + 3, in.size()});
            i += 2;
        }
    for (const auto &[from, to] : units) {
        const uint8_t header = in[from];
        const int type = header & 0x1f;
        if (type == 7 || type == 8) sets.read(in.data() + from, to - from);
        if (type != 1) {
            out->insert(out->end(), {0, 0, 0, 1});
            out->insert(out->end(), in.begin() + std::ptrdiff_t(from), in.begin() + std::ptrdiff_t(to));
            continue;
        }
        const std::vector<uint8_t> rbsp = unescaped(in.data() + from + 1, to - from - 1);
        RbspCopy c{rbsp, {}, 0};
        c.ue();
        const uint32_t kind = c.ue() % 5;
        const FfH264Pps &pps = sets.pps[c.ue()];
        const FfH264Sps &sps = sets.sps[pps.sps];
        ok &= kind == 0 && pps.set && sps.set && sps.poc_type == 2 && sps.frame_mbs_only && !pps.weighted_pred &&
              !pps.redundant_count && !pps.cabac && (header & 0x60);
        if (!ok) return false;
        const uint32_t max = sps.max_frame_num(), num = c.skip(sps.log2_max_frame_num);
        c.out.u(sps.log2_max_frame_num, (num + max - shift) % max);
        if (c.u(1)) c.ue();  // the active references
        if (c.u(1))          // the list's modification
            while (c.ue() != 3) c.ue();
        if (c.skip(1)) return false;  // adaptive marking already
        if (num == at && shift == 0) {
            c.out.bit(1);
            c.out.ue(5);
            c.out.ue(0);
            shift = at;
        } else {
            c.out.bit(0);
        }
        c.rest();
        c.out.unit(header, out);
    }
    return ok && shift > 0;
}

// An x264 stream whose P picture numbered 6 restarts the frame numbers: the tool decodes it
// as the stream before, with no error, and none of its pictures is said.
TEST(FfH264FrameNums, NumbersRestartedByMmco5SayNothing) {
    testutil::TempDir dir;
    const std::string plain = dir.file("plain.h264"), rewritten = dir.file("mmco5.h264");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 50 -c:v libx264 -preset veryfast "
                         "-bf 0 -coder 0 -refs 1 -x264-params keyint=250:weightp=0 -threads 1 " +
                         testutil::shell_quote(plain));
    if (HasFailure()) return;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(with_mmco5(testutil::read_file(plain), 6, &bytes));
    testutil::write_file(rewritten, bytes);
    const std::string tool = testutil::shell_quote(testutil::require_tool("ffmpeg"));
    const auto md5s = [&](const std::string &path) {
        const testutil::CommandResult r = testutil::run_command(
            tool + " -threads 1 -v error -i " + testutil::shell_quote(path) + " -f framemd5 - 2>&1");
        std::string sums;
        for (const std::string &line : testutil::lines_of(r.output))
            if (!line.empty() && line[0] != '#') sums += line.substr(line.rfind(',') + 1) + "\n";  // an error line too
        return sums;
    };
    const std::string expected = md5s(plain);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 50);
    EXPECT_EQ(md5s(rewritten), expected);
    CodedStream s;
    ASSERT_TRUE(read_coded_stream(rewritten, &s));
    ASSERT_EQ(s.packets.size(), 50u);
    std::vector<int> said;
    FfH264FrameNums nums;
    for (size_t i = 0; i < s.packets.size(); ++i)
        if (nums.refers_to_missing(s.par, s.packets[i])) said.push_back(int(i));
    EXPECT_EQ(said, std::vector<int>{});
}

}  // namespace

// ---- Hand-made units --------------------------------------------------------------------

namespace {

struct HandSps {
    int frame_num_bits = 4;  // log2_max_frame_num
    int max_refs = 1;
    bool gaps_allowed = false;
    bool fields = false;  // frame_mbs_only_flag 0 (pictures coded as fields may come)
};

// A picture: an IDR ('I'), P or B one, or an I one of a stream going on ('i'); its frame
// number, whether others refer to it, its field ('t', 'b'; 0 a frame), the pictures its lists
// use, its lists' modification (each command and its value) and its memory management commands
// (each command and its values, flat).
struct HandPicture {
    char type;
    uint32_t frame_num;
    bool reference = true;
    char field = 0;
    uint32_t refs = 1;
    std::vector<std::pair<uint32_t, uint32_t>> modification = {};
    std::vector<uint32_t> mmco = {};
};

struct HandRow {
    const char *name;
    HandSps sps;
    std::vector<std::vector<HandPicture>> packets;  // each packet's pictures (the sets go first)
    std::vector<int> said;                          // the packets said to refer to missing pictures
};

void PrintTo(const HandRow &r, std::ostream *os) { *os << r.name; }

std::vector<uint8_t> hand_packet(const HandSps &sps, const std::vector<HandPicture> &pictures, bool sets) {
    std::vector<uint8_t> out;
    BitWriter w;
    if (sets) {
        w.u(8, 77);  // Main
        w.u(16, 30);
        w.ue(0);
        w.ue(uint32_t(sps.frame_num_bits - 4));
        w.ue(2);  // picture order from the frame numbers
        w.ue(uint32_t(sps.max_refs));
        w.u(1, sps.gaps_allowed);
        w.ue(9);  // 160x120
        w.ue(sps.fields ? 3 : 7);
        w.u(1, !sps.fields);
        if (sps.fields) w.u(1, 0);
        w.u(1, 1);
        w.u(1, 0);
        w.u(1, 0);
        w.unit(0x67, &out);
        w.ue(0);
        w.ue(0);
        w.u(1, 0);
        w.u(1, 0);
        w.ue(0);
        w.ue(0);
        w.ue(0);
        w.u(1, 0);
        w.u(2, 0);
        for (int i = 0; i < 3; ++i) w.ue(0);
        w.u(3, 0);
        w.unit(0x68, &out);
    }
    for (const HandPicture &p : pictures) {
        const bool idr = p.type == 'I';
        const uint32_t kind = p.type == 'P' ? 0 : p.type == 'B' ? 1 : 2;
        w.ue(0);
        w.ue(kind + 5);
        w.ue(0);
        w.u(sps.frame_num_bits, p.frame_num);
        if (sps.fields) {
            w.u(1, p.field != 0);
            if (p.field) w.u(1, p.field == 'b');
        }
        if (idr) w.ue(0);
        if (kind == 1) w.u(1, 1);
        if (kind != 2) {
            w.u(1, 1);
            w.ue(p.refs - 1);
            if (kind == 1) w.ue(p.refs - 1);
            for (uint32_t list = 0; list <= (kind == 1 ? 1u : 0u); ++list) {
                w.u(1, !p.modification.empty());
                if (p.modification.empty()) continue;
                for (const auto &[idc, value] : p.modification) {
                    w.ue(idc);
                    w.ue(value);
                }
                w.ue(3);
            }
        }
        if (p.reference) {
            if (idr) {
                w.u(2, 0);
            } else {
                w.u(1, !p.mmco.empty());
                if (!p.mmco.empty()) {
                    for (uint32_t v : p.mmco) w.ue(v);
                    w.ue(0);
                }
            }
        }
        w.ue(0);  // slice_qp_delta
        w.unit(uint8_t((p.reference ? 0x60 : 0) | (idr ? 5 : 1)), &out);
    }
    return out;
}

std::vector<int> hand_said(const HandRow &row) {
    AVCodecParameters *par = avcodec_parameters_alloc();
    par->codec_id = AV_CODEC_ID_H264;
    FfH264FrameNums nums;
    std::vector<int> said;
    for (size_t i = 0; i < row.packets.size(); ++i) {
        std::vector<uint8_t> bytes = hand_packet(row.sps, row.packets[i], i == 0);
        AVPacket pkt{};
        pkt.data = bytes.data();
        pkt.size = int(bytes.size());
        if (nums.refers_to_missing(par, &pkt)) said.push_back(int(i));
    }
    avcodec_parameters_free(&par);
    return said;
}

using Pics = std::vector<std::vector<HandPicture>>;

// Frame numbers 0 to 15, then 0 again: P pictures each referring to the one before.
Pics wrapping(int left_out) {
    Pics p = {{{'I', 0}}};
    for (int i = 1; i < 20; ++i)
        if (i != left_out) p.push_back({{'P', uint32_t(i % 16)}});
    return p;
}

// A field pair in each packet, or each field in a packet of its own; the pair of frame
// number `left_out` never sent.
Pics field_pairs(bool one_packet, uint32_t left_out) {
    Pics p;
    for (uint32_t n = 0; n < 5; ++n) {
        if (n == left_out) continue;
        const std::vector<HandPicture> pair = {{n == 0 ? 'I' : 'P', n, true, 't', 2}, {'P', n, true, 'b', 2}};
        if (one_packet) {
            p.push_back(pair);
        } else {
            p.push_back({pair[0]});
            p.push_back({pair[1]});
        }
    }
    return p;
}

const HandRow kHandRows[] = {
    {"intact", {}, {{{'I', 0}}, {{'P', 1}}, {{'B', 2, false}}, {{'P', 2}}, {{'P', 3}}}, {}},
    // The numbers restart after a picture that says so: the next reference picture is
    // numbered 1.
    {"mmco5_restarts_the_numbers", {}, {{{'I', 0}}, {{'P', 1}}, {{'P', 2, true, 0, 1, {}, {5}}}, {{'P', 1}}, {{'P', 2}}}, {}},
    {"mmco5_non_reference_after", {}, {{{'I', 0}}, {{'P', 1}}, {{'P', 2, true, 0, 1, {}, {5}}}, {{'P', 1, false}}, {{'P', 1}}}, {}},
    {"mmco5_then_a_loss", {}, {{{'I', 0}}, {{'P', 1}}, {{'P', 2, true, 0, 1, {}, {5}}}, {{'P', 2}}}, {3}},
    // 16 numbers: a loss just before or after the numbers wrap is one like any other.
    {"wrap_intact", {}, wrapping(-1), {}},
    {"wrap_loss_of_15", {}, wrapping(15), {15}},
    {"wrap_loss_of_0", {}, wrapping(16), {16}},
    {"wrap_loss_of_14", {}, wrapping(14), {14}},
    {"idr_after_a_loss", {}, {{{'I', 0}}, {{'P', 1}}, {{'I', 0}}, {{'P', 1}}}, {}},
    // Pictures taken out that nothing left refers to: the P pictures refer to the P before
    // (their lists set so), not to the pictures numbered between.
    {"thinned_lists_set",
     {4, 3},
     {{{'I', 0}}, {{'P', 1, true, 0, 1, {}}}, {{'P', 3, true, 0, 1, {{0, 1}}}}, {{'P', 5, true, 0, 1, {{0, 1}}}}},
     {}},
    {"thinned_default_lists", {4, 3}, {{{'I', 0}}, {{'P', 1}}, {{'P', 3}}, {{'P', 4}}}, {2}},
    // The window of one: the missing frame slides out with the next reference picture.
    {"window_of_one", {4, 1}, {{{'I', 0}}, {{'P', 1}}, {{'P', 3}}, {{'P', 4}}, {{'P', 5}}}, {2}},
    // The second of two pictures used is the missing one.
    {"second_picture_missing",
     {4, 3},
     {{{'I', 0}}, {{'P', 1}}, {{'P', 3, true, 0, 1, {{0, 1}}}}, {{'P', 4, true, 0, 3}}},
     {3}},
    {"long_term_used", {4, 3},
     {{{'I', 0}}, {{'P', 1, true, 0, 1, {}, {6, 0}}}, {{'P', 3, true, 0, 1, {{2, 0}}}}}, {}},
    {"lost_non_reference", {}, {{{'I', 0}}, {{'P', 1}}, {{'P', 2}}}, {}},
    // B pictures: lists in picture order, not followed: any place not set may be missing.
    {"b_after_a_loss", {4, 2}, {{{'I', 0}}, {{'P', 1}}, {{'P', 3}}, {{'B', 4, false, 0, 1}}}, {2, 3}},
    {"b_lists_set", {4, 2}, {{{'I', 0}}, {{'P', 2, true, 0, 1, {{0, 1}}}}, {{'B', 3, false, 0, 1, {{0, 0}}}}}, {}},
    // Gaps the set allows: a picture that refers to none of the frames put in is whole.
    {"gaps_allowed", {4, 3, true}, {{{'I', 0}}, {{'P', 1}}, {{'P', 4, true, 0, 1, {{0, 2}}}}, {{'P', 5}}}, {}},
    // Field pairs: the second field shares its first field's number.
    {"field_pairs", {4, 2, false, true}, field_pairs(false, 99), {}},
    {"field_pairs_in_one_packet", {4, 2, false, true}, field_pairs(true, 99), {}},
    {"field_pair_lost", {4, 2, false, true}, field_pairs(false, 2), {4, 5}},
    {"field_pair_lost_one_packet", {4, 2, false, true}, field_pairs(true, 2), {2}},
};

class FfH264FrameNumsHand : public testing::TestWithParam<HandRow> {};

TEST_P(FfH264FrameNumsHand, SayPicturesReferringToMissingOnes) {
    EXPECT_EQ(hand_said(GetParam()), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Rows, FfH264FrameNumsHand, testing::ValuesIn(kHandRows),
                         [](const testing::TestParamInfo<HandRow> &info) { return std::string(info.param.name); });

}  // namespace

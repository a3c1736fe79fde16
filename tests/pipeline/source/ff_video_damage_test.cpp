#include "pipeline/source/ff_video_damage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// What the decoder said of a packet sent; Passed: it gave neither a picture nor an error
// (dav1d passing over a unit it cannot read), told once it took every packet.
enum class Said { Nothing, Refused, Erred, Passed };

// One picture of a stream: its packet sent to the decoder, what the decoder said of it, and
// the picture the decoder gives for it all the same, in decoding order (the stream has no
// reordering), once `held` more packets are sent.
struct Step {
    bool key;
    Said said;
    bool reached;  // what the rule says of its picture
    int held = 0;
    bool again = false;  // an AV1 packet showing a picture decoded before: flagged `key` as it was
    int recovery = -1;   // the count of the recovery point its packet carries
    // A decoder started at the packet of this index gave the same picture (-1: none ran).
    int64_t whole_since = -1;
};

struct Case {
    const char *name;
    std::vector<Step> steps;
};

// A key picture whose packet the decoder refused, or told an error of (FFmpeg's HEVC decoder
// neither conceals nor flags its picture), may come out all the same: it is damaged, and so
// are those built on it, until an intact key picture.
constexpr Said kOk = Said::Nothing;
const Case kCases[] = {
    {"intact", {{true, kOk, false}, {false, kOk, false}, {true, kOk, false}, {false, kOk, false}}},
    {"refused_key_comes_out",
     {{true, kOk, false}, {false, kOk, false}, {true, Said::Refused, true}, {false, kOk, true}, {true, kOk, false},
      {false, kOk, false}}},
    {"erred_key_comes_out",
     {{true, kOk, false}, {true, Said::Erred, true}, {false, kOk, true}, {true, kOk, false}, {false, kOk, false}}},
    {"refused_p_comes_out", {{true, kOk, false}, {false, Said::Refused, true}, {false, kOk, true}, {true, kOk, false}}},
    // An intact key picture that comes out after a damaged packet sent behind it ends the
    // damage before it, not that one.
    {"erred_p_behind_a_held_key",
     {{false, Said::Erred, true}, {true, kOk, false, 1}, {false, Said::Erred, true}, {false, kOk, true},
      {true, kOk, false}}},
    // An AV1 key picture shown again after a damage is the picture decoded before it, as the
    // decoder flags it: it ends nothing, a key picture sent does.
    {"key_shown_again_after_a_refusal",
     {{true, kOk, false}, {false, Said::Refused, true}, {.key = true, .said = kOk, .reached = true, .again = true},
      {false, kOk, true}, {true, kOk, false}, {.key = true, .said = kOk, .reached = false, .again = true}}},
    {"p_passed_over",
     {{true, kOk, false}, {false, Said::Passed, true}, {false, kOk, true}, {true, kOk, false}, {false, kOk, false}}},
    // No key picture after the first: a recovery point (its own picture and two reference
    // pictures after it) ends the damage before it at the picture it names.
    {"recovery_point_names_the_picture_whole",
     {{true, kOk, false}, {false, Said::Refused, true}, {false, kOk, true},
      {.key = false, .said = kOk, .reached = true, .recovery = 2}, {false, kOk, true}, {false, kOk, false},
      {false, kOk, false}}},
    // A decoder started at the point gave picture 4 alike: the damage before the point ends
    // there, not one after the point.
    {"whole_since_a_point_ends_the_damage_before_it_only",
     {{true, kOk, false}, {false, Said::Refused, true}, {false, kOk, true},
      {.key = false, .said = kOk, .reached = true, .recovery = 8}, {.key = false, .said = kOk, .reached = false, .whole_since = 3},
      {false, kOk, false}, {false, Said::Erred, true}, {.key = false, .said = kOk, .reached = true, .whole_since = 3}}},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class FfVideoDamageRule : public testing::TestWithParam<Case> {};

TEST_P(FfVideoDamageRule, ReachesWhatARefusalHits) {
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    ASSERT_TRUE(ctx && pkt && f);
    FfVideoDamage damage;
    const std::vector<Step> &steps = GetParam().steps;
    std::vector<void *> tags;  // what each packet's picture carries
    size_t out = 0;            // the next picture to come out
    const auto come_out = [&](size_t i) {
        const Step &s = steps[i];
        av_frame_unref(f);
        f->pts = f->best_effort_timestamp = int64_t(i);
        f->pict_type = s.key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
        if (s.key) f->flags |= AV_FRAME_FLAG_KEY;
#else
        f->key_frame = s.key;
#endif
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
        f->opaque = tags[i];
#else
        f->reordered_opaque = int64_t(reinterpret_cast<intptr_t>(tags[i]));
#endif
        damage.came_out(f);
        EXPECT_EQ(damage.reached(f, s.whole_since >= 0 ? s.whole_since : INT64_MIN), s.reached) << "picture " << i;
    };
    const auto next_out = [&] {
        while (out < steps.size() && steps[out].said == Said::Passed) ++out;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        pkt->pts = pkt->dts = int64_t(i);
        pkt->flags = s.key && !s.again ? AV_PKT_FLAG_KEY : 0;
        damage.sending(ctx, pkt, s.again ? FfPictureRole::ShownAgain : FfPictureRole::Reference, s.recovery);
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
        tags.push_back(pkt->opaque);
#else
        tags.push_back(reinterpret_cast<void *>(intptr_t(ctx->reordered_opaque)));
#endif
        if (s.said == Said::Refused) damage.refused();
        if (s.said == Said::Erred) damage.erred();
        // In order: a picture held comes out with those after it.
        for (next_out(); out <= i && out + size_t(steps[out].held) <= i; next_out()) come_out(out++);
        if (s.said == Said::Passed) damage.answered();
    }
    for (next_out(); out < steps.size(); next_out()) come_out(out++);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

INSTANTIATE_TEST_SUITE_P(Cases, FfVideoDamageRule, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// AV1 packets as containers carry them (OBUs with their sizes): only a frame header showing a
// picture decoded before, with no tiles, shows one again. Every cut of each is read within
// its bytes.
TEST(FfPacketPictureRole, Av1ShownAgainOnlyWithoutTiles) {
    struct Av1Case {
        const char *name;
        std::vector<uint8_t> bytes;
        FfPictureRole role;
    };
    const FfPictureRole again = FfPictureRole::ShownAgain, unknown = FfPictureRole::Unknown;
    const Av1Case cases[] = {
        {"shown_again", {0x1A, 0x01, 0xE8}, again},
        {"after_a_temporal_delimiter", {0x12, 0x00, 0x1A, 0x01, 0xE8}, again},
        {"with_an_extension_byte", {0x1E, 0x08, 0x01, 0xE8}, again},
        {"unsized_last", {0x18, 0xE8}, again},
        {"frame", {0x32, 0x02, 0x10, 0x00}, unknown},
        {"header_and_tiles", {0x1A, 0x01, 0x10, 0x22, 0x01, 0x00}, unknown},
        // A still picture's reduced header has no such bit: it comes with its tiles.
        {"first_bit_set_with_tiles", {0x1A, 0x01, 0x80, 0x22, 0x01, 0x00}, unknown},
        {"header_not_shown_again", {0x1A, 0x01, 0x10}, unknown},
        {"size_past_the_packet", {0x1A, 0x05, 0xE8}, unknown},
        {"size_unterminated", {0x1A, 0x80, 0x80}, unknown},
    };
    AVCodecParameters *par = avcodec_parameters_alloc();
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(par && pkt);
    par->codec_id = AV_CODEC_ID_AV1;
    for (const Av1Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t n = 1; n <= c.bytes.size(); ++n) {
            // A copy of the cut alone, so that a read past it is seen (under ASan).
            std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(n));
            pkt->data = cut.data();
            pkt->size = int(n);
            const FfPictureRole role = ff_packet_picture_role(par, pkt);
            if (n == c.bytes.size()) {
                EXPECT_EQ(role, c.role);
            }
        }
    }
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    avcodec_parameters_free(&par);
}

}  // namespace

namespace {

// Pictures in decoding order, each with its display time; the decoder gives them in display
// order, `delay` packets late, and the one marked corrupt comes out flagged. The caller holds
// each until settled, as the source does, and asks whether a damage reached it.
struct Coded {
    int64_t pts;
    bool key;
    bool corrupt;
};

// I0 P4 B1 B2 B3 I5 (display times): the B pictures refer to P4, which comes out after them.
// Placed before P4's damage is known, they would pass for intact.
TEST(FfVideoDamageRule, BPicturesShownBeforeADamagedPictureTheyReferToAreHeldAndReached) {
    const std::vector<Coded> coded = {{0, true, false}, {4, false, true}, {1, false, false},
                                      {2, false, false}, {3, false, false}, {5, true, false}};
    const int reorder = 3;
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(ctx && pkt);
    FfVideoDamage damage;
    std::vector<void *> tags;
    std::vector<AVFrame *> held;
    std::vector<std::pair<int64_t, bool>> placed;  // display time, reached
    const auto place_settled = [&](bool all) {
        while (!held.empty() && (all || damage.settled(held.front(), held.size(), reorder))) {
            placed.emplace_back(held.front()->pts, damage.reached(held.front()));
            av_frame_free(&held.front());
            held.erase(held.begin());
        }
    };
    std::vector<size_t> waiting;  // decoded, not out yet (by index)
    const auto come_out = [&](size_t i) {
        AVFrame *f = av_frame_alloc();
        ASSERT_TRUE(f);
        f->pts = f->best_effort_timestamp = coded[i].pts;
        f->pict_type = coded[i].key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
        if (coded[i].key) f->flags |= AV_FRAME_FLAG_KEY;
#else
        f->key_frame = coded[i].key;
#endif
        if (coded[i].corrupt) f->flags |= AV_FRAME_FLAG_CORRUPT;
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
        f->opaque = tags[i];
#else
        f->reordered_opaque = int64_t(reinterpret_cast<intptr_t>(tags[i]));
#endif
        damage.came_out(f);
        held.push_back(f);
        place_settled(false);
    };
    // The earliest in display order of those decoded comes out once `reorder` wait behind it.
    const auto release = [&](bool end) {
        while (!waiting.empty() && (end || waiting.size() > size_t(reorder))) {
            const auto first = std::min_element(waiting.begin(), waiting.end(),
                                                [&](size_t a, size_t b) { return coded[a].pts < coded[b].pts; });
            const size_t i = *first;
            waiting.erase(first);
            come_out(i);
        }
    };
    for (size_t i = 0; i < coded.size(); ++i) {
        pkt->pts = coded[i].pts;
        pkt->dts = int64_t(i) - 1;
        pkt->flags = coded[i].key ? AV_PKT_FLAG_KEY : 0;
        damage.sending(ctx, pkt, FfPictureRole::Reference);
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
        tags.push_back(pkt->opaque);
#else
        tags.push_back(reinterpret_cast<void *>(intptr_t(ctx->reordered_opaque)));
#endif
        waiting.push_back(i);
        release(false);
    }
    release(true);
    place_settled(true);
    const std::vector<std::pair<int64_t, bool>> want = {{0, false}, {1, true}, {2, true},
                                                        {3, true}, {4, true}, {5, false}};
    EXPECT_EQ(placed, want);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

}  // namespace

namespace {

// A packet of units split by start codes, each given from its header on.
struct StartCase {
    const char *name;
    AVCodecID codec;
    std::vector<std::vector<uint8_t>> units;
    bool key;
    bool whole, clean;
    int recovery;
};

// H.264: an IDR slice (0x65), a reference slice (0x41), recovery point messages counting 0
// and 4 pictures (exact match). HEVC: IDR_W_RADL (19), CRA (21), TRAIL_R (1), a VPS (32).
const std::vector<uint8_t> kIdr = {0x65, 0x88, 0x84}, kSlice = {0x41, 0x9a, 0x02};
const std::vector<uint8_t> kRecovery0 = {0x06, 0x06, 0x01, 0xc4, 0x80}, kRecovery4 = {0x06, 0x06, 0x02, 0x2c, 0x80, 0x80};
const StartCase kStartCases[] = {
    {"h264_idr", AV_CODEC_ID_H264, {kIdr}, true, true, true, -1},
    {"h264_recovery_point", AV_CODEC_ID_H264, {kRecovery0, kSlice}, true, true, false, 0},
    {"h264_recovery_after_4", AV_CODEC_ID_H264, {kRecovery4, kSlice}, true, true, false, 4},
    {"h264_key_flag_alone", AV_CODEC_ID_H264, {kSlice}, true, false, false, -1},
    {"h264_idr_unflagged", AV_CODEC_ID_H264, {kIdr}, false, false, false, -1},
    {"hevc_idr", AV_CODEC_ID_HEVC, {{0x40, 0x01, 0x0c}, {0x26, 0x01, 0xaf}}, true, true, true, -1},
    {"hevc_cra", AV_CODEC_ID_HEVC, {{0x2a, 0x01, 0xaf}}, true, true, true, -1},
    {"hevc_trail", AV_CODEC_ID_HEVC, {{0x02, 0x01, 0xd0}}, true, false, false, -1},
    {"mpeg2_key", AV_CODEC_ID_MPEG2VIDEO, {{0x00, 0x00, 0x08}}, true, true, false, -1},
    {"mpeg2_p", AV_CODEC_ID_MPEG2VIDEO, {{0x00, 0x00, 0x10}}, false, false, false, -1},
    {"mjpeg_unflagged", AV_CODEC_ID_MJPEG, {{0xff, 0xd8}}, false, true, true, -1},
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class FfStartPoints : public testing::TestWithParam<StartCase> {};

// Where a decoder may start again and give what one that decoded the stream before gives.
TEST_P(FfStartPoints, TellWhereADecoderStartedAnewGivesWholePictures) {
    const StartCase &c = GetParam();
    AVCodecParameters *par = avcodec_parameters_alloc();
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(par && pkt);
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = c.codec;
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t> &u : c.units) {
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        bytes.insert(bytes.end(), u.begin(), u.end());
    }
    ASSERT_EQ(av_new_packet(pkt, int(bytes.size())), 0);
    memcpy(pkt->data, bytes.data(), bytes.size());
    pkt->flags = c.key ? AV_PKT_FLAG_KEY : 0;
    const FfStartPoint at = ff_packet_start_point(par, pkt);
    EXPECT_EQ(at.whole, c.whole);
    EXPECT_EQ(at.clean, c.clean);
    if (c.whole) {
        EXPECT_EQ(at.recovery, c.recovery);
    }
    av_packet_free(&pkt);
    avcodec_parameters_free(&par);
}

// MPEG-4 Part 2 packets of packed B-frames, as Xvid writes AVI: each VOP a start code, its
// coding type in the top bits of the next byte, and filler.
std::vector<uint8_t> vops(std::initializer_list<int> types, bool sequence_header = false) {
    std::vector<uint8_t> bytes;
    if (sequence_header) bytes.insert(bytes.end(), {0, 0, 1, 0xB0, 0xF5});
    for (const int type : types) {
        bytes.insert(bytes.end(), {0, 0, 1, 0xB6, uint8_t(type << 6 | 0x17)});
        bytes.insert(bytes.end(), 40, 0x55);
    }
    return bytes;
}
// A placeholder: a VOP not coded, of six bytes.
std::vector<uint8_t> placeholder(int type) { return {0, 0, 1, 0xB6, uint8_t(type << 6 | 0x17), 0x4F}; }

struct Packed {
    std::vector<uint8_t> bytes;
    FfPictureRole role;  // of the picture the decoder makes of it
};

// The picture the decoder makes of a packet after a packed B-VOP is that B-VOP: a damage of
// it reaches it alone.
TEST(FfVideoDamageRule, APacketAfterAPackedBVopGivesThatBVop) {
    constexpr int I = 0, P = 1, B = 2, S = 3;
    constexpr FfPictureRole kRef = FfPictureRole::Reference, kNonRef = FfPictureRole::NonReference;
    const std::vector<Packed> stream = {
        {vops({I}, true), kRef},
        {vops({P, B}), kRef},
        {placeholder(P), kNonRef},
        // A B-VOP after a packed one is kept back in turn, its placeholder giving it.
        {vops({S, B}), kRef},
        {vops({B}), kNonRef},
        {placeholder(P), kNonRef},
        {vops({P}), kRef},
        // A key VOP packed with a B-VOP: its placeholder is coded as an I-VOP, too short to keep.
        {vops({I, B}, true), kRef},
        {placeholder(I), kNonRef},
        {vops({P}), kRef},
        // A sequence header first drops what was kept.
        {vops({P, B}), kRef},
        {vops({I}, true), kRef},
        {vops({P}), kRef},
    };
    AVCodecParameters *par = avcodec_parameters_alloc();
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(par && pkt);
    par->codec_id = AV_CODEC_ID_MPEG4;
    FfVideoDamage damage;
    for (size_t i = 0; i < stream.size(); ++i) {
        std::vector<uint8_t> bytes = stream[i].bytes;
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        pkt->data = bytes.data();
        pkt->size = int(stream[i].bytes.size());
        EXPECT_EQ(damage.picture_role(par, pkt), stream[i].role) << "packet " << i;
    }
    // Nothing is kept across a flush.
    for (const std::vector<uint8_t> &packet : {vops({P, B}), placeholder(P)}) {
        std::vector<uint8_t> bytes = packet;
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        pkt->data = bytes.data();
        pkt->size = int(packet.size());
        EXPECT_EQ(damage.picture_role(par, pkt), kRef);
        damage.reset();
    }
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    avcodec_parameters_free(&par);
}

INSTANTIATE_TEST_SUITE_P(Packets, FfStartPoints, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// A damage noted is seen from the pictures decoded before it, not from those after; a key
// picture lost reaches them all. A recovery point names its picture once as many reference
// pictures as it counts are sent after its own.
TEST(FfVideoDamageRule, DamagesAndRecoveriesAreFoundByIndex) {
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(ctx && pkt);
    FfVideoDamage damage;
    for (int i = 0; i < 6; ++i) {
        pkt->pts = pkt->dts = i;
        pkt->flags = i == 0 ? AV_PKT_FLAG_KEY : 0;
        damage.sending(ctx, pkt, i == 3 ? FfPictureRole::NonReference : FfPictureRole::Reference, i == 1 ? 2 : -1);
        if (i == 1) {
            EXPECT_EQ(damage.recovery_at(1), -1);
        }
        if (i == 2) damage.refused();
    }
    // The point's own picture and two reference ones after it (the non-reference one passed).
    EXPECT_EQ(damage.recovery_at(1), 4);
    EXPECT_EQ(damage.recovery_at(0), -1);
    EXPECT_TRUE(damage.damaged_since(0));
    EXPECT_TRUE(damage.damaged_since(2));
    EXPECT_FALSE(damage.damaged_since(3));
    damage.key_lost();
    EXPECT_TRUE(damage.damaged_since(5));
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

}  // namespace

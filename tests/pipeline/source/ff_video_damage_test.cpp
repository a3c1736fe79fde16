#include "pipeline/source/ff_video_damage.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// What the decoder said of a packet sent.
enum class Said { Nothing, Refused, Erred };

// One picture of a stream: its packet sent to the decoder, what the decoder said of it, and
// the picture the decoder gives for it all the same, in decoding order (the stream has no
// reordering), once `held` more packets are sent.
struct Step {
    bool key;
    Said said;
    bool reached;  // what the rule says of its picture
    int held = 0;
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
        EXPECT_EQ(damage.reached(f), s.reached) << "picture " << i;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        pkt->pts = pkt->dts = int64_t(i);
        pkt->flags = s.key ? AV_PKT_FLAG_KEY : 0;
        damage.sending(ctx, pkt, FfPictureRole::Reference);
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
        tags.push_back(pkt->opaque);
#else
        tags.push_back(reinterpret_cast<void *>(intptr_t(ctx->reordered_opaque)));
#endif
        if (s.said == Said::Refused) damage.refused();
        if (s.said == Said::Erred) damage.erred();
        // In order: a picture held comes out with those after it.
        while (out <= i && out + size_t(steps[out].held) <= i) come_out(out++);
    }
    while (out < steps.size()) come_out(out++);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

INSTANTIATE_TEST_SUITE_P(Cases, FfVideoDamageRule, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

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

}  // namespace

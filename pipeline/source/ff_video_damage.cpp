/*
 * Follows a video decoder packet by packet and tells which output pictures are damaged, and why.
 * sending() numbers each packet and tags it, so that the number returns on the decoded frame.
 * Reports such as refused(), erred() and gap() become hits, on one picture, or damages, which run
 * on through pictures decoded after it. came_out() matches a frame to its packet, and reached()
 * weighs both lists for it and drops what a whole picture ends. Some reports speak of the last
 * packet sent and others of the next one, so the order of calls matters.
 */
#include "pipeline/source/ff_video_damage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "pipeline/source/ff_nal_units.h"
#include "pipeline/source/ff_rbsp_bits.h"

namespace {

constexpr size_t kMaxDamages = 64;
constexpr size_t kMaxPending = 4 * FfVideoDamage::kMaxHeld;
constexpr int64_t kAll = INT64_MIN;  // a damage reaching every picture until one stands alone

// A picture's error flags for a fact: the decoder's, and its corrupt mark above them.
constexpr int kCorruptBit = 1 << 16;
int error_bits(const AVFrame *f) {
    return f->decode_error_flags | ((f->flags & AV_FRAME_FLAG_CORRUPT) ? kCorruptBit : 0);
}

// " (byte N)", or nothing when the place is unknown.
std::string at_byte(int64_t byte) {
    return byte >= 0 ? " (byte " + std::to_string(byte) + ")" : std::string();
}

// A packet by its decoding index in the read (a read that seeks counts from its seek).
std::string read_packet(int64_t index) { return "packet " + std::to_string(index) + " of the read"; }

std::string packet_at(const FfDamageFact &f) {
    if (f.packet < 0) return f.byte >= 0 ? "the packet at byte " + std::to_string(f.byte) : "a packet";
    return read_packet(f.packet) + at_byte(f.byte);
}

std::string seconds(double t) {
    char s[32];
    snprintf(s, sizeof s, "%.3f s", t);
    return s;
}

std::string flag_words(int bits) {
    std::string words;
    const auto add = [&words](const char *w) { words += words.empty() ? w : std::string(", ") + w; };
    if (bits & FF_DECODE_ERROR_INVALID_BITSTREAM) add("invalid bitstream");
    if (bits & FF_DECODE_ERROR_MISSING_REFERENCE) add("missing reference");
    if (bits & FF_DECODE_ERROR_CONCEALMENT_ACTIVE) add("concealed");
    if (bits & FF_DECODE_ERROR_DECODE_SLICES) add("slices failed");
    if (bits & kCorruptBit) add("corrupt");
    return words.empty() ? "damaged" : words;
}

// The bytes of a length prefix of the codec's units, from an avcC or hvcC extradata; 0 when
// the units are split by start codes.
int length_size(const AVCodecParameters *par) {
    // The two low bits of the byte read hold the prefix size less one, so 0xFF gives 3 + 1 = 4.
    // Extradata too short for a full avcC or hvcC header is read as start codes.
    const uint8_t *x = par->extradata;
    const int n = par->extradata_size;
    if (!x || n < 4) return 0;
    if (par->codec_id == AV_CODEC_ID_H264) return x[0] == 1 && n >= 7 ? (x[4] & 3) + 1 : 0;
    if (par->codec_id == AV_CODEC_ID_HEVC) {
        const bool start_code = x[0] == 0 && x[1] == 0 && x[2] <= 1;
        return !start_code && n >= 23 ? (x[21] & 3) + 1 : 0;
    }
    return 0;
}


// The first slice decides, and returning true ends the walk there. Its header byte holds both
// fields: 0x41 is type 1 with nal_ref_idc 2, a reference; 0x01 is type 1 with 0, not one. An IDR
// slice (type 5) counts as a reference whatever that field says.
FfPictureRole h264_role(const uint8_t *p, int size, int prefix) {
    FfPictureRole role = FfPictureRole::Unknown;
    ff_for_each_nal_unit(p, size, prefix, [&](const uint8_t *u, int n) {
        if (n < 1) return false;
        const int type = u[0] & 0x1f;
        if (type < 1 || type > 5) return false;
        role = (u[0] & 0x60) || type == 5 ? FfPictureRole::Reference : FfPictureRole::NonReference;
        return true;
    });
    return role;
}

// Sub-layer non-reference pictures (TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved
// even types below 16) are referred to by no picture of their layer.
FfPictureRole hevc_role(const uint8_t *p, int size, int prefix) {
    FfPictureRole role = FfPictureRole::Unknown;
    ff_for_each_nal_unit(p, size, prefix, [&](const uint8_t *u, int n) {
        if (n < 2) return false;
        // The type lies in bits 1 to 6 of the first header byte: 0x02 is type 1, a reference, and
        // 0x00 is type 0, not one. Types from 32 on carry no picture and are passed over.
        const int type = (u[0] >> 1) & 0x3f;
        if (type > 31) return false;
        role = type <= 14 && type % 2 == 0 ? FfPictureRole::NonReference : FfPictureRole::Reference;
        return true;
    });
    return role;
}

// A recovery point follows the few messages of an encoder before it.
constexpr size_t kMaxSeiBytes = 4096;

// recovery_frame_cnt of an H.264 SEI unit's recovery point message (the unit's header byte
// first); -1 without one.
int h264_sei_recovery(const uint8_t *u, int n) {
    FfRbspBits r(u + 1, size_t(n - 1), true, kMaxSeiBytes);
    while (r.has(16)) {
        uint32_t type = 0, size = 0, b = 0;
        // Type and size are each a run of bytes, summed up to and including the first that is not
        // 0xFF: FF 05 gives 255 + 5 = 260. The has(8) test ends a run that the payload cuts short.
        do type += (b = r.u(8));
        while (b == 0xff && r.has(8));
        do size += (b = r.u(8));
        while (b == 0xff && r.has(8));
        if (type == 6) {
            // Counts past 2^17 are not taken.
            const uint32_t count = r.ue();
            return r.ok() && count < (1u << 17) - 1 ? int(count) : -1;
        }
        if (!r.has(size_t(size) * 8)) return -1;
        r.skip(size_t(size) * 8);
        // rbsp_trailing_bits: a lone stop bit ends the messages.
        if (!r.has(16)) return -1;
    }
    return -1;
}

FfPictureRole mpeg12_role(const uint8_t *p, int size) {
    FfPictureRole role = FfPictureRole::Unknown;
    // After the picture start code come 10 bits of temporal reference and 3 of coding type, which
    // puts the type in bits 3 to 5 of u[2]: 0x18 gives 3, a B-picture. The walk ends at the first
    // picture header.
    ff_for_each_nal_unit(p, size, 0, [&](const uint8_t *u, int n) {
        if (n < 3 || u[0] != 0x00) return false;
        const int type = (u[2] >> 3) & 7;
        if (type == 3) role = FfPictureRole::NonReference;
        if (type == 1 || type == 2) role = FfPictureRole::Reference;
        return true;
    });
    return role;
}

// A packet of packed B-frames holds a reference VOP too.
FfPictureRole mpeg4_role(const uint8_t *p, int size) {
    FfPictureRole role = FfPictureRole::Unknown;
    ff_for_each_nal_unit(p, size, 0, [&](const uint8_t *u, int n) {
        // The two top bits after the VOP start code are its coding type, 2 for B. A B-VOP sets the
        // answer but lets the walk go on, since a reference VOP later in the packet overrides it.
        if (n < 2 || u[0] != 0xB6) return false;
        if (u[1] >> 6 != 2) {
            role = FfPictureRole::Reference;
            return true;
        }
        role = FfPictureRole::NonReference;
        return false;
    });
    return role;
}

// Reads an AV1 OBU's leb128 size at `at`; false past the bytes or past 2^32.
bool leb128(const uint8_t *p, int size, int *at, uint32_t *value) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        if (*at >= size) return false;
        const uint8_t b = p[(*at)++];
        // Seven bits a byte, lowest first, the top bit saying that more follow: AC 02 gives 0x2C +
        // (2 << 7) = 300. The caller's offset moves on even when the read fails.
        v |= uint64_t(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            if (v > UINT32_MAX) return false;
            *value = uint32_t(v);
            return true;
        }
    }
    return false;
}

// A packet (a temporal unit) whose only frame is a frame header showing one decoded before:
// show_existing_frame, its first bit. A frame carrying tiles never sets it, and so a
// still picture's reduced header, whose first bit means something else, is not read as one.
FfPictureRole av1_role(const uint8_t *p, int size) {
    constexpr int kFrameHeader = 3, kTileGroup = 4, kFrame = 6;
    bool shown_again = false;
    for (int at = 0; at < size;) {
        const uint8_t header = p[at++];
        const int type = (header >> 3) & 15;
        if (header & 4) ++at;  // the extension byte
        // Without a size field the OBU runs to the end of the packet. The extension byte may have
        // carried the offset past the end, hence the floor of 0 here and the at > size test below.
        uint32_t len = uint32_t(std::max(size - at, 0));
        if ((header & 2) && !leb128(p, size, &at, &len)) return FfPictureRole::Unknown;
        if (at > size || len > uint32_t(size - at)) return FfPictureRole::Unknown;
        if (type == kFrame || type == kTileGroup) return FfPictureRole::Unknown;
        if (type == kFrameHeader && len > 0) shown_again |= (p[at] & 0x80) != 0;
        at += int(len);
    }
    return shown_again ? FfPictureRole::ShownAgain : FfPictureRole::Unknown;
}

// The VOPs of an MPEG-4 Part 2 packet: the coding type of its first two (0 I, 1 P, 2 B, 3 S)
// and the offset of the second's start code, and whether a sequence header starts it.
struct Mpeg4Vops {
    int type[2] = {-1, -1};
    int second_at = -1;
    bool sequence_first = false;
};

Mpeg4Vops mpeg4_vops(const uint8_t *p, int size) {
    Mpeg4Vops v;
    int count = 0;
    bool first = true;
    ff_for_each_nal_unit(p, size, 0, [&](const uint8_t *u, int n) {
        if (n < 1) return false;
        if (first) v.sequence_first = u[0] == 0xB0;
        first = false;
        if (u[0] != 0xB6 || n < 2) return false;
        // u points past the start code, which itself begins 3 bytes earlier.
        if (count == 1) v.second_at = int(u - p) - 3;
        v.type[count++] = u[1] >> 6;
        return count == 2;
    });
    return v;
}

}  // namespace

// There is no default case, so a compiler that warns of unhandled enumerators names a kind added
// without its sentence; the last return answers for values outside the enum.
std::string ff_damage_fact_text(const FfDamageFact &f) {
    using K = FfDamageFact::Kind;
    switch (f.kind) {
    case K::None: return "no fact told";
    case K::DecoderFlag: return "the decoder marked the picture of " + packet_at(f) + ": " + flag_words(f.flags);
    case K::DecoderRefused: return "the decoder refused " + packet_at(f);
    case K::DecoderLog:
        return "the decoder logged " + (f.text.empty() ? std::string("an error") : "\"" + f.text + "\"") + " decoding " +
               packet_at(f);
    case K::DecoderDropped: return "the decoder gave no picture of " + packet_at(f);
    case K::DecoderFailed: return "the decoder failed on a picture (" + f.text + ") after " + packet_at(f);
    case K::LeftUnwritten: return "the decoder left part of the picture of " + packet_at(f) + " unwritten";
    case K::SecondDecoder:
        return "a second decoder without the picture of " + read_packet(f.other) + " decoded " +
               packet_at(f) + " otherwise";
    case K::KeyLost: return "the key picture at " + seconds(f.from) + " never came out";
    case K::BeforeFirstKey: return packet_at(f) + " was decoded before the first key packet";
    case K::ReleasedLate:
        return "the picture of " + packet_at(f) + " came out after " + read_packet(f.other) +
               ", refused or after packets missing";
    case K::TimestampGap:
        return "the timestamps step from " + seconds(f.from) + " to " + seconds(f.to) + " before " + packet_at(f);
    case K::DemuxerLog: return "the demuxer logged \"" + f.text + "\" at byte " + std::to_string(f.byte);
    case K::FileGap: return "the file shows data missing before byte " + std::to_string(f.byte) + " (" + f.text + ")";
    case K::FrameNumGap:
        return "the picture of " + packet_at(f) + " refers to reference pictures never sent (its frame number steps past them)";
    case K::ChunksLost:
        return "chunks the file's index holds up to " + seconds(f.to) + " were never read, before " + packet_at(f);
    case K::NoPicture: return "no picture of their own came out" + (f.text.empty() ? "" : " (" + f.text + ")");
    case K::OutOfOrder: return "the picture of " + packet_at(f) + " came out after one shown later";
    }
    return "no fact told";
}

FfPictureRole ff_packet_picture_role(const AVCodecParameters *par, const AVPacket *pkt) {
    if (!par || !pkt || !pkt->data || pkt->size <= 0) return FfPictureRole::Unknown;
    if (pkt->flags & AV_PKT_FLAG_DISPOSABLE) return FfPictureRole::NonReference;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264: return h264_role(pkt->data, pkt->size, length_size(par));
    case AV_CODEC_ID_HEVC: return hevc_role(pkt->data, pkt->size, length_size(par));
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: return mpeg12_role(pkt->data, pkt->size);
    case AV_CODEC_ID_MPEG4: return mpeg4_role(pkt->data, pkt->size);
    case AV_CODEC_ID_AV1: return av1_role(pkt->data, pkt->size);
    default: return FfPictureRole::Unknown;
    }
}

int ff_packet_recovery_frames(const AVCodecParameters *par, const AVPacket *pkt) {
    if (!par || !pkt || !pkt->data || pkt->size <= 0 || par->codec_id != AV_CODEC_ID_H264) return -1;
    int count = -1;
    ff_for_each_nal_unit(pkt->data, pkt->size, length_size(par), [&](const uint8_t *u, int n) {
        if (n < 2) return false;
        const int type = u[0] & 0x1f;
        if (type >= 1 && type <= 5) return true;  // the picture's slices: its SEI came before
        if (type == 6) count = std::max(count, h264_sei_recovery(u, n));
        return false;
    });
    return count;
}

// Intra-only codecs and IDR pictures set both whole and clean. An H.264 recovery point sets whole
// alone, with its count in recovery, and an H.264 key packet with neither sets nothing. A codec
// not parsed here is whole on its key flag, but not clean.
FfStartPoint ff_packet_start_point(const AVCodecParameters *par, const AVPacket *pkt) {
    FfStartPoint at;
    if (!par || !pkt || !pkt->data || pkt->size <= 0) return at;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY)) {
        at.whole = at.clean = true;
        return at;
    }
    if (!(pkt->flags & AV_PKT_FLAG_KEY)) return at;
    const int prefix = length_size(par);
    switch (par->codec_id) {
    case AV_CODEC_ID_H264: {
        bool idr = false;
        ff_for_each_nal_unit(pkt->data, pkt->size, prefix, [&](const uint8_t *u, int n) {
            if (n < 1) return false;
            const int type = u[0] & 0x1f;
            idr |= type == 5;
            return type >= 1 && type <= 5;
        });
        at.recovery = idr ? -1 : ff_packet_recovery_frames(par, pkt);
        at.whole = idr || at.recovery >= 0;
        at.clean = idr;
        return at;
    }
    case AV_CODEC_ID_HEVC:
        // IDR, CRA and BLA pictures (types 16 to 21).
        ff_for_each_nal_unit(pkt->data, pkt->size, prefix, [&](const uint8_t *u, int n) {
            if (n < 2) return false;
            const int type = (u[0] >> 1) & 0x3f;
            // Written anew for each unit: parameter sets before the picture give false, and the
            // first slice, where the walk stops, has the last word.
            at.whole = at.clean = type >= 16 && type <= 21;
            return type < 32;
        });
        return at;
    default: at.whole = true; return at;
    }
}

bool ff_frame_is_corrupt(const AVFrame *f) { return (f->flags & AV_FRAME_FLAG_CORRUPT) || f->decode_error_flags != 0; }

// An I-picture counts even without the key mark, since it is decoded from no other picture.
// libavutil 58.7.100 is where the mark is read from a frame flag instead of a field.
bool ff_frame_stands_alone(const AVFrame *f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    const bool key = f->flags & AV_FRAME_FLAG_KEY;
#else
    const bool key = f->key_frame != 0;
#endif
    return key || f->pict_type == AV_PICTURE_TYPE_I;
}

// FFmpeg's MPEG-4 Part 2 decoder reads packed B-frames (a reference VOP and the B-VOP shown
// before it in one packet, as Xvid and DivX write AVI) by keeping back the bytes after the VOP
// it decodes, when they start with an I- or B-VOP, and decoding them in place of the next
// packet (a placeholder not coded), whose own bytes it keeps back in turn on the same terms; a
// sequence header first in a packet drops what was kept. The picture of that packet is then
// the VOP kept back.
FfPictureRole FfVideoDamage::picture_role(const AVCodecParameters *par, const AVPacket *pkt) {
    const FfPictureRole own = ff_packet_picture_role(par, pkt);
    if (!par || par->codec_id != AV_CODEC_ID_MPEG4 || !pkt || !pkt->data || pkt->size <= 0) return own;
    // What follows reads and replaces kept_, so this must run once for each packet, in sending
    // order. A packet of a P- and a B-VOP gives Reference and keeps the B; the placeholder P-VOP
    // after it then gives NonReference and keeps nothing.
    const Mpeg4Vops v = mpeg4_vops(pkt->data, pkt->size);
    const bool from_kept = kept_ != FfPictureRole::Unknown && !v.sequence_first;
    const FfPictureRole role = from_kept ? kept_ : own;
    // The bytes past the VOP decoded: the packet's from a kept one on, else from its second VOP.
    const int from = from_kept ? 0 : v.second_at;
    const int type = v.type[from_kept ? 0 : 1];
    kept_ = FfPictureRole::Unknown;
    if (from >= 0 && pkt->size - from > 7 && (type == 0 || type == 2))
        kept_ = type == 2 ? FfPictureRole::NonReference : FfPictureRole::Reference;
    return role;
}

void FfVideoDamage::reset() {
    for (auto &p : places_) p = {-1, -1};
    kept_ = FfPictureRole::Unknown;
    damaged_ref_ = -1;
    starts_.clear();
    pending_.clear();
    from_.clear();
    first_key_ = INT64_MAX;
    seen_ = false;
    hits_.clear();
    recoveries_.clear();
    shown_again_.clear();
    keys_awaited_.clear();
    false_keys_.clear();
    sent_role_ = FfPictureRole::Unknown;
    sent_dts_ = sent_pts_ = latest_pts_ = refused_dts_ = AV_NOPTS_VALUE;
    refused_index_ = -1;
    gap_dts_ = AV_NOPTS_VALUE;
    gap_index_ = -1;
    frame_nums_.reset();
}

// A packet's index goes with its picture, whether another picture may refer to it in the
// lowest bit.
void FfVideoDamage::sending(AVCodecContext *c, AVPacket *pkt, FfPictureRole role, int recovery) {
    const bool referred = role != FfPictureRole::NonReference && role != FfPictureRole::ShownAgain;
    // Packet 5 gets tag 10 when others may refer to it and 11 when not; index_of() shifts the low
    // bit off and non_reference() reads it. An Unknown role counts as referred to, so that its
    // damage spreads.
    sent_tag_ = next_ * 2 + (referred ? 0 : 1);
    tag(c, pkt, sent_tag_);
    // latest_pts_ takes in the packets before this one but not this one, so that damage_sent() can
    // tell a B-picture by a pts below it.
    if (sent_pts_ != AV_NOPTS_VALUE && (latest_pts_ == AV_NOPTS_VALUE || sent_pts_ > latest_pts_))
        latest_pts_ = sent_pts_;
    sent_dts_ = pkt->dts;
    sent_pts_ = pkt->pts;
    sent_role_ = role;
    // A ring of the last kPlaces packets: a newer packet overwrites the slot, and place_of()
    // compares the index to notice.
    places_[size_t(next_) % kPlaces] = {next_, pkt->pos};
    // Indices are appended in rising order, which the binary searches on this list need.
    pending_.push_back({next_, role});
    if (pending_.size() > kMaxPending) pending_.erase(pending_.begin());
    if ((pkt->flags & AV_PKT_FLAG_KEY) && first_key_ == INT64_MAX) first_key_ = next_;
    if (pkt->flags & AV_PKT_FLAG_KEY) {
        if (keys_awaited_.size() >= kMaxPending) keys_awaited_.erase(keys_awaited_.begin());
        keys_awaited_.push_back(next_);
    }
    if (role == FfPictureRole::ShownAgain) {
        if (shown_again_.size() >= kMaxPending) shown_again_.erase(shown_again_.begin());
        shown_again_.push_back(next_);
    }
    if (recovery >= 0) {
        if (recoveries_.size() >= kMaxDamages) recoveries_.erase(recoveries_.begin());
        // With a count of 2 on packet 10, and all pictures referred to, the loop below takes left
        // from 2 to 1 at packet 10, to 0 at 11, and names 12. A count of 0 names the point's own
        // picture at once. Pictures not referred to are not counted.
        recoveries_.push_back({next_, -1, recovery});
    }
    // The recovery point's own picture counts first.
    if (referred)
        for (Recovery &r : recoveries_)
            if (r.at < 0 && r.left-- == 0) r.at = next_;
    // This comes last, as the lines above take next_ for this packet. From here on the packet is
    // next_ - 1, as refused() and erred() have it, while gap() speaks of the one still to come.
    ++next_;
}

void FfVideoDamage::tag(AVCodecContext *c, AVPacket *pkt, int64_t value) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
    // The flag makes libavcodec copy a packet's opaque to the frame decoded from it; without it
    // the tag would not come back. The other branch uses the context's reordered_opaque, which has
    // to be set before each packet is sent.
    c->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
    pkt->opaque = reinterpret_cast<void *>(intptr_t(value));
#else
    (void)pkt;
    c->reordered_opaque = value;
#endif
}

bool FfVideoDamage::awaited(int64_t index) const {
    const auto at = std::lower_bound(pending_.begin(), pending_.end(), index,
                                     [](const Sent &s, int64_t i) { return s.index < i; });
    return at != pending_.end() && at->index == index;
}

int64_t FfVideoDamage::index_of(const AVFrame *f) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
    const int64_t tag = int64_t(reinterpret_cast<intptr_t>(f->opaque));
#else
    const int64_t tag = f->reordered_opaque;
#endif
    return tag >> 1;
}

bool FfVideoDamage::non_reference(const AVFrame *f) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
    return int64_t(reinterpret_cast<intptr_t>(f->opaque)) & 1;
#else
    return f->reordered_opaque & 1;
#endif
}

void FfVideoDamage::damage_from(int64_t index, int64_t below, FfDamageFact why) {
    // Damage before the first key packet does not set seen_. kAll is below every index, so it
    // needs its own test, and it counts once a key has been sent.
    seen_ |= first_key_ != INT64_MAX && (index == kAll || index >= first_key_);
    // An earlier damage does not stand for this one: a picture that stands alone, sent
    // between them and placed later, ends the earlier one only.
    for (const Damage &e : from_)
        if (e.from == index && e.below == below) return;
    if (from_.size() >= kMaxDamages) from_.erase(from_.begin());
    from_.push_back({index, below, std::move(why)});
}

int64_t FfVideoDamage::place_of(int64_t index) const {
    if (index < 0) return -1;
    const auto &p = places_[size_t(index) % kPlaces];
    return p.first == index ? p.second : -1;
}

FfDamageFact FfVideoDamage::fact(FfDamageFact::Kind kind, int64_t index) const {
    FfDamageFact why;
    why.kind = kind;
    why.packet = index;
    why.byte = place_of(index);
    return why;
}

bool FfVideoDamage::shown_again(int64_t index) const {
    return std::binary_search(shown_again_.begin(), shown_again_.end(), index);
}

// Sorts damage to the last packet sent by its reach. A picture nothing refers to takes a hit on
// itself alone. Otherwise the damage runs on, and for a B-picture it ends at latest_pts_: after
// pts 0 and 4, damage at pts 2 reaches a picture decoded later at 3, but not one at 8.
void FfVideoDamage::damage_sent(int64_t index, const FfDamageFact &why) {
    if (sent_role_ == FfPictureRole::NonReference || sent_role_ == FfPictureRole::ShownAgain) {
        hit(index, why);
        return;
    }
    const bool b_picture = sent_pts_ != AV_NOPTS_VALUE && latest_pts_ != AV_NOPTS_VALUE && sent_pts_ < latest_pts_;
    damage_from(index, b_picture ? latest_pts_ : INT64_MAX, why);
}

void FfVideoDamage::hit(int64_t index, FfDamageFact why) {
    seen_ |= index >= first_key_;
    if (std::any_of(hits_.begin(), hits_.end(), [index](const Hit &h) { return h.index == index; })) return;
    if (hits_.size() >= kMaxDamages) hits_.erase(hits_.begin());
    hits_.push_back({index, std::move(why)});
}

void FfVideoDamage::differs(int64_t index, int64_t without) {
    FfDamageFact why = fact(FfDamageFact::Kind::SecondDecoder, index);
    why.other = without;
    hit(index, std::move(why));
}

void FfVideoDamage::refused(FfDamageFact why) {
    if (next_ == 0) return;
    const int64_t index = next_ - 1;
    const auto at = std::find_if(pending_.begin(), pending_.end(), [index](const Sent &s) { return s.index == index; });
    // Ends the wait for this packet, so that answered() does not count it as dropped as well.
    if (at != pending_.end()) pending_.erase(at);
    if (why.kind == FfDamageFact::Kind::None) why.kind = FfDamageFact::Kind::DecoderRefused;
    why.packet = index;
    why.byte = place_of(index);
    // Its picture may come out all the same: damaged, even a key one.
    damage_sent(index, why);
    // reached() lets running damage pass by a picture that stands alone, but not a hit, so both
    // are recorded. For a picture nothing refers to, damage_sent() has made this hit already and
    // the second is ignored.
    hit(index, std::move(why));
    refused_dts_ = sent_dts_;
    refused_index_ = index;
}

// Goes by sent_role_, which is the refused packet's until another is sent, so it must be called
// before the next sending().
void FfVideoDamage::refused_reference() {
    if (refused_index_ >= 0 && sent_role_ != FfPictureRole::NonReference && sent_role_ != FfPictureRole::ShownAgain)
        damaged_ref_ = refused_index_;
}

void FfVideoDamage::passed_over(int64_t index) {
    const auto at = std::lower_bound(pending_.begin(), pending_.end(), index,
                                     [](const Sent &s, int64_t i) { return s.index < i; });
    if (at != pending_.end() && at->index == index) pending_.erase(at);
}

// A frame's pkt_dts is that of the packet that brought it out, while its tag is that of its own
// packet. With packet 10 refused at dts 100, a frame of packet 8 with pkt_dts 120 came out after
// the refusal. When either dts is unset the answer is false.
bool FfVideoDamage::released_late(const AVFrame *f, FfDamageFact *why) const {
    const bool late = refused_dts_ != AV_NOPTS_VALUE && f->pkt_dts != AV_NOPTS_VALUE && f->pkt_dts > refused_dts_ &&
                      index_of(f) < refused_index_;
    if (late && why) {
        *why = fact(FfDamageFact::Kind::ReleasedLate, index_of(f));
        why->other = refused_index_;
    }
    return late;
}

// Unlike refused(), this leaves the packet pending, since its picture may still come. A byte the
// caller gave is kept; an unset one is looked up.
void FfVideoDamage::erred(FfDamageFact why) {
    if (next_ == 0) return;
    if (why.kind == FfDamageFact::Kind::None) why.kind = FfDamageFact::Kind::DecoderLog;
    why.packet = next_ - 1;
    if (why.byte < 0) why.byte = place_of(next_ - 1);
    damage_sent(next_ - 1, why);
    hit(next_ - 1, std::move(why));  // a key picture too
    if (sent_role_ != FfPictureRole::NonReference && sent_role_ != FfPictureRole::ShownAgain) damaged_ref_ = next_ - 1;
}

// Belongs before sending(): next_ is then the packet after the hole, where the damage starts, and
// sent_dts_ is still that of the packet before it. The damage has no end by pts.
void FfVideoDamage::gap(FfDamageFact why) {
    if (why.kind == FfDamageFact::Kind::None) why.kind = FfDamageFact::Kind::TimestampGap;
    why.packet = next_;
    damage_from(next_, INT64_MAX, std::move(why));
    gap_dts_ = sent_dts_;
    gap_index_ = next_;
}

// Also comes before sending(), so the role is passed in: sent_role_ is still the previous
// packet's.
void FfVideoDamage::refers_to_missing(FfDamageFact why, FfPictureRole role) {
    if (role != FfPictureRole::NonReference && role != FfPictureRole::ShownAgain) {
        gap(std::move(why));
        return;
    }
    why.packet = next_;
    hit(next_, std::move(why));
}

void FfVideoDamage::lost(int64_t dts, FfDamageFact why) {
    if (why.kind == FfDamageFact::Kind::None) why.kind = FfDamageFact::Kind::ChunksLost;
    gap(std::move(why));
    // Sets the same marks as a refusal, so that released_late() also catches frames from before
    // the hole that come out after it.
    refused_dts_ = dts;
    refused_index_ = next_;
}

bool FfVideoDamage::released_after_gap(const AVFrame *f, FfDamageFact *why) const {
    // Looks at frames without a pts alone. With a gap at packet 7, a frame of packet 6 whose
    // pkt_dts is past the last dts before the gap was held until packets after it came.
    const bool late = f->pts == AV_NOPTS_VALUE && gap_dts_ != AV_NOPTS_VALUE && f->pkt_dts != AV_NOPTS_VALUE &&
                      f->pkt_dts > gap_dts_ && index_of(f) < gap_index_;
    if (late && why) {
        *why = fact(FfDamageFact::Kind::ReleasedLate, index_of(f));
        why->other = gap_index_;
    }
    return late;
}

void FfVideoDamage::key_lost(FfDamageFact why) {
    if (why.kind == FfDamageFact::Kind::None) why.kind = FfDamageFact::Kind::KeyLost;
    // kAll has no place in decoding order: damaged_since() counts it as recent whatever the index,
    // and, as the lowest number, it is also earlier than each index in damaged_before(). A whole
    // picture that stands alone ends it in reached().
    damage_from(kAll, INT64_MAX, std::move(why));
}

bool FfVideoDamage::damaged_since(int64_t index) const {
    for (const Damage &e : from_)
        if (e.from == kAll || e.from >= index) return true;
    for (const Hit &h : hits_)
        if (h.index >= index) return true;
    return false;
}

bool FfVideoDamage::damaged_before(int64_t index) const {
    for (const Damage &e : from_)
        if (e.from < index) return true;
    return false;
}

bool FfVideoDamage::built_on_damage(const AVFrame *f) const {
    const int64_t index = index_of(f);
    if (index < first_key_) return true;
    // The test is strict, so damage starting at the picture itself is not something it is built
    // on. A frame without a pts is held to be within reach of a B-picture's damage, as it cannot
    // be compared with the end.
    for (const Damage &e : from_)
        if ((e.from == kAll || e.from < index) && (e.below == INT64_MAX || f->pts == AV_NOPTS_VALUE || f->pts < e.below))
            return true;
    return false;
}

int64_t FfVideoDamage::recovery_at(int64_t index) const {
    for (const Recovery &r : recoveries_)
        if (r.from == index) return r.at;
    return -1;
}


void FfVideoDamage::came_out(const AVFrame *f, bool unwritten) {
    const int64_t index = index_of(f);
    const auto at = std::lower_bound(pending_.begin(), pending_.end(), index,
                                     [](const Sent &s, int64_t i) { return s.index < i; });
    const bool corrupt = ff_frame_is_corrupt(f);
    // The entry may be gone already, through settled() or the cap on the list, so the damage below
    // goes by the frame's own tag and not by this role.
    if (at != pending_.end() && at->index == index) {
        if (corrupt && at->role != FfPictureRole::NonReference && at->role != FfPictureRole::ShownAgain)
            damaged_ref_ = index;
        pending_.erase(at);
    }
    if (corrupt) {
        FfDamageFact why = fact(unwritten ? FfDamageFact::Kind::LeftUnwritten : FfDamageFact::Kind::DecoderFlag, index);
        why.flags = error_bits(f);
        non_reference(f) ? hit(index, std::move(why)) : damage_from(index, INT64_MAX, std::move(why));
    }
    const auto key = std::find(keys_awaited_.begin(), keys_awaited_.end(), index);
    if (key != keys_awaited_.end()) {
        keys_awaited_.erase(key);
        // The packet was flagged key, but the decoded picture does not stand alone: false_key()
        // answers for it from now on.
        if (!ff_frame_stands_alone(f)) {
            if (false_keys_.size() >= kMaxDamages) false_keys_.erase(false_keys_.begin());
            false_keys_.push_back(index);
        }
    }
}

bool FfVideoDamage::false_key(int64_t index) const {
    return std::find(false_keys_.begin(), false_keys_.end(), index) != false_keys_.end();
}

// Call it once the decoder has given all it will: what is still pending counts as dropped, as a
// hit or as running damage by its role.
void FfVideoDamage::answered() {
    for (const Sent &s : pending_) {
        FfDamageFact why = fact(FfDamageFact::Kind::DecoderDropped, s.index);
        if (s.role == FfPictureRole::NonReference || s.role == FfPictureRole::ShownAgain)
            hit(s.index, std::move(why));
        else
            damage_from(s.index, INT64_MAX, std::move(why));
    }
    pending_.clear();
}

bool FfVideoDamage::settled(const AVFrame *f, size_t held, int reorder) {
    const int64_t index = index_of(f);
    if (pending_.empty() || pending_.front().index >= index) return true;
    // With a reorder of 2, up to 4 held frames go on waiting for a missing earlier picture, and a
    // fifth gives up on it. The packets passed by are forgotten with no damage recorded. A
    // negative reorder counts as 0.
    if (held <= std::min<size_t>(kMaxHeld, size_t(std::max(reorder, 0)) + 2)) return false;
    pending_.erase(pending_.begin(), std::lower_bound(pending_.begin(), pending_.end(), index,
                                                      [](const Sent &s, int64_t i) { return s.index < i; }));
    return true;
}

// Hands the index out once and clears it; a newer damaged reference replaces one not yet taken.
bool FfVideoDamage::take_damaged_reference(int64_t *index) {
    if (damaged_ref_ < 0) return false;
    *index = std::exchange(damaged_ref_, -1);
    return true;
}

void FfVideoDamage::start_sent(int64_t index, bool from_itself) {
    if (starts_.size() >= kMaxDamages) starts_.erase(starts_.begin());
    starts_.emplace_back(index, from_itself);
}

int64_t FfVideoDamage::start_before(int64_t index) const {
    for (auto it = starts_.rbegin(); it != starts_.rend(); ++it) {
        if (it->first >= index) continue;
        // A recovery point whose picture came before `index` gives the pictures decoded from
        // then on whole; else a point before it may.
        const int64_t named = it->second ? it->first : recovery_at(it->first);
        // Say the start at packet 40 names picture 43: for index 42 it is passed over for an older
        // start, for 44 it is the answer. recovery_at() gives -1 while the named picture has not
        // been sent, which passes the start over too.
        if (named >= 0 && named < index) return it->first;
    }
    return -1;
}

bool FfVideoDamage::in_effect(int64_t index) const {
    return std::any_of(from_.begin(), from_.end(), [index](const Damage &e) { return e.from == index; });
}

// Ends the damages that start exactly at this index; a hit on its picture stays.
void FfVideoDamage::end_damage_of(int64_t index) {
    std::erase_if(from_, [index](const Damage &e) { return e.from == index; });
}

// Judges a frame and clears the lists in the same pass, so the verdict on later frames depends on
// this call and on the order in which frames are given.
bool FfVideoDamage::reached(const AVFrame *f, int64_t whole_since, int64_t spared, FfDamageFact *why) {
    const int64_t index = index_of(f);
    // A key mark on a frame shown again speaks of its first decoding, so it neither shields this
    // showing nor ends damage.
    const bool alone = ff_frame_stands_alone(f) && !shown_again(index);
    // A picture a recovery point names is out of reach of what was decoded before the point.
    int64_t recovered = INT64_MIN;
    // What began before whole_since is forgotten for good, not for this frame alone; kAll goes
    // too, as the lowest number.
    if (whole_since != INT64_MIN) {
        from_.erase(std::remove_if(from_.begin(), from_.end(),
                                   [whole_since](const Damage &e) { return e.from < whole_since; }),
                    from_.end());
        hits_.erase(std::remove_if(hits_.begin(), hits_.end(), [whole_since](const Hit &h) { return h.index < whole_since; }),
                    hits_.end());
    }
    for (const Recovery &r : recoveries_)
        if (r.at == index) recovered = std::max(recovered, r.from);
    // Those of B-pictures end where a picture shown from their end on comes.
    const auto over = [f](const Damage &e) {
        return e.below != INT64_MAX && f->pts != AV_NOPTS_VALUE && f->pts >= e.below;
    };
    from_.erase(std::remove_if(from_.begin(), from_.end(), over), from_.end());
    const auto own_hit = std::find_if(hits_.begin(), hits_.end(), [index](const Hit &h) { return h.index == index; });
    // A picture before the first key packet counts as damaged with no fact recorded, unless it
    // stands alone or a recovery point names it.
    const bool before_key = !alone && recovered == INT64_MIN && index < first_key_;
    bool damaged = ff_frame_is_corrupt(f) || own_hit != hits_.end() || before_key;
    const Damage *reaching = nullptr;  // the latest damage decoded before it that reaches it
    for (const Damage &e : from_) {
        // Damage that starts later in decoding order cannot reach this picture, nor can what
        // starts before its recovery point; spared is one start the caller has left out. Damage
        // starting at the picture itself does count.
        if (alone || e.from > index || e.from < recovered || e.from == spared) continue;
        damaged = true;
        // Damage from the picture's own packet is preferred, else the latest start: with starts at
        // 3, 9 and 12, picture 12 takes 12 and picture 15, with 12 spared, takes 9.
        if (!reaching || e.from == index || (reaching->from != index && e.from > reaching->from)) reaching = &e;
    }
    if (damaged && why) {
        // The nearest cause is told first: a hit on this picture, damage starting at it, the
        // decoder's marks, earlier damage, and last the missing key.
        if (own_hit != hits_.end())
            *why = own_hit->why;
        else if (reaching && reaching->from == index)
            *why = reaching->why;
        else if (ff_frame_is_corrupt(f)) {
            *why = fact(FfDamageFact::Kind::DecoderFlag, index);
            why->flags = error_bits(f);
        } else if (reaching)
            *why = reaching->why;
        else
            *why = fact(FfDamageFact::Kind::BeforeFirstKey, index);
    }
    // A recovery counts when its picture came out undamaged: what began before the point is then
    // over for later pictures too. Damage that starts from the point on stays.
    if (!damaged && !alone && recovered != INT64_MIN) {
        from_.erase(std::remove_if(from_.begin(), from_.end(), [recovered](const Damage &e) { return e.from < recovered; }),
                    from_.end());
        hits_.erase(std::remove_if(hits_.begin(), hits_.end(), [recovered](const Hit &h) { return h.index < recovered; }),
                    hits_.end());
    }
    if (!damaged && alone) {
        // Damage starting at this very index ends as well, such as a gap told just before a key
        // packet. Later starts stay, since frames may come out in another order than they were
        // decoded.
        from_.erase(std::remove_if(from_.begin(), from_.end(), [index](const Damage &e) { return e.from <= index; }),
                    from_.end());
        hits_.erase(std::remove_if(hits_.begin(), hits_.end(), [index](const Hit &h) { return h.index < index; }),
                    hits_.end());
    }
    return damaged;
}

#pragma once
// Which pictures of an FFmpeg source a damage reaches: one rule for every read.
//
// A damage hits a picture: the decoder marks it corrupt or concealed in part (or, HEVC,
// leaves part of it unwritten: see ff_picture_unwritten_in_part), or refuses its packet, or
// a key picture never comes out; packets missing from the stream (a gap) hit
// pictures unknown. It reaches the picture it hits and, when that picture may be a reference
// (its packet does not say otherwise), every picture decoded after it, wherever it is shown,
// until a picture that stands alone (key or I) is placed undamaged, or the picture a recovery
// point sent after the damage names (an H.264 recovery point SEI, as streams refreshed a
// column at a time carry instead of key pictures: the picture that many reference pictures
// after it is whole, whatever came before the point), or before it the first picture that a
// decoder started at the point decodes alike (see FfRecoveryWitness). A picture no other
// refers to (told by its packet's headers: an H.264 slice with nal_ref_idc 0, an HEVC
// sub-layer non-reference picture, an MPEG-1/2 B-picture, an MPEG-4 Part 2 B-VOP, a packet
// flagged disposable) ends with itself; a B-picture that may be a reference (its packet shown
// before one sent earlier), refused, reaches at most the pictures shown before that one. A
// picture that may be a reference, marked damaged or told of in the log, reaches the pictures
// decoded after it that a second decoder decodes otherwise, until the two agree on every
// picture the stream may still refer to (see FfReferenceWatch). The
// pictures decoded before the first key packet sent (a stream starting mid-GOP) refer to
// pictures the decoder never had: they are reached too. An AV1 picture shown again (a packet
// of show_existing_frame) is the one decoded before, flags and all: it ends no damage, even
// shown as a key picture.
//
// The demuxer's corrupt mark is not read: MPEG-TS puts it on the packet before a break in
// its continuity counters, whole when the break is a join of two recordings.
//
// The decoder gives its pictures in display order, so a picture shown before a damaged one
// decoded before it comes out first: the caller holds it until settled() says that the
// pictures of the packets sent before its own have come out, or enough have passed that
// they never will.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "pipeline/source/ff_h264_frame_nums.h"

// Why a picture is called damaged: the fact one decider saw, and where. Made where the fact
// is seen, it goes with the damage to each picture the damage reaches (FfVideoDamage::reached),
// so that the debug log says in one line what called a run of frames damaged.
struct FfDamageFact {
    enum class Kind : uint8_t {
        None,
        DecoderFlag,      // the decoder marked the picture (`flags`: its error flags)
        DecoderRefused,   // the decoder refused the packet
        DecoderLog,       // the decoder logged `text` as it decoded the packet
        DecoderDropped,   // the decoder took the packet and gave no picture of it
        DecoderFailed,    // the decoder gave an error for a picture (`text`)
        LeftUnwritten,    // part of the picture kept its buffer's fill (HEVC)
        SecondDecoder,    // a decoder without the picture of packet `other` decoded it otherwise
        KeyLost,          // a key packet's picture never came out (`from`: its time, seconds)
        BeforeFirstKey,   // decoded before the first key packet sent
        ReleasedLate,     // it came out after packet `other`, which was refused or followed a gap
        TimestampGap,     // packets missing: the timestamps step from `from` to `to` (seconds)
        DemuxerLog,       // the demuxer logged `text` with the input at byte `byte`: data lost
        FileGap,          // the file's own structure shows data missing before byte `byte` (`text`)
        FrameNumGap,      // the packet's picture refers to reference pictures never sent (its frame number steps past them)
        ChunksLost,       // chunks of the file's index never read, up to `to` (seconds)
        NoPicture,        // its frame's own picture never came (`text`: what is known of it)
        OutOfOrder,       // given after a picture shown later: placed on a frame not its own
    };
    Kind kind = Kind::None;
    int64_t packet = -1;  // the packet it names: its decoding index in the read (-1: none)
    int64_t byte = -1;    // where in the file: that packet's place, or the demuxer's (-1: unknown)
    int64_t other = -1;   // another packet's index (see the kinds)
    int flags = 0;
    double from = 0, to = 0;
    std::string text;

    // Whether two facts are the same damage (the frames they reach are said in one line).
    // Frames whose own pictures never came, one after the other, are one loss; the pictures a
    // second decoder decoded otherwise, one damage of the picture it went without.
    bool same_damage(const FfDamageFact &o) const {
        if (kind != o.kind) return false;
        if (kind == Kind::NoPicture) return true;
        if (kind == Kind::SecondDecoder) return other == o.other;
        return packet == o.packet && byte == o.byte && text == o.text;
    }
};
// The fact in words, for the debug log: "the decoder refused packet 12 of the read (byte 3456)".
std::string ff_damage_fact_text(const FfDamageFact &fact);

// What a packet's headers say of the picture it holds.
enum class FfPictureRole {
    Unknown,       // nothing read (a codec not parsed here, or no picture header found)
    Reference,     // other pictures may refer to it
    NonReference,  // no other picture refers to it
    ShownAgain,    // a picture decoded before, shown again (AV1): refers to it, none to its packet
};

// Reads the headers of a packet of the given codec (H.264, HEVC, MPEG-1/2, MPEG-4 Part 2, AV1):
// length-prefixed units with the length size from the codec's extradata, else start codes;
// AV1 OBUs as the containers carry them (sized, the last one may run to the packet's end).
FfPictureRole ff_packet_picture_role(const AVCodecParameters *par, const AVPacket *pkt);

// The count of an H.264 packet's recovery point (the picture that many reference pictures after
// its own, and those shown after that one, are whole whatever was decoded before it); -1
// without one.
int ff_packet_recovery_frames(const AVCodecParameters *par, const AVPacket *pkt);

// What a key packet is to a decoder started on it (a read that leaves the fast road at a
// damage starts again on the exact one at such a packet, and comes back at one).
struct FfStartPoint {
    // The pictures decoded from it on and shown after its own are whole: an H.264 IDR or
    // recovery point, an HEVC random access picture, a key packet of another codec. An H.264
    // recovery point with a count is whole only from the picture it names (`recovery`).
    bool whole = false;
    int recovery = -1;
    // Nothing decoded from it on refers to a picture before it, and a decoder started there
    // says nothing of the pictures that do (FFmpeg's HEVC decoder drops the skipped leading
    // pictures of a random access point unsaid): an H.264 IDR, an HEVC random access picture,
    // any packet of a codec whose pictures stand alone.
    bool clean = false;
};
FfStartPoint ff_packet_start_point(const AVCodecParameters *par, const AVPacket *pkt);

// A picture the decoder says is damaged: marked corrupt, or concealed in part.
bool ff_frame_is_corrupt(const AVFrame *f);
// A picture decoded from none before it: a damage before it does not reach it.
bool ff_frame_stands_alone(const AVFrame *f);

class FfVideoDamage {
public:
    FfVideoDamage() { reset(); }
    // The decoder starts again (opened or flushed): nothing sent, nothing known.
    void reset();
    // The role of the picture the decoder makes of a packet about to be sent: its headers'
    // (see ff_packet_picture_role), or for MPEG-4 Part 2 in packed B-frames that of a VOP kept
    // back from the packet before. Asked once for each packet, in the order they are sent.
    FfPictureRole picture_role(const AVCodecParameters *par, const AVPacket *pkt);
    // The packet about to be sent, with what its headers say (its role, the count of its
    // recovery point or -1); its index goes with its picture.
    void sending(AVCodecContext *c, AVPacket *pkt, FfPictureRole role, int recovery = -1);
    // The decoder refused the last packet sent: its picture is lost, or damaged if it comes.
    // `why` tells it otherwise than a refusal (an error given for a picture, `text` set).
    void refused(FfDamageFact why = {});
    // The packet refused last may hold a picture others refer to: it is watched as a damaged
    // one (see take_damaged_reference), by a codec whose headers tell what is built on it.
    void refused_reference();
    // The packet of `index` was not sent to the decoder (its picture is not wanted): none will
    // come of it.
    void passed_over(int64_t index);
    // The decoder told of an error in the last packet sent (`why`: what told it; its kind, the
    // packet and its place are filled in when not given): its picture is damaged.
    void erred(FfDamageFact why = {});
    // Packets are missing before the next one sent (`why`: what showed it).
    void gap(FfDamageFact why = {});
    // Whether the headers of a packet about to be sent say that its picture refers to pictures
    // missing before it (see FfH264FrameNums); asked once for each packet, in the order sent.
    bool references_missing(const AVCodecParameters *par, const AVPacket *pkt) {
        return frame_nums_.refers_to_missing(par, pkt);
    }
    // The picture of the packet about to be sent, of `role`, refers to pictures missing
    // before it (`why`): it is damaged, and when others may refer to it, a gap before it.
    void refers_to_missing(FfDamageFact why, FfPictureRole role);
    // Packets of decoding times up to `dts` never reached the decoder (chunks lost), before
    // the next one sent: a gap, and the pictures sent before it that come out after it may
    // come out late, as after a refused packet.
    void lost(int64_t dts, FfDamageFact why = {});
    // A key picture never came out: the pictures placed after it are reached.
    void key_lost(FfDamageFact why = {});
    // A picture out of the decoder; `unwritten`: it is flagged for a part left unwritten.
    void came_out(const AVFrame *f, bool unwritten = false);
    // The decoder took in every packet sent and gives nothing more until the next: for a
    // decoder that shows one picture a packet, as it comes, those whose picture did not come
    // out were dropped (a damage it passed over with no error).
    void answered();
    // Whether the first of `held` pictures may be placed (see the header).
    bool settled(const AVFrame *f, size_t held, int reorder);
    // Whether a picture placed now (in display order) is damaged or built on a damaged one;
    // `whole_since`: a decoder started at that packet, which had none of the pictures before
    // it, gave the same picture, which the damages before that packet therefore do not reach;
    // `spared`: a decoder that never had the picture of that index gave the same picture,
    // which the damage of that picture therefore does not reach.
    // `why`, when damaged: the fact of the damage that reaches it (its own first, else the one
    // of the latest picture decoded before it).
    bool reached(const AVFrame *f, int64_t whole_since = INT64_MIN, int64_t spared = -1, FfDamageFact *why = nullptr);
    // The last picture that may be a reference (its packet does not say otherwise) found
    // damaged since the last call (marked so as it came out, refused, or told of in the
    // decoder's log): its index. False without one.
    bool take_damaged_reference(int64_t *index);
    // A key packet sent at `index` that a decoder may start at: whole from its own picture
    // (`from_itself`), or only from a picture its recovery point names.
    void start_sent(int64_t index, bool from_itself);
    // The last key packet sent before `index` that a decoder may start at, when a decoder
    // started there gives the pictures decoded from `index` on as one that decoded every
    // packet before it: whole from its own picture, or from the picture its recovery point
    // names, decoded before `index`; -1 when there is none.
    int64_t start_before(int64_t index) const;
    // Whether the damage of the picture of `index` is in effect (may reach pictures placed
    // from now on).
    bool in_effect(int64_t index) const;
    // The damage of the picture of `index` reaches no picture placed from now on: nothing
    // decoded after it refers to it, nor to a picture built on it.
    void end_damage_of(int64_t index);
    // Whether a picture placed by the time of the packet that released it may have come out
    // late: decoded before a refused packet and released after it (a refused packet releases
    // none, nor do the pictures the decoder skips for want of it).
    bool released_late(const AVFrame *f, FfDamageFact *why = nullptr) const;
    // Whether a picture with no time of its own (placed by the time of the packet that
    // released it) was sent before packets went missing and released after: the pictures
    // missing may have released it late.
    bool released_after_gap(const AVFrame *f, FfDamageFact *why = nullptr) const;
    // A second decoder, without the damaged picture of `without` before it, decoded the
    // picture of `index` otherwise (see FfReferenceWatch): it is reached.
    void differs(int64_t index, int64_t without = -1);
    // Whether a damage was noted from the first key packet sent on.
    bool seen() const { return seen_; }
    // Whether a damage was noted in a picture decoded from `index` on, or reaches every picture.
    bool damaged_since(int64_t index) const;
    // Whether a damage in effect of a picture decoded before `f` may reach it (the picture may
    // be built on a damaged one, or on pictures the decoder never had).
    bool built_on_damage(const AVFrame *f) const;
    // Whether a damage of a picture that may be a reference, decoded before `index`, is in
    // effect (it may reach the pictures decoded from there on).
    bool damaged_before(int64_t index) const;
    // The index of the picture the recovery point sent at `index` names; -1 until it is sent,
    // or without one.
    int64_t recovery_at(int64_t index) const;
    // Whether the picture of the key packet sent at `index` came out built on others: its key
    // flag is wrong (FFmpeg writes every H.263 packet of a Matroska or AVI file as a key one).
    bool false_key(int64_t index) const;

    // For a decoder started again on packets sent before (see FfDecodeStage): the index the
    // next packet sent takes, the tag the last one sent carried, whether the picture of a packet
    // sent is still to come out, the lowest such index (the next one's when none), and a
    // picture's index.
    int64_t next_index() const { return next_; }
    int64_t last_tag() const { return sent_tag_; }
    bool awaited(int64_t index) const;
    // Whether recovery points were sent (pictures whole only some way past a point).
    bool recovering() const { return !recoveries_.empty(); }
    int64_t first_awaited() const { return pending_.empty() ? next_ : pending_.front().index; }
    static int64_t index_of(const AVFrame *f);
    // Whether a picture's packet was sent as one no other picture refers to.
    static bool non_reference(const AVFrame *f);
    // Gives a packet sent again the tag it carried (its picture comes out with it).
    static void tag(AVCodecContext *c, AVPacket *pkt, int64_t value);

    static constexpr size_t kMaxHeld = 16;

private:
    struct Sent {
        int64_t index;
        FfPictureRole role;
    };
    struct Damage {
        int64_t from;   // the pictures decoded from this index on
        int64_t below;  // shown before this time (INT64_MAX: all)
        FfDamageFact why;
    };
    struct Hit {
        int64_t index;
        FfDamageFact why;
    };
    // A recovery point sent: the picture at index `at` (-1 until `left` more reference
    // pictures are sent) is whole whatever was decoded before `from`.
    struct Recovery {
        int64_t from, at;
        int left;
    };
    void damage_from(int64_t index, int64_t below, FfDamageFact why);
    // A damage of the last packet sent, by what it may be.
    void damage_sent(int64_t index, const FfDamageFact &why);
    void hit(int64_t index, FfDamageFact why);
    // A fact of the packet of `index`: its place in the file filled in.
    FfDamageFact fact(FfDamageFact::Kind kind, int64_t index) const;
    int64_t place_of(int64_t index) const;
    bool shown_again(int64_t index) const;

    int64_t next_ = 0;  // decoding index of the next packet sent
    int64_t sent_tag_ = -1;
    std::vector<Sent> pending_;  // packets sent whose picture has not come out, ascending
    // Damages in effect: the pictures decoded from each index on (reference damages), and
    // the pictures hit alone (non-reference ones).
    std::vector<Damage> from_;
    std::vector<Hit> hits_;
    std::vector<Recovery> recoveries_;
    std::vector<int64_t> shown_again_;  // indices of the packets of pictures shown again, ascending
    // Indices of the key packets sent whose picture has not come out, and of those whose
    // picture came out built on others.
    std::vector<int64_t> keys_awaited_, false_keys_;
    FfPictureRole sent_role_ = FfPictureRole::Unknown;
    FfPictureRole kept_ = FfPictureRole::Unknown;  // of a VOP the decoder keeps back (Unknown: none)
    int64_t damaged_ref_ = -1;                     // see take_damaged_reference
    // Key packets sent that a decoder may start at, ascending, with whether each is whole from
    // its own picture (see start_before).
    std::vector<std::pair<int64_t, bool>> starts_;
    // Decoding and presentation times of the last packet sent, the latest presentation time
    // before it, and the decoding time of the last one refused.
    int64_t sent_dts_ = AV_NOPTS_VALUE, sent_pts_ = AV_NOPTS_VALUE, latest_pts_ = AV_NOPTS_VALUE;
    int64_t refused_dts_ = AV_NOPTS_VALUE, refused_index_ = -1;
    // Decoding time of the last packet sent before the latest gap, and the index after it.
    int64_t gap_dts_ = AV_NOPTS_VALUE, gap_index_ = -1;
    int64_t first_key_ = INT64_MAX;  // index of the first key packet sent
    bool seen_ = false;
    FfH264FrameNums frame_nums_;
    // Places in the file of the last packets sent, by index (for the facts that name them).
    static constexpr size_t kPlaces = 8 * kMaxHeld;
    std::pair<int64_t, int64_t> places_[kPlaces] = {};
};

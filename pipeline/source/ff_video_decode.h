#pragma once
// The two roads the FFmpeg video source decodes on.
//
// The fast road decodes with frame threads (one per quarter of a 1920x1080 picture, at least
// two, at most six, fewer when the pictures in flight would take more than
// kMaxDecoderBytes: as many on every machine) and slice threads; the exact road with 4 slice
// threads only (one for H.264, whose error resilience slice threads turn off, and for HEVC,
// whose slice threads miss errors in row-parallel streams), whatever the machine. FFmpeg decodes an intact stream bit-exact whatever its
// threads, but what it makes of a damage does not: its concealment, its flags and its refusals
// (which, with frame threads, come back on later packets) follow the threads. So a read starts
// on the fast road and leaves it at the first sign of damage, before handing out anything the
// damage may reach: a picture the decoder flags, an error of the decoder, a packet the demuxer
// marks corrupt, or a frame the source would hand out flagged. A render's read then starts
// again on the exact road from a state it kept at a key packet sent before the damage (with no
// such state kept, from where it started): a state is kept once the pictures decoded before
// the key packet, and its own, have come out, so that a decoder on the exact road started at
// the key packet gives the pictures still to come as one that decoded every packet before it
// (those it gives again are dropped); the packets kept since are sent to it again, not read
// again from the file, and the frames already handed out are skipped (they were intact, and
// each is what the exact road hands out at that number: a picture is placed only once those
// decoded before it have come out, on both roads; an H.264 picture among them that no other
// refers to is not decoded again). A key packet just sent has no state kept yet: when the
// fast road had sent an H.264 IDR past the state taken, the packets up to the IDR, which came
// through the fast road with no sign, go through it again, and the read goes on from the IDR
// on the exact road once that decoder has given every picture. Past the packets the fast road had sent,
// the read comes back to the fast road at a key packet nothing after refers before (an H.264
// IDR, an HEVC random access point) once its picture has come out whole, the damage before it
// ended: a decoder started there gives what the exact one gives. A frame asked by
// number is decoded again on the exact road, which the source then keeps. Both roads clear
// the buffers of decoders whose pictures refer to others, so that a concealing decoder reads
// no stale pixels: a buffer taken again is cleared, a new one comes zeroed (an HEVC decoder's
// are filled instead: see ff_picture_unwritten_in_part).
//
// ZELQA_EXACT_DECODE=1 in the environment keeps every read on the exact road (tests compare
// the roads with it). Xvid and DivX outside AVI take the exact road too: their pictures take
// the times of the packets sent when they come out, which a frame-threaded decoder's delay
// would change.
//
// FFmpeg's MPEG-4 Part 2 decoder guesses the bugs of the encoder as it goes: from the headers
// (the encoder's builds), and whether the encoder padded each picture's end, a guess each
// frame thread takes from the one before while that one may still be decoding. What it makes
// of a damaged picture's end (an error, or nothing said) followed that timing. On the fast
// road the bugs are set once for every thread, as a decoder guessing them takes them from the
// read's first picture, padding assumed: a picture whose header names other builds, or whose
// end is not padded, is a sign of damage. The read then goes back to its start on the exact
// road, whose decoder guesses as it goes; a decoder started at a key packet would guess
// anew, so no state kept is taken (ff_restarts_at_key_packets).
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

#include "pipeline/source/ff_video_damage.h"
#include "pipeline/source/ff_video_references.h"

enum class FfDecodeRoad { Fast, Exact };

// The road a read starts on: the exact one when the environment asks for it (read as a
// source opens).
FfDecodeRoad ff_first_decode_road();

// Bytes the fast road's frame threads may hold in pictures being decoded.
constexpr size_t kMaxDecoderBytes = size_t(1) << 30;
// Bytes of the pictures the source holds until the damage of those decoded before them is
// known; past them the oldest is placed whatever comes.
constexpr size_t kMaxHeldPictureBytes = size_t(1) << 30;

// Whether the decoder of a codec on a road gives each packet's picture before it takes the
// next, or its error: AV1 on the exact road, held to a frame at a time (a packet, a temporal
// unit, shows one picture). A packet that gave neither was passed over.
bool ff_one_picture_a_packet(FfDecodeRoad road, int codec_id);

// Decoder threads of a road for a codec's pictures of this size and layout.
int ff_decoder_threads(FfDecodeRoad road, int codec_id, int width, int height, int pix_fmt);

// Picture buffers, one pool per plane: a read's decoders, one after the other (its roads, its
// second decoders), take them from the same pools, so that a decoder opened anew takes the
// buffers of those before it (cleared as any buffer taken again) rather than new pages.
// Buffers in use outlive them.
struct FfPicturePools {
    std::mutex lock;
    AVBufferPool *pools[4] = {};
    size_t sizes[4] = {};
    FfPicturePools() = default;
    FfPicturePools(const FfPicturePools &) = delete;
    FfPicturePools &operator=(const FfPicturePools &) = delete;
    ~FfPicturePools();
};

// Errors, warnings and concealment a decoder logs: with frame threads, the only sign of a
// damage that comes in time (a concealing decoder flags its picture, if at all, after other
// threads may have taken it). Set from any of its threads before the picture's decoding
// ends, so before any picture decoded after it comes out.
struct FfDecoderErrors {
    std::atomic<bool> seen{false};
    // On the exact road, an error line since the last read of a decoder that may tell a damage
    // in no other way (HEVC, those of pictures that stand alone, MS-MPEG4, VP3): the packet it
    // decodes (the last one sent) is damaged.
    std::atomic<bool> error{false};
    // The first error line noted since the last take_line() (see `error`), without its line
    // break: the fact a damage it tells is recorded with.
    std::mutex line_lock;
    std::string line;
    std::atomic<bool> has_line{false};
    void note_line(const char *fmt, va_list vl);
    std::string take_line();
    // The error noted goes, with its line.
    void forget_error() {
        error.store(false);
        take_line();
    }
    // Whether the log lines are noted (set up with the road).
    bool noted = false;
    // MPEG-4 Part 2: the line FFmpeg logs of the encoder's bugs with each picture's header
    // (FF_DEBUG_BUGS), past its bits: "lavc_build:... xvid_build:... divx_version:...
    // divx_build:... " and "p" for packed pictures. With `bugs_set` (the bits the decoder was
    // given), a picture whose line tells other bits or builds is a sign; without (a decoder
    // guessing them), its last line is kept here whole.
    std::string bug_builds;
    int bugs_set = -1;
    // The decoder's picture buffers (see FfPicturePools), shared by its threads.
    std::shared_ptr<FfPicturePools> pools = std::make_shared<FfPicturePools>();
};

// FFmpeg's log lines pass through a callback that notes what decoders set up here tell of
// damage (installed with the first such decoder, or here), then on to `sink`: FFmpeg's own
// printer unless set. A program that silences FFmpeg's log sets a silent sink here: a
// callback of its own would end the noting, and with it the fast road's sign of damage.
void ff_set_log_sink(void (*sink)(void *, int, const char *, va_list));
// Installs that callback, which notes the losses demuxers tell too (ff_demux_losses.h).
void ff_note_log_lines();

// Whether a read leaving the fast road may start again on the exact one at a key packet sent
// before the damage: a decoder started there decodes, damaged or not, as one that decoded
// every packet before it. Not MPEG-4 Part 2's, whose guess at the encoder's padding follows
// every picture before.
bool ff_restarts_at_key_packets(int codec_id);

// Sets a decoder context up for a road, before avcodec_open2; on the fast road, and on the
// exact one for the decoders that may tell a damage only in their log (see
// FfDecoderErrors::error), its errors are noted in `errors`, which must outlive it and holds
// the pools of its pictures (null: neither noted nor pooled here).
void ff_set_decode_road(AVCodecContext *ctx, FfDecodeRoad road, FfDecoderErrors *errors);

// Decoders set up elsewhere, with a get_buffer2 and an opaque of their own, that decode each
// packet before the next is sent (one thread, or slice threads): their log lines are noted as
// the exact road notes those of a decoder of pictures that stand alone, in the errors
// `errors_of` finds for one (null: not noted). `kind` has static storage; at most four kinds.
struct FfNotedDecoderKind {
    int (*get_buffer2)(AVCodecContext *, AVFrame *, int);
    FfDecoderErrors *(*errors_of)(const AVCodecContext *);
};
void ff_note_decoder_kind(const FfNotedDecoderKind *kind);

// Whether a decoded YUV picture of an HEVC decoder set up here holds a block of 16x16 samples
// left as its buffer was given (see ff_set_decode_road): FFmpeg's HEVC decoder, when a slice's
// data reads as ending early, passes over the rest of the slice with no error or flag, and the
// pictures that refer to that part read its motion from whatever picture last had the buffers
// it was given, which follows the decoder's history (a render and a seek then differ). Such a
// picture is noted as damaged. Its buffers are given filled with samples of 0 and 1 in an
// order no decoded block holds (every row of 8 samples mixes them, as no flat colour does),
// not zeros: a block of Y=U=V=0 is a colour pictures hold (a zeroed surface encoded as it is).
bool ff_picture_unwritten_in_part(const AVFrame *f);

// Bytes of the buffers a decoded picture holds.
size_t ff_picture_bytes(const AVFrame *f);

// Whether the damaged pictures of a codec that others may refer to are watched (see
// FfReferenceWatch): those of the codecs the fast road reads (H.264, HEVC, MPEG-1/2, MPEG-4
// Part 2, VP8, VP9, AV1).
bool ff_watches_damage(int codec_id);

// What a second decoder, without a damaged picture, made of a picture decoded after it (see
// FfReferenceWatch): the read's pixels, or other ones (or none: it could not decode it).
enum class FfSecondDecoder { Pending, Alike, Differs };

// A decoder started anew at an H.264 recovery point sent while a damage of a picture decoded
// before it is in effect, showing every picture it decodes (a decoder started there shows
// them only from the picture the point names). A picture it decodes to the same pixels as the
// read's decoder depends on nothing decoded before the point: the damage before the point ends
// there. An encoder that refreshes a column at a time makes its pictures whole before the
// picture it names (x264 with B-frames some way before). It runs until then, or until that
// picture is placed.
class FfRecoveryWitness {
public:
    FfRecoveryWitness() = default;
    FfRecoveryWitness(const FfRecoveryWitness &) = delete;
    FfRecoveryWitness &operator=(const FfRecoveryWitness &) = delete;
    ~FfRecoveryWitness();
    // A decoder of the stream as `like` decodes it, started at the packet of index `from`
    // (AVERROR on failure, nothing opened); `conceals`: false, it conceals nothing (the parts
    // of a picture it could not decode keep the cleared buffer's zeros). The decoder of the
    // run before, flushed, is taken again when it is one: opening one costs more than decoding
    // a small picture (its tables, its pictures).
    int open(const AVCodecContext *like, const AVCodecParameters *par, int64_t from, bool conceals = true);
    // Ends the run (its decoder kept, flushed).
    void close();
    bool active() const { return from_ >= 0; }
    int64_t from() const { return from_; }
    // A packet sent to the read's decoder with its tag (its index in the damage rule).
    void send(const AVPacket *pkt, int64_t tag);
    void send_end();
    // Whether it gave the read's picture `f` (of a packet from its own on) to the same pixels.
    bool agrees(const AVFrame *f);
    // What it gave of the read's picture `f`, the pictures it gave before that one dropped:
    // Pending until it gives that one or one shown after it, or (`last`) it gives no more.
    FfSecondDecoder judge(const AVFrame *f, bool last);

private:
    void take_out();
    AVCodecContext *ctx_ = nullptr;
    std::unique_ptr<FfDecoderErrors> errors_;
    bool conceals_ = true;
    int64_t from_ = -1;
    std::deque<AVFrame *> out_;  // pictures it gave, oldest first
};

// A damaged picture that others may refer to (its packet does not say otherwise; not a key
// picture), marked damaged or told of in the decoder's log, reaches the pictures decoded
// after it that a second decoder, started at the key packet before it, decodes otherwise:
// given every packet, the damaged one too, concealing nothing (H.264, MPEG-1/2, MPEG-4 Part 2,
// whose decoders conceal what they cannot decode: the parts of the damaged picture the read's
// decoder concealed are zero in the second one's, the others alike), or every packet but the
// damaged one (the others, which conceal nothing: a picture left unwritten in part would be
// alike). A picture decoded alike is built on nothing the damage reached, whatever came
// before it; one decoded otherwise is reached, and when others may refer to it, carries the
// damage on. The damage ends once the stream holds nothing of it (FfDamageReferences: every
// picture it may still refer to decoded alike, or before the damage), or where any damage ends
// (the next start point). Each picture out of the read's decoder is judged before it is
// placed, held until the second decoder gives it (without the damaged packet it lags a
// picture), or gives a picture shown after it.
struct FfReferenceWatch {
    FfRecoveryWitness decoder;
    int64_t damaged = -1;  // the damaged picture's index; -1: none watched
    bool input_ended = false;
    int differing = 0;  // pictures judged otherwise since the last one judged alike
    FfDamageReferences references;
    // Pictures judged alike and not placed yet: their index and the damaged one's (kept once
    // the watch ends).
    std::vector<std::pair<int64_t, int64_t>> alike;
    // The key packet the last watch started from, and the watches started there: each
    // replays the packets from it, so that what a read decodes stays within a few times its
    // packets (a damage found while another one is watched is left in effect).
    int64_t started_from = -1;
    int starts = 0;
    void close() {
        decoder.close();
        damaged = -1;
        input_ended = false;
        differing = 0;
    }
    bool active() const { return damaged >= 0; }
};

// Decoders a read left, one per road, flushed, taken again when it comes back to that road:
// opening one costs more than decoding a small picture (a frame-threaded one its threads and
// their tables), and a read damaged every second goes from one road to the other as often.
class FfDecoderPark {
public:
    FfDecoderPark() = default;
    FfDecoderPark(const FfDecoderPark &) = delete;
    FfDecoderPark &operator=(const FfDecoderPark &) = delete;
    FfDecoderPark(FfDecoderPark &&o) noexcept { swap(o); }
    FfDecoderPark &operator=(FfDecoderPark &&o) noexcept {
        swap(o);
        return *this;
    }
    ~FfDecoderPark();
    void swap(FfDecoderPark &o) noexcept;
    // Keeps a decoder of `road` (flushed here) with its errors; the one kept before is freed.
    void leave(AVCodecContext *ctx, std::unique_ptr<FfDecoderErrors> errors, FfDecodeRoad road);
    // The decoder kept for `road`, when it decodes `codec` holding back at least `reorder`
    // pictures: it and its errors (their signs cleared) pass to the caller. Null without one.
    AVCodecContext *take(const AVCodec *codec, FfDecodeRoad road, int reorder, std::unique_ptr<FfDecoderErrors> *errors);

private:
    struct Slot {
        AVCodecContext *ctx = nullptr;
        std::unique_ptr<FfDecoderErrors> errors;
    };
    Slot slots_[2];  // fast, exact
};

// The decode stage of a read: the decoder on its road, the damage rule (ff_video_damage.h) it
// feeds, and the pictures out of it held until the damage of those decoded before them is
// known. Both ways of reading send and receive through it, so that what counts as a sign of
// damage, and which pictures a damage reaches, is decided here alone.
struct FfDecodeStage {
    AVCodecContext *ctx = nullptr;
    FfDecodeRoad road = FfDecodeRoad::Exact;
    // The decoder's noted errors and picture pools: they outlive it.
    std::unique_ptr<FfDecoderErrors> errors = std::make_unique<FfDecoderErrors>();
    // A sign of damage was seen on the fast road: nothing more is handed out from it.
    bool road_damage = false;
    FfVideoDamage damage;
    std::deque<AVFrame *> held;
    bool done = false;     // the decoder gave its last picture (some may be held)
    int held_failure = 0;  // an error of the decoder, given once the held pictures are placed
    // The packets sent from a key packet on, kept to be sent again to a decoder started anew
    // on the exact road: each as it was read, with the times and the tag it was sent with
    // (its index in the damage rule), ascending by index.
    struct Kept {
        AVPacket *read = nullptr;
        int64_t pts = AV_NOPTS_VALUE, dts = AV_NOPTS_VALUE, tag = -1;
        int64_t index() const { return tag >> 1; }
    };
    std::deque<Kept> kept;
    size_t kept_bytes = 0;
    // Indices of pictures sent again that came out before (ascending): dropped as they come,
    // which may be after the packets sent again (a frame-threaded decoder's delay).
    std::vector<int64_t> given;
    // The frames of the pictures of packets below this index were handed out (see passes_over).
    int64_t handed_below = -1;
    // Presentation times of the packets passed over since the caller last took them: their
    // pictures will not come out, which the placement must not take for a loss.
    std::vector<int64_t> passed_times;
    // On the exact road, after a damage: see FfRecoveryWitness.
    std::unique_ptr<FfRecoveryWitness> witness = std::make_unique<FfRecoveryWitness>();
    // On the exact road, after a damaged picture that others may refer to: see FfReferenceWatch.
    std::unique_ptr<FfReferenceWatch> watch = std::make_unique<FfReferenceWatch>();

    FfDecodeStage() = default;
    FfDecodeStage(const FfDecodeStage &) = delete;
    FfDecodeStage &operator=(const FfDecodeStage &) = delete;
    FfDecodeStage(FfDecodeStage &&o) noexcept { swap(o); }
    FfDecodeStage &operator=(FfDecodeStage &&o) noexcept {
        swap(o);
        return *this;
    }
    ~FfDecodeStage() { close(); }
    void swap(FfDecodeStage &o) noexcept;

    // Opens a decoder of the stream on `road` (AVERROR on failure, the stage left closed),
    // holding back at least `reorder` pictures to reorder them (as one that decoded the
    // stream before learnt).
    // The decoder `park` keeps for that road is taken when it fits.
    int open(const AVCodec *codec, const AVCodecParameters *par, FfDecodeRoad road, int reorder = 0,
             FfDecoderPark *park = nullptr);
    // A new decoder on `road` takes the current one's place, with its reordering; the held
    // pictures, the damage rule and the kept packets stay (AVERROR: the current one stays).
    // With `park`, the new one is taken from it when it fits, and the current one left there.
    int change_road(const AVCodec *codec, const AVCodecParameters *par, FfDecodeRoad road,
                    FfDecoderPark *park = nullptr);
    // Leaves the decoder in `park` (the stage is left without one).
    void park(FfDecoderPark *park);
    void close();
    // A sign of damage: on the fast road the read leaves it.
    void sign();
    // Sends the end of stream; once the decoder has given its last picture, a decoder on
    // `road` takes its place (as change_road does) and takes the packets that come, the held
    // pictures and the damage rule kept. Until then no packet is sent (draining is set). A
    // decoder that cannot be opened there is a sign of damage.
    void drain_into(const AVCodec *codec, const AVCodecParameters *par, FfDecodeRoad road);
    bool draining() const { return next_par_ != nullptr; }
    // Sends a video packet, noted for the damage rule with what its headers say (`par`: the
    // stream's). A refused packet (AVERROR_INVALIDDATA) is a damage; another error is returned
    // for the caller to end the read.
    int send(AVPacket *pkt, const AVCodecParameters *par);
    // Sends the end of stream; false when the decoder refused it (nothing to receive). With
    // frame threads, the error of a packet sent before may come here.
    bool send_end();
    // The next picture to place, as avcodec_receive_frame gives it: pictures wait in `held`
    // until settled, or until they are too many (by count or by bytes). An error of the
    // decoder comes after the pictures it gave before. `input_ended`: no packet will come.
    int receive(AVFrame *out, bool input_ended);
    // Whether a picture placed now is damaged or built on a damaged one (the placement's
    // own test, a picture out of order, aside): `decode_times`, the stream is placed by
    // the times of the packets that release its pictures.
    // `why`, when it is: the fact that called it so (FfDamageFact).
    bool reached(const AVFrame *f, bool decode_times, FfDamageFact *why = nullptr);
    // The decoder starts again: its pictures, the held ones and what was known of the damage go.
    void flush();
    // The held pictures and what was known of the damage go.
    void drop_held();

    // Keeps a packet read (before it is moved onto a time line), then notes how it was sent.
    void keep(const AVPacket *read);
    void kept_sent(const AVPacket *sent);
    // Drops the kept packets before `index` (all: INT64_MAX).
    void drop_kept(int64_t index = INT64_MAX);
    // Sends the kept packets of indices [from, to) again as they were sent, the damage rule
    // and the decoder's log left out (they were noted when first sent); the pictures out of
    // the decoder whose index `wanted` takes come out (are held) as pictures do, the others
    // are dropped, now or when they come.
    void send_again(int64_t from, int64_t to, const std::function<bool(int64_t)> &wanted);

private:
    // MPEG-4 Part 2 on the fast road: the bugs of the encoder the decoder is given and the
    // builds its line tells (see FfDecoderErrors), guessed from the read's first picture
    // (-1: not yet); false when no picture header told them.
    bool guess_bugs(const AVPacket *pkt, const AVCodecParameters *par);
    int bugs_ = -1;
    std::string bug_builds_;
    // Whether the packet of `index` is passed over, sent or sent again: an H.264 picture no
    // other refers to (`unreferred`) whose frames were handed out is not decoded again.
    bool passes_over(int64_t index, bool unreferred) const {
        return index < handed_below && unreferred && ctx->codec_id == AV_CODEC_ID_H264;
    }
    // Starts watching a damaged picture the damage rule noted, when the packets kept go back
    // to the key packet before it.
    void watch_damaged();
    // A packet sent to the read's decoder, for the watch.
    void watched_send(const AVPacket *pkt, FfPictureRole role);
    // In place of a damaged VP9 superframe, to the watch's decoder (see ff_vp9_second_frames).
    void send_vp9_substitute(const Kept &damaged);
    // Whether the watch has judged a picture out of the read's decoder, which may then be
    // placed (or need not); `last`: no packet will come to its decoder (`more`: to the read's).
    bool watch_judged(const AVFrame *f, bool last, bool more);
    // Judges the held pictures with what the watch gave (before it ends with its decoder).
    void judge_held();
    // Ends the watched damage once the pictures decoded before the stream held nothing of it
    // are judged, or the watch once that damage is no longer in effect.
    void settle_watch();
    // The damaged picture's index when a picture placed now was judged alike (-1: not).
    int64_t watched_spares(const AVFrame *f);
    const AVCodecParameters *par_ = nullptr;  // the stream's, as sent
    // An HEVC picture left unwritten in part (ff_picture_unwritten_in_part) is flagged as
    // damaged, as a decoder flags one it concealed (true when it is).
    bool note_unwritten(AVFrame *f) const;
    // Whether a picture out is one sent again that came out before (then no more awaited).
    bool given_again(const AVFrame *f);
    // The decoder that takes the drained one's place (see drain_into).
    const AVCodec *next_codec_ = nullptr;
    const AVCodecParameters *next_par_ = nullptr;
    FfDecodeRoad next_road_ = FfDecodeRoad::Exact;
};

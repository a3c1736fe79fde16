#pragma once
// Where the FFmpeg video source places its pictures: which frame a decoded picture lands on.
//
// Frames follow one another at a constant rate from the stream's first timestamp, and a
// picture at time ts lands on the first frame n whose time start + n / rate is at most half a
// frame before ts, so that a stored timestamp rounded either way lands on its frame. Frame n
// shows the latest picture placed at n or before; the last one lasts until its own end (its
// duration, else the step from the picture before it, else one frame). A picture's time is,
// by what the stream's packets carry (each mode but the first exists for streams whose
// pictures' own times cannot place them):
//  - their own times (most formats): its best-effort timestamp;
//  - decoding times only (AVI, and H.264 in ASF, whose packets carry no presentation time):
//    the time of the packet sent as many packets before the one that released it as the
//    decoder holds pictures back to reorder them;
//  - their encoder's times, late and out of order (Xvid and DivX outside AVI), with which the
//    decoder stamps its pictures: the k-th picture out takes the k-th smallest time of the
//    packets sent; after a seek the B pictures the decoder drops (they refer to pictures
//    before the key frame) take theirs;
//  - no times at all (raw elementary streams): pictures are counted from the stream's start.
// A picture without a time takes the frame after the last one placed (after a seek, before
// any time is seen, it has no place). In the second and third modes the encoder's lead is
// closed: the frames it left empty before its second packet (Xvid's packed B-frames, written
// as chunks not coded), so that frame n shows picture n; the last picture lasts the lead's
// frames longer, said as pictures lost (the encoder never wrote the pictures it held back).
// With their own times, a picture the decoder gives after one shown later than it (a lost reference
// broke its reordering) lands on a frame not its own: it is taken as damaged.
//
// The packets sent whose picture never came out (the decoder dropped it) are noted: their
// frames show the picture before them and are said as lost, unless another picture lands
// there; so are the frames of a gap on the time line where pictures were lost.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "pipeline/source/ff_seek_cost.h"
#include "pipeline/source/ff_video_damage.h"
#include "pipeline/source/ff_video_time_line.h"

// Frames whose picture was lost, and why, as runs of frames: a gap of hostile length costs
// one run, not one entry a frame.
class FfLostFrames {
public:
    bool empty() const { return runs_.empty(); }
    int64_t front() const { return runs_.front().first; }
    int64_t back() const { return runs_.back().end - 1; }
    bool contains(int64_t n) const;
    // Adds the frames [first, end) not in yet, lost for `why`; those in keep their fact.
    void add(int64_t first, int64_t end, const FfDamageFact &why);
    void add(int64_t n, const FfDamageFact &why) { add(n, n < INT64_MAX ? n + 1 : n, why); }
    // Why frame `n` lost its picture (none: not lost).
    FfDamageFact why(int64_t n) const;
    // Forgets the frames before `n`.
    void drop_below(int64_t n);
    void clear() { runs_.clear(); }

private:
    struct Run {
        int64_t first, end;
        FfDamageFact why;
    };
    // The first run ending after `n`.
    std::deque<Run>::const_iterator after(int64_t n) const;
    std::deque<Run> runs_;  // ascending, apart
};

struct FfVideoPlacement {
    static constexpr size_t kLeadPackets = 64;  // packets looked at for the lead

    AVRational rate{1, 1}, time_base{1, 1};
    int64_t stream_start = 0;
    // Timestamp offset to half-frame units of the rate: 2 x rate x time base.
    AVRational half_frames{2, 1};
    // The stream carries no timestamps at all (raw elementary streams): frames are
    // counted from the beginning and never reached by seeking.
    bool no_timestamps = false;
    // The packets carry decoding times only (AVI, H.264 in ASF): a picture's time is that of the packet
    // that released it, less the decoder's reordering delay and the lead below.
    bool decode_times = false;
    // The file's index places its chunks (AVI): see place_by_index.
    bool chunk_index = false;
    // Frames the encoder left empty before its second packet (its own delay, written as
    // chunks not coded): counted from the first picture released in a read from the start,
    // -1 until known. The pictures keep their places from the first on, and the last one
    // lasts these frames longer, as the chunks not coded repeat a picture by design.
    int64_t lead = -1;
    std::vector<int64_t> first_sent;  // decoding times of the first packets, until the lead is known
    // Decoding times of the last packets sent, oldest first (cleared by a seek). A time
    // without a packet is a frame not coded (an empty chunk), which repeats a picture: the
    // decoder's reordering delay counts packets, not frames.
    std::deque<int64_t> recent_sent;
    // Xvid and DivX (MPEG-4 Part 2) outside AVI: the packets come with the times their
    // encoder gave them, late and out of order (packed B-frames too), and the decoder
    // stamps its pictures with them. Its pictures come in display order: the k-th one out takes the k-th
    // smallest time of the packets sent (`times`, ascending), and the encoder's lead (frames
    // missing between the first time and the second) is closed as in AVI.
    bool sorted_times = false;
    std::vector<int64_t> times;
    // After a seek: the decoder drops the B pictures that follow the key picture before the
    // next picture it refers to (they refer to pictures before the seek); their times go
    // with them. -1: no seek, 0: the key packet awaited, 1: counting those B pictures.
    int after_seek = -1;
    // Number of the next frame when it is known (-1 after a seek, until a timestamp is seen).
    int64_t next_number = 0;
    // Pictures the decoder never gave, with or without an error (its errors name no packet,
    // and with frame threads they come some packets later): the packets whose picture
    // never came out, passed by a later picture or left when the decoder has ended.
    std::vector<int64_t> unanswered;       // timestamps of the packets sent without a picture yet, ascending
    std::vector<int64_t> unanswered_keys;  // those of key packets among them
    FfLostFrames lost;                     // frames whose picture was lost, from next_out on
    // The stream's last picture (its time `repeated_from`) repeated by its file up to the time
    // the file ends it at (`repeated_to`), past its own end (ff_ogg_repeats.h); AV_NOPTS_VALUE:
    // none. Set at the end of a read.
    int64_t repeated_from = AV_NOPTS_VALUE, repeated_to = AV_NOPTS_VALUE;
    // A frame asked by number (-1: none), and whether a packet whose picture was lost lands
    // there: it shows the picture before it, as the render shows it.
    int64_t asked = -1;
    bool asked_lost = false;

    // A stream of decoding times (AVI) counts the chunks FFmpeg reads: one whose bytes it
    // cannot read (lost) moves every later picture a frame early. The file's index, where it
    // holds the chunk a packet starts in, gives the packet its time as the file describes it;
    // the chunks it holds between that one and the packet before (none, after a seek) that
    // are not empty (an empty chunk is a frame not coded) were lost.
    struct IndexPlace {
        int64_t last = -1;        // index entry of the packet before, -1 none
        bool have_base = false;   // FFmpeg's time less the index's at the read's first packet
        int64_t base = 0, moved = 0;  // and the move given to packets since
    } index_place;
    // Moves a video packet read to its index time. Chunks lost before it are noted as packets
    // sent whose picture never came out; the time of the last one is returned (else
    // AV_NOPTS_VALUE).
    int64_t place_by_index(AVStream *st, AVPacket *pkt);
    // A seek: the packet next read is the first of a read.
    void restart_index_place() { index_place = IndexPlace{}; }

    int64_t frame_time(int64_t n) const;
    // Frame number from which a picture at `ts` is shown (see above).
    int64_t frame_of_ts(int64_t ts) const;
    // Latest timestamp of a picture that frame n may show (frame_of_ts(ts) <= n).
    int64_t last_ts_of_frame(int64_t n) const;
    // Presentation time of a packet; its decoding time in a stream of decoding times.
    int64_t packet_time(const AVPacket *pkt) const;
    // The step of one frame in the stream's time base (at least one tick).
    int64_t frame_step() const;

    // The lead of a stream of decoding times, from its first picture.
    void measure_lead(const AVFrame *f);
    // A packet time with the lead closed: the first picture keeps its place, the others follow it.
    int64_t lead_closed(int64_t ts) const;
    // Time of a picture of a stream of decoding times, `dec` its decoder.
    int64_t released_picture_time(const AVCodecContext *dec, const AVFrame *f);
    // A packet sent to `dec`: its time kept for the picture it goes with.
    void note_time(const AVCodecContext *dec, const AVPacket *pkt);
    // The timestamp a picture out of `dec` is placed by (AV_NOPTS_VALUE: none).
    int64_t placement_ts(const AVCodecContext *dec, const AVFrame *f);
    // A picture given after one shown later than it (`before`): placed on a frame not its own.
    bool out_of_order(const AVFrame *f, const AVFrame *before) const;
    // Time at which a picture at `ts` ends, `prev_ts` the time of the one before it.
    int64_t picture_end(const AVFrame *f, int64_t ts, int64_t prev_ts) const;
    // Frame number at which the last picture of the stream ends, the lead's frames included,
    // and those its file repeats it over.
    int64_t last_frame_end(const AVFrame *f, int64_t ts, int64_t prev_ts) const;
    // Whether frame n is one of the lead's frames past the last picture's own end.
    bool past_own_end(int64_t n, const AVFrame *f, int64_t ts, int64_t prev_ts) const;

    // The lead read from the stream's first packets, when it is wanted (lead_unknown()):
    // the input is sought to the stream's start and read, and with decoding times the packets
    // go through `dec` (flushed first). The caller flushes the decoder and seeks again after.
    // The seek is counted in `seeks`.
    bool lead_unknown() const { return (sorted_times || decode_times) && lead < 0; }
    void find_lead(AVFormatContext *fmt, int stream_index, AVCodecContext *dec, AVPacket *pkt, FfSeekCost &seeks);

    // The packets sent before a picture at `ts` (or at it too, `inclusive`) whose picture
    // never came out: the frames from `next_out` to `end_frame` (negative: no end) where they
    // land have lost their picture, unless another picture is placed there, and a lost key
    // picture's damage reaches the pictures after it (`damage`).
    void settle_missed(int64_t ts, bool inclusive, bool render, int64_t next_out, int64_t end_frame,
                       FfVideoDamage &damage);
    // A packet noted as sent whose picture will not come, by design (not decoded again: its
    // frames were handed out): answered, neither missed nor a key picture lost.
    void not_coming(int64_t ts);
    // A gap kept on the time line, between decoding times `from` and `to` of the packet that
    // ends it: the frames it holds from `next_out` to `end_frame` repeat the picture before it
    // and are noted as a gap (`line`); where pictures were lost, as pictures lost.
    // `why`: what showed the gap (its times filled in when it is a timestamp gap).
    void note_timestamp_gap(const AVPacket *pkt, int64_t from, int64_t to, bool pictures_lost, int64_t next_out,
                            int64_t end_frame, FfVideoTimeLine &line, FfDamageFact why = {});
    // A time of the stream in seconds.
    double seconds(int64_t ts) const { return ts == AV_NOPTS_VALUE ? 0 : double(ts) * av_q2d(time_base); }

private:
    void find_sorted_lead(AVFormatContext *fmt, int stream_index, AVPacket *pkt, FfSeekCost &seeks);
};

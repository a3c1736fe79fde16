#pragma once
// The FFmpeg video source's time line in formats whose timestamps may jump (MPEG-TS, PS),
// under the rule of pipeline/probe/ff_time_line.h: every packet read is moved onto the line
// before it is decoded. The frames a kept gap holds repeat the picture before it and are
// flagged as a gap, not as damage, unless pictures were lost there: a gap whose decoding step
// breaks the step of the pictures around it (over half as long again as the step before it,
// and the next packet's step back within that). Pictures evenly spaced at another rate keep
// their step; a picture lost between pictures of one step breaks it. A step after a read's
// first packet or a closing is unknown: no loss is taken there. A frame asked by number is
// found on the same line: the first such read walks the stream's packets once and keeps, for
// each key packet, its place in the file and the line's state and step before it, and a read
// goes on from the key packet before the frame, sought by its bytes (after a step back one
// time stands twice in the file, so a seek by time may land in the wrong recording; where
// the line keeps gaps, the step before the key packet tells a loss just after it).
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_ogg_repeats.h"
#include "pipeline/probe/ff_time_line.h"
#include "pipeline/source/ff_seek_cost.h"

class FfVideoTimeLine {
public:
    // Whether the line is followed: set for a format whose timestamps may jump.
    void open(bool discontinuous, AVRational time_base, int64_t frame_step);
    bool active() const { return active_; }

    // The steps of the stream `stream_index` of `fmt` over frames its file repeats by design
    // (ff_ogg_repeats.h) are along the line.
    void watch_repeats(const AVFormatContext *fmt, int stream_index) { repeats_.open(fmt, stream_index); }
    // At the stream's end, `end` the time it ends at by its file (its own time): whether the
    // frames from the end of the last packet placed up to there repeat its picture by design
    // (ff_ogg_repeats.h), and the times on the line of that packet (`last_at`) and of that end.
    bool repeats_to_end(AVFormatContext *fmt, int64_t end, int64_t *last_at, int64_t *end_at) const;
    // Moves the packet's times onto the line (a packet without a time is left as it is). The
    // step before it is read in `fmt` for repeats, unless a loss was told there (`told`).
    FfTimeLine::Step place(AVPacket *pkt, AVFormatContext *fmt = nullptr, bool told = false);
    // Whether the gap of the packet just placed breaks the step before it, and whether pictures
    // were lost there, the next packet's decoding time (its own) being `next_dts` (see above).
    bool breaks_step() const { return breaks_; }
    bool lost(int64_t next_dts) const;
    int64_t shift() const { return line_.shift(); }
    // From the stream's start again.
    void restart() {
        line_.reset();
        last_step_ = 0;
        repeats_.forget();
        key_repeats_ = -1;
    }

    // The frames [first, end) of a kept gap, and whether frame n is one of them (the gaps
    // before n are forgotten: frames are asked in order).
    void add_gap_frames(int64_t first, int64_t end);
    bool gap_frame(int64_t n);
    void forget_gap_frames() { gaps_.clear(); }

    // Positions the input at the key packet whose time on the line is the latest at or before
    // `at` (else the first), `back` key packets further back, with the line as it stood
    // there; the key packet is read into `key` (the packets before it, a parser's tail of
    // the picture before, are dropped). False when the line neither closes nor keeps
    // anything (times sought are the file's own, and no step is to be told), when the
    // stream's key packets could not be read, or when the key packet is not found where it
    // was. The seeks are counted in `seeks`.
    bool seek_before(AVFormatContext *fmt, int stream_index, int64_t at, int back, AVPacket *key, FfSeekCost &seeks);

private:
    struct Key {
        int64_t pos;  // the packet's first byte in the file
        int64_t dts, pts;  // its own times
        int64_t at;   // the time on the line of its picture (its presentation time, else decoding)
        FfTimeLine::State state;  // the line before it
        int64_t last_step;        // the decoding step before it
        bool repeats;             // the step before it is over frames repeated
    };
    void walk(AVFormatContext *fmt, int stream_index, FfSeekCost &seeks);
    // Follows the decoding step of a packet placed (`before`: the line's state before it);
    // true when its gap breaks the step before it.
    static bool follow_step(const FfTimeLine::State &before, const FfTimeLine::Step &step, bool decode,
                            int64_t *last_step);

    bool active_ = false;
    FfTimeLine line_{AVRational{1, 1}, 1, 1};
    FfOggRepeats repeats_;
    int key_repeats_ = -1;  // after seek_before: whether the step before the key packet is over repeats
    std::deque<std::pair<int64_t, int64_t>> gaps_;
    int64_t last_step_ = 0;  // decoding step of the last packet placed (0: unknown)
    // The gap of the last packet placed breaks the step before it (`step_before`); its time.
    bool breaks_ = false;
    int64_t step_before_ = 0, last_at_ = 0;
    bool walked_ = false, closes_ = false, keeps_ = false;
    std::vector<Key> keys_;
};

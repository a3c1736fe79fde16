#pragma once
// The time line of a stream whose timestamps may jump (MPEG-TS and PS: recordings joined end
// to end, a recorder's clock set or its signal lost). Packets are taken in file order, each
// moved by what was closed before it, so that the stream plays as one line:
//  - a step back (a packet stamped before the one before it) is closed: the packet follows
//    that one, and so does all after it;
//  - a step forward of more than 10 s (a jump) is closed the same way;
//  - a shorter step forward (a gap) is kept: its time is written, the picture before it
//    repeated and the sound silent, while the gaps kept in all stay within the time the
//    packets cover plus 10 s. Past that bound a gap is closed as a jump: a file of a few
//    pictures stamped far apart costs what it holds, not what its gaps claim, while a
//    recording with a few signal losses (each shorter than what was recorded before it,
//    or a lone one at its start) keeps them all.
// The video source, the sound source and the probe's frame count follow this rule, each on
// its own stream, so that pictures, sound and the announced length agree. Where the video
// closes a step, the sound follows the video's closing rather than its own: each stream
// ends at its own time (a sound's last frame padded past the last picture), so that the
// sound after the closing lands at its picture's time, cut or padded at the join.
#include <cstdint>
#include <vector>

#include "platform/core/file_identity.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

// Timestamps come from the file: sums and differences saturate.
inline int64_t ts_sat_add(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

inline int64_t ts_sat_sub(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

class FfTimeLine {
public:
    enum class Kind { Along, Gap, Jump, StepBack, GapClosed };
    struct Step {
        Kind kind = Kind::Along;
        int64_t at = 0;      // the packet's time on the line (its own time plus shift())
        int64_t from = 0;    // Gap: where the time missing starts (the packet's time is its end)
        int64_t closed = 0;  // Jump, StepBack, GapClosed: ticks taken out (negative: put in)
        int64_t repeated = 0;  // Along: ticks of frames the encoder repeated before the packet
    };
    // Where the line stands before a packet, to go on from there (after a seek by bytes).
    struct State {
        bool have_prev = false;
        bool monotonic_seen = false;  // prev_at and expected follow monotonic times only, once one came
        int64_t shift = 0, prev_at = 0, expected = 0, start = 0, kept = 0;
    };

    // time_base: the stream's; step: ticks a packet lasts when it does not say (one frame, or
    // one sound frame); a step forward of less than `min_gap` ticks past the packet before's
    // end is no gap (timestamps rounded).
    FfTimeLine(AVRational time_base, int64_t step, int64_t min_gap);

    // The packet at `t` (ticks of the time base) lasting `duration` (0: unknown). Steps back
    // and gaps are told only by times that never go back in a sound file (decoding times, a
    // sound's presentation times): `monotonic`; other times close their jumps alone. A step
    // forward over frames the file holds as repeats of the picture before (`repeats`: empty
    // packets of Theora in Ogg, ff_ogg_repeats.h) is along, however long.
    Step place(int64_t t, int64_t duration, bool monotonic, bool repeats = false);
    // A video packet by its decoding time (else its presentation time, then no step back is
    // closed: B-pictures go back), its times moved onto the line. A packet without a time
    // is left as it is.
    Step place_video(AVPacket *pkt, bool repeats = false);

    // Moves the packet just placed at `t` by `shift` instead (another stream's closing followed).
    void follow(int64_t t, int64_t duration, int64_t shift);
    int64_t shift() const { return state_.shift; }
    // A time of the packet just placed (its other timestamp) moved as it was; saturated.
    int64_t moved(int64_t t) const;
    const State &state() const { return state_; }
    void restore(const State &s) { state_ = s; }
    void reset() { state_ = State{}; }
    // Whether anything is closed up (on by default). Off for a read that starts within a
    // stream known to close nothing: its first packets may carry other times than in a read
    // from the start (a parser's guess after a seek), which must not be taken for a step.
    void set_closing(bool on) { closing_ = on; }

    // What was closed and kept so far, in seconds where a length.
    struct Counts {
        uint32_t jumps = 0, steps_back = 0, gaps_closed = 0, gaps_kept = 0;
        double largest_jump = 0;       // signed, the largest by size
        double largest_step_back = 0;  // positive
        double gaps_closed_seconds = 0, gaps_kept_seconds = 0;
    };
    const Counts &counts() const { return counts_; }

private:
    AVRational time_base_;
    int64_t step_, min_gap_, limit_;
    State state_;
    Counts counts_;
    bool closing_ = true;
};

// A step of a stream's time line other than along, in the stream's own times (seconds).
struct FfTimeLineStep {
    FfTimeLine::Kind kind;
    double from;   // where the packets before it ended
    double to;     // the packet's time
    int64_t shift;  // the line's shift from it on, in ticks of time_base
    AVRational time_base;
};

// The steps of the time line the FFmpeg video source follows in the file at `path` (its
// video stream, placed at `rate`; the stream's own rate when not valid), in file order, read
// over the file's packets once; empty when it follows none, or when the file is not `file`
// (when known). At most `max_steps` are kept.
std::vector<FfTimeLineStep> ff_video_time_line_steps(const char *path, AVRational rate, size_t max_steps,
                                                     const FileIdentity *file = nullptr);

// The time the FFmpeg video source places its frame 0 at in the file at `path` (whose
// timestamps may jump), in its stream's time base: false when it has no such stream or time,
// or when the file is not `file` (when known).
bool ff_video_start(const char *path, const FileIdentity *file, int64_t *start, AVRational *time_base);

// Seconds of a step beyond which timestamps are taken to have jumped (the ffmpeg tool's
// default), and the slack of the gaps kept over the time covered.
constexpr int64_t kFfTimeLineJumpSeconds = 10;

#include "pipeline/probe/ff_time_line.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

FfTimeLine::FfTimeLine(AVRational time_base, int64_t step, int64_t min_gap)
    : time_base_(time_base.num > 0 && time_base.den > 0 ? time_base : AVRational{1, 1}),
      step_(std::max<int64_t>(step, 1)),
      min_gap_(std::max<int64_t>(min_gap, 1)) {
    limit_ = std::max<int64_t>(1, av_rescale_q(kFfTimeLineJumpSeconds, AVRational{1, 1}, time_base_));
}

int64_t FfTimeLine::moved(int64_t t) const { return ts_sat_add(t, state_.shift); }

FfTimeLine::Step FfTimeLine::place_video(AVPacket *pkt) {
    const bool decode = pkt->dts != AV_NOPTS_VALUE;
    const int64_t t = decode ? pkt->dts : pkt->pts;
    if (t == AV_NOPTS_VALUE) return Step{};
    const Step step = place(t, pkt->duration, decode);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = moved(pkt->pts);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = moved(pkt->dts);
    return step;
}

FfTimeLine::Step FfTimeLine::place(int64_t t, int64_t duration, bool monotonic) {
    State &s = state_;
    Step step;
    const int64_t lasts = duration > 0 ? duration : step_;
    int64_t at = ts_sat_add(t, s.shift);
    if (!s.have_prev) {
        s.have_prev = true;
        s.monotonic_seen = monotonic;
        s.start = s.prev_at = at;
        s.expected = ts_sat_add(at, lasts);
        step.at = at;
        return step;
    }
    const int64_t ahead = ts_sat_sub(at, s.expected);
    const double tb = av_q2d(time_base_);
    if (!closing_) {
        if (monotonic && ahead >= min_gap_ && ahead <= limit_) {
            step.kind = Kind::Gap;
            step.from = s.expected;
        }
    } else if (ahead < -limit_ || ahead > limit_) {
        step.kind = Kind::Jump;
        counts_.jumps++;
        if (std::fabs(double(ahead) * tb) > std::fabs(counts_.largest_jump)) counts_.largest_jump = double(ahead) * tb;
    } else if (monotonic && at < s.prev_at) {
        step.kind = Kind::StepBack;
        counts_.steps_back++;
        counts_.largest_step_back = std::max(counts_.largest_step_back, -double(ahead) * tb);
    } else if (monotonic && ahead >= min_gap_) {
        // The time the packets cover up to here: the line so far less the gaps it keeps.
        const int64_t covered = ts_sat_sub(ts_sat_sub(s.expected, s.start), s.kept);
        if (ts_sat_add(s.kept, ahead) > ts_sat_add(covered, limit_)) {
            step.kind = Kind::GapClosed;
            counts_.gaps_closed++;
            counts_.gaps_closed_seconds += double(ahead) * tb;
        } else {
            step.kind = Kind::Gap;
            step.from = s.expected;
            s.kept = ts_sat_add(s.kept, ahead);
            counts_.gaps_kept++;
            counts_.gaps_kept_seconds += double(ahead) * tb;
        }
    }
    if (step.kind == Kind::Jump || step.kind == Kind::StepBack || step.kind == Kind::GapClosed) {
        step.closed = ahead;
        s.shift = ts_sat_sub(s.shift, ahead);
        at = s.expected;
    }
    step.at = at;
    // A time that may go back (a picture's presentation time) moves the line on only in a
    // stream that has no other: against it a later decoding time would seem to step back.
    if (monotonic || !s.monotonic_seen || step.kind == Kind::Jump) {
        s.monotonic_seen |= monotonic;
        s.prev_at = at;
        s.expected = ts_sat_add(at, lasts);
    }
    return step;
}

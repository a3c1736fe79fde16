/*
 * Lays a stream's packet times on one continuous line. Each time, moved by a running shift, is
 * compared with the end of the packet before it, and the difference is classed as going along, a
 * gap, a jump, a step back or a gap to close. The last three are taken out by changing the shift,
 * which then applies to the packets after them too, so packets must be placed in the order they
 * are read. The free functions at the end open a file's video stream themselves, one for its start
 * time, the other to list where its packets leave the line.
 */
#include "pipeline/probe/ff_time_line.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_ogg_repeats.h"
#include "pipeline/probe/ff_probe.h"
#include "pipeline/probe/ff_stream_info.h"

// An invalid time base becomes 1/1 so that the conversions never divide by zero, and a step or gap
// below one tick counts as one.
FfTimeLine::FfTimeLine(AVRational time_base, int64_t step, int64_t min_gap)
    : time_base_(time_base.num > 0 && time_base.den > 0 ? time_base : AVRational{1, 1}),
      step_(std::max<int64_t>(step, 1)),
      min_gap_(std::max<int64_t>(min_gap, 1)) {
    // The jump limit in ticks, at least one even in a very coarse time base.
    limit_ = std::max<int64_t>(1, av_rescale_q(kFfTimeLineJumpSeconds, AVRational{1, 1}, time_base_));
}

int64_t FfTimeLine::moved(int64_t t) const { return ts_sat_add(t, state_.shift); }

// Takes up the line as if a packet at file time t had just been placed with this shift: t 1000,
// duration 40 and shift -200 give prev_at 800 and expected 840. The start and the kept gaps stay
// as they were.
void FfTimeLine::follow(int64_t t, int64_t duration, int64_t shift) {
    state_.shift = shift;
    state_.prev_at = ts_sat_add(t, shift);
    state_.expected = ts_sat_add(state_.prev_at, duration > 0 ? duration : step_);
}

FfTimeLine::Step FfTimeLine::place_video(AVPacket *pkt, bool repeats) {
    const bool decode = pkt->dts != AV_NOPTS_VALUE;
    const int64_t t = decode ? pkt->dts : pkt->pts;
    // Without either time there is nothing to place, and the line's state stays untouched.
    if (t == AV_NOPTS_VALUE) return Step{};
    const Step step = place(t, pkt->duration, decode, repeats);
    // A presentation time before the decoding time, or a jump away from it, is broken: the
    // packet goes by its decoding time alone (moved with it, it would land hours away).
    if (decode && pkt->pts != AV_NOPTS_VALUE && (pkt->pts < pkt->dts || ts_sat_sub(pkt->pts, pkt->dts) > limit_))
        pkt->pts = AV_NOPTS_VALUE;
    // Uses the shift as place() left it, so the packet that jumps is itself already moved.
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = moved(pkt->pts);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = moved(pkt->dts);
    return step;
}

FfTimeLine::Step FfTimeLine::place(int64_t t, int64_t duration, bool monotonic, bool repeats) {
    State &s = state_;
    Step step;
    const int64_t lasts = duration > 0 ? duration : step_;
    int64_t at = ts_sat_add(t, s.shift);
    // The first packet has nothing to be compared with: it sets the line's origin.
    if (!s.have_prev) {
        s.have_prev = true;
        s.monotonic_seen = monotonic;
        s.start = s.prev_at = at;
        s.expected = ts_sat_add(at, lasts);
        step.at = at;
        return step;
    }
    // Signed distance in ticks from where the last packet ended: 0 is continuous, below 0 overlaps
    // it.
    const int64_t ahead = ts_sat_sub(at, s.expected);
    const double tb = av_q2d(time_base_);
    if (repeats && monotonic && ahead > 0) {
        // Frames of the file, not time missing: neither a gap nor a jump.
        step.repeated = ahead;
    } else if (!closing_) {
        // Without closing, a gap is only reported: the shift stays, and jumps and steps back pass
        // as they are.
        if (monotonic && ahead >= min_gap_ && ahead <= limit_) {
            step.kind = Kind::Gap;
            step.from = s.expected;
        }
    } else if (ahead < -limit_ || ahead > limit_) {
        step.kind = Kind::Jump;
        counts_.jumps++;
        if (std::fabs(double(ahead) * tb) > std::fabs(counts_.largest_jump)) counts_.largest_jump = double(ahead) * tb;
    } else if (monotonic && at < s.prev_at) {
        // Measured against the previous packet's start, not its end: after a packet from 1000 to
        // 1040, one at 1020 merely overlaps and stays there, while one at 990 steps back.
        step.kind = Kind::StepBack;
        counts_.steps_back++;
        counts_.largest_step_back = std::max(counts_.largest_step_back, -double(ahead) * tb);
    } else if (monotonic && ahead >= min_gap_) {
        // The time the packets cover up to here: the line so far less the gaps it keeps.
        const int64_t covered = ts_sat_sub(ts_sat_sub(s.expected, s.start), s.kept);
        // Kept gaps may exceed the covered time by at most the limit. With a limit of 10 s, 5 s
        // covered and 8 s kept, a 6 s gap is kept (14 against 15), an 8 s one closed (16).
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
        // With 1040 expected, a jump to 500000 is 498960 ahead: the shift drops by that, the
        // packet lands on 1040, and a following 500040 on 1080.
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

namespace {

// The video source's stream of a file whose timestamps may jump, as it opens it: its index
// in *ctx (opened, to be closed by the caller), -1 when none.
int open_video_stream(const char *path, const FileIdentity *file, AVFormatContext **ctx) {
    *ctx = nullptr;
    if (!path || ff_open_input(ctx, path, file) < 0) {
        *ctx = nullptr;
        return -1;
    }
    // Formats not flagged for discontinuous timestamps give -1 before any analysis is spent on
    // them, though *ctx stays open.
    return (*ctx)->iformat && ((*ctx)->iformat->flags & AVFMT_TS_DISCONT) &&
                   ff_find_stream_info_of(*ctx, ff_probe_streams(*ctx, true, false)) >= 0
               ? av_find_best_stream(*ctx, AVMEDIA_TYPE_VIDEO, ff_probe_video_stream(*ctx), -1, nullptr, 0)
               : -1;
}

}  // namespace

bool ff_video_start(const char *path, const FileIdentity *file, int64_t *start, AVRational *time_base) {
    AVFormatContext *ctx = nullptr;
    const int index = open_video_stream(path, file, &ctx);
    const AVStream *st = index >= 0 ? ctx->streams[index] : nullptr;
    const bool known = st && st->start_time != AV_NOPTS_VALUE && st->time_base.num > 0 && st->time_base.den > 0;
    // Copied out before the close, as the stream belongs to the context; otherwise the outputs are
    // left unwritten.
    if (known) {
        *start = st->start_time;
        *time_base = st->time_base;
    }
    ff_close_input(&ctx);
    return known;
}

std::vector<FfTimeLineStep> ff_video_time_line_steps(const char *path, AVRational rate, size_t max_steps,
                                                     const FileIdentity *file) {
    std::vector<FfTimeLineStep> steps;
    AVFormatContext *ctx = nullptr;
    const int found = open_video_stream(path, file, &ctx);
    AVPacket *pkt = ctx ? av_packet_alloc() : nullptr;
    const int index = pkt ? found : -1;
    const AVStream *st = index >= 0 ? ctx->streams[index] : nullptr;
    if (st && st->start_time != AV_NOPTS_VALUE && st->time_base.num > 0 && st->time_base.den > 0) {
        // Without a valid rate from the caller, the stream's own placement rate is used, and one
        // picture a second as a last resort.
        if (rate.num <= 0 || rate.den <= 0) {
            const ZRational r = ff_probe_placement_rate(st->r_frame_rate.num, st->r_frame_rate.den,
                                                        st->avg_frame_rate.num, st->avg_frame_rate.den);
            rate = r.num > 0 && r.den > 0 ? AVRational{int(std::min<uint32_t>(r.num, INT32_MAX)),
                                                       int(std::min<uint32_t>(r.den, INT32_MAX))}
                                          : AVRational{1, 1};
        }
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (int(i) != index) ctx->streams[i]->discard = AVDISCARD_ALL;
        // One picture in ticks: 3600 at 25 pictures a second in a 1/90000 base. It is also the
        // smallest gap, so a single missing picture counts.
        const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));
        const double tb = av_q2d(st->time_base);
        FfTimeLine line(st->time_base, step, step);
        FfOggRepeats repeats;
        repeats.open(ctx, index);
        while (steps.size() < max_steps && av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == index) {
                // State and file time are taken first, because place_video changes both the line
                // and the packet's times.
                const FfTimeLine::State before = line.state();
                const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
                const FfTimeLine::Step s = line.place_video(pkt, repeats.repeats_before(ctx, pkt));
                // Taking the old shift off the expected time gives it in the file's own times,
                // comparable with t; the shift stored is the one after this packet.
                if (s.kind != FfTimeLine::Kind::Along)
                    steps.push_back(FfTimeLineStep{s.kind, double(ts_sat_sub(before.expected, before.shift)) * tb,
                                                   double(t) * tb, line.shift(), st->time_base});
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    ff_close_input(&ctx);
    return steps;
}

/*
 * Scans one stream's packets from the first byte, places each on an FfTimeLine, and turns that
 * line's counts into a summary of what was closed and how long the stream then plays. The scan
 * uses the caller's own input and moves its read position, which is why it ends with a seek to the
 * stream's start.
 */
#include "pipeline/probe/ff_timestamp_jumps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pipeline/probe/ff_ogg_repeats.h"
#include "pipeline/probe/ff_stream_alone.h"
#include "pipeline/probe/ff_time_line.h"

FfTimestampJumps ff_timestamp_jumps_closed(AVFormatContext *ctx, AVStream *st, AVRational rate) {
    FfTimestampJumps closed;
    if (!ctx || !st || !ctx->iformat || !(ctx->iformat->flags & AVFMT_TS_DISCONT) || !ctx->pb) return closed;
    if (st->time_base.num <= 0 || st->time_base.den <= 0 || st->start_time == AV_NOPTS_VALUE) return closed;
    if (rate.num <= 0 || rate.den <= 0) return closed;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt) return closed;
    {
        FfStreamAlone alone(ctx, st->index);
        // From the first byte, as the source reads a render.
        if (av_seek_frame(ctx, st->index, 0, AVSEEK_FLAG_BYTE) >= 0) {
            const double tb = av_q2d(st->time_base);
            // Ticks one frame lasts: at 25 fps in a 1/90000 time base this is 3600. The floor of 1
            // keeps a time base coarser than the frame rate from giving 0.
            const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));
            FfTimeLine line(st->time_base, step, step);
            FfOggRepeats repeats;
            repeats.open(ctx, st->index);
            // The end of the last picture on the line (times are the file's: taken in double).
            double end = -INFINITY;
            while (av_read_frame(ctx, pkt) >= 0) {
                alone.discard_new();
                if (pkt->stream_index == st->index) {
                    const double lasts = double(pkt->duration > 0 ? pkt->duration : step) * tb;
                    // The packet's times are moved in place here, so the pts read next is already
                    // a time on the line.
                    line.place_video(pkt, repeats.repeats_before(ctx, pkt));
                    const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                    // Packets come in decoding order, so with B-pictures the last one read need
                    // not be the last one shown; hence the maximum.
                    if (t != AV_NOPTS_VALUE) end = std::max(end, double(t) * tb + lasts);
                }
                av_packet_unref(pkt);
            }
            const FfTimeLine::Counts &c = line.counts();
            closed.count = c.jumps;
            closed.largest = c.largest_jump;
            closed.steps_back = c.steps_back;
            closed.largest_step_back = c.largest_step_back;
            closed.gaps_closed = c.gaps_closed;
            closed.gaps_closed_seconds = c.gaps_closed_seconds;
            // When no packet had a time, end is still minus infinity, the length is not finite,
            // and the result goes back to empty.
            const double length = end - double(st->start_time) * tb;
            if (!closed.any() || !std::isfinite(length) || !std::isfinite(closed.largest) ||
                !std::isfinite(closed.gaps_closed_seconds))
                closed = FfTimestampJumps{};
            else
                closed.length = std::max(0.0, length);
        }
        av_seek_frame(ctx, st->index, st->start_time, AVSEEK_FLAG_BACKWARD);
    }
    av_packet_free(&pkt);
    return closed;
}

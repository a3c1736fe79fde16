#include "pipeline/probe/ff_timestamp_jumps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pipeline/probe/ff_stream_alone.h"

namespace {

constexpr double kMaxJumpSeconds = 10.0;

// Seconds of the stream per byte of the file over its first packets (up to two seconds of
// them); 0 when they do not tell.
double seconds_per_byte(AVFormatContext *ctx, AVStream *st, AVPacket *pkt, FfStreamAlone &alone) {
    const double tb = av_q2d(st->time_base);
    int64_t first_pos = -1, last_pos = -1;
    double first_t = 0, last_t = 0;
    for (int i = 0; i < 20000 && av_read_frame(ctx, pkt) >= 0; ++i) {
        alone.discard_new();
        const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (pkt->stream_index == st->index && t != AV_NOPTS_VALUE && pkt->pos >= 0) {
            if (first_pos >= 0 && std::abs(double(t) * tb - last_t) > kMaxJumpSeconds) {
                av_packet_unref(pkt);
                break;  // a jump: the rate is that of the packets before it
            }
            if (first_pos < 0) {
                first_pos = pkt->pos;
                first_t = double(t) * tb;
            }
            last_pos = pkt->pos;
            last_t = double(t) * tb;
        }
        av_packet_unref(pkt);
        if (first_pos >= 0 && (last_t - first_t > 2.0 || last_t < first_t)) break;
    }
    if (last_pos <= first_pos || last_t <= first_t) return 0;
    return (last_t - first_t) / double(last_pos - first_pos);
}

}  // namespace

FfTimestampJumps ff_timestamp_jumps_closed(AVFormatContext *ctx, AVStream *st, double length) {
    FfTimestampJumps closed;
    if (!ctx || !st || !ctx->iformat || !(ctx->iformat->flags & AVFMT_TS_DISCONT) || !ctx->pb) return closed;
    if (st->time_base.num <= 0 || st->time_base.den <= 0 || st->start_time == AV_NOPTS_VALUE) return closed;
    const int64_t size = avio_size(ctx->pb);
    if (size <= 0) return closed;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt) return closed;
    {
        FfStreamAlone alone(ctx, st->index);
        // A length far beyond what the bytes hold at the rate of the first packets: read them all.
        if (av_seek_frame(ctx, st->index, st->start_time, AVSEEK_FLAG_BACKWARD) >= 0) {
            const double rate = seconds_per_byte(ctx, st, pkt, alone);
            if (rate > 0 && length > 4 * rate * double(size) + kMaxJumpSeconds &&
                av_seek_frame(ctx, st->index, st->start_time, AVSEEK_FLAG_BACKWARD) >= 0) {
                // Timestamps are the file's: their sums and differences are taken in double.
                const double tb = av_q2d(st->time_base);
                const double frame = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                                         ? av_q2d(av_inv_q(st->avg_frame_rate))
                                         : tb;
                // The span the packets cover as stored and once closed up: jumps forward
                // and back (a recording of an hour inserted, then the clock set back) each
                // take their part out.
                double shift = 0, expected = 0, raw_lo = INFINITY, raw_hi = -INFINITY, lo = INFINITY, hi = -INFINITY;
                bool have_expected = false;
                while (av_read_frame(ctx, pkt) >= 0) {
                    alone.discard_new();
                    const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
                    if (pkt->stream_index == st->index && t != AV_NOPTS_VALUE) {
                        const double raw = double(t) * tb;
                        const double lasts = pkt->duration > 0 ? double(pkt->duration) * tb : frame;
                        double at = raw + shift;
                        if (have_expected && std::abs(at - expected) > kMaxJumpSeconds) {
                            if (std::abs(at - expected) > std::abs(closed.largest)) closed.largest = at - expected;
                            closed.count++;
                            shift -= at - expected;
                            at = expected;
                        }
                        raw_lo = std::min(raw_lo, raw);
                        raw_hi = std::max(raw_hi, raw + lasts);
                        lo = std::min(lo, at);
                        hi = std::max(hi, at + lasts);
                        expected = at + lasts;
                        have_expected = true;
                    }
                    av_packet_unref(pkt);
                }
                const double shortened = (raw_hi - raw_lo) - (hi - lo);
                if (closed.count == 0 || !std::isfinite(shortened) || !std::isfinite(closed.largest))
                    closed = FfTimestampJumps{};
                else
                    closed.shortened = shortened;
            }
        }
        av_seek_frame(ctx, st->index, st->start_time, AVSEEK_FLAG_BACKWARD);
    }
    av_packet_free(&pkt);
    return closed;
}

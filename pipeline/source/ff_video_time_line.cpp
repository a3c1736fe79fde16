/*
 * Moves packet times onto one time line, tells a gap that breaks the picture pace from an even
 * one, and finds key packets again by byte position. For each packet, place hands the line's
 * earlier state to follow_step, which carries the last decoding step forward; lost then uses what
 * that call left, so it belongs between one place and the next. The first seek_before has walk run
 * the same placing over the whole stream on copies, recording what stood before each key packet. A
 * later seek restores that record, and the key packet it returns still has its own times and has
 * yet to go through place.
 */
#include "pipeline/source/ff_video_time_line.h"

#include <algorithm>

#include "platform/core/log.h"

namespace {

// Key packets remembered at most; past them every other one goes (a read by number then
// decodes from further back).
constexpr size_t kMaxKeys = size_t(1) << 20;

}  // namespace

void FfVideoTimeLine::open(bool discontinuous, AVRational time_base, int64_t frame_step) {
    active_ = discontinuous;
    // A step forward of a frame or more is a gap; timestamps rounded to the tick are not.
    line_ = FfTimeLine(time_base, frame_step, frame_step);
    gaps_.clear();
    keys_.clear();
    walked_ = closes_ = keeps_ = false;
    last_step_ = 0;
    breaks_ = false;
    repeats_.forget();
    key_repeats_ = -1;
}

// A packet without a decoding time leaves the step as it was, so the next timed packet is still
// compared with it. A first packet or a closing sets it to 0, which means unknown and can't be
// broken.
bool FfVideoTimeLine::follow_step(const FfTimeLine::State &before, const FfTimeLine::Step &step, bool decode,
                                  int64_t *last_step) {
    if (!decode) return false;
    if (!before.have_prev || (step.kind != FfTimeLine::Kind::Along && step.kind != FfTimeLine::Kind::Gap)) {
        *last_step = 0;
        return false;
    }
    const int64_t taken = ts_sat_sub(step.at, before.prev_at);
    // After a step of 3600, a gap step of 7200 exceeds 5400 and breaks the pace; one of exactly
    // 5400 does not.
    const bool breaks = step.kind == FfTimeLine::Kind::Gap && *last_step > 0 && taken > *last_step + *last_step / 2;
    // Frames repeated are no step of the packets.
    *last_step = ts_sat_sub(taken, step.repeated);
    return breaks;
}

bool FfVideoTimeLine::lost(int64_t next_dts) const {
    if (!breaks_ || next_dts == AV_NOPTS_VALUE) return false;
    // The next packet is not placed yet, so the current shift is applied to its time. With 3000
    // before the gap, a next step of 3000 is within 4500 and tells a loss; one of 9000 is a new
    // pace.
    const int64_t next = ts_sat_sub(ts_sat_add(next_dts, line_.shift()), last_at_);
    return next > 0 && next <= step_before_ + step_before_ / 2;
}

FfTimeLine::Step FfVideoTimeLine::place(AVPacket *pkt, AVFormatContext *fmt, bool told) {
    breaks_ = false;
    if (!active_) return FfTimeLine::Step{};
    bool repeats = false;
    // After a seek the packet before the key was not read here, so the answer found by the walk is
    // used, for this one packet.
    if (key_repeats_ >= 0 || told || !fmt) {
        repeats = key_repeats_ > 0 && !told;
        repeats_.note(pkt);
    } else {
        repeats = repeats_.repeats_before(fmt, pkt);
    }
    key_repeats_ = -1;
    const FfTimeLine::State before = line_.state();
    // Read before place_video, which rewrites the packet's times; step_before_ is likewise saved
    // before follow_step overwrites last_step_.
    const bool decode = pkt->dts != AV_NOPTS_VALUE;
    step_before_ = last_step_;
    const FfTimeLine::Step step = line_.place_video(pkt, repeats);
    breaks_ = follow_step(before, step, decode, &last_step_);
    last_at_ = step.at;
    if (step.kind != FfTimeLine::Kind::Along && step.kind != FfTimeLine::Kind::Gap)
        zdebug("Timestamps closed up by %lld ticks\n", static_cast<long long>(step.closed));
    return step;
}

bool FfVideoTimeLine::repeats_to_end(AVFormatContext *fmt, int64_t end, int64_t *last_at, int64_t *end_at) const {
    if (!active_ || !fmt || !repeats_.repeats_to(fmt, end)) return false;
    *last_at = line_.moved(repeats_.last_dts());
    *end_at = line_.moved(end);
    return true;
}

void FfVideoTimeLine::add_gap_frames(int64_t first, int64_t end) {
    if (end <= first) return;
    // Ranges that touch or overlap merge: [10, 15) then [15, 20) becomes [10, 20). Comparing with
    // the last range alone relies on them arriving in ascending order.
    if (!gaps_.empty() && first <= gaps_.back().second) {
        gaps_.back().second = std::max(gaps_.back().second, end);
        return;
    }
    gaps_.emplace_back(first, end);
}

bool FfVideoTimeLine::gap_frame(int64_t n) {
    while (!gaps_.empty() && gaps_.front().second <= n) gaps_.pop_front();
    return !gaps_.empty() && gaps_.front().first <= n;
}

void FfVideoTimeLine::walk(AVFormatContext *fmt, int stream_index, FfSeekCost &seeks) {
    keys_.clear();
    closes_ = keeps_ = false;
    FfTimeLine line = line_;
    line.reset();
    int64_t last_step = 0;
    FfOggRepeats repeats = repeats_;
    repeats.forget();
    const bool sought = seeks.seek(fmt, stream_index, 0, AVSEEK_FLAG_BYTE) >= 0;
    AVPacket *pkt = av_packet_alloc();
    // walked_ stays false here, so a later seek walks again; a failed seek to the start still
    // counts as walked, with no keys.
    if (!pkt) return;
    if (sought) {
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream_index) {
                const FfTimeLine::State before = line.state();
                const int64_t dts = pkt->dts, pts = pkt->pts;
                if (pkt->dts != AV_NOPTS_VALUE || pkt->pts != AV_NOPTS_VALUE) {
                    const int64_t step_before = last_step;
                    const bool repeated = repeats.repeats_before(fmt, pkt);
                    const FfTimeLine::Step step = line.place_video(pkt, repeated);
                    follow_step(before, step, dts != AV_NOPTS_VALUE, &last_step);
                    closes_ |= step.kind != FfTimeLine::Kind::Along && step.kind != FfTimeLine::Kind::Gap;
                    keeps_ |= step.kind == FfTimeLine::Kind::Gap;
                    if ((pkt->flags & AV_PKT_FLAG_KEY) && pkt->pos >= 0) {
                        if (keys_.size() >= kMaxKeys) {
                            size_t kept = 0;
                            // Keeps the even entries, so the first key packet always survives.
                            for (size_t i = 0; i < keys_.size(); i += 2) keys_[kept++] = keys_[i];
                            keys_.resize(kept);
                        }
                        const int64_t shown = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : step.at;
                        keys_.push_back(Key{pkt->pos, dts, pts, shown, before, step_before, repeated});
                    }
                }
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    walked_ = true;
    line_.set_closing(closes_);
}

bool FfVideoTimeLine::seek_before(AVFormatContext *fmt, int stream_index, int64_t at, int back, AVPacket *key,
                                  FfSeekCost &seeks) {
    if (!walked_) walk(fmt, stream_index, seeks);
    // After a first walk, this return leaves the input where the walk ended, not where the caller
    // had it.
    if ((!closes_ && !keeps_) || keys_.empty()) return false;
    // The last key in file order whose picture is shown at or before `at`.
    ptrdiff_t i = ptrdiff_t(keys_.size()) - 1;
    while (i > 0 && keys_[size_t(i)].at > at) --i;
    i = std::max<ptrdiff_t>(0, i - std::max(back, 0));
    const Key &k = keys_[size_t(i)];
    if (seeks.seek(fmt, stream_index, k.pos, AVSEEK_FLAG_BYTE) < 0) return false;
    // The packet where it was found: a parser may give first the end of the picture before.
    for (int i = 0; i < 256 && av_read_frame(fmt, key) >= 0; ++i) {
        if (key->stream_index == stream_index && key->dts == k.dts && key->pts == k.pts &&
            (key->flags & AV_PKT_FLAG_KEY)) {
            line_.restore(k.state);
            last_step_ = k.last_step;
            repeats_.forget();
            key_repeats_ = k.repeats ? 1 : 0;
            gaps_.clear();
            return true;
        }
        av_packet_unref(key);
    }
    zdebug("Key packet not found where it was\n");
    return false;
}

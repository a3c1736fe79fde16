#include "pipeline/source/ff_video_placement.h"

#include <algorithm>
#include <cstdio>

#include "pipeline/probe/ff_time_line.h"
#include "pipeline/source/ff_video_damage.h"
#include "platform/core/errors.h"

namespace {

constexpr int64_t kMaxLead = 64;      // frames
constexpr int kMaxReorderDelay = 16;  // pictures

// The coding types of the pictures (VOPs) a packet of MPEG-4 Part 2 holds, in order: 0 I,
// 1 P, 2 B, 3 S; at most `max`.
int vop_types(const AVPacket *pkt, int *types, int max) {
    int n = 0;
    for (int i = 0; i + 4 < pkt->size && n < max; ++i)
        if (pkt->data[i] == 0 && pkt->data[i + 1] == 0 && pkt->data[i + 2] == 1 && pkt->data[i + 3] == 0xB6)
            types[n++] = pkt->data[i + 4] >> 6;
    return n;
}

}  // namespace

// AVI writes a chunk's header before its data; FFmpeg's index holds where the header starts.
constexpr int64_t kChunkHeaderBytes = 8;
// Entries between two packets looked at for a lost chunk; past them the packets are apart
// by more than a few frames not coded, and chunks are taken as lost.
constexpr int kMaxSkippedEntries = 64;

std::deque<FfLostFrames::Run>::const_iterator FfLostFrames::after(int64_t n) const {
    return std::upper_bound(runs_.begin(), runs_.end(), n, [](int64_t k, const Run &r) { return k < r.end; });
}

bool FfLostFrames::contains(int64_t n) const {
    const auto at = after(n);
    return at != runs_.end() && at->first <= n;
}

FfDamageFact FfLostFrames::why(int64_t n) const {
    const auto at = after(n);
    return at != runs_.end() && at->first <= n ? at->why : FfDamageFact{};
}

void FfLostFrames::add(int64_t first, int64_t end, const FfDamageFact &why) {
    // The holes of [first, end) between the runs there take `why`.
    auto at = runs_.begin() + (after(first) - runs_.cbegin());
    while (first < end) {
        if (at != runs_.end() && at->first <= first) {
            first = at->end;
            ++at;
            continue;
        }
        const int64_t hole_end = at == runs_.end() ? end : std::min(end, at->first);
        at = runs_.insert(at, Run{first, hole_end, why}) + 1;
        first = hole_end;
    }
}

void FfLostFrames::drop_below(int64_t n) {
    while (!runs_.empty() && runs_.front().end <= n) runs_.pop_front();
    if (!runs_.empty() && runs_.front().first < n) runs_.front().first = n;
}

int64_t FfVideoPlacement::place_by_index(AVStream *st, AVPacket *pkt) {
    if (!chunk_index || pkt->pos < 0 || pkt->dts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    IndexPlace &ip = index_place;
    // The entries of one stream of an AVI are in its chunks' order, by time and by position.
    const int n = avformat_index_get_entries_count(st);
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (avformat_index_get_entry(st, mid)->pos <= pkt->pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    const AVIndexEntry *e = lo > 0 ? avformat_index_get_entry(st, lo - 1) : nullptr;
    int64_t lost = AV_NOPTS_VALUE;
    if (e && pkt->pos - e->pos <= kChunkHeaderBytes && lo - 1 > ip.last) {
        const int at = lo - 1;
        const int64_t off = ts_sat_sub(pkt->dts, e->timestamp);
        if (!ip.have_base) {
            ip.base = off;
            ip.have_base = true;
        } else {
            for (int i = int(ip.last) + 1; i < at && i <= ip.last + kMaxSkippedEntries; ++i) {
                const AVIndexEntry *skipped = avformat_index_get_entry(st, i);
                if (skipped->size <= 0) continue;
                lost = ts_sat_add(skipped->timestamp, ip.base);
                // Its frame shows the picture before it, said as lost.
                int64_t t = lost;
                if (lead > 0) t = ts_sat_sub(t, lead * frame_step());
                unanswered.insert(std::upper_bound(unanswered.begin(), unanswered.end(), t), t);
            }
            if (at > ip.last + kMaxSkippedEntries + 1) lost = ts_sat_sub(ts_sat_add(e->timestamp, ip.base), 1);
        }
        ip.last = at;
        ip.moved = ts_sat_sub(ip.base, off);
    }
    pkt->dts = ts_sat_add(pkt->dts, ip.moved);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = ts_sat_add(pkt->pts, ip.moved);
    return lost;
}

int64_t FfVideoPlacement::frame_time(int64_t n) const {
    return ts_sat_add(stream_start, av_rescale_q(n, av_inv_q(rate), time_base));
}

// The first frame n whose time n / rate from the stream's start is at most half a frame
// before ts, so that a stored timestamp rounded either way lands on its frame.
int64_t FfVideoPlacement::frame_of_ts(int64_t ts) const {
    const int64_t halves = av_rescale_rnd(ts_sat_sub(ts, stream_start), half_frames.num, half_frames.den,
                                          AVRounding(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
    return halves >= 0 ? halves / 2 : -1 - (-(halves + 1)) / 2;  // rounded down
}

int64_t FfVideoPlacement::last_ts_of_frame(int64_t n) const {
    return ts_sat_add(stream_start, av_rescale_rnd(2 * n + 1, half_frames.den, half_frames.num, AV_ROUND_DOWN));
}

int64_t FfVideoPlacement::packet_time(const AVPacket *pkt) const {
    return decode_times && pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
}

int64_t FfVideoPlacement::frame_step() const {
    return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), time_base));
}

// The lead of a stream of decoding times, from its first picture, released by the packet
// sent at `released`: the frames between the first packet and that one that no packet
// holds. Zero unless that picture stands alone (a file whose first picture is lost
// measures nothing).
void FfVideoPlacement::measure_lead(const AVFrame *f) {
    lead = 0;
    const auto at = std::find(first_sent.begin(), first_sent.end(), f->pkt_dts);
    if (at != first_sent.end() && ff_frame_stands_alone(f)) {
        const int64_t index = at - first_sent.begin();
        const int64_t frames = frame_of_ts(f->pkt_dts) - frame_of_ts(first_sent.front());
        lead = std::clamp<int64_t>(frames - index, 0, kMaxLead);
    }
    const int64_t first = first_sent.empty() ? AV_NOPTS_VALUE : first_sent.front();
    first_sent.clear();
    first_sent.shrink_to_fit();
    if (lead == 0) return;
    // The packets sent after the first one take the places of their pictures.
    const int64_t shift = lead * frame_step();
    for (std::vector<int64_t> *v : {&unanswered, &unanswered_keys}) {
        for (int64_t &t : *v)
            if (t != first) t = ts_sat_sub(t, shift);
        std::sort(v->begin(), v->end());
    }
}

int64_t FfVideoPlacement::lead_closed(int64_t ts) const {
    return lead > 0 && ts > stream_start ? std::max(stream_start, ts_sat_sub(ts, lead * frame_step())) : ts;
}

// Time of a picture whose packets carry decoding times only: that of the packet sent as many
// packets before the one that released it as the decoder holds pictures back to reorder
// them (frames not coded between them hold no picture), the lead closed. Where those
// packets are not known (after a seek), the released time less as many frames.
int64_t FfVideoPlacement::released_picture_time(const AVCodecContext *dec, const AVFrame *f) {
    if (f->pkt_dts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    if (lead < 0) measure_lead(f);
    const int64_t delay = int64_t(std::clamp(dec->has_b_frames, 0, kMaxReorderDelay));
    const auto at = std::find(recent_sent.rbegin(), recent_sent.rend(), f->pkt_dts);
    if (at != recent_sent.rend() && recent_sent.rend() - at > delay) return lead_closed(*(at + delay));
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    int64_t step = f->duration;
#else
    int64_t step = f->pkt_duration;
#endif
    if (step <= 0) step = frame_step();
    return ts_sat_sub(ts_sat_sub(f->pkt_dts, delay * step), lead * frame_step());
}

// In a stream of decoding times, a packet's time is kept for the picture a later packet
// releases. In a stream of sorted times, its time waits for a picture, unless the seek
// before it makes the decoder drop a picture.
void FfVideoPlacement::note_time(const AVCodecContext *dec, const AVPacket *pkt) {
    if (decode_times && pkt->dts != AV_NOPTS_VALUE) {
        recent_sent.push_back(pkt->dts);
        // A frame-threaded decoder releases a picture as many packets later as it has threads.
        const size_t window = size_t(kMaxReorderDelay) + 1 + size_t(std::max(dec->thread_count, 1));
        while (recent_sent.size() > window) recent_sent.pop_front();
    }
    if (!sorted_times || pkt->pts == AV_NOPTS_VALUE || pkt->size <= 0) return;
    const int64_t ts = lead_closed(pkt->pts);
    times.insert(std::upper_bound(times.begin(), times.end(), ts), ts);
    if (times.size() > 1024) times.erase(times.begin());
    if (after_seek < 0) return;
    int types[8];
    const int n = vop_types(pkt, types, 8);
    for (int i = 0; i < n && after_seek >= 0; ++i) {
        if (after_seek == 0) {
            if (types[i] != 2) after_seek = 1;  // the key picture
        } else if (types[i] == 2) {
            if (!times.empty()) times.erase(times.begin());
        } else {
            after_seek = -1;
        }
    }
}

// Its best-effort timestamp (the released time in a stream of decoding times), else the one
// of the frame that follows the last placed one, counted from the start of the stream.
int64_t FfVideoPlacement::placement_ts(const AVCodecContext *dec, const AVFrame *f) {
    int64_t ts = decode_times ? released_picture_time(dec, f) : f->best_effort_timestamp;
    if (sorted_times && !times.empty()) {
        ts = times.front();
        times.erase(times.begin());
    } else if (sorted_times && ts != AV_NOPTS_VALUE) {
        ts = lead_closed(ts);
    }
    if (ts != AV_NOPTS_VALUE && !no_timestamps) {
        next_number = std::max<int64_t>(frame_of_ts(ts), 0) + 1;
        return ts;
    }
    if (next_number < 0) return AV_NOPTS_VALUE;
    return frame_time(next_number++);
}

// A picture the decoder gives after one shown later than it (a lost reference broke its
// reordering) is placed by a guessed time, on a frame not its own: it is taken as damaged.
bool FfVideoPlacement::out_of_order(const AVFrame *f, const AVFrame *before) const {
    return !decode_times && !sorted_times && f->pts != AV_NOPTS_VALUE && before->pts != AV_NOPTS_VALUE &&
           f->pts < before->pts;
}

// Its duration, else the gap from the picture before it, else one frame.
int64_t FfVideoPlacement::picture_end(const AVFrame *f, int64_t ts, int64_t prev_ts) const {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    int64_t duration = f->duration;
#else
    int64_t duration = f->pkt_duration;
#endif
    if (no_timestamps || duration <= 0)
        duration = prev_ts != AV_NOPTS_VALUE && prev_ts < ts ? ts_sat_sub(ts, prev_ts) : 0;
    // An AVI chunk lasts a tick, and its picture up to the next picture's tick (the chunks
    // between are empty).
    else if (decode_times)
        duration = std::max(duration, frame_step());
    if (duration <= 0) duration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), time_base));
    return ts_sat_add(ts, duration);
}

// Its own end, and the lead's frames more. Those have no picture of their own (the encoder
// never wrote the last pictures it held back): they show the last one as a picture lost.
// Those its file repeats it over are its own.
int64_t FfVideoPlacement::last_frame_end(const AVFrame *f, int64_t ts, int64_t prev_ts) const {
    const int64_t end = ts_sat_add(frame_of_ts(picture_end(f, ts, prev_ts)), std::max<int64_t>(lead, 0));
    if (repeated_to == AV_NOPTS_VALUE || ts != repeated_from) return end;
    return std::max(end, frame_of_ts(repeated_to));
}

bool FfVideoPlacement::past_own_end(int64_t n, const AVFrame *f, int64_t ts, int64_t prev_ts) const {
    return lead > 0 && n >= frame_of_ts(picture_end(f, ts, prev_ts));
}

// The lead of a stream of sorted times: the frames between its first time and its second,
// when its first packet is a key one.
void FfVideoPlacement::find_sorted_lead(AVFormatContext *fmt, int stream_index, AVPacket *pkt, FfSeekCost &seeks) {
    std::vector<int64_t> first;
    bool key_first = false;
    if (seeks.seek(fmt, stream_index, stream_start, AVSEEK_FLAG_BACKWARD) >= 0) {
        for (int i = 0; i < 4096 && first.size() < kLeadPackets && av_read_frame(fmt, pkt) >= 0; ++i) {
            if (pkt->stream_index == stream_index && pkt->pts != AV_NOPTS_VALUE && pkt->size > 0) {
                if (first.empty()) key_first = pkt->flags & AV_PKT_FLAG_KEY;
                first.push_back(pkt->pts);
            }
            av_packet_unref(pkt);
        }
    }
    std::sort(first.begin(), first.end());
    lead = 0;
    if (key_first && first.size() >= 2)
        lead = std::clamp<int64_t>(frame_of_ts(first[1]) - frame_of_ts(first[0]) - 1, 0, kMaxLead);
    times.clear();
}

// The lead of a stream of decoding times, read from its first packets (before a read that
// does not start there).
void FfVideoPlacement::find_lead(AVFormatContext *fmt, int stream_index, AVCodecContext *dec, AVPacket *pkt,
                                 FfSeekCost &seeks) {
    if (sorted_times && lead < 0) {
        find_sorted_lead(fmt, stream_index, pkt, seeks);
        return;
    }
    if (!decode_times || lead >= 0) return;
    first_sent.clear();
    avcodec_flush_buffers(dec);
    const bool sought = seeks.seek(fmt, stream_index, stream_start, AVSEEK_FLAG_BACKWARD) >= 0;
    AVFrame *f = av_frame_alloc();
    if (!f) throw_alloc_error();
    if (sought) {
        for (size_t sent = 0; sent < kLeadPackets && lead < 0 && av_read_frame(fmt, pkt) >= 0;) {
            if (pkt->stream_index == stream_index && pkt->dts != AV_NOPTS_VALUE) {
                first_sent.push_back(pkt->dts);
                ++sent;
                avcodec_send_packet(dec, pkt);  // a refused packet releases nothing
                while (lead < 0 && avcodec_receive_frame(dec, f) >= 0) {
                    if (f->pkt_dts != AV_NOPTS_VALUE) measure_lead(f);
                    av_frame_unref(f);
                }
            }
            av_packet_unref(pkt);
        }
    }
    av_frame_free(&f);
    lead = std::max<int64_t>(lead, 0);
    first_sent.clear();
    unanswered.clear();
    unanswered_keys.clear();
}

// A frame asked by number (not `render`) only takes the damage of a lost key picture.
void FfVideoPlacement::settle_missed(int64_t ts, bool inclusive, bool render, int64_t next_out, int64_t end_frame,
                                     FfVideoDamage &damage) {
    auto it = unanswered.begin();
    for (; it != unanswered.end() && (*it < ts || (inclusive && *it == ts)); ++it) {
        if (!render) {
            if (std::binary_search(unanswered_keys.begin(), unanswered_keys.end(), *it)) {
                FfDamageFact why;
                why.kind = FfDamageFact::Kind::KeyLost;
                why.from = seconds(*it);
                damage.key_lost(std::move(why));
            }
            asked_lost |= asked >= 0 && frame_of_ts(*it) == asked;
            continue;
        }
        const int64_t n = frame_of_ts(*it);
        if (n < next_out || (end_frame >= 0 && n > end_frame)) continue;
        // The pictures after a lost key picture are built on what the decoder made up.
        if (std::binary_search(unanswered_keys.begin(), unanswered_keys.end(), *it)) {
            FfDamageFact why;
            why.kind = FfDamageFact::Kind::KeyLost;
            why.from = seconds(*it);
            damage.key_lost(std::move(why));
        }
        FfDamageFact why;
        why.kind = FfDamageFact::Kind::NoPicture;
        char text[64];
        snprintf(text, sizeof text, "from the packet at %.3f s on", seconds(*it));
        why.text = text;
        lost.add(n, why);
    }
    if (it != unanswered.begin()) {
        const int64_t last = *(it - 1);
        unanswered_keys.erase(unanswered_keys.begin(),
                              std::upper_bound(unanswered_keys.begin(), unanswered_keys.end(), last));
    }
    unanswered.erase(unanswered.begin(), it);
}

void FfVideoPlacement::not_coming(int64_t ts) {
    for (std::vector<int64_t> *v : {&unanswered, &unanswered_keys}) {
        const auto at = std::lower_bound(v->begin(), v->end(), ts);
        if (at != v->end() && *at == ts) v->erase(at);
    }
}

// A recording whose signal was lost, recordings joined, a lower rate. The packet's
// reordering delay moves the gap to presentation.
void FfVideoPlacement::note_timestamp_gap(const AVPacket *pkt, int64_t from, int64_t to, bool pictures_lost,
                                          int64_t next_out, int64_t end_frame, FfVideoTimeLine &line,
                                          FfDamageFact why) {
    const int64_t delay = pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts > pkt->dts
                              ? ts_sat_sub(pkt->pts, pkt->dts)
                              : 0;
    const int64_t first = std::max(frame_of_ts(ts_sat_add(from, delay)), next_out);
    int64_t end = frame_of_ts(ts_sat_add(to, delay));
    if (end_frame >= 0) end = std::min(end, ts_sat_add(end_frame, 1));
    if (!pictures_lost) {
        line.add_gap_frames(first, end);
        return;
    }
    if (why.kind == FfDamageFact::Kind::None) {
        why.kind = FfDamageFact::Kind::TimestampGap;
        why.byte = pkt->pos;
    }
    if (why.kind == FfDamageFact::Kind::TimestampGap) {
        why.from = seconds(from);
        why.to = seconds(to);
    }
    if (first < end) lost.add(first, end, why);
}

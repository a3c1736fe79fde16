#include "pipeline/probe/ff_ogg_repeats.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_io_restore.h"
#include "pipeline/probe/ff_time_line.h"

namespace {

// The packets of one stream in lacing order from those starting on the page at `before_pos`:
// whether one of `before_size` bytes starting there is followed by `empty` empty packets, then
// by one of `after_size` bytes starting on the page at `after_pos`, no page of the stream
// lost among them (ff_ogg_pages.h; with no clock, none skipped: `*skipped` says whether one
// was).
bool walk_pages(AVIOContext *pb, const FfOggClock *clock, int64_t before_pos, int64_t before_size, int64_t after_pos,
                int64_t after_size, int64_t empty, bool *skipped) {
    FfOggStreamPages pages(pb, before_pos, clock);
    const auto fail = [&] {
        *skipped = pages.skipped();
        return false;
    };
    bool matched = false;  // the last packet with bytes is the one before the step
    int64_t run = 0;       // empty packets since
    for (bool found = false; !found;) {
        if (!pages.next() || pages.cut() || pages.lost()) return fail();
        // Past the page the packet after the step starts on, with no packet of it going on.
        if (pages.page().pos > after_pos &&
            (!pages.carried() || pages.carried_start() > after_pos || pages.carried_start() < 0))
            return fail();
        for (int i = 0; i < pages.packets() && !found; ++i) {
            const FfOggPacket &k = pages.packet(i);
            if (k.size == 0) {
                ++run;
                continue;
            }
            found = matched && run == empty && k.start == after_pos && k.size == after_size;
            if (found) break;
            if (k.start > after_pos) return fail();
            matched = k.start == before_pos && k.size == before_size;
            run = 0;
        }
    }
    // A skip of the sequence numbers before it, timed by the pages after.
    while (pages.open())
        if (!pages.next()) return fail();
    return !pages.cut() && !pages.lost();
}

// The packets of one stream in lacing order from those starting on the page at `before_pos`
// to the file's end (`file_size`): whether one of `before_size` bytes starting there is
// followed by `empty` empty packets alone, the stream's pages whole, none lost, the last of
// them marked so, and nothing but whole pages after.
bool walk_to_end(AVIOContext *pb, const FfOggClock &clock, int64_t file_size, int64_t before_pos,
                 int64_t before_size, int64_t empty) {
    FfOggStreamPages pages(pb, before_pos, &clock, file_size);
    bool matched = false, last_page = false;
    int64_t run = 0;
    for (;;) {
        // A page cut short, or bytes that are no page, end the pages before the file's end.
        if (!pages.next()) break;
        if (last_page || pages.cut() || pages.lost()) return false;
        last_page = pages.page().last();
        for (int i = 0; i < pages.packets(); ++i) {
            const FfOggPacket &k = pages.packet(i);
            if (k.size == 0) {
                ++run;
                continue;
            }
            matched = k.start == before_pos && k.size == before_size;
            run = 0;
        }
    }
    return pages.at_end() && !pages.open() && matched && run == empty && !pages.goes_on() && last_page;
}

}  // namespace

bool ff_ogg_empty_packets_between(AVFormatContext *ctx, const FfOggClock &clock, int64_t before_pos,
                                  int64_t before_size, int64_t after_pos, int64_t after_size, int64_t empty) {
    if (!ctx || !ctx->pb || !(ctx->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (before_pos < 0 || after_pos < before_pos || before_size <= 0 || after_size <= 0 || empty <= 0) return false;
    const FfIoRestore restore(ctx->pb);
    if (!restore.ok()) return false;
    // The sequence numbers alone first; where they skip, the frames are counted.
    bool skipped = false;
    return walk_pages(ctx->pb, nullptr, before_pos, before_size, after_pos, after_size, empty, &skipped) ||
           (skipped && clock.known() &&
            walk_pages(ctx->pb, &clock, before_pos, before_size, after_pos, after_size, empty, &skipped));
}

bool ff_ogg_empty_packets_to_end(AVFormatContext *ctx, const FfOggClock &clock, int64_t before_pos,
                                 int64_t before_size, int64_t empty) {
    if (!ctx || !ctx->pb || !(ctx->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (before_pos < 0 || before_size <= 0 || empty <= 0) return false;
    const int64_t file_size = avio_size(ctx->pb);
    if (file_size <= before_pos) return false;
    const FfIoRestore restore(ctx->pb);
    return restore.ok() && walk_to_end(ctx->pb, clock, file_size, before_pos, before_size, empty);
}

void FfOggRepeats::open(const AVFormatContext *ctx, int stream_index) {
    have_last_ = false;
    clock_ = FfOggClock::of(ctx, stream_index);
    active_ = ctx && ctx->iformat && ctx->iformat->name && strcmp(ctx->iformat->name, "ogg") == 0 && ctx->pb &&
              stream_index >= 0 && unsigned(stream_index) < ctx->nb_streams &&
              ctx->streams[stream_index]->codecpar->codec_id == AV_CODEC_ID_THEORA;
}

void FfOggRepeats::note(const AVPacket *pkt) {
    if (!active_) return;
    have_last_ = pkt->pos >= 0 && pkt->dts != AV_NOPTS_VALUE && pkt->size > 0;
    last_pos_ = pkt->pos;
    last_size_ = pkt->size;
    last_dts_ = pkt->dts;
    last_duration_ = pkt->duration;
}

bool FfOggRepeats::repeats_before(AVFormatContext *ctx, const AVPacket *pkt) {
    if (!active_) return false;
    bool repeats = false;
    if (have_last_ && last_duration_ > 0 && pkt->pos >= 0 && pkt->dts != AV_NOPTS_VALUE && pkt->size > 0) {
        const int64_t ahead = ts_sat_sub(pkt->dts, ts_sat_add(last_dts_, last_duration_));
        if (ahead > 0 && ahead % last_duration_ == 0)
            repeats = ff_ogg_empty_packets_between(ctx, clock_, last_pos_, last_size_, pkt->pos, pkt->size,
                                                   ahead / last_duration_);
    }
    note(pkt);
    return repeats;
}

bool FfOggRepeats::repeats_to(AVFormatContext *ctx, int64_t end) const {
    if (!active_ || !have_last_ || last_duration_ <= 0 || end == AV_NOPTS_VALUE) return false;
    const int64_t ahead = ts_sat_sub(end, ts_sat_add(last_dts_, last_duration_));
    return ahead > 0 && ahead % last_duration_ == 0 &&
           ff_ogg_empty_packets_to_end(ctx, clock_, last_pos_, last_size_, ahead / last_duration_);
}

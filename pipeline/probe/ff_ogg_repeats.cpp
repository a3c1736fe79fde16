#include "pipeline/probe/ff_ogg_repeats.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "pipeline/probe/ff_time_line.h"

namespace {

// Pages read for one step at most (those of the other streams between included): past them
// the step is not taken for a repeat.
constexpr int kMaxPages = 4096;
constexpr int kPageHeaderBytes = 27;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kLast = 0x04;  // the stream's last page

struct Page {
    uint8_t flags = 0;
    uint32_t serial = 0, sequence = 0;
    int segments = 0;
    uint8_t lacing[255] = {};
    int64_t size = 0;  // header, lacing table and body
};

bool read_page(AVIOContext *pb, int64_t pos, Page *p) {
    if (avio_seek(pb, pos, SEEK_SET) != pos) return false;
    uint8_t head[kPageHeaderBytes];
    if (avio_read(pb, head, kPageHeaderBytes) != kPageHeaderBytes) return false;
    if (memcmp(head, "OggS", 4) != 0 || head[4] != 0) return false;
    p->flags = head[5];
    p->serial = AV_RL32(head + 14);
    p->sequence = AV_RL32(head + 18);
    p->segments = head[26];
    if (p->segments > 0 && avio_read(pb, p->lacing, p->segments) != p->segments) return false;
    p->size = kPageHeaderBytes + p->segments;
    for (int i = 0; i < p->segments; ++i) p->size += p->lacing[i];
    return true;
}

// The packets of one stream in lacing order from those starting on the page at `before_pos`:
// whether one of `before_size` bytes starting there is followed by `empty` empty packets, then
// by one of `after_size` bytes starting on the page at `after_pos`.
bool walk_pages(AVIOContext *pb, int64_t before_pos, int64_t before_size, int64_t after_pos, int64_t after_size,
                int64_t empty) {
    Page page;
    uint32_t serial = 0, sequence = 0;
    bool in_packet = false;        // a packet goes on from the page before
    int64_t start = -1, size = 0;  // its first page (-1: before the first page read) and its bytes so far
    bool matched = false;          // the last packet with bytes is the one before the step
    int64_t run = 0;               // empty packets since
    int64_t pos = before_pos;
    for (int n = 0; n < kMaxPages; ++n, pos += page.size) {
        if (!read_page(pb, pos, &page)) return false;
        if (n == 0) {
            serial = page.serial;
            // Its first packet went on from a page before it: not one starting there.
            in_packet = page.flags & kContinued;
        } else {
            if (page.serial != serial) continue;
            // A page of the stream missing, or a packet cut.
            if (page.sequence != sequence + 1 || bool(page.flags & kContinued) != in_packet) return false;
        }
        sequence = page.sequence;
        // Past the page the packet after the step starts on, with no packet of it going on.
        if (pos > after_pos && (!in_packet || start > after_pos || start < 0)) return false;
        for (int i = 0; i < page.segments; ++i) {
            if (!in_packet) {
                in_packet = true;
                start = pos;
                size = 0;
            }
            size += page.lacing[i];
            if (page.lacing[i] == 255) continue;
            in_packet = false;
            if (size == 0) {
                ++run;
                continue;
            }
            if (matched && run == empty && start == after_pos && size == after_size) return true;
            if (start > after_pos) return false;
            matched = start == before_pos && size == before_size;
            run = 0;
        }
    }
    return false;
}

// The packets of one stream in lacing order from those starting on the page at `before_pos`
// to the file's end (`file_size`): whether one of `before_size` bytes starting there is
// followed by `empty` empty packets alone, the stream's pages whole, in sequence, the last
// of them marked so, and nothing but whole pages after.
bool walk_to_end(AVIOContext *pb, int64_t file_size, int64_t before_pos, int64_t before_size, int64_t empty) {
    Page page;
    uint32_t serial = 0, sequence = 0;
    bool in_packet = false, last_page = false;
    int64_t start = -1, size = 0;
    bool matched = false;
    int64_t run = 0;
    int64_t pos = before_pos;
    for (int n = 0; n < kMaxPages; ++n, pos += page.size) {
        if (pos == file_size) return matched && run == empty && !in_packet && last_page;
        // A page cut short, or bytes that are no page.
        if (!read_page(pb, pos, &page) || page.size > file_size - pos) return false;
        if (n == 0) {
            serial = page.serial;
            in_packet = page.flags & kContinued;
        } else {
            if (page.serial != serial) continue;
            if (last_page || page.sequence != sequence + 1 || bool(page.flags & kContinued) != in_packet) return false;
        }
        sequence = page.sequence;
        last_page = page.flags & kLast;
        for (int i = 0; i < page.segments; ++i) {
            if (!in_packet) {
                in_packet = true;
                start = pos;
                size = 0;
            }
            size += page.lacing[i];
            if (page.lacing[i] == 255) continue;
            in_packet = false;
            if (size == 0) {
                ++run;
                continue;
            }
            matched = start == before_pos && size == before_size;
            run = 0;
        }
    }
    return false;
}

// Runs `walk` with `ctx`'s I/O context put back where it stood after.
template <class Walk>
bool read_beside(AVFormatContext *ctx, Walk walk) {
    AVIOContext *pb = ctx->pb;
    const int64_t here = avio_tell(pb);
    if (here < 0) return false;
    const int eof = pb->eof_reached, error = pb->error;
    const bool found = walk(pb);
    avio_seek(pb, here, SEEK_SET);
    pb->eof_reached = eof;
    pb->error = error;
    return found;
}

}  // namespace

bool ff_ogg_empty_packets_between(AVFormatContext *ctx, int64_t before_pos, int64_t before_size, int64_t after_pos,
                                  int64_t after_size, int64_t empty) {
    if (!ctx || !ctx->pb || !(ctx->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (before_pos < 0 || after_pos < before_pos || before_size <= 0 || after_size <= 0 || empty <= 0) return false;
    return read_beside(
        ctx, [&](AVIOContext *pb) { return walk_pages(pb, before_pos, before_size, after_pos, after_size, empty); });
}

bool ff_ogg_empty_packets_to_end(AVFormatContext *ctx, int64_t before_pos, int64_t before_size, int64_t empty) {
    if (!ctx || !ctx->pb || !(ctx->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (before_pos < 0 || before_size <= 0 || empty <= 0) return false;
    const int64_t file_size = avio_size(ctx->pb);
    if (file_size <= before_pos) return false;
    return read_beside(ctx,
                       [&](AVIOContext *pb) { return walk_to_end(pb, file_size, before_pos, before_size, empty); });
}

void FfOggRepeats::open(const AVFormatContext *ctx, int stream_index) {
    have_last_ = false;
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
            repeats =
                ff_ogg_empty_packets_between(ctx, last_pos_, last_size_, pkt->pos, pkt->size, ahead / last_duration_);
    }
    note(pkt);
    return repeats;
}

bool FfOggRepeats::repeats_to(AVFormatContext *ctx, int64_t end) const {
    if (!active_ || !have_last_ || last_duration_ <= 0 || end == AV_NOPTS_VALUE) return false;
    const int64_t ahead = ts_sat_sub(end, ts_sat_add(last_dts_, last_duration_));
    return ahead > 0 && ahead % last_duration_ == 0 &&
           ff_ogg_empty_packets_to_end(ctx, last_pos_, last_size_, ahead / last_duration_);
}

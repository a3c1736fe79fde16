#include "pipeline/probe/ff_ogg_page_gaps.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace {

// Pages read for one step at most (those of the other streams between included).
constexpr int kMaxPages = 4096;
constexpr int kPageHeaderBytes = 27;

struct Page {
    uint32_t serial = 0, sequence = 0;
    int64_t size = 0;  // header, lacing table and body
};

bool read_page(AVIOContext *pb, int64_t pos, Page *p) {
    if (avio_seek(pb, pos, SEEK_SET) != pos) return false;
    uint8_t head[kPageHeaderBytes + 255];
    if (avio_read(pb, head, kPageHeaderBytes) != kPageHeaderBytes) return false;
    if (memcmp(head, "OggS", 4) != 0 || head[4] != 0) return false;
    p->serial = AV_RL32(head + 14);
    p->sequence = AV_RL32(head + 18);
    const int segments = head[26];
    if (segments > 0 && avio_read(pb, head + kPageHeaderBytes, segments) != segments) return false;
    p->size = kPageHeaderBytes + segments;
    for (int i = 0; i < segments; ++i) p->size += head[kPageHeaderBytes + i];
    return true;
}

// 1: pages missing, 0: none, -1: the pages do not read.
int walk(AVIOContext *pb, int64_t before_pos, int64_t after_pos) {
    Page first, last;
    if (!read_page(pb, before_pos, &first) || !read_page(pb, after_pos, &last) || last.serial != first.serial)
        return -1;
    // The next page of the stream (the common case: no page of it between).
    if (last.sequence == first.sequence + 1) return 0;
    if (last.sequence <= first.sequence) return 1;
    uint32_t sequence = first.sequence;
    Page page = first;
    int64_t pos = before_pos;
    for (int n = 0; n < kMaxPages; ++n) {
        pos += page.size;
        if (pos == after_pos) return last.sequence == sequence + 1 ? 0 : 1;
        if (pos > after_pos || !read_page(pb, pos, &page)) return -1;
        if (page.serial != first.serial) continue;
        if (page.sequence != sequence + 1) return 1;
        sequence = page.sequence;
    }
    return -1;
}

}  // namespace

bool ff_ogg_pages_missing_between(AVFormatContext *ctx, int64_t before_pos, int64_t after_pos) {
    if (!ctx || !ctx->pb || !(ctx->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (before_pos < 0 || after_pos <= before_pos) return false;
    AVIOContext *pb = ctx->pb;
    const int64_t here = avio_tell(pb);
    if (here < 0) return false;
    const int eof = pb->eof_reached, error = pb->error;
    const int missing = walk(pb, before_pos, after_pos);
    avio_seek(pb, here, SEEK_SET);
    pb->eof_reached = eof;
    pb->error = error;
    return missing > 0;
}

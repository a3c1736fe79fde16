#include "pipeline/probe/ff_ogg_page_gaps.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_io_restore.h"
#include "pipeline/probe/ff_ogg_pages.h"

namespace {

// The stream's pages from the one at `before_pos` to the one at `after_pos`, and on to the
// first that times a skip before it: 1 pages missing (with no clock, any skip), 0 none, -1 the
// pages do not read.
int walk(AVIOContext *pb, const FfOggClock *clock, int64_t before_pos, int64_t after_pos) {
    FfOggStreamPages pages(pb, before_pos, clock);
    do {
        if (!pages.next() || pages.page().pos > after_pos) return -1;
    } while (pages.page().pos < after_pos);
    if (!clock) return pages.skipped() ? 1 : 0;
    while (pages.open())
        if (!pages.next()) return 1;
    return pages.lost() || pages.cut() ? 1 : 0;
}

}  // namespace

bool ff_ogg_pages_missing_between(AVFormatContext *ctx, const FfOggClock &clock, int64_t before_pos,
                                  int64_t after_pos) {
    if (!ctx || !ctx->pb || !(ctx->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (before_pos < 0 || after_pos <= before_pos) return false;
    AVIOContext *pb = ctx->pb;
    const FfIoRestore restore(pb);
    if (!restore.ok()) return false;
    // The next page of the stream (the common case: no page of it between).
    FfOggPage first, last;
    if (!ff_ogg_read_page(pb, before_pos, &first) || !ff_ogg_read_page(pb, after_pos, &last) ||
        last.serial != first.serial)
        return false;
    if (last.sequence == first.sequence + 1) return false;
    // The sequence numbers alone first; where they skip, the frames (a VP8 packet's first
    // byte read for each) are set against the granule positions.
    if (walk(pb, nullptr, before_pos, after_pos) <= 0) return false;
    return !clock.known() || walk(pb, &clock, before_pos, after_pos) > 0;
}

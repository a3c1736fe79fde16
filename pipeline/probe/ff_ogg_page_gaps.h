#pragma once
// Pages missing from an Ogg stream. FFmpeg's Ogg demuxer reads on over a page cut out of the
// file (its checksums intact) with no sign, and times the first packet after it by the page
// before, as after a page whose checksum fails. So where a stream's packets move to another
// page, the stream's pages from the one before are read (their headers; where the sequence
// numbers skip, a VP8 packet's first byte too): a sequence number that steps past the next
// one, with frames or data missing there (ff_ogg_pages.h), tells pages lost between. Where
// every page is there, numbered otherwise, nothing is lost.
//
// The pages are read through the input's own I/O context, which is put back where it stood.
#include <cstdint>

struct AVFormatContext;
class FfOggClock;

// Whether pages of the stream whose page starts at `before_pos` are missing between it and the
// page at `after_pos` (a later page of the same stream), its frames counted by `clock`. False
// when the pages there do not read as pages (nothing is known).
bool ff_ogg_pages_missing_between(AVFormatContext *ctx, const FfOggClock &clock, int64_t before_pos,
                                  int64_t after_pos);

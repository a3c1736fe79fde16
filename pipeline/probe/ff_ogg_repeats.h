#pragma once
// Frames a Theora stream in Ogg repeats by design. Its encoder writes a frame that repeats the
// one before as a packet of no bytes; FFmpeg's Ogg demuxer counts that packet in the times of
// the packets after it, but its parser gives nothing for it, so the stream's timestamps step
// over it as over a picture lost. A page lost or cut out of the file steps them too. What
// tells them apart is in the file: the lacing table of each page lists the sizes of the
// packets it holds. So the pages from the one the packet before a step starts on to the one
// the packet after it starts on are read (their headers alone, ff_ogg_pages.h): the step is a
// repeat when no page of the stream is lost there and the packets between the two are empty,
// as many as the frames stepped over. So too at the end: the stream's last page gives the
// time it ends at, past its last packet by the empty packets after that one, which the file
// ends with.
//
// The pages are read through the input's own I/O context, which is put back where it stood:
// the demuxer reads on as if nothing had been read.
#include <cstdint>

#include "pipeline/probe/ff_ogg_pages.h"

extern "C" {
#include <libavutil/avutil.h>
}

struct AVFormatContext;
struct AVPacket;

class FfOggRepeats {
public:
    // Follows the stream `stream_index` of `ctx`: checked only when it is Theora in Ogg.
    void open(const AVFormatContext *ctx, int stream_index);
    bool active() const { return active_; }
    // Whether the step of the times before `pkt` (read after the packet noted last, its times
    // FFmpeg's own) is made of empty packets of the file; `pkt` is noted.
    bool repeats_before(AVFormatContext *ctx, const AVPacket *pkt);
    // The packet is noted, nothing checked (the one the next check goes from).
    void note(const AVPacket *pkt);
    // A seek: no packet is known before the next one.
    void forget() { have_last_ = false; }
    // At the stream's end: whether the step from the end of the packet noted last to the
    // stream's own end `end` (the time its last page gives, in its time base) is made of
    // empty packets, those the file ends with; and that packet's decoding time (FFmpeg's own).
    bool repeats_to(AVFormatContext *ctx, int64_t end) const;
    int64_t last_dts() const { return have_last_ ? last_dts_ : AV_NOPTS_VALUE; }

private:
    FfOggClock clock_;
    bool active_ = false;
    bool have_last_ = false;
    int64_t last_pos_ = -1, last_size_ = 0, last_dts_ = 0, last_duration_ = 0;
};

// Whether the packets an Ogg file holds between a packet starting on the page at `before_pos`
// (`before_size` bytes) and the next one given (on the page at `after_pos`, `after_size`
// bytes) are `empty` packets of no bytes, on pages of one stream, none lost (its frames
// counted by `clock`). Reads through `ctx`'s I/O context and puts it back where it stood.
bool ff_ogg_empty_packets_between(AVFormatContext *ctx, const FfOggClock &clock, int64_t before_pos,
                                  int64_t before_size, int64_t after_pos, int64_t after_size, int64_t empty);

// Whether the packets an Ogg file holds after a packet starting on the page at `before_pos`
// (`before_size` bytes) are `empty` packets of no bytes and no more, on whole pages of one
// stream, none lost, up to the one marked its last, whole pages alone after them to the
// file's end (a file cut before the stream's last page, or within a page, ends otherwise).
// Reads through `ctx`'s I/O context and puts it back where it stood.
bool ff_ogg_empty_packets_to_end(AVFormatContext *ctx, const FfOggClock &clock, int64_t before_pos,
                                 int64_t before_size, int64_t empty);

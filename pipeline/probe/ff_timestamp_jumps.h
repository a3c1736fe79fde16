#pragma once
// Timestamp jumps of formats that allow them (MPEG-TS and PS: a recorder's clock jump,
// recordings joined end to end), as the FFmpeg video source closes them up.
extern "C" {
#include <libavformat/avformat.h>
}

struct FfTimestampJumps {
    uint32_t count = 0;    // jumps closed up
    double largest = 0;    // seconds of the largest, negative for a jump back
    double shortened = 0;  // seconds their closing takes out of the stream's span
};

// Jumps of more than 10 s between consecutive packets of the stream, which the source
// closes up (the packet after a jump follows the one before it). None for other formats,
// or when the stream's length (seconds, from its first timestamp) fits what its bytes
// hold. Reads the stream's packets from its start when it does not; the input is left at
// the stream's start.
FfTimestampJumps ff_timestamp_jumps_closed(AVFormatContext *ctx, AVStream *st, double length);

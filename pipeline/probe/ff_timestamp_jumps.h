#pragma once
// The time line of a format whose timestamps may jump (MPEG-TS and PS), as the FFmpeg
// source follows it (pipeline/probe/ff_time_line.h): what it closes up, and how it changes
// the stream's span.
extern "C" {
#include <libavformat/avformat.h>
}

struct FfTimestampJumps {
    uint32_t count = 0;    // jumps closed up (over 10 s either way)
    double largest = 0;    // seconds of the largest, negative for a jump back
    uint32_t steps_back = 0;        // steps back under 10 s closed up
    double largest_step_back = 0;   // seconds of the largest
    uint32_t gaps_closed = 0;       // gaps past the bound of what the file holds, closed up
    double gaps_closed_seconds = 0;  // their time in all
    double length = 0;     // seconds from the stream's start to its last picture's end, on the line
    // Whether anything was closed up.
    bool any() const { return count > 0 || steps_back > 0 || gaps_closed > 0; }
};

// Reads the stream's packets from its start, each placed on the time line at `rate` frames
// a second, and gives what the line closed up and the length it gives the stream. Nothing
// for other formats, nor when nothing was closed up. The input is left at the stream's start.
FfTimestampJumps ff_timestamp_jumps_closed(AVFormatContext *ctx, AVStream *st, AVRational rate);

#pragma once
// Frame numbers as the preview shows them and reads them back: hours, minutes, seconds
// and frames at a float rate, hours, minutes, seconds and milliseconds, and the timecode
// of a frame with a start timecode and the drop-frame rule; and the typed position of the
// time entry (absolute or relative). No Qt here: snapshot names use the same fields.
#include <cstdint>
#include <optional>
#include <string>

#include "media/video_frame.h"

// The four numbers of a time text, hours first; the last one counts frames or milliseconds.
struct PvwTimeFields {
    uint64_t hours = 0, minutes = 0, seconds = 0, last = 0;
    bool operator==(const PvwTimeFields &) const = default;
};

// A rate with a zero term counts as 25/1.
ZRational pvw_usable_rate(ZRational rate);
// The rate as a 32-bit float, as the time display keeps it.
float pvw_rate_float(ZRational rate);
// Frames in one second: the rate rounded half away from zero (30 at 30000/1001).
int32_t pvw_one_second_frames(ZRational rate);

// HH:MM:SS:FF at a float rate (all zero for a rate of 0 or below).
PvwTimeFields pvw_time_hmsf(uint32_t n, float rate);
// HH:MM:SS.Mill at a float rate; 1000 ms carry into the seconds.
PvwTimeFields pvw_time_hms_mill(uint32_t n, float rate);
// The timecode label of frame n with the source's start timecode (frames) and the
// drop-frame rule.
PvwTimeFields pvw_time_timecode(uint32_t n, ZRational rate, uint32_t start_tc, bool drop_frame);

// "%d" padded with zeros to `width` digits (longer numbers are not cut).
std::string pvw_pad(uint64_t v, int width);
// The four fields joined by `sep` (the last padded to `last_width` digits), or, with
// `dot_before_last`, the last one after a "." ("HH:MM:SS.mmm").
std::string pvw_time_text(const PvwTimeFields &f, const std::string &sep, int last_width = 2,
                          bool dot_before_last = false);

// What the time entry read: a frame number, or an offset in frames.
struct PvwTimeEntry {
    bool is_offset = false;
    int64_t value = 0;  // the frame, or the signed offset
};
// Reads a typed position. A "+" or "-" anywhere makes it an offset (positive when a "+"
// is there); the signs are removed first. The fields split at ":", ";", "." and "," are
// frames, seconds, minutes and hours from the end, counted at the rate's whole frames per
// second with the drop-frame rule. Nothing for an empty text, a field that is not a whole
// number, or a value above 4294967295. `cleaned` receives the text without its signs.
std::optional<PvwTimeEntry> pvw_parse_time_entry(const std::string &text, ZRational rate, bool drop_frame,
                                                 std::string *cleaned = nullptr);

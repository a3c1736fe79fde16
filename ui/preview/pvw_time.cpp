#include "ui/preview/pvw_time.h"

#include <cmath>

#include "engine/process_timecode.h"
#include "engine/timecode_text.h"

namespace {

int64_t round_half_away_f(float v) { return int64_t(std::round(v)); }

}  // namespace

ZRational pvw_usable_rate(ZRational rate) {
    if (rate.num == 0 || rate.den == 0) return ZRational{25, 1};
    return rate;
}

float pvw_rate_float(ZRational rate) {
    rate = pvw_usable_rate(rate);
    return float(double(rate.num) / double(rate.den));
}

int32_t pvw_one_second_frames(ZRational rate) {
    rate = pvw_usable_rate(rate);
    const double v = std::round(double(rate.num) / double(rate.den));
    return v > 2147483647.0 ? 2147483647 : v < -2147483648.0 ? -2147483647 - 1 : int32_t(v);
}

PvwTimeFields pvw_time_hmsf(uint32_t n, float rate) {
    PvwTimeFields f;
    if (!(rate > 0)) return f;
    const int64_t per_hour = round_half_away_f(rate * 60.0f * 60.0f);
    const int64_t per_minute = round_half_away_f(rate * 60.0f);
    const int64_t per_second = round_half_away_f(rate);
    if (per_hour <= 0 || per_minute <= 0 || per_second <= 0) return f;
    uint64_t rest = n;
    f.hours = rest / uint64_t(per_hour);
    rest %= uint64_t(per_hour);
    f.minutes = rest / uint64_t(per_minute);
    rest %= uint64_t(per_minute);
    f.seconds = rest / uint64_t(per_second);
    f.last = rest % uint64_t(per_second);
    return f;
}

PvwTimeFields pvw_time_hms_mill(uint32_t n, float rate) {
    PvwTimeFields f;
    if (!(rate > 0)) return f;
    const float t = float(n) / rate;
    uint64_t s = uint64_t(std::floor(t));
    uint64_t ms = uint64_t(std::round((t - float(s)) * 1000.0f));
    if (ms >= 1000) {
        s += ms / 1000;
        ms %= 1000;
    }
    f.hours = s / 3600;
    f.minutes = (s % 3600) / 60;
    f.seconds = s % 60;
    f.last = ms;
    return f;
}

PvwTimeFields pvw_time_timecode(uint32_t n, ZRational rate, uint32_t start_tc, bool drop_frame) {
    const TimecodeLabel l = timecode_label_of_frame(uint64_t(n) + start_tc, pvw_usable_rate(rate), drop_frame);
    return PvwTimeFields{l.hours, l.minutes, l.seconds, l.frames};
}

std::string pvw_pad(uint64_t v, int width) {
    std::string s = std::to_string(v);
    if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
    return s;
}

std::string pvw_time_text(const PvwTimeFields &f, const std::string &sep, int last_width, bool dot_before_last) {
    return pvw_pad(f.hours, 2) + sep + pvw_pad(f.minutes, 2) + sep + pvw_pad(f.seconds, 2) +
           (dot_before_last ? std::string(".") : sep) + pvw_pad(f.last, last_width);
}

std::optional<PvwTimeEntry> pvw_parse_time_entry(const std::string &text, ZRational rate, bool drop_frame,
                                                 std::string *cleaned) {
    bool plus = false, minus = false;
    std::string t;
    for (char c : text) {
        if (c == '+')
            plus = true;
        else if (c == '-')
            minus = true;
        else
            t += c;
    }
    if (cleaned) *cleaned = t;
    TimecodeTextValue v;
    if (t.empty() || !parse_timecode_text(t, &v)) return std::nullopt;
    rate = pvw_usable_rate(rate);
    const uint64_t R = timecode_label_rate(rate);
    const uint64_t D = drop_frame ? timecode_drop_count(rate) : 0;
    const uint64_t secs = uint64_t(v.hours) * 3600 + uint64_t(v.minutes) * 60 + v.seconds;
    uint64_t frames = 0;
    if (__builtin_mul_overflow(R, secs, &frames) || __builtin_add_overflow(frames, uint64_t(v.frames), &frames))
        return std::nullopt;
    const uint64_t T = uint64_t(v.hours) * 60 + v.minutes;
    const uint64_t dropped = D * (T - T / 10);  // at most a tenth of the frames counted
    frames = frames > dropped ? frames - dropped : 0;
    if (frames > 0xFFFFFFFFull) return std::nullopt;
    PvwTimeEntry e;
    e.is_offset = plus || minus;
    e.value = int64_t(frames);
    if (e.is_offset && !plus) e.value = -e.value;
    return e;
}

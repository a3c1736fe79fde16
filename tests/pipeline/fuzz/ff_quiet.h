#pragma once
// FFmpeg's own log, silenced in the fuzz targets that reach it: its decoders print a line
// for most broken inputs (1.6 M lines in ten minutes of ff_intra_decode), which costs time
// and buries what the fuzzer reports. The probe's later level changes leave the callback.
#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

namespace fuzz_target {

inline void silence_ffmpeg_log() {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback([](void *, int, const char *, va_list) {});
}

}  // namespace fuzz_target

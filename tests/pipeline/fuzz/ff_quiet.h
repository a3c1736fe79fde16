#pragma once
// FFmpeg's own log, silenced in the fuzz targets that reach it: its decoders print a line
// for most broken inputs (1.6 M lines in ten minutes of ff_intra_decode), which costs time
// and buries what the fuzzer reports. The lines still pass through the FFmpeg video source's
// callback, which notes the damage they tell of (its fast road's sign), into a silent sink;
// the probe's later level changes leave the sink.
#include <cstdarg>
#include <cstddef>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "pipeline/source/ff_video_decode.h"

namespace fuzz_target {

inline void silence_ffmpeg_log() {
    av_log_set_level(AV_LOG_QUIET);
    ff_set_log_sink([](void *, int, const char *, va_list) {});
}

// Set before each run of a target that reaches FFmpeg: its blocks capped at max_alloc bytes
// (it sizes some from header values before reading what they describe), so that a run
// stays in the fuzzer's time, and its log silenced. Each run sets its own target's cap, as
// the replay test runs several targets in one process.
inline void quiet_ffmpeg(size_t max_alloc) {
    av_max_alloc(max_alloc);
    silence_ffmpeg_log();
}

}  // namespace fuzz_target

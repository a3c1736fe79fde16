#pragma once
// FFmpeg's text for one of its error codes ("Invalid data found when processing input"),
// for diagnostics that would otherwise show the bare number.
#include <string>

extern "C" {
#include <libavutil/error.h>
}

inline std::string ff_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE + 64] = {};
    if (av_strerror(code, text, sizeof text) < 0 && text[0] == 0) return "error " + std::to_string(code);
    return text;
}

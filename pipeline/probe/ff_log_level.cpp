/*
 * Sets FFmpeg's process-wide log level from the debug switch.
 */
#include "pipeline/probe/ff_log_level.h"

extern "C" {
#include <libavutil/log.h>
}

#include "platform/core/log.h"

// The switch is read only at the call; later changes need another.
void ff_log_level_follow_debug() { av_log_set_level(zlog_debug_enabled() ? AV_LOG_WARNING : AV_LOG_QUIET); }

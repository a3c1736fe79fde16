#pragma once
// FFmpeg's own log lines ("[h264 @ 0x...] Invalid NAL unit size") are diagnostics, not
// lines for users: printed only when ZELQA_DEBUG is set, as our own debug lines are.
void ff_log_level_follow_debug();

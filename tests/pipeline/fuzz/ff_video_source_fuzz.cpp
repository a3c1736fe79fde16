// libFuzzer target for the FFmpeg video source (see ff_video_source_target.h). Built only by
// scripts/fuzz.sh (clang).
#include "ff_video_source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_target::run_ff_video_source(data, size)) __builtin_trap();
    return 0;
}

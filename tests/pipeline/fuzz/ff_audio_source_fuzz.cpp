// libFuzzer target for the FFmpeg audio source (see ff_audio_source_target.h). Built only by
// scripts/fuzz.sh (clang).
#include "ff_audio_source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_ff_audio_source(data, size);
    return 0;
}

// libFuzzer target for the WAV audio source (see wav_source_target.h). Built only by
// scripts/fuzz.sh (clang).
#include "wav_source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_wav_source(data, size);
    return 0;
}

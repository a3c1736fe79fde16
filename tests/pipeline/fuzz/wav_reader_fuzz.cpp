// libFuzzer target for the WAV and RF64 reader (see wav_reader_target.h). Built only by
// scripts/fuzz.sh (clang).
#include "wav_reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_wav_reader(data, size);
    return 0;
}

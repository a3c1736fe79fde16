// libFuzzer target for the MOV PCM audio source (see mov_pcm_source_target.h). Built only
// by scripts/fuzz.sh (clang).
#include "mov_pcm_source_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_mov_pcm_source(data, size);
    return 0;
}

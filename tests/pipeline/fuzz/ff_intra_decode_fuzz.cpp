// libFuzzer target for FFmpeg's decoding of MOV samples (see ff_intra_decode_target.h).
// Built only by scripts/fuzz.sh (clang).
#include "ff_intra_decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_ff_intra_decode(data, size);
    return 0;
}

// libFuzzer target for the MOV frame demuxer (see mov_demuxer_target.h). Built only by
// scripts/fuzz.sh (clang).
#include "mov_demuxer_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_mov_demuxer(data, size);
    return 0;
}

// libFuzzer target for the reader of the open check's record (see
// media_info_record_target.h). Built only by scripts/fuzz.sh (clang).
#include "media_info_record_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_target::run_media_info_record(data, size)) __builtin_trap();
    return 0;
}

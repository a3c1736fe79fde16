// libFuzzer target for the image-sequence name parser (see image_seq_name_target.h). Built
// only by scripts/fuzz.sh (clang).
#include "image_seq_name_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_target::run_image_seq_name(data, size)) __builtin_trap();
    return 0;
}

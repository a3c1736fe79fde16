// libFuzzer target for the PNG, JPEG and TIFF decode nodes (see image_decode_target.h).
// Built only by scripts/fuzz.sh (clang).
#include "image_decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_image_decode(data, size);
    return 0;
}

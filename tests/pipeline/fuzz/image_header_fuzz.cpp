// libFuzzer target for the PNG, JPEG and TIFF header readers (see image_header_target.h).
// Built only by scripts/fuzz.sh (clang).
#include "image_header_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_image_header(data, size);
    return 0;
}

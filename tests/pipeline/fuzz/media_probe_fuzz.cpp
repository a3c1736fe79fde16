// libFuzzer target for the media probe (see media_probe_target.h). Built only by
// scripts/fuzz.sh (clang).
#include "media_probe_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_target::run_media_probe(data, size);
    return 0;
}

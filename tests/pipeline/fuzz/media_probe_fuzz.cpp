// libFuzzer target for the media probe (see media_probe_target.h). Built only by
// scripts/fuzz.sh (clang).
//
// FFmpeg's demuxers size some tables from header counts before reading them (a MOV of
// 3 KB asks for 675 MB, untouched, then fails): those blocks are FFmpeg's, not the
// probe's, so here they are capped under the fuzzer's memory limit.
extern "C" {
#include <libavutil/mem.h>
}

#include "media_probe_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool capped = [] {
        av_max_alloc(256u << 20);
        return true;
    }();
    (void)capped;
    fuzz_target::run_media_probe(data, size);
    return 0;
}

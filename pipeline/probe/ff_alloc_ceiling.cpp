/*
 * Puts the header's ceiling on FFmpeg's allocator for the whole process.
 */
#include "pipeline/probe/ff_alloc_ceiling.h"

extern "C" {
#include <libavutil/mem.h>
}

void ff_set_alloc_ceiling() { av_max_alloc(kFfMaxAlloc); }

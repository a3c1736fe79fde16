#pragma once
// The largest block FFmpeg may allocate at once in this program. FFmpeg sizes some blocks
// from a file's claims before it reads what they describe (an index entry of 24 bytes for
// every sample that a MOV's tables, compressed movie or edit lists claim), and no stop is
// heard while it builds them: the ceiling bounds what a file can make it build (11 M index
// entries, about a second), far above what real files need. Their largest blocks: the
// index of 24 hours of 48 kHz AAC (4.05 M packets, 97 MB) or of 10 hours at 60 fps
// (2.16 M frames, 52 MB), a plane of a decoded 8K ProRes 4444 frame (71 MB), an
// uncompressed 8K picture of up to 48 bits a pixel (212 MB).
#include <cstddef>

constexpr size_t kFfMaxAlloc = size_t(256) << 20;

// Sets the ceiling (av_max_alloc); called where the program starts, before FFmpeg runs.
void ff_set_alloc_ceiling();

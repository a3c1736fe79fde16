#pragma once
// The per-block encoders' set-up, shared by the encoder tiers: gather the block with the
// kernel table's gather, then encode its pixels at the quality's effort.
#include <cstdint>

#include "texenc/ops/dxtenc_ops.h"

namespace bc7entry {

// Refinement level and partition limit of qualities 1 (fast), 2 (normal) and 3 (slow).
inline constexpr uint32_t kLevel[3] = {0, 1, 4};
inline constexpr uint32_t kLimit[3] = {4, 16, 64};

using PixelEncoder = void (*)(void *, const uint8_t (*)[4], uint32_t, uint32_t);

template <PixelEncoder Encode, int Quality>
inline void gather_and_encode(uint8_t *out, const uint8_t *const *planes, const int64_t *strides,
                              const DxtEncOps &ops) {
    alignas(16) uint8_t px[16][4];
    ops.bc7_gather(&px[0][0], planes[0], planes[1], planes[2], planes[3], strides[0], strides[1], strides[2],
                   strides[3]);
    Encode(out, px, kLevel[Quality - 1], kLimit[Quality - 1]);
}

}  // namespace bc7entry

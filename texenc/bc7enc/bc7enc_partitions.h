#pragma once
// The two-subset partition estimate's candidate order and filter, shared by the encoder tiers.
#include <cstdint>

namespace bc7part {

// Order in which the estimator tries the two-subset partitions.
inline constexpr uint8_t kOrder[64] = {0,  13, 1,  2,  15, 14, 10, 16, 3,  23, 26, 6,  7,  21, 19, 29,
                                       8,  4,  9,  20, 5,  31, 22, 17, 18, 11, 12, 30, 24, 25, 28, 27,
                                       32, 33, 34, 45, 46, 51, 49, 50, 48, 38, 39, 37, 53, 52, 54, 36,
                                       57, 58, 55, 41, 40, 42, 43, 59, 44, 56, 47, 35, 60, 63, 62, 61};

// Bit y + 1 of mask p: partition p is worth trying when y was the best of the first 14 candidates.
inline constexpr uint32_t kFilter[35] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x106,      0x8A,       0xFFFFFFFF, 0xFFFFFFFF,
    0x10104,    0x8088,     0xFFFFFFFF, 0x14100,    0xC080,     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xC000,     0x414000,   0x1024000,  0xC006,     0xFFFFFFFF, 0x41400A,   0xFFFFFFFF, 0x1028006,  0x40000A,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x3C000,    0xFFFFFFFF, 0xFFFFFFFF, 0x900001E,  0x803C800};

}  // namespace bc7part

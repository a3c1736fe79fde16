#pragma once
// Source blocks for the BC7 encoder tests: random blocks of several kinds (solid-ish,
// two-colour, noise, gradients, exact two-subset layouts, alpha of every sort) and the
// blocks of a picture, with a digest of encoded bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "texenc/ops/bc7_format.h"

namespace bc7test {

using Pixels = std::array<std::array<uint8_t, 4>, 16>;

// Kinds of random blocks; every tenth is opaque whatever its kind, the others follow it.
enum Kind {
    kTwoColourMix,    // two colours mixed in fifths, with noise
    kNoise,           // every byte random
    kFewColours,      // two or three exact colours scattered
    kGradient,        // a smooth ramp across the block with a little noise
    kNearlySolid,     // one colour, one pixel a step or two away
    kPartitionExact,  // one exact colour per subset of a random two-subset partition
    kPartitionNoisy,  // a colour ramp per subset of a random partition
    kExtremes,        // channels 0 or 255 only
    kKinds
};

inline uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Alpha of a block with alpha: opaque, binary, a ramp, nearly opaque (254/255) or random.
inline void random_alpha(std::mt19937 &rng, Pixels &px) {
    const uint32_t style = rng() % 5;
    const int a0 = int(rng() % 256), a1 = int(rng() % 256);
    for (int i = 0; i < 16; i++) {
        switch (style) {
        case 0: px[i][3] = 255; break;
        case 1: px[i][3] = rng() % 2 ? 255 : 0; break;
        case 2: px[i][3] = clamp8(a0 + (a1 - a0) * i / 15); break;
        case 3: px[i][3] = rng() % 3 ? 255 : 254; break;
        default: px[i][3] = uint8_t(rng()); break;
        }
    }
}

inline Pixels random_block(std::mt19937 &rng, Kind kind, bool opaque) {
    Pixels px{};
    uint8_t a[4], b[4], c3[4];
    for (int c = 0; c < 4; c++) a[c] = uint8_t(rng()), b[c] = uint8_t(rng()), c3[c] = uint8_t(rng());
    const uint32_t part = rng() % 64;
    switch (kind) {
    case kTwoColourMix:
        for (int i = 0; i < 16; i++) {
            const int t = int(rng() % 5);
            for (int c = 0; c < 4; c++) px[i][c] = clamp8((a[c] * (4 - t) + b[c] * t) / 4 + int(rng() % 9) - 4);
        }
        break;
    case kNoise:
        for (auto &p : px)
            for (auto &v : p) v = uint8_t(rng());
        break;
    case kFewColours: {
        const uint32_t n = 2 + rng() % 2;
        for (auto &p : px) {
            const uint32_t k = rng() % n;
            std::memcpy(p.data(), k == 0 ? a : (k == 1 ? b : c3), 4);
        }
        break;
    }
    case kGradient: {
        const int dx = int(rng() % 41) - 20, dy = int(rng() % 41) - 20;
        for (int i = 0; i < 16; i++)
            for (int c = 0; c < 4; c++)
                px[i][c] = clamp8(a[c] + (dx * (i % 4) + dy * (i / 4)) * (c + 1) / 4 + int(rng() % 3) - 1);
        break;
    }
    case kNearlySolid:
        for (auto &p : px) std::memcpy(p.data(), a, 4);
        px[rng() % 16][rng() % 4] = clamp8(a[0] + int(rng() % 5) - 2);
        break;
    case kPartitionExact:
        for (int i = 0; i < 16; i++) std::memcpy(px[i].data(), bc7fmt::kPartition2[part][i] ? b : a, 4);
        break;
    case kPartitionNoisy:
        for (int i = 0; i < 16; i++) {
            const uint8_t *base = bc7fmt::kPartition2[part][i] ? b : a;
            const int t = int(rng() % 24) - 12;
            for (int c = 0; c < 4; c++) px[i][c] = clamp8(base[c] + t + int(rng() % 3) - 1);
        }
        break;
    default:
        for (auto &p : px)
            for (auto &v : p) v = rng() % 2 ? 255 : 0;
        break;
    }
    if (opaque)
        for (auto &p : px) p[3] = 255;
    else if (kind != kNoise && kind != kExtremes && kind != kPartitionExact)
        random_alpha(rng, px);
    return px;
}

// count blocks cycling through the kinds, opaque and with alpha in turn.
inline std::vector<Pixels> random_blocks(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    std::vector<Pixels> out;
    out.reserve(count);
    for (size_t n = 0; n < count; n++) out.push_back(random_block(rng, Kind(n % kKinds), (n / kKinds) % 2 == 0));
    return out;
}

// The whole 4x4 blocks of an RGBA picture, row by row.
inline std::vector<Pixels> picture_blocks(const std::vector<uint8_t> &rgba, int width, int height) {
    std::vector<Pixels> out;
    for (int by = 0; by + 4 <= height; by += 4)
        for (int bx = 0; bx + 4 <= width; bx += 4) {
            Pixels px;
            for (int i = 0; i < 16; i++)
                std::memcpy(px[i].data(), &rgba[4 * (size_t(by + i / 4) * size_t(width) + size_t(bx + i % 4))], 4);
            out.push_back(px);
        }
    return out;
}

inline const uint8_t (*pixels_of(const Pixels &p))[4] { return reinterpret_cast<const uint8_t(*)[4]>(p.data()); }

// FNV-1a over a byte string.
inline uint64_t digest(const std::vector<uint8_t> &bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// (level, partition limit) of the fast, normal and slow qualities.
inline constexpr uint32_t kLevel[3] = {0, 1, 4}, kLimit[3] = {4, 16, 64};

}  // namespace bc7test

#pragma once
// The bits of H.264 parameter sets, for tests that write or rewrite them: the emulation
// prevention bytes taken out and put back, and Exp-Golomb codes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testutil::h264 {

// A unit's bytes from `from` on as bits, its emulation prevention bytes taken out.
inline std::vector<bool> rbsp_bits(const std::vector<uint8_t> &nal, size_t from) {
    std::vector<bool> bits;
    int zeros = 0;
    for (size_t i = from; i < nal.size(); ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        for (int b = 7; b >= 0; --b) bits.push_back((nal[i] >> b) & 1);
    }
    return bits;
}

// Whole bytes of bits, emulation prevention bytes put back.
inline std::vector<uint8_t> escaped(const std::vector<bool> &bits) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
        uint8_t v = 0;
        for (size_t b = 0; b < 8; ++b) v = uint8_t(v << 1 | bits[i + b]);
        if (zeros >= 2 && v <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = v == 0 ? zeros + 1 : 0;
        out.push_back(v);
    }
    return out;
}

inline uint32_t read_ue(const std::vector<bool> &bits, size_t *at) {
    int zeros = 0;
    while (*at < bits.size() && !bits[*at]) ++zeros, ++*at;
    ++*at;
    uint32_t v = 0;
    for (int i = 0; i < zeros && *at < bits.size(); ++i) v = v << 1 | bits[(*at)++];
    return (uint32_t(1) << zeros) - 1 + v;
}

inline void put_ue(std::vector<bool> &bits, uint64_t v) {
    const uint64_t coded = v + 1;
    const int width = 64 - __builtin_clzll(coded);
    for (int i = 1; i < width; ++i) bits.push_back(false);
    for (int i = width - 1; i >= 0; --i) bits.push_back((coded >> i) & 1);
}

}  // namespace testutil::h264

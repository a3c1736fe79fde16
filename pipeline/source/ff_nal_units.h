#pragma once
// The units of an H.264 or HEVC packet: each after its length (`prefix` bytes, as MP4 and
// Matroska store them) or, with no prefix, after a start code (00 00 01, as MPEG-TS does).
#include <cstdint>
#include <cstring>

// Calls `unit(first byte, bytes left)` for each unit of the packet until it returns true. A
// length past the packet's end ends the walk.
template <class F>
void ff_for_each_nal_unit(const uint8_t *p, int size, int prefix, F unit) {
    if (prefix > 0) {
        for (int at = 0; at + prefix <= size;) {
            uint32_t len = 0;
            for (int i = 0; i < prefix; ++i) len = (len << 8) | p[at + i];
            at += prefix;
            if (len == 0 || len > uint32_t(size - at)) return;
            if (unit(p + at, int(len))) return;
            at += int(len);
        }
        return;
    }
    for (int at = 0; at + 3 < size;) {
        const void *zero = memchr(p + at, 0, size_t(size - at - 3));
        if (!zero) return;
        at = int(static_cast<const uint8_t *>(zero) - p);
        if (p[at + 1] != 0 || p[at + 2] != 1) {
            ++at;
            continue;
        }
        if (unit(p + at + 3, size - at - 3)) return;
        at += 3;
    }
}

#pragma once
// Ogg pages, for tests that write or rewrite them: where the pages of a file are, a page's
// checksum redone, one stream's page sequence numbers renumbered (every page kept), a page
// cut out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testutil::ogg {

struct Page {
    size_t pos, size;
    uint32_t serial, sequence;
};

inline uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

inline void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The pages of a file, up to the first bytes that are no whole page.
inline std::vector<Page> pages(const std::vector<uint8_t> &b) {
    std::vector<Page> list;
    for (size_t at = 0; at + 27 <= b.size() && memcmp(&b[at], "OggS", 4) == 0;) {
        const size_t segments = b[at + 26];
        if (at + 27 + segments > b.size()) break;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += b[at + 27 + i];
        if (at + size > b.size()) break;
        list.push_back(Page{at, size, le32(&b[at + 14]), le32(&b[at + 18])});
        at += size;
    }
    return list;
}

// The checksum of the page at `pos` redone: CRC-32 of polynomial 0x04c11db7, not reflected,
// from 0, over the page with its checksum field zero.
inline void redo_checksum(std::vector<uint8_t> &b, const Page &p) {
    put_le32(&b[p.pos + 22], 0);
    uint32_t crc = 0;
    for (size_t i = p.pos; i < p.pos + p.size; ++i) {
        crc ^= uint32_t(b[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    put_le32(&b[p.pos + 22], crc);
}

// The pages of stream `serial` numbered n -> 2n, their checksums redone: every page there.
inline std::vector<uint8_t> renumbered(std::vector<uint8_t> b, uint32_t serial) {
    for (const Page &p : pages(b))
        if (p.serial == serial) {
            put_le32(&b[p.pos + 18], p.sequence * 2);
            redo_checksum(b, p);
        }
    return b;
}

// The page at `pos` cut out of the file (the others as they are).
inline std::vector<uint8_t> cut_out(std::vector<uint8_t> b, const Page &p) {
    b.erase(b.begin() + ptrdiff_t(p.pos), b.begin() + ptrdiff_t(p.pos + p.size));
    return b;
}

}  // namespace testutil::ogg

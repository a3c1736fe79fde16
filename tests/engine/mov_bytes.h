#pragma once
// Reading and patching the atoms of small MOV files made by ffmpeg, in tests that build
// hostile variants of them. Sizes are 32-bit, as ffmpeg writes such files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace movbytes {

using Bytes = std::vector<uint8_t>;

inline uint32_t be32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

inline void set_be32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Offset of the first child atom of `type` in the atom at `parent` (or in the file's top
// level when parent is npos); npos when there is none.
inline size_t child(const Bytes &b, size_t parent, const char *type) {
    size_t at = parent == std::string::npos ? 0 : parent + 8;
    const size_t end = parent == std::string::npos ? b.size() : parent + be32(b, parent);
    while (at + 8 <= end) {
        const uint32_t size = be32(b, at);
        if (size < 8) break;
        if (std::memcmp(&b[at + 4], type, 4) == 0) return at;
        at += size;
    }
    return std::string::npos;
}

}  // namespace movbytes

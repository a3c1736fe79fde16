#pragma once
// Builds DXV samples as FFmpeg's DXV decoder reads them: a 12-byte header (the texture
// code as a little-endian 32-bit number whose value is the code's big-endian one, so
// "DXT1" stands as "1TXD" in the file; the version; a raw flag; the size of the rest),
// then the texture in the decoder's intermediate coding. Every block is given whole
// (literal operations only), from bytes the caller picks, so the decoded picture is
// exactly what those blocks decode to.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "container/mov/mov_reader_fixtures.h"

namespace dxv_sample {

using Bytes = std::vector<uint8_t>;

inline void put_le32(Bytes &b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// The texture codes, first letter in the high byte.
inline constexpr uint32_t code(const char s[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// DXT1 and DXT5 streams: 2-bit operations packed 16 to a 32-bit word, each word standing in
// the stream where the first of its operations is needed.
class OpStream {
public:
    Bytes out;
    void op(uint32_t v) {
        if (left_ == 0) {
            at_ = out.size();
            out.resize(out.size() + 4, 0);
            left_ = 16;
            shift_ = 0;
        }
        const uint32_t word = (out[at_] | uint32_t(out[at_ + 1]) << 8 | uint32_t(out[at_ + 2]) << 16 |
                               uint32_t(out[at_ + 3]) << 24) |
                              v << shift_;
        for (int i = 0; i < 4; ++i) out[at_ + i] = uint8_t(word >> (8 * i));
        shift_ += 2;
        --left_;
    }
    void words(const uint8_t *p, size_t n) { out.insert(out.end(), p, p + 4 * n); }

private:
    size_t at_ = 0;
    uint32_t left_ = 0, shift_ = 0;
};

// DXT1: blocks of 8 bytes. After the first, each is an operation that copies nothing,
// then two words each taken from the stream.
inline Bytes dxt1_body(const Bytes &tex) {
    OpStream s;
    s.words(tex.data(), 2);
    for (size_t at = 8; at < tex.size(); at += 8) {
        s.op(0);
        s.op(0);
        s.words(&tex[at], 1);
        s.op(0);
        s.words(&tex[at + 4], 1);
    }
    return s.out;
}

// DXT5: blocks of 16 bytes. After the first, each is two words from the stream (operation
// 3), then an operation that copies nothing and two more words, each after its operation.
inline Bytes dxt5_body(const Bytes &tex) {
    OpStream s;
    s.words(tex.data(), 4);
    for (size_t at = 16; at < tex.size(); at += 16) {
        s.op(3);
        s.words(&tex[at], 2);
        s.op(0);
        s.op(0);
        s.words(&tex[at + 8], 1);
        s.op(0);
        s.words(&tex[at + 12], 1);
    }
    return s.out;
}

// The YCoCg textures' coding: 8-byte elements, each by an opcode from a byte table stored
// after the elements (a flag byte of 0: the table as it is). Opcode 3 takes the element
// from the stream.
inline Bytes opcode_table(size_t n) {
    Bytes t(1, 0);
    t.insert(t.end(), n, 3);
    return t;
}

// One texture whose elements follow a single opcode table (the luma of YCG6).
inline Bytes one_table_body(const Bytes &tex) {
    const size_t later = tex.size() / 8 - 1;
    Bytes b;
    put_le32(b, uint32_t(8 + tex.size()));  // where the table starts, from this word
    put_le32(b, uint32_t(later));
    b.insert(b.end(), tex.begin(), tex.end());
    const Bytes t = opcode_table(later);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// One texture of 16-byte blocks, each the elements of two opcode tables in turn (the
// chroma of both, the luma and alpha of YG10).
inline Bytes two_table_body(const Bytes &tex) {
    const size_t later = tex.size() / 16 - 1;
    Bytes b;
    put_le32(b, uint32_t(12 + tex.size()));
    put_le32(b, uint32_t(later));
    put_le32(b, uint32_t(later));
    b.insert(b.end(), tex.begin(), tex.end());
    const Bytes t = opcode_table(later);
    b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// Texture bytes of a width x height picture (multiples of 16): the first texture and, for
// YCG6 and YG10, the chroma one.
struct Textures {
    Bytes main, chroma;
};

inline Textures random_textures(uint32_t texture, uint32_t width, uint32_t height, uint32_t seed) {
    const size_t pixels = size_t(width) * height;
    size_t main = 0, chroma = 0;
    if (texture == code("DXT1")) main = pixels / 2;
    if (texture == code("DXT5")) main = pixels;
    if (texture == code("YCG6")) main = pixels / 2, chroma = pixels / 4;
    if (texture == code("YG10")) main = pixels, chroma = pixels / 4;
    std::mt19937 rng(seed);
    Textures t;
    for (size_t i = 0; i < main; ++i) t.main.push_back(uint8_t(rng()));
    for (size_t i = 0; i < chroma; ++i) t.chroma.push_back(uint8_t(rng()));
    return t;
}

// A whole sample of `texture` ("DXT1", "DXT5", "YCG6", "YG10"), its header's code as given.
inline Bytes sample(uint32_t texture, const Textures &t, uint32_t header_code) {
    Bytes body;
    if (texture == code("DXT1")) body = dxt1_body(t.main);
    if (texture == code("DXT5")) body = dxt5_body(t.main);
    if (texture == code("YCG6")) body = one_table_body(t.main);
    if (texture == code("YG10")) body = two_table_body(t.main);
    if (!t.chroma.empty()) {
        const Bytes c = two_table_body(t.chroma);
        body.insert(body.end(), c.begin(), c.end());
    }
    Bytes s;
    put_le32(s, header_code);
    s.push_back(4);  // version 3.0
    s.push_back(0);
    s.push_back(0);  // not raw
    s.push_back(0);
    put_le32(s, uint32_t(body.size()));
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// A MOV file of `frames` DXV samples of `texture` (each of its own random blocks) in a
// width x height description, their headers' code as given.
inline Bytes mov(uint32_t texture, uint32_t header_code, uint32_t frames, uint32_t width, uint32_t height) {
    using namespace movtest;
    Bytes mdat;
    VideoTrakDesc d;
    d.codec = "DXD3";
    d.width = width;
    d.height = height;
    d.stts = {{frames, 1}};
    d.stsc = {{1, 1}};
    for (uint32_t f = 0; f < frames; ++f) {
        const Bytes s = sample(texture, random_textures(texture, width, height, f + 1), header_code);
        d.chunk_offsets.push_back(kMdatStart + mdat.size());
        d.sizes.push_back(uint32_t(s.size()));
        append(mdat, s);
    }
    Bytes mvhd = zeros(100);
    mvhd[15] = 25;  // time scale
    Bytes file = mov_file(mdat, atoms({atom("mvhd", mvhd), video_trak(d)}));
    set_description_size(file, "DXD3", width, height);
    return file;
}

}  // namespace dxv_sample

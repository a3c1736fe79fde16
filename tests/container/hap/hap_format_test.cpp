// HAP frame packing and unpacking: chunk rules, fallbacks, header forms, and frames
// that lie about their sizes.
#include "container/hap/hap.h"

#include <gtest/gtest.h>
#include <snappy-c.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Tests the HAP packer and unpacker on synthetic textures and on frames assembled by hand.
// compressible() and noise() supply data that snappy does and does not shrink, encode1() packs one
// texture, and decode() unpacks from and into heap blocks of exact size. For layouts the packer
// would not write, put24() and chunked_frame() build sections byte by byte, with no check that
// they make sense. Later tests feed in wrong lengths, cut frames and changed bytes, expecting a
// result code each time. serial_for runs the chunk jobs in order on the calling thread.
void serial_for(HapDecodeWorkFunction work, void *jobs, uint32_t count, void *) {
    for (uint32_t i = 0; i < count; ++i) work(jobs, i);
}

// Runs the chunks in reverse order to show that order does not matter.
void reverse_for(HapDecodeWorkFunction work, void *jobs, uint32_t count, void *info) {
    // A non-null info counts how often the callback itself is called, not how many chunks it runs.
    if (info) ++*static_cast<int *>(info);
    // The test comes before the decrement, so the unsigned index runs from count - 1 down to 0,
    // and a count of 0 does nothing.
    for (uint32_t i = count; i-- > 0;) work(jobs, i);
}

// Runs of one value with sparse changes: snappy shrinks it well. Fast for 16 MB.
std::vector<uint8_t> compressible(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    // The generator relies on 32-bit wraparound and has no outside state, so a given seed yields
    // the same bytes on every run.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        // Each run of 64 bytes has its own base value, run * 7 modulo 256: byte 200 is in run 3
        // and starts from 21. About one byte in 16 is picked for a change and gets 0, 1 or 2
        // added.
        v[i] = uint8_t((i / 64) * 7 + ((x >> 28) == 0 ? (x >> 20) % 3 : 0));
    }
    return v;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed = 2) {
    std::vector<uint8_t> v(n);
    // seed + 1 keeps seed 0 from giving a zero state, which the xorshift steps below could never
    // leave.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v[i] = uint8_t(x >> 32);
    }
    return v;
}

std::vector<uint8_t> encode1(const std::vector<uint8_t> &tex, HapTextureFormat format, uint32_t compressor,
                             uint32_t chunks) {
    const uint64_t len = tex.size();
    // The buffer gets the worst-case size, and the result is then cut to the bytes really used.
    const uint64_t cap = hap_max_encoded_length(1, &len, &format, &chunks);
    std::vector<uint8_t> out(cap);
    const void *buf = tex.data();
    uint64_t used = 0;
    EXPECT_EQ(hap_encode(1, &buf, &len, &format, &compressor, &chunks, out.data(), cap, &used), HapResult_No_Error);
    out.resize(used);
    return out;
}

// Decodes into a buffer of exactly `capacity` bytes on the heap (so ASan sees overruns).
HapResult decode(const std::vector<uint8_t> &frame, uint32_t index, uint64_t capacity, std::vector<uint8_t> *out,
                 HapTextureFormat *format = nullptr) {
    // new[] of the exact size puts the end of the frame at the end of the heap block, which a
    // vector's spare capacity could hide. An empty frame still gets one byte, so the pointer is a
    // real one.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size() ? frame.size() : 1]);
    if (!frame.empty()) std::memcpy(copy.get(), frame.data(), frame.size());
    std::unique_ptr<uint8_t[]> buf(new uint8_t[capacity ? capacity : 1]);
    uint64_t used = 0;
    HapTextureFormat f = 0;
    HapResult r =
        hap_decode(copy.get(), uint32_t(frame.size()), index, reverse_for, nullptr, buf.get(), capacity, &used, &f);
    // The format is handed back on failure too, where it is 0 unless hap_decode set it; out
    // changes on success alone.
    if (format) *format = f;
    if (out && r == HapResult_No_Error) out->assign(buf.get(), buf.get() + used);
    return r;
}

void put32(std::vector<uint8_t> &v, uint32_t x);
// Section header; empty content needs the long form.
void put24(std::vector<uint8_t> &v, uint32_t len, uint8_t type) {
    // Three zero length bytes mean that the real length follows in 32 bits. A plain zero would
    // therefore be taken for the long form, so an empty section is written as 8 bytes, the last
    // four zero.
    if (len == 0) {
        v.insert(v.end(), {0, 0, 0, type});
        put32(v, 0);
        return;
    }
    // The length goes out low byte first: 33 becomes 21 00 00 in hex. Contents must stay below
    // 2^24 bytes, since higher bits are dropped here.
    v.push_back(uint8_t(len));
    v.push_back(uint8_t(len >> 8));
    v.push_back(uint8_t(len >> 16));
    v.push_back(type);
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A chunked DXT1 texture section built by hand from its tables.
struct ChunkedLayout {
    // One byte per chunk: 0x0A for raw, 0x0B for snappy. The tests fill this struct by position,
    // so the order of the fields matters.
    std::vector<uint8_t> compressors;
    // May differ in count from compressors, and the values may be false; the tests of bad frames
    // depend on that.
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> offsets;  // written as an offset table when not empty
    // false leaves the size table out altogether, which is not the same as a table with no
    // entries.
    bool with_sizes = true;
    std::vector<uint8_t> data;
};

// Builds from the inside out, because each header needs the length of what it holds. Two raw
// chunks of 16 bytes without offsets give tables of 4 + 2 + 4 + 8 = 18 bytes, a content of 4 + 18
// + 32 = 54 and a frame of 58.
std::vector<uint8_t> chunked_frame(const ChunkedLayout &s) {
    std::vector<uint8_t> tables;
    put24(tables, uint32_t(s.compressors.size()), 0x02);
    tables.insert(tables.end(), s.compressors.begin(), s.compressors.end());
    if (s.with_sizes) {
        put24(tables, uint32_t(4 * s.sizes.size()), 0x03);
        for (uint32_t x : s.sizes) put32(tables, x);
    }
    if (!s.offsets.empty()) {
        put24(tables, uint32_t(4 * s.offsets.size()), 0x04);
        for (uint32_t x : s.offsets) put32(tables, x);
    }
    std::vector<uint8_t> content;
    put24(content, uint32_t(tables.size()), 0x01);
    content.insert(content.end(), tables.begin(), tables.end());
    content.insert(content.end(), s.data.begin(), s.data.end());
    std::vector<uint8_t> frame;
    put24(frame, uint32_t(content.size()), 0xCB);
    frame.insert(frame.end(), content.begin(), content.end());
    return frame;
}

// The count used is the largest divisor of the block count that does not exceed the request: 100
// blocks with 7 asked give 5. The last case also meets an upper limit: 3355432 divides its 6710864
// blocks and is below the 4000000 asked, yet the next divisor down, 1677716, is expected.
TEST(HapFormat, ChunkCountIsLargestDivisorOfBlockCount) {
    struct Case {
        HapTextureFormat format;
        size_t blocks;
        uint32_t requested;
        uint32_t expected;
    } cases[] = {
        {HapTextureFormat_RGB_DXT1, 100, 7, 5},       {HapTextureFormat_RGBA_DXT5, 40, 64, 40},
        {HapTextureFormat_A_RGTC1, 97, 8, 1},         {HapTextureFormat_YCoCg_DXT5, 480, 8, 8},
        {HapTextureFormat_RGBA_BPTC_UNORM, 30, 4, 3}, {HapTextureFormat_RGB_DXT1, 3355432 * 2, 4000000, 3355432 / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocks);
        // The divisor is taken over blocks, not bytes, so a chunk never splits a block.
        const size_t bytes = (c.format == HapTextureFormat_RGB_DXT1 || c.format == HapTextureFormat_A_RGTC1) ? 8 : 16;
        const uint64_t len = c.blocks * bytes;
        // The stored bound is length + 5d + 20.
        EXPECT_EQ(hap_max_texture_length(len, c.format, HapCompressorNone, c.requested), len + 5 * c.expected + 20);
        // The 40-chunk case has 16 bytes a chunk and stops here, as does the last case with its 53
        // MB; for both the bound alone is checked.
        if (len / c.expected < 64 || len > (1u << 20)) continue;  // chunks too small for snappy to shrink
        const std::vector<uint8_t> tex(len, 0x11);
        const auto frame = encode1(tex, c.format, HapCompressorSnappy, c.requested);
        // The high nibble of the type byte tells the storage: 0xA raw, 0xB one snappy stream, 0xC
        // chunked. The low nibble is the texture format.
        ASSERT_EQ(frame[3] >> 4, 0xC);
        uint32_t n = 0;
        ASSERT_EQ(hap_get_chunk_count(frame.data(), uint32_t(frame.size()), 0, &n), HapResult_No_Error);
        EXPECT_EQ(n, c.expected);
        std::vector<uint8_t> back;
        ASSERT_EQ(decode(frame, 0, tex.size(), &back), HapResult_No_Error);
        EXPECT_EQ(back, tex);
    }
}

TEST(HapFormat, RoundTripsEveryFormatAndCompressor) {
    const HapTextureFormat formats[] = {HapTextureFormat_RGB_DXT1, HapTextureFormat_RGBA_DXT5,
                                        HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1,
                                        HapTextureFormat_RGBA_BPTC_UNORM};
    for (HapTextureFormat f : formats)
        for (uint32_t comp : {HapCompressorNone, HapCompressorSnappy})
            for (uint32_t chunks : {1u, 3u, 16u})
                for (bool random : {false, true}) {
                    SCOPED_TRACE(testing::Message() << std::hex << f << std::dec << " comp " << comp << " chunks "
                                                    << chunks << " random " << random);
                    // 768 bytes are 96 blocks of 8 or 48 blocks of 16, so 1, 3 and 16 chunks all
                    // divide evenly in every format.
                    const auto tex = random ? noise(48 * 16) : compressible(48 * 16);
                    const auto frame = encode1(tex, f, comp, chunks);
                    ASSERT_LE(frame.size(), hap_max_texture_length(tex.size(), f, comp, chunks));
                    std::vector<uint8_t> back;
                    HapTextureFormat got = 0;
                    ASSERT_EQ(decode(frame, 0, tex.size(), &back, &got), HapResult_No_Error);
                    EXPECT_EQ(got, f);
                    EXPECT_EQ(back, tex);
                    // The decoded length, read from the headers alone.
                    uint64_t length = 0;
                    // Cleared so that the check below cannot pass on the value left by decode().
                    got = 0;
                    ASSERT_EQ(hap_get_decoded_length(frame.data(), uint32_t(frame.size()), 0, &length, &got),
                              HapResult_No_Error);
                    EXPECT_EQ(length, tex.size());
                    EXPECT_EQ(got, f);
                    // Noise never shrinks: stored raw, never chunked.
                    if (random || comp == HapCompressorNone) { EXPECT_EQ(frame[3] >> 4, 0xA); }
                }
}

TEST(HapFormat, IncompressibleChunksAreStoredRaw) {
    // Chunk 0 compressible, chunk 1 noise: the section stays chunked, chunk 1 is 0x0A.
    auto tex = compressible(256 * 8);
    // The texture is 2048 bytes in two chunks of 1024, and the noise covers exactly the second
    // one.
    const auto n = noise(128 * 8);
    std::copy(n.begin(), n.end(), tex.begin() + 128 * 8);
    const auto frame = encode1(tex, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 2);
    ASSERT_EQ(frame[3], 0xCB);
    // content: {18, 0x01} {2, 0x02} c0 c1 {8, 0x03} s0 s1
    EXPECT_EQ(frame[4], 5 * 2 + 8);
    // Offsets from here on: the frame header takes bytes 0 to 3, the instructions header 4 to 7
    // and the compressor table's header 8 to 11. The two compressor bytes are 12 and 13, the size
    // table's header is 14 to 17, and the sizes start at 18 and 22.
    EXPECT_EQ(frame[7], 0x01);
    EXPECT_EQ(frame[12], 0x0B);
    EXPECT_EQ(frame[13], 0x0A);
    uint32_t s1;
    std::memcpy(&s1, &frame[22], 4);
    // A raw chunk is listed with its full decoded size.
    EXPECT_EQ(s1, 128u * 8);
    std::vector<uint8_t> back;
    ASSERT_EQ(decode(frame, 0, tex.size(), &back), HapResult_No_Error);
    EXPECT_EQ(back, tex);
}

TEST(HapFormat, ChunksFollowOneAnotherInListOrder) {
    // 64 chunks compressed together: snappy chunks of unlike sizes and raw noise chunks
    // mixed, each exactly where the ones before it end, as if compressed one by one.
    constexpr uint32_t d = 64;
    constexpr size_t c = 8 * 40;
    std::vector<uint8_t> tex(d * c);
    for (uint32_t i = 0; i < d; ++i) {
        // Chunks 3, 8, 13 and so on up to 63 are noise, 13 of the 64. Each chunk has its own seed,
        // so a chunk put in the wrong place changes the frame.
        const auto part = i % 5 == 3 ? noise(c, 100 + i) : compressible(c, 200 + i);
        std::copy(part.begin(), part.end(), tex.begin() + i * c);
        // Runs of zeros of growing length make the compressed sizes differ.
        if (i % 5 != 3) std::fill_n(tex.begin() + i * c, i * 4, uint8_t(0));
    }
    const auto frame = encode1(tex, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, d);

    // The expected frame is put together here from separate snappy calls, without using the
    // packer.
    std::vector<uint8_t> kinds, sizes, data;
    for (uint32_t i = 0; i < d; ++i) {
        std::vector<char> out(snappy_max_compressed_length(c));
        size_t n = out.size();
        ASSERT_EQ(snappy_compress(reinterpret_cast<const char *>(&tex[i * c]), c, out.data(), &n), SNAPPY_OK);
        // A tie counts as raw: a chunk is stored compressed when that saves at least one byte.
        const bool raw = n >= c;
        kinds.push_back(raw ? 0x0A : 0x0B);
        if (raw) {
            data.insert(data.end(), tex.begin() + i * c, tex.begin() + (i + 1) * c);
            n = c;
        } else {
            data.insert(data.end(), out.begin(), out.begin() + n);
        }
        for (int k = 0; k < 4; ++k) sizes.push_back(uint8_t(n >> (8 * k)));
    }
    // Makes sure the mix really contains raw chunks, without which the test would show less than
    // it claims.
    ASSERT_NE(std::count(kinds.begin(), kinds.end(), 0x0A), 0);
    auto header = [](std::vector<uint8_t> &v, uint32_t len, uint8_t type) {
        v.insert(v.end(), {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), type});
    };
    std::vector<uint8_t> content;
    // The instructions hold two 4-byte headers, 64 compressor bytes and 256 size bytes, 328 in
    // all.
    header(content, 5 * d + 8, 0x01);
    header(content, d, 0x02);
    content.insert(content.end(), kinds.begin(), kinds.end());
    header(content, 4 * d, 0x03);
    content.insert(content.end(), sizes.begin(), sizes.end());
    content.insert(content.end(), data.begin(), data.end());
    std::vector<uint8_t> expected;
    header(expected, uint32_t(content.size()), 0xCB);
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(frame, expected);
}

TEST(HapFormat, LongHeaderAtTwentyFourBitBoundary) {
    // 1048575 DXT5 blocks: length + 5d + 12 reaches 2^24, so snappy gets the long
    // header even when it falls back to raw storage; without snappy the short one.
    const size_t len = (1u << 24) - 16;
    // With one chunk the sum is 16777200 + 5 + 12 = 16777217, just past 2^24 = 16777216. The
    // header form is thus chosen from the worst case, before the compressed size is known.
    for (bool random : {false, true})
        for (uint32_t comp : {HapCompressorNone, HapCompressorSnappy}) {
            SCOPED_TRACE(testing::Message() << "random " << random << " comp " << comp);
            const auto tex = random ? noise(len) : compressible(len);
            const auto frame = encode1(tex, HapTextureFormat_RGBA_DXT5, comp, 1);
            const bool long_form = comp == HapCompressorSnappy;
            if (long_form) {
                // Three zero bytes announce the long form, whose length is in the four bytes after
                // the type.
                EXPECT_EQ(frame[0] | frame[1] | frame[2], 0);
            } else {
                EXPECT_EQ(frame[0] | frame[1] << 8 | frame[2] << 16, int(len));
            }
            // Noise falls back to raw storage even when snappy was asked for, yet keeps the long
            // header.
            EXPECT_EQ(frame[3] >> 4, (random || !long_form) ? 0xA : 0xC);
            std::vector<uint8_t> back;
            ASSERT_EQ(decode(frame, 0, len, &back), HapResult_No_Error);
            EXPECT_TRUE(back == tex);
        }
}

TEST(HapFormat, TwoTexturesNeedOneYCoCgAndOneRgtc1) {
    // 1024 and 512 bytes: 64 blocks each at 16 and 8 bytes a block.
    const auto a = compressible(64 * 16, 3), b = compressible(64 * 8, 4);
    struct Case {
        HapTextureFormat f0, f1;
        HapResult expected;
    } cases[] = {
        {HapTextureFormat_RGB_DXT1, HapTextureFormat_RGBA_DXT5, HapResult_Bad_Arguments},
        {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_YCoCg_DXT5, HapResult_Bad_Arguments},
        {HapTextureFormat_RGB_DXT1, HapTextureFormat_A_RGTC1, HapResult_Bad_Arguments},
        {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1, HapResult_No_Error},
        {HapTextureFormat_A_RGTC1, HapTextureFormat_YCoCg_DXT5, HapResult_No_Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.f0 << " " << c.f1);
        // Gives the larger buffer to whichever side can use 16-byte blocks. Every length is then a
        // whole number of blocks, so a refusal can come from the pair of formats alone.
        const bool first_big = c.f0 != HapTextureFormat_A_RGTC1 && c.f0 != HapTextureFormat_RGB_DXT1;
        const auto &t0 = first_big ? a : b;
        const auto &t1 = first_big ? b : a;
        const void *bufs[2] = {t0.data(), t1.data()};
        const uint64_t lens[2] = {t0.size(), t1.size()};
        const HapTextureFormat fmts[2] = {c.f0, c.f1};
        const uint32_t comps[2] = {HapCompressorSnappy, HapCompressorNone}, chunks[2] = {4, 2};
        const uint64_t cap = hap_max_encoded_length(2, lens, fmts, chunks);
        std::vector<uint8_t> out(cap);
        uint64_t used = 0;
        ASSERT_EQ(hap_encode(2, bufs, lens, fmts, comps, chunks, out.data(), cap, &used), c.expected);
        // A refused pair leaves no frame to read back.
        if (c.expected != HapResult_No_Error) continue;
        out.resize(used);
        // 0x0D marks a container with two texture sections inside; a single texture is written
        // without one.
        EXPECT_EQ(out[3], 0x0D);
        uint32_t count = 0;
        ASSERT_EQ(hap_get_texture_count(out.data(), uint32_t(used), &count), HapResult_No_Error);
        EXPECT_EQ(count, 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            std::vector<uint8_t> back;
            HapTextureFormat f;
            ASSERT_EQ(decode(out, i, lens[i], &back, &f), HapResult_No_Error);
            EXPECT_EQ(f, fmts[i]);
            EXPECT_EQ(back, i ? t1 : t0);
        }
        // An index past the last texture is the caller's mistake, so it is reported as a bad
        // argument and not as a bad frame.
        EXPECT_EQ(decode(out, 2, 1 << 20, nullptr), HapResult_Bad_Arguments);
    }
}

// Each case breaks one rule of an otherwise valid call for 64 bytes of DXT1. The partial block
// case has 60 bytes, which is not a multiple of 8.
TEST(HapFormat, RefusesBadArguments) {
    const auto tex = compressible(64);
    const void *buf = tex.data();
    std::vector<uint8_t> out(1024);
    uint64_t used = 0;
    struct Case {
        const char *what;
        uint64_t length;
        HapTextureFormat format;
        uint32_t compressor, chunks;
        uint64_t capacity;
    } cases[] = {
        {"zero length", 0, HapTextureFormat_RGB_DXT1, 1, 1, 1024},
        {"zero chunks", 64, HapTextureFormat_RGB_DXT1, 1, 0, 1024},
        {"compressor 2", 64, HapTextureFormat_RGB_DXT1, 2, 1, 1024},
        {"zero capacity", 64, HapTextureFormat_RGB_DXT1, 1, 1, 0},
        {"unknown format", 64, 0x1234, 1, 1, 1024},
        {"partial block", 60, HapTextureFormat_RGB_DXT1, 1, 1, 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hap_encode(1, &buf, &c.length, &c.format, &c.compressor, &c.chunks, out.data(), c.capacity, &used),
                  HapResult_Bad_Arguments);
    }
    const uint64_t len = 64;
    const HapTextureFormat f = HapTextureFormat_RGB_DXT1;
    const uint32_t comp = 0, chunks = 1;
    // The arguments describe one texture, so a count of 3 has to be refused before any second
    // entry is read.
    EXPECT_EQ(hap_encode(3, &buf, &len, &f, &comp, &chunks, out.data(), 1024, &used), HapResult_Bad_Arguments);
    // The bound function has no result code and reports bad arguments by returning 0.
    EXPECT_EQ(hap_max_encoded_length(3, &len, &f, &chunks), 0u);
    const uint32_t zero = 0;
    EXPECT_EQ(hap_max_encoded_length(1, &len, &f, &zero), 0u);
}

TEST(HapFormat, EncodeNeverWritesPastCapacity) {
    // Exactly sized heap buffers: ASan reports any write beyond them.
    const auto big = compressible(128 * 16, 5), small = compressible(128 * 8, 6);
    const void *bufs[2] = {big.data(), small.data()};
    const uint64_t lens[2] = {big.size(), small.size()};
    const HapTextureFormat fmts[2] = {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1};
    const uint32_t comps[2] = {HapCompressorSnappy, HapCompressorSnappy}, chunks[2] = {8, 8};
    const uint64_t bound = hap_max_encoded_length(2, lens, fmts, chunks);
    // The small values lie around the 4-byte and 8-byte headers, the large ones around the bound.
    for (uint64_t cap : {uint64_t(1), uint64_t(3), uint64_t(7), uint64_t(8), bound / 2, bound - 1, bound}) {
        SCOPED_TRACE(cap);
        std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
        // Starts far above the 3072 texture bytes, so a success that left it unset would fail the
        // check against cap.
        uint64_t used = 12345;
        for (uint32_t count : {1u, 2u}) {
            const HapResult r = hap_encode(count, bufs, lens, fmts, comps, chunks, out.get(), cap, &used);
            // Each texture is checked against what is left, so two textures may fit
            // below the frame bound; never below 8 bytes, always at the bound.
            const uint64_t need = count == 2 ? bound : hap_max_encoded_length(1, lens, fmts, chunks) - 8;
            // A single texture needs no container, hence the 8 bytes less. The room is compared
            // with the worst case and not with the compressed result, so one texture fails below
            // this limit however well it shrinks.
            if (cap >= need) {
                EXPECT_EQ(r, HapResult_No_Error);
            } else if (count == 1 || cap < 8) {
                EXPECT_EQ(r, HapResult_Buffer_Too_Small);
            } else {
                EXPECT_TRUE(r == HapResult_No_Error || r == HapResult_Buffer_Too_Small) << r;
            }
            if (r == HapResult_No_Error) { EXPECT_LE(used, cap); }
        }
    }
}

TEST(HapFormat, OutputOneByteTooSmallDecodesNothing) {
    const auto tex = compressible(256 * 8);
    const auto stored = encode1(tex, HapTextureFormat_RGB_DXT1, HapCompressorNone, 1);
    const auto chunked = encode1(tex, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 4);
    // Whole-texture snappy is never written, only read: build one by hand.
    std::vector<uint8_t> whole;
    {
        std::vector<uint8_t> one = encode1(tex, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 1);
        // Even a single chunk is written in the chunked form, so its snappy stream has to be
        // lifted out to make the whole-texture frame.
        ASSERT_EQ(one[3], 0xCB);
        // content = instructions (4 + 1 + 4 + 4 + 4 = 17 bytes) then one snappy chunk.
        std::vector<uint8_t> stream(one.begin() + 4 + 17, one.end());
        put24(whole, uint32_t(stream.size()), 0xBB);
        whole.insert(whole.end(), stream.begin(), stream.end());
    }
    // One frame for each storage form, since each reaches the size check by its own path.
    const std::vector<uint8_t> *frames[] = {&stored, &whole, &chunked};
    for (const std::vector<uint8_t> *frame : frames) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[tex.size() - 1]);
        std::memset(out.get(), 0x5A, tex.size() - 1);
        // A value no decode here would produce: a refused decode must leave it as it was.
        uint64_t used = 77;
        HapTextureFormat f;
        EXPECT_EQ(hap_decode(frame->data(), uint32_t(frame->size()), 0, serial_for, nullptr, out.get(), tex.size() - 1,
                             &used, &f),
                  HapResult_Buffer_Too_Small);
        EXPECT_EQ(used, 77u);
        // The chunk sizes have to be added up before any job runs. Had even one chunk been
        // unpacked before the refusal, some of the 0x5A bytes would have changed.
        if (frame == &chunked) {
            for (size_t i = 0; i < tex.size() - 1; ++i) ASSERT_EQ(out[i], 0x5A);
        }
        // The same frame decodes once the missing byte is there, so the refusal was about room and
        // not about the frame.
        std::vector<uint8_t> back;
        ASSERT_EQ(decode(*frame, 0, tex.size(), &back), HapResult_No_Error);
        EXPECT_EQ(back, tex);
    }
}

TEST(HapFormat, ParallelCallbackOnlyForSeveralChunks) {
    const auto tex = compressible(64 * 8);
    for (uint32_t chunks : {1u, 4u}) {
        const auto frame = encode1(tex, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, chunks);
        std::vector<uint8_t> out(tex.size());
        int calls = 0;
        uint64_t used = 0;
        HapTextureFormat f;
        ASSERT_EQ(
            hap_decode(frame.data(), uint32_t(frame.size()), 0, reverse_for, &calls, out.data(), out.size(), &used, &f),
            HapResult_No_Error);
        // One chunk is unpacked without the callback. Four chunks cause a single call that covers
        // all of them, not one call per chunk.
        EXPECT_EQ(calls, chunks > 1 ? 1 : 0);
        EXPECT_EQ(out, tex);
    }
}

TEST(HapFormat, ReadsHandMadeSections) {
    const auto raw = noise(32);
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
        uint32_t index;
        HapResult expected;
        // Also decides whether the bytes are compared with raw.
        size_t decoded;  // bytes on success
    };
    std::vector<Case> cases;
    {
        // Long header form with a small length reads like the short form.
        std::vector<uint8_t> f = {0, 0, 0, 0xAB};
        put32(f, 32);
        f.insert(f.end(), raw.begin(), raw.end());
        cases.push_back({"long form small length", f, 0, HapResult_No_Error, 32});
    }
    // No chunks and no data is a valid section that decodes to nothing.
    cases.push_back({"empty tables", chunked_frame({{}, {}, {}, true, {}}), 0, HapResult_No_Error, 0});
    cases.push_back(
        {"offset table", chunked_frame({{0x0A, 0x0A}, {16, 16}, {16, 0}, true, raw}), 0, HapResult_No_Error, 32});
    // Two compressors but one size: the tables must agree on the number of chunks.
    cases.push_back({"tables differ", chunked_frame({{0x0A, 0x0A}, {32}, {}, true, raw}), 0, HapResult_Bad_Frame, 0});
    cases.push_back({"no size table", chunked_frame({{0x0A}, {}, {}, false, raw}), 0, HapResult_Bad_Frame, 0});
    // A table that is present but empty is refused just like a missing one when there are chunks
    // to describe.
    cases.push_back({"size table empty", chunked_frame({{0x0A, 0x0A}, {}, {}, true, raw}), 0, HapResult_Bad_Frame, 0});
    cases.push_back({"bad chunk compressor", chunked_frame({{0x0C}, {32}, {}, true, raw}), 0, HapResult_Bad_Frame, 0});
    cases.push_back(
        {"index 1 of one texture", chunked_frame({{0x0A}, {32}, {}, true, raw}), 1, HapResult_Bad_Arguments, 0});
    cases.push_back({"index 2", chunked_frame({{0x0A}, {32}, {}, true, raw}), 2, HapResult_Bad_Arguments, 0});
    {
        // The long form needs 8 bytes before any content, one more than this frame has.
        std::vector<uint8_t> f = {0, 0, 0, 0xAB, 4, 0, 0};
        cases.push_back({"long form in 7 bytes", f, 0, HapResult_Bad_Frame, 0});
    }
    {
        std::vector<uint8_t> f;
        // Claims 33 bytes of content where 32 follow.
        put24(f, 33, 0xAB);
        f.insert(f.end(), raw.begin(), raw.end());
        cases.push_back({"section longer than frame", f, 0, HapResult_Bad_Frame, 0});
    }
    {
        std::vector<uint8_t> f;
        put24(f, 32, 0xA7);
        f.insert(f.end(), raw.begin(), raw.end());
        cases.push_back({"unknown format nibble", f, 0, HapResult_Bad_Frame, 0});
    }
    {
        // Lengths at the 24-bit boundary and near 2^32 in frames far shorter.
        std::vector<uint8_t> f = {0xFF, 0xFF, 0xFF, 0xAB};
        // The largest length the short form can hold, in a frame of 36 bytes.
        f.insert(f.end(), raw.begin(), raw.end());
        cases.push_back({"24-bit length 2^24 - 1", f, 0, HapResult_Bad_Frame, 0});
        // 0xFFFFFFF8 plus the 8-byte header is 0 in 32 bits, so a bounds check done in 32-bit sums
        // would let it pass.
        for (uint32_t len : {1u << 24, 0xFFFFFFFFu, 0xFFFFFFF8u}) {
            std::vector<uint8_t> g = {0, 0, 0, 0xAB};
            put32(g, len);
            g.insert(g.end(), raw.begin(), raw.end());
            cases.push_back({"32-bit length past the frame", g, 0, HapResult_Bad_Frame, 0});
            std::vector<uint8_t> two = {0, 0, 0, 0x0D};
            // The container's own length is true, 8 + 32 = 40; the false one is in the texture
            // section within it.
            put32(two, 8 + 32);
            two.insert(two.end(), g.begin(), g.end());
            cases.push_back({"texture inside a container past its end", two, 0, HapResult_Bad_Frame, 0});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> back;
        // 64 bytes are more than any valid case needs, so a lack of room cannot hide the expected
        // result.
        EXPECT_EQ(decode(c.frame, c.index, 64, &back), c.expected);
        if (c.expected == HapResult_No_Error) {
            EXPECT_EQ(back.size(), c.decoded);
            // The offset table case yields the chunks swapped and is compared separately below.
            if (c.decoded == 32 && std::string(c.what) != "offset table") { EXPECT_EQ(back, raw); }
        }
    }
    // The offset table reorders the chunks.
    std::vector<uint8_t> back;
    ASSERT_EQ(decode(chunked_frame({{0x0A, 0x0A}, {16, 16}, {16, 0}, true, raw}), 0, 64, &back), HapResult_No_Error);
    // Chunk 0 is read from offset 16 and chunk 1 from offset 0, so the output is the second half
    // of raw followed by the first.
    EXPECT_TRUE(std::equal(raw.begin() + 16, raw.end(), back.begin()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 16, back.begin() + 16));
}

TEST(HapFormat, ChunksOutsideTheSectionAreBadFrames) {
    const auto raw = noise(32);
    struct Case {
        const char *what;
        ChunkedLayout layout;
    } cases[] = {
        {"sizes past the data", {{0x0A, 0x0A}, {16, 17}, {}, true, raw}},
        {"offset past the data", {{0x0A}, {16}, {17}, true, raw}},
        {"offset wraps 32 bits", {{0x0A}, {16}, {0xFFFFFFF8u}, true, raw}},
        {"size wraps 32 bits", {{0x0A, 0x0A}, {16, 0xFFFFFFF0u}, {}, true, raw}},
        {"huge snappy length", {{0x0B}, {5}, {}, true, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}},
        {"snappy chunk past the data", {{0x0B, 0x0B}, {4, 40}, {}, true, raw}},
    };
    // The data has 32 bytes. The plain cases end past it at 16 + 17 = 33, 17 + 16 = 33 and 4 + 40
    // = 44. In 32-bit sums the wrapping ones would look harmless: 0xFFFFFFF8 + 16 gives 8, and 16
    // + 0xFFFFFFF0 gives 0. The huge snappy length is a varint for 2^32 - 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = chunked_frame(c.layout);
        // Either refusal will do, since a false size may be caught as a bad section or as more
        // output than the 65536 bytes offered.
        const HapResult r = decode(frame, 0, 1 << 16, nullptr);
        EXPECT_TRUE(r == HapResult_Bad_Frame || r == HapResult_Buffer_Too_Small) << r;
        // The headers alone say as much: a bad frame, or more than the decode had room for.
        uint64_t length = 0;
        HapTextureFormat format = 0;
        const HapResult lr = hap_get_decoded_length(frame.data(), uint32_t(frame.size()), 0, &length, &format);
        EXPECT_TRUE(lr == HapResult_Bad_Frame || (lr == HapResult_No_Error && length > (1 << 16))) << lr;
    }
}

TEST(HapFormat, ChunkCountBoundedByTheChunkData) {
    // Every chunk takes at least one byte of the section's chunk data: a table of empty
    // chunks cannot make the decoder allocate jobs beyond what the section holds.
    const auto raw = noise(32);
    // 33 chunks over 32 bytes is one too many, and 32 chunks of one byte is the most that fits.
    // The 4096 empty chunks have sizes that add up correctly to 0, so the count is what gives them
    // away.
    struct Case {
        const char *what;
        ChunkedLayout layout;
        HapResult expected;
    } cases[] = {
        {"4096 empty chunks, no data",
         {std::vector<uint8_t>(4096, 0x0A), std::vector<uint32_t>(4096, 0), {}, true, {}},
         HapResult_Bad_Frame},
        {"33 chunks over 32 bytes",
         {std::vector<uint8_t>(33, 0x0A), std::vector<uint32_t>(33, 1), {}, true, raw},
         HapResult_Bad_Frame},
        {"32 one-byte chunks",
         {std::vector<uint8_t>(32, 0x0A), std::vector<uint32_t>(32, 1), {}, true, raw},
         HapResult_No_Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto frame = chunked_frame(c.layout);
        std::vector<uint8_t> back;
        EXPECT_EQ(decode(frame, 0, 64, &back), c.expected);
        uint32_t count = 0;
        // Asking for the count applies the same rule as the decode, so a caller cannot be given a
        // number that the decoder would refuse.
        EXPECT_EQ(hap_get_chunk_count(frame.data(), uint32_t(frame.size()), 0, &count), c.expected);
        if (c.expected == HapResult_No_Error) {
            EXPECT_EQ(back, raw);
            EXPECT_EQ(count, 32u);
        }
    }
}

TEST(HapFormat, BadSnappyStreamIsABadFrame) {
    // A whole-texture snappy stream that snappy rejects is the frame's fault, as for chunks.
    const auto tex = compressible(64 * 8);
    std::vector<uint8_t> stream(snappy_max_compressed_length(tex.size()));
    size_t stream_length = stream.size();
    // Made with snappy directly, since the packer writes chunks instead of one stream for the
    // whole texture.
    ASSERT_EQ(snappy_compress(reinterpret_cast<const char *>(tex.data()), tex.size(),
                              reinterpret_cast<char *>(stream.data()), &stream_length),
              SNAPPY_OK);
    std::vector<uint8_t> good;
    put24(good, uint32_t(stream_length), 0xBB);
    good.insert(good.end(), stream.begin(), stream.begin() + stream_length);
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
    };
    std::vector<Case> cases;
    {
        // A length varint that never ends.
        std::vector<uint8_t> f;
        put24(f, 6, 0xBB);
        // Each byte has its high bit set, which in a varint says that another byte follows.
        f.insert(f.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        cases.push_back({"endless length", f});
    }
    {
        // The right length, then a copy from before the start.
        std::vector<uint8_t> f;
        put24(f, 4, 0xBB);
        // 0x08 announces 8 bytes of output. 0x05 is a copy of 5 bytes with offset 16, taken while
        // nothing has been written yet.
        f.insert(f.end(), {0x08, 0x05, 0x10, 0x00});
        cases.push_back({"copy before the start", f});
    }
    {
        std::vector<uint8_t> f(good.begin(), good.end() - 3);
        // Writes the shorter length into the header, without its own 4 bytes. Otherwise the frame
        // would be refused for its section length and the cut stream would never reach snappy.
        f[0] = uint8_t(f.size() - 4), f[1] = uint8_t((f.size() - 4) >> 8), f[2] = uint8_t((f.size() - 4) >> 16);
        cases.push_back({"stream cut short", f});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The room is far larger than the 512 bytes of the texture, so the refusal has to come
        // from the stream.
        EXPECT_EQ(decode(c.frame, 0, 1 << 16, nullptr), HapResult_Bad_Frame);
    }
    std::vector<uint8_t> back;
    // The uncut stream decodes, which shows that the frame around the bad ones was built
    // correctly.
    EXPECT_EQ(decode(good, 0, tex.size(), &back), HapResult_No_Error);
    EXPECT_EQ(back, tex);
}

TEST(HapFormat, TruncatedAndCorruptedFramesNeverReadOutside) {
    // Every truncation and many single-byte corruptions of real frames, each decoded
    // from an exactly sized heap copy: only result codes, never an overrun.
    const auto big = compressible(96 * 16, 7), small = compressible(96 * 8, 8);
    const void *bufs[2] = {big.data(), small.data()};
    const uint64_t lens[2] = {big.size(), small.size()};
    const HapTextureFormat fmts[2] = {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1};
    const uint32_t comps[2] = {HapCompressorSnappy, HapCompressorSnappy}, chunks[2] = {6, 4};
    std::vector<uint8_t> frames[2];
    // frames[0] holds the first texture alone and frames[1] both in a container, so the two outer
    // forms are covered.
    for (uint32_t count : {1u, 2u}) {
        std::vector<uint8_t> out(hap_max_encoded_length(count, lens, fmts, chunks));
        uint64_t used;
        ASSERT_EQ(hap_encode(count, bufs, lens, fmts, comps, chunks, out.data(), out.size(), &used),
                  HapResult_No_Error);
        out.resize(used);
        frames[count - 1] = out;
    }
    // A fixed seed repeats the same corruptions on every run, so a failure can be reproduced.
    std::mt19937 rng(9);
    for (const auto &frame : frames) {
        for (size_t cut = 0; cut < frame.size(); ++cut) {
            std::vector<uint8_t> t(frame.begin(), frame.begin() + cut);
            // Every cut fails for both indexes, because the outermost header still states the full
            // length.
            for (uint32_t index : {0u, 1u}) EXPECT_NE(decode(t, index, 1 << 16, nullptr), HapResult_No_Error);
            uint32_t n;
            EXPECT_NE(hap_get_texture_count(t.data(), uint32_t(cut), &n), HapResult_No_Error) << cut;
        }
        for (int trial = 0; trial < 3000; ++trial) {
            std::vector<uint8_t> t = frame;
            // Most of the parsing depends on the first bytes, so the changes are kept within 120
            // of them.
            const size_t at = rng() % std::min<size_t>(t.size(), 120);  // headers and tables
            // The new value may equal the old one, in which case the trial decodes an intact
            // frame.
            t[at] = uint8_t(rng());
            for (uint32_t index : {0u, 1u}) {
                std::vector<uint8_t> back;
                // The result is ignored on purpose: a changed byte can still leave a frame that
                // decodes. What counts is that no access leaves the exactly sized blocks.
                decode(t, index, 1 << 16, &back);
                uint32_t n;
                HapTextureFormat f;
                hap_get_chunk_count(t.data(), uint32_t(t.size()), index, &n);
                hap_get_texture_format(t.data(), uint32_t(t.size()), index, &f);
            }
        }
    }
}

}  // namespace

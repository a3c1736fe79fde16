// Exact blocks of the DXT1, DXT5 and RGTC1 encoders at the baseline tier, the constant
// tables and the fast colour fit's documented corner cases.
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "texenc/dxtenc.h"
#include "texenc/dxtenc_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One 4x4 block given as RGBA8 pixels (layout 3), encoded at the baseline tier.
Bytes encode_rgba_block(const std::array<uint8_t, 64> &rgba, uint32_t codec, int quality = 1) {
    DxtEncContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    // The last argument is the instruction-set mask, where 0 selects no optional tier. A failed
    // set-up is recorded with EXPECT_EQ because ASSERT_EQ needs a function that returns void, and
    // this one returns the bytes.
    EXPECT_EQ(dxtenc_init(&ctx, 4, 4, codec, uint8_t(quality), 1, DXTENC_PIX_RGBA8, 0, 1, 0), 0);
    Bytes out(dxtenc_encoded_size(4, 4, codec, 0));
    // RGBA is interleaved, so plane 0 alone carries the picture, and its stride is 4 pixels of 4
    // bytes, 16.
    const uint8_t *planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int64_t strides[4] = {16, 0, 0, 0};
    dxtenc_encode_frame(&ctx, out.data(), planes, strides);
    return out;
}

std::array<uint8_t, 64> solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::array<uint8_t, 64> px;
    for (int i = 0; i < 16; i++) {
        px[4 * i] = r;
        px[4 * i + 1] = g;
        px[4 * i + 2] = b;
        px[4 * i + 3] = a;
    }
    return px;
}

std::array<uint8_t, 64> with_alpha(const std::array<uint8_t, 16> &alpha) {
    auto px = solid(10, 20, 30);
    // The colour stays constant, so alpha is the one thing that varies between the pixels and
    // between the cases built here.
    for (int i = 0; i < 16; i++) px[4 * i + 3] = alpha[i];
    return px;
}

TEST(DxtBlocks, ExactColourBlocks) {
    struct Case {
        const char *name;
        std::array<uint8_t, 64> px;
        Bytes block;
    };
    // The first four bytes of a block are the two 5:6:5 end points, low byte first, so 0x6C4F is
    // stored as 4F 6C. Index 2 decodes to two thirds of the first plus one third of the second:
    // red levels 13 and 11 expand to 107 and 90, and (2 * 107 + 90) / 3 = 101 for the wanted 100.
    // White and black are expected with every index 0 instead.
    const Case cases[] = {
        {"white", solid(255, 255, 255), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {"black", solid(0, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        // e0 = 13 << 11 | 34 << 5 | 15, e1 = 11 << 11 | 27 << 5 | 17, every index 2.
        {"grey-green", solid(100, 128, 128), {0x4F, 0x6C, 0x71, 0x5B, 0xAA, 0xAA, 0xAA, 0xAA}},
        // Alpha does not count as a colour difference.
        {"solid with alpha ramp",
         [] {
             auto p = solid(100, 128, 128);
             for (int i = 0; i < 16; i++) p[4 * i + 3] = uint8_t(i * 17);
             return p;
         }(),
         {0x4F, 0x6C, 0x71, 0x5B, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_rgba_block(c.px, DXTENC_CODEC_DXT1), c.block);
        Bytes dxt5 = encode_rgba_block(c.px, DXTENC_CODEC_DXT5);
        // A DXT5 block is eight alpha bytes followed by eight colour bytes, and the colour half
        // must equal the whole DXT1 block.
        EXPECT_EQ(Bytes(dxt5.begin() + 8, dxt5.end()), c.block);
    }
}

TEST(DxtBlocks, ExactRgtc1Blocks) {
    struct Case {
        const char *name;
        std::array<uint8_t, 16> values;
        Bytes block;
    };
    std::array<uint8_t, 16> ramp{}, halves{}, near{}, tens{};
    for (int i = 0; i < 16; i++) {
        ramp[i] = uint8_t(17 * i);
        halves[i] = i < 8 ? 0 : 255;
        near[i] = i < 15 ? 128 : 129;
        tens[i] = i % 2 ? 20 : 10;
    }
    std::array<uint8_t, 16> c0{}, c255{};
    c255.fill(255);
    // The order of the first two bytes picks the palette: first greater than second gives eight
    // interpolated values, otherwise six, plus 0 at index 6 and 255 at index 7. In the second case
    // 250, 255 selects six values, the zeros use index 6 and the 255s index 1. In the third, 128,
    // 133 puts 129 at index 2, (4 * 128 + 133) / 5, and the top three bits of the last byte, 010,
    // give it to pixel 15.
    const Case cases[] = {
        {"ramp 0..255", ramp, {0xFF, 0x00, 0xC9, 0x6F, 0xB7, 0xE4, 0x26, 0x01}},
        {"eight 0 then eight 255", halves, {0xFA, 0xFF, 0xB6, 0x6D, 0xDB, 0x49, 0x92, 0x24}},
        {"fifteen 128 then 129", near, {0x80, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}},
        {"constant 0", c0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"constant 255", c255, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        // Both palettes fit exactly; ties go to the six-value mode.
        {"10 and 20", tens, {10, 20, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_rgba_block(with_alpha(c.values), DXTENC_CODEC_RGTC1_ALPHA), c.block);
        // The DXT5 alpha half at the normal quality is the same fit; the luma codec too
        // when the luma carries the values.
        std::array<uint8_t, 64> grey;
        // Alpha is a constant 7, which matches none of the expected blocks, so a luma codec that
        // read alpha instead would fail here.
        for (int i = 0; i < 16; i++) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = c.values[i], grey[4 * i + 3] = 7;
        EXPECT_EQ(encode_rgba_block(grey, DXTENC_CODEC_RGTC1_LUMA), c.block);
    }
}

TEST(DxtBlocks, FastAlphaHalf) {
    struct Case {
        const char *name;
        std::array<uint8_t, 16> alpha;
        Bytes half;
    };
    std::array<uint8_t, 16> opaque{}, black_white{}, step{};
    opaque.fill(255);
    for (int i = 0; i < 16; i++) {
        black_white[i] = i % 2 ? 255 : 0;
        step[i] = i == 0 ? 101 : (i == 1 ? 107 : 100);
    }
    // 0 takes index 1, 255 index 0: pairs 1,0 -> bits 001 000.
    Bytes bw = {255, 0};
    // Eight 3-bit indices fill exactly three bytes, pixel 0 in the lowest bits. The pattern 1, 0,
    // 1, 0 gives 0x041041, stored as 41 10 04, and is the same for both halves of the block.
    for (int k = 0; k < 2; k++) {
        uint32_t v = 0;
        for (int j = 0; j < 8; j++) v |= uint32_t(j % 2 ? 0 : 1) << (3 * j);
        bw.push_back(uint8_t(v));
        bw.push_back(uint8_t(v >> 8));
        bw.push_back(uint8_t(v >> 16));
    }
    // d = 7, r = 6: m + 1 gives level 1, index 7; the maximum index 0; the minimum index 1.
    Bytes st = {107, 100};
    {
        // Pixel 0 is 101: (7 * 1 + 6) / 7 = 1, the level just above the minimum. With 107 and 100
        // as end points index 7 decodes to (107 + 6 * 100) / 7 = 101, so this pixel is exact.
        uint8_t idx[16];
        for (int i = 0; i < 16; i++) idx[i] = 1;
        idx[0] = 7;
        idx[1] = 0;
        for (int h = 0; h < 2; h++) {
            uint32_t v = 0;
            for (int j = 0; j < 8; j++) v |= uint32_t(idx[8 * h + j]) << (3 * j);
            st.push_back(uint8_t(v));
            st.push_back(uint8_t(v >> 8));
            st.push_back(uint8_t(v >> 16));
        }
    }
    const Case cases[] = {
        {"opaque", opaque, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"0 and 255", black_white, bw},
        {"d = 7", step, st},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = encode_rgba_block(with_alpha(c.alpha), DXTENC_CODEC_DXT5);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), c.half);
    }
}

TEST(DxtTables, SingleAndOneColourExamples) {
    struct Case {
        int v;
        uint8_t h5, l5, h6, l6;
    };
    // Each pair is meant to be mixed two to one. For 1 in six bits, levels 0 and 1 expand to 0 and
    // 4, and (2 * 0 + 4) / 3 = 1, which is exact.
    const Case single[] = {{1, 0, 0, 0, 1}, {100, 13, 11, 30, 15}, {128, 15, 17, 34, 27}, {255, 31, 31, 63, 63}};
    for (const Case &c : single) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(dxt_single_color_lut5[c.v].high, c.h5);
        EXPECT_EQ(dxt_single_color_lut5[c.v].low, c.l5);
        EXPECT_EQ(dxt_single_color_lut6[c.v].high, c.h6);
        EXPECT_EQ(dxt_single_color_lut6[c.v].low, c.l6);
    }
    struct OneCase {
        int v;
        std::array<uint8_t, 6> e5, e6;
    };
    // For 100 in five bits, level 12 alone expands to 99, which misses by 1, while levels 3 and 31
    // expand to 24 and 255 and mix to (2 * 24 + 255) / 3 = 101, also 1 away. In six bits, 14 and
    // 47 become 56 and 190 and mix to exactly 100.
    const OneCase one[] = {{100, {12, 0, 1, 3, 31, 1}, {25, 0, 1, 14, 47, 0}},
                           {128, {16, 0, 4, 10, 27, 0}, {32, 0, 2, 16, 63, 0}}};
    for (const OneCase &c : one) {
        SCOPED_TRACE(c.v);
        const DxtOneColorEntry &a = dxt_one_color_lut5[c.v], &b = dxt_one_color_lut6[c.v];
        EXPECT_EQ((std::array<uint8_t, 6>{a.a, a.zero, a.error_a, a.x, a.y, a.error_b}), c.e5);
        EXPECT_EQ((std::array<uint8_t, 6>{b.a, b.zero, b.error_a, b.x, b.y, b.error_b}), c.e6);
    }
    // Every single-colour pair codes its value within a small error.
    for (int v = 0; v < 256; v++) {
        // The expansion table holds the 32 five-bit levels first and the six-bit levels from entry
        // 32 on, hence the offset in the second sum. The division truncates, as it does in the
        // walk below.
        int e5 =
            (2 * dxt_expand_table[dxt_single_color_lut5[v].high] + dxt_expand_table[dxt_single_color_lut5[v].low]) / 3;
        int e6 = (2 * dxt_expand_table[32 + dxt_single_color_lut6[v].high] +
                  dxt_expand_table[32 + dxt_single_color_lut6[v].low]) /
                 3;
        EXPECT_LE(std::abs(e5 - v), 2) << v;
        EXPECT_LE(std::abs(e6 - v), 1) << v;
    }
}

// The tables against a plain walk of every pair, the first pair in walk order winning ties.
TEST(DxtTables, MatchAWalkOfEveryPair) {
    for (int size : {32, 64}) {
        SCOPED_TRACE(size);
        // The top bits are repeated in the low ones so that the highest level reaches 255:
        // five-bit 13 becomes 104 | 3 = 107, six-bit 34 becomes 136 | 2 = 138.
        auto expand = [size](int x) { return size == 32 ? (x << 3) | (x >> 2) : (x << 2) | (x >> 4); };
        const DxtSingleColorEntry *single = size == 32 ? dxt_single_color_lut5 : dxt_single_color_lut6;
        const DxtOneColorEntry *one = size == 32 ? dxt_one_color_lut5 : dxt_one_color_lut6;
        for (int v = 0; v < 256; v++) {
            // The cost is the coding error plus 3 percent of the distance between the end points,
            // rounded down, so close pairs are preferred. The first pair, 0 and 0, costs v, at
            // most 255, so 256 is a large enough start. With the strict comparison, the low level
            // in the outer loop decides which of several equal pairs is kept; swapping the loops
            // could change the result.
            int best = 256, high = -1, low = -1;
            for (int l = 0; l < size; l++) {
                for (int h = 0; h < size; h++) {
                    const int value = std::abs(expand(h) - expand(l)) * 3 / 100 +
                                      std::abs((2 * expand(h) + expand(l)) / 3 - v);
                    if (value < best) {
                        best = value;
                        high = h;
                        low = l;
                    }
                }
            }
            ASSERT_EQ(single[v].high, high) << v;
            ASSERT_EQ(single[v].low, low) << v;
            // This walk has no penalty for distance. The key doubles the error and adds 1 when the
            // coded value falls short, so of two equal errors the higher value wins: for 100,
            // coding 101 has key 2 and coding 99 has key 3. The error is kept apart because the
            // key also holds that side bit.
            int best_key = 1 << 30, bx = -1, by = -1, error = -1;
            for (int x = 0; x < size; x++) {
                for (int y = 0; y < size; y++) {
                    const int coded = (2 * expand(x) + expand(y)) / 3;
                    const int key = 2 * std::abs(coded - v) + (coded < v ? 1 : 0);
                    if (key < best_key) {
                        best_key = key;
                        bx = x;
                        by = y;
                        error = std::abs(coded - v);
                    }
                }
            }
            ASSERT_EQ(one[v].x, bx) << v;
            ASSERT_EQ(one[v].y, by) << v;
            ASSERT_EQ(one[v].error_b, error) << v;
        }
    }
}

// Sixteen reds, then sixteen greens, then sixteen blues. The fast fit tests share this buffer, so
// each must set all sixteen pixels before it calls a kernel.
alignas(16) uint8_t g_planar[48];

void set_pixel(uint8_t *planar, int i, int r, int g, int b) {
    planar[i] = uint8_t(r);
    planar[16 + i] = uint8_t(g);
    planar[32 + i] = uint8_t(b);
}

TEST(DxtFastFit, BaselineCornerCases) {
    // Two colours one step apart in blue: the luma axis; the first extreme pixel wins.
    for (int i = 0; i < 16; i++) set_pixel(g_planar, i, 50, 60, i == 5 || i == 9 ? 71 : 70);
    uint64_t a = 99, b = 99;
    DxtBlockStats st;
    fast_fit_endpoints_sse41(g_planar, &a, &b, &st);
    EXPECT_EQ(st.sum[2], 70 * 16 + 2);
    EXPECT_EQ(st.mean[0], 50);
    // A is pixel 5 (71 blue), B pixel 0.
    auto q = [](int x, int bits) {
        // Rounds x * (2^bits - 1) / 255 without a division: for 50 in five bits, t = 31 * 50 + 128
        // = 1678, and (1678 + 6) >> 8 = 6, where the exact quotient is 6.08.
        int t = ((1 << bits) - 1) * x + 128;
        return (t + (t >> 8)) >> 8;
    };
    EXPECT_EQ(a, uint64_t(q(50, 5) << 11 | q(60, 6) << 5 | q(71, 5)));
    EXPECT_EQ(b, uint64_t(q(50, 5) << 11 | q(60, 6) << 5 | q(70, 5)));

    // Indices 0 and 1 only: the refinement gives each group's mean.
    uint32_t word = 0;
    // Red runs over 200..207 in the first eight pixels, and green over 38..45 in the last eight
    // because i is already 8 there. The index word, two bits a pixel with pixel 0 lowest, is made
    // by hand as 0x55550000.
    for (int i = 0; i < 16; i++) {
        bool first = i < 8;
        set_pixel(g_planar, i, first ? 200 + i : 10, first ? 100 : 30 + i, first ? 0 : 255);
        word |= uint32_t(first ? 0 : 1) << (2 * i);
    }
    // The end point fit has to run first on the same pixels: it fills a, b and st, which the
    // refinement is then given, and the refinement leaves its result in a and b.
    fast_fit_endpoints_sse41(g_planar, &a, &b, &st);
    fast_fit_refine_sse41(g_planar, &a, &b, word, &st);
    // red of group A: mean 203.5 -> 203.5 * 31 / 255 = 24.7 -> 25; green 100 -> 24.7 -> 25; blue 0.
    EXPECT_EQ(a, uint64_t(25 << 11 | 25 << 5 | 0));
    // group B: red 10 -> 1.2 -> 1; green mean 41.5 -> 10.25 -> 10; blue 255 -> 31.
    EXPECT_EQ(b, uint64_t(1 << 11 | 10 << 5 | 31));

    // Results past the 5- and 6-bit ranges are clamped, not wrapped.
    word = 0;
    // Only the two mixed indices occur, so the best end points lie outside the byte range. For
    // red, 2A + B = 3 * 255 and A + 2B = 0 give A = 510 and B = -255, which must end at 31 and 0.
    // Green is the mirror image and must end at 0 and 63.
    for (int i = 0; i < 16; i++) {
        int idx = i < 8 ? 2 : 3;
        set_pixel(g_planar, i, i < 8 ? 255 : 0, i < 8 ? 0 : 255, 128);
        word |= uint32_t(idx) << (2 * i);
    }
    fast_fit_endpoints_sse41(g_planar, &a, &b, &st);
    fast_fit_refine_sse41(g_planar, &a, &b, word, &st);
    EXPECT_EQ((a >> 11) & 31, 31u);
    EXPECT_EQ((a >> 5) & 63, 0u);
    EXPECT_EQ((b >> 11) & 31, 0u);
    EXPECT_EQ((b >> 5) & 63, 63u);
    // The results are 64 bits wide, so a red field that overflowed would show above bit 15, where
    // the masks in the checks above cannot see it.
    EXPECT_LT(a, 0x10000u);
    EXPECT_LT(b, 0x10000u);
}

TEST(DxtFastFit, IndexThresholdsGoTowardA) {
    // A = white, B = black: palette 255, 0, 170, 85 on each channel; d = 255 per channel.
    const uint32_t A = 0xFFFF, B = 0;
    struct Case {
        int grey;
        uint32_t index;
    };
    // Dots are 765 * grey; thresholds: T0 = (s0 + s2) / 2 at grey 212.5 -> 212 goes to 2,
    // 213 to 0; Th at 127.5; T1 at 42.5.
    const Case cases[] = {{255, 0}, {213, 0}, {212, 2}, {128, 2}, {127, 3}, {43, 3}, {42, 1}, {0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grey);
        for (int i = 0; i < 16; i++) set_pixel(g_planar, i, c.grey, c.grey, c.grey);
        uint64_t w = 0;
        fast_fit_indices_sse41(g_planar, A, B, &w, dxt_expand_table);
        // A solid block gives all sixteen pixels the same index, and the multiplication repeats it
        // in every 2-bit field: 2 becomes 0xAAAAAAAA.
        EXPECT_EQ(w, uint64_t(c.index * 0x55555555u));
    }
}

}  // namespace

namespace {

std::array<uint8_t, 64> rows_of(const std::array<std::array<uint8_t, 3>, 4> &row_colors) {
    std::array<uint8_t, 64> px;
    for (int i = 0; i < 16; i++) {
        for (int c = 0; c < 3; c++) px[4 * i + c] = row_colors[i / 4][c];
        // Alpha falls from 255 to 240 across the block, so the expected colour bytes also show
        // that alpha has no effect on them.
        px[4 * i + 3] = uint8_t(255 - i);
    }
    return px;
}

TEST(DxtBlocks, NormalAndSlowQualities) {
    struct Case {
        const char *name;
        std::array<uint8_t, 64> px;
        Bytes q3;
    };
    // With four pixels to a row, the odd pixel numbers form white columns 1 and 3. Each row is
    // then index 1, 0, 1, 0, the byte 0x11, with white as the first end point.
    auto checker = solid(0, 0, 0);
    for (int i = 0; i < 16; i++)
        if (i % 2) checker[4 * i] = checker[4 * i + 1] = checker[4 * i + 2] = 255;
    // The larger 5:6:5 value comes first, which DXT1 needs for its four-colour palette, so
    // swapping red and blue changes the indices and not the end points. In the last case the first
    // end point has levels 31, 63, 27 and the second 3, 16, 10. Index 3 weights the second twice:
    // red is (255 + 2 * 24) / 3 = 101, and green and blue are both 128.
    const Case cases[] = {
        {"red over blue",
         rows_of({{{255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}}}),
         {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55}},
        {"blue over red",
         rows_of({{{0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}}}),
         {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x00, 0x00}},
        {"black and white", checker, {0xFF, 0xFF, 0x00, 0x00, 0x11, 0x11, 0x11, 0x11}},
        {"grey rows",
         rows_of({{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}}),
         {0xFF, 0xFF, 0x00, 0x00, 0x55, 0xFF, 0xAA, 0x00}},
        // One distinct colour (alpha varies): the exact/mixed single-colour choice.
        {"one colour",
         rows_of({{{100, 128, 128}, {100, 128, 128}, {100, 128, 128}, {100, 128, 128}}}),
         {0xFB, 0xFF, 0x0A, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_rgba_block(c.px, DXTENC_CODEC_DXT1, 3), c.q3);
        Bytes dxt5 = encode_rgba_block(c.px, DXTENC_CODEC_DXT5, 3);
        EXPECT_EQ(Bytes(dxt5.begin() + 8, dxt5.end()), c.q3);
        // The normal quality sends these wide-range blocks to the cluster fit as well.
        if (std::string(c.name) != "one colour") { EXPECT_EQ(encode_rgba_block(c.px, DXTENC_CODEC_DXT1, 2), c.q3); }
    }
}

TEST(DxtBlocks, NormalQualityRangeThreshold) {
    // Two colours 14 apart in green take the fast fit; 15 apart, the cluster fit.
    for (int step : {1, 14, 15, 40}) {
        SCOPED_TRACE(step);
        auto px = solid(90, 100, 110);
        // Six of the sixteen pixels (0, 3, 6 and so on) get the second green. Red and blue stay
        // constant, so the green step alone sets the range of the block.
        for (int i = 0; i < 16; i += 3) px[4 * i + 1] = uint8_t(100 + step);
        Bytes q1 = encode_rgba_block(px, DXTENC_CODEC_DXT1, 1);
        Bytes q2 = encode_rgba_block(px, DXTENC_CODEC_DXT1, 2);
        Bytes q3 = encode_rgba_block(px, DXTENC_CODEC_DXT1, 3);
        // Comparing with the bytes of the other two qualities shows which fit the normal quality
        // took, with no need for fixed blocks.
        EXPECT_EQ(q2, step <= 14 ? q1 : q3);
    }
    // A solid block at the normal quality uses the fast quality's solid tables.
    EXPECT_EQ(encode_rgba_block(solid(100, 128, 128), DXTENC_CODEC_DXT1, 2),
              (Bytes{0x4F, 0x6C, 0x71, 0x5B, 0xAA, 0xAA, 0xAA, 0xAA}));
    // Constant alpha 0 at the normal and slow qualities: 8 zero bytes.
    for (int q : {2, 3}) {
        Bytes b = encode_rgba_block(solid(1, 2, 3, 0), DXTENC_CODEC_DXT5, q);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), Bytes(8, 0));
    }
}

}  // namespace

namespace {

// The fast alpha half written out plainly, for random blocks of every spread.
Bytes fast_alpha_model(const std::array<uint8_t, 16> &a) {
    int m = 255, mx = 0;
    for (uint8_t v : a) m = std::min(m, int(v)), mx = std::max(mx, int(v));
    Bytes out(8, 0);
    // A constant block stores its value first and leaves the rest zero, so every index is 0.
    // Returning here also keeps d, the divisor below, from being 0.
    out[0] = uint8_t(m == mx ? m : mx);
    if (m == mx) return out;
    out[1] = uint8_t(m);
    // The rounding bias is d - 1 for spreads below 8, which rounds levels up, and d / 2 + 2 from 8
    // on: 6 for d = 7, and 127 + 3 - 1 = 129 for d = 255.
    const int d = mx - m, s = d >= 8 ? 1 : 0, r = (d >> s) + 3 * s - 1;
    uint64_t bits = 0;
    for (int i = 0; i < 16; i++) {
        // Level q runs from 0 at the minimum to 7 at the maximum, while the format puts the
        // maximum at index 0, the minimum at 1 and the steps downwards from the maximum at 2 to 7.
        // For 128 between 0 and 255, (896 + 129) / 255 = 4, which is index 4.
        const int q = std::min(7, (7 * (a[i] - m) + r) / d);
        const int idx = q == 0 ? 1 : q == 7 ? 0 : 8 - q;
        bits |= uint64_t(idx) << (3 * i);
    }
    for (int k = 0; k < 6; k++) out[2 + k] = uint8_t(bits >> (8 * k));
    return out;
}

TEST(DxtBlocks, FastAlphaHalfMatchesPlainModel) {
    std::mt19937 rng(17);
    for (int iter = 0; iter < 2000; iter++) {
        std::array<uint8_t, 16> a;
        // The span is at most 255 - lo, so lo + span cannot pass 255, and the modulus is at least
        // 1 even when lo is 255. A span of 0 gives a constant block, which takes the model's early
        // return.
        const int lo = int(rng() % 256), span = int(rng() % (256 - lo));
        for (auto &v : a) v = uint8_t(lo + (span ? int(rng() % (span + 1)) : 0));
        Bytes b = encode_rgba_block(with_alpha(a), DXTENC_CODEC_DXT5);
        ASSERT_EQ(Bytes(b.begin(), b.begin() + 8), fast_alpha_model(a)) << "iteration " << iter;
    }
}

}  // namespace

#pragma once
// libswscale's conversion of 8-bit 4:2:0 to packed 8-bit RGB with opaque alpha at the same
// size (bilinear, full chroma interpolation, exact rounding, bit-exact: the scale node's
// flags), rebuilt byte for byte. A plan holds what libswscale derives at set-up: the
// chroma taps of each column and of each row, and the colour coefficients; the row loop
// then does libswscale's integer arithmetic. The plan is made only where it rebuilds
// libswscale 6's filters exactly (it says no otherwise), and yuv420_rgb_agrees checks a
// plan against the libswscale at hand.
#include <cstddef>
#include <cstdint>
#include <vector>

struct SwsContext;

// The source side's colour words of a libswscale context (sws_getColorspaceDetails).
struct Yuv420RgbColour {
    int inv_table[4];
    int full_range;
    int brightness;
    int contrast;
    int saturation;
};

// Two taps: samples a and b (b == a when wb is 0) and their weights.
struct Yuv420RgbTaps {
    uint32_t a;
    uint32_t b;
    int32_t wa;
    int32_t wb;
};

struct Yuv420RgbPlan {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t chroma_w = 0;
    uint32_t chroma_h = 0;
    // Coefficients of the arithmetic (libswscale's yuv2rgb_* words).
    int32_t y_offset = 0;
    int32_t y_coeff = 0;
    int32_t v2r = 0;
    int32_t v2g = 0;
    int32_t u2g = 0;
    int32_t u2b = 0;
    // Per column: chroma samples of the row, weights out of 1 << 14. Per row: chroma rows of
    // those columns, weights out of 4096 (libswscale's one-row and two-row shortcuts as weights).
    std::vector<Yuv420RgbTaps> columns;
    std::vector<Yuv420RgbTaps> rows;
    // The columns follow the plain 2x pattern (first and last from one sample, the others
    // 3:1 and 1:3), which the vector tier computes without the table.
    bool columns_2x = false;
};

// Makes the plan of a width x height picture; false when libswscale's set-up for it falls
// outside what the plan rebuilds (a build not for x86-64, a filter of more than two taps).
bool yuv420_rgb_plan(Yuv420RgbPlan *plan, uint32_t width, uint32_t height, const Yuv420RgbColour &colour);

// Scratch bytes one caller of yuv420_rgb_convert needs (chroma rows of the plan's width).
size_t yuv420_rgb_scratch_size(const Yuv420RgbPlan &plan);

// Output rows [first, first + rows) of the picture; src holds the Y, U and V planes. Disjoint
// row ranges may be converted at once, each with its own scratch. avx2: the vector tier (only
// where the processor has AVX2); both tiers give the same bytes.
void yuv420_rgb_convert(const Yuv420RgbPlan &plan, bool avx2, const uint8_t *const src[3], const int64_t src_stride[3],
                        uint8_t *dst, int64_t dst_stride, uint32_t first, uint32_t rows, void *scratch);

// The colour words of ctx; false when libswscale does not give them.
bool yuv420_rgb_colour_of(SwsContext *ctx, Yuv420RgbColour *colour);

// Converts a picture of the plan's size (random samples with extremes, from seed) with ctx
// (yuv420p to rgba or rgb0 of the same size) and with the plan; true when the bytes agree.
bool yuv420_rgb_agrees(SwsContext *ctx, const Yuv420RgbPlan &plan, bool avx2, uint32_t seed);

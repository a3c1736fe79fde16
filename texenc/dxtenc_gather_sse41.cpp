// Baseline block gathering: planar RGB blocks (same-colour flag or channel range),
// RGBA blocks, alpha and luma values, and the two RGTC1 search kernels.
#include <cstdio>
#include <cstring>

#include "texenc/dxtenc_kernels.h"
#include "texenc/dxtenc_pixels.h"
#include "platform/core/log.h"

using dxtenc_px::read_pixel;
using dxtenc_px::Rgba8;

namespace {

// Writes 48 bytes in three runs of 16, red at 0, green at 16 and blue at 32, each in row order, so
// that same_color and largest_range can walk one channel as a contiguous run. The destination must
// have room for all 48. L is fixed at compile time, so each layout gets its own instance of the
// loops.
template <uint32_t L>
inline void gather_planar(uint8_t *planar, const uint8_t *const *planes, const int64_t *strides) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            Rgba8 px = read_pixel<L, false>(planes, strides, r, c);
            // The pixel at row 2, column 1 has index 9 and lands at bytes 9, 25 and 41.
            planar[4 * r + c] = px.r;
            planar[16 + 4 * r + c] = px.g;
            planar[32 + 4 * r + c] = px.b;
        }
    }
}

// Compares each channel with its own first value and stops at the first mismatch. Channels are not
// compared with one another, so a block filled with (10, 200, 30) still gives 1.
inline uint64_t same_color(const uint8_t *planar) {
    for (int ch = 0; ch < 3; ch++) {
        for (int i = 1; i < 16; i++) {
            if (planar[16 * ch + i] != planar[16 * ch]) return 0;
        }
    }
    return 1;
}

inline uint64_t largest_range(const uint8_t *planar) {
    int best = 0;
    for (int ch = 0; ch < 3; ch++) {
        // The bounds must restart for each channel. Carried over, a constant red of 10 and a
        // constant green of 200 would read as a range of 190 instead of 0.
        int lo = 255, hi = 0;
        for (int i = 0; i < 16; i++) {
            int v = planar[16 * ch + i];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        best = hi - lo > best ? hi - lo : best;
    }
    return uint64_t(best);
}

// Form decides what *result means, and the two senses are opposite for a flat block: form 0 stores
// 1 for it, any other form stores a range of 0. Code that changes from one form to the other has
// to change its test of the result too.
template <uint32_t L, int Form>
void planar_kernel(uint8_t *planar, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, int64_t s0, int64_t s1,
                   int64_t s2, uint64_t *result) {
    // The signature carries three planes, so the fourth slot is null with stride 0. That suits
    // gather_planar, which takes just r, g and b from each pixel.
    const uint8_t *planes[4] = {p0, p1, p2, nullptr};
    const int64_t strides[4] = {s0, s1, s2, 0};
    gather_planar<L>(planar, planes, strides);
    *result = Form == 0 ? same_color(planar) : largest_range(planar);
}

// Writes 64 bytes of interleaved r, g, b, a in row order, whatever the channel order of the source
// layout. Opaque replaces the fourth byte with 255 at compile time, which also makes the kernel
// fit for layouts that have no alpha.
template <uint32_t L, bool Opaque>
void rgba_kernel(uint8_t *rgba, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, const uint8_t *p3, int64_t s0,
                 int64_t s1, int64_t s2, int64_t s3) {
    const uint8_t *planes[4] = {p0, p1, p2, p3};
    const int64_t strides[4] = {s0, s1, s2, s3};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            Rgba8 px = read_pixel<L>(planes, strides, r, c);
            // Four bytes per pixel: row 2, column 1 is pixel 9 and starts at byte 36.
            uint8_t *d = rgba + 4 * (4 * r + c);
            d[0] = px.r;
            d[1] = px.g;
            d[2] = px.b;
            d[3] = Opaque ? 255 : px.a;
        }
    }
}

// Starting from 255 and 0 lets the first value replace both bounds or equal them, so after 16
// values min is never above max. A constant block gives min equal to max.
inline void minmax16(const uint8_t *values, uint64_t *min, uint64_t *max) {
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; i++) {
        lo = values[i] < lo ? values[i] : lo;
        hi = values[i] > hi ? values[i] : hi;
    }
    *min = uint64_t(lo);
    *max = uint64_t(hi);
}

// Collects 16 one-byte values plus their minimum and maximum. Luma 1 averages the colour channels;
// Luma 0 takes the source alpha, or 255 throughout when the layout has none. Both produce the same
// output shape, so the later RGTC1 steps need not know which source was used.
template <uint32_t L, int Luma>
void alpha_kernel(uint8_t *values, const uint8_t *const *planes, const int64_t *strides, uint64_t *min, uint64_t *max) {
    // The test has to be if constexpr: the discarded branch is not instantiated, so read_alpha is
    // never compiled for a layout without alpha. The null planes are harmless because
    // to_alpha_opaque ignores them.
    if constexpr (!Luma && !dxtenc_px::has_alpha<L>()) {
        to_alpha_opaque(values, nullptr, nullptr, 0, 0, min, max);
        return;
    } else {
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                if constexpr (Luma) {
                    Rgba8 px = read_pixel<L, false>(planes, strides, r, c);
                    // Integer mean of the three channels without a division. 21846 is 65536 / 3
                    // rounded up, and for sums up to 765 the result equals the sum divided by 3,
                    // rounded down. Rounding the factor down would break exact multiples: a sum of
                    // 3 gives 65538 >> 16 = 1 here, but 21845 would give 65535 >> 16 = 0. White
                    // gives 765 and so 255.
                    values[4 * r + c] = uint8_t(((px.r + px.g + px.b) * 21846) >> 16);
                } else {
                    values[4 * r + c] = dxtenc_px::read_alpha<L>(planes, strides, r, c);
                }
            }
        }
        // Runs after the block is complete, since the bounds are taken from the stored bytes and
        // not from the source pixels.
        minmax16(values, min, max);
    }
}

// Adapts the short alpha signature to alpha_kernel, which expects full plane and stride arrays.
template <uint32_t L>
void alpha_member(uint8_t *values, const uint8_t *p0, const uint8_t *p3, int64_t s0, int64_t s3, uint64_t *min,
                  uint64_t *max) {
    // Planes 1 and 2 are null, so a layout instantiated here must have its alpha in plane 0 or
    // plane 3.
    const uint8_t *planes[4] = {p0, nullptr, nullptr, p3};
    const int64_t strides[4] = {s0, 0, 0, s3};
    alpha_kernel<L, 0>(values, planes, strides, min, max);
}

template <uint32_t L>
void luma_member(uint8_t *values, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, int64_t s0, int64_t s1,
                 int64_t s2, uint64_t *min, uint64_t *max) {
    // Luma needs colour alone, so the alpha plane's slot stays null.
    const uint8_t *planes[4] = {p0, p1, p2, nullptr};
    const int64_t strides[4] = {s0, s1, s2, 0};
    alpha_kernel<L, 1>(values, planes, strides, min, max);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Generic routines.

void to_planar_rgb_template_c(uint8_t *planar, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, int64_t s0,
                              int64_t s1, int64_t s2, uint64_t *result, uint32_t pixel_format, int form) {
// Turns the run-time layout and form into template arguments. Each expansion ends in a return, so
// no case falls through into the next. Any nonzero form selects the range kernel.
#define CASE(L)                                                          \
    case L:                                                              \
        if (form == 0)                                                   \
            planar_kernel<L, 0>(planar, p0, p1, p2, s0, s1, s2, result); \
        else                                                             \
            planar_kernel<L, 1>(planar, p0, p1, p2, s0, s1, s2, result); \
        return;
    switch (pixel_format) {
        CASE(0)
        CASE(1) CASE(2) CASE(3) CASE(4) CASE(5) CASE(6) CASE(8) CASE(9) CASE(10) CASE(11) CASE(12) CASE(13)
            CASE(14) default
            : zdebug("ERROR : to_planar_rgb_template_c : pix fmt non implemente : %d\n", int(pixel_format));
        *result = 1;
        // The default label is at the end of the last CASE line above, and every CASE returns by
        // itself, so this return and the assignment before it belong to the default path. On that
        // path the planar buffer is left unwritten.
        return;
    }
#undef CASE
}

void to_alpha_template(uint8_t *values, const uint8_t *const *planes, const int64_t *strides, uint64_t *min,
                       uint64_t *max, uint32_t pixel_format, int luma) {
// Same dispatch as in to_planar_rgb_template_c, with luma choosing the kernel: zero for alpha,
// nonzero for the colour mean. A layout without alpha is accepted with luma 0 and yields 255
// throughout.
#define CASE(L)                                                    \
    case L:                                                        \
        if (luma)                                                  \
            alpha_kernel<L, 1>(values, planes, strides, min, max); \
        else                                                       \
            alpha_kernel<L, 0>(values, planes, strides, min, max); \
        return;
    switch (pixel_format) {
        CASE(0)
        CASE(1) CASE(2) CASE(3) CASE(4) CASE(5) CASE(6) CASE(8) CASE(9) CASE(10) CASE(11) CASE(12) CASE(13) CASE(14)
            CASE(15) default : zdebug("ERROR : to_alpha_template : pix fmt non gere : %d\n", int(pixel_format));
        // Reached from the default label alone. Values, min and max are not written then, so the
        // caller must not read them after passing an unhandled layout.
        return;
    }
#undef CASE
}

// Keeps the full DxtToAlphaFn parameter list, though it reads no pixels, so that it can stand in
// the member tables and replace any alpha reader when alpha is to be ignored.
void to_alpha_opaque(uint8_t *values, const uint8_t *, const uint8_t *, int64_t, int64_t, uint64_t *min,
                     uint64_t *max) {
    // All 16 values are equal, so min equals max. encode_alpha_block requires them to differ, so
    // its caller has to handle this constant block separately.
    std::memset(values, 255, 16);
    *min = 255;
    *max = 255;
}

// ---------------------------------------------------------------------------------------
// Named members.

#define PLANAR_MEMBERS(stem, L)                                                                                        \
    void to_planar_rgb_##stem##_sse41(uint8_t *d, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, int64_t s0, \
                                      int64_t s1, int64_t s2, uint64_t *res) {                                         \
        planar_kernel<L, 0>(d, p0, p1, p2, s0, s1, s2, res);                                                           \
    }                                                                                                                  \
    void to_planar_rgb_range_##stem##_sse41(uint8_t *d, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2,       \
                                            int64_t s0, int64_t s1, int64_t s2, uint64_t *res) {                       \
        planar_kernel<L, 1>(d, p0, p1, p2, s0, s1, s2, res);                                                           \
    }
// Each line defines two functions, the flag form and the range form. Layouts 2, 10 and 14 have no
// line of their own because the tables below give them the members of layouts 1, 11 and 15; the
// alpha plane of 10 and 14 is not needed here.
PLANAR_MEMBERS(argb8, 0)
PLANAR_MEMBERS(bgra8, 1)
PLANAR_MEMBERS(rgba8, 3)
PLANAR_MEMBERS(argb16, 4)
PLANAR_MEMBERS(argb16_scaled, 5)
PLANAR_MEMBERS(rgba16, 6)
PLANAR_MEMBERS(rgb8, 8)
PLANAR_MEMBERS(bgr8, 9)
PLANAR_MEMBERS(planar_rgb8, 11)
PLANAR_MEMBERS(planar_rgb10, 12)
PLANAR_MEMBERS(planar_rgb12, 13)
PLANAR_MEMBERS(planar_rgb16, 15)
#undef PLANAR_MEMBERS

#define RGBA_MEMBERS(stem, L)                                                                               \
    void to_rgba_##stem##_sse41(uint8_t *d, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2,        \
                                const uint8_t *p3, int64_t s0, int64_t s1, int64_t s2, int64_t s3) {        \
        rgba_kernel<L, false>(d, p0, p1, p2, p3, s0, s1, s2, s3);                                           \
    }                                                                                                       \
    void to_rgba_opaque_##stem##_sse41(uint8_t *d, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, \
                                       const uint8_t *p3, int64_t s0, int64_t s1, int64_t s2, int64_t s3) { \
        rgba_kernel<L, true>(d, p0, p1, p2, p3, s0, s1, s2, s3);                                            \
    }
RGBA_MEMBERS(argb8, 0)
RGBA_MEMBERS(bgra8, 1)
RGBA_MEMBERS(rgba8, 3)
RGBA_MEMBERS(argb16, 4)
RGBA_MEMBERS(argb16_scaled, 5)
RGBA_MEMBERS(rgba16, 6)
RGBA_MEMBERS(planar_rgba8, 10)
RGBA_MEMBERS(planar_rgba16, 14)
#undef RGBA_MEMBERS
// Layouts without alpha: one kernel serves both forms.
#define RGB_MEMBER(stem, L)                                                                          \
    void to_rgba_##stem##_sse41(uint8_t *d, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, \
                                const uint8_t *p3, int64_t s0, int64_t s1, int64_t s2, int64_t s3) { \
        rgba_kernel<L, true>(d, p0, p1, p2, p3, s0, s1, s2, s3);                                     \
    }
RGB_MEMBER(rgb8, 8)
RGB_MEMBER(bgr8, 9)
RGB_MEMBER(planar_rgb8, 11)
RGB_MEMBER(planar_rgb10, 12)
RGB_MEMBER(planar_rgb12, 13)
RGB_MEMBER(planar_rgb16, 15)
#undef RGB_MEMBER

#define ALPHA_MEMBER(stem, L)                                                                              \
    void to_alpha_##stem##_sse41(uint8_t *v, const uint8_t *p0, const uint8_t *p3, int64_t s0, int64_t s3, \
                                 uint64_t *mn, uint64_t *mx) {                                             \
        alpha_member<L>(v, p0, p3, s0, s3, mn, mx);                                                        \
    }
ALPHA_MEMBER(argb8, 0)
ALPHA_MEMBER(bgra8, 1)
ALPHA_MEMBER(rgba8, 3)
ALPHA_MEMBER(argb16, 4)
ALPHA_MEMBER(argb16_scaled, 5)
ALPHA_MEMBER(rgba16, 6)
ALPHA_MEMBER(planar_rgba8, 10)
ALPHA_MEMBER(planar_rgba16, 14)
#undef ALPHA_MEMBER

#define LUMA_MEMBER(stem, L)                                                                                     \
    void to_luma_##stem##_sse41(uint8_t *v, const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, int64_t s0, \
                                int64_t s1, int64_t s2, uint64_t *mn, uint64_t *mx) {                            \
        luma_member<L>(v, p0, p1, p2, s0, s1, s2, mn, mx);                                                       \
    }
LUMA_MEMBER(argb8, 0)
LUMA_MEMBER(bgra8, 1)
LUMA_MEMBER(rgba8, 3)
LUMA_MEMBER(argb16, 4)
LUMA_MEMBER(argb16_scaled, 5)
LUMA_MEMBER(rgba16, 6)
LUMA_MEMBER(rgb8, 8)
LUMA_MEMBER(bgr8, 9)
LUMA_MEMBER(planar_rgba8, 10)
LUMA_MEMBER(planar_rgb8, 11)
LUMA_MEMBER(planar_rgb10, 12)
LUMA_MEMBER(planar_rgb12, 13)
LUMA_MEMBER(planar_rgba16, 14)
LUMA_MEMBER(planar_rgb16, 15)
#undef LUMA_MEMBER

void alpha_inner_minmax_sse41(const uint8_t *values, uint64_t *min, uint64_t *max) {
    // Finds the bounds of the values other than 0 and 255, the two constants that RGTC1's
    // six-value palette supplies by itself. A block of 0, 40, 200 and 255 gives 40 and 200. If
    // every value is 0 or 255, the starting bounds survive and min (255) comes out above max (0),
    // which is how a caller can tell that there is no inner range.
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; i++) {
        int v = values[i];
        // A 255 fails v < lo and a 0 fails v > hi on the next line, so both extremes stay out of
        // both bounds although each line names just one of them.
        if (v != 0 && v < lo) lo = v;
        if (v != 255 && v > hi) hi = v;
    }
    *min = uint64_t(lo);
    *max = uint64_t(hi);
}

// Tries all eight palette entries for each value and keeps the nearest. Indices are stored one per
// byte, not packed into 3-bit fields, and *error receives the summed squared distance, which lets
// two palettes for the same block be compared.
void alpha_block_indices_sse41(const uint8_t *values, const uint8_t *palette, uint8_t *indices, uint64_t *error) {
    uint32_t total = 0;
    for (int i = 0; i < 16; i++) {
        int best = 0;
        // Larger than the greatest possible squared distance, 255 * 255 = 65025, so entry 0 is
        // always accepted first and best_d holds a real distance.
        int32_t best_d = 1 << 30;
        for (int k = 0; k < 8; k++) {
            int32_t d = int32_t(values[i]) - int32_t(palette[k]);
            d *= d;
            // The strict comparison keeps the lowest index on a tie. Value 100 between entries 98
            // and 102 has distance 4 to both and takes whichever comes first. Using <= would
            // change the encoded bytes.
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        indices[i] = uint8_t(best);
        // At most 16 * 65025 = 1040400, well inside 32 bits.
        total += uint32_t(best_d);
    }
    *error = total;
}

// ---------------------------------------------------------------------------------------
// Members by layout (layout 2 takes layout 1's; 7 has none).

const DxtToPlanarRgbFn dxtenc_to_planar_rgb_sse41[16] = {
    to_planar_rgb_argb8_sse41,        to_planar_rgb_bgra8_sse41,
    to_planar_rgb_bgra8_sse41,        to_planar_rgb_rgba8_sse41,
    to_planar_rgb_argb16_sse41,       to_planar_rgb_argb16_scaled_sse41,
    to_planar_rgb_rgba16_sse41,       nullptr,
    to_planar_rgb_rgb8_sse41,         to_planar_rgb_bgr8_sse41,
    to_planar_rgb_planar_rgb8_sse41,  to_planar_rgb_planar_rgb8_sse41,
    to_planar_rgb_planar_rgb10_sse41, to_planar_rgb_planar_rgb12_sse41,
    to_planar_rgb_planar_rgb16_sse41, to_planar_rgb_planar_rgb16_sse41,
};
// Must stay in step with the flag table above: same layout order, same sharing, and null at index
// 7. The result has the other meaning, so the two tables are not interchangeable.
const DxtToPlanarRgbFn dxtenc_to_planar_rgb_range_sse41[16] = {
    to_planar_rgb_range_argb8_sse41,        to_planar_rgb_range_bgra8_sse41,
    to_planar_rgb_range_bgra8_sse41,        to_planar_rgb_range_rgba8_sse41,
    to_planar_rgb_range_argb16_sse41,       to_planar_rgb_range_argb16_scaled_sse41,
    to_planar_rgb_range_rgba16_sse41,       nullptr,
    to_planar_rgb_range_rgb8_sse41,         to_planar_rgb_range_bgr8_sse41,
    to_planar_rgb_range_planar_rgb8_sse41,  to_planar_rgb_range_planar_rgb8_sse41,
    to_planar_rgb_range_planar_rgb10_sse41, to_planar_rgb_range_planar_rgb12_sse41,
    to_planar_rgb_range_planar_rgb16_sse41, to_planar_rgb_range_planar_rgb16_sse41,
};
// Layouts 8, 9, 11, 12, 13 and 15 carry no alpha and share to_alpha_opaque, so a caller can call
// through the table without asking whether the layout has alpha.
const DxtToAlphaFn dxtenc_to_alpha_sse41[16] = {
    to_alpha_argb8_sse41,
    to_alpha_bgra8_sse41,
    to_alpha_bgra8_sse41,
    to_alpha_rgba8_sse41,
    to_alpha_argb16_sse41,
    to_alpha_argb16_scaled_sse41,
    to_alpha_rgba16_sse41,
    nullptr,
    to_alpha_opaque,
    to_alpha_opaque,
    to_alpha_planar_rgba8_sse41,
    to_alpha_opaque,
    to_alpha_opaque,
    to_alpha_opaque,
    to_alpha_planar_rgba16_sse41,
    to_alpha_opaque,
};
// Here layouts 10 and 14 have their own members, unlike in the planar tables. Index 7 is null and
// must be refused before the lookup result is used.
const DxtToLumaFn dxtenc_to_luma_sse41[16] = {
    to_luma_argb8_sse41,        to_luma_bgra8_sse41,         to_luma_bgra8_sse41,         to_luma_rgba8_sse41,
    to_luma_argb16_sse41,       to_luma_argb16_scaled_sse41, to_luma_rgba16_sse41,        nullptr,
    to_luma_rgb8_sse41,         to_luma_bgr8_sse41,          to_luma_planar_rgba8_sse41,  to_luma_planar_rgb8_sse41,
    to_luma_planar_rgb10_sse41, to_luma_planar_rgb12_sse41,  to_luma_planar_rgba16_sse41, to_luma_planar_rgb16_sse41,
};
const DxtBc7GatherFn dxtenc_bc7_gather_sse41[16] = {
    to_rgba_argb8_sse41,        to_rgba_bgra8_sse41,         to_rgba_bgra8_sse41,         to_rgba_rgba8_sse41,
    to_rgba_argb16_sse41,       to_rgba_argb16_scaled_sse41, to_rgba_rgba16_sse41,        nullptr,
    to_rgba_rgb8_sse41,         to_rgba_bgr8_sse41,          to_rgba_planar_rgba8_sse41,  to_rgba_planar_rgb8_sse41,
    to_rgba_planar_rgb10_sse41, to_rgba_planar_rgb12_sse41,  to_rgba_planar_rgba16_sse41, to_rgba_planar_rgb16_sse41,
};
// Differs from the table above just for layouts with alpha. The others reuse the same to_rgba
// members, which already write 255.
const DxtBc7GatherFn dxtenc_bc7_gather_opaque_sse41[16] = {
    to_rgba_opaque_argb8_sse41,
    to_rgba_opaque_bgra8_sse41,
    to_rgba_opaque_bgra8_sse41,
    to_rgba_opaque_rgba8_sse41,
    to_rgba_opaque_argb16_sse41,
    to_rgba_opaque_argb16_scaled_sse41,
    to_rgba_opaque_rgba16_sse41,
    nullptr,
    to_rgba_rgb8_sse41,
    to_rgba_bgr8_sse41,
    to_rgba_opaque_planar_rgba8_sse41,
    to_rgba_planar_rgb8_sse41,
    to_rgba_planar_rgb10_sse41,
    to_rgba_planar_rgb12_sse41,
    to_rgba_opaque_planar_rgba16_sse41,
    to_rgba_planar_rgb16_sse41,
};

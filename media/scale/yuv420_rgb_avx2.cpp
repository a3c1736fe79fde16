// AVX2 tier of the 4:2:0 to RGB row loop: eight pixels a step in 32-bit lanes with the plain
// tier's wrapping arithmetic; edges and tails go to the plain steps.
#include <immintrin.h>

#include "media/scale/yuv420_rgb_internal.h"

#pragma GCC target("avx2")

namespace yuv420rgb {

// Valid just for plans with columns_2x set, as it does not read the column table. The weights
// 16384, 12288 and 4096 after the plain tier's shift by 7 are 128, 96 and 32, with no remainder,
// so the results are identical.
void chroma_row_2x_avx2(const Yuv420RgbPlan &plan, const uint8_t *chroma, int16_t *out) {
    const uint32_t n = plan.chroma_w;
    out[0] = int16_t(chroma[0] * 128);
    // Outputs 2k + 1 and 2k + 2 lie between samples k and k + 1: 3:1 and 1:3.
    uint32_t k = 0;
    // Loading b reads up to chroma[k + 16], which must still be inside the row, hence 17 samples
    // rather than 16.
    for (; k + 17 <= n; k += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(chroma + k)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(chroma + k + 1)));
        const __m256i a32 = _mm256_slli_epi16(a, 5), b32 = _mm256_slli_epi16(b, 5);
        // Builds 96 * a + 32 * b as 64a + 32a + 32b. The largest sum, 128 * 255 = 32640, fits a
        // signed 16-bit lane.
        const __m256i near_a = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(a, 6), a32), b32);
        const __m256i near_b = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(b, 6), b32), a32);
        const __m256i lo = _mm256_unpacklo_epi16(near_a, near_b);
        const __m256i hi = _mm256_unpackhi_epi16(near_a, near_b);
        // The unpacks interleave within 128-bit halves, so the low halves of lo and hi are joined
        // first, then the high halves, to restore the output order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 1 + 2 * k), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 17 + 2 * k), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    // Finishes the pairs left over; with a single chroma sample there are none, and the two edge
    // writes fill the row.
    for (; k + 1 < n; ++k) {
        out[2 * k + 1] = int16_t(96 * chroma[k] + 32 * chroma[k + 1]);
        out[2 * k + 2] = int16_t(32 * chroma[k] + 96 * chroma[k + 1]);
    }
    out[plan.width - 1] = int16_t(chroma[n - 1] * 128);
}

void pixels_avx2(const Yuv420RgbPlan &plan, const RowInput &in, uint8_t *dst, uint32_t width) {
    // wa sits in the low and wb in the high half of each lane, matching the a, b order of the
    // unpacked pairs that madd multiplies and adds.
    const __m256i weights = _mm256_set1_epi32(int((uint32_t(uint16_t(in.wb)) << 16) | uint32_t(uint16_t(in.wa))));
    const __m256i bias = _mm256_set1_epi32((1 << 9) - (128 << 19));
    const __m256i y_offset = _mm256_set1_epi32(plan.y_offset);
    const __m256i y_coeff = _mm256_set1_epi32(plan.y_coeff);
    const __m256i y_round = _mm256_set1_epi32(1 << 21);
    const __m256i v2r = _mm256_set1_epi32(plan.v2r);
    const __m256i v2g = _mm256_set1_epi32(plan.v2g);
    const __m256i u2g = _mm256_set1_epi32(plan.u2g);
    const __m256i u2b = _mm256_set1_epi32(plan.u2b);
    const __m256i alpha = _mm256_set1_epi32(255);
    // R0-3 G0-3 B0-3 A0-3 of each lane to R0 G0 B0 A0 R1 ...
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                           13, 2, 6, 10, 14, 3, 7, 11, 15);
    const auto chroma = [&](const int16_t *a, const int16_t *b, uint32_t x) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
        // Pixels 0 to 3 go to the low half and 4 to 7 to the high half, so u and v line up with
        // the widened luma.
        const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(va, vb), _mm_unpacklo_epi16(va, vb));
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), bias), 10);
    };
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i u = chroma(in.ua, in.ub, x);
        const __m256i v = chroma(in.va, in.vb, x);
        __m256i y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in.luma + x)));
        y = _mm256_sub_epi32(_mm256_slli_epi32(y, 9), y_offset);
        // mullo keeps the low 32 bits, the same wrapping as the unsigned products in pixels_c.
        y = _mm256_add_epi32(_mm256_mullo_epi32(y, y_coeff), y_round);
        const __m256i r = _mm256_add_epi32(y, _mm256_mullo_epi32(v, v2r));
        const __m256i g = _mm256_add_epi32(_mm256_add_epi32(y, _mm256_mullo_epi32(v, v2g)), _mm256_mullo_epi32(u, u2g));
        const __m256i b = _mm256_add_epi32(y, _mm256_mullo_epi32(u, u2b));
        // >> 22 and saturation to 0..255: libswscale's clip to 30 bits, then its shift.
        const __m256i rg = _mm256_packs_epi32(_mm256_srai_epi32(r, 22), _mm256_srai_epi32(g, 22));
        // After the shift by 22 the values lie within -512 to 511, so the pack to 16 bits loses
        // nothing and the later unsigned pack does the clipping.
        const __m256i ba = _mm256_packs_epi32(_mm256_srai_epi32(b, 22), alpha);
        const __m256i px = _mm256_shuffle_epi8(_mm256_packus_epi16(rg, ba), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * size_t(x)), px);
    }
    // The last width % 8 pixels take the plain step, so loads and stores stay inside the row.
    if (x < width) pixels_c(plan, in, dst, x, width);
}

}  // namespace yuv420rgb

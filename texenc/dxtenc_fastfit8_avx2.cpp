// Fast DXT1 colour fit of eight neighbouring blocks at once (AVX2 with FMA): one block per
// 32-bit lane, each step of the one-block fit done for the eight blocks together. A lane
// goes through the same integer and float operations as the AVX2 tier's one-block members
// (the refinement's fused multiply-add included), so every block gets the bytes those
// members give it; the one-block walk is a chain of dependent steps, which eight blocks
// side by side hide.
#include <immintrin.h>

#include "texenc/dxtenc_kernels.h"

#pragma GCC target("avx2,fma")

namespace {

using V = __m256i;

inline V set1(int x) { return _mm256_set1_epi32(x); }
inline V add(V a, V b) { return _mm256_add_epi32(a, b); }
inline V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
inline V mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
inline V blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
inline V ones() { return _mm256_set1_epi32(-1); }

// Byte of red, green and blue in a 4-byte pixel of layouts 0 (ARGB), 1 and 2 (BGRA), 3 (RGBA).
constexpr int red_byte(int layout) { return layout == 0 ? 1 : layout == 3 ? 0 : 2; }
constexpr int green_byte(int layout) { return layout == 0 ? 2 : 1; }
constexpr int blue_byte(int layout) { return layout == 0 ? 3 : layout == 3 ? 2 : 0; }

// Byte shuffle (both halves alike) taking bytes first and second of every 32-bit element to
// its bytes 0 and 2 (second -1: none), the rest zero.
inline V element_shuffle(int first, int second) {
    alignas(32) int8_t s[32];
    for (int i = 0; i < 32; i++) {
        const int e = i & 12, at = i & 3;
        s[i] = int8_t(at == 0 ? e + first : at == 2 && second >= 0 ? e + second : -128);
    }
    return _mm256_load_si256(reinterpret_cast<const V *>(s));
}

// One pixel row of eight blocks: blocks j and j + 4 in the two halves, then a 4x4 transpose
// per half, so that x[c] holds pixel c of the row of blocks 0..3 | 4..7.
inline void load_row(const uint8_t *p, V x[4]) {
    V q[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; j++) {
        q[j] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + 16 * (j + 4)),
                                   reinterpret_cast<const __m128i *>(p + 16 * j));
    }
    const V t0 = _mm256_unpacklo_epi32(q[0], q[1]), t1 = _mm256_unpacklo_epi32(q[2], q[3]);
    const V t2 = _mm256_unpackhi_epi32(q[0], q[1]), t3 = _mm256_unpackhi_epi32(q[2], q[3]);
    x[0] = _mm256_unpacklo_epi64(t0, t1);
    x[1] = _mm256_unpackhi_epi64(t0, t1);
    x[2] = _mm256_unpacklo_epi64(t2, t3);
    x[3] = _mm256_unpackhi_epi64(t2, t3);
}

// The 16 pixels of eight blocks: pixel i (row-major) of block k in lane k.
struct Pixels {
    V rg[16];  // red | green << 16 (two 16-bit words, for the dot products)
    V b[16];   // blue
    V same;    // all ones in the lanes of one-colour blocks
};

template <int L>
inline Pixels load_pixels(const uint8_t *row, int64_t stride) {
    Pixels px;
    const V rg_shuffle = element_shuffle(red_byte(L), green_byte(L));
    const V b_shuffle = element_shuffle(blue_byte(L), -1);
    const V rgb_mask = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(set1(0xFF), 8 * red_byte(L)),
                                                       _mm256_slli_epi32(set1(0xFF), 8 * green_byte(L))),
                                       _mm256_slli_epi32(set1(0xFF), 8 * blue_byte(L)));
    V first = _mm256_setzero_si256(), same = ones();
#pragma GCC unroll 16
    for (int y = 0; y < 4; y++) {
        V x[4];
        load_row(row + y * stride, x);
#pragma GCC unroll 16
        for (int c = 0; c < 4; c++) {
            const int i = 4 * y + c;
            const V rgb = _mm256_and_si256(x[c], rgb_mask);
            if (i == 0) first = rgb;
            same = _mm256_and_si256(same, _mm256_cmpeq_epi32(rgb, first));
            px.rg[i] = _mm256_shuffle_epi8(x[c], rg_shuffle);
            px.b[i] = _mm256_shuffle_epi8(x[c], b_shuffle);
        }
    }
    px.same = same;
    return px;
}

inline V red(V rg) { return _mm256_and_si256(rg, set1(0xFFFF)); }
inline V green(V rg) { return _mm256_srli_epi32(rg, 16); }

// Dot products of the pixels with per-lane weights (16-bit words wrg = wr | wg << 16, wb).
inline V dot(const Pixels &px, int i, V wrg, V wb) {
    return add(_mm256_madd_epi16(px.rg[i], wrg), _mm256_madd_epi16(px.b[i], wb));
}
inline V words(V lo, V hi) { return _mm256_or_si256(_mm256_and_si256(lo, set1(0xFFFF)), _mm256_slli_epi32(hi, 16)); }

inline V quant(V x, int bits) {  // (t + (t >> 8)) >> 8, t = (2^bits - 1) x + 128
    const V t = add(sub(_mm256_slli_epi32(x, bits), x), set1(128));
    return _mm256_srai_epi32(add(t, _mm256_srai_epi32(t, 8)), 8);
}
inline V pack565(V rg, V b) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(quant(red(rg), 5), 11), _mm256_slli_epi32(quant(green(rg), 6), 5)),
        quant(b, 5));
}

struct Stats {
    V sum[3], mean[3];
};

// End points from the principal axis: the pixels of the largest and smallest dot product
// (the first of equals), as RGB565.
inline void endpoints(const Pixels &px, Stats *st, V *a, V *b) {
    V sum[3] = {red(px.rg[0]), green(px.rg[0]), px.b[0]};
    V lo[3] = {sum[0], sum[1], sum[2]}, hi[3] = {sum[0], sum[1], sum[2]};
#pragma GCC unroll 16
    for (int i = 1; i < 16; i++) {
        const V ch[3] = {red(px.rg[i]), green(px.rg[i]), px.b[i]};
#pragma GCC unroll 16
        for (int k = 0; k < 3; k++) {
            sum[k] = add(sum[k], ch[k]);
            lo[k] = _mm256_min_epi32(lo[k], ch[k]);
            hi[k] = _mm256_max_epi32(hi[k], ch[k]);
        }
    }
#pragma GCC unroll 16
    for (int k = 0; k < 3; k++) {
        st->sum[k] = sum[k];
        st->mean[k] = _mm256_srai_epi32(add(sum[k], set1(8)), 4);
    }
    // Covariance (rr rg rb gg gb bb) of the deviations from the mean, over 255.
    V cov[6];
    for (V &c : cov) c = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) {
        const V d[3] = {sub(red(px.rg[i]), st->mean[0]), sub(green(px.rg[i]), st->mean[1]), sub(px.b[i], st->mean[2])};
        const V p[6] = {mul(d[0], d[0]), mul(d[0], d[1]), mul(d[0], d[2]),
                        mul(d[1], d[1]), mul(d[1], d[2]), mul(d[2], d[2])};
#pragma GCC unroll 16
        for (int k = 0; k < 6; k++) cov[k] = add(cov[k], p[k]);
    }
    __m256 c[6];
    const __m256 k255 = _mm256_set1_ps(255.0f);
#pragma GCC unroll 16
    for (int k = 0; k < 6; k++) c[k] = _mm256_div_ps(_mm256_cvtepi32_ps(cov[k]), k255);
    __m256 vr = _mm256_cvtepi32_ps(sub(hi[0], lo[0]));
    __m256 vg = _mm256_cvtepi32_ps(sub(hi[1], lo[1]));
    __m256 vb = _mm256_cvtepi32_ps(sub(hi[2], lo[2]));
#pragma GCC unroll 16
    for (int it = 0; it < 4; it++) {
        const __m256 r =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vr, c[0]), _mm256_mul_ps(vg, c[1])), _mm256_mul_ps(vb, c[2]));
        const __m256 g =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vr, c[1]), _mm256_mul_ps(vg, c[3])), _mm256_mul_ps(vb, c[4]));
        const __m256 bl =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vr, c[2]), _mm256_mul_ps(vg, c[4])), _mm256_mul_ps(vb, c[5]));
        vr = r;
        vg = g;
        vb = bl;
    }
    const __m256 abs_mask = _mm256_castsi256_ps(set1(0x7FFFFFFF));
    const __m256 m = _mm256_max_ps(_mm256_max_ps(_mm256_and_ps(vr, abs_mask), _mm256_and_ps(vg, abs_mask)),
                                   _mm256_and_ps(vb, abs_mask));
    // Weights int(v * (512 / m)) in double; luma where the spread is below 4.
    auto scaled = [&](__m256 v) {
        const __m256d m_lo = _mm256_cvtps_pd(_mm256_castps256_ps128(m));
        const __m256d m_hi = _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1));
        const __m256d s_lo = _mm256_div_pd(_mm256_set1_pd(512.0), m_lo);
        const __m256d s_hi = _mm256_div_pd(_mm256_set1_pd(512.0), m_hi);
        const __m128i lo_i = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), s_lo));
        const __m128i hi_i = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), s_hi));
        return _mm256_setr_m128i(lo_i, hi_i);
    };
    const V luma = _mm256_castps_si256(_mm256_cmp_ps(m, _mm256_set1_ps(4.0f), _CMP_LT_OQ));
    const V wr = blend(scaled(vr), set1(299), luma);
    const V wg = blend(scaled(vg), set1(587), luma);
    const V wb = blend(scaled(vb), set1(114), luma);
    const V wrg = words(wr, wg), wb0 = _mm256_and_si256(wb, set1(0xFFFF));
    V dmax = dot(px, 0, wrg, wb0), dmin = dmax;
    V max_rg = px.rg[0], max_b = px.b[0], min_rg = px.rg[0], min_b = px.b[0];
#pragma GCC unroll 16
    for (int i = 1; i < 16; i++) {
        const V d = dot(px, i, wrg, wb0);
        const V above = _mm256_cmpgt_epi32(d, dmax), below = _mm256_cmpgt_epi32(dmin, d);
        dmax = _mm256_max_epi32(dmax, d);
        dmin = _mm256_min_epi32(dmin, d);
        max_rg = blend(max_rg, px.rg[i], above);
        max_b = blend(max_b, px.b[i], above);
        min_rg = blend(min_rg, px.rg[i], below);
        min_b = blend(min_b, px.b[i], below);
    }
    *a = pack565(max_rg, max_b);
    *b = pack565(min_rg, min_b);
}

inline V expand5(V x) { return _mm256_or_si256(_mm256_slli_epi32(x, 3), _mm256_srli_epi32(x, 2)); }
inline V expand6(V x) { return _mm256_or_si256(_mm256_slli_epi32(x, 2), _mm256_srli_epi32(x, 4)); }
inline V third(V x) { return _mm256_srli_epi32(mul(x, set1(0xAAAB)), 17); }  // x / 3 for 0 <= x < 2^16

// Index word of the pixels against the palette of end points a and b (pixel i at bits 2i).
inline V indices(const Pixels &px, V a, V b) {
    const V ca[3] = {expand5(_mm256_and_si256(_mm256_srli_epi32(a, 11), set1(31))),
                     expand6(_mm256_and_si256(_mm256_srli_epi32(a, 5), set1(63))),
                     expand5(_mm256_and_si256(a, set1(31)))};
    const V cb[3] = {expand5(_mm256_and_si256(_mm256_srli_epi32(b, 11), set1(31))),
                     expand6(_mm256_and_si256(_mm256_srli_epi32(b, 5), set1(63))),
                     expand5(_mm256_and_si256(b, set1(31)))};
    V d[3], s[4] = {};
#pragma GCC unroll 16
    for (int ch = 0; ch < 3; ch++) {
        d[ch] = sub(ca[ch], cb[ch]);
        const V c2 = third(add(add(ca[ch], ca[ch]), cb[ch])), c3 = third(add(ca[ch], add(cb[ch], cb[ch])));
        const V p[4] = {mul(ca[ch], d[ch]), mul(cb[ch], d[ch]), mul(c2, d[ch]), mul(c3, d[ch])};
#pragma GCC unroll 16
        for (int k = 0; k < 4; k++) s[k] = ch ? add(s[k], p[k]) : p[k];
    }
    const V t1 = _mm256_srai_epi32(add(s[1], s[3]), 1);
    const V th = _mm256_srai_epi32(add(s[2], s[3]), 1);
    const V t0 = _mm256_srai_epi32(add(s[0], s[2]), 1);
    const V drg = words(d[0], d[1]), db = _mm256_and_si256(d[2], set1(0xFFFF));
    // Code: bit 0 p < T0, bit 1 p < T1, bit 2 p < Th.
    const V table = _mm256_setr_epi32(0, 2, 0, 2, 3, 3, 1, 1);
    V word = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) {
        const V p = dot(px, i, drg, db);
        V code = _mm256_and_si256(_mm256_cmpgt_epi32(t0, p), set1(1));
        code = _mm256_or_si256(code, _mm256_and_si256(_mm256_cmpgt_epi32(t1, p), set1(2)));
        code = _mm256_or_si256(code, _mm256_and_si256(_mm256_cmpgt_epi32(th, p), set1(4)));
        word = _mm256_or_si256(word, _mm256_sllv_epi32(_mm256_permutevar8x32_epi32(table, code), set1(2 * i)));
    }
    return word;
}

// Least-squares end points for the index word w (every lane with indices that differ).
inline void refine(const Pixels &px, const Stats &st, V w, V *na, V *nb) {
    const V alpha_of = _mm256_setr_epi32(3, 0, 2, 1, 3, 0, 2, 1);
    const V xx_of = _mm256_setr_epi32(9, 0, 4, 1, 9, 0, 4, 1);
    const V yy_of = _mm256_setr_epi32(0, 9, 1, 4, 0, 9, 1, 4);
    const V xy_of = _mm256_setr_epi32(0, 0, 2, 2, 0, 0, 2, 2);
    V xx = _mm256_setzero_si256(), yy = xx, xy = xx, at1[3] = {xx, xx, xx};
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) {
        const V idx = _mm256_and_si256(_mm256_srli_epi32(w, 2 * i), set1(3));
        const V alpha = _mm256_permutevar8x32_epi32(alpha_of, idx);
        xx = add(xx, _mm256_permutevar8x32_epi32(xx_of, idx));
        yy = add(yy, _mm256_permutevar8x32_epi32(yy_of, idx));
        xy = add(xy, _mm256_permutevar8x32_epi32(xy_of, idx));
        at1[0] = add(at1[0], _mm256_madd_epi16(px.rg[i], alpha));
        at1[1] = add(at1[1], _mm256_madd_epi16(px.rg[i], _mm256_slli_epi32(alpha, 16)));
        at1[2] = add(at1[2], _mm256_madd_epi16(px.b[i], alpha));
    }
    const V det = sub(mul(xx, yy), mul(xy, xy));
    const __m256 f = _mm256_div_ps(_mm256_set1_ps(0.36470589f), _mm256_cvtepi32_ps(det));
    const __m256 fg = _mm256_mul_ps(f, _mm256_set1_ps(2.032258f));
    const __m256 half = _mm256_set1_ps(0.5f);
    V ea[3], eb[3];
#pragma GCC unroll 16
    for (int ch = 0; ch < 3; ch++) {
        const V at2 = sub(mul(st.sum[ch], set1(3)), at1[ch]);
        const __m256 k = ch == 1 ? fg : f;
        const V top = set1(ch == 1 ? 63 : 31);
        const __m256 a = _mm256_cvtepi32_ps(sub(mul(at1[ch], yy), mul(at2, xy)));
        const __m256 b = _mm256_cvtepi32_ps(sub(mul(at2, xx), mul(at1[ch], xy)));
        const V ia = _mm256_cvttps_epi32(_mm256_fmadd_ps(a, k, half));
        const V ib = _mm256_cvttps_epi32(_mm256_fmadd_ps(b, k, half));
        ea[ch] = _mm256_min_epi32(_mm256_max_epi32(ia, _mm256_setzero_si256()), top);
        eb[ch] = _mm256_min_epi32(_mm256_max_epi32(ib, _mm256_setzero_si256()), top);
    }
    *na = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(ea[0], 11), _mm256_slli_epi32(ea[1], 5)), ea[2]);
    *nb = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(eb[0], 11), _mm256_slli_epi32(eb[1], 5)), eb[2]);
}

inline unsigned lane_mask(V m) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }

// One-colour blocks: the single-colour tables' pair at the 2/3 point.
void solid_blocks(uint8_t *out, const Pixels &px, unsigned lanes) {
    alignas(32) int32_t rg[8], bl[8];
    _mm256_store_si256(reinterpret_cast<V *>(rg), px.rg[0]);
    _mm256_store_si256(reinterpret_cast<V *>(bl), px.b[0]);
    for (int k = 0; k < 8; k++) {
        if (lanes >> k & 1) dxtenc_solid_color_block(out + 8 * k, rg[k] & 0xFFFF, rg[k] >> 16, bl[k]);
    }
}

template <int L>
void fast_fit8(uint8_t *out, const uint8_t *row, int64_t stride) {
    const Pixels px = load_pixels<L>(row, stride);
    const unsigned solid = lane_mask(px.same);
    if (solid == 0xFF) {  // a flat area: nothing to fit
        solid_blocks(out, px, solid);
        return;
    }
    Stats st;
    V a, b;
    endpoints(px, &st, &a, &b);
    const V distinct = _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), ones());
    V word = _mm256_and_si256(indices(px, a, b), distinct);
    // Indices that are not all equal are refined; the others take the single-colour pair
    // of the block's mean.
    const V spread = _mm256_andnot_si256(
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(_mm256_slli_epi32(word, 2), word), set1(~3)),
                           _mm256_setzero_si256()),
        ones());
    V na = _mm256_setzero_si256(), nb = na;
    if (lane_mask(spread)) refine(px, st, word, &na, &nb);
    const unsigned flat = ~lane_mask(spread) & 0xFF;
    if (flat) {
        alignas(32) int32_t mean[3][8], la[8], lb[8];
        for (int k = 0; k < 3; k++) _mm256_store_si256(reinterpret_cast<V *>(mean[k]), st.mean[k]);
        const DxtSingleColorEntry *l5 = dxt_single_color_lut5, *l6 = dxt_single_color_lut6;
        for (int k = 0; k < 8; k++) {
            const int r = mean[0][k], g = mean[1][k], bl = mean[2][k];
            la[k] = l5[r].high << 11 | l6[g].high << 5 | l5[bl].high;
            lb[k] = l5[r].low << 11 | l6[g].low << 5 | l5[bl].low;
        }
        na = blend(na, _mm256_load_si256(reinterpret_cast<const V *>(la)), _mm256_xor_si256(spread, ones()));
        nb = blend(nb, _mm256_load_si256(reinterpret_cast<const V *>(lb)), _mm256_xor_si256(spread, ones()));
    }
    const V changed = _mm256_xor_si256(_mm256_and_si256(_mm256_cmpeq_epi32(na, a), _mm256_cmpeq_epi32(nb, b)), ones());
    const V collapsed = _mm256_and_si256(changed, _mm256_cmpeq_epi32(na, nb));
    const V again = _mm256_andnot_si256(collapsed, changed);
    a = blend(a, na, changed);
    b = blend(b, nb, changed);
    if (lane_mask(again)) word = blend(word, indices(px, a, b), again);
    // No index: end point a alone. Otherwise the larger end point first (four colours),
    // the indices flipped between the two ends when a is the smaller.
    const V none = _mm256_or_si256(collapsed, _mm256_cmpeq_epi32(word, _mm256_setzero_si256()));
    const V swap = _mm256_andnot_si256(none, _mm256_cmpgt_epi32(b, a));
    V c0 = blend(a, b, swap);
    V c1 = _mm256_andnot_si256(none, blend(b, a, swap));
    word = _mm256_andnot_si256(none, _mm256_xor_si256(word, _mm256_and_si256(swap, set1(0x55555555))));
    const V lo = _mm256_or_si256(c0, _mm256_slli_epi32(c1, 16));
    const V pairs_lo = _mm256_unpacklo_epi32(lo, word), pairs_hi = _mm256_unpackhi_epi32(lo, word);
    _mm256_storeu_si256(reinterpret_cast<V *>(out), _mm256_permute2x128_si256(pairs_lo, pairs_hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V *>(out + 32), _mm256_permute2x128_si256(pairs_lo, pairs_hi, 0x31));
    if (solid) solid_blocks(out, px, solid);
}

inline V both_halves(V w) { return _mm256_or_si256(w, _mm256_slli_epi32(w, 16)); }

// Alpha halves at the fast quality, eight blocks at once: pixel c of a block in the low
// 16 bits of its lane and pixel c + 8 in the high ones, the level of each found as the
// one-block half finds it (7 (a - m) + r against 4d, 2d and d).
template <int L>
void alpha_half8(uint8_t *out, const uint8_t *row, int64_t stride) {
    constexpr int shift = L == 0 ? 0 : 24;  // the alpha byte
    V a[8];
#pragma GCC unroll 16
    for (int y = 0; y < 4; y++) {
        V x[4];
        load_row(row + y * stride, x);
#pragma GCC unroll 16
        for (int c = 0; c < 4; c++) {
            const V v = _mm256_and_si256(_mm256_srli_epi32(x[c], shift), set1(0xFF));
            const int i = 4 * (y & 1) + c;
            a[i] = y < 2 ? v : _mm256_or_si256(a[i], _mm256_slli_epi32(v, 16));
        }
    }
    V lo = a[0], hi = a[0];
#pragma GCC unroll 8
    for (int i = 1; i < 8; i++) {
        lo = _mm256_min_epu16(lo, a[i]);
        hi = _mm256_max_epu16(hi, a[i]);
    }
    const V m = _mm256_min_epu16(_mm256_and_si256(lo, set1(0xFFFF)), _mm256_srli_epi32(lo, 16));
    const V mx = _mm256_max_epu16(_mm256_and_si256(hi, set1(0xFFFF)), _mm256_srli_epi32(hi, 16));
    const V d = sub(mx, m);
    const V s = _mm256_cmpgt_epi32(d, set1(7));  // all ones where d >= 8
    const V r = sub(add(_mm256_srlv_epi32(d, _mm256_and_si256(s, set1(1))), _mm256_and_si256(s, set1(3))), set1(1));
    // Per-lane constants in both 16-bit halves.
    const V base = both_halves(_mm256_and_si256(sub(r, mul(m, set1(7))), set1(0xFFFF)));
    const V d1 = both_halves(d), d2 = both_halves(_mm256_slli_epi32(d, 1)), d4 = both_halves(_mm256_slli_epi32(d, 2));
    const V seven = _mm256_set1_epi16(7), zero = _mm256_setzero_si256();
    V idx[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        V t = _mm256_add_epi16(_mm256_mullo_epi16(a[i], seven), base);
        const V ge4 = _mm256_cmpgt_epi16(d4, t);
        t = _mm256_sub_epi16(t, _mm256_andnot_si256(ge4, d4));
        const V ge2 = _mm256_cmpgt_epi16(d2, t);
        t = _mm256_sub_epi16(t, _mm256_andnot_si256(ge2, d2));
        const V ge1 = _mm256_cmpgt_epi16(d1, t);
        const V level = _mm256_add_epi16(_mm256_add_epi16(_mm256_andnot_si256(ge4, _mm256_set1_epi16(4)),
                                                          _mm256_andnot_si256(ge2, _mm256_set1_epi16(2))),
                                         _mm256_andnot_si256(ge1, _mm256_set1_epi16(1)));
        const V k = _mm256_and_si256(_mm256_sub_epi16(_mm256_set1_epi16(8), level), seven);
        const V ends = _mm256_or_si256(_mm256_cmpeq_epi16(level, zero), _mm256_cmpeq_epi16(level, seven));
        idx[i] = _mm256_xor_si256(k, _mm256_and_si256(ends, _mm256_set1_epi16(1)));
    }
    // Four pixels to 12 bits in each half, then pixels 0..7 and 8..15 to 24 bits each.
    V quad[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
        const V *q = idx + 4 * h;
        quad[h] = _mm256_or_si256(_mm256_or_si256(q[0], _mm256_slli_epi16(q[1], 3)),
                                  _mm256_or_si256(_mm256_slli_epi16(q[2], 6), _mm256_slli_epi16(q[3], 9)));
    }
    const V first = _mm256_or_si256(_mm256_and_si256(quad[0], set1(0xFFFF)),
                                    _mm256_slli_epi32(_mm256_and_si256(quad[1], set1(0xFFFF)), 12));
    const V second = _mm256_or_si256(_mm256_srli_epi32(quad[0], 16), _mm256_slli_epi32(_mm256_srli_epi32(quad[1], 16), 12));
    V w0 = _mm256_or_si256(_mm256_or_si256(mx, _mm256_slli_epi32(m, 8)), _mm256_slli_epi32(first, 16));
    V w1 = _mm256_or_si256(_mm256_srli_epi32(first, 16), _mm256_slli_epi32(second, 8));
    // One value: that value and seven zero bytes.
    const V flat = _mm256_cmpeq_epi32(d, zero);
    w0 = blend(w0, m, flat);
    w1 = _mm256_andnot_si256(flat, w1);
    const V pairs_lo = _mm256_unpacklo_epi32(w0, w1), pairs_hi = _mm256_unpackhi_epi32(w0, w1);
    _mm256_storeu_si256(reinterpret_cast<V *>(out), _mm256_permute2x128_si256(pairs_lo, pairs_hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V *>(out + 32), _mm256_permute2x128_si256(pairs_lo, pairs_hi, 0x31));
}

}  // namespace

const DxtFastFit8Fn dxtenc_fast_fit8_avx2[4] = {fast_fit8<0>, fast_fit8<1>, fast_fit8<1>, fast_fit8<3>};
const DxtFastFit8Fn dxtenc_alpha_half8_avx2[4] = {alpha_half8<0>, alpha_half8<1>, alpha_half8<1>, alpha_half8<3>};

// Scaled YCoCg-DXT5 kernels, AVX2 and AVX2+FMA tier: conversion, the quality-1 stages and
// the quantisers, evaluators and index kernel of the quality-2/3 chroma search.
#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "texenc/ycocg.h"

#pragma GCC target("avx2,fma")

using namespace ycocg;

namespace {
#include "texenc/ycocg_convert_avx.inc"

inline float fmaf1(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

// Sum of the eight lanes (fixed pairwise order).
inline float hsum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

inline int32_t component(float v, float top) {
    const int32_t q = int32_t(fmaf1(v, top, 0.5f));
    return q < 0 ? 0 : q > int32_t(top) ? int32_t(top) : q;
}

inline uint64_t luma_byte(float x) { return uint64_t(int(fmaf1(x, 255.0f, 0.5f))) & 0xFF; }

uint64_t luma_indices(const float *y, const float *t) {
    uint64_t bits = 0;
    for (int h = 0; h < 16; h += 8) {
        const __m256 v = _mm256_load_ps(y + h);
        __m256i c = _mm256_setzero_si256();
        for (int j = 0; j < 7; j++) {
            // A true comparison is all ones (-1): subtracting counts it.
            c = _mm256_sub_epi32(c, _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(t[j]), _CMP_LE_OQ)));
        }
        __m256i k = _mm256_and_si256(_mm256_add_epi32(c, _mm256_set1_epi32(1)), _mm256_set1_epi32(7));
        // k < 2: k ^= 1
        const __m256i small = _mm256_cmpgt_epi32(_mm256_set1_epi32(2), k);
        k = _mm256_xor_si256(k, _mm256_and_si256(small, _mm256_set1_epi32(1)));
        // Index i to bits 3i..3i+2, then the eight lanes ORed together.
        k = _mm256_sllv_epi32(k, _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21));
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1));
        x = _mm_or_si128(x, _mm_unpackhi_epi64(x, x));
        x = _mm_or_si128(x, _mm_srli_epi64(x, 32));
        bits |= uint64_t(uint32_t(_mm_cvtsi128_si32(x))) << (3 * h);
    }
    return bits;
}

inline void inset_luma(const DxtEncYcocgBlock *b, float &lo, float &hi) {
    const float inset = fmaf1(0.03125f, b->y_max - b->y_min, -kHalfStep);
    lo = b->y_min + inset;
    hi = b->y_max - inset;
    if (lo > 1.0f) lo = 1.0f;
    if (hi > 1.0f) hi = 1.0f;
    if (lo < 0.0f) lo = 0.0f;
    if (hi < 0.0f) hi = 0.0f;
}

// Palette values (a hi + b lo) / 7 of the quality-2/3 member: the outer pairs fused.
void luma_palette(float lo, float hi, float *p) {
    p[0] = lo;
    p[1] = hi;
    p[2] = fmaf1(6.0f, hi, lo) * kSeventh;
    for (int j = 1; j < 5; j++) p[j + 2] = (float(6 - j) * hi + float(1 + j) * lo) * kSeventh;
    p[7] = fmaf1(6.0f, lo, hi) * kSeventh;
}

float luma_error(const float *y, const float *p) {
    __m256 acc = _mm256_setzero_ps();
    for (int h = 0; h < 16; h += 8) {
        const __m256 v = _mm256_load_ps(y + h);
        __m256 m = _mm256_set1_ps(FLT_MAX);
        for (int k = 0; k < 8; k++) {
            const __m256 d = _mm256_sub_ps(v, _mm256_set1_ps(p[k]));
            m = _mm256_min_ps(m, _mm256_mul_ps(d, d));
        }
        acc = _mm256_add_ps(acc, m);
    }
    return hsum(acc);
}

// Quality-1 end points and their fused pixel-domain palette (P0 second, P1 first).
void q1_endpoints(const float *box, int scale, int32_t *e, float *pco, float *pcg) {
    const float fs = float(scale);
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = (box[i] - kHalf) * fs + kHalf;
    const float inset_co = (v[2] - v[0]) * 0.0625f - kHalfStep, inset_cg = (v[3] - v[1]) * 0.0625f - kHalfStep;
    e[0] = component(v[0] + inset_co, 31.0f);
    e[1] = component(v[1] + inset_cg, 63.0f);
    e[2] = component(v[2] - inset_co, 31.0f);
    e[3] = component(v[3] - inset_cg, 63.0f);
    const int x[4] = {(e[0] << 3) | (e[0] >> 2), (e[1] << 2) | (e[1] >> 4), (e[2] << 3) | (e[2] >> 2),
                      (e[3] << 2) | (e[3] >> 4)};
    const float inv = 1.0f / fs;
    float u[4];
    for (int i = 0; i < 4; i++) u[i] = fmaf1(fmaf1(float(x[i]), kInv255, -kHalf), inv, kHalf);
    pco[0] = u[2];
    pcg[0] = u[3];
    pco[1] = u[0];
    pcg[1] = u[1];
    pco[2] = fmaf1(pco[1] - pco[0], kThird, pco[0]);
    pcg[2] = fmaf1(pcg[1] - pcg[0], kThird, pcg[0]);
    pco[3] = fmaf1(pco[1] - pco[0], kTwoThirds, pco[0]);
    pcg[3] = fmaf1(pcg[1] - pcg[0], kTwoThirds, pcg[0]);
}

inline void store_colour_half(uint8_t *out, const int32_t *e, int scale, uint32_t indices) {
    const uint32_t s = uint32_t(scale - 1);
    const uint32_t w =
        (uint32_t(e[2]) << 11 | uint32_t(e[3]) << 5 | s) | (uint32_t(e[0]) << 11 | uint32_t(e[1]) << 5 | s) << 16;
    std::memcpy(out, &w, 4);
    std::memcpy(out + 4, &indices, 4);
}

// Index word from four distance vectors of eight pixels (h = 0 or 8).
inline uint32_t index_bits(const __m256 *d, int h) {
    const __m256 x0 = _mm256_and_ps(_mm256_cmp_ps(d[2], d[0], _CMP_LT_OQ), _mm256_cmp_ps(d[2], d[1], _CMP_LT_OQ));
    const __m256 x1 = _mm256_and_ps(_mm256_cmp_ps(d[3], d[0], _CMP_LT_OQ), _mm256_cmp_ps(d[3], d[1], _CMP_LT_OQ));
    const __m256 x2 = _mm256_and_ps(_mm256_cmp_ps(d[3], d[0], _CMP_LT_OQ), _mm256_cmp_ps(d[3], d[2], _CMP_LT_OQ));
    const uint32_t hi = uint32_t(_mm256_movemask_ps(_mm256_or_ps(x0, x1)));
    const uint32_t lo = uint32_t(_mm256_movemask_ps(x2));
    // Interleave: bit i of lo to bit 2i, bit i of hi to bit 2i + 1.
    const auto spread = [](uint32_t x) {
        x = (x | x << 4) & 0x0F0Fu;
        x = (x | x << 2) & 0x3333u;
        return (x | x << 1) & 0x5555u;
    };
    return (spread(lo) | spread(hi) << 1) << (2 * h);
}

template <int S>
inline float scaled(float v) {
    if constexpr (S == 1)
        return v;
    else
        return (v - kHalf) * float(S) + kHalf;
}

template <int S>
void inset_quantize(const float *box, int32_t *e) {
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = scaled<S>(box[i]);
    const float inset_co = (v[2] - v[0]) * 0.0625f - kHalfStep, inset_cg = (v[3] - v[1]) * 0.0625f - kHalfStep;
    e[0] = component(v[0] + inset_co, 31.0f);
    e[1] = component(v[1] + inset_cg, 63.0f);
    e[2] = component(v[2] - inset_co, 31.0f);
    e[3] = component(v[3] - inset_cg, 63.0f);
}

template <int S>
void quantize_flat(const float *box, int32_t *e) {
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = scaled<S>(box[i]);
    e[0] = component(v[0] - kHalfStep, 31.0f);
    e[1] = component(v[1] - kHalfStep, 63.0f);
    e[2] = component(v[2] + kHalfStep, 31.0f);
    e[3] = component(v[3] + kHalfStep, 63.0f);
}

template <int S>
inline float pixel_value(int32_t q, float inv) {
    if constexpr (S == 1)
        return float(q) * inv;
    else
        return fmaf1(fmaf1(float(q), inv, -kHalf), S == 2 ? 0.5f : 0.25f, kHalf);
}

template <int S, bool Q3>
void endpoint_search(const DxtEncYcocgBlock *b, float *best_error, const int32_t *cand, float *distances,
                     int32_t *best) {
    const float aco = pixel_value<S>(cand[0], kInv31), acg = pixel_value<S>(cand[1], kInv63);
    // The six second end points side by side (lanes 6 and 7 repeat lane 5).
    alignas(32) float bco[8], bcg[8];
    alignas(32) int32_t e2[8], e3[8];
    for (int j = 0; j < 8; j++) {
        const int jj = j < 6 ? j : 5;
        e2[j] = Q3 ? cand[2] : std::min(cand[2] + jj, 31);
        e3[j] = std::min(cand[3] + jj, 63);
        bco[j] = pixel_value<S>(e2[j], kInv31);
        bcg[j] = pixel_value<S>(e3[j], kInv63);
    }
    const __m256 Bco = _mm256_load_ps(bco), Bcg = _mm256_load_ps(bcg);
    const __m256 Aco = _mm256_set1_ps(aco), Acg = _mm256_set1_ps(acg);
    const __m256 dco = _mm256_sub_ps(Aco, Bco), dcg = _mm256_sub_ps(Acg, Bcg);
    const __m256 pco[4] = {Bco, Aco, _mm256_fmadd_ps(dco, _mm256_set1_ps(kThird), Bco),
                           _mm256_fmadd_ps(dco, _mm256_set1_ps(kTwoThirds), Bco)};
    const __m256 pcg[4] = {Bcg, Acg, _mm256_fmadd_ps(dcg, _mm256_set1_ps(kThird), Bcg),
                           _mm256_fmadd_ps(dcg, _mm256_set1_ps(kTwoThirds), Bcg)};
    const __m256 co = _mm256_set1_ps(b->co[0]), cg = _mm256_set1_ps(b->cg[0]);
    alignas(32) float d[4][8];
    for (int k = 0; k < 4; k++) {
        const __m256 a = _mm256_sub_ps(co, pco[k]), c = _mm256_sub_ps(cg, pcg[k]);
        _mm256_store_ps(d[k], _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(c, c)));
    }
    // Lowest lane among the smallest errors.
    int w = 0;
    float win = FLT_MAX;
    for (int j = 0; j < 6; j++) {
        const float m = std::min(std::min(d[0][j], d[1][j]), std::min(d[2][j], d[3][j]));
        const float err = m * m;
        if (err < win) {
            win = err;
            w = j;
        }
    }
    if (win < *best_error) {
        *best_error = win;
        best[0] = cand[0];
        best[1] = cand[1];
        best[2] = e2[w];
        best[3] = e3[w];
        for (int k = 0; k < 4; k++) distances[k] = d[k][w];
    }
}

// Error of one second end point (eight pixels per step, lanes summed at the end); fills
// its distance table when given one.
template <int S>
float candidate_error(const DxtEncYcocgBlock *b, const float *scratch, int32_t e2, int32_t e3, float *table) {
    const float aco = scratch[16], acg = scratch[17];
    const float bco = pixel_value<S>(e2, kInv31), bcg = pixel_value<S>(e3, kInv63);
    const __m256 Bco = _mm256_set1_ps(bco), Bcg = _mm256_set1_ps(bcg);
    const __m256 dco = _mm256_set1_ps(aco - bco), dcg = _mm256_set1_ps(acg - bcg);
    const __m256 p2co = _mm256_fmadd_ps(dco, _mm256_set1_ps(kThird), Bco);
    const __m256 p2cg = _mm256_fmadd_ps(dcg, _mm256_set1_ps(kThird), Bcg);
    const __m256 p3co = _mm256_fmadd_ps(dco, _mm256_set1_ps(kTwoThirds), Bco);
    const __m256 p3cg = _mm256_fmadd_ps(dcg, _mm256_set1_ps(kTwoThirds), Bcg);
    __m256 acc = _mm256_setzero_ps();
    for (int h = 0; h < 16; h += 8) {
        const __m256 co = _mm256_load_ps(b->co + h), cg = _mm256_load_ps(b->cg + h);
        __m256 a = _mm256_sub_ps(co, Bco), c = _mm256_sub_ps(cg, Bcg);
        const __m256 d0 = _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(c, c));
        const __m256 d1 = _mm256_load_ps(scratch + h);
        a = _mm256_sub_ps(co, p2co);
        c = _mm256_sub_ps(cg, p2cg);
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(c, c));
        a = _mm256_sub_ps(co, p3co);
        c = _mm256_sub_ps(cg, p3cg);
        const __m256 d3 = _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(c, c));
        if (table) {
            _mm256_store_ps(table + h, d0);
            _mm256_store_ps(table + 16 + h, d1);
            _mm256_store_ps(table + 32 + h, d2);
            _mm256_store_ps(table + 48 + h, d3);
        }
        const __m256 m = _mm256_min_ps(_mm256_min_ps(d0, d1), _mm256_min_ps(d2, d3));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(m, m));
    }
    return hsum(acc);
}

template <int S, bool Q3, int First>
void refine(const DxtEncYcocgBlock *b, float *best_error, int32_t *cand, float *distances, int32_t *best,
            float *scratch) {
    if constexpr (First == 0) {
        const int32_t c0 = std::min(cand[0], 31), c1 = std::min(cand[1], 63);
        const float aco = pixel_value<S>(c0, kInv31), acg = pixel_value<S>(c1, kInv63);
        const __m256 Aco = _mm256_set1_ps(aco), Acg = _mm256_set1_ps(acg);
        for (int h = 0; h < 16; h += 8) {
            const __m256 a = _mm256_sub_ps(_mm256_load_ps(b->co + h), Aco);
            const __m256 c = _mm256_sub_ps(_mm256_load_ps(b->cg + h), Acg);
            _mm256_store_ps(scratch + h, _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(c, c)));
        }
        scratch[16] = aco;
        scratch[17] = acg;
        scratch[18] = pixel_value<S>(std::min(cand[2], 31), kInv31);
        scratch[19] = pixel_value<S>(std::min(cand[3], 63), kInv63);
    }
    int32_t e2[2], e3[2];
    for (int j = 0; j < 2; j++) {
        e2[j] = Q3 ? cand[2] : std::min(cand[2] + First + j, 31);
        e3[j] = std::min(cand[3] + First + j, 63);
    }
    const float err1 = candidate_error<S>(b, scratch, e2[0], e3[0], nullptr);
    const float err2 = candidate_error<S>(b, scratch, e2[1], e3[1], nullptr);
    const int w = err2 < err1 ? 1 : 0;
    const float err = w ? err2 : err1;
    if (err < *best_error) {
        *best_error = err;
        best[0] = cand[0];
        best[1] = cand[1];
        best[2] = e2[w];
        best[3] = e3[w];
        candidate_error<S>(b, scratch, e2[w], e3[w], distances);
    }
    cand[2] = e2[1];
    cand[3] = e3[1];
}


// ---------------------------------------------------------------------------------------
// The quality-2 chroma search in one piece: the candidates, errors and choices of the
// generic search loop over refine_a and refine_b above, with the distances to each second
// end point computed once per block instead of once per first end point, the six errors of
// one first end point summed side by side, and the winner's indices computed once.

// Sums of eight error vectors, lane j of the result from acc[j], each in hsum's order.
inline __m256 hsum8(const __m256 *acc) {
    __m256 t[4];
    for (int i = 0; i < 4; i++) {
        // [lo(a), lo(b)] + [hi(a), hi(b)] for (a, b) = (i, i + 4): s_k + s_(k+4).
        t[i] = _mm256_add_ps(_mm256_permute2f128_ps(acc[i], acc[i + 4], 0x20),
                             _mm256_permute2f128_ps(acc[i], acc[i + 4], 0x31));
    }
    // (s0 + s4) + (s2 + s6) and (s1 + s5) + (s3 + s7) of candidates (0, 1 | 4, 5), (2, 3 | 6, 7).
    const __m256 u0 = _mm256_add_ps(_mm256_shuffle_ps(t[0], t[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm256_shuffle_ps(t[0], t[1], _MM_SHUFFLE(3, 2, 3, 2)));
    const __m256 u1 = _mm256_add_ps(_mm256_shuffle_ps(t[2], t[3], _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm256_shuffle_ps(t[2], t[3], _MM_SHUFFLE(3, 2, 3, 2)));
    return _mm256_add_ps(_mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)),
                         _mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline float hmin8(__m256 v) {
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

inline __m256 sq_diff8(__m256 a, __m256 b) {
    const __m256 x = _mm256_sub_ps(a, b);
    return _mm256_mul_ps(x, x);
}

inline __m256 sq_dist8(__m256 co, __m256 cg, __m256 pco, __m256 pcg) {
    const __m256 a = _mm256_sub_ps(co, pco), c = _mm256_sub_ps(cg, pcg);
    return _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(c, c));
}

struct SearchResult {
    float error = FLT_MAX;
    int32_t best[4] = {};
    uint32_t indices = 0;
};

// pixel_value of eight quantised components.
template <int S>
inline __m256 pixel_values8(__m256i q, float inv) {
    const __m256 f = _mm256_cvtepi32_ps(q);
    if constexpr (S == 1)
        return _mm256_mul_ps(f, _mm256_set1_ps(inv));
    else
        return _mm256_fmadd_ps(_mm256_fmadd_ps(f, _mm256_set1_ps(inv), _mm256_set1_ps(-kHalf)),
                               _mm256_set1_ps(S == 2 ? 0.5f : 0.25f), _mm256_set1_ps(kHalf));
}

// The non-constant quality-2/3 searches over the stage kernels above (refine_a, refine_b and
// candidate_error), one first end point and six second end points at a time: the same
// errors in the same order and the same choices. refine_b stops once the second end points
// reach the top, where the rest would only repeat the last one tried: all six are tried
// here, and a repeat never wins since a tie keeps the earlier candidate.
class FusedSearch {
public:
    FusedSearch(const DxtEncYcocgBlock *b, SearchResult &res)
        : co0_(_mm256_load_ps(b->co)),
          co1_(_mm256_load_ps(b->co + 8)),
          cg0_(_mm256_load_ps(b->cg)),
          cg1_(_mm256_load_ps(b->cg + 8)),
          res_(res) {}

    // Distances of the pixels to a second end point (16 floats at d).
    void distances(float *d, float bco, float bcg) const {
        const __m256 pco = _mm256_set1_ps(bco), pcg = _mm256_set1_ps(bcg);
        _mm256_store_ps(d, sq_dist8(co0_, cg0_, pco, pcg));
        _mm256_store_ps(d + 8, sq_dist8(co1_, cg1_, pco, pcg));
    }

    // The first end point of the following candidates (refine_a's scratch).
    void first(int32_t e0, int32_t e1, float aco, float acg) {
        e0_ = e0;
        e1_ = e1;
        aco_ = aco;
        acg_ = acg;
        const __m256 Aco = _mm256_set1_ps(aco), Acg = _mm256_set1_ps(acg);
        d1a_ = sq_dist8(co0_, cg0_, Aco, Acg);
        d1b_ = sq_dist8(co1_, cg1_, Aco, Acg);
    }

    // Six second end points in lanes 0..5 (values Bco, Bcg; distances d0[j]), tried in
    // lane order after everything tried before. SameCo: one Co for all six, whose squared
    // Co differences are then shared.
    template <bool SameCo>
    void six(const int32_t *e2, const int32_t *e3, __m256 Bco, __m256 Bcg, const float (*d0)[16]) {
        const __m256 Aco = _mm256_set1_ps(aco_), Acg = _mm256_set1_ps(acg_);
        const __m256 third = _mm256_set1_ps(kThird), two_thirds = _mm256_set1_ps(kTwoThirds);
        const __m256 dco = _mm256_sub_ps(Aco, Bco), dcg = _mm256_sub_ps(Acg, Bcg);
        alignas(32) float p2co[8], p2cg[8], p3co[8], p3cg[8];
        _mm256_store_ps(p2co, _mm256_fmadd_ps(dco, third, Bco));
        _mm256_store_ps(p2cg, _mm256_fmadd_ps(dcg, third, Bcg));
        _mm256_store_ps(p3co, _mm256_fmadd_ps(dco, two_thirds, Bco));
        _mm256_store_ps(p3cg, _mm256_fmadd_ps(dcg, two_thirds, Bcg));
        __m256 co2[2] = {}, co3[2] = {};
        if constexpr (SameCo) {
            const __m256 q2co = _mm256_broadcast_ss(p2co), q3co = _mm256_broadcast_ss(p3co);
            co2[0] = sq_diff8(co0_, q2co);
            co2[1] = sq_diff8(co1_, q2co);
            co3[0] = sq_diff8(co0_, q3co);
            co3[1] = sq_diff8(co1_, q3co);
        }
        // Distance to a point of the palette, as candidate_error computes it.
        const auto dist = [&](int h, const float *pco, const float *pcg, const __m256 *same, int j) {
            const __m256 co = h ? co1_ : co0_, cg = h ? cg1_ : cg0_;
            const __m256 c = sq_diff8(cg, _mm256_broadcast_ss(pcg + j));
            if constexpr (SameCo) return _mm256_add_ps(same[h], c);
            return _mm256_add_ps(sq_diff8(co, _mm256_broadcast_ss(pco + j)), c);
        };
        // Squared smallest distances of the 16 pixels to candidate j's palette, eight lanes
        // each, added as candidate_error adds them.
        const auto squares0 = [&](int j) {
            const __m256 m = _mm256_min_ps(_mm256_min_ps(_mm256_load_ps(d0[j]), d1a_),
                                           _mm256_min_ps(dist(0, p2co, p2cg, co2, j), dist(0, p3co, p3cg, co3, j)));
            return _mm256_mul_ps(m, m);
        };
        const auto squares1 = [&](int j) {
            const __m256 m = _mm256_min_ps(_mm256_min_ps(_mm256_load_ps(d0[j] + 8), d1b_),
                                           _mm256_min_ps(dist(1, p2co, p2cg, co2, j), dist(1, p3co, p3cg, co3, j)));
            return _mm256_mul_ps(m, m);
        };
        __m256 err;
        if constexpr (SameCo) {
            // The first eight pixels alone: their sums, in the same order, are no larger than
            // the errors (the terms left out are not negative), so when none is below the best
            // error none of the six can win. The slow search finds a good candidate early and
            // then skips most steps this way.
            const __m256 s5 = squares0(5);
            const __m256 part[8] = {squares0(0), squares0(1), squares0(2), squares0(3), squares0(4), s5, s5, s5};
            if (!(hmin8(hsum8(part)) < res_.error)) return;
            const __m256 a5 = _mm256_add_ps(s5, squares1(5));
            const __m256 acc[8] = {_mm256_add_ps(part[0], squares1(0)),
                                   _mm256_add_ps(part[1], squares1(1)),
                                   _mm256_add_ps(part[2], squares1(2)),
                                   _mm256_add_ps(part[3], squares1(3)),
                                   _mm256_add_ps(part[4], squares1(4)),
                                   a5,
                                   a5,
                                   a5};
            err = hsum8(acc);
        } else {
            const auto lanes = [&](int j) {
                const __m256 ma =
                    _mm256_min_ps(_mm256_min_ps(_mm256_load_ps(d0[j]), d1a_),
                                  _mm256_min_ps(dist(0, p2co, p2cg, co2, j), dist(0, p3co, p3cg, co3, j)));
                const __m256 mb =
                    _mm256_min_ps(_mm256_min_ps(_mm256_load_ps(d0[j] + 8), d1b_),
                                  _mm256_min_ps(dist(1, p2co, p2cg, co2, j), dist(1, p3co, p3cg, co3, j)));
                return _mm256_add_ps(_mm256_mul_ps(ma, ma), _mm256_mul_ps(mb, mb));
            };
            const __m256 a5 = lanes(5);
            const __m256 acc[8] = {lanes(0), lanes(1), lanes(2), lanes(3), lanes(4), a5, a5, a5};
            err = hsum8(acc);
        }
        const float m = hmin8(err);
        if (m < res_.error) {
            // The first candidate with the smallest error, as the one-by-one comparisons keep it.
            const int j =
                __builtin_ctz(uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(err, _mm256_set1_ps(m), _CMP_EQ_OQ))));
            alignas(32) float bco[8], bcg[8];
            _mm256_store_ps(bco, Bco);
            _mm256_store_ps(bcg, Bcg);
            res_.error = m;
            res_.best[0] = e0_;
            res_.best[1] = e1_;
            res_.best[2] = e2[j];
            res_.best[3] = e3[j];
            win_[0] = aco_;
            win_[1] = acg_;
            win_[2] = bco[j];
            win_[3] = bcg[j];
            found_ = true;
        }
    }

    // The winner's index word (its distance table as candidate_error writes it).
    void finish() {
        if (!found_) return;
        const __m256 third = _mm256_set1_ps(kThird), two_thirds = _mm256_set1_ps(kTwoThirds);
        const __m256 Aco = _mm256_set1_ps(win_[0]), Acg = _mm256_set1_ps(win_[1]);
        const __m256 pco = _mm256_set1_ps(win_[2]), pcg = _mm256_set1_ps(win_[3]);
        const __m256 dco = _mm256_set1_ps(win_[0] - win_[2]), dcg = _mm256_set1_ps(win_[1] - win_[3]);
        const __m256 p2co = _mm256_fmadd_ps(dco, third, pco), p2cg = _mm256_fmadd_ps(dcg, third, pcg);
        const __m256 p3co = _mm256_fmadd_ps(dco, two_thirds, pco), p3cg = _mm256_fmadd_ps(dcg, two_thirds, pcg);
        const __m256 da[4] = {sq_dist8(co0_, cg0_, pco, pcg), sq_dist8(co0_, cg0_, Aco, Acg),
                              sq_dist8(co0_, cg0_, p2co, p2cg), sq_dist8(co0_, cg0_, p3co, p3cg)};
        const __m256 db[4] = {sq_dist8(co1_, cg1_, pco, pcg), sq_dist8(co1_, cg1_, Aco, Acg),
                              sq_dist8(co1_, cg1_, p2co, p2cg), sq_dist8(co1_, cg1_, p3co, p3cg)};
        res_.indices = index_bits(da, 0) | index_bits(db, 8);
    }

private:
    const __m256 co0_, co1_, cg0_, cg1_;
    SearchResult &res_;
    __m256 d1a_ = _mm256_setzero_ps(), d1b_ = _mm256_setzero_ps();
    int32_t e0_ = 0, e1_ = 0;
    float aco_ = 0.0f, acg_ = 0.0f;
    float win_[4] = {};
    bool found_ = false;
};

// Lanes 6 and 7 repeat lane 5.
inline __m256i six_steps(int32_t from, int32_t top) {
    return _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(from), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 5, 5)),
                            _mm256_set1_epi32(top));
}

// search_q2 of the generic code from the quantised box o: second end points o + j.
template <int S>
void search_q2_fused(const DxtEncYcocgBlock *b, const int32_t *o, SearchResult &res) {
    FusedSearch fs(b, res);
    const __m256i q2 = six_steps(o[2], 31), q3 = six_steps(o[3], 63);
    const __m256 Bco = pixel_values8<S>(q2, kInv31), Bcg = pixel_values8<S>(q3, kInv63);
    alignas(32) int32_t e2[8], e3[8];
    alignas(32) float bco[8], bcg[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(e2), q2);
    _mm256_store_si256(reinterpret_cast<__m256i *>(e3), q3);
    _mm256_store_ps(bco, Bco);
    _mm256_store_ps(bcg, Bcg);
    alignas(32) float d0[6][16];
    for (int j = 0; j < 6; j++) fs.distances(d0[j], bco[j], bcg[j]);
    ycocg_for_each_flat_first_end_point(o, [&](int32_t e0, int32_t e1) {
        fs.first(e0, e1, pixel_value<S>(std::min(e0, 31), kInv31), pixel_value<S>(std::min(e1, 63), kInv63));
        fs.six<false>(e2, e3, Bco, Bcg, d0);
    });
    fs.finish();
}

// search_q3 of the generic code past the constant-chroma case: first end points (o0 - dco,
// o1 - dcg), second (o2 + j2, o3 + j3).
template <int S>
void search_q3_fused(const DxtEncYcocgBlock *b, const int32_t *o, SearchResult &res) {
    FusedSearch fs(b, res);
    const __m256i q3 = six_steps(o[3], 63);
    const __m256 Bcg = pixel_values8<S>(q3, kInv63);
    alignas(32) int32_t e3[8], e2[6][8];
    alignas(32) float bcg[8], bco[6];
    _mm256_store_si256(reinterpret_cast<__m256i *>(e3), q3);
    _mm256_store_ps(bcg, Bcg);
    // The distinct Co of the second end point, and the distances to every second end point.
    alignas(32) float d0[6][6][16];
    int n2 = 0;
    for (int j = 0; j < 6; j++) {
        const int32_t c = std::min(o[2] + j, 31);
        if (j > 0 && c == e2[n2 - 1][0]) break;
        for (int32_t &v : e2[n2]) v = c;
        bco[n2] = pixel_value<S>(c, kInv31);
        for (int k = 0; k < 6; k++) fs.distances(d0[n2][k], bco[n2], bcg[k]);
        n2++;
    }
    ycocg_for_each_first_end_point(o, [&](int32_t e0, int32_t e1) {
        fs.first(e0, e1, pixel_value<S>(std::min(e0, 31), kInv31), pixel_value<S>(std::min(e1, 63), kInv63));
        for (int j = 0; j < n2; j++) fs.six<true>(e2[j], e3, _mm256_set1_ps(bco[j]), Bcg, d0[j]);
    });
    fs.finish();
}

// ycocg_color_search_q2 / q3 of the generic code at scale S, past the constant-chroma case.
template <int S, int Q>
void color_search(uint8_t *out, DxtEncYcocgBlock *b) {
    float *box = b->box;
    int32_t o[4];
    inset_quantize<S>(box, o);
    SearchResult st;
    if constexpr (Q == 2)
        search_q2_fused<S>(b, o, st);
    else
        search_q3_fused<S>(b, o, st);
    if (box[1] > box[3]) {
        // The falling diagonal searched again with its Cg mirrored (see search_falling_mirrored).
        const float c = S == 1 ? 1.0f : S == 2 ? 511.0f / 510.0f : 1023.0f / 1020.0f;
        for (int i = 0; i < 16; i++) b->cg[i] = c - b->cg[i];
        box[1] = c - box[1];
        box[3] = c - box[3];
        inset_quantize<S>(box, o);
        // Only a candidate below the first search's best can replace it: the second search
        // starts from that error, which spares it the others (same winner when it wins).
        SearchResult wide;
        wide.error = st.error;
        if constexpr (Q == 2)
            search_q2_fused<S>(b, o, wide);
        else
            search_q3_fused<S>(b, o, wide);
        if (wide.error < st.error) {
            wide.best[1] = 63 - wide.best[1];
            wide.best[3] = 63 - wide.best[3];
            st = wide;
        }
    }
    store_colour_half(out, st.best, S, st.indices);
}

// The constant-chroma case at scale S.
template <int S>
void color_search_q2_flat(uint8_t *out, DxtEncYcocgBlock *b) {
    int32_t o[4];
    quantize_flat<S>(b->box, o);
    float best_error = FLT_MAX;
    int32_t best[4] = {};
    float distances[4] = {};
    ycocg_for_each_flat_first_end_point(o, [&](int32_t e0, int32_t e1) {
        const int32_t cand[4] = {e0, e1, o[2], o[3]};
        endpoint_search<S, false>(b, &best_error, cand, distances, best);
    });
    const uint32_t index = ycocg_color_index(distances[0], distances[1], distances[2], distances[3]);
    store_colour_half(out, best, S, index * 0x55555555u);
}

// The constant-chroma case of quality 3 at scale S, with its baseline evaluators.
template <int S>
void color_search_q3_flat(uint8_t *out, DxtEncYcocgBlock *b) {
    int32_t o[4];
    inset_quantize<S>(b->box, o);
    float best_error = FLT_MAX;
    int32_t best[4] = {};
    float distances[4] = {};
    ycocg_for_each_first_end_point(o, [&](int32_t e0, int32_t e1) {
        ycocg_for_each_second_co(o[2], [&](int32_t e2) {
            const int32_t cand[4] = {e0, e1, e2, o[3]};
            ycocg_endpoint_search_q3_sse41[S >> 1](b, &best_error, cand, distances, best);
        });
    });
    const uint32_t index = ycocg_color_index(distances[0], distances[1], distances[2], distances[3]);
    store_colour_half(out, best, S, index * 0x55555555u);
}

}  // namespace

const DxtToYcocgFn ycocg_to_ycocg_avx2[16] = {packed<0>, packed<1>, packed<1>, packed<3>, packed<4>, packed<5>,
                                              packed<6>, nullptr,   packed<8>, packed<9>, nullptr,   nullptr,
                                              nullptr,   nullptr,   nullptr,   nullptr};
const DxtToYcocgPlanarFn ycocg_to_ycocg_planar_avx2[16] = {
    nullptr, nullptr, nullptr,    nullptr,    nullptr,    nullptr,    nullptr,    nullptr,
    nullptr, nullptr, planar<10>, planar<10>, planar<12>, planar<13>, planar<14>, planar<14>};

void ycocg_y_block_fast_avx2(uint8_t *out, DxtEncYcocgBlock *b) {
    float lo, hi;
    inset_luma(b, lo, hi);
    b->y_min = lo;
    b->y_max = hi;
    const float mid = (hi - lo) * kInv14;
    float t[7];
    t[0] = lo + mid;
    t[1] = fmaf1(kSeventh, fmaf1(6.0f, hi, lo), mid);
    for (int j = 1; j < 5; j++) t[j + 1] = fmaf1(kSeventh, fmaf1(float(6 - j), hi, float(1 + j) * lo), mid);
    t[6] = fmaf1(kSeventh, fmaf1(6.0f, lo, hi), mid);
    const uint64_t v = luma_byte(hi) | luma_byte(lo) << 8 | luma_indices(b->y, t) << 16;
    std::memcpy(out, &v, 8);
}

void ycocg_y_block_avx2(uint8_t *out, DxtEncYcocgBlock *b) {
    float lo = b->y_min, hi = b->y_max, blo, bhi;
    inset_luma(b, blo, bhi);
    float pa[8], pb[8];
    luma_palette(lo, hi, pa);
    luma_palette(blo, bhi, pb);
    const float err_a = luma_error(b->y, pa), err_b = luma_error(b->y, pb);
    const float *p = pa;
    if (!(err_b > err_a)) {
        lo = blo;
        hi = bhi;
        p = pb;
        b->y_min = lo;
        b->y_max = hi;
    }
    const float mid = (hi - lo) * kInv14;
    float t[7];
    t[0] = lo + mid;
    for (int j = 0; j < 6; j++) t[j + 1] = p[j + 2] + mid;
    const uint64_t v = luma_byte(hi) | luma_byte(lo) << 8 | luma_indices(b->y, t) << 16;
    std::memcpy(out, &v, 8);
}

void ycocg_color_block_avx2(uint8_t *out, DxtEncYcocgBlock *b) {
    select_diagonal(b);
    const int scale = ycocg_choose_scale(b->box, 4);
    int32_t e[4];
    float pco[4], pcg[4];
    q1_endpoints(b->box, scale, e, pco, pcg);
    uint32_t indices = 0;
    for (int h = 0; h < 16; h += 8) {
        const __m256 co = _mm256_load_ps(b->co + h), cg = _mm256_load_ps(b->cg + h);
        __m256 d[4];
        for (int k = 0; k < 4; k++) {
            const __m256 a = _mm256_sub_ps(co, _mm256_set1_ps(pco[k])), c = _mm256_sub_ps(cg, _mm256_set1_ps(pcg[k]));
            d[k] = _mm256_fmadd_ps(c, c, _mm256_mul_ps(a, a));
        }
        indices |= index_bits(d, h);
    }
    store_colour_half(out, e, scale, indices);
}

void ycocg_color_block_flat_avx2(uint8_t *out, DxtEncYcocgBlock *b) {
    const int scale = ycocg_choose_scale(b->box, 4);
    int32_t e[4];
    float pco[4], pcg[4];
    q1_endpoints(b->box, scale, e, pco, pcg);
    float d[4];
    for (int k = 0; k < 4; k++) {
        const float a = b->co[0] - pco[k], c = b->cg[0] - pcg[k];
        d[k] = a * a + c * c;
    }
    store_colour_half(out, e, scale, ycocg_color_index(d[0], d[1], d[2], d[3]) * 0x55555555u);
}

const DxtYcocgQuantizeFn ycocg_inset_quantize_avx2[3] = {inset_quantize<1>, inset_quantize<2>, inset_quantize<4>};
const DxtYcocgQuantizeFn ycocg_quantize_avx2[3] = {quantize_flat<1>, quantize_flat<2>, quantize_flat<4>};
const DxtYcocgEndpointSearchFn ycocg_endpoint_search_q2_avx2[3] = {endpoint_search<1, false>, endpoint_search<2, false>,
                                                                   endpoint_search<4, false>};
const DxtYcocgRefineFn ycocg_refine_a_q2_avx2[3] = {refine<1, false, 0>, refine<2, false, 0>, refine<4, false, 0>};
const DxtYcocgRefineFn ycocg_refine_b_q2_avx2[3] = {refine<1, false, 1>, refine<2, false, 1>, refine<4, false, 1>};
const DxtYcocgRefineFn ycocg_refine_a_q3_avx2[3] = {refine<1, true, 0>, refine<2, true, 0>, refine<4, true, 0>};
const DxtYcocgRefineFn ycocg_refine_b_q3_avx2[3] = {refine<1, true, 1>, refine<2, true, 1>, refine<4, true, 1>};

void ycocg_color_indices_avx2(const float *distances, uint64_t *index_word) {
    uint32_t w = 0;
    for (int h = 0; h < 16; h += 8) {
        const __m256 d[4] = {_mm256_load_ps(distances + h), _mm256_load_ps(distances + 16 + h),
                             _mm256_load_ps(distances + 32 + h), _mm256_load_ps(distances + 48 + h)};
        w |= index_bits(d, h);
    }
    // Only the low half of the slot is written.
    std::memcpy(index_word, &w, 4);
}

void ycocg_color_search_q2_avx2(uint8_t *out, DxtEncYcocgBlock *b) {
    const float *box = b->box;
    if (box[0] == box[2] && box[1] == box[3]) {
        switch (ycocg_choose_scale(box, 2)) {
        case 1: color_search_q2_flat<1>(out, b); break;
        case 2: color_search_q2_flat<2>(out, b); break;
        default: color_search_q2_flat<4>(out, b); break;
        }
        return;
    }
    ycocg_select_diagonal(b);
    switch (ycocg_choose_scale(box, 4)) {
    case 1: color_search<1, 2>(out, b); break;
    case 2: color_search<2, 2>(out, b); break;
    default: color_search<4, 2>(out, b); break;
    }
}

void ycocg_color_search_q3_avx2(uint8_t *out, DxtEncYcocgBlock *b) {
    const float *box = b->box;
    const bool flat = box[0] == box[2] && box[1] == box[3];
    if (!flat) ycocg_select_diagonal(b);
    switch (ycocg_choose_scale(box, 4)) {
    case 1: flat ? color_search_q3_flat<1>(out, b) : color_search<1, 3>(out, b); break;
    case 2: flat ? color_search_q3_flat<2>(out, b) : color_search<2, 3>(out, b); break;
    default: flat ? color_search_q3_flat<4>(out, b) : color_search<4, 3>(out, b); break;
    }
}

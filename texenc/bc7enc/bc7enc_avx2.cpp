// BC7 block encoder, AVX2 tier: the baseline's modes, searches and arithmetic with the 16
// pixels of a block in vector lanes. A subset is a lane mask over the whole block. Sums
// that the baseline forms in float run in its order (pixel after pixel, channels side by
// side); the others are exact in integers. Every block comes out as the baseline writes it.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "texenc/bc7enc/bc7enc.h"
#include "texenc/bc7enc/bc7enc_entry.h"
#include "texenc/bc7enc/bc7enc_partitions.h"
#include "texenc/ops/bc7_format.h"
#include "texenc/ops/dxtenc_ops.h"

#pragma GCC target("avx2")

namespace {

struct Vec4 {
    float c[4];
};

inline int imin(int a, int b) { return a < b ? a : b; }
inline int iclamp(int v, int lo, int hi) { return v < lo ? lo : (hi < v ? hi : v); }
inline float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
inline uint32_t expand_to_8(uint32_t v, uint32_t n) { return ((v << (8 - n)) | (v >> (2 * n - 8))) & 0xFF; }
inline uint32_t lowest_bit(uint32_t m) { return uint32_t(__builtin_ctz(m)); }

// Lanes of b where the 32-bit lane mask m is set, else of a.
inline __m256i select32(__m256i a, __m256i b, __m256i m) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(m)));
}

inline uint32_t hsum32(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return uint32_t(_mm_cvtsi128_si32(s));
}

inline float hmin(__m256 v) {
    __m128 s = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_min_ps(s, _mm_movehl_ps(s, s));
    s = _mm_min_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

inline float hmax(__m256 v) {
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Lanes of the pixels set in bits: 16-bit lanes in pixel order.
inline __m256i lanes16(uint32_t bits) {
    const __m256i bit =
        _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, int16_t(0x8000));
    return _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(int16_t(bits)), bit), bit);
}

// Float lanes of pixels 8h .. 8h + 7 set in bits.
inline __m256 lanes32f(uint32_t bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int32_t(bits)), bit), bit));
}

// The block in the layouts the kernels read.
struct Block {
    const uint8_t (*px)[4];
    __m256i dw[2];         // RGBA pixels 0-7 and 8-15
    __m128i p8[4];         // channel bytes, pixel order
    __m256i p16[4];        // channel values as 16-bit lanes, pixel order
    __m256i rg8, ba8;      // channel bytes: r | g and b | a in the two halves
    __m256i rg_lo, rg_hi;  // (r, g) pairs of pixels 0-3 | 8-11 and 4-7 | 12-15 (unpack order)
    __m256i ba_lo, ba_hi;  // (b, a) pairs
    __m256 f[4][2];        // channel values as floats, pixels 0-7 and 8-15
};

void load_block(Block &b, const uint8_t (*px)[4]) {
    b.px = px;
    const __m128i *src = reinterpret_cast<const __m128i *>(px);
    b.dw[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
    b.dw[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px) + 1);
    const __m128i g = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i q0 = _mm_shuffle_epi8(_mm_loadu_si128(src), g);  // r0-3 g0-3 b0-3 a0-3
    const __m128i q1 = _mm_shuffle_epi8(_mm_loadu_si128(src + 1), g);
    const __m128i q2 = _mm_shuffle_epi8(_mm_loadu_si128(src + 2), g);
    const __m128i q3 = _mm_shuffle_epi8(_mm_loadu_si128(src + 3), g);
    const __m128i t0 = _mm_unpacklo_epi32(q0, q1);  // r0-3 r4-7 g0-3 g4-7
    const __m128i t1 = _mm_unpackhi_epi32(q0, q1);  // b0-3 b4-7 a0-3 a4-7
    const __m128i t2 = _mm_unpacklo_epi32(q2, q3);
    const __m128i t3 = _mm_unpackhi_epi32(q2, q3);
    b.p8[0] = _mm_unpacklo_epi64(t0, t2);
    b.p8[1] = _mm_unpackhi_epi64(t0, t2);
    b.p8[2] = _mm_unpacklo_epi64(t1, t3);
    b.p8[3] = _mm_unpackhi_epi64(t1, t3);
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        b.p16[c] = _mm256_cvtepu8_epi16(b.p8[c]);
        b.f[c][0] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b.p8[c]));
        b.f[c][1] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(b.p8[c], 8)));
    }
    b.rg_lo = _mm256_unpacklo_epi16(b.p16[0], b.p16[1]);
    b.rg_hi = _mm256_unpackhi_epi16(b.p16[0], b.p16[1]);
    b.ba_lo = _mm256_unpacklo_epi16(b.p16[2], b.p16[3]);
    b.ba_hi = _mm256_unpackhi_epi16(b.p16[2], b.p16[3]);
    b.rg8 = _mm256_set_m128i(b.p8[1], b.p8[0]);
    b.ba8 = _mm256_set_m128i(b.p8[3], b.p8[2]);
}

// The pixels of one subset.
struct Cell {
    uint32_t bits;         // bit i: pixel i
    uint32_t n;            // pixel count
    __m256i m16;           // 16-bit lanes, pixel order
    __m256i m32lo, m32hi;  // 32-bit lanes in unpack order
    __m128i m8;            // bytes, pixel order
};

Cell make_cell(uint32_t bits) {
    Cell c;
    c.bits = bits;
    c.n = uint32_t(__builtin_popcount(bits));
    c.m16 = lanes16(bits);
    c.m32lo = _mm256_unpacklo_epi16(c.m16, c.m16);
    c.m32hi = _mm256_unpackhi_epi16(c.m16, c.m16);
    c.m8 = _mm_packs_epi16(_mm256_castsi256_si128(c.m16), _mm256_extracti128_si256(c.m16, 1));
    return c;
}

// Best end points of a cell; indices at the pixels' own places. Set by reset() (or
// wholly by the one-colour packers) before use.
struct CellResult {
    uint64_t err;
    uint64_t ends;  // stored end points without p-bits: low in bytes 0-3, high in 4-7
    uint32_t pbits[2];
    alignas(16) uint8_t sel[16];
    void reset() {
        err = UINT64_MAX;
        ends = 0;
        pbits[0] = pbits[1] = 0;
        _mm_store_si128(reinterpret_cast<__m128i *>(sel), _mm_setzero_si128());
    }
};

void keep_if_better(CellResult &r, const CellResult &c) {
    if (c.err < r.err) r = c;
}

template <uint32_t MODE>
struct ModeOf;
template <>
struct ModeOf<6> {
    static constexpr uint32_t N = 16, EB = 7;
    static constexpr bool PB = true, SHARED = false;
};
template <>
struct ModeOf<1> {
    static constexpr uint32_t N = 8, EB = 6;
    static constexpr bool PB = true, SHARED = true;
};
template <>
struct ModeOf<5> {
    static constexpr uint32_t N = 4, EB = 7;
    static constexpr bool PB = false, SHARED = false;
};
template <>
struct ModeOf<7> {
    static constexpr uint32_t N = 4, EB = 5;
    static constexpr bool PB = true, SHARED = false;
};

alignas(16) constexpr uint8_t kWeightBytes[3][16] = {
    {0, 21, 43, 64}, {0, 9, 18, 27, 37, 46, 55, 64}, {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64}};

// Weights of the N index values as bytes, in both halves.
template <uint32_t N>
inline __m256i weight_bytes() {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(kWeightBytes[N == 4 ? 0 : (N == 8 ? 1 : 2)])));
}

template <uint32_t N>
inline const Bc7WeightTerms *terms_of() {
    return N == 4 ? g_bc7_weight_terms2 : (N == 8 ? g_bc7_weight_terms3 : g_bc7_weight_terms4);
}

// Weight of each 16-bit index lane (a byte table lookup; the high byte selects zero).
inline __m256i lookup16(__m256i table, __m256i idx16) {
    return _mm256_shuffle_epi8(table, _mm256_or_si256(idx16, _mm256_set1_epi16(int16_t(0x8000))));
}

// Index value of each pixel's projection: int(float(dot) * f + 0.5f) within 1 .. N - 1.
inline __m256i nearest_index(__m256i rg, __m256i ba, __m256i drg, __m256i dba, __m256i base, __m256 f, __m256i top) {
    const __m256i dot =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, drg), _mm256_madd_epi16(ba, dba)), base);
    const __m256i s =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(dot), f), _mm256_set1_ps(0.5f)));
    return _mm256_min_epi32(_mm256_max_epi32(s, _mm256_set1_epi32(1)), top);
}

inline __m256i sq(__m256i x) { return _mm256_madd_epi16(x, x); }

// Error of one channel against the entries of weights w: (64 lo + w d + 32) >> 6 - pixel,
// with d and 64 lo + 32 taken from the lanes ctl selects in D and K.
inline __m256i channel_error(__m256i w, __m256i D, __m256i K, __m256i ctl, __m256i px) {
    const __m256i v = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(w, _mm256_shuffle_epi8(D, ctl)), _mm256_shuffle_epi8(K, ctl)), 6);
    return _mm256_sub_epi16(v, px);
}

// 8-bit value of n-bit stored values.
template <uint32_t n>
inline __m256i expand8(__m256i v) {
    if (n == 8) return v;
    return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi32(v, 8 - n), _mm256_srli_epi32(v, 2 * n - 8)),
                            _mm256_set1_epi32(0xFF));
}

// Index choice and error of every pixel of the cell for one quantised pair (weights 1).
// lo, hi: 8-bit end points, one channel per 32-bit lane. The projection, its rounding and
// the choice between the two nearest entries are the baseline's; an entry
// ((64 - w) lo + w hi + 32) >> 6 is formed as (64 lo + w (hi - lo) + 32) >> 6.
template <uint32_t N, uint32_t NC>
__attribute__((always_inline)) inline uint64_t evaluate(const Block &B, const Cell &C, __m128i lo, __m128i hi,
                                                        uint8_t *sel) {
    const __m128i keep = NC == 4 ? _mm_set1_epi32(-1) : _mm_setr_epi32(-1, -1, -1, 0);
    const __m128i d16 = _mm_packs_epi32(_mm_and_si128(_mm_sub_epi32(hi, lo), keep), _mm_setzero_si128());
    const __m128i lo16 = _mm_packs_epi32(lo, _mm_setzero_si128());
    const __m128i dd2 = _mm_madd_epi16(d16, d16), lod2 = _mm_madd_epi16(lo16, d16);
    const __m128i dd = _mm_add_epi32(dd2, _mm_shuffle_epi32(dd2, 0x55));
    const __m128i base = _mm_add_epi32(lod2, _mm_shuffle_epi32(lod2, 0x55));
    const __m128 f = _mm_div_ss(_mm_set_ss(float(N)), _mm_add_ss(_mm_cvtepi32_ps(dd), _mm_set_ss(0.00000125f)));
    const __m256 vf = _mm256_broadcastss_ps(f);
    const __m256i drg = _mm256_broadcastd_epi32(d16), dba = _mm256_broadcastd_epi32(_mm_srli_si128(d16, 4));
    const __m256i vbase = _mm256_broadcastd_epi32(base);
    const __m256i top = _mm256_set1_epi32(int32_t(N) - 1);
    const __m256i s16 = _mm256_packs_epi32(nearest_index(B.rg_lo, B.ba_lo, drg, dba, vbase, vf, top),
                                           nearest_index(B.rg_hi, B.ba_hi, drg, dba, vbase, vf, top));
    const __m256i wt = weight_bytes<N>();
    const __m256i w1 = lookup16(wt, s16);
    const __m256i w0 = lookup16(wt, _mm256_sub_epi16(s16, _mm256_set1_epi16(1)));
    // Per channel: d and 64 lo + 32 in every 16-bit lane.
    const __m256i D = _mm256_broadcastq_epi64(d16);
    const __m256i K = _mm256_broadcastq_epi64(_mm_add_epi16(_mm_slli_epi16(lo16, 6), _mm_set1_epi16(32)));
    const __m256i c0 = _mm256_set1_epi16(0x0100), c1 = _mm256_set1_epi16(0x0302), c2 = _mm256_set1_epi16(0x0504),
                  c3 = _mm256_set1_epi16(0x0706);
    const __m256i e0r = channel_error(w0, D, K, c0, B.p16[0]), e0g = channel_error(w0, D, K, c1, B.p16[1]);
    const __m256i e0b = channel_error(w0, D, K, c2, B.p16[2]);
    const __m256i e1r = channel_error(w1, D, K, c0, B.p16[0]), e1g = channel_error(w1, D, K, c1, B.p16[1]);
    const __m256i e1b = channel_error(w1, D, K, c2, B.p16[2]);
    const __m256i e0a = NC == 4 ? channel_error(w0, D, K, c3, B.p16[3]) : _mm256_setzero_si256();
    const __m256i e1a = NC == 4 ? channel_error(w1, D, K, c3, B.p16[3]) : _mm256_setzero_si256();
    const __m256i E0lo = _mm256_add_epi32(sq(_mm256_unpacklo_epi16(e0r, e0g)), sq(_mm256_unpacklo_epi16(e0b, e0a)));
    const __m256i E0hi = _mm256_add_epi32(sq(_mm256_unpackhi_epi16(e0r, e0g)), sq(_mm256_unpackhi_epi16(e0b, e0a)));
    const __m256i E1lo = _mm256_add_epi32(sq(_mm256_unpacklo_epi16(e1r, e1g)), sq(_mm256_unpacklo_epi16(e1b, e1a)));
    const __m256i E1hi = _mm256_add_epi32(sq(_mm256_unpackhi_epi16(e1r, e1g)), sq(_mm256_unpackhi_epi16(e1b, e1a)));
    const __m256i lower = _mm256_packs_epi32(_mm256_cmpgt_epi32(E1lo, E0lo), _mm256_cmpgt_epi32(E1hi, E0hi));
    const __m256i best = _mm256_add_epi32(_mm256_and_si256(_mm256_min_epi32(E0lo, E1lo), C.m32lo),
                                          _mm256_and_si256(_mm256_min_epi32(E0hi, E1hi), C.m32hi));
    const __m256i sel16 = _mm256_add_epi16(s16, lower);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sel),
                     _mm_packus_epi16(_mm256_castsi256_si128(sel16), _mm256_extracti128_si256(sel16, 1)));
    return hsum32(best);
}

// Per-byte smallest (mn) and largest (mx) over the eight dwords, in every dword.
inline void fold_byte_extent(__m256i &mn, __m256i &mx) {
    mn = _mm256_min_epu8(mn, _mm256_permute2x128_si256(mn, mn, 0x01));
    mx = _mm256_max_epu8(mx, _mm256_permute2x128_si256(mx, mx, 0x01));
    mn = _mm256_min_epu8(mn, _mm256_shuffle_epi32(mn, 0x4E));
    mx = _mm256_max_epu8(mx, _mm256_shuffle_epi32(mx, 0x4E));
    mn = _mm256_min_epu8(mn, _mm256_shuffle_epi32(mn, 0xB1));
    mx = _mm256_max_epu8(mx, _mm256_shuffle_epi32(mx, 0xB1));
}

// Keeps a candidate of a cell that is still open when its error is strictly lower, without a
// branch on the outcome.
inline void keep_candidate(CellResult &R, bool open, uint64_t err, uint64_t q8, const uint32_t pbits[2],
                           const uint8_t *sel) {
    const bool better = open && err < R.err;
    const __m128i keep = _mm_set1_epi8(char(-int(better)));
    R.err = better ? err : R.err;
    R.ends = better ? q8 : R.ends;
    R.pbits[0] = better ? pbits[0] : R.pbits[0];
    R.pbits[1] = better ? pbits[1] : R.pbits[1];
    _mm_store_si128(reinterpret_cast<__m128i *>(R.sel),
                    _mm_blendv_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(R.sel)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(sel)), keep));
}

// Evaluates stored end points (bytes: low 0-3, high 4-7, p-bits apart) and keeps them when better.
template <uint32_t MODE, bool ALPHA>
__attribute__((always_inline)) inline void evaluate_solution(const Block &B, const Cell &C, uint64_t q8,
                                                             const uint32_t pbits[2], CellResult &R) {
    using M = ModeOf<MODE>;
    __m256i st = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(q8)));
    if (M::PB) {
        const uint32_t ph = M::SHARED ? pbits[0] : pbits[1];
        st = _mm256_or_si256(_mm256_slli_epi32(st, 1),
                             _mm256_set_m128i(_mm_set1_epi32(int(ph)), _mm_set1_epi32(int(pbits[0]))));
    }
    const __m256i v8 = expand8<M::EB + (M::PB ? 1 : 0)>(st);
    alignas(16) uint8_t sel[16];
    const uint64_t total = evaluate < M::N,
                   ALPHA ? 4 : 3 > (B, C, _mm256_castsi256_si128(v8), _mm256_extracti128_si256(v8, 1), sel);
    keep_candidate(R, true, total, q8, pbits, sel);
}

inline __m256 clamp01v(__m256 x) {
    return _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_min_ps(x, _mm256_set1_ps(1.0f)));
}

// Stored (b + 1)-bit numbers with p-bit p of every lane (x on 0..1): the nearest number
// with that p-bit, min((int((x P - p) 0.5 + 0.5) << 1) | p, P - 1 + p), P = 2^(b+1) - 1.
template <int P>
inline __m256i quant_pbit(__m256 x, int p) {
    const __m256 h = _mm256_set1_ps(0.5f);
    const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(x, _mm256_set1_ps(float(P))), _mm256_set1_ps(float(p))), h), h));
    return _mm256_min_epi32(_mm256_or_si256(_mm256_slli_epi32(q, 1), _mm256_set1_epi32(p)),
                            _mm256_set1_epi32(P - 1 + p));
}

// The eight lanes as bytes: low end point 0-3, high 4-7.
inline uint64_t lanes_to_bytes(__m256i v) {
    const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(w, w)));
}

// Per 128-bit half: ((s0 + s1) + s2) + s3 in lane 0 (of 4 and of 8 for the high half).
inline __m256 sum4_in_order(__m256 s) {
    const __m256 a = _mm256_add_ps(s, _mm256_permute_ps(s, 0x55));
    const __m256 b = _mm256_add_ps(a, _mm256_permute_ps(s, 0xAA));
    return _mm256_add_ps(b, _mm256_permute_ps(s, 0xFF));
}

// ((0 + s0) + s1) + s2 (+ s3) in lane 0: a sum over channels in the baseline's order.
template <int NC>
inline __m128 ordered_sum(__m128 s) {
    __m128 e = _mm_add_ss(_mm_setzero_ps(), s);
    e = _mm_add_ss(e, _mm_shuffle_ps(s, s, 1));
    e = _mm_add_ss(e, _mm_shuffle_ps(s, s, 2));
    if (NC == 4) e = _mm_add_ss(e, _mm_shuffle_ps(s, s, 3));
    return e;
}

// Stored end points (bytes: low 0-3, high 4-7) and p-bits of a float pair (low end point in
// lanes 0-3, high in 4-7): the baseline's choice of p-bits, its rounding and its separation
// of end points that collapsed.
template <uint32_t MODE, bool ALPHA>
__attribute__((always_inline)) inline uint64_t quantise(__m256 x, uint32_t pbits[2]) {
    using M = ModeOf<MODE>;
    x = clamp01v(x);
    pbits[0] = pbits[1] = 0;
    uint64_t q8;
    if constexpr (M::PB) {
        constexpr uint32_t b = M::EB;
        constexpr int P = (1 << (b + 1)) - 1;
        if constexpr (M::SHARED) {
            static_assert((P >> 2) < (P >> 1), "the third way of separating the pair never applies");
            const __m256i s0 = quant_pbit<P>(x, 0), s1 = quant_pbit<P>(x, 1);
            const __m256 k = _mm256_set1_ps(255.0f);
            const __m256 d0 = _mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(expand8<b + 1>(s0)), k), x);
            const __m256 d1 = _mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(expand8<b + 1>(s1)), k), x);
            const __m256 q0 = _mm256_mul_ps(d0, d0), q1 = _mm256_mul_ps(d1, d1);
            // l^2 + h^2 per channel, summed over the channels in order
            const __m128 e0 =
                ordered_sum < ALPHA ? 4 : 3 > (_mm_add_ps(_mm256_castps256_ps128(q0), _mm256_extractf128_ps(q0, 1)));
            const __m128 e1 =
                ordered_sum < ALPHA ? 4 : 3 > (_mm_add_ps(_mm256_castps256_ps128(q1), _mm256_extractf128_ps(q1, 1)));
            const __m256i use1 = _mm256_broadcastd_epi32(_mm_castps_si128(_mm_cmplt_ss(e1, e0)));
            const uint32_t best_p = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(use1))) & 1;
            __m256i q = _mm256_srli_epi32(select32(s0, s1, use1), 1);
            // Distinct values that collapsed onto one end point (red, green, blue): above P / 4
            // the low end point steps down, else the high one steps up.
            const __m256i qsw = _mm256_permute2x128_si256(q, q, 0x01);
            const __m256 xsw = _mm256_permute2f128_ps(x, x, 0x01);
            const __m256i hit = _mm256_and_si256(
                _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(x, xsw, _CMP_NEQ_UQ)), _mm256_cmpeq_epi32(q, qsw)),
                _mm256_setr_epi32(-1, -1, -1, 0, 0, 0, 0, 0));
            // (Without a branch: whether a pair collapsed is hard to predict.)
            const __m256i down = _mm256_and_si256(hit, _mm256_cmpgt_epi32(q, _mm256_set1_epi32(P >> 2)));
            const __m256i up = _mm256_andnot_si256(down, hit);
            q = _mm256_sub_epi32(_mm256_add_epi32(q, down), _mm256_permute2x128_si256(up, up, 0x08));
            q8 = lanes_to_bytes(q);
            pbits[0] = pbits[1] = best_p;
        } else if constexpr (!ALPHA) {
            // Opaque cell: p-bit 1 on both end points, so that alpha reaches 255.
            q8 = lanes_to_bytes(_mm256_srli_epi32(quant_pbit<P>(x, 1), 1));
            pbits[0] = pbits[1] = 1;
        } else {
            const __m256i s0 = quant_pbit<P>(x, 0), s1 = quant_pbit<P>(x, 1);
            const __m256 x255 = _mm256_mul_ps(_mm256_set1_ps(255.0f), x);
            const __m256 d0 = _mm256_sub_ps(_mm256_cvtepi32_ps(expand8<b + 1>(s0)), x255);
            const __m256 d1 = _mm256_sub_ps(_mm256_cvtepi32_ps(expand8<b + 1>(s1)), x255);
            const __m256 e0 = sum4_in_order(_mm256_mul_ps(d0, d0)), e1 = sum4_in_order(_mm256_mul_ps(d1, d1));
            const __m256 use1 = _mm256_permute_ps(_mm256_cmp_ps(e1, e0, _CMP_LT_OQ), 0x00);
            const uint32_t mask = uint32_t(_mm256_movemask_ps(use1));
            q8 = lanes_to_bytes(_mm256_srli_epi32(select32(s0, s1, _mm256_castps_si256(use1)), 1));
            pbits[0] = mask & 1;
            pbits[1] = (mask >> 4) & 1;
        }
    } else {
        const __m256i q = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(float((1 << M::EB) - 1))), _mm256_set1_ps(0.5f)));
        q8 = lanes_to_bytes(_mm256_min_epi32(_mm256_max_epi32(q, _mm256_setzero_si256()), _mm256_set1_epi32(255)));
    }
    return q8;
}

// True when the stored pair is the cell's best already (its evaluation would change nothing).
template <uint32_t MODE>
inline bool is_current(const CellResult &R, uint64_t q8, const uint32_t pbits[2]) {
    const bool same_pbits =
        ModeOf<MODE>::SHARED ? R.pbits[0] == pbits[0] : (R.pbits[0] == pbits[0] && R.pbits[1] == pbits[1]);
    return R.err != UINT64_MAX && R.ends == q8 && same_pbits;
}

// Quantises a float pair and evaluates it unless it is the best pair already.
template <uint32_t MODE, bool ALPHA>
__attribute__((always_inline)) inline uint64_t find_optimal(const Block &B, const Cell &C, CellResult &R, __m256 x) {
    uint32_t pbits[2];
    const uint64_t q8 = quantise<MODE, ALPHA>(x, pbits);
    if (is_current<MODE>(R, q8, pbits)) return R.err;
    evaluate_solution<MODE, ALPHA>(B, C, q8, pbits, R);
    return R.err;
}

// Per-channel sums of the cell's pixels.
inline void cell_sums(const Block &B, const Cell &C, uint32_t sum[4]) {
#pragma GCC unroll 4
    for (uint32_t c = 0; c < 4; c++) {
        const __m128i s = _mm_sad_epu8(_mm_and_si128(B.p8[c], C.m8), _mm_setzero_si128());
        sum[c] = uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
    }
}

// Sums of t^2, t (1 - t) and (1 - t)^2 over the cell for K index sets, pixel after pixel
// as the baseline forms them (the K sets side by side).
template <uint32_t N>
inline void weight_sums(const Cell &C, const uint8_t (*sel)[16], uint32_t K, __m128 *z) {
    const Bc7WeightTerms *terms = terms_of<N>();
    for (uint32_t k = 0; k < K; k++) z[k] = _mm_setzero_ps();
    for (uint32_t m = C.bits; m; m &= m - 1) {
        const uint32_t i = lowest_bit(m);
        for (uint32_t k = 0; k < K; k++) z[k] = _mm_add_ps(z[k], _mm_loadu_ps(terms[sel[k][i]].v));
    }
}

// Least-squares end points on 0..1 for one index set (weight sums z), low (the one weighted
// by t) in lanes 0-3, high in 4-7. The baseline's float sums of t * pixel are exact
// (multiples of 1/64 below 2^12) and come from integers here.
template <uint32_t N, bool RGBA>
__attribute__((always_inline)) inline __m256 least_squares(const Block &B, const Cell &C, const uint8_t *sel, __m128 z,
                                                           __m128 total) {
    const __m256i w = _mm256_and_si256(
        lookup16(weight_bytes<N>(), _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sel)))),
        C.m16);
    const __m256i s01 = _mm256_hadd_epi32(_mm256_madd_epi16(w, B.p16[0]), _mm256_madd_epi16(w, B.p16[1]));
    const __m256i s23 = _mm256_hadd_epi32(_mm256_madd_epi16(w, B.p16[2]), _mm256_madd_epi16(w, B.p16[3]));
    const __m256i s = _mm256_hadd_epi32(s01, s23);
    const __m128 q00 =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1))),
                   _mm_set1_ps(0.015625f));

    const float z00 = _mm_cvtss_f32(z), z10 = _mm_cvtss_f32(_mm_shuffle_ps(z, z, 1)),
                z11 = _mm_cvtss_f32(_mm_shuffle_ps(z, z, 2));
    float det = z00 * z11 - z10 * z10;
    if (det != 0.0f) det = 1.0f / det;
    const __m128 vdet = _mm_set1_ps(det), v00 = _mm_set1_ps(z00), v10 = _mm_set1_ps(z10), v11 = _mm_set1_ps(z11);
    const __m128 q10 = _mm_sub_ps(total, q00);
    __m128 first = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(v11, q00), _mm_mul_ps(v10, q10)), vdet);
    __m128 second = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(v00, q10), _mm_mul_ps(v10, q00)), vdet);
    const uint32_t nc_mask = RGBA ? 0xF : 0x7;
    const uint32_t out = uint32_t(_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(first, _mm_setzero_ps()),
                                                            _mm_cmpgt_ps(second, _mm_set1_ps(255.0f))))) &
                         nc_mask;
    if (out) {
        // A channel out of range that is constant over the cell takes its value: the
        // channels' smallest and largest values over the cell, side by side.
        const __m256i m0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(C.m16));
        const __m256i m1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(C.m16, 1));
        __m256i mn = _mm256_min_epu8(_mm256_or_si256(B.dw[0], _mm256_xor_si256(m0, _mm256_set1_epi32(-1))),
                                     _mm256_or_si256(B.dw[1], _mm256_xor_si256(m1, _mm256_set1_epi32(-1))));
        __m256i mx = _mm256_max_epu8(_mm256_and_si256(B.dw[0], m0), _mm256_and_si256(B.dw[1], m1));
        fold_byte_extent(mn, mx);
        const __m128i lo = _mm256_castsi256_si128(mn), hi = _mm256_castsi256_si128(mx);
        const __m128i pick =
            _mm_and_si128(_mm_cvtepi8_epi32(_mm_cmpeq_epi8(lo, hi)),
                          _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int(out)), _mm_setr_epi32(1, 2, 4, 8)),
                                          _mm_setr_epi32(1, 2, 4, 8)));
        const __m128 value = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(lo));
        first = _mm_blendv_ps(first, value, _mm_castsi128_ps(pick));
        second = _mm_blendv_ps(second, value, _mm_castsi128_ps(pick));
    }
    if (!RGBA) {
        first = _mm_blend_ps(first, _mm_set1_ps(255.0f), 8);
        second = _mm_blend_ps(second, _mm_set1_ps(255.0f), 8);
    }
    return _mm256_mul_ps(_mm256_set_m128(second, first), _mm256_set1_ps(0.003921569f));
}

// Squared error of the cell against one colour on nc channels.
inline uint64_t one_colour_error(const Block &B, const Cell &C, const uint32_t val[4], uint32_t nc) {
    __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (uint32_t c = 0; c < nc; c++) {
        const __m256i e = _mm256_and_si256(_mm256_sub_epi16(_mm256_set1_epi16(int16_t(val[c])), B.p16[c]), C.m16);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(e, e));
    }
    return hsum32(acc);
}

uint64_t pack_mode1_one_colour(const Block &B, const Cell &C, CellResult &R, uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t col[3] = {r, g, b};
    uint32_t s[2] = {0, 0};
    for (uint32_t p = 0; p < 2; p++)
        for (uint32_t c = 0; c < 3; c++) s[p] += g_bc7_mode_1_optimal_endpoints[col[c]][p].m_err;
    const uint32_t p = s[0] == 0 ? 0 : (s[1] < s[0] ? 1 : 0);
    uint32_t val[4] = {0, 0, 0, 0};
    uint64_t ends = 0;
#pragma GCC unroll 3
    for (uint32_t c = 0; c < 3; c++) {
        const Bc7OptimalEndpoint &e = g_bc7_mode_1_optimal_endpoints[col[c]][p];
        ends |= uint64_t(e.m_lo) << (8 * c) | uint64_t(e.m_hi) << (32 + 8 * c);
        const uint32_t low8 = expand_to_8((e.m_lo << 1) | p, 7);
        const uint32_t high8 = expand_to_8((e.m_hi << 1) | p, 7);
        val[c] = (46 * low8 + 18 * high8 + 32) >> 6;
    }
    R.ends = ends;
    R.pbits[0] = p;
    R.pbits[1] = 0;
    _mm_store_si128(reinterpret_cast<__m128i *>(R.sel), _mm_set1_epi8(2));
    R.err = one_colour_error(B, C, val, 3);
    return R.err;
}

uint64_t pack_mode7_one_colour(const Block &B, const Cell &C, CellResult &R, uint32_t r, uint32_t g, uint32_t b,
                               uint32_t a) {
    const uint32_t col[4] = {r, g, b, a};
    uint32_t best_err = UINT32_MAX, best_p = 0;
    for (uint32_t lp = 0; lp < 4; lp++) {
        uint32_t err = 0;
        for (uint32_t c = 0; c < 4; c++) err += g_bc7_mode_7_optimal_endpoints[col[c]][lp].m_err;
        if (err < best_err) {
            best_err = err;
            best_p = lp;
            if (!err) break;
        }
    }
    const uint32_t pl = best_p & 1, ph = best_p >> 1;
    uint32_t val[4];
    uint64_t ends = 0;
    for (uint32_t c = 0; c < 4; c++) {
        const Bc7OptimalEndpoint &e = g_bc7_mode_7_optimal_endpoints[col[c]][best_p];
        ends |= uint64_t(e.m_lo) << (8 * c) | uint64_t(e.m_hi) << (32 + 8 * c);
        const uint32_t low8 = expand_to_8((e.m_lo << 1) | pl, 6);
        const uint32_t high8 = expand_to_8((e.m_hi << 1) | ph, 6);
        val[c] = (43 * low8 + 21 * high8 + 32) >> 6;
    }
    R.ends = ends;
    R.pbits[0] = pl;
    R.pbits[1] = ph;
    _mm_store_si128(reinterpret_cast<__m128i *>(R.sel), _mm_set1_epi8(1));
    R.err = one_colour_error(B, C, val, 4);
    return R.err;
}

// Principal axis from covariance sums (rr rg rb gg gb bb): three power iterations with the
// three channels side by side, then the unit vector; the baseline's operations in its order.
inline __m128 axis_from_covariance(__m256 acc) {
    // New (r, g, b) = (xb (rb, gb, bb) + xr (rr, rg, rb)) + xg (rg, gg, gb).
    const __m128 ca = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(acc, _mm256_setr_epi32(2, 4, 5, 7, 0, 0, 0, 0)));
    const __m128 cb = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(acc, _mm256_setr_epi32(0, 1, 2, 7, 0, 0, 0, 0)));
    const __m128 cc = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(acc, _mm256_setr_epi32(1, 3, 4, 7, 0, 0, 0, 0)));
    __m128 x = _mm_setr_ps(0.9f, 1.0f, 0.7f, 0.0f);
    const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(1e-10f);
#pragma GCC unroll 3
    for (int iter = 0; iter < 3; iter++) {
        const __m128 xr = _mm_shuffle_ps(x, x, 0x00), xg = _mm_shuffle_ps(x, x, 0x55), xb = _mm_shuffle_ps(x, x, 0xAA);
        x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xb, ca), _mm_mul_ps(xr, cb)), _mm_mul_ps(xg, cc));
        const __m128 a = _mm_andnot_ps(sign, x);
        // max(|r|, max(|g|, |b|)) with the baseline's operand order
        const __m128 gb = _mm_max_ss(_mm_shuffle_ps(a, a, 2), _mm_shuffle_ps(a, a, 1));
        const __m128 m = _mm_shuffle_ps(_mm_max_ss(gb, a), _mm_max_ss(gb, a), 0);
        x = _mm_blendv_ps(x, _mm_div_ps(x, m), _mm_cmpgt_ps(m, tiny));
    }
    const __m128 sq = _mm_mul_ps(x, x);
    const __m128 l2 = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, 1)), _mm_shuffle_ps(sq, sq, 2));
    if (!(_mm_cvtss_f32(l2) >= 1e-10f)) return _mm_setzero_ps();
    const __m128 s = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(l2));
    return _mm_and_ps(_mm_mul_ps(x, _mm_shuffle_ps(s, s, 0)), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}

// Covariance products of one pixel about a mean: rr rg rb gg gb bb in lanes 0-5.
inline __m256 covariance_terms(__m128 p, __m128 mean) {
    const __m256 d = _mm256_castps128_ps256(_mm_sub_ps(p, mean));
    return _mm256_mul_ps(_mm256_permutevar8x32_ps(d, _mm256_setr_epi32(0, 0, 0, 1, 1, 2, 3, 3)),
                         _mm256_permutevar8x32_ps(d, _mm256_setr_epi32(0, 1, 2, 1, 2, 2, 3, 3)));
}

inline __m128 pixel_floats(const Block &B, uint32_t i) {
    int32_t v;
    std::memcpy(&v, B.px[i], 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

// Principal axis of an opaque cell: the covariance sums pixel after pixel as the baseline's.
__m128 axis_rgb(const Block &B, const Cell &C, __m128 mean) {
    __m256 acc = _mm256_setzero_ps();
    for (uint32_t m = C.bits; m; m &= m - 1)
        acc = _mm256_add_ps(acc, covariance_terms(pixel_floats(B, lowest_bit(m)), mean));
    return axis_from_covariance(acc);
}

// Principal axis of a cell with alpha, pixel after pixel as the baseline forms it.
__m128 axis_rgba(const Block &B, const Cell &C, __m128 mean4) {
    Vec4 mean;
    _mm_storeu_ps(mean.c, mean4);
    Vec4 v = {{0, 0, 0, 0}};
    bool first = true;
    for (uint32_t m = C.bits; m; m &= m - 1) {
        const uint8_t *p = B.px[lowest_bit(m)];
        Vec4 c, nrm;
        for (uint32_t k = 0; k < 4; k++) c.c[k] = float(p[k]) - mean.c[k];
        nrm = first ? c : v;
        first = false;
        const float l2 = nrm.c[0] * nrm.c[0] + nrm.c[1] * nrm.c[1] + nrm.c[2] * nrm.c[2] + nrm.c[3] * nrm.c[3];
        if (l2 != 0.0f) {
            const float s = 1.0f / std::sqrt(l2);
            for (float &x : nrm.c) x *= s;
        }
        const float dot = c.c[0] * nrm.c[0] + c.c[1] * nrm.c[1] + c.c[2] * nrm.c[2] + c.c[3] * nrm.c[3];
        for (uint32_t k = 0; k < 4; k++) v.c[k] += c.c[k] * dot;
    }
    Vec4 axis = v;
    const float l2 = v.c[0] * v.c[0] + v.c[1] * v.c[1] + v.c[2] * v.c[2] + v.c[3] * v.c[3];
    if (l2 != 0.0f) {
        const float s = 1.0f / std::sqrt(l2);
        for (float &x : axis.c) x *= s;
    }
    return _mm_loadu_ps(axis.c);
}

// Smallest and largest of 16 bytes.
inline uint32_t hmin_u8(__m128i v) {
    const __m128i m = _mm_min_epu16(_mm_cvtepu8_epi16(v), _mm_cvtepu8_epi16(_mm_srli_si128(v, 8)));
    return uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(m))) & 0xFFFF;
}
inline uint32_t hmax_u8(__m128i v) { return 255 - hmin_u8(_mm_xor_si128(v, _mm_set1_epi8(-1))); }

// One cell on its way through the baseline's color_cell_compression, in stages so that
// the cells of a block can run side by side.
struct CellWork {
    Cell C;
    CellResult R;
    __m128 total = _mm_setzero_ps();  // per-channel sums
    __m128 mean = _mm_setzero_ps();
    __m128 unit = _mm_setzero_ps();
    bool done = false;  // finished early: one colour, or an exact fit
};

// Stage 1: a cell of one colour (modes 1 and 7) is finished from the tables; the others get
// their sums and means.
template <uint32_t MODE>
void cell_begin(const Block &B, CellWork &w) {
    w.R.reset();
    w.done = false;
    if (MODE == 1 || MODE == 7) {
        int32_t ref;
        std::memcpy(&ref, B.px[lowest_bit(w.C.bits)], 4);
        const __m256i vref = _mm256_set1_epi32(ref), zero = _mm256_setzero_si256();
        const __m256i chm = _mm256_set1_epi32(MODE == 1 ? 0x00FFFFFF : -1);
        const __m256i eq0 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(B.dw[0], vref), chm), zero);
        const __m256i eq1 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(B.dw[1], vref), chm), zero);
        const uint32_t eq = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(eq0))) |
                            uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(eq1))) << 8;
        if ((eq & w.C.bits) == w.C.bits) {
            const uint8_t *p = B.px[lowest_bit(w.C.bits)];
            if (MODE == 1)
                pack_mode1_one_colour(B, w.C, w.R, p[0], p[1], p[2]);
            else
                pack_mode7_one_colour(B, w.C, w.R, p[0], p[1], p[2], p[3]);
            w.done = true;
            return;
        }
    }
    uint32_t sum[4];
    cell_sums(B, w.C, sum);
    w.total = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sum)));
    const float inv = 1.0f / float(w.C.n);
    const float inv255 = 1.0f / (255.0f * float(w.C.n));
    w.mean = _mm_mul_ps(w.total, _mm_set1_ps(inv));
    w.unit = _mm256_castps256_ps128(clamp01v(_mm256_castps128_ps256(_mm_mul_ps(w.total, _mm_set1_ps(inv255)))));
}

// Stage 2: the pair at the ends of the pixels' extent along the axis (on 0..1, low end point
// in lanes 0-3, high in 4-7).
template <bool ALPHA>
__attribute__((always_inline)) inline __m256 first_pair(const Block &B, const CellWork &w, __m128 axis) {
    {
        alignas(16) float a[4];
        _mm_store_ps(a, axis);
        if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3] < 0.5f) {
            if (ALPHA) {
                axis = _mm_set1_ps(0.5f);
            } else {
                const float s = 1.0f / std::sqrt(3.0f);
                axis = _mm_setr_ps(s, s, s, 0.0f);
            }
        }
    }
    alignas(16) float mv[4], av[4];
    _mm_store_ps(mv, w.mean);
    _mm_store_ps(av, axis);
    __m256 lmin = _mm256_set1_ps(1e9f), hmax_v = _mm256_set1_ps(-1e9f);
#pragma GCC unroll 2
    for (uint32_t h = 0; h < 2; h++) {
        __m256 t = _mm256_setzero_ps();
#pragma GCC unroll 4
        for (uint32_t c = 0; c < 4; c++)
            t = _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(B.f[c][h], _mm256_set1_ps(mv[c])), _mm256_set1_ps(av[c])));
        const __m256 in = lanes32f(w.C.bits >> (8 * h));
        lmin = _mm256_blendv_ps(lmin, _mm256_min_ps(t, lmin), in);
        hmax_v = _mm256_blendv_ps(hmax_v, _mm256_max_ps(t, hmax_v), in);
    }
    const float l = hmin(lmin), h = hmax(hmax_v);
    const __m256 u8 = _mm256_set_m128(w.unit, w.unit), a8 = _mm256_set_m128(axis, axis);
    const __m256 ext = _mm256_set_m128(_mm_set1_ps(h / 255.0f), _mm_set1_ps(l / 255.0f));
    __m256 e = clamp01v(_mm256_add_ps(u8, _mm256_mul_ps(a8, ext)));
    {
        // The pair in the order of the sums of their channels.
        alignas(32) float s[8];
        _mm256_store_ps(s, sum4_in_order(e));
        if (s[0] > s[4]) e = _mm256_permute2f128_ps(e, e, 0x01);
    }
    return e;
}

// Stage 2 on its own: the first pair quantised and evaluated.
template <uint32_t MODE, bool ALPHA>
__attribute__((always_inline)) inline void cell_first_fit(const Block &B, CellWork &w, __m128 axis) {
    if (find_optimal<MODE, ALPHA>(B, w.C, w.R, first_pair<ALPHA>(B, w, axis)) == 0) w.done = true;
}

// Stage 3: refits for index sets with their weight sums, in order, until one fits exactly.
template <uint32_t MODE, bool ALPHA>
__attribute__((always_inline)) inline void cell_refits(const Block &B, CellWork &w, const uint8_t (*sel)[16],
                                                       const __m128 *z, uint32_t count) {
    for (uint32_t k = 0; k < count && !w.done; k++)
        if (find_optimal<MODE, ALPHA>(B, w.C, w.R,
                                      least_squares<ModeOf<MODE>::N, ALPHA>(B, w.C, sel[k], z[k], w.total)) == 0)
            w.done = true;
}

// Lanes of subset 1 of a two-subset partition as the pair evaluation reads them.
struct PairLanes {
    __m256i m32lo, m32hi;  // subset-1 pixels, 32-bit lanes in unpack order
    __m256i at_lo, at_hi;  // per lane 0 (subset 0) or 2 (subset 1): the subset's 32-bit lane
    __m256i ctl[3];        // per 16-bit lane: bytes of channel c's word of the pixel's subset
};

PairLanes make_pair_lanes(const Cell &b) {
    PairLanes L;
    L.m32lo = b.m32lo;
    L.m32hi = b.m32hi;
    L.at_lo = _mm256_and_si256(b.m32lo, _mm256_set1_epi32(2));
    L.at_hi = _mm256_and_si256(b.m32hi, _mm256_set1_epi32(2));
    const __m256i hi8 = _mm256_and_si256(b.m16, _mm256_set1_epi16(0x0808));
    for (int c = 0; c < 3; c++) L.ctl[c] = _mm256_add_epi16(_mm256_set1_epi16(int16_t(0x0100 + 0x0202 * c)), hi8);
    return L;
}

// evaluate<8, 3> of both subsets of a partition in one pass: each pixel against its own
// subset's 8-bit end points (va for subset 0, vb for subset 1; low in lanes 0-3, high in
// 4-7), with that subset's projection, rounding and choice. sel gets every pixel's index,
// ea and eb the subsets' errors.
inline void evaluate_pair(const Block &B, const PairLanes &L, __m256i va, __m256i vb, uint8_t *sel, uint64_t &ea,
                          uint64_t &eb) {
    constexpr uint32_t N = 8;
    const __m128i keep = _mm_setr_epi32(-1, -1, -1, 0);
    const __m128i lo_a = _mm256_castsi256_si128(va), hi_a = _mm256_extracti128_si256(va, 1);
    const __m128i lo_b = _mm256_castsi256_si128(vb), hi_b = _mm256_extracti128_si256(vb, 1);
    // Words 0-3: subset 0, 4-7: subset 1.
    const __m128i d16 =
        _mm_packs_epi32(_mm_and_si128(_mm_sub_epi32(hi_a, lo_a), keep), _mm_and_si128(_mm_sub_epi32(hi_b, lo_b), keep));
    const __m128i lo16 = _mm_packs_epi32(lo_a, lo_b);
    const __m128i dd2 = _mm_madd_epi16(d16, d16), lod2 = _mm_madd_epi16(lo16, d16);
    // Lanes 0 and 2: the subsets' sums.
    const __m128i dd = _mm_add_epi32(dd2, _mm_shuffle_epi32(dd2, 0xF5));
    const __m128i base = _mm_add_epi32(lod2, _mm_shuffle_epi32(lod2, 0xF5));
    const __m128 f = _mm_div_ps(_mm_set1_ps(float(N)), _mm_add_ps(_mm_cvtepi32_ps(dd), _mm_set1_ps(0.00000125f)));
    const __m256i d256 = _mm256_castsi128_si256(d16), base256 = _mm256_castsi128_si256(base);
    const __m256 f256 = _mm256_castps128_ps256(f);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i top = _mm256_set1_epi32(int32_t(N) - 1);
    const __m256i s_lo =
        nearest_index(B.rg_lo, B.ba_lo, _mm256_permutevar8x32_epi32(d256, L.at_lo),
                      _mm256_permutevar8x32_epi32(d256, _mm256_add_epi32(L.at_lo, one)),
                      _mm256_permutevar8x32_epi32(base256, L.at_lo), _mm256_permutevar8x32_ps(f256, L.at_lo), top);
    const __m256i s_hi =
        nearest_index(B.rg_hi, B.ba_hi, _mm256_permutevar8x32_epi32(d256, L.at_hi),
                      _mm256_permutevar8x32_epi32(d256, _mm256_add_epi32(L.at_hi, one)),
                      _mm256_permutevar8x32_epi32(base256, L.at_hi), _mm256_permutevar8x32_ps(f256, L.at_hi), top);
    const __m256i s16 = _mm256_packs_epi32(s_lo, s_hi);
    const __m256i wt = weight_bytes<N>();
    const __m256i w1 = lookup16(wt, s16);
    const __m256i w0 = lookup16(wt, _mm256_sub_epi16(s16, _mm256_set1_epi16(1)));
    const __m256i D = _mm256_broadcastsi128_si256(d16);
    const __m256i K = _mm256_broadcastsi128_si256(_mm_add_epi16(_mm_slli_epi16(lo16, 6), _mm_set1_epi16(32)));
    const __m256i e0r = channel_error(w0, D, K, L.ctl[0], B.p16[0]), e0g = channel_error(w0, D, K, L.ctl[1], B.p16[1]);
    const __m256i e0b = channel_error(w0, D, K, L.ctl[2], B.p16[2]);
    const __m256i e1r = channel_error(w1, D, K, L.ctl[0], B.p16[0]), e1g = channel_error(w1, D, K, L.ctl[1], B.p16[1]);
    const __m256i e1b = channel_error(w1, D, K, L.ctl[2], B.p16[2]);
    const __m256i z = _mm256_setzero_si256();
    const __m256i E0lo = _mm256_add_epi32(sq(_mm256_unpacklo_epi16(e0r, e0g)), sq(_mm256_unpacklo_epi16(e0b, z)));
    const __m256i E0hi = _mm256_add_epi32(sq(_mm256_unpackhi_epi16(e0r, e0g)), sq(_mm256_unpackhi_epi16(e0b, z)));
    const __m256i E1lo = _mm256_add_epi32(sq(_mm256_unpacklo_epi16(e1r, e1g)), sq(_mm256_unpacklo_epi16(e1b, z)));
    const __m256i E1hi = _mm256_add_epi32(sq(_mm256_unpackhi_epi16(e1r, e1g)), sq(_mm256_unpackhi_epi16(e1b, z)));
    const __m256i lower = _mm256_packs_epi32(_mm256_cmpgt_epi32(E1lo, E0lo), _mm256_cmpgt_epi32(E1hi, E0hi));
    const __m256i blo = _mm256_min_epi32(E0lo, E1lo), bhi = _mm256_min_epi32(E0hi, E1hi);
    const __m256i all = _mm256_add_epi32(blo, bhi);
    const __m256i in_b = _mm256_add_epi32(_mm256_and_si256(blo, L.m32lo), _mm256_and_si256(bhi, L.m32hi));
    // Lane 0: the block's sum, lane 2: subset 1's.
    const __m256i h = _mm256_hadd_epi32(all, in_b);
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
    const uint32_t total = uint32_t(_mm_cvtsi128_si32(t)), sb = uint32_t(_mm_extract_epi32(t, 2));
    ea = total - sb;
    eb = sb;
    const __m256i sel16 = _mm256_add_epi16(s16, lower);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sel),
                     _mm_packus_epi16(_mm256_castsi256_si128(sel16), _mm256_extracti128_si256(sel16, 1)));
}

// 8-bit end points of a mode 1 stored pair (bytes: low 0-3, high 4-7; shared p-bit p).
inline __m256i mode1_ends8(uint64_t q8, uint32_t p) {
    const __m256i st = _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(q8))), 1),
                                       _mm256_set1_epi32(int(p)));
    return expand8<7>(st);
}

// find_optimal<1, false> of the two mode 1 cells of an opaque block (a: subset 0, b: subset 1)
// with one evaluation for both; a cell that is done keeps its result. A cell is done when
// its error reaches zero.
__attribute__((always_inline)) inline void pair_find_optimal(const Block &B, const PairLanes &L, CellWork &a,
                                                             CellWork &b, __m256 xa, __m256 xb) {
    uint32_t pa[2], pb[2];
    const uint64_t qa = quantise<1, false>(xa, pa), qb = quantise<1, false>(xb, pb);
    const bool open_a = !a.done && !is_current<1>(a.R, qa, pa);
    const bool open_b = !b.done && !is_current<1>(b.R, qb, pb);
    if (!open_a && !open_b) return;
    alignas(16) uint8_t sel[16];
    uint64_t ea, eb;
    evaluate_pair(B, L, mode1_ends8(qa, pa[0]), mode1_ends8(qb, pb[0]), sel, ea, eb);
    keep_candidate(a.R, open_a, ea, qa, pa, sel);
    keep_candidate(b.R, open_b, eb, qb, pb, sel);
    a.done = a.done || a.R.err == 0;
    b.done = b.done || b.R.err == 0;
}

// The three index sets of the refinement (level 1 and up): the lowest indices one up, the
// highest one down, both.
template <uint32_t N>
void variant_sets(const CellWork &w, uint8_t (*var)[16]) {
    const __m128i S = _mm_load_si128(reinterpret_cast<const __m128i *>(w.R.sel));
    const uint32_t min_sel = hmin_u8(_mm_or_si128(S, _mm_andnot_si128(w.C.m8, _mm_set1_epi8(-1))));
    const uint32_t max_sel = hmax_u8(_mm_and_si128(S, w.C.m8));
    const __m128i up = min_sel < N - 1 ? _mm_cmpeq_epi8(S, _mm_set1_epi8(char(min_sel))) : _mm_setzero_si128();
    const __m128i down = max_sel > 0 ? _mm_cmpeq_epi8(S, _mm_set1_epi8(char(max_sel))) : _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i *>(var[0]), _mm_sub_epi8(S, up));
    _mm_store_si128(reinterpret_cast<__m128i *>(var[1]), _mm_add_epi8(S, down));
    _mm_store_si128(reinterpret_cast<__m128i *>(var[2]), _mm_add_epi8(_mm_sub_epi8(S, up), _mm_andnot_si128(up, down)));
}

// Stage 4 (level 2 and up, when the error is still large): index sets stretched between
// the end points, from the indices after the first refit (start).
template <uint32_t MODE, bool ALPHA>
void cell_stretch(const Block &B, CellWork &w, const uint8_t *start, uint32_t level) {
    constexpr uint32_t N = ModeOf<MODE>::N;
    if (w.done || level < 2 || !(w.R.err > ((uint64_t(w.C.n) * 56) >> 4))) return;
    alignas(16) uint8_t var[16][16];
    __m128 z[16];
    const int Q = level < 4 ? 1 : int(level) - 2;
    uint32_t count = 0;
    for (int ly = -Q; ly <= 1; ly++) {
        for (int hy = int(N) - 2; hy <= int(N) - 1 + Q; hy++) {
            if (ly == 0 && hy == int(N) - 1) continue;
            const __m256 scale = _mm256_set1_ps(float(N - 1)), span = _mm256_set1_ps(float(hy - ly));
            const __m256i vly = _mm256_set1_epi32(ly), top = _mm256_set1_epi32(int(N) - 1);
            __m256i r[2];
            for (int h = 0; h < 2; h++) {
                const __m256i s =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(start + 8 * h)));
                const __m256 v = _mm256_floor_ps(_mm256_add_ps(
                    _mm256_div_ps(_mm256_mul_ps(scale, _mm256_cvtepi32_ps(_mm256_sub_epi32(s, vly))), span),
                    _mm256_set1_ps(0.5f)));
                r[h] = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()), top);
            }
            const __m256i v16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
            _mm_store_si128(reinterpret_cast<__m128i *>(var[count]),
                            _mm_packus_epi16(_mm256_castsi256_si128(v16), _mm256_extracti128_si256(v16, 1)));
            count++;
        }
    }
    weight_sums<N>(w.C, var, count, z);
    cell_refits<MODE, ALPHA>(B, w, var, z, count);
}

// Stage 5 (modes 1 and 7): the cell's mean colour from the tables, kept when better.
template <uint32_t MODE>
void cell_mean_colour(const Block &B, CellWork &w) {
    if (w.done || !(MODE == 1 || MODE == 7)) return;
    alignas(16) float u[4];
    _mm_store_ps(u, w.unit);
    const uint32_t r = uint32_t(int(u[0] * 255.0f + 0.5f));
    const uint32_t g = uint32_t(int(u[1] * 255.0f + 0.5f));
    const uint32_t b = uint32_t(int(u[2] * 255.0f + 0.5f));
    const uint32_t a = uint32_t(int(u[3] * 255.0f + 0.5f));
    CellResult avg;
    const uint64_t err =
        MODE == 1 ? pack_mode1_one_colour(B, w.C, avg, r, g, b) : pack_mode7_one_colour(B, w.C, avg, r, g, b, a);
    (void)err;
    keep_if_better(w.R, avg);
}

// Best end points, p-bits and indices of one cell (the baseline's color_cell_compression).
template <uint32_t MODE, bool ALPHA>
uint64_t compress_cell(const Block &B, const Cell &C, CellResult &R, uint32_t level) {
    constexpr uint32_t N = ModeOf<MODE>::N;
    CellWork w;
    w.C = C;
    cell_begin<MODE>(B, w);
    if (!w.done) cell_first_fit<MODE, ALPHA>(B, w, ALPHA ? axis_rgba(B, C, w.mean) : axis_rgb(B, C, w.mean));
    if (!w.done) {
        __m128 z;
        const uint8_t(*sel)[16] = &w.R.sel;
        weight_sums<N>(C, sel, 1, &z);
        cell_refits<MODE, ALPHA>(B, w, sel, &z, 1);
    }
    if (!w.done && level >= 1) {
        alignas(16) uint8_t start[16], var[3][16];
        std::memcpy(start, w.R.sel, 16);
        variant_sets<N>(w, var);
        __m128 z[3];
        weight_sums<N>(C, var, 3, z);
        cell_refits<MODE, ALPHA>(B, w, var, z, 3);
        cell_stretch<MODE, ALPHA>(B, w, start, level);
    }
    cell_mean_colour<MODE>(B, w);
    R = w.R;
    return w.R.err;
}

// Subset-1 pixels of the two-subset partitions.
struct PartitionBits {
    uint16_t v[64];
};
constexpr PartitionBits make_partition_bits() {
    PartitionBits b{};
    for (int p = 0; p < 64; p++)
        for (int i = 0; i < 16; i++)
            if (bc7fmt::kPartition2[p][i]) b.v[p] = uint16_t(b.v[p] | (1u << i));
    return b;
}
constexpr PartitionBits kSubset1 = make_partition_bits();

// Threshold k of each lane's subset: TA holds thresholds 0-3 and TB 4-7, subset 0 in lanes
// 0-3 and subset 1 in lanes 4-7; ix is 4 in subset-1 lanes.
inline __m256i threshold(__m256i T, __m256i ix, int j) {
    return _mm256_permutevar8x32_epi32(T, _mm256_add_epi32(ix, _mm256_set1_epi32(j)));
}

// Entry of each pixel in its subset's palette (the number of thresholds at or below its
// projection q, found by halving), plus 8 in subset 1: its place in the two subsets'
// tables. m: subset-1 lanes.
template <bool RGBA>
inline __m256i entry_of(__m256i q, __m256i m, __m256i TA, __m256i TB) {
    const __m256i ix = _mm256_and_si256(m, _mm256_set1_epi32(4));
    const __m256i two = _mm256_set1_epi32(2), one = _mm256_set1_epi32(1);
    __m256i idx;
    if (RGBA) {  // thresholds 0-2
        const __m256i g1 = _mm256_cmpgt_epi32(threshold(TA, ix, 1), q);
        const __m256i j = _mm256_andnot_si256(g1, two);
        const __m256i g2 = _mm256_cmpgt_epi32(_mm256_permutevar8x32_epi32(TA, _mm256_add_epi32(ix, j)), q);
        idx = _mm256_add_epi32(j, _mm256_andnot_si256(g2, one));
    } else {  // thresholds 0-6
        const __m256i g1 = _mm256_cmpgt_epi32(threshold(TA, ix, 3), q);
        const __m256i g2 = _mm256_cmpgt_epi32(select32(threshold(TB, ix, 1), threshold(TA, ix, 1), g1), q);
        const __m256i j = _mm256_andnot_si256(g2, two);
        const __m256i k = _mm256_add_epi32(ix, j);
        const __m256i g3 =
            _mm256_cmpgt_epi32(select32(_mm256_permutevar8x32_epi32(TB, k), _mm256_permutevar8x32_epi32(TA, k), g1), q);
        idx = _mm256_add_epi32(_mm256_add_epi32(_mm256_andnot_si256(g1, _mm256_set1_epi32(4)), j),
                               _mm256_andnot_si256(g3, one));
    }
    return _mm256_add_epi32(idx, _mm256_and_si256(m, _mm256_set1_epi32(8)));
}

// Palette entries of one channel for both subsets (eight per 128-bit half, subset 0 low) and
// the channel's range in d: (64 lo + W (hi - lo) + 32) >> 6.
inline __m256i subset_palette(__m256i mn, __m256i mx, __m256i W, int c, __m256i &d) {
    const __m256i ctl = _mm256_set1_epi16(int16_t(0x8000 | c));
    const __m256i L = _mm256_shuffle_epi8(mn, ctl), H = _mm256_shuffle_epi8(mx, ctl);
    d = _mm256_sub_epi16(H, L);
    return _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(L, 6), _mm256_mullo_epi16(W, d)), _mm256_set1_epi16(32)),
        6);
}

// Squared error of one channel's bytes against the entries the table lookup i8 picks.
inline __m256i lookup_error(__m256i pal, __m128i i8, __m128i px) {
    const __m256i pk = _mm256_packus_epi16(pal, pal);
    const __m128i tab = _mm_unpacklo_epi64(_mm256_castsi256_si128(pk), _mm256_extracti128_si256(pk, 1));
    const __m128i v = _mm_shuffle_epi8(tab, i8);
    const __m256i e = _mm256_cvtepu8_epi16(_mm_or_si128(_mm_subs_epu8(v, px), _mm_subs_epu8(px, v)));
    return _mm256_madd_epi16(e, e);
}

// Squared errors of two channels' bytes (px2: one channel per half) against the entries the
// table lookup i8 picks from their palettes pa and pb, summed per pixel pair.
inline __m256i lookup_error2(__m256i pa, __m256i pb, __m256i i8, __m256i px2) {
    // Bytes: a's entries of both subsets in the low half, b's in the high half.
    const __m256i tab = _mm256_permute4x64_epi64(_mm256_packus_epi16(pa, pb), 0xD8);
    const __m256i v = _mm256_shuffle_epi8(tab, i8);
    const __m256i e = _mm256_or_si256(_mm256_subs_epu8(v, px2), _mm256_subs_epu8(px2, v));
    const __m256i lo = _mm256_unpacklo_epi8(e, _mm256_setzero_si256()),
                  hi = _mm256_unpackhi_epi8(e, _mm256_setzero_si256());
    return _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
}

// The estimate's error of one partition, both subsets: each subset's min/max palette (mode 1:
// eight entries on RGB, mode 7: four on RGBA), each pixel at the entry its projection
// reaches, squared errors summed. Lane 0 of the per-subset vectors holds subset 0, lane 1 subset 1.
template <bool RGBA>
uint32_t partition_error(const Block &B, uint32_t bits) {
    const __m256i m16 = lanes16(bits);
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i mA = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(m16));
    const __m256i mB = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(m16, 1));
    const __m256i nA = _mm256_xor_si256(mA, ones), nB = _mm256_xor_si256(mB, ones);
    const __m256i min0 = _mm256_min_epu8(_mm256_or_si256(B.dw[0], mA), _mm256_or_si256(B.dw[1], mB));
    const __m256i min1 = _mm256_min_epu8(_mm256_or_si256(B.dw[0], nA), _mm256_or_si256(B.dw[1], nB));
    const __m256i max0 = _mm256_max_epu8(_mm256_and_si256(B.dw[0], nA), _mm256_and_si256(B.dw[1], nB));
    const __m256i max1 = _mm256_max_epu8(_mm256_and_si256(B.dw[0], mA), _mm256_and_si256(B.dw[1], mB));
    __m256i mn =
        _mm256_min_epu8(_mm256_permute2x128_si256(min0, min1, 0x20), _mm256_permute2x128_si256(min0, min1, 0x31));
    __m256i mx =
        _mm256_max_epu8(_mm256_permute2x128_si256(max0, max1, 0x20), _mm256_permute2x128_si256(max0, max1, 0x31));
    mn = _mm256_min_epu8(mn, _mm256_shuffle_epi32(mn, 0x4E));
    mx = _mm256_max_epu8(mx, _mm256_shuffle_epi32(mx, 0x4E));
    mn = _mm256_min_epu8(mn, _mm256_shuffle_epi32(mn, 0xB1));
    mx = _mm256_max_epu8(mx, _mm256_shuffle_epi32(mx, 0xB1));

    const __m256i W = RGBA ? _mm256_setr_epi16(0, 21, 43, 64, 0, 21, 43, 64, 0, 21, 43, 64, 0, 21, 43, 64)
                           : _mm256_setr_epi16(0, 9, 18, 27, 37, 46, 55, 64, 0, 9, 18, 27, 37, 46, 55, 64);
    __m256i dr, dg, db, da = _mm256_setzero_si256();
    const __m256i pr = subset_palette(mn, mx, W, 0, dr), pg = subset_palette(mn, mx, W, 1, dg),
                  pb = subset_palette(mn, mx, W, 2, db);
    const __m256i pa = RGBA ? subset_palette(mn, mx, W, 3, da) : _mm256_setzero_si256();
    // Projections of the entries and the thresholds between neighbours.
    const __m256i drg_p = _mm256_unpacklo_epi16(dr, dg), dba_p = _mm256_unpacklo_epi16(db, da);
    const __m256i S_lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(pr, pg), drg_p),
                                          _mm256_madd_epi16(_mm256_unpacklo_epi16(pb, pa), dba_p));
    const __m256i one = _mm256_set1_epi32(1);
    __m256i TA, TB;
    if (RGBA) {
        TA = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(S_lo, _mm256_srli_si256(S_lo, 4)), one), 1);
        TB = TA;
    } else {
        const __m256i S_hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(pr, pg), drg_p),
                                              _mm256_madd_epi16(_mm256_unpackhi_epi16(pb, pa), dba_p));
        TA = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(S_lo, _mm256_alignr_epi8(S_hi, S_lo, 4)), one), 1);
        TB = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(S_hi, _mm256_srli_si256(S_hi, 4)), one), 1);
    }

    // Pixel projections with their subset's channel ranges (unpack order).
    const __m256i drg0 = _mm256_permute2x128_si256(drg_p, drg_p, 0x00);
    const __m256i drg1 = _mm256_permute2x128_si256(drg_p, drg_p, 0x11);
    const __m256i dba0 = _mm256_permute2x128_si256(dba_p, dba_p, 0x00);
    const __m256i dba1 = _mm256_permute2x128_si256(dba_p, dba_p, 0x11);
    const __m256i mlo = _mm256_unpacklo_epi16(m16, m16), mhi = _mm256_unpackhi_epi16(m16, m16);
    const __m256i q_lo = _mm256_add_epi32(_mm256_madd_epi16(B.rg_lo, select32(drg0, drg1, mlo)),
                                          _mm256_madd_epi16(B.ba_lo, select32(dba0, dba1, mlo)));
    const __m256i q_hi = _mm256_add_epi32(_mm256_madd_epi16(B.rg_hi, select32(drg0, drg1, mhi)),
                                          _mm256_madd_epi16(B.ba_hi, select32(dba0, dba1, mhi)));
    const __m256i i16 = _mm256_packs_epi32(entry_of<RGBA>(q_lo, mlo, TA, TB), entry_of<RGBA>(q_hi, mhi, TA, TB));
    const __m128i i8 = _mm_packus_epi16(_mm256_castsi256_si128(i16), _mm256_extracti128_si256(i16, 1));
    const __m256i i8x2 = _mm256_broadcastsi128_si256(i8);
    __m256i acc = lookup_error2(pr, pg, i8x2, B.rg8);
    if (RGBA)
        acc = _mm256_add_epi32(acc, lookup_error2(pb, pa, i8x2, B.ba8));
    else
        acc = _mm256_add_epi32(acc, lookup_error(pb, i8, B.p8[2]));
    return hsum32(acc);
}

// The baseline's estimate with whole errors: a candidate whose error the baseline stops
// summing past the best so far loses either way.
template <bool RGBA>
uint32_t estimate_partition(const Block &B, uint32_t limit) {
    if (limit < 2) return 0;
    const uint32_t count = limit < 64 ? limit : 64;
    uint64_t best_err = UINT64_MAX;
    uint32_t best_p = 0, filter_y = 0;
    for (uint32_t pos = 0; pos < count && best_err != 0; pos++) {
        const uint32_t p = bc7part::kOrder[pos];
        if (pos == 14) filter_y = best_p;
        const bool skip = pos >= 14 && pos <= 34 && !(bc7part::kFilter[p] & (1u << (filter_y + 1)));
        if (!skip) {
            const uint64_t total = partition_error<RGBA>(B, kSubset1.v[p]);
            if (total < best_err) {
                best_err = total;
                best_p = p;
            }
        }
        if (pos == 34 && best_p != 34) break;
    }
    return best_p;
}

// What the packer writes: mode, partition, per subset the stored end points (low in bytes
// 0-3, high in 4-7; mode 5 holds its alpha in bytes 3 and 7) and p-bits, the indices in
// pixel order (mode 5: colour, then alpha in sel2).
struct Solution {
    uint32_t mode;
    uint32_t partition;
    uint64_t ends[2];
    uint32_t pbits[2][2];
    alignas(16) uint8_t sel[16];
    alignas(16) uint8_t sel2[16];
};

// A one-subset solution from a cell.
inline void set_single(Solution &s, uint32_t mode, const CellResult &r) {
    s.mode = mode;
    s.partition = 0;
    s.ends[0] = r.ends;
    s.pbits[0][0] = r.pbits[0];
    s.pbits[0][1] = r.pbits[1];
    std::memcpy(s.sel, r.sel, 16);
}

// A two-subset solution from the cells of partition p (subset-1 pixels bits1).
inline void set_pair(Solution &s, uint32_t mode, uint32_t p, uint32_t bits1, const CellResult &a, const CellResult &b) {
    s.mode = mode;
    s.partition = p;
    s.ends[0] = a.ends;
    s.ends[1] = b.ends;
    s.pbits[0][0] = a.pbits[0];
    s.pbits[0][1] = a.pbits[1];
    s.pbits[1][0] = b.pbits[0];
    s.pbits[1][1] = b.pbits[1];
    const __m128i in1 =
        _mm_packs_epi16(_mm256_castsi256_si128(lanes16(bits1)), _mm256_extracti128_si256(lanes16(bits1), 1));
    _mm_store_si128(reinterpret_cast<__m128i *>(s.sel),
                    _mm_blendv_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(a.sel)),
                                    _mm_load_si128(reinterpret_cast<const __m128i *>(b.sel)), in1));
}

template <uint32_t MODE, bool ALPHA>
void try_two_subset_mode(const Block &B, uint32_t level, uint32_t limit, uint64_t &best_err, Solution &sol) {
    const uint32_t p = estimate_partition<MODE == 7>(B, limit);
    const uint32_t bits1 = kSubset1.v[p];
    CellResult res[2];
    uint64_t total = 0;
    for (uint32_t s = 0; s < 2; s++) {
        const Cell C = make_cell(s ? bits1 : (~bits1 & 0xFFFFu));
        total += compress_cell<MODE, ALPHA>(B, C, res[s], level);
        if (total > best_err) return;
    }
    if (total >= best_err) return;
    best_err = total;
    set_pair(sol, MODE, p, bits1, res[0], res[1]);
}

// Mode 5: the colour as one cell, the alpha fitted on its own.
uint64_t alpha_block_mode5(const Block &B, uint32_t level, Solution &sol) {
    const Cell all = make_cell(0xFFFF);
    CellResult r5;
    const uint64_t mode5_color_err = compress_cell<5, false>(B, all, r5, level);

    const uint8_t(*px)[4] = B.px;
    int lo = 255, hi = 0;
    for (uint32_t i = 0; i < 16; i++) {
        lo = px[i][3] < lo ? px[i][3] : lo;
        hi = px[i][3] > hi ? px[i][3] : hi;
    }
    uint8_t best_sel[16] = {};
    int best_lo = lo, best_hi = hi;
    uint64_t best_alpha_err = 0;
    if (lo != hi) {
        best_alpha_err = UINT64_MAX;
        const uint32_t passes = level == 0 ? 2 : 3;
        for (uint32_t pass = 0; pass < passes; pass++) {
            const int pal[4] = {lo, (43 * lo + 21 * hi + 32) >> 6, (21 * lo + 43 * hi + 32) >> 6, hi};
            uint8_t s[16];
            uint64_t err = 0;
            for (uint32_t i = 0; i < 16; i++) {
                const int a = px[i][3];
                int best_k = 0, best_d = 1 << 30;
                for (int k = 0; k < 4; k++) {
                    const int d = pal[k] > a ? pal[k] - a : a - pal[k];
                    if (d < best_d) {
                        best_d = d;
                        best_k = k;
                    }
                }
                s[i] = uint8_t(best_k);
                err += uint64_t(best_d * best_d);
            }
            if (err < best_alpha_err) {
                best_alpha_err = err;
                best_lo = lo;
                best_hi = hi;
                std::memcpy(best_sel, s, 16);
            }
            if (pass + 1 == passes) break;

            float z00 = 0, z10 = 0, z11 = 0, q00 = 0, t = 0;
            for (uint32_t i = 0; i < 16; i++) {
                const float *w = g_bc7_weight_terms2[s[i]].v;
                z00 += w[0];
                z10 += w[1];
                z11 += w[2];
                q00 += w[3] * float(px[i][3]);
                t += float(px[i][3]);
            }
            const float q10 = t - q00;
            float det = z00 * z11 - z10 * z10;
            if (det != 0.0f) det = 1.0f / det;
            float first = (z11 * q00 - z10 * q10) * det;
            float second = (z00 * q10 - z10 * q00) * det;
            if ((first < 0.0f || second > 255.0f) && lo == hi) first = second = float(lo);
            auto to_byte = [](float x) { return x > 0.0f ? int(std::floor((x < 255.0f ? x : 255.0f) + 0.5f)) : 0; };
            int a = to_byte(first);
            int b = to_byte(second);
            if (a > b) {
                const int x = a;
                a = b;
                b = x;
            }
            if (a == lo && b == hi) break;
            lo = a;
            hi = b;
        }
    }

    set_single(sol, 5, r5);
    sol.ends[0] = (r5.ends & 0x00FFFFFF00FFFFFFull) | uint64_t(best_lo) << 24 | uint64_t(best_hi) << 56;
    std::memcpy(sol.sel2, best_sel, 16);
    return mode5_color_err + best_alpha_err;
}

// The indices (bytes, each below 2^ib) as one word, index i at bit ib * i.
template <uint32_t ib>
inline uint64_t index_word(__m128i s) {
    if (ib == 4) {
        const __m128i p = _mm_maddubs_epi16(s, _mm_set1_epi16(0x1001));
        return uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(p, p)));
    }
    const __m128i p = _mm_madd_epi16(_mm_maddubs_epi16(s, _mm_set1_epi16(ib == 2 ? 0x0401 : 0x0801)),
                                     _mm_set1_epi32(ib == 2 ? 0x00100001 : 0x00400001));
    if (ib == 2) {
        const __m128i w = _mm_packus_epi32(p, p);
        return uint64_t(uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w))));
    }
    const uint64_t a = uint64_t(_mm_cvtsi128_si64(p)), b = uint64_t(_mm_extract_epi64(p, 1));
    return (a & 0xFFF) | (a >> 32) << 12 | (b & 0xFFF) << 24 | (b >> 32) << 36;
}

// Removes bit p of v (an anchor index's top bit, always clear), closing the gap.
inline uint64_t drop_bit(uint64_t v, uint32_t p) { return (v & ((uint64_t(1) << p) - 1)) | ((v >> (p + 1)) << p); }

// Channel c of the end points of ends: low | high << bits.
inline uint64_t pair_of(uint64_t ends, uint32_t c, uint32_t bits) {
    return ((ends >> (8 * c)) & 0xFF) | ((ends >> (32 + 8 * c)) & 0xFF) << bits;
}

using u128 = unsigned __int128;

// The packer of the modes this encoder writes (1, 5, 6 and 7): the baseline's field order,
// with the indices of a subset whose anchor has its top bit set inverted and its end points
// (and their p-bits) exchanged.
void write_block(void *out, const Solution &s) {
    __m128i sel = _mm_load_si128(reinterpret_cast<const __m128i *>(s.sel));
    u128 v;
    if (s.mode == 5) {
        uint64_t e = s.ends[0];
        __m128i sel2 = _mm_load_si128(reinterpret_cast<const __m128i *>(s.sel2));
        if (s.sel[0] & 2) {
            sel = _mm_xor_si128(sel, _mm_set1_epi8(3));
            e = (e & 0xFF000000FF000000ull) | (e & 0x00FFFFFFull) << 32 | ((e >> 32) & 0x00FFFFFFull);
        }
        if (s.sel2[0] & 2) {
            sel2 = _mm_xor_si128(sel2, _mm_set1_epi8(3));
            e = (e & 0x00FFFFFF00FFFFFFull) | (e & 0xFF000000ull) << 32 | ((e >> 32) & 0xFF000000ull);
        }
        v = u128(0x20) | u128(pair_of(e, 0, 7)) << 8 | u128(pair_of(e, 1, 7)) << 22 | u128(pair_of(e, 2, 7)) << 36 |
            u128(pair_of(e, 3, 8)) << 50 | u128(drop_bit(index_word<2>(sel), 1)) << 66 |
            u128(drop_bit(index_word<2>(sel2), 1)) << 97;
    } else if (s.mode == 6) {
        uint64_t e = s.ends[0];
        uint32_t p0 = s.pbits[0][0], p1 = s.pbits[0][1];
        if (s.sel[0] & 8) {
            sel = _mm_xor_si128(sel, _mm_set1_epi8(15));
            e = e >> 32 | e << 32;
            const uint32_t t = p0;
            p0 = p1;
            p1 = t;
        }
        v = u128(0x40) | u128(pair_of(e, 0, 7)) << 7 | u128(pair_of(e, 1, 7)) << 21 | u128(pair_of(e, 2, 7)) << 35 |
            u128(pair_of(e, 3, 7)) << 49 | u128(p0) << 63 | u128(p1) << 64 |
            u128(drop_bit(index_word<4>(sel), 3)) << 65;
    } else {
        const bool m1 = s.mode == 1;
        const uint32_t ib = m1 ? 3 : 2, cb = m1 ? 6 : 5, top = (1u << ib) - 1;
        const uint32_t part = s.partition, anchor1 = bc7fmt::kAnchor2[part];
        const __m128i in1 = _mm_packs_epi16(_mm256_castsi256_si128(lanes16(kSubset1.v[part])),
                                            _mm256_extracti128_si256(lanes16(kSubset1.v[part]), 1));
        uint64_t e[2] = {s.ends[0], s.ends[1]};
        uint32_t pb[2][2] = {{s.pbits[0][0], s.pbits[0][1]}, {s.pbits[1][0], s.pbits[1][1]}};
        __m128i flip = _mm_setzero_si128();
        for (uint32_t sub = 0; sub < 2; sub++) {
            if (!(s.sel[sub == 0 ? 0 : anchor1] & (1u << (ib - 1)))) continue;
            flip = _mm_or_si128(flip, sub == 0 ? _mm_xor_si128(in1, _mm_set1_epi8(-1)) : in1);
            e[sub] = e[sub] >> 32 | e[sub] << 32;
            if (!m1) {
                const uint32_t t = pb[sub][0];
                pb[sub][0] = pb[sub][1];
                pb[sub][1] = t;
            }
        }
        sel = _mm_xor_si128(sel, _mm_and_si128(flip, _mm_set1_epi8(char(top))));
        uint64_t idx = m1 ? index_word<3>(sel) : index_word<2>(sel);
        idx = drop_bit(drop_bit(idx, ib * anchor1 + ib - 1), ib - 1);
        const uint32_t head = m1 ? 8 : 14, channels = m1 ? 3 : 4, cw = 4 * cb;
        v = u128(1u << s.mode) | u128(part) << (s.mode + 1);
        for (uint32_t c = 0; c < channels; c++)
            v |= u128(pair_of(e[0], c, cb) | pair_of(e[1], c, cb) << (2 * cb)) << (head + cw * c);
        const uint32_t pbit_at = head + cw * channels;
        if (m1)
            v |= u128(pb[0][0]) << pbit_at | u128(pb[1][0]) << (pbit_at + 1);
        else
            v |= u128(pb[0][0]) << pbit_at | u128(pb[0][1]) << (pbit_at + 1) | u128(pb[1][0]) << (pbit_at + 2) |
                 u128(pb[1][1]) << (pbit_at + 3);
        v |= u128(idx) << (pbit_at + (m1 ? 2 : 4));
    }
    const uint64_t w[2] = {uint64_t(v), uint64_t(v >> 64)};
    std::memcpy(out, w, 16);
}

// Terms of the 3-bit indices of either subset of a partition side by side: entry k of subset
// 0 in the low half, entry 8 + k of subset 1 in the high half, the other half zero.
struct PairTerms {
    alignas(32) float v[16][8];
};
PairTerms make_pair_terms3() {
    PairTerms t{};
    for (uint32_t k = 0; k < 8; k++)
        for (uint32_t c = 0; c < 4; c++) {
            t.v[k][c] = g_bc7_weight_terms3[k].v[c];
            t.v[8 + k][4 + c] = g_bc7_weight_terms3[k].v[c];
        }
    return t;
}
const PairTerms kPairTerms3 = make_pair_terms3();

// Weight sums of the first K index sets of the three opaque cells: s6 on the whole block
// (sixteen values), sab on the two subsets (eight values; each pixel's set from its own
// subset's cell). The subsets' sums run side by side, subset 0 in the low half: every pixel
// adds its term to its subset's sum and zero to the other's, which leaves that sum as it is
// (the terms are not negative). Offsets into the tables are formed beforehand.
template <uint32_t K>
void opaque_weight_sums(const uint8_t (*s6)[16], const uint8_t (*sab)[16], uint32_t bits1, __m128 *z6, __m128 *za,
                        __m128 *zb) {
    alignas(16) uint8_t o6[K][16];
    alignas(32) uint16_t oab[K][16];
    const __m256i sub8 = _mm256_and_si256(lanes16(bits1), _mm256_set1_epi16(8));
    for (uint32_t k = 0; k < K; k++) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s6[k]));
        _mm_store_si128(reinterpret_cast<__m128i *>(o6[k]), _mm_slli_epi16(s, 4));
        const __m256i t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sab[k])));
        _mm256_store_si256(reinterpret_cast<__m256i *>(oab[k]), _mm256_slli_epi16(_mm256_add_epi16(t, sub8), 5));
    }
    const char *t6 = reinterpret_cast<const char *>(g_bc7_weight_terms4);
    const char *tab = reinterpret_cast<const char *>(kPairTerms3.v);
    __m128 a6[K];
    __m256 aab[K];
    for (uint32_t k = 0; k < K; k++) {
        a6[k] = _mm_setzero_ps();
        aab[k] = _mm256_setzero_ps();
    }
#pragma GCC unroll 16
    for (uint32_t i = 0; i < 16; i++)
        for (uint32_t k = 0; k < K; k++) {
            a6[k] = _mm_add_ps(a6[k], _mm_loadu_ps(reinterpret_cast<const float *>(t6 + o6[k][i])));
            aab[k] = _mm256_add_ps(aab[k], _mm256_load_ps(reinterpret_cast<const float *>(tab + oab[k][i])));
        }
    for (uint32_t k = 0; k < K; k++) {
        z6[k] = a6[k];
        za[k] = _mm256_castps256_ps128(aab[k]);
        zb[k] = _mm256_extractf128_ps(aab[k], 1);
    }
}

// Axes of the three opaque cells: the whole block and the two subsets of bits1, their
// covariance sums in independent chains side by side.
// Pixel after pixel, the products of a pixel about its own subset's mean go to that subset's
// sums and zero to the other's, which leaves that sum as it is (a sum that starts at +0 is
// never -0); no loop over a varying number of pixels.
void opaque_axes(const Block &B, uint32_t bits1, const CellWork *w, __m128 *axis) {
    const __m256i i1 = _mm256_setr_epi32(0, 0, 0, 1, 1, 2, 3, 3), i2 = _mm256_setr_epi32(0, 1, 2, 1, 2, 2, 3, 3);
    const __m256 m6a = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(w[0].mean), i1);
    const __m256 m6b = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(w[0].mean), i2);
    const __m256 maa = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(w[1].mean), i1);
    const __m256 mab = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(w[1].mean), i2);
    const __m256 mba = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(w[2].mean), i1);
    const __m256 mbb = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(w[2].mean), i2);
    __m256 acc6 = _mm256_setzero_ps(), acca = _mm256_setzero_ps(), accb = _mm256_setzero_ps();
#pragma GCC unroll 16
    for (uint32_t i = 0; i < 16; i++) {
        const __m256 p = _mm256_castps128_ps256(pixel_floats(B, i));
        const __m256 pa = _mm256_permutevar8x32_ps(p, i1), pb = _mm256_permutevar8x32_ps(p, i2);
        acc6 = _mm256_add_ps(acc6, _mm256_mul_ps(_mm256_sub_ps(pa, m6a), _mm256_sub_ps(pb, m6b)));
        const __m256 ta = _mm256_mul_ps(_mm256_sub_ps(pa, maa), _mm256_sub_ps(pb, mab));
        const __m256 tb = _mm256_mul_ps(_mm256_sub_ps(pa, mba), _mm256_sub_ps(pb, mbb));
        const bool in_b = bits1 >> i & 1;
        acca = _mm256_add_ps(acca, in_b ? _mm256_setzero_ps() : ta);
        accb = _mm256_add_ps(accb, in_b ? tb : _mm256_setzero_ps());
    }
    axis[0] = axis_from_covariance(acc6);
    axis[1] = axis_from_covariance(acca);
    axis[2] = axis_from_covariance(accb);
}

// An opaque block: the mode 6 cell and the two mode 1 cells of the estimated partition run
// side by side, stage by stage. Each cell ends as the baseline's does; the choice between
// the modes is the baseline's (which skips the mode 1 cells it can tell will lose).
void compress_opaque(void *out, const Block &B, uint32_t level, uint32_t limit) {
    const uint32_t p = estimate_partition<false>(B, limit);
    const uint32_t bits1 = kSubset1.v[p];
    const __m128i sub1 =
        _mm_packs_epi16(_mm256_castsi256_si128(lanes16(bits1)), _mm256_extracti128_si256(lanes16(bits1), 1));
    auto merge = [&](const uint8_t *a, const uint8_t *b, uint8_t *out16) {
        _mm_store_si128(reinterpret_cast<__m128i *>(out16),
                        _mm_blendv_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), sub1));
    };
    CellWork w[3];
    w[0].C = make_cell(0xFFFF);
    w[1].C = make_cell(~bits1 & 0xFFFF);
    w[2].C = make_cell(bits1);
    cell_begin<6>(B, w[0]);
    cell_begin<1>(B, w[1]);
    cell_begin<1>(B, w[2]);
    __m128 axis[3];
    opaque_axes(B, bits1, w, axis);
    if (!w[0].done) cell_first_fit<6, false>(B, w[0], axis[0]);
    const PairLanes L = make_pair_lanes(w[2].C);
    if (!w[1].done || !w[2].done) {
        const __m256 z = _mm256_setzero_ps();
        pair_find_optimal(B, L, w[1], w[2], w[1].done ? z : first_pair<false>(B, w[1], axis[1]),
                          w[2].done ? z : first_pair<false>(B, w[2], axis[2]));
    }
    if (w[0].done) {
        // An exact mode 6 fit: the baseline tries no mode 1 cell.
        Solution sol;
        set_single(sol, 6, w[0].R);
        write_block(out, sol);
        return;
    }
    {
        // The first refit of subset 1 runs here beside subset 0's, its result used only when
        // the baseline would compress subset 1.
        alignas(16) uint8_t s6[1][16], sab[1][16];
        std::memcpy(s6[0], w[0].R.sel, 16);
        merge(w[1].R.sel, w[2].R.sel, sab[0]);
        __m128 z6, za, zb;
        opaque_weight_sums<1>(s6, sab, bits1, &z6, &za, &zb);
        cell_refits<6, false>(B, w[0], s6, &z6, 1);
        if (!w[1].done || !w[2].done) {
            const __m256 z = _mm256_setzero_ps();
            pair_find_optimal(B, L, w[1], w[2],
                              w[1].done ? z : least_squares<8, false>(B, w[1].C, sab[0], za, w[1].total),
                              w[2].done ? z : least_squares<8, false>(B, w[2].C, sab[0], zb, w[2].total));
        }
    }
    if (level >= 1) {
        alignas(16) uint8_t start6[16], starta[16], v6[3][16], va[3][16];
        std::memcpy(start6, w[0].R.sel, 16);
        std::memcpy(starta, w[1].R.sel, 16);
        variant_sets<16>(w[0], v6);
        variant_sets<8>(w[1], va);
        __m128 z6[3], za[3], zb[3];
        opaque_weight_sums<3>(v6, va, bits1, z6, za, zb);
        cell_refits<6, false>(B, w[0], v6, z6, 3);
        cell_refits<1, false>(B, w[1], va, za, 3);
        cell_stretch<6, false>(B, w[0], start6, level);
        cell_stretch<1, false>(B, w[1], starta, level);
    }
    cell_mean_colour<1>(B, w[1]);

    Solution sol;
    const uint64_t best_err = w[0].R.err;
    // The baseline compresses subset 1 only when subset 0 alone does not exceed mode 6.
    if (best_err == 0 || w[1].R.err > best_err) {
        set_single(sol, 6, w[0].R);
        write_block(out, sol);
        return;
    }
    if (level >= 1) {
        alignas(16) uint8_t startb[16], vb[3][16];
        std::memcpy(startb, w[2].R.sel, 16);
        variant_sets<8>(w[2], vb);
        __m128 zb[3];
        weight_sums<8>(w[2].C, vb, 3, zb);
        cell_refits<1, false>(B, w[2], vb, zb, 3);
        cell_stretch<1, false>(B, w[2], startb, level);
    }
    cell_mean_colour<1>(B, w[2]);
    if (w[1].R.err + w[2].R.err < best_err)
        set_pair(sol, 1, p, bits1, w[1].R, w[2].R);
    else
        set_single(sol, 6, w[0].R);
    write_block(out, sol);
}

void compress_block(void *out, const Block &B, uint32_t level, uint32_t limit) {
    const bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(B.p8[3], _mm_set1_epi8(char(0xFF)))) == 0xFFFF;
    if (opaque && limit != 0) {
        compress_opaque(out, B, level, limit);
        return;
    }
    const Cell all = make_cell(0xFFFF);
    Solution sol;
    CellResult r6;
    uint64_t best_err = opaque ? compress_cell<6, false>(B, all, r6, level) : compress_cell<6, true>(B, all, r6, level);
    set_single(sol, 6, r6);
    if (!opaque && best_err != 0) {
        Solution sol5;
        const uint64_t err5 = alpha_block_mode5(B, level, sol5);
        if (err5 < best_err) {
            best_err = err5;
            sol = sol5;
        }
        if (best_err != 0) try_two_subset_mode<7, true>(B, level, limit, best_err, sol);
    }
    write_block(out, sol);
}

}  // namespace

void bc7enc_encode_pixels_avx2(void *pBlock, const uint8_t (*pPixels)[4], uint32_t level, uint32_t partition_limit) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pPixels));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pPixels) + 1);
    __m256i mn = _mm256_min_epu8(a, b), mx = _mm256_max_epu8(a, b);
    fold_byte_extent(mn, mx);
    const int32_t lo = _mm256_cvtsi256_si32(mn), hi = _mm256_cvtsi256_si32(mx);
    if (lo == hi) {
        uint8_t rgba[4];
        std::memcpy(rgba, &lo, 4);
        bc7enc_encode_solid_block(pBlock, rgba);
        return;
    }
    Block B;
    load_block(B, pPixels);
    compress_block(pBlock, B, level, partition_limit);
}

void encode_block_bc7_q1_avx2(uint8_t *out, const uint8_t *const *planes, const int64_t *strides,
                              const DxtEncOps &ops) {
    bc7entry::gather_and_encode<bc7enc_encode_pixels_avx2, 1>(out, planes, strides, ops);
}

void encode_block_bc7_q2_avx2(uint8_t *out, const uint8_t *const *planes, const int64_t *strides,
                              const DxtEncOps &ops) {
    bc7entry::gather_and_encode<bc7enc_encode_pixels_avx2, 2>(out, planes, strides, ops);
}

void encode_block_bc7_q3_avx2(uint8_t *out, const uint8_t *const *planes, const int64_t *strides,
                              const DxtEncOps &ops) {
    bc7entry::gather_and_encode<bc7enc_encode_pixels_avx2, 3>(out, planes, strides, ops);
}

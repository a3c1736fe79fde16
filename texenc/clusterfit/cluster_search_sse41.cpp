// Baseline search kernels of the cluster fit: every candidate of a list is solved by
// weighted least squares on the prepared range sums, its end points snapped to the 565
// grid, and it replaces the best only with a strictly smaller error (so among equal
// errors the one tried first stays).
//
// Sums of a candidate, lane by lane (lane 3 carries alpha2 and beta2):
//   alphax = (full[C0] + two_thirds[C2]) + one_third[C3]
//   betax  = (full[C1] + one_third[C2]) + two_thirds[C3]
// with absent clusters left out; an empty cluster read as the zero entry adds +0.0, so
// every array gives a partition the same bits.
#include <emmintrin.h>

#include <cstdio>

#include "texenc/clusterfit/cluster_fit.h"
#include "texenc/clusterfit/cluster_stages.h"
#include "texenc/clusterfit/cluster_tables.h"
#include "platform/core/log.h"

namespace {

// Scores candidate partitions of the sorted colours from their range sums and keeps the best one.
// A record lists byte offsets into the sums; walk_pattern, or record_sums for layouts known at run
// time, adds them up to alphax, betax and alphabeta, evaluate solves for the two end points, and
// keep stores a winner. Two-group splits take a shorter path through split_error, since their end
// points are plain means. The kernels share no mutable state beyond the caller's best and bounds,
// which must be initialised before the first search. Records, bounds and row counts have to agree,
// because the walks do no range checks.
inline __m128 at(const ClusterSums *sums, uint64_t offset) {
    return _mm_loadu_ps(reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(sums) + offset));
}
// The offset counts bytes, not floats, and the base may be the sums (cross values) or the factor
// table.
inline float scalar_at(const void *base, uint64_t offset) {
    return *reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(base) + offset);
}
// Lane 3 holds the weight part of a sum: w in full, w/9 in one_third and 4w/9 in two_thirds.
inline float lane3(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }

// Round half away from zero on the 565 grid: v * k + copysign(0.49999997, v), truncated,
// times the float of 1/k. Lane 3 has k = 0 and ends as 0.
inline __m128 snap(__m128 v) {
    const __m128 grid = _mm_setr_ps(31.0f, 63.0f, 31.0f, 0.0f);
    const __m128 step = _mm_setr_ps(0.032258064f, 0.015873017f, 0.032258064f, 0.0f);
    const __m128 sign = _mm_and_ps(v, _mm_set1_ps(-0.0f));
    // The bias is the float just below 0.5. With 0.5 itself, a scaled value of 0.49999997 would
    // round up to 1.0 in the addition and truncate to 1 rather than 0. A red of 0.5 still scales
    // to 15.5 and ends as 16.
    const __m128 bias = _mm_or_ps(_mm_set1_ps(0.49999997f), sign);
    const __m128 scaled = _mm_add_ps(_mm_mul_ps(v, grid), bias);
    // The conversion truncates toward zero whatever rounding mode the thread has set, so the
    // result does not depend on the caller's state.
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(scaled)), step);
}

// The fixed order of additions matters, since float addition is not associative and a different
// order could change which of two close candidates wins. Lane 3 carries no colour and is left out.
inline float sum3(__m128 e) {
    float l[4];
    _mm_storeu_ps(l, e);
    return (l[0] + l[1]) + l[2];
}

inline void keep(ClusterBest *best, ClusterBounds *bounds, __m128 start, __m128 end, float error, uint8_t b0,
                 uint8_t b1, uint8_t b2) {
    // A NaN error makes this comparison false, so such a candidate is dropped. End points, error
    // and bounds change together; the indices are later derived from these bounds and would not
    // fit other end points.
    if (best->error > error) {
        _mm_storeu_ps(best->start, start);
        _mm_storeu_ps(best->end, end);
        best->error = error;
        bounds->b0 = b0;
        bounds->b1 = b1;
        bounds->b2 = b2;
    }
}

// One candidate from its sums; factor < 0 asks for the division.
inline void evaluate(ClusterBest *best, ClusterBounds *bounds, __m128 alphax, __m128 betax, float alphabeta,
                     float factor, const uint8_t *bnd) {
    // Solves start * alpha2 + end * alphabeta = alphax and start * alphabeta + end * beta2 = betax
    // by Cramer's rule. The factor is the reciprocal of the determinant and is multiplied in as
    // given; callers have done any division beforehand.
    const float alpha2 = lane3(alphax), beta2 = lane3(betax);
    const __m128 a2 = _mm_set1_ps(alpha2), b2 = _mm_set1_ps(beta2), ab = _mm_set1_ps(alphabeta);
    const __m128 f = _mm_set1_ps(factor);
    __m128 start = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(alphax, b2), _mm_mul_ps(betax, ab)), f);
    __m128 end = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(betax, a2), _mm_mul_ps(alphax, ab)), f);
    // Clamp to [0, 1]; the max comes first so that a NaN becomes 0.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    // The operand order matters: _mm_max_ps returns its second operand when one is NaN, so zero
    // has to come second. Snapping happens before the error is computed, so candidates compete
    // with the end points that would really be stored.
    start = snap(_mm_min_ps(_mm_max_ps(start, zero), one));
    end = snap(_mm_min_ps(_mm_max_ps(end, zero), one));
    // start^2 alpha2 + end^2 beta2 + 2 (start end alphabeta - start alphax - end betax):
    // the squared error minus the constant sum of w colour^2.
    const __m128 squares = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(start, start), a2), _mm_mul_ps(_mm_mul_ps(end, end), b2));
    const __m128 cross = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(start, end), ab), _mm_mul_ps(start, alphax)),
                                    _mm_mul_ps(end, betax));
    // The error may be negative because the constant term is left out: a single channel of 1.0
    // with weight 1, matched exactly, gives 1 - 2 = -1. Errors are therefore comparable within one
    // block but not between blocks.
    const float error = sum3(_mm_add_ps(squares, _mm_add_ps(cross, cross)));
    keep(best, bounds, start, end, error, bnd[0], bnd[1], bnd[2]);
}

// With one unit-weight colour in each of clusters 0, 2 and 1, alpha2 is 13/9, beta2 10/9 and
// alphabeta 2/9, so the determinant is 14/9 and the factor about 0.643. A zero determinant gives
// infinity, which the clamp in evaluate turns into 0 or 1 per lane.
inline float solve_factor(__m128 alphax, __m128 betax, float alphabeta) {
    return 1.0f / (lane3(alphax) * lane3(betax) - alphabeta * alphabeta);
}

// Rows of a pattern: fields are the present clusters (order 0, 2, 3, 1), the cross
// value and, for 16 colours, the factor offset.
template <uint8_t Mask, bool Sixteen>
const uint64_t *walk_pattern(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const float *factors,
                             const uint64_t *rec, const uint8_t *&bnd, uint32_t rows) {
    // The bits follow the field order of a record, lowest first: cluster 0, 2, 3, 1.
    constexpr bool has0 = Mask & 1, has2 = Mask & 2, has3 = Mask & 4, has1 = Mask & 8;
    // Length of one record: all four clusters and the cross value make 5 fields, and the factor
    // offset makes 6 for 16 colours.
    constexpr int fields = has0 + has2 + has3 + has1 + 1 + Sixteen;
    // bnd is a reference and rec is returned, so the next pattern continues where this one
    // stopped. A wrong row count would shift all patterns after it.
    for (uint32_t r = 0; r < rows; ++r, rec += fields, bnd += 3) {
        int k = 0;
        const __m128 f0 = has0 ? at(sums, rec[k++]) : _mm_setzero_ps();
        // The offset of a middle cluster already points at its one_third sums; 16 bytes further
        // lie the two_thirds. Both are needed, as these clusters contribute to both end points, so
        // k moves on only after the second load.
        const __m128 t2 = has2 ? at(sums, rec[k]) : _mm_setzero_ps();
        const __m128 u2 = has2 ? at(sums, rec[k++] + 16) : _mm_setzero_ps();
        const __m128 t3 = has3 ? at(sums, rec[k]) : _mm_setzero_ps();
        const __m128 u3 = has3 ? at(sums, rec[k++] + 16) : _mm_setzero_ps();
        const __m128 f1 = has1 ? at(sums, rec[k++]) : _mm_setzero_ps();
        const float alphabeta = scalar_at(sums, rec[k++]);
        __m128 alphax, betax;
        // Only present clusters are added, in the fixed order 0, 2, 3, so a partition gets the
        // same bits whichever array lists it.
        if constexpr (has0 && has2) {
            alphax = _mm_add_ps(f0, u2);
            alphax = has3 ? _mm_add_ps(alphax, t3) : alphax;
        } else if constexpr (has0) {
            alphax = has3 ? _mm_add_ps(f0, t3) : f0;
        } else if constexpr (has2) {
            alphax = has3 ? _mm_add_ps(u2, t3) : u2;
        } else {
            alphax = t3;
        }
        // The mirror of alphax: cluster 1 counts in full, cluster 2 by one third and cluster 3 by
        // two thirds, again added in a fixed order.
        if constexpr (has1 && has2) {
            betax = _mm_add_ps(f1, t2);
            betax = has3 ? _mm_add_ps(betax, u3) : betax;
        } else if constexpr (has1) {
            betax = has3 ? _mm_add_ps(f1, u3) : f1;
        } else if constexpr (has2) {
            betax = has3 ? _mm_add_ps(t2, u3) : t2;
        } else {
            betax = u3;
        }
        // Sixteen is a compile-time constant, so the null factors passed for smaller counts are
        // not dereferenced. With unit weights the determinant depends on the cluster sizes alone,
        // which is why it can come from a table.
        const float factor = Sixteen ? scalar_at(factors, rec[k]) : solve_factor(alphax, betax, alphabeta);
        evaluate(best, bounds, alphax, betax, alphabeta, factor, bnd);
    }
    return rec;
}

// Walks the partitions with two clusters in use. The pair of clusters 0 and 1 is not among the
// five patterns, as array e covers it as a split. The order of the calls must match the order of
// the records.
template <int N, bool Sixteen = (N == 16)>
void search_a(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const float *factors,
              const void *records, const void *bounds_list) {
    constexpr uint32_t k = cluster_a_rows_per_pattern(N);
    const uint64_t *rec = static_cast<const uint64_t *>(records);
    const uint8_t *bnd = static_cast<const uint8_t *>(bounds_list);
    rec = walk_pattern<CLUSTER_PATTERN_31, Sixteen>(best, bounds, sums, factors, rec, bnd, k);
    rec = walk_pattern<CLUSTER_PATTERN_21, Sixteen>(best, bounds, sums, factors, rec, bnd, k);
    rec = walk_pattern<CLUSTER_PATTERN_23, Sixteen>(best, bounds, sums, factors, rec, bnd, k);
    rec = walk_pattern<CLUSTER_PATTERN_03, Sixteen>(best, bounds, sums, factors, rec, bnd, k);
    walk_pattern<CLUSTER_PATTERN_02, Sixteen>(best, bounds, sums, factors, rec, bnd, k);
}

// Walks the partitions with exactly one empty cluster. The four patterns differ in row count, so
// the counts come from a table indexed by the number of colours.
template <int N, bool Sixteen = (N == 16)>
void search_b(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const float *factors,
              const void *records, const void *bounds_list) {
    constexpr const uint16_t *rows = kClusterBBlockRows[N];
    const uint64_t *rec = static_cast<const uint64_t *>(records);
    const uint8_t *bnd = static_cast<const uint8_t *>(bounds_list);
    rec = walk_pattern<CLUSTER_PATTERN_031, Sixteen>(best, bounds, sums, factors, rec, bnd, rows[0]);
    rec = walk_pattern<CLUSTER_PATTERN_021, Sixteen>(best, bounds, sums, factors, rec, bnd, rows[1]);
    rec = walk_pattern<CLUSTER_PATTERN_231, Sixteen>(best, bounds, sums, factors, rec, bnd, rows[2]);
    walk_pattern<CLUSTER_PATTERN_023, Sixteen>(best, bounds, sums, factors, rec, bnd, rows[3]);
}

// Arrays c and d: records of all four clusters.
template <int Rows, bool Sixteen>
void search_cd(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const float *factors,
               const void *records, const void *bounds_list) {
    // All records share one layout here, so a single walk is enough; arrays c and d differ just in
    // their lists and row counts.
    const uint64_t *rec = static_cast<const uint64_t *>(records);
    const uint8_t *bnd = static_cast<const uint8_t *>(bounds_list);
    walk_pattern<0x0F, Sixteen>(best, bounds, sums, factors, rec, bnd, Rows);
}

// Split (k, k, k) from the full sums of [0, k) and [k, c): end points are the means of the
// two groups, either by division by their weights or, with unit weights, by multiplication
// with the float reciprocal of their sizes (a group of one colour is taken as it is).
inline void split_error(ClusterBest *best, ClusterBounds *bounds, __m128 x0, __m128 x1, __m128 start, __m128 end,
                        __m128 w0, __m128 w1, uint8_t k) {
    // With clusters 2 and 3 empty the cross value is 0 and the two end points are independent,
    // which reduces the error to start^2 w0 + end^2 w1 - 2 (start x0 + end x1). Three equal bounds
    // leave the runs for index 2 and 3 empty: k = 3 gives positions 0 to 2 index 0 and the rest
    // index 1.
    start = snap(start);
    end = snap(end);
    const __m128 squares = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(start, start), w0), _mm_mul_ps(_mm_mul_ps(end, end), w1));
    const __m128 dots = _mm_add_ps(_mm_mul_ps(start, x0), _mm_mul_ps(end, x1));
    const float error = sum3(_mm_sub_ps(squares, _mm_add_ps(dots, dots)));
    keep(best, bounds, start, end, error, k, k, k);
}

inline void split_means(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, uint64_t off0, uint64_t off1,
                        uint8_t k) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 x0 = at(sums, off0), x1 = at(sums, off1);
    // The weight in lane 3 is the divisor, so both groups must hold at least one colour: a sum of
    // 0.75 with weight 3 gives the mean 0.25.
    const __m128 w0 = _mm_set1_ps(lane3(x0)), w1 = _mm_set1_ps(lane3(x1));
    // Means of non-negative colours need no lower limit.
    split_error(best, bounds, x0, x1, _mm_min_ps(_mm_div_ps(x0, w0), one), _mm_min_ps(_mm_div_ps(x1, w1), one), w0, w1,
                k);
}

inline void split_unit(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, uint64_t off0, uint64_t off1,
                       uint8_t k, const float *recips, const float *sizes) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 x0 = at(sums, off0), x1 = at(sums, off1);
    // The upper limit catches a mean that rounding lifts above 1. A group of one colour skips both
    // the product and the limit, so its channels must already lie within 0 to 1, and its
    // reciprocal is not read.
    const __m128 start = k == 1 ? x0 : _mm_min_ps(_mm_mul_ps(x0, _mm_set1_ps(recips[0])), one);
    const __m128 end = k == 15 ? x1 : _mm_min_ps(_mm_mul_ps(x1, _mm_set1_ps(recips[1])), one);
    split_error(best, bounds, x0, x1, start, end, _mm_set1_ps(sizes[0]), _mm_set1_ps(sizes[1]), k);
}

// Reciprocals (1/k, 1/(16-k)) and sizes (k, 16-k) of the 16-colour splits, k = 1..15.
struct Split16Constants {
    float recips[16][2];
    float sizes[16][2];
    Split16Constants() : recips{}, sizes{} {
        // Entry 0 stays zero so that k can index the arrays directly. For k = 5 the entry holds
        // 1/5 and 1/11, then 5 and 11.
        for (int k = 1; k < 16; ++k) {
            recips[k][0] = 1.0f / static_cast<float>(k);
            recips[k][1] = 1.0f / static_cast<float>(16 - k);
            sizes[k][0] = static_cast<float>(k);
            sizes[k][1] = static_cast<float>(16 - k);
        }
    }
};
// Filled once during static initialisation and only read afterwards, so threads can share it
// without locking.
const Split16Constants kSplit16;

void split16(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, int k) {
    // An entry of the sums takes 48 bytes, three groups of four floats. For k = 4 the run [0, 4)
    // is entry 4 at byte 192, and [4, 16) is entry 16 + 48 - 6 + 11 = 69 at byte 3312.
    split_unit(best, bounds, sums, 48ull * cluster_range_entry(16, 0, k), 48ull * cluster_range_entry(16, k, 16),
               static_cast<uint8_t>(k), kSplit16.recips[k], kSplit16.sizes[k]);
}

template <int N>
void search_e(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums) {
    // k stops at N - 1 so that neither group is empty; the ascending order means the smallest k
    // wins among equal errors.
    for (int k = 1; k < N; ++k) {
        split_means(best, bounds, sums, 48ull * cluster_range_entry(N, 0, k), 48ull * cluster_range_entry(N, k, N),
                    static_cast<uint8_t>(k));
    }
}

// Sums of a record whose layout is given at run time (present clusters 0, 2, 3, 1 and the
// index of each field), added in the same order as the fixed patterns.
void record_sums(const ClusterSums *sums, const uint64_t *rec, const uint8_t *present, const uint8_t *position,
                 __m128 *alphax, __m128 *betax, float *alphabeta) {
    // The position of an absent cluster is not read, so it may hold any value.
    const __m128 zero = _mm_setzero_ps();
    const __m128 f0 = present[0] ? at(sums, rec[position[0]]) : zero;
    const __m128 t2 = present[1] ? at(sums, rec[position[1]]) : zero;
    const __m128 u2 = present[1] ? at(sums, rec[position[1]] + 16) : zero;
    const __m128 t3 = present[2] ? at(sums, rec[position[2]]) : zero;
    const __m128 u3 = present[2] ? at(sums, rec[position[2]] + 16) : zero;
    const __m128 f1 = present[3] ? at(sums, rec[position[3]]) : zero;
    __m128 ax = present[0] ? f0 : u2;
    if (present[0] && present[1]) { ax = _mm_add_ps(ax, u2); }
    // Cluster 3 is taken alone when neither cluster 0 nor 2 is present; otherwise it is added
    // last, as in walk_pattern.
    ax = present[2] ? (present[0] || present[1] ? _mm_add_ps(ax, t3) : t3) : ax;
    __m128 bx = present[3] ? f1 : t2;
    if (present[3] && present[1]) { bx = _mm_add_ps(bx, t2); }
    bx = present[2] ? (present[3] || present[1] ? _mm_add_ps(bx, u3) : u3) : bx;
    *alphax = ax;
    *betax = bx;
    *alphabeta = scalar_at(sums, rec[position[4]]);
}

// Both candidates are solved before either is offered, the first one first.
void try_pair(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const float *factors,
              const uint64_t *records, const uint8_t *bnd, const uint8_t *present, uint32_t record_len,
              const uint8_t *position, int candidates) {
    // Solving a candidate does not read best, so the outcome depends on the order of the offers
    // alone, and the first candidate wins a tie.
    for (int c = 0; c < candidates; ++c) {
        const uint64_t *rec = records + static_cast<size_t>(c) * record_len;
        __m128 ax, bx;
        float ab;
        record_sums(sums, rec, present, position, &ax, &bx, &ab);
        // A null factor table selects the division. position[5] is then not read, so callers
        // without factors can pass five positions.
        const float factor = factors ? scalar_at(factors, rec[position[5]]) : solve_factor(ax, bx, ab);
        evaluate(best, bounds, ax, bx, ab, factor, bnd + 3 * c);
    }
}

constexpr uint8_t kAllPresent[4] = {1, 1, 1, 1};
// The fields stand in their natural order: clusters 0, 2, 3, 1, then the cross value, then the
// factor, which is used just by the 16-colour form.
constexpr uint8_t kFullPositions[6] = {0, 1, 2, 3, 4, 5};

// One of the two middle clusters is enough. Without both, the caller returns with best and bounds
// unchanged; such a partition is a plain split, which the split evaluators handle.
bool middle_present(const uint8_t *present) {
    if (present[1] || present[2]) { return true; }
    zdebug("ERREUR : ALPHAX need part 1 et 2\n");
    return false;
}

}  // namespace

// The leading 1 keeps two-digit counts valid: 08 alone would be a malformed octal literal, while
// 108 - 100 gives 8. The factors are null because these counts solve by division.
#define CF_SEARCH_A(arr, NN)                                                                                   \
    void cluster_search_a_count##NN##_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, \
                                            const void *records, const void *bounds_list) {                    \
        search_a<1##NN - 100>(best, bounds, sums, nullptr, records, bounds_list);                              \
    }
#define CF_SEARCH_B(arr, NN)                                                                                   \
    void cluster_search_b_count##NN##_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, \
                                            const void *records, const void *bounds_list) {                    \
        search_b<1##NN - 100>(best, bounds, sums, nullptr, records, bounds_list);                              \
    }
// The row count is a template argument taken from the table, so it must describe the same list
// that is passed in as records.
#define CF_SEARCH_C(arr, NN)                                                                                   \
    void cluster_search_c_count##NN##_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, \
                                            const void *records, const void *bounds_list) {                    \
        search_cd<kClusterCRows[1##NN - 100], false>(best, bounds, sums, nullptr, records, bounds_list);       \
    }
#define CF_SEARCH_D(arr, NN)                                                                                   \
    void cluster_search_d_count##NN##_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, \
                                            const void *records, const void *bounds_list) {                    \
        search_cd<kClusterDRows[1##NN - 100], false>(best, bounds, sums, nullptr, records, bounds_list);       \
    }
#define CF_SEARCH_E(NN)                                                                                          \
    void cluster_search_e_count##NN##_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums) { \
        search_e<1##NN - 100>(best, bounds, sums);                                                               \
    }
// These lists also drive dxtenc_init_ops_cluster, so a kernel defined here gets its table entry
// from the same line.
CLUSTER_FOR_EACH_SEARCH_A(CF_SEARCH_A)
CLUSTER_FOR_EACH_SEARCH_B(CF_SEARCH_B)
CLUSTER_FOR_EACH_SEARCH_C(CF_SEARCH_C)
CLUSTER_FOR_EACH_SEARCH_D(CF_SEARCH_D)
CLUSTER_FOR_EACH_SEARCH_E(CF_SEARCH_E)

void cluster_search_e_count16_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums) {
    // The two end splits go first, so k = 15 wins a tie against 2 to 14. Running all splits in
    // ascending order could change the result for equal errors.
    split16(best, bounds, sums, 1);
    split16(best, bounds, sums, 15);
    for (int k = 2; k <= 14; ++k) { split16(best, bounds, sums, k); }
}

void cluster_search_a_count16_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                                    const void *factors, const void *records, const void *bounds_list) {
    // N = 16 switches on the factor field, so these records are one field longer than those of
    // smaller counts.
    search_a<16>(best, bounds, sums, static_cast<const float *>(factors), records, bounds_list);
}
void cluster_search_b_count16_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                                    const void *factors, const void *records, const void *bounds_list) {
    search_b<16>(best, bounds, sums, static_cast<const float *>(factors), records, bounds_list);
}
void cluster_search_c_count16_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                                    const void *factors, const void *records, const void *bounds_list) {
    search_cd<kClusterCRows[16], true>(best, bounds, sums, static_cast<const float *>(factors), records, bounds_list);
}
void cluster_search_d_count16_sse41(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                                    const void *factors, const void *records, const void *bounds_list) {
    search_cd<kClusterDRows[16], true>(best, bounds, sums, static_cast<const float *>(factors), records, bounds_list);
}

// ---------------------------------------------------------------------------------------
// Evaluators for callers that hold their own candidate records.

void cluster_try_partition(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const uint64_t *records,
                           const uint8_t *bounds_list) {
    // The second record starts 5 fields after the first, and its bounds 3 bytes after the first
    // ones.
    try_pair(best, bounds, sums, nullptr, records, bounds_list, kAllPresent, 5, kFullPositions, 2);
}

void cluster_try_partition_one(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                               const uint64_t *record, const uint8_t *bounds_list) {
    try_pair(best, bounds, sums, nullptr, record, bounds_list, kAllPresent, 5, kFullPositions, 1);
}

void cluster_try_partition_16(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const float *factors,
                              const uint64_t *records, const uint8_t *bounds_list) {
    // Same walk with 6 fields per record; the last one is a byte offset into factors, which must
    // not be null, or the division would be used instead.
    try_pair(best, bounds, sums, factors, records, bounds_list, kAllPresent, 6, kFullPositions, 2);
}

void cluster_try_alphax_betax(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                              const uint64_t *records, const uint8_t *bounds_list, const uint8_t *present,
                              uint32_t record_len, const uint8_t *position) {
    if (middle_present(present)) {
        try_pair(best, bounds, sums, nullptr, records, bounds_list, present, record_len, position, 2);
    }
}

void cluster_try_alphax_betax_16(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums,
                                 const float *factors, const uint64_t *records, const uint8_t *bounds_list,
                                 const uint8_t *present, uint32_t record_len, const uint8_t *position) {
    if (middle_present(present)) {
        try_pair(best, bounds, sums, factors, records, bounds_list, present, record_len, position, 2);
    }
}

void cluster_try_splits(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, const uint64_t *pairs,
                        uint64_t count) {
    if (count == 1) { return; }
    // Counts 0 and 2 both give the single split k = 1, as count - 1 would wrap around for 0. The
    // pairs must therefore hold at least two offsets for any count but 1.
    const uint64_t last = count <= 2 ? 1 : count - 1;
    for (uint64_t k = 1; k <= last; ++k) {
        // Splits start at 1 and pairs at 0, so k = 3 reads pairs[4] and pairs[5].
        split_means(best, bounds, sums, pairs[2 * (k - 1)], pairs[2 * (k - 1) + 1], static_cast<uint8_t>(k));
    }
}

void cluster_try_split_16(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, uint64_t offset0,
                          uint64_t offset1, uint8_t k, const float *constants) {
    // For k = 4 the caller passes 1/4, 1/12, 4 and 12; the sizes serve as the weights in the
    // error.
    const float recips[2] = {constants[0], constants[1]}, sizes[2] = {constants[2], constants[3]};
    split_unit(best, bounds, sums, offset0, offset1, k, recips, sizes);
}

void cluster_try_split_16_first(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, uint64_t offset0,
                                uint64_t offset1, const float *constants) {
    // The group of one colour needs no reciprocal, so the 1.0 in recips merely fills its place,
    // while its size of 1 does enter the error.
    const float recips[2] = {1.0f, constants[0]}, sizes[2] = {1.0f, constants[1]};
    split_unit(best, bounds, sums, offset0, offset1, 1, recips, sizes);
}

void cluster_try_split_16_last(ClusterBest *best, ClusterBounds *bounds, const ClusterSums *sums, uint64_t offset0,
                               uint64_t offset1, const float *constants) {
    // Mirror of the first form: the 15-colour group now comes first, so the passed constants move
    // to slot 0.
    const float recips[2] = {constants[0], 1.0f}, sizes[2] = {constants[1], 1.0f};
    split_unit(best, bounds, sums, offset0, offset1, 15, recips, sizes);
}

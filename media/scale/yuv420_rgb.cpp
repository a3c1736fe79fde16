// libswscale 6's set-up (filters, output path, coefficients) for 8-bit 4:2:0 to RGB at the
// same size, and the plain row loop.
#include "media/scale/yuv420_rgb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/scale/yuv420_rgb_internal.h"

namespace {

// libswscale's filter of one direction: filter_size taps per output, from pos.
struct Filter1d {
    int size = 0;
    std::vector<int32_t> pos;
    // Output i owns the entries from i * size to i * size + size - 1, paired with the samples
    // pos[i], pos[i] + 1 and so on.
    std::vector<int16_t> coef;
};

// Gives 0 for values of 1 and below. An enlargement makes src_w / dst_w zero, which therefore
// counts like a ratio of 1.
int log2_floor(int v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Rounds halves away from zero for a positive b: 7 / 2 gives 4 and -7 / 2 gives -4.
int64_t rounded_div(int64_t a, int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

// initFilter for the bilinear flags of the scale node (bit-exact), no source or target
// filter, an x86 processor (alignment 4 across, 2 down, 1 for an unscaled vertical filter).
// Steps and arithmetic as libswscale's, so that its rounding and border handling carry over.
bool init_filter(Filter1d *out, int x_inc, int src_w, int dst_w, int filter_align, int one, int src_pos, int dst_pos) {
    // Fixed-point 1.0 for the raw taps. It is 1 << 54 for equal sizes and enlargements and loses a
    // bit for each doubling of the reduction ratio.
    const int64_t fone = int64_t(1) << (54 - std::min(log2_floor(src_w / dst_w), 8));
    // Taps whose summed magnitude stays within this share of fone count as negligible in the
    // trimming below.
    const double cut_off_limit = SWS_MAX_REDUCE_CUTOFF * double(fone);
    std::vector<int32_t> pos(size_t(dst_w) + 3);
    std::vector<int64_t> filter;
    int filter_size;
    // x_inc is the source step per output in 16.16, so this is the same-size case: one full-weight
    // tap on the sample of the same index.
    if (std::abs(x_inc - 0x10000) < 10 && src_pos == dst_pos) {
        filter_size = 1;
        filter.assign(size_t(dst_w), fone);
        for (int i = 0; i < dst_w; ++i) pos[size_t(i)] = i;
    } else {
        if (x_inc > (1 << 16)) return false;  // only enlargements reach here
        // Three taps for bilinear, fewer for a tiny source: a src_w of 4 gives two, and 3 or less
        // gives one.
        filter_size = std::max(std::min(1 + 2, src_w - 2), 1);
        filter.assign(size_t(dst_w) * size_t(filter_size), 0);
        // Position of the first output in units of 1 / (1 << 17) sample. At 2x, x_inc is 0x8000
        // and both positions are 128, so this is -0x8000, a quarter sample left of sample 0. The
        // step of 2 * x_inc then moves half a sample per output.
        int64_t x_dst_in_src = ((dst_pos * int64_t(x_inc)) >> 7) - ((src_pos * 0x10000LL) >> 7);
        for (int i = 0; i < dst_w; ++i) {
            // The division truncates toward zero, not downward: the first 2x output has -98304 /
            // 131072 and starts at sample 0, not -1.
            int xx = int((x_dst_in_src - (filter_size - 2) * (int64_t(1) << 16)) / (1 << 17));
            pos[size_t(i)] = xx;
            for (int j = 0; j < filter_size; ++j) {
                // Shifting by 13 turns a distance of one sample into 1 << 30, so the weight is a
                // triangle of 1 minus the distance. Output 1 at 2x lies a quarter past sample 0
                // and gets 3/4, 1/4 and 0.
                const int64_t d = std::llabs(int64_t(xx) * (1 << 17) - x_dst_in_src) << 13;
                int64_t coeff = (int64_t(1) << 30) - d;
                if (coeff < 0) coeff = 0;
                coeff *= fone >> 30;
                filter[size_t(i) * size_t(filter_size) + size_t(j)] = coeff;
                ++xx;
            }
            x_dst_in_src += 2LL * x_inc;
        }
    }

    // Near-zero taps off the left (keeping positions increasing), then the widest filter
    // that keeps the taps on the right.
    const int fs2 = filter_size;
    int min_filter_size = 0;
    // Runs from the last output to the first, because the position test below needs the right
    // neighbour's final position.
    for (int i = dst_w - 1; i >= 0; --i) {
        int64_t *f = &filter[size_t(i) * size_t(fs2)];
        int min = fs2;
        int64_t cut_off = 0;
        for (int j = 0; j < fs2; ++j) {
            cut_off += std::llabs(f[0]);
            if (double(cut_off) > cut_off_limit) break;
            if (i < dst_w - 1 && pos[size_t(i)] >= pos[size_t(i) + 1]) break;
            int k;
            // Dropping the first tap and advancing pos together keeps the other taps on their
            // samples; the next round then looks at the new f[0].
            for (k = 1; k < fs2; ++k) f[k - 1] = f[k];
            f[k - 1] = 0;
            ++pos[size_t(i)];
        }
        cut_off = 0;
        for (int j = fs2 - 1; j > 0; --j) {
            cut_off += std::llabs(f[j]);
            if (double(cut_off) > cut_off_limit) break;
            --min;
        }
        // One width serves all outputs, so the widest need decides.
        min_filter_size = std::max(min_filter_size, min);
    }
    // A one-tap vertical filter stays at one tap instead of being padded to two; yuv420_rgb_plan
    // requires that size for luma.
    if (min_filter_size == 1 && filter_align == 2) filter_align = 1;
    // Rounds up to a multiple of the alignment, a power of two: two taps become 4 for alignment 4
    // and stay 2 for alignment 2. The added taps are zero.
    filter_size = (min_filter_size + (filter_align - 1)) & ~(filter_align - 1);

    std::vector<int64_t> g(size_t(dst_w) * size_t(filter_size), 0);
    for (int i = 0; i < dst_w; ++i)
        for (int j = 0; j < filter_size && j < fs2 && j < min_filter_size; ++j)
            g[size_t(i) * size_t(filter_size) + size_t(j)] = filter[size_t(i) * size_t(fs2) + size_t(j)];

    // Borders: taps before the first sample fold onto it, taps past the last onto the last.
    for (int i = 0; i < dst_w; ++i) {
        int64_t *f = &g[size_t(i) * size_t(filter_size)];
        int32_t &p = pos[size_t(i)];
        if (p < 0) {
            for (int j = 1; j < filter_size; ++j) {
                // With p = -1, tap 1 moves to index 0 and tap 2 to index 1. The target index is
                // below j, so going upward does not disturb taps still to be read.
                const int left = std::max(j + p, 0);
                f[left] += f[j];
                f[j] = 0;
            }
            p = 0;
        }
        if (p + filter_size > src_w) {
            // Slides the window left until it ends at the last sample, or to sample 0 if the
            // filter is wider than the source. With src_w 10, four taps and p = 8, shift is 2, the
            // weight of samples 10 and 11 is collected in acc, p becomes 6 and acc lands on tap 3,
            // which is sample 9.
            const int shift = p + std::min(filter_size - src_w, 0);
            int64_t acc = 0;
            for (int j = filter_size - 1; j >= 0; --j)
                if (p + j >= src_w) {
                    acc += f[j];
                    f[j] = 0;
                }
            // Goes downward so that f[j - shift] is read before it is overwritten.
            for (int j = filter_size - 1; j >= 0; --j) f[j] = j < shift ? 0 : f[j - shift];
            p -= shift;
            f[src_w - 1 - p] += acc;
        }
        if (p < 0 || p >= src_w) return false;
        // A filter wider than the source may keep zero taps past its end; a weight there makes the
        // plan impossible.
        for (int j = 0; j < filter_size; ++j)
            if (p + j >= src_w && f[j]) return false;
    }

    // Normalised to `one`, the rounding error carried to the next tap.
    out->size = filter_size;
    out->pos.assign(pos.begin(), pos.begin() + dst_w);
    out->coef.assign(size_t(dst_w) * size_t(filter_size), 0);
    for (int i = 0; i < dst_w; ++i) {
        const int64_t *f = &g[size_t(i) * size_t(filter_size)];
        int64_t sum = 0;
        for (int j = 0; j < filter_size; ++j) sum += f[j];
        // Dividing by one here makes f / sum come out in units of one. Weights of 3/4 and 1/4 of 1
        // << 54 with one = 16384 give sum = 1 << 40 and taps of 12288 and 4096.
        sum = (sum + one / 2) / one;
        // Taps adding up to almost nothing would otherwise divide by zero.
        if (!sum) sum = 1;
        int64_t error = 0;
        for (int j = 0; j < filter_size; ++j) {
            const int64_t v = f[j] + error;
            const int int_v = int(rounded_div(v, sum));
            out->coef[size_t(i) * size_t(filter_size) + size_t(j)] = int16_t(int_v);
            error = v - int_v * sum;
        }
    }
    return true;
}

bool is_identity(const Filter1d &f, int16_t one) {
    for (size_t i = 0; i < f.pos.size(); ++i)
        for (int j = 0; j < f.size; ++j) {
            // Compares sample numbers, not tap indices, because the border step can move the
            // window: for width 10 and four taps, output 9 starts at sample 6 with its weight in
            // tap 3.
            const int16_t c = f.coef[i * size_t(f.size) + size_t(j)];
            if (c != ((int64_t(f.pos[i]) + j == int64_t(i)) ? one : 0)) return false;
        }
    return true;
}

// The non-zero taps of each output as two neighbours; false when they span more.
bool two_taps(const Filter1d &f, uint32_t src_n, std::vector<Yuv420RgbTaps> *out) {
    out->resize(f.pos.size());
    for (size_t i = 0; i < f.pos.size(); ++i) {
        const int16_t *c = &f.coef[i * size_t(f.size)];
        // Zero taps at either end are skipped, so alignment padding does not count: position 3
        // with taps 0, 12288, 4096, 0 gives samples 4 and 5.
        int first = -1, last = -1;
        for (int j = 0; j < f.size; ++j)
            if (c[j]) {
                if (first < 0) first = j;
                last = j;
            }
        Yuv420RgbTaps t{uint32_t(f.pos[i]), uint32_t(f.pos[i]), 0, 0};
        if (first >= 0) {
            if (last > first + 1) return false;
            t.a = t.b = uint32_t(f.pos[i] + first);
            t.wa = c[first];
            if (last > first) {
                t.b = t.a + 1;
                t.wb = c[last];
            }
        }
        // chroma_row_c indexes the row with these values unchecked, so the bound has to hold here.
        if (t.a >= src_n || t.b >= src_n) return false;
        (*out)[i] = t;
    }
    return true;
}

// libswscale's vertical stage for a packed target with one luma tap: the one-tap output
// (chroma of one row, or the mean of two) when the two chroma taps add up to 4096, the
// general one otherwise. Each row becomes two taps of the general stage's arithmetic.
bool row_taps(const Filter1d &v, uint32_t chroma_h, std::vector<Yuv420RgbTaps> *out) {
    if (v.size > 2) return false;
    out->resize(v.pos.size());
    for (size_t y = 0; y < v.pos.size(); ++y) {
        const uint32_t p = uint32_t(v.pos[y]);
        Yuv420RgbTaps t{p, p, 4096, 0};
        if (v.size == 2) {
            const int16_t f0 = v.coef[2 * y], f1 = v.coef[2 * y + 1];
            // Read as unsigned, a negative tap becomes a large number and fails the shortcut test.
            const unsigned u0 = uint16_t(f0), u1 = uint16_t(f1);
            if (u0 + u1 == 4096 && u1 <= 4096u) {
                // Taps 3072 and 1024 use row p alone, while 1024 and 3072 use the plain mean of
                // both rows. The exact 3:1 weighting is deliberately absent from this path, and
                // even 0 and 4096 give the mean.
                if (u1 >= 2048) t = {p, p + 1, 2048, 2048};
            } else {
                // With a zero second tap b stays at p, so the bound check does not refuse the last
                // row over a row that carries no weight.
                t = {p, f1 ? p + 1 : p, f0, f1};
            }
        }
        if (t.a >= chroma_h || t.b >= chroma_h) return false;
        (*out)[y] = t;
    }
    return true;
}

// Rounds a 16.16 value to an integer and saturates it to 16 bits; the result is the bit pattern,
// which callers cast back to signed.
uint16_t round_to_int16(int64_t f) {
    const int r = int((f + (1 << 15)) >> 16);
    if (r < -0x7FFF) return 0x8000;
    if (r > 0x7FFF) return 0x7FFF;
    return uint16_t(r);
}

// ff_yuv2rgb_c_init_tables' words for the arithmetic of the full chroma output.
void set_coefficients(Yuv420RgbPlan *plan, const Yuv420RgbColour &c) {
    int64_t crv = c.inv_table[0];
    int64_t cbu = c.inv_table[1];
    // Green loses colour as chroma grows, so its two words are negated here and pixels_c can add
    // all terms.
    int64_t cgu = -c.inv_table[2];
    int64_t cgv = -c.inv_table[3];
    int64_t cy = 1 << 16;
    int64_t oy = 0;
    if (!c.full_range) {
        // Stretches the 219 luma steps of limited range to 255: 65536 * 255 / 219 = 76309. The
        // full-range branch leaves luma alone and shrinks the chroma words by 224 / 255 instead.
        cy = (cy * 255) / 219;
        oy = 16 << 16;
    } else {
        crv = (crv * 224) / 255;
        cbu = (cbu * 224) / 255;
        cgu = (cgu * 224) / 255;
        cgv = (cgv * 224) / 255;
    }
    // Contrast and saturation are 16.16 factors with 65536 as 1.0. Luma takes one of them and
    // shifts by 16, chroma takes both and shifts by 32.
    cy = (cy * c.contrast) >> 16;
    crv = (crv * c.contrast * c.saturation) >> 32;
    cbu = (cbu * c.contrast * c.saturation) >> 32;
    cgu = (cgu * c.contrast * c.saturation) >> 32;
    cgv = (cgv * c.contrast * c.saturation) >> 32;
    oy -= 256LL * c.brightness;
    // Scales to the fixed point of pixels_c. Limited range at neutral settings gives y_coeff 76309
    // / 8, rounded to 9539, and y_offset 16 * 512 = 8192.
    plan->y_coeff = int16_t(round_to_int16(cy * (1 << 13)));
    plan->y_offset = int16_t(round_to_int16(oy * (1 << 9)));
    plan->v2r = int16_t(round_to_int16(crv * (1 << 13)));
    plan->v2g = int16_t(round_to_int16(cgv * (1 << 13)));
    plan->u2g = int16_t(round_to_int16(cgu * (1 << 13)));
    plan->u2b = int16_t(round_to_int16(cbu * (1 << 13)));
}

// An exact match is required because chroma_row_2x_avx2 has the weights built in. For x = 1 and x
// = 2 the samples are 0 and 1, weighted 12288:4096 and 4096:12288.
bool columns_follow_2x(const Yuv420RgbPlan &p) {
    if (p.width % 2 || p.width < 2 || p.chroma_w != p.width / 2) return false;
    const uint32_t n = p.chroma_w;
    for (uint32_t x = 0; x < p.width; ++x) {
        Yuv420RgbTaps want;
        if (x == 0)
            want = {0, 0, 16384, 0};
        else if (x == p.width - 1)
            want = {n - 1, n - 1, 16384, 0};
        else if (x % 2)
            want = {(x - 1) / 2, (x - 1) / 2 + 1, 12288, 4096};
        else
            want = {x / 2 - 1, x / 2, 4096, 12288};
        const Yuv420RgbTaps &t = p.columns[x];
        if (t.a != want.a || t.b != want.b || t.wa != want.wa || t.wb != want.wb) return false;
    }
    return true;
}

uint8_t clip_byte(int32_t v) {
    // The colour sums carry 22 fraction bits; the shift keeps the sign, so negative results clip
    // to 0.
    v >>= 22;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Scratch layout: two slots of a U row and a V row each.
size_t chroma_row_elems(uint32_t width) { return (size_t(width) + 15) & ~size_t(15); }

}  // namespace

namespace yuv420rgb {

void chroma_row_c(const Yuv420RgbPlan &plan, const uint8_t *chroma, int16_t *out) {
    for (uint32_t x = 0; x < plan.width; ++x) {
        const Yuv420RgbTaps &t = plan.columns[x];
        // The weights add 14 bits and the shift removes 7, leaving the sample times 128. A
        // full-weight 255 gives 32640, below the clamp.
        const int val = int(chroma[t.a]) * t.wa + int(chroma[t.b]) * t.wb;
        out[x] = int16_t(std::min(val >> 7, (1 << 15) - 1));
    }
}

// Takes a pixel range so that the vector tier can hand over the end of a row.
void pixels_c(const Yuv420RgbPlan &plan, const RowInput &in, uint8_t *dst, uint32_t from, uint32_t to) {
    // Combines the rounding half for the shift by 10 with the removal of neutral chroma: sample
    // 128 arrives as 128 * 128 * 4096 = 128 << 19, so grey gives u = v = 0.
    constexpr int32_t kBias = (1 << 9) - (128 << 19);
    for (uint32_t x = from; x < to; ++x) {
        const int32_t u = (kBias + in.ua[x] * in.wa + in.ub[x] * in.wb) >> 10;
        const int32_t v = (kBias + in.va[x] * in.wa + in.vb[x] * in.wb) >> 10;
        // Wrapping 32-bit arithmetic, as libswscale's.
        const uint32_t y =
            (uint32_t(in.luma[x]) * 512u - uint32_t(plan.y_offset)) * uint32_t(plan.y_coeff) + (1u << 21);
        // With limited range and neutral chroma, luma 235 gives 219 * 512 * 9539 + (1 << 21),
        // which shifted by 22 is 255; luma 16 gives 0.
        const int32_t r = int32_t(y + uint32_t(v) * uint32_t(plan.v2r));
        const int32_t g = int32_t(y + uint32_t(v) * uint32_t(plan.v2g) + uint32_t(u) * uint32_t(plan.u2g));
        const int32_t b = int32_t(y + uint32_t(u) * uint32_t(plan.u2b));
        uint8_t *d = dst + 4 * size_t(x);
        d[0] = clip_byte(r);
        d[1] = clip_byte(g);
        d[2] = clip_byte(b);
        d[3] = 255;
    }
}

}  // namespace yuv420rgb

bool yuv420_rgb_plan(Yuv420RgbPlan *plan, uint32_t width, uint32_t height, const Yuv420RgbColour &colour) {
#if !defined(__x86_64__)
    (void)plan;
    (void)width;
    (void)height;
    (void)colour;
    return false;
#else
    // A zero size would divide by zero in the step computation below.
    if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16)) return false;
    const int w = int(width), h = int(height);
    // Odd sizes round up, so a width of 5 has 3 chroma columns.
    const int cw = (w + 1) >> 1, ch = (h + 1) >> 1;
    // Every position is libswscale's default (centred chroma): 128 on both sides.
    Filter1d lum_h, chr_h, lum_v, chr_v;
    const int lum_x_inc = int(((int64_t(w) << 16) + (w >> 1)) / w);
    const int lum_y_inc = int(((int64_t(h) << 16) + (h >> 1)) / h);
    // An even width gives exactly 0x8000, half a chroma sample per pixel; width 5 gives 196610 / 5
    // = 39322.
    const int chr_x_inc = int(((int64_t(cw) << 16) + (w >> 1)) / w);
    const int chr_y_inc = int(((int64_t(ch) << 16) + (h >> 1)) / h);
    // Luma must pass through untouched in both directions, because yuv420_rgb_convert reads it
    // straight from the source plane.
    if (!init_filter(&lum_h, lum_x_inc, w, w, 4, 1 << 14, 128, 128) || !is_identity(lum_h, 1 << 14)) return false;
    if (!init_filter(&lum_v, lum_y_inc, h, h, 2, 1 << 12, 128, 128) || lum_v.size != 1 || !is_identity(lum_v, 4096))
        return false;
    if (!init_filter(&chr_h, chr_x_inc, cw, w, 4, 1 << 14, 128, 128)) return false;
    if (!init_filter(&chr_v, chr_y_inc, ch, h, 2, 1 << 12, 128, 128)) return false;

    // Built in a local and moved out at the end, so *plan keeps its old content when false is
    // returned.
    Yuv420RgbPlan p;
    p.width = width;
    p.height = height;
    p.chroma_w = uint32_t(cw);
    p.chroma_h = uint32_t(ch);
    if (!two_taps(chr_h, p.chroma_w, &p.columns) || !row_taps(chr_v, p.chroma_h, &p.rows)) return false;
    set_coefficients(&p, colour);
    p.columns_2x = columns_follow_2x(p);
    *plan = std::move(p);
    return true;
#endif
}

size_t yuv420_rgb_scratch_size(const Yuv420RgbPlan &plan) {
    // Two U rows and two V rows, plus room to move the start up to a 64-byte boundary.
    return 4 * chroma_row_elems(plan.width) * sizeof(int16_t) + 64;
}

// For each output row, combines its luma row with one or two widened chroma rows. Those are cached
// in scratch, as neighbouring output rows mostly share them.
void yuv420_rgb_convert(const Yuv420RgbPlan &plan, bool avx2, const uint8_t *const src[3], const int64_t src_stride[3],
                        uint8_t *dst, int64_t dst_stride, uint32_t first, uint32_t rows, void *scratch) {
    using namespace yuv420rgb;
    const size_t elems = chroma_row_elems(plan.width);
    auto *base = reinterpret_cast<int16_t *>((reinterpret_cast<uintptr_t>(scratch) + 63) & ~uintptr_t(63));
    int16_t *u_rows[2] = {base, base + 2 * elems};
    int16_t *v_rows[2] = {base + elems, base + 3 * elems};
    // No row is held at the start; the wider signed type keeps -1 distinct from all row numbers.
    int64_t held[2] = {-1, -1};
    // Other column patterns need the table and thus the plain chroma step, even when the pixels
    // are done with AVX2.
    const bool columns_avx2 = avx2 && plan.columns_2x;
    // Chroma rows a and a + 1 sit in slots of their own parity.
    const auto slot = [&](uint32_t r) {
        const uint32_t s = r & 1;
        if (held[s] != int64_t(r)) {
            const uint8_t *u = src[1] + int64_t(r) * src_stride[1];
            const uint8_t *v = src[2] + int64_t(r) * src_stride[2];
            if (columns_avx2) {
                chroma_row_2x_avx2(plan, u, u_rows[s]);
                chroma_row_2x_avx2(plan, v, v_rows[s]);
            } else {
                chroma_row_c(plan, u, u_rows[s]);
                chroma_row_c(plan, v, v_rows[s]);
            }
            held[s] = int64_t(r);
        }
        return s;
    };
    for (uint32_t y = first; y < first + rows && y < plan.height; ++y) {
        const Yuv420RgbTaps &t = plan.rows[y];
        const uint32_t sa = slot(t.a);
        // Row b is either a or a + 1, so loading it uses the other slot and leaves row a intact.
        const uint32_t sb = t.b == t.a ? sa : slot(t.b);
        const RowInput in{
            src[0] + int64_t(y) * src_stride[0], u_rows[sa], u_rows[sb], v_rows[sa], v_rows[sb], t.wa, t.wb};
        // dst is the start of the whole picture, not of row first, as are the source planes.
        uint8_t *d = dst + int64_t(y) * dst_stride;
        if (avx2)
            pixels_avx2(plan, in, d, plan.width);
        else
            pixels_c(plan, in, d, 0, plan.width);
    }
}

bool yuv420_rgb_colour_of(SwsContext *ctx, Yuv420RgbColour *colour) {
    int *inv_table = nullptr;
    int *table = nullptr;
    int dst_range = 0;
    if (sws_getColorspaceDetails(ctx, &inv_table, &colour->full_range, &table, &dst_range, &colour->brightness,
                                 &colour->contrast, &colour->saturation) < 0 ||
        !inv_table)
        return false;
    // libswscale returns a pointer to its own table, so the words are copied and the plan does not
    // depend on the life of ctx.
    memcpy(colour->inv_table, inv_table, sizeof(colour->inv_table));
    return true;
}

bool yuv420_rgb_agrees(SwsContext *ctx, const Yuv420RgbPlan &plan, bool avx2, uint32_t seed) {
    const uint32_t w = plan.width, h = plan.height;
    // Odd strides with slack, samples a fifth black, a fifth white, the rest random.
    const int ls[3] = {int(w) + 7, int(plan.chroma_w) + 5, int(plan.chroma_w) + 3};
    std::vector<uint8_t> planes[3];
    // The standard fixes this generator's sequence, so a seed reproduces the same picture
    // everywhere.
    std::mt19937 rng(seed);
    for (int i = 0; i < 3; ++i) {
        planes[i].resize(size_t(ls[i]) * (i ? plan.chroma_h : h));
        for (uint8_t &s : planes[i]) {
            const uint32_t r = rng();
            s = r % 5 == 0 ? 0 : r % 5 == 1 ? 255 : uint8_t(r >> 8);
        }
    }
    const int dst_ls = int(4 * w + 12);
    // The different fills make a pixel that either side leaves unwritten show up as a mismatch.
    std::vector<uint8_t> theirs(size_t(dst_ls) * h, 0x5A), ours(size_t(dst_ls) * h, 0xA5);
    const uint8_t *src[4] = {planes[0].data(), planes[1].data(), planes[2].data(), nullptr};
    const int src_ls[4] = {ls[0], ls[1], ls[2], 0};
    uint8_t *dst[4] = {theirs.data(), nullptr, nullptr, nullptr};
    const int dls[4] = {dst_ls, 0, 0, 0};
    if (sws_scale(ctx, src, src_ls, 0, int(h), dst, dls) != int(h)) return false;
    const int64_t strides[3] = {ls[0], ls[1], ls[2]};
    std::vector<uint8_t> scratch(yuv420_rgb_scratch_size(plan));
    yuv420_rgb_convert(plan, avx2, src, strides, ours.data(), dst_ls, 0, h, scratch.data());
    // Compares the pixels of a row and leaves out the 12 bytes of slack, where the two fills
    // differ.
    for (uint32_t y = 0; y < h; ++y)
        if (memcmp(&theirs[size_t(y) * size_t(dst_ls)], &ours[size_t(y) * size_t(dst_ls)], 4 * size_t(w))) return false;
    return true;
}

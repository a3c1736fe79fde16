// Notch LC decode node.
#include "container/mov/notchlc_decode.h"

#include <lz4.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "media/filter_node.h"
#include "platform/core/byte_order.h"
#include "platform/core/cpu.h"
#include "platform/core/dispatch.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

// ---------------------------------------------------------------------------------------
// Slice plans

void notchlc_slice_plan_for_cores(SliceTable *t, uint32_t units, uint32_t min_units, uint32_t cores) {
    // Zeroing the whole table matters beyond tidiness: the second branch below counts nb_slices up
    // from 0, and zero units must leave a table with no slices.
    std::memset(t, 0, sizeof(*t));
    if (units == 0) return;
    if (min_units == 0) throw_process_error("Invalid min height slice");
    cores = std::clamp<uint32_t>(cores, 1, kNotchLcMaxSlices);
    // With more work than cores x min_units, the units are spread evenly and the remainder goes to
    // the first slices: 10 units on 4 cores with a minimum of 1 give 3, 3, 2, 2. Each slice still
    // gets at least min_units here.
    if (uint64_t(cores) * min_units < units) {
        uint32_t pos = 0;
        for (uint32_t i = 0; i < cores; i++) {
            t->first[i] = pos;
            t->count[i] = units / cores + (i < units % cores ? 1 : 0);
            pos += t->count[i];
        }
        t->nb_slices = cores;
    } else {
        // With little work, slices of min_units are handed out until the units run out, so fewer
        // cores may be used and the last slice may be short: 10 units, minimum 4, 3 cores give 4,
        // 4, 2. Passing min_units equal to units therefore yields a single slice.
        uint32_t pos = 0;
        for (uint32_t i = 0; i < cores && pos < units; i++) {
            t->first[i] = pos;
            t->count[i] = std::min(min_units, units - pos);
            pos += t->count[i];
            t->nb_slices++;
        }
    }
}

void notchlc_slice_plan(SliceTable *t, uint32_t units, uint32_t min_units) {
    std::memset(t, 0, sizeof(*t));
    if (units == 0) return;
    if (min_units == 0) throw_process_error("Invalid min height slice");
    // The plan is sized by physical cores; the logical count stands in when the physical one is 0
    // or larger than the logical one. The result is capped at kNotchLcMaxSlices before the split.
    uint32_t logical = cpu_count_available();
    if (logical == 0) logical = 1;
    uint32_t physical = cpu_count_physical();
    uint32_t cores = physical;
    if (physical == 0) {
        zdebug("ERR invalid physical count : %u\n", physical);
        cores = logical;
    } else if (physical > logical) {
        zdebug("ERR invalid physical count : %u. Logicial count inf : %u\n", physical, logical);
        cores = logical;
    }
    notchlc_slice_plan_for_cores(t, units, min_units, std::min(cores, kNotchLcMaxSlices));
}

// ---------------------------------------------------------------------------------------
// Conversion kernels (full-range BT.709, fixed point)

namespace {

// Clamps to 0..hi inclusive; the conversions below rely on it because strong chroma pushes a
// component past either end.
inline int32_t clamp_i(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Converts 12-bit planar 4:4:4 to packed 8-bit R, G, B, A. The coefficients are scaled by 2048
// (3225 / 2048 is about 1.5747), and the shift by 15 removes that scale and the 4 extra bits. With
// y = 2048 and neutral chroma of 2048, 2048 x 2048 >> 15 gives 128 in each colour.
template <bool Alpha>
void to_rgb8(uint8_t *const dst[4], const uint8_t *const src[4], const int64_t dst_ls[4], const int64_t src_ls[4],
             uint32_t width, uint32_t rows) {
    for (uint32_t r = 0; r < rows; r++) {
        // Strides are in bytes; clearing the lowest bit keeps each row start a whole number of
        // 16-bit samples away from the plane's start.
        const uint16_t *y = reinterpret_cast<const uint16_t *>(src[0] + r * (src_ls[0] & ~int64_t(1)));
        const uint16_t *u = reinterpret_cast<const uint16_t *>(src[1] + r * (src_ls[1] & ~int64_t(1)));
        const uint16_t *v = reinterpret_cast<const uint16_t *>(src[2] + r * (src_ls[2] & ~int64_t(1)));
        const uint16_t *a =
            Alpha ? reinterpret_cast<const uint16_t *>(src[3] + r * (src_ls[3] & ~int64_t(1))) : nullptr;
        uint8_t *d = dst[0] + r * dst_ls[0];
        for (uint32_t x = 0; x < width; x++) {
            int32_t yy = int32_t(y[x]) * 2048, cb = int32_t(u[x]) - 2048, cr = int32_t(v[x]) - 2048;
            // Red from y = 4095 and v = 4095 is (8386560 + 3225 x 2047) >> 15 = 457, which the
            // clamp brings to 255. The sums stay well within 32 bits.
            d[4 * x + 0] = uint8_t(clamp_i((yy + 3225 * cr) >> 15, 255));
            d[4 * x + 1] = uint8_t(clamp_i((yy - 386 * cb - 959 * cr) >> 15, 255));
            d[4 * x + 2] = uint8_t(clamp_i((yy + 3800 * cb) >> 15, 255));
            // Without Alpha the fourth byte of the pixel is left as it was, and src[3] is not
            // touched.
            if (Alpha) d[4 * x + 3] = uint8_t(a[x] >> 4);
        }
    }
}

// Same matrix as to_rgb8 with samples first widened to 16 bits, so the shift is 11 and removes
// just the 2048 scale. The largest sums, about 134 million for luma plus 124 million for chroma,
// still fit in int32_t.
template <bool Alpha>
void to_rgb16(uint8_t *const dst[4], const uint8_t *const src[4], const int64_t dst_ls[4], const int64_t src_ls[4],
              uint32_t width, uint32_t rows) {
    // Repeats the top 4 bits at the bottom so that full scale maps to full scale: 4095 becomes
    // 65520 | 15 = 65535, and 0 stays 0.
    auto widen = [](uint32_t x) { return int32_t((x << 4) | (x >> 8)); };
    for (uint32_t r = 0; r < rows; r++) {
        const uint16_t *y = reinterpret_cast<const uint16_t *>(src[0] + r * (src_ls[0] & ~int64_t(1)));
        const uint16_t *u = reinterpret_cast<const uint16_t *>(src[1] + r * (src_ls[1] & ~int64_t(1)));
        const uint16_t *v = reinterpret_cast<const uint16_t *>(src[2] + r * (src_ls[2] & ~int64_t(1)));
        const uint16_t *a =
            Alpha ? reinterpret_cast<const uint16_t *>(src[3] + r * (src_ls[3] & ~int64_t(1))) : nullptr;
        uint16_t *d = reinterpret_cast<uint16_t *>(dst[0] + r * dst_ls[0]);
        for (uint32_t x = 0; x < width; x++) {
            int32_t yy = widen(y[x]) * 2048, cb = widen(u[x]) - 32768, cr = widen(v[x]) - 32768;
            d[4 * x + 0] = uint16_t(clamp_i((yy + 3225 * cr) >> 11, 65535));
            d[4 * x + 1] = uint16_t(clamp_i((yy - 386 * cb - 959 * cr) >> 11, 65535));
            d[4 * x + 2] = uint16_t(clamp_i((yy + 3800 * cb) >> 11, 65535));
            if (Alpha) d[4 * x + 3] = uint16_t(widen(a[x]));
        }
    }
}

}  // namespace

// These four wrappers share one signature so that the node can pick one at creation and keep it in
// convert_kernel.
void notchlc_to_rgbx8(uint8_t *const d[4], const uint8_t *const s[4], const int64_t dl[4], const int64_t sl[4],
                      uint32_t w, uint32_t rows) {
    to_rgb8<false>(d, s, dl, sl, w, rows);
}
void notchlc_to_rgba8(uint8_t *const d[4], const uint8_t *const s[4], const int64_t dl[4], const int64_t sl[4],
                      uint32_t w, uint32_t rows) {
    to_rgb8<true>(d, s, dl, sl, w, rows);
}
void notchlc_to_rgbx16(uint8_t *const d[4], const uint8_t *const s[4], const int64_t dl[4], const int64_t sl[4],
                       uint32_t w, uint32_t rows) {
    to_rgb16<false>(d, s, dl, sl, w, rows);
}
void notchlc_to_rgba16(uint8_t *const d[4], const uint8_t *const s[4], const int64_t dl[4], const int64_t sl[4],
                       uint32_t w, uint32_t rows) {
    to_rgb16<true>(d, s, dl, sl, w, rows);
}

// ---------------------------------------------------------------------------------------
// Decoding phases

namespace {

// Positions and sizes from the payload header, checked against the payload size.
struct Layout {
    const uint8_t *p;  // payload; 64 zero bytes follow it
    uint64_t size;     // S
    uint32_t width, height;
    // The header gives the table and chroma/alpha data positions in 4-byte words; they are held
    // here already multiplied by 4, in 64 bits so that later sums cannot wrap.
    uint64_t chroma_table;   // bytes
    uint64_t luma_control;   // bytes
    uint64_t alpha_control;  // bytes
    uint64_t chroma_data;    // bytes
    uint64_t alpha_data;     // bytes from the chroma data
    uint64_t data_end;
    // Equals data_end minus the luma size. The per-group luma entries count bytes from here.
    uint64_t luma_start;  // L
};

// View of one 16-bit plane; ls is its stride in bytes, so row() steps the byte pointer before
// casting. It does no bounds check: callers may write up to the next multiple of 16 in both
// directions.
struct Plane {
    uint8_t *base;
    int64_t ls;
    uint16_t *row(uint32_t y) const { return reinterpret_cast<uint16_t *>(base + int64_t(y) * ls); }
};

// Reads little-endian 32-bit words, lowest bits first. The word budget given at construction is
// what bounds the reads, and running out throws. A request must be 1 to 32 bits; decode_luma asks
// for 4, 8, 12 or 16.
class BitReader {
public:
    BitReader(const uint8_t *p, uint64_t words) : p_(p), words_(words) {}
    uint32_t read(uint32_t k) {
        if (n_ >= k) {
            uint32_t v = uint32_t(buf_ & ((uint64_t(1) << k) - 1));
            buf_ >>= k;
            n_ -= k;
            return v;
        }
        if (words_ == 0) throw_process_error("Fail to read bit, out of data");
        uint64_t w = load_le32(p_);
        p_ += 4;
        words_--;
        // The leftover bits are the low part of the value and the new word supplies the high part.
        // With 4 bits left and k = 12, the next word gives its low 8 bits and 24 remain.
        uint64_t all = buf_ | (w << n_);
        uint32_t v = uint32_t(all & ((uint64_t(1) << k) - 1));
        // Uses the old n_, so it must come before n_ is updated.
        buf_ = w >> (k - n_);
        n_ = 32 - (k - n_);
        return v;
    }

private:
    const uint8_t *p_;
    uint64_t words_;
    // Bits above the n_ unread ones are kept zero; joining the next word with an OR depends on it.
    uint64_t buf_ = 0;
    uint32_t n_ = 0;
};

// Decodes groups of four pixel rows, each made of 4x4 blocks. Every group has its own bit stream
// start in the table at payload byte 40, so groups need nothing from each other and can run in
// parallel slices. Within a group the blocks share one reader and must be read left to right.
void decode_luma(const Layout &L, const Plane &y, uint32_t first_group, uint32_t groups) {
    const uint32_t bw = (L.width + 3) / 4;
    for (uint32_t g = first_group; g < first_group + groups; g++) {
        const uint64_t entry = load_le32(L.p + 40 + 4 * uint64_t(g));
        const uint64_t avail = L.size - L.luma_start;  // bytes of luma data and beyond
        // Rounded up so that a last partial word can be read, its missing bytes coming from the
        // zeros after the payload. An entry beyond the data gets 0 words, which makes the first
        // read throw instead of reading outside.
        const uint64_t words = entry >= avail ? 0 : (avail - entry + 3) / 4;
        BitReader bits(L.p + L.luma_start + (entry >= avail ? 0 : entry), words);
        for (uint32_t b = 0; b < bw; b++) {
            // One control word per block: bits 0-11 hold one end of the luma range, bits 12-23 the
            // other, and bits 24-31 four 2-bit modes, one for each pixel row.
            const uint32_t ctrl = load_le32(L.p + L.luma_control + 4 * (uint64_t(g) * bw + b));
            const uint32_t m = ctrl & 0xFFF, M = (ctrl >> 12) & 0xFFF;
            const uint32_t R = M - m;  // wraps when M < m, as the format expects
            for (uint32_t r = 0; r < 4; r++) {
                const uint32_t mode = (ctrl >> (24 + 2 * r)) & 3;
                // Mode 0 to 3 means 1 to 4 bits per pixel, so a row of four pixels takes 4 to 16
                // bits.
                const uint32_t nb = mode + 1;
                const uint32_t field = bits.read(4 * nb);
                uint16_t *row = y.row(g * 4 + r) + b * 4;
                for (uint32_t j = 0; j < 4; j++) {
                    const uint32_t c = (field >> (j * nb)) & ((1u << nb) - 1);
                    uint32_t v;
                    // The code picks a step between m and M, rounded to nearest. With m = 100, M =
                    // 400 and mode 1, code 2 gives 100 + (600 + 2) / 3 = 300 and code 3 gives 400.
                    switch (mode) {
                    case 0: v = c == 1 ? M : m; break;
                    case 1: v = m + (c * R + 2) / 3; break;
                    case 2: v = m + (c * R + 6) / 7; break;
                    default: v = m + (c * R + 14) / 15; break;
                    }
                    // Also absorbs the wrapped range: with m = 400, M = 100 in mode 1, code 1
                    // yields a value above a billion, stored as 4095, while code 0 still gives m.
                    row[j] = uint16_t(v >= 4095 ? 4095 : v);
                }
            }
        }
    }
}

// Decodes rows of 16x16 blocks. Each block has 8 control bytes: sixteen 2-bit codes, one per 4x4
// cell in raster order, then the word position of its data. Code 0 is transparent, 1 is opaque, 2
// takes the next 8 data bytes, and 3 is refused.
void decode_alpha(const Layout &L, const Plane &a, uint32_t first_group, uint32_t groups) {
    const uint32_t bw = (L.width + 15) / 16;
    for (uint32_t g = first_group; g < first_group + groups; g++) {
        for (uint32_t b = 0; b < bw; b++) {
            const uint64_t at = L.alpha_control + 8 * (uint64_t(g) * bw + b);
            const uint32_t K = load_le32(L.p + at);
            const uint32_t pos = load_le32(L.p + at + 4);
            if (pos >= 0x3FFFFFFFu) throw_process_error("Invalid alpha offset (1)");
            uint64_t data = L.chroma_data + L.alpha_data + 4 * uint64_t(pos);
            // Checked for every block, even one whose cells are all flat and read no data.
            if (data >= L.data_end) throw_process_error("Invalid alpha offset (2)");
            for (uint32_t s = 0; s < 16; s++) {
                const uint32_t code = (K >> (2 * s)) & 3;
                const uint32_t x0 = b * 16 + (s % 4) * 4, y0 = g * 16 + (s / 4) * 4;
                if (code == 3) throw_process_error("Invalid alpha control");
                if (code < 2) {
                    const uint16_t v = code ? 4095 : 0;
                    for (uint32_t yy = 0; yy < 4; yy++)
                        for (uint32_t xx = 0; xx < 4; xx++) a.row(y0 + yy)[x0 + xx] = v;
                    continue;
                }
                // The start check above covers just the first byte; each coded cell must also have
                // its 8 bytes inside the payload.
                if (data + 8 > L.size) throw_process_error("Invalid alpha offset (2)");
                const uint64_t bitsv = uint64_t(load_le32(L.p + data)) | (uint64_t(load_le32(L.p + data + 4)) << 32);
                data += 8;
                // The 8 bytes are two 8-bit end values followed by sixteen 3-bit palette indices.
                const uint32_t a0 = bitsv & 0xFF, a1 = (bitsv >> 8) & 0xFF;
                uint32_t pal[8];
                pal[0] = a0;
                pal[7] = a1;
                // Six even steps between the ends, rounded down: with a0 = 0 and a1 = 70, pal[3]
                // is (4 x 0 + 3 x 70) / 7 = 30.
                for (uint32_t j = 1; j < 7; j++) pal[j] = ((7 - j) * a0 + j * a1) / 7;
                for (uint32_t px = 0; px < 16; px++) {
                    const uint32_t P = pal[(bitsv >> (16 + 3 * px)) & 7];
                    // Widens 8 bits to 12 by repeating the top 4 bits, so 255 becomes 4095.
                    a.row(y0 + px / 4)[x0 + px % 4] = uint16_t((P << 4) | (P >> 4));
                }
            }
        }
    }
}

// One 8-byte chroma record: two Cb/Cr end pairs, already widened to 12 bits, and sixteen 2-bit
// codes that step between them.
struct ChromaSub {
    int32_t cb0, cr0, cb1, cr1;
    uint32_t codes;
};

// Repeats the low 4 bits, unlike the alpha widening. This keeps neutral 128 at exactly 2048, the
// centre that to_rgb8 subtracts, where repeating the top bits would give 2056; 255 still becomes
// 4095.
inline int32_t widen8(uint32_t b) { return int32_t((b << 4) | (b & 15)); }

// Decodes rows of 16x16 blocks. The table gives the word position of each block's stream, which
// starts with two 16-bit masks, followed by records read strictly in order. The masks decide how
// large an area one code covers: 4x4, 2x2 or a single pixel. Blocks are independent, so block rows
// can be split over slices.
void decode_chroma(const Layout &L, const Plane &cbp, const Plane &crp, uint32_t first_group, uint32_t groups) {
    const uint32_t bw = (L.width + 15) / 16;
    for (uint32_t g = first_group; g < first_group + groups; g++) {
        for (uint32_t b = 0; b < bw; b++) {
            const uint64_t entry = load_le32(L.p + L.chroma_table + 4 * (uint64_t(g) * bw + b));
            uint64_t at = L.chroma_data + 4 * entry;
            if (at + 4 > L.size) throw_process_error("Notch Lc invalid data (chroma)");
            const uint32_t W8 = load_le16(L.p + at), W4 = load_le16(L.p + at + 2);
            at += 4;
            // Hands out the next record and advances the position, so the order of calls below is
            // the order of the stream. Each record is checked against the payload size before it
            // is read.
            auto next = [&]() {
                if (at + 8 > L.size) throw_process_error("Notch Lc invalid data (chroma)");
                const uint8_t *q = L.p + at;
                at += 8;
                return ChromaSub{widen8(q[0]), widen8(q[1]), widen8(q[2]), widen8(q[3]), load_le32(q + 4)};
            };
            auto put = [&](const ChromaSub &s, uint32_t c, uint32_t x0, uint32_t y0, uint32_t size) {
                // Signed on purpose: the second end may be below the first, and an unsigned
                // product would wrap. From 2048 to 2348, code 1 gives 2048 + (300 + 2) / 3 = 2148.
                const int32_t cc = int32_t(c);
                const uint16_t vb = uint16_t(s.cb0 + (cc * (s.cb1 - s.cb0) + 2) / 3);
                const uint16_t vr = uint16_t(s.cr0 + (cc * (s.cr1 - s.cr0) + 2) / 3);
                for (uint32_t yy = 0; yy < size; yy++)
                    for (uint32_t xx = 0; xx < size; xx++) {
                        cbp.row(y0 + yy)[x0 + xx] = vb;
                        crp.row(y0 + yy)[x0 + xx] = vr;
                    }
            };
            const uint32_t bx = b * 16, by = g * 16;
            // Both masks zero: a single record covers the whole block, each code painting a 4x4
            // cell.
            if (W8 == 0 && W4 == 0) {
                const ChromaSub s = next();
                for (uint32_t k = 0; k < 16; k++)
                    put(s, (s.codes >> (2 * k)) & 3, bx + (k % 4) * 4, by + (k / 4) * 4, 4);
                continue;
            }
            for (uint32_t q = 0; q < 4; q++) {
                const uint32_t qx = bx + (q % 2) * 8, qy = by + (q / 2) * 8;
                // Bit q of the first mask gives the 8x8 quadrant one record, with 2x2 pixels per
                // code. Quadrants go left to right, then top to bottom.
                if (W8 & (1u << q)) {
                    const ChromaSub s = next();
                    for (uint32_t k = 0; k < 16; k++)
                        put(s, (s.codes >> (2 * k)) & 3, qx + (k % 4) * 2, qy + (k / 4) * 2, 2);
                } else if (W4 != 0) {
                    // Finest level: four records per quadrant, one for each 4x4 cell with a code
                    // per pixel. The second mask is tested as a whole, not bit by bit.
                    for (uint32_t sb = 0; sb < 4; sb++) {
                        const ChromaSub s = next();
                        const uint32_t sx = qx + (sb % 2) * 4, sy = qy + (sb / 2) * 4;
                        for (uint32_t k = 0; k < 16; k++) put(s, (s.codes >> (2 * k)) & 3, sx + k % 4, sy + k / 4, 1);
                    }
                } else {
                    // This quadrant has no record, so the stream position must stay where it is
                    // for the next one.
                    for (uint32_t yy = 0; yy < 8; yy++)
                        for (uint32_t xx = 0; xx < 8; xx++) {
                            cbp.row(qy + yy)[qx + xx] = 0;
                            crp.row(qy + yy)[qx + xx] = 0;
                        }
                }
            }
        }
    }
}

// Runs fn(first, count) once per non-empty slice through dispatch_apply. Slices cover separate
// rows, so fn may write its own rows without locking, but it must not change anything shared.
void run_slices(const SliceTable &t, const std::function<void(uint32_t, uint32_t)> &fn) {
    dispatch_apply(t.nb_slices, [&](size_t i) {
        if (t.count[i]) fn(t.first[i], t.count[i]);
    });
}

// Marks the output frame before throwing, so that whoever catches the error can tell damaged data
// from a misuse such as a wrong descriptor.
[[noreturn]] void fail_corrupt(NotchLcDecoder *d, const char *msg) {
    d->out_frame->error_flags |= VideoFrameError_Corrupt;
    throw_process_error(msg);
}

// Largest payload a frame of this size can need: header and tables plus generous room
// for the bit streams (under 3 bytes per pixel in practice). Anything larger is hostile.
uint64_t max_payload(uint32_t w, uint32_t h) {
    // For 1920x1080 the height rounds to 1088 and the limit is 4096 + 8 x 1920 x 1088 = 16715776
    // bytes.
    const uint64_t w16 = (uint64_t(w) + 15) / 16 * 16, h16 = (uint64_t(h) + 15) / 16 * 16;
    return 4096 + 8 * w16 * h16;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Node

void notchlc_decoder_free(NotchLcDecoder *d) {
    if (!d) return;
    video_frame_destroy(&d->out_frame);
    video_frame_destroy(&d->yuv_frame);
    // May still be null when no frame was decoded; free accepts that. The buffer comes from
    // malloc, so it must not be released with delete.
    free(d->payload);
    delete d;
}

void notchlc_decode_destroy(VideoFilter *f) {
    if (!f || !f->priv_data) return;
    notchlc_decoder_free(static_cast<NotchLcDecoder *>(f->priv_data));
    // Makes a second destroy of the same filter return early instead of freeing the decoder twice.
    f->priv_data = nullptr;
}

VideoFilter *create_filter_notchlc_decode(const NotchLcDecodeParams *params) {
    return filter_node_create<NotchLcDecoder>(
        VideoFilterType_NotchLcDecode, 1, notchlc_decode_process, notchlc_decode_destroy,
        [&](NotchLcDecoder *d) -> VideoFrame * {
            d->out_frame = video_frame_new();
            d->width = params->width;
            d->height = params->height;
            d->slice_over_cores = params->slice_over_cores;
            d->decode_alpha = 1;
            d->convert_to_rgb = 0;
            if (d->width == 0 || d->height == 0) throw_process_error("Invalid decoding resolution");
            const uint32_t h = d->height;
            auto plan = [&](SliceTable *t, uint32_t units) {
                // A minimum of 1 unit spreads the work over the cores; a minimum equal to all
                // units forces one slice.
                notchlc_slice_plan(t, units, d->slice_over_cores ? 1 : units);
            };
            // Three plans because the stages work in different units: luma in groups of 4 rows,
            // chroma and alpha in rows of 16, RGB conversion in single rows. A height of 1080
            // gives 270, 68 and 1080 units.
            plan(&d->group_slices, (h + 3) / 4);
            plan(&d->block_row_slices, (h + 15) / 16);
            plan(&d->row_slices, h);
            // Blocks are written whole, so the decoded planes cover multiples of 16.
            const uint32_t w16 = uint32_t((uint64_t(d->width) + 15) / 16 * 16);
            const uint32_t h16 = uint32_t((uint64_t(d->height) + 15) / 16 * 16);
            // Catches sizes whose rounding passes 32 bits: a width of 0xFFFFFFF8 rounds up to
            // 2^32, which the cast turns into 0.
            if (w16 < d->width || h16 < d->height) throw_process_error("Invalid decoding resolution");
            switch (params->pix_fmt) {
            case PixFmt_RGBA8:
            case PixFmt_RGBX8:
            case PixFmt_RGBA16:
            case PixFmt_RGBX16: {
                const bool alpha = params->pix_fmt == PixFmt_RGBA8 || params->pix_fmt == PixFmt_RGBA16;
                d->decode_alpha = alpha;
                // RGB output needs a 12-bit intermediate frame with rounded planes. The RGB frame
                // itself keeps the plain size because the kernels write no more than width pixels
                // per row.
                d->yuv_frame = video_frame_new();
                video_frame_alloc_round(d->yuv_frame, d->width, d->height, alpha ? PixFmt_YUVA444_12 : PixFmt_YUV444_12,
                                        1, w16, h16);
                video_frame_alloc(d->out_frame, d->width, d->height, params->pix_fmt, 1);
                d->convert_to_rgb = 1;
                switch (params->pix_fmt) {
                case PixFmt_RGBA8: d->convert_kernel = notchlc_to_rgba8; break;
                case PixFmt_RGBX8: d->convert_kernel = notchlc_to_rgbx8; break;
                case PixFmt_RGBA16: d->convert_kernel = notchlc_to_rgba16; break;
                default: d->convert_kernel = notchlc_to_rgbx16; break;
                }
                break;
            }
            case PixFmt_YUV444_12:
            case PixFmt_YUVA444_12:
                // Planar output is decoded straight into the output frame, so that frame itself
                // needs the rounded planes.
                video_frame_alloc_round(d->out_frame, d->width, d->height, params->pix_fmt, 1, w16, h16);
                d->decode_alpha = params->pix_fmt == PixFmt_YUVA444_12;
                break;
            default: throw_process_error("Unsupported dst fmt");
            }
            return d->out_frame;
        });
}

void notchlc_decode_process(VideoFilter *f) {
    auto *d = filter_node_data<NotchLcDecoder>(f);
    // Cleared first: a failure of this frame's own is never taken for an earlier damage.
    d->out_frame->error_flags = 0;
    const VideoFrame *in = filter_node_input(f);
    if (in->data_descriptor != VideoFrameNotchLcData) throw_process_error("Invalid data descriptor");
    d->out_frame->frame_index = in->frame_index;

    const uint8_t *s = in->data[0];
    const uint64_t sample_size = in->data_size[0];
    // The sample starts with 16 bytes: a tag, the decompressed size, the compressed size and the
    // compression type. The LZ4 block follows.
    if (sample_size < 16 || !s) fail_corrupt(d, "Too small Notch LC frame");
    if (load_le32(s) != 0x4E4C4331u) fail_corrupt(d, "Invalid Notch LC frame (1)");
    const uint32_t comp = load_le32(s + 12);
    if (comp == 0) fail_corrupt(d, "LZF Notch LC frame unsupported\n");
    if (comp != 1) fail_corrupt(d, "Unsupported Notch LC frame format\n");
    const uint64_t S = load_le32(s + 4), Z = load_le32(s + 8);
    // Both sizes come from the file: the block must lie inside the sample, and the payload
    // must be one a frame of this size can need, before anything is allocated.
    // The decompressor takes its input size as an int and refuses more than its limit.
    if (Z > sample_size - 16 || Z > uint64_t(LZ4_MAX_INPUT_SIZE))
        fail_corrupt(d, "Invalid Notch LC frame (compressed size)");
    // The first limit keeps both int(S) and the 64 extra bytes within an int.
    if (S > uint64_t(INT_MAX) - 64 || S > max_payload(d->width, d->height))
        fail_corrupt(d, "Invalid Notch LC frame (decompressed size)");

    // The buffer grows when needed and is reused between frames. Pointer and capacity are reset
    // before the allocation, so a failure leaves an empty buffer and not a stale size.
    if (S + 64 > d->payload_capacity) {
        free(d->payload);
        d->payload = nullptr;
        d->payload_capacity = 0;
        d->payload = static_cast<uint8_t *>(malloc(S + 64));
        if (!d->payload) {
            d->out_frame->error_flags |= VideoFrameError_Corrupt;
            throw_alloc_error();
        }
        d->payload_capacity = S + 64;
    }
    d->payload_size = uint32_t(S);
    // Anything but exactly S bytes is refused, a short result included; otherwise the tail would
    // still hold an earlier frame's bytes or uninitialised memory.
    if (LZ4_decompress_safe(reinterpret_cast<const char *>(s + 16), reinterpret_cast<char *>(d->payload), int(Z),
                            int(S)) != int(S))
        fail_corrupt(d, "Fail to uncompress Notch LC (2)");
    // The bit reader may take the last partial word whole: what follows S reads as zeros.
    std::memset(d->payload + S, 0, 64);

    VideoFrame *target = d->convert_to_rgb ? d->yuv_frame : d->out_frame;
    if (d->convert_to_rgb) zdebug("Use YUV frame as output\n");

    const uint8_t *p = d->payload;
    // The header has 40 bytes; a shorter payload cannot describe a frame.
    if (S < 14 || S < 40) fail_corrupt(d, "Invalid notch ld data (3)");
    struct Pos {
        uint32_t offset;
        const char *msg;
    } const positions[] = {{8, "Notch Lc invalid data (4)"},  {12, "Notch Lc invalid data (5)"},
                           {16, "Notch Lc invalid data (6)"}, {20, "Notch Lc invalid data (7)"},
                           {28, "Notch Lc invalid data (9)"}, {32, "Notch Lc invalid data (10)"}};
    // These header fields are positions in 4-byte words and may at most point to the payload's
    // end. The fields at 24 and 36 are byte counts and are checked separately below.
    for (const Pos &q : positions) {
        const uint32_t v = load_le32(p + q.offset);
        if (v > 0x3FFFFFFEu || uint64_t(v) * 4 > S) fail_corrupt(d, q.msg);
    }
    const uint64_t luma_size = load_le32(p + 24), data_end = load_le32(p + 36);
    if (data_end > S) fail_corrupt(d, "Notch Lc invalid data (11)");
    // Guards the subtraction that gives luma_start: it must not wrap and must leave a start above
    // 0.
    if (data_end <= luma_size) fail_corrupt(d, "Notch Lc invalid data (12)");
    Layout L;
    L.p = p;
    L.size = S;
    L.width = load_le32(p);
    L.height = load_le32(p + 4);
    L.chroma_table = uint64_t(load_le32(p + 8)) * 4;
    L.luma_control = uint64_t(load_le32(p + 12)) * 4;
    L.alpha_control = uint64_t(load_le32(p + 16)) * 4;
    L.chroma_data = uint64_t(load_le32(p + 20)) * 4;
    L.alpha_data = uint64_t(load_le32(p + 28)) * 4;
    L.data_end = data_end;
    L.luma_start = data_end - luma_size;
    // Also keeps luma_start - alpha_data, used just below, from wrapping.
    if (L.luma_start <= L.alpha_data) fail_corrupt(d, "Notch Lc invalid data (13)");
    if (L.width != d->width) fail_corrupt(d, "Texture width != width unsupported");
    if (L.height != d->height) fail_corrupt(d, "Texture height != height unsupported");

    // Every table must lie inside the payload.
    const uint64_t bw4 = (uint64_t(L.width) + 3) / 4, bh4 = (uint64_t(L.height) + 3) / 4;
    const uint64_t bw16 = (uint64_t(L.width) + 15) / 16, bh16 = (uint64_t(L.height) + 15) / 16;
    // Equality marks a frame without alpha; its alpha plane is then filled as opaque and the alpha
    // tables are not read.
    const bool has_alpha = L.alpha_control != L.luma_start - L.alpha_data;
    // The slice decoders read these tables without checking, so the full extent is verified here.
    // For 1920x1080 the luma row table ends at 40 + 4 x 270 = 1120, and the luma control takes 4 x
    // 480 x 270 = 518400 bytes. Positions found inside the tables are checked by the decoders as
    // they read them.
    if (40 + 4 * bh4 > S) fail_corrupt(d, "Notch Lc invalid data (luma rows)");
    if (L.luma_control + 4 * bw4 * bh4 > S) fail_corrupt(d, "Notch Lc invalid data (luma control)");
    if (L.chroma_table + 4 * bw16 * bh16 > S) fail_corrupt(d, "Notch Lc invalid data (chroma table)");
    if (d->decode_alpha && has_alpha && L.alpha_control + 8 * bw16 * bh16 > S)
        fail_corrupt(d, "Notch Lc invalid data (alpha control)");

    target->width = L.width;
    target->height = L.height;
    const Plane y{target->data[0], target->linesize[0]};
    const Plane cb{target->data[1], target->linesize[1]};
    const Plane cr{target->data[2], target->linesize[2]};
    // The slice decoders throw without touching the frame's flags; the handler adds the corrupt
    // flag once and passes the error on. Planes may then be partly written.
    try {
        // Luma, alpha and chroma write separate planes and do not depend on each other, but all
        // must be finished before the RGB conversion reads them.
        run_slices(d->group_slices, [&](uint32_t first, uint32_t n) { decode_luma(L, y, first, n); });
        if (d->decode_alpha) {
            const Plane a{target->data[3], target->linesize[3]};
            if (!has_alpha) {
                for (uint32_t yy = 0; yy < L.height; yy++) std::fill_n(a.row(yy), L.width, uint16_t(4095));
            } else {
                run_slices(d->block_row_slices, [&](uint32_t first, uint32_t n) { decode_alpha(L, a, first, n); });
            }
        }
        run_slices(d->block_row_slices, [&](uint32_t first, uint32_t n) { decode_chroma(L, cb, cr, first, n); });
    } catch (const ProcessError &) {
        d->out_frame->error_flags |= VideoFrameError_Corrupt;
        throw;
    }

    if (d->convert_to_rgb) {
        VideoFrame *o = d->out_frame;
        const VideoFrame *yuv = d->yuv_frame;
        run_slices(d->row_slices, [&](uint32_t first, uint32_t n) {
            uint8_t *dst[4] = {nullptr, nullptr, nullptr, nullptr};
            const uint8_t *src[4] = {nullptr, nullptr, nullptr, nullptr};
            int64_t dls[4] = {0, 0, 0, 0}, sls[4] = {0, 0, 0, 0};
            // The kernels count rows from 0, so the plane pointers are moved to the slice's first
            // row here. Planes that do not exist stay null: packed output uses plane 0 alone, and
            // the kernels without alpha do not read the fourth source.
            for (int i = 0; i < 4; i++) {
                if (i < int(o->nb_planes) && o->data[i] && o->linesize[i] > 0) {
                    dst[i] = o->data[i] + int64_t(first) * o->linesize[i];
                    dls[i] = o->linesize[i];
                }
                if (i < int(yuv->nb_planes) && yuv->data[i] && yuv->linesize[i] > 0) {
                    src[i] = yuv->data[i] + int64_t(first) * yuv->linesize[i];
                    sls[i] = yuv->linesize[i];
                }
            }
            d->convert_kernel(dst, src, dls, sls, o->width, n);
        });
    }
    // Set last, so a frame that failed is not published by this call. The frame belongs to the
    // decoder and the next call overwrites it.
    f->output = d->out_frame;
}

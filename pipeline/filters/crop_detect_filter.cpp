/*
 * Finds the fully transparent borders of a frame and decides whether its alpha channel is needed
 * at all. Creation picks alpha readers for the pixel format; each call then clears the result,
 * measures the borders, tests the alpha and, if asked, writes the outcome back to the frame. That
 * order matters because the write-back reads the finished result. The input frame itself is passed
 * on as output, with its rectangle, flags and format label possibly changed but its pixels
 * untouched.
 */
#include "pipeline/filters/crop_detect_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "media/filter_node.h"
#include "pipeline/filters/filter_checks.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Per frame row: first non-transparent column and one past the last; a fully transparent
// row holds the width twice.
struct RowSpan {
    uint32_t first;
    uint32_t end;
};

using CornerTest = bool (*)(const VideoFrame *frame);
using RowScanner = void (*)(const VideoFrame *frame, RowSpan *spans);
using AlphaNeedTest = bool (*)(const VideoFrame *frame);

struct CropDetectData {
    CropDetectParams params;
    // Scratch array reused from frame to frame; it grows when a taller frame arrives and never
    // shrinks.
    RowSpan *spans;
    uint32_t span_capacity;  // rows
    // Null for formats without an alpha reader, which turns border detection off.
    CornerTest corner_test;
    RowScanner scan_rows;
    // Null when no per-pixel test applies; has_alpha then answers whether alpha is needed.
    AlphaNeedTest alpha_need;
    bool has_alpha;
    CropDetectResult *result;  // owned
};

// Alpha sample of a layout: type T at byte Offset of each PixelBytes-byte pixel of plane
// Plane, compared after masking with Mask (integers).
template <typename T, int Plane, int PixelBytes, int Offset, uint32_t Mask>
struct AlphaOf {
    static T at(const uint8_t *row, uint32_t x) {
        T v;
        // Copied bytewise so that a sample may sit at an address not aligned for T.
        memcpy(&v, row + size_t(x) * PixelBytes + Offset, sizeof(T));
        return v;
    }
    static bool transparent(const uint8_t *row, uint32_t x) {
        if constexpr (std::is_floating_point_v<T>)
            return at(row, x) == T(0);  // NaN is not zero
        else
            return (uint32_t(at(row, x)) & Mask) == 0;
    }
    static bool full(const uint8_t *row, uint32_t x) {
        if constexpr (std::is_floating_point_v<T>)
            return at(row, x) == T(1);  // NaN is not full
        else
            return (uint32_t(at(row, x)) & Mask) == Mask;
    }
    static const uint8_t *row(const VideoFrame *f, uint32_t y) {
        return f->data[Plane] + int64_t(y) * f->linesize[Plane];
    }
};

// Cheap rejection before the full scan. Every edge of the frame contains one corner from each
// diagonal pair, so a fully transparent edge makes both halves of the test true. A false result
// therefore proves there is no border, while a true one still needs the scan.
template <class A>
bool corner_test(const VideoFrame *f) {
    if (!f->is_raw) throw_process_error("Invalid data type video frame");
    const uint32_t w = f->width, h = f->height;
    // Also keeps w - 1 and h - 1 below from wrapping.
    if (w == 0 || h == 0) return false;
    const bool tl = A::transparent(A::row(f, 0), 0);
    const bool tr = A::transparent(A::row(f, 0), w - 1);
    const bool bl = A::transparent(A::row(f, h - 1), 0);
    const bool br = A::transparent(A::row(f, h - 1), w - 1);
    return (tl || br) && (tr || bl);
}

// Walks inwards from both ends of each row. With width 8 and visible pixels in columns 2 to 5 the
// span is {2, 6}; a transparent row runs the first loop to the end and gives {8, 8}.
template <class A>
void scan_rows(const VideoFrame *f, RowSpan *spans) {
    const uint32_t w = f->width;
    for (uint32_t y = 0; y < f->height; ++y) {
        const uint8_t *row = A::row(f, y);
        uint32_t first = 0;
        while (first < w && A::transparent(row, first)) ++first;
        uint32_t end = w;
        // The pixel at first is known to be visible, so the backward walk stops just after it and
        // end stays greater than first.
        if (first < w && w > 1) {
            while (end > first + 1 && A::transparent(row, end - 1)) --end;
        }
        spans[y] = {first, end};
    }
}

// Stops at the first pixel that is not fully opaque; a float NaN counts as not opaque, and a frame
// without pixels needs no alpha.
template <class A>
bool alpha_need_pixels(const VideoFrame *f) {
    for (uint32_t y = 0; y < f->height; ++y) {
        const uint8_t *row = A::row(f, y);
        for (uint32_t x = 0; x < f->width; ++x)
            if (!A::full(row, x)) return true;
    }
    return false;
}

// Sets both functions from one reader, which lets measure check corner_test alone before calling
// scan_rows.
template <class A>
void set_ops(CropDetectData *d) {
    d->corner_test = corner_test<A>;
    d->scan_rows = scan_rows<A>;
}

using AlphaRgba8 = AlphaOf<uint8_t, 0, 4, 3, 0xff>;
using AlphaRgba16 = AlphaOf<uint16_t, 0, 8, 6, 0xffff>;
using AlphaRgba32f = AlphaOf<float, 0, 16, 12, 0>;
using AlphaPlane8 = AlphaOf<uint8_t, 3, 1, 0, 0xff>;
using AlphaPlane16 = AlphaOf<uint16_t, 3, 2, 0, 0xffff>;
using AlphaPlane32f = AlphaOf<float, 3, 4, 0, 0>;
using AlphaPlane10 = AlphaOf<uint16_t, 3, 2, 0, 0x3ff>;
using AlphaPlane12 = AlphaOf<uint16_t, 3, 2, 0, 0xfff>;

bool choose_ops(CropDetectData *d, PixFmt fmt) {
    switch (fmt) {
    case PixFmt_RGBA8: set_ops<AlphaRgba8>(d); return true;
    case PixFmt_RGBA16: set_ops<AlphaRgba16>(d); return true;
    case PixFmt_RGBA32F: set_ops<AlphaRgba32f>(d); return true;
    // These formats keep 8-bit alpha in plane 3, one sample per pixel, so they share a reader.
    case PixFmt_PlanarRGBA8:
    case PixFmt_YUVA420:
    case PixFmt_YUVA444: set_ops<AlphaPlane8>(d); return true;
    case PixFmt_PlanarRGBA16: set_ops<AlphaPlane16>(d); return true;
    case PixFmt_PlanarRGBA32F: set_ops<AlphaPlane32f>(d); return true;
    case PixFmt_YUVA444_10: set_ops<AlphaPlane10>(d); return true;
    case PixFmt_YUVA444_12: set_ops<AlphaPlane12>(d); return true;
    default: return false;
    }
}

// Covers the same three formats that relabel_without_alpha can rename.
AlphaNeedTest pixel_alpha_need(PixFmt fmt) {
    switch (fmt) {
    case PixFmt_RGBA8: return alpha_need_pixels<AlphaRgba8>;
    case PixFmt_RGBA16: return alpha_need_pixels<AlphaRgba16>;
    case PixFmt_RGBA32F: return alpha_need_pixels<AlphaRgba32f>;
    default: return nullptr;
    }
}

// Shrinks a right or bottom border so that the content's far edge falls on a multiple of 4, never
// cutting into the content. For size 10 and border 3, the kept 7 rounds up to 8 and the border
// becomes 2; for border 1, the kept 9 would round to 12, beyond the frame, so the border becomes
// 0.
uint32_t align_far_border(uint32_t border, uint32_t size) {
    if (size % 4 == 0) return border & ~3u;
    const uint64_t kept = (uint64_t(size) - border + 3) & ~uint64_t(3);
    return kept > size ? 0 : uint32_t(size - kept);
}

void measure(CropDetectData *d, const VideoFrame *f) {
    CropDetectResult *res = d->result;
    const uint32_t w = f->width, h = f->height;
    if (d->span_capacity < h) {
        // Allocated before the old array is released, so a failure leaves the pointer and capacity
        // consistent.
        auto *spans = new (std::nothrow) RowSpan[h];
        if (!spans) throw std::bad_alloc();
        delete[] d->spans;
        d->spans = spans;
        d->span_capacity = h;
    }
    if (!d->spans) throw_process_error("Invalid arr alpha index");
    // The result was cleared by the caller, so returning here reports no border.
    if (!d->corner_test || !d->corner_test(f)) return;
    d->scan_rows(f, d->spans);
    uint32_t top = 0;
    while (top < h && d->spans[top].first == w) ++top;
    // Fully transparent frames are reported through empty alone, with the borders left at 0.
    if (top == h) {
        res->empty = 1;
        return;
    }
    // Needs no bound, because the row at top is known to have visible pixels and ends the loop.
    uint32_t bottom = 0;
    while (d->spans[h - 1 - bottom].first == w) ++bottom;
    uint32_t left = w, right = w;
    // The narrowest margin of any row wins. In width 8, spans {2, 6} and {3, 7} give left = min(2,
    // 3) = 2 and right = min(2, 1) = 1.
    for (uint32_t y = top; y < h - bottom; ++y) {
        // A transparent row between visible ones has end equal to the width and would force the
        // right border to 0.
        if (d->spans[y].first == w) continue;
        left = std::min(left, d->spans[y].first);
        right = std::min(right, w - d->spans[y].end);
    }
    if (d->params.align_4 == 1) {
        // Near borders round down, which may keep some transparent pixels but cuts no visible
        // ones.
        left &= ~3u;
        top &= ~3u;
        right = align_far_border(right, w);
        bottom = align_far_border(bottom, h);
    }
    // Tested after alignment, so a lone left border of 3 that rounds to 0 is not reported as
    // found.
    if (left || top || right || bottom) {
        res->left = left;
        res->top = top;
        res->right = right;
        res->bottom = bottom;
        res->found = 1;
    }
}

void write_back(const CropDetectData *d, VideoFrame *f) {
    const CropDetectResult *res = d->result;
    const uint32_t w = f->width, h = f->height;
    if (res->empty) {
        f->rect_flags = VideoFrameRect_NoContent | VideoFrameRect_Valid;
        f->rect = {0, 0, 0, 0};
        return;
    }
    // Without alpha there is nothing to measure, so the rectangle is only marked as not valid.
    if (!d->has_alpha) {
        f->rect_flags &= ~VideoFrameRect_Valid;
        return;
    }
    // Measured content always leaves at least one column and row, so this is met by frames of zero
    // width or height, where 0 + 0 equals the size.
    if (uint64_t(res->left) + res->right == w || uint64_t(res->top) + res->bottom == h) {
        f->rect_flags = VideoFrameRect_NoContent | VideoFrameRect_Valid;
        f->rect = {0, 0, 0, 0};
        return;
    }
    f->rect_flags &= ~VideoFrameRect_NoContent;
    // Borders become origin and size: width 8 with left 2 and right 1 gives x = 2 and w = 5. When
    // no border was found the rectangle spans the whole frame.
    f->rect = {res->left, res->top, w - res->left - res->right, h - res->top - res->bottom};
    // Added in 64 bits so that the sum cannot wrap and pass the check.
    if (uint64_t(f->rect.x) + f->rect.w > w) {
        zdebug("Invalid zrect horizontal : x : %u ; w : %u (width : %u)\n", f->rect.x, f->rect.w, w);
        f->rect_flags &= ~VideoFrameRect_Valid;
    } else if (uint64_t(f->rect.y) + f->rect.h > h) {
        zdebug("Invalid zrect vertical : y : %u ; h : %u (height : %u)\n", f->rect.y, f->rect.h, h);
        f->rect_flags &= ~VideoFrameRect_Valid;
    } else {
        f->rect_flags |= VideoFrameRect_Valid;
    }
}

// Changes the label only; the samples stay, and the fourth one is no longer treated as alpha. A
// relabelled frame no longer matches the node's format, so sending it through the same node again
// throws.
void relabel_without_alpha(VideoFrame *f) {
    switch (f->pix_fmt) {
    case PixFmt_RGBA8: f->pix_fmt = PixFmt_RGBX8; break;
    case PixFmt_RGBA16: f->pix_fmt = PixFmt_RGBX16; break;
    case PixFmt_RGBA32F: f->pix_fmt = PixFmt_RGBX32F; break;
    default: zdebug("WARNING : can't get no alpha pix fmt : %s\n", get_pix_fmt_name(f->pix_fmt)); break;
    }
}

void crop_detect_process(VideoFilter *filter) {
    auto *d = filter_node_data<CropDetectData>(filter);
    if (!d->result) throw_process_error("Invalid output info");
    VideoFrame *in = filter_node_input(filter);
    if (in->pix_fmt != d->params.pix_fmt) throw_process_error("Unexpected pix fmt");
    *d->result = CropDetectResult{};
    // Formats without a reader skip these checks because none of their pixels are read.
    if (d->corner_test) {
        if (!in->is_raw) throw_process_error("Invalid data type video frame");
        // Every row is read up to the frame's width: its planes must hold them.
        if (!raw_frame_fits(in, in->pix_fmt, in->width, in->height)) throw_process_error("Invalid input frame size");
    }
    if (d->params.detect_mode == 1) measure(d, in);
    // Without a pixel test, every format that has alpha is reported as needing it.
    d->result->alpha_needed = d->alpha_need ? d->alpha_need(in) : d->has_alpha;
    if (d->params.write_back == 1) {
        write_back(d, in);
        if (!d->result->alpha_needed && d->has_alpha) relabel_without_alpha(in);
    }
    filter->output = in;
}

void crop_detect_destroy(VideoFilter *filter) {
    filter_node_destroy<CropDetectData>(filter, [](CropDetectData *d) {
        delete[] d->spans;
        delete d->result;
    });
}

}  // namespace

VideoFilter *create_filter_crop_detect(const CropDetectParams &params) {
    return filter_node_create<CropDetectData>(
        VideoFilterType_CropDetect, 1, crop_detect_process, crop_detect_destroy,
        [&](CropDetectData *d) -> VideoFrame * {
            d->result = new CropDetectResult{};
            d->params = params;
            const PixFmt fmt = PixFmt(params.pix_fmt);
            // Only logged: the node is still created and passes frames through without detecting
            // borders.
            if (!choose_ops(d, fmt)) zdebug("Unsupported crop detect for pix fmt : %s\n", get_pix_fmt_name(fmt));
            if (params.alpha_as_grey == 1) throw_process_error("not imp rgba as grey");
            // The range check comes first so that an unknown code is not looked up in the
            // descriptor table.
            d->has_alpha = fmt < PixFmt_Undefined && (get_pix_descriptor(fmt).flags & PixDesc_Alpha);
            if (d->has_alpha) {
                if (params.alpha_need_mode == 1) {
                    d->alpha_need = pixel_alpha_need(fmt);
                    // Not an error either; alpha_need stays null and alpha is taken as needed.
                    if (!d->alpha_need) zdebug("Unsupported alpha need for pix fmt : %s\n", get_pix_fmt_name(fmt));
                } else if (params.alpha_need_mode != 0) {
                    throw_process_error("not imp alpha need mode");
                }
            }
            // The node has no output frame of its own, since processing hands on the input.
            return nullptr;
        });
}

const CropDetectResult *crop_detect_get_result(const VideoFilter *filter) {
    // The type is checked before the cast, because another node's private data has a different
    // layout. The returned result belongs to the node and is overwritten on each processed frame.
    if (!filter || filter->type != VideoFilterType_CropDetect || !filter->priv_data) return nullptr;
    return static_cast<const CropDetectData *>(filter->priv_data)->result;
}

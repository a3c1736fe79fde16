// The scale node: planning at creation, conversion per frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/filter_node.h"
#include "media/scale/scale_filter_internal.h"
#include "platform/core/aligned_alloc.h"
#include "platform/core/cpu.h"
#include "platform/core/dispatch.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Scales and converts video frames with one of three engines: the program's own kernels,
// libswscale or zimg. Creation tries them in that order through the plan functions, which record
// kernels and intermediate formats in ScaleFilterData and return false, with those fields reset,
// when they cannot serve the pair; zimg comes last and throws instead. Buffers and contexts are
// then allocated for the chosen plan. Processing follows it for each frame: optional kernel
// before, the engine, optional kernel after, then an opaque fill of a planar alpha the source
// lacks. The output frame is allocated once and overwritten by the next frame.
uint32_t div_up(uint32_t n, uint32_t d) { return uint32_t((uint64_t(n) + d - 1) / d); }

bool has_flag(PixFmt fmt, uint32_t flag) { return (get_pix_descriptor(fmt).flags & flag) != 0; }

// The test is on the numeric PixFmt values, so renumbering that enum changes what is accepted.
// Refused are 25, 26 and everything above 35.
bool source_fmt_supported(uint32_t fmt) { return fmt <= 24 || (fmt >= 27 && fmt <= 35); }

// Narrower than the source list: 18 to 21, 25, 26, 31 to 33 and everything above 34 are refused.
bool target_fmt_supported(uint32_t fmt) {
    return fmt <= 17 || fmt == 22 || fmt == 23 || fmt == 24 || (fmt >= 27 && fmt <= 30) || fmt == 34;
}

// ANDing these with the flags of two layouts tells whether they share a chroma subsampling.
constexpr uint32_t kChromaFlags = PixDesc_420 | PixDesc_422 | PixDesc_444;

// Clears what a plan may have written, so the next plan starts from nothing. The alpha operation,
// the mode and the alpha fill are not touched.
void reset_intermediate(ScaleFilterData *d) {
    d->mid_src_fmt = PixFmt_Undefined;
    d->mid_dst_fmt = PixFmt_Undefined;
    d->kernel_pre = nullptr;
    d->kernel_post = nullptr;
    d->plane_step_on = false;
    memset(d->plane_step, 0, sizeof(d->plane_step));
}

// A plane-by-plane copy of the frame (same layout on both sides).
void assign_plane_copy(ScaleFilterData *d, PixFmt fmt) {
    const ScaleFilterParams &p = d->params;
    memset(d->plane_step, 0, sizeof(d->plane_step));
    // copy_plane takes its width in bytes. Five pixels are rounded up to six here, which makes 12
    // bytes.
    if (fmt == PixFmt_UYVY) {
        // Whole pixel pairs: an odd last pixel still shares its pair's chroma.
        d->plane_step[0] = {copy_plane, 2 * (p.src_w + (p.src_w & 1)), p.src_h};
    } else if (fmt == PixFmt_V210) {
        // V210 packs 6 pixels into 16 bytes, and a partial group still takes a whole one: 1920
        // pixels are 320 groups, 5120 bytes, and 1921 pixels are 5136.
        d->plane_step[0] = {copy_plane, div_up(p.src_w, 6) * 16, p.src_h};
    } else {
        // Subsampled sizes round up, so a chroma plane halved from 1919 pixels is copied with 960
        // samples per row. Planes past nb_planes keep a zero step, which processing skips.
        const PixDescriptor desc = get_pix_descriptor(fmt);
        for (uint32_t i = 0; i < desc.nb_planes; ++i)
            d->plane_step[i] = {copy_plane, div_up(p.src_w, desc.sub_w[i]) * desc.bytes_per_pixel[i],
                                div_up(p.src_h, desc.sub_h[i])};
    }
    d->plane_step_on = true;
}

uint32_t family_of(uint32_t flags) { return flags & (PixDesc_Yuv | PixDesc_Grey | PixDesc_Rgb | PixDesc_Cmyk); }

// Depth conversions plane by plane between two planar layouts of one family; leaves the
// plane step off when the layouts need none or a depth pair has no kernel.
void assign_plane_conv(ScaleFilterData *d, PixFmt from, PixFmt to) {
    // With alpha dropped, the alpha planes are left out on both sides before the layouts are
    // compared.
    if (d->alpha_op == ScaleAlphaOp_Plain) {
        from = get_no_alpha_pix_fmt(from);
        to = get_no_alpha_pix_fmt(to);
    }
    if (from == to) return;
    const PixDescriptor fd = get_pix_descriptor(from);
    const PixDescriptor td = get_pix_descriptor(to);
    if (!(fd.flags & PixDesc_Planar) || !(td.flags & PixDesc_Planar)) return;
    const uint32_t family = family_of(fd.flags);
    if (family != family_of(td.flags)) return;
    // The plane kernels change depth but not size, so YUV layouts must agree on subsampling.
    if ((family & PixDesc_Yuv) && !(fd.flags & td.flags & kChromaFlags)) return;

    const ScaleFilterParams &p = d->params;
    // The smaller count leaves out an alpha plane that just one side has.
    const uint32_t planes = fd.nb_planes < td.nb_planes ? fd.nb_planes : td.nb_planes;
    const bool from_float = fd.flags & PixDesc_Float;
    const bool to_float = td.flags & PixDesc_Float;
    // Switched on before the loop and taken back below if a plane finds no kernel.
    d->plane_step_on = true;
    for (uint32_t i = 0; i < planes; ++i) {
        const int sbits = fd.bit_depth[i];
        const int dbits = td.bit_depth[i];
        PlaneKernel k = nullptr;
        // 32 bits means float, and only in float layouts.
        if ((sbits == 32) == from_float && (dbits == 32) == to_float) k = plane_conv_kernel_find(sbits, dbits);
        // Equal depths also arrive here, as the depth table has no entry for them. The switch only
        // chooses the log text; the outcome is the same for each case.
        if (!k) {
            switch (sbits) {
            case 8:
                zdebug("WARNING ASSIGN PLANE CONV : Plane 8 to %d bits unsupported (is float : %d)\n", dbits,
                       int(to_float));
                break;
            case 10:
                zdebug("WARNING ASSIGN PLANE CONV : Plane 10 LE to %d bits unsupported (is float : %d)\n", dbits,
                       int(to_float));
                break;
            case 12:
                zdebug("WARNING ASSIGN PLANE CONV : Plane 12 LE to %d bits unsupported (is float : %d)\n", dbits,
                       int(to_float));
                break;
            case 16:
                zdebug(
                    "WARNING ASSIGN PLANE CONV : Plane 16 LE to %d bits unsupported (is float : %d) "
                    "(Plane : %u)\n",
                    dbits, int(to_float), i);
                break;
            default:
                zdebug("WARNING : Plane 32f LE to %d bits unsupported (is float : %d) (Plane : %u)\n", dbits,
                       int(to_float), i);
                break;
            }
            // The layouts then differ only in their alpha plane: the next stage reads
            // the previous one's planes as they are.
            d->plane_step_on = false;
            // Steps already stored for earlier planes must go too, or the plan would be half
            // filled.
            memset(d->plane_step, 0, sizeof(d->plane_step));
            return;
        }
        // Unlike the plane copy, the width here is in samples. The source's subsampling serves
        // both sides, because the YUV layouts were checked to match.
        d->plane_step[i] = {plane_kernel_for_tier(k, d->use_avx2), div_up(p.src_w, fd.sub_w[i]),
                            div_up(p.src_h, fd.sub_h[i])};
    }
}

// Same size, one conversion kernel or a plane copy, or planar steps between kernels.
bool plan_same_size(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const PixFmt src = PixFmt(p.src_pix_fmt);
    const PixFmt dst = PixFmt(p.dst_pix_fmt);
    const ScaleAlphaOp op = d->alpha_op;
    const bool src_alpha = has_flag(src, PixDesc_Alpha);
    const bool dst_alpha = has_flag(dst, PixDesc_Alpha);

    // An alpha operation needs a kernel that carries it, even between equal layouts; a plane copy
    // would lose it.
    if (op == ScaleAlphaOp_Premultiply || op == ScaleAlphaOp_Unpremultiply) {
        d->kernel_pre = get_alpha_op_kernel(src, dst, op, d->use_avx2);
    } else {
        // When alpha is dropped, two layouts that differ in nothing but their alpha compare as
        // equal and end up as a copy of the colour planes.
        const PixFmt cmp_src = op == ScaleAlphaOp_Plain ? get_no_alpha_pix_fmt(src) : src;
        const PixFmt cmp_dst = op == ScaleAlphaOp_Plain ? get_no_alpha_pix_fmt(dst) : dst;
        if (cmp_src != cmp_dst) {
            d->kernel_pre = get_conv_kernel(src, dst, d->use_avx2);
        } else {
            // Padding never becomes alpha: a packed target whose alpha the source
            // lacks gets it from the kernel (opaque); planar targets get the fill.
            if (!src_alpha && dst_alpha && src != dst) d->kernel_pre = get_conv_kernel(src, dst, d->use_avx2);
            if (!d->kernel_pre) assign_plane_copy(d, cmp_src);
        }
    }
    // A single step is enough. The intermediate formats are still undefined here, which tells
    // plan_and_allocate that no frame is needed before the output.
    if (d->kernel_pre || d->plane_step_on) return true;

    const uint32_t sf = get_pix_descriptor(src).flags;
    const uint32_t df = get_pix_descriptor(dst).flags;
    const bool alpha_change = op == ScaleAlphaOp_Premultiply || op == ScaleAlphaOp_Unpremultiply;
    // No direct kernel exists, so the route goes through planar layouts: packed to planar, a depth
    // change per plane, then planar to packed. A side that is already planar needs no kernel of
    // its own.
    if ((sf & PixDesc_Rgb) && (df & PixDesc_Rgb)) {
        const bool keep = op != ScaleAlphaOp_Plain;
        d->mid_src_fmt = get_scale_planar_fmt(src, src_alpha && keep);
        d->mid_dst_fmt = get_scale_planar_fmt(dst, dst_alpha && keep);
        if (d->mid_src_fmt != src && (sf & PixDesc_Packed))
            d->kernel_pre = get_alpha_op_kernel(src, d->mid_src_fmt, op, d->use_avx2);
        if (d->mid_dst_fmt != dst && (df & PixDesc_Packed))
            d->kernel_post = get_conv_kernel(d->mid_dst_fmt, dst, d->use_avx2);
        const bool pre_missing = d->mid_src_fmt != src && (sf & PixDesc_Packed) && !d->kernel_pre;
        const bool post_missing = d->mid_dst_fmt != dst && (df & PixDesc_Packed) && !d->kernel_post;
        // Only the kernel before the planes can carry an alpha operation.
        const bool op_lost = alpha_change && !d->kernel_pre;
        // The reset matters because one of the two kernels may have been found, and a later plan
        // must not inherit it.
        if (pre_missing || post_missing || op_lost) {
            reset_intermediate(d);
            return false;
        }
        // This may leave the plane step off; the kernel after it then reads the planes of the
        // stage before directly.
        assign_plane_conv(d, d->mid_src_fmt, d->mid_dst_fmt);
        return true;
    }
    // The YUV route has the same three stages but no place for an alpha operation, and it requires
    // equal chroma subsampling.
    if ((sf & PixDesc_Yuv) && (df & PixDesc_Yuv) && (sf & df & kChromaFlags) && !alpha_change) {
        const bool keep = op == ScaleAlphaOp_KeepAlpha;
        d->mid_src_fmt = get_scale_planar_fmt(src, src_alpha && keep);
        // The target keeps its alpha plane even when the source has none; plan_fill_alpha arranges
        // for it to be filled.
        d->mid_dst_fmt = get_scale_planar_fmt(dst, dst_alpha);
        if (d->mid_src_fmt != src && (sf & PixDesc_Packed))
            d->kernel_pre = get_conv_kernel(src, d->mid_src_fmt, d->use_avx2);
        if (d->mid_dst_fmt != dst && (df & PixDesc_Packed))
            d->kernel_post = get_conv_kernel(d->mid_dst_fmt, dst, d->use_avx2);
        const bool pre_missing = d->mid_src_fmt != src && (sf & PixDesc_Packed) && !d->kernel_pre;
        const bool post_missing = d->mid_dst_fmt != dst && (df & PixDesc_Packed) && !d->kernel_post;
        if (pre_missing || post_missing) {
            reset_intermediate(d);
            return false;
        }
        assign_plane_conv(d, d->mid_src_fmt, d->mid_dst_fmt);
        return true;
    }
    reset_intermediate(d);
    return false;
}

bool plan_half_size(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const PixFmt src = PixFmt(p.src_pix_fmt);
    const PixFmt dst = PixFmt(p.dst_pix_fmt);
    reset_intermediate(d);
    RowKernel k = nullptr;
    // No half-size kernel here carries an alpha operation, so premultiplying and unpremultiplying
    // go to a later plan.
    if (d->alpha_op == ScaleAlphaOp_Plain || d->alpha_op == ScaleAlphaOp_KeepAlpha) {
        // One kernel serves these pairs, where the fourth sample keeps its role or ends up as
        // padding. RGBX to RGBA has a kernel of its own, since padding must not become alpha.
        if ((src == PixFmt_RGBX8 && dst == PixFmt_RGBX8) ||
            (src == PixFmt_RGBA8 && (dst == PixFmt_RGBA8 || dst == PixFmt_RGBX8)))
            k = halfsize_rgba8_to_rgba8_c;
        else if (src == PixFmt_RGBX8 && dst == PixFmt_RGBA8)
            k = halfsize_rgbx8_to_rgba8_c;
    }
    // Not an error: the mode stays undecided and the next engine is tried.
    if (!k) {
        zdebug("Can't find half dim bilinear optim path : %s -> %s (Alpha %s -> %s)\n", get_pix_fmt_name(src),
               get_pix_fmt_name(dst), get_scale_alpha_mode_name(p.src_alpha_mode),
               get_scale_alpha_mode_name(p.dst_alpha_mode));
        return false;
    }
    // Like the other kernels before the engine, this one is called with the source size and not
    // the halved size.
    d->kernel_pre = row_kernel_for_tier(k, d->use_avx2);
    return true;
}

bool plan_swscale(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const PixFmt src = PixFmt(p.src_pix_fmt);
    const PixFmt dst = PixFmt(p.dst_pix_fmt);
    reset_intermediate(d);
    if (has_flag(src, PixDesc_Float) && has_flag(dst, PixDesc_Float)) return false;

    // The layouts libswscale will be given; where they differ from the real ones, a kernel on that
    // side bridges the gap.
    d->mid_src_fmt = get_ff_compatible_pix_fmt(src);
    d->mid_dst_fmt = get_ff_compatible_pix_fmt(dst);
    if (d->mid_src_fmt == PixFmt_Undefined || d->mid_dst_fmt == PixFmt_Undefined) {
        reset_intermediate(d);
        return false;
    }
    const ScaleAlphaOp op = d->alpha_op;
    bool pre_carries = false;
    bool post_carries = false;
    // The alpha operation is placed on a side that is not YUV: before scaling for a source that is
    // not YUV, after scaling for a YUV source with an RGB target. From YUV to YUV neither side
    // will do, and the plan gives up.
    if (op == ScaleAlphaOp_Premultiply || op == ScaleAlphaOp_Unpremultiply) {
        if (!has_flag(src, PixDesc_Yuv)) {
            pre_carries = true;
        } else if (has_flag(dst, PixDesc_Rgb)) {
            post_carries = true;
        } else if (has_flag(dst, PixDesc_Yuv)) {
            reset_intermediate(d);
            return false;
        } else {
            pre_carries = true;
        }
    }
    bool missing = false;
    // When the operation is carried here, a kernel is needed even if libswscale takes the source
    // layout as it is.
    if (pre_carries || d->mid_src_fmt != src) {
        d->kernel_pre = pre_carries ? get_alpha_op_kernel(src, d->mid_src_fmt, op, d->use_avx2)
                                    : get_conv_kernel(src, d->mid_src_fmt, d->use_avx2);
        missing |= !d->kernel_pre;
    }
    if (post_carries || d->mid_dst_fmt != dst) {
        d->kernel_post = post_carries ? get_alpha_op_kernel(d->mid_dst_fmt, dst, op, d->use_avx2)
                                      : get_conv_kernel(d->mid_dst_fmt, dst, d->use_avx2);
        missing |= !d->kernel_post;
    }
    // Checked after both sides, so a kernel found for one is dropped again when the other is
    // missing.
    if (missing) {
        reset_intermediate(d);
        return false;
    }
    return true;
}

void plan_zimg(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const PixFmt src = PixFmt(p.src_pix_fmt);
    const PixFmt dst = PixFmt(p.dst_pix_fmt);
    reset_intermediate(d);
    // zimg flattens a straight source over black when the target has no alpha: with
    // alpha dropped (plain) it must not see the source's alpha at all. A target with
    // alpha always keeps it (zimg makes it opaque when the source has none).
    const bool src_keep = has_flag(src, PixDesc_Alpha) && d->alpha_op != ScaleAlphaOp_Plain;
    // Unlike the libswscale plan, no kernel here carries the alpha operation: the alpha modes are
    // handed to zimg with the image formats in setup_zimg.
    d->mid_src_fmt = get_scale_planar_fmt(src, src_keep);
    d->mid_dst_fmt = get_scale_planar_fmt(dst, true);
    bool missing = false;
    // A planar layout and its no-alpha form share their first planes: no kernel needed.
    if (d->mid_src_fmt != src && has_flag(src, PixDesc_Packed)) {
        d->kernel_pre = get_conv_kernel(src, d->mid_src_fmt, d->use_avx2);
        missing |= !d->kernel_pre;
    }
    // Unlike the source side, a planar target that differs also needs a kernel, as the output must
    // end up in its own layout.
    if (d->mid_dst_fmt != dst) {
        d->kernel_post = get_conv_kernel(d->mid_dst_fmt, dst, d->use_avx2);
        missing |= !d->kernel_post;
    }
    // This is the last plan, so a missing kernel ends the creation of the filter with an error.
    if (missing) {
        zdebug("Can't find scaling path : %s -> %s (Alpha %s -> %s)\n", get_pix_fmt_name(src), get_pix_fmt_name(dst),
               get_scale_alpha_mode_name(p.src_alpha_mode), get_scale_alpha_mode_name(p.dst_alpha_mode));
        throw_process_error("Can't find scaling path");
    }
}

void plan_fill_alpha(ScaleFilterData *d) {
    const PixFmt src = PixFmt(d->params.src_pix_fmt);
    const PixFmt dst = PixFmt(d->params.dst_pix_fmt);
    const PixDescriptor dd = get_pix_descriptor(dst);
    // A packed target gets its opaque alpha from the kernel that writes its pixels, so the
    // separate fill is for planar targets alone, and only when the source has no alpha to carry.
    if (has_flag(src, PixDesc_Alpha) || !(dd.flags & PixDesc_Planar) || !(dd.flags & PixDesc_Alpha)) return;
    const bool is_float = dd.flags & PixDesc_Float;
    // Plane 3 is the alpha plane, and its depth decides the value meaning opaque: 1023 at 10 bits,
    // 4095 at 12 bits, 1.0 in float.
    switch (dd.bit_depth[3]) {
    case 8: d->fill_alpha = fill_alpha_plane_max; break;
    case 10: d->fill_alpha = fill_alpha_plane_10bit; break;
    case 12: d->fill_alpha = fill_alpha_plane_12bit; break;
    case 16: d->fill_alpha = fill_alpha_plane_16bit; break;
    case 32:
        if (is_float) {
            d->fill_alpha = fill_alpha_plane_32f;
            break;
        }
        // 32 bits without the float flag has no fill and joins the unsupported depths.
        [[fallthrough]];
    default: throw_process_error("Fill alpha unsupported bitdepth");
    }
    d->fill_alpha_on = true;
}

// Matrix 1 is taken as SMPTE 170M; any other value is treated as BT.709.
int sws_matrix(uint32_t matrix) { return matrix == 1 ? SWS_CS_SMPTE170M : SWS_CS_ITU709; }

SwsContext *make_swscale(const ScaleFilterData *d, uint32_t src_w, uint32_t src_h, uint32_t dst_w, uint32_t dst_h) {
    const ScaleFilterParams &p = d->params;
    int flags;
    switch (p.quality) {
    case 1: flags = SWS_BILINEAR; break;
    case 2: flags = SWS_BICUBIC; break;
    case 3: flags = SWS_LANCZOS; break;
    // Quality 0 and unknown values both fall back to point sampling here, whereas setup_zimg
    // throws for an unknown value.
    default: flags = SWS_POINT; break;
    }
    // Asks libswscale for full horizontal chroma interpolation when it writes RGB.
    flags |= SWS_FULL_CHR_H_INT;
    // Without exact rounding libswscale takes shortcuts for 8-bit YUV (4:2:0 to RGB above
    // all): levels one or two low and the chroma of the nearest row.
    if (has_flag(PixFmt(p.src_pix_fmt), PixDesc_Yuv)) flags |= SWS_ACCURATE_RND | SWS_BITEXACT;
    // With a null context to reuse, this call creates a new one, so each caller owns what it gets
    // and must free it.
    SwsContext *sws = sws_getCachedContext(
        nullptr, int(src_w), int(src_h), AVPixelFormat(get_ff_pix_fmt(d->mid_src_fmt)), int(dst_w), int(dst_h),
        AVPixelFormat(get_ff_pix_fmt(d->mid_dst_fmt)), flags, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    int *inv_table = nullptr;
    int *table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    // Read first so that brightness, contrast and saturation can be handed back unchanged; only
    // the matrices and ranges are replaced below.
    sws_getColorspaceDetails(sws, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
    // 1 means full range. A layout that is not YUV counts as full range whatever the parameter
    // says.
    src_range = (p.src_range == 1 || !has_flag(PixFmt(p.src_pix_fmt), PixDesc_Yuv)) ? 1 : 0;
    dst_range = (p.dst_range == 1 || !has_flag(PixFmt(p.dst_pix_fmt), PixDesc_Yuv)) ? 1 : 0;
    sws_setColorspaceDetails(sws, sws_getCoefficients(sws_matrix(p.src_matrix)), src_range,
                             sws_getCoefficients(sws_matrix(p.dst_matrix)), dst_range, brightness, contrast,
                             saturation);
    return sws;
}

// Whether a layout keeps one chroma row per row (no vertical subsampling, no palette).
bool full_chroma_rows(PixFmt fmt) {
    // FFmpeg returns null for a format it does not know, which counts as no here and keeps the
    // frame in one call.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(get_ff_pix_fmt(fmt)));
    return desc && desc->log2_chroma_h == 0 && !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
}

// Free callback for the placeholder buffer: its single byte is static, so there is nothing to
// release.
void keep_buffer(void *, uint8_t *) {}

// A frame of libswscale's frame interface: its size and format; the planes are set per call.
// The interface takes references to a frame's buffers (it would copy a frame without one):
// the reference is to an empty buffer, the planes stay ours.
bool init_band_frame(AVFrame *f, uint32_t w, uint32_t h, PixFmt fmt, AVBufferRef *buffer) {
    f->width = int(w);
    f->height = int(h);
    f->format = get_ff_pix_fmt(fmt);
    // Each frame holds a reference of its own, so freeing one band's frame does not take the
    // buffer from the others.
    f->buf[0] = av_buffer_ref(buffer);
    return f->buf[0] != nullptr;
}

// Bands of the output rows for our own conversion: as libswscale's below, at most one per
// processor.
uint32_t exact_band_count(uint32_t rows) { return std::min({cpu_count_available(), kScaleMaxBands, rows / 32}); }

// Our own conversion of 8-bit 4:2:0 to 8-bit RGBA or RGBX at the same size and bilinear
// quality, when it gives this libswscale's bytes on two small random pictures (odd and even
// sizes): the conversion libswscale would make, without its per-pixel costs.
bool setup_exact(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const bool rgb8 = d->mid_dst_fmt == PixFmt_RGBA8 || d->mid_dst_fmt == PixFmt_RGBX8;
    // The check for equal sizes is needed because this conversion does not resample; the other
    // conditions restrict it to the one case it replaces.
    if (d->mid_src_fmt != PixFmt_YUV420 || !rgb8 || p.quality != 1 || p.src_w != p.dst_w || p.src_h != p.dst_h)
        return false;
    static constexpr uint32_t kCheckSizes[2][2] = {{37, 21}, {64, 18}};
    // Filled in by the checks below and used again for the real plan; it does not depend on the
    // test size, as the matrices and ranges come from the same parameters.
    Yuv420RgbColour colour{};
    for (const auto &size : kCheckSizes) {
        SwsContext *c = make_swscale(d, size[0], size[1], size[0], size[1]);
        Yuv420RgbPlan check;
        // The order of the tests matters: the context must exist before its colours are read, and
        // the colours must be known before the test plan is built and compared.
        const bool same = c && yuv420_rgb_colour_of(c, &colour) && yuv420_rgb_plan(&check, size[0], size[1], colour) &&
                          yuv420_rgb_agrees(c, check, d->use_avx2, size[0]);
        sws_freeContext(c);
        if (!same) {
            zdebug("Scale : own 4:2:0 conversion differs from libswscale at %ux%u, libswscale used\n", size[0],
                   size[1]);
            return false;
        }
    }
    // The test plans were for small pictures; this one is for the real size.
    auto *plan = new Yuv420RgbPlan;
    if (!yuv420_rgb_plan(plan, p.src_w, p.src_h, colour)) {
        delete plan;
        return false;
    }
    // Fewer than 64 rows cannot give two bands of 32, so the frame is then converted in one piece
    // with one scratch area.
    const uint32_t n = exact_band_count(p.dst_h);
    const uint32_t bands = n >= 2 ? n : 1;
    // Rounded up to a multiple of 64, 1000 becoming 1024, so each band's part of the shared block
    // starts at a multiple of 64 from its beginning.
    d->exact_scratch_size = (yuv420_rgb_scratch_size(*plan) + 63) & ~size_t(63);
    d->exact_scratch = zalloc_aligned(d->exact_scratch_size * bands);
    if (!d->exact_scratch) {
        // d->exact is still null at this point, so returning false leads setup_swscale on to
        // libswscale.
        delete plan;
        return false;
    }
    // From here on the filter owns the plan, and scale_filter_destroy deletes it.
    d->exact = plan;
    if (n >= 2) {
        // Steps are rounded down to 8 rows and the last band takes the rest: 1080 rows in 8 bands
        // give 135, rounded to 128, and a last band of 1080 - 896 = 184 rows.
        const uint32_t step = (p.dst_h / n) & ~7u;
        for (uint32_t i = 0; i < n; ++i) {
            d->band_first[i] = i * step;
            d->band_rows[i] = i + 1 < n ? step : p.dst_h - i * step;
        }
        d->nb_bands = n;
    }
    return true;
}

// Bands of 32 rows and more, every one but the last a multiple of 8 rows (and of the output
// alignment libswscale asks for), each with a whole-frame context of its own, made side by
// side (each takes about a millisecond to set up); the whole-frame context alone when the
// frame is not cut into bands. Each band's context picks the converter of the whole frame.
// A target with vertically subsampled chroma stays in one call: libswscale 6 writes the
// luma rows of such a band at the chroma rows' offset.
void setup_swscale(ScaleFilterData *d) {
    if (setup_exact(d)) return;
    const ScaleFilterParams &p = d->params;
    constexpr uint32_t kMinRows = 32;
    const uint32_t cores = cpu_count_available();
    const uint32_t n = std::min({cores, kScaleMaxBands, p.dst_h / kMinRows});
    if (n >= 2 && full_chroma_rows(d->mid_dst_fmt)) {
        const uint32_t step = (p.dst_h / n) & ~7u;
        // Starts as nulls so that the cleanup below can free the slots whether or not their
        // context was made.
        SwsContext *made[kScaleMaxBands] = {};
        // Each call writes only its own slot, so the parallel calls need no lock.
        dispatch_apply(n, [&](size_t i) { made[i] = make_swscale(d, p.src_w, p.src_h, p.dst_w, p.dst_h); });
        bool ok = std::all_of(made, made + n, [](const SwsContext *c) { return c != nullptr; });
        // Asked of the first context alone, as the others are made with the same settings, and
        // only once it is known that none is null.
        const uint32_t align = ok ? sws_receive_slice_alignment(made[0]) : 1;
        // The band step and the frame height must both be multiples of what libswscale asks for;
        // otherwise the frame is not cut.
        ok = ok && align != 0 && step % align == 0 && p.dst_h % align == 0;
        // The byte behind the placeholder buffer; it is static because the references to it
        // outlive this function.
        static uint8_t empty;
        if (ok) d->band_buffer = av_buffer_create(&empty, 1, keep_buffer, nullptr, AV_BUFFER_FLAG_READONLY);
        ok = ok && d->band_buffer;
        for (uint32_t i = 0; ok && i < n; ++i) {
            d->band_src[i] = av_frame_alloc();
            d->band_dst[i] = av_frame_alloc();
            ok = d->band_src[i] && d->band_dst[i];
            if (!ok) break;
            ok = init_band_frame(d->band_src[i], p.src_w, p.src_h, d->mid_src_fmt, d->band_buffer) &&
                 init_band_frame(d->band_dst[i], p.dst_w, p.dst_h, d->mid_dst_fmt, d->band_buffer);
            d->band_first[i] = i * step;
            d->band_rows[i] = i + 1 < n ? step : p.dst_h - i * step;
        }
        if (ok) {
            // The contexts pass to the filter only after every part has succeeded; until then this
            // function has to free them itself.
            std::copy(made, made + n, d->bands);
            d->nb_bands = n;
            return;
        }
        // Undoes a partial setup. The FFmpeg free calls accept null and the frame calls also clear
        // the pointer, so the later destroy finds nothing left to free twice.
        for (uint32_t i = 0; i < n; ++i) {
            sws_freeContext(made[i]);
            av_frame_free(&d->band_src[i]);
            av_frame_free(&d->band_dst[i]);
        }
        av_buffer_unref(&d->band_buffer);  // the whole frame in one call
    }
    d->sws = make_swscale(d, p.src_w, p.src_h, p.dst_w, p.dst_h);  // reported at processing when missing
}

void run_swscale(const ScaleFilterData *d, uint8_t *const src[4], const int src_ls[4], uint8_t *const dst[4],
                 const int dst_ls[4]) {
    if (d->exact) {
        // The source is 4:2:0 with Y, U and V planes, so three strides are enough; the target is
        // one packed plane.
        const int64_t src_stride[3] = {src_ls[0], src_ls[1], src_ls[2]};
        // Each band works in its own part of the scratch block, at b times the size of one part,
        // so bands running side by side do not write over each other.
        const auto band = [&](size_t b, uint32_t first, uint32_t rows) {
            yuv420_rgb_convert(*d->exact, d->use_avx2, src, src_stride, dst[0], dst_ls[0], first, rows,
                               static_cast<uint8_t *>(d->exact_scratch) + b * d->exact_scratch_size);
        };
        if (d->nb_bands < 2)
            band(0, 0, d->params.dst_h);
        else
            dispatch_apply(d->nb_bands, [&](size_t b) { band(b, d->band_first[b], d->band_rows[b]); });
        return;
    }
    // Fewer than two bands means the single whole-frame context, which takes all source rows in
    // one call.
    if (d->nb_bands < 2) {
        sws_scale(d->sws, src, src_ls, 0, int(d->params.src_h), dst, dst_ls);
        return;
    }
    // Bands run in parallel, which works because each has its own context and its own pair of
    // frames; only the pixel planes are shared, and each band asks for different output rows.
    dispatch_apply(d->nb_bands, [&](size_t b) {
        AVFrame *in = d->band_src[b];
        AVFrame *out = d->band_dst[b];
        for (int i = 0; i < 4; ++i) {
            // The frames were given size and format at setup; the planes belong to the current
            // input and output, so they are set anew on each call.
            in->data[i] = src[i];
            in->linesize[i] = src_ls[i];
            out->data[i] = dst[i];
            out->linesize[i] = dst_ls[i];
        }
        SwsContext *c = d->bands[b];
        int ret = sws_frame_start(c, out, in);
        // Each band is given the whole source and then asks for its own output rows, so filtering
        // at a band's edge can still use the source rows beyond it.
        if (ret >= 0) ret = sws_send_slice(c, 0, d->params.src_h);
        if (ret >= 0) ret = sws_receive_slice(c, d->band_first[b], d->band_rows[b]);
        // Runs after a failure as well, so the context lets go of its frame references before the
        // error is raised.
        sws_frame_end(c);
        if (ret < 0) {
            zdebug("Scale band %zu : libswscale error %d\n", b, ret);
            throw_process_error("Scale processing error");
        }
    });
}

void setup_zimg(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const bool interlaced = p.interlaced != 0;
    zimg_image_format src_format;
    zimg_image_format dst_format;
    zimg_image_format_default(&src_format, ZIMG_API_VERSION);
    zimg_image_format_default(&dst_format, ZIMG_API_VERSION);
    src_format.width = p.src_w;
    // An interlaced frame is scaled as two separate fields of half the height; for an odd height
    // the division drops a row, 1081 giving 540.
    src_format.height = interlaced ? p.src_h / 2 : p.src_h;
    dst_format.width = p.dst_w;
    dst_format.height = interlaced ? p.dst_h / 2 : p.dst_h;
    fill_zimg_image_format(&src_format, d->mid_src_fmt, p.src_alpha_mode, p.src_range, p.src_chroma_loc, p.src_matrix);
    fill_zimg_image_format(&dst_format, d->mid_dst_fmt, p.dst_alpha_mode, p.dst_range, p.dst_chroma_loc, p.dst_matrix);
    // Kept for run_zimg, which loops over these counts for each frame.
    d->zimg_src_planes = get_pix_descriptor(d->mid_src_fmt).nb_planes;
    d->zimg_dst_planes = get_pix_descriptor(d->mid_dst_fmt).nb_planes;

    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    switch (p.quality) {
    case 0: params.resample_filter = ZIMG_RESIZE_POINT; break;
    case 1: params.resample_filter = ZIMG_RESIZE_BILINEAR; break;
    case 2: params.resample_filter = ZIMG_RESIZE_BICUBIC; break;
    case 3: params.resample_filter = ZIMG_RESIZE_LANCZOS; break;
    default: throw_process_error("Scale filter : scale quality unknown");
    }
    params.resample_filter_uv = params.resample_filter;
    // No dithering, and ZIMG_CPU_NONE restricts zimg to its plain code without processor-specific
    // versions.
    params.dither_type = ZIMG_DITHER_NONE;
    params.cpu_type = ZIMG_CPU_NONE;

    const int graphs = interlaced ? 2 : 1;
    for (int g = 0; g < graphs; ++g) {
        if (interlaced) {
            // With interlaced at 1, graph 0 has top parity and graph 1 bottom; another nonzero
            // value swaps the two. run_zimg uses graph 0 for the rows starting at row 0 and graph
            // 1 for those starting at row 1.
            const bool top = (p.interlaced == 1) == (g == 0);
            src_format.field_parity = dst_format.field_parity = top ? ZIMG_FIELD_TOP : ZIMG_FIELD_BOTTOM;
        }
        ScaleZimgGraph &zg = d->zimg[g];
        zg.graph = zimg_filter_graph_build(&src_format, &dst_format, &params);
        if (!zg.graph) {
            char msg[1024];
            const int code = zimg_get_last_error(msg, sizeof(msg));
            zdebug("ZIMG error : %d ; %s\n", code, msg);
            throw_process_error(g ? "Scale filter : Can't build graph interlace" : "Scale filter : Can't build graph");
        }
        const zimg_error_code_e err = zimg_filter_graph_get_tmp_size(zg.graph, &zg.tmp_size);
        if (err != ZIMG_ERROR_SUCCESS) {
            zdebug("Error val : %d\n", int(err));
            throw_process_error(g ? "Scale filter : can't get tmp data graph interlace"
                                  : "Scale filter : can't get tmp data graph");
        }
        // A graph may need no working memory; asking for at least 64 bytes lets a null result mean
        // failure and nothing else.
        zg.tmp = zalloc_aligned(zg.tmp_size ? zg.tmp_size : 64);
        if (!zg.tmp)
            throw_process_error(g ? "Scale filter : can't allocate tmp data graph interlace"
                                  : "Scale filter : can't allocate tmp data graph");
    }
}

void scale_filter_destroy(VideoFilter *filter) {
    filter_node_destroy<ScaleFilterData>(filter, [](ScaleFilterData *d) {
        // The two intermediate frames are members of the data, so only their planes are freed; the
        // output frame is a separate object and is destroyed whole.
        video_frame_free_planes(&d->frame_pre);
        video_frame_free_planes(&d->frame_mid);
        video_frame_destroy(&d->output);
        for (ScaleZimgGraph &zg : d->zimg) {
            if (zg.graph) zimg_filter_graph_free(zg.graph);
            zfree_aligned(zg.tmp);
        }
        if (d->sws) sws_freeContext(d->sws);
        delete d->exact;
        zfree_aligned(d->exact_scratch);
        // With the own 4:2:0 conversion the bands carry row ranges but were given no contexts or
        // frames, which these FFmpeg calls accept as null.
        for (uint32_t i = 0; i < d->nb_bands; ++i) {
            sws_freeContext(d->bands[i]);
            av_frame_free(&d->band_src[i]);
            av_frame_free(&d->band_dst[i]);
        }
        av_buffer_unref(&d->band_buffer);
    });
}

// Planes and line sizes of one stage's frame, as the kernels take them.
struct Planes {
    uint8_t *data[4];
    int64_t linesize[4];
};

// Copies pointers and strides, not pixels: the result owns nothing and is valid only as long as
// the frame's planes are.
Planes planes_of(const VideoFrame *f) {
    Planes pl{};
    for (int i = 0; i < 4; ++i) {
        pl.data[i] = f->data[i];
        pl.linesize[i] = f->linesize[i];
    }
    return pl;
}

bool is_gbr(PixFmt fmt) {
    switch (get_ff_pix_fmt(fmt)) {
    case AV_PIX_FMT_GBRP:
    case AV_PIX_FMT_GBRP10LE:
    case AV_PIX_FMT_GBRP12LE:
    case AV_PIX_FMT_GBRP16LE:
    case AV_PIX_FMT_GBRAP:
    case AV_PIX_FMT_GBRAP16LE: return true;
    default: return false;
    }
}

void ff_planes(const Planes &pl, PixFmt fmt, uint8_t *data[4], int linesize[4]) {
    // The program keeps R, G, B, A while FFmpeg's GBR formats want G, B, R, A: slot 0 takes plane
    // 1 (G), slot 1 plane 2 (B) and slot 2 plane 0 (R).
    static const int kGbrOrder[4] = {1, 2, 0, 3};
    const bool gbr = is_gbr(fmt);
    for (int i = 0; i < 4; ++i) {
        const int j = gbr ? kGbrOrder[i] : i;
        data[i] = pl.data[j];
        // FFmpeg takes int strides; plan_and_allocate avoids libswscale for widths whose rows
        // would not fit.
        linesize[i] = int(pl.linesize[j]);
    }
}

// Rows an interlaced zimg run leaves unwritten in an odd-height target repeat the row
// above, so no line of the frame stays uninitialised.
void repeat_missing_field_rows(const ScaleFilterData *d, const Planes &out) {
    const ScaleFilterParams &p = d->params;
    const PixDescriptor desc = get_pix_descriptor(d->mid_dst_fmt);
    // Must match the field height given to zimg in setup_zimg. For 1081 rows a field has 540, so
    // 1080 luma rows are written and row 1080 is copied from row 1079.
    const uint32_t field_h = p.dst_h / 2;
    for (uint32_t i = 0; i < d->zimg_dst_planes; ++i) {
        const uint32_t rows = div_up(p.dst_h, desc.sub_h[i]);
        const uint32_t written = 2 * (field_h / desc.sub_h[i]);
        const size_t bytes = size_t(div_up(p.dst_w, desc.sub_w[i])) * desc.bytes_per_pixel[i];
        // The r > 0 test covers a target so low that no row was written: row 0 has no row above it
        // to repeat.
        for (uint32_t r = written; r < rows && r > 0; ++r)
            memcpy(out.data[i] + int64_t(r) * out.linesize[i], out.data[i] + int64_t(r - 1) * out.linesize[i], bytes);
    }
}

void run_zimg(ScaleFilterData *d, const Planes &in, const Planes &out) {
    const ScaleFilterParams &p = d->params;
    zimg_image_buffer_const src_buf;
    zimg_image_buffer dst_buf;
    memset(&src_buf, 0, sizeof(src_buf));
    memset(&dst_buf, 0, sizeof(dst_buf));
    src_buf.version = ZIMG_API_VERSION;
    dst_buf.version = ZIMG_API_VERSION;
    const bool interlaced = p.interlaced != 0;
    // Doubling the stride steps over the rows of the other field, so each graph sees one field as
    // a picture of its own.
    const int64_t factor = interlaced ? 2 : 1;
    for (uint32_t i = 0; i < d->zimg_src_planes; ++i) {
        if (!in.data[i]) {
            zdebug("WARNING : Null src plane : %u\n", i);
            throw_process_error("Invalid plane src scaling");
        }
        src_buf.plane[i].data = in.data[i];
        src_buf.plane[i].stride = ptrdiff_t(in.linesize[i] * factor);
        // ZIMG_BUFFER_MAX says that the buffer holds the whole plane and is not a ring of a few
        // rows.
        src_buf.plane[i].mask = ZIMG_BUFFER_MAX;
    }
    for (uint32_t i = 0; i < d->zimg_dst_planes; ++i) {
        if (!out.data[i]) {
            zdebug("WARNING : Null dst plane : %u\n", i);
            throw_process_error("Invalid plane dst scaling");
        }
        dst_buf.plane[i].data = out.data[i];
        dst_buf.plane[i].stride = ptrdiff_t(out.linesize[i] * factor);
        dst_buf.plane[i].mask = ZIMG_BUFFER_MAX;
    }
    int err = zimg_filter_graph_process(d->zimg[0].graph, &src_buf, &dst_buf, d->zimg[0].tmp, nullptr, nullptr, nullptr,
                                        nullptr);
    if (err) {
        zdebug("Error val : %d\n", err);
        throw_process_error("Scale processing error");
    }
    if (!interlaced) return;
    // The second field starts one row down. Only the data pointers move; the doubled strides and
    // the masks from above still apply.
    for (uint32_t i = 0; i < d->zimg_src_planes; ++i) src_buf.plane[i].data = in.data[i] + in.linesize[i];
    for (uint32_t i = 0; i < d->zimg_dst_planes; ++i) dst_buf.plane[i].data = out.data[i] + out.linesize[i];
    err = zimg_filter_graph_process(d->zimg[1].graph, &src_buf, &dst_buf, d->zimg[1].tmp, nullptr, nullptr, nullptr,
                                    nullptr);
    if (err) {
        zdebug("Error val : %d\n", err);
        throw_process_error("Scale interlace processing error");
    }
    // Must come after both fields, because the row being repeated may belong to the second one.
    repeat_missing_field_rows(d, out);
}

void scale_filter_process(VideoFilter *filter) {
    auto *d = filter_node_data<ScaleFilterData>(filter);
    const VideoFrame *input = filter_node_input(filter);
    const ScaleFilterParams &p = d->params;
    VideoFrame *output = d->output;
    output->frame_index = input->frame_index;

    // The kernels, contexts and buffers were fixed for one source size at creation, so a frame of
    // another size is refused before it is touched.
    if (input->width != p.src_w || input->height != p.src_h) {
        zdebug(
            "ERROR input frame doesn't match expected resolution (found : %u x%u), expected : "
            "(%ux%u)\n",
            input->width, input->height, p.src_w, p.src_h);
        throw_process_error("Invalid input scaling resolution");
    }
    if (input->pix_fmt != p.src_pix_fmt) {
        // Reading another layout's planes as ours could run past them.
        zdebug("ERROR input frame scale pix fmt (%s) not in expected fmt : %s\n", get_pix_fmt_name(input->pix_fmt),
               get_pix_fmt_name(PixFmt(p.src_pix_fmt)));
        throw_process_error("Invalid input scaling pix fmt");
    }
    const uint32_t in_planes = get_pix_descriptor(PixFmt(p.src_pix_fmt)).nb_planes;
    for (uint32_t i = 0; i < in_planes; ++i) {
        if (!input->data[i]) {
            zdebug("WARNING : Null src plane : %u\n", i);
            throw_process_error("Invalid plane src scaling");
        }
    }

    const Planes out = planes_of(output);
    // cur follows the picture through the stages: it begins as the input and is replaced by the
    // result of each stage that ran.
    Planes cur = planes_of(input);
    switch (d->mode) {
    case ScaleMode_OwnKernels: {
        if (d->kernel_pre) {
            // The last stage writes straight into the output; an intermediate frame is used only
            // when another stage follows.
            const Planes t = (d->kernel_post || d->plane_step_on) ? planes_of(&d->frame_pre) : out;
            d->kernel_pre(t.data, cur.data, t.linesize, cur.linesize, p.src_w, p.src_h);
            cur = t;
        }
        if (d->plane_step_on) {
            const Planes t = d->kernel_post ? planes_of(&d->frame_mid) : out;
            for (int i = 0; i < 4; ++i) {
                const ScalePlaneStep &s = d->plane_step[i];
                // A zero size marks a plane without a step, such as a dropped alpha plane.
                if (s.width == 0 || s.height == 0) continue;
                s.kernel(t.data[i], cur.data[i], t.linesize[i], cur.linesize[i], s.width, s.height);
            }
            cur = t;
        }
        // When this kernel is absent, an earlier stage has already written the output.
        if (d->kernel_post) d->kernel_post(out.data, cur.data, out.linesize, cur.linesize, p.dst_w, p.dst_h);
        break;
    }
    case ScaleMode_Swscale: {
        // A context that could not be made at creation is reported here, when the first frame
        // arrives.
        if (!d->sws && !d->exact && d->nb_bands < 2) throw_process_error("Invalid scaling ctx");
        if (d->kernel_pre) {
            const Planes t = planes_of(&d->frame_pre);
            d->kernel_pre(t.data, cur.data, t.linesize, cur.linesize, p.src_w, p.src_h);
            cur = t;
        }
        // libswscale writes to the output directly unless a kernel has still to convert its
        // result.
        const Planes t = d->kernel_post ? planes_of(&d->frame_mid) : out;
        uint8_t *src_data[4];
        uint8_t *dst_data[4];
        int src_ls[4];
        int dst_ls[4];
        // The planes are reordered here just for the call; the kernels before and after keep the
        // program's own order.
        ff_planes(cur, d->mid_src_fmt, src_data, src_ls);
        ff_planes(t, d->mid_dst_fmt, dst_data, dst_ls);
        run_swscale(d, src_data, src_ls, dst_data, dst_ls);
        if (d->kernel_post) d->kernel_post(out.data, t.data, out.linesize, t.linesize, p.dst_w, p.dst_h);
        break;
    }
    case ScaleMode_Zimg: {
        if (d->kernel_pre) {
            const Planes t = planes_of(&d->frame_pre);
            d->kernel_pre(t.data, cur.data, t.linesize, cur.linesize, p.src_w, p.src_h);
            cur = t;
        }
        const Planes t = d->kernel_post ? planes_of(&d->frame_mid) : out;
        // zimg takes the program's plane order as it is, so no reordering happens here.
        run_zimg(d, cur, t);
        if (d->kernel_post) d->kernel_post(out.data, t.data, out.linesize, t.linesize, p.dst_w, p.dst_h);
        break;
    }
    default: throw_process_error("Invalid intern data");
    }

    // Runs after the engine, so whatever an earlier stage may have put into the alpha plane is
    // overwritten.
    if (d->fill_alpha_on) {
        if (output->nb_planes < 4 || !output->data[3]) {
            zdebug("WARNING can't find alpha plane out\n");
            throw_process_error("Invalid dst alpha plane fill");
        }
        // Bytes for the 8-bit fill, samples for the others: dst_w either way.
        d->fill_alpha(output->data[3], output->linesize[3], p.dst_w, p.dst_h);
    }
}

bool width_fits_int(PixFmt fmt, uint32_t width) {
    const PixDescriptor desc = get_pix_descriptor(fmt);
    for (uint32_t i = 0; i < desc.nb_planes; ++i) {
        // Rounds the row up to 64 bytes in 64-bit arithmetic, so the test itself cannot wrap. At 4
        // bytes per pixel a width of 536870912 makes 2147483648 bytes and is refused. Chroma
        // planes are measured at full width, which errs on the strict side.
        const uint64_t line = (uint64_t(desc.bytes_per_pixel[i]) * width + 63) & ~uint64_t(63);
        if (line > 2147483646u) return false;
    }
    return true;
}

void plan_and_allocate(ScaleFilterData *d) {
    const ScaleFilterParams &p = d->params;
    const PixFmt src = PixFmt(p.src_pix_fmt);
    const PixFmt dst = PixFmt(p.dst_pix_fmt);

    // The caller's wish for libswscale is dropped when rows do not fit an int, when both layouts
    // are float, or when the frame is interlaced; zimg then takes over if the own kernels cannot
    // do the job.
    d->use_swscale = p.use_swscale == 1;
    if (d->use_swscale) {
        if (!width_fits_int(src, p.src_w) || !width_fits_int(dst, p.dst_w)) {
            zdebug("Pix fmt width doesn't fit INT\n");
            d->use_swscale = false;
        } else if (has_flag(src, PixDesc_Float) && has_flag(dst, PixDesc_Float)) {
            d->use_swscale = false;
        } else if (p.interlaced != 0) {
            d->use_swscale = false;
        }
    }
    // Must come before the plans, which all read it.
    d->alpha_op = get_scale_alpha_op(src, dst, p.src_alpha_mode, p.dst_alpha_mode);

    // plan_same_size writes to the data, so it stands last and runs only when the other conditions
    // hold. A change of matrix rules it out, as its kernels are given no matrix.
    if (p.src_w == p.dst_w && p.src_h == p.dst_h && p.disable_fast_path == 0 && p.src_matrix == p.dst_matrix &&
        plan_same_size(d))
        d->mode = ScaleMode_OwnKernels;
    // The size must halve exactly: a source width of 1921 matches no target. 2ull keeps the
    // doubling from wrapping at 32 bits.
    if (d->mode == ScaleMode_Undecided && uint64_t(p.src_w) == 2ull * p.dst_w && uint64_t(p.src_h) == 2ull * p.dst_h &&
        p.quality == 1 && p.disable_fast_path == 0 && p.src_matrix == p.dst_matrix && plan_half_size(d))
        d->mode = ScaleMode_OwnKernels;
    if (d->mode == ScaleMode_Undecided && d->use_swscale && plan_swscale(d)) d->mode = ScaleMode_Swscale;
    if (d->mode == ScaleMode_Undecided) {
        plan_zimg(d);
        d->mode = ScaleMode_Zimg;
    }
    // Does not depend on the engine chosen, only on the source and target layouts.
    plan_fill_alpha(d);

    // Contexts are built once the mode is settled, since they need the intermediate formats of the
    // plan that won.
    if (d->mode == ScaleMode_Swscale) setup_swscale(d);
    if (d->mode == ScaleMode_Zimg) setup_zimg(d);

    // A kernel that writes straight to the output leaves mid_src_fmt undefined and needs no frame
    // here.
    if (d->kernel_pre && d->mid_src_fmt != PixFmt_Undefined)
        video_frame_alloc(&d->frame_pre, p.src_w, p.src_h, d->mid_src_fmt, 1);
    if (d->kernel_post) video_frame_alloc(&d->frame_mid, p.dst_w, p.dst_h, d->mid_dst_fmt, 1);
    d->output = video_frame_new();
    video_frame_alloc(d->output, p.dst_w, p.dst_h, dst, 1);
}

}  // namespace

VideoFilter *create_filter_scale(const ScaleFilterParams *params) {
    const ScaleFilterParams &p = *params;
    if (!source_fmt_supported(p.src_pix_fmt)) {
        // The extra message is left out for UYVYA and the undefined format, but the refusal
        // applies to them as well.
        if (p.src_pix_fmt != PixFmt_UYVYA && p.src_pix_fmt != PixFmt_Undefined)
            zdebug("Warning : Unsupported pix fmt for scaling : %u\n", p.src_pix_fmt);
        zdebug("Unsupported input fmt : %s\n", get_pix_fmt_name(PixFmt(p.src_pix_fmt)));
        throw_process_error("Unsupported input pix fmt\n");
    }
    if (!target_fmt_supported(p.dst_pix_fmt)) {
        zdebug("Unsupported output fmt : %s\n", get_pix_fmt_name(PixFmt(p.dst_pix_fmt)));
        throw_process_error("Unsupported output pix fmt");
    }
    // A zero size would otherwise reach the planning and the allocations.
    if (p.src_w == 0 || p.src_h == 0 || p.dst_w == 0 || p.dst_h == 0) {
        zdebug("Invalid scaling dim src : %u x %u ; Dst : %u x %u\n", p.src_w, p.src_h, p.dst_w, p.dst_h);
        throw_process_error("Invalid dimensions (zero)");
    }

    return filter_node_create<ScaleFilterData>(VideoFilterType_Scale, 1, scale_filter_process, scale_filter_destroy,
                                               [&](ScaleFilterData *d) {
                                                   // A copy, so the caller's structure need not outlive
                                                   // this call.
                                                   d->params = p;
                                                   d->mode = ScaleMode_Undecided;
                                                   d->mid_src_fmt = d->mid_dst_fmt = PixFmt_Undefined;
                                                   // The intermediate frames may never be allocated,
                                                   // yet destroy frees their planes, so they must start
                                                   // out as valid empty frames.
                                                   video_frame_init(&d->frame_pre);
                                                   video_frame_init(&d->frame_mid);
                                                   // Settled before planning, because the plans choose
                                                   // kernels by it.
                                                   d->use_avx2 = row_kernels_avx2_gate(p.allow_avx2 == 1);
                                                   plan_and_allocate(d);
                                                   return d->output;
                                               });
}

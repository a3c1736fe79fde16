/*
 * Builds and runs a filter node that flattens a frame onto a background or scales it by an
 * opacity. Creation does all the deciding: it derives the output format, picks copy or one of two
 * merge modes, and looks up a single row kernel, so processing only validates the input and runs
 * that choice. Each call checks the frame against the creation parameters, since the kernel was
 * chosen for exactly that layout and size. The kernel then runs over the whole frame or over row
 * slices in parallel, and in place the output borrows the input's planes.
 */
#include "pipeline/filters/bg_merge_filter.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "media/filter_node.h"
#include "media/kernels/row_kernels.h"
#include "pipeline/filters/filter_checks.h"
#include "pipeline/filters/row_slices.h"
#include "platform/core/dispatch.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Merge and MergeOpacity are handed to bg_merge_find_kernel as plain numbers and compared there
// with 1 and 2, so these values must not be renumbered.
enum BgMergeMode : uint32_t {
    BgMergeMode_Copy = 0,
    BgMergeMode_Merge = 1,
    BgMergeMode_MergeOpacity = 2,
    BgMergeMode_Unset = 3,
};

struct BgMergeData {
    VideoFrame *output;
    PixFmt src_pix_fmt;
    PixFmt out_pix_fmt;
    uint32_t width;
    uint32_t height;
    uint32_t background;
    uint32_t alpha_mode;
    float opacity;
    uint8_t in_place;
    uint8_t sliced;
    uint32_t mode;
    // Filled at creation when slicing is asked for and the height is not zero.
    RowSlicePlan slices;
    float colors[8];  // colour 1, then colour 2
    // Looked up at creation for both merge modes; copy mode runs no kernel.
    BgMergeKernel kernel;
    uint8_t avx2;
};

// The layouts with and without alpha of one depth give the same answer, so only keep_alpha
// decides: RGBX8 with keep_alpha becomes RGBA8. Formats outside the three packed RGB depths throw.
PixFmt output_format(PixFmt src, bool keep_alpha) {
    switch (src) {
    case PixFmt_RGBA8:
    case PixFmt_RGBX8: return keep_alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
    case PixFmt_RGBA16:
    case PixFmt_RGBX16: return keep_alpha ? PixFmt_RGBA16 : PixFmt_RGBX16;
    case PixFmt_RGBA32F:
    case PixFmt_RGBX32F: return keep_alpha ? PixFmt_RGBA32F : PixFmt_RGBX32F;
    default: throw_process_error("Unknown bg merge src format");
    }
}

void bg_merge_check_input(const BgMergeData *d, const VideoFrame *in) {
    if (!in) throw_process_error("Invalid no frame bg merge");
    if (in->width != d->width) {
        zdebug("Invalid src width bg merge : Found : %u ; Expected : %u\n", in->width, d->width);
        throw_process_error("Invalid src width bg merge");
    }
    if (in->height != d->height) {
        zdebug("Invalid src height bg merge : Found : %u ; Expected : %u\n", in->height, d->height);
        throw_process_error("Invalid src height bg merge");
    }
    if (in->pix_fmt != d->src_pix_fmt) {
        zdebug("Invalid src pix fmt bg merge : Found : %s ; Expected : %s\n", get_pix_fmt_name(in->pix_fmt),
               get_pix_fmt_name(d->src_pix_fmt));
        throw_process_error("Invalid src pix fmt bg merge");
    }
    // The kernels walk width x height pixels through the planes.
    if (!raw_frame_fits(in, d->src_pix_fmt, d->width, d->height)) throw_process_error("Invalid input frame size");
}

void bg_merge_run_slice(const BgMergeData *d, const VideoFrame *in, uint32_t first_row, uint32_t rows) {
    uint8_t *src[4], *dst[4];
    int64_t src_stride[4], dst_stride[4];
    row_slice_planes(in, first_row, src, src_stride);
    row_slice_planes(d->output, first_row, dst, dst_stride);
    // The planes already start at first_row, yet the frame row is passed as well so that a
    // checkerboard continues across slices: a slice starting at row 12 must begin in the second
    // half of the 20-row period.
    d->kernel(dst, src, dst_stride, src_stride, d->width, rows, d->opacity, 0, first_row, d->colors);
}

void bg_merge_process(VideoFilter *filter) {
    auto *d = filter_node_data<BgMergeData>(filter);
    if (!filter->inputs) throw_process_error("Invalid inputs");
    const VideoFrame *in = filter->inputs[0];
    bg_merge_check_input(d, in);
    if (d->in_place) video_frame_copy_header(d->output, in);
    // Set after the header copy, so the frame carries the node's output format whatever label came
    // with the input.
    d->output->pix_fmt = d->out_pix_fmt;
    d->output->frame_index = in->frame_index;
    if (d->mode == BgMergeMode_Copy) {
        // In place the pixels are already where they belong, and only the header and format label
        // change.
        if (!d->in_place) video_frame_copy(d->output, in);
    } else if (d->sliced) {
        // The slices cover separate rows, and dispatch_apply returns after the last one has
        // finished, so capturing the two raw pointers is enough.
        dispatch_apply(d->slices.count, [d, in](size_t i) {
            if (d->slices.rows[i]) bg_merge_run_slice(d, in, d->slices.first_row[i], d->slices.rows[i]);
        });
    } else {
        bg_merge_run_slice(d, in, 0, d->height);
    }
    filter->output = d->output;
}

void bg_merge_destroy(VideoFilter *filter) {
    filter_node_destroy<BgMergeData>(filter, [](BgMergeData *d) { video_frame_destroy(&d->output); });
}

}  // namespace

VideoFilter *create_filter_bg_merge(const BgMergeParams &params) {
    return filter_node_create<BgMergeData>(
        VideoFilterType_BgMerge, 1, bg_merge_process, bg_merge_destroy, [&](BgMergeData *d) -> VideoFrame * {
            d->output = video_frame_new();
            d->src_pix_fmt = PixFmt(params.src_pix_fmt);
            d->width = params.width;
            d->height = params.height;
            d->background = params.background;
            d->alpha_mode = params.alpha_mode;
            d->opacity = params.opacity;
            d->in_place = params.in_place;
            d->sliced = params.sliced;
            d->mode = BgMergeMode_Unset;
            if (d->background > BgMerge_CustomChecker) throw_process_error("Unknown background bg merge");
            // Exact comparisons: NaN is not 1.0.
            const bool full_opacity = d->opacity == 1.0f;
            // Merging onto a background leaves every pixel opaque, so the output drops to the
            // layout without alpha. With no background, an opacity other than 1.0 has to be
            // carried in alpha: RGBX8 at 0.5 gives RGBA8.
            if (d->background == BgMerge_None && full_opacity)
                d->out_pix_fmt = d->src_pix_fmt;
            else
                d->out_pix_fmt = output_format(d->src_pix_fmt, d->background == BgMerge_None);
            memcpy(d->colors, params.color1, sizeof(params.color1));
            // Colour 2 starts at index 4, where the two-colour checkerboard kernels read it.
            memcpy(d->colors + 4, params.color2, sizeof(params.color2));
            d->avx2 = row_kernels_avx2_gate(params.allow_avx2 == 1) ? 1 : 0;
            if (d->sliced && d->height != 0) plan_row_slices(&d->slices, d->height, row_slice_core_count());

            // Codes past the table have no layout to merge either.
            if (d->src_pix_fmt >= PixFmt_Undefined) throw_process_error("Can't get pix descriptor : Unknown pixfmt");
            // Without alpha at opacity 1.0 no background shows through, so copying suffices.
            // Premultiplied colour over black is also a copy, because c + (1 - A) x 0 is c;
            // straight colour still needs multiplying by alpha.
            const bool has_alpha = get_pix_descriptor(d->src_pix_fmt).flags & PixDesc_Alpha;
            if (!has_alpha)
                d->mode = full_opacity ? BgMergeMode_Copy : BgMergeMode_MergeOpacity;
            else if (!full_opacity)
                d->mode = BgMergeMode_MergeOpacity;
            else if ((d->background == BgMerge_Black && d->alpha_mode == 0) || d->background == BgMerge_None)
                d->mode = BgMergeMode_Copy;
            else
                d->mode = BgMergeMode_Merge;
            if (d->mode != BgMergeMode_Copy) {
                d->kernel = bg_merge_find_kernel(d->src_pix_fmt, d->alpha_mode != 0, d->background, d->mode,
                                                 d->in_place != 0, d->avx2 != 0);
                // Throwing here means a node that gets created in a merge mode has a kernel, which
                // bg_merge_run_slice calls without a check.
                if (!d->kernel) throw_process_error("Filter bg merge : unsupported pix fmt");
            }
            // In place no planes are allocated; they come from the input's header on each call.
            if (d->in_place)
                d->output->is_external = 1;
            else
                video_frame_alloc(d->output, d->width, d->height, d->out_pix_fmt, 1);
            return d->output;
        });
}

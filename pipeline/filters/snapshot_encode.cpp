/*
 * Builds the last stage of a snapshot's filter graph by appending up to three nodes: background
 * merge, padding, then one encoder. The local format and size act as a running description of the
 * picture, updated after each node so that the next one is configured for what it will really
 * receive. The order matters, because the merge can turn a format with alpha into one the encoder
 * writes without it.
 */
#include "pipeline/filters/snapshot_encode.h"

#include <cstring>

#include "pipeline/filters/crop_pad_filter.h"
#include "pipeline/filters/image_encode_filter.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

void snapshot_graph_add_encode(FilterGraph *graph, const SnapshotEncodeParams &params) {
    uint32_t fmt = params.pix_fmt, w = params.width, h = params.height;
    if (params.merge_background) {
        BgMergeParams bp{};
        bp.src_pix_fmt = fmt;
        bp.width = w;
        bp.height = h;
        bp.opacity = 1.0f;
        bp.alpha_mode = params.alpha_mode;
        bp.background = params.background;
        std::memcpy(bp.color1, params.color1, sizeof bp.color1);
        std::memcpy(bp.color2, params.color2, sizeof bp.color2);
        bp.in_place = 1;
        bp.sliced = 1;
        bp.allow_avx2 = 1;
        filter_graph_add_filter_or_free(graph, create_filter_bg_merge(bp));
        // From here on the picture counts as having no alpha: RGBA16 becomes RGBX16, which the PNG
        // branch below writes as 3 channels instead of 4.
        switch (fmt) {
        case PixFmt_RGBA8:
        case PixFmt_RGBX8: fmt = PixFmt_RGBX8; break;
        case PixFmt_RGBA16:
        case PixFmt_RGBX16: fmt = PixFmt_RGBX16; break;
        case PixFmt_RGBA32F:
        case PixFmt_RGBX32F: fmt = PixFmt_RGBX32F; break;
        default: throw_process_error("Unknown bg merge src format");
        }
    }
    // A picture already at the box size gets no pad node.
    if (params.pad && (w != params.box_width || h != params.box_height)) {
        PadFilterParams pp{};
        pp.pix_fmt = fmt;
        pp.src_width = w;
        pp.src_height = h;
        pp.dst_width = params.box_width;
        pp.dst_height = params.box_height;
        filter_graph_add_filter_or_free(graph, create_filter_pad(pp));
        w = params.box_width;
        h = params.box_height;
    }
    if (!params.png) {
        // Only 8-bit packed pictures pass, with or without alpha; a 16-bit one is refused even
        // after a merge.
        if (fmt != PixFmt_RGBA8 && fmt != PixFmt_RGBX8) throw_process_error("Unsupported pix fmt jpeg");
        filter_graph_add_filter_or_free(graph, create_filter_jpeg_encode({w, h, params.jpeg_quality}));
        return;
    }
    uint8_t channels, bits;
    switch (fmt) {
    case PixFmt_RGBA8: channels = 4, bits = 8; break;
    case PixFmt_RGBX8: channels = 3, bits = 8; break;
    case PixFmt_RGBA16: channels = 4, bits = 16; break;
    case PixFmt_RGBX16: channels = 3, bits = 16; break;
    case PixFmt_Grey8: channels = 1, bits = 8; break;
    case PixFmt_Grey16: channels = 1, bits = 16; break;
    // The float formats, which the merge accepts, end here, since PNG takes 8 or 16 bits per
    // channel.
    default:
        zdebug("Invalid pix fmt for png encoding : %s\n", get_pix_fmt_name(PixFmt(fmt)));
        throw_process_error("Unsupported pix fmt");
    }
    filter_graph_add_filter_or_free(graph, create_filter_png_encode({channels, bits, w, h, 2}));
}

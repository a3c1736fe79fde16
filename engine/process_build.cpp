/*
 * Turns the settings and probed source of a process into what its frame loop runs on: frame range,
 * rate, codec, alpha and range choices, an open source, the writers and one filter graph per frame
 * slot. build_hap_standalone_process drives the steps in order of dependency and keeps the results
 * in the process context. In encode mode a graph decodes to pixels, crops, rotates, scales and
 * compresses again; otherwise it works on the HAP texture blocks directly. A graph is either a
 * single branch with one output, or a shared branch 0 feeding one branch per crop item. Failures
 * travel as exceptions, and a half-built tree is freed on the way out.
 */
#include "engine/process_build.h"

#include "engine/process_outputs.h"
#include "engine/source_refusal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "container/hap/hap.h"
#include "container/texdec/dxt_crop_convert.h"
#include "container/texdec/rotate_flip.h"
#include "media/scale/scale_filter.h"
#include "pipeline/filters/crop_pad_filter.h"
#include "pipeline/filters/dxt_encode_filter.h"
#include "pipeline/source/video_source.h"
#include "platform/core/dispatch.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

bool is_image_source(const MediaInfo *info) { return info->video_src_type == MediaInfoVideoSrc_Image; }

// Layouts handed to the texture encoder as they are; others pass through a scale node first. The
// test compares positions in the PixFmt enum, so a layout inserted in the middle of that list
// changes the answer without a word from the compiler.
bool is_encodable_pix_fmt(PixFmt f) {
    return f <= PixFmt_RGBX16 || (f >= PixFmt_PlanarRGB8 && f <= PixFmt_PlanarRGBA16);
}

// The YUV layouts named one by one are 4:4:4, where the chroma planes have the full picture size
// and a quarter turn maps samples onto samples. For other layouts build_encode_single converts
// before it rotates.
bool is_rotatable_pix_fmt(PixFmt f) {
    return f <= PixFmt_Grey32F || f == PixFmt_YUV444 || f == PixFmt_YUVA444 || f == PixFmt_YUV444_10 ||
           f == PixFmt_YUVA444_10 || f == PixFmt_YUV444_12 || f == PixFmt_YUVA444_12;
}

// The bound is tested first so that the descriptor is not looked up for an undefined layout.
bool is_yuv_pix_fmt(PixFmt f) { return f < PixFmt_Undefined && (get_pix_descriptor(f).flags & PixDesc_Yuv); }

// Only a change between kinds 0 and 1 counts. A side without alpha (2) asks for nothing: 0 to 1 is
// true, 2 to 1 is false.
bool alpha_conversion_needed(uint32_t src_kind, uint32_t dst_kind) {
    return (src_kind == 0 && dst_kind == 1) || (src_kind == 1 && dst_kind == 0);
}

// Scale quality of the settings (0 bilinear, 1 bicubic, 2 lanczos) to the node's.
uint32_t scale_quality_from_setting(uint32_t q) {
    // The node's numbers sit one higher: bicubic is 1 in the settings and 2 in the node. A setting
    // above 2 is logged and becomes bilinear instead of failing the build.
    if (q <= 2) return q + 1;
    zdebug("Warning : Unknown scaling quality (default to bilinear)\n");
    return 1;
}

bool crop_item_has_edge(const HAPStandalone_CropParamsItem &item) {
    return item.crop_l || item.crop_t || item.crop_r || item.crop_b;
}

// Appends a node; a node the branch cannot take is freed before the failure passes on.
void add_node(VideoGraphTreeBranch *branch, VideoFilter *node) {
    try {
        branch_add_filter(branch, node);
    } catch (...) {
        video_filter_free(node);
        throw;
    }
}

// The current state of a branch being built: layout and size of its last output.
struct Cursor {
    PixFmt pix_fmt;
    uint32_t width;
    uint32_t height;
};

// Filled once by build_hap_standalone_process and then taken by const reference, because the
// builds of several slots read the same one at the same time.
struct BuildState {
    HapStandaloneProcess *ctx;
    uint32_t src_alpha_kind;  // 2 none
    uint32_t dst_alpha_kind;
    PixFmt decode_fmt;  // D
    // Layout that the scale nodes of these graphs produce: 8-bit RGB with or without alpha, packed
    // or planar.
    PixFmt intermediate_fmt;
    uint32_t src_range;  // colour range handed to the scale nodes for the source side
};

// YUV matrix of the source as the probe found it.
uint32_t info_matrix(const BuildState &st) { return st.ctx->src_info->color_matrix; }

// Fills what the scale nodes have in common. The source matrix, the destination range, chroma
// location and matrix, both alpha modes and the quality are left at zero, and the caller has to
// set them before it creates the node.
ScaleFilterParams scale_params(const BuildState &st, const Cursor &from, PixFmt to, uint32_t to_w, uint32_t to_h) {
    const MediaInfo *info = st.ctx->src_info;
    ScaleFilterParams p{};
    p.src_pix_fmt = from.pix_fmt;
    p.src_range = st.src_range;
    p.src_chroma_loc = info->chroma_location;
    p.src_w = from.width;
    p.src_h = from.height;
    p.dst_pix_fmt = to;
    p.dst_w = to_w;
    p.dst_h = to_h;
    p.interlaced = 0;
    p.disable_fast_path = 0;
    // The same setting makes the intermediate layout packed, so packed output and swscale go
    // together.
    p.use_swscale = st.ctx->video_interp.packed_intermediate ? 1 : 0;
    p.allow_avx2 = 1;
    return p;
}

// A conversion to the intermediate layout at the same size, before a crop or a rotation.
void add_intermediate_conversion(const BuildState &st, VideoGraphTreeBranch *branch, Cursor *cur) {
    ScaleFilterParams p = scale_params(st, *cur, st.intermediate_fmt, cur->width, cur->height);
    p.src_matrix = info_matrix(st);
    // The colour description is copied to the destination and the two alpha modes are equal, so
    // what scale_params says about the source side still applies to a later scale node. Any alpha
    // conversion is left to that node.
    p.dst_range = p.src_range;
    p.dst_chroma_loc = p.src_chroma_loc;
    p.dst_matrix = p.src_matrix;
    p.src_alpha_mode = 0;
    p.dst_alpha_mode = 0;
    p.quality = 1;
    add_node(branch, create_filter_scale(&p));
    cur->pix_fmt = st.intermediate_fmt;
}

// The cursor must already be in a layout the crop node takes for these edges; callers check that
// with is_crop_compatible_pix_fmt. Too large a crop throws before a node is made. Edges of 100
// left and 20 right take a width of 1920 to 1800.
void add_pixel_crop(VideoGraphTreeBranch *branch, Cursor *cur, const HAPStandalone_CropParamsItem &item) {
    HapProcessCropParams cp{cur->pix_fmt, cur->width, cur->height, item.crop_l, item.crop_t, item.crop_r, item.crop_b};
    uint32_t w = 0, h = 0;
    check_crop_out_dims(cp, &w, &h);
    CropFilterParams p{};
    p.pix_fmt = cur->pix_fmt;
    p.src_width = cur->width;
    p.src_height = cur->height;
    p.top = item.crop_t;
    p.left = item.crop_l;
    p.bottom = item.crop_b;
    p.right = item.crop_r;
    add_node(branch, create_filter_crop(p));
    cur->width = w;
    cur->height = h;
}

void add_pixel_rotation(VideoGraphTreeBranch *branch, Cursor *cur, uint32_t transform) {
    RotateFlipParams p{};
    p.width = cur->width;
    p.height = cur->height;
    p.texture = 0;
    p.pix_fmt = cur->pix_fmt;
    p.data_descriptor = VideoFrameUnknown;
    p.transform = transform;
    p.pass_through_allowed = 1;
    add_node(branch, create_filter_rotate_flip(p));
    // The node was given the size before the turn. A quarter turn makes 1920 x 1080 into 1080 x
    // 1920 for the nodes that follow; other transforms keep the size.
    if (transform == RotateFlip_Rotate90 || transform == RotateFlip_Rotate270) std::swap(cur->width, cur->height);
}

void add_texture_rotation(VideoGraphTreeBranch *branch, uint32_t *w, uint32_t *h, HapCodec codec, uint32_t transform) {
    RotateFlipParams p{};
    p.width = *w;
    p.height = *h;
    p.texture = 1;
    p.pix_fmt = PixFmt_Undefined;
    // The descriptor is reached by adding the codec's number to the HAP entry, so the texture
    // descriptors must stay in the same order as HapCodec.
    p.data_descriptor = uint32_t(VideoFrameDxtData_HAP) + uint32_t(codec);
    p.transform = transform;
    p.pass_through_allowed = 1;
    add_node(branch, create_filter_rotate_flip(p));
    if (transform == RotateFlip_Rotate90 || transform == RotateFlip_Rotate270) std::swap(*w, *h);
}

void add_hap_encode(const HapStandaloneProcess *ctx, VideoGraphTreeBranch *branch, uint32_t w, uint32_t h) {
    HapFrameEncodeParams p{};
    p.codec = HapCodec(ctx->hap_codec);
    p.width = w;
    p.height = h;
    // A chunk count of 0 also switches Snappy off; any other count switches it on.
    p.chunk_count = ctx->hap_params.nb_chunks;
    p.compressor = ctx->hap_params.nb_chunks ? HapCompressorSnappy : HapCompressorNone;
    add_node(branch, create_filter_hap_frame_encode(p));
}

void add_texture_and_hap_encode(const HapStandaloneProcess *ctx, VideoGraphTreeBranch *branch, const Cursor &cur) {
    DxtEncodeParams p{};
    p.hap_codec = uint32_t(ctx->hap_codec);
    p.width = cur.width;
    p.height = cur.height;
    p.pix_fmt = cur.pix_fmt;
    // Settings 0 to 2 become 1 to 3 for the encoder. A larger value is logged and treated as 0,
    // which gives 1.
    uint32_t q = ctx->encode_params.quality;
    if (q > 2) {
        zdebug("Unknown enc quality : %u\n", q);
        q = 0;
    }
    p.quality = uint8_t(q + 1);
    p.alpha_only_from_luma = ctx->encode_params.codec == 4 ? 1 : 0;
    add_node(branch, create_filter_dxt_encode(p));
    add_hap_encode(ctx, branch, cur.width, cur.height);
}

// Branch 0's decode stage of the encode mode; returns the layout of its last output.
PixFmt add_decode_stage(const BuildState &st, VideoGraphTreeBranch *branch) {
    // The stage passes its nodes to the callback one at a time, and add_node puts them into the
    // branch in that order. The layout it returns is where the caller's cursor starts.
    VideoDecodeStageParams p;
    p.pix_fmt = st.decode_fmt;
    p.alpha = st.ctx->use_src_alpha;
    p.prores_12bit_as_10bit = true;
    p.lost_ends_run = true;
    // A decoder that cannot take the pictures the source describes refuses the source.
    return reading_source(st.ctx->src_info->filepath, [&] {
        return build_video_decode_stage(st.ctx->src_info, p, [branch](VideoFilter *node) { add_node(branch, node); });
    });
}

// Crop and rotation come before scaling, so crop edges count in source pixels. The cursor follows
// layout and size from node to node, and each optional stage decides from it whether a conversion
// has to come first.
VideoGraphTree *build_encode_single(const BuildState &st) {
    HapStandaloneProcess *ctx = st.ctx;
    VideoGraphTree *tree = create_video_graph_tree(1, 1, 1);
    try {
        // Ten places cover the longest chain: up to two decode nodes, a conversion and the crop,
        // another conversion and the rotation, the scale, the texture encode and the HAP encode,
        // nine in all. A stage added to this branch has to fit as well.
        VideoGraphTreeBranch *branch = create_video_graph_tree_branch(10, 1);
        try {
            branch_connect_global_input(branch, 0);
            video_graph_tree_add_branch(tree, branch);
        } catch (...) {
            // Until the tree has taken the branch it must be freed here. After that, freeing the
            // tree covers it, which is why this handler spans just these two calls.
            free_video_graph_tree_branch(&branch);
            throw;
        }
        Cursor cur{add_decode_stage(st, branch), ctx->src_info->width, ctx->src_info->height};

        // Without multicrop just the first item is looked at, and only for its edges. The rotation
        // comes from hap_params.transform_mode and the final size from the target size, not from
        // the item.
        const HAPStandalone_CropParamsItem *item =
            ctx->hap_params.nb_crop_items ? &ctx->hap_params.crop_items[0] : nullptr;
        if (item && crop_item_has_edge(*item)) {
            // The check is given the edges as well as the layout, so one source may need the
            // conversion for one crop and not for another.
            if (!is_crop_compatible_pix_fmt(
                    {cur.pix_fmt, cur.width, cur.height, item->crop_l, item->crop_t, item->crop_r, item->crop_b}))
                add_intermediate_conversion(st, branch, &cur);
            add_pixel_crop(branch, &cur, *item);
        }
        if (ctx->hap_params.transform_mode != 0) {
            // If the crop already converted the picture, the cursor holds the intermediate layout,
            // and a second conversion is added only when that layout cannot be rotated either.
            if (!is_rotatable_pix_fmt(cur.pix_fmt)) add_intermediate_conversion(st, branch, &cur);
            add_pixel_rotation(branch, &cur, ctx->hap_params.transform_mode);
        }
        // One node does all that is still missing: an encodable layout, the target size, or a
        // change between alpha kinds. The size compared is the one after crop and rotation, so a
        // 1920 x 1080 source turned by 90 degrees needs no scaling for a 1080 x 1920 target.
        if (!is_encodable_pix_fmt(cur.pix_fmt) || cur.width != ctx->target_width || cur.height != ctx->target_height ||
            alpha_conversion_needed(st.src_alpha_kind, st.dst_alpha_kind)) {
            ScaleFilterParams p = scale_params(st, cur, st.intermediate_fmt, ctx->target_width, ctx->target_height);
            p.src_matrix = info_matrix(st);
            p.src_alpha_mode = st.src_alpha_kind;
            // 2 is also the range build_hap_standalone_process gives to sources that are not YUV,
            // and the intermediate layouts are RGB.
            p.dst_range = 2;
            p.dst_chroma_loc = 6;
            p.dst_matrix = p.src_matrix;
            p.dst_alpha_mode = st.dst_alpha_kind;
            // This node may resize, so it follows the user's setting; the conversions that keep
            // the size use a fixed 1, bilinear.
            p.quality = scale_quality_from_setting(ctx->encode_params.scale_quality);
            add_node(branch, create_filter_scale(&p));
            cur = Cursor{st.intermediate_fmt, ctx->target_width, ctx->target_height};
        }
        add_texture_and_hap_encode(ctx, branch, cur);
        video_graph_tree_add_output_from_branch(tree, 0);
    } catch (...) {
        free_video_graph_tree(&tree);
        throw;
    }
    return tree;
}

// Branch fed by the last output of branch 0.
VideoGraphTreeBranch *add_child_branch(VideoGraphTree *tree, uint32_t capacity) {
    // Same ownership rule as in the builders: the branch is freed here until the tree has accepted
    // it.
    VideoGraphTreeBranch *branch = create_video_graph_tree_branch(capacity, 1);
    try {
        branch_connect_prev_branch_output(tree, branch, 0);
        video_graph_tree_add_branch(tree, branch);
    } catch (...) {
        free_video_graph_tree_branch(&branch);
        throw;
    }
    return branch;
}

// Decoding and conversion happen once in branch 0, and the crop branches share the result. Those
// branches hold no scale node, so a crop is encoded at the size its edges and rotation leave.
VideoGraphTree *build_encode_multicrop(const BuildState &st) {
    HapStandaloneProcess *ctx = st.ctx;
    const uint32_t n = ctx->hap_params.nb_crop_items;
    VideoGraphTree *tree = create_video_graph_tree(n + 1, 1, n);
    try {
        // Up to two decode nodes and one conversion.
        VideoGraphTreeBranch *b0 = create_video_graph_tree_branch(3, 1);
        try {
            branch_connect_global_input(b0, 0);
            video_graph_tree_add_branch(tree, b0);
        } catch (...) {
            free_video_graph_tree_branch(&b0);
            throw;
        }
        Cursor cur{add_decode_stage(st, b0), ctx->src_info->width, ctx->src_info->height};
        // Any difference in alpha kind adds the node here. A source without alpha (2) and a target
        // kind of 1 get one, although alpha_conversion_needed is false for that pair and
        // build_encode_single would not add it on that ground.
        if (!is_encodable_pix_fmt(cur.pix_fmt) || st.src_alpha_kind != st.dst_alpha_kind) {
            ScaleFilterParams p = scale_params(st, cur, st.intermediate_fmt, cur.width, cur.height);
            p.src_matrix = info_matrix(st);
            p.src_alpha_mode = st.src_alpha_kind;
            p.dst_range = ctx->src_info->color_range;
            p.dst_chroma_loc = ctx->src_info->chroma_location;
            p.dst_matrix = p.src_matrix;
            p.dst_alpha_mode = st.dst_alpha_kind;
            p.quality = 1;
            add_node(b0, create_filter_scale(&p));
            cur.pix_fmt = st.intermediate_fmt;
        }
        // When the decode stage adds no node and no conversion is needed, branch 0 would have no
        // output for the crop branches to connect to. This has to come before the first
        // add_child_branch.
        branch_add_passthrough_if_empty(b0);

        for (uint32_t k = 0; k < n; ++k) {
            const HAPStandalone_CropParamsItem &item = ctx->hap_params.crop_items[k];
            VideoGraphTreeBranch *branch = add_child_branch(tree, 5);
            // Each crop starts from the state branch 0 ends in, so crops do not build on one
            // another.
            Cursor c = cur;
            if (crop_item_has_edge(item)) {
                // Branch 0 is finished and shared by now, so no conversion is added for the sake
                // of one crop; a layout that cannot take these edges fails the build.
                if (!is_crop_compatible_pix_fmt(
                        {c.pix_fmt, c.width, c.height, item.crop_l, item.crop_t, item.crop_r, item.crop_b}))
                    throw_process_error("Invalid pixel format multicrop");
                add_pixel_crop(branch, &c, item);
            }
            // Here the rotation belongs to the crop item; hap_params.transform_mode is not read in
            // the multicrop graphs.
            if (item.transform_mode != 0) add_pixel_rotation(branch, &c, item.transform_mode);
            add_texture_and_hap_encode(ctx, branch, c);
            // Branch 0 is the shared one, so crop k sits in branch k + 1, and the outputs follow
            // the order of the crop items.
            video_graph_tree_add_output_from_branch(tree, k + 1);
        }
    } catch (...) {
        free_video_graph_tree(&tree);
        throw;
    }
    return tree;
}

// How the source codec becomes the target codec without decoding to pixels: texture_choice goes to
// the HAP decode node, conversion to the crop and convert node, where 0 means no change of codec.
struct SmartPlan {
    HapCodec src_codec;  // as the crop and convert node sees it
    uint32_t texture_choice;
    uint32_t conversion;
};

// Works in two steps: a HAPQA source is first reduced to one of its textures, then what remains is
// compared with the target. HAPQA to HAPQ picks texture 1, counts as HAPQ from there on, equals
// the target and returns with conversion 0. HAP to HAPA has no texture to pick and gets conversion
// 3. Pairs not listed throw.
SmartPlan plan_smart(const HapStandaloneProcess *ctx) {
    SmartPlan plan{hap_codec_of_fourcc(ctx->src_info->codec_fourcc), 0, 0};
    const HapCodec target = HapCodec(ctx->hap_codec);
    if (plan.src_codec == HapCodec_HAPQA) {
        if (target == HapCodec_HAPQ) {
            plan.texture_choice = 1;
            plan.src_codec = HapCodec_HAPQ;
        } else if (ctx->conform_params.codec == 5) {
            plan.texture_choice = 2;
            plan.src_codec = HapCodec_HAPAlphaOnly;
        } else {
            throw_process_error("Hap codec conversion unsupported for HAPQA In");
        }
    }
    if (plan.src_codec == target) return plan;
    switch (plan.src_codec) {
    case HapCodec_HAP:
        if (target != HapCodec_HAPA) throw_process_error("Hap codec conversion unsupported for HAP In");
        plan.conversion = 3;
        break;
    case HapCodec_HAPA:
        if (target == HapCodec_HAP)
            plan.conversion = 1;
        else if (target == HapCodec_HAPAlphaOnly && ctx->conform_params.codec == 5)
            plan.conversion = 2;
        else
            throw_process_error("Hap codec conversion unsupported for HAPA In");
        break;
    case HapCodec_HAPQ:
        if (target != HapCodec_HAPQA) throw_process_error("Hap codec conversion unsupported for HAPQ In");
        plan.conversion = 3;
        break;
    case HapCodec_HAPQA: throw_process_error("Hap codec conversion unsupported for HAPQA In");
    case HapCodec_HAPAlphaOnly:
        if (target != HapCodec_HAPA) throw_process_error("Hap codec conversion unsupported for HAPAlphaOnly In");
        plan.conversion = 4;
        break;
    default: throw_process_error("Hap codec conversion unsupported");
    }
    return plan;
}

void add_smart_decode(const HapStandaloneProcess *ctx, VideoGraphTreeBranch *branch, const SmartPlan &plan) {
    HapFrameDecodeParams p{};
    // The codec of the stored frame, not plan.src_codec: for HAPQA the plan already names the one
    // texture that comes out of this node.
    p.codec = hap_codec_of_fourcc(ctx->src_info->codec_fourcc);
    p.width = ctx->src_info->width;
    p.height = ctx->src_info->height;
    p.texture_choice = plan.texture_choice;
    p.parallel = 0;
    add_node(branch, create_filter_hap_frame_decode(p));
}

// Crop and convert on the blocks when there is anything to do; updates the size.
void add_smart_crop_convert(const HapStandaloneProcess *ctx, VideoGraphTreeBranch *branch, const SmartPlan &plan,
                            const HAPStandalone_CropParamsItem *item, uint32_t *w, uint32_t *h) {
    const bool edge = item && crop_item_has_edge(*item);
    // No node is added then, and the size stays as it was.
    if (!edge && plan.conversion == 0) return;
    DxtCropConvertParams p{};
    p.width = *w;
    p.height = *h;
    p.codec = plan.src_codec;
    // A conversion without a crop item leaves the four edges at zero from the initialisation of p.
    if (item) {
        p.crop_left = item->crop_l;
        p.crop_top = item->crop_t;
        p.crop_right = item->crop_r;
        p.crop_bottom = item->crop_b;
    }
    p.conversion = plan.conversion;
    // p already holds the size going in, so w and h can be overwritten with the size coming out,
    // which the next node needs.
    get_dxt_crop_out_dim(w, h, p);
    add_node(branch, create_filter_dxt_crop_convert(p));
    (void)ctx;
}

// The chain is HAP decode, an optional crop and codec change on blocks, an optional rotation on
// blocks, then HAP encode. The textures are not compressed again from pixels.
VideoGraphTree *build_smart_single(HapStandaloneProcess *ctx, const SmartPlan &plan) {
    VideoGraphTree *tree = create_video_graph_tree(1, 1, 1);
    try {
        VideoGraphTreeBranch *branch = create_video_graph_tree_branch(5, 1);
        try {
            branch_connect_global_input(branch, 0);
            video_graph_tree_add_branch(tree, branch);
        } catch (...) {
            free_video_graph_tree_branch(&branch);
            throw;
        }
        add_smart_decode(ctx, branch, plan);
        uint32_t w = ctx->src_info->width, h = ctx->src_info->height;
        const HAPStandalone_CropParamsItem *item =
            ctx->hap_params.nb_crop_items ? &ctx->hap_params.crop_items[0] : nullptr;
        add_smart_crop_convert(ctx, branch, plan, item, &w, &h);
        // The conversion has run by now, so the blocks are in the target codec; that is the one
        // the rotation has to be told, not the source's.
        if (ctx->hap_params.transform_mode != 0)
            add_texture_rotation(branch, &w, &h, HapCodec(ctx->hap_codec), ctx->hap_params.transform_mode);
        add_hap_encode(ctx, branch, w, h);
        // Nothing in this graph can scale, so crop and rotation must arrive exactly at the target
        // size. A mismatch stops the build instead of producing frames of another size.
        if (w != ctx->target_width || h != ctx->target_height) {
            zdebug("Single output smart render : Target dim (%u x %u) != Expected dim (%u x %u)\n", w, h,
                   ctx->target_width, ctx->target_height);
            throw_process_error(
                "Internal error in output resolution evaluation of smart rendering (please contact support)");
        }
        video_graph_tree_add_output_from_branch(tree, 0);
    } catch (...) {
        free_video_graph_tree(&tree);
        throw;
    }
    return tree;
}

VideoGraphTree *build_smart_multicrop(HapStandaloneProcess *ctx, const SmartPlan &plan) {
    const uint32_t n = ctx->hap_params.nb_crop_items;
    VideoGraphTree *tree = create_video_graph_tree(n + 1, 1, n);
    try {
        // One place is enough: branch 0 holds just the decode node. As that node is added in any
        // case, the branch has an output and needs no passthrough.
        VideoGraphTreeBranch *b0 = create_video_graph_tree_branch(1, 1);
        try {
            branch_connect_global_input(b0, 0);
            video_graph_tree_add_branch(tree, b0);
        } catch (...) {
            free_video_graph_tree_branch(&b0);
            throw;
        }
        add_smart_decode(ctx, b0, plan);
        for (uint32_t k = 0; k < n; ++k) {
            const HAPStandalone_CropParamsItem &item = ctx->hap_params.crop_items[k];
            VideoGraphTreeBranch *branch = add_child_branch(tree, 4);
            uint32_t w = ctx->src_info->width, h = ctx->src_info->height;
            // The codec change is repeated per crop because the same node does both it and the
            // crop.
            add_smart_crop_convert(ctx, branch, plan, &item, &w, &h);
            if (item.transform_mode != 0)
                add_texture_rotation(branch, &w, &h, HapCodec(ctx->hap_codec), item.transform_mode);
            // The expected size is the item's own, not the process target, and it is compared
            // after the rotation, which may have swapped width and height.
            if (w != item.dst_width || h != item.dst_height) {
                zdebug("Multicrop smart render : Target dim (%u x %u) != Expected dim (%u x %u)\n", w, h,
                       item.dst_width, item.dst_height);
                throw_process_error(
                    "Internal error in output resolution multicrop evaluation of smart rendering "
                    "(please contact support)");
            }
            add_hap_encode(ctx, branch, w, h);
            video_graph_tree_add_output_from_branch(tree, k + 1);
        }
    } catch (...) {
        free_video_graph_tree(&tree);
        throw;
    }
    return tree;
}

// The slots' pipelines are alike and independent. The first is built alone, so that a
// build that cannot succeed fails (and prints) once, as it would one slot at a time; the
// others are then built at once on the global queue, as their decoders, scaler bands and
// encoders take a while to set up. FFmpeg's source hands out frames it decoded itself.
template <typename BuildTree>
void build_slot_trees(MPIntraVideoProcessing *pool, const MediaInfo *info, const BuildTree &build) {
    const uint8_t decoded = info->video_src_type == MediaInfoVideoSrc_Ffmpeg ? 1 : 0;
    // Runs on several threads at once after the first slot, so the build passed in may read the
    // shared context but must not change it.
    const auto build_decoded = [&] {
        VideoGraphTree *tree = build();
        tree->inputs_decoded = decoded;
        // A frame whose picture is lost is written with another one's.
        video_graph_tree_end_at_lost_picture(tree);
        return tree;
    };
    pool->slots[0].tree = build_decoded();
    // Slot 0 is done, so index i stands for slot i + 1; with a single slot the count is 0 and
    // nothing more is built. dispatch_apply returns after the last build, which keeps the captured
    // references valid. The pool must have at least one slot.
    dispatch_apply(pool->nb_slots - 1, [&](size_t i) { pool->slots[i + 1].tree = build_decoded(); });
}

// Writes the resolved bounds back into the process settings, where a negative value means unset.
// An image source has no length of its own to fall back on, so both bounds must be given. For
// other sources they default to the whole file: 300 frames give 0 to 299. An end past the file is
// an error here, whereas compute_process_frame_range clamps an out point that is too late.
void resolve_frame_range(HapStandaloneProcess *ctx) {
    const MediaInfo *info = ctx->src_info;
    HAPStandalone_VideoInterpretation &vi = ctx->video_interp;
    if (is_image_source(info)) {
        if (vi.start_frame < 0) throw_process_error("Invalid start frame (unset)");
        if (vi.end_frame < 0) throw_process_error("Invalid end frame (unset)");
        if (vi.end_frame < vi.start_frame) throw_process_error("Invalid end frame (before start frame)");
    } else {
        const int64_t count = info->nb_frames;
        if (count == 0) throw_process_error("Invalid duration main input file");
        if (vi.start_frame < 0) vi.start_frame = 0;
        if (vi.start_frame >= count) throw_process_error("Invalid start frame");
        if (vi.end_frame < 0) vi.end_frame = count - 1;
        if (vi.end_frame >= count) throw_process_error("Invalid end frame (outside file)");
        if (vi.end_frame < vi.start_frame) throw_process_error("Invalid end frame (before start frame)");
    }
}

void open_process_video_source(HapStandaloneProcess *ctx, const HapProcessFrameRange &range, PixFmt decode_fmt) {
    VideoSourceParams p;
    p.info = ctx->src_info;
    p.first = uint32_t(range.first);
    p.last = uint32_t(range.last);
    // Frames go one at a time into the frame slots (the frame loop refills a slot as soon
    // as its frame is written); an FFmpeg source's frames point into its own pictures,
    // which it keeps for as many frames as there are slots.
    p.frames_per_demux = 1;
    // The slot count is read here, so the pool's slot limit has to be set before an FFmpeg source
    // is opened.
    if (ctx->src_info->video_src_type == MediaInfoVideoSrc_Ffmpeg) p.frames_in_flight = ctx->frame_pool.nb_slots;
    p.ff_pix_fmt = decode_fmt;
    p.ff_scale_quality = uint8_t(scale_quality_from_setting(ctx->encode_params.scale_quality));
    ctx->video_demuxer = reading_source(ctx->src_info->filepath, [&] { return open_video_source(p); });
}

// The FFmpeg source opened (its stream analysis is one thread's work) while `build` makes
// the frame slots' graphs on another thread: neither uses the other. The source's failure
// comes first, as when the graphs were built after it.
void open_ffmpeg_source_while(HapStandaloneProcess *ctx, const HapProcessFrameRange &range, PixFmt decode_fmt,
                              const std::function<void()> &build) {
    // Carries a failure of the build across threads, as an exception that leaves a thread's
    // function ends the program. It is read only after the join, when the builder can no longer
    // write it.
    std::exception_ptr build_failure;
    std::thread builder;
    try {
        builder = std::thread([&] {
            try {
                build();
            } catch (...) { build_failure = std::current_exception(); }
        });
    } catch (const std::system_error &) {
        // When no thread can be started the two jobs run one after the other, source first, so the
        // source's failure still comes first.
        open_process_video_source(ctx, range, decode_fmt);
        build();
        return;
    }
    try {
        open_process_video_source(ctx, range, decode_fmt);
    } catch (...) {
        // A std::thread destroyed while joinable terminates the program, and the builder still
        // uses this function's locals, so it is waited for before the exception goes on. A failure
        // of the build itself is dropped in this case.
        builder.join();
        throw;
    }
    builder.join();
    if (build_failure) std::rethrow_exception(build_failure);
}

}  // namespace

// Both points count from start, and both ends of the result are included. With start 10, end 99,
// in 5 and out 20 the range is 15 to 30; out 200 would give 210 and is clamped to 99. An in point
// of 0 or less means start, and a negative out point means end, while out 0 is the start frame
// itself. An in point past the end, or an out point before the in point, throws.
HapProcessFrameRange compute_process_frame_range(int64_t start, int64_t end, int32_t in_point, int32_t out_point) {
    HapProcessFrameRange r{};
    r.first = in_point <= 0 ? start : start + in_point;
    if (end < r.first) {
        zdebug("Invalid frame range range : StartF : %u > src End frame : %u\n", uint32_t(r.first), uint32_t(end));
        throw_process_error("Invalid start/end range");
    }
    r.last = out_point < 0 ? end : start + out_point;
    if (r.last > end) {
        zdebug("Invalid end frame (%u) > src end frame (%u) (clamp)\n", uint32_t(r.last), uint32_t(end));
        r.last = end;
    }
    if (r.last < r.first) {
        zdebug("Invalid frame range range : StartF : %u > End frame : %u\n", uint32_t(r.first), uint32_t(r.last));
        throw_process_error("Invalid start/end range");
    }
    return r;
}

// Without an interpretation the defaults of MediaSrcInterpretation apply, and without source
// information the rate passed in is 0/0. build_hap_standalone_process refuses a rate with a zero
// on either side.
ZRational get_interpretation_fps(const MediaInfo *info, const HapStandMediaSrcInterpret *interpret) {
    MediaSrcInterpretation mi;
    if (interpret) mi.obj = *interpret;
    return mi.get_fps_with_src(info ? info->fps : ZRational{0, 0});
}

// A custom rate takes precedence over both the interpretation and the probed rate.
ZRational get_process_output_fps(const HapStandaloneProcess *ctx) {
    if (ctx->video_interp.use_custom_fps) return ctx->video_interp.custom_fps;
    return get_interpretation_fps(ctx->src_info, ctx->src_interpret);
}

// Returns 2 for no source, no video or an alpha that the interpretation does not want. An alpha
// whose kind the probe could not tell is also passed on as 2, and the interpretation settles the
// mode.
uint32_t get_process_src_alpha_kind(const HapStandaloneProcess *ctx) {
    const MediaInfo *info = ctx->src_info;
    MediaSrcInterpretation mi;
    if (ctx->src_interpret) mi.obj = *ctx->src_interpret;
    if (!info || !info->have_video || !mi.is_alpha_need_with_src(info->have_alpha)) return 2;
    return mi.get_alpha_mode_with_src(info->have_alpha_kind ? info->alpha_kind : 2);
}

// Setting 1 asks for kind 0 and setting 2 for kind 1. Any other value repeats the source's kind,
// so the two sides match and no conversion follows.
uint32_t get_process_target_alpha_kind(const HapStandaloneProcess *ctx) {
    switch (ctx->hap_params.alpha_conversion) {
    case 1: return 0;
    case 2: return 1;
    default: return get_process_src_alpha_kind(ctx);
    }
}

// Keeps the source's layout where it falls in one of two ranges of the PixFmt enum and otherwise
// falls back to 8-bit RGB, with alpha if the source's is used; it logs and does not fail. Despite
// the name, the result serves the other source types in encode mode too: both the source and the
// decode stage are given it.
PixFmt get_out_pix_fmt_for_ffmpeg_decoding(const MediaInfo *info, bool use_src_alpha) {
    const PixFmt f = info->pix_fmt;
    if (f <= PixFmt_YUV444 || (f >= PixFmt_YUV420_10 && f <= PixFmt_V210)) return f;
    if (f == PixFmt_UYVYA) {
        zdebug("Unsupported pix fmt for scaling : %s\n", get_pix_fmt_name(f));
    } else if (f >= PixFmt_Undefined) {
        zdebug("Unknown pix fmt get_out_pix_fmt_for_ffmpeg_decoding\n");
    } else {
        zdebug("Warning : Unsupported pix fmt for scaling : %u\n", uint32_t(f));
        zdebug("Unsupported pix fmt for scaling : %s\n", get_pix_fmt_name(f));
    }
    return use_src_alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
}

// The edges go out as top, left, bottom, right, while callers fill HapProcessCropParams as left,
// top, right, bottom.
bool is_crop_compatible_pix_fmt(const HapProcessCropParams &p) {
    return crop_is_supported(p.pix_fmt, p.crop_t, p.crop_l, p.crop_b, p.crop_r);
}

// Computed in signed 64 bits so that edges larger than the picture give a negative number and not
// a huge one: width 100 with 80 and 40 cropped is -20 and is refused. At least 4 pixels must
// remain each way, and the outputs are written only when both checks pass.
void check_crop_out_dims(const HapProcessCropParams &p, uint32_t *out_width, uint32_t *out_height) {
    const int64_t w = int64_t(p.width) - p.crop_l - p.crop_r;
    const int64_t h = int64_t(p.height) - p.crop_t - p.crop_b;
    if (w < 4) {
        zdebug("ERROR : Check after crop dim : Invalid horizontal crop : %lld\n", static_cast<long long>(w));
        throw_process_error("Invalid horizontal crop");
    }
    if (h < 4) {
        zdebug("ERROR : Check after crop dim : Invalid vertical crop : %lld\n", static_cast<long long>(h));
        throw_process_error("Invalid vertical crop");
    }
    *out_width = uint32_t(w);
    *out_height = uint32_t(h);
}

// The text belongs to the open source, so the pointer must not outlive it. Null means that no
// source is open or that it left no message.
const char *get_video_demuxer_warning(const HapStandaloneProcess *ctx) {
    if (!ctx->video_demuxer || ctx->video_demuxer->message[0] == '\0') return nullptr;
    return ctx->video_demuxer->message;
}

namespace {

// Bytes of a picture in a layout; 8 a pixel for a layout that does not say.
uint64_t picture_bytes(uint32_t pix_fmt, uint64_t width, uint64_t height) {
    uint64_t bytes = 0;
    if (pix_fmt < PixFmt_Undefined) {
        const PixDescriptor d = get_pix_descriptor(PixFmt(pix_fmt));
        // Sizes round up per plane, so an odd edge keeps its last chroma sample: a width of 1921
        // with sub_w 2 counts 961. A 1920 x 1080 picture in 8-bit planar 4:2:0 comes to 2073600 +
        // 2 x 518400 = 3110400 bytes.
        for (uint32_t i = 0; i < d.nb_planes && i < 4; ++i)
            bytes += (width + d.sub_w[i] - 1) / d.sub_w[i] * d.bytes_per_pixel[i] * ((height + d.sub_h[i] - 1) / d.sub_h[i]);
    }
    return bytes ? bytes : 8 * width * height;
}

}  // namespace

// An estimate of what one frame in flight occupies: twice the source picture plus a fixed amount
// per output pixel. With multicrop the outputs of the crops are added up.
uint64_t process_frame_bytes(const HapStandaloneProcess *ctx) {
    const MediaInfo *info = ctx->src_info;
    uint64_t bytes = 2 * picture_bytes(info->pix_fmt, info->width, info->height);
    uint64_t pixels = 0;
    if (ctx->hap_params.is_multicrop) {
        for (uint32_t i = 0; i < ctx->hap_params.nb_crop_items; ++i)
            pixels += uint64_t(ctx->hap_params.crop_items[i].dst_width) * ctx->hap_params.crop_items[i].dst_height;
    }
    // Also reached in multicrop when the items give no size, so that the output share is still
    // counted.
    if (pixels == 0) pixels = uint64_t(ctx->target_width) * ctx->target_height;
    return bytes + kOutputBytesPerPixel * pixels;
}

// The product is taken in 64 bits. A picture of exactly kReadApartPixels does not qualify, nor
// does a process without a source.
bool process_reads_apart(const HapStandaloneProcess *ctx) {
    const MediaInfo *info = ctx->src_info;
    return info && uint64_t(info->width) * info->height > kReadApartPixels;
}

// Divides the memory budget by the estimate for a frame. If five and a half frames fit and there
// are 8 workers the result is 5; if twenty fit it is 8. A frame larger than the whole budget still
// gets 1. The lower bound on the divisor avoids a division by zero, and std::clamp needs at least
// one worker.
uint32_t process_frames_in_flight(const HapStandaloneProcess *ctx) {
    const uint64_t frame = std::max<uint64_t>(1, process_frame_bytes(ctx));
    return uint32_t(std::clamp<uint64_t>(kFramesInFlightBytes / frame, 1, ctx->frame_pool.nb_workers));
}

// Leaves what it has already stored in ctx when it throws, as there is no cleanup here. The alpha
// choice must precede the intermediate and decode layouts, which depend on it, and the slots must
// be allocated before graphs are put into them.
void build_hap_standalone_process(HapStandaloneProcess *ctx) {
    if (ctx->mode != kHapProcessModeNoVideo) {
        const MediaInfo *info = ctx->src_info;
        if (!info) throw_process_error("No main input file");
        if (!info->have_video) throw_process_error("No supported video for main input file");
        if (ctx->mode == kHapProcessModeSmart && !info->is_hap) throw_process_error("No hap source for conform mode");

        // Has to run first: the range computation takes the start and end as real frame numbers,
        // not as unset negatives.
        resolve_frame_range(ctx);
        const HapProcessFrameRange range =
            compute_process_frame_range(ctx->video_interp.start_frame, ctx->video_interp.end_frame,
                                        ctx->video_interp.in_point, ctx->video_interp.out_point);
        // Both ends are included, so 15 to 30 makes 16 frames.
        ctx->nb_frames_to_process = uint32_t(range.last - range.first + 1);

        ctx->fps = get_process_output_fps(ctx);
        if (ctx->fps.num == 0 || ctx->fps.den == 0) throw_process_error("Invalid target fps val");
        // Refused before any output is made: the writer would find it only at the close.
        if (const std::optional<std::string> why = process_mov_length_refusal(ctx)) {
            // The reason is kept in the context as well as in the exception's text.
            ctx->unusable_source = *why;
            throw_process_error(why->c_str());
        }

        BuildState st{};
        st.ctx = ctx;
        st.src_alpha_kind = get_process_src_alpha_kind(ctx);
        st.dst_alpha_kind = get_process_target_alpha_kind(ctx);
        if (ctx->mode == kHapProcessModeEncode) {
            ctx->hap_codec = hap_codec_from_setting(ctx->encode_params.codec);
            ctx->use_src_alpha = false;
            // Source alpha is decoded only when the output codec stores it or a change between
            // alpha kinds has to work with it. With kind 2 there is nothing to read and the flag
            // stays false.
            if (st.src_alpha_kind != 2) {
                switch (ctx->hap_codec) {
                case HapCodec_HAPA:
                case HapCodec_HAPQA:
                case HapCodec_HAPR: ctx->use_src_alpha = true; break;
                case HapCodec_HAPAlphaOnly:
                    // With setting 4 the texture encoder is told to take its alpha from luma, so
                    // the source's own alpha is left out unless an alpha conversion needs it.
                    ctx->use_src_alpha =
                        ctx->encode_params.codec != 4 || alpha_conversion_needed(st.src_alpha_kind, st.dst_alpha_kind);
                    break;
                default: ctx->use_src_alpha = alpha_conversion_needed(st.src_alpha_kind, st.dst_alpha_kind);
                }
            }
        } else {
            ctx->hap_codec = hap_codec_from_setting(ctx->conform_params.codec);
            ctx->use_src_alpha = false;
        }
        const bool packed = ctx->video_interp.packed_intermediate;
        // Example: source alpha in use and no packed setting gives PlanarRGBA8; without alpha and
        // packed it is RGBX8.
        st.intermediate_fmt = ctx->use_src_alpha ? (packed ? PixFmt_RGBA8 : PixFmt_PlanarRGBA8)
                                                 : (packed ? PixFmt_RGBX8 : PixFmt_PlanarRGB8);
        if (is_yuv_pix_fmt(info->pix_fmt)) {
            // The setting numbers the ranges differently from the scale nodes: 2 becomes 1 and 1
            // becomes 0. Any other value, or no interpretation, takes the range the probe found.
            switch (ctx->src_interpret ? ctx->src_interpret->video_range : 0) {
            case 2: st.src_range = 1; break;
            case 1: st.src_range = 0; break;
            default: st.src_range = info->color_range;
            }
        } else {
            st.src_range = 2;
        }
        if (ctx->mode == kHapProcessModeEncode)
            st.decode_fmt = get_out_pix_fmt_for_ffmpeg_decoding(info, ctx->use_src_alpha);

        // Opened ahead of the writers, so a source that cannot be opened fails before they are
        // built. An FFmpeg source waits until the number of slots is settled.
        if (info->video_src_type != MediaInfoVideoSrc_Ffmpeg) open_process_video_source(ctx, range, st.decode_fmt);

        build_mov_writers(ctx);

        MPIntraVideoProcessing *pool = &ctx->frame_pool;
        // Limited before the allocation, so that large pictures do not fill memory with one slot
        // per worker.
        mp_intra_limit_slots(pool, process_frames_in_flight(ctx));
        ctx->reads_apart = process_reads_apart(ctx);
        mp_intra_alloc_slots(pool);
        if (ctx->mode == kHapProcessModeEncode) {
            const auto build = [&] {
                build_slot_trees(pool, info, [&] {
                    return ctx->hap_params.is_multicrop ? build_encode_multicrop(st) : build_encode_single(st);
                });
            };
            if (info->video_src_type == MediaInfoVideoSrc_Ffmpeg)
                open_ffmpeg_source_while(ctx, range, st.decode_fmt, build);
            else
                build();
        } else {
            // Planned once for all slots, so an unsupported codec change throws before a graph is
            // started.
            const SmartPlan plan = plan_smart(ctx);
            build_slot_trees(pool, info, [&] {
                return ctx->hap_params.is_multicrop ? build_smart_multicrop(ctx, plan) : build_smart_single(ctx, plan);
            });
        }
    }
    // Runs in the mode without video too; otherwise it comes after the video writers and graphs
    // are in place.
    build_audio_outputs(ctx);
}

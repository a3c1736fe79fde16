/*
 * Raw frames are compressed into GPU texture blocks by a node that fixes its size, layout and
 * codec at creation. The create function validates the parameters, translates them into the
 * encoder's own constants, opens the encoder context, then allocates one buffer and lays the
 * output frame's planes over it. A run only checks the input against the stored size and layout
 * and encodes into that same buffer, so the textures of the previous run are overwritten. Output
 * geometry is therefore constant, and only the frame index and the texture bytes change between
 * runs.
 */
#include "pipeline/filters/dxt_encode_filter.h"

#include <cstdio>
#include <new>

#include "media/filter_node.h"
#include "pipeline/filters/filter_checks.h"
#include "platform/core/aligned_alloc.h"
#include "platform/core/errors.h"
#include "texenc/dxtenc.h"
#include "platform/core/log.h"

namespace {

struct DxtEncodeFilterData {
    uint8_t *buffer;  // 64-byte aligned, owned
    VideoFrame output;
    // Size and layout that every input frame is checked against; the encoder context was opened
    // for them.
    uint32_t width;
    uint32_t height;
    PixFmt pix_fmt;
    DxtEncContext ctx;
};

// What one HAP codec means on both sides: the encoder's codec constant, the descriptor put on the
// output frame, and the block format of each texture plane in buffer order.
struct CodecRow {
    uint32_t enc_codec;
    VideoFrameDataDescriptor descriptor;
    DxtCodec planes[2];
    uint32_t nb_planes;
};

// luma matters for the alpha-only codec alone, where it selects the source of the single channel.
CodecRow codec_row(uint32_t hap_codec, bool luma) {
    switch (hap_codec) {
    case HapCodec_HAP: return {DXTENC_CODEC_DXT1, VideoFrameDxtData_HAP, {DxtCodec_DXT1}, 1};
    case HapCodec_HAPA: return {DXTENC_CODEC_DXT5, VideoFrameDxtData_HAPA, {DxtCodec_DXT5}, 1};
    case HapCodec_HAPQ: return {DXTENC_CODEC_YCOCG_DXT5, VideoFrameDxtData_HAPQ, {DxtCodec_DXT5}, 1};
    // The one codec with two textures: the colour blocks come first, the alpha blocks follow.
    case HapCodec_HAPQA:
        return {DXTENC_CODEC_YCOCG_DXT5_ALPHA, VideoFrameDxtData_HAPQA, {DxtCodec_DXT5, DxtCodec_RGTC1}, 2};
    case HapCodec_HAPAlphaOnly:
        return {luma ? DXTENC_CODEC_RGTC1_LUMA : DXTENC_CODEC_RGTC1_ALPHA,
                VideoFrameDxtData_HAPAlphaOnly,
                {DxtCodec_RGTC1},
                1};
    // Stands for HapCodec_HAPR; the create function refuses larger values before calling, as they
    // would also end up here as BC7.
    default: return {DXTENC_CODEC_BC7, VideoFrameDxtData_HAPR, {DxtCodec_BC7}, 1};
    }
}

void dxt_encode_destroy(VideoFilter *filter) {
    // The output's planes all point into this buffer, so this one release covers them.
    filter_node_destroy<DxtEncodeFilterData>(filter, [](DxtEncodeFilterData *d) { zfree_aligned(d->buffer); });
}

void dxt_encode_process(VideoFilter *filter) {
    auto *d = filter_node_data<DxtEncodeFilterData>(filter);
    const VideoFrame *in = filter_node_input(filter);
    if (in->pix_fmt != d->pix_fmt) {
        zdebug("Invalid pix fmt : %s (expected : %s)\n", get_pix_fmt_name(in->pix_fmt), get_pix_fmt_name(d->pix_fmt));
        throw_process_error("Invalid pix fmt input");
    }
    // The encoder reads width x height pixels through the planes: check they are there.
    if (!raw_frame_fits(in, d->pix_fmt, d->width, d->height)) throw_process_error("Invalid input frame size");
    d->output.frame_index = in->frame_index;
    // Entries past the frame's last plane stay null with stride 0.
    const uint8_t *planes[4] = {};
    int64_t strides[4] = {};
    for (uint32_t i = 0; i < in->nb_planes && i < 4; ++i) {
        planes[i] = in->data[i];
        strides[i] = in->linesize[i];
    }
    dxtenc_encode_frame(&d->ctx, d->buffer, planes, strides);
}

// The encoder's source layout for a PixFmt and whether that layout lacks alpha; false
// for the layouts the node refuses.
bool dxt_encode_pixel_format(PixFmt pix_fmt, uint32_t *encoder_format, bool *no_alpha) {
    struct Row {
        PixFmt pix_fmt;
        uint32_t encoder_format;
        bool no_alpha;
    };
    // The RGBX layouts reuse the RGBA encoder formats, and only no_alpha tells them apart.
    static const Row kRows[] = {
        {PixFmt_ARGB8, DXTENC_PIX_ARGB8, false},
        {PixFmt_RGBA8, DXTENC_PIX_RGBA8, false},
        {PixFmt_RGB8, DXTENC_PIX_RGB8, true},
        {PixFmt_BGR8, DXTENC_PIX_BGR8, true},
        {PixFmt_RGBX8, DXTENC_PIX_RGBA8, true},
        {PixFmt_RGBA16, DXTENC_PIX_RGBA16, false},
        {PixFmt_RGBX16, DXTENC_PIX_RGBA16, true},
        {PixFmt_PlanarRGB8, DXTENC_PIX_PLANAR_RGB8, true},
        {PixFmt_PlanarRGBA8, DXTENC_PIX_PLANAR_RGBA8, false},
        {PixFmt_PlanarRGB10, DXTENC_PIX_PLANAR_RGB10, true},
        {PixFmt_PlanarRGB12, DXTENC_PIX_PLANAR_RGB12, true},
        {PixFmt_PlanarRGB16, DXTENC_PIX_PLANAR_RGB16, true},
        {PixFmt_PlanarRGBA16, DXTENC_PIX_PLANAR_RGBA16, false},
    };
    for (const Row &r : kRows) {
        if (r.pix_fmt != pix_fmt) continue;
        *encoder_format = r.encoder_format;
        *no_alpha = r.no_alpha;
        return true;
    }
    // Both outputs are left untouched in this case.
    return false;
}

}  // namespace

VideoFilter *create_filter_dxt_encode(const DxtEncodeParams &params) {
    return filter_node_create<DxtEncodeFilterData>(
        VideoFilterType_DxtEncode, 1, dxt_encode_process, dxt_encode_destroy,
        [&](DxtEncodeFilterData *d) -> VideoFrame * {
            video_frame_init(&d->output);
            d->width = params.width;
            d->height = params.height;
            if (d->width == 0 || d->height == 0) throw_process_error("Invalid size (empty)");
            // The encoder takes 16-bit sizes: 65536 would become 0 in the casts below.
            if (d->width > 65535 || d->height > 65535) throw_process_error("Invalid size (Out of range)");
            const uint8_t quality =
                params.quality == 1 || params.quality == 2 ? params.quality : uint8_t(DXTENC_QUALITY_SLOW);
            d->ctx.no_alpha = 0;
            if (params.hap_codec > HapCodec_HAPR) throw_process_error("Invalid hap codec");
            const CodecRow codec = codec_row(params.hap_codec, params.alpha_only_from_luma == 1);
            const PixFmt fmt = PixFmt(params.pix_fmt);
            uint32_t enc_format = 0;
            bool no_alpha = false;
            if (!dxt_encode_pixel_format(fmt, &enc_format, &no_alpha)) {
                zdebug("Invalid input fmt encode : %s\n", get_pix_fmt_name(fmt));
                throw_process_error("Invalid input fmt");
            }
            d->ctx.no_alpha = no_alpha ? 1 : 0;
            d->pix_fmt = fmt;
            // One slice per available processor: the slices go to the global queue, whose
            // threads take them up when the frame slots leave processors idle.
            if (dxtenc_init(&d->ctx, uint16_t(d->width), uint16_t(d->height), codec.enc_codec, quality, 1, enc_format,
                            DXTENC_PAD_REPEAT, 0, 0xf8) != 0)
                throw_process_error("Can't create dxt encoding");
            // Must be given the same size, codec and padding mode as dxtenc_init, since the
            // encoder writes into a buffer of exactly this many bytes.
            const uint32_t size =
                dxtenc_encoded_size(uint16_t(d->width), uint16_t(d->height), codec.enc_codec, DXTENC_PAD_REPEAT);
            d->buffer = static_cast<uint8_t *>(zalloc_aligned_or_throw(size));

            VideoFrame &out = d->output;
            out.width = d->width;
            out.height = d->height;
            // Textures hold whole 4x4 blocks, so a 1918x1078 picture occupies 1920x1080 while
            // width and height keep the real size.
            out.alloc_width = round_up_mult_4(d->width);
            out.alloc_height = round_up_mult_4(d->height);
            out.data_descriptor = codec.descriptor;
            out.is_raw = 0;
            // Marks the planes as not owned by the frame: the buffer belongs to the node's data
            // and is freed in dxt_encode_destroy.
            out.is_external = 1;
            out.nb_planes = codec.nb_planes;
            uint8_t *plane = d->buffer;
            // Lays the planes end to end. For HAPQA at 1920x1080, DXT5 has 16-byte blocks: 480 *
            // 16 = 7680 bytes a row, times 270 rows is 2073600. RGTC1, with 8-byte blocks, starts
            // at that offset and takes 3840 * 270 = 1036800.
            for (uint32_t i = 0; i < codec.nb_planes; ++i) {
                const uint32_t block_bytes = get_dxt_block_bytes(codec.planes[i]);
                out.block_bytes[i] = uint8_t(block_bytes);
                // One line here is a row of blocks, covering four pixel rows.
                out.linesize[i] = int64_t(out.alloc_width / 4) * block_bytes;
                out.alloc_size[i] = out.data_size[i] = uint32_t(out.linesize[i] * (out.alloc_height / 4));
                out.data[i] = plane;
                plane += out.data_size[i];
            }
            return &d->output;
        });
}

/*
 * Opens the demuxer that suits a probed source and adds the decode nodes that turn its samples
 * into pixels. open_video_source chooses by video_src_type, build_video_decode_stage mostly by
 * data_descriptor, and both must be given the same media info. Nodes go to the caller's sink in
 * processing order, and the pixel format returned is what comes out of the last one. An FFmpeg
 * source gets no nodes, as it already delivers pixels.
 */
#include "pipeline/source/video_source.h"

#include <climits>

#include "container/hap/hap_frame.h"
#include "container/mov/mov_demuxer.h"
#include "container/mov/notchlc_decode.h"
#include "container/texdec/dxt_decode_filter.h"
#include "pipeline/filters/ff_intra_decode.h"
#include "pipeline/filters/ycocg_filter.h"
#include "pipeline/image/image_decode.h"
#include "pipeline/probe/source_steps.h"
#include "pipeline/source/ff_video_demuxer.h"
#include "pipeline/source/img_seq_demuxer.h"
#include "platform/core/errors.h"

namespace {

// The FFmpeg source takes signed frame numbers, so larger ones are held at INT32_MAX instead of
// turning negative, where -1 would mean the end of the file.
int32_t ff_frame(uint32_t n) { return n > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(n); }

}  // namespace

// The caller's wish comes first, then the probed format, then RGBA8. Opening the source and
// building the decode stage both ask here, so a caller who passes the same wish to both gets an
// answer that matches the frames.
PixFmt video_source_ff_pix_fmt(const MediaInfo *info, PixFmt pix_fmt) {
    if (pix_fmt != PixFmt_Undefined) return pix_fmt;
    return info->pix_fmt == PixFmt_Undefined ? PixFmt_RGBA8 : info->pix_fmt;
}

VideoDemuxer *open_video_source(const VideoSourceParams &p) {
    const MediaInfo *info = p.info;
    if (!info) throw_process_error("Unset src info");
    source_step(SourceStep::VideoOpen, info->filepath);
    switch (info->video_src_type) {
    case MediaInfoVideoSrc_Image: {
        ImgSeqDemuxerParams ip;
        ip.path_prefix = info->img_seq_path_base;
        ip.ext = info->ext;
        ip.first = p.first;
        ip.last = p.last;
        ip.digits = info->img_seq_digits;
        ip.image_kind = info->data_descriptor;
        return create_video_demuxer_img_seq(ip, p.frames_per_demux);
    }
    case MediaInfoVideoSrc_Mov: {
        MovDemuxerParams mp;
        mp.path = info->filepath;
        mp.start_frame = p.first;
        mp.end_frame = p.last;
        mp.reverse = false;
        mp.data_descriptor = VideoFrameDataDescriptor(info->data_descriptor);
        mp.mov_intra_demuxer_flags = info->mov_intra_demuxer_flags;
        mp.max_vfr_to_cfr_fps = info->max_vfr_to_cfr_fps;
        mp.file = info->file;
        return create_video_demuxer_mov(&mp, p.frames_per_demux);
    }
    case MediaInfoVideoSrc_Ffmpeg: {
        FfVideoDemuxerParams fp;
        fp.path = info->filepath;
        fp.pix_fmt = video_source_ff_pix_fmt(info, p.ff_pix_fmt);
        // Decode and output size are both the probed size, so no resize is asked for here.
        fp.dec_width = fp.dst_width = info->width;
        fp.dec_height = fp.dst_height = info->height;
        fp.scale_quality = p.ff_scale_quality;
        fp.alignment = 64;
        fp.start_frame = ff_frame(p.first);
        // The "to the end" marker has to be tested before the conversion, which would otherwise
        // make it an ordinary large frame number.
        fp.end_frame = p.last == kVideoSourceToTheEnd ? -1 : ff_frame(p.last);
        fp.frames_in_flight = p.frames_in_flight;
        fp.color_matrix = info->color_matrix;
        fp.color_range = info->color_range;
        fp.rate_num = info->fps.num;  // the probed rate, so the frame count matches
        fp.rate_den = info->fps.den;
        fp.file = info->file;
        return create_video_demuxer_ff(fp, p.frames_per_demux);
    }
    default: throw_process_error("Unsupported media type");
    }
}

// Returns PixFmt_Undefined when HAP textures are kept, since no pixels come out then. The result
// can differ from the format asked for, so later nodes should be set up from the return value.
PixFmt build_video_decode_stage(const MediaInfo *info, const VideoDecodeStageParams &p, const VideoNodeSink &add) {
    if (info->video_src_type == MediaInfoVideoSrc_Ffmpeg) return video_source_ff_pix_fmt(info, p.pix_fmt);
    const uint32_t w = info->width, h = info->height;
    const PixFmt asked = p.pix_fmt == PixFmt_Undefined ? PixFmt(info->pix_fmt) : p.pix_fmt;
    // With one frame at a time there are no other frames to work on in parallel, so the nodes are
    // told to thread within the frame.
    const uint8_t spread = p.one_frame ? 1 : 0;
    switch (info->data_descriptor) {
    case VideoFrameHapData: {
        HapCodec codec = hap_codec_of_fourcc(info->codec_fourcc);
        HapFrameDecodeParams hp{codec, w, h, 0, spread};
        PixFmt out = asked;
        // Without alpha only one of the two HAPQA textures is needed. hp was filled in before
        // codec changes, so the frame decode still knows the sample as HAPQA, while the texture
        // decode after it sees plain HAPQ and gives RGBX8. Kept textures skip this and come out
        // whole.
        if (codec == HapCodec_HAPQA && !p.alpha && !p.keep_textures) {
            hp.texture_choice = 1;
            codec = HapCodec_HAPQ;
            out = PixFmt_RGBX8;
        }
        add(create_filter_hap_frame_decode(hp));
        if (p.keep_textures) return PixFmt_Undefined;
        add(create_filter_dxt_decode(DxtDecodeParams{codec, w, h, spread, out, 0}));
        return out;
    }
    case VideoFramePngData:
        add(create_filter_png_decode(ImageDecodeParams{w, h, asked, uint8_t(info->have_alpha ? 1 : 0)}));
        return asked;
    // JPEG comes out as RGBX8 whatever was asked.
    case VideoFrameJpegData: add(create_filter_jpeg_decode(w, h)); return PixFmt_RGBX8;
    case VideoFrameTiffData:
        add(create_filter_tiff_decode(ImageDecodeParams{w, h, asked, uint8_t(info->have_alpha ? 1 : 0)}));
        return asked;
    case VideoFrameProresData:
    case VideoFramePhotoJpegData:
    case VideoFrameDxv3Data:
    case VideoFrameDnxHDData:
    case VideoFrameDnxHRData: {
        FfIntraDecodeParams fp =
            ff_intra_decode_params(info->data_descriptor, w, h, info->codec_fourcc, info->codec_sub_fourcc, asked);
        fp.threaded = spread;
        fp.report_changes = 1;
        fp.lost_left_empty = p.lost_ends_run ? 1 : 0;
        // Swaps a 12-bit 4:4:4 request for its 10-bit counterpart: YUV444_12 becomes YUV444_10,
        // and YUVA444_12 keeps its alpha as YUVA444_10. Other formats and codecs pass unchanged.
        if (p.prores_12bit_as_10bit && info->data_descriptor == VideoFrameProresData &&
            (asked == PixFmt_YUV444_12 || asked == PixFmt_YUVA444_12)) {
            fp.pix_fmt = asked == PixFmt_YUV444_12 ? PixFmt_YUV444_10 : PixFmt_YUVA444_10;
            fp.force_prores_10bit = 1;
        }
        add(create_filter_ff_intra_decode(fp));
        // fp.pix_fmt is returned and not asked, because the swap above may have changed it.
        if (!ff_intra_decode_is_ycocg(fp)) return PixFmt(fp.pix_fmt);
        // These codecs decode to YCoCg planes, so a second node is needed to reach RGB. YUV420 has
        // no alpha plane and gives RGBX8; the other layouts give RGBA8.
        add(create_filter_ycocg_to_rgb(YCoCgToRgbParams{fp.pix_fmt, w, h, spread}));
        return fp.pix_fmt == PixFmt_YUV420 ? PixFmt_RGBX8 : PixFmt_RGBA8;
    }
    case VideoFrameNotchLcData: {
        NotchLcDecodeParams np{asked, w, h, spread};
        add(create_filter_notchlc_decode(&np));
        return asked;
    }
    // No node is added, so nothing could convert to the format asked for: the probed one is
    // returned as it is, and without one there is no way to read the samples.
    case VideoFrameUnknown:
        if (info->pix_fmt == PixFmt_Undefined) throw_process_error("Unknown quicktime codec");
        return PixFmt(info->pix_fmt);
    default: throw_process_error("Unsupported codec intra decode");
    }
}

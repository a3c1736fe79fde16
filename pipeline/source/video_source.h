#pragma once
// One way to open a source's video and to decode its samples, for every reader of a
// source: the preview access and the snapshot, the analysis and the main pass. The
// demuxer follows the source kind (image sequence, MOV frames, FFmpeg), the decode stage
// the samples' data descriptor.
#include <cstdint>
#include <functional>

#include "container/mov/video_demuxer.h"
#include "media/video_filter.h"
#include "pipeline/probe/media_info.h"

constexpr uint32_t kVideoSourceToTheEnd = 0xFFFFFFFF;

struct VideoSourceParams {
    const MediaInfo *info = nullptr;
    // First and last frame (image sequences: image numbers); kVideoSourceToTheEnd as the
    // last frame of a MOV or FFmpeg source reads to its end.
    uint32_t first = 0;
    uint32_t last = kVideoSourceToTheEnd;
    uint32_t frames_per_demux = 1;
    // FFmpeg sources: frames handed out that must stay valid at once (0: two calls' worth).
    uint32_t frames_in_flight = 0;
    // FFmpeg sources deliver pixels: the layout asked of them (Undefined: the probed one,
    // RGBA8 when the probe found none) and the quality of their scaler.
    PixFmt ff_pix_fmt = PixFmt_Undefined;
    uint8_t ff_scale_quality = 1;
};

// The demuxer of the source's kind; one frame per demux call with no more frames in
// flight decodes FFmpeg sources with slice threads, otherwise frame threads. A MOV source reads with the probe's reader
// options (the variable-rate limit). Throws "Unsupported media type" for another kind, or
// what the demuxer throws.
VideoDemuxer *open_video_source(const VideoSourceParams &params);

struct VideoDecodeStageParams {
    // Layout asked of the decoders that offer several (PNG, TIFF, HAP, Notch LC, ProRes and
    // the other FFmpeg intra codecs); Undefined: the probed one.
    PixFmt pix_fmt = PixFmt_Undefined;
    // Frames are decoded one at a time (preview, snapshot): each decoder spreads its frame
    // over the cores. Otherwise frames run side by side on workers, one thread each.
    bool one_frame = false;
    // HAP samples come out as texture data.
    bool keep_textures = false;
    // false: a HAP Q Alpha sample decodes only its colour texture (Packed RGBX8 out).
    bool alpha = true;
    // ProRes asked in 12-bit 4:4:4 is decoded in 10 bits.
    bool prores_12bit_as_10bit = false;
    // The graph ends at a lost picture (video_graph_tree_end_at_lost_picture): a sample that
    // cannot be decoded makes no picture of its own.
    bool lost_ends_run = false;
};

// Receives the nodes of a decode stage in order and owns each: one it cannot take is
// freed before the failure passes on.
using VideoNodeSink = std::function<void(VideoFilter *)>;

// Hands the decode nodes of the source's samples to `add` and answers the layout they
// deliver: no node for an FFmpeg source or raw MOV samples (the source's own layout).
// Throws "Unknown quicktime codec" (raw samples of no known layout), "Unknown dxv codec",
// "Mov dataformat not hap codec", "Unsupported codec intra decode", or what a node throws.
PixFmt build_video_decode_stage(const MediaInfo *info, const VideoDecodeStageParams &params,
                                const VideoNodeSink &add);

// The layout an FFmpeg source delivers when asked for `pix_fmt` (Undefined: the probed
// one, or RGBA8).
PixFmt video_source_ff_pix_fmt(const MediaInfo *info, PixFmt pix_fmt);

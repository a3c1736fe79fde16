#pragma once
// Random access to the decoded frames of one source, for the preview and the snapshot: the
// source opened and decoded as every reader does (video_source.h), one frame at a time,
// and a cache of the last frame. One thread uses an access at a time; another may ask
// the read running to be given up through the cancel flag.
#include <atomic>
#include <cstdint>

#include "container/mov/video_demuxer.h"
#include "media/video_filter.h"
#include "pipeline/probe/media_info.h"

struct VideoFrameAccessParams {
    const MediaInfo *info = nullptr;  // borrowed; the access keeps a clone
    uint32_t first_img = 0;           // image sequences: the numbers to serve
    uint32_t last_img = 0;
    uint8_t keep_textures = 0;  // 1: HAP frames come out as texture data
};

struct VideoFrameAccess {
    MediaInfo *info;
    uint8_t keep_textures;
    uint32_t first_img, last_img;
    VideoDemuxer *demuxer;
    VideoFrame *demux_frame;
    VideoFrame *cached;  // output of the graph's last node for the last request, or null
    // The frame whose picture the last frame read shows instead of its own, which a damage
    // reached (as the render shows it; FFmpeg sources); -1 when it shows its own.
    int64_t picture_shown;
    // The last read threw as its frame has no picture of its own: the reader flagged its
    // sample damaged (not unread), or the decoder could not decode it. The render writes
    // another frame's picture there.
    uint8_t picture_lost;
    FilterGraph *graph;  // at most 2 nodes, 1 input
    // Set from any thread to give up the read running: it then ends as soon as it can,
    // with no frame. Null: reads run to their end.
    const std::atomic<bool> *cancel;
};

// Throws "Unset src info", "No video in src", "Unsupported media type", "Mov dataformat
// not hap codec", "Unknown dxv codec", "Unsupported codec intra decode", or what the
// demuxer or a node throws; nothing stays allocated after a failure.
VideoFrameAccess *create_video_frame_access(const VideoFrameAccessParams &params);
// Decoded frame n (the nearest one for a number outside an image sequence or MOV file, and
// with clamp_ffmpeg the last picture for a number past the end of an FFmpeg source),
// valid until the next call or the free. A frame the source could not give throws its
// error text ("Fail to read frame", "Corrupt frame" ...). nullptr when the cancel flag was
// found set, before the read or during it: the access's frames then hold no picture to rely
// on and the next read starts afresh.
VideoFrame *video_frame_access_get_frame(VideoFrameAccess *access, uint32_t n, bool clamp_ffmpeg = false);
// The flag later reads look at (null: none); it must outlive them.
void video_frame_access_set_cancel(VideoFrameAccess *access, const std::atomic<bool> *cancel);
// Frees everything and nulls *access. Null-safe.
void free_video_frame_access(VideoFrameAccess **access);

#include "pipeline/source/video_frame_access.h"

#include <cstdio>

#include "pipeline/graph/video_graph_tree.h"
#include "pipeline/source/ff_video_demuxer.h"
#include "pipeline/source/video_source.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

bool cancelled(const VideoFrameAccess *a) { return a->cancel && a->cancel->load(std::memory_order_relaxed); }

// Adds a node; a node the full graph refuses is freed here.
void add(FilterGraph *g, VideoFilter *f) {
    try {
        filter_graph_add_filter(g, f);
    } catch (...) {
        video_filter_free(f);
        throw;
    }
}

void build(VideoFrameAccess *a, const VideoFrameAccessParams &p) {
    a->info = clone_media_info(p.info);
    a->keep_textures = p.keep_textures;
    a->first_img = p.first_img;
    a->last_img = p.last_img;
    a->demux_frame = video_frame_new();
    a->graph = filter_graph_create(2, 1);
    const MediaInfo *m = a->info;
    VideoSourceParams sp;
    sp.info = m;
    if (m->video_src_type == MediaInfoVideoSrc_Image) {
        sp.first = a->first_img;
        sp.last = a->last_img;
    }
    a->demuxer = open_video_source(sp);
    VideoDecodeStageParams dp;
    dp.one_frame = true;
    dp.keep_textures = a->keep_textures != 0;
    // A sample the decoder loses ends the run there, as in the render: a picture of the
    // stated size, made black and converted for nothing, would cost what the header claims
    // over a few bytes.
    dp.lost_ends_run = true;
    a->graph->end_at_lost_picture = 1;
    build_video_decode_stage(m, dp, [a](VideoFilter *f) { add(a->graph, f); });
    // A source that delivers pixels still goes through one node.
    if (a->graph->nb_filters == 0) add(a->graph, create_filter_passthrough());
}

}  // namespace

VideoFrameAccess *create_video_frame_access(const VideoFrameAccessParams &params) {
    if (!params.info) throw_process_error("Unset src info");
    if (!params.info->have_video) throw_process_error("No video in src");
    auto *a = new VideoFrameAccess{};
    a->picture_shown = -1;
    try {
        build(a, params);
    } catch (...) {
        free_video_frame_access(&a);
        throw;
    }
    return a;
}

VideoFrame *video_frame_access_get_frame(VideoFrameAccess *a, uint32_t n, bool clamp_ffmpeg) {
    if (a->cached && a->cached->frame_index == n) {
        zdebug("Frame : %u already in cache\n", n);
        return a->cached;
    }
    a->cached = nullptr;
    a->picture_shown = -1;
    a->picture_lost = 0;
    if (cancelled(a)) return nullptr;
    // Image sequences and MOV files give their nearest frame; an FFmpeg source past its end
    // fails rather than show its last picture under another number, unless asked.
    const bool clamp = clamp_ffmpeg || a->info->video_src_type != MediaInfoVideoSrc_Ffmpeg;
    video_demuxer_get_frame(a->demuxer, n, a->demux_frame, clamp);
    a->picture_shown = ff_video_demuxer_picture_shown(a->demuxer);
    // Checked before the sample's decode too: an FFmpeg source gives up inside its own
    // decoding, other sources between the read and the decode.
    if (cancelled(a)) return nullptr;
    if (const char *error = get_video_frame_error_text(a->demux_frame->error_flags)) {
        const uint32_t flags = a->demux_frame->error_flags;
        a->picture_lost = (flags & VideoFrameError_LostPicture) && !(flags & VideoFrameError_ReadFailed);
        throw_process_error(error);
    }
    VideoFrame *inputs[1] = {a->demux_frame};
    filter_graph_process(a->graph, inputs, 1);
    // A sample the decoder could not read gives no picture of the frame.
    for (uint32_t i = 0; i < a->graph->nb_filters; ++i) {
        const VideoFilter *node = a->graph->filters[i];
        if ((node->type == VideoFilterType_HapDecode || node->type == VideoFilterType_FfmpegDecode) && node->output &&
            (node->output->error_flags & (VideoFrameError_Corrupt | VideoFrameError_InvalidCodec))) {
            a->picture_lost = 1;
            throw_process_error("Corrupt frame");
        }
    }
    // The Notch LC decoder flags its output only as it throws; the graph keeps the text.
    if (a->graph->ended_at_lost_picture) throw_process_error(a->graph->message);
    VideoFrame *out = a->graph->output;
    if (out->frame_index != a->demux_frame->frame_index) {
        zdebug("WARNING : Unpass frame number (%u -> %u)\n", a->demux_frame->frame_index, out->frame_index);
        out->frame_index = a->demux_frame->frame_index;
    }
    a->cached = out;
    return out;
}

void video_frame_access_set_cancel(VideoFrameAccess *a, const std::atomic<bool> *cancel) {
    a->cancel = cancel;
    ff_video_demuxer_set_cancel(a->demuxer, cancel);
}

void free_video_frame_access(VideoFrameAccess **access) {
    if (!access || !*access) return;
    VideoFrameAccess *a = *access;
    free_media_info(&a->info);
    video_frame_destroy(&a->demux_frame);
    video_demuxer_free(a->demuxer);
    filter_graph_free(a->graph);
    delete a;
    *access = nullptr;
}

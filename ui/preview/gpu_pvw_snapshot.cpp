// The snapshot: the frame as read, decoded, converted and scaled, composited for JPEG,
// padded, encoded and written on the processor, with a graph built for the call.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "container/texdec/dxt_decode_filter.h"
#include "media/scale/scale_filter.h"
#include "pipeline/filters/snapshot_encode.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "platform/core/log.h"
#include "ui/preview/gpu_pvw_task_renderer.h"

namespace {

// Owns the graph for one call of snapshot_of_frame: a throw at any step leaves through the
// destructor, so no error path frees the graph by hand. The encoded bytes are read from the
// graph's output, so they must be written before the holder ends.
struct GraphHolder {
    FilterGraph *g = nullptr;
    ~GraphHolder() { filter_graph_free(g); }
    void add(VideoFilter *f) { filter_graph_add_filter_or_free(g, f); }
};

bool layout_has_alpha(uint32_t pix_fmt) {
    // A value at or past PixFmt_Undefined is never looked up in the descriptors and counts as
    // having no alpha.
    if (pix_fmt >= PixFmt_Undefined) return false;
    return get_pix_descriptor(PixFmt(pix_fmt)).flags & PixDesc_Alpha;
}

// Writes the bytes to a new file (never replacing one), under its temporary name until
// complete; the path actually written is returned through `path`. A partial file is removed.
void write_new_file(std::string &path, const uint8_t *bytes, size_t size) {
    FILE *f = file_create_part(path);
    if (!f) {
        // errno is copied first, since the allocations made while the message is built could
        // overwrite it.
        const int e = errno;
        throw_process_error(("Can't open file : " + path + ". Error : " + std::to_string(e) + ". " + strerror(e)).c_str());
    }
    const size_t written = fwrite(bytes, 1, size, f);
    // A short write skips the commit through the ||, so the file is still this function's to
    // abandon. After a commit that failed, f is not used again.
    if (written != size || !file_commit_part(f, path)) {
        if (written != size) file_abandon_part(f, path);
        zlog("Number of bytes to write : %zu. Number bytes write : %zu", size, written);
        zlog("Error file write");
        throw_process_error("Error file write");
    }
}

}  // namespace

// Copies the display settings by value, so that calls which outlive the renderer can still be
// given the look it had: the destructor stores one for them.
GpuPvwLook GpuPvwTaskRenderer::look() const {
    GpuPvwLook l;
    l.use_src_alpha = content.use_src_alpha;
    l.alpha_interpret = content.alpha_interpret_render;
    l.video_range = content.video_range_render;
    l.bg_mode = content.bg_mode_render;
    std::memcpy(l.custom_bg_col, content.custom_bg_col, sizeof(l.custom_bg_col));
    std::memcpy(l.custom_checkerboard, content.custom_checkerboard, sizeof(l.custom_checkerboard));
    return l;
}

// Returns an empty string on success and the error text otherwise. During a read the frame is
// passed as null, which ends in the "Invalid video frame" text.
std::string GpuPvwTaskRenderer::create_snapshot(const HapStandSnapshotCreateParams *params) {
    // While a frame is read, the one shown belongs to the read (see when_frame_shown).
    const VideoFrame *frame = frame_read_in_flight() ? nullptr : content.current_demuxing_frame;
    return snapshot_of_frame(frame, look(), params, &written_snapshot_path);
}

// Reads no member of the renderer: the frame, the look and the parameters all come in as
// arguments. Every throw inside ends as a returned "ERROR" text.
std::string GpuPvwTaskRenderer::snapshot_of_frame(const VideoFrame *frame, const GpuPvwLook &look,
                                                  const HapStandSnapshotCreateParams *params, std::string *written) {
    try {
        if (!frame || !params) throw_process_error("Invalid video frame");
        GraphHolder graph;
        graph.g = filter_graph_create(5, 1);
        const bool png = params->format != 0;
        const PixFmt out_fmt = look.use_src_alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
        uint32_t work_fmt = frame->pix_fmt;
        uint32_t work_w = frame->width, work_h = frame->height;
        const bool tex = !frame->is_raw && frame->data_descriptor >= VideoFrameDxtData_HAP &&
                         frame->data_descriptor <= VideoFrameDxtData_HAPR;
        // Blocks are decoded before anything else, straight to the output layout, so a texture
        // frame that needs no resizing or alpha change can skip the scale step.
        if (tex) {
            graph.add(create_filter_dxt_decode(
                {HapCodec(frame->data_descriptor - VideoFrameDxtData_HAP), frame->width, frame->height, 1, out_fmt, 0}));
            work_fmt = out_fmt;
        }
        uint32_t tw = work_w, th = work_h;
        // Modes 1 and 2 both fit the picture in the box with its ratio kept; mode 2 also pads it
        // to the full box at the encode. Mode 0 keeps the frame's size.
        if (params->scaling_mode == 1 || params->scaling_mode == 2) {
            unsigned w = 0, h = 0;
            get_fit_dim_keep_ratio(&w, &h, work_w, work_h, params->width, params->height);
            tw = w;
            th = h;
        } else if (params->scaling_mode != 0) {
            throw_process_error("Unknown snapshot scaling mode");
        }
        const uint32_t src_alpha_mode = look.alpha_interpret;
        // PNG holds straight alpha, so a source in mode 0, which the preview draws as
        // premultiplied, is converted to mode 1. JPEG keeps the source's mode, which the
        // background merge is then told of.
        const uint32_t dst_alpha_mode = png ? 1 : look.alpha_interpret;
        const uint32_t src_range = look.video_range;
        // A range of 2 is taken as 0, so any other value but 0 forces the scale step even when
        // size and layout already match.
        const bool same_colour = (src_range == 2 ? 0 : src_range) == 0;  // the target's words are (2, 6, 3)
        const bool alpha_same = !layout_has_alpha(work_fmt) || src_alpha_mode == dst_alpha_mode ||
                                (!layout_has_alpha(out_fmt) && src_alpha_mode == 0);
        // The step is left out only when layout, size, colour and alpha all match: an RGBA8 frame
        // at its own size with range 0 and alpha mode 1 goes straight to the PNG encoder, while
        // alpha mode 0 adds the filter.
        if (!(work_fmt == out_fmt && tw == work_w && th == work_h && same_colour && alpha_same)) {
            ScaleFilterParams sp =
                scale_filter_params_default(work_fmt, work_w, work_h, out_fmt, tw, th, src_alpha_mode);
            sp.src_range = src_range;
            sp.dst_alpha_mode = dst_alpha_mode;
            graph.add(create_filter_scale(&sp));
        }
        SnapshotEncodeParams ep;
        ep.pix_fmt = out_fmt;
        ep.width = tw;
        ep.height = th;
        ep.png = png;
        ep.jpeg_quality = params->jpeg_quality;
        // JPEG has no alpha channel, so transparency must be merged with a background first. With
        // the source alpha unused, the layout is RGBX8 and there is nothing to merge.
        ep.merge_background = !png && look.use_src_alpha;
        ep.alpha_mode = look.alpha_interpret;
        switch (look.bg_mode) {
        case 1: ep.background = BgMerge_White; break;
        case 2: ep.background = BgMerge_Checkerboard; break;
        case 3:
            ep.background = BgMerge_CustomColor;
            std::memcpy(ep.color1, look.custom_bg_col, 16);
            break;
        case 4:
            ep.background = BgMerge_CustomChecker;
            std::memcpy(ep.color1, look.custom_checkerboard, 16);
            std::memcpy(ep.color2, look.custom_checkerboard + 4, 16);
            break;
        // An unknown mode gives black here, while the preview's own draw skips the background for
        // it.
        default: ep.background = BgMerge_Black; break;
        }
        ep.pad = params->scaling_mode == 2;
        ep.box_width = params->width;
        ep.box_height = params->height;
        snapshot_graph_add_encode(graph.g, ep);
        VideoFrame *in[1] = {const_cast<VideoFrame *>(frame)};
        filter_graph_process(graph.g, in, 1);
        const VideoFrame *out = graph.g->output;
        // These checks come before the file is created, so an empty result or a null path leaves
        // nothing on disk.
        if (!out || !out->data[0] || out->data_size[0] == 0) throw_process_error("Fail to write empty frame");
        if (!params->filepath) throw_process_error("Can't open NULL file");
        std::string path = params->filepath;
        write_new_file(path, out->data[0], out->data_size[0]);
        // Set only after the commit: on failure the caller's string keeps its earlier value. The
        // path may differ from the one asked for, as no file is replaced.
        if (written) *written = path;
        return "";
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one to give its own text.
        return "ERROR : Fail to create snapshot : Memory Error";
    } catch (const std::exception &e) {
        return std::string("ERROR : Fail to create snapshot : ") + e.what();
    } catch (...) {
        return "ERROR : Fail to create snapshot : Unknown error";
    }
}

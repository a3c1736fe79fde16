#pragma once
// One fuzz input for the FFmpeg video source: the file through its path, described by the
// probe with FFmpeg forced (as the engine describes what the MOV reader does not take),
// then opened at the probed size and read by batches or by frame numbers. Shared by the
// libFuzzer harness and the replay test.
//
// FFmpeg sizes some tables and decoder buffers from header values before reading what
// they describe, and clears them (a 2.6 KB MPEG-4 file has its decoder clear hundreds of
// MB for each packet): those blocks are FFmpeg's, capped at 64 MiB so that a run stays in
// the fuzzer's time, and so are the pictures (a probed size above 2048x2048 is left there:
// the frames handed out are allocated at that size).
//
// Input: the file, then one byte: bits 0-1 the extension (mov, mkv, avi, mp4); bits 2-4
// the layout asked for; bit 5 half the size out; bit 6 frame numbers (else batches of 2);
// bit 7 start at frame 1 and end at frame 4.
//
// The file is read on both decoding roads, the fast one first (it leaves for the exact one
// at a sign of damage, which the decoders' log lines give: the log is silenced through the
// source's sink, never by a callback of its own), and the two reads must hand out the same
// frames: the same flags and, but for a frame that failed or is damaged, the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "container/fuzz/scratch_file.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/ff_video_demuxer.h"
#include "pipeline/fuzz/ff_quiet.h"
#include "platform/core/errors.h"

namespace fuzz_target {

// A frame handed out: its flags, and a hash of its visible bytes (unless it failed, or is
// damaged: its picture is then not shown, the one before it is).
inline uint64_t ff_frame_print(const VideoFrame *f) {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(f->error_flags);
    if (f->error_flags & (VideoFrameError_ReadFailed | VideoFrameError_Corrupt)) return h;
    const int ff = ff_video_demuxer_ff_format(f->pix_fmt);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(ff));
    for (uint32_t i = 0; desc && i < f->nb_planes && i < 4; ++i) {
        const int bytes = av_image_get_linesize(AVPixelFormat(ff), int(f->width), int(i));
        const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows = chroma ? -(-int(f->height) >> desc->log2_chroma_h) : int(f->height);
        for (int y = 0; bytes > 0 && f->data[i] && y < rows; ++y)
            for (int x = 0; x < bytes; ++x) mix(f->data[i][int64_t(y) * f->linesize[i] + x]);
    }
    return h;
}

// One read of the source on a road: the prints of the frames handed out, and a mark for an
// error thrown.
inline std::vector<uint64_t> ff_read_on_road(const FfVideoDemuxerParams &p, bool by_number, bool exact) {
    std::vector<uint64_t> prints;
    VideoDemuxer *d = nullptr;
    VideoFrame *frames[2] = {video_frame_new(), video_frame_new()};
    if (exact) setenv("ZELQA_EXACT_DECODE", "1", 1);
    try {
        d = create_video_demuxer_ff(p, by_number ? 1 : 2);
        unsetenv("ZELQA_EXACT_DECODE");
        if (by_number) {
            // Forward, back past a key frame, and past the end.
            for (uint32_t n : {2u, 0u, 7u}) {
                try {
                    video_demuxer_get_frame(d, n, frames[0], false);
                    prints.push_back(ff_frame_print(frames[0]));
                } catch (const ProcessError &) {
                    prints.push_back(1);
                }
            }
        } else {
            for (int calls = 0; calls < 4; calls++) {
                const uint32_t n = video_demuxer_demux(d, frames);
                for (uint32_t i = 0; i < n; ++i) prints.push_back(ff_frame_print(frames[i]));
                if (n == 0) break;
            }
        }
    } catch (const ProcessError &) {
        prints.push_back(2);
    } catch (const std::bad_alloc &) {
        prints.push_back(3);
    }
    unsetenv("ZELQA_EXACT_DECODE");
    video_demuxer_free(d);
    video_frame_destroy(&frames[0]);
    video_frame_destroy(&frames[1]);
    return prints;
}

// False when the two roads handed out other frames.
inline bool run_ff_video_source(const uint8_t *data, size_t size) {
    if (size < 1) return true;
    quiet_ffmpeg(64u << 20);
    static const char *const exts[4] = {"mov", "mkv", "avi", "mp4"};
    static const PixFmt layouts[8] = {PixFmt_RGBA8,       PixFmt_YUV422_10, PixFmt_YUV420,     PixFmt_PlanarRGB16,
                                      PixFmt_YUVA444_12, PixFmt_UYVY,      PixFmt_PlanarRGBA8, PixFmt_Grey8};
    const uint8_t options = data[size - 1];
    const std::string path = scratch_path(std::string("ff_source.") + exts[options & 3]);
    if (!write_scratch(path, data, size - 1)) return true;
    MediaInfo *info = nullptr;
    bool same = true;
    try {
        MediaInfoParams mp;
        mp.force_ff = true;
        info = get_media_info_with_params(path.c_str(), mp);
        if (info->have_video && info->width <= 2048 && info->height <= 2048) {
            FfVideoDemuxerParams p;
            p.path = path.c_str();
            p.pix_fmt = layouts[(options >> 2) & 7];
            p.dec_width = info->width;
            p.dec_height = info->height;
            p.dst_width = (options & 0x20) ? (info->width + 1) / 2 : info->width;
            p.dst_height = (options & 0x20) ? (info->height + 1) / 2 : info->height;
            const bool by_number = options & 0x40;
            if (options & 0x80) {
                p.start_frame = 1;
                p.end_frame = 4;
            }
            same = ff_read_on_road(p, by_number, false) == ff_read_on_road(p, by_number, true);
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_media_info(&info);
    std::remove(path.c_str());
    return same;
}

}  // namespace fuzz_target

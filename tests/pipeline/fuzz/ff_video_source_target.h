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
// the layout asked for; bit 5 half the size out; bit 6 slice threads and frame numbers
// (else frame threads and batches of 2); bit 7 start at frame 1 and end at frame 4.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "container/fuzz/scratch_file.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/ff_video_demuxer.h"
#include "pipeline/fuzz/ff_quiet.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_ff_video_source(const uint8_t *data, size_t size) {
    if (size < 1) return;
    quiet_ffmpeg(64u << 20);
    static const char *const exts[4] = {"mov", "mkv", "avi", "mp4"};
    static const PixFmt layouts[8] = {PixFmt_RGBA8,       PixFmt_YUV422_10, PixFmt_YUV420,     PixFmt_PlanarRGB16,
                                      PixFmt_YUVA444_12, PixFmt_UYVY,      PixFmt_PlanarRGBA8, PixFmt_Grey8};
    const uint8_t options = data[size - 1];
    const std::string path = scratch_path(std::string("ff_source.") + exts[options & 3]);
    if (!write_scratch(path, data, size - 1)) return;
    MediaInfo *info = nullptr;
    VideoDemuxer *d = nullptr;
    VideoFrame *frames[2] = {video_frame_new(), video_frame_new()};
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
            d = create_video_demuxer_ff(p, by_number ? 1 : 2);
            if (by_number) {
                // Forward, back past a key frame, and past the end.
                for (uint32_t n : {2u, 0u, 7u}) {
                    try {
                        video_demuxer_get_frame(d, n, frames[0], false);
                    } catch (const ProcessError &) {}
                }
            } else {
                for (int calls = 0; calls < 4 && video_demuxer_demux(d, frames) > 0; calls++) {}
            }
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    video_demuxer_free(d);
    video_frame_destroy(&frames[0]);
    video_frame_destroy(&frames[1]);
    free_media_info(&info);
    std::remove(path.c_str());
}

}  // namespace fuzz_target

#pragma once
// One fuzz input for the MOV frame demuxer: the frame path from an opened file to the
// frames handed out (raw pictures and compressed samples), forward or backward, and the
// frames asked for by index. Shared by the libFuzzer harness and the replay test.
//
// Input: the MOV file, then one byte of options:
//   bit 0: reverse; bits 1-2: frames per call - 1; bits 3-4: the reader's rate options;
//   bits 5-6: start frame (0, 1, 3 or 7); bit 7: end frame 2 above the start (else the last).
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "container/fuzz/scratch_file.h"
#include "container/mov/mov_demuxer.h"
#include "media/video_frame.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_mov_demuxer(const uint8_t *data, size_t size) {
    if (size < 1) return;
    static const std::string path = scratch_path("demux.mov");
    const uint8_t options = data[size - 1];
    if (!write_scratch(path, data, size - 1)) return;
    static const uint64_t rate_flags[4] = {0, MOV_FLAG_VFR_KEEP_SAMPLES, MOV_FLAG_VFR_LIMIT_FPS,
                                           MOV_FLAG_VFR_KEEP_SAMPLES | MOV_FLAG_VFR_LIMIT_FPS};
    static const uint32_t starts[4] = {0, 1, 3, 7};
    MovDemuxerParams p;
    p.path = path.c_str();
    p.reverse = options & 1;
    p.mov_intra_demuxer_flags = rate_flags[(options >> 3) & 3];
    p.max_vfr_to_cfr_fps = ZRational{30, 1};
    p.start_frame = starts[(options >> 5) & 3];
    p.end_frame = (options & 0x80) ? p.start_frame + 2 : 0xFFFFFFFF;
    const uint32_t per_call = ((options >> 1) & 3) + 1;

    VideoDemuxer *d = nullptr;
    VideoFrame *frames[4] = {};
    try {
        for (VideoFrame *&f : frames) f = video_frame_new();
        d = create_video_demuxer_mov(&p, per_call);
        // At most 16 frames: a long index costs time, not reach.
        for (int call = 0; call < 16 / int(per_call); call++)
            if (video_demuxer_demux(d, frames) == 0) break;
        video_demuxer_get_frame(d, 0, frames[0], true);
        video_demuxer_get_frame(d, 0xFFFFFFFF, frames[1], true);
        video_demuxer_get_frame(d, p.start_frame + 1, frames[2], false);
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    video_demuxer_free(d);
    for (VideoFrame *&f : frames) video_frame_destroy(&f);
}

}  // namespace fuzz_target

#pragma once
// One fuzz input for the media probe: the file through its path, under the extension that
// picks its road (the MOV reader with FFmpeg completing it, the WAV reader, the image
// headers and the sequence split, or FFmpeg alone). Shared by the libFuzzer harness and
// the replay test.
//
// FFmpeg's demuxers size some tables from header counts before reading them (a MOV of
// 3 KB asks for 675 MB, untouched, then fails): those blocks are FFmpeg's, not the
// probe's, so they are capped under the fuzzer's memory limit.
//
// Input: the file, then one byte: bits 0-2 the extension (mov, mp4, wav, png, jpg, tif,
// MOV, avi); bit 3 MOV and MP4 through FFmpeg; bits 4-5 the MOV reader's options.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "container/fuzz/scratch_file.h"
#include "container/mov/mov_reader.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/fuzz/ff_quiet.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_media_probe(const uint8_t *data, size_t size) {
    if (size < 1) return;
    quiet_ffmpeg(256u << 20);
    static const char *const exts[8] = {"mov", "mp4", "wav", "png", "jpg", "tif", "MOV", "avi"};
    static const uint64_t mov_flags[4] = {0, MOV_FLAG_VFR_KEEP_SAMPLES, MOV_FLAG_VFR_LIMIT_FPS, MOV_FLAG_DESCRIBE_ONLY};
    const uint8_t options = data[size - 1];
    // A numbered name, so the image roads split a sequence.
    const std::string path = scratch_path(std::string("probe_0042.") + exts[options & 7]);
    if (!write_scratch(path, data, size - 1)) return;
    MediaInfoParams p;
    p.force_ff = options & 8;
    p.mov_intra_demuxer_flags = mov_flags[(options >> 4) & 3];
    MediaInfo *info = nullptr;
    try {
        info = get_media_info_with_params(path.c_str(), p);
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_media_info(&info);
    std::remove(path.c_str());
}

}  // namespace fuzz_target

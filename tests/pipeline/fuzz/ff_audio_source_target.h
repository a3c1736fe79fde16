#pragma once
// One fuzz input for the FFmpeg audio source: the file through its path, described by the
// probe with FFmpeg forced (as the engine describes what the MOV and WAV readers do not
// take), then its probed audio tracks opened by their stream indices and read a few times
// each, in a frame of the track's format, channels, rate and layout as the engine
// allocates it. Shared by the libFuzzer harness and the replay test.
//
// FFmpeg sizes some tables and decoder buffers from header values before reading what
// they describe: those blocks are FFmpeg's, capped at 64 MiB so that a run stays in the
// fuzzer's time.
//
// Input: the file, then one byte: bits 0-2 the extension (mov, mp4, mkv, ogg, m4a, mp3,
// wav, avi); bits 3-4 reads - 1; bit 5 the first track only (else up to 4); bit 6 the
// tracks read from the last; bit 7 two seconds per read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "container/fuzz/scratch_file.h"
#include "pipeline/audio/audio_sources.h"
#include "pipeline/fuzz/audio_read_loop.h"
#include "pipeline/fuzz/ff_quiet.h"
#include "pipeline/probe/media_probe.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_ff_audio_source(const uint8_t *data, size_t size) {
    if (size < 1) return;
    quiet_ffmpeg(64u << 20);
    static const char *const exts[8] = {"mov", "mp4", "mkv", "ogg", "m4a", "mp3", "wav", "avi"};
    const uint8_t options = data[size - 1];
    const std::string path = scratch_path(std::string("ff_audio.") + exts[options & 7]);
    if (!write_scratch(path, data, size - 1)) return;
    const int reads = ((options >> 3) & 3) + 1;
    const uint32_t seconds = (options & 0x80) ? 2 : 1;
    MediaInfo *info = nullptr;
    AudioDemuxer *d = nullptr;
    try {
        MediaInfoParams mp;
        mp.force_ff = true;
        info = get_media_info_with_params(path.c_str(), mp);
        std::vector<const AudioInfo *> tracks;
        if (info->audio_src_type == MediaInfoAudioSrc_Ffmpeg) {
            const uint32_t wanted = (options & 0x20) ? 1 : 4;
            for (uint32_t i = 0; i < info->nb_audio_tracks && tracks.size() < wanted; i++)
                tracks.push_back(&info->audio_tracks[i]);
        }
        if (!tracks.empty()) {
            std::vector<int32_t> streams;
            for (const AudioInfo *t : tracks) streams.push_back(int32_t(t->index_stream));
            AudioFfmpegSourceParams p;
            p.path = path.c_str();
            p.stream_indices = streams.data();
            p.count = uint32_t(streams.size());
            d = create_audio_demuxer_ff(p, seconds);
            for (size_t k = 0; k < tracks.size(); k++) {
                const AudioInfo *t = tracks[(options & 0x40) ? tracks.size() - 1 - k : k];
                read_audio_track(d, t->index_stream, t->format, t->nb_channels, t->frequency, seconds, reads,
                                 t->is_planar ? 1 : 0);
            }
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_audio_demuxer(d);
    free_media_info(&info);
    std::remove(path.c_str());
}

}  // namespace fuzz_target

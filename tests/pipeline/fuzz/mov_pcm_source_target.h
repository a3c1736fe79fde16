#pragma once
// One fuzz input for the MOV PCM audio source: the file through its path, a frame range
// at the file's or a given rate, and the reads of one second of every track. Shared by
// the libFuzzer harness and the replay test.
//
// Input: the MOV file, then one byte: bit 0 the file's rate (else 30000/1001); bits 1-2
// the start frame (0, 1, 25 or 1000); bits 3-4 the end frame (-1, 0, 30 or 100000) (a
// start past the end is refused); bits 5-6 reads - 1; bit 7 two seconds per read.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "container/fuzz/scratch_file.h"
#include "container/mov/mov_reader.h"
#include "pipeline/audio/audio_sources.h"
#include "pipeline/fuzz/audio_read_loop.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_mov_pcm_source(const uint8_t *data, size_t size) {
    if (size < 1) return;
    static const std::string path = scratch_path("pcm.mov");
    const uint8_t options = data[size - 1];
    if (!write_scratch(path, data, size - 1)) return;
    static const uint32_t starts[4] = {0, 1, 25, 1000};
    static const int32_t ends[4] = {-1, 0, 30, 100000};
    AudioMovSourceParams p;
    p.path = path.c_str();
    p.use_file_rate = options & 1;
    p.rate_num = 30000;
    p.rate_den = 1001;
    p.start_frame = starts[(options >> 1) & 3];
    p.end_frame = ends[(options >> 3) & 3];
    const uint32_t seconds = (options & 0x80) ? 2 : 1;
    // The tracks as the probe describes them to the engine.
    MovReader r;
    mov_reader_init(&r);
    AudioDemuxer *d = nullptr;
    try {
        MovReaderParams rp;
        rp.path = path.c_str();
        rp.mov_intra_demuxer_flags = MOV_FLAG_DESCRIBE_ONLY;
        mov_reader_open(&r, &rp);
        d = create_audio_demuxer_mov_pcm(p, seconds);
        for (uint32_t t = 0; t < r.nb_audio_tracks && t < 4; t++) {
            const MovAudioTrack &a = r.audio_tracks[t];
            // The probe refuses rates above the WAV reader's limit.
            if (a.sample_rate > 768000) continue;
            read_audio_track(d, t, mov_reader_get_pcm_format(&a), a.channels, a.sample_rate, seconds,
                             ((options >> 5) & 3) + 1);
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_audio_demuxer(d);
    mov_reader_close(&r);
}

}  // namespace fuzz_target

#pragma once
// One fuzz input for the WAV audio source: the file through its path, a start and an end
// point, and the reads of one second up to the end and past it. Shared by the libFuzzer
// harness and the replay test.
//
// Input: the WAV file, then one byte: bits 0-2 the start and bits 3-5 the end point
// (0 none, else a fraction or a multiple of a second), bits 6-7 reads - 1.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "container/fuzz/scratch_file.h"
#include "pipeline/audio/audio_demuxer.h"
#include "pipeline/audio/wav_reader.h"
#include "pipeline/fuzz/audio_read_loop.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_wav_source(const uint8_t *data, size_t size) {
    if (size < 1) return;
    static const std::string path = scratch_path("source.wav");
    const uint8_t options = data[size - 1];
    if (!write_scratch(path, data, size - 1)) return;
    static const double points[8] = {0, 0.001, 0.25, 0.5, 1.0, 2.5, 1e9, -1.0};
    AudioWavSourceParams p;
    p.path = path.c_str();
    p.start = points[options & 7];
    p.end = points[(options >> 3) & 7];
    // The track's format, as the probe gives it to the engine.
    WavReader r;
    wav_reader_init(&r);
    AudioDemuxer *d = nullptr;
    try {
        wav_reader_open_memory(&r, data, size - 1);
        const AudioSampleFormat format = wav_reader_get_format(&r);
        d = create_audio_demuxer_wav(p, 1);
        read_audio_track(d, 0, format, r.channels, r.sample_rate, 1, (options >> 6) + 1);
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_audio_demuxer(d);
    wav_reader_free(&r);
}

}  // namespace fuzz_target

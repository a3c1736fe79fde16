#pragma once
// One fuzz input for the WAV and RF64 reader, read from memory: the header walk, then
// sample reads at both ends. Shared by the libFuzzer harness and the replay test.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "pipeline/audio/wav_reader.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_wav_reader(const uint8_t *data, size_t size) {
    WavReader r;
    wav_reader_init(&r);
    try {
        wav_reader_open_memory(&r, data, size);
        (void)wav_reader_get_format(&r);
        if (r.bytes_per_sample_instant <= 1024) {
            std::vector<uint8_t> buf(r.bytes_per_sample_instant * 64);
            wav_reader_read_samples_locked(&r, buf.data(), 0, 64);
            if (r.nb_samples > 10) wav_reader_read_samples(&r, buf.data(), r.nb_samples - 10, 64);
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    wav_reader_free(&r);
}

}  // namespace fuzz_target

#pragma once
// Reads a few frames of one track from an audio source, as the engine does: one frame in
// the track's own format, channels, rate and layout (interleaved unless planar is 1), of
// the source's seconds per read. Tracks whose frame would exceed 4 MiB are skipped:
// legitimate headers ask for such frames too, and they cost time without reaching more
// code.
#include <cstdint>
#include <new>

#include "pipeline/audio/audio_demuxer.h"
#include "pipeline/audio/audio_frame.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void read_audio_track(AudioDemuxer *d, uint32_t track, AudioSampleFormat format, uint32_t channels,
                             uint32_t rate, uint32_t seconds, int reads, uint8_t planar = 0) {
    const uint32_t bytes = get_audio_sample_bytes(format);
    if (bytes == 0 || channels == 0 || channels > kAudioFrameMaxChannels || rate == 0) return;
    if (uint64_t(bytes) * channels * rate * seconds > (4u << 20)) return;
    AudioFrame frame;
    init_audio_frame(&frame);
    try {
        alloc_audio_frame(&frame, format, channels, rate, planar, rate * seconds);
        for (int i = 0; i < reads; i++) {
            audio_demuxer_read(d, &frame, track);
            if (frame.nb_samples > frame.capacity) __builtin_trap();
            if (frame.nb_samples == 0) break;
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_audio_frame(&frame);
}

}  // namespace fuzz_target

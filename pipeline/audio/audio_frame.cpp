/*
 * Allocates, silences and views blocks of PCM samples. A record starts zeroed and gets one sample
 * block plus its per-plane and per-channel arrays from alloc_audio_frame. After that, samples are
 * reached through the plane pointers, which may be shifted or aimed at another frame while data
 * still marks the owned block. The silence fills start at nb_samples, and the view functions copy
 * or advance pointers instead of samples.
 */
#include "pipeline/audio/audio_frame.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/aligned_alloc.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Indexed by sample format. The format > 10 guards in get_audio_sample_bytes, alloc_audio_frame
// and init_audio_descriptor match its 11 entries, so a new format means changing all of them
// together.
const uint32_t kSampleBytes[11] = {1, 2, 2, 3, 3, 4, 4, 4, 4, 8, 8};

// Elements are left uninitialized. A count of 0 still asks for one element, so a null result can
// only mean that memory ran out.
template <typename T>
T *alloc_array(uint32_t count) {
    T *p = static_cast<T *>(malloc(sizeof(T) * (count ? count : 1)));
    if (!p) throw_alloc_error();
    return p;
}

// Bytes between two sample positions of one plane.
uint64_t sample_bytes(const AudioFrame *f, uint64_t samples) {
    // The 64-bit sample count comes first, which makes the whole product 64-bit. Position 10 of a
    // stereo frame with 2-byte samples is byte 40 when interleaved and byte 20 in each plane when
    // planar.
    return samples * f->bytes_per_sample * (f->planar ? 1u : f->channels);
}

void fill_range(AudioFrame *f, uint64_t from, uint64_t to) {
    if (from >= to || !f->planes) return;
    // Unsigned 8-bit audio rests at mid-scale, so zero bytes there would be a full negative swing
    // instead of silence.
    const int value = f->format == AudioSampleFormat_U8 ? 128 : 0;
    const uint64_t start = sample_bytes(f, from);
    const uint64_t end = sample_bytes(f, to);
    if (!f->planar) {
        if (start >= end) {
            zdebug("Warning invalid silence fill\n");
            return;
        }
        if (f->planes[0]) memset(f->planes[0] + start, value, end - start);
        return;
    }
    for (uint32_t p = 0; p < f->nb_planes; p++)
        if (f->planes[p]) memset(f->planes[p] + start, value, end - start);
}

}  // namespace

uint32_t get_audio_sample_bytes(AudioSampleFormat format) { return format <= 10 ? kSampleBytes[format] : 0; }

void init_audio_frame(AudioFrame *f) {
    memset(f, 0, sizeof(*f));
    f->format = AudioSampleFormat_S16LE;
}

AudioFrame *new_audio_frame() {
    AudioFrame *f = alloc_array<AudioFrame>(1);
    init_audio_frame(f);
    return f;
}

// Checks and allocations come before the first write to f, so a throw leaves the record as it was.
// Old buffers are not freed here, hence the need for a reset record.
void alloc_audio_frame(AudioFrame *f, AudioSampleFormat format, uint32_t channels, uint32_t frequency, uint8_t planar,
                       uint32_t samples) {
    if (format > 10) throw_process_error("Unknown audio descriptor");
    if (channels == 0) throw_process_error("Invalid zero channel");
    if (channels > kAudioFrameMaxChannels) throw_process_error("Too much channels");
    if (frequency == 0) throw_process_error("Invalid frequency (0)");
    if (samples == 0) throw_process_error("Invalid samples (0)");

    const uint32_t bps = kSampleBytes[format];
    uint64_t capacity = samples;
    // Rounds up to whole seconds: 50000 samples at 48000 Hz leave a remainder of 2000, so 46000
    // are added and capacity becomes 96000.
    if (capacity % frequency) capacity += frequency - capacity % frequency;
    // Cannot wrap: capacity is below 2^33, channels at most 64 and a sample at most 8 bytes, which
    // keeps the product under 2^42. Stereo with 4-byte samples and capacity 96000 takes 768000
    // bytes, 384000 per plane.
    const uint64_t size = capacity * channels * bps;
    // A hostile rate or channel count must not wrap the 32-bit sizes into a small block.
    if (size == 0 || size > UINT32_MAX) throw_process_errorf("Invalid audio data alloc size (%" PRIu64 ")", size);

    const bool is_planar = planar || channels == 1;
    const uint32_t nb_planes = is_planar ? channels : 1;
    ZAlignedPtr<uint8_t[]> data = zalloc_aligned_array<uint8_t>(size);
    uint8_t **planes = alloc_array<uint8_t *>(nb_planes);
    uint64_t *masks = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * channels));
    int32_t *states = static_cast<int32_t *>(calloc(channels, sizeof(int32_t)));
    if (!masks || !states) {
        free(planes);
        free(masks);
        free(states);
        throw_alloc_error();
    }

    f->format = format;
    f->planar = is_planar ? 1 : 0;
    f->channels = channels;
    f->frequency = frequency;
    f->bytes_per_sample = bps;
    // Fits in 32 bits because capacity is at least one second, so this product never exceeds the
    // size checked above.
    f->bytes_per_second = frequency * bps;
    f->data = data.release();
    f->data_size = uint32_t(size);
    f->capacity = uint32_t(capacity);
    f->plane_size = capacity * bps;
    f->planes = planes;
    f->nb_planes = nb_planes;
    for (uint32_t p = 0; p < nb_planes; p++) planes[p] = f->data + p * f->plane_size;
    f->channel_masks = masks;
    // Identity mapping, channel c to output c. The 64-channel limit keeps the shift within the
    // mask's width.
    for (uint32_t c = 0; c < channels; c++) masks[c] = uint64_t(1) << c;
    f->channel_states = states;
    f->nb_samples = 0;
}

// Only the pointers are cleared; format, capacity and nb_samples keep their old values, so the
// record needs init_audio_frame before it can be allocated again.
void free_audio_frame(AudioFrame *f) {
    if (!f) return;
    zfree_aligned(f->data);
    free(f->planes);
    free(f->channel_states);
    free(f->channel_masks);
    f->data = nullptr;
    f->planes = nullptr;
    f->channel_states = nullptr;
    f->channel_masks = nullptr;
}

void delete_audio_frame(AudioFrame *f) {
    free_audio_frame(f);
    free(f);
}

// Undoes a plane pointer that was advanced or aimed at another frame. It does nothing on a
// reference frame, whose data is null.
void reset_audio_frame_plane(AudioFrame *f, uint32_t p) {
    if (!f->data || !f->planes || p >= f->nb_planes) return;
    f->planes[p] = f->data + (f->planar ? p * f->plane_size : 0);
}

void clear_audio_frame_channel_states(AudioFrame *f) {
    if (f->channel_states) memset(f->channel_states, 0, sizeof(int32_t) * f->channels);
}

void fill_audio_frame_silence(AudioFrame *f) {
    if (f->nb_samples >= f->capacity) return;
    // Only a frame with no samples is silent throughout; with samples present the fill covers just
    // the tail and the states must stay as they are.
    if (f->nb_samples == 0 && f->channel_states)
        for (uint32_t c = 0; c < f->channels; c++) f->channel_states[c] = AudioChannelState_Silent;
    fill_range(f, f->nb_samples, f->capacity);
}

void pad_audio_frame_to_second(AudioFrame *f) {
    if (f->frequency == 0 || f->nb_samples % f->frequency == 0) return;
    uint64_t end = uint64_t(f->nb_samples) + f->frequency - f->nb_samples % f->frequency;
    // Matters after skip_audio_frame_start, when capacity is no longer a whole number of seconds:
    // dropping 1000 samples from a full 96000 frame leaves 95000, below the next second at 96000.
    if (end > f->capacity) end = f->capacity;
    fill_range(f, f->nb_samples, end);
}

// The pointer arrays are reused when large enough, so repeated calls on one view rarely allocate.
// The view dangles once the source's block is freed, and later changes to the source's counts,
// masks or states do not reach it.
void ref_audio_frame(AudioFrame *v, const AudioFrame *s) {
    if (!v->planes || v->nb_planes < s->nb_planes) {
        uint8_t **planes = alloc_array<uint8_t *>(s->nb_planes);
        free(v->planes);
        v->planes = planes;
    }
    if (!v->channel_masks || !v->channel_states || v->channels < s->channels) {
        uint64_t *masks = alloc_array<uint64_t>(s->channels);
        int32_t *states = static_cast<int32_t *>(malloc(sizeof(int32_t) * (s->channels ? s->channels : 1)));
        if (!states) {
            free(masks);
            throw_alloc_error();
        }
        free(v->channel_masks);
        free(v->channel_states);
        v->channel_masks = masks;
        v->channel_states = states;
    }
    v->format = s->format;
    v->planar = s->planar;
    v->channels = s->channels;
    v->frequency = s->frequency;
    v->bytes_per_sample = s->bytes_per_sample;
    v->bytes_per_second = s->bytes_per_second;
    v->capacity = s->capacity;
    v->plane_size = s->plane_size;
    v->nb_planes = s->nb_planes;
    v->nb_samples = s->nb_samples;
    // Dropped without being freed, so v must not own a block. The null also marks v as a reference
    // for reset_audio_frame_plane.
    v->data = nullptr;
    v->data_size = 0;
    if (s->nb_planes) memcpy(v->planes, s->planes, sizeof(uint8_t *) * s->nb_planes);
    if (s->channels) {
        memcpy(v->channel_masks, s->channel_masks, sizeof(uint64_t) * s->channels);
        memcpy(v->channel_states, s->channel_states, sizeof(int32_t) * s->channels);
    }
}

void skip_audio_frame_start(AudioFrame *f, uint32_t skip) {
    if (skip == 0) return;
    // At least one sample must remain, so skipping exactly nb_samples throws too.
    if (skip >= f->nb_samples) {
        zdebug("Start sample : %d ; Real sample count : %d\n", int(skip), int(f->nb_samples));
        throw_process_error("Invalid start sample for ref");
    }
    const uint64_t bytes = sample_bytes(f, skip);
    for (uint32_t p = 0; p < f->nb_planes; p++) f->planes[p] += bytes;
    f->nb_samples -= skip;
    f->capacity -= skip;
}

// Leaves the frame untouched, and skip may equal nb_samples, which yields pointers just past the
// held samples. The limit counts planes, so an interleaved frame of 64 channels passes with its
// single plane.
void get_audio_frame_planes_with_skip(uint8_t *dst[kAudioFrameMaxPlanes], const AudioFrame *f, uint32_t skip) {
    if (f->nb_planes > kAudioFrameMaxPlanes) {
        zdebug("Invalid src audio frame plane count : %u (Max : %u)\n", f->nb_planes, kAudioFrameMaxPlanes);
        throw_process_error("Too much audio planes");
    }
    if (skip > f->nb_samples) {
        zdebug("Invalid sample audio skip : %u (Max : %u)\n", skip, f->nb_samples);
        throw_process_error("Error invalid audio sample skip");
    }
    const uint64_t bytes = sample_bytes(f, skip);
    for (uint32_t p = 0; p < f->nb_planes; p++) dst[p] = f->planes[p] + bytes;
}

// Unlike alloc_audio_frame, this keeps the planar flag as given for one channel and sets no upper
// channel limit.
void init_audio_descriptor(AudioDescriptor *d, AudioSampleFormat format, uint32_t channels, uint32_t frequency,
                           uint8_t planar) {
    if (format > 10) throw_process_error("Unknown audio descriptor");
    if (channels == 0) throw_process_error("Invalid channel count (0)");
    if (frequency == 0) throw_process_error("Invalid frequency (0)");
    d->format = format;
    d->planar = planar;
    d->channels = channels;
    d->frequency = frequency;
    d->bytes_per_sample = kSampleBytes[format];
    d->bytes_per_second = frequency * kSampleBytes[format];
}

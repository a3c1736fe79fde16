/*
 * Converts stored PCM to one float buffer per channel and back, with optional resampling through
 * libsamplerate on the input side, and converts integer formats directly into each other.
 * Per-format load and store functions are built into kernels, collected in tables indexed by the
 * format value; the init functions pick a routine from them by layout, and the run functions call
 * it. With a stream, input passes through scratch buffers and a per-channel carry, while running
 * totals fix each block's length. An input converter is reset, initialised, optionally given a
 * longer lead before its first input, run, then freed.
 */
#include "pipeline/audio/pcm_convert.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// ---- one sample, stored <-> float ----

template <typename T>
T load_raw(const uint8_t *p) {
    // Copied bytewise because a stored sample may sit at an unaligned address, where reading
    // through a cast pointer would be undefined.
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void store_raw(uint8_t *p, T v) {
    memcpy(p, &v, sizeof(T));
}

// The overload follows the argument type, so callers cast to the stored width first; a plain int
// would be ambiguous.
uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

// Clamp to -1..1; NaN becomes 0 so a hostile float stream cannot carry it further.
float clamp_unit(float v) {
    if (v > 1.0f) return 1.0f;
    if (v >= -1.0f) return v;
    // NaN fails all three comparisons and so ends at 0.
    return v < -1.0f ? -1.0f : 0.0f;
}

// Nearest integer, halves away from zero, in single precision.
float nearest(float v) { return std::trunc(v + std::copysign(0.49999997f, v)); }

// Declared without a body, so a format lacking its own specialisation fails at link time instead
// of being converted wrongly.
template <AudioSampleFormat F>
float load(const uint8_t *p);

template <>
float load<AudioSampleFormat_U8>(const uint8_t *p) {
    // Unsigned with its middle at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
    return (float(p[0]) - 128.0f) * 0.0078125f;
}
template <>
float load<AudioSampleFormat_S16LE>(const uint8_t *p) {
    // The cast to int16_t restores the sign: 0x8000 becomes -32768 and then -1.0.
    return float(int16_t(load_raw<uint16_t>(p))) * (1.0f / 32768.0f);
}
template <>
float load<AudioSampleFormat_S16BE>(const uint8_t *p) {
    return float(int16_t(swap(load_raw<uint16_t>(p)))) * (1.0f / 32768.0f);
}
constexpr float kS24Scale = 1.0f / 2147483648.0f;  // the 24 bits sit in the top of 32
template <>
float load<AudioSampleFormat_S24LE>(const uint8_t *p) {
    // Placing the bytes at the top puts the sample's sign bit on the sign bit of the 32-bit value,
    // so no separate sign extension is needed. FF FF FF becomes -256, which scales to -1/8388608.
    const uint32_t u = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24;
    return float(int32_t(u)) * kS24Scale;
}
template <>
float load<AudioSampleFormat_S24BE>(const uint8_t *p) {
    const uint32_t u = uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
    return float(int32_t(u)) * kS24Scale;
}
template <>
float load<AudioSampleFormat_S32LE>(const uint8_t *p) {
    // A float keeps 24 significant bits, so large 32-bit samples are rounded here: 2147483647
    // becomes exactly 1.0.
    return float(int32_t(load_raw<uint32_t>(p))) * (1.0f / 2147483648.0f);
}
template <>
float load<AudioSampleFormat_S32BE>(const uint8_t *p) {
    return float(int32_t(swap(load_raw<uint32_t>(p)))) * (1.0f / 2147483648.0f);
}
template <>
float load<AudioSampleFormat_F32LE>(const uint8_t *p) {
    return clamp_unit(load_raw<float>(p));
}
template <>
float load<AudioSampleFormat_F32BE>(const uint8_t *p) {
    // Swapped as an integer, because the bytes only form the intended float once they are in host
    // order.
    const uint32_t u = swap(load_raw<uint32_t>(p));
    float v;
    memcpy(&v, &u, 4);
    return clamp_unit(v);
}
template <>
float load<AudioSampleFormat_F64LE>(const uint8_t *p) {
    return clamp_unit(float(load_raw<double>(p)));
}
template <>
float load<AudioSampleFormat_F64BE>(const uint8_t *p) {
    const uint64_t u = swap(load_raw<uint64_t>(p));
    double v;
    memcpy(&v, &u, 8);
    return clamp_unit(float(v));
}

// Float to a clamped integer; lo/hi are the stored range. NaN is handled by the callers.
int32_t to_int(float v, float lo, float hi) {
    // The limits are tested before the cast, since converting an out-of-range float to an integer
    // is undefined. NaN passes both tests, which is why callers deal with it first.
    if (v <= lo) return int32_t(lo);
    if (v >= hi) return int32_t(hi);
    return int32_t(nearest(v));
}

// Integer formats scale by the same power of two both ways, so a sample read and written
// again at a size at least as large keeps its exact value.
int32_t to_s16(float f) { return to_int(f * 32768.0f, -32768.0f, 32767.0f); }
int32_t to_s24(float f) { return std::isnan(f) ? -8388608 : to_int(f * 8388608.0f, -8388608.0f, 8388607.0f); }
// Does not use to_int, because 2147483647 has no exact float to serve as the upper limit.
int32_t to_s32(float f) {
    if (std::isnan(f) || f < -1.0f) return INT32_MIN;
    // Needs 64 bits: 1.0 scales to 2147483648, one more than an int32_t holds, and is then pulled
    // down to 2147483647.
    const int64_t v = int64_t(nearest((f < 1.0f ? f : 1.0f) * 2147483648.0f));
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// What NaN turns into depends on the format: byte 0 for U8, value 0 for S16LE and the lowest value
// for the other integer formats. The float formats store the value as it comes, with no clamping.
template <AudioSampleFormat F>
void store(uint8_t *p, float f);

template <>
void store<AudioSampleFormat_U8>(uint8_t *p, float f) {
    // The offset is added before clamping: -1.0 gives 0, 0.0 gives 128, and 1.0 reaches 256 and is
    // cut to 255.
    p[0] = std::isnan(f) ? 0 : uint8_t(to_int(f * 128.0f + 128.0f, 0.0f, 255.0f));
}
template <>
void store<AudioSampleFormat_S16LE>(uint8_t *p, float f) {
    store_raw(p, uint16_t(std::isnan(f) ? 0 : to_s16(f)));
}
template <>
void store<AudioSampleFormat_S16BE>(uint8_t *p, float f) {
    store_raw(p, swap(uint16_t(std::isnan(f) ? -32768 : to_s16(f))));
}
template <>
void store<AudioSampleFormat_S24LE>(uint8_t *p, float f) {
    // Only the low three bytes are written, which is enough for a two's complement value already
    // clamped to 24 bits: -1 is stored as FF FF FF.
    const uint32_t v = uint32_t(to_s24(f));
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}
template <>
void store<AudioSampleFormat_S24BE>(uint8_t *p, float f) {
    const uint32_t v = uint32_t(to_s24(f));
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
template <>
void store<AudioSampleFormat_S32LE>(uint8_t *p, float f) {
    store_raw(p, uint32_t(to_s32(f)));
}
template <>
void store<AudioSampleFormat_S32BE>(uint8_t *p, float f) {
    store_raw(p, swap(uint32_t(to_s32(f))));
}
template <>
void store<AudioSampleFormat_F32LE>(uint8_t *p, float f) {
    store_raw(p, f);
}
template <>
void store<AudioSampleFormat_F32BE>(uint8_t *p, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    store_raw(p, swap(u));
}
template <>
void store<AudioSampleFormat_F64LE>(uint8_t *p, float f) {
    store_raw(p, double(f));
}
template <>
void store<AudioSampleFormat_F64BE>(uint8_t *p, float f) {
    const double d = f;
    uint64_t u;
    memcpy(&u, &d, 8);
    store_raw(p, swap(u));
}

// Bytes per sample, indexed by format value. Both kernel tables below use the same order, so a new
// format has to extend all three, along with the checks against 10.
constexpr uint32_t kBytes[11] = {1, 2, 2, 3, 3, 4, 4, 4, 4, 8, 8};

// ---- input kernels ----

template <AudioSampleFormat F>
void in_plane(float *const *dst, const uint8_t *src, uint64_t n) {
    // Takes a table of planes only to share its signature with the stereo kernels; entry 0 alone
    // is used.
    constexpr uint32_t B = kBytes[F];
    float *d = dst[0];
    for (uint64_t i = 0; i < n; i++) d[i] = load<F>(src + i * B);
}

// Averages neighbouring samples, so n results consume 2 x n stored samples. Halving the sum keeps
// the result within the range of its two inputs.
template <AudioSampleFormat F>
void in_plane_pairs(float *const *dst, const uint8_t *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    float *d = dst[0];
    for (uint64_t i = 0; i < n; i++) d[i] = (load<F>(src + 2 * i * B) + load<F>(src + (2 * i + 1) * B)) * 0.5f;
}

template <AudioSampleFormat F>
void in_stereo(float *const *dst, const uint8_t *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    float *l = dst[0], *r = dst[1];
    for (uint64_t i = 0; i < n; i++) {
        // In 2-byte samples, frame 3 has its left sample at byte 12 and its right one at byte 14.
        l[i] = load<F>(src + 2 * i * B);
        r[i] = load<F>(src + (2 * i + 1) * B);
    }
}

// Four interleaved channels: left from 1 and 3, right from 2 and 4.
template <AudioSampleFormat F>
void in_stereo_pairs(float *const *dst, const uint8_t *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    float *l = dst[0], *r = dst[1];
    for (uint64_t i = 0; i < n; i++) {
        // A frame is four samples wide. For 2-byte samples, left averages bytes 0 and 4 and right
        // averages bytes 2 and 6.
        const uint8_t *s = src + 4 * i * B;
        l[i] = (load<F>(s) + load<F>(s + 2 * B)) * 0.5f;
        r[i] = (load<F>(s + B) + load<F>(s + 3 * B)) * 0.5f;
    }
}

template <AudioSampleFormat F>
void in_multi(const AudioInputConverter *conv, float *const *dst, const uint8_t *const *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    const uint32_t ch = conv->channels;
    // Interleaved data lives in the first source plane alone; the pointer walks it once, channel
    // by channel within each frame.
    const uint8_t *s = src[0];
    for (uint64_t i = 0; i < n; i++)
        for (uint32_t c = 0; c < ch; c++, s += B) dst[c][i] = load<F>(s);
}

// Pairs stored channels that are next to each other, unlike in_stereo_pairs, which pairs channels
// two apart. Six stored channels give three results, from 1 and 2, 3 and 4, 5 and 6.
template <AudioSampleFormat F>
void in_multi_pairs(const AudioInputConverter *conv, float *const *dst, const uint8_t *const *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    const uint32_t ch = conv->channels;
    const uint8_t *s = src[0];
    for (uint64_t i = 0; i < n; i++)
        for (uint32_t c = 0; c < ch; c++, s += 2 * B) dst[c][i] = (load<F>(s) + load<F>(s + B)) * 0.5f;
}

// Passing the address of entry c makes that channel's buffer the kernel's entry 0. In pair mode
// each source plane has to hold 2 x n samples.
void in_routine_planes(const AudioInputConverter *conv, float *const *dst, const uint8_t *const *src, uint64_t n) {
    for (uint32_t c = 0; c < conv->channels; c++) conv->kernel_plane(&dst[c], src[c], n);
}

void in_routine_stereo(const AudioInputConverter *conv, float *const *dst, const uint8_t *const *src, uint64_t n) {
    conv->kernel_stereo(dst, src[0], n);
}

// One table row: the conversion functions of a single format, for the layouts that
// select_audio_input_kernels tells apart.
struct InputKernels {
    AudioInputKernel plane, plane_pairs, stereo, stereo_pairs;
    AudioInputRoutine multi, multi_pairs;
};

template <AudioSampleFormat F>
constexpr InputKernels input_kernels() {
    return {in_plane<F>, in_plane_pairs<F>, in_stereo<F>, in_stereo_pairs<F>, in_multi<F>, in_multi_pairs<F>};
}

const InputKernels kInputKernels[11] = {
    input_kernels<AudioSampleFormat_U8>(),    input_kernels<AudioSampleFormat_S16LE>(),
    input_kernels<AudioSampleFormat_S16BE>(), input_kernels<AudioSampleFormat_S24LE>(),
    input_kernels<AudioSampleFormat_S24BE>(), input_kernels<AudioSampleFormat_S32LE>(),
    input_kernels<AudioSampleFormat_S32BE>(), input_kernels<AudioSampleFormat_F32LE>(),
    input_kernels<AudioSampleFormat_F32BE>(), input_kernels<AudioSampleFormat_F64LE>(),
    input_kernels<AudioSampleFormat_F64BE>(),
};

// ---- output kernels ----

template <AudioSampleFormat F>
void out_plane(uint8_t *dst, const float *const *src, uint64_t n) {
    // Mirror of in_plane: here the source is the table of planes, of which only entry 0 is read.
    constexpr uint32_t B = kBytes[F];
    const float *s = src[0];
    for (uint64_t i = 0; i < n; i++) store<F>(dst + i * B, s[i]);
}

template <AudioSampleFormat F>
void out_stereo(uint8_t *dst, const float *const *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    const float *l = src[0], *r = src[1];
    for (uint64_t i = 0; i < n; i++) {
        store<F>(dst + 2 * i * B, l[i]);
        store<F>(dst + (2 * i + 1) * B, r[i]);
    }
}

template <AudioSampleFormat F>
void out_multi(const AudioOutputConverter *conv, uint8_t *const *dst, const float *const *src, uint64_t n) {
    constexpr uint32_t B = kBytes[F];
    const uint32_t ch = conv->channels;
    // The destination pointer advances by one sample per channel, so the output is interleaved in
    // channel order into the first plane.
    uint8_t *d = dst[0];
    for (uint64_t i = 0; i < n; i++)
        for (uint32_t c = 0; c < ch; c++, d += B) store<F>(d, src[c][i]);
}

void out_routine_planes(const AudioOutputConverter *conv, uint8_t *const *dst, const float *const *src, uint64_t n) {
    // The address of entry c presents that channel as the kernel's entry 0.
    for (uint32_t c = 0; c < conv->channels; c++) conv->kernel_plane(dst[c], &src[c], n);
}

void out_routine_stereo(const AudioOutputConverter *conv, uint8_t *const *dst, const float *const *src, uint64_t n) {
    conv->kernel_stereo(dst[0], src, n);
}

struct OutputKernels {
    AudioOutputKernel plane, stereo;
    AudioOutputRoutine multi;
};

template <AudioSampleFormat F>
constexpr OutputKernels output_kernels() {
    return {out_plane<F>, out_stereo<F>, out_multi<F>};
}

const OutputKernels kOutputKernels[11] = {
    output_kernels<AudioSampleFormat_U8>(),    output_kernels<AudioSampleFormat_S16LE>(),
    output_kernels<AudioSampleFormat_S16BE>(), output_kernels<AudioSampleFormat_S24LE>(),
    output_kernels<AudioSampleFormat_S24BE>(), output_kernels<AudioSampleFormat_S32LE>(),
    output_kernels<AudioSampleFormat_S32BE>(), output_kernels<AudioSampleFormat_F32LE>(),
    output_kernels<AudioSampleFormat_F32BE>(), output_kernels<AudioSampleFormat_F64LE>(),
    output_kernels<AudioSampleFormat_F64BE>(),
};

}  // namespace

// ---- resampling stream ----

// Samples the resampler has made but not yet given out come first in the next block.
// `carry` starts with the lead of silence that covers the filter's look-ahead.
struct AudioResampleStream {
    // One resampler per channel. A null entry marks a channel that is delayed but not resampled,
    // as set_audio_input_converter_lead creates for equal rates.
    std::vector<SRC_STATE *> states;
    std::vector<std::vector<float>> carry;
    std::vector<size_t> head;  // first unread sample of carry[c]

    // Skips null entries, so a stream whose creation stopped halfway can be destroyed too.
    ~AudioResampleStream() {
        for (SRC_STATE *s : states)
            if (s) src_delete(s);
    }
};

namespace {

[[noreturn]] void throw_src_error(int err) {
    // The library's own message goes to the log only; the exception carries a fixed text.
    zdebug("Sample rate error : %s\n", src_strerror(err));
    throw_process_error("Frequency conversion error");
}

// The best sinc filter looks about 144 input samples ahead at or above the input rate,
// which is 144 x ratio output samples when upsampling and 144 when downsampling.
uint64_t resample_lead(double ratio) { return uint64_t(std::ceil(148.0 * (ratio > 1.0 ? ratio : 1.0))); }

// nearest(samples x out / in), halves up, without rounding error or overflow.
uint64_t nearest_scaled(uint64_t samples, uint32_t out, uint32_t in) {
    // Works on twice the fraction, so that adding the divisor once means adding one half. For 1000
    // samples from 44100 to 48000 Hz, 96044100 / 88200 gives 1088.
    const unsigned __int128 num = (unsigned __int128)samples * out * 2 + in;
    return uint64_t(num / ((unsigned __int128)in * 2));
}

// Feeds n samples of channel c and writes `want` samples into dst.
void resample_channel(AudioInputConverter *conv, uint32_t c, const float *in, uint64_t n, float *dst, uint64_t want) {
    // Fills dst in three stages: samples waiting in the carry, then new ones written straight into
    // dst, then whatever the remaining input yields, which goes back into the carry.
    AudioResampleStream *st = conv->stream;
    std::vector<float> &carry = st->carry[c];
    size_t &head = st->head[c];

    uint64_t o = carry.size() - head;
    if (o > want) o = want;
    memcpy(dst, carry.data() + head, o * sizeof(float));
    head += o;
    // A fully read carry is emptied at once, so later appends start at the front.
    if (head == carry.size()) {
        carry.clear();
        head = 0;
    }

    if (!st->states[c]) {
        // A plain delay: the input follows what the carry holds, the rest waits there.
        const uint64_t take = std::min<uint64_t>(n, want - o);
        // With 100 samples waiting and 480 both fed and wanted, 100 come from the carry, 380 from
        // the input, and the last 100 input samples wait for the next block.
        memcpy(dst + o, in, take * sizeof(float));
        o += take;
        if (take < n) {
            // The part already given out is dropped before appending; otherwise the carry would
            // grow with each block.
            if (head) {
                carry.erase(carry.begin(), carry.begin() + long(head));
                head = 0;
            }
            carry.insert(carry.end(), in + take, in + n);
        }
        if (o < want) memset(dst + o, 0, (want - o) * sizeof(float));
        return;
    }

    uint64_t used = 0;
    if (o < want) {
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = long(n);
        d.data_out = dst + o;
        d.output_frames = long(want - o);
        d.src_ratio = conv->ratio;
        // Left at 0 so that the filter keeps its history and the next block joins on without a
        // break.
        d.end_of_input = 0;
        if (int err = src_process(st->states[c], &d)) throw_src_error(err);
        // The resampler may stop before using the whole input once dst is full; the loop below
        // feeds it the rest.
        used = uint64_t(d.input_frames_used);
        o += uint64_t(d.output_frames_gen);
    }
    // What the block makes beyond `want` waits in carry.
    while (used < n) {
        if (head) {
            carry.erase(carry.begin(), carry.begin() + long(head));
            head = 0;
        }
        const size_t old = carry.size();
        // An estimate with 64 samples to spare: 480 inputs at ratio 2 reserve 1024. If it falls
        // short, the loop simply runs again.
        const size_t room = size_t(std::ceil(double(n - used) * conv->ratio)) + 64;
        // Done before the output pointer is taken, since growing the vector may move its storage.
        carry.resize(old + room);
        SRC_DATA d{};
        d.data_in = in + used;
        d.input_frames = long(n - used);
        d.data_out = carry.data() + old;
        d.output_frames = long(room);
        d.src_ratio = conv->ratio;
        d.end_of_input = 0;
        if (int err = src_process(st->states[c], &d)) throw_src_error(err);
        // Cuts the reserved room back to what was really produced, so no unwritten samples are
        // given out later.
        carry.resize(old + size_t(d.output_frames_gen));
        // Without progress on either side the loop would not end, so the leftover input is dropped
        // with a warning.
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) {
            zdebug("Warning : not all input samples used for frequency conv (Expected %u ; found %ld)\n", unsigned(n),
                   long(used));
            break;
        }
        used += uint64_t(d.input_frames_used);
    }
    // Never expected once the lead covers the look-ahead: the block ends in silence.
    if (o < want) memset(dst + o, 0, (want - o) * sizeof(float));
}

}  // namespace

// Samples are counted per channel. Unsigned 8-bit silence is the midpoint 128; in the other
// formats, integer or float and in either byte order, zero is made of zero bytes.
void fill_pcm_silence(void *buffer, AudioSampleFormat format, uint64_t samples, uint32_t channels) {
    if (format > 10) throw_process_error("Unknown audio descriptor");
    if (format == AudioSampleFormat_U8)
        memset(buffer, 128, samples * channels);
    else
        memset(buffer, 0, samples * channels * kBytes[format]);
}

void reset_audio_input_converter(AudioInputConverter *conv) {
    // Overwrites the buffer and stream pointers without releasing them, so a converter that has
    // been used must go through free_audio_input_converter first.
    memset(conv, 0, sizeof(*conv));
    conv->format = AudioSampleFormat_S16LE;
    conv->ratio = 1.0;
    conv->read_mode = AudioReadMode_Plain;
}

// Relies on format, channels and planar being set already. The format is checked before it indexes
// a table, and the fallback branch serves mono and planar input.
void select_audio_input_kernels(AudioInputConverter *conv, uint32_t read_mode) {
    if (read_mode != AudioReadMode_Plain && read_mode != AudioReadMode_PairAverage)
        throw_process_error("Coeff read not supported");
    const bool pairs = read_mode == AudioReadMode_PairAverage;
    const uint32_t f = conv->format;
    if (!conv->planar && conv->channels == 2) {
        if (f > 10) throw_process_error("Unsupported pcm codec stereo");
        conv->kernel_stereo = pairs ? kInputKernels[f].stereo_pairs : kInputKernels[f].stereo;
        conv->routine = in_routine_stereo;
    } else if (!conv->planar && conv->channels > 2) {
        if (f > 10) throw_process_error("Unsupported pcm codec multi channels");
        conv->routine = pairs ? kInputKernels[f].multi_pairs : kInputKernels[f].multi;
    } else {
        if (f > 10) throw_process_error("Unsupported pcm codec mono");
        conv->kernel_plane = pairs ? kInputKernels[f].plane_pairs : kInputKernels[f].plane;
        conv->routine = in_routine_planes;
    }
    conv->read_mode = read_mode;
    // In pair mode two stored channels make one output channel, so 2 outputs need 4 stored
    // channels.
    conv->in_channels = pairs ? conv->channels * 2 : conv->channels;
}

void reserve_audio_input_buffers(AudioInputConverter *conv, uint64_t samples) {
    if (!conv->buffers) {
        conv->buffers = static_cast<float **>(calloc(conv->channels ? conv->channels : 1, sizeof(float *)));
        if (!conv->buffers) throw_alloc_error();
    }
    // The buffers only grow. Their old contents are not kept, because they are scratch space
    // refilled by each run.
    if (conv->buffer_capacity >= samples) return;
    for (uint32_t c = 0; c < conv->channels; c++) {
        free(conv->buffers[c]);
        conv->buffers[c] = nullptr;
    }
    // Pointers and capacity are cleared before the new allocations, so a failure halfway leaves a
    // state that can be freed or reserved again.
    conv->buffer_capacity = 0;
    for (uint32_t c = 0; c < conv->channels; c++) {
        conv->buffers[c] = static_cast<float *>(malloc(samples * sizeof(float)));
        if (!conv->buffers[c]) throw_alloc_error();
    }
    conv->buffer_capacity = samples;
}

// Expects a converter fresh from reset_audio_input_converter: the totals, the scratch buffers and,
// for equal rates, the stream and lead are not set here.
void init_audio_input_converter(AudioInputConverter *conv, const AudioDescriptor *in, uint64_t skip_mask,
                                uint32_t out_frequency, uint32_t read_mode, uint32_t seconds) {
    if (!in->channels || !seconds || !read_mode || !out_frequency || !in->frequency) {
        zdebug("ERR : Channels : %u ; Freq : %u ; Freq Out ; %u ; Coeff Read : %d, Initial sec intern : %u\n",
               in->channels, in->frequency, out_frequency, int(read_mode), seconds);
        throw_process_error("Zero value audio process p f");
    }
    conv->skip_mask = skip_mask;
    conv->channels = in->channels;
    conv->format = in->format;
    // A single channel has the same layout interleaved or planar, so mono takes the simpler plane
    // path.
    conv->planar = in->planar || in->channels == 1;
    conv->in_frequency = in->frequency;
    conv->out_frequency = out_frequency;
    conv->resample = in->frequency != out_frequency;
    conv->ratio = conv->resample ? double(out_frequency) / double(in->frequency) : 1.0;
    select_audio_input_kernels(conv, read_mode);
    // Equal rates need no stream, and a run then converts straight into the caller's buffers.
    if (!conv->resample) return;

    if (!src_is_valid_ratio(conv->ratio)) {
        zdebug("Sample rate error : %s\n", "SRC ratio outside [1/256, 256] range.");
        throw_process_error("Frequency conversion error");
    }
    AudioResampleStream *st = new AudioResampleStream;
    // Attached before the resamplers are created, so if one fails, free_audio_input_converter can
    // still release the stream.
    conv->stream = st;
    st->states.assign(conv->channels, nullptr);
    st->carry.resize(conv->channels);
    st->head.assign(conv->channels, 0);
    const uint64_t lead = resample_lead(conv->ratio);
    conv->lead = lead;
    for (uint32_t c = 0; c < conv->channels; c++) {
        int err = 0;
        // A mono resampler per channel lets a run leave out the channels in skip_mask.
        st->states[c] = src_new(SRC_SINC_BEST_QUALITY, 1, &err);
        if (!st->states[c]) throw_src_error(err);
        // The initial silence delays the output by the lead, giving the filter time to see the
        // input it looks ahead to. From 44100 to 48000 Hz the lead is 162 samples.
        st->carry[c].assign(lead, 0.0f);
    }
    // Sized for the expected read length, so runs of up to that many samples need no further
    // allocation.
    reserve_audio_input_buffers(conv, uint64_t(seconds) * in->frequency);
}

// Returns the number of samples written per channel, which with a stream is decided by the totals
// since the start and not by this block alone.
uint64_t run_audio_input_converter_samples(AudioInputConverter *conv, float *const *dst, const uint8_t *const *src,
                                           uint64_t samples, uint64_t room) {
    if (!conv || !conv->routine) throw_process_error("Invalid params\n");
    if (!conv->stream) {
        // Without a stream one input sample gives one output sample, so input beyond the room is
        // not converted and the returned count tells the caller how much was used.
        if (samples > room) samples = room;
        conv->routine(conv, dst, src, samples);
        return samples;
    }
    reserve_audio_input_buffers(conv, samples);
    conv->routine(conv, conv->buffers, src, samples);
    // Rounding the running total keeps the error from adding up. Blocks of 100 samples from 44100
    // to 48000 Hz yield 109, 109, 109 and then 108.
    const uint64_t total = conv->resample
                               ? nearest_scaled(conv->total_in + samples, conv->out_frequency, conv->in_frequency)
                               : conv->total_in + samples;
    // When room is the smaller, the difference stays owed: total_out grows only by what was given,
    // and the surplus waits in the carry for a later call.
    const uint64_t want = total - conv->total_out < room ? total - conv->total_out : room;
    for (uint32_t c = 0; c < conv->channels; c++) {
        // A skipped channel's destination is not touched and its resampler is not fed. The mask
        // has 64 bits, so channels from 64 on are processed regardless, and the test on c keeps
        // the shift valid.
        if (c < 64 && (conv->skip_mask >> c) & 1) continue;
        resample_channel(conv, c, conv->buffers[c], samples, dst[c], want);
    }
    // Updated after the loop, so that the channels share one value of want and stay aligned with
    // each other.
    conv->total_in += samples;
    conv->total_out += want;
    return want;
}

void run_audio_input_converter(AudioInputConverter *conv, float *const *dst, const uint8_t *const *src,
                               uint32_t seconds) {
    if (seconds == 0) throw_process_error("Invalid sec duration audio process");
    if (!conv) throw_process_error("Invalid params\n");
    // Whole seconds at both rates: 2 seconds from 44100 to 48000 Hz read 88200 samples and leave
    // room for 96000.
    run_audio_input_converter_samples(conv, dst, src, uint64_t(seconds) * conv->in_frequency,
                                      uint64_t(seconds) * conv->out_frequency);
}

void free_audio_input_converter(AudioInputConverter *conv) {
    if (!conv) return;
    if (conv->buffers) {
        // Uses the channel count to find the buffers, so that count must not change between
        // reserving and freeing.
        for (uint32_t c = 0; c < conv->channels; c++) free(conv->buffers[c]);
        free(conv->buffers);
    }
    conv->buffers = nullptr;
    conv->buffer_capacity = 0;
    delete conv->stream;
    // With the pointers cleared, a second call does nothing harmful.
    conv->stream = nullptr;
}

void set_audio_input_converter_lead(AudioInputConverter *conv, uint64_t lead) {
    // Accepted only before the first input, because silence added later would land in the middle
    // of the sound.
    if (!conv || !conv->routine || conv->total_in > 0) throw_process_error("Invalid params\n");
    // The lead can be raised but not lowered, since the resampler's look-ahead depends on it, and
    // it may reach ten seconds of output.
    if (lead < conv->lead || lead > 10u * conv->out_frequency) throw_process_error("Invalid audio lead");
    if (lead == conv->lead) return;
    // At equal rates there is no stream yet. The one made here has null resamplers, which
    // resample_channel treats as a plain delay.
    if (!conv->stream) {
        AudioResampleStream *st = new AudioResampleStream;
        conv->stream = st;
        st->states.assign(conv->channels, nullptr);
        st->carry.resize(conv->channels);
        st->head.assign(conv->channels, 0);
    }
    for (uint32_t c = 0; c < conv->channels; c++) {
        std::vector<float> &carry = conv->stream->carry[c];
        // Only the difference is added: going from 162 to 500 inserts 338 zeros. Nothing has been
        // taken from the carry yet, so the read heads need no change.
        carry.insert(carry.begin(), lead - conv->lead, 0.0f);
    }
    conv->lead = lead;
}

// Prepares the way from float planes to stored samples. No resampling happens on this side; the
// frequency is only recorded.
void init_audio_output_converter(AudioOutputConverter *conv, const AudioDescriptor *out) {
    if (!out->channels || !out->frequency) throw_process_error("invalid dest audio params");
    conv->channels = out->channels;
    conv->format = out->format;
    conv->planar = out->planar || out->channels == 1;
    conv->frequency = out->frequency;
    // Cleared so that an earlier setup leaves no kernel behind that the new layout does not use.
    conv->kernel_plane = nullptr;
    conv->kernel_stereo = nullptr;
    const uint32_t f = out->format;
    if (conv->planar) {
        if (f > 10) throw_process_error("Unsupported pcm codec p");
        conv->kernel_plane = kOutputKernels[f].plane;
        conv->routine = out_routine_planes;
    } else if (out->channels == 2) {
        if (f > 10) throw_process_error("Unsupported pcm codec p");
        conv->kernel_stereo = kOutputKernels[f].stereo;
        conv->routine = out_routine_stereo;
    } else {
        if (f > 10) throw_process_error("Unsupported pcm codec gen");
        conv->routine = kOutputKernels[f].multi;
    }
}

void run_audio_output_converter(const AudioOutputConverter *conv, uint8_t *const *dst, const float *const *src,
                                uint64_t samples) {
    // The routine is called unchecked, so init_audio_output_converter must have succeeded before.
    conv->routine(conv, dst, src, samples);
}

// ---- integer to integer ----

bool audio_format_is_integer(AudioSampleFormat format) { return format <= AudioSampleFormat_S32BE; }

namespace {

// A stored sample as a signed 32-bit value, its bits at the top.
int32_t load_int_top(AudioSampleFormat f, const uint8_t *p) {
    switch (f) {
    // Flipping the top bit turns offset binary into two's complement: 0x80 becomes 0, 0xFF becomes
    // 0x7F000000 and 0x00 the lowest value.
    case AudioSampleFormat_U8: return int32_t(uint32_t(p[0] ^ 0x80) << 24);
    case AudioSampleFormat_S16LE: return int32_t(uint32_t(load_raw<uint16_t>(p)) << 16);
    case AudioSampleFormat_S16BE: return int32_t(uint32_t(swap(load_raw<uint16_t>(p))) << 16);
    case AudioSampleFormat_S24LE: return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
    case AudioSampleFormat_S24BE: return int32_t(uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
    case AudioSampleFormat_S32LE: return int32_t(load_raw<uint32_t>(p));
    // Stands for S32BE: init_audio_integer_converter refuses the float formats, so none of them
    // reach this switch.
    default: return int32_t(swap(load_raw<uint32_t>(p)));
    }
}

// A top-aligned value to `bits` bits: nearest, halves away from zero, clamped.
int32_t narrow(int32_t v, uint32_t bits) {
    const uint32_t shift = 32 - bits;
    // Nothing to round at 32 bits, and the shift by shift - 1 below would be negative.
    if (shift == 0) return v;
    const int64_t half = int64_t(1) << (shift - 1);
    // Negative values are rounded by magnitude, because a plain right shift would round them
    // downwards. At 16 bits, 98304 stands for 1.5 and gives 2, and -98304 gives -2.
    const int64_t r = v >= 0 ? (int64_t(v) + half) >> shift : -((-int64_t(v) + half) >> shift);
    // Rounding can overshoot at the top only: 2147483647 at 16 bits gives 32768 and is cut to
    // 32767, whereas the lowest input lands exactly on -32768.
    const int64_t hi = (int64_t(1) << (bits - 1)) - 1;
    return int32_t(r > hi ? hi : r);
}

void store_int_top(AudioSampleFormat f, uint8_t *p, int32_t v) {
    switch (f) {
    // Adding 128 moves the signed range -128..127 back to the stored 0..255.
    case AudioSampleFormat_U8: p[0] = uint8_t(narrow(v, 8) + 128); break;
    case AudioSampleFormat_S16LE: store_raw(p, uint16_t(narrow(v, 16))); break;
    case AudioSampleFormat_S16BE: store_raw(p, swap(uint16_t(narrow(v, 16)))); break;
    case AudioSampleFormat_S24LE:
    case AudioSampleFormat_S24BE: {
        const uint32_t u = uint32_t(narrow(v, 24));
        // The index of the lowest byte and the direction to walk from it: little-endian writes
        // bytes 0, 1, 2 and big-endian 2, 1, 0.
        const int lo = f == AudioSampleFormat_S24LE ? 0 : 2, step = f == AudioSampleFormat_S24LE ? 1 : -1;
        p[lo] = uint8_t(u);
        p[lo + step] = uint8_t(u >> 8);
        p[lo + 2 * step] = uint8_t(u >> 16);
        break;
    }
    case AudioSampleFormat_S32LE: store_raw(p, uint32_t(v)); break;
    default: store_raw(p, swap(uint32_t(v))); break;
    }
}

}  // namespace

void init_audio_integer_converter(AudioIntegerConverter *conv, AudioSampleFormat in_format, uint32_t in_channels,
                                  bool in_planar, AudioSampleFormat out_format, uint32_t out_channels,
                                  bool out_planar) {
    // Checked before any field is written, so a refused setup leaves the converter as it was.
    if (!audio_format_is_integer(in_format) || !audio_format_is_integer(out_format) || in_channels == 0 ||
        out_channels == 0)
        throw_process_error("invalid dest audio params");
    conv->in_format = in_format;
    conv->in_channels = in_channels;
    conv->in_planar = (in_channels == 1 || in_planar) ? 1 : 0;
    conv->out_format = out_format;
    conv->out_channels = out_channels;
    conv->out_planar = (out_channels == 1 || out_planar) ? 1 : 0;
}

void run_audio_integer_converter(const AudioIntegerConverter *conv, uint8_t *const *dst, const uint8_t *const *src,
                                 uint64_t samples, uint32_t first_channel) {
    // Added in 64 bits so the sum cannot wrap. From 4 input channels, 2 can be taken starting at
    // channel 2, but not at channel 3.
    if (uint64_t(first_channel) + conv->out_channels > conv->in_channels) throw_process_error("Invalid in ch");
    const uint32_t ib = kBytes[conv->in_format], ob = kBytes[conv->out_format];
    for (uint32_t c = 0; c < conv->out_channels; c++) {
        const uint32_t ic = first_channel + c;
        // Start and step let one loop serve both layouts. Channel 2 of six interleaved 2-byte
        // channels starts at byte 4 and advances by 12.
        const uint8_t *s = conv->in_planar ? src[ic] : src[0] + uint64_t(ic) * ib;
        const uint64_t s_step = conv->in_planar ? ib : uint64_t(conv->in_channels) * ib;
        uint8_t *d = conv->out_planar ? dst[c] : dst[0] + uint64_t(c) * ob;
        const uint64_t d_step = conv->out_planar ? ob : uint64_t(conv->out_channels) * ob;
        // With equal formats and samples adjacent on both sides, the channel is one unbroken run
        // and can be copied whole.
        if (conv->in_format == conv->out_format && ib == s_step && ob == d_step) {
            memcpy(d, s, samples * ib);
            continue;
        }
        // Goes through a 32-bit value that holds any integer format exactly, so rounding occurs
        // only when the output is narrower than the input.
        for (uint64_t i = 0; i < samples; i++, s += s_step, d += d_step)
            store_int_top(conv->out_format, d, load_int_top(conv->in_format, s));
    }
}

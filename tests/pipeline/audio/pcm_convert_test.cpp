/*
 * Checks the PCM converters: float to stored samples, stored samples to float (with pair
 * averaging, resampling and a lead), and integer to integer without float. Input converters go
 * through reset, init, an optional lead, run and free in that order, while output and integer
 * converters are just set up by init and then run. Tables of known values are pushed through
 * interleaved and planar layouts, and several output buffers are prefilled with marker values so
 * that unwritten samples show. Refused settings raise exceptions, whose text is compared through
 * error_of.
 */
#include "pipeline/audio/pcm_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/error_of.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the descriptor through init_audio_descriptor, which also provides the bytes_per_sample
// that convert_out uses to size its buffers. Tests that need an invalid format fill the struct
// directly instead.
AudioDescriptor desc(AudioSampleFormat format, uint32_t channels, uint32_t frequency, uint8_t planar) {
    AudioDescriptor d;
    init_audio_descriptor(&d, format, channels, frequency, planar);
    return d;
}

// Writes `samples` of every channel set to v through the output converter in the given
// layout; returns the bytes of each channel's samples in order (interleaved data is
// split back per channel).
std::vector<Bytes> convert_out(AudioSampleFormat format, uint32_t channels, uint8_t planar, float v, int samples) {
    AudioDescriptor d = desc(format, channels, 48000, planar);
    AudioOutputConverter conv;
    init_audio_output_converter(&conv, &d);
    std::vector<std::vector<float>> src(channels, std::vector<float>(samples, v));
    std::vector<const float *> sp;
    for (auto &s : src) sp.push_back(s.data());
    const size_t b = d.bytes_per_sample;
    // With one channel, interleaved and planar data have the same bytes, so mono counts as planar
    // here.
    const bool is_planar = planar || channels == 1;
    // One plane per channel, or a single plane of b * samples * channels bytes: stereo s16 with 5
    // samples gives one buffer of 20 bytes. The 0xAA fill makes a byte the converter skipped
    // visible, since zero is a valid result in many cases.
    std::vector<Bytes> planes(is_planar ? channels : 1, Bytes(b * samples * (is_planar ? 1 : channels), 0xAA));
    std::vector<uint8_t *> dp;
    for (auto &p : planes) dp.push_back(p.data());
    run_audio_output_converter(&conv, dp.data(), sp.data(), samples);
    std::vector<Bytes> per_channel(channels);
    for (uint32_t c = 0; c < channels; c++)
        for (int i = 0; i < samples; i++) {
            // Interleaved sample i of channel c starts at (i * channels + c) * b: with 3 channels
            // of 2 bytes, sample 1 of channel 2 is at byte 10.
            const uint8_t *s = is_planar ? planes[c].data() + i * b : planes[0].data() + (i * channels + c) * b;
            per_channel[c].insert(per_channel[c].end(), s, s + b);
        }
    return per_channel;
}

TEST(PcmConvert, FloatToStoredRoundsAndClipsInEveryLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        AudioSampleFormat format;
        float v;
        Bytes expected;
    } cases[] = {
        {AudioSampleFormat_S16LE, 0.5f, {0x00, 0x40}},
        {AudioSampleFormat_S16LE, 0.25f / 32768.0f * 2.0f, {0x01, 0x00}},  // 0.5 rounds away from zero
        {AudioSampleFormat_S16LE, -1.0f, {0x00, 0x80}},
        {AudioSampleFormat_S16LE, 1.0f, {0xFF, 0x7F}},
        {AudioSampleFormat_S16LE, 3.0f, {0xFF, 0x7F}},
        {AudioSampleFormat_S16LE, -3.0f, {0x00, 0x80}},
        {AudioSampleFormat_S16LE, nan, {0x00, 0x00}},
        {AudioSampleFormat_S16BE, 2.0f, {0x7F, 0xFF}},
        {AudioSampleFormat_S16BE, -2.0f, {0x80, 0x00}},
        {AudioSampleFormat_S16BE, nan, {0x80, 0x00}},
        {AudioSampleFormat_U8, 0.0f, {128}},
        {AudioSampleFormat_U8, -1.0f, {0}},
        {AudioSampleFormat_U8, 1.0f, {255}},
        {AudioSampleFormat_U8, 0.5f, {192}},
        {AudioSampleFormat_U8, 5.0f, {255}},
        {AudioSampleFormat_U8, nan, {0}},
        {AudioSampleFormat_S24LE, 1.0f / 8388608.0f, {0x01, 0x00, 0x00}},
        {AudioSampleFormat_S24BE, 1.0f / 8388608.0f, {0x00, 0x00, 0x01}},
        {AudioSampleFormat_S24LE, -1.0f, {0x00, 0x00, 0x80}},
        {AudioSampleFormat_S24LE, -2.0f, {0x00, 0x00, 0x80}},
        {AudioSampleFormat_S24BE, 1.0f, {0x7F, 0xFF, 0xFF}},
        {AudioSampleFormat_S24LE, nan, {0x00, 0x00, 0x80}},
        {AudioSampleFormat_S32LE, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {AudioSampleFormat_S32BE, 1.0f, {0x7F, 0xFF, 0xFF, 0xFF}},
        {AudioSampleFormat_S32LE, 2.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {AudioSampleFormat_S32LE, -1.0f, {0x00, 0x00, 0x00, 0x80}},
        {AudioSampleFormat_S32BE, -1.0f, {0x80, 0x00, 0x00, 0x00}},
        {AudioSampleFormat_S32LE, -7.0f, {0x00, 0x00, 0x00, 0x80}},
        {AudioSampleFormat_S32BE, nan, {0x80, 0x00, 0x00, 0x00}},
        {AudioSampleFormat_F32LE, 1.5f, {0x00, 0x00, 0xC0, 0x3F}},  // float output is not clamped
        {AudioSampleFormat_F32BE, 1.5f, {0x3F, 0xC0, 0x00, 0x00}},
        {AudioSampleFormat_F64LE, -0.5f, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}},
        {AudioSampleFormat_F64BE, -0.5f, {0xBF, 0xE0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Set-up tells layouts and channel counts apart, as the messages in SetUpErrorsRaiseAtInit
        // show, so mono, stereo and larger counts are run in both layouts.
        for (uint32_t channels : {1u, 2u, 3u, 6u}) {
            for (uint8_t planar : {uint8_t(0), uint8_t(1)}) {
                SCOPED_TRACE("format " + std::to_string(c.format) + " value " + std::to_string(c.v) + " channels " +
                             std::to_string(channels) + " planar " + std::to_string(planar));
                std::vector<Bytes> out = convert_out(c.format, channels, planar, c.v, 5);
                // The input is constant, so each channel must hold the same encoded sample five
                // times. Samples after the first are where a wrong stride would show.
                Bytes five;
                for (int i = 0; i < 5; i++) five.insert(five.end(), c.expected.begin(), c.expected.end());
                for (uint32_t ch = 0; ch < channels; ch++) EXPECT_EQ(out[ch], five);
            }
        }
    }
}

// Stored bytes of one sample to float through the input converter, in each layout.
TEST(PcmConvert, StoredToFloatInEveryLayout) {
    // Integers are divided by 2 to the power bits - 1: u8 255 gives (255 - 128) / 128 = 127/128,
    // so integer input stays below +1.0. Float input is clamped to -1..1 and NaN becomes 0, unlike
    // the output direction, which stores 1.5 as it is. The expected values are exact in binary,
    // which allows EXPECT_EQ on floats.
    struct Case {
        AudioSampleFormat format;
        Bytes sample;
        float expected;
    } cases[] = {
        {AudioSampleFormat_U8, {128}, 0.0f},
        {AudioSampleFormat_U8, {0}, -1.0f},
        {AudioSampleFormat_U8, {255}, 127.0f / 128.0f},
        {AudioSampleFormat_S16LE, {0x00, 0x80}, -1.0f},
        {AudioSampleFormat_S16BE, {0x40, 0x00}, 0.5f},
        {AudioSampleFormat_S24LE, {0x00, 0x00, 0x80}, -1.0f},
        {AudioSampleFormat_S24BE, {0x00, 0x00, 0x01}, 1.0f / 8388608.0f},
        {AudioSampleFormat_S32LE, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {AudioSampleFormat_S32BE, {0x80, 0x00, 0x00, 0x00}, -1.0f},
        {AudioSampleFormat_F32LE, {0x00, 0x00, 0xC0, 0x3F}, 1.0f},  // 1.5 clamped
        {AudioSampleFormat_F32LE, {0x00, 0x00, 0xC0, 0x7F}, 0.0f},  // NaN
        {AudioSampleFormat_F32BE, {0xBF, 0x00, 0x00, 0x00}, -0.5f},
        {AudioSampleFormat_F64LE, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, -1.0f},  // -2.5 clamped
        {AudioSampleFormat_F64BE, {0x3F, 0xD0, 0, 0, 0, 0, 0, 0}, 0.25f},
    };
    for (const Case &c : cases) {
        for (uint32_t channels : {1u, 2u, 5u}) {
            for (uint8_t planar : {uint8_t(0), uint8_t(1)}) {
                SCOPED_TRACE("format " + std::to_string(c.format) + " channels " + std::to_string(channels) +
                             " planar " + std::to_string(planar));
                const int n = 3;
                AudioDescriptor d = desc(c.format, channels, 48000, planar);
                AudioInputConverter conv;
                reset_audio_input_converter(&conv);
                // The output rate equals the descriptor's 48000, so nothing is resampled and three
                // samples in must give three out.
                init_audio_input_converter(&conv, &d, 0, 48000, AudioReadMode_Plain, 1);
                const bool is_planar = planar || channels == 1;
                // Channel k holds the sample in instant k % n, silence elsewhere: tells
                // channels and instants apart.
                std::vector<Bytes> planes(is_planar ? channels : 1);
                for (int i = 0; i < n; i++)
                    for (uint32_t ch = 0; ch < channels; ch++) {
                        Bytes s(c.sample.size());
                        // Silence has to come from fill_pcm_silence because it is not zero in u8:
                        // a zero byte there reads as -1.0, and 128 reads as 0.0.
                        fill_pcm_silence(s.data(), c.format, 1, 1);
                        if (i == int(ch % n)) s = c.sample;
                        // Instants are the outer loop and channels the inner one, so appending to
                        // the one shared plane produces interleaved order, while in planar form
                        // each channel's plane grows on its own.
                        Bytes &p = planes[is_planar ? ch : 0];
                        p.insert(p.end(), s.begin(), s.end());
                    }
                std::vector<const uint8_t *> sp;
                for (auto &p : planes) sp.push_back(p.data());
                // 9.0 lies outside the clamped range, so an output sample that was not written
                // fails the comparison.
                std::vector<std::vector<float>> out(channels, std::vector<float>(n, 9.0f));
                std::vector<float *> dp;
                for (auto &o : out) dp.push_back(o.data());
                // The last two arguments are the input samples per channel and the room in each
                // output channel; the return value is the number of samples written per channel.
                EXPECT_EQ(run_audio_input_converter_samples(&conv, dp.data(), sp.data(), n, n), uint64_t(n));
                for (uint32_t ch = 0; ch < channels; ch++)
                    for (int i = 0; i < n; i++) EXPECT_EQ(out[ch][i], i == int(ch % n) ? c.expected : 0.0f);
                free_audio_input_converter(&conv);
            }
        }
    }
}

// Integer samples read and written again at a size at least as large keep their value:
// every 16-bit value, and 24-bit values across the whole range, to 16, 24 and 32 bits.
TEST(PcmConvert, IntegerSamplesRoundTripExactly) {
    // step thins out the values tried: 1 covers all 65536 16-bit values, 7 cuts the 24-bit range
    // to about 2.4 million.
    struct Case {
        AudioSampleFormat in;
        uint32_t in_bits;
        int64_t step;
    } cases[] = {{AudioSampleFormat_S16LE, 16, 1}, {AudioSampleFormat_S24LE, 24, 7}};
    for (const Case &c : cases) {
        const int64_t lo = -(int64_t(1) << (c.in_bits - 1)), hi = (int64_t(1) << (c.in_bits - 1)) - 1;
        std::vector<int64_t> values;
        for (int64_t v = lo; v <= hi; v += c.step) values.push_back(v);
        // Adds the top of the range whatever the step. Steps 1 and 7 already land on hi, so it is
        // tested twice, which does no harm.
        values.push_back(hi);
        const uint32_t in_bytes = c.in_bits / 8;
        Bytes src(values.size() * in_bytes);
        // The cast to unsigned keeps the two's complement bits, from which the bytes are taken
        // lowest first: -2 in 16 bits becomes FE FF.
        for (size_t i = 0; i < values.size(); i++)
            for (uint32_t k = 0; k < in_bytes; k++) src[i * in_bytes + k] = uint8_t(uint64_t(values[i]) >> (8 * k));
        AudioDescriptor d = desc(c.in, 1, 48000, 1);
        AudioInputConverter conv;
        reset_audio_input_converter(&conv);
        init_audio_input_converter(&conv, &d, 0, 48000, AudioReadMode_Plain, 1);
        std::vector<float> f(values.size());
        float *dst[1] = {f.data()};
        const uint8_t *sp[1] = {src.data()};
        // A float has 24 significant bits, so each 16 or 24-bit integer divided by a power of two
        // is held exactly; that is why the round trip can demand equality. The converter was set
        // up for 1 second at 48000 Hz, yet the whole list, 65537 values or more, must come back
        // from one call.
        ASSERT_EQ(run_audio_input_converter_samples(&conv, dst, sp, values.size(), values.size()), values.size());
        free_audio_input_converter(&conv);

        for (uint32_t out_bits : {16u, 24u, 32u}) {
            // Going from 24 to 16 bits drops bits, so there is no exact result to compare.
            if (out_bits < c.in_bits) continue;
            SCOPED_TRACE(std::to_string(c.in_bits) + " to " + std::to_string(out_bits) + " bits");
            const AudioSampleFormat of = out_bits == 16   ? AudioSampleFormat_S16LE
                                         : out_bits == 24 ? AudioSampleFormat_S24LE
                                                          : AudioSampleFormat_S32LE;
            AudioDescriptor od = desc(of, 1, 48000, 1);
            AudioOutputConverter out;
            init_audio_output_converter(&out, &od);
            const uint32_t ob = out_bits / 8;
            Bytes stored(values.size() * ob);
            uint8_t *op[1] = {stored.data()};
            const float *fp[1] = {f.data()};
            run_audio_output_converter(&out, op, fp, values.size());
            for (size_t i = 0; i < values.size(); i++) {
                uint64_t u = 0;
                for (uint32_t k = 0; k < ob; k++) u |= uint64_t(stored[i * ob + k]) << (8 * k);
                // Sign extension: the sample is moved to the top of 64 bits and shifted back
                // arithmetically, so 0x8000 from 16 bits becomes -32768 instead of 32768.
                const int64_t got = int64_t(u << (64 - out_bits)) >> (64 - out_bits);
                // Widening multiplies by a power of two: 1 in 16 bits must come out as 256 in 24
                // bits and 65536 in 32 bits.
                ASSERT_EQ(got, values[i] << (out_bits - c.in_bits)) << "sample " << values[i];
            }
        }
    }
}

// Integer to integer without float: every bit of a 32-bit sample kept, narrower targets
// rounded to nearest (halves away from zero) and clamped, both byte orders and layouts.
TEST(PcmConvert, IntegerToIntegerIsExact) {
    // Encodes the low bytes of v in the requested order: 0x123456 in 3 bytes is 12 34 56
    // big-endian and 56 34 12 little-endian. Inputs and expectations both go through it, so the
    // table can hold plain numbers.
    auto bytes_of = [](int64_t v, uint32_t bytes, bool be) {
        Bytes b(bytes);
        for (uint32_t k = 0; k < bytes; k++) b[be ? bytes - 1 - k : k] = uint8_t(uint64_t(v) >> (8 * k));
        return b;
    };
    struct Case {
        const char *name;
        AudioSampleFormat in, out;
        // Stored numbers, so u8 keeps its offset: 0xFF becomes 127 * 256 = 0x7F00. s32 to s24
        // divides by 256: 0x12345680 is exactly half way and goes up to 0x123457, its negative
        // goes down to -0x123457, and INT32_MAX would round to 0x800000, so it is clamped to
        // 0x7FFFFF. Widening appends zero bits, so s16 0x7FFF gives 0x7FFF0000, not INT32_MAX.
        // 0x12345679 needs more than 24 bits and would not survive a trip through float.
        std::vector<int64_t> values, want;
    } cases[] = {
        {"s32 copied", AudioSampleFormat_S32LE, AudioSampleFormat_S32LE,
         {0x12345679, -0x12345679, INT32_MIN, INT32_MAX, 1, -1},
         {0x12345679, -0x12345679, INT32_MIN, INT32_MAX, 1, -1}},
        {"s32 to s24", AudioSampleFormat_S32LE, AudioSampleFormat_S24LE,
         {0x12345641, 0x12345680, 0x1234567F, -0x12345680, -0x1234567F, INT32_MAX, INT32_MIN, 0x7FFFFF7F},
         {0x123456, 0x123457, 0x123456, -0x123457, -0x123456, 0x7FFFFF, -0x800000, 0x7FFFFF}},
        {"s32 be to s16", AudioSampleFormat_S32BE, AudioSampleFormat_S16LE,
         {0x12348000, -0x12348000, 0x12347FFF, INT32_MAX, INT32_MIN}, {0x1235, -0x1235, 0x1234, 0x7FFF, -0x8000}},
        {"s16 to s32 be", AudioSampleFormat_S16LE, AudioSampleFormat_S32BE, {0x1234, -0x8000, 0x7FFF},
         {0x12340000, INT32_MIN, 0x7FFF0000}},
        {"s24 be to s24", AudioSampleFormat_S24BE, AudioSampleFormat_S24LE, {0x123456, -0x800000, 0x7FFFFF},
         {0x123456, -0x800000, 0x7FFFFF}},
        {"u8 to s16", AudioSampleFormat_U8, AudioSampleFormat_S16LE, {0x00, 0x80, 0xFF}, {-0x8000, 0, 0x7F00}},
    };
    // Indexed by the numeric value of the format, so the entries must stay in the enum's order:
    // one 8-bit format, then two each of 16, 24 and 32 bits. A format with a value above 6 would
    // read past the array.
    const uint32_t kBits[] = {8, 16, 16, 24, 24, 32, 32};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t ib = kBits[c.in] / 8, ob = kBits[c.out] / 8;
        const bool ibe = c.in == AudioSampleFormat_S16BE || c.in == AudioSampleFormat_S24BE ||
                         c.in == AudioSampleFormat_S32BE;
        const bool obe = c.out == AudioSampleFormat_S16BE || c.out == AudioSampleFormat_S24BE ||
                         c.out == AudioSampleFormat_S32BE;
        const size_t n = c.values.size();
        // Four interleaved channels in (channel k holds value i + k's sample), read from 2 as
        // a planar pair, and the reverse: interleaved stereo out of four planes.
        for (int layout = 0; layout < 2; layout++) {
            // The output layout is the opposite of the input's: layout 0 reads one interleaved
            // buffer and writes two planes, layout 1 reads four planes and writes one interleaved
            // buffer.
            const bool in_planar = layout == 1;
            Bytes in_inter(n * 4 * ib);
            std::vector<Bytes> in_planes(4, Bytes(n * ib));
            for (size_t i = 0; i < n; i++)
                for (uint32_t k = 0; k < 4; k++) {
                    // Shifting the list by the channel number gives neighbouring channels
                    // different data at the same instant, and the modulo takes each value through
                    // each channel.
                    const Bytes b = bytes_of(c.values[(i + k) % n], ib, ibe);
                    std::copy(b.begin(), b.end(), in_inter.begin() + long((i * 4 + k) * ib));
                    std::copy(b.begin(), b.end(), in_planes[k].begin() + long(i * ib));
                }
            AudioIntegerConverter conv;
            init_audio_integer_converter(&conv, c.in, 4, in_planar, c.out, 2, !in_planar);
            std::vector<const uint8_t *> sp;
            if (in_planar)
                for (auto &p : in_planes) sp.push_back(p.data());
            else
                sp.push_back(in_inter.data());
            Bytes out_inter(n * 2 * ob, 0xAA);
            std::vector<Bytes> out_planes(2, Bytes(n * ob, 0xAA));
            std::vector<uint8_t *> dp;
            if (in_planar)
                dp.push_back(out_inter.data());
            else
                for (auto &p : out_planes) dp.push_back(p.data());
            // The final 2 is the first source channel to take, so output channels 0 and 1 come
            // from input channels 2 and 3.
            run_audio_integer_converter(&conv, dp.data(), sp.data(), n, 2);
            for (size_t i = 0; i < n; i++)
                for (uint32_t k = 0; k < 2; k++) {
                    const uint8_t *got = in_planar ? out_inter.data() + (i * 2 + k) * ob : out_planes[k].data() + i * ob;
                    // Input channel k + 2 held value (i + k + 2) % n, hence the same index into
                    // want: with 3 values, instant 1 of output channel 1 expects want[4 % 3],
                    // which is want[1].
                    EXPECT_EQ(Bytes(got, got + ob), bytes_of(c.want[(i + k + 2) % n], ob, obe))
                        << "sample " << i << " channel " << k << (in_planar ? " planar in" : " interleaved in");
                }
        }
    }
    AudioIntegerConverter conv;
    // This converter handles integers, so a float source is refused when it is set up.
    EXPECT_EQ(mediatest::error_of([&] { init_audio_integer_converter(&conv, AudioSampleFormat_F32LE, 2, false,
                                                          AudioSampleFormat_S32LE, 2, false); }),
              "invalid dest audio params");
}

TEST(PcmConvert, PairAveragingReadsTwiceTheChannels) {
    // Four interleaved s16 channels: 1 and 3 make left, 2 and 4 make right.
    const int16_t data[8] = {16384, -8192, 0, 8192, -32768, 0, 0, 0};
    // The descriptor gives the two channels that come out, while PairAverage reads four stored
    // channels per instant, so the 8 values make 2 instants.
    AudioDescriptor d = desc(AudioSampleFormat_S16LE, 2, 48000, 0);
    AudioInputConverter conv;
    reset_audio_input_converter(&conv);
    init_audio_input_converter(&conv, &d, 0, 48000, AudioReadMode_PairAverage, 1);
    float l[2], r[2];
    float *dst[2] = {l, r};
    // The int16_t array is handed over as S16LE bytes, which holds on a little-endian host.
    const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(data)};
    run_audio_input_converter_samples(&conv, dst, src, 2, 2);
    // Left at instant 0 averages the first and third values: (16384 + 0) / 2 / 32768 = 0.25. Right
    // cancels out: (-8192 + 8192) / 2 = 0. At instant 1, left is -32768 / 2 / 32768 = -0.5.
    EXPECT_EQ(l[0], 0.25f);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(l[1], -0.5f);
    EXPECT_EQ(r[1], 0.0f);
    free_audio_input_converter(&conv);
}

TEST(PcmConvert, SilenceByFormat) {
    // The fill differs from both silence values, 128 and 0, so b[6] shows that 3 * 2 one-byte
    // samples stop after six bytes. The 24-bit call then covers 2 * 2 * 3 = 12 bytes, the whole
    // buffer.
    Bytes b(12, 0x55);
    fill_pcm_silence(b.data(), AudioSampleFormat_U8, 3, 2);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), Bytes(6, 128));
    EXPECT_EQ(b[6], 0x55);
    fill_pcm_silence(b.data(), AudioSampleFormat_S24BE, 2, 2);
    EXPECT_EQ(b, Bytes(12, 0));
    EXPECT_EQ(mediatest::error_of([&] { fill_pcm_silence(b.data(), AudioSampleFormat(11), 1, 1); }),
              "Unknown audio descriptor");
}

TEST(PcmConvert, SetUpErrorsRaiseAtInit) {
    // Plain integers let the rows hold values outside the enums. Each row has one bad setting. For
    // format 11 the message depends on the layout: two interleaved channels say stereo, three
    // interleaved say multi channels, and three planar ones say mono.
    struct Case {
        uint32_t format, channels, frequency, out_frequency, read_mode, seconds;
        uint8_t planar;
        const char *message;
    } cases[] = {
        {1, 2, 48000, 48000, 3, 1, 0, "Coeff read not supported"},
        {1, 2, 48000, 48000, 0, 1, 0, "Zero value audio process p f"},
        {1, 2, 48000, 0, 1, 1, 0, "Zero value audio process p f"},
        {1, 2, 48000, 48000, 1, 0, 0, "Zero value audio process p f"},
        {11, 2, 48000, 48000, 1, 1, 0, "Unsupported pcm codec stereo"},
        {11, 3, 48000, 48000, 1, 1, 0, "Unsupported pcm codec multi channels"},
        {11, 3, 48000, 48000, 1, 1, 1, "Unsupported pcm codec mono"},
        {1, 1, 1, 48000, 1, 1, 0, "Frequency conversion error"},  // ratio beyond 256
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Filled in declaration order, with planar ahead of channels, and without
        // init_audio_descriptor, so a format such as 11 reaches the converter's own checks.
        AudioDescriptor d{AudioSampleFormat(c.format), c.planar, c.channels, c.frequency, 2, 2};
        AudioInputConverter conv;
        reset_audio_input_converter(&conv);
        EXPECT_EQ(mediatest::error_of(
                      [&] { init_audio_input_converter(&conv, &d, 0, c.out_frequency, c.read_mode, c.seconds); }),
                  c.message);
        // Free is called although init failed, which is why the reset above has to come before
        // init.
        free_audio_input_converter(&conv);
    }
    // The output side groups layouts differently: format 11 gives the p message for mono,
    // interleaved stereo and four planar channels, and gen for four interleaved ones. Zero
    // channels is refused even with a valid format.
    struct OutCase {
        uint32_t format, channels;
        uint8_t planar;
        const char *message;
    } out_cases[] = {
        {1, 0, 0, "invalid dest audio params"},  {11, 1, 0, "Unsupported pcm codec p"},
        {11, 2, 0, "Unsupported pcm codec p"},   {11, 4, 1, "Unsupported pcm codec p"},
        {11, 4, 0, "Unsupported pcm codec gen"},
    };
    for (const OutCase &c : out_cases) {
        SCOPED_TRACE(c.message);
        AudioDescriptor d{AudioSampleFormat(c.format), c.planar, c.channels, 48000, 2, 2};
        AudioOutputConverter conv;
        EXPECT_EQ(mediatest::error_of([&] { init_audio_output_converter(&conv, &d); }), c.message);
    }
}

// Blocks of one stream through a resampling converter: each block gives
// nearest(total in x ratio) minus what came before, so whole seconds give whole seconds
// and the total never drifts, whatever the block sizes.
TEST(PcmConvert, ResampledCountsFollowTheStreamTotal) {
    // Rounding applies to the running total, not to the block. In the 22050 row, 1 sample in gives
    // 2.18, so 2 out; the next 2 bring the total to 3, or 6.53, so 7 in all and 5 for this block,
    // where 2 samples alone would round to 4.
    struct Case {
        uint32_t in, out;
        std::vector<uint32_t> blocks;
    } cases[] = {
        {44100, 48000, {44100, 44100, 44100}},
        {48000, 44100, {48000, 48000, 17}},
        {44100, 48000, {100, 44100, 44100, 3}},  // a short block first: later blocks must still fit
        {22050, 48000, {1, 2, 22050, 11025}},
        {96000, 44100, {96000, 95999, 96000}},
        {8000, 48000, {8000, 8000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        AudioDescriptor d = desc(AudioSampleFormat_F32LE, 1, c.in, 1);
        AudioInputConverter conv;
        reset_audio_input_converter(&conv);
        init_audio_input_converter(&conv, &d, 0, c.out, AudioReadMode_Plain, 1);
        // One second of input, reused from its start for each block, so no block may be longer
        // than c.in. The values play no part, as the test checks counts. The output has room for
        // exactly one second.
        std::vector<float> in(c.in, 0.25f), out(c.out);
        const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(in.data())};
        float *dst[1] = {out.data()};
        uint64_t total_in = 0, total_out = 0;
        for (uint32_t n : c.blocks) {
            total_in += n;
            const uint64_t got = run_audio_input_converter_samples(&conv, dst, src, n, c.out);
            const uint64_t expected_total = uint64_t(std::floor(double(total_in) * c.out / c.in + 0.5));
            // A whole second of input moves the output total by exactly c.out, so its rounding
            // cancels even after a short block: at 44100 to 48000, 100 samples give 109 (108.84
            // rounded), and the next 44100 give 48000.
            if (n == c.in) { EXPECT_EQ(got, c.out); }
            total_out += got;
            EXPECT_EQ(total_out, expected_total);
        }
        free_audio_input_converter(&conv);
    }
}

}  // namespace

// A converter given a lead starts with that much silence, then its input, whatever the
// block sizes: a plain delay at equal rates, the resampler's own lead made longer.
TEST(PcmConvert, LeadDelaysTheStreamBySilence) {
    for (uint32_t in_rate : {48000u, 44100u}) {
        SCOPED_TRACE(in_rate);
        AudioDescriptor d = desc(AudioSampleFormat_F32LE, 1, in_rate, 1);
        AudioInputConverter conv;
        reset_audio_input_converter(&conv);
        init_audio_input_converter(&conv, &d, 0, 48000, AudioReadMode_Plain, 1);
        // The lead that init itself set: 0 when the rates match, above 0 when resampling.
        const uint64_t own = conv.lead;
        EXPECT_EQ(own == 0, in_rate == 48000);
        // The lead cannot go below own, so own - 1 raises an error. Where own is 0 the call passes
        // 0, which must be accepted, and error_of then returns an empty string.
        EXPECT_EQ(mediatest::error_of([&] { set_audio_input_converter_lead(&conv, own ? own - 1 : 0); }),
                  own ? "Invalid audio lead" : "");
        // The value given is the total lead, not an addition to own, as the next check shows.
        set_audio_input_converter_lead(&conv, own + 250);
        EXPECT_EQ(conv.lead, own + 250);
        // A ramp in blocks of uneven sizes.
        std::vector<float> in(in_rate), out;
        for (uint32_t i = 0; i < in_rate; i++) in[i] = float(i % 1000) / 1000.0f;
        uint32_t at = 0;
        // The four blocks add up to one second of input: 700 + 2100 + 6300 = 9100, and the last
        // takes the rest, 38900 at 48000 Hz.
        for (uint32_t n : {700u, 2100u, 6300u, in_rate - 9100u}) {
            std::vector<float> block(48000);
            float *dp[1] = {block.data()};
            const uint8_t *sp[1] = {reinterpret_cast<const uint8_t *>(in.data() + at)};
            // The converter carries its position from call to call, and got can differ from n when
            // resampling, so just the written part of the block is appended.
            const uint64_t got = run_audio_input_converter_samples(&conv, dp, sp, n, block.size());
            out.insert(out.end(), block.begin(), block.begin() + long(got));
            at += n;
        }
        // Once running, the lead cannot change.
        EXPECT_EQ(mediatest::error_of([&] { set_audio_input_converter_lead(&conv, 1000); }), "Invalid params\n");
        free_audio_input_converter(&conv);
        // The lead takes up room in the stream instead of lengthening it: one second in still
        // gives 48000 samples, and at equal rates the last 250 input samples have not come out.
        ASSERT_EQ(out.size(), 48000u);
        for (uint64_t i = 0; i < own + 250; i++) ASSERT_EQ(out[i], 0.0f) << i;
        // Values are compared one by one at equal rates, where they pass unchanged. With
        // resampling, the test checks the count and the silent start.
        if (in_rate == 48000) {
            for (uint64_t i = 250; i < 48000; i++) ASSERT_EQ(out[i], in[i - 250]) << i;
        }
    }
}

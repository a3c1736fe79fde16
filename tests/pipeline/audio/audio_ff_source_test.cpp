#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/error_of.h"
#include "pipeline/audio/audio_planar_ring.h"
#include "pipeline/audio/audio_sources.h"
#include "pipeline/probe/ff_interrupt.h"
#include "platform/core/errors.h"
#include "platform/core/stop_points.h"
#include "testutil/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct DemuxerDeleter {
    void operator()(AudioDemuxer *d) const { free_audio_demuxer(d); }
};
using Demuxer = std::unique_ptr<AudioDemuxer, DemuxerDeleter>;

struct Frame {
    AudioFrame f;
    Frame(AudioSampleFormat format, uint32_t channels, uint32_t frequency, uint8_t planar) {
        init_audio_frame(&f);
        alloc_audio_frame(&f, format, channels, frequency, planar, frequency);
    }
    ~Frame() { free_audio_frame(&f); }
    float *plane(uint32_t c) { return reinterpret_cast<float *>(f.planes[c]); }
    void append_to(Bytes &b) const {
        const uint8_t *p = f.planes[0];
        b.insert(b.end(), p, p + uint64_t(f.nb_samples) * f.channels * f.bytes_per_sample);
    }
};

TEST(AudioPlanarRing, ChecksCapacityOrderAndGrowth) {
    AudioPlanarRing ring;
    struct Case {
        uint32_t planes, frequency, capacity, bps;
        const char *message;
    } cases[] = {
        {0, 1, 1, 1, "Invalid plane count (0)"},     {1, 0, 1, 1, "Invalid frequency (0)"},
        {1, 1, 0, 1, "Invalid nb samples (0)"},      {1, 1, 1, 0, "Invalid byte per sample (0)"},
        {1, 1, 0x40000000, 8, "Invalid nb samples"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(mediatest::error_of([&] { audio_planar_ring_init(&ring, c.planes, c.frequency, c.capacity, c.bps); }),
                  c.message);
        audio_planar_ring_free(&ring);
    }
    EXPECT_EQ(mediatest::error_of([&] { audio_planar_ring_init(nullptr, 1, 1, 1, 1); }), "Unallocated ring buffer p");

    // Samples come out in the order they went in, each plane its own, and the ring never
    // holds more than its capacity; runs stay contiguous as the positions move on.
    audio_planar_ring_init(&ring, 2, 48000, 100, 4);
    uint8_t *planes[2];
    uint32_t n = 0, next_in = 0, next_out = 0;
    auto write = [&](uint32_t count) {
        audio_planar_ring_get_writable(&ring, &n, planes);
        ASSERT_GE(n, count);
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t i = 0; i < count; i++) reinterpret_cast<uint32_t *>(planes[p])[i] = (next_in + i) * 2 + p;
        audio_planar_ring_advance_write(&ring, count);
        next_in += count;
    };
    auto read = [&](uint32_t count) {
        audio_planar_ring_get_readable(&ring, &n, planes);
        ASSERT_GE(n, count);
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t i = 0; i < count; i++)
                ASSERT_EQ(reinterpret_cast<uint32_t *>(planes[p])[i], (next_out + i) * 2 + p) << next_out + i;
        audio_planar_ring_advance_read(&ring, count);
        next_out += count;
    };
    for (int round = 0; round < 40; round++) {
        write(70);
        audio_planar_ring_get_writable(&ring, &n, planes);
        EXPECT_EQ(n, 30u);
        write(30);
        audio_planar_ring_get_writable(&ring, &n, planes);
        EXPECT_EQ(n, 0u);
        read(45);
        write(20 + round % 7);
        read(55 + round % 7);
        audio_planar_ring_get_readable(&ring, &n, planes);
        ASSERT_EQ(n, 20u);
        read(20);
    }
    // Growing keeps what waits, and the new capacity is usable at once.
    write(60);
    read(10);
    audio_planar_ring_grow(&ring, 1000);
    EXPECT_EQ(ring.capacity, 1000u);
    audio_planar_ring_get_writable(&ring, &n, planes);
    EXPECT_EQ(n, 950u);
    write(950);
    read(1000);
    EXPECT_EQ(mediatest::error_of([&] { audio_planar_ring_grow(&ring, 0x40000000); }), "Invalid nb samples");
    write(5);
    read(5);
    audio_planar_ring_free(&ring);
}

// A Matroska file with a small video stream (0), two FLAC tracks (1: stereo 44100 Hz,
// 2: mono 48000 Hz) and a stereo AAC track at 44100 Hz (3).
class FfAudioSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir;
        ffmpeg_ = testutil::require_tool("ffmpeg");
        if (ffmpeg_.empty()) return;
        path_ = dir_->file("tracks.mkv");
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=64x32:rate=10:duration=3.3"
            " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3.3"
            " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2.7"
            " -filter_complex "
            "'[1:a]aformat=channel_layouts=stereo,asplit[a][b];[a]aformat=sample_fmts=s16[st];[b]anull[st2]'"
            " -map 0:v -map [st] -map 2:a -map [st2] -c:v mjpeg -c:a:0 flac -c:a:1 flac -c:a:2 aac",
            path_);
        ASSERT_FALSE(HasFailure());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static Bytes tool_pcm(int track) {
        const std::string out = dir_->file("track.raw");
        const std::string cmd = ffmpeg_ + " -v error -y -i " + testutil::shell_quote(path_) +
                                " -map 0:a:" + std::to_string(track) + " -f s16le " + testutil::shell_quote(out);
        EXPECT_EQ(testutil::run_command(cmd).status, 0);
        return testutil::read_file(out);
    }
    static testutil::TempDir *dir_;
    static std::string ffmpeg_, path_;
};
testutil::TempDir *FfAudioSource::dir_ = nullptr;
std::string FfAudioSource::ffmpeg_, FfAudioSource::path_;

TEST_F(FfAudioSource, TwoFlacTracksReadAlternately) {
    ASSERT_FALSE(ffmpeg_.empty());
    const int32_t streams[2] = {1, 2};
    AudioFfmpegSourceParams prm{path_.c_str(), streams, 2};
    Demuxer d(create_audio_demuxer_ff(prm, 1));
    EXPECT_EQ(d->kind, uint32_t(AudioDemuxerKind_Other));
    Frame stereo(AudioSampleFormat_S16LE, 2, 44100, 0), mono(AudioSampleFormat_S16LE, 1, 48000, 1);
    Bytes a, b;
    int empty_a = 0, empty_b = 0;
    for (int i = 0; i < 6; i++) {
        audio_demuxer_read(d.get(), &stereo.f, 1);
        stereo.append_to(a);
        empty_a += stereo.f.nb_samples == 0;
        audio_demuxer_read(d.get(), &mono.f, 2);
        mono.append_to(b);
        empty_b += mono.f.nb_samples == 0;
    }
    EXPECT_EQ(a, tool_pcm(0));
    EXPECT_EQ(b, tool_pcm(1));
    EXPECT_EQ(empty_a, 2);  // 3.3 s: four reads with samples
    EXPECT_EQ(empty_b, 3);  // 2.7 s: three
    EXPECT_EQ(stereo.f.channel_states[1], AudioChannelState_Silent);
    EXPECT_EQ(reinterpret_cast<int16_t *>(stereo.f.planes[0])[1000], 0);
}

TEST_F(FfAudioSource, AacGivesPlanarFloat) {
    ASSERT_FALSE(ffmpeg_.empty());
    const int32_t streams[1] = {3};
    AudioFfmpegSourceParams prm{path_.c_str(), streams, 1};
    Demuxer d(create_audio_demuxer_ff(prm, 1));
    Frame packed(AudioSampleFormat_F32LE, 2, 44100, 0), planar(AudioSampleFormat_F32LE, 2, 44100, 1);
    EXPECT_EQ(mediatest::error_of([&] { audio_demuxer_read(d.get(), &packed.f, 3); }), "Invalid planar mode");
    audio_demuxer_read(d.get(), &planar.f, 3);
    EXPECT_EQ(planar.f.nb_samples, 44100u);
    float peak = 0;
    for (uint32_t i = 0; i < 44100; i++) peak = std::max(peak, planar.plane(1)[i]);
    EXPECT_GT(peak, 0.05f);
}

TEST_F(FfAudioSource, Refusals) {
    ASSERT_FALSE(ffmpeg_.empty());
    struct Case {
        const char *path;
        std::vector<int32_t> streams;
        const char *message;
    } cases[] = {
        {path_.c_str(), {}, "Invalid demuxing track count"},  {path_.c_str(), {0}, "Invalid audio track"},
        {path_.c_str(), {1, 9}, "Invalid audio track num"},   {path_.c_str(), {-1}, "Invalid audio track num"},
        {"/nonexistent/x.mkv", {1}, "Can't open input file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        AudioFfmpegSourceParams prm{c.path, c.streams.data(), uint32_t(c.streams.size())};
        EXPECT_EQ(mediatest::error_of([&] { Demuxer d(create_audio_demuxer_ff(prm, 1)); }), c.message);
    }
    const int32_t streams[1] = {1};
    AudioFfmpegSourceParams prm{path_.c_str(), streams, 1};
    Demuxer d(create_audio_demuxer_ff(prm, 1));
    Frame ok(AudioSampleFormat_S16LE, 2, 44100, 0), planar(AudioSampleFormat_S16LE, 2, 44100, 1),
        fmt(AudioSampleFormat_S32LE, 2, 44100, 0), rate(AudioSampleFormat_S16LE, 2, 48000, 0),
        ch(AudioSampleFormat_S16LE, 1, 44100, 0);
    struct ReadCase {
        AudioFrame *frame;
        uint32_t stream;
        const char *message;
    } reads[] = {
        {&ok.f, 2, "Invalid audio track index"}, {&ch.f, 1, "Invalid channels"}, {&rate.f, 1, "Invalid freq"},
        {&planar.f, 1, "Invalid planar mode"},   {&fmt.f, 1, "Invalid pcm fmt"},
    };
    for (const ReadCase &c : reads) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(mediatest::error_of([&] { audio_demuxer_read(d.get(), c.frame, c.stream); }), c.message);
    }
}

// A header's rate sizes the track's ring (two reads of samples): a rate above those the
// probe describes is refused before the ring is made. A 1 KB WAV claiming 500 MHz, which
// FFmpeg reads when the WAV reader refuses it, was given a ring of 2 GB.
TEST(FfAudioSourceRate, RateAboveTheProbesIsRefused) {
    testutil::TempDir dir;
    const struct {
        uint32_t rate;
        const char *message;
    } cases[] = {{768000, ""}, {768001, "Invalid freq"}, {500000000, "Invalid freq"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        // Mono 8-bit PCM: a 44-byte header and 1000 samples.
        Bytes wav(44 + 1000, 0x80);
        auto put = [&](size_t at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; i++) wav[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        std::memcpy(&wav[0], "RIFF", 4);
        put(4, uint32_t(wav.size() - 8), 4);
        std::memcpy(&wav[8], "WAVEfmt ", 8);
        put(16, 16, 4);
        put(20, 1, 2);  // PCM
        put(22, 1, 2);  // channels
        put(24, c.rate, 4);
        put(28, c.rate, 4);  // bytes a second
        put(32, 1, 2);
        put(34, 8, 2);
        std::memcpy(&wav[36], "data", 4);
        put(40, 1000, 4);
        const std::string path = dir.file("rate.wav");
        testutil::write_file(path, wav);
        const int32_t streams[1] = {0};
        AudioFfmpegSourceParams prm{path.c_str(), streams, 1};
        EXPECT_EQ(mediatest::error_of([&] { Demuxer d(create_audio_demuxer_ff(prm, 1)); }), c.message);
    }
}

}  // namespace

namespace {

// Two 75-second tracks at 8000 Hz read to their end, one second at a time: every sample of
// both comes out as the tool decodes it, however the file stores them and whichever
// order the reads take. A source that buffered the other tracks in a ring of 60 seconds
// dropped what did not fit, then padded the track it could not reach with silence.
TEST(FfAudioSourceFarApart, EveryTrackReadsWhole) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty());
    testutil::TempDir dir;
    const std::string q_a = testutil::shell_quote(dir.file("a.wav")), q_b = testutil::shell_quote(dir.file("b.wav"));
    const std::string tones = ffmpeg + " -v error -f lavfi -i sine=frequency=300:sample_rate=8000:duration=75 " + q_a +
                              " && " + ffmpeg + " -v error -f lavfi -i sine=frequency=700:sample_rate=8000:duration=75 " +
                              q_b;
    ASSERT_EQ(testutil::run_command(tones).status, 0);
    const std::string interleaved = dir.file("interleaved.mkv"), apart = dir.file("apart.mkv");
    // Interleaved as usual; and stored one after the other: the second track's packets
    // are muxed 80 s late, then brought back to time 0 without reordering the file.
    ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -i " + q_a + " -i " + q_b + " -map 0 -map 1 -c:a flac " +
                                    testutil::shell_quote(interleaved))
                  .status,
              0);
    const std::string late = testutil::shell_quote(dir.file("late.mkv"));
    ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -i " + q_a + " -itsoffset 80 -i " + q_b +
                                    " -map 0 -map 1 -c copy " + late + " && " + ffmpeg + " -v error -i " + late +
                                    " -map 0 -c copy -bsf:a:1 setts=ts=TS-80/TB -max_interleave_delta 1 " +
                                    testutil::shell_quote(apart))
                  .status,
              0);
    // The fixture does what it says: no packet of the second track before 70 s of the first.
    const std::string ffprobe = testutil::require_tool("ffprobe");
    ASSERT_FALSE(ffprobe.empty());
    const testutil::CommandResult order = testutil::run_command(
        ffprobe + " -v error -show_entries packet=stream_index,pts_time -of csv=p=0 " + testutil::shell_quote(apart) +
        " | grep -m1 '^1,'");
    ASSERT_EQ(order.status, 0);
    ASSERT_NE(order.output.find("1,0.000000"), std::string::npos) << order.output;
    const testutil::CommandResult before = testutil::run_command(
        ffprobe + " -v error -show_entries packet=stream_index -of csv=p=0 " + testutil::shell_quote(apart) +
        " | grep -n -m1 '^1' | cut -d: -f1");
    ASSERT_GT(std::stoi(before.output), 70 * 8000 / 2048);

    struct Case {
        const char *name;
        std::string path;
        bool alternate;  // one second of each track in turn, as the engine reads; else one track, then the other
    } cases[] = {
        {"interleaved, one track then the other", interleaved, false},
        {"stored apart, read in turn", apart, true},
        {"stored apart, one track then the other", apart, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t streams[2] = {0, 1};
        AudioFfmpegSourceParams prm{c.path.c_str(), streams, 2};
        Demuxer d(create_audio_demuxer_ff(prm, 1));
        Frame frames[2] = {Frame(AudioSampleFormat_S16LE, 1, 8000, 1), Frame(AudioSampleFormat_S16LE, 1, 8000, 1)};
        Bytes got[2];
        auto read = [&](int track) {
            audio_demuxer_read(d.get(), &frames[track].f, uint32_t(track));
            frames[track].append_to(got[track]);
        };
        for (int i = 0; i < 76; i++) {
            read(0);
            if (c.alternate) read(1);
        }
        if (!c.alternate)
            for (int i = 0; i < 76; i++) read(1);
        for (int track = 0; track < 2; track++) {
            const std::string raw = dir.file("tool.raw");
            ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -y -i " + testutil::shell_quote(c.path) + " -map 0:a:" +
                                            std::to_string(track) + " -f s16le " + testutil::shell_quote(raw))
                          .status,
                      0);
            const Bytes tool = testutil::read_file(raw);
            EXPECT_EQ(tool.size(), 75u * 8000 * 2) << track;
            EXPECT_TRUE(got[track] == tool) << "track " << track << ": " << got[track].size() << " bytes against "
                                            << tool.size();
        }
    }
}

}  // namespace

namespace {

using testutil::sound_packets;
using testutil::SoundPacket;

// The file's first `fraction` of bytes, cut in the middle of the first sound packet stored
// from there on, as a download cut short leaves it; the whole file for 1.
std::string cut_in_sound(const testutil::TempDir &dir, const std::string &path, const std::vector<SoundPacket> &packets,
                         double fraction) {
    const Bytes whole = testutil::read_file(path);
    const std::string cut = dir.file("cut_" + std::to_string(int(fraction * 100)) + ".bin");
    const size_t size = testutil::cut_in_sound_size(whole.size(), packets, fraction);
    if (fraction < 1) {
        EXPECT_LT(size, whole.size());
    }
    testutil::write_file(cut, whole.data(), size);
    return cut;
}

// Interleaved bytes of a planar stereo frame's samples.
void append_interleaved(const AudioFrame &f, Bytes &out) {
    for (uint32_t i = 0; i < f.nb_samples; i++)
        for (uint32_t c = 0; c < f.channels; c++) {
            const uint8_t *s = f.planes[c] + size_t(i) * f.bytes_per_sample;
            out.insert(out.end(), s, s + f.bytes_per_sample);
        }
}

// The tool's decoding of the file's sound, interleaved in the given raw format.
Bytes tool_sound(const testutil::TempDir &dir, const std::string &path, const char *raw_format) {
    const std::string out = dir.file("tool_sound.raw");
    const testutil::CommandResult r = testutil::run_command(
        testutil::shell_quote(testutil::require_tool("ffmpeg")) + " -v quiet -y -i " + testutil::shell_quote(path) +
        " -map 0:a -f " + raw_format + " " + testutil::shell_quote(out));
    EXPECT_EQ(r.status, 0) << path;
    return testutil::read_file(out);
}

// Seconds the first stream of a kind ("v:0", "a:0") of a file starts at, as ffprobe reads it.
double stream_start(const std::string &path, const char *stream) {
    return atof(testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                                      " -v error -select_streams " + stream +
                                      " -show_entries stream=start_time -of csv=p=0 " + testutil::shell_quote(path))
                    .output.c_str());
}

// Stereo H.264 and sound files of 4 s, index first as a download has it: AAC in MP4 and
// IMA4 in MOV.
class FfAudioSourceDamaged : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir;
        const std::string video =
            "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=";
        const std::string coded = " -t 4 -ac 2 -c:v libx264 -pix_fmt yuv420p -movflags +faststart -c:a ";
        testutil::ffmpeg_fixture(video + "48000" + coded + "aac", dir_->file("aac.mp4"));
        testutil::ffmpeg_fixture(video + "44100" + coded + "adpcm_ima_qt", dir_->file("ima4.mov"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The file's sound read as the engine reads it, one second at a time for five seconds.
    static Bytes read_sound(const std::string &path, AudioSampleFormat format, uint32_t rate,
                            AudioSourceDamage *damage) {
        const int32_t streams[1] = {1};
        AudioFfmpegSourceParams prm{path.c_str(), streams, 1};
        Demuxer d(create_audio_demuxer_ff(prm, 1));
        Frame frame(format, 2, rate, 1);
        Bytes got;
        for (int i = 0; i < 5; i++) {
            audio_demuxer_read(d.get(), &frame.f, 1);
            // The frame holds the second whole, silence after the samples read.
            frame.f.nb_samples = rate;
            append_interleaved(frame.f, got);
        }
        *damage = d->damage;
        return got;
    }
    static testutil::TempDir *dir_;
};
testutil::TempDir *FfAudioSourceDamaged::dir_ = nullptr;

// A file cut short gives its sound up to the cut, as the tool decodes it, then silence,
// and says it ended before its announced 4 s; the last packet, cut in two, is not counted
// as damage (a refusal of it by the decoder ended the read with "Fail to send audio
// data"). Whole files are not said to have ended early.
TEST_F(FfAudioSourceDamaged, CutFileGivesItsSoundThenSilence) {
    struct Case {
        const char *name;
        double fraction;
        AudioSampleFormat format;
        uint32_t rate;
        const char *tool_format;
    } cases[] = {
        {"aac.mp4", 0.5, AudioSampleFormat_F32LE, 48000, "f32le"},
        {"aac.mp4", 0.7, AudioSampleFormat_F32LE, 48000, "f32le"},
        {"aac.mp4", 0.9, AudioSampleFormat_F32LE, 48000, "f32le"},
        {"aac.mp4", 1.0, AudioSampleFormat_F32LE, 48000, "f32le"},
        {"ima4.mov", 0.3, AudioSampleFormat_S16LE, 44100, "s16le"},
        {"ima4.mov", 0.6, AudioSampleFormat_S16LE, 44100, "s16le"},
        {"ima4.mov", 0.9, AudioSampleFormat_S16LE, 44100, "s16le"},
        {"ima4.mov", 1.0, AudioSampleFormat_S16LE, 44100, "s16le"},
    };
    const std::vector<SoundPacket> packets[2] = {sound_packets(dir_->file("aac.mp4")),
                                                 sound_packets(dir_->file("ima4.mov"))};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(c.fraction));
        const bool aac = c.format == AudioSampleFormat_F32LE;
        const std::string path = cut_in_sound(*dir_, dir_->file(c.name), packets[aac ? 0 : 1], c.fraction);
        const uint32_t sample_bytes = 2 * get_audio_sample_bytes(c.format);
        const Bytes tool = tool_sound(*dir_, path, c.tool_format);
        const uint64_t held = tool.size() / sample_bytes;
        ASSERT_GT(held, uint64_t(c.rate) / 2);
        AudioSourceDamage damage{};
        Bytes got;
        ASSERT_EQ(mediatest::error_of([&] { got = read_sound(path, c.format, c.rate, &damage); }), "");
        ASSERT_GT(got.size(), tool.size());
        EXPECT_TRUE(std::equal(tool.begin(), tool.end(), got.begin())) << "the sound before the cut differs";
        EXPECT_TRUE(std::all_of(got.begin() + ptrdiff_t(tool.size()), got.end(), [](uint8_t b) { return b == 0; }))
            << "sound after the cut";
        EXPECT_EQ(damage.silenced_packets, 0u);
        EXPECT_FALSE(damage.undecodable);
        EXPECT_EQ(damage.ended_early, c.fraction < 1);
        if (c.fraction < 1) {
            // Where the sound ended: what the tool decodes, or a packet more (the cut one,
            // which the tool drops and the source counts as silence).
            EXPECT_GE(damage.ended_at * c.rate, double(held) - 1);
            EXPECT_LE(damage.ended_at * c.rate, double(held + 1024) + 1);
            EXPECT_NEAR(damage.announced, 4.0, 0.05);
        }
    }
}

// A packet the decoder refuses in the middle of the sound (an AAC frame overwritten with
// zeros) is its 1024 samples of silence: the sound after it keeps its time against the
// intact file's (the first frame after it differs, its overlap lost); the refusal no
// longer ends the read. A track none of whose packets decodes is told apart.
TEST_F(FfAudioSourceDamaged, RefusedPacketIsSilenceInTime) {
    const std::string intact_path = dir_->file("aac.mp4");
    const Bytes intact_bytes = tool_sound(*dir_, intact_path, "f32le");
    std::vector<float> intact(intact_bytes.size() / 4);
    memcpy(intact.data(), intact_bytes.data(), intact.size() * 4);
    const std::vector<SoundPacket> packets = sound_packets(intact_path);
    ASSERT_GT(packets.size(), 150u);
    const Bytes whole = testutil::read_file(intact_path);
    for (const size_t index : {size_t(0), size_t(40)}) {
        SCOPED_TRACE("packet " + std::to_string(index));
        Bytes file = whole;
        const SoundPacket &p = packets[index];
        std::fill(file.begin() + ptrdiff_t(p.pos), file.begin() + ptrdiff_t(p.pos + p.size), uint8_t(0));
        const std::string path = dir_->file("damaged.mp4");
        testutil::write_file(path, file);
        AudioSourceDamage damage{};
        Bytes bytes;
        ASSERT_EQ(mediatest::error_of([&] { bytes = read_sound(path, AudioSampleFormat_F32LE, 48000, &damage); }), "");
        std::vector<float> got(bytes.size() / 4);
        memcpy(got.data(), bytes.data(), got.size() * 4);
        EXPECT_EQ(damage.silenced_packets, 1u);
        EXPECT_FALSE(damage.undecodable);
        EXPECT_FALSE(damage.ended_early);
        // The first packet is the encoder's priming, whose samples are never heard: the
        // silence takes the place of the first frame heard.
        const size_t first = size_t(std::max<int64_t>(p.pts, 0)) * 2, silent_end = first + 2048;
        ASSERT_GE(got.size(), 192000u * 2);
        ASSERT_GE(intact.size(), 192000u * 2);
        float heard = 0, worst = 0;
        for (size_t i = first; i < silent_end; i++) {
            EXPECT_EQ(got[i], 0.0f) << i;
            heard = std::max(heard, std::fabs(intact[i]));
        }
        EXPECT_GT(heard, 0.05f);
        for (size_t i = 0; i < 192000u * 2; i++)
            if (i < first || i >= silent_end + 2048) worst = std::max(worst, std::fabs(got[i] - intact[i]));
        EXPECT_LT(worst, 1e-3f);
    }
    // Every packet zeroed: the decoder reads none, which the record tells apart from a
    // damaged stretch.
    Bytes file = whole;
    for (const SoundPacket &p : packets)
        std::fill(file.begin() + ptrdiff_t(p.pos), file.begin() + ptrdiff_t(p.pos + p.size), uint8_t(0));
    const std::string path = dir_->file("undecodable.mp4");
    testutil::write_file(path, file);
    AudioSourceDamage damage{};
    ASSERT_EQ(mediatest::error_of([&] { read_sound(path, AudioSampleFormat_F32LE, 48000, &damage); }), "");
    EXPECT_TRUE(damage.undecodable);
    EXPECT_EQ(damage.silenced_packets, packets.size());
}

// MP2 in an MPEG-TS is described as float by the probe and decoded to 16-bit planes: the
// source converts each frame and gives the tool's decoding (from the pictures' first frame,
// where the sound of an MPEG-TS starts), with nothing counted as damage. Every frame was
// dropped, the read all silence.
TEST_F(FfAudioSourceDamaged, SoundInAnotherFormatThanTheStreamsIsConverted) {
    const std::string path = dir_->file("mp2.ts");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                         "-t 4 -ac 2 -c:v mpeg2video -c:a mp2 " +
                         testutil::shell_quote(path));
    const Bytes tool = tool_sound(*dir_, path, "f32le");
    // The encoder's start padding, stamped before the first picture.
    const long padding = std::lround((stream_start(path, "v:0") - stream_start(path, "a:0")) * 48000);
    ASSERT_GT(padding, 0);
    const size_t samples = tool.size() / 8 - size_t(padding);
    ASSERT_GE(samples, 190000u);
    AudioSourceDamage damage{};
    Bytes got;
    ASSERT_EQ(mediatest::error_of([&] { got = read_sound(path, AudioSampleFormat_F32LE, 48000, &damage); }), "");
    ASSERT_GE(got.size(), samples * 8);
    EXPECT_TRUE(std::equal(tool.begin() + padding * 8, tool.end(), got.begin()));
    EXPECT_EQ(damage.silenced_packets, 0u);
    EXPECT_EQ(damage.unusable_frames, 0u);
    EXPECT_EQ(damage.missing_places, 0u);
}

// An MP3 frame zeroed whole in an AVI: the decoder skips it without an error, and the
// frames' timestamps tell the 1152 samples missing, written as silence and counted, so the
// sound after it keeps its time against the intact file's (from the frames after it on,
// whose bit reservoir and overlap do not reach back to it). It moved all later sound a
// frame early, nothing counted.
TEST_F(FfAudioSourceDamaged, FrameTheDecoderSkipsIsSilenceOfItsTime) {
    const std::string intact_path = dir_->file("mp3.avi");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                         "-t 4 -ac 2 -c:v mpeg4 -c:a libmp3lame " +
                         testutil::shell_quote(intact_path));
    AudioSourceDamage damage{};
    Bytes bytes;
    ASSERT_EQ(mediatest::error_of([&] { bytes = read_sound(intact_path, AudioSampleFormat_F32LE, 48000, &damage); }),
              "");
    EXPECT_EQ(damage.missing_places, 0u);
    std::vector<float> intact(bytes.size() / 4);
    memcpy(intact.data(), bytes.data(), intact.size() * 4);
    const std::vector<SoundPacket> packets = sound_packets(intact_path);
    ASSERT_GT(packets.size(), 100u);
    Bytes file = testutil::read_file(intact_path);
    const SoundPacket &p = packets[40];
    std::fill(file.begin() + ptrdiff_t(p.pos), file.begin() + ptrdiff_t(p.pos + p.size), uint8_t(0));
    const std::string path = dir_->file("zeroed.avi");
    testutil::write_file(path, file);
    ASSERT_EQ(mediatest::error_of([&] { bytes = read_sound(path, AudioSampleFormat_F32LE, 48000, &damage); }), "");
    std::vector<float> got(bytes.size() / 4);
    memcpy(got.data(), bytes.data(), got.size() * 4);
    EXPECT_EQ(damage.missing_places, 1u);
    EXPECT_NEAR(damage.missing_seconds, 1152.0 / 48000, 1e-9);
    EXPECT_EQ(damage.silenced_packets, 0u);
    ASSERT_EQ(got.size(), intact.size());
    // The silence stands where the zeroed frame's samples were.
    size_t silent = 0;
    for (size_t i = 0; i < got.size() && silent == 0; i += 2)
        if (got[i] == 0 && got[i + 1] == 0 && intact[i] != 0) silent = i;
    ASSERT_GT(silent, 0u);
    for (size_t i = silent; i < silent + 1152 * 2; i++) EXPECT_EQ(got[i], 0.0f) << i;
    float worst = 0;
    for (size_t i = silent + 1152 * 2 * 3; i < 192000u * 2; i++) worst = std::max(worst, std::fabs(got[i] - intact[i]));
    EXPECT_LT(worst, 1e-3f);
}

// The pages of an Ogg file, in file order, up to the first that is not one.
struct OggPage {
    size_t pos, size;
    uint32_t serial;
    int64_t granule;
};
std::vector<OggPage> ogg_pages(const Bytes &b) {
    std::vector<OggPage> pages;
    for (size_t pos = 0; pos + 27 <= b.size() && memcmp(&b[pos], "OggS", 4) == 0;) {
        const size_t segments = b[pos + 26];
        if (pos + 27 + segments > b.size()) break;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += b[pos + 27 + i];
        OggPage p{pos, size, 0, 0};
        memcpy(&p.serial, &b[pos + 14], 4);
        memcpy(&p.granule, &b[pos + 6], 8);
        pages.push_back(p);
        pos += size;
    }
    return pages;
}

// The sound (stream 1, planar float) of a file read as the engine reads it, a second at a
// time for `seconds` seconds, interleaved.
Bytes read_float_sound(const std::string &path, uint32_t channels, uint32_t rate, int seconds,
                       AudioSourceDamage *damage) {
    const int32_t streams[1] = {1};
    AudioFfmpegSourceParams prm{path.c_str(), streams, 1};
    Demuxer d(create_audio_demuxer_ff(prm, 1));
    Frame frame(AudioSampleFormat_F32LE, channels, rate, 1);
    Bytes got;
    for (int i = 0; i < seconds; i++) {
        audio_demuxer_read(d.get(), &frame.f, 1);
        frame.f.nb_samples = rate;
        append_interleaved(frame.f, got);
    }
    *damage = d->damage;
    return got;
}

// Theora and Vorbis in Ogg as the ffmpeg tool makes them. FFmpeg stamps a Vorbis packet
// within a page from its guess of the length of the packet before: where the block size
// changes (a beep, a click), a lone frame comes stamped 448 samples late and the next one
// back in its place. An intact file gives its sound as the tool decodes it, whole, and no
// gap; a page of sound cut out is one gap of about its length, and the sound after it keeps
// its time. Each lone late frame was taken for a gap: 448 samples of silence put in before
// it, every later sample moved that much, and the file said to have gaps.
TEST(FfAudioSourceOgg, VorbisFramesStampedLateWithinAPageAreNoGap) {
    testutil::TempDir dir;
    const char *clicks = "aevalsrc='if(lt(mod(t,0.2),0.01),0.9*sin(2*PI*1000*t),0)':s=";
    const struct {
        const char *name, *video, *sound;  // the sound's source up to its rate
        uint32_t rate, channels;
    } cases[] = {
        {"tone", "testsrc2=size=64x48:rate=25", "sine=frequency=440:sample_rate=", 48000, 1},
        {"beeps", "testsrc2=size=64x48:rate=25", "sine=frequency=440:beep_factor=4:sample_rate=", 48000, 1},
        // Pictures that change five times a second: the encoder leaves the repeats out.
        {"clicks44", "testsrc2=size=64x48:rate=5,fps=25", clicks, 44100, 2},
        {"clicks48", "testsrc2=size=64x48:rate=5,fps=25", clicks, 48000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sound = c.sound + std::to_string(c.rate);
        const std::string path = dir.file(std::string(c.name) + ".ogg");
        testutil::ffmpeg_fixture(std::string("-f lavfi -i ") + c.video + " -f lavfi -i \"" + sound + "\" -t 6 -c:v libtheora -q:v 6 " +
                                     "-c:a libvorbis -ac " + std::to_string(c.channels),
                                 path);
        const Bytes tool = tool_sound(dir, path, "f32le");
        ASSERT_GT(tool.size(), size_t(c.rate) * c.channels * 4 * 5);
        AudioSourceDamage damage{};
        Bytes got;
        ASSERT_EQ(mediatest::error_of([&] { got = read_float_sound(path, c.channels, c.rate, 7, &damage); }), "");
        EXPECT_EQ(damage.missing_places, 0u);
        EXPECT_EQ(damage.silenced_packets, 0u);
        EXPECT_FALSE(damage.ended_early);
        ASSERT_GT(got.size(), tool.size());
        EXPECT_TRUE(std::equal(tool.begin(), tool.end(), got.begin())) << "the sound differs from the tool's";
        EXPECT_TRUE(std::all_of(got.begin() + ptrdiff_t(tool.size()), got.end(), [](uint8_t b) { return b == 0; }))
            << "sound past the end";
        if (std::string(c.name) != "beeps") continue;

        // A page of sound cut out, 2 s in: one gap of about its length (the decoder's
        // overlap with the frame before it differs by up to a long block), and the last
        // second sounds as in the intact file.
        const Bytes whole = testutil::read_file(path);
        const std::vector<OggPage> pages = ogg_pages(whole);
        ASSERT_GT(pages.size(), 4u);
        const uint32_t serial = pages[1].serial;  // the second stream's first page: the sound's
        const OggPage *before = nullptr, *cut = nullptr;
        for (const OggPage &p : pages) {
            if (p.serial != serial || p.granule <= 0) continue;
            if (p.granule > int64_t(2 * c.rate)) {
                cut = &p;
                break;
            }
            before = &p;
        }
        ASSERT_TRUE(before && cut);
        Bytes holed(whole.begin(), whole.begin() + ptrdiff_t(cut->pos));
        holed.insert(holed.end(), whole.begin() + ptrdiff_t(cut->pos + cut->size), whole.end());
        const std::string holed_path = dir.file("holed.ogg");
        testutil::write_file(holed_path, holed);
        ASSERT_EQ(mediatest::error_of([&] { got = read_float_sound(holed_path, c.channels, c.rate, 7, &damage); }), "");
        const double lost = double(cut->granule - before->granule) / c.rate;
        EXPECT_EQ(damage.missing_places, 1u);
        EXPECT_NEAR(damage.missing_seconds, lost, 1024.0 / c.rate);
        EXPECT_FALSE(damage.ended_early);
        std::vector<float> a(tool.size() / 4), b(a.size());
        memcpy(a.data(), tool.data(), tool.size());
        ASSERT_GE(got.size(), tool.size());
        memcpy(b.data(), got.data(), tool.size());
        float worst = 0;
        for (size_t i = a.size() - c.rate * c.channels; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
        EXPECT_LT(worst, 1e-3f);
    }
}

}  // namespace

namespace {

// Recordings of one second in an MPEG-TS (MPEG-2 pictures at 25 fps, mono sound at 48 kHz
// with a click 0.48 s in), each stamped from the given second, joined end to end. Where the
// pictures close a step up (back, or a jump of 10 h), the sound after it starts with its
// pictures: each click lands exactly a second after the one before, as the pictures do.
// Each recording's sound outlasts its pictures (AC3's last frame padded, AAC's 1024 samples
// of padding and more, past a frame): the sound went on from its own end, each closing
// putting the sound after it that much later (1152 samples with AC3, about 2000 with AAC).
TEST(FfAudioSourceTimeLine, SoundAfterAClosingStartsWithItsPictures) {
    const struct {
        const char *name;
        const char *codec;
        std::vector<const char *> starts;
    } cases[] = {
        {"AC3, steps back", "ac3", {"0", "0.5", "1.2"}},
        {"AAC, a jump there and back", "aac", {"0", "36000", "2"}},
    };
    testutil::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes joined;
        for (const char *start : c.starts) {
            const std::string part = dir.file("part.ts");
            testutil::run_ffmpeg("-y -f lavfi -i color=c=gray:s=64x48:r=25:d=1 -f lavfi -i "
                                 "\"aevalsrc='0.5*sin(2*PI*1000*t)*between(t\\,0.48\\,0.49)':s=48000:d=1\" "
                                 "-c:v mpeg2video -bf 2 -c:a " +
                                 std::string(c.codec) + " -output_ts_offset " + start + " " +
                                 testutil::shell_quote(part));
            const Bytes bytes = testutil::read_file(part);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        const std::string path = dir.file("joined.ts");
        testutil::write_file(path, joined);
        const int32_t streams[1] = {1};
        AudioFfmpegSourceParams prm{path.c_str(), streams, 1, 25, 1};
        Demuxer d(create_audio_demuxer_ff(prm, 1));
        Frame frame(AudioSampleFormat_F32LE, 1, 48000, 1);
        std::vector<long> clicks;
        for (uint32_t second = 0; second <= c.starts.size(); ++second) {
            audio_demuxer_read(d.get(), &frame.f, 1);
            for (uint32_t i = 0; i < frame.f.nb_samples; ++i)
                if (std::fabs(frame.plane(0)[i]) > 0.25f && (clicks.empty() || second * 48000L + i - clicks.back() > 9600))
                    clicks.push_back(second * 48000L + i);
        }
        ASSERT_EQ(clicks.size(), c.starts.size());
        for (size_t k = 1; k < clicks.size(); ++k) EXPECT_NEAR(clicks[k] - clicks[k - 1], 48000, 2) << k;
        EXPECT_EQ(d->damage.missing_places, 0u);
    }
}

double video_start(const std::string &path) { return stream_start(path, "v:0"); }

// An MPEG-TS's sound is placed from the time of its pictures' first frame: the sound before
// it cut (AC3's own start padding, which MPEG-TS cannot say; a recording started
// mid-broadcast, whose sound comes before its first picture), silence before sound that
// starts after it (its first packets lost). The click (0.48 s after the source's first
// picture) lands at its time from the first frame of the file's pictures.
TEST(FfAudioSourceTimeLine, SoundStartsAtItsTimeFromThePicturesFirstFrame) {
    testutil::TempDir dir;
    const std::string whole = dir.file("whole.ts");
    testutil::run_ffmpeg("-y -f lavfi -i color=c=gray:s=64x48:r=25:d=1 -f lavfi -i "
                         "\"aevalsrc='0.5*sin(2*PI*1000*t)*between(t\\,0.48\\,0.49)':s=48000:d=1\" "
                         "-c:v mpeg2video -bf 2 -c:a ac3 " +
                         testutil::shell_quote(whole));
    ASSERT_FALSE(testing::Test::HasFailure());
    const Bytes bytes = testutil::read_file(whole);
    const auto pid = [&](uint64_t at) { return ((bytes[at + 1] & 0x1f) << 8) | bytes[at + 2]; };
    // The first video packet stamped 0.2 s or more after the first picture, in file order.
    const double first = video_start(whole);
    const std::string listed =
        testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                              " -v error -select_streams v:0 -show_entries packet=pts_time,pos -of csv=p=0 " +
                              testutil::shell_quote(whole))
            .output;
    uint64_t cut = 0;
    for (size_t at = 0; at < listed.size() && cut == 0;) {
        double pts = 0;
        unsigned long long pos = 0;
        if (sscanf(listed.c_str() + at, "%lf,%llu", &pts, &pos) == 2 && pts >= first + 0.2) cut = pos;
        at = listed.find('\n', at);
        at = at == std::string::npos ? listed.size() : at + 1;
    }
    const std::vector<SoundPacket> sound = sound_packets(whole);
    ASSERT_TRUE(cut > 0 && cut % 188 == 0 && sound.size() > 1 && cut + 188 <= bytes.size()) << listed;
    const int video = pid(cut), audio = pid(sound.front().pos);
    // The transport packets of a stream before its cut dropped (the tables stay).
    const auto dropped = [&](const std::string &name, uint64_t video_cut, uint64_t audio_cut) {
        Bytes kept;
        for (uint64_t at = 0; at + 188 <= bytes.size(); at += 188)
            if ((pid(at) != video || at >= video_cut) && (pid(at) != audio || at >= audio_cut))
                kept.insert(kept.end(), bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + 188));
        const std::string path = dir.file(name);
        testutil::write_file(path, kept);
        return path;
    };
    const struct {
        const char *name;
        std::string path;
    } cases[] = {
        {"whole", whole},
        {"started mid-stream", dropped("mid.ts", cut, cut)},
        {"first sound packet lost", dropped("late_sound.ts", 0, sound[1].pos)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double start = video_start(c.path);
        ASSERT_GE(start, first);
        const int32_t streams[1] = {1};
        AudioFfmpegSourceParams prm{c.path.c_str(), streams, 1, 25, 1};
        Demuxer d(create_audio_demuxer_ff(prm, 1));
        Frame frame(AudioSampleFormat_F32LE, 1, 48000, 1);
        long click = -1;
        for (uint32_t second = 0; second < 2 && click < 0; ++second) {
            audio_demuxer_read(d.get(), &frame.f, 1);
            for (uint32_t i = 0; i < frame.f.nb_samples && click < 0; ++i)
                if (std::fabs(frame.plane(0)[i]) > 0.25f) click = long(second) * 48000 + long(i);
        }
        // The first sample past a quarter comes a twelfth of the tone's period after its start.
        const double expected = (first + 0.48 - start) * 48000 + 4;
        EXPECT_NEAR(double(click), expected, 8);
        EXPECT_EQ(d->damage.missing_places, 0u);
    }
}

}  // namespace

namespace {

FfStop *g_stop = nullptr;
int g_stop_at = 0, g_points = 0;

void stop_at_point() {
    if (++g_points == g_stop_at) g_stop->stop_now();
}

// A stop landing in the source's open or reads, at each place FFmpeg asks for it in turn,
// is heard as a stop: an open it ends fails with the stop asked; reads it ends give the
// file's samples up to it (silence after), the source says it was stopped, and nothing is
// taken for damage. A stop in FFmpeg's read of a packet (noise in AAC at 512 kb/s: most
// reads of 32 KB end in one) hands out what it got, flagged corrupt: decoded, such a
// packet was a damage, silenced, or the whole track undecodable.
TEST(FfAudioSourceStop, AStopInTheReadsIsNoDamage) {
    testutil::TempDir dir;
    const std::string path = dir.file("noise.mp4");
    testutil::ffmpeg_fixture(
        "-f lavfi -i anoisesrc=color=white:sample_rate=48000:amplitude=0.5:duration=4 -ac 2 -c:a aac -b:a 512k",
        path);
    const std::string raw = dir.file("noise.raw");
    ASSERT_EQ(testutil::run_command(testutil::shell_quote(testutil::require_tool("ffmpeg")) + " -v error -i " +
                                    testutil::shell_quote(path) + " -f f32le " + testutil::shell_quote(raw))
                  .status,
              0);
    // Its left channel, as the tool decodes it.
    const Bytes both = testutil::read_file(raw);
    ASSERT_GT(both.size(), size_t(48000 * 8));
    Bytes tool;
    for (size_t i = 0; i + 8 <= both.size(); i += 8) tool.insert(tool.end(), &both[i], &both[i] + 4);
    const int32_t streams[1] = {0};
    AudioFfmpegSourceParams prm{path.c_str(), streams, 1};
    FfStop stop;
    g_stop = &stop;
    int stopped_in_reads = 0;
    for (g_stop_at = 1; g_stop_at < 1000; ++g_stop_at) {
        SCOPED_TRACE("stopped at point " + std::to_string(g_stop_at));
        stop.clear();
        g_points = 0;
        const FfStopScope scope(&stop);
        stop_points_set_hook(stop_at_point);
        Demuxer d;
        std::string failure;
        Bytes got;
        try {
            d.reset(create_audio_demuxer_ff(prm, 1));
            Frame frame(AudioSampleFormat_F32LE, 2, 48000, 1);
            for (int i = 0; i < 5; i++) {
                audio_demuxer_read(d.get(), &frame.f, 0);
                const uint8_t *left = frame.f.planes[0];
                got.insert(got.end(), left, left + uint64_t(frame.f.nb_samples) * 4);
            }
        } catch (const ProcessError &e) { failure = e.what(); }
        stop_points_set_hook(nullptr);
        if (!stop.stopped()) {
            // Past the last point: the whole sound, as the tool decodes it.
            EXPECT_EQ(failure, "");
            EXPECT_EQ(got, tool);
            break;
        }
        if (!d) {
            EXPECT_NE(failure, "");
            continue;
        }
        ++stopped_in_reads;
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(d->stopped);
        EXPECT_EQ(d->damage.silenced_packets, 0u);
        EXPECT_FALSE(d->damage.undecodable);
        EXPECT_FALSE(d->damage.ended_early);
        // The samples given (those after are silence) are the file's.
        ASSERT_LE(got.size(), tool.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), tool.begin()));
    }
    EXPECT_LT(g_stop_at, 1000);
    EXPECT_GE(stopped_in_reads, 4);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/error_of.h"
#include "pipeline/audio/audio_planar_ring.h"
#include "pipeline/audio/audio_sources.h"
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
        const std::string cmd =
            ffmpeg_ +
            " -v error -f lavfi -i testsrc2=size=64x32:rate=10:duration=3.3"
            " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3.3"
            " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2.7"
            " -filter_complex "
            "'[1:a]aformat=channel_layouts=stereo,asplit[a][b];[a]aformat=sample_fmts=s16[st];[b]anull[st2]'"
            " -map 0:v -map [st] -map 2:a -map [st2] -c:v mjpeg -c:a:0 flac -c:a:1 flac"
            " -c:a:2 aac " +
            testutil::shell_quote(path_);
        ASSERT_EQ(testutil::run_command(cmd).status, 0);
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

/*
 * Checks the source that reads PCM tracks from MOV files, against bytes that ffmpeg copies out of
 * the same files. The suite builds its clips once, and each test opens its own demuxer over them.
 * A read fills the caller's frame with up to one second of one track and moves on that track's
 * position only. An empty, silent frame marks the end. Start and end frames of the video are
 * turned into sample positions when the demuxer is created, so a read needs only a track number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/mov/mov_reader.h"
#include "media/error_of.h"
#include "pipeline/audio/audio_sources.h"
#include "testutil/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct DemuxerDeleter {
    void operator()(AudioDemuxer *d) const { free_audio_demuxer(d); }
};
using Demuxer = std::unique_ptr<AudioDemuxer, DemuxerDeleter>;

// Holds one second, interleaved, in a format that must match the track, since the source refuses
// other layouts instead of converting.
struct Frame {
    AudioFrame f;
    Frame(AudioSampleFormat format, uint32_t channels, uint32_t frequency) {
        init_audio_frame(&f);
        alloc_audio_frame(&f, format, channels, frequency, 0, frequency);
    }
    ~Frame() { free_audio_frame(&f); }
    // Reads plane 0 only, which is the whole sound for interleaved or mono frames. Just the
    // samples in use are taken: a full second of the 24-bit stereo track is 48000 * 2 * 3 = 288000
    // bytes.
    Bytes bytes() const {
        return Bytes(f.planes[0], f.planes[0] + uint64_t(f.nb_samples) * f.channels * f.bytes_per_sample);
    }
};

// Two seconds and a half of 25 fps video with a 24-bit big-endian stereo track at 48000 Hz
// and a 16-bit little-endian mono track at 44100 Hz.
class MovPcmSource : public ::testing::Test {
protected:
    // Runs once for all tests here. Without ffmpeg it stops early and leaves the paths empty,
    // which is why each test first asserts that ffmpeg_ is set.
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir;
        ffmpeg_ = testutil::require_tool("ffmpeg");
        if (ffmpeg_.empty()) return;
        path_ = dir_->file("two_tracks.mov");
        // The order of the -map options fixes the track numbers used below: audio track 0 is the
        // 24-bit stereo sound and track 1 the 16-bit mono sound.
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x32:rate=25:duration=2.5"
                                 " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5"
                                 " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2.5"
                                 " -filter_complex [1:a]aformat=channel_layouts=stereo[st]"
                                 " -map 0:v -map [st] -map 2:a -c:v mjpeg -c:a:0 pcm_s24be -c:a:1 pcm_s16le",
                                 path_);
        video_only_ = dir_->file("video.mov");
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x32:rate=25:duration=0.2 -c:v mjpeg", video_only_);
        ASSERT_FALSE(HasFailure());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Copies the stored samples without decoding them, so the result can be compared byte for
    // byte. The track number counts audio streams only, as the source's does.
    static Bytes tool_pcm(int track, const char *format, const std::string &path = path_) {
        // Each call writes over the same file, so the bytes are returned rather than the path.
        const std::string out = dir_->file("track.raw");
        const std::string cmd = ffmpeg_ + " -v error -y -i " + testutil::shell_quote(path) +
                                " -map 0:a:" + std::to_string(track) + " -c:a copy -f " + format + " " +
                                testutil::shell_quote(out);
        EXPECT_EQ(testutil::run_command(cmd).status, 0);
        return testutil::read_file(out);
    }
    static testutil::TempDir *dir_;
    static std::string ffmpeg_, path_, video_only_;
};
testutil::TempDir *MovPcmSource::dir_ = nullptr;
std::string MovPcmSource::ffmpeg_, MovPcmSource::path_, MovPcmSource::video_only_;

// Reads every second of a track until the source gives an empty frame.
Bytes read_all(AudioDemuxer *d, uint32_t track, Frame &frame, int *reads = nullptr) {
    Bytes all;
    // The limit stops a source that never reports its end from hanging the test; the clips here
    // last only a few seconds.
    for (int i = 0; i < 100; i++) {
        audio_demuxer_read(d, &frame.f, track);
        if (frame.f.nb_samples == 0) {
            EXPECT_EQ(frame.f.channel_states[0], AudioChannelState_Silent);
            // Counts the reads that gave sound, without the empty one at the end.
            if (reads) *reads = i;
            return all;
        }
        Bytes b = frame.bytes();
        all.insert(all.end(), b.begin(), b.end());
    }
    ADD_FAILURE() << "the source never ended";
    return all;
}

TEST_F(MovPcmSource, TracksReadAsTheStoredBytes) {
    ASSERT_FALSE(ffmpeg_.empty());
    AudioMovSourceParams prm;
    prm.path = path_.c_str();
    Demuxer d(create_audio_demuxer_mov_pcm(prm, 1));
    EXPECT_EQ(d->kind, uint32_t(AudioDemuxerKind_Other));
    Frame s24(AudioSampleFormat_S24BE, 2, 48000), s16(AudioSampleFormat_S16LE, 1, 44100);
    // Alternate reads of the two tracks keep their own positions.
    Bytes a, b;
    // Three reads cover 2.5 seconds: one second, one second, then a half. Taking the tracks in
    // turn would show a shared position as missing or repeated bytes.
    for (int i = 0; i < 3; i++) {
        audio_demuxer_read(d.get(), &s24.f, 0);
        Bytes x = s24.bytes();
        a.insert(a.end(), x.begin(), x.end());
        audio_demuxer_read(d.get(), &s16.f, 1);
        Bytes y = s16.bytes();
        b.insert(b.end(), y.begin(), y.end());
    }
    EXPECT_EQ(s24.f.nb_samples, 24000u);  // the last half second
    EXPECT_EQ(a, tool_pcm(0, "s24be"));
    EXPECT_EQ(b, tool_pcm(1, "s16le"));
    audio_demuxer_read(d.get(), &s24.f, 0);
    EXPECT_EQ(s24.f.nb_samples, 0u);
    EXPECT_EQ(s24.f.channel_states[1], AudioChannelState_Silent);
    // The previous read left sound in this frame, so a zero byte shows that the empty read cleared
    // it.
    EXPECT_EQ(s24.f.planes[0][100], 0);
}

TEST_F(MovPcmSource, StartAndEndFramesBecomeSamples) {
    ASSERT_FALSE(ffmpeg_.empty());
    const Bytes whole = tool_pcm(0, "s24be");
    // A frame number becomes frame * 48000 / fps, and the end frame is included. At 25 fps, frames
    // 25 to 49 are samples 48000 to 96000; at 50 fps they are 24000 to 48000. Frame 10 alone gives
    // the 1920 samples from 19200 to 21120. An end of -1 reads to the end of the track, 120000.
    struct Case {
        uint8_t use_file_rate;
        uint32_t num, den, start;
        int32_t end;
        uint64_t first, last;  // samples read, [first, last)
    } cases[] = {
        {1, 0, 0, 25, -1, 48000, 120000}, {0, 25, 1, 25, 49, 48000, 96000},
        {0, 50, 1, 25, 49, 24000, 48000}, {1, 0, 0, 0, 1000, 0, 120000},  // beyond the track: to its end
        {0, 25, 1, 10, 10, 19200, 21120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.end));
        AudioMovSourceParams prm;
        prm.path = path_.c_str();
        prm.use_file_rate = c.use_file_rate;
        prm.rate_num = c.num;
        prm.rate_den = c.den;
        prm.start_frame = c.start;
        prm.end_frame = c.end;
        Demuxer d(create_audio_demuxer_mov_pcm(prm, 1));
        Frame s24(AudioSampleFormat_S24BE, 2, 48000);
        // One sample of this track is 2 channels of 3 bytes, hence the factor 6.
        EXPECT_EQ(read_all(d.get(), 0, s24), Bytes(whole.begin() + c.first * 6, whole.begin() + c.last * 6));
    }
}

// A HAP clip whose video samples last 1, 1023, 512 and 512 ticks at 12800 ticks a second:
// the sound is read whatever rate and frame count the video claims, and frame numbers
// become samples at the rate the file was probed with (50 fps at the limit, not 12800).
TEST_F(MovPcmSource, SoundOfAOneTickVideoSample) {
    ASSERT_FALSE(ffmpeg_.empty());
    const std::string tick = dir_->file("tick.mov");
    // The setpts expression stamps the frames at ticks 0, 1, 1024 and 1536, which makes the first
    // one last a single tick.
    ASSERT_EQ(testutil::run_command(ffmpeg_ +
                                    " -v error -f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi"
                                    " -i sine=frequency=440:sample_rate=48000 -t 0.16"
                                    " -vf \"settb=1/12800,setpts='if(eq(N,0),0,if(eq(N,1),1,N*512))'\""
                                    " -fps_mode passthrough -video_track_timescale 12800 -c:v hap -c:a pcm_s16le " +
                                    testutil::shell_quote(tick))
                  .status,
              0);
    const Bytes whole = tool_pcm(0, "s16le", tick);
    // 0.16 seconds at 48000 Hz are 7680 samples of 2 bytes.
    ASSERT_EQ(whole.size(), 7680u * 2);
    AudioMovSourceParams prm;
    prm.path = tick.c_str();
    Frame s16(AudioSampleFormat_S16LE, 1, 48000);
    {
        Demuxer d(create_audio_demuxer_mov_pcm(prm, 1));
        EXPECT_EQ(read_all(d.get(), 0, s16), whole);
    }
    prm.mov_flags = MOV_FLAG_VFR_LIMIT_FPS;
    prm.max_vfr_to_cfr_fps = ZRational{50, 1};
    // At 50 fps, frame 4 starts at 4 * 48000 / 50 = sample 3840. At 12800 fps it would be sample
    // 15, so the two rates can't be confused.
    prm.start_frame = 4;
    Demuxer d(create_audio_demuxer_mov_pcm(prm, 1));
    EXPECT_EQ(read_all(d.get(), 0, s16), Bytes(whole.begin() + 3840 * 2, whole.end()));
}

TEST_F(MovPcmSource, Refusals) {
    ASSERT_FALSE(ffmpeg_.empty());
    AudioMovSourceParams prm;
    prm.path = video_only_.c_str();
    EXPECT_EQ(mediatest::error_of([&] { Demuxer d(create_audio_demuxer_mov_pcm(prm, 1)); }), "Can't find audio");
    prm.path = path_.c_str();
    // An end before the start is refused, while an equal start and end, used in the test above, is
    // one valid frame.
    prm.start_frame = 10;
    prm.end_frame = 9;
    EXPECT_EQ(mediatest::error_of([&] { Demuxer d(create_audio_demuxer_mov_pcm(prm, 1)); }), "Invalid end f");
    // With the file's rate switched off, the given rate is used and a zero denominator counts. The
    // end goes back to -1 so that the range check passes first.
    prm.use_file_rate = 0;
    prm.rate_den = 0;
    prm.end_frame = -1;
    EXPECT_EQ(mediatest::error_of([&] { Demuxer d(create_audio_demuxer_mov_pcm(prm, 1)); }), "Invalid frame rate");

    // The denominator is still 0, yet creation succeeds, because the given rate isn't used when
    // the file's own rate is.
    prm.use_file_rate = 1;
    prm.start_frame = 0;
    Demuxer d(create_audio_demuxer_mov_pcm(prm, 1));
    Frame s24(AudioSampleFormat_S24BE, 2, 48000), mono(AudioSampleFormat_S24BE, 1, 48000),
        rate(AudioSampleFormat_S24BE, 2, 44100), fmt(AudioSampleFormat_S24LE, 2, 48000);
    // The helper allocates interleaved frames only, so this one is freed and allocated again as
    // planar.
    Frame planar(AudioSampleFormat_S24BE, 2, 48000);
    free_audio_frame(&planar.f);
    alloc_audio_frame(&planar.f, AudioSampleFormat_S24BE, 2, 48000, 1, 48000);
    // Each frame differs from track 0 in one property, so each message belongs to one check. Track
    // 2 is out of range because the two tracks are numbered 0 and 1.
    struct Case {
        AudioFrame *frame;
        uint32_t track;
        const char *message;
    } cases[] = {
        {&s24.f, 2, "Invalid track num"}, {&mono.f, 0, "Invalid channels"}, {&rate.f, 0, "Invalid freq"},
        {&planar.f, 0, "Invalid planar"}, {&fmt.f, 0, "Invalid pcm fmt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(mediatest::error_of([&] { audio_demuxer_read(d.get(), c.frame, c.track); }), c.message);
    }
    // Created with 2 instead of 1, the source needs more room than the one second this frame
    // holds, although its format matches.
    Demuxer two(create_audio_demuxer_mov_pcm(prm, 2));
    EXPECT_EQ(mediatest::error_of([&] { audio_demuxer_read(two.get(), &s24.f, 0); }), "Not enough space out f mov pcm");
}

}  // namespace

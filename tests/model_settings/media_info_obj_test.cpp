/*
 * Checks how a media source object describes itself, answers questions about its picture and
 * sound, and carries user choices across saving, copying and reloading. The first tests fill a
 * record by hand through with_record and add_track, so exact texts and masks can be compared
 * without a probe. The MediaFiles tests instead create small files with ffmpeg and open them
 * through init_from_filepath_and_settings, using settings loaded from a temporary configuration
 * folder. Channel mappings are bit masks throughout: a track channel carries one 64-bit value
 * whose set bits are its destinations.
 */
#include "model/settings/media_info_obj.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/settings/global_settings.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/xml_writer.h"
#include "testutil/log_capture.h"
#include "testutil/testutil.h"

namespace {

using Lines = std::vector<std::string>;

// A source object over a hand-made record (no file behind it).
MediaInfoObjRef with_record(bool video, ZRational fps, uint32_t frames) {
    auto o = std::make_shared<MediaInfoObj>();
    o->filepath = "/src/clip.mov";
    o->info = new_media_info();
    o->info->have_video = video;
    // The source type has to follow have_video. Size and codec are filled in either way, so an
    // audio-only record also shows that the description ignores them and says "No video".
    o->info->video_src_type = video ? MediaInfoVideoSrc_Ffmpeg : MediaInfoVideoSrc_None;
    o->info->width = 1920, o->info->height = 1080;
    o->info->fps = fps;
    o->info->nb_frames = frames;
    o->info->codec_name = clone_str("ProRes 422");
    o->info->pix_fmt = PixFmt(22);
    return o;
}

AudioInfo *add_track(MediaInfo *info, uint32_t channels, uint32_t rate, AudioSampleFormat format, double duration) {
    AudioInfo *t = add_audio_info(info);
    // Gives the track its channels and their starting masks. The round-trip test relies on this: a
    // mono track it never maps is written with map 1.
    init_audio_info_channels(t, channels);
    t->frequency = rate;
    t->format = format;
    t->is_pcm = true;
    t->duration = duration;
    return t;
}

// Frame labels count in whole frames per second, so 24000/1001 counts as 24: 123456 / 24 = 5144 s,
// or 01:25:44. Drop-frame skips two labels each minute except every tenth, so frame 1800 reads
// 00;01;00;02, and ten minutes hold 18000 - 9 * 2 = 17982 frames.
TEST(MediaTexts, Timecodes) {
    const struct {
        uint64_t n;
        ZRational rate;
        bool drop;
        const char *expected;
    } cases[] = {
        {100, {25, 1}, false, "00:00:04:00"},
        {1800, {30000, 1001}, true, "00;01;00;02"},
        {17982, {30000, 1001}, true, "00;10;00;00"},
        {90000, {25, 1}, false, "01:00:00:00"},
        {25 * 86400 + 3, {25, 1}, false, "00:00:00:03"},  // one day wraps
        {7, {1, 3}, false, "00:00:07:00"},                // below one frame per second: one
        {7, {1, 3}, true, "00;00;07;00"},
        {5, {0, 0}, true, "00;00;00;00"},
        {123456, {24000, 1001}, false, "01:25:44:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " at " + std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den));
        EXPECT_EQ(media_timecode_text(c.n, c.rate, c.drop), c.expected);
    }
}

// The middle line joins a timecode made from the frame count, the count itself and the rate. At 25
// fps, 90000 frames are 3600 s, hence one hour. The rate loses its decimals when whole, and one
// frame takes the singular.
TEST(MediaInfoObj, DescriptionLines) {
    const struct {
        ZRational fps;
        uint32_t frames;
        const char *second;
    } cases[] = {
        {{25, 1}, 90000, "01:00:00:00 (90000 frames) ; 25 fps"},
        {{30000, 1001}, 3, "00:00:00:03 (3 frames) ; 29.97 fps"},
        {{25, 1}, 1, "00:00:00:01 (1 frame) ; 25 fps"},
        {{1, 3}, 10, "00:00:10:00 (10 frames) ; 0.33 fps"},  // no division by zero
        {{0, 0}, 10, "00:00:00:00 (10 frames) ; 0.00 fps"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        MediaInfoObjRef o = with_record(true, c.fps, c.frames);
        const Lines lines = o->get_lines_info_file(false);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "1920x1080 px ; ProRes 422");
        EXPECT_EQ(lines[1], c.second);
        EXPECT_EQ(lines[2], "No audio");
    }
    // Pixel ratio, HAP chunks, straight alpha, timecode and tracks of different formats.
    MediaInfoObjRef o = with_record(true, {25, 1}, 50);
    o->info->pixel_ratio = {4, 3};
    o->info->is_hap = true;
    o->info->hap_chunks = 4;
    o->info->have_alpha = true;
    o->info->alpha_kind = 1;
    o->info->have_tc = true;
    o->info->tc_start_frame = 90000;
    o->info->is_vfr = true;
    // The three tracks differ in channels, sample format or rate, so each gets its own line after
    // the "3 tracks" total. Together with picture, duration and timecode that makes seven lines.
    add_track(o->info, 2, 48000, AudioSampleFormat(1), 2);
    add_track(o->info, 6, 48000, AudioSampleFormat(3), 2);
    add_track(o->info, 1, 44100, AudioSampleFormat(1), 2);
    EXPECT_EQ(
        o->get_lines_info_file(false),
        (Lines{"1920x1080 px (Pixel ratio : 1.33) ; ProRes 422 : 4 Chunks (Alpha straight)",
               "00:00:02:00 (50 frames) ; 25 fps (variable fps)", "Timecode : 01:00:00:00", "3 tracks",
               "3 tracks : 2 channels ; 48000 Hz ; PCM S16bits LE", "3 tracks : 6 channels ; 48000 Hz ; PCM S24bits LE",
               "3 tracks : 1 channel ; 44100 Hz ; PCM S16bits LE"}));
    // The same record gives four lines instead of seven when the argument is true; only the count
    // is checked here.
    EXPECT_EQ(o->get_lines_info_file(true).size(), 4u);
    o->error = "ERROR : File not found";
    // An error empties the description even though the record is still filled in.
    EXPECT_TRUE(o->get_lines_info_file(false).empty());
}

// Without video the length comes from the track's seconds, cut down and not rounded: 3725.4 is
// 3600 + 120 + 5, and 59.9 stays 59s. Zero seconds are left out, but an hour keeps its minutes
// even at zero. A negative duration means unknown and prints NA.
TEST(MediaInfoObj, AudioOnlyDuration) {
    const struct {
        double seconds;
        const char *line;
    } cases[] = {{3725.4, "1h 2min 5s"}, {120, "2min"}, {59.9, "59s"}, {3600, "1h 0min"}, {-1, "NA"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        MediaInfoObjRef o = with_record(false, {25, 1}, 0);
        add_track(o->info, 2, 48000, AudioSampleFormat(1), c.seconds);
        EXPECT_EQ(o->get_lines_info_file(false),
                  (Lines{"No video", "1 track : 2 channels ; 48000 Hz ; PCM S16bits LE", c.line}));
    }
}

// The setters return whether the effective answer changed, not whether the value was stored. The
// steps build on one another, since each changes the same object before the next question is
// asked.
TEST(MediaInfoObj, QuestionsThroughTheInterpretation) {
    MediaInfoObjRef o = with_record(true, {30000, 1001}, 10);
    o->info->have_alpha = true;
    o->info->alpha_kind = 2;
    o->info->color_range = 2;
    EXPECT_EQ(o->get_alpha_interpretation_with_media_interpret(), 0u);
    EXPECT_FALSE(o->set_default_alpha_interpret(0));  // unchanged
    EXPECT_TRUE(o->set_default_alpha_interpret(1));
    EXPECT_EQ(o->get_alpha_interpretation_with_media_interpret(), 1u);
    // An explicit alpha mode wins over the default of 1 set just above.
    o->media_interpret->obj.alpha_mode = 3;
    EXPECT_EQ(o->get_alpha_interpretation_with_media_interpret(), 2u);
    EXPECT_EQ(o->get_color_range_interpretation_with_media_interpret(), 0u);  // unknown YUV range: limited
    o->info->pix_fmt = PixFmt(0);
    EXPECT_EQ(o->get_color_range_interpretation_with_media_interpret(), 1u);
    // The interpretation replaces the file's own rate of 30000/1001.
    o->media_interpret->obj.interpret_fps = 3;
    EXPECT_EQ(o->get_file_fps().num, 25u);
    EXPECT_FALSE(o->set_default_fps_img_seq({30, 1}));  // not an image file
    o->info->is_hap = true;
    o->info->codec_fourcc = 0x4861704D;  // HapM
    EXPECT_EQ(o->get_hap_dxt_format(), uint32_t(VideoFrameDxtData_HAPQA));
    // A tag the lookup does not know gives VideoFrameUnknown, although is_hap is still set.
    o->info->codec_fourcc = 0x48617058;
    EXPECT_EQ(o->get_hap_dxt_format(), uint32_t(VideoFrameUnknown));

    MediaInfoObjRef a = with_record(false, {25, 1}, 0);
    EXPECT_FALSE(a->set_default_alpha_interpret(1));  // stored, decides nothing
    EXPECT_EQ(a->media_interpret->obj.default_alpha, 1u);
    AudioInfo *t = add_track(a->info, 2, 48000, AudioSampleFormat(1), 1);
    // Masks 4 and 8 are bits 2 and 3. They fall outside a stereo pair but inside dual stereo, so
    // the same track is useless for the first layout and useful for the second.
    t->channel_mapping[0] = 4, t->channel_mapping[1] = 8;
    EXPECT_FALSE(a->have_useful_audio_for_layout(HapStand_AudioLayout_Stereo));
    EXPECT_TRUE(a->have_useful_audio_for_layout(HapStand_AudioLayout_DualStereo));
    // Declared before the call below so that its message is captured and can be compared in full.
    testutil::LogCapture log;
    EXPECT_FALSE(a->have_useful_audio_for_layout(9));
    EXPECT_EQ(log.take(), "ERR : Unknown audio channel layout : 9\n");
    // A disabled track no longer counts as useful for a layout, yet its masks still take part in
    // the combined mapping: 4 | 8 = 12.
    t->enable = false;
    EXPECT_FALSE(a->have_useful_audio_for_layout(HapStand_AudioLayout_7_1));
    EXPECT_EQ(a->get_concat_audio_mapping(), 12u);
    EXPECT_EQ(a->get_file_fps().num, 25u);
}

TEST(MediaInfoObj, AudioMappingRoundTrip) {
    MediaInfoObjRef o = with_record(false, {25, 1}, 0);
    add_track(o->info, 2, 48000, AudioSampleFormat(1), 1);
    add_track(o->info, 1, 48000, AudioSampleFormat(1), 1);
    AudioInfo *t0 = &o->info->audio_tracks[0];  // the array moves as tracks are added
    t0->enable = false;
    // The top bit checks that a mask survives the trip through text as an unsigned 64-bit number;
    // a signed reading could not hold 9223372036854775808.
    t0->channel_mapping[0] = 4, t0->channel_mapping[1] = uint64_t(1) << 63;
    XmlStreamWriter w;
    w.start_element("main_file_in");
    o->write_audio_info(w);
    w.end_document();
    // The enable attribute is written only for the disabled track. Its absence on track 1 has to
    // be read back as enabled, which is checked further down.
    EXPECT_EQ(w.text(),
              "<main_file_in>\n\t<audio_track itr=\"0\" enable=\"NO\">\n\t\t<audio_ch ch=\"0\" map=\"4\" />\n\t\t"
              "<audio_ch ch=\"1\" map=\"9223372036854775808\" />\n\t</audio_track>\n\t<audio_track itr=\"1\">\n\t\t"
              "<audio_ch ch=\"0\" map=\"1\" />\n\t</audio_track>\n</main_file_in>");

    // Read back the way the render-queue reader does, into a fresh source.
    MediaInfoObjRef back = with_record(false, {25, 1}, 0);
    add_track(back->info, 2, 48000, AudioSampleFormat(1), 1);
    add_track(back->info, 1, 48000, AudioSampleFormat(1), 1);
    // Channels gather in track while its element is open and reach the source object at the
    // closing tag, so a track is applied as a whole. The o pointer has no initial value and must
    // be set before parsing.
    struct Reader : XmlEventHandler {
        MediaInfoObj *o;
        ParseAudioTrackRef track;
        void xml_start_element(const std::string &name, const XmlAttributes &a) override {
            if (name == "audio_track") track = ParseAudioTrack::init_with_xml_dict(a);
            if (name == "audio_ch" && track) track->add_audio_channel_info(ParseAudioChannel::init_with_xml_dict(a));
        }
        void xml_end_element(const std::string &name) override {
            if (name == "audio_track" && track) o->set_audio_track_from_parser(*track);
        }
    } r;
    r.o = back.get();
    std::string error;
    ASSERT_TRUE(xml_parse_text(w.text(), r, &error)) << error;
    EXPECT_FALSE(back->info->audio_tracks[0].enable);
    EXPECT_TRUE(back->info->audio_tracks[1].enable);
    EXPECT_EQ(back->info->audio_tracks[0].channel_mapping[0], 4u);
    EXPECT_EQ(back->info->audio_tracks[0].channel_mapping[1], uint64_t(1) << 63);

    // Out-of-range indexes are logged and skipped.
    ParseAudioTrack bad;
    bad.index_track = 7;
    back->set_audio_track_from_parser(bad);
    bad.index_track = 1;
    auto ch = std::make_shared<ParseAudioChannel>();
    // Track 1 is mono, so index 1 is one past its last channel. The mask of channel 0 staying at 1
    // shows that the 2 was not written there instead.
    ch->index_channel = 1;
    ch->mapping = 2;
    bad.add_audio_channel_info(ch);
    back->set_audio_track_from_parser(bad);
    EXPECT_EQ(back->info->audio_tracks[1].channel_mapping[0], 1u);
}

// Sources made by the ffmpeg tool in a configuration folder of their own.
class MediaFiles : public testing::Test {
protected:
    void SetUp() override {
        ffmpeg_ = testutil::require_tool("ffmpeg");
        const char *old = getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        // Copied into a string because the pointer from getenv may no longer be valid after
        // setenv.
        if (old) old_ = old;
        // Must come before GlobalSettings::init, which would otherwise work with the configuration
        // folder of whoever runs the tests.
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        settings_ = GlobalSettings::init();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would see the change. An
        // unset variable is removed again, since unset and empty are different states.
        if (had_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void ffmpeg(const std::string &args) {
        // A failed ASSERT leaves only this helper; the calling test carries on and will then fail
        // on the file that was not made.
        ASSERT_FALSE(ffmpeg_.empty());
        ASSERT_EQ(testutil::run_command(ffmpeg_ + " -v error -nostdin -y " + args).status, 0) << args;
    }

    testutil::TempDir dir_;
    std::string ffmpeg_;
    GlobalSettingsRef settings_;
    bool had_ = false;
    std::string old_;
};

// The end of the name picks the destination bit: _L gives 1, _LFE gives 8 and _Rs gives 32. A name
// without such an ending goes to both of the first two channels, 1 | 2 = 3.
TEST_F(MediaFiles, MonoWavMaskFromItsName) {
    const struct {
        const char *name;
        uint64_t mask;
    } cases[] = {{"Mix_LFE.wav", 8}, {"Mix.wav", 3}, {"take_Rs.wav", 32}, {"x_L.wav", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ffmpeg("-f lavfi -i sine=duration=0.1 -ac 1 -c:a pcm_s16le " + testutil::shell_quote(dir_.file(c.name)));
        MediaInfoObjRef o = MediaInfoObj::init_from_filepath_and_settings(dir_.file(c.name), *settings_);
        // The message after << is evaluated only when the assertion fails, so the optional error
        // is dereferenced only when it holds a value.
        ASSERT_FALSE(o->have_error()) << *o->error;
        EXPECT_TRUE(o->is_wav_file());
        o->update_mapping_for_mono_wav_file();
        EXPECT_EQ(o->info->audio_tracks[0].channel_mapping[0], c.mask);
    }
}

TEST_F(MediaFiles, MissingFileKeepsItsPath) {
    MediaInfoObjRef o = MediaInfoObj::init_from_filepath_and_settings(dir_.file("gone.mov"), *settings_);
    EXPECT_EQ(o->error.value_or(""), "ERROR : File not found");
    EXPECT_EQ(o->filepath.value_or(""), dir_.file("gone.mov"));
    EXPECT_FALSE(o->info);
    // Copying has to cope with an object that has no record and must carry the error along.
    MediaInfoObjRef copy = o->mutableCopyWithZone();
    EXPECT_EQ(copy->error, o->error);
    EXPECT_FALSE(copy->info);
    // Not a media file: the probe's message becomes the error.
    ASSERT_TRUE(write_file_atomic(dir_.file("text.mp4"), std::string("not a movie"), nullptr));
    MediaInfoObjRef t = MediaInfoObj::init_from_filepath_and_settings(dir_.file("text.mp4"), *settings_);
    EXPECT_TRUE(t->have_error());
    EXPECT_FALSE(t->info);
}

TEST_F(MediaFiles, ImageSequence) {
    ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 5 -start_number 100 " +
           testutil::shell_quote(dir_.file("frame_%04d.png")));
    // Opening one picture finds the whole numbered run: five files from 100 end at 104. The first
    // number also serves as the start timecode, and 100 frames at 25 fps are 00:00:04:00.
    MediaInfoObjRef o = MediaInfoObj::init_from_filepath_and_settings(dir_.file("frame_0100.png"), *settings_);
    ASSERT_FALSE(o->have_error()) << *o->error;
    ASSERT_TRUE(o->is_img_seq());
    EXPECT_EQ(o->get_img_seq_start_f(), 100);
    EXPECT_EQ(o->get_img_seq_end_f(), 104);
    EXPECT_EQ(o->get_duration_frames(), 5u);
    EXPECT_TRUE(o->have_timecode());
    EXPECT_EQ(o->get_start_tc_frame(), 100u);
    EXPECT_EQ(o->get_timecode_str(), "00:00:04:00");
    EXPECT_TRUE(o->set_default_fps_img_seq({30, 1}));
    // The second identical call changes nothing and so returns false.
    EXPECT_FALSE(o->set_default_fps_img_seq({30, 1}));
    // A frame more on disk: the reload sees it and keeps the rate the sequence was given.
    ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 1 " + testutil::shell_quote(dir_.file("frame_0105.png")));
    o->reload_media();
    ASSERT_FALSE(o->have_error()) << *o->error;
    EXPECT_EQ(o->get_duration_frames(), 6u);
    EXPECT_EQ(o->info->fps.num, 30u);
    MediaInfoObjRef copy = o->mutableCopyWithZone();
    // These compare addresses: the copy owns a separate record and sequence parser with equal
    // contents, so changing one object does not alter the other.
    EXPECT_NE(copy->info, o->info);
    EXPECT_EQ(copy->get_img_seq_end_f(), 105);
    EXPECT_EQ(copy->info->fps.num, 30u);
    EXPECT_NE(copy->img_seq_parser, o->img_seq_parser);
}

TEST_F(MediaFiles, ReloadKeepsUserChoices) {
    const std::string path = dir_.file("two.mov");
    // Ten frames at 25 fps last 0.4 s, the same as each tone. The sine source is mono, so -ac 2 is
    // what makes both tracks stereo.
    ffmpeg(
        "-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=duration=0.4 -f lavfi -i sine=duration=0.4 "
        "-map 0 -map 1 -map 2 -frames:v 10 -c:v mjpeg -c:a pcm_s16le -ac 2 " +
        testutil::shell_quote(path));
    MediaInfoObjRef o = MediaInfoObj::init_from_filepath_and_settings(path, *settings_);
    ASSERT_FALSE(o->have_error()) << *o->error;
    ASSERT_EQ(o->info->nb_audio_tracks, 2u);
    // Two stereo tracks are mapped as dual stereo.
    EXPECT_EQ(o->info->audio_tracks[1].channel_mapping[0], 4u);
    EXPECT_EQ(o->info->audio_tracks[1].channel_mapping[1], 8u);
    // One choice of each kind, all different from what loading gave: a frame rate interpretation,
    // a disabled track and a changed mask. The checks after the reload go through o->info again
    // and keep no track pointer across it.
    o->media_interpret->obj.interpret_fps = 7;
    o->info->audio_tracks[0].enable = false;
    o->info->audio_tracks[1].channel_mapping[0] = 16;
    o->reload_media();
    ASSERT_FALSE(o->have_error());
    EXPECT_FALSE(o->info->audio_tracks[0].enable);
    EXPECT_EQ(o->info->audio_tracks[1].channel_mapping[0], 16u);
    EXPECT_EQ(o->get_file_fps().num, 50u);
    // Removed file: the error, the record kept.
    ASSERT_EQ(remove(path.c_str()), 0);
    o->reload_media();
    EXPECT_EQ(o->error.value_or(""), "ERROR : File not found");
    // Unlike a first opening of a missing file, which leaves no record, a failed reload sets the
    // error beside the earlier one.
    EXPECT_TRUE(o->info);
}

TEST_F(MediaFiles, ProbeOptionsFromThePreferences) {
    // Preferences are changed before the file is opened, because opening it copies them into
    // info_params.
    settings_->force_ff_decoding = true;
    settings_->max_vfr_to_cfr_fps = {30, 1};
    ffmpeg("-f lavfi -i sine=duration=0.1 -c:a pcm_s16le " + testutil::shell_quote(dir_.file("a.wav")));
    MediaInfoObjRef o = MediaInfoObj::init_from_filepath_and_settings(dir_.file("a.wav"), *settings_);
    EXPECT_TRUE(o->info_params.force_ff);
    EXPECT_EQ(o->info_params.mov_intra_demuxer_flags, kMovFlagLimitVfrRate);
    EXPECT_EQ(o->info_params.max_vfr_to_cfr_fps.num, 30u);
    // Switching the limit off clears the demuxer flag but leaves the stored rate at 30, so the
    // flag, not the rate, tells whether the limit applies.
    settings_->vfr_limit_max_fps = false;
    o->set_vfr_global_settings_info_params(*settings_);
    EXPECT_EQ(o->info_params.mov_intra_demuxer_flags, 0u);
    EXPECT_EQ(o->info_params.max_vfr_to_cfr_fps.num, 30u);
}

}  // namespace

/*
 * Checks a single render task: the output names, sizes and preview texts it works out from its
 * source and settings, the errors it reports, and how analysis results, copies and resets change
 * it. The media are made once into one folder the tests share, while settings_ is new for each
 * test. Most tests make a task, hand over a changed Setting with set_new_setting and read the
 * computed texts and lists. After source paths or analysis results are changed directly,
 * refresh_cache_target_properties brings the computed values up to date. The last test checks
 * which thread may change a task held by a queue.
 */
#include "model/queue/rq_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "model/queue/history.h"
#include "model/queue/render_queue.h"
#include "platform/core/main_queue.h"
#include "testutil/testutil.h"

namespace {

// Sources the ffmpeg tool makes once for all the test processes: a ProRes clip with stereo sound, HAP clips without
// sound, mono WAVs.
class RqTaskTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must come first: file() reads through dir_, which is null until this line and again
        // after TearDownTestSuite.
        dir_ = new testutil::TempDir();
        // The sine source has no end of its own and -frames:v limits only the picture, so -t 0.12
        // stops the sound at the length of three frames at 25 fps.
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=48000 -ac 2 -frames:v 3 -t 0.12 -c:v prores "
                                 "-c:a pcm_s16le",
                                 file("clip.mov"));
        // Pairs of the encoder's -format value and the file name. The variant decides whether the
        // source carries alpha and which codec choices allow smart rendering.
        const char *const haps[][2] = {{"hap", "hap.mov"}, {"hap_alpha", "hap_alpha.mov"}, {"hap_q", "hap_q.mov"}};
        for (const auto &h : haps)
            testutil::ffmpeg_fixture(
                "-f lavfi -i testsrc2=size=64x32:rate=25,format=rgba -frames:v 2 -c:v hap -format " + std::string(h[0]),
                file(h[1]));
        // The endings _l and _r matter, since the import reads the channel from the name; c.wav
        // has no such ending and tests the other path.
        for (const char *name : {"a_r.wav", "b_l.wav", "c.wav", "mono_l.wav", "mono_r.wav"})
            testutil::ffmpeg_fixture("-f lavfi -i sine=duration=0.1:sample_rate=48000 -ac 1 -c:a pcm_s16le", file(name));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    RqTaskRef make(const std::string &name) {
        RqTaskRef t = RqTask::init_with_main_filepath_and_settings(file(name), settings_);
        EXPECT_FALSE(t->error) << name << ": " << t->error.value_or("");
        return t;
    }

    GlobalSettingsRef settings_ = GlobalSettings::init();
    static testutil::TempDir *dir_;
};
testutil::TempDir *RqTaskTest::dir_ = nullptr;

// Creation still returns a task when the source cannot be read. The reason is kept in error and
// not among the parameter errors, and the output lists stay empty, while the path remains
// available for display.
TEST_F(RqTaskTest, CreationOfAnUnreadableSource) {
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(file("missing.mov"), settings_);
    EXPECT_TRUE(t->error);
    EXPECT_EQ(t->state, 0u);
    EXPECT_EQ(t->audio_layout, 0u);
    EXPECT_TRUE(t->arr_out_path_hap.empty());
    EXPECT_TRUE(t->arr_out_path_wav.empty());
    EXPECT_FALSE(t->have_error_params());
    EXPECT_EQ(t->get_filepath_main_file(), file("missing.mov"));
}

TEST_F(RqTaskTest, ProResSourceOutputsAndNotes) {
    RqTaskRef t = make("clip.mov");
    EXPECT_EQ(t->uuid.size(), 36u);
    // Only upper-case hex digits and dashes are accepted, 36 characters in all.
    for (char c : t->uuid) EXPECT_TRUE(c == '-' || isdigit(c) || (c >= 'A' && c <= 'F')) << t->uuid;
    EXPECT_EQ(t->audio_layout, 1u);  // stereo
    EXPECT_FALSE(t->have_error_params()) << t->get_error_params_out().value_or("");
    EXPECT_TRUE(t->have_target_hap);
    EXPECT_FALSE(t->is_smart_rendering_possible());
    EXPECT_EQ(t->str_smart_rendering_pvw, "Source codec disable smart rendering");
    EXPECT_EQ(t->str_crop_pvw, "No Crop");
    EXPECT_EQ(t->str_scale_pvw, "Target resolution : 1920x1080 px (No scaling)");
    EXPECT_EQ(t->get_arr_out_hap(), std::vector<std::string>{file("clip_HAP.mov")});
    // The default settings embed the sound in the MOV, so no WAV is planned and the WAV folder
    // text below is empty.
    EXPECT_TRUE(t->get_arr_out_wav().empty());
    EXPECT_EQ(t->get_hap_out_info_ui(), std::vector<std::string>{"1920x1080 px, HAP (Normal), 8 chunks"});
    EXPECT_EQ(t->get_crop_info_ui(), std::vector<std::string>{""});
    EXPECT_EQ(t->get_main_audio_out_info_ui(),
              (std::vector<std::string>{"Test silent audio track(s)", "Stereo ; 48Khz 16Bits LE"}));
    EXPECT_EQ(t->get_first_folder_hap_out_pvw_ui(), dir_->path());
    EXPECT_EQ(t->get_first_folder_wav_out_pvw_ui(), "");

    // Works on a copy; the task and its texts change only when the copy is handed over with
    // set_new_setting. The same copy is used again below, so its changes add up.
    Setting s = *t->setting;
    s.vid_scale_mode = 5;  // half size
    t->set_new_setting(s);
    EXPECT_EQ(t->str_scale_pvw, "Target resolution : 960x540 px (50.00% x 50.00%)");

    s.vid_scale_mode = 1, s.vid_scale_width = 1000, s.vid_scale_height = 1000;
    s.vid_hap_quality = 0;
    t->set_new_setting(s);
    // The 8 chunks of the setting become 5 here. A 1000x1000 picture has 250 x 250 = 62500 blocks
    // of 4x4 pixels, and 5 is the largest number up to 8 that divides this evenly. At 1920x1080
    // there are 480 x 270 = 129600 blocks, which 8 divides, so the count stays.
    EXPECT_EQ(t->get_hap_out_info_ui(), std::vector<std::string>{"1000x1000 px, HAP (Fast), 5 chunks"});
    // Chunks belong to the snappy stage, so with it off the text names no count at all.
    s.vid_enable_snappy = false;
    t->set_new_setting(s);
    EXPECT_EQ(t->get_hap_out_info_ui(), std::vector<std::string>{"1000x1000 px, HAP (Fast), No snappy"});
}

TEST_F(RqTaskTest, ParameterErrors) {
    RqTaskRef t = make("clip.mov");
    // Read once, before the loop. The last case is valid and replaces the lists, so it has to stay
    // behind the cases that compare with this value; the checks after the loop also read its
    // result.
    const std::vector<std::string> before = t->get_arr_out_file();
    struct Case {
        bool video, audio, embed, wav, crop_error;
        const char *error;  // nullptr: none
    };
    const Case cases[] = {
        {false, false, true, false, false, "No video/audio target"},
        {false, true, true, false, false, "Can't embed audio in HAP file without video"},
        {true, true, false, false, false, "Audio output need 'Embed in HAP' and/or 'Write Wav file(s)'"},
        {false, true, false, false, false, "Audio only output need 'Write Wav file(s)' checked"},
        {true, true, true, false, true, "Invalid Crop"},
        {false, true, false, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error ? c.error : "none");
        // A new Setting for each case keeps one case's switches out of the next, though the task
        // itself is carried along.
        Setting s;
        s.vid_enable_video = c.video, s.aud_enable_audio = c.audio;
        s.aud_embed_in_hap = c.embed, s.aud_write_wav_file = c.wav;
        if (c.crop_error) {
            s.set_global_crop_mode(2);
            // 1000 + 1000 is more than the 1920 pixels of the source, so no picture would be left.
            s.set_crop_left(1000), s.set_crop_right(1000);  // wider than the picture
        }
        t->set_new_setting(s);
        EXPECT_EQ(t->get_error_params_out().value_or("none"), c.error ? c.error : "none");
        EXPECT_EQ(t->have_crop_error, c.crop_error);
        // The scale text shows the crop error as well, because no target size can be worked out
        // from an invalid crop.
        if (c.crop_error) { EXPECT_EQ(t->str_scale_pvw, "Invalid Crop"); }
        if (c.error && !c.crop_error) {
            EXPECT_EQ(t->get_arr_out_file(), before);  // stopped: lists kept
        }
    }
    // Audio-only output: the WAV follows the video naming, no MOV.
    EXPECT_TRUE(t->get_arr_out_hap().empty());
    EXPECT_EQ(t->get_arr_out_wav(), std::vector<std::string>{file("clip_HAP.wav")});

    // Without useful audio for the layout there is nothing to write.
    RqTaskRef h = make("hap.mov");
    Setting s;
    // The sound stays enabled in the settings, but hap.mov has none, so turning the video off
    // leaves the task without a target.
    s.vid_enable_video = false;
    h->set_new_setting(s);
    EXPECT_EQ(h->get_error_params_out(), "No video/audio target");

    // A folder at the source path, and several missing files.
    RqTaskRef m = make("clip.mov");
    // The path exists but is a folder, and this must still count as a missing file. It is written
    // directly into the source, hence the refresh before the error is read.
    m->in_main_file->filepath = dir_->path();
    m->refresh_cache_target_properties();
    EXPECT_EQ(m->get_error_params_out(), "Missing file : " + dir_->path());
    m->load_ext_audio_file_from_xml_path(file("b_l.wav"));
    // The second WAV is a copy, so giving it a new path leaves the first one valid. The main file
    // and gone.wav are then the two missing ones, and a count replaces the single path in the
    // message.
    m->arr_in_wav.push_back(m->arr_in_wav[0]->mutableCopyWithZone());
    m->arr_in_wav[1]->filepath = file("gone.wav");
    m->refresh_cache_target_properties();
    EXPECT_EQ(m->get_error_params_out(), "2 missing files");
}

// The render mixes at most 64 channels from all its sources: more is a parameter error, so
// the queue never starts a render that would fail once begun. Only the tracks the layout
// uses count, each with all its channels; removing one clears the error.
TEST_F(RqTaskTest, AudioChannelsBeyondTheMixAreAParameterError) {
    RqTaskRef t = make("clip.mov");  // one stereo track
    ASSERT_TRUE(t->load_ext_audio_file_from_xml_path(file("b_l.wav")));
    // The stereo track gives 2 channels, the first WAV 1 and these copies 61, which is exactly the
    // limit of 64. One more copy makes 65 and must be refused.
    for (int i = 0; i < 61; i++) t->arr_in_wav.push_back(t->arr_in_wav[0]->mutableCopyWithZone());
    t->refresh_cache_target_properties();
    EXPECT_FALSE(t->have_error_params()) << "64 channels: " << t->get_error_params_out().value_or("");
    t->arr_in_wav.push_back(t->arr_in_wav[0]->mutableCopyWithZone());
    t->refresh_cache_target_properties();
    EXPECT_EQ(t->get_error_params_out(), "Too many audio channels : 65 (64 at most, all tracks together)");
    EXPECT_EQ(t->audio_channels_error(), t->get_error_params_out());

    // A WAV mapped to no channel of the layout is not mixed.
    t->set_audio_mapping_ext_wav_audio_track_with_src_ch_with_mapping(3, 0, 0);
    t->refresh_cache_target_properties();
    EXPECT_FALSE(t->have_error_params()) << t->get_error_params_out().value_or("");
    // Mapping the WAV to a channel again brings the total back to 65, so the deletion that follows
    // starts from an error and really has to clear it.
    t->set_audio_mapping_ext_wav_audio_track_with_src_ch_with_mapping(3, 0, 1);
    t->refresh_cache_target_properties();
    ASSERT_TRUE(t->have_error_params());
    t->delete_main_audio_track(0);  // the stereo track: 63 left
    t->refresh_cache_target_properties();
    EXPECT_FALSE(t->have_error_params()) << t->get_error_params_out().value_or("");

    // Without sound in the outputs nothing is mixed.
    t->in_main_file->info->audio_tracks[0].enable = true;
    Setting s = *t->setting;
    s.aud_enable_audio = false;
    t->set_new_setting(s);
    EXPECT_FALSE(t->have_error_params()) << t->get_error_params_out().value_or("");
}

// A point of -1 means none is set, and the clip's frames are 0 to 2. A new point that contradicts
// the other one clears it: in 2 followed by out 1 leaves only the out point. Points past the last
// frame, such as 3 or 5, become -1, while a negative value like -7 is stored as given.
TEST_F(RqTaskTest, InAndOutPoints) {
    RqTaskRef t = make("clip.mov");
    ASSERT_EQ(t->in_main_file->get_duration_frames(), 3u);
    struct Step {
        bool in;  // set_in_point, else set_out_point
        int32_t value, in_after, out_after;
    };
    const std::vector<Step> steps[] = {
        {{true, 2, 2, -1}, {false, 1, -1, 1}},                          // the point set last wins
        {{false, 1, -1, 1}, {true, 2, 2, -1}},    {{true, 3, -1, -1}},  // past the end
        {{true, 1, 1, -1}, {false, 1, 1, 1}},                           // one-frame range
        {{false, 5, -1, -1}, {true, -7, -7, -1}},
    };
    for (const auto &sequence : steps) {
        // The sequences share one task, so both points are cleared before each one starts.
        t->set_in_point(-1);
        t->set_out_point(-1);
        for (const Step &s : sequence) {
            SCOPED_TRACE(testing::Message() << (s.in ? "in " : "out ") << s.value);
            if (s.in)
                t->set_in_point(s.value);
            else
                t->set_out_point(s.value);
            EXPECT_EQ(t->in_point, s.in_after);
            EXPECT_EQ(t->out_point, s.out_after);
        }
    }
    // No video: nothing is clamped.
    RqTaskRef w = RqTask::init_with_main_filepath_and_settings(file("c.wav"), settings_);
    // A WAV has no frame count to compare with, so even 50 on a very short sound is kept.
    w->set_in_point(50);
    EXPECT_EQ(w->in_point, 50);
}

TEST_F(RqTaskTest, LayoutGuessAndWavImport) {
    RqTaskRef t = make("hap.mov");
    // Pairs of a channel mask and the layout it must lead to. The second channel alone (0x2)
    // already asks for layout 1, just as 0x3 does, and an empty mask falls back to 0. Layout
    // numbers do not grow with the mask: 0x5 gives 3 but 0x31 gives 2.
    const std::pair<uint64_t, uint32_t> guesses[] = {{0x1, 0},  {0x3, 1}, {0x5, 3}, {0x31, 2},
                                                     {0xC3, 4}, {0x2, 1}, {0, 0}};
    t->load_ext_audio_file_from_xml_path(file("c.wav"));
    for (const auto &[mask, layout] : guesses) {
        t->arr_in_wav[0]->info->audio_tracks[0].channel_mapping[0] = mask;
        t->guess_audio_layout();
        EXPECT_EQ(t->audio_layout, layout) << mask;
    }

    // Files are put in channel order by their endings, so _l comes before _r although a_r sorts
    // first by name. Files without an ending follow, ordered by name without regard to case, as
    // a.wav and B.wav show in the next check.
    EXPECT_EQ(RqTask::reorganize_wavs_paths({"/x/a_r.wav", "/x/b_l.wav", "/x/c.wav"}),
              (std::vector<std::string>{"/x/b_l.wav", "/x/a_r.wav", "/x/c.wav"}));
    EXPECT_EQ(RqTask::reorganize_wavs_paths({"/x/d_lfe.wav", "/x/e_c.wav", "/x/B.wav", "/x/a.wav"}),
              (std::vector<std::string>{"/x/e_c.wav", "/x/d_lfe.wav", "/x/a.wav", "/x/B.wav"}));
    // Two files claim the left channel here, so the endings cannot give an order and the whole
    // list is sorted by name instead. The ending is also recognised in upper case.
    EXPECT_EQ(RqTask::reorganize_wavs_paths({"/x/z_l.wav", "/x/A_L.WAV", "/x/m.wav"}),
              (std::vector<std::string>{"/x/A_L.WAV", "/x/m.wav", "/x/z_l.wav"}));

    RqTaskRef h = make("hap.mov");  // no sound, layout Mono
    EXPECT_EQ(h->audio_layout, 0u);
    // One bad file does not stop the others: x.aiff is reported by its extension, and three WAVs
    // still load. Index 9 is past the end of the empty list, so they are added at its end.
    const std::vector<std::string> errors =
        h->try_import_ext_audio_file_at_index({file("a_r.wav"), file("x.aiff"), file("b_l.wav"), file("c.wav")}, 9);
    EXPECT_EQ(errors, std::vector<std::string>{"Fail to load : " + file("x.aiff") +
                                               " : Invalid extension : aiff (Supported extension .wav)"});
    EXPECT_EQ(h->get_arr_in_wavs(), (std::vector<std::string>{file("b_l.wav"), file("a_r.wav"), file("c.wav")}));
    EXPECT_EQ(h->audio_layout, 1u);  // stereo from the _l and _r masks
    // b_l.wav feeds the left channel only. c.wav names no channel, so it feeds both channels of
    // the stereo layout, mask 0x3.
    EXPECT_EQ(h->arr_in_wav[0]->info->audio_tracks[0].channel_mapping[0], 0x1u);
    EXPECT_EQ(h->arr_in_wav[2]->info->audio_tracks[0].channel_mapping[0], 0x3u);
    // Inserted at an index; a missing file reports its probe error.
    const std::vector<std::string> more =
        h->try_import_ext_audio_file_at_index({file("mono_l.wav"), file("no.wav")}, 1);
    ASSERT_EQ(more.size(), 1u);
    // Only the start of the message is compared, since the rest is the text from the probe. The
    // good file of the same call is still inserted, at index 1.
    EXPECT_EQ(more[0].rfind("Fail to load : " + file("no.wav") + " : ", 0), 0u);
    EXPECT_EQ(h->get_arr_in_wavs()[1], file("mono_l.wav"));
    h->delete_ext_wav_audio_track(4);  // past the end: nothing
    EXPECT_EQ(h->arr_in_wav.size(), 4u);
    h->delete_ext_wav_audio_track(1);
    EXPECT_EQ(h->arr_in_wav.size(), 3u);

    // An import never takes channels away.
    RqTaskRef five = make("hap.mov");
    // A _l and a _r file on their own would lead to stereo, layout 1. The larger layout chosen
    // beforehand has to stay.
    five->set_audio_layout(2);
    five->try_import_ext_audio_file_at_index({file("mono_l.wav"), file("mono_r.wav")}, 0);
    EXPECT_EQ(five->audio_layout, 2u);
}

TEST_F(RqTaskTest, MultiMonoWavNamesAndUserPaths) {
    RqTaskRef t = make("clip.mov");
    Setting s;
    s.aud_write_wav_file = true, s.aud_write_multi_mono_file = true;
    // The layout is set before the settings are handed over, because the number of WAV files
    // follows from it: six channels, six files, including those the stereo source does not feed.
    t->set_audio_layout(2);  // 5.1: the stereo source feeds its first two channels
    t->set_new_setting(s);
    const char *const suffixes[] = {"_L", "_R", "_C", "_Lfe", "_Ls", "_Rs"};
    const std::vector<std::string> wavs = t->get_arr_out_wav();
    ASSERT_EQ(wavs.size(), 6u);
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(wavs[i], file(std::string("clip_HAP") + suffixes[i] + ".wav"));

    // Positions: MOV first, then WAVs; a user path survives a recompute that keeps its index.
    EXPECT_FALSE(t->set_custom_out_path_at_index(std::string("/x/y.mov"), 7));
    // Position 0 is the MOV and 1 to 6 are the WAVs, which is why 7 is refused above. The typed
    // .mp4 is dropped, and the result below ends in .mov.
    EXPECT_TRUE(t->set_custom_out_path_at_index(file("mine/take.mp4"), 0));
    // Position 3 is the third WAV, index 2 in the WAV list. It keeps its own path, while the first
    // WAV takes the folder and name of the user's MOV.
    EXPECT_TRUE(t->set_custom_out_path_at_index(file("w.wav"), 3));
    t->refresh_cache_target_properties();
    EXPECT_EQ(t->get_arr_out_hap(), std::vector<std::string>{file("mine/take.mov")});
    EXPECT_EQ(t->get_arr_out_wav()[0], file("mine/take_L.wav"));  // WAVs follow the user's MOV path
    EXPECT_EQ(t->get_arr_out_wav()[2], file("w.wav"));
    // With a single WAV, position 3 no longer exists, so the user's w.wav is not used and the file
    // follows the MOV path again, without a channel ending.
    s.aud_write_multi_mono_file = false;
    t->set_new_setting(s);
    EXPECT_EQ(t->get_arr_out_wav(), std::vector<std::string>{file("mine/take.wav")});

    // Silent audio to be ignored: no WAV, no channel in the naming.
    s.aud_ignore_silent_track = true;
    // The silent result is stored before set_new_setting, which works out the outputs again and so
    // takes it into account.
    t->set_audio_analyse_results_and_dst_gain(true, 0.0);
    t->set_new_setting(s);
    EXPECT_TRUE(t->get_arr_out_wav().empty());
    EXPECT_EQ(t->arr_naming_data[0]->audio_channel, 0u);
    EXPECT_EQ(t->get_main_audio_out_info_ui(), std::vector<std::string>{"Silent audio track(s) ignored"});
}

TEST_F(RqTaskTest, UniqueRenderPathsAndFolders) {
    RqTaskRef t = make("clip.mov");
    Setting s;
    s.set_global_crop_mode(4);
    CropItemRef second = CropItem::init();
    second->crop_left = 8;
    // Multicrop mode already holds one item, so adding one gives two crops and two MOV files.
    std::vector<CropItemRef> items = s.get_array_crop_items();
    items.push_back(second);
    ASSERT_TRUE(s.set_multi_crop_items(items));
    // This mask has nothing that differs between the crops, so both outputs plan the same name;
    // the unique names below have to separate them.
    s.nam_video_hap->naming_mask = "[src_name]";
    s.nam_video_hap->folder_mode = 1, s.nam_video_hap->custom_folder = file("out");
    t->set_new_setting(s);
    ASSERT_EQ(t->arr_naming_data.size(), 2u);
    EXPECT_EQ(t->arr_naming_data[1]->index_out, 1u);
    EXPECT_EQ(t->str_crop_pvw, "Multicrop");
    EXPECT_EQ(t->get_arr_out_hap(), (std::vector<std::string>{file("out/clip.mov"), file("out/clip.mov")}));

    EXPECT_TRUE(t->create_target_folder());
    ASSERT_EQ(mkdir(file("out/clip_1.mov").c_str(), 0755), 0);  // a folder holds its name too
    // The first output keeps clip.mov. The second would collide with it, and clip_1.mov is held by
    // the folder made above, so it becomes clip_2.mov.
    EXPECT_EQ(t->get_arr_out_hap_unique(), (std::vector<std::string>{file("out/clip.mov"), file("out/clip_2.mov")}));
    // Asking for unique names stores nothing. Only apply_uniq_name makes them the paths shown, and
    // even then the preview names stay as planned.
    EXPECT_EQ(t->get_arr_out_hap_for_ui(), t->get_arr_out_hap());
    t->apply_uniq_name();
    EXPECT_EQ(t->get_arr_out_hap_for_ui(), (std::vector<std::string>{file("out/clip.mov"), file("out/clip_2.mov")}));
    EXPECT_EQ(t->get_arr_hap_out_pvw_name_ui(), (std::vector<std::string>{"clip.mov", "clip.mov"}));

    // A regular file in the folder's path: the folder cannot be made (root can't either).
    testutil::write_file(file("blocker"), "x", 1);
    s.nam_video_hap->custom_folder = file("blocker/sub");
    t->set_new_setting(s);
    EXPECT_FALSE(t->create_target_folder());
    EXPECT_EQ(t->error, "Fail to create target directory : " + file("blocker/sub") + " : Not a directory");
    // The message stays on the task after a failed call, so it is cleared by hand before the copy
    // checks.
    t->error.reset();

    // Copy and duplicate.
    t->set_state(6);
    t->add_log_line(std::string("done"));
    // A missing line is not stored, so the log holds "done" alone.
    t->add_log_line(std::nullopt);
    EXPECT_EQ(t->get_logs_lines().size(), 1u);
    t->apply_uniq_name();
    // Output 0 now has a render path and output 1 a user path; the copy and the duplicate below
    // treat the two differently.
    t->set_custom_out_path_at_index(file("user/take"), 1);
    // A copy keeps identity and progress: same uuid, state and render paths. Its setting is its
    // own, so the 3 chunks written to it leave the original at 8.
    RqTaskRef c = t->mutableCopyWithZone();
    EXPECT_EQ(c->uuid, t->uuid);
    EXPECT_EQ(c->state, 6u);
    EXPECT_TRUE(c->arr_out_path_hap[0]->have_render_path());
    c->setting->vid_chunks = 3;
    EXPECT_EQ(t->setting->vid_chunks, 8u);
    // A duplicate is a new job: another uuid, state 0, no logs and no render paths. What the user
    // chose, such as the path of output 1, is kept, and the original is not changed.
    RqTaskRef d = t->duplicate_task();
    EXPECT_NE(d->uuid, t->uuid);
    EXPECT_EQ(d->uuid.size(), 36u);
    EXPECT_EQ(d->state, 0u);
    EXPECT_FALSE(d->have_logs());
    EXPECT_FALSE(d->arr_out_path_hap[0]->have_render_path());
    EXPECT_EQ(d->arr_out_path_hap[1]->custom_filepath(), file("user/take"));
    EXPECT_EQ(t->state, 6u);
    EXPECT_TRUE(t->arr_out_path_hap[0]->have_render_path());

    ProgressTaskInfo p;
    // The result tells whether anything changed. Empty progress on a task without progress gives
    // false, 3 percent gives true, and the same 3 percent again gives false.
    EXPECT_FALSE(t->set_progress_info(p));
    p.percent = 3;
    EXPECT_TRUE(t->set_progress_info(p));
    EXPECT_FALSE(t->set_progress_info(p));
    // A reset also forgets the render paths, so unique names have to be worked out again for the
    // next render.
    t->reset_status();
    EXPECT_EQ(t->state, 0u);
    EXPECT_TRUE(t->progress_info.is_empty());
    EXPECT_FALSE(t->arr_out_path_hap[0]->have_render_path());
}

TEST_F(RqTaskTest, HapSourcesAndSmartRendering) {
    RqTaskRef t = make("hap.mov");
    EXPECT_EQ(t->str_smart_rendering_pvw, "Hap codec choice enable smart rendering");
    EXPECT_TRUE(t->is_smart_rendering_possible());
    EXPECT_EQ(t->get_hap_out_info_ui(), std::vector<std::string>{"64x32 px, HAP, 8 chunks"});  // no quality text
    Setting s;
    // The codec now differs from that of the source, so the blocks cannot be taken over as they
    // are and the picture has to be encoded again.
    s.vid_codec_hap = 2;  // HAP Q from HAP blocks
    t->set_new_setting(s);
    EXPECT_EQ(t->str_smart_rendering_pvw, "Hap codec choice disable smart rendering");
    EXPECT_FALSE(t->is_smart_rendering_possible());
    EXPECT_EQ(t->target_codec_hap, 2u);
    // With the option off the text is empty, so the user is not told about a choice that has no
    // effect.
    s.vid_enable_smart_render = false;
    t->set_new_setting(s);
    EXPECT_EQ(t->str_smart_rendering_pvw, "");

    // Automatic crop on a source with alpha: the analysed edges decide smart rendering.
    RqTaskRef a = make("hap_alpha.mov");
    Setting ac;
    ac.set_global_crop_mode(5);
    a->set_new_setting(ac);
    // The chosen codec follows the source here: a source with alpha leads to 1, and the size text
    // below names HAPA.
    EXPECT_EQ(a->target_codec_hap, 1u);
    EXPECT_TRUE(a->is_need_video_analyse());
    EXPECT_EQ(a->str_crop_pvw, "Autocrop");
    EXPECT_EQ(a->str_transform_info, "Transform not available in Autocrop mode");
    // Before the analysis the edges are unknown, so smart rendering still counts as possible; the
    // results below can take that back.
    EXPECT_TRUE(a->is_smart_rendering_possible());
    EXPECT_EQ(a->get_crop_info_ui(), std::vector<std::string>{"Autocrop : Left / Top / Right / Bottom"});
    // The arguments are top, left, right and bottom. Top 4 and left 6 leave 58x28 of the 64x32
    // picture. HAP stores blocks of 4x4 pixels and 6 is no multiple of 4, so the crop would cut
    // through blocks and the stored ones cannot be reused.
    a->set_auto_crop_analyse_results(4, 6, 0, 0);
    a->refresh_cache_target_properties();
    EXPECT_FALSE(a->is_smart_rendering_possible());
    EXPECT_EQ(a->arr_naming_data[0]->target_width, 58u);
    EXPECT_EQ(a->get_hap_out_info_ui()[0].rfind("58x28 px, HAPA", 0), 0u);
    // Left 8 and top 4 both fall on block edges, leaving 56x28, so smart rendering is possible
    // again.
    a->set_auto_crop_analyse_results(4, 8, 0, 0);
    a->refresh_cache_target_properties();
    EXPECT_TRUE(a->is_smart_rendering_possible());
    EXPECT_EQ(a->get_crop_info_ui(),
              std::vector<std::string>{"Autocrop :  Left : 8px, Top : 4px, Width : 56px, Height : 28px"});

    // A crop stored while an edge is off keeps that edge at 0; the item handed out is a copy.
    ac.vid_auto_crop_top = false;
    a->set_new_setting(ac);
    a->set_auto_crop_analyse_results(4, 8, 2, 6);
    CropItemRef item = a->get_auto_crop_item_after_analyse();
    EXPECT_EQ(item->crop_top, 0u);
    EXPECT_EQ(item->crop_left, 8u);
    EXPECT_EQ(item->crop_right_width, 2u);
    EXPECT_EQ(item->crop_bottom_height, 6u);
    item->crop_left = 99;
    EXPECT_EQ(a->analyse_auto_crop_value()->crop_left, 8u);

    // Without alpha no video pass, and the item is the zero crop.
    RqTaskRef q = make("hap_q.mov");
    // This source has no alpha, so there are no transparent edges to look for. Values stored
    // anyway are ignored: no crop is reported and the item is all zero.
    q->set_new_setting(ac);
    EXPECT_FALSE(q->is_need_video_analyse());
    q->set_auto_crop_analyse_results(4, 8, 2, 6);
    EXPECT_FALSE(q->have_crop_after_auto_crop_analyse());
    EXPECT_EQ(q->get_auto_crop_item_after_analyse()->crop_left, 0u);
}

TEST_F(RqTaskTest, GainAfterAnalysis) {
    RqTaskRef t = make("clip.mov");
    Setting s;
    // Used only in gain mode 1; the table checks that the other modes do not pick it up.
    s.aud_set_gain_val = 1.5f;
    // Mode 0 gives no gain, mode 1 the fixed value of the setting, and modes 2 and 3 the gain
    // stored by the analysis. Silent sound gets 0 in any case, and mode 3 without a stored result
    // shows the target loudness instead of a gain.
    struct Case {
        uint32_t mode;
        bool silent, stored, ignore_silent;
        double gain;
        const char *last_line;
    };
    const Case cases[] = {
        {0, false, true, false, 0.0, "Stereo ; 48Khz 16Bits LE"},
        {1, false, true, false, 1.5, "Audio gain : 1.50 Db"},
        {3, false, true, false, -3.5, "Normalization gain : -3.50 dB"},
        {2, false, true, false, 2.0, "Normalization gain : +2.00 dB"},
        {3, true, true, false, 0.0, "Normalization gain : 0.00 dB"},
        {3, false, false, false, 0.0, "Loudness Normalization : -23.00 LUFS (Max True Peak : -2.00 DbTP)"},
        {2, true, true, true, 0.0, "Silent audio track(s) ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.gain);
        s.aud_gain_mode = c.mode, s.aud_ignore_silent_track = c.ignore_silent;
        // Drops the previous case's analysis. Otherwise the case with nothing stored would still
        // see the result of the silent one before it.
        t->reset_status();
        // Where 0 is expected, 5 is stored instead, so the 0 can only come from the rule under
        // test and not from the stored number.
        if (c.stored) t->set_audio_analyse_results_and_dst_gain(c.silent, c.gain == 0.0 ? 5.0 : c.gain);
        t->set_new_setting(s);
        // Two things call for an analysis: a normalising mode, 2 or 3, or the wish to skip silent
        // tracks, whatever the mode.
        EXPECT_EQ(t->is_need_audio_analyse(), c.mode >= 2 || c.ignore_silent);
        EXPECT_EQ(t->get_audio_gain_after_analyse(), c.gain);
        EXPECT_EQ(t->get_main_audio_out_info_ui().back(), c.last_line);
    }
    Setting off;
    // The audio switch comes before the gain: the fixed 4 dB of mode 1 must not be applied, and no
    // analysis is asked for.
    off.aud_enable_audio = false, off.aud_gain_mode = 1, off.aud_set_gain_val = 4.0f;
    t->set_new_setting(off);
    EXPECT_FALSE(t->is_need_audio_analyse());
    EXPECT_EQ(t->get_audio_gain_after_analyse(), 0.0);
    EXPECT_EQ(t->get_main_audio_out_info_ui(), std::vector<std::string>{"No audio out"});
}

// Once the program has bound a main thread, a task a queue holds is set on that thread only;
// a task no queue has taken yet is set by the thread that makes it (the import builds its
// tasks on a worker). The bindings happen in child processes.
TEST_F(RqTaskTest, MainThreadRuleHoldsForQueuedTasksOnly) {
    using Setter = std::function<void(RqTask &)>;
    const std::string custom = file("custom.mov");
    // The calls the rule covers, kept in one table so that the same list is tried on a worker, on
    // the main thread and on a task no queue holds.
    const std::pair<const char *, Setter> setters[] = {
        {"state", [](RqTask &t) { t.set_state(RqTaskState_Cancel); }},
        {"in point", [](RqTask &t) { t.set_in_point(1); }},
        {"out point", [](RqTask &t) { t.set_out_point(2); }},
        {"output path", [custom](RqTask &t) { t.set_custom_out_path_at_index(custom, 0); }},
        {"outputs", [](RqTask &t) { t.refresh_cache_target_properties(); }},
    };
    // Waits for the thread to end, so its writes are finished before the caller reads the task and
    // the two threads never use it at the same time.
    auto on_worker = [](const std::function<void()> &fn) { std::thread(fn).join(); };

    // Made and set on a worker, then taken by the queue and set on the main thread.
    auto built_on_worker = [&] {
        // The binding lasts for the whole process, so this lambda may only run inside EXPECT_EXIT,
        // which runs it in a child.
        main_queue::bind_to_current_thread();
        RqTaskRef t;
        on_worker([&] {
            t = RqTask::init_with_main_filepath_and_settings(file("clip.mov"), settings_);
            for (const auto &s : setters) s.second(*t);
        });
        // Checked before the queue takes the task, to prove that the worker's calls had their
        // effect. The stored user path has lost its .mov ending.
        const bool set_there = t->state == RqTaskState_Cancel && t->in_point == 1 && t->out_point == 2 &&
                               !t->arr_out_path_hap.empty() && t->arr_out_path_hap[0]->custom_filepath() == file("custom");
        RenderQueueRef q = RenderQueue::init_with_glob_settings(settings_);
        q->insert_new_tasks_at_index({t}, 0);
        // The same calls are made again from the bound thread, now on a held task; one refusal
        // would end the child before its exit code 0.
        for (const auto &s : setters) s.second(*t);
        // The child reports through its exit code, because a failed EXPECT inside it would not be
        // counted by the parent.
        std::exit(set_there && t->is_held_by_queue() ? 0 : 1);
    };
    EXPECT_EXIT(built_on_worker(), testing::ExitedWithCode(0), "");

    // Every way a queue takes a task marks it; a copy of a held task is free again.
    RenderQueueRef live = RenderQueue::init_with_glob_settings(settings_);
    EXPECT_FALSE(make("clip.mov")->is_held_by_queue());
    live->insert_new_tasks_at_index({make("clip.mov")}, 0);
    // Filled from the XML text of the first queue, so its task is a new object that has to be
    // marked by the reading path itself.
    RenderQueueRef read = RenderQueue::init_with_glob_settings(settings_);
    read->load_from_xml_text(live->get_xml_str_content());
    History history = History::init();
    history.add_rq_history_level_for_name(*live, "Import files");
    // The entries are evaluated from top to bottom. The queue copy is dropped at once, but its
    // task lives on through this table, still marked. The last entry first duplicates row 0 and
    // then reads the duplicate from row 1, so the live queue grows to two tasks here.
    const std::pair<const char *, RqTaskRef> held[] = {
        {"inserted", live->arr_tasks.at(0)},
        {"read", read->arr_tasks.at(0)},
        {"history level", history.current_level()->arr_tasks.at(0)},
        {"queue copy", live->mutableCopyWithZone()->arr_tasks.at(0)},
        {"duplicate", (live->duplicate_tasks_at_index({0}), live->arr_tasks.at(1))},
    };
    // Copying must not carry the mark along, or a worker could not prepare a copy before a queue
    // takes it.
    EXPECT_FALSE(live->arr_tasks.at(0)->mutableCopyWithZone()->is_held_by_queue());
    auto refused_on_worker = [&](RqTask &t, const Setter &set) {
        // The binding is made inside the statement so that it happens in the child. The parent
        // stays unbound, which the last check of this test needs.
        EXPECT_DEATH(
            {
                main_queue::bind_to_current_thread();
                on_worker([&] { set(t); });
            },
            "Assertion failed");
    };
    for (const auto &h : held) {
        SCOPED_TRACE(h.first);
        ASSERT_TRUE(h.second);
        EXPECT_TRUE(h.second->is_held_by_queue());
        // Every call is refused on a worker for the inserted task, the state for the others.
        for (const auto &s : setters) {
            SCOPED_TRACE(s.first);
            refused_on_worker(*h.second, s.second);
            // Compares the task objects: only the inserted task goes through the whole table,
            // while the others stop after the first entry, the state, to save child processes.
            if (h.second != held[0].second) break;
        }
        // The main thread sets it.
        EXPECT_EXIT(
            {
                main_queue::bind_to_current_thread();
                for (const auto &s : setters) s.second(*h.second);
                std::exit(h.second->state == RqTaskState_Cancel ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    // Before a main thread is bound, any thread sets it.
    on_worker([&] { held[0].second->set_state(RqTaskState_Queue); });
    // The setters in the children changed only their own copy of the memory. This write was made
    // in the parent, by a worker, and succeeds because no binding in this test was made there.
    EXPECT_EQ(held[0].second->state, uint64_t(RqTaskState_Queue));
}

}  // namespace

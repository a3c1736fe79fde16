// The console jobs' argument parsers, in process: what they print and what the task,
// setting and snapshot record hold afterwards.
#include "engine/cmd_rendering.h"
#include "engine/cmd_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/program_entry.h"
#include "engine/timecode_text.h"
#include "model/settings/settings_list.h"
#include "testutil/testutil.h"

namespace {

using testutil::shell_quote;

// A short ProRes clip with stereo sound and a mono WAV, made once by the ffmpeg tool.
class CmdRenderingParse : public testing::Test {
protected:
    // Runs once for the whole suite, so the media is encoded once and every test here reads the
    // same two files. Tests may add files to the folder but must leave these as they are.
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // Three frames at 25 per second last 0.12 s, which matches the -t limit. The sine source
        // has one channel and "-ac 2" turns it into two.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 "
            "-frames:v 3 -t 0.12 -c:v prores -c:a pcm_s16le",
            dir_->file("src.mov"));
        testutil::ffmpeg_fixture("-f lavfi -i sine=duration=0.1:sample_rate=48000 -ac 1 -c:a pcm_s16le",
                                 dir_->file("voice_c.wav"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        // The pointer is cleared with the folder object, so nothing can reach a deleted one
        // between this and the next set-up.
        dir_ = nullptr;
    }
    // Gives a path inside the shared folder, whether or not a file is there. Tests use it for
    // names that must be absent too, such as "nothing.xml".
    static std::string file(const std::string &name) { return dir_->file(name); }

    // Parses "prog --cmd_line_render args..." and returns the status; out gets stdout.
    int parse(HapStandCmdRendering &job, const std::vector<std::string> &args, std::string *out) {
        // Index 0 stands for the program name and index 1 for the mode, so a test's own arguments
        // start at index 2. With no arguments the parser gets an argc of 2.
        std::vector<std::string> all = {"prog", "--cmd_line_render"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<const char *> argv;
        // The pointers lead into the strings of "all", so the vector has to be complete before
        // this loop and must not change until the parser has returned.
        for (const std::string &a : all) argv.push_back(a.c_str());
        testing::internal::CaptureStdout();
        const int status = job.parse_cmd_args_with_argv(int(argv.size()), argv.data());
        // Pushes out what the C library still buffers, so that all the parser printed is in the
        // capture when it is read back.
        fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return status;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the folder has to
    // last from one test to the next.
    static testutil::TempDir *dir_;
};

testutil::TempDir *CmdRenderingParse::dir_ = nullptr;

// An empty part is found in any text, so table rows use "" when they have no line to check.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(CmdRenderingParse, ArgumentErrorsAndTheirStatus) {
    // Status 1 stands for a mistake in the arguments themselves and status 2 for an input that
    // cannot be used. With a missing input the status stays 2, even when a stray option follows
    // it.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{}, 1, "ERROR : Not enough input arguments\n"},
        {{"-codec"}, 1, "ERROR : Not enough arguments. -codec expect value.\n"},
        {{"-i", "SRC", "-o"}, 1, "ERROR : Not enough arguments. -o expect value.\n"},
        {{"-codec", "hapq"}, 1, "ERROR : No valid input file set\n"},
        {{"-i", "missing.mov", "-codec", "hapq"}, 2, "ERROR : Invalid input file : "},
        // Nothing after an unusable input is read: the stray option is never reported.
        {{"-i", "missing.mov", "-bogus"}, 2, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // The rows hold the marker "SRC" for the shared clip. It is swapped in a copy, since the
        // table is const.
        for (std::string &a : args)
            if (a == "SRC") a = file("src.mov");
        HapStandCmdRendering job;
        std::string out;
        EXPECT_EQ(parse(job, args, &out), c.status) << out;
        // This passes on its own for the last row, whose line is empty. That row is really tested
        // by the status and by the absence of "-bogus" below.
        EXPECT_TRUE(contains(out, c.line)) << out;
        if (c.status == 2) {
            EXPECT_FALSE(contains(out, "-bogus")) << out;
            // A job that stops on its input must leave no task behind that a caller could run.
            EXPECT_EQ(job.task(), nullptr);
        }
    }
}

TEST_F(CmdRenderingParse, OptionValuesWarningsAndOrder) {
    // Interpretation options before "-i" are refused; unknown arguments and values are
    // reported and change nothing; the setting options apply in order.
    HapStandCmdRendering job;
    std::string out;
    // "-i_fps 25" comes before "-i" and is dropped with a warning, so the later 29.97 is the one
    // that counts. "-0" begins with a dash and is still read as the value of "-audio_gain". The
    // last pair is accepted without an error, though it is no rendering option.
    ASSERT_EQ(parse(job,
                    {"-i_fps",
                     "25",
                     "-i",
                     file("src.mov"),
                     "-i_fps",
                     "29.97",
                     "-i_alpha",
                     "straight",
                     "-i_video_range",
                     "full",
                     "-codec",
                     "hapq",
                     "-enc_quality",
                     "slow",
                     "-audio_freq",
                     "44100",
                     "-audio_quantif",
                     "24i",
                     "-audio_gain",
                     "-0",
                     "-write_tc",
                     "overwrite",
                     "-overwrite_tc",
                     "10:00:00;00",
                     "-disable_drop_frame_tc",
                     "-disable_crop_box_metadata",
                     "-disable_smart_rendering",
                     "-alpha_conversion",
                     "straight",
                     "-i",
                     file("src.mov"),
                     "-NSDocumentRevisionsDebugMode",
                     "YES"},
                    &out),
              0)
        << out;
    EXPECT_TRUE(contains(out, "WARNING : parameter '-i_fps' set before valid input file ('-i' input_path)\n"));
    EXPECT_TRUE(contains(out, "WARNING : Multiple '-i' arguments/ Only first one will be used\n"));
    // The value of the last pair must not come back as an unknown argument of its own.
    EXPECT_FALSE(contains(out, "YES"));

    // Fatal on purpose: the lines below go through this pointer.
    ASSERT_NE(job.task(), nullptr);
    const HapStandMediaSrcInterpret &interp = job.task()->in_main_file->media_interpret->obj;
    // 10 marks a custom rate, kept in custom_fps. The text "29.97" is none of the listed rates, as
    // the nearest is written "30000/1001", so it is stored as the number given.
    EXPECT_EQ(interp.interpret_fps, 10u);
    EXPECT_DOUBLE_EQ(interp.custom_fps, 29.97);
    EXPECT_EQ(interp.alpha_mode, 2u);
    EXPECT_EQ(interp.video_range, 2u);

    const Setting &s = *job.task()->setting;  // the task's copy
    EXPECT_EQ(s.vid_alpha_mode, 2u);
    EXPECT_EQ(s.vid_codec_hap, 2u);
    EXPECT_EQ(s.vid_hap_quality, 2u);
    EXPECT_EQ(s.aud_frequency, 0u);
    EXPECT_EQ(s.aud_quantif, 1u);
    // The mode is 1 even though the gain is zero, so the mode tells that a gain was given and the
    // value alone does not. The check on the value below accepts 0 and -0 alike, because they
    // compare equal.
    EXPECT_EQ(s.aud_gain_mode, 1u);
    EXPECT_EQ(s.aud_set_gain_val, 0.0f);
    EXPECT_EQ(s.metadata_tc_mode, 3u);
    EXPECT_EQ(s.metadata_start_tc_force, std::optional<std::string>("10:00:00;00"));
    // The time code text keeps its ';' as typed, yet the flag is off: "-disable_drop_frame_tc"
    // decides this and not the separator.
    EXPECT_FALSE(s.metadata_tc_force_drop_frame);
    EXPECT_FALSE(s.metadata_write_crop_box_metadata);
    EXPECT_FALSE(s.vid_enable_smart_render);
    EXPECT_EQ(s.vid_alpha_conversion, 2u);
    // The task holds the codec in a field of its own beside the setting, and the two have to
    // agree.
    EXPECT_EQ(job.task()->target_codec_hap, 2u);

    // Unknown arguments are each reported, and then stop the job: a misspelt option must not
    // run it on other values than the ones asked for.
    {
        HapStandCmdRendering j;
        // An unknown option does not take the next argument as its value: "stray" is judged by
        // itself, and both reports come from a single parse.
        EXPECT_EQ(parse(j, {"-i", file("src.mov"), "-bogus", "stray", "-codec", "hapq"}, &out), 1) << out;
        EXPECT_TRUE(contains(out, "ERROR : Unknown argument (the job stops) : '-bogus'\n")) << out;
        EXPECT_TRUE(contains(out, "ERROR : Unknown argument (the job stops) : 'stray'\n")) << out;
    }

    // Fixed rates are matched on their exact texts; a rate of 1 or less, or a text without
    // a number, is refused.
    const struct {
        const char *value;
        // The expected interpret_fps. "60" is a listed text and gives 9, "50" is not listed and
        // gives 10 for a custom rate, and a refused value leaves 0.
        uint32_t choice;
        bool refused;
    } rates[] = {{"24000/1001", 1, false}, {"60", 9, false}, {"50", 10, false},   {"0", 0, true},
                 {"fps", 0, true},         {"-25", 0, true}, {"0.5", 0, true},    {"1e9", 0, true}};
    for (const auto &r : rates) {
        HapStandCmdRendering j;
        EXPECT_EQ(parse(j, {"-i", file("src.mov"), "-i_fps", r.value}, &out), r.refused ? 1 : 0) << r.value;
        // The task can be read even for refused rates, because "-i" came first and had already
        // created it.
        EXPECT_EQ(j.task()->in_main_file->media_interpret->obj.interpret_fps, r.choice) << r.value;
        EXPECT_EQ(contains(out, "refused for parameter '-i_fps'"), r.refused) << r.value;
    }
}

// "-audio_gain" takes a number in dB; a value too large for a float, or a text that does
// not begin with a number, is refused.
TEST_F(CmdRenderingParse, AudioGainValues) {
    // A float ends near 3.4e38, so 1e30 fits and 1e39 does not. "inf" and "nan" are refused
    // although C number parsing would take them, and "6dB" shows the unit written right after the
    // number.
    const struct {
        const char *value;
        float gain;
        bool refused;
    } cases[] = {
        {"-3.5", -3.5f, false}, {"6dB", 6.0f, false},   {"1e30", 1e30f, false}, {"1e39", 0.0f, true},
        {"-1e39", 0.0f, true},  {".5", 0.5f, false},    {"abc", 0.0f, true},    {"inf", 0.0f, true},
        {"nan", 0.0f, true},    {"", 0.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        HapStandCmdRendering job;
        std::string out;
        ASSERT_EQ(parse(job, {"-i", file("src.mov"), "-audio_gain", c.value}, &out), c.refused ? 1 : 0) << out;
        EXPECT_EQ(contains(out, "refused for parameter '-audio_gain'"), c.refused) << out;
        // After a refusal only the status and the message are checked; the setting is left out of
        // the test.
        if (c.refused) continue;
        const Setting &s = *job.task()->setting;
        EXPECT_EQ(s.aud_gain_mode, 1u);
        // Compared exactly, so the parser has to arrive at the same float as the literal in the
        // table.
        EXPECT_EQ(s.aud_set_gain_val, c.gain);
    }
}

// A number argument of either job is read whole or refused: the leading digits of "1.5",
// "1,5" or "2997/100" are another value than the one given. Only the option's unit may
// follow a decimal number; integers take nothing after their digits.
TEST_F(CmdRenderingParse, NumberArgumentsAreReadWholeOrRefused) {
    // Marks a refused row within the "want" column. It works because no accepted row wants -1: a
    // new row that accepts a gain of -1 would be treated as a refusal and needs another marker.
    const double kRefused = -1.0;
    const struct {
        const char *option, *value;
        // A double holds every 32-bit unsigned value exactly, so one column can serve the integer
        // options and the decimal ones, up to 4294967294.
        double want;
    } cases[] = {
        {"-frame", "1.5", kRefused},
        {"-frame", "12px", kRefused},
        {"-frame", "1e3", kRefused},
        {"-frame", "0x10", kRefused},
        {"-frame", "--5", kRefused},
        {"-frame", "+-5", kRefused},
        {"-frame", "-1", kRefused},
        {"-frame", "4294967295", kRefused},
        {"-frame", "99999999999999999999", kRefused},
        {"-frame", "", kRefused},
        {"-frame", "4294967294", 4294967294.0},
        {"-frame", "+7", 7},
        {"-frame", " 12", 12},
        {"-frame", "-0", 0},
        {"-jpg_quality", "99.9", kRefused},
        {"-jpg_quality", "50%", kRefused},
        {"-jpg_quality", "100", 100},
        {"-width", "640.5", kRefused},
        {"-width", "1e3", kRefused},
        {"-width", "-640", kRefused},
        {"-width", "640", 640},
        {"-height", "480px", kRefused},
        {"-height", "65536", kRefused},
        {"-height", "65535", 65535},
        {"-audio_gain", "1,5", kRefused},
        {"-audio_gain", "3abc", kRefused},
        {"-audio_gain", "0x10", kRefused},
        {"-audio_gain", "6 dB x", kRefused},
        {"-audio_gain", "1e39", kRefused},
        {"-audio_gain", "6 db", 6},
        {"-audio_gain", "-2.5", -2.5},
        {"-i_fps", "29,97", kRefused},
        {"-i_fps", "2997/100", kRefused},
        {"-i_fps", "25abc", kRefused},
        {"-i_fps", "1e400", kRefused},
        {"-i_fps", "29.97fps", 29.97},
        {"-i_fps", "12.5", 12.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " '" + c.value + "'");
        const bool refused = c.want == kRefused;
        // The expected line stops at the opening of the accepted values, because that list differs
        // between options. The quotes around the value show that it is repeated whole, the empty
        // one included.
        const std::string line = std::string("ERROR : value '") + c.value + "' refused for parameter '" + c.option +
                                 "' (accepted values : ";
        const std::string option = c.option;
        // These two options belong to the rendering job. The other options in the table go to the
        // snapshot job further down.
        if (option == "-audio_gain" || option == "-i_fps") {
            HapStandCmdRendering job;
            std::string out;
            EXPECT_EQ(parse(job, {"-i", file("src.mov"), c.option, c.value}, &out), refused ? 1 : 0) << out;
            EXPECT_EQ(contains(out, line), refused) << out;
            // The checks above do not stop the test, so a missing task is skipped here instead of
            // being dereferenced.
            if (refused || !job.task()) continue;
            if (option == "-audio_gain") {
                // The field is a float, so the wanted value is narrowed the same way before the
                // exact comparison.
                EXPECT_EQ(job.task()->setting->aud_set_gain_val, float(c.want));
            } else {
                EXPECT_EQ(job.task()->in_main_file->media_interpret->obj.interpret_fps, 10u);
                EXPECT_DOUBLE_EQ(job.task()->in_main_file->media_interpret->obj.custom_fps, c.want);
            }
            continue;
        }
        // The snapshot reads no file while it parses.
        std::vector<std::string> all = {"prog", "--cmd_line_snapshot", "-i", file("src.mov"), "-o",
                                        file("never.png"), c.option, c.value};
        // The entries are writable pointers into the strings of "all", which therefore has to stay
        // unchanged during the parse.
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        HapStandCmdSnapshot job;
        // The capture steps are repeated here because the parse() helper only takes a rendering
        // job.
        testing::internal::CaptureStdout();
        const int status = job.parse_cmd_args_with_argv(int(argv.size()), argv.data());
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, refused ? 1 : 0) << out;
        EXPECT_EQ(contains(out, line), refused) << out;
        if (refused) continue;
        const HapStandSnapshotCmdLine &snap = *job.obj_process();
        // The last branch takes whatever is not named before it, so a new snapshot option in the
        // table needs a branch of its own or it would be compared with the box height.
        const uint32_t got = option == "-frame"         ? snap.frame
                             : option == "-jpg_quality" ? snap.jpg_quality
                             : option == "-width"       ? snap.box_width
                                                        : snap.box_height;
        EXPECT_EQ(double(got), c.want);
    }
}

TEST_F(CmdRenderingParse, PresetFilesReplaceTheSettingInOrder) {
    Setting preset;
    preset.setName(std::string("Slow Q"));
    preset.setVid_codec_hap(2);
    preset.setVid_alpha_mode(2);
    preset.setVid_hap_quality(2);
    // Only the folder is passed: the file is named after the preset, so "Slow Q" is found as "Slow
    // Q.xml" below.
    ASSERT_TRUE(preset.save_preset_file(dir_->path()));
    const std::string single = file("Slow Q.xml");

    SettingsList list;
    // The order matters. Codec 6 comes first, and the list file case expects 6, so of several
    // presets the first is used.
    for (uint32_t codec : {6u, 0u, 1u}) {
        SettingRef s = Setting::init();
        s->setName("list " + std::to_string(codec));
        s->setVid_alpha_mode(2);
        s->setVid_codec_hap(codec);
        list.arr_setting.push_back(s);
    }
    ASSERT_TRUE(list.write_preset_list_xml_to_url(file("presets_export.xml")));

    // In the first row the preset holds codec 2 and quality 2, but "hap" and "fast" were given on
    // the command line, so 0 and 0 are expected. In the third row the last codec, "hapr", gives 6,
    // while quality 2 still comes from the preset. The list's settings never set a quality, so the
    // fourth row sees the 1 of a new setting.
    const struct {
        std::vector<std::string> args;
        uint32_t codec, quality;
        std::string line;
        int status;
    } cases[] = {
        // A command-line value wins over the preset's, before or after it; of two, the last.
        {{"-codec", "hap", "-enc_quality", "fast", "-preset", single}, 0, 0, "", 0},
        {{"-preset", single, "-enc_quality", "normal"}, 2, 1, "", 0},
        {{"-codec", "hap", "-preset", single, "-codec", "hapr"}, 6, 2, "", 0},
        {{"-preset", file("presets_export.xml")}, 6, 1, "WARNING : Multiple preset in the preset file (", 0},
        {{"-codec", "hapq", "-preset", file("nothing.xml")},
         0,
         0,
         "ERROR : value '" + file("nothing.xml") +
             "' refused for parameter '-preset' (accepted values : an existing preset file, or preset list file)",
         1},
        {{"-preset", file("voice_c.wav")},
         0,
         0,
         "ERROR : value '" + file("voice_c.wav") +
             "' refused for parameter '-preset' (accepted values : a readable preset file, or preset list file)",
         1},
    };
    for (const auto &c : cases) {
        HapStandCmdRendering job;
        std::vector<std::string> args = {"-i", file("src.mov")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        ASSERT_EQ(parse(job, args, &out), c.status) << out;
        EXPECT_TRUE(contains(out, c.line)) << out;
        // A refused preset ends the row here, so the codec and quality written in such rows are
        // only fillers.
        if (c.status != 0) continue;
        EXPECT_EQ(job.task()->setting->vid_codec_hap, c.codec) << out;
        EXPECT_EQ(job.task()->setting->vid_hap_quality, c.quality) << out;
    }
}

// Relative "-i", "-i_wav", "-preset" and "-o" are taken from the current folder, and
// outputs named after the MOV (the WAV beside it) follow its "-o" path.
TEST_F(CmdRenderingParse, RelativePathsAndOutputsFollowingTheOutPath) {
    Setting preset;
    preset.setName(std::string("With wav"));
    // With this on, the task has a second output, the WAV, which the second "-o" can name.
    preset.setAud_write_wav_file(true);
    ASSERT_TRUE(preset.save_preset_file(dir_->path()));

    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // The current folder belongs to the whole process, so it has to be put back before another
    // test runs.
    ASSERT_EQ(chdir(dir_->path().c_str()), 0);
    HapStandCmdRendering job;
    std::string out;
    // The status is kept and not asserted at once: a fatal check here would leave the test while
    // the process is still in the temporary folder.
    const int status = parse(job,
                             {"-o", "out/clip.mov", "-i", "./src.mov", "-i_wav", "voice_c.wav", "-preset",
                              "With wav.xml", "-o", "", "-o", "out//audio.wav", "-o", "extra.mov"},
                             &out);
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(contains(out, "WARNING : Empty out path\n"));
    // Paths go to the outputs in order, counted from 0: "out/clip.mov" to the MOV and
    // "out//audio.wav" to the WAV. The empty path only gives a warning and uses up no place, so
    // "extra.mov" is number 2, which has no output to name.
    EXPECT_TRUE(
        contains(out, "WARNING : Fail to set custom outpath ('" + dir_->path() + "/extra.mov') for target file : 2\n"))
        << out;
    const RqTaskRef &task = job.task();
    // The leading "./" is gone and the folder is added, so the result equals the absolute path of
    // the shared clip.
    EXPECT_EQ(task->get_filepath_main_file(), std::optional<std::string>(file("src.mov")));
    EXPECT_EQ(task->get_arr_in_wavs(), std::vector<std::string>{file("voice_c.wav")});
    EXPECT_TRUE(task->setting->aud_write_wav_file);
    EXPECT_EQ(task->get_arr_out_hap(), std::vector<std::string>{file("out/clip.mov")});
    EXPECT_EQ(task->get_arr_out_wav(), std::vector<std::string>{file("out/audio.wav")});
    EXPECT_FALSE(task->have_error_params()) << task->get_error_params_out().value_or("");

    // Without a WAV path of its own, the WAV is named after the MOV's.
    HapStandCmdRendering job2;
    ASSERT_EQ(parse(job2, {"-i", file("src.mov"), "-preset", file("With wav.xml"), "-o", file("sub/clip.mov")}, &out),
              0);
    // Fatal because the next line reads the first element.
    ASSERT_EQ(job2.task()->get_arr_out_wav().size(), 1u);
    // A search from the end limited to position 0 is a test for a prefix. Only the start of the
    // name is fixed here, not what follows "clip".
    EXPECT_EQ(job2.task()->get_arr_out_wav()[0].rfind(file("sub/clip"), 0), 0u) << job2.task()->get_arr_out_wav()[0];
}

// The option table against the help and the refusal lines users see: every option is in
// the help's render section, with each value it accepts; every option with a list of values
// refuses an unknown one with the line below, and takes each listed value.
TEST_F(CmdRenderingParse, OptionTableMatchesTheHelpAndTheRefusals) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&buf, &size);
    ASSERT_NE(mem, nullptr);
    print_program_help(mem);
    // The buffer and its size are only sure to be up to date once the stream is flushed or closed,
    // so this comes before the copy. The memory then belongs to the test, which frees it.
    fclose(mem);
    const std::string help(buf, size);
    free(buf);
    const size_t render_at = help.find("--cmd_line_render");
    const size_t snapshot_at = help.find("--cmd_line_snapshot");
    // If the render section is missing, its position is npos, the largest value, and the
    // comparison fails.
    ASSERT_LT(render_at, snapshot_at);
    const std::string render_help = help.substr(render_at, snapshot_at - render_at);

    // Holds an entry for each option with a fixed list of values. Adding such an option, or
    // changing a value's text, means changing this map too.
    const std::map<std::string, std::string> refusals = {
        {"-i_fps",
         "'24000/1001', '24', '25', '30000/1001', '30', '48', '60000/1001', '60' or a frame rate above 1 and up to "
         "429496, such as '29.97'"},
        {"-i_alpha", "'same_as_src', 'premult_black', 'straight', 'ignore'"},
        {"-i_video_range", "'same_as_src', 'legal', 'full'"},
        {"-codec",
         "'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', 'hap_alpha_only_from_alpha', 'hapr'"},
        {"-enc_quality", "'fast', 'normal', 'slow'"},
        {"-alpha_conversion", "'same_as_src', 'premult_black', 'straight'"},
        {"-audio_freq", "'48000', '44100'"},
        {"-audio_quantif", "'16i', '24i', '32i'"},
        {"-write_tc", "'never', 'auto', 'always', 'overwrite'"},
    };
    size_t with_choices = 0;
    for (const CmdRenderOption &o : cmd_render_options()) {
        SCOPED_TRACE(o.name);
        // The tab before and the space after the name keep "-i" from matching "-i_fps" or
        // "-i_alpha".
        const size_t at = render_help.find(std::string("\t") + o.name + " ");
        ASSERT_NE(at, std::string::npos);
        // An entry runs up to the next line that starts with a tab and a dash, or to the end of
        // the section for the last option.
        const size_t next = render_help.find("\n\t-", at);
        const std::string entry = render_help.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Each value is looked up with its quotes, so 'hap' is not found inside 'hapa'.
        for (const CmdRenderChoice &c : o.choices)
            EXPECT_TRUE(contains(entry, std::string("'") + c.text + "'")) << c.text << " in " << entry;
        if (o.choices.empty()) continue;
        ++with_choices;
        // Fatal so that an option without an entry is reported here and does not make at() throw
        // below.
        ASSERT_EQ(refusals.count(o.name), 1u);
        EXPECT_EQ(cmd_render_accepted_values(o), refusals.at(o.name));
        HapStandCmdRendering job;
        std::string out;
        EXPECT_EQ(parse(job, {"-i", file("src.mov"), o.name, "bogus"}, &out), 1);
        EXPECT_TRUE(contains(out, std::string("ERROR : value 'bogus' refused for parameter '") + o.name +
                                      "' (accepted values : " + refusals.at(o.name) + ")\n"))
            << out;
        for (const CmdRenderChoice &c : o.choices) {
            // Each value gets a new job, so that nothing from the value before it can carry over.
            HapStandCmdRendering accepted;
            EXPECT_EQ(parse(accepted, {"-i", file("src.mov"), o.name, c.text}, &out), 0) << c.text << out;
        }
    }
    // The loop finds options that lack an entry; the equal counts also reveal entries left over
    // for options that are gone.
    EXPECT_EQ(with_choices, refusals.size());
}

TEST(CmdAbsolutePath, FromTheCurrentFolder) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string here = cwd;
    // The result is worked out on the text: "." pieces and doubled slashes go, while ".." stays,
    // so "./x/../b.mov" keeps "x/..". A slash at the end is kept and an empty path stays empty.
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"/a/b.mov", "/a/b.mov"},
        {"/a//./b.mov", "/a/b.mov"},
        {"b.mov", here + "/b.mov"},
        {"./x/../b.mov", here + "/x/../b.mov"},
        {"out/", here + "/out/"},
    };
    for (const auto &c : cases) EXPECT_EQ(cmd_absolute_path(c.in), c.out) << c.in;
}

TEST(TimecodeText, PiecesCarriesAndRefusals) {
    // Pieces are counted from the right, so "12" is frames and "75:10" is 75 s and 10 frames, with
    // the seconds carried to 1 min 15 s. A ';' or ',' sets the drop flag. Each number has to fit
    // in 32 bits: 4294967295 passes and 4294967296 does not.
    const struct {
        const char *text;
        bool ok;
        uint32_t h, m, s, f;
        bool drop;
    } cases[] = {
        {"01:02:03:04", true, 1, 2, 3, 4, false},
        {"75:10", true, 0, 1, 15, 10, false},
        {"1;00;00;00", true, 1, 0, 0, 0, true},
        {"10:00:00,00", true, 10, 0, 0, 0, true},
        {"12", true, 0, 0, 0, 12, false},
        {"::", true, 0, 0, 0, 0, false},
        {"x:99:1:2:3", true, 99, 1, 2, 3, false},   // only the last four pieces count
        {"0:59:3600:0", true, 1, 59, 0, 0, false},  // 3600 s carry 60 min, which carry 1 h
        {"4294967295:0:0:0", true, 4294967295u, 0, 0, 0, false},
        {"", false, 0, 0, 0, 0, false},
        {"10:0a:00:00", false, 0, 0, 0, 0, false},
        {"-1:00:00:00", false, 0, 0, 0, 0, false},
        {"4294967296", false, 0, 0, 0, 0, false},
        {" 1:00:00:00", false, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        TimecodeTextValue v;
        // A value that no accepted row expects. It has to survive a refusal, which shows that a
        // failed parse does not write the hours, and it has to be replaced on success.
        v.hours = 77;
        EXPECT_EQ(parse_timecode_text(c.text, &v), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(v.hours, 77u) << c.text;
            continue;
        }
        EXPECT_EQ(v.hours, c.h) << c.text;
        EXPECT_EQ(v.minutes, c.m) << c.text;
        EXPECT_EQ(v.seconds, c.s) << c.text;
        EXPECT_EQ(v.frames, c.f) << c.text;
        EXPECT_EQ(v.has_drop_separator, c.drop) << c.text;
    }
}

}  // namespace

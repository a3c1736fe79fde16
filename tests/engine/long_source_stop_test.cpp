// Sources whose frames last long, made by the ffmpeg tool with their sample durations
// patched here: a stop, by signal to the built executable or by the task's request as the
// window's Stop and Remove make it, ends the render within a second or two in the sound
// stage too, the file kept with its frames and the sound made so far; a length no MOV
// file holds is refused before anything is written.
//
// Their sound is at 44.1 kHz, resampled to the output's 48 kHz, the slowest way through
// the sound stage (about 15 s of sound a second here): each hour of frames takes minutes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/hap_process_task.h"
#include "model/settings/setting.h"
#include "platform/core/file_create.h"
#include "platform/core/main_queue.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sets the duration of every video sample of a MOV written by the ffmpeg tool with a time
// scale of 1 (one stts entry), so that each frame lasts `seconds`.
void set_frame_seconds(const std::string &path, uint32_t seconds) {
    std::vector<uint8_t> b = testutil::read_file(path);
    // The video track comes first: its sample table's stts is the first in the file.
    const uint8_t tag[4] = {'s', 't', 't', 's'};
    const auto at = std::search(b.begin(), b.end(), tag, tag + 4);
    ASSERT_NE(at, b.end());
    const size_t p = size_t(at - b.begin());
    ASSERT_EQ(b[p + 11], 1) << "one stts entry";
    for (int i = 0; i < 4; ++i) b[p + 16 + i] = uint8_t(seconds >> (24 - 8 * i));
    testutil::write_file(path, b);
}

class LongSourceStop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // Four small frames of 1.5 hours (6 h), and a short sound: the video stage is over
        // at once and the sound stage would take about 25 minutes.
        const std::string sound = " -f lavfi -i sine=sample_rate=44100:duration=0.05 -c:a pcm_s16le -ac 2 ";
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=32x16:rate=1" + sound + "-frames:v 4 -c:v mjpeg -video_track_timescale 1",
            file("hours.mov"));
        set_frame_seconds(file("hours.mov"), 5400);
        // 24 large frames of 10 minutes (4 h), slow to encode in HAP Q: a stop comes in the
        // video stage, and the sound of one frame written takes most of a minute.
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=1920x1080:rate=1" + sound +
                                     "-frames:v 24 -c:v mjpeg -q:v 10 -video_track_timescale 1",
                                 file("large.mov"));
        set_frame_seconds(file("large.mov"), 600);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    static std::vector<std::string> lines_of(const std::string &text) { return testutil::lines_of(text); }

    // A stream's entry, as ffprobe prints it ("" when the file has no such stream).
    static std::string probe(const std::string &path, const std::string &stream, const std::string &entry) {
        const testutil::CommandResult r = testutil::run_command(
            shell_quote(testutil::require_tool("ffprobe")) + " -v error -count_packets -select_streams " + stream +
            " -show_entries stream=" + entry + " -of csv=p=0 " + shell_quote(path));
        std::string v = r.output;
        while (!v.empty() && (v.back() == '\n' || v.back() == ',')) v.pop_back();
        return v;
    }

    // What a stopped file holds, from the last line: frames written and seconds of sound.
    struct StopLine {
        int frames = -1, total = -1;
        double sound = -1, sound_total = -1;
    };
    static StopLine stop_line(const std::string &line) {
        StopLine s;
        int end = 0;
        if (sscanf(line.c_str(),
                   "ERROR : Processing stopped : %d of %d frames written, and %lf s of their %lf s of sound%n",
                   &s.frames, &s.total, &s.sound, &s.sound_total, &end) != 4 ||
            size_t(end) != line.size())
            return StopLine{};
        return s;
    }

    // The kept file: under its name, its frames, and the sound the line reports.
    static void expect_kept(const std::string &out, const StopLine &s) {
        struct stat st;
        EXPECT_NE(lstat(file_part_path(out).c_str(), &st), 0) << "the temporary file is left";
        EXPECT_EQ(probe(out, "v:0", "nb_read_packets"), std::to_string(s.frames));
        const std::string sound = probe(out, "a:0", "duration");
        if (s.sound < 0.1) {
            EXPECT_TRUE(sound.empty() || atof(sound.c_str()) < 0.1) << sound;
        } else {
            EXPECT_NEAR(atof(sound.c_str()), s.sound, 0.1);
        }
    }

    static testutil::TempDir *dir_;
};

testutil::TempDir *LongSourceStop::dir_ = nullptr;

// SIGINT or SIGTERM in the sound stage ends the render at once: the file keeps its four
// frames and the sound made before the stop, never filled out with hours of silence, and
// the last line says so; a render of the sound alone (to WAV) the same.
TEST_F(LongSourceStop, SignalInTheSoundStage) {
    const std::string wav_only = file("wav_only.xml");
    const std::string preset = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<setting>\n"
                               "\t<params k=\"vid_enable_video\" v=\"NO\" />\n"
                               "\t<params k=\"aud_embed_in_hap\" v=\"NO\" />\n"
                               "\t<params k=\"aud_write_wav_file\" v=\"YES\" />\n</setting>\n";
    testutil::write_file(wav_only, preset.data(), preset.size());
    // A second of samples a frame: the same file in a quarter less time.
    testutil::run_ffmpeg("-f lavfi -i anullsrc=r=44100:cl=stereo:n=44100 -t 3600 -c:a flac " +
                         shell_quote(file("hour.flac")));
    const struct {
        const char *source;
        int sig;
        bool sound_only;
    } cases[] = {{"hours.mov", SIGINT, false}, {"hours.mov", SIGTERM, false}, {"hour.flac", SIGINT, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + strsignal(c.sig));
        const std::string out =
            file("sound_stage_" + std::to_string(c.sig) + "/" + (c.sound_only ? "out.wav" : "out.mov"));
        std::vector<std::string> args = {"--cmd_line_render", "-i", file(c.source), "-o", out};
        if (c.sound_only) args.insert(args.end(), {"-preset", wav_only});
        testutil::SpawnedProgram p(ZELQA_EXE, args);
        ASSERT_TRUE(p.wait_for_output("INFO : Start step : AudioProcessing\nPROGRESS : 0 %\n", 60.0)) << p.out();
        p.send_signal(c.sig);
        const Clock::time_point sent = Clock::now();
        ASSERT_TRUE(p.wait_for_exit(30.0)) << p.out();
        const double took = seconds_since(sent);
        const testutil::ProgramResult r = p.finish();
        EXPECT_LT(took, 20.0) << r.out;  // the whole sound would take minutes, even on a loaded machine
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("INFO : Received stop signal\n"), std::string::npos) << r.out;
        const std::string last = lines_of(r.out).back();
        if (c.sound_only) {
            double sound = -1;
            int end = 0;
            ASSERT_EQ(
                sscanf(last.c_str(), "ERROR : Processing stopped : %lf s of 3600.0 s of sound written%n", &sound, &end),
                1)
                << r.out;
            EXPECT_EQ(size_t(end), last.size()) << r.out;
            EXPECT_LT(sound, 600.0);
            EXPECT_NEAR(atof(probe(out, "a:0", "duration").c_str()), sound, 0.1);
            continue;
        }
        const StopLine s = stop_line(last);
        ASSERT_EQ(s.frames, 4) << r.out;
        EXPECT_EQ(s.total, 4);
        EXPECT_EQ(s.sound_total, 21600.0);
        EXPECT_LT(s.sound, 600.0);
        expect_kept(out, s);
    }
}

// A stop in the video stage: the frames written get their sound only for about a second,
// then it is cut, where it waited for the sound of every frame (tens of seconds); a second
// signal cuts it at once. Either way the file is closed, named and readable.
TEST_F(LongSourceStop, SignalInTheVideoStageWithLongFrames) {
    for (int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        const std::string out = file("video_stage_" + std::to_string(signals) + "/out.mov");
        testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", file("large.mov"), "-o", out, "-codec",
                                               "hapq", "-enc_quality", "slow"});
        ASSERT_TRUE(p.wait_for_output("INFO : Start step : VideoProcessing", 60.0)) << p.out();
        ASSERT_TRUE(p.wait_for_output(" %\nPROGRESS : ", 60.0)) << p.out();  // frames are written
        p.send_signal(SIGINT);
        const Clock::time_point sent = Clock::now();
        if (signals == 2) {
            ASSERT_TRUE(p.wait_for_output("INFO : Received stop signal\n", 10.0)) << p.out();
            p.send_signal(SIGINT);
        }
        ASSERT_TRUE(p.wait_for_exit(120.0)) << p.out();
        const double took = seconds_since(sent);
        const testutil::ProgramResult r = p.finish();
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_EQ(r.out.find("PROGRESS : 100 %"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("INFO : Received second stop signal : the stop ends at once\n") != std::string::npos,
                  signals == 2)
            << r.out;
        const StopLine s = stop_line(lines_of(r.out).back());
        ASSERT_GT(s.frames, 0) << r.out;
        ASSERT_LT(s.frames, 24) << r.out;
        EXPECT_EQ(s.sound_total, s.frames * 600.0);
        EXPECT_LT(s.sound, 120.0);
        // The frames in flight are finished first, then at most a second of sound.
        EXPECT_LT(took, 10.0) << r.out;
        expect_kept(out, s);
    }
}

// The window's Stop and Remove (a cancel request) and its quit (stop_process, waiting for
// the end) in the sound stage end the task in a second or two, cancelled, its file kept
// with the sound made so far; its log ends with the line the console prints last, and its
// end progress is the share of the sound written (at least 1 %), not the 100 % of its frames.
TEST_F(LongSourceStop, TaskStopRequestInTheSoundStage) {
    main_queue::bind_to_current_thread();
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "Stop");
        const std::string out = file(std::string("task_") + (quit ? "quit" : "stop") + "/out.mov");
        Setting setting;
        setting.set_default_preset_cmd_rendering();
        RqTaskRef rq = RqTask::init_with_main_filepath_and_settings(file("hours.mov"), GlobalSettings::init());
        ASSERT_FALSE(rq->error) << rq->error.value_or("");
        rq->set_new_setting(setting);
        rq->set_custom_out_path_at_index(out, 0);
        rq->refresh_cache_target_properties();
        auto t = HAPProcessTask::init_with_rq_task(rq);
        ASSERT_FALSE(t->error()) << t->error().value_or("");
        t->start_process();
        // Some of the sound is made.
        ASSERT_TRUE(main_queue::run_until(
            [&] { return t->step() == ProcessTaskStep_AudioProcessing && t->percent_f() > 0.001f; }, 120.0));
        const Clock::time_point asked = Clock::now();
        if (quit) {
            t->stop_process();
        } else {
            t->ask_cancel_state();
            ASSERT_TRUE(main_queue::run_until([&] { return !t->is_bg_process_running(); }, 120.0));
            t->wait_end();
        }
        EXPECT_LT(seconds_since(asked), 20.0);  // the whole sound would take minutes
        EXPECT_EQ(t->current_state(), uint64_t(RqTaskState_Cancel));
        const std::vector<std::string> log = t->get_log_line_from(0);
        ASSERT_FALSE(log.empty());
        const StopLine s = stop_line(log.back());
        ASSERT_EQ(s.frames, 4) << log.back();
        EXPECT_EQ(s.total, 4);
        EXPECT_EQ(s.sound_total, 21600.0);
        EXPECT_GT(s.sound, 0.0);
        EXPECT_LT(s.sound, 1000.0);  // not the 21600 s of the frames, in silence
        expect_kept(out, s);
        // Never 0 % for a file holding every frame.
        EXPECT_EQ(t->get_end_ui_info().percent, std::max(1u, uint32_t(s.sound * 100.0 / s.sound_total))) << log.back();
    }
}

// A source whose four frames last 2^31 s each is refused before anything is written: its
// length is more than a MOV file's durations hold at its rate (the render wrote silence
// until the disk was full), named with the file's own figures, also when FFmpeg reads its
// H.264 video (FFmpeg's fractions hold no rate of 1/2^31: it counted 3 frames at
// 1/2147483647 fps). Frames of 6.3 h fit, but not their 25.2 h of sound at 48 kHz; without
// sound the same file renders.
TEST_F(LongSourceStop, LengthNoMovHoldsIsRefused) {
    const std::string huge_reason =
        "Output too long for a MOV file : 4 frames at 1/2147483648 fps last 8589934592 s, more than its 32-bit "
        "durations hold at that rate";
    const struct {
        const char *name;
        uint32_t frame_seconds;
        std::vector<std::string> args;
        int status;
        std::string reason;  // of the refusal
        const char *codec = "mjpeg";
    } cases[] = {
        {"huge.mov", 1u << 31, {}, 2, huge_reason},
        {"huge_h264.mov", 1u << 31, {}, 2, huge_reason, "libx264"},
        {"day.mov", 22680, {}, 2,
         "Output too long for a MOV file : its 90720 s of sound take 4354560000 samples at 48000 Hz, more than the "
         "4294967295 (89478 s) a sound track holds"},
        {"day.mov", 22680, {"-disable_audio"}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.args.empty() ? "" : " " + c.args[0]));
        const std::string src = file(c.name);
        testutil::run_ffmpeg(std::string("-f lavfi -i testsrc2=size=32x16:rate=1 -f lavfi -i "
                                         "sine=sample_rate=48000:duration=0.05 -frames:v 4 -c:v ") +
                             c.codec + " -c:a pcm_s16le -video_track_timescale 1 " + shell_quote(src));
        set_frame_seconds(src, c.frame_seconds);
        const std::string folder = file(std::string("refused_") + c.name + std::to_string(c.status));
        std::vector<std::string> args = {"--cmd_line_render", "-i", src, "-o", folder + "/out.mov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(probe(folder + "/out.mov", "v:0", "nb_read_packets"), "4");
            continue;
        }
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : " + c.reason + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("INFO : Output file"), std::string::npos) << r.out;
        std::error_code ec;
        EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder, ec)) << r.out;
        EXPECT_LT(r.cpu_seconds, 5.0);
    }
}

}  // namespace

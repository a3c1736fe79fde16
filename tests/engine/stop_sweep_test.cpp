// A stop swept over a render's whole time: at points spread from the first place a stop can
// land (stop_points.h: FFmpeg asking whether to give up a read, the run asking for requests
// between its frames and its sound) to the last, the console job stopped as by SIGINT
// (ZELQA_TEST_STOP_AT), with a second one cutting the rest of the stop every other time,
// and the task stopped as the window's Stop and Remove make it. Every outcome is a stop
// that keeps the frames written with the sound of each (the very sound the whole render
// has there), its last line saying so, or a render finished whole: never a failure, never
// silence in place of sound, nothing left when nothing was written. The stops land by the
// program's own steps, not by the clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/hap_process_task.h"
#include "model/settings/global_settings.h"
#include "model/settings/setting.h"
#include "platform/core/file_create.h"
#include "platform/core/main_queue.h"
#include "platform/core/stop_points.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

constexpr int kSamplesPerFrame = 1920;  // at the outputs' 48 kHz, at 25 fps

// Frames of noise kept whole (near 20 KB each): FFmpeg reads such a file in the video stage
// too, where a stop may land in a read. A second of each source at 25 fps, with a tone.
#define NOISE "-f lavfi -i testsrc2=size=160x90:rate=25,noise=alls=30:allf=t "
#define TONE "-f lavfi -i sine=frequency=440:sample_rate="
#define H264 "-c:v libx264 -qp 0 -pix_fmt yuv420p "
#define PICTURES "-f lavfi -i testsrc2=size=64x36:rate=25 "

struct Source {
    const char *name;    // the file, or the first image of a sequence
    const char *recipe;  // of the ffmpeg tool; a sequence's images are img_NNN.png
    const char *wav;     // a WAV beside it (a second of the tone), or none
    int frames;          // in the whole render
};

const Source kSources[] = {
    {"aac.mp4", NOISE TONE "48000 -t 1 -ac 2 " H264 "-c:a aac", nullptr, 25},
    {"opus.mkv", NOISE TONE "48000 -t 1 " H264 "-c:a libopus", nullptr, 25},
    // Its header counts a frame more than it stores: the render writes 26.
    {"mp3.avi", NOISE TONE "44100 -t 1 -c:v mpeg4 -q:v 1 -c:a libmp3lame", nullptr, 26},
    {"hap.mov", PICTURES "-t 1 -c:v hap", "beside.wav", 25},
    {"img_000.png", PICTURES "-frames:v 25 -start_number 0", nullptr, 25},
};

void PrintTo(const Source &s, std::ostream *os) { *os << s.name; }

using testutil::lines_of;

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What a stop's last line says the output holds: its frames and, when the stop cut the
// sound short, the seconds of sound ("ERROR : Processing stopped : 3 of 25 frames written,
// and 0.0 s of their 0.1 s of sound"); none for the console's line of a stop before it knows
// the frames (`bare`; the task's log always counts them). Frames -1 for any other line.
struct StopLine {
    int frames = -1;
    double sound = -1;  // the sound's seconds, -1 when not cut
};

StopLine stop_line(const std::string &line, int total_frames, bool bare = true) {
    StopLine l;
    if (bare && line == "ERROR : Processing stopped") {
        l.frames = 0;
        return l;
    }
    int frames = -1, total = -1, end = 0;
    const char *head = "ERROR : Processing stopped : %d of %d frames written%n";
    if (sscanf(line.c_str(), head, &frames, &total, &end) != 2 || total != total_frames) return l;
    double sound = -1, sound_total = -1;
    int cut_end = 0;
    if (size_t(end) != line.size() &&
        (sscanf(line.c_str() + end, ", and %lf s of their %lf s of sound%n", &sound, &sound_total, &cut_end) != 2 ||
         size_t(end + cut_end) != line.size()))
        return l;
    l.frames = frames;
    l.sound = sound;
    return l;
}

// An output as the ffmpeg tool reads it: its video packets, and with `sound` its sound
// decoded (16-bit, its channels mixed). False when it cannot be read (a missing sound track
// among the causes).
bool read_output(const std::string &out, bool sound, int *frames, std::string *pcm) {
    const std::string pcm_path = out + ".pcm";
    const testutil::CommandResult r = testutil::run_command(
        shell_quote(testutil::require_tool("ffmpeg")) + " -v error -nostdin -i " + shell_quote(out) +
        (sound ? " -map 0:a:0 -ac 1 -f s16le -y " + shell_quote(pcm_path) : std::string()) +
        " -map 0:v:0 -c copy -f framemd5 -");
    *frames = 0;
    for (const std::string &line : lines_of(r.output))
        if (!line.empty() && line[0] != '#') ++*frames;
    const std::vector<uint8_t> bytes = sound && exists(pcm_path) ? testutil::read_file(pcm_path) : std::vector<uint8_t>();
    pcm->assign(bytes.begin(), bytes.end());
    return r.status == 0;
}

// What an outcome left: the frames written (all, or those the stop's line says) under the
// output's name, each with its sound, the very sound the whole render has there, unless
// the line says the sound was cut; nothing at all when none was written.
void expect_output(const std::string &out, const StopLine &l, const std::string &whole_sound, bool sound) {
    EXPECT_FALSE(exists(file_part_path(out))) << "a temporary file is left";
    if (l.frames == 0) {
        EXPECT_FALSE(exists(out)) << "a file without frames is kept";
        return;
    }
    // A sound cut before its first tenth of a second may have left no track.
    sound = sound && l.sound != 0.0;
    int frames = 0;
    std::string pcm;
    ASSERT_TRUE(read_output(out, sound, &frames, &pcm)) << "unreadable: " << out;
    EXPECT_EQ(frames, l.frames);
    if (!sound) return;
    // The line's seconds are rounded down to tenths.
    const int64_t samples = int64_t(pcm.size() / 2);
    if (l.sound < 0) {
        EXPECT_LE(std::llabs(samples - int64_t(l.frames) * kSamplesPerFrame), kSamplesPerFrame) << samples;
    } else {
        EXPECT_LE(std::llabs(samples - int64_t(l.sound * 48000) - 2400), 2400) << samples;
    }
    ASSERT_LE(pcm.size(), whole_sound.size());
    EXPECT_TRUE(whole_sound.compare(0, pcm.size(), pcm) == 0) << "not the sound of the frames kept";
}

class StopSweep : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        main_queue::bind_to_current_thread();
        const Source &s = GetParam();
        if (std::string(s.name) == "img_000.png") {
            testutil::ffmpeg_fixture(s.recipe, dir_.file("img_%03d.png"));
        } else {
            testutil::ffmpeg_fixture(s.recipe, dir_.file(s.name));
        }
        if (s.wav) testutil::ffmpeg_fixture(TONE "48000:duration=1 -ac 2 -c:a pcm_s16le", dir_.file(s.wav));
    }

    // The whole render's output: every frame, with the tone of the source heard in its
    // sound, which it gives.
    std::string expect_whole(const std::string &out) const {
        EXPECT_FALSE(exists(file_part_path(out))) << "a temporary file is left";
        int frames = 0;
        std::string pcm;
        EXPECT_TRUE(read_output(out, has_sound(), &frames, &pcm)) << "unreadable: " << out;
        EXPECT_EQ(frames, GetParam().frames);
        if (!has_sound()) return pcm;
        EXPECT_LE(std::llabs(int64_t(pcm.size() / 2) - int64_t(frames) * kSamplesPerFrame), kSamplesPerFrame);
        int peak = 0;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            int16_t v;
            memcpy(&v, pcm.data() + i, 2);
            peak = std::max(peak, std::abs(int(v)));
        }
        EXPECT_GT(peak, 2000);
        return pcm;
    }

    // The output has sound: the source's, or the WAV's beside it.
    bool has_sound() const { return GetParam().wav || std::string(GetParam().recipe).find(TONE) != std::string::npos; }

    // `count` points a stop is swept over, from the first to the last of `total`.
    static std::vector<uint64_t> stop_points(uint64_t total, int count) {
        std::vector<uint64_t> at;
        for (int i = 0; i < count; ++i) {
            const uint64_t n = 1 + uint64_t(i) * (total > 0 ? total - 1 : 0) / uint64_t(count - 1);
            if (at.empty() || at.back() != n) at.push_back(n);
        }
        return at;
    }

    testutil::TempDir dir_;
};

// --- The console job ----------------------------------------------------------------------

testutil::ProgramResult render_stopped_at(const Source &s, const testutil::TempDir &dir, const std::string &out,
                                          uint64_t at, int signals) {
    std::vector<std::string> args = {"--cmd_line_render", "-i", dir.file(s.name), "-o", out};
    if (s.wav) args.insert(args.end(), {"-i_wav", dir.file(s.wav)});
    setenv("ZELQA_TEST_STOP_AT", std::to_string(at).c_str(), 1);
    setenv("ZELQA_TEST_STOP_SIGNALS", std::to_string(signals).c_str(), 1);
    testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
    unsetenv("ZELQA_TEST_STOP_AT");
    unsetenv("ZELQA_TEST_STOP_SIGNALS");
    return r;
}

TEST_P(StopSweep, ConsoleJob) {
    const Source &s = GetParam();
    // The whole render: its points.
    const testutil::ProgramResult all = render_stopped_at(s, dir_, dir_.file("whole.mov"), UINT64_MAX, 1);
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    unsigned long long total = 0;
    const size_t said = all.err.find("TEST : ");
    ASSERT_NE(said, std::string::npos) << all.err;
    ASSERT_EQ(sscanf(all.err.c_str() + said, "TEST : %llu stop points passed", &total), 1) << all.err;
    const std::string sound = expect_whole(dir_.file("whole.mov"));
    int signals = 2;
    for (const uint64_t at : stop_points(total, 6)) {
        signals = 3 - signals;
        SCOPED_TRACE(std::to_string(signals) + " SIGINT at point " + std::to_string(at) + " of " +
                     std::to_string(total));
        const std::string out = dir_.file("stopped_" + std::to_string(at) + ".mov");
        const testutil::ProgramResult r = render_stopped_at(s, dir_, out, at, signals);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        for (const std::string &line : lines) {
            EXPECT_EQ(line.rfind("WARNING", 0), std::string::npos) << r.out;
            EXPECT_TRUE(line.rfind("ERROR", 0) != 0 || &line == &lines.back()) << r.out;
        }
        if (r.status == 0) {
            expect_output(out, StopLine{s.frames, -1}, sound, has_sound());
            continue;
        }
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("INFO : Received stop signal\n"), std::string::npos) << r.out;
        const StopLine l = stop_line(lines.back(), s.frames);
        EXPECT_GE(l.frames, 0) << r.out;
        if (l.frames >= 0) expect_output(out, l, sound, has_sound());
    }
}

// --- The task, as the window drives it ---------------------------------------------------

// The hook's state: the task stopped at point `at` (0: points counted only).
struct TaskStop {
    std::atomic<uint64_t> points{0};
    uint64_t at = 0;
    BaseProcessTask *task = nullptr;
    bool remove = false;  // Remove's request, else Stop's
    std::atomic<bool> asked{false};
};
TaskStop g_task_stop;

void stop_task_at_point() {
    if (g_task_stop.points.fetch_add(1) + 1 != g_task_stop.at) return;
    g_task_stop.asked = true;
    if (g_task_stop.remove)
        g_task_stop.task->ask_stop_process();
    else
        g_task_stop.task->ask_cancel_state();
}

struct TaskOutcome {
    uint64_t state = 0;
    bool error = false;
    std::vector<std::string> log;
    uint64_t frames = 0;  // written
    uint64_t points = 0;  // passed
};

TaskOutcome run_task_stopped_at(const Source &s, const testutil::TempDir &dir, const std::string &out, uint64_t at,
                                bool remove) {
    GlobalSettingsRef settings = GlobalSettings::init();
    RqTaskRef rq = RqTask::init_with_main_filepath_and_settings(dir.file(s.name), settings);
    EXPECT_FALSE(rq->error) << rq->error.value_or("");
    rq->set_default_fps_img_seq(settings->default_img_fps);
    Setting setting;
    setting.set_default_preset_cmd_rendering();
    rq->set_new_setting(setting);
    if (s.wav) {
        EXPECT_TRUE(rq->try_import_ext_audio_file_at_index({dir.file(s.wav)}, 0).empty());
    }
    rq->set_custom_out_path_at_index(out, 0);
    rq->refresh_cache_target_properties();
    std::shared_ptr<HAPProcessTask> t = HAPProcessTask::init_with_rq_task(rq);
    EXPECT_FALSE(t->error()) << t->error().value_or("");
    g_task_stop.points = 0;
    g_task_stop.at = at;
    g_task_stop.task = t.get();
    g_task_stop.remove = remove;
    g_task_stop.asked = false;
    stop_points_set_hook(stop_task_at_point);
    t->start_process();
    EXPECT_TRUE(main_queue::run_until([&] { return !t->is_bg_process_running(); }, 120.0));
    // Remove waits for the run's end, as the quit does.
    if (remove && g_task_stop.asked)
        t->stop_process();
    else
        t->wait_end();
    stop_points_set_hook(nullptr);
    TaskOutcome o;
    o.state = t->current_state();
    o.error = t->have_error_processing();
    o.log = t->get_log_line_from(0);
    o.frames = t->global_process_real_nb_frames_process();
    o.points = g_task_stop.points;
    return o;
}

TEST_P(StopSweep, TaskAsTheWindowDrivesIt) {
    const Source &s = GetParam();
    const TaskOutcome all = run_task_stopped_at(s, dir_, dir_.file("whole.mov"), 0, false);
    ASSERT_EQ(all.state, uint64_t(RqTaskState_Succes)) << testing::PrintToString(all.log);
    const std::string sound = expect_whole(dir_.file("whole.mov"));
    bool remove = false;
    for (const uint64_t at : stop_points(all.points, 10)) {
        remove = !remove;
        SCOPED_TRACE(std::string(remove ? "Remove" : "Stop") + " at point " + std::to_string(at) + " of " +
                     std::to_string(all.points));
        const std::string out = dir_.file("stopped_" + std::to_string(at) + ".mov");
        const TaskOutcome o = run_task_stopped_at(s, dir_, out, at, remove);
        const std::string log = testing::PrintToString(o.log);
        EXPECT_FALSE(o.error) << log;
        for (const std::string &line : o.log) {
            EXPECT_EQ(line.rfind("WARNING", 0), std::string::npos) << log;
            EXPECT_EQ(line.find("Fatal error"), std::string::npos) << log;
        }
        if (o.state == RqTaskState_Succes) {
            expect_output(out, StopLine{s.frames, -1}, sound, has_sound());
            continue;
        }
        EXPECT_EQ(o.state, uint64_t(RqTaskState_Cancel)) << log;
        ASSERT_FALSE(o.log.empty());
        const StopLine l = stop_line(o.log.back(), s.frames, false);
        EXPECT_GE(l.frames, 0) << log;
        if (l.frames < 0) continue;
        EXPECT_EQ(uint64_t(l.frames), o.frames);
        expect_output(out, l, sound, has_sound());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, StopSweep, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace

#include "engine/process_run.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/mov/mov_reader.h"
#include "engine/hap_standalone_process.h"
#include "engine/process_build.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/media_probe.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "testutil/testutil.h"

namespace {

struct ContextDeleter {
    void operator()(HapStandaloneProcess *ctx) const {
        free_hap_standalone_process(ctx);
        delete ctx;
    }
};
using ContextPtr = std::unique_ptr<HapStandaloneProcess, ContextDeleter>;

// Runs a built context as the conversion task does, logging failed slots the same way.
class RunTask : public BaseProcessTask, public HapProcessRunHost {
public:
    static std::shared_ptr<RunTask> create(HapStandaloneProcess *ctx) {
        auto t = std::make_shared<RunTask>(ctx);
        t->init_base_process_task();
        t->set_as_cmd_rendering();
        t->setArr_step_to_str(
            {"Unknown", "AudioAnalyse", "VideoAnalyse", "VideoProcessing", "VideoProcessing2", "AudioProcessing"});
        return t;
    }
    explicit RunTask(HapStandaloneProcess *ctx) : ctx_(ctx) {}
    ~RunTask() override { stop_process(); }

    void core_process_func() override {
        // As the conversion task builds its context: in the run, under the run's stop.
        if (before_run) before_run();
        hap_process_main_run(ctx_, this);
    }

    BaseProcessTask &run_task() override { return *this; }
    bool have_error_processing() const override { return error_; }
    void setHave_error_processing(bool value) override { error_ = value; }
    bool have_warning_processing() const override { return warning_; }
    void setHave_warning_processing(bool value) override { warning_ = value; }
    void log_video_error_warning_processing_for_nb_frames(uint32_t first, uint32_t nb) override {
        if (write_fails_when && write_fails_when()) throw_process_error("Error file write : out.mov : No space left on device");
        if (cancel_at_check_ > 0 && --cancel_at_check_ == 0) {
            if (quit_)
                ask_stop_process();
            else
                ask_cancel_state();
            if (at_once_) ask_stop_at_once();
        }
        for (uint32_t k = first; k < first + nb; ++k) {
            const char *text = nullptr;
            if (zthread_get_error(&ctx_->frame_pool.workers[k], &text)) {
                add_str_to_log(std::string("ERROR Processing video : ") + text);
                error_ = true;
                return;
            }
        }
    }

    void audio_stage_started() override {
        if (!quit_at_sound_stage_) return;
        ask_stop_process();
        quit_sent_ = ask_stop();
    }

    std::function<void()> before_run;
    std::function<bool()> write_fails_when;  // asked at each check of the video stage: a write fails there
    int cancel_at_check_ = 0;  // a stop request arrives at this check of the video stage
    bool quit_at_sound_stage_ = false;  // the quit's stop arrives as the sound stage begins
    bool quit_sent_ = false;
    bool at_once_ = false;     // and it is a stop at once
    bool quit_ = false;        // the quit's stop (stop_process's request) rather than Stop's

private:
    HapStandaloneProcess *ctx_;
    bool error_ = false;
    bool warning_ = false;
};

// Limits the calling thread to its first usable processor, and restores it.
class OneCpu {
public:
    OneCpu() {
        sched_getaffinity(0, sizeof(old_), &old_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &old_)) {
                CPU_SET(c, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof(old_), &old_); }

private:
    cpu_set_t old_;
};

std::string make_clip(const testutil::TempDir &dir, const std::string &name, int frames) {
    const std::string path = dir.file(name);
    const std::string cmd = testutil::shell_quote(testutil::require_tool("ffmpeg")) +
                            " -v error -y -f lavfi -i testsrc2=size=96x54:rate=25 -frames:v " + std::to_string(frames) +
                            " -c:v prores_ks -profile:v 3 " + testutil::shell_quote(path);
    EXPECT_EQ(testutil::run_command(cmd).status, 0) << cmd;
    return path;
}

// `setup` sets what the build reads besides the source and the output.
ContextPtr unbuilt_context(const std::string &src, const std::string &out, bool one_thread = false,
                           const std::function<void(HapStandaloneProcess *)> &setup = nullptr) {
    ContextPtr ctx;
    if (one_thread) {
        OneCpu guard;
        ctx.reset(create_hap_standalone_process());
    } else {
        ctx.reset(create_hap_standalone_process());
    }
    ctx->src_info = get_media_info(src.c_str());
    ctx->src_interpret = new HapStandMediaSrcInterpret();
    ctx->video_interp.packed_intermediate = true;
    ctx->video_interp.in_point = -1;
    ctx->video_interp.out_point = -1;
    ctx->mode = kHapProcessModeEncode;
    ctx->target_width = ctx->src_info->width;
    ctx->target_height = ctx->src_info->height;
    ctx->hap_params.nb_chunks = 4;
    alloc_cross_str_array(&ctx->out_hap_paths, 1);
    cross_str_array_add(&ctx->out_hap_paths, out.c_str());
    if (setup) setup(ctx.get());
    return ctx;
}

ContextPtr built_context(const std::string &src, const std::string &out, bool one_thread = false,
                         const std::function<void(HapStandaloneProcess *)> &setup = nullptr) {
    ContextPtr ctx = unbuilt_context(src, out, one_thread, setup);
    build_hap_standalone_process(ctx.get());
    return ctx;
}

uint64_t run(HapStandaloneProcess *ctx, std::shared_ptr<RunTask> *task_out = nullptr) {
    auto task = RunTask::create(ctx);
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    testing::internal::GetCapturedStdout();
    const uint64_t state = task->current_state();
    if (task_out) *task_out = task;
    return state;
}

// The build's settings for 48 kHz stereo 16-bit sound in the MOV output.
void with_stereo_sound(HapStandaloneProcess *p) {
    p->audio_params.frequency = 48000;
    p->audio_params.sample_format = AudioSampleFormat_S16LE;
    p->audio_params.layout = 1;
    p->audio_params.embed_in_mov = true;
}

std::string probe(const std::string &path, const std::string &entries) {
    return testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                                 " -v error -select_streams v:0 -count_frames -show_entries stream=" + entries +
                                 " -of default=nw=1 " + testutil::shell_quote(path))
        .output;
}

// The batches of every thread count write every frame once, in source order, into a file
// the ffmpeg tool reads back without a complaint; one worker and many give the same bytes.
TEST(ProcessRun, EncodesEveryFrameInOrder) {
    testutil::TempDir dir;
    const std::string src = make_clip(dir, "src.mov", 11);
    ContextPtr ctx = built_context(src, dir.file("many.mov"));
    EXPECT_EQ(run(ctx.get()), RqTaskState_Succes);
    EXPECT_EQ(ctx->nb_frames_written, 11u);
    EXPECT_EQ(ctx->progress, 11u);
    ContextPtr one = built_context(src, dir.file("one.mov"), true);
    EXPECT_EQ(one->nb_threads, 1u);
    EXPECT_EQ(run(one.get()), RqTaskState_Succes);

    EXPECT_EQ(probe(dir.file("many.mov"), "codec_name,codec_tag_string,width,height,nb_read_frames,r_frame_rate"),
              "codec_name=hap\ncodec_tag_string=Hap1\nwidth=96\nheight=54\nr_frame_rate=25/1\nnb_read_frames=11\n");
    const auto errors =
        testutil::run_command(testutil::shell_quote(testutil::require_tool("ffmpeg")) + " -v error -i " +
                              testutil::shell_quote(dir.file("many.mov")) + " -f null - 2>&1");
    EXPECT_EQ(errors.status, 0);
    EXPECT_EQ(errors.output, "");
    EXPECT_EQ(testutil::read_file(dir.file("many.mov")), testutil::read_file(dir.file("one.mov")));
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A frame that fails stops the run in error; only the frames written are counted as
// written, and the file, which would look finished, is removed.
TEST(ProcessRun, FailedFrameCountsOnlyWrittenFrames) {
    testutil::TempDir dir;
    const std::string src = make_clip(dir, "src.mov", 12);
    ContextPtr ctx = built_context(src, dir.file("out.mov"), true);  // one frame per batch
    // Break the pipeline of the second slot: the second frame fails.
    ctx->frame_pool.slots[1].tree->branches[0]->graph->filters[0]->process = [](VideoFilter *) {
        throw std::runtime_error("broken node");
    };
    std::shared_ptr<RunTask> task;
    EXPECT_EQ(run(ctx.get(), &task), RqTaskState_EndError);
    EXPECT_EQ(ctx->nb_frames_written, 1u);
    EXPECT_EQ(task->global_process_real_nb_frames_process(), 1u);
    EXPECT_EQ(task->get_log_line_from(0),
              (std::vector<std::string>{"ERROR Processing video : broken node",
                                        "INFO : Removed unfinished output file : " + file_part_path(dir.file("out.mov"))}));
    EXPECT_FALSE(file_exists(dir.file("out.mov")));
}

// A source whose read costs past the file's budget (its seeks, from an in point): the run fails
// and names the source as refused with that line, for the console to refuse it as the check
// does, and removes its output.
TEST(ProcessRun, SourceReadPastItsBudgetRefusesTheSource) {
    testutil::TempDir dir;
    const std::string src = make_clip(dir, "src.mov", 12);
    ContextPtr ctx = built_context(src, dir.file("out.mov"));
    static const char kLine[] =
        "Fail to get information : Opening the file takes more than 2 s of processor time, more than its 9 bytes allow";
    ctx->video_demuxer->demux = [](void *, uint32_t, VideoFrame **) -> uint32_t { throw FfCostRefusal(kLine); };
    std::shared_ptr<RunTask> task;
    EXPECT_EQ(run(ctx.get(), &task), RqTaskState_EndError);
    EXPECT_EQ(ctx->unusable_source, kLine);
    EXPECT_EQ(task->get_log_line_from(0),
              (std::vector<std::string>{std::string("ERROR Processing video : ") + kLine,
                                        "INFO : Removed unfinished output file : " + file_part_path(dir.file("out.mov"))}));
    EXPECT_FALSE(file_exists(dir.file("out.mov")));
}

// A source that gives fewer frames than announced: a warning where the count is an estimate
// (the file keeps the frames and the real count is kept), an error where it is exact.
TEST(ProcessRun, ShortSourceByKind) {
    testutil::TempDir dir;
    const std::string src = make_clip(dir, "src.mov", 11);
    const struct {
        MediaInfoVideoSrc kind;
        uint64_t state;
        const char *line;
    } cases[] = {
        {MediaInfoVideoSrc_Ffmpeg, RqTaskState_EndWarning, "WARNING Processing video : source ended after 11 of 15 frames"},
        {MediaInfoVideoSrc_Mov, RqTaskState_EndError, "ERROR Processing video : source ended after 11 of 15 frames"},
        {MediaInfoVideoSrc_Image, RqTaskState_EndError, "ERROR Processing video : source ended after 11 of 15 frames"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = dir.file("out" + std::to_string(n++) + ".mov");
        ContextPtr ctx = built_context(src, out);
        ctx->nb_frames_to_process = 15;  // announced, never reached
        ctx->src_info->video_src_type = c.kind;
        std::shared_ptr<RunTask> task;
        EXPECT_EQ(run(ctx.get(), &task), c.state);
        const auto logs = task->get_log_line_from(0);
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs[0], c.line);
        EXPECT_EQ(task->global_process_duration_frames(), 15u);
        EXPECT_EQ(task->global_process_real_nb_frames_process(), 11u);
        if (c.state == RqTaskState_EndWarning) {
            EXPECT_EQ(probe(out, "nb_read_frames"), "nb_read_frames=11\n");
        } else {
            EXPECT_FALSE(file_exists(out));
        }
    }
}

// A stop request between batches closes the file after the frames in flight.
TEST(ProcessRun, StopRequestLeavesAReadableShorterFile) {
    testutil::TempDir dir;
    const std::string src = make_clip(dir, "src.mov", 40);
    ContextPtr ctx = built_context(src, dir.file("out.mov"), true);
    auto task = RunTask::create(ctx.get());
    task->cancel_at_check_ = 3;  // after the first batch was collected
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
    EXPECT_GT(ctx->nb_frames_written, 0u);
    EXPECT_LT(ctx->nb_frames_written, 40u);
    const std::string out = probe(dir.file("out.mov"), "nb_read_frames");
    EXPECT_EQ(out, "nb_read_frames=" + std::to_string(ctx->nb_frames_written) + "\n");
}

// A stop before any frame was written leaves no file behind.
TEST(ProcessRun, StopBeforeAnyFrameRemovesTheOutput) {
    testutil::TempDir dir;
    const std::string src = make_clip(dir, "src.mov", 20);
    ContextPtr ctx = built_context(src, dir.file("out.mov"));
    ASSERT_TRUE(file_exists(file_part_path(dir.file("out.mov"))));  // named only once complete
    ASSERT_FALSE(file_exists(dir.file("out.mov")));
    auto task = RunTask::create(ctx.get());
    task->cancel_at_check_ = 1;  // at the first check, before any batch was collected
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
    EXPECT_EQ(ctx->nb_frames_written, 0u);
    EXPECT_FALSE(file_exists(dir.file("out.mov")));
    EXPECT_FALSE(file_exists(file_part_path(dir.file("out.mov"))));
    EXPECT_EQ(task->get_log_line_from(0),
              std::vector<std::string>{"INFO : Removed unfinished output file : " + file_part_path(dir.file("out.mov"))});
}

// After a stop in the video stage, the frames written get their sound while it takes no
// more than stop_sound_seconds: within it the sound is whole, past it (or at once when the
// stop asks so) it ends where it got, and the file indexes no more sound than was made.
TEST(ProcessRun, SoundOfTheFramesWrittenAfterAStop) {
    testutil::TempDir dir;
    const std::string src = dir.file("sound.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=96x54:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 2 "
                         "-frames:v 40 -t 1.6 -c:v prores_ks -c:a pcm_s16le " +
                         testutil::shell_quote(src));
    const struct {
        const char *name;
        double budget;
        bool at_once;
        bool whole;
    } cases[] = {
        {"within the time given", 60.0, false, true},
        {"no time given", 0.0, false, false},
        {"a stop at once", 60.0, true, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out" + std::to_string(n++) + ".mov");
        ContextPtr ctx = built_context(src, out, true, with_stereo_sound);
        ctx->stop_sound_seconds = c.budget;
        auto task = RunTask::create(ctx.get());
        task->cancel_at_check_ = 3;
        task->at_once_ = c.at_once;
        testing::internal::CaptureStdout();
        task->start_process();
        task->wait_end();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
        const uint32_t frames = ctx->nb_frames_written;
        ASSERT_GT(frames, 0u);
        ASSERT_LT(frames, 40u);
        EXPECT_EQ(probe(out, "nb_read_frames"), "nb_read_frames=" + std::to_string(frames) + "\n");
        EXPECT_EQ(ctx->audio_cut, !c.whole);
        const std::string sound =
            testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                                  " -v error -select_streams a -show_entries stream=duration_ts -of csv=p=0 " +
                                  testutil::shell_quote(out))
                .output;
        if (c.whole) {
            EXPECT_EQ(sound, std::to_string(frames * 1920) + "\n");
        } else {
            // Nothing was read before the cut: no sound track rather than one of silence.
            EXPECT_EQ(ctx->audio_cut_written, 0u);
            EXPECT_EQ(sound, "");
        }
    }
}

// A stop (Stop's, or the quit's) at checks of the video stage, each of the last ones after
// the last frame was read included: the end state agrees with the file. Every frame
// written, with all its sound, is a finished run; otherwise the run is stopped, its file
// holding the frames its log names with their whole sound (the time a stop gives the sound
// is ample here).
TEST(ProcessRun, StopAtEachPointOfTheEndAgreesWithTheFile) {
    testutil::TempDir dir;
    const std::string src = dir.file("sound.mkv");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=96x54:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 2 "
                         "-frames:v 12 -t 0.48 -c:v prores_ks -c:a pcm_s16le " +
                         testutil::shell_quote(src));
    int finished_after_stop = 0;
    for (bool quit : {false, true}) {
        for (int check : {2, 6, 9, 10, 11, 12, 13, 14, 15, 16}) {
            SCOPED_TRACE(std::string(quit ? "quit" : "Stop") + " at check " + std::to_string(check));
            const std::string out = dir.file("out" + std::to_string(quit) + "_" + std::to_string(check) + ".mov");
            ContextPtr ctx = built_context(src, out, true, with_stereo_sound);
            ctx->stop_sound_seconds = 60.0;
            auto task = RunTask::create(ctx.get());
            task->cancel_at_check_ = check;
            task->quit_ = quit;
            testing::internal::CaptureStdout();
            task->start_process();
            task->wait_end();
            const std::string console = testing::internal::GetCapturedStdout();
            const bool stop_asked = task->cancel_at_check_ == 0;
            const uint32_t frames = ctx->nb_frames_written;
            const std::string probed =
                testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                                      " -v error -count_frames -show_entries stream=nb_read_frames,duration_ts"
                                      " -of csv=p=0 " +
                                      testutil::shell_quote(out))
                    .output;
            if (frames == 0) {
                EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
                EXPECT_FALSE(file_exists(out));
                continue;
            }
            // Every frame written has its sound, whatever the stop.
            // Video: its duration in frames, frames read; sound: its samples, then its packets.
            EXPECT_EQ(probed.substr(0, probed.find(',', probed.find('\n'))),
                      std::to_string(frames) + "," + std::to_string(frames) + "\n" + std::to_string(frames * 1920))
                << probed;
            EXPECT_FALSE(ctx->audio_cut);
            if (frames == 12) {
                EXPECT_EQ(task->current_state(), RqTaskState_Succes) << console;
                EXPECT_EQ(console.find("Processing stopped"), std::string::npos) << console;
                finished_after_stop += stop_asked;
            } else {
                EXPECT_TRUE(stop_asked);
                EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
            }
        }
    }
    // Some stops came after the last frame was read.
    EXPECT_GE(finished_after_stop, 2);
}

// The quit's stop in the sound stage of a source FFmpeg reads leaves the sound its time,
// as Stop's does: the sound read on; given enough, the file is whole and the run finished.
TEST(ProcessRun, QuitInTheSoundStageKeepsTheSound) {
    testutil::TempDir dir;
    const std::string src = dir.file("long_sound.mkv");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=96x54:rate=1:duration=40 -f lavfi -i "
                         "sine=sample_rate=48000:duration=40 -ac 2 -c:v prores_ks -c:a pcm_s16le " +
                         testutil::shell_quote(src));
    const std::string out = dir.file("out.mov");
    ContextPtr ctx = built_context(src, out, true, with_stereo_sound);
    ctx->stop_sound_seconds = 60.0;
    std::shared_ptr<RunTask> task = RunTask::create(ctx.get());
    // The quit's request, as the sound stage begins.
    task->quit_at_sound_stage_ = true;
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(task->quit_sent_);
    EXPECT_EQ(task->current_state(), RqTaskState_Succes) << console;
    const std::string sound = testutil::run_command(testutil::shell_quote(testutil::require_tool("ffmpeg")) +
                                                    " -hide_banner -nostats -i " + testutil::shell_quote(out) +
                                                    " -map 0:a -af atrim=start=39,volumedetect -f null - 2>&1")
                                  .output;
    EXPECT_NE(sound.find("n_samples: 96000"), std::string::npos) << sound << console;
    // The sine's last second, not silence.
    EXPECT_NE(sound.find("max_volume: -"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("max_volume: -91"), std::string::npos) << sound;
}

TEST(ProcessRun, AudioEndFromWrittenFrames) {
    ContextPtr ctx(create_hap_standalone_process());
    ctx->nb_frames_to_process = 250;
    ctx->nb_audio_sources = 1;
    ctx->audio_params.frequency = 48000;
    ctx->fps = ZRational{25, 1};
    ctx->nb_frames_written = 250;
    process_set_audio_end_from_frames(ctx.get());
    EXPECT_EQ(ctx->audio_end_sample, 480000u);
    ctx->fps = ZRational{30000, 1001};
    ctx->nb_frames_written = 1;
    ctx->audio_start_sample = 72000;
    process_set_audio_end_from_frames(ctx.get());
    EXPECT_EQ(ctx->audio_end_sample, 1602u + 72000u);  // 1601.6 rounded
    ctx->nb_frames_written = 0;
    testing::internal::CaptureStdout();
    process_set_audio_end_from_frames(ctx.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning no frame to process, no audio process\n");
    EXPECT_EQ(ctx->audio_end_sample, 0u);
}

}  // namespace

namespace {

// One mono 16-bit output per entry whose samples are their own index in the second, made
// by stand-in nodes; the second entry's job fails when asked.
struct AudioRig {
    ContextPtr ctx{create_hap_standalone_process()};
    std::vector<AudioFrame> outputs;
    static inline bool fail_second = false;
    static inline uint32_t reads = 0;
    static inline BaseProcessTask *cancel_task = nullptr;  // asked to stop at read cancel_at_read
    static inline uint32_t cancel_at_read = 0;

    // The source read numbers its frame; the source node hands the number on.
    static void read(void *, AudioFrame *frame, uint32_t) {
        frame->nb_samples = ++reads;
        if (cancel_task && reads == cancel_at_read) cancel_task->ask_cancel_state();
    }
    static void pass_number(AudioFilter *node) { node->output->nb_samples = node->inputs[0]->nb_samples; }
    static void fill(AudioFilter *node) {
        AudioFrame *f = node->output;
        const uint32_t second = f->nb_samples;
        auto *s = reinterpret_cast<int16_t *>(f->planes[0]);
        for (uint32_t i = 0; i < f->capacity; ++i) s[i] = int16_t(i % 30000 + 1);
        f->nb_samples = f->capacity;
        if (fail_second && second == 2) throw std::runtime_error("broken audio");
    }
    static void noop(AudioFilter *) {}

    explicit AudioRig(const std::string &wav_path) {
        reads = 0;
        HapStandaloneProcess *c = ctx.get();
        c->audio_params.frequency = 48000;
        c->audio_params.sample_format = 1;
        c->audio_params.layout = 0;
        c->audio_samples_per_entry = 48000;
        c->nb_audio_sources = 1;
        c->main_audio_demuxer = new_audio_demuxer(1, AudioDemuxerKind_Other);
        c->main_audio_demuxer->read = read;
        c->main_audio_demuxer->priv_data = nullptr;
        static AudioInfo info{};
        info.frequency = 48000;
        c->audio_links = new HAPStandalone_AudioTrackLink[1]{{c->main_audio_demuxer, 0, &info}};
        c->audio_ring = new HAPStandalone_AudioEncodeThreadData[c->nb_threads]();
        outputs.resize(c->nb_threads);
        for (uint32_t e = 0; e < c->nb_threads; ++e) {
            auto &entry = c->audio_ring[e];
            entry.nb_sources = 1;
            entry.src_frames = new AudioFrame[1]();
            init_audio_frame(&entry.src_frames[0]);
            init_audio_filter_pool(&entry.filters, 4);
            auto make = [&](AudioFilterProcessFunc process, AudioFrame *out) {
                AudioFilter *n = new_audio_filter(AudioFilterType_Convert, 1);
                n->process = process;
                n->output = out;
                audio_filter_pool_add(&entry.filters, n);
                return n;
            };
            init_audio_frame(&outputs[e]);
            alloc_audio_frame(&outputs[e], AudioSampleFormat(1), 1, 48000, 0, 48000);
            entry.src_converters = new AudioFilter *[1] { make(pass_number, &outputs[e]) };
            entry.mapping = make(noop, &outputs[e]);
            entry.gain = make(noop, &outputs[e]);
            entry.nb_outputs = 1;
            entry.out_converters = new AudioFilter *[1] { make(fill, &outputs[e]) };
        }
        c->nb_wav_writers = 1;
        c->wav_writers = new WavWriter[1]();
        wav_writer_init(&c->wav_writers[0]);
        wav_writer_set_format(&c->wav_writers[0], 1, 2, 48000, false);
        wav_writer_alloc_buffer(&c->wav_writers[0], 1);
        wav_writer_open(&c->wav_writers[0], wav_path.c_str());
        c->wav_audio_output = 0;
    }
    ~AudioRig() {
        free_hap_standalone_process(ctx.get());
        for (auto &f : outputs) free_audio_frame(&f);
    }
};

std::vector<int16_t> wav_samples(const std::string &path) {
    const auto bytes = testutil::read_file(path);
    std::vector<int16_t> s;
    if (bytes.size() < 80) return s;
    s.resize((bytes.size() - 80) / 2);
    memcpy(s.data(), bytes.data() + 80, s.size() * 2);
    return s;
}

// An in point of 1.5 s skips one whole second and half of the next; the audio stage ends
// by sample count. Samples keep their place in the second they came from.
TEST(ProcessRun, AudioSkipAndLength) {
    testutil::TempDir dir;
    AudioRig rig(dir.file("a.wav"));
    HapStandaloneProcess *c = rig.ctx.get();
    c->audio_start_sample = c->audio_skip_left = 72000;
    c->audio_end_sample = 60000;  // the longest source, without video: the skipped start is added
    auto task = RunTask::create(c);
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(task->current_state(), RqTaskState_Succes);
    EXPECT_EQ(c->progress, 132000u);
    const auto s = wav_samples(dir.file("a.wav"));
    ASSERT_EQ(s.size(), 60000u);
    EXPECT_EQ(s[0], 24000 + 1);  // second 1 from its middle
    EXPECT_EQ(s[23999], 47999 % 30000 + 1);
    EXPECT_EQ(s[24000], 1);  // second 2 from its start
    EXPECT_EQ(s[59999], 35999 % 30000 + 1);
}

// A failed audio job is reported in the task log, ends the task in error and leaves
// silence for its second, never the samples of an older second.
TEST(ProcessRun, FailedAudioJobWritesSilence) {
    testutil::TempDir dir;
    AudioRig::fail_second = true;
    AudioRig rig(dir.file("a.wav"));
    HapStandaloneProcess *c = rig.ctx.get();
    c->audio_end_sample = 3 * 48000;
    std::shared_ptr<RunTask> task = RunTask::create(c);
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    const std::string out = testing::internal::GetCapturedStdout();
    AudioRig::fail_second = false;
    EXPECT_NE(out.find("ERR : process audio : broken audio\n"), std::string::npos);
    EXPECT_EQ(task->current_state(), RqTaskState_EndError);
    const auto logs = task->get_log_line_from(0);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "ERROR Processing audio : failed second written as silence");
    const auto s = wav_samples(dir.file("a.wav"));
    ASSERT_EQ(s.size(), 3u * 48000u);
    EXPECT_EQ(s[48000 - 1], 47999 % 30000 + 1);
    for (uint32_t i = 48000; i < 96000; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[96000], 1);
}

// A stop in the sound stage (no video: the sound is the output) leaves it the time a stop
// gives the sound. With none, it ends after the seconds already read: the file holds what
// was written, whole seconds from the first, and the run says how much that is. With
// enough, the sound is written whole and the run ends finished, not stopped.
TEST(ProcessRun, StopInTheSoundStageEndsItWhereItGot) {
    for (double budget : {0.0, 60.0}) {
        SCOPED_TRACE(budget);
        testutil::TempDir dir;
        AudioRig rig(dir.file("a.wav"));
        HapStandaloneProcess *c = rig.ctx.get();
        c->audio_end_sample = 60 * 48000;
        c->stop_sound_seconds = budget;
        std::shared_ptr<RunTask> task = RunTask::create(c);
        AudioRig::reads = 0;
        AudioRig::cancel_task = task.get();
        AudioRig::cancel_at_read = 3;
        testing::internal::CaptureStdout();
        task->start_process();
        task->wait_end();
        testing::internal::GetCapturedStdout();
        AudioRig::cancel_task = nullptr;
        const auto s = wav_samples(dir.file("a.wav"));
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s[0], 1);
        EXPECT_EQ(s.back(), 47999 % 30000 + 1);
        if (budget > 0) {
            EXPECT_EQ(task->current_state(), RqTaskState_Succes);
            EXPECT_FALSE(c->audio_cut);
            EXPECT_EQ(s.size(), 60u * 48000);
            continue;
        }
        EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
        EXPECT_TRUE(c->audio_cut);
        // The seconds read are written: the three of the stop, and the ring's in flight.
        EXPECT_EQ(c->audio_cut_written, uint64_t(AudioRig::reads) * 48000);
        EXPECT_GE(AudioRig::reads, 3u);
        EXPECT_LT(AudioRig::reads, 3u + c->nb_threads + 1);
        ASSERT_EQ(s.size(), c->audio_cut_written);
    }
}

TEST(ProcessRun, ResampledSourcesUseOneRingEntry) {
    testutil::TempDir dir;
    AudioRig rig(dir.file("a.wav"));
    EXPECT_EQ(process_audio_ring_size(rig.ctx.get()), rig.ctx->nb_threads);
    rig.ctx->audio_links[0].info->frequency = 44100;
    EXPECT_EQ(process_audio_ring_size(rig.ctx.get()), 1u);
    rig.ctx->audio_links[0].info->frequency = 48000;
}

}  // namespace

// A picture a stop finds in the decoder's or the encoder's hands, or in the source's read,
// for longer than the stop's grace (a huge picture's): the run ends without it, its thread
// not waited for, even when a write fails after the read was given up. The file holds the
// frames before it with exactly their sound, also when the frames given up came after the
// last one was read; the work given up is released once its thread lets the picture go, and
// asks nothing of the task and context, freed before that.
namespace held {

std::atomic<int> frame{-1};           // the frame held
std::atomic<bool> holding{false};     // it is held now
std::atomic<bool> release{false};     // let it go
std::atomic<BaseProcessTask *> task{nullptr};
VideoFilterProcessFunc node_process = nullptr;
VideoDemuxerDemuxFunc source_demux = nullptr;
std::atomic<int> frames_read{0};

// Holds until released, the window's Stop asked meanwhile.
void hold() {
    holding = true;
    task.load()->ask_cancel_state();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    holding = false;
}

void node(VideoFilter *f) {
    if (f->inputs[0] && int(f->inputs[0]->frame_index) == frame) hold();
    node_process(f);
}

uint32_t demux(void *priv, uint32_t count, VideoFrame **frames) {
    if (frames_read.fetch_add(int(count)) == frame) hold();
    return source_demux(priv, count, frames);
}

// Holds the frame in the first node of its slot's job.
void in_first_nodes(HapStandaloneProcess *p) {
    for (uint32_t k = 0; k < p->frame_pool.nb_slots; ++k) {
        VideoFilter *first = p->frame_pool.slots[k].tree->branches[0]->graph->filters[0];
        node_process = first->process;
        first->process = node;
    }
}

// Starts the run and waits for its end, the picture held well past the grace: whether the
// run ended while it was held (else it is let go, and the run waited for it).
bool run_ended_while_held(BaseProcessTask *run) {
    run->start_process();
    bool ended_while_held = false;
    for (int i = 0; i < 3000 && !ended_while_held; ++i) {
        ended_while_held = holding && !run->is_bg_process_running();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended_while_held) release = true;
    run->wait_end();
    return ended_while_held;
}

// The frame count and sound length of the file's streams ("5,5\n9600").
std::string frames_and_sound(const std::string &path) {
    const std::string probed = testutil::run_command(testutil::shell_quote(testutil::require_tool("ffprobe")) +
                                                     " -v error -count_frames -show_entries "
                                                     "stream=nb_read_frames,duration_ts -of csv=p=0 " +
                                                     testutil::shell_quote(path))
                                   .output;
    return probed.substr(0, probed.find(',', probed.find('\n')));
}

}  // namespace held

TEST(ProcessRun, StopLeavesAPictureItCannotTakeBack) {
    testutil::TempDir dir;
    // The MOV reader asks the run's stop as the program has it do.
    mov_set_stop_check(ff_stop_now);
    constexpr int kFrames = 20;
    const struct {
        const char *name;
        bool in_read;      // held in the source's read, else in the first node of its slot's job
        int held;          // the frame held
        bool write_fails;  // a write fails once the read is given up
    } cases[] = {
        {"mov", false, 5, false},          {"mov", true, 5, false},  {"mkv", false, 5, false},
        {"mkv", true, 5, false},           {"mov", false, kFrames - 1, false},  // every frame read
        {"mkv", false, kFrames - 1, false}, {"mov", true, 5, true},   {"mkv", true, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.in_read ? ", held in the read" : ", held in the job") + ", frame " +
                     std::to_string(c.held) + (c.write_fails ? ", a write fails" : ""));
        const std::string src = dir.file(std::string("sound.") + c.name);
        if (!file_exists(src))
            testutil::run_ffmpeg("-f lavfi -i testsrc2=size=96x54:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 2 "
                                 "-frames:v 20 -t 0.8 -c:v prores_ks -c:a pcm_s16le " +
                                 testutil::shell_quote(src));
        const std::string out = dir.file(std::string("out_") + c.name + (c.in_read ? "_read" : "_job") +
                                         std::to_string(c.held) + (c.write_fails ? "_fails" : "") + ".mov");
        ContextPtr ctx = unbuilt_context(src, out, false, with_stereo_sound);
        held::frame = c.held;
        held::frames_read = 0;
        held::release = false;
        auto task = RunTask::create(ctx.get());
        held::task = task.get();
        task->before_run = [&ctx, in_read = c.in_read] {
            HapStandaloneProcess *p = ctx.get();
            build_hap_standalone_process(p);
            if (in_read) {
                p->reads_apart = true;  // as for a huge picture
                held::source_demux = p->video_demuxer->demux;
                p->video_demuxer->demux = held::demux;
            } else {
                held::in_first_nodes(p);
            }
        };
        if (c.write_fails) task->write_fails_when = [] { return held::holding.load(); };
        testing::internal::CaptureStdout();
        const bool ended_while_held = held::run_ended_while_held(task.get());
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ended_while_held) << console;
        const uint64_t state = task->current_state();
        const bool failed = task->have_error_processing();
        const bool warned = task->have_warning_processing();
        const uint32_t written = ctx->nb_frames_written;
        // The task and its context go while the work given up still runs.
        held::task = nullptr;
        task.reset();
        ctx.reset();
        held::release = true;
        // What was given up goes once the picture is let go.
        for (int i = 0; i < 2000 && process_abandoned_work_pending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(process_abandoned_work_pending());
        if (c.write_fails) {
            // A failure, not a stop: nothing is kept.
            EXPECT_TRUE(failed) << console;
            EXPECT_FALSE(file_exists(out));
            continue;
        }
        // A stop, not a source that ended early.
        EXPECT_FALSE(failed) << console;
        EXPECT_FALSE(warned) << console;
        EXPECT_EQ(state, RqTaskState_Cancel) << console;
        EXPECT_EQ(written, uint32_t(c.held));
        // The frames before the held one, with their sound.
        EXPECT_EQ(held::frames_and_sound(out),
                  std::to_string(c.held) + "," + std::to_string(c.held) + "\n" + std::to_string(c.held * 1920));
    }
    mov_set_stop_check(nullptr);
}

// A stopped source's decoder may still be decoding pictures it was handed before the stop
// (a huge picture's take seconds), and its release waits for them: the run and the release
// of its context do not. The source's release is held here as such a decoder holds it.
namespace closing {

std::atomic<bool> holding{false};
std::atomic<bool> release{false};
VideoDemuxerCloseFunc source_close = nullptr;

void close(void *priv) {
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    source_close(priv);
    holding = false;
}

}  // namespace closing

TEST(ProcessRun, StopDoesNotWaitForTheSourcesRelease) {
    testutil::TempDir dir;
    const std::string src = dir.file("src.mkv");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 40 -c:v libx264 -preset ultrafast " +
                         testutil::shell_quote(src));
    const std::string out = dir.file("out.mov");
    ContextPtr ctx = built_context(src, out, true);
    closing::source_close = ctx->video_demuxer->close;
    ctx->video_demuxer->close = closing::close;
    closing::release = false;
    auto task = RunTask::create(ctx.get());
    task->cancel_at_check_ = 3;
    testing::internal::CaptureStdout();
    task->start_process();
    task->wait_end();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(task->current_state(), RqTaskState_Cancel);
    const uint32_t written = ctx->nb_frames_written;
    EXPECT_GT(written, 0u);
    std::atomic<bool> freed{false};
    std::thread freeing([&] {
        task.reset();
        ctx.reset();
        freed = true;
    });
    for (int i = 0; i < 3000 && !freed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(freed.load());
    closing::release = true;
    freeing.join();
    for (int i = 0; i < 2000 && process_abandoned_work_pending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(process_abandoned_work_pending());
    EXPECT_FALSE(closing::holding.load());
    EXPECT_EQ(probe(out, "nb_read_frames"), "nb_read_frames=" + std::to_string(written) + "\n");
}

// A stop whose record of the work it gives up cannot be made leaves that work to the
// process's end, and the run fresh workers for its sound: the frames before the held one
// are kept with their sound (the sound stage started its jobs on no workers, a crash). Last
// of its file: the work stays pending to the process's end.
TEST(ProcessRun, StopWithoutTheRecordOfTheWorkGivenUpKeepsItsSound) {
    testutil::TempDir dir;
    const std::string src = dir.file("sound.mov"), out = dir.file("out.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=96x54:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 2 "
                         "-frames:v 20 -t 0.8 -c:v prores_ks -c:a pcm_s16le " +
                         testutil::shell_quote(src));
    mov_set_stop_check(ff_stop_now);
    ContextPtr ctx = unbuilt_context(src, out, false, with_stereo_sound);
    constexpr int kHeld = 5;
    held::frame = kHeld;
    held::frames_read = 0;
    held::release = false;
    auto task = RunTask::create(ctx.get());
    held::task = task.get();
    task->before_run = [&ctx] {
        build_hap_standalone_process(ctx.get());
        held::in_first_nodes(ctx.get());
    };
    process_abandon_record_fails_for_tests(true);
    testing::internal::CaptureStdout();
    const bool ended_while_held = held::run_ended_while_held(task.get());
    const std::string console = testing::internal::GetCapturedStdout();
    process_abandon_record_fails_for_tests(false);
    EXPECT_TRUE(ended_while_held) << console;
    EXPECT_FALSE(task->have_error_processing()) << console;
    EXPECT_EQ(task->current_state(), RqTaskState_Cancel) << console;
    EXPECT_EQ(ctx->nb_frames_written, uint32_t(kHeld));
    held::task = nullptr;
    task.reset();
    ctx.reset();
    held::release = true;
    mov_set_stop_check(nullptr);
    EXPECT_EQ(held::frames_and_sound(out),
              std::to_string(kHeld) + "," + std::to_string(kHeld) + "\n" + std::to_string(kHeld * 1920));
}

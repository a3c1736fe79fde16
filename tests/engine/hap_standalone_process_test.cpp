/*
 * Checks the life of a HapStandaloneProcess record without running a render: what creation sets,
 * how its arrays and string lists are allocated and filled, and what release leaves behind. The
 * tests that need a record hold it in a ContextPtr, whose deleter runs the same release function
 * that the last test calls by hand. Thread and slot counts follow from the processors the calling
 * thread may use, so one test narrows that set before creating a record. The last test fills the
 * record by hand, so its pointers and counts must agree before the release walks them.
 */
#include "engine/hap_standalone_process.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "testutil/log_capture.h"
#include "testutil/testutil.h"

namespace {

// Limits the calling thread to the first n processors it may use, and restores it.
class AffinityGuard {
public:
    // Keeps the lowest-numbered processors of the current mask: with processors 2, 3 and 5 allowed
    // and n = 2, the new mask holds 2 and 3. With fewer than n allowed, nothing is changed and
    // ok() is false.
    explicit AffinityGuard(int n) {
        ok_ = sched_getaffinity(0, sizeof(old_), &old_) == 0;
        if (!ok_ || CPU_COUNT(&old_) < n) {
            ok_ = false;
            return;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < n; ++c) {
            if (CPU_ISSET(c, &old_)) {
                CPU_SET(c, &set);
                ++taken;
            }
        }
        // From here ok_ means that the mask was really replaced, which is the condition for the
        // destructor to put old_ back.
        ok_ = sched_setaffinity(0, sizeof(set), &set) == 0;
    }
    ~AffinityGuard() {
        if (ok_) sched_setaffinity(0, sizeof(old_), &old_);
    }
    bool ok() const { return ok_; }

private:
    cpu_set_t old_;
    bool ok_ = false;
};

struct ContextDeleter {
    // The release empties the record but does not free it, so the delete must come second. It also
    // runs after a test has released the record itself, which relies on a repeated release being
    // harmless.
    void operator()(HapStandaloneProcess *ctx) const {
        free_hap_standalone_process(ctx);
        delete ctx;
    }
};
using ContextPtr = std::unique_ptr<HapStandaloneProcess, ContextDeleter>;

TEST(HapStandaloneProcess, ThreadsAreHalfTheProcessorsAtLeastOne) {
    // Half is rounded down, then raised to one: 13 gives 6, while 0 and 1 both give 1.
    const struct { uint32_t cpus, threads; } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {8, 4}, {12, 6}, {13, 6}};
    for (const auto &c : cases) EXPECT_EQ(hap_process_threads_for_cpus(c.cpus), c.threads) << c.cpus;
}

TEST(HapStandaloneProcess, CreationFollowsTheProcessorsThisThreadMayUse) {
    for (int n : {1, 2, 4}) {
        // Must precede the creation, which reads the processor count. Leaving the loop body
        // restores the full mask, so the next n is not measured against the narrowed one.
        AffinityGuard guard(n);
        if (!guard.ok()) continue;  // fewer processors than n here
        ContextPtr ctx(create_hap_standalone_process());
        EXPECT_EQ(ctx->nb_threads, hap_process_threads_for_cpus(uint32_t(n))) << n;
        // Two slots for each thread: 4 processors give 2 threads and 4 slots.
        EXPECT_EQ(ctx->frame_pool.nb_slots, 2 * ctx->nb_threads);
    }
}

TEST(HapStandaloneProcess, CreationDefaults) {
    ContextPtr ctx(create_hap_standalone_process());
    EXPECT_EQ(ctx->mode, kHapProcessModeNoVideo);
    EXPECT_EQ(ctx->video_interp.custom_fps.num, 25u);
    EXPECT_EQ(ctx->video_interp.custom_fps.den, 1u);
    EXPECT_EQ(ctx->video_interp.start_frame, -1);
    EXPECT_EQ(ctx->video_interp.end_frame, -1);
    EXPECT_FALSE(ctx->video_interp.use_custom_fps);
    EXPECT_FALSE(ctx->video_interp.packed_intermediate);
    EXPECT_TRUE(ctx->hap_params.timecode.drop_frame);
    EXPECT_TRUE(ctx->hap_params.write_crop_box);
    EXPECT_EQ(ctx->mov_audio_output, -1);
    EXPECT_EQ(ctx->wav_audio_output, -1);
    EXPECT_EQ(ctx->frame_pool.frames.count, 0u);
    // The slots are not allocated at creation although nb_slots is already set; the workers below
    // are, one per slot.
    EXPECT_EQ(ctx->frame_pool.slots, nullptr);
    ASSERT_NE(ctx->frame_pool.workers, nullptr);
    for (uint32_t i = 0; i < ctx->frame_pool.nb_slots; ++i) {
        EXPECT_EQ(ctx->frame_pool.workers[i].thread, nullptr);
        EXPECT_EQ(ctx->frame_pool.workers[i].is_running.load(), 0);
        EXPECT_EQ(ctx->frame_pool.workers[i].success, 1);
    }
}

TEST(HapStandaloneProcess, CodecFromSetting) {
    // Settings 4 and 5 share one codec, so a codec does not lead back to a single setting.
    const struct {
        uint32_t setting;
        HapCodec codec;
    } cases[] = {{0, HapCodec_HAP},          {1, HapCodec_HAPA},         {2, HapCodec_HAPQ}, {3, HapCodec_HAPQA},
                 {4, HapCodec_HAPAlphaOnly}, {5, HapCodec_HAPAlphaOnly}, {6, HapCodec_HAPR}};
    for (const auto &c : cases) EXPECT_EQ(hap_codec_from_setting(c.setting), c.codec) << c.setting;
    testing::internal::CaptureStdout();
    // A setting past the table falls back to HAP and says so on standard output instead of
    // failing.
    EXPECT_EQ(hap_codec_from_setting(7), HapCodec_HAP);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown hap codec mode : 7\n");
}

TEST(HapStandaloneProcess, StringArrayCopiesAndStopsAtItsCapacity) {
    ArrayCrossStr a{};
    alloc_cross_str_array(&a, 2);
    EXPECT_EQ(a.capacity, 2u);
    std::string first = "/tmp/a.mov";
    cross_str_array_add(&a, first.c_str());
    first[1] = 'X';  // the array holds its own copy
    cross_str_array_add(&a, "");
    EXPECT_STREQ(cross_str_array_get(&a, 0), "/tmp/a.mov");
    EXPECT_STREQ(cross_str_array_get(&a, 1), "");
    // An index equal to the count gives null rather than a read past the items.
    EXPECT_EQ(cross_str_array_get(&a, 2), nullptr);

    testutil::LogCapture log;
    try {
        cross_str_array_add(&a, "more");
        ADD_FAILURE() << "a full array took a string";
    } catch (const ProcessError &e) { EXPECT_STREQ(e.what(), "Not enough space in array str"); }
    // The log line and the exception carry different texts. Taking the log also empties it, so the
    // later check sees only the messages that follow.
    EXPECT_EQ(log.take(), "Not enough space in array const cross str (max nb : 2 ; Used items : 2\n");
    EXPECT_EQ(a.count, 2u);
    free_cross_str_array(&a);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.capacity, 0u);

    // No capacity at all, and no string given.
    ArrayCrossStr empty{};
    alloc_cross_str_array(&empty, 0);
    EXPECT_EQ(empty.items, nullptr);
    EXPECT_THROW(cross_str_array_add(&empty, "x"), ProcessError);
    // Room for one string, so that the null string is what fails here and not the capacity.
    alloc_cross_str_array(&empty, 1);
    EXPECT_THROW(cross_str_array_add(&empty, nullptr), std::bad_alloc);
    EXPECT_EQ(log.take(),
              "Not enough space in array const cross str (max nb : 0 ; Used items : 0\n"
              "Can't copy cross str to array\n");
    EXPECT_EQ(empty.count, 0u);
    free_cross_str_array(&empty);
}

TEST(HapStandaloneProcess, AllocationsReplaceWhatWasThere) {
    ContextPtr ctx(create_hap_standalone_process());
    alloc_crop_params(ctx.get(), 3);
    ASSERT_NE(ctx->hap_params.crop_items, nullptr);
    EXPECT_EQ(ctx->hap_params.nb_crop_items, 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ctx->hap_params.crop_items[i].crop_l, 0u);
    // A count of zero drops the three items and leaves the pointer null.
    alloc_crop_params(ctx.get(), 0);
    EXPECT_EQ(ctx->hap_params.crop_items, nullptr);
    EXPECT_EQ(ctx->hap_params.nb_crop_items, 0u);

    alloc_wav_media_infos(ctx.get(), 2);
    ASSERT_NE(ctx->wav_infos, nullptr);
    // The argument is room, not a count: the number of infos starts at 0 and the caller raises it
    // with each one stored.
    EXPECT_EQ(ctx->nb_wav_infos, 0u);
    ctx->wav_infos[ctx->nb_wav_infos++] = new_media_info();
    alloc_cross_str_array(&ctx->out_hap_paths, 1);
    cross_str_array_add(&ctx->out_hap_paths, "a.mov");
}

// A record left half-built (writers open, workers with a finished job, a slot graph, an
// audio entry) is released completely. Writers still open belong to a run that did not
// end well: MOV and WAV alike, their files never get a name.
TEST(HapStandaloneProcess, ReleaseOfAHalfBuiltRecord) {
    testutil::TempDir dir;
    ContextPtr ctx(create_hap_standalone_process());
    ctx->src_info = new_media_info();
    ctx->src_interpret = new HapStandMediaSrcInterpret();

    ctx->nb_mov_writers = 2;
    // The parentheses zero the array, so the second entry stays null although nb_mov_writers is 2;
    // the release has to cope with it.
    ctx->mov_writers = new Mov_Writer_Video *[2]();
    ctx->mov_writers[0] =
        new Mov_Writer_Video(dir.file("a.mov").c_str(), 16, 16, 24, ZRational{25, 1}, 1.0f, "Hap1", 0, false, 0, false);

    ctx->nb_wav_writers = 2;
    ctx->wav_writers = new WavWriter[2]();
    wav_writer_init(&ctx->wav_writers[0]);
    wav_writer_set_format(&ctx->wav_writers[0], 2, 2, 48000, false);
    wav_writer_alloc_buffer(&ctx->wav_writers[0], 1);
    wav_writer_open(&ctx->wav_writers[0], dir.file("a.wav").c_str());
    const int16_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    wav_writer_add_samples(&ctx->wav_writers[0], samples, sizeof(samples));

    // Static so that the lambda can set it without a capture. Reading it after the release is
    // sound because the worker has been joined by then.
    static int ran = 0;
    zthread_start(
        &ctx->frame_pool.workers[0], [](void *) { ran = 1; }, nullptr);  // joined by the release

    MPIntraVideoProcessing &pool = ctx->frame_pool;
    pool.slots = new HAPStandalone_ThreadData[pool.nb_slots]();
    pool.slots[0].tree = create_video_graph_tree(1, 1, 1);
    // The count covers every slot while only the first frame exists, so the release also meets
    // null frames.
    pool.frames.count = pool.nb_slots;
    pool.frames.array = new VideoFrame *[pool.nb_slots]();
    pool.frames.array[0] = video_frame_new();

    ctx->audio_ring = new HAPStandalone_AudioEncodeThreadData[ctx->nb_threads]();
    auto &entry = ctx->audio_ring[0];
    entry.nb_sources = 1;
    entry.src_frames = new AudioFrame[1]();
    init_audio_frame(&entry.src_frames[0]);
    alloc_audio_frame(&entry.src_frames[0], AudioSampleFormat(1), 2, 48000, 0, 48000);
    init_audio_filter_pool(&entry.filters, 1);
    entry.src_converters = new AudioFilter *[1]();
    ctx->nb_channels_in = 2;
    ctx->channel_masks = new uint64_t[2]();
    ctx->wav_audio_demuxers = new AudioDemuxer *[1]();

    // Frees what the record holds but not the record, which ctx still owns; its fields can
    // therefore be read below.
    free_hap_standalone_process(ctx.get());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ctx->frame_pool.workers, nullptr);
    EXPECT_EQ(ctx->mov_writers, nullptr);
    EXPECT_EQ(ctx->wav_writers, nullptr);
    EXPECT_EQ(ctx->frame_pool.slots, nullptr);
    EXPECT_EQ(ctx->frame_pool.frames.array, nullptr);
    EXPECT_EQ(ctx->audio_ring, nullptr);
    EXPECT_EQ(ctx->src_info, nullptr);

    // Released unclosed, each removes its temporary file: no name, no half file.
    for (const char *name : {"a.mov", "a.wav"}) {
        // access returns 0 for a file that exists, so a nonzero result means the name is absent.
        EXPECT_NE(access(dir.file(name).c_str(), F_OK), 0) << name;
        EXPECT_NE(access(file_part_path(dir.file(name)).c_str(), F_OK), 0) << name;
    }

    free_hap_standalone_process(ctx.get());  // a second release finds nothing to do
    free_hap_standalone_process(nullptr);
}

}  // namespace

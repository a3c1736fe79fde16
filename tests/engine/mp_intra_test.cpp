/*
 * Exercises a pool of worker slots split into two halves, so that one half's frames can be filled
 * while the other half's jobs run. A batch is filled and started on the current half, which leaves
 * the pool on the other one; collecting the current half waits for its batch, and the last batch
 * needs a switch before it can be collected. The first tests put counting filters in the slots to
 * see which frames ran, and how an error, an early restart, a release or a limited processor set
 * is handled. The last one decodes a generated clip through the pool and compares its pixels with
 * a single decoder's.
 */
#include "engine/mp_intra.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "container/mov/mov_demuxer.h"
#include "pipeline/filters/ff_intra_decode.h"
#include "pipeline/probe/media_probe.h"
#include "testutil/testutil.h"

namespace {

// Counts, per frame index, how often a graph ran on it.
struct CountData {
    // Borrowed from the Pool and shared by the filters of its slots; atomic because several
    // workers may count at the same time.
    std::vector<std::atomic<int>> *runs;
};

// The frame index is used unchecked as a position in runs, so a test must keep its indexes below
// 256.
void count_process(VideoFilter *f) {
    auto *d = static_cast<CountData *>(f->priv_data);
    (*d->runs)[f->inputs[0]->frame_index]++;
    // Hands the input frame on as the output, without a copy.
    f->output = f->inputs[0];
}

// Frees only the small holder; the counters it points to belong to the Pool.
void count_destroy(VideoFilter *f) { delete static_cast<CountData *>(f->priv_data); }

struct Pool {
    MPIntraVideoProcessing p;
    // Built at its full size because atomics can't be moved, which rules out growing the vector
    // later.
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(256);
    Pool() {
        mp_intra_reset(&p);
        mp_intra_alloc(&p);
        mp_intra_create_graphs(&p, 2);
        // Slots of both halves get a filter, since a batch may land on either half.
        for (uint32_t k = 0; k < p.nb_slots; ++k) {
            VideoFilter *f = video_filter_create(VideoFilterType_Pass, 1);
            f->priv_data = new CountData{&runs};
            f->process = count_process;
            f->destroy = count_destroy;
            filter_graph_add_filter(p.slots[k].graph, f);
        }
    }
    // Runs before the members are destroyed, so the counters still exist while the graphs are
    // freed. It also runs after a test that has already freed the pool, and so relies on a second
    // free doing nothing.
    ~Pool() { mp_intra_free(&p); }
    // Fills n frames of the current half with the next indexes and starts them.
    void start(uint32_t n, uint32_t *next, uint32_t flags = 0) {
        // n may be at most nb_threads, the size of a half. next carries on from call to call,
        // giving each frame an index of its own.
        VideoFrame **frames = mp_intra_get_frames(&p);
        for (uint32_t i = 0; i < n; ++i) {
            frames[i]->frame_index = (*next)++;
            // Written on each start, as the frames are reused and would otherwise keep the flags
            // of an earlier batch.
            frames[i]->error_flags = flags;
        }
        mp_intra_start_jobs(&p, n);
    }
};

TEST(MpIntra, TurnsOverBothHalvesRunEveryFrameOnce) {
    Pool pool;
    const uint32_t n = pool.p.nb_threads;
    ASSERT_EQ(pool.p.nb_slots, 2 * n);
    // 99 is no expected answer: the check for 0 below shows that collect writes first even when it
    // has nothing to return.
    uint32_t next = 0, first = 99;
    EXPECT_EQ(mp_intra_collect(&pool.p, &first), 0u);  // nothing started yet
    EXPECT_EQ(first, 0u);

    // Full batches, then a short one of up to 3 frames, as the owner turns them over.
    const uint32_t last = n < 3 ? n : 3;
    const uint32_t total = 3 * n + last;
    uint32_t collected = 0;
    // Each turn collects the half it is about to refill. Turns 0 and 1 find nothing, turns 2 and 3
    // collect the batches of turns 0 and 1; the two calls after the loop collect the full batch of
    // turn 2, then the short one. With n = 4 that is 0, 0, 4, 4, 4 and 3, 15 frames in all.
    for (int turn = 0; turn < 4; ++turn) {
        const uint32_t count = mp_intra_collect(&pool.p, &first);
        EXPECT_EQ(first, pool.p.half * n);
        collected += count;
        pool.start(turn == 3 ? last : n, &next);
    }
    collected += mp_intra_collect(&pool.p, &first);
    const uint32_t tail = mp_intra_switch_and_collect(&pool.p, &first);
    EXPECT_EQ(tail, last);
    EXPECT_EQ(first, 1 * n);  // the fourth batch ran on half 1
    collected += tail;
    EXPECT_EQ(collected, total);
    // The counters past total must stay at zero, which shows that the unused slots of the short
    // batch did not run.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(pool.runs[i].load(), i < total ? 1 : 0) << i;
    for (uint32_t k = 0; k < pool.p.nb_slots; ++k) {
        EXPECT_EQ(pool.p.slots[k].state, 0u);
        EXPECT_FALSE(zthread_has_error(&pool.p.workers[k]));
    }
}

TEST(MpIntra, FlaggedFramesFailWithTheFirstFlagsTextAndSkipTheGraph) {
    // With several flags set, the lowest one names the error: 0x06 holds 0x02 and 0x04 and gives
    // the text of 0x02, while 0x04 alone gives its own.
    const struct {
        uint32_t flags;
        const char *text;
    } cases[] = {
        {0x06, "Corrupt frame"},        {0x04, "Invalid codec"},      {0x18, "Invalid resolution"},
        {0x10, "Invalid pixel format"}, {0x20, "Fail to read frame"}, {0x40, "Gap in the source's timestamps"},
        {0x80, "Unknown error (flags unknown)"},
    };
    Pool pool;
    uint32_t next = 0, first = 0;
    for (const auto &c : cases) {
        const uint32_t index = next;
        pool.start(1, &next, c.flags);
        EXPECT_EQ(mp_intra_switch_and_collect(&pool.p, &first), 1u);
        pool.p.half = uint8_t(1 - pool.p.half);  // the next case runs on the other half
        const char *text = nullptr;
        // The cases alternate between two workers, so from the third on a worker already holds an
        // older error, which the new text must replace.
        ASSERT_TRUE(zthread_get_error(&pool.p.workers[first], &text)) << c.flags;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(pool.runs[index].load(), 0);
    }
}

// Both passes share the slots: a half whose jobs were not collected is never restarted
// (its frames and pipelines would be replaced under running jobs).
TEST(MpIntra, AHalfNotCollectedIsRefused) {
    Pool pool;
    uint32_t next = 0, first = 0;
    pool.start(1, &next);
    // The start moved on to the other half; this points the pool back at the one still in use.
    pool.p.half = uint8_t(1 - pool.p.half);
    try {
        mp_intra_start_jobs(&pool.p, 1);
        FAIL() << "restarted";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Internal error : video slot still in use");
    }
    // The refused start must leave the first job as it was: still there to collect, and run once.
    EXPECT_EQ(mp_intra_collect(&pool.p, &first), 1u);
    EXPECT_EQ(pool.runs[0].load(), 1);
}

TEST(MpIntra, OneProcessorGivesOneSlotPerHalf) {
    // The pool follows this thread's affinity, as under taskset.
    std::thread([] {
        // The affinity is set on a thread of its own, so the limit ends with it and the other
        // tests keep their processors.
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t mine;
        ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
        // Looks for the first processor this thread may use, as processor 0 may be outside its
        // set.
        int cpu = 0;
        while (!CPU_ISSET(cpu, &mine)) ++cpu;
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        MPIntraVideoProcessing p;
        mp_intra_reset(&p);
        mp_intra_alloc(&p);
        EXPECT_EQ(p.nb_threads, 1u);
        EXPECT_EQ(p.nb_slots, 2u);
        EXPECT_EQ(p.frames.count, 2u);
        mp_intra_free(&p);
        mp_intra_free(&p);  // a freed pool frees nothing twice
    }).join();
}

// After the last frame the frames and pipelines go on the global queue while the workers
// take other jobs (the sound); freeing then waits for that release and frees nothing twice.
TEST(MpIntra, ReleasedInTheBackgroundWhileTheWorkersRunOtherJobs) {
    Pool pool;
    uint32_t next = 0, first = 0;
    pool.start(pool.p.nb_threads, &next);
    // The start left the pool on the idle half, so there is nothing to collect until the switch.
    EXPECT_EQ(mp_intra_collect(&pool.p, &first), 0u);  // the other half
    EXPECT_EQ(mp_intra_switch_and_collect(&pool.p, &first), pool.p.nb_threads);
    mp_intra_release_async(&pool.p);
    mp_intra_release_async(&pool.p);  // once is enough
    std::atomic<int> jobs{0};
    // Both halves have been collected by now, so the workers are free to take a job each.
    for (uint32_t k = 0; k < pool.p.nb_slots; ++k)
        zthread_start(&pool.p.workers[k], [](void *d) { ++*static_cast<std::atomic<int> *>(d); }, &jobs);
    for (uint32_t k = 0; k < pool.p.nb_slots; ++k) EXPECT_EQ(zthread_join(&pool.p.workers[k]), 1);
    EXPECT_EQ(jobs.load(), int(pool.p.nb_slots));
    mp_intra_free(&pool.p);
    EXPECT_EQ(pool.p.release, nullptr);
    EXPECT_EQ(pool.p.frames.array, nullptr);
    EXPECT_EQ(pool.p.slots, nullptr);
    // Releasing the graphs must not run them again: each started frame still counts one.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(pool.runs[i].load(), i < next ? 1 : 0) << i;
}

TEST(MpIntra, ZeroFramesAndFreeingAResetPool) {
    MPIntraVideoProcessing p;
    mp_intra_reset(&p);
    try {
        mp_intra_alloc_frames(&p, 0);
        FAIL() << "no failure";
    } catch (const std::exception &e) { EXPECT_STREQ(e.what(), "Invalid nb frames"); }
    mp_intra_free(&p);
}

// ---- decoding through the pool ----

// The rows of a Packed RGBA8 picture, without padding.
std::vector<uint8_t> rgba_rows(const VideoFrame *f, uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Copies row by row because linesize may be larger than w * 4. The 64-bit product keeps the
    // offset from overflowing on large pictures.
    for (uint32_t y = 0; y < h; ++y) memcpy(&px[size_t(y) * w * 4], f->data[0] + int64_t(y) * f->linesize[0], w * 4);
    return px;
}

VideoFilter *rgba_decoder(const MediaInfo *info) {
    FfIntraDecodeParams p = ff_intra_decode_params(info->data_descriptor, info->width, info->height, info->codec_fourcc,
                                                   info->codec_sub_fourcc, info->pix_fmt);
    // Forces four bytes a pixel whatever the clip's own format, which rgba_rows counts on.
    p.pix_fmt = PixFmt_RGBA8;
    return create_filter_ff_intra_decode(p);
}

VideoDemuxer *mov_source(const MediaInfo *info, uint32_t frames_per_call) {
    MovDemuxerParams prm;
    prm.path = info->filepath;
    prm.data_descriptor = info->data_descriptor;
    return create_video_demuxer_mov(&prm, frames_per_call);
}

// Every frame decoded in turn by one decoder, by frame index.
std::map<uint32_t, std::vector<uint8_t>> decode_in_sequence(const MediaInfo *info) {
    std::map<uint32_t, std::vector<uint8_t>> out;
    VideoDemuxer *d = mov_source(info, 1);
    FilterGraph *g = filter_graph_create(1, 1);
    filter_graph_add_filter(g, rgba_decoder(info));
    VideoFrame *f = video_frame_new();
    while (video_demuxer_demux(d, &f) == 1) {
        filter_graph_process(g, &f, 1);
        // The pixels are copied out at once, as the same graph and frame serve the next turn.
        out[f->frame_index] = rgba_rows(g->output, info->width, info->height);
    }
    video_frame_destroy(&f);
    filter_graph_free(g);
    video_demuxer_free(d);
    return out;
}

// The same frames over the pool's two halves, on a thread limited to `cpus` processors.
std::map<uint32_t, std::vector<uint8_t>> decode_in_pool(const MediaInfo *info, uint32_t cpus, uint32_t *threads) {
    std::map<uint32_t, std::vector<uint8_t>> out;
    std::thread([&] {
        cpu_set_t mine, some;
        ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
        CPU_ZERO(&some);
        // Takes the first allowed processors up to cpus, or fewer when the thread has fewer.
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < int(cpus); ++cpu) {
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &some);
                ++n;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        MPIntraVideoProcessing p;
        mp_intra_reset(&p);
        mp_intra_alloc(&p);
        *threads = p.nb_threads;
        mp_intra_create_graphs(&p, 1);
        // A decoder for each slot, so that workers running at the same time share none.
        for (uint32_t k = 0; k < p.nb_slots; ++k) filter_graph_add_filter(p.slots[k].graph, rgba_decoder(info));
        VideoDemuxer *d = mov_source(info, p.nb_threads);
        // Call it right after a collect, before the slots are refilled. Results are keyed by the
        // frame's own index, not by its slot.
        auto take = [&](uint32_t first, uint32_t n) {
            for (uint32_t k = first; k < first + n; ++k) {
                EXPECT_FALSE(zthread_has_error(&p.workers[k]));
                out[p.slots[k].frame->frame_index] = rgba_rows(p.slots[k].graph->output, info->width, info->height);
            }
        };
        for (;;) {
            uint32_t first = 0;
            // Must come before the demux, which overwrites the frames of this same half.
            const uint32_t n = mp_intra_collect(&p, &first);
            take(first, n);
            const uint32_t filled = video_demuxer_demux(d, mp_intra_get_frames(&p));
            // Nothing was started on this half, so the last batch is still on the other one, for
            // the switch below. With 8 threads, 35 frames go as 8, 8, 8, 8 and 3, and the 3 are
            // collected there.
            if (filled == 0) break;
            mp_intra_start_jobs(&p, filled);
        }
        uint32_t first = 0;
        const uint32_t n = mp_intra_switch_and_collect(&p, &first);
        take(first, n);
        video_demuxer_free(d);
        mp_intra_free(&p);
    }).join();
    return out;
}

TEST(MpIntra, DecodingOverTheHalvesMatchesASequentialDecode) {
    testutil::TempDir dir;
    const std::string path = dir.file("clip.mov");
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty());
    ASSERT_EQ(testutil::run_command(ffmpeg + " -v error -nostdin -y -f lavfi -i testsrc2=s=96x64:r=25:d=1.4 " +
                                    "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le " +
                                    testutil::shell_quote(path) + " 2>/dev/null")
                  .status,
              0);
    MediaInfo *info = get_media_info(path.c_str());
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->video_src_type, MediaInfoVideoSrc_Mov);
    const auto want = decode_in_sequence(info);
    // 25 frames a second for 1.4 s.
    ASSERT_EQ(want.size(), 35u);
    for (const uint32_t cpus : {1u, 8u}) {
        SCOPED_TRACE(cpus);
        uint32_t threads = 0;
        const auto got = decode_in_pool(info, cpus, &threads);
        // The machine may allow fewer processors than asked for, hence an upper bound.
        EXPECT_LE(threads, cpus);
        EXPECT_EQ(got.size(), want.size());
        for (const auto &[index, px] : want) {
            const auto it = got.find(index);
            ASSERT_NE(it, got.end()) << index;
            // Compared as a bool, so that a mismatch does not print the 24,576 bytes of each
            // picture.
            EXPECT_TRUE(it->second == px) << "frame " << index;
        }
    }
    free_media_info(&info);
}

}  // namespace

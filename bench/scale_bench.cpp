// Frames per second of the scale node (items_per_second): one node on one thread, and one
// node per core converting at the same time (nodes are single-threaded by design).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/scale/scale_filter.h"
#include "media/video_filter.h"
#include "media/video_frame.h"
#include "platform/core/cpu.h"
#include "platform/core/dispatch.h"

namespace {

// Measures one conversion per Job. BM_Scale takes the job's index and the one-thread or all-cores
// choice from its two arguments, has make_worker build a node with an input frame of its own for
// each thread, and calls process on them again and again. Set-up and release stay outside the
// timed loop.
struct Job {
    const char *name;
    PixFmt src;
    uint32_t sw, sh;
    PixFmt dst;
    uint32_t dw, dh;
    uint32_t quality;
    uint8_t use_swscale;
};

// The position in this table is the benchmark's first argument, so a new entry also needs its
// index in the ArgsProduct list at the end.
const Job kJobs[] = {
    {"1080p yuv420p -> rgba8, libswscale's conversion (own rebuild)", PixFmt_YUV420, 1920, 1080, PixFmt_RGBA8, 1920,
     1080, 1, 1},
    {"1080p yuv420p -> rgba8, zimg", PixFmt_YUV420, 1920, 1080, PixFmt_RGBA8, 1920, 1080, 1, 0},
    {"2160p rgba8 -> 1080p, bilinear (half-size kernel)", PixFmt_RGBA8, 3840, 2160, PixFmt_RGBA8, 1920, 1080, 1, 1},
    {"2160p rgba8 -> 1080p, bicubic, libswscale", PixFmt_RGBA8, 3840, 2160, PixFmt_RGBA8, 1920, 1080, 2, 1},
    {"2160p rgba8 -> 1080p, bicubic, zimg", PixFmt_RGBA8, 3840, 2160, PixFmt_RGBA8, 1920, 1080, 2, 0},
};

struct Worker {
    VideoFilter *node = nullptr;
    VideoFrame *input = nullptr;
};

Worker make_worker(const Job &j) {
    ScaleFilterParams p{};
    p.src_pix_fmt = j.src;
    p.src_w = j.sw;
    p.src_h = j.sh;
    p.dst_pix_fmt = j.dst;
    p.dst_w = j.dw;
    p.dst_h = j.dh;
    p.src_range = 0;
    p.dst_range = 1;
    p.src_matrix = p.dst_matrix = 3;
    p.src_alpha_mode = p.dst_alpha_mode = 1;
    p.quality = j.quality;
    p.use_swscale = j.use_swscale;
    p.allow_avx2 = 1;
    Worker w;
    w.node = create_filter_scale(&p);
    w.input = video_frame_new();
    video_frame_alloc(w.input, j.sw, j.sh, j.src, 1);
    // Fills the whole allocation, row padding included. The pattern repeats every 256 bytes and
    // starts one higher in each plane.
    for (uint32_t i = 0; i < w.input->nb_planes; ++i)
        for (uint32_t b = 0; b < w.input->alloc_size[i]; ++b) w.input->data[i][b] = uint8_t(b * 7 + i);
    w.node->inputs[0] = w.input;
    return w;
}

void free_worker(Worker &w) {
    // The node goes first, because its inputs[0] still points at the frame.
    video_filter_free(w.node);
    video_frame_destroy(&w.input);
}

void BM_Scale(benchmark::State &state) {
    const Job &job = kJobs[state.range(0)];
    const bool all_cores = state.range(1) != 0;
    const size_t n = all_cores ? cpu_count_available() : 1;
    std::vector<Worker> workers;
    for (size_t i = 0; i < n; ++i) workers.push_back(make_worker(job));
    for (auto _ : state) {
        // Called directly, so the figure for one thread holds no dispatch cost. A machine with one
        // core takes this path for both settings.
        if (n == 1) {
            workers[0].node->process(workers[0].node);
        } else {
            // Each index touches only its own worker, so the calls share no node or frame.
            dispatch_apply(n, [&](size_t i) { workers[i].node->process(workers[i].node); });
        }
        benchmark::ClobberMemory();
    }
    // One pass converts n frames: 10 passes on 8 cores count as 80.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetLabel(std::string(job.name) + (all_cores ? ", one node per core" : ", one thread"));
    for (Worker &w : workers) free_worker(w);
}
// Wall-clock time is needed because the work is spread over other threads, whose processor time
// the calling thread's clock would miss.
BENCHMARK(BM_Scale)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

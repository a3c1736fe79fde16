// BC7 encoder speed (megapixels per second) and quality (RGB PSNR after decoding) at the
// three qualities, through the texture encoder's frame path as HAP R uses it: on one thread,
// and on every processor (the frame split in the encoder's horizontal slices). The baseline
// and the AVX2 tier side by side: each iteration encodes the picture with both, one after
// the other, so that a load that drifts during the run weighs on both alike; the speed-up
// is their ratio. Pin the one-thread rows to a core (taskset -c N). Pictures come from the
// ffmpeg tool: the shared photographs and testsrc2 at 1280x720.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container/texdec/bc7decomp/bc7decomp.h"
#include "platform/core/cpu.h"
#include "texenc/dxtenc.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Picture load(const std::string &input, int width, int height) {
    Picture p;
    const std::string cmd =
        "ffmpeg -v error -nostdin " + input + " -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return p;
    p.rgba.resize(size_t(width) * height * 4);
    const size_t got = fread(p.rgba.data(), 1, p.rgba.size(), f);
    pclose(f);
    if (got != p.rgba.size()) p.rgba.clear();
    p.width = width;
    p.height = height;
    return p;
}

constexpr const char *kPhotos[4] = {"coffee.png", "chelsea.png", "rocket.jpg", "logo.png"};
constexpr int kSizes[5][2] = {{600, 400}, {451, 300}, {640, 427}, {500, 500}, {1280, 720}};

const Picture &picture(int which) {
    static const Picture pics[5] = {
        load("-i " ZELQA_TESTDATA_DIR "/photos/" + std::string(kPhotos[0]), kSizes[0][0], kSizes[0][1]),
        load("-i " ZELQA_TESTDATA_DIR "/photos/" + std::string(kPhotos[1]), kSizes[1][0], kSizes[1][1]),
        load("-i " ZELQA_TESTDATA_DIR "/photos/" + std::string(kPhotos[2]), kSizes[2][0], kSizes[2][1]),
        load("-i " ZELQA_TESTDATA_DIR "/photos/" + std::string(kPhotos[3]), kSizes[3][0], kSizes[3][1]),
        load("-f lavfi -i testsrc2=size=1280x720", kSizes[4][0], kSizes[4][1]),
    };
    return pics[which];
}

// RGB PSNR of the decoded blocks over the picture's own pixels (edge blocks are padded).
double psnr_rgb(const Picture &pic, const std::vector<uint8_t> &blocks) {
    const int bw = (pic.width + 3) / 4;
    double se = 0;
    for (size_t k = 0; k < blocks.size() / 16; k++) {
        uint8_t px[64];
        unpack_bc7(&blocks[16 * k], px);
        const int bx = int(k % bw), by = int(k / bw);
        for (int i = 0; i < 16; i++) {
            const int x = 4 * bx + i % 4, y = 4 * by + i / 4;
            if (x >= pic.width || y >= pic.height) continue;
            for (int c = 0; c < 3; c++) {
                const double d = double(px[4 * i + c]) - pic.rgba[4 * (size_t(y) * pic.width + x) + c];
                se += d * d;
            }
        }
    }
    const double mse = se / (double(pic.width) * pic.height * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Arguments: picture (0-3 the photographs, 4 testsrc2), quality (1 fast, 2 normal, 3 slow),
// threads (1, or 0 = one per available processor). Counters: megapixels per second of each
// tier (base, avx2) and the same per core (over the available processors on all cores),
// the AVX2 tier's speed-up, the slices the frame is split in and the available processors.
void BM_bc7_encode(benchmark::State &state) {
    const Picture &pic = picture(int(state.range(0)));
    if (pic.rgba.empty()) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    const uint8_t quality = uint8_t(state.range(1));
    const uint32_t threads = uint32_t(state.range(2));
    const int tiers = cpu_features().avx2 ? 2 : 1;
    const uint32_t masks[2] = {0, DXTENC_ISA_ANY | DXTENC_ISA_AVX | DXTENC_ISA_FMA | DXTENC_ISA_AVX2};
    DxtEncContext ctx[2];
    for (int t = 0; t < tiers; t++) {
        std::memset(&ctx[t], 0, sizeof ctx[t]);
        if (dxtenc_init(&ctx[t], uint16_t(pic.width), uint16_t(pic.height), DXTENC_CODEC_BC7, quality, 0,
                        DXTENC_PIX_RGBA8, DXTENC_PAD_REPEAT, threads, masks[t]) != 0) {
            state.SkipWithError("dxtenc_init refused the set-up");
            return;
        }
    }
    const size_t size = dxtenc_encoded_size(uint16_t(pic.width), uint16_t(pic.height), DXTENC_CODEC_BC7,
                                            DXTENC_PAD_REPEAT);
    std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
    const uint8_t *planes[4] = {pic.rgba.data(), nullptr, nullptr, nullptr};
    const int64_t strides[4] = {4 * int64_t(pic.width), 0, 0, 0};
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        double total = 0;
        for (int t = 0; t < tiers; t++) {
            const auto start = std::chrono::steady_clock::now();
            dxtenc_encode_frame(&ctx[t], blocks[t].data(), planes, strides);
            benchmark::DoNotOptimize(blocks[t].data());
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds[t] += s;
            total += s;
        }
        state.SetIterationTime(total);
    }
    const double mpix = double(pic.width) * pic.height * 1e-6 * double(state.iterations());
    const double cores = threads == 1 ? 1.0 : double(cpu_count_available());
    state.counters["base_MP/s"] = mpix / seconds[0];
    state.counters["base_MP/s/core"] = mpix / seconds[0] / cores;
    if (tiers == 2) {
        state.counters["avx2_MP/s"] = mpix / seconds[1];
        state.counters["avx2_MP/s/core"] = mpix / seconds[1] / cores;
        state.counters["speedup"] = seconds[0] / seconds[1];
    }
    state.counters["PSNR_dB"] = psnr_rgb(pic, blocks[0]);
    state.counters["slices"] = ctx[0].slice_count < 1 ? 1 : ctx[0].slice_count;
    state.counters["cores"] = cores;
}

BENCHMARK(BM_bc7_encode)
    ->ArgNames({"picture", "quality", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

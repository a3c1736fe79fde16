// BC7 encoder speed (megapixels per second) and quality (RGB PSNR after decoding) at the
// three qualities, on one thread and on every core, the baseline and the AVX2 tier side by
// side: each iteration encodes the picture with both, one after the other, so that a load
// that drifts during the run weighs on both alike. Pictures come from the ffmpeg tool: the
// shared photographs (whole blocks) and testsrc2 at 1280x720.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container/texdec/bc7decomp/bc7decomp.h"
#include "platform/core/cpu.h"
#include "platform/core/dispatch.h"
#include "texenc/bc7enc/bc7enc.h"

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

constexpr uint32_t kLevel[3] = {0, 1, 4}, kLimit[3] = {4, 16, 64};

using EncodeFn = void (*)(void *, const uint8_t (*)[4], uint32_t, uint32_t);
constexpr EncodeFn kTiers[2] = {bc7enc_encode_pixels, bc7enc_encode_pixels_avx2};

// Encodes one row of whole blocks.
void encode_row(const Picture &pic, int by, int q, EncodeFn encode, uint8_t *out) {
    for (int bx = 0; bx < pic.width / 4; bx++) {
        uint8_t px[16][4];
        for (int y = 0; y < 4; y++)
            std::memcpy(px[4 * y], &pic.rgba[4 * (size_t(4 * by + y) * pic.width + 4 * bx)], 16);
        encode(out + 16 * bx, px, kLevel[q], kLimit[q]);
    }
}

double psnr_rgb(const Picture &pic, const std::vector<uint8_t> &blocks) {
    const int bw = pic.width / 4;
    double se = 0;
    for (size_t k = 0; k < blocks.size() / 16; k++) {
        uint8_t px[64];
        unpack_bc7(&blocks[16 * k], px);
        const int bx = int(k % bw), by = int(k / bw);
        for (int i = 0; i < 16; i++)
            for (int c = 0; c < 3; c++) {
                const double d =
                    double(px[4 * i + c]) - pic.rgba[4 * (size_t(4 * by + i / 4) * pic.width + 4 * bx + i % 4) + c];
                se += d * d;
            }
    }
    const double mse = se / (double(bw * 4) * (pic.height / 4 * 4) * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Arguments: picture (0-3 the photographs, 4 testsrc2), quality index (0..2), threads (1 or
// 0 = all cores). Counters: megapixels per second of each tier (base, avx2), the same per
// core, and the AVX2 tier's speed-up.
void BM_bc7_encode(benchmark::State &state) {
    const Picture &pic = picture(int(state.range(0)));
    if (pic.rgba.empty()) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    const int tiers = cpu_features().avx2 ? 2 : 1;
    const int q = int(state.range(1));
    const bool all_cores = state.range(2) == 0;
    bc7enc_build_tables();
    const int rows = pic.height / 4;
    const size_t row_bytes = size_t(pic.width / 4) * 16;
    std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(row_bytes * rows), std::vector<uint8_t>(row_bytes * rows)};
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        double total = 0;
        for (int t = 0; t < tiers; t++) {
            const auto start = std::chrono::steady_clock::now();
            uint8_t *out = blocks[t].data();
            if (all_cores)
                dispatch_apply(size_t(rows),
                               [&](size_t r) { encode_row(pic, int(r), q, kTiers[t], out + row_bytes * r); });
            else
                for (int r = 0; r < rows; r++) encode_row(pic, r, q, kTiers[t], out + row_bytes * r);
            benchmark::DoNotOptimize(out);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds[t] += s;
            total += s;
        }
        state.SetIterationTime(total);
    }
    const double mpix = double(pic.width / 4 * 4) * (pic.height / 4 * 4) * 1e-6 * double(state.iterations());
    const double threads = all_cores ? double(dispatch_global_thread_count()) : 1.0;
    state.counters["base_MP/s"] = mpix / seconds[0];
    state.counters["base_MP/s/core"] = mpix / seconds[0] / threads;
    if (tiers == 2) {
        state.counters["avx2_MP/s"] = mpix / seconds[1];
        state.counters["avx2_MP/s/core"] = mpix / seconds[1] / threads;
        state.counters["speedup"] = seconds[0] / seconds[1];
    }
    state.counters["PSNR_dB"] = psnr_rgb(pic, blocks[0]);
    state.counters["threads"] = threads;
}

BENCHMARK(BM_bc7_encode)
    ->ArgNames({"picture", "quality", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

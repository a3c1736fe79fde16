// Frames per second of 8-bit 4:2:0 to RGB0 at the same size on one thread: libswscale with
// the scale node's flags against our rebuild of it (plain and AVX2 tiers), 1080p and 2160p.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/scale/yuv420_rgb.h"
#include "platform/core/cpu.h"

namespace {

// The pointers in data refer to the planes' own heap buffers, so a Picture should stay where it is
// built: a member-wise copy would still point at the first one's samples.
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> planes[3];
    const uint8_t *data[3];
    int64_t stride[3];
    std::vector<uint8_t> out;
    Picture(uint32_t width, uint32_t height) : w(width), h(height), out(size_t(width) * height * 4) {
        // The fixed seed gives each engine the same samples at a given size, so the timings
        // compare equal work.
        std::mt19937 rng(1);
        for (int i = 0; i < 3; ++i) {
            // Strides round up to a multiple of 64 and chroma halves round up: width 1918 gives a
            // luma stride of 1920 and a chroma width of 959, stride 960.
            stride[i] = ((i ? (w + 1) / 2 : w) + 63) & ~63u;
            planes[i].resize(size_t(stride[i]) * (i ? (h + 1) / 2 : h));
            for (uint8_t &s : planes[i]) s = uint8_t(rng());
            data[i] = planes[i].data();
        }
    }
};

SwsContext *make_context(const Picture &p) {
    SwsContext *c =
        sws_getContext(int(p.w), int(p.h), AV_PIX_FMT_YUV420P, int(p.w), int(p.h), AV_PIX_FMT_RGB0,
                       SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    // Limited-range BT.709 in, full range out; brightness 0 and contrast and saturation 1 << 16
    // (1.0 in 16.16 fixed point) leave the picture unadjusted.
    sws_setColorspaceDetails(c, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    return c;
}

const uint32_t kSizes[2][2] = {{1920, 1080}, {3840, 2160}};

// Engine: 0 libswscale, 1 ours plain, 2 ours AVX2.
void BM_Yuv420ToRgb(benchmark::State &state) {
    const uint32_t *size = kSizes[state.range(0)];
    const int engine = int(state.range(1));
    // Checked before any set-up, since the AVX2 tier would execute instructions the processor
    // lacks.
    if (engine == 2 && !(cpu_features().avx && cpu_features().avx2)) {
        state.SkipWithError("no AVX2");
        return;
    }
    Picture p(size[0], size[1]);
    SwsContext *c = make_context(p);
    Yuv420RgbColour colour;
    Yuv420RgbPlan plan;
    // The plan takes its colour from the swscale context, so the context is needed for our engines
    // too.
    if (!yuv420_rgb_colour_of(c, &colour) || !yuv420_rgb_plan(&plan, p.w, p.h, colour)) {
        state.SkipWithError("no plan");
        sws_freeContext(c);
        return;
    }
    std::vector<uint8_t> scratch(yuv420_rgb_scratch_size(plan));
    const uint8_t *src[4] = {p.data[0], p.data[1], p.data[2], nullptr};
    const int src_ls[4] = {int(p.stride[0]), int(p.stride[1]), int(p.stride[2]), 0};
    uint8_t *dst[4] = {p.out.data(), nullptr, nullptr, nullptr};
    const int dst_ls[4] = {int(p.w * 4), 0, 0, 0};
    for (auto _ : state) {
        if (engine == 0)
            sws_scale(c, src, src_ls, 0, int(p.h), dst, dst_ls);
        else
            yuv420_rgb_convert(plan, engine == 2, p.data, p.stride, p.out.data(), int64_t(p.w) * 4, 0, p.h,
                               scratch.data());
        // Makes the compiler treat the output as read, so the conversion's stores are kept.
        benchmark::ClobberMemory();
    }
    // One item is one frame, so the reported items per second are frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
    static const char *const kNames[3] = {"libswscale", "ours, plain", "ours, AVX2"};
    state.SetLabel(std::to_string(p.w) + "x" + std::to_string(p.h) + ", " + kNames[engine]);
    sws_freeContext(c);
}
BENCHMARK(BM_Yuv420ToRgb)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

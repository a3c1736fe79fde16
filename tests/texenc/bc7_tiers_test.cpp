// BC7 encoder tiers: the AVX2 tier against the baseline block for block on random blocks of
// every kind and on the blocks of the shared photographs at the three qualities, the tier
// the set-up chooses, and whole frames (edge blocks included) through the frame encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bc7_test_blocks.h"
#include "platform/core/cpu.h"
#include "testutil/testutil.h"
#include "texenc/bc7enc/bc7enc.h"
#include "texenc/dxtenc.h"

namespace {

using namespace bc7test;

std::string describe(const Pixels &px, const uint8_t *base, const uint8_t *tier) {
    std::string s = "pixels";
    char buf[16];
    for (const auto &p : px) {
        std::snprintf(buf, sizeof buf, " %02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
        s += buf;
    }
    s += "\nbaseline";
    for (int i = 0; i < 16; i++) std::snprintf(buf, sizeof buf, " %02X", base[i]), s += buf;
    s += "\navx2    ";
    for (int i = 0; i < 16; i++) std::snprintf(buf, sizeof buf, " %02X", tier[i]), s += buf;
    return s;
}

// Every block encoded by both; the first block that differs fails with its pixels.
void expect_same_blocks(const std::vector<Pixels> &blocks, int q, const std::string &what) {
    bc7enc_build_tables();
    for (size_t k = 0; k < blocks.size(); k++) {
        uint8_t base[16], tier[16];
        bc7enc_encode_pixels(base, pixels_of(blocks[k]), kLevel[q], kLimit[q]);
        bc7enc_encode_pixels_avx2(tier, pixels_of(blocks[k]), kLevel[q], kLimit[q]);
        ASSERT_EQ(0, std::memcmp(base, tier, 16)) << what << " block " << k << " at quality " << q + 1 << "\n"
                                                  << describe(blocks[k], base, tier);
    }
}

TEST(Bc7Tiers, Avx2GivesTheBaselineBytesOnRandomBlocks) {
    if (!cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    const std::vector<Pixels> blocks = random_blocks(77, 24000);
    for (int q = 0; q < 3; q++) expect_same_blocks(blocks, q, "random");
}

// Opaque blocks of a random two-subset partition: one subset of one colour, the other a ramp
// with noise, so that one subset is finished early (one colour or an exact fit) while the
// other goes on. The flat colour is any colour, or a dark or light one, whose nearest mode 1
// end points miss it by a little.
std::vector<Pixels> one_flat_subset_blocks(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    std::vector<Pixels> out;
    for (size_t n = 0; n < count; n++) {
        const uint32_t part = rng() % 64, flat = rng() % 2, tone = rng() % 3;
        uint8_t colour[3], base[3];
        for (int c = 0; c < 3; c++) {
            const uint32_t r = rng();
            colour[c] = uint8_t(tone == 0 ? r : (tone == 1 ? r % 8 : 255 - r % 8));
            base[c] = uint8_t(rng());
        }
        const int step = int(rng() % 13) - 6;
        Pixels px{};
        for (int i = 0; i < 16; i++) {
            px[i][3] = 255;
            for (int c = 0; c < 3; c++)
                px[i][c] = bc7fmt::kPartition2[part][i] == flat
                               ? colour[c]
                               : clamp8(base[c] + step * i * (c + 1) / 2 + int(rng() % 5) - 2);
        }
        out.push_back(px);
    }
    return out;
}

TEST(Bc7Tiers, Avx2GivesTheBaselineBytesWhereOneSubsetIsFlat) {
    if (!cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    const std::vector<Pixels> blocks = one_flat_subset_blocks(59, 12000);
    for (int q = 0; q < 3; q++) expect_same_blocks(blocks, q, "one flat subset");
}

TEST(Bc7Tiers, Avx2GivesTheBaselineBytesOnPhotographs) {
    if (!cpu_features().avx2) GTEST_SKIP() << "no AVX2";
    struct Photo {
        const char *name;
        int width, height;
    };
    const Photo photos[] = {
        {"coffee.png", 600, 400}, {"chelsea.png", 451, 300}, {"rocket.jpg", 640, 427}, {"logo.png", 500, 500}};
    for (const Photo &ph : photos) {
        const std::vector<uint8_t> rgba =
            testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(testutil::testdata_photo(ph.name)), "rgba");
        ASSERT_EQ(rgba.size(), size_t(ph.width) * size_t(ph.height) * 4) << ph.name;
        const std::vector<Pixels> blocks = picture_blocks(rgba, ph.width, ph.height);
        for (int q = 0; q < 3; q++) expect_same_blocks(blocks, q, ph.name);
    }
}

TEST(Bc7Tiers, SetUpChoosesAvx2WhenAllowedAndFramesKeepTheirBytes) {
    const CpuFeatures &cpu = cpu_features();
    // chelsea.png is 451x300: a partial column of edge blocks goes through the padding.
    const int width = 451, height = 300;
    const std::vector<uint8_t> rgba =
        testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(testutil::testdata_photo("chelsea.png")), "rgba");
    ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
    using Fn = DxtEncodeBlockFn;
    const Fn base[3] = {encode_block_bc7_q1, encode_block_bc7_q2, encode_block_bc7_q3};
    const Fn avx2[3] = {encode_block_bc7_q1_avx2, encode_block_bc7_q2_avx2, encode_block_bc7_q3_avx2};
    for (uint8_t quality = 1; quality <= 3; quality++) {
        SCOPED_TRACE(testing::Message() << "quality " << int(quality));
        std::vector<uint8_t> out[2];
        const uint32_t masks[2] = {DXTENC_ISA_ANY | DXTENC_ISA_AVX | DXTENC_ISA_FMA,
                                   DXTENC_ISA_ANY | DXTENC_ISA_AVX | DXTENC_ISA_FMA | DXTENC_ISA_AVX2};
        for (int m = 0; m < 2; m++) {
            DxtEncContext ctx;
            std::memset(&ctx, 0, sizeof ctx);
            ASSERT_EQ(dxtenc_init(&ctx, width, height, DXTENC_CODEC_BC7, quality, 0, DXTENC_PIX_RGBA8,
                                  DXTENC_PAD_REPEAT, 0, masks[m]),
                      0);
            EXPECT_EQ(ctx.ops.encode_block_tex1, m == 1 && cpu.avx2 ? avx2[quality - 1] : base[quality - 1]);
            out[m].resize(dxtenc_encoded_size(width, height, DXTENC_CODEC_BC7, DXTENC_PAD_REPEAT));
            const uint8_t *planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
            const int64_t strides[4] = {4 * width, 0, 0, 0};
            dxtenc_encode_frame(&ctx, out[m].data(), planes, strides);
        }
        EXPECT_TRUE(out[0] == out[1]);
    }
}

}  // namespace

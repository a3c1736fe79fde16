// BC7 encoder bytes, pinned: digests of every block of random blocks of each kind and of
// two photographs (one with alpha) at the three qualities. Any change to what the encoder
// writes shows here; the faster tiers are checked block for block against it elsewhere.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "bc7_test_blocks.h"
#include "testutil/testutil.h"
#include "texenc/bc7enc/bc7enc.h"

namespace {

using namespace bc7test;

std::vector<uint8_t> encode_all(const std::vector<Pixels> &blocks, int q) {
    bc7enc_build_tables();
    std::vector<uint8_t> out(blocks.size() * 16);
    for (size_t k = 0; k < blocks.size(); k++)
        bc7enc_encode_pixels(&out[16 * k], pixels_of(blocks[k]), kLevel[q], kLimit[q]);
    return out;
}

std::string hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016" PRIX64, v);
    return s;
}

TEST(Bc7Bytes, DigestsOfRandomBlocksAndPhotosArePinned) {
    struct Source {
        const char *name;
        std::vector<Pixels> blocks;
        uint64_t digest[3];  // fast, normal, slow
    };
    std::vector<Source> sources = {
        {"random", random_blocks(1, 4000), {0x84D327D0E0B16C2Eull, 0x259125C2D49CEF43ull, 0xFE0F2E66B88E4C89ull}},
        {"coffee.png", {}, {0x2EC9C7CDC757D553ull, 0xA69E3A77E0F2C2A7ull, 0xDE4348CC8A07D604ull}},
        {"logo.png", {}, {0xF1766C571D681E01ull, 0xF8A8CD353CFC664Bull, 0x74C6A2AADEDEE026ull}},
    };
    const int sizes[3][2] = {{0, 0}, {600, 400}, {500, 500}};
    for (size_t s = 1; s < sources.size(); s++) {
        const std::vector<uint8_t> rgba = testutil::ffmpeg_raw_frame(
            "-i " + testutil::shell_quote(testutil::testdata_photo(sources[s].name)), "rgba");
        ASSERT_EQ(rgba.size(), size_t(sizes[s][0]) * size_t(sizes[s][1]) * 4) << sources[s].name;
        sources[s].blocks = picture_blocks(rgba, sizes[s][0], sizes[s][1]);
    }
    for (const Source &src : sources)
        for (int q = 0; q < 3; q++)
            EXPECT_EQ(hex(digest(encode_all(src.blocks, q))), hex(src.digest[q]))
                << src.name << " at quality " << q + 1;
}

}  // namespace

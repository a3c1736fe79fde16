// HapFrame and the HAP encode and decode nodes.
#include "container/hap/hap_frame.h"
#include "container/hap/hap_test_clips.h"
#include "container/node_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

using nodetest::Filter;
using nodetest::run_node;

// Byte i holds (i / 48) * 5, cut to 8 bits, so a value stays the same for 48 bytes (0 to 47 give
// 0, 48 to 95 give 5) and snappy finds repeats. About one byte in eight gets random noise on top.
// The same n and seed give the same bytes again, which lets a test rebuild the textures of a frame
// it encoded earlier.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i / 48) * 5 + (rng() % 8 == 0 ? rng() : 0));
    return v;
}

// Owns one frame for a scope, so an ASSERT that leaves a test early still destroys it. Hand it on
// by pointer: a copy would hold the same frame and destroy it twice.
struct Frame {
    VideoFrame *v = video_frame_new();
    ~Frame() { video_frame_destroy(&v); }
};

// Texture frame for a codec, filled with compressible data.
void fill_textures(VideoFrame *v, uint32_t w, uint32_t h, VideoFrameDataDescriptor desc, uint32_t seed) {
    // The allocation must come first: the loop takes the number of planes and their sizes from it.
    video_frame_alloc_dxt(v, w, h, desc);
    for (uint32_t p = 0; p < v->nb_planes; ++p) {
        // The seed moves on with the plane, so the two textures of a HAP Q Alpha frame carry
        // different noise and cannot pass for one another.
        auto bytes = pattern(v->data_size[p], seed + p);
        std::memcpy(v->data[p], bytes.data(), bytes.size());
    }
}

// HAP frame bytes of one codec made through the encode node.
std::vector<uint8_t> encode_frame(HapCodec codec, uint32_t w, uint32_t h, uint32_t chunks, uint32_t seed,
                                  Frame *textures = nullptr) {
    // Used only when the caller does not ask for the textures. With a textures argument the source
    // planes outlive the call and can be compared with a decode.
    Frame local;
    Frame *t = textures ? textures : &local;
    // Adding the codec number to the first HAP descriptor works only while both enumerations run
    // in the same order.
    fill_textures(t->v, w, h, VideoFrameDataDescriptor(uint32_t(VideoFrameDxtData_HAP) + codec), seed);
    Filter enc(create_filter_hap_frame_encode({codec, w, h, chunks, HapCompressorSnappy}));
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile
    // in a function that returns a vector.
    EXPECT_EQ(run_node(enc.f, t->v), "");
    // The bytes are copied out because the node that holds the output goes away at the end of this
    // function.
    return std::vector<uint8_t>(enc.f->output->data[0], enc.f->output->data[0] + enc.f->output->data_size[0]);
}

// Callers keep bytes alive until the node has run, so the tests do not depend on whether the frame
// copies them.
void set_sample(VideoFrame *v, std::vector<uint8_t> &bytes, uint32_t index = 0) {
    video_frame_set_compressed_data(v, bytes.data(), uint32_t(bytes.size()), VideoFrameHapData);
    v->frame_index = index;
}

TEST(HapFrame, ResultNamesAndSizeLimits) {
    const char *names[] = {"HapResult_No_Error",  "HapResult_Bad_Arguments",  "HapResult_Buffer_Too_Small",
                           "HapResult_Bad_Frame", "HapResult_Internal_Error", "HapResult : Error unknown"};
    // Results 0 to 4 pick their own name. 7 is lowered to index 5, the text for an unknown value.
    for (uint32_t r : {0u, 1u, 2u, 3u, 4u, 7u}) EXPECT_STREQ(hap_result_to_string(r), names[std::min(r, 5u)]);

    struct Case {
        uint32_t w, h, codec;
        const char *error;
    } cases[] = {
        {61440, 61440, HapCodec_HAPR, "Data size hap frame > UINT32_MAX"},
        {64, 64, 6, "Unknown codec"},
    };
    // At one byte per pixel, 61440 x 61440 is 3774873600 bytes, which still fits in 32 bits.
    // Snappy's worst case of 32 + n + n / 6 makes it 4404019232, above UINT32_MAX, so the limit
    // has to be tested on the bound and not on the texture size. Codec 6 is the first number after
    // the six codecs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        try {
            hap_get_max_frame_size(c.w, c.h, HapCodec(c.codec), 1);
            ADD_FAILURE() << "no throw";
        } catch (const std::exception &e) { EXPECT_STREQ(e.what(), c.error); }
    }
    // 1920 x 1080 HAP Q Alpha: both textures with their snappy bounds.
    EXPECT_GT(hap_get_max_frame_size(1920, 1080, HapCodec_HAPQA, 8), 1920u * 1080 * 3 / 2);
}

TEST(HapFrame, EncodeNodeChunkSettings) {
    // 200 x 100 DXT1: 1250 blocks. 0 chunks: stored raw whatever the compressor;
    // 100: 64 asked, lowered to 50 (largest divisor of 1250 up to 64).
    struct Case {
        // 1250 is 2 x 5 x 5 x 5 x 5, so its divisors start 1, 2, 5, 10, 25, 50. Asking for 7
        // therefore gives 5, the largest that splits the blocks evenly.
        uint32_t chunks;
        uint32_t nibble;
        uint32_t stored_chunks;
    } cases[] = {{0, 0xA, 1}, {1, 0xC, 1}, {7, 0xC, 5}, {100, 0xC, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunks);
        auto bytes = encode_frame(HapCodec_HAP, 200, 100, c.chunks, 3);
        // The first three bytes are the section length and the fourth is its type. The high half
        // of the type is 0xA for raw data and 0xC for data with a chunk table, which a single
        // requested chunk gets as well.
        EXPECT_EQ(bytes[3] >> 4, c.nibble);
        HapFrame f;
        hap_frame_init(&f);
        hap_frame_set_data(&f, 200, 100, bytes.data(), uint32_t(bytes.size()));
        // A raw frame has no chunk table and still counts as one chunk.
        EXPECT_EQ(f.chunk_counts[0], c.stored_chunks);
        EXPECT_EQ(f.codec, HapCodec_HAP);
        hap_frame_free(&f);  // borrowed: must not free the vector's bytes
        EXPECT_EQ(f.buffer, nullptr);
    }
}

TEST(HapFrame, NodesRoundTripEveryCodec) {
    // 0 to 5 are the codec numbers the decode node accepts; a new codec needs this bound raised.
    for (uint32_t codec = 0; codec <= 5; ++codec)
        for (uint8_t parallel : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "codec " << codec << " parallel " << int(parallel));
            // 486 x 138 pixels round up to 122 x 35 blocks, 4270 in all. The 8 chunks asked for
            // below become 7, the largest divisor of 4270 up to 8.
            const uint32_t w = 1920 / 4 + 6, h = 270 / 2 + 3;  // partial edge blocks
            Frame tex;
            auto bytes = encode_frame(HapCodec(codec), w, h, 8, 10 + codec, &tex);
            Frame sample;
            set_sample(sample.v, bytes, 42);
            // The fourth value chooses a texture, and 0 keeps both of HAP Q Alpha. The last one
            // switches parallel decoding, which must give the same bytes.
            Filter dec(create_filter_hap_frame_decode({HapCodec(codec), w, h, 0, parallel}));
            ASSERT_EQ(run_node(dec.f, sample.v), "");
            const VideoFrame *out = dec.f->output;
            EXPECT_EQ(out->frame_index, 42u);
            EXPECT_EQ(out->error_flags, 0u);
            EXPECT_EQ(out->data_descriptor, VideoFrameDxtData_HAP + codec);
            // ASSERT here and on the sizes, because the loop and memcmp would otherwise read
            // planes or bytes that are not there.
            ASSERT_EQ(out->nb_planes, tex.v->nb_planes);
            for (uint32_t p = 0; p < out->nb_planes; ++p) {
                ASSERT_EQ(out->data_size[p], tex.v->data_size[p]);
                EXPECT_EQ(std::memcmp(out->data[p], tex.v->data[p], out->data_size[p]), 0) << p;
            }
            EXPECT_STREQ(dec.f->message, "");
        }
}

TEST(HapFrame, QAlphaTextureChoice) {
    Frame tex;
    auto bytes = encode_frame(HapCodec_HAPQA, 64, 32, 4, 20, &tex);
    struct Case {
        // 1 picks the colour texture and 2 the alpha texture. 9 stands for a value out of range,
        // which acts like 2.
        uint32_t choice;
        VideoFrameDataDescriptor desc;
        uint32_t source_plane;
    } cases[] = {
        {1, VideoFrameDxtData_HAPQ, 0}, {2, VideoFrameDxtData_HAPAlphaOnly, 1}, {9, VideoFrameDxtData_HAPAlphaOnly, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        Frame sample;
        set_sample(sample.v, bytes);
        Filter dec(create_filter_hap_frame_decode({HapCodec_HAPQA, 64, 32, c.choice, 0}));
        ASSERT_EQ(run_node(dec.f, sample.v), "");
        const VideoFrame *out = dec.f->output;
        EXPECT_EQ(out->data_descriptor, c.desc);
        ASSERT_EQ(out->nb_planes, 1u);
        // At 64 x 32 there are 128 blocks, so colour takes 2048 bytes and alpha 1024. The wrong
        // plane already fails here, before memcmp could read past its end.
        ASSERT_EQ(out->data_size[0], tex.v->data_size[c.source_plane]);
        EXPECT_EQ(std::memcmp(out->data[0], tex.v->data[c.source_plane], out->data_size[0]), 0);
    }
}

TEST(HapFrame, DecodeNodeFlagsOrRefusesWrongFrames) {
    auto hap = encode_frame(HapCodec_HAP, 64, 32, 4, 30);
    auto hapq = encode_frame(HapCodec_HAPQ, 64, 32, 4, 31);
    // Two textures whose first is RGBA DXT5: build the container by hand.
    std::vector<uint8_t> two;
    {
        // Both parts are complete frames with their own headers. Only the pairing is wrong, since
        // HAP Q Alpha needs a YCoCg texture first.
        auto a = encode_frame(HapCodec_HAPA, 64, 32, 1, 32);
        auto b = encode_frame(HapCodec_HAPAlphaOnly, 64, 32, 1, 33);
        const uint32_t len = uint32_t(a.size() + b.size());
        // Container header: the length of both parts in three bytes, low byte first, then type
        // 0x0D for a frame with several textures. The length leaves out these four bytes.
        two = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), 0x0D};
        two.insert(two.end(), a.begin(), a.end());
        two.insert(two.end(), b.begin(), b.end());
    }
    auto corrupt = hap;
    corrupt.back() ^= 0xFF;  // inside the last snappy chunk or stored data
    // Index 12 follows three 4-byte section headers: the frame, the decode instructions and the
    // chunk compressor table.
    corrupt[4 + 8] = 0x0C;   // first chunk compressor byte: not 0x0A or 0x0B
    // The header still announces the full length, so the frame claims more bytes than the sample
    // has.
    auto truncated = std::vector<uint8_t>(hap.begin(), hap.begin() + hap.size() / 2);
    std::vector<uint8_t> empty;

    // A sample that does not decode is handed on flagged with cleared textures (the run
    // goes on); a missing sample or one of another kind stops the run.
    struct Case {
        const char *what;
        HapCodec node_codec;
        std::vector<uint8_t> *bytes;
        VideoFrameDataDescriptor desc;
        const char *error;  // "" when the node flags the frame
        // 0x04 marks a sound frame that does not match the node's codec, 0x02 one whose content
        // cannot be decoded. The sample of another kind is refused before the output is touched,
        // so its flags stay at the 0 set below.
        uint32_t flags;
    } cases[] = {
        {"other codec", HapCodec_HAP, &hapq, VideoFrameHapData, "", 0x04},
        {"texture count", HapCodec_HAPQA, &hap, VideoFrameHapData, "", 0x04},
        {"first of two not YCoCg", HapCodec_HAPQA, &two, VideoFrameHapData, "", 0x02},
        {"truncated", HapCodec_HAP, &truncated, VideoFrameHapData, "", 0x02},
        {"bad chunk", HapCodec_HAP, &corrupt, VideoFrameHapData, "", 0x02},
        {"empty sample", HapCodec_HAP, &empty, VideoFrameHapData, "Decoding error : invalid frame", 0x20},
        {"not a HAP sample", HapCodec_HAP, &hap, VideoFrameProresData, "Invalid data descriptor hap decode", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Frame sample;
        video_frame_set_compressed_data(sample.v, c.bytes->data(), uint32_t(c.bytes->size()), c.desc);
        Filter dec(create_filter_hap_frame_decode({c.node_codec, 64, 32, 0, 0}));
        // The output frame exists from the node's creation, so it can be prepared before the run.
        VideoFrame *out = dec.f->output;
        out->error_flags = 0;
        // Filling the planes with 0x5A makes the zero check below mean something: fresh memory
        // could be zero without the node clearing it.
        for (uint32_t p = 0; p < out->nb_planes; ++p) std::memset(out->data[p], 0x5A, out->data_size[p]);
        EXPECT_EQ(run_node(dec.f, sample.v), c.error);
        EXPECT_EQ(out->error_flags, c.flags);
        // A refused sample stops the run, so what the planes hold then is not checked.
        if (*c.error) continue;
        EXPECT_STREQ(dec.f->message, "Corrupt hap frame");
        for (uint32_t p = 0; p < out->nb_planes; ++p)
            EXPECT_EQ(std::count(out->data[p], out->data[p] + out->data_size[p], 0), int64_t(out->data_size[p]));
    }
    Filter dec(create_filter_hap_frame_decode({HapCodec_HAP, 64, 32, 0, 0}));
    EXPECT_EQ(run_node(dec.f, nullptr), "Invalid inputs");
    try {
        // A bad codec is refused when the node is created, with an exception, and not through the
        // text that a run returns.
        create_filter_hap_frame_decode({HapCodec(6), 64, 32, 0, 0});
        ADD_FAILURE();
    } catch (const std::exception &e) { EXPECT_STREQ(e.what(), "Invalid codec"); }
}

TEST(HapFrame, ShortTextureMarksFrameCorruptWithoutThrowing) {
    // A 64 x 32 frame fed to a node set up for 64 x 64: half the plane decodes.
    auto small = encode_frame(HapCodec_HAPA, 64, 32, 2, 40);
    auto right = encode_frame(HapCodec_HAPA, 64, 64, 2, 41);
    // The node's plane is 256 blocks of 16 bytes, 4096 in all, and the small frame brings 2048.
    Filter dec(create_filter_hap_frame_decode({HapCodec_HAPA, 64, 64, 0, 0}));
    Frame sample;
    set_sample(sample.v, small, 5);
    EXPECT_EQ(run_node(dec.f, sample.v), "");
    EXPECT_STREQ(dec.f->message, "Corrupt hap frame");
    EXPECT_EQ(dec.f->output->error_flags, 0x02u);
    // The index is passed on for a corrupt frame too, so later steps can still tell which picture
    // it was.
    EXPECT_EQ(dec.f->output->frame_index, 5u);
    // A larger texture than the plane is refused before anything is written: the frame
    // is flagged.
    Filter dec_small(create_filter_hap_frame_decode({HapCodec_HAPA, 64, 32, 0, 0}));
    set_sample(sample.v, right);
    EXPECT_EQ(run_node(dec_small.f, sample.v), "");
    EXPECT_EQ(dec_small.f->output->error_flags, 0x02u);
    // The next good frame is clean again.
    set_sample(sample.v, right, 6);
    // This is the node that met the short frame first. It must reset both its message and the
    // output's flags on a new run, or one bad frame would mark those after it.
    EXPECT_EQ(run_node(dec.f, sample.v), "");
    EXPECT_STREQ(dec.f->message, "");
    EXPECT_EQ(dec.f->output->error_flags, 0u);
}

TEST(HapFrame, ShortTextureLeavesNoBlocksOfThePreviousFrame) {
    // The half the short frame does not cover is zero, not the previous frame's blocks.
    auto right = encode_frame(HapCodec_HAPA, 64, 64, 2, 42);
    auto small = encode_frame(HapCodec_HAPA, 64, 32, 2, 43);
    Filter dec(create_filter_hap_frame_decode({HapCodec_HAPA, 64, 64, 0, 0}));
    Frame sample;
    set_sample(sample.v, right, 1);
    ASSERT_EQ(run_node(dec.f, sample.v), "");
    const VideoFrame *out = dec.f->output;
    // 2048 of the 4096 bytes. Both frames are 64 pixels wide, so the short one fills the first
    // half with the same block layout.
    const uint32_t half = out->data_size[0] / 2;
    auto nonzero_tail = [&] {
        return std::count_if(out->data[0] + half, out->data[0] + 2 * half, [](uint8_t b) { return b != 0; });
    };
    // Without nonzero bytes here, the zero count at the end would prove nothing about clearing.
    ASSERT_GT(nonzero_tail(), 0);
    set_sample(sample.v, small, 2);
    ASSERT_EQ(run_node(dec.f, sample.v), "");
    EXPECT_STREQ(dec.f->message, "Corrupt hap frame");
    Frame textures;
    // The same size, chunks and seed as for small give its source textures again.
    encode_frame(HapCodec_HAPA, 64, 32, 2, 43, &textures);
    // The part that did decode is kept, although the frame is flagged as corrupt.
    EXPECT_EQ(std::memcmp(out->data[0], textures.v->data[0], half), 0);
    EXPECT_EQ(nonzero_tail(), 0);
}

TEST(HapFrame, ReadFromFileReusesOrFreesItsBuffer) {
    testutil::TempDir dir;
    auto big = encode_frame(HapCodec_HAPQA, 64, 32, 4, 60);
    auto small = encode_frame(HapCodec_HAPA, 16, 16, 1, 61);
    // The large frame lies at offset 0 and the small one right behind it, so big.size() is the
    // small one's offset.
    std::vector<uint8_t> file = big;
    file.insert(file.end(), small.begin(), small.end());
    testutil::write_file(dir.file("f.bin"), file);
    FILE *fp = fopen(dir.file("f.bin").c_str(), "rb");
    ASSERT_TRUE(fp);
    HapFrame f;
    hap_frame_init(&f);
    // A borrowed buffer is left to its owner.
    std::vector<uint8_t> borrowed = small;
    hap_frame_set_data(&f, 16, 16, borrowed.data(), uint32_t(borrowed.size()));
    hap_frame_read_from_file(&f, 16, 16, fp, big.size(), uint32_t(small.size()));
    // Reading must switch to a new buffer even though the borrowed one is exactly large enough,
    // because ownership and not size decides here.
    EXPECT_NE(f.buffer, borrowed.data());
    EXPECT_EQ(borrowed, small);
    EXPECT_EQ(f.owns_buffer, 1);
    EXPECT_EQ(f.codec, HapCodec_HAPA);
    // An owned buffer is freed when too small (AddressSanitizer sees a leak otherwise)
    // and reused when large enough.
    hap_frame_read_from_file(&f, 64, 32, fp, 0, uint32_t(big.size()));
    const uint8_t *owned = f.buffer;
    EXPECT_EQ(f.codec, HapCodec_HAPQA);
    hap_frame_read_from_file(&f, 16, 16, fp, big.size(), uint32_t(small.size()));
    EXPECT_EQ(f.buffer, owned);
    // The capacity follows the last frame read and not the memory behind it, so it can be smaller
    // than the real allocation.
    EXPECT_EQ(f.capacity, small.size());
    EXPECT_EQ(f.codec, HapCodec_HAPA);
    // The capacity is now the small frame's: the large one takes a new buffer again.
    hap_frame_read_from_file(&f, 64, 32, fp, 0, uint32_t(big.size()));
    EXPECT_EQ(f.capacity, big.size());
    EXPECT_EQ(f.codec, HapCodec_HAPQA);
    hap_frame_free(&f);
    fclose(fp);
}

TEST(HapFrame, ReadFromFile) {
    testutil::TempDir dir;
    auto bytes = encode_frame(HapCodec_HAPQA, 64, 32, 4, 50);
    // The 100 filler bytes give the frame an offset other than 0, and reading from 0 yields bytes
    // that are no HAP header.
    std::vector<uint8_t> file(100, 0xEE);
    file.insert(file.end(), bytes.begin(), bytes.end());
    testutil::write_file(dir.file("f.bin"), file);
    FILE *fp = fopen(dir.file("f.bin").c_str(), "rb");
    ASSERT_TRUE(fp);
    // The second offset is the largest value of a 64-bit long and fails at the seek; its text
    // names that limit, so it holds only where long has 64 bits. One byte more than the frame runs
    // past the end of the file and counts as a read error, not as a short frame.
    struct Case {
        uint64_t offset;
        uint32_t length;
        const char *error;
    } cases[] = {
        {100, uint32_t(bytes.size()), ""},
        {9223372036854775807ull, 16,
         "Seek from start error (offset > LONG_MAX) : 9223372036854775807. LONG_MAX : 9223372036854775807. "},
        {100, uint32_t(bytes.size()) + 1, "File read error"},
        {0, uint32_t(bytes.size()), "HapResult_Bad_Frame"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        HapFrame f;
        hap_frame_init(&f);
        std::string err;
        try {
            hap_frame_read_from_file(&f, 64, 32, fp, c.offset, c.length);
        } catch (const std::exception &e) { err = e.what(); }
        EXPECT_EQ(err, c.error);
        // This holds for the failed seek too, so a caller must call hap_frame_free after an
        // exception as well as after success.
        EXPECT_NE(f.buffer, nullptr);  // kept for the caller to free
        if (err.empty()) {
            EXPECT_EQ(f.codec, HapCodec_HAPQA);
            EXPECT_EQ(f.texture_count, 2);
            // 64 x 32 is 128 blocks, which 4 divides, so the requested count stays for both
            // textures.
            EXPECT_EQ(f.chunk_counts[0], 4u);
            EXPECT_EQ(f.chunk_counts[1], 4u);
        }
        hap_frame_free(&f);
    }
    fclose(fp);
}

TEST(HapFrame, FfmpegFramesThroughTheDecodeNode) {
    struct Case {
        const char *format;
        HapCodec codec;
    } cases[] = {{"hap", HapCodec_HAP}, {"hap_alpha", HapCodec_HAPA}, {"hap_q", HapCodec_HAPQ}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const auto &clip = haptest::ffmpeg_hap_clip(c.format, 192, 108);
        ASSERT_TRUE(clip.ok);
        // The first decoder runs in parallel and the last one does not. The frame goes from ffmpeg
        // through dec, enc and dec2.
        Filter dec(create_filter_hap_frame_decode({c.codec, 192, 108, 0, 1}));
        Filter enc(create_filter_hap_frame_encode({c.codec, 192, 108, 8, HapCompressorSnappy}));
        Filter dec2(create_filter_hap_frame_decode({c.codec, 192, 108, 0, 0}));
        for (const auto &frame : clip.frames) {
            // The clip is const and shared through the cache, while set_sample needs bytes it may
            // change.
            auto bytes = frame;
            Frame sample;
            set_sample(sample.v, bytes);
            ASSERT_EQ(run_node(dec.f, sample.v), "");
            EXPECT_STREQ(dec.f->message, "");
            ASSERT_EQ(run_node(enc.f, dec.f->output), "");
            ASSERT_EQ(run_node(dec2.f, enc.f->output), "");
            // Encoding only packs the textures again and does not compress pixels anew, so the
            // blocks must match exactly and not just look alike.
            EXPECT_EQ(std::memcmp(dec.f->output->data[0], dec2.f->output->data[0], dec.f->output->data_size[0]), 0);
        }
    }
}

}  // namespace

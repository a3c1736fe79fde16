/*
 * Pins down how frames size, own, borrow, copy and release their planes, along with the format,
 * codec and error tables behind that. Tests hold frames in a FrameHolder, preset fields that a
 * call should keep or clear, make the call and compare the header. A frame either owns its planes
 * or, with is_external set, points at memory of someone else, and many tests move a frame between
 * these states. Leaks, stray frees and writes past a plane are left for the sanitizer build to
 * report.
 */
#include "media/video_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "error_of.h"
#include "platform/core/errors.h"

namespace {

using mediatest::error_of;

// Owns one frame and destroys it at scope end, so a failed ASSERT that leaves the test early does
// not leak. Copying a holder would destroy the same frame twice.
struct FrameHolder {
    VideoFrame *f = video_frame_new();
    ~FrameHolder() { video_frame_destroy(&f); }
};

// 63 masks the low six bits: 0x1040 gives 0 and passes, 0x1050 leaves 16 and fails.
bool aligned64(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 63) == 0; }

TEST(VideoFrame, NewFrameIsEmptyRawAndDestroyNullsTheSlot) {
    VideoFrame *f = video_frame_new();
    EXPECT_EQ(f->is_raw, 1);
    EXPECT_EQ(f->data_descriptor, VideoFrameUnknown);
    EXPECT_EQ(f->pix_fmt, PixFmt_Undefined);
    EXPECT_EQ(f->nb_planes, 0u);
    EXPECT_EQ(f->error_flags, 0u);
    EXPECT_EQ(f->rect_flags, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f->data[i], nullptr);
    // Gives the frame a plane, so the destroy below has memory to release.
    video_frame_alloc(f, 16, 16, PixFmt_RGBA8, 1);
    video_frame_destroy(&f);
    EXPECT_EQ(f, nullptr);
    video_frame_destroy(&f);  // a null slot is fine
    video_frame_destroy(nullptr);
    video_frame_free_planes(nullptr);
}

// Plane entries past nb_planes stay zero and are not compared.
struct RawAllocCase {
    const char *name;
    PixFmt fmt;
    uint32_t w, h;
    // 1 asks for lines rounded up to a multiple of 64 bytes, 0 for the layout's own line size.
    uint8_t align;
    uint32_t nb_planes;
    int64_t line[4];
    uint32_t size[4];
};

TEST(VideoFrame, RawAllocationSizesPlanesByLayout) {
    // UYVY rounds the width up to even: 1919 becomes 1920, at 2 bytes 3840, already a multiple of
    // 64; 1921 gives 3844, aligned to 3904. V210 takes 128 bytes per group of 48 pixels, so 1920
    // pixels need 40 groups, 5120 bytes, and a single pixel a full 128. Halved chroma rounds up,
    // so 5x5 has 3x3 chroma planes. A 10-bit sample takes 2 bytes, so 5 luma pixels make a line of
    // 10 and their chroma a line of 6.
    const RawAllocCase cases[] = {
        {"uyvy 1919", PixFmt_UYVY, 1919, 2, 0, 1, {3840}, {7680}},
        {"uyvy 1919 aligned", PixFmt_UYVY, 1919, 2, 1, 1, {3840}, {7680}},
        {"uyvy 1921 aligned", PixFmt_UYVY, 1921, 2, 1, 1, {3904}, {7808}},
        {"v210 1920", PixFmt_V210, 1920, 3, 0, 1, {5120}, {15360}},
        {"v210 1", PixFmt_V210, 1, 3, 0, 1, {128}, {384}},
        {"yuv420 5x5", PixFmt_YUV420, 5, 5, 0, 3, {5, 3, 3}, {25, 9, 9}},
        {"yuva 4x4 is 4:2:0", PixFmt_YUVA420, 4, 4, 0, 4, {4, 2, 2, 4}, {16, 4, 4, 16}},
        {"yuv422 10 bits 5x3", PixFmt_YUV422_10, 5, 3, 0, 3, {10, 6, 6}, {30, 18, 18}},
        {"rgba16 3x2 aligned", PixFmt_RGBA16, 3, 2, 1, 1, {64}, {128}},
        {"rgb8 3x2", PixFmt_RGB8, 3, 2, 0, 1, {9}, {18}},
        {"cmyka8 3x2", PixFmt_CMYKA8, 3, 2, 0, 1, {15}, {30}},
        {"planar rgba32f 3x1 aligned", PixFmt_PlanarRGBA32F, 3, 1, 1, 4, {64, 64, 64, 64}, {64, 64, 64, 64}},
        {"uyvy alpha 3x2 aligned", PixFmt_UYVYA, 3, 2, 1, 2, {64, 64}, {128, 128}},
        {"uyvy alpha 3x2", PixFmt_UYVYA, 3, 2, 0, 2, {8, 3}, {16, 6}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHolder h;
        VideoFrame *f = h.f;
        // Marker values: the allocation must replace the layout fields and leave these three as
        // they are.
        f->error_flags = VideoFrameError_Corrupt;
        f->frame_index = 77;
        f->data_descriptor = VideoFrameHapData;
        video_frame_alloc(f, c.w, c.h, c.fmt, c.align);
        ASSERT_EQ(f->nb_planes, c.nb_planes);
        EXPECT_EQ(f->is_raw, 1);
        EXPECT_EQ(f->is_external, 0);
        EXPECT_EQ(f->pix_fmt, c.fmt);
        EXPECT_EQ(f->width, c.w);
        EXPECT_EQ(f->alloc_width, c.w);
        EXPECT_EQ(f->height, c.h);
        EXPECT_EQ(f->alloc_height, c.h);
        // Left alone by the allocation.
        EXPECT_EQ(f->error_flags, VideoFrameError_Corrupt);
        EXPECT_EQ(f->frame_index, 77u);
        EXPECT_EQ(f->data_descriptor, VideoFrameHapData);
        for (uint32_t i = 0; i < c.nb_planes; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(f->linesize[i], c.line[i]);
            EXPECT_EQ(f->alloc_size[i], c.size[i]);
            EXPECT_EQ(f->data_size[i], c.size[i]);
            ASSERT_NE(f->data[i], nullptr);
            // The alpha plane of UYVYA sits right after plane 0 in the same block. In the
            // unaligned 3x2 case it starts 16 bytes in, so it cannot be expected on a 64-byte
            // boundary.
            if (c.fmt != PixFmt_UYVYA || i == 0) { EXPECT_TRUE(aligned64(f->data[i])); }
            // The whole plane is writable (ASan checks the bounds).
            std::memset(f->data[i], 0xAB, c.size[i]);
        }
        for (uint32_t i = c.nb_planes; i < 4; ++i) EXPECT_EQ(f->data[i], nullptr);
        if (c.fmt == PixFmt_UYVYA) { EXPECT_EQ(f->data[1], f->data[0] + c.size[0]); }
    }
}

TEST(VideoFrame, AllocationReleasesOldPlanesAndNeverFreesExternalOnes) {
    // Owned planes held before are released (the leak checker of the sanitizer build
    // sees any that are not); external ones are left to their owner.
    std::vector<uint8_t> ext0(4 * 8 * 2), ext1(8 * 2), ext2(8 * 2), ext3(8 * 2);
    uint8_t *planes[4] = {ext0.data(), ext1.data(), ext2.data(), ext3.data()};
    const int64_t lines[4] = {8, 8, 8, 8};
    FrameHolder h;
    // Four separate planes, then two that share one block, then three. The second plane of UYVYA
    // points into the block of the first, so releasing it by itself would be an invalid free.
    video_frame_alloc(h.f, 8, 8, PixFmt_PlanarRGBA16, 0);
    video_frame_alloc(h.f, 8, 8, PixFmt_UYVYA, 1);
    video_frame_alloc(h.f, 8, 8, PixFmt_YUV444, 0);
    // Drops the three owned planes and points at the vectors, which the next allocation must
    // forget without freeing.
    video_frame_set_external_planes(h.f, planes, lines, 8, 2, PixFmt_PlanarRGBA8);
    EXPECT_EQ(h.f->data[3], ext3.data());
    video_frame_alloc(h.f, 4, 4, PixFmt_Grey8, 0);
    EXPECT_EQ(h.f->nb_planes, 1u);
    // The frame now has one plane, so pointers left from the external ones would dangle once the
    // vectors are gone.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(h.f->data[i], nullptr);
    // Goes on through a texture, a compressed sample, a borrowed sample and back to raw, so each
    // change has a different kind of memory to let go.
    video_frame_alloc_dxt(h.f, 8, 8, VideoFrameDxtData_HAPQA);
    video_frame_alloc_compressed(h.f, 100, VideoFramePngData);
    video_frame_set_compressed_data(h.f, ext0.data(), 10, VideoFrameHapData);
    video_frame_alloc(h.f, 4, 4, PixFmt_Grey8, 0);
}

// The size has to be computed in more than 32 bits and checked before the old planes go, or a
// failed call would cost the caller a valid frame.
TEST(VideoFrame, PlaneOf4GiBOrMoreIsRefusedBeforeAnythingChanges) {
    // RGBA8 at 32768 is a line of 2^17 bytes times 2^15 rows, exactly 2^32. Grey16 at the maximum
    // width needs 0x1FFFFFFFE bytes, which 32 bits would cut to 0xFFFFFFFE. For UYVYA neither
    // plane is too large by itself: 0x60000000 * 2 is 3 GiB and the alpha, 0x30000000 * 2, is 1.5
    // GiB. They share one block of 4.5 GiB, though, so the sum is what has to be checked.
    struct Case {
        const char *name;
        PixFmt fmt;
        uint32_t w, h;
    } cases[] = {
        {"rgba32f 65536 x 65536 (2^36)", PixFmt_RGBA32F, 65536, 65536},
        {"rgba8 32768 x 32768 (exactly 4 GiB)", PixFmt_RGBA8, 32768, 32768},
        {"grey16 max width wraps in 32 bits", PixFmt_Grey16, 0xFFFFFFFFu, 1},
        {"uyvy alpha block above 4 GiB", PixFmt_UYVYA, 0x30000000u, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHolder h;
        // A small valid frame, to show that the refused call changes nothing.
        video_frame_alloc(h.f, 4, 4, PixFmt_RGBA8, 0);
        uint8_t *before = h.f->data[0];
        EXPECT_EQ(error_of([&] { video_frame_alloc(h.f, c.w, c.h, c.fmt, 1); }), "Invalid plane size");
        EXPECT_EQ(h.f->data[0], before);
        EXPECT_EQ(h.f->width, 4u);
        EXPECT_EQ(h.f->pix_fmt, PixFmt_RGBA8);
    }
    FrameHolder h;
    // A layout without a descriptor fails with the text of the descriptor lookup.
    EXPECT_EQ(error_of([&] { video_frame_alloc(h.f, 4, 4, PixFmt_Undefined, 0); }),
              "Can't get pix descriptor : Unknown pixfmt");
}

TEST(VideoFrame, AllocRoundKeepsVisibleSizeAndRefusesSmallerRounding) {
    FrameHolder h;
    // Planes are sized for 1920x1088 while width and height keep 1918x1080, so the extra rows
    // exist in memory but lie outside the picture.
    video_frame_alloc_round(h.f, 1918, 1080, PixFmt_RGBA8, 1, 1920, 1088);
    EXPECT_EQ(h.f->width, 1918u);
    EXPECT_EQ(h.f->height, 1080u);
    EXPECT_EQ(h.f->alloc_width, 1920u);
    EXPECT_EQ(h.f->alloc_height, 1088u);
    EXPECT_EQ(h.f->linesize[0], 7680);
    EXPECT_EQ(h.f->alloc_size[0], 7680u * 1088u);

    uint8_t *before = h.f->data[0];
    // One dimension too small is enough: 99 is under 100 with a fitting height, then 49 is under
    // 50 with a fitting width.
    EXPECT_EQ(error_of([&] { video_frame_alloc_round(h.f, 100, 50, PixFmt_Grey8, 0, 99, 50); }),
              "Invalid round resolution");
    EXPECT_EQ(error_of([&] { video_frame_alloc_round(h.f, 100, 50, PixFmt_Grey8, 0, 100, 49); }),
              "Invalid round resolution");
    EXPECT_EQ(h.f->data[0], before);
    EXPECT_EQ(h.f->width, 1918u);
    EXPECT_EQ(h.f->pix_fmt, PixFmt_RGBA8);
}

TEST(VideoFrame, ReallocIfChangedKeepsPlanesOnlyForTheSameRawLayout) {
    FrameHolder h;
    VideoFrame *f = h.f;
    video_frame_realloc_if_changed(f, 8, 4, PixFmt_RGBA8, 1);
    ASSERT_NE(f->data[0], nullptr);
    // The fill shows that a kept plane also keeps its content, checked at the last byte.
    std::memset(f->data[0], 0x5A, f->data_size[0]);
    uint8_t *kept = f->data[0];
    video_frame_realloc_if_changed(f, 8, 4, PixFmt_RGBA8, 1);
    EXPECT_EQ(f->data[0], kept);
    EXPECT_EQ(f->data[0][f->data_size[0] - 1], 0x5A);

    // One more row is a different layout. 8 pixels of 4 bytes make 32, aligned to 64, so 5 rows
    // need 320 bytes.
    video_frame_realloc_if_changed(f, 8, 5, PixFmt_RGBA8, 1);
    EXPECT_EQ(f->height, 5u);
    EXPECT_EQ(f->alloc_size[0], 64u * 5);

    // A texture frame becomes raw again.
    video_frame_alloc_dxt(f, 8, 8, VideoFrameDxtData_HAP);
    // Size and pix_fmt already match, since a texture allocation leaves pix_fmt alone, so
    // comparing just those would wrongly keep the texture plane.
    video_frame_realloc_if_changed(f, 8, 8, PixFmt_RGBA8, 0);
    EXPECT_EQ(f->is_raw, 1);
    EXPECT_EQ(f->data_descriptor, VideoFrameUnknown);
    // The 8 bytes per block of the HAP plane must not survive into a raw frame.
    EXPECT_EQ(f->block_bytes[0], 0);
    EXPECT_EQ(f->data_size[0], 8u * 4 * 8);

    // External planes of the same layout are replaced by owned ones, and not freed.
    std::vector<uint8_t> ext(32 * 8, 0x11);
    uint8_t *planes[4] = {ext.data(), nullptr, nullptr, nullptr};
    const int64_t lines[4] = {32, 0, 0, 0};
    // 32 bytes by 8 rows is the very layout requested below, so the layout alone would not call
    // for a new plane.
    video_frame_set_external_planes(f, planes, lines, 8, 8, PixFmt_RGBA8);
    f->data_descriptor = VideoFrameHapData;
    video_frame_realloc_if_changed(f, 8, 8, PixFmt_RGBA8, 0);
    EXPECT_EQ(f->is_external, 0);
    EXPECT_NE(f->data[0], ext.data());
    // Here the descriptor is reset, whereas video_frame_alloc on its own leaves it alone.
    EXPECT_EQ(f->data_descriptor, VideoFrameUnknown);
    EXPECT_EQ(ext[0], 0x11);
}

struct ExternalCase {
    const char *name;
    PixFmt fmt;
    uint32_t w, h;
    // Negative when the rows run upwards in memory.
    int64_t line[4];
    const char *error;  // "" when accepted
    uint32_t size[4];
};

TEST(VideoFrame, ExternalPlanesSizeIsAbsoluteLineTimesRows) {
    // Plane size is the absolute line times the rows, with chroma rows rounded up: 5 rows give 3,
    // so a line of -4 yields 12. 0x7FFFFFFF * 2 = 0xFFFFFFFE is accepted, while 0xFFFFFFFF is
    // refused although it fits 32 bits. 2^62 * 4 is 2^64, which wraps to 0 in 64 bits, so the
    // range must be checked without relying on the product. INT64_MIN has no positive int64_t
    // counterpart, so a plain negation would overflow.
    const ExternalCase cases[] = {
        {"rgba8 top-down", PixFmt_RGBA8, 10, 3, {40}, "", {120}},
        {"rgba8 bottom-up (flip)", PixFmt_RGBA8, 10, 3, {-40}, "", {120}},
        {"yuv420 odd height", PixFmt_YUV420, 5, 5, {8, -4, 4}, "", {40, 12, 12}},
        {"largest accepted size", PixFmt_Grey8, 1, 2, {0x7FFFFFFF}, "", {0xFFFFFFFEu}},
        {"0xFFFFFFFF refused", PixFmt_Grey8, 1, 1, {0xFFFFFFFF}, "Invalid plane size", {}},
        {"2^32 refused", PixFmt_Grey8, 1, 0x10000, {0x10000}, "Invalid plane size", {}},
        {"product would wrap 64 bits", PixFmt_Grey8, 1, 4, {INT64_C(0x4000000000000000)}, "Invalid plane size", {}},
        {"most negative line", PixFmt_Grey8, 1, 1, {INT64_MIN}, "Invalid plane size", {}},
        {"undefined layout", PixFmt_Undefined, 1, 1, {4}, "Can't get pix descriptor : Unknown pixfmt", {}},
    };
    // The buffers are 64 bytes while one case claims almost 4 GiB: the test compares pointers and
    // sizes and reads no pixel.
    static uint8_t mem[4][64];
    uint8_t *planes[4] = {mem[0], mem[1], mem[2], mem[3]};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHolder h;
        video_frame_alloc(h.f, 4, 4, PixFmt_YUVA444, 0);  // owned planes are released
        // An accepted call clears the error flags but keeps the data descriptor.
        h.f->error_flags = VideoFrameError_Corrupt;
        h.f->data_descriptor = VideoFramePngData;
        const std::string err =
            error_of([&] { video_frame_set_external_planes(h.f, planes, c.line, c.w, c.h, c.fmt); });
        EXPECT_EQ(err, c.error);
        if (*c.error) {
            EXPECT_EQ(h.f->is_external, 0);  // unchanged
            continue;
        }
        EXPECT_EQ(h.f->is_external, 1);
        EXPECT_EQ(h.f->is_raw, 1);
        EXPECT_EQ(h.f->error_flags, 0u);
        EXPECT_EQ(h.f->data_descriptor, VideoFramePngData);
        EXPECT_EQ(h.f->width, c.w);
        EXPECT_EQ(h.f->alloc_height, c.h);
        const uint32_t n = get_pix_descriptor(c.fmt).nb_planes;
        ASSERT_EQ(h.f->nb_planes, n);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(h.f->data[i], planes[i]);
            EXPECT_EQ(h.f->linesize[i], c.line[i]);
            EXPECT_EQ(h.f->alloc_size[i], c.size[i]);
            EXPECT_EQ(h.f->data_size[i], c.size[i]);
        }
        // planes[3] is not null, yet the accepted layouts have at most three planes. The fourth
        // pointer must not be taken over, nor left from the owned YUVA444 plane.
        EXPECT_EQ(h.f->data[3], nullptr);
    }
}

// aw and ah are the allocated size, rounded up to whole 4x4 blocks; line is the bytes of one row
// of blocks, not of pixels.
struct DxtCase {
    const char *name;
    VideoFrameDataDescriptor desc;
    uint32_t w, h;
    uint32_t aw, ah, nb_planes;
    int64_t line[2];
    uint32_t size[2];
    uint8_t block[2];
};

TEST(VideoFrame, TextureFramePlanesFollowTheirCodecs) {
    // 1918 rounds up to 1920, or 480 blocks; at 16 bytes a row of blocks is 7680, and 270 rows
    // make 2073600. The second plane has 8-byte blocks, hence half of both. For 9x1, three blocks
    // of 8 bytes give 24 as line and as size.
    const DxtCase cases[] = {
        {"hap q alpha 1918x1080",
         VideoFrameDxtData_HAPQA,
         1918,
         1080,
         1920,
         1080,
         2,
         {7680, 3840},
         {2073600, 1036800},
         {16, 8}},
        {"hap 5x5", VideoFrameDxtData_HAP, 5, 5, 8, 8, 1, {16}, {32}, {8}},
        {"hap alpha 1920x1080", VideoFrameDxtData_HAPA, 1920, 1080, 1920, 1080, 1, {7680}, {2073600}, {16}},
        {"hap q 4x4", VideoFrameDxtData_HAPQ, 4, 4, 4, 4, 1, {16}, {16}, {16}},
        {"alpha only 9x1", VideoFrameDxtData_HAPAlphaOnly, 9, 1, 12, 4, 1, {24}, {24}, {8}},
        {"hap r 1x1", VideoFrameDxtData_HAPR, 1, 1, 4, 4, 1, {16}, {16}, {16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHolder h;
        // Marker values that a texture allocation must keep; a compressed one clears the error
        // flags.
        h.f->error_flags = VideoFrameError_InvalidCodec;
        h.f->pix_fmt = PixFmt_RGBA8;
        video_frame_alloc_dxt(h.f, c.w, c.h, c.desc);
        EXPECT_EQ(h.f->is_raw, 0);
        EXPECT_EQ(h.f->is_external, 0);
        EXPECT_EQ(h.f->data_descriptor, c.desc);
        EXPECT_EQ(h.f->width, c.w);
        EXPECT_EQ(h.f->height, c.h);
        EXPECT_EQ(h.f->alloc_width, c.aw);
        EXPECT_EQ(h.f->alloc_height, c.ah);
        EXPECT_EQ(h.f->error_flags, VideoFrameError_InvalidCodec);
        EXPECT_EQ(h.f->pix_fmt, PixFmt_RGBA8);
        ASSERT_EQ(h.f->nb_planes, c.nb_planes);
        for (uint32_t i = 0; i < c.nb_planes; ++i) {
            EXPECT_EQ(h.f->linesize[i], c.line[i]);
            EXPECT_EQ(h.f->alloc_size[i], c.size[i]);
            EXPECT_EQ(h.f->data_size[i], c.size[i]);
            EXPECT_EQ(h.f->block_bytes[i], c.block[i]);
            EXPECT_TRUE(aligned64(h.f->data[i]));
            std::memset(h.f->data[i], 0, c.size[i]);
        }
    }
    FrameHolder h;
    // The frame is reused, so nb_planes still at 0 shows that no refused codec left something
    // behind.
    for (auto bad : {VideoFrameHdrData, VideoFrameUnknown, static_cast<VideoFrameDataDescriptor>(40)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error_of([&] { video_frame_alloc_dxt(h.f, 4, 4, bad); }), "DXT frame : invalid dxt codec");
        EXPECT_EQ(h.f->nb_planes, 0u);
    }
    // 16384 x 16384 blocks of 16 bytes are 2^32 bytes, one more than the largest 32-bit value.
    EXPECT_EQ(error_of([&] { video_frame_alloc_dxt(h.f, 65536, 65536, VideoFrameDxtData_HAPR); }),
              "Invalid plane size");
}

// 64 bytes are reserved after the sample, so a buffer fits when it holds at least the sample size
// plus 64.
TEST(VideoFrame, CompressedBufferIsReusedWhileTheSampleFits) {
    FrameHolder h;
    VideoFrame *f = h.f;
    f->error_flags = VideoFrameError_Corrupt;
    f->frame_index = 9;
    video_frame_alloc_compressed(f, 1000, VideoFramePngData);
    EXPECT_EQ(f->alloc_size[0], 1064u);
    EXPECT_EQ(f->data_size[0], 1000u);
    EXPECT_EQ(f->nb_planes, 1u);
    EXPECT_EQ(f->is_raw, 0);
    EXPECT_EQ(f->error_flags, 0u);
    EXPECT_EQ(f->frame_index, 0u);
    EXPECT_EQ(f->data_descriptor, VideoFramePngData);
    EXPECT_TRUE(aligned64(f->data[0]));
    // Writes the reserve as well, so ASan would catch a buffer that stops at 1000.
    std::memset(f->data[0], 1, 1064);
    uint8_t *first = f->data[0];

    // 900 + 64 = 964 fits in 1064, so the buffer and its recorded capacity stay.
    video_frame_alloc_compressed(f, 900, VideoFrameJpegData);
    EXPECT_EQ(f->data[0], first);
    EXPECT_EQ(f->data_size[0], 900u);
    EXPECT_EQ(f->alloc_size[0], 1064u);
    EXPECT_EQ(f->data_descriptor, VideoFrameJpegData);

    // The sample alone would fit in 1064 bytes, but 1001 + 64 = 1065 does not, so the buffer has
    // to grow.
    video_frame_alloc_compressed(f, 1001, VideoFrameJpegData);
    EXPECT_EQ(f->alloc_size[0], 1065u);
    std::memset(f->data[0], 2, 1065);

    // A frame viewing someone else's sample gets its own buffer.
    std::vector<uint8_t> ext(4096, 7);
    video_frame_set_compressed_data(f, ext.data(), 4000, VideoFrameHapData);
    EXPECT_EQ(f->is_external, 1);
    EXPECT_EQ(f->data[0], ext.data());
    EXPECT_EQ(f->data_size[0], 4000u);
    // 2000 + 64 would fit in the 4000 borrowed bytes, but reusing them would let the caller
    // overwrite memory the frame does not own.
    video_frame_alloc_compressed(f, 2000, VideoFrameHapData);
    EXPECT_EQ(f->is_external, 0);
    EXPECT_NE(f->data[0], ext.data());
    EXPECT_EQ(ext[0], 7);

    // 0xFFFFFFC0 + 64 is 2^32, which would wrap to 0 in 32 bits.
    EXPECT_EQ(error_of([&] { video_frame_alloc_compressed(f, 0xFFFFFFC0u, VideoFrameHapData); }), "Invalid plane size");
}

// Neighbouring bytes differ by 7 and planes start 64 apart, modulo 256, so a shifted row or a
// swapped plane shows. With lines of 40, row 1 begins at 280, stored as 24, while row 0 begins at
// 0. Alignment padding is filled too, as data_size covers it.
void fill_pattern(VideoFrame *f) {
    for (uint32_t p = 0; p < f->nb_planes; ++p)
        for (uint32_t i = 0; i < f->data_size[p]; ++i) f->data[p][i] = static_cast<uint8_t>(p * 64 + i * 7);
}

TEST(VideoFrame, CopyRowByRowWhenLineSizesDiffer) {
    FrameHolder src, dst;
    video_frame_alloc(src.f, 40, 3, PixFmt_PlanarRGB8, 0);  // lines of 40
    video_frame_alloc(dst.f, 40, 3, PixFmt_PlanarRGB8, 1);  // lines of 64
    fill_pattern(src.f);
    // Marks the padding: a row has 40 bytes to copy and 24 beyond them, the first of which is
    // checked below.
    std::memset(dst.f->data[0], 0xEE, dst.f->data_size[0]);
    src.f->frame_index = 41;
    video_frame_copy(dst.f, src.f);
    EXPECT_EQ(dst.f->frame_index, 41u);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(dst.f->data[p] + y * 64, src.f->data[p] + y * 40, 40)) << p << " " << y;
    EXPECT_EQ(dst.f->data[0][40], 0xEE);  // padding untouched

    // Equal line sizes: one piece of the smaller data size.
    FrameHolder same;
    video_frame_alloc(same.f, 40, 3, PixFmt_PlanarRGB8, 0);
    video_frame_copy(same.f, src.f);
    // 40 * 3 = 120 bytes, the entire plane.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(0, std::memcmp(same.f->data[p], src.f->data[p], 120));
}

// The amount copied must follow the smaller frame, in bytes per row and in rows; the source is the
// larger one in these cases.
TEST(VideoFrame, CopyNeverWritesPastASmallerDestination) {
    struct Case {
        const char *name;
        PixFmt fmt;
        uint32_t sw, sh, dw, dh;
        uint8_t salign, dalign;
    } cases[] = {
        {"fewer rows, other line size", PixFmt_RGBA8, 16, 64, 16, 8, 1, 0},
        {"narrower rows", PixFmt_RGBA8, 40, 8, 8, 8, 0, 1},
        {"4:2:0 fewer rows", PixFmt_YUV420, 30, 31, 30, 9, 1, 0},
        {"equal lines, fewer rows", PixFmt_Grey8, 64, 20, 64, 3, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHolder src, dst;
        video_frame_alloc(src.f, c.sw, c.sh, c.fmt, c.salign);
        video_frame_alloc(dst.f, c.dw, c.dh, c.fmt, c.dalign);
        fill_pattern(src.f);
        video_frame_copy(dst.f, src.f);  // ASan reports any write past dst
        // Rows are cut to the shorter line size, not to the visible width. For the narrower
        // destination that is min(160, 64) = 64 bytes, though 8 pixels take 32, so the comparison
        // covers its padding too.
        const int64_t row = std::min(src.f->linesize[0], dst.f->linesize[0]);
        EXPECT_EQ(0, std::memcmp(dst.f->data[0], src.f->data[0], row));
    }
}

TEST(VideoFrame, CopyFromABottomUpPlaneKeepsDisplayOrder) {
    // Three rows stored top-down in memory, described bottom-up by a negative line.
    std::vector<uint8_t> mem = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    // Points at the last row in memory, which is the first one shown; adding -4 leads to offsets 4
    // and 0.
    uint8_t *planes[4] = {mem.data() + 8, nullptr, nullptr, nullptr};
    const int64_t lines[4] = {-4, 0, 0, 0};
    FrameHolder flipped, dst;
    video_frame_set_external_planes(flipped.f, planes, lines, 4, 3, PixFmt_Grey8);
    video_frame_alloc(dst.f, 4, 3, PixFmt_Grey8, 0);
    // The line sizes match but for the sign. One 12-byte copy from offset 8 would read 8 bytes
    // past the vector, so the rows have to go one by one.
    video_frame_copy(dst.f, flipped.f);
    const uint8_t want[12] = {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
    EXPECT_EQ(0, std::memcmp(dst.f->data[0], want, 12));
}

TEST(VideoFrame, CopyFailuresAndWarnings) {
    FrameHolder a, b;
    video_frame_alloc(a.f, 4, 4, PixFmt_Grey8, 0);
    video_frame_alloc(b.f, 4, 4, PixFmt_Grey8, 1);
    EXPECT_EQ(error_of([&] { video_frame_copy(nullptr, a.f); }), "Invalid dst video frame (copy)");
    EXPECT_EQ(error_of([&] { video_frame_copy(a.f, nullptr); }), "Invalid src video frame (copy)");

    // Set by hand, as the aligned allocation gives 64 here.
    b.f->linesize[0] = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([&] { video_frame_copy(b.f, a.f); }), "Invalid linesize");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR : Src linesize : 4 ; Dst linesize : 0\n");

    // A compressed sample into a frame whose plane 0 holds no data.
    FrameHolder sample, empty;
    video_frame_alloc_compressed(sample.f, 100, VideoFrameHapData);
    std::memset(sample.f->data[0], 9, 100);
    // Same capacity as the sample, so just the zero data_size set below stands in the way of the
    // copy.
    video_frame_alloc_compressed(empty.f, 100, VideoFrameHapData);
    std::memset(empty.f->data[0], 0, 164);
    empty.f->data_size[0] = 0;
    testing::internal::CaptureStdout();
    // Skipping a plane is a warning, not an error: the call returns and the zero fill stays in
    // place.
    video_frame_copy(empty.f, sample.f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARN : Can't copy data for plane : 0 (size src : 100 ; size dst : 0)\n");
    EXPECT_EQ(empty.f->data[0][0], 0);
}

// The view borrows src's planes, so its data is usable only while src lives. Holders are destroyed
// in reverse order, dst first, so src's planes are still there when the view goes.
TEST(VideoFrame, CopyHeaderMakesAViewWithTheRectangle) {
    FrameHolder src, dst;
    video_frame_alloc_dxt(src.f, 8, 8, VideoFrameDxtData_HAPQA);
    src.f->error_flags = VideoFrameError_Corrupt;
    src.f->frame_index = 5;
    src.f->rect_flags = VideoFrameRect_Valid;
    src.f->rect = {1, 2, 3, 4};
    video_frame_alloc(dst.f, 16, 16, PixFmt_PlanarRGBA16, 0);  // released, not leaked
    video_frame_copy_header(dst.f, src.f);
    EXPECT_EQ(dst.f->is_external, 1);
    EXPECT_EQ(dst.f->is_raw, 0);
    EXPECT_EQ(dst.f->data_descriptor, VideoFrameDxtData_HAPQA);
    EXPECT_EQ(dst.f->error_flags, VideoFrameError_Corrupt);
    EXPECT_EQ(dst.f->frame_index, 5u);
    EXPECT_EQ(dst.f->nb_planes, 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dst.f->data[i], src.f->data[i]);
        EXPECT_EQ(dst.f->linesize[i], src.f->linesize[i]);
        EXPECT_EQ(dst.f->data_size[i], src.f->data_size[i]);
        EXPECT_EQ(dst.f->block_bytes[i], src.f->block_bytes[i]);
    }
    // dst held four planes and the view has two, so the old pointers have to be cleared.
    EXPECT_EQ(dst.f->data[2], nullptr);
    EXPECT_EQ(dst.f->rect_flags, VideoFrameRect_Valid);
    EXPECT_EQ(dst.f->rect.x, 1u);
    EXPECT_EQ(dst.f->rect.h, 4u);
    // Destroying the view leaves src's planes alive (ASan would see a double free).
}

TEST(PixFmt, NamesAndDescriptors) {
    // bpp0 and depth0 describe plane 0; sub_w1 and sub_h1 are the divisors that turn the frame
    // size into that of plane 1. Samples of 12 bits take two whole bytes, so depth and bytes per
    // pixel are separate entries.
    struct Case {
        uint32_t code;
        const char *name;
        uint8_t planes;
        uint32_t flags;
        uint8_t bpp0, depth0;
        uint32_t sub_w1, sub_h1;
    } cases[] = {
        {0, "Packed ARGB8", 1, 0x26, 4, 8, 1, 1},
        {7, "Packed RGBA32f LE", 1, 0x1026, 16, 32, 1, 1},
        {21, "Planar Grey 32f bits LE", 1, 0x1018, 4, 32, 1, 1},
        {22, "Planar YUV 420", 3, 0x148, 1, 8, 2, 2},
        {25, "Planar YUVA 422", 4, 0x14A, 1, 8, 2, 2},
        {31, "Planar YUV 422 12 bits LE", 3, 0x248, 2, 12, 2, 1},
        {35, "Packed V210 (42210LE)", 1, 0x244, 4, 10, 1, 1},
        {36, "Packed UYVY A (422)", 2, 0x246, 4, 8, 1, 1},
        {38, "Packed CMYKA8", 1, 0x806, 5, 8, 1, 1},
        {40, "Unknown pix fmt", 1, 0, 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const auto fmt = static_cast<PixFmt>(c.code);
        EXPECT_STREQ(get_pix_fmt_name(fmt), c.name);
        PixDescriptor d = get_pix_descriptor(fmt);
        EXPECT_EQ(d.nb_planes, c.planes);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.bytes_per_pixel[0], c.bpp0);
        EXPECT_EQ(d.bit_depth[0], c.depth0);
        EXPECT_EQ(d.sub_w[1], c.sub_w1);
        EXPECT_EQ(d.sub_h[1], c.sub_h1);
        // Plane 3, where present, has the same bytes per pixel as plane 0; elsewhere the entry is
        // 0. Its row divisor is 1 in both cases.
        EXPECT_EQ(d.bytes_per_pixel[3], c.planes == 4 ? d.bytes_per_pixel[0] : 0);
        EXPECT_EQ(d.sub_h[3], 1u);
    }
    EXPECT_EQ(get_pix_descriptor(PixFmt_UYVYA).bit_depth[1], 0);
    // PixFmt_Undefined has a name but no descriptor: the lookup throws, whereas the unknown code
    // 40 above gets a descriptor with zero bytes per pixel.
    EXPECT_STREQ(get_pix_fmt_name(PixFmt_Undefined), "Undefined (Unknown)");
    EXPECT_EQ(error_of([] { get_pix_descriptor(PixFmt_Undefined); }), "Can't get pix descriptor : Unknown pixfmt");

    EXPECT_STREQ(get_data_descriptor_name(VideoFrameHapData), "VideoFrameHapData");
    EXPECT_STREQ(get_data_descriptor_name(VideoFrameDxtData_HAPAlphaOnly), "VideoFrameDxtData_HAPAlphaOnly");
    EXPECT_STREQ(get_data_descriptor_name(VideoFrameUnknown), "VideoFrameUnknown");
    // A value without a name gets a fallback text rather than null or an exception.
    EXPECT_STREQ(get_data_descriptor_name(static_cast<VideoFrameDataDescriptor>(20)), "Unknown data descriptor");
}

// The lowest bit with a text of its own wins: 0x04 | 0x08 reads as an invalid codec. 0x01 and 0x80
// have none and share the fallback.
TEST(VideoFrame, ErrorFlagTextTakesTheFirstBitInOrder) {
    struct Case {
        uint32_t flags;
        const char *text;
    } cases[] = {
        {0x02 | 0x20, "Corrupt frame"},
        {0x04 | 0x08, "Invalid codec"},
        {0x08 | 0x10, "Invalid resolution"},
        {0x10 | 0x20, "Invalid pixel format"},
        {0x20, "Fail to read frame"},
        {0x40, "Gap in the source's timestamps"},
        {0x80, "Unknown error (flags unknown)"},
        {0x01, "Unknown error (flags unknown)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_STREQ(get_video_frame_error_text(c.flags), c.text);
    }
    // Null means no error, so a caller must test for it before printing the text.
    EXPECT_EQ(get_video_frame_error_text(0), nullptr);
}

// Size is blocks across times blocks down times bytes per block, where a partial block counts as a
// whole: 5x5 in DXT1 is 2 * 2 * 8 = 32, and 1920x1080 in DXT5 is 480 * 270 * 16 = 2073600. A zero
// side gives 0 instead of an error.
TEST(DxtSizing, BlockCountsAndSizes) {
    struct Case {
        uint32_t w, h;
        DxtCodec codec;
        uint32_t size;
    } cases[] = {
        {5, 5, DxtCodec_DXT1, 32},
        {1920, 1080, DxtCodec_DXT1, 1036800},
        {1920, 1080, DxtCodec_DXT5, 2073600},
        {1918, 1080, DxtCodec_RGTC1, 1036800},
        {1, 1, DxtCodec_BC7, 16},
        {0, 9, DxtCodec_BC7, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(get_dxt_data_size(c.w, c.h, c.codec), c.size);
    }
    EXPECT_EQ(get_dxt_block_count(0), 0u);
    EXPECT_EQ(get_dxt_block_count(4), 1u);
    EXPECT_EQ(get_dxt_block_count(5), 2u);
    // Adding 3 before dividing by 4 would wrap to 2 in 32 bits and count 0 blocks.
    EXPECT_EQ(get_dxt_block_count(0xFFFFFFFFu), 0x40000000u);
    EXPECT_EQ(round_up_mult_4(1918), 1920u);
    EXPECT_EQ(round_up_mult_4(1920), 1920u);
    EXPECT_EQ(error_of([] { get_dxt_block_bytes(static_cast<DxtCodec>(4)); }), "Unknown dxt codec");
    // 16384 x 16384 blocks of 16 bytes is 4 GiB: no longer a 32-bit size.
    EXPECT_EQ(error_of([] { get_dxt_data_size(65535, 65535, DxtCodec_BC7); }), "Invalid plane size");
}

}  // namespace

/*
 * Manages the memory and layout of video frames: raw pixel planes, block-compressed textures and
 * compressed samples. A format table gives each raw format's plane layout, from which line and
 * plane sizes are worked out. The allocating functions compute and check sizes first, then drop
 * the old planes, then set the new fields and memory. A frame either owns its planes or, with
 * is_external set, only borrows them, and every release depends on that flag, so it may change
 * only after the old planes are dropped.
 */
#include "media/video_frame.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/aligned_alloc.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// One pixel format's layout. kPixFmtTable is indexed directly by PixFmt, so rows must stay in enum
// order. bpp is in bytes, and sub_w and sub_h divide the frame size per plane: "Planar YUV 420" at
// 1920x1080 has chroma planes of 960x540. UYVY, UYVYA and V210 lines are not computed from bpp;
// video_frame_alloc has its own arithmetic for them.
struct PixFmtRow {
    const char *name;
    uint8_t nb_planes;
    uint32_t flags;
    uint8_t bpp[4];
    uint8_t depth[4];
    uint32_t sub_w[4];
    uint32_t sub_h[4];
};

// Rows 0 to 38; 39 has a name but no descriptor.
const PixFmtRow kPixFmtTable[kPixFmtCount] = {
    {"Packed ARGB8", 1, 0x26, {4}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGBA8", 1, 0x26, {4}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGB8", 1, 0x24, {3}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed BGR8", 1, 0x24, {3}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGBX8", 1, 0x24, {4}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGBA16 LE", 1, 0x26, {8}, {16}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGBX16 LE", 1, 0x24, {8}, {16}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGBA32f LE", 1, 0x1026, {16}, {32}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed RGBX32f LE", 1, 0x1024, {16}, {32}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGB8", 3, 0x28, {1, 1, 1}, {8, 8, 8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGBA8", 4, 0x2A, {1, 1, 1, 1}, {8, 8, 8, 8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGB 10 bits LE", 3, 0x28, {2, 2, 2}, {10, 10, 10}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGB 12 bits LE", 3, 0x28, {2, 2, 2}, {12, 12, 12}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGB 16 bits LE", 3, 0x28, {2, 2, 2}, {16, 16, 16}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGBA 16 bits LE", 4, 0x2A, {2, 2, 2, 2}, {16, 16, 16, 16}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGB 32f LE", 3, 0x1028, {4, 4, 4}, {32, 32, 32}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar RGBA 32f LE", 4, 0x102A, {4, 4, 4, 4}, {32, 32, 32, 32}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar Grey8", 1, 0x18, {1}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar Grey 10 bits LE", 1, 0x18, {2}, {10}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar Grey 12 bits LE", 1, 0x18, {2}, {12}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar Grey 16 bits LE", 1, 0x18, {2}, {16}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar Grey 32f bits LE", 1, 0x1018, {4}, {32}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar YUV 420", 3, 0x148, {1, 1, 1}, {8, 8, 8}, {1, 2, 2, 1}, {1, 2, 2, 1}},
    {"Planar YUV 422", 3, 0x248, {1, 1, 1}, {8, 8, 8}, {1, 2, 2, 1}, {1, 1, 1, 1}},
    {"Planar YUV 444", 3, 0x448, {1, 1, 1}, {8, 8, 8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar YUVA 422", 4, 0x14A, {1, 1, 1, 1}, {8, 8, 8, 8}, {1, 2, 2, 1}, {1, 2, 2, 1}},
    {"Planar YUVA 444", 4, 0x44A, {1, 1, 1, 1}, {8, 8, 8, 8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar YUV 420 10 bits LE", 3, 0x148, {2, 2, 2}, {10, 10, 10}, {1, 2, 2, 1}, {1, 2, 2, 1}},
    {"Planar YUV 422 10 bits LE", 3, 0x248, {2, 2, 2}, {10, 10, 10}, {1, 2, 2, 1}, {1, 1, 1, 1}},
    {"Planar YUV 444 10 bits LE", 3, 0x448, {2, 2, 2}, {10, 10, 10}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar YUVA 444 10 bits LE", 4, 0x44A, {2, 2, 2, 2}, {10, 10, 10, 10}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar YUV 422 12 bits LE", 3, 0x248, {2, 2, 2}, {12, 12, 12}, {1, 2, 2, 1}, {1, 1, 1, 1}},
    {"Planar YUV 444 12 bits LE", 3, 0x448, {2, 2, 2}, {12, 12, 12}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Planar YUVA 444 12 bits LE", 4, 0x44A, {2, 2, 2, 2}, {12, 12, 12, 12}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed UYVY (422)", 1, 0x244, {4}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed V210 (42210LE)", 1, 0x244, {4}, {10}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed UYVY A (422)", 2, 0x246, {4, 1}, {8, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed CMYK8", 1, 0x804, {4}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Packed CMYKA8", 1, 0x806, {5}, {8}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"Undefined (Unknown)", 0, 0, {0}, {0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
};

// Indexed by VideoFrameDataDescriptor, so the order must match the enum, with VideoFrameUnknown
// last: get_data_descriptor_name uses that value as its upper bound.
const char *const kDataDescriptorNames[] = {
    "VideoFrameHapData",      "VideoFramePngData",       "VideoFrameJpegData",
    "VideoFrameTiffData",     "VideoFrameProresData",    "VideoFramePhotoJpegData",
    "VideoFrameNotchLcData",  "VideoFrameDxv3Data",      "VideoFrameExrData",
    "VideoFrameDnxHDData",    "VideoFrameDnxHRData",     "VideoFramePsdData",
    "VideoFrameHdrData",      "VideoFrameDxtData_HAP",   "VideoFrameDxtData_HAPA",
    "VideoFrameDxtData_HAPQ", "VideoFrameDxtData_HAPQA", "VideoFrameDxtData_HAPAlphaOnly",
    "VideoFrameDxtData_HAPR", "VideoFrameUnknown",
};

// Plane sizes live in 32-bit fields: anything that does not fit is refused.
constexpr uint64_t kMaxPlaneSize = 0xFFFFFFFFull;

// Rounds up to a multiple of 64: 130 becomes 192, while 128 and 0 stay as they are.
uint64_t round64(uint64_t x) { return (x + 63) & ~uint64_t(63); }

// Rounding up keeps the last odd row or column of a subsampled plane: 1081 rows halved give 541. A
// divisor of 0 or 1 returns n unchanged.
uint64_t div_up(uint64_t n, uint32_t d) { return d < 2 ? n : (n + d - 1) / d; }

// Narrows a 64-bit size to the 32-bit plane fields or throws. video_frame_alloc calls it just for
// the check and ignores the result.
uint32_t checked_plane_size(uint64_t size) {
    if (size > kMaxPlaneSize) throw_process_error("Invalid plane size");
    return static_cast<uint32_t>(size);
}

// Releases owned planes and clears every plane entry, so no stale (possibly
// external) pointer can be freed or read later.
void drop_planes(VideoFrame *frame) {
    // This reads is_external and pix_fmt to decide what to free, so callers must run drop_planes
    // before they overwrite either field.
    video_frame_free_planes(frame);
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
        frame->alloc_size[i] = 0;
        frame->data_size[i] = 0;
    }
}

// Negating as unsigned gives the right magnitude even for the lowest int64_t, where -ls would
// overflow.
uint64_t abs_linesize(int64_t ls) {
    return ls < 0 ? uint64_t(0) - static_cast<uint64_t>(ls) : static_cast<uint64_t>(ls);
}

}  // namespace

// Only one text is returned when several flags are set, and the order of the tests is the
// priority: a gap is named only if none of the flags above it is set. No flags give null, not an
// empty string.
const char *get_video_frame_error_text(uint32_t error_flags) {
    if (error_flags == 0) return nullptr;
    if (error_flags & VideoFrameError_Corrupt) return "Corrupt frame";
    if (error_flags & VideoFrameError_InvalidCodec) return "Invalid codec";
    if (error_flags & VideoFrameError_InvalidResolution) return "Invalid resolution";
    if (error_flags & VideoFrameError_InvalidPixFmt) return "Invalid pixel format";
    if (error_flags & VideoFrameError_ReadFailed) return "Fail to read frame";
    if (error_flags & VideoFrameError_Gap) return kVideoFrameGapText;
    return "Unknown error (flags unknown)";
}

void get_pix_descriptor(PixDescriptor *desc, PixFmt pix_fmt) {
    *desc = PixDescriptor{};
    if (pix_fmt == PixFmt_Undefined) throw_process_error("Can't get pix descriptor : Unknown pixfmt");
    // Values past PixFmt_Undefined have no table row. They do not throw; the caller gets the
    // default descriptor set above.
    if (pix_fmt > PixFmt_Undefined) return;
    const PixFmtRow &row = kPixFmtTable[pix_fmt];
    desc->nb_planes = row.nb_planes;
    desc->flags = row.flags;
    for (int i = 0; i < 4; ++i) {
        if (i >= row.nb_planes) break;  // later planes keep the defaults
        desc->bytes_per_pixel[i] = row.bpp[i];
        desc->bit_depth[i] = row.depth[i];
        desc->sub_w[i] = row.sub_w[i];
        desc->sub_h[i] = row.sub_h[i];
    }
}

PixDescriptor get_pix_descriptor(PixFmt pix_fmt) {
    PixDescriptor d;
    get_pix_descriptor(&d, pix_fmt);
    return d;
}

const char *get_pix_fmt_name(PixFmt pix_fmt) {
    if (pix_fmt >= kPixFmtCount) return "Unknown pix fmt";
    return kPixFmtTable[pix_fmt].name;
}

const char *get_data_descriptor_name(VideoFrameDataDescriptor descriptor) {
    if (descriptor > VideoFrameUnknown) return "Unknown data descriptor";
    return kDataDescriptorNames[descriptor];
}

// --- Lifetime ------------------------------------------------------------------------

VideoFrame *video_frame_new() {
    auto *frame = new VideoFrame;  // throws std::bad_alloc
    video_frame_init(frame);
    return frame;
}

// Overwrites the whole record without freeing anything, so call it only on a new frame or one that
// owns no planes. VideoFrame must stay a plain record for the memset to be valid.
void video_frame_init(VideoFrame *frame) {
    std::memset(frame, 0, sizeof(*frame));
    frame->is_raw = 1;
    frame->data_descriptor = VideoFrameUnknown;
    frame->pix_fmt = PixFmt_Undefined;
}

// Frees the planes but leaves the line sizes, data sizes and nb_planes alone; drop_planes clears
// those as well. An external frame is left entirely as it is, pointers included.
void video_frame_free_planes(VideoFrame *frame) {
    if (!frame || frame->is_external) return;
    if (frame->pix_fmt == PixFmt_UYVYA) {
        // Both planes live in the block at data[0].
        zfree_aligned(frame->data[0]);
        // data[1] points into the block just freed, so it is cleared and must not be freed by
        // itself.
        frame->data[0] = nullptr;
        frame->data[1] = nullptr;
        return;
    }
    for (int i = 0; i < 4; ++i) {
        zfree_aligned(frame->data[i]);
        frame->data[i] = nullptr;
    }
}

// Takes the address of the caller's pointer to null it, which makes a second call do nothing. The
// record is deleted for external frames too, while their planes stay with their owner.
void video_frame_destroy(VideoFrame **frame) {
    if (!frame || !*frame) return;
    video_frame_free_planes(*frame);
    delete *frame;
    *frame = nullptr;
}

// --- Raw frames ----------------------------------------------------------------------

void video_frame_alloc(VideoFrame *frame, uint32_t width, uint32_t height, PixFmt pix_fmt, uint8_t align) {
    PixDescriptor desc;
    get_pix_descriptor(&desc, pix_fmt);

    // Sizes first (64-bit), so a refused size changes nothing.
    uint64_t line[4] = {0, 0, 0, 0};
    uint64_t size[4] = {0, 0, 0, 0};
    uint32_t nb_planes = desc.nb_planes;
    if (pix_fmt == PixFmt_UYVY || pix_fmt == PixFmt_UYVYA) {
        // UYVY stores two pixels in four bytes, so an odd width is rounded up to a whole pair:
        // 1919 pixels take 3840 bytes.
        line[0] = 2 * ((uint64_t(width) + 1) & ~uint64_t(1));
        if (align) line[0] = round64(line[0]);
        size[0] = line[0] * height;
        if (pix_fmt == PixFmt_UYVYA) {
            // The second plane of UYVYA has one byte per pixel at full width and height.
            line[1] = align ? round64(width) : width;
            size[1] = line[1] * height;
        }
    } else if (pix_fmt == PixFmt_V210) {
        // 128-byte lines whatever align says.
        line[0] = (div_up(width, 6) * 16 + 127) & ~uint64_t(127);
        // Six pixels take 16 bytes. A width of 1280 needs 214 groups, or 3424 bytes, which the
        // 128-byte rounding turns into 3456.
        size[0] = line[0] * height;
    } else {
        for (uint32_t i = 0; i < nb_planes; ++i) {
            // Each plane is sized from its own subsampling. 8-bit 4:2:0 at 1921x1081 with align
            // set has luma lines of 1984 bytes, and chroma planes of 961x541 samples with lines of
            // 1024 bytes.
            uint64_t pw = div_up(width, desc.sub_w[i]);
            uint64_t ph = div_up(height, desc.sub_h[i]);
            line[i] = pw * desc.bytes_per_pixel[i];
            if (align) line[i] = round64(line[i]);
            size[i] = line[i] * ph;
        }
    }
    for (uint32_t i = 0; i < nb_planes; ++i) checked_plane_size(size[i]);
    // UYVYA puts both planes in one block, so their sum must fit too, even when each plane fits
    // alone.
    if (pix_fmt == PixFmt_UYVYA) checked_plane_size(size[0] + size[1]);

    // The old planes go before the new ones are allocated, so the two sets never take up memory
    // together. If an allocation below throws, the old picture is already gone.
    drop_planes(frame);
    frame->is_raw = 1;
    frame->is_external = 0;
    frame->width = frame->alloc_width = width;
    frame->height = frame->alloc_height = height;
    frame->pix_fmt = pix_fmt;
    frame->nb_planes = nb_planes;
    frame->block_bytes[0] = frame->block_bytes[1] = 0;
    for (uint32_t i = 0; i < nb_planes; ++i) {
        frame->linesize[i] = static_cast<int64_t>(line[i]);
        frame->alloc_size[i] = frame->data_size[i] = static_cast<uint32_t>(size[i]);
    }

    if (pix_fmt == PixFmt_UYVYA) {
        auto *block = static_cast<uint8_t *>(zalloc_aligned_or_throw(size[0] + size[1]));
        frame->data[0] = block;
        frame->data[1] = block + size[0];
        return;
    }
    // A failure leaves the planes allocated so far in the frame, freed with it.
    for (uint32_t i = 0; i < nb_planes; ++i) frame->data[i] = static_cast<uint8_t *>(zalloc_aligned_or_throw(size[i]));
}

// Allocates the rounded size, then sets only the visible size back. For 1918x1080 rounded to
// 1920x1088, alloc_width and alloc_height stay 1920 and 1088, and the line sizes follow the
// rounded width.
void video_frame_alloc_round(VideoFrame *frame, uint32_t width, uint32_t height, PixFmt pix_fmt, uint8_t align,
                             uint32_t round_width, uint32_t round_height) {
    if (round_width < width || round_height < height) throw_process_error("Invalid round resolution");
    video_frame_alloc(frame, round_width, round_height, pix_fmt, align);
    frame->width = width;
    frame->height = height;
}

// Keeps the memory and its contents when size and format match. align is not part of the
// comparison, so a match keeps the line sizes the frame already has.
void video_frame_realloc_if_changed(VideoFrame *frame, uint32_t width, uint32_t height, PixFmt pix_fmt, uint8_t align) {
    if (!frame->is_external && frame->is_raw && frame->width == width && frame->height == height &&
        frame->pix_fmt == pix_fmt && frame->data[0] != nullptr)
        return;
    // External planes stay with their owner: video_frame_alloc only drops the pointers.
    video_frame_alloc(frame, width, height, pix_fmt, align);
    // video_frame_alloc does not touch data_descriptor, so one left from an earlier compressed or
    // texture use is reset here.
    frame->data_descriptor = VideoFrameUnknown;
}

void video_frame_set_external_planes(VideoFrame *frame, uint8_t *const planes[4], const int64_t linesizes[4],
                                     uint32_t width, uint32_t height, PixFmt pix_fmt) {
    PixDescriptor desc;
    get_pix_descriptor(&desc, pix_fmt);
    uint32_t size[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < desc.nb_planes; ++i) {
        uint64_t rows = div_up(height, desc.sub_h[i]);
        // The sign only gives the row direction, so the size uses the magnitude: a line size of
        // -7680 with 1080 rows gives 8294400 bytes. The planes passed in must really hold that
        // much.
        uint64_t line = abs_linesize(linesizes[i]);
        // Refuse before multiplying so the product cannot wrap.
        if (line >= kMaxPlaneSize || (rows != 0 && line * rows >= kMaxPlaneSize))
            throw_process_error("Invalid plane size");
        size[i] = static_cast<uint32_t>(line * rows);
    }

    // From here the frame's own arrays are cleared, yet planes and linesizes are read further
    // down. They must therefore not be this frame's data and linesize arrays, nor point to memory
    // it owns.
    drop_planes(frame);
    frame->nb_planes = desc.nb_planes;
    frame->is_external = 1;
    frame->is_raw = 1;
    frame->pix_fmt = pix_fmt;
    frame->error_flags = 0;
    frame->width = frame->alloc_width = width;
    frame->height = frame->alloc_height = height;
    for (uint32_t i = 0; i < desc.nb_planes; ++i) {
        frame->data[i] = planes[i];
        frame->linesize[i] = linesizes[i];
        frame->alloc_size[i] = frame->data_size[i] = size[i];
    }
}

// --- Texture frames ------------------------------------------------------------------

void video_frame_alloc_dxt(VideoFrame *frame, uint32_t width, uint32_t height, VideoFrameDataDescriptor descriptor) {
    // The descriptor selects one block codec per plane. HAPQA is the only one with two planes:
    // DXT5 first, then RGTC1.
    DxtCodec codecs[2];
    uint32_t nb_planes = 1;
    switch (descriptor) {
    case VideoFrameDxtData_HAP: codecs[0] = DxtCodec_DXT1; break;
    case VideoFrameDxtData_HAPA:
    case VideoFrameDxtData_HAPQ: codecs[0] = DxtCodec_DXT5; break;
    case VideoFrameDxtData_HAPQA:
        codecs[0] = DxtCodec_DXT5;
        codecs[1] = DxtCodec_RGTC1;
        nb_planes = 2;
        break;
    case VideoFrameDxtData_HAPAlphaOnly: codecs[0] = DxtCodec_RGTC1; break;
    case VideoFrameDxtData_HAPR: codecs[0] = DxtCodec_BC7; break;
    default: throw_process_error("DXT frame : invalid dxt codec");
    }

    // Blocks cover 4x4 pixels, so 1921x1081 is stored as 1924x1084. The 64-bit sum keeps a width
    // near the 32-bit limit from wrapping to 0 before the check below.
    const uint64_t aw = (uint64_t(width) + 3) & ~uint64_t(3);
    const uint64_t ah = (uint64_t(height) + 3) & ~uint64_t(3);
    if (aw > UINT32_MAX || ah > UINT32_MAX) throw_process_error("Invalid plane size");
    uint64_t line[2] = {0, 0};
    uint64_t size[2] = {0, 0};
    for (uint32_t i = 0; i < nb_planes; ++i) {
        // A line here is one row of blocks, not of pixels. For DXT5 at 1924x1084 it is 481 * 16 =
        // 7696 bytes, and 271 such rows make 2085616 bytes.
        line[i] = aw / 4 * get_dxt_block_bytes(codecs[i]);
        size[i] = checked_plane_size(line[i] * (ah / 4));
    }

    drop_planes(frame);
    frame->is_raw = 0;
    frame->is_external = 0;
    frame->width = width;
    frame->height = height;
    frame->alloc_width = static_cast<uint32_t>(aw);
    frame->alloc_height = static_cast<uint32_t>(ah);
    frame->data_descriptor = descriptor;
    frame->nb_planes = nb_planes;
    frame->block_bytes[0] = frame->block_bytes[1] = 0;
    for (uint32_t i = 0; i < nb_planes; ++i) {
        frame->block_bytes[i] = static_cast<uint8_t>(get_dxt_block_bytes(codecs[i]));
        frame->linesize[i] = static_cast<int64_t>(line[i]);
        frame->alloc_size[i] = frame->data_size[i] = static_cast<uint32_t>(size[i]);
    }
    for (uint32_t i = 0; i < nb_planes; ++i) frame->data[i] = static_cast<uint8_t *>(zalloc_aligned_or_throw(size[i]));
}

// --- Compressed samples --------------------------------------------------------------

void video_frame_alloc_compressed(VideoFrame *frame, uint32_t length, VideoFrameDataDescriptor descriptor) {
    // The buffer gets 64 bytes more than the sample, but data_size reports only the sample: a
    // length of 1000 allocates 1064 and leaves data_size at 1000.
    const uint64_t need = uint64_t(length) + 64;
    if (need > kMaxPlaneSize) throw_process_error("Invalid plane size");

    frame->error_flags = 0;
    frame->is_raw = 0;
    frame->data_descriptor = descriptor;
    // An external plane is not reused, because it belongs to someone else and the caller is about
    // to write to it.
    const bool reuse = !frame->is_external && frame->data[0] && frame->alloc_size[0] >= need;
    if (reuse) {
        // Keep plane 0, release whatever else the frame owned.
        if (frame->pix_fmt == PixFmt_UYVYA) {
            // data[1] lies inside the block that is being kept, so it is only forgotten, not
            // freed.
            frame->data[1] = nullptr;
        } else {
            for (int i = 1; i < 4; ++i) zfree_aligned(frame->data[i]);
        }
        uint8_t *keep = frame->data[0];
        uint32_t keep_size = frame->alloc_size[0];
        for (int i = 0; i < 4; ++i) {
            frame->data[i] = nullptr;
            frame->linesize[i] = 0;
            frame->alloc_size[i] = frame->data_size[i] = 0;
        }
        frame->data[0] = keep;
        // The real capacity is kept, not the size needed now. A 5000-byte buffer reused for a
        // 1000-byte sample can still take one of 4936 bytes later.
        frame->alloc_size[0] = keep_size;
    } else {
        drop_planes(frame);
        frame->is_external = 0;
        frame->data[0] = static_cast<uint8_t *>(zalloc_aligned_or_throw(need));
        frame->alloc_size[0] = static_cast<uint32_t>(need);
    }
    frame->nb_planes = 1;
    frame->data_size[0] = length;
    frame->frame_index = 0;
    frame->is_external = 0;
}

// Wraps the caller's buffer without copying, so the buffer must outlive the frame's use of it and
// must not be a plane this frame owns, since those are freed first. Unlike
// video_frame_alloc_compressed, it leaves error_flags and frame_index alone.
void video_frame_set_compressed_data(VideoFrame *frame, uint8_t *buffer, uint32_t length,
                                     VideoFrameDataDescriptor descriptor) {
    drop_planes(frame);
    frame->nb_planes = 1;
    frame->is_external = 1;
    frame->is_raw = 0;
    frame->data_descriptor = descriptor;
    frame->data[0] = buffer;
    frame->data_size[0] = length;
    frame->alloc_size[0] = length;
}

// --- Copies --------------------------------------------------------------------------

void video_frame_copy_header(VideoFrame *dst, const VideoFrame *src) {
    // Without this test drop_planes would clear the very planes that are to be shared.
    if (dst == src) { return; }
    // dst is about to share src's planes: what it owned would be lost otherwise.
    drop_planes(dst);
    // Marks dst as a borrower even when src owns its planes, so they are freed once, by src. dst's
    // pointers are valid only as long as src keeps those planes.
    dst->is_external = 1;
    dst->error_flags = src->error_flags;
    dst->is_raw = src->is_raw;
    dst->data_descriptor = src->data_descriptor;
    dst->pix_fmt = src->pix_fmt;
    dst->width = src->width;
    dst->height = src->height;
    dst->alloc_width = src->alloc_width;
    dst->alloc_height = src->alloc_height;
    dst->nb_planes = src->nb_planes;
    for (uint32_t i = 0; i < std::min<uint32_t>(src->nb_planes, 4); ++i) {
        dst->data[i] = src->data[i];
        dst->linesize[i] = src->linesize[i];
        dst->alloc_size[i] = src->alloc_size[i];
        dst->data_size[i] = src->data_size[i];
    }
    dst->frame_index = src->frame_index;
    dst->block_bytes[0] = src->block_bytes[0];
    dst->block_bytes[1] = src->block_bytes[1];
    dst->rect_flags = src->rect_flags;
    dst->rect = src->rect;
}

// Copies plane contents into memory dst already has. Of the other fields only frame_index is taken
// over, so dst must be set up with a fitting layout beforehand. The loop stops at the first plane
// missing on either side.
void video_frame_copy(VideoFrame *dst, const VideoFrame *src) {
    if (!dst) throw_process_error("Invalid dst video frame (copy)");
    if (!src) throw_process_error("Invalid src video frame (copy)");

    const bool row_mode = src->is_raw == 1 && src->pix_fmt != PixFmt_Undefined;
    PixDescriptor desc;
    if (row_mode) get_pix_descriptor(&desc, src->pix_fmt);

    dst->frame_index = src->frame_index;

    for (int i = 0; i < 4; ++i) {
        if (!src->data[i] || !dst->data[i]) break;
        const int64_t sls = src->linesize[i];
        const int64_t dls = dst->linesize[i];
        // A negative line size (bottom-up plane) cannot be copied in one piece.
        if (row_mode && (sls != dls || sls < 0)) {
            // Both sizes are divisors below, so zero is refused. Planes before this one have
            // already been copied by then.
            if (sls == 0 || dls == 0) {
                zdebug("ERR : Src linesize : %td ; Dst linesize : %td\n", static_cast<ptrdiff_t>(sls),
                       static_cast<ptrdiff_t>(dls));
                throw_process_error("Invalid linesize");
            }
            const uint64_t sabs = abs_linesize(sls);
            const uint64_t dabs = abs_linesize(dls);
            // Rows the source has, bounded by the rows each plane really holds.
            uint64_t rows = div_up(src->height, desc.sub_h[i]);
            // Example for one 8-bit plane: a 1920x1080 source with 1920-byte lines, copied to
            // 2048-byte lines with alloc_height 1088. The limits are 1080, 1088, 2073600 / 1920 =
            // 1080 and 2228224 / 2048 = 1088, so 1080 rows of 1920 bytes are copied.
            rows = std::min(rows, div_up(std::max(dst->height, dst->alloc_height), desc.sub_h[i]));
            rows = std::min(rows, uint64_t(src->data_size[i]) / sabs);
            rows = std::min(rows, uint64_t(dst->data_size[i]) / dabs);
            const size_t row_bytes = static_cast<size_t>(std::min(sabs, dabs));
            const uint8_t *s = src->data[i];
            uint8_t *d = dst->data[i];
            for (uint64_t r = 0; r < rows; ++r) {
                std::memcpy(d, s, row_bytes);
                // The steps are signed. For a bottom-up source s moves to lower addresses while d
                // may move up, so the rows keep their picture order, provided data points to the
                // first picture row.
                s += sls;
                d += dls;
            }
        } else {
            // Equal line sizes, textures and compressed samples are copied as one run of bytes,
            // limited by the smaller plane. Bytes of dst past n keep their old contents, and its
            // data_size is not changed.
            const uint32_t n = std::min(dst->data_size[i], src->data_size[i]);
            if (n == 0) {
                zdebug("WARN : Can't copy data for plane : %d (size src : %u ; size dst : %u)\n", i, src->data_size[i],
                       dst->data_size[i]);
                // An empty plane ends the copy with just a log line, so later planes are not
                // copied either.
                break;
            }
            std::memcpy(dst->data[i], src->data[i], n);
        }
    }
}

// --- Texture sizing ------------------------------------------------------------------

uint32_t get_dxt_block_count(uint32_t n) { return static_cast<uint32_t>((uint64_t(n) + 3) / 4); }

// Works in 32 bits, so n must not exceed 0xFFFFFFFC. 1921 becomes 1924, and multiples of 4 stay as
// they are.
uint32_t round_up_mult_4(uint32_t n) { return (n + 3) & ~uint32_t(3); }

// Bytes per 4x4 block. A value outside the four cases falls out of the switch and throws, so a new
// codec needs its case here before any texture can be sized.
uint32_t get_dxt_block_bytes(DxtCodec codec) {
    switch (codec) {
    case DxtCodec_DXT1: return 8;
    case DxtCodec_DXT5: return 16;
    case DxtCodec_RGTC1: return 8;
    case DxtCodec_BC7: return 16;
    }
    throw_process_error("Unknown dxt codec");
}

// Partial blocks count as whole ones: 1921x1081 is 481 by 271 blocks, which gives 1042808 bytes
// for DXT1 and 2085616 for DXT5, the same as the plane size in video_frame_alloc_dxt.
uint32_t get_dxt_data_size(uint32_t width, uint32_t height, DxtCodec codec) {
    const uint64_t size =
        uint64_t(get_dxt_block_count(width)) * get_dxt_block_count(height) * get_dxt_block_bytes(codec);
    return checked_plane_size(size);
}

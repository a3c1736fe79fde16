#pragma once
// One fuzz input for FFmpeg's decoding of MOV samples: one sample handed to the intra
// decode node as the MOV frame demuxer hands it, with the codes and layout the probe
// gives the sample description, then again cut in half and whole. Shared by the
// libFuzzer harness and the replay test.
//
// Input: the sample, then two bytes. First: bits 0-4 the sample description (the table
// below, modulo its size); bit 5 RGBA out (a conversion) instead of the probe's layout;
// bit 6 slice threads; bit 7 ProRes forced to 10 bits. Second: bits 0-2 the size the
// description claims; bit 3 the sample again cut in half, then whole.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "media/video_filter.h"
#include "media/video_frame.h"
#include "pipeline/filters/ff_intra_decode.h"
#include "pipeline/fuzz/ff_quiet.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_ff_intra_decode(const uint8_t *data, size_t size) {
    if (size < 3) return;
    quiet_ffmpeg(256u << 20);
    constexpr auto code = [](const char s[5]) {
        return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
               uint32_t(uint8_t(s[3]));
    };
    static const struct {
        VideoFrameDataDescriptor descriptor;
        uint32_t tag, sub;
        PixFmt pix_fmt;
    } rows[] = {
        {VideoFrameProresData, code("apch"), 0, PixFmt_YUV422_10},
        {VideoFrameProresData, code("apcn"), 0, PixFmt_YUV422_10},
        {VideoFrameProresData, code("apco"), 0, PixFmt_YUV422_10},
        {VideoFrameProresData, code("apcs"), 0, PixFmt_YUV422_10},
        {VideoFrameProresData, code("ap4h"), 0, PixFmt_YUV444_12},
        {VideoFrameProresData, code("ap4h"), 0, PixFmt_YUVA444_12},
        {VideoFrameProresData, code("ap4x"), 0, PixFmt_YUVA444_12},
        {VideoFramePhotoJpegData, code("jpeg"), 0, PixFmt_YUV422},
        {VideoFramePhotoJpegData, code("jpeg"), 0, PixFmt_YUV420},
        {VideoFramePhotoJpegData, code("jpeg"), 0, PixFmt_YUV444},
        {VideoFrameNotchLcData, code("nclc"), 0, PixFmt_YUV444_12},
        {VideoFrameNotchLcData, code("nclc"), 0, PixFmt_YUVA444_12},
        {VideoFrameDxv3Data, code("DXD3"), code("DXT1"), PixFmt_RGBX8},
        {VideoFrameDxv3Data, code("DXD3"), code("DXT5"), PixFmt_RGBA8},
        {VideoFrameDxv3Data, code("DXD3"), code("YCG6"), PixFmt_YUV420},
        {VideoFrameDxv3Data, code("DXD3"), code("YG10"), PixFmt_YUVA420},
        {VideoFrameDnxHDData, code("AVdn"), 1, PixFmt_YUV422},
        {VideoFrameDnxHDData, code("AVdn"), 2, PixFmt_YUV422_10},
        {VideoFrameDnxHDData, code("AVdn"), 3, PixFmt_YUV444_10},
        {VideoFrameDnxHRData, code("AVdh"), 4, PixFmt_YUV422},
        {VideoFrameDnxHRData, code("AVdh"), 6, PixFmt_YUV422_12},
        {VideoFrameDnxHRData, code("AVdh"), 9, PixFmt_YUV444_12},
    };
    static const uint32_t sizes[8][2] = {{32, 16}, {16, 16}, {64, 32}, {33, 17},
                                         {1, 1},   {8, 2},   {256, 120}, {48, 48}};
    const uint8_t a = data[size - 2], b = data[size - 1];
    const auto &row = rows[(a & 31) % (sizeof rows / sizeof rows[0])];
    const uint32_t *wh = sizes[b & 7];
    const uint32_t length = uint32_t(size - 2);
    VideoFilter *node = nullptr;
    VideoFrame *in = video_frame_new();
    std::vector<uint8_t> sample(data, data + length);
    try {
        FfIntraDecodeParams p =
            ff_intra_decode_params(row.descriptor, wh[0], wh[1], row.tag, row.sub, (a & 32) ? PixFmt_RGBA8 : row.pix_fmt);
        p.threaded = (a & 64) ? 1 : 0;
        p.force_prores_10bit = (a & 128) ? 1 : 0;
        p.report_changes = 1;
        node = create_filter_ff_intra_decode(p);
        node->inputs[0] = in;
        const uint32_t lengths[3] = {length, length / 2, length};
        for (int run = 0; run < ((b & 8) ? 3 : 1); run++) {
            if (lengths[run] == 0) continue;
            video_frame_set_compressed_data(in, sample.data(), lengths[run], row.descriptor);
            in->frame_index = uint32_t(run);
            try {
                node->process(node);
            } catch (const ProcessError &) {}
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    video_filter_free(node);
    video_frame_destroy(&in);
}

}  // namespace fuzz_target

#include "pipeline/image/image_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/error_of.h"
#include "pipeline/image/image_test_util.h"

namespace {

struct Node {
    VideoFilter *f = nullptr;
    ~Node() { video_filter_free(f); }
};

// A compressed-sample frame over the file's bytes.
struct Sample {
    std::vector<uint8_t> bytes;
    VideoFrame frame;
    Sample(std::vector<uint8_t> b, VideoFrameDataDescriptor d) : bytes(std::move(b)) {
        video_frame_init(&frame);
        bytes.resize(bytes.size() + 64);
        video_frame_set_compressed_data(&frame, bytes.data(), uint32_t(bytes.size() - 64), d);
        frame.frame_index = 17;
    }
};

std::string run(VideoFilter *f, Sample &s) {
    VideoFrame *inputs[1] = {&s.frame};
    f->inputs[0] = inputs[0];
    testing::internal::CaptureStdout();
    std::string e = mediatest::error_of([&] { f->process(f); });
    testing::internal::GetCapturedStdout();
    return e;
}

// Compares the node's 4-byte pixels with the tool's raw decode; `bytes_per_channel` 1 or 2.
void expect_pixels(const VideoFrame *out, const std::vector<uint8_t> &raw, uint32_t w, uint32_t h,
                   uint32_t bytes_per_channel, int max_diff = 0) {
    const size_t row = size_t(w) * 4 * bytes_per_channel;
    ASSERT_EQ(raw.size(), row * h);
    int worst = 0;
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t *a = out->data[0] + y * out->linesize[0];
        const uint8_t *b = raw.data() + y * row;
        for (size_t i = 0; i < row; i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    EXPECT_LE(worst, max_diff);
}

TEST(PngDecode, PixelsEqualTheToolsDecode) {
    testutil::TempDir dir;
    struct Case {
        const char *pix_fmt;
        const char *vf;
        PixFmt out;
        const char *raw;  // the tool's decode in the node's layout
        bool alpha_expected;
        const char *message;
    } cases[] = {
        {"rgba", "format=rgba,colorchannelmixer=aa=0.5", PixFmt_RGBA8, "rgba", true, ""},
        {"rgba", "format=rgba,colorchannelmixer=aa=0.5", PixFmt_RGBA8, "rgba", false,
         "Alpha channel mismatch (Alpha found)"},
        {"rgb24", "", PixFmt_RGBX8, "rgba", false, ""},
        {"rgb24", "", PixFmt_RGBA8, "rgba", true, "Alpha channel mismatch (No alpha found)"},
        {"gray", "", PixFmt_RGBX8, "rgba", false, ""},
        {"ya8", "format=rgba,colorchannelmixer=aa=0.5", PixFmt_RGBA8, "rgba", true, ""},
        {"pal8", "", PixFmt_RGBX8, "rgba", false, ""},
        {"pal8", "format=rgba,colorchannelmixer=aa=0.5", PixFmt_RGBA8, "rgba", false, ""},  // tRNS: no warning
        {"rgb48be", "", PixFmt_RGBA16, "rgba64le", false, ""},                              // alpha 65535
        {"rgba64be", "format=rgba64le", PixFmt_RGBX16, "rgba64le", true, ""},
        {"rgb24", "", PixFmt_RGBA16, "rgba", false, ""},   // 8 bits widened: v x 257
        {"rgb48be", "", PixFmt_RGBX8, "rgba", false, ""},  // 16 bits cut: one step from the tool's rounding
        {"monob", "", PixFmt_RGBX8, "rgba", false, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pix_fmt) + " -> " + get_pix_fmt_name(c.out) + " " + c.vf);
        const std::string path = dir.file(std::to_string(n++) + ".png");
        ASSERT_TRUE(imagetest::make_image(path, "37x21", c.pix_fmt, c.vf));
        const std::vector<uint8_t> raw = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(path), c.raw);
        Node node;
        node.f = create_filter_png_decode(ImageDecodeParams{37, 21, c.out, c.alpha_expected});
        Sample s(testutil::read_file(path), VideoFramePngData);
        ASSERT_EQ(run(node.f, s), "");
        EXPECT_STREQ(node.f->message, c.message);
        EXPECT_EQ(node.f->output->frame_index, 17u);
        EXPECT_EQ(node.f->output->linesize[0] % 64, 0);
        const bool out16 = c.out == PixFmt_RGBA16 || c.out == PixFmt_RGBX16;
        if (out16 && strcmp(c.raw, "rgba") == 0) {
            // Widened samples: both bytes equal the 8-bit value (the tool's own widening is
            // not exact, so its 8-bit decode is the reference).
            const VideoFrame *out = node.f->output;
            int bad = 0;
            for (uint32_t y = 0; y < 21; y++)
                for (uint32_t i = 0; i < 37 * 4; i++) {
                    const uint8_t *v = out->data[0] + y * out->linesize[0] + 2 * i;
                    bad += v[0] != raw[y * 37 * 4 + i] || v[1] != raw[y * 37 * 4 + i];
                }
            EXPECT_EQ(bad, 0);
        } else {
            expect_pixels(node.f->output, raw, 37, 21, out16 ? 2 : 1, strcmp(c.pix_fmt, "rgb48be") == 0 && !out16);
        }
    }
}

TEST(PngDecode, Refusals) {
    testutil::TempDir dir;
    const std::string path = dir.file("a.png");
    ASSERT_TRUE(imagetest::make_image(path, "16x8", "rgb24"));
    std::vector<uint8_t> png = testutil::read_file(path);
    EXPECT_EQ(mediatest::error_of([] {
                  create_filter_png_decode(ImageDecodeParams{0, 8, PixFmt_RGBA8, 0});
              }),
              "Invalid decoding resolution");
    EXPECT_EQ(mediatest::error_of([] {
                  create_filter_png_decode(ImageDecodeParams{16, 8, PixFmt_RGB8, 0});
              }),
              "Invalid out pix fmt");
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t width;
        VideoFrameDataDescriptor d;
        const char *error;
        uint32_t flags;
    } cases[] = {
        {std::vector<uint8_t>(png.begin(), png.begin() + 7), 16, VideoFramePngData,
         "Failed to read png (Invalid filesize (< 8))", VideoFrameError_Corrupt},
        {std::vector<uint8_t>(20, 'x'), 16, VideoFramePngData, "Failed to read png (Not a png file)",
         VideoFrameError_Corrupt},
        {png, 16, VideoFrameJpegData, "Invalid data descriptor", 0},
        {png, 18, VideoFramePngData, "Fail to decode png image (Resolution mismatch)",
         VideoFrameError_InvalidResolution},
        {std::vector<uint8_t>(png.begin(), png.end() - 30), 16, VideoFramePngData, "Error reading png file",
         VideoFrameError_Corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        Node node;
        node.f = create_filter_png_decode(ImageDecodeParams{c.width, 8, PixFmt_RGBA8, 0});
        Sample s(c.bytes, c.d);
        EXPECT_EQ(run(node.f, s), c.error);
        EXPECT_EQ(node.f->output->error_flags, c.flags);
    }
}

TEST(TiffDecode, PixelsEqualTheToolsDecode) {
    testutil::TempDir dir;
    struct Case {
        const char *pix_fmt;
        const char *vf;
        PixFmt out;
        bool alpha_expected;
        const char *message;
    } cases[] = {
        {"rgb24", "", PixFmt_RGBX8, false, ""},
        {"rgba", "format=rgba,colorchannelmixer=aa=0.5", PixFmt_RGBA8, true, ""},
        {"rgba", "format=rgba,colorchannelmixer=aa=0.5", PixFmt_RGBA8, false, "Alpha channel mismatch (Alpha found)"},
        {"rgb24", "", PixFmt_RGBA8, true, "Alpha channel mismatch (No alpha found)"},
        {"gray", "", PixFmt_RGBX8, false, ""},
        {"rgb48le", "", PixFmt_RGBX8, false, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pix_fmt) + " " + c.vf + " " + c.message);
        const std::string path = dir.file(std::to_string(n++) + ".tif");
        ASSERT_TRUE(imagetest::make_image(path, "37x21", c.pix_fmt, c.vf));
        const std::vector<uint8_t> raw = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(path), "rgba");
        Node node;
        node.f = create_filter_tiff_decode(ImageDecodeParams{37, 21, c.out, c.alpha_expected});
        Sample s(testutil::read_file(path), VideoFrameTiffData);
        ASSERT_EQ(run(node.f, s), "");
        EXPECT_STREQ(node.f->message, c.message);
        EXPECT_EQ(node.f->output->linesize[0], 37 * 4);
        // libtiff's RGBA reader premultiplies unassociated alpha: (c x a + 127) / 255.
        std::vector<uint8_t> expected = raw;
        if (strcmp(c.pix_fmt, "rgba") == 0)
            for (size_t i = 0; i < expected.size(); i += 4)
                for (int ch = 0; ch < 3; ch++) expected[i + ch] = uint8_t((raw[i + ch] * raw[i + 3] + 127) / 255);
        // 16-bit samples reach 8 bits by libtiff's cut and the tool's rounding: one step apart.
        expect_pixels(node.f->output, expected, 37, 21, 1, strcmp(c.pix_fmt, "rgb48le") == 0 ? 1 : 0);
    }
    Node node;
    node.f = create_filter_tiff_decode(ImageDecodeParams{36, 21, PixFmt_RGBA8, 0});
    Sample s(testutil::read_file(dir.file("0.tif")), VideoFrameTiffData);
    EXPECT_EQ(run(node.f, s), "Fail to decode tiff image (Resolution mismatch)");
    Sample empty(std::vector<uint8_t>(), VideoFrameTiffData);
    EXPECT_EQ(run(node.f, empty), "Empty data");
    Sample junk(std::vector<uint8_t>(100, 'x'), VideoFrameTiffData);
    EXPECT_EQ(run(node.f, junk), "Fail to decode tiff (Invalid file)");
    EXPECT_EQ(mediatest::error_of([] {
                  create_filter_tiff_decode(ImageDecodeParams{8, 8, PixFmt_RGBA16, 0});
              }),
              "Invalid out pix fmt");
}

// A little-endian TIFF of one strip (as the tool writes a small picture): `tag`'s value, and
// the entry's place; 0 when absent.
size_t tiff_entry(const std::vector<uint8_t> &b, uint16_t tag) {
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | b[at + k];
        return v;
    };
    const size_t ifd = le(4, 4);
    for (uint32_t i = 0, n = le(ifd, 2); i < n; ++i)
        if (le(ifd + 2 + 12 * i, 2) == tag) return ifd + 2 + 12 * i;
    return 0;
}

// The picture fails at the first strip that cannot be decoded (it was read on, every row
// written from what could not be decoded, and the picture called whole), and before any
// read when a strip holds fewer bytes than its rows need in the codec's best case: a header
// claiming 8000x8000 over the tool's bytes of 32x32 (libtiff cuts an uncompressed strip into
// rows itself: the first row past the data ends the read).
TEST(TiffDecode, StripsThatCannotBeDecodedFailThePicture) {
    testutil::TempDir dir;
    const struct {
        std::string codec;
        const char *claim;  // the refusal of the claim
    } cases[] = {{"deflate", "Fail to decode tiff image (Corrupt data)"},
                 {"lzw", "Fail to decode tiff image (Corrupt data)"},
                 {"packbits", "Fail to decode tiff image (Corrupt data)"},
                 {"raw", "Fail to decode tiff 1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string path = dir.file(c.codec + ".tif");
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x32 -frames:v 1 -pix_fmt rgba -compression_algo " + c.codec +
                             " " + testutil::shell_quote(path));
        const std::vector<uint8_t> whole = testutil::read_file(path);
        std::vector<uint8_t> claim = whole;
        for (uint16_t tag : {256, 257, 278}) {
            const size_t e = tiff_entry(claim, tag);
            ASSERT_NE(e, 0u) << tag;
            claim[e + 2] = 4, claim[e + 3] = 0;  // LONG
            for (int k = 0; k < 4; ++k) claim[e + 8 + k] = uint8_t(8000 >> (8 * k));
        }
        Node big;
        big.f = create_filter_tiff_decode(ImageDecodeParams{8000, 8000, PixFmt_RGBA8, 1});
        Sample s(claim, VideoFrameTiffData);
        EXPECT_EQ(run(big.f, s), c.claim);

        Node node;
        node.f = create_filter_tiff_decode(ImageDecodeParams{32, 32, PixFmt_RGBA8, 1});
        Sample intact(whole, VideoFrameTiffData);
        EXPECT_EQ(run(node.f, intact), "");
        if (c.codec != "deflate") continue;
        // The strip's zlib header spoilt: nothing of it decodes.
        std::vector<uint8_t> spoilt = whole;
        const size_t offsets = tiff_entry(spoilt, 273);
        ASSERT_NE(offsets, 0u);
        const size_t strip = size_t(spoilt[offsets + 8] | spoilt[offsets + 9] << 8);
        ASSERT_LT(strip, spoilt.size());
        spoilt[strip] = 0;
        Sample bad(spoilt, VideoFrameTiffData);
        EXPECT_EQ(run(node.f, bad), "Fail to decode tiff 1");
    }
}

// An all-black RGB picture of one strip, the most compressible there is, written by libtiff
// with `compression` (zeros compress no further at its strongest levels).
bool make_black_tiff(const std::string &path, uint32_t width, uint32_t height, uint16_t compression) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    bool ok = TIFFSetField(t, TIFFTAG_COMPRESSION, compression) == 1;
    if (compression == COMPRESSION_ZSTD) ok = ok && TIFFSetField(t, TIFFTAG_ZSTD_LEVEL, 19) == 1;
    if (compression == COMPRESSION_LZMA) ok = ok && TIFFSetField(t, TIFFTAG_LZMAPRESET, 1) == 1;
    std::vector<uint8_t> strip(size_t(width) * height * 3, 0);
    ok = ok && TIFFWriteEncodedStrip(t, 0, strip.data(), tmsize_t(strip.size())) >= 0;
    TIFFClose(t);
    return ok;
}

// Zstandard and LZMA strips too short for the rows they claim are refused before libtiff
// clears a buffer of their decoded size (213 MB and seconds for 8000x8000 over a few
// bytes), while the most compressible picture each codec holds still decodes: the bound
// on what a byte decodes to is the codec's own.
TEST(TiffDecode, ZstdAndLzmaStripsHoldTheirRowsOrAreRefused) {
    testutil::TempDir dir;
    for (uint16_t compression : {uint16_t(COMPRESSION_ZSTD), uint16_t(COMPRESSION_LZMA)}) {
        SCOPED_TRACE(compression);
        const std::string path = dir.file(std::to_string(compression) + ".tif");
        ASSERT_TRUE(make_black_tiff(path, 1024, 512, compression));
        const std::vector<uint8_t> whole = testutil::read_file(path);
        printf("%u: 1024x512 black in %zu bytes\n", compression, whole.size());
        Node node;
        node.f = create_filter_tiff_decode(ImageDecodeParams{1024, 512, PixFmt_RGBX8, 0});
        Sample intact(whole, VideoFrameTiffData);
        ASSERT_EQ(run(node.f, intact), "");
        const VideoFrame *out = node.f->output;
        EXPECT_EQ(out->data[0][0], 0);
        EXPECT_EQ(out->data[0][size_t(511) * out->linesize[0] + 1023 * 4 + 2], 0);

        std::vector<uint8_t> claim = whole;
        for (uint16_t tag : {256, 257, 278}) {
            const size_t e = tiff_entry(claim, tag);
            ASSERT_NE(e, 0u) << tag;
            claim[e + 2] = 4, claim[e + 3] = 0;  // LONG
            for (int k = 0; k < 4; ++k) claim[e + 8 + k] = uint8_t(8000 >> (8 * k));
        }
        Node big;
        big.f = create_filter_tiff_decode(ImageDecodeParams{8000, 8000, PixFmt_RGBA8, 0});
        Sample s(claim, VideoFrameTiffData);
        EXPECT_EQ(run(big.f, s), "Fail to decode tiff image (Corrupt data)");
    }
}

// Pictures stored bottom-up come out top row first.
TEST(TiffDecode, BottomUpPicturesComeOutTopRowFirst) {
    testutil::TempDir dir;
    for (uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT}) {
        SCOPED_TRACE(orientation);
        const std::string path = dir.file(std::to_string(orientation) + ".tif");
        ASSERT_TRUE(imagetest::make_tiff(path, 5, 4, 3, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, orientation));
        Node node;
        node.f = create_filter_tiff_decode(ImageDecodeParams{5, 4, PixFmt_RGBX8, 0});
        Sample s(testutil::read_file(path), VideoFrameTiffData);
        ASSERT_EQ(run(node.f, s), "");
        const VideoFrame *out = node.f->output;
        for (uint32_t y = 0; y < 4; y++) {
            const uint32_t stored = orientation == ORIENTATION_BOTLEFT ? 3 - y : y;
            EXPECT_EQ(out->data[0][y * out->linesize[0] + 4], uint8_t(3 * 13 + stored * 7)) << y;  // G of pixel 1
        }
    }
}

TEST(JpegDecode, CloseToTheToolsDecode) {
    testutil::TempDir dir;
    // TurboJPEG's fast DCT and smooth chroma upsampling against FFmpeg's decoder and
    // scaler (nearest chroma): on a softened testsrc2 the measured worst channel
    // differences stay within these bounds.
    struct Case {
        const char *pix_fmt;
        int max_diff;
    } cases[] = {{"yuvj444p", 6}, {"yuvj420p", 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pix_fmt);
        const std::string path = dir.file(std::string(c.pix_fmt) + ".jpg");
        ASSERT_TRUE(imagetest::make_image(path, "64x48", c.pix_fmt, "gblur=sigma=2"));
        const std::vector<uint8_t> raw = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(path), "rgb24");
        Node node;
        node.f = create_filter_jpeg_decode(64, 48);
        Sample s(testutil::read_file(path), VideoFrameJpegData);
        ASSERT_EQ(run(node.f, s), "");
        const VideoFrame *out = node.f->output;
        ASSERT_EQ(raw.size(), 64u * 48 * 3);
        int worst = 0;
        double err = 0;
        for (uint32_t y = 0; y < 48; y++)
            for (uint32_t x = 0; x < 64; x++)
                for (int ch = 0; ch < 3; ch++) {
                    int d = std::abs(int(out->data[0][y * out->linesize[0] + x * 4 + ch]) -
                                     int(raw[(y * 64 + x) * 3 + ch]));
                    worst = std::max(worst, d);
                    err += d * d;
                }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (err / (64 * 48 * 3) + 1e-9));
        printf("%s: worst %d, PSNR %.1f dB\n", c.pix_fmt, worst, psnr);
        EXPECT_LE(worst, c.max_diff);
        EXPECT_GE(psnr, 32.0);
    }
    // A channel swap is far outside those bounds.
    const std::string path = dir.file("yuvj444p.jpg");
    const std::vector<uint8_t> raw = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(path), "bgr24");
    Node node;
    node.f = create_filter_jpeg_decode(64, 48);
    Sample s(testutil::read_file(path), VideoFrameJpegData);
    ASSERT_EQ(run(node.f, s), "");
    int worst = 0;
    for (uint32_t i = 0; i < 64 * 48; i++)
        worst = std::max(worst,
                         std::abs(int(node.f->output->data[0][(i / 64) * node.f->output->linesize[0] + (i % 64) * 4]) -
                                  int(raw[i * 3])));
    EXPECT_GT(worst, 40);
}

TEST(JpegDecode, CmykWarningAndRefusals) {
    const std::vector<uint8_t> cmyk = imagetest::turbojpeg_image(24, 16, TJPF_CMYK, TJSAMP_444);
    ASSERT_FALSE(cmyk.empty());
    Node node;
    node.f = create_filter_jpeg_decode(24, 16);
    Sample s(cmyk, VideoFrameJpegData);
    EXPECT_EQ(run(node.f, s), "");
    EXPECT_STREQ(node.f->message, "CMYK file. Colors can be inaccurate");
    EXPECT_EQ(node.f->output->pix_fmt, PixFmt_RGBX8);

    Node small;
    small.f = create_filter_jpeg_decode(24, 18);
    EXPECT_EQ(run(small.f, s), "Fail to decode jpeg image (Resolution mismatch)");
    EXPECT_EQ(small.f->output->error_flags, VideoFrameError_InvalidResolution);
    Sample junk(std::vector<uint8_t>(50, 'x'), VideoFrameJpegData);
    EXPECT_EQ(run(small.f, junk), "Fail to decode jpeg image (Not a valid jpeg file, corrupt header)");
    EXPECT_EQ(small.f->output->error_flags, VideoFrameError_Corrupt);
    Sample cut(std::vector<uint8_t>(cmyk.begin(), cmyk.begin() + cmyk.size() / 2), VideoFrameJpegData);
    EXPECT_EQ(run(node.f, cut), "Fail to decode jpeg image (Corrupt data)");
    EXPECT_EQ(node.f->output->error_flags, VideoFrameError_Corrupt);
    EXPECT_EQ(mediatest::error_of([] { create_filter_jpeg_decode(0, 4); }), "Invalid decoding resolution");
}

// Packed RGBX rows of the node's output, without their padding.
std::vector<uint8_t> packed_rows(const VideoFrame *out, uint32_t w, uint32_t h) {
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t *r = out->data[0] + y * out->linesize[0];
        rows.insert(rows.end(), r, r + w * 4);
    }
    return rows;
}

// JPEGs libjpeg only warns about (stray bytes before the end marker or among the header's
// markers, a sequential scan naming its last coefficient 62), which the tool decodes to the
// plain file's picture, decode to the plain file's pixels; a scan whose data is cut still
// fails the picture.
TEST(JpegDecode, WarningsAboutIntactDataKeepThePicture) {
    testutil::TempDir dir;
    const std::string plain_path = dir.file("plain.jpg");
    ASSERT_TRUE(imagetest::make_image(plain_path, "64x48", "yuvj420p", "gblur=sigma=2"));
    const std::vector<uint8_t> plain = testutil::read_file(plain_path);
    const std::vector<uint8_t> tool_plain =
        testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(plain_path), "rgb24");
    Node reference;
    reference.f = create_filter_jpeg_decode(64, 48);
    Sample ps(plain, VideoFrameJpegData);
    ASSERT_EQ(run(reference.f, ps), "");
    const std::vector<uint8_t> want = packed_rows(reference.f->output, 64, 48);

    // Half the scan's data, then the end marker: the decoder meets the marker mid-scan.
    const size_t sos = imagetest::jpeg_marker(plain, 0xDA);
    ASSERT_LT(sos, plain.size());
    std::vector<uint8_t> cut(plain.begin(), plain.begin() + ptrdiff_t((sos + plain.size()) / 2));
    cut.insert(cut.end(), {0xFF, 0xD9});
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *error;
    } cases[] = {
        {"64 stray bytes before the end marker", imagetest::jpeg_with_stray_bytes(plain, 64), ""},
        {"16 stray bytes before a table in the header", imagetest::jpeg_with_stray_bytes(plain, 16, 0xDB), ""},
        {"a sequential scan ending at coefficient 62", imagetest::jpeg_with_scan_end(plain, 62), ""},
        {"both", imagetest::jpeg_with_stray_bytes(imagetest::jpeg_with_scan_end(plain, 62), 300), ""},
        {"the scan's data cut in half", cut, "Fail to decode jpeg image (Corrupt data)"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bytes, plain);
        Node node;
        node.f = create_filter_jpeg_decode(64, 48);
        Sample s(c.bytes, VideoFrameJpegData);
        EXPECT_EQ(run(node.f, s), c.error);
        if (*c.error) {
            EXPECT_EQ(node.f->output->error_flags, VideoFrameError_Corrupt);
            continue;
        }
        EXPECT_EQ(node.f->output->error_flags, 0u);
        EXPECT_EQ(packed_rows(node.f->output, 64, 48), want);
        // The tool's picture of the edited file is the plain file's.
        const std::string path = dir.file(std::to_string(n++) + ".jpg");
        testutil::write_file(path, c.bytes);
        EXPECT_EQ(testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(path), "rgb24"), tool_plain);
    }
}

// The scans of a progressive picture, each of which passes over every block of its
// components however few bytes it holds, are bounded by the file's bytes: 100, and one more
// for each byte of the file for every 16 blocks of the picture (at 2048x2048, 4096 bytes a
// scan); the file of one scan past the bound is refused as that scan starts. A file of the scans an encoder writes, or of thousands of
// scans over a small picture, decodes to its picture. (A 62 KB file of 3000 scans over
// 2048x2048 cost 1.2 s to decode.)
TEST(JpegDecode, ProgressiveScansAreBoundedByTheFilesBytes) {
    const auto scans_of = [](const std::vector<uint8_t> &b) {
        int n = 0;
        for (size_t i = 0; i + 1 < b.size(); ++i) n += b[i] == 0xFF && b[i + 1] == 0xDA;
        return n;
    };
    const auto bound = [](const std::vector<uint8_t> &b, uint64_t w, uint64_t h) {
        return int(100 + b.size() * 16 / (((w + 7) / 8) * ((h + 7) / 8)));
    };
    const std::vector<uint8_t> big = imagetest::flat_progressive_jpeg(2048, 2048),
                               small = imagetest::flat_progressive_jpeg(64, 48);
    ASSERT_FALSE(big.empty());
    ASSERT_FALSE(small.empty());
    ASSERT_EQ(scans_of(big), 10);
    // The most scans the big picture's file may hold, and the file of one more.
    std::vector<uint8_t> at_bound, past_bound;
    for (int more = 1; past_bound.empty(); ++more) {
        std::vector<uint8_t> b = imagetest::jpeg_with_empty_scans(big, more);
        ASSERT_FALSE(b.empty());
        (10 + more <= bound(b, 2048, 2048) ? at_bound : past_bound) = std::move(b);
    }
    const std::vector<uint8_t> far_past = imagetest::jpeg_with_empty_scans(big, 20000);
    const auto refusal = [&](const std::vector<uint8_t> &b) {
        return "Fail to decode jpeg image (Too many scans : more than " + std::to_string(bound(b, 2048, 2048)) +
               " for a file of " + std::to_string(b.size()) + " bytes)";
    };
    const struct {
        const char *name;
        uint32_t side;  // 2048x2048, else 64x48
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"the encoder's 10 scans", 2048, big, ""},
        {"scans up to the bound", 2048, at_bound, ""},
        {"one scan past the bound", 2048, past_bound, refusal(past_bound)},
        {"20000 scans more", 2048, far_past, refusal(far_past)},
        {"3000 scans more over 64x48", 64, imagetest::jpeg_with_empty_scans(small, 3000), ""},
    };
    Node reference;
    reference.f = create_filter_jpeg_decode(2048, 2048);
    Sample rs(big, VideoFrameJpegData);
    ASSERT_EQ(run(reference.f, rs), "");
    Node small_reference;
    small_reference.f = create_filter_jpeg_decode(64, 48);
    Sample ss(small, VideoFrameJpegData);
    ASSERT_EQ(run(small_reference.f, ss), "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = c.side, h = c.side == 2048 ? 2048 : 48;
        Node node;
        node.f = create_filter_jpeg_decode(w, h);
        Sample s(c.bytes, VideoFrameJpegData);
        EXPECT_EQ(run(node.f, s), c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(node.f->output->error_flags, VideoFrameError_Corrupt);
            continue;
        }
        const VideoFrame *want = (c.side == 2048 ? reference : small_reference).f->output;
        EXPECT_TRUE(packed_rows(node.f->output, w, h) == packed_rows(want, w, h));
    }
}

// A CMYK JPEG (Adobe's inverted inks, stored as CMYK as ImageMagick writes them, or as
// YCCK, whose chroma is halved both ways) decodes to RGB as the tool converts it, its black
// included, with the warning that colours may be inaccurate (its black dropped, it stood
// 8 dB from both). Measured: 40.9 and 32.7 dB from the tool's decode, 39.5 and 32.7 dB from
// the source, where the tool's stands at 46.5 and 30.2 dB.
TEST(JpegDecode, CmykPicturesAsTheToolConvertsThem) {
    testutil::TempDir dir;
    const std::vector<uint8_t> source =
        testutil::ffmpeg_raw_frame("-f lavfi -i testsrc2=size=64x48", "rgb24", "gblur=sigma=1.5");
    ASSERT_EQ(source.size(), 64u * 48 * 3);
    const struct {
        const char *name;
        J_COLOR_SPACE stored;
        double db;  // the least PSNR from the tool's decode and from the source
    } cases[] = {{"cmyk", JCS_CMYK, 37.0}, {"ycck", JCS_YCCK, 30.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = imagetest::cmyk_jpeg(source, 64, 48, c.stored);
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        testutil::write_file(path, jpeg);
        const std::vector<uint8_t> tool = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(path), "rgb24");
        ASSERT_EQ(tool.size(), source.size());
        Node node;
        node.f = create_filter_jpeg_decode(64, 48);
        Sample s(jpeg, VideoFrameJpegData);
        ASSERT_EQ(run(node.f, s), "");
        EXPECT_STREQ(node.f->message, "CMYK file. Colors can be inaccurate");
        const std::vector<uint8_t> rgbx = packed_rows(node.f->output, 64, 48);
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < rgbx.size(); i += 4) {
            rgb.insert(rgb.end(), &rgbx[i], &rgbx[i] + 3);
            EXPECT_EQ(rgbx[i + 3], 255) << i / 4;
        }
        const double to_tool = testutil::psnr8(rgb.data(), tool.data(), rgb.size());
        const double to_source = testutil::psnr8(rgb.data(), source.data(), rgb.size());
        printf("%s: %.1f dB from the tool's decode, %.1f dB from the source (the tool: %.1f dB)\n", c.name, to_tool,
               to_source, testutil::psnr8(tool.data(), source.data(), tool.size()));
        EXPECT_GE(to_tool, c.db);
        EXPECT_GE(to_source, c.db);
    }
}

// Every truncation of valid pictures fails with a message or decodes; never a crash, and
// nothing on standard error.
TEST(ImageDecode, TruncatedPicturesFailCleanly) {
    testutil::TempDir dir;
    struct Case {
        const char *name;
        const char *pix_fmt;
        VideoFrameDataDescriptor d;
    } cases[] = {{"a.png", "rgba", VideoFramePngData},
                 {"a.jpg", "yuvj420p", VideoFrameJpegData},
                 {"a.tif", "rgba", VideoFrameTiffData}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(imagetest::make_image(dir.file(c.name), "19x7", c.pix_fmt));
        const std::vector<uint8_t> whole = testutil::read_file(dir.file(c.name));
        Node node;
        node.f = c.d == VideoFramePngData    ? create_filter_png_decode(ImageDecodeParams{19, 7, PixFmt_RGBA8, 1})
                 : c.d == VideoFrameJpegData ? create_filter_jpeg_decode(19, 7)
                                             : create_filter_tiff_decode(ImageDecodeParams{19, 7, PixFmt_RGBA8, 1});
        for (size_t n = 0; n < whole.size(); n++) {
            Sample s(std::vector<uint8_t>(whole.begin(), whole.begin() + n), c.d);
            testing::internal::CaptureStderr();
            run(node.f, s);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "cut at " << n;
        }
    }
}

}  // namespace

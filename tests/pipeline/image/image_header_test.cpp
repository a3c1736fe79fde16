/*
 * Checks the readers of PNG, JPEG and TIFF headers against pictures made on the spot, so no stored
 * fixtures are needed. In the agreement tests a picture is written to a temporary directory,
 * ffprobe states its size and pixel format, and the reader's record must match. Other tests feed
 * in refused layouts, files cut short and a TIFF with an altered tag, comparing the reader's error
 * text, where an empty string means success. The in-memory TIFF input is tested by itself through
 * a chain of seeks in which later results depend on the position left by earlier ones.
 */
#include "pipeline/image/image_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/image/image_test_util.h"
#include "media/error_of.h"
#include "pipeline/image/mem_tiff_io.h"
#include "platform/core/log.h"
#include "platform/foundation/json.h"

namespace {

struct Sizes {
    uint32_t width = 0, height = 0;
    std::string pix_fmt;
};

// ffprobe's size and pixel format of a picture.
Sizes ffprobe_image(const std::string &path) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    testutil::CommandResult r =
        testutil::run_command(ffprobe + " -v error -of json -show_streams " + testutil::shell_quote(path));
    // A failed parse is only recorded as a test failure and the function carries on, so the lookup
    // below has to cope with a document that has no streams.
    Json j;
    std::string error;
    EXPECT_TRUE(json_parse(r.output, &j, &error)) << error;
    Sizes s;
    // Sizes keeps its zeros and empty format here, which the callers' comparison with the
    // requested pixel format then reports as a failure.
    if (!j.contains("streams") || j["streams"].empty()) return s;
    const Json &v = j["streams"][0];
    s.width = v.value("width", 0u);
    s.height = v.value("height", 0u);
    s.pix_fmt = v.value("pix_fmt", "");
    return s;
}

TEST(ImageHeader, PngAgreesWithFfprobe) {
    testutil::TempDir dir;
    // The depth is that of one channel, not of a pixel: rgb48be is 3 channels of 16 bits. A
    // palette picture counts as one channel, its index.
    struct Case {
        const char *pix_fmt;
        const char *vf;
        bool alpha, palette;
        uint32_t depth, channels;
    } cases[] = {
        {"rgb24", "", false, false, 8, 3},
        {"rgba", "format=rgba,colorchannelmixer=aa=0.5", true, false, 8, 4},
        {"gray", "", false, false, 8, 1},
        {"ya8", "format=rgba,colorchannelmixer=aa=0.5", true, false, 8, 2},
        {"pal8", "", false, true, 8, 1},
        // Transparency in the palette (tRNS) counts as no alpha.
        {"pal8", "format=rgba,colorchannelmixer=aa=0.5", false, true, 8, 1},
        {"rgb48be", "", false, false, 16, 3},
        {"rgba64be", "format=rgba64le", true, false, 16, 4},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pix_fmt) + " " + c.vf);
        // Files are numbered because pal8 occurs twice in the table, so names made from the pixel
        // format would collide.
        const std::string path = dir.file(std::to_string(n++) + ".png");
        ASSERT_TRUE(imagetest::make_image(path, "37x21", c.pix_fmt, c.vf));
        const Sizes s = ffprobe_image(path);
        // Makes sure that the tool really wrote the wanted format; otherwise the case would pass
        // or fail for a picture other than the one it describes.
        EXPECT_EQ(s.pix_fmt, c.pix_fmt);
        PngHeaderInfo h;
        ASSERT_EQ(mediatest::error_of([&] { read_png_header_info(path.c_str(), &h); }), "");
        EXPECT_EQ(h.width, s.width);
        EXPECT_EQ(h.height, s.height);
        EXPECT_EQ(h.has_alpha, c.alpha);
        EXPECT_EQ(h.is_palette, c.palette);
        EXPECT_EQ(h.bit_depth, c.depth);
        EXPECT_EQ(h.channels, c.channels);
    }
}

TEST(ImageHeader, JpegAgreesWithFfprobe) {
    testutil::TempDir dir;
    struct Case {
        const char *pix_fmt;
    } cases[] = {{"yuvj420p"}, {"yuvj444p"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pix_fmt);
        // The pixel formats differ from case to case here, so they can serve as file names.
        const std::string path = dir.file(std::string(c.pix_fmt) + ".jpg");
        ASSERT_TRUE(imagetest::make_image(path, "37x21", c.pix_fmt));
        const Sizes s = ffprobe_image(path);
        EXPECT_EQ(s.pix_fmt, c.pix_fmt);
        JpegHeaderInfo h;
        ASSERT_EQ(mediatest::error_of([&] { read_jpeg_header_info(path.c_str(), &h); }), "");
        EXPECT_EQ(h.width, s.width);
        EXPECT_EQ(h.height, s.height);
        EXPECT_EQ(h.file_size, testutil::read_file(path).size());
    }
    // Grey: the tool's encoder writes none, TurboJPEG does.
    const std::string grey = dir.file("grey.jpg");
    // The helper fills four bytes a pixel whatever the format, 33 x 17 x 4 = 2244 here, and grey
    // reads just the first 561 of them.
    testutil::write_file(grey, imagetest::turbojpeg_image(33, 17, TJPF_GRAY, TJSAMP_GRAY));
    EXPECT_EQ(ffprobe_image(grey).pix_fmt, "gray");
    JpegHeaderInfo h;
    read_jpeg_header_info(grey.c_str(), &h);
    EXPECT_EQ(h.width, 33u);
    EXPECT_EQ(h.height, 17u);
}

TEST(ImageHeader, TiffAgreesWithFfprobe) {
    testutil::TempDir dir;
    struct Case {
        const char *pix_fmt;
        const char *vf;
        bool alpha;
    } cases[] = {
        {"rgb24", "", false},   {"rgba", "format=rgba,colorchannelmixer=aa=0.5", true},
        {"rgb48le", "", false}, {"rgba64le", "format=rgba64le", true},
        {"gray", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pix_fmt);
        const std::string path = dir.file(std::string(c.pix_fmt) + ".tif");
        ASSERT_TRUE(imagetest::make_image(path, "37x21", c.pix_fmt, c.vf));
        const Sizes s = ffprobe_image(path);
        EXPECT_EQ(s.pix_fmt, c.pix_fmt);
        TiffHeaderInfo h;
        ASSERT_EQ(mediatest::error_of([&] { read_tiff_header_info(path.c_str(), &h); }), "");
        EXPECT_EQ(h.width, s.width);
        EXPECT_EQ(h.height, s.height);
        EXPECT_EQ(h.has_alpha, c.alpha);
        EXPECT_EQ(h.is_cmyk, 0);
    }
}

TEST(ImageHeader, Refusals) {
    testutil::TempDir dir;
    const std::string empty_jpg = dir.file("e.jpg"), empty_tif = dir.file("e.tif"), text = dir.file("t.png");
    testutil::write_file(empty_jpg, "", 0);
    testutil::write_file(empty_tif, "", 0);
    // 23 is the length of the text without its terminating zero. The same file goes to all three
    // readers below, so its .png name has no bearing on which message comes back.
    testutil::write_file(text, "hello world, no picture", 23);
    const std::string ya_tif = dir.file("ya.tif");
    // Grey with alpha gives two samples a pixel, a TIFF that is well formed but refused for its
    // channel count.
    ASSERT_TRUE(imagetest::make_image(ya_tif, "8x8", "ya8", "format=rgba"));
    JpegHeaderInfo j;
    TiffHeaderInfo t;
    PngHeaderInfo p;
    EXPECT_EQ(mediatest::error_of([&] { read_jpeg_header_info(empty_jpg.c_str(), &j); }), "Empty jpeg file");
    EXPECT_EQ(mediatest::error_of([&] { read_jpeg_header_info(text.c_str(), &j); }), "Fail to read jpeg file");
    EXPECT_EQ(mediatest::error_of([&] { read_tiff_header_info(empty_tif.c_str(), &t); }), "Empty tiff file");
    EXPECT_EQ(mediatest::error_of([&] { read_tiff_header_info(text.c_str(), &t); }), "Fail to decode tiff 2");
    EXPECT_EQ(mediatest::error_of([&] { read_png_header_info(text.c_str(), &p); }), "Fail to read png 3");
    // The channel count is expected on standard output and not in the error itself, so the output
    // must be captured before the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mediatest::error_of([&] { read_tiff_header_info(ya_tif.c_str(), &t); }), "Unsupported tiff channels");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unsupported tiff channels : 2"), std::string::npos);
}

TEST(ImageHeader, TiffLayouts) {
    testutil::TempDir dir;
    // An empty error means that the layout is accepted. The alpha and cmyk columns are compared
    // only then; in the refused rows they are fillers.
    struct Case {
        uint16_t samples, bits, photometric, sample_format;
        const char *error;
        bool alpha, cmyk;
    } cases[] = {
        {1, 32, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, "Unsupported tiff float", false, false},
        {3, 12, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, "Unsupported tiff bitdepth", false, false},
        {4, 8, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, "", false, true},
        {4, 16, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, "Unsupported tiff CMYK bitdepth", false, false},
        {4, 16, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, "", true, false},
        {5, 8, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, "Unsupported tiff CMYKA", false, false},
        {5, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, "Unsupported bitdepth (5)", false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples of " + std::to_string(c.bits) + " bits");
        const std::string path = dir.file(std::to_string(n++) + ".tif");
        // make_tiff declares an extra alpha sample for 4 samples of RGB and for any 5 samples, but
        // not for 4 separated samples. That is why 4 x 16 RGB expects alpha while 4 x 8 separated
        // expects four inks without it. Rows need not fill whole bytes per sample: 9 pixels of 3 x
        // 12 bits are 324 bits, stored in 41 bytes.
        ASSERT_TRUE(imagetest::make_tiff(path, 9, 5, c.samples, c.bits, c.photometric, c.sample_format));
        TiffHeaderInfo t;
        EXPECT_EQ(mediatest::error_of([&] { read_tiff_header_info(path.c_str(), &t); }), c.error);
        if (!*c.error) {
            EXPECT_EQ(t.width, 9u);
            EXPECT_EQ(t.has_alpha, c.alpha);
            EXPECT_EQ(t.is_cmyk, c.cmyk);
        }
    }
}

// Every truncation of valid files gives a record or a message, never a crash, and nothing on
// standard error (libpng's own "libpng error: Read Error" went there).
TEST(ImageHeader, TruncatedFilesFailCleanly) {
    testutil::TempDir dir;
    const std::string png = dir.file("a.png"), jpg = dir.file("a.jpg"), tif = dir.file("a.tif");
    ASSERT_TRUE(imagetest::make_image(png, "19x7", "rgba"));
    ASSERT_TRUE(imagetest::make_image(jpg, "19x7", "yuvj420p"));
    ASSERT_TRUE(imagetest::make_image(tif, "19x7", "rgba"));
    const std::string cut = dir.file("cut");
    for (const std::string &src : {png, jpg, tif}) {
        const std::vector<uint8_t> whole = testutil::read_file(src);
        // n is the number of bytes kept, from 0, an empty file, to one less than the whole.
        for (size_t n = 0; n < whole.size(); n++) {
            testutil::write_file(cut, whole.data(), n);
            PngHeaderInfo p;
            JpegHeaderInfo j;
            TiffHeaderInfo t;
            // GoogleTest allows one capture of a stream at a time, so both captures begun here
            // must be ended within the same pass, before the next one starts them again.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            std::string e;
            if (src == png) e = mediatest::error_of([&] { read_png_header_info(cut.c_str(), &p); });
            if (src == jpg) e = mediatest::error_of([&] { read_jpeg_header_info(cut.c_str(), &j); });
            if (src == tif) e = mediatest::error_of([&] { read_tiff_header_info(cut.c_str(), &t); });
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << src << " cut at " << n;
            // The text is dropped; the call is needed to end the capture.
            testing::internal::GetCapturedStdout();
            // A PNG cut after its header may still be read, and the width must then be the true
            // one, not a leftover or partial value.
            if (e.empty() && src == png) { EXPECT_EQ(p.width, 19u) << n; }
        }
    }
}

TEST(MemTiffIo, SeeksStayInsideTheImage) {
    uint8_t bytes[100] = {};
    MemTiffIo io;
    // The calls below form one sequence on this 100-byte image, so moving or removing a seek
    // changes what the later ones should return.
    mem_tiff_io_init(&io, bytes, sizeof(bytes));
    EXPECT_EQ(mem_tiff_seek(&io, 100, SEEK_SET), 100u);  // the end itself is allowed
    EXPECT_EQ(mem_tiff_seek(&io, 101, SEEK_SET), uint64_t(-1));
    // A refused seek leaves the position where it was.
    EXPECT_EQ(io.position, 100u);
    // Offsets are unsigned, so a step back is passed as its wrapped value, and the sum wraps round
    // to the right place: 100 - 30 = 70.
    EXPECT_EQ(mem_tiff_seek(&io, uint64_t(-30), SEEK_CUR), 70u);
    // 70 - 71 would fall one byte before the start. The next seek, giving 70 + 1 = 71, shows that
    // the position did not move.
    EXPECT_EQ(mem_tiff_seek(&io, uint64_t(-71), SEEK_CUR), uint64_t(-1));
    EXPECT_EQ(mem_tiff_seek(&io, 1, SEEK_CUR), 71u);
    EXPECT_EQ(mem_tiff_seek(&io, 1, SEEK_END), uint64_t(-1));
    EXPECT_EQ(mem_tiff_seek(&io, uint64_t(-100), SEEK_END), 0u);
    EXPECT_EQ(mem_tiff_seek(&io, uint64_t(-101), SEEK_END), uint64_t(-1));
    uint8_t out[8];
    EXPECT_EQ(mem_tiff_seek(&io, 96, SEEK_SET), 96u);
    // Only bytes 96 to 99 are left, so a request for 8 is cut to 4, and the next one, at the end,
    // gives 0.
    EXPECT_EQ(mem_tiff_read(&io, out, 8), 4);
    EXPECT_EQ(mem_tiff_read(&io, out, 8), 0);
    EXPECT_EQ(mem_tiff_write(&io, out, 8), 0);  // read only
    EXPECT_EQ(mem_tiff_size(&io), 100u);
}

}  // namespace

namespace {

// libtiff's warnings (here a tag of the wrong count) go to the debug log, off by default, instead
// of standard error, where a crafted file made millions of lines.
TEST(ImageHeader, LibtiffWarningsGoToTheDebugLog) {
    testutil::TempDir dir;
    const std::string path = dir.file("tagged.tif");
    ASSERT_TRUE(imagetest::make_image(path, "16x16", "rgb24", ""));
    std::vector<uint8_t> b = testutil::read_file(path);
    // 'I' marks a little-endian TIFF, the byte order that the patching below relies on.
    ASSERT_EQ(b[0], 'I');
    const auto le16 = [&](size_t i) { return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8; };
    // The offset of the first directory is a 32-bit number at byte 4, put together from two 16-bit
    // halves.
    const size_t ifd = le16(4) | size_t(le16(6)) << 16;
    bool patched = false;
    for (uint32_t i = 0; i < le16(ifd); ++i) {
        // A directory starts with a two-byte count, followed by entries of 12 bytes that begin
        // with their tag number. The third entry, i = 2, is thus at ifd + 26.
        const size_t e = ifd + 2 + 12 * i;
        if (le16(e) == 305) {  // Software, written by the tool: becomes a tag of another count
            // 400 is 0x190, stored as 0x90, 0x01. Only the tag number changes; the entry keeps
            // Software's type, count and value, which do not suit the new tag.
            b[e] = 400 & 0xFF, b[e + 1] = 400 >> 8;
            patched = true;
        }
    }
    // Without the Software tag the file would stay unaltered and there would be no warning to look
    // for.
    ASSERT_TRUE(patched);
    testutil::write_file(path, b);
    // Debug lines stay as the process had them for the tests after this one.
    struct RestoreDebug {
        // Read when the object is made, before the loop first changes the setting; the destructor
        // puts it back however the test is left.
        bool was = zlog_debug_enabled();
        ~RestoreDebug() { zlog_set_debug(was); }
    } restore;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        zlog_set_debug(debug);
        TiffHeaderInfo h;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string error = mediatest::error_of([&] { read_tiff_header_info(path.c_str(), &h); });
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        // Both captures have ended and the setting is back before the checks, so their failure
        // messages reach the real output.
        zlog_set_debug(restore.was);
        EXPECT_EQ(error, "");
        EXPECT_EQ(h.width, 16u);
        EXPECT_EQ(err, "");
        // Checks both directions: the line must be there with debug on and absent with it off.
        EXPECT_EQ(out.find("libtiff : ") != std::string::npos, debug) << out;
    }
}

}  // namespace

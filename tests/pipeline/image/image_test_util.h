#pragma once
// Image fixtures made by the ffmpeg tool (and libtiff, libjpeg or TurboJPEG for what the
// tool cannot write).
// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <jpeglib.h>
// clang-format on
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace imagetest {

// Writes one picture of testsrc2 cropped to WxH ("37x21": odd sizes are kept, testsrc2
// itself makes even ones only), through the filter chain `vf`, in the given pixel format.
inline bool make_image(const std::string &path, const std::string &size, const std::string &pix_fmt,
                       const std::string &vf = "") {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    const size_t x = size.find('x');
    const int w = std::stoi(size.substr(0, x)), h = std::stoi(size.substr(x + 1));
    const std::string chain =
        "format=rgba,crop=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0" + (vf.empty() ? "" : "," + vf);
    std::string cmd = ffmpeg + " -v error -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(w + 2) + "x" +
                      std::to_string(h + 2) + " -vf " + testutil::shell_quote(chain) + " -frames:v 1 -pix_fmt " +
                      pix_fmt + " " + testutil::shell_quote(path);
    return testutil::run_command(cmd).status == 0;
}

// A TIFF written by libtiff with the given layout; byte i of stored row y is i x 13 + y x 7.
inline bool make_tiff(const std::string &path, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                      uint16_t photometric, uint16_t sample_format = SAMPLEFORMAT_UINT,
                      uint16_t orientation = ORIENTATION_TOPLEFT) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sample_format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    if (samples == 2 || (samples == 4 && photometric == PHOTOMETRIC_RGB) || samples == 5) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> row(size_t(TIFFScanlineSize64(t)));
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; y++) {
        for (size_t i = 0; i < row.size(); i++) row[i] = uint8_t(i * 13 + y * 7);
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// JPEG of a 4-channel pattern compressed by TurboJPEG in the given pixel format
// (TJPF_GRAY with TJSAMP_GRAY, or TJPF_CMYK).
inline std::vector<uint8_t> turbojpeg_image(int width, int height, int pixel_format, int subsamp) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t((i * 7) ^ (i >> 5));
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    int ret = tjCompress2(h, pixels.data(), width, 0, height, pixel_format, &out, &size, subsamp, 90, 0);
    std::vector<uint8_t> jpeg;
    if (ret == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

// A CMYK JPEG as ImageMagick writes one ("-colorspace CMYK"): libjpeg's CMYK with Adobe's
// marker, each ink stored inverted (255: none), black the darkest share of the three inks,
// from packed RGB pixels; `stored` JCS_CMYK, or JCS_YCCK for Adobe's transformed form.
inline std::vector<uint8_t> cmyk_jpeg(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height,
                                      J_COLOR_SPACE stored) {
    std::vector<uint8_t> inks(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const uint8_t *p = &rgb[3 * i];
        const int most = std::max({p[0], p[1], p[2]});  // 255 less the black
        for (int c = 0; c < 3; ++c) inks[4 * i + c] = uint8_t(most ? (p[c] * 255 + most / 2) / most : 255);
        inks[4 * i + 3] = uint8_t(most);
    }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < height) {
        JSAMPROW row = &inks[size_t(c.next_scanline) * width * 4];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> jpeg(out, out + size);
    free(out);
    return jpeg;
}

// A progressive JPEG (libjpeg's script of 10 scans) of one flat colour, of 4:2:0 YCbCr.
inline std::vector<uint8_t> flat_progressive_jpeg(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 0x40, pixels[i + 1] = 0x60, pixels[i + 2] = 0x80;
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int ret = tjCompress2(h, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90,
                                TJFLAG_PROGRESSIVE);
    std::vector<uint8_t> jpeg;
    if (ret == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

// A progressive JPEG with `count` more scans before its end marker, each over the first
// component's every AC coefficient in a few bytes: end-of-band runs of 32767 blocks (a
// table of that one code, the fourth AC table, defined before them). Each scan passes over
// all the component's blocks and changes none: the picture stays the file's.
inline std::vector<uint8_t> jpeg_with_empty_scans(std::vector<uint8_t> b, int count) {
    size_t sof = 0;
    while (sof + 12 < b.size() && !(b[sof] == 0xFF && b[sof + 1] == 0xC2)) ++sof;
    if (sof + 12 >= b.size() || b.size() < 2) return {};
    const uint32_t height = uint32_t(b[sof + 5] << 8 | b[sof + 6]), width = uint32_t(b[sof + 7] << 8 | b[sof + 8]);
    const uint8_t component = b[sof + 10];
    const uint64_t blocks = uint64_t((width + 7) / 8) * ((height + 7) / 8);  // its sampling is the largest
    std::vector<uint8_t> data;
    uint32_t bits = 0, used = 0;
    const auto put = [&](uint32_t v, uint32_t n) {
        bits = bits << n | v;
        for (used += n; used >= 8; used -= 8) {
            data.push_back(uint8_t(bits >> (used - 8)));
            if (data.back() == 0xFF) data.push_back(0);
        }
    };
    for (uint64_t left = blocks; left > 0; left -= std::min<uint64_t>(left, 32767)) put(0x3FFF, 15);  // "0", 14 ones
    if (used) put((1u << (8 - used)) - 1, 8 - used);
    std::vector<uint8_t> more = {0xFF, 0xC4, 0, 20, 0x13, 1};
    more.insert(more.end(), 15, 0);
    more.push_back(0xE0);
    const std::vector<uint8_t> scan_header = {0xFF, 0xDA, 0, 8, 1, component, 0x03, 1, 63, 0};
    for (int i = 0; i < count; ++i) {
        more.insert(more.end(), scan_header.begin(), scan_header.end());
        more.insert(more.end(), data.begin(), data.end());
    }
    b.insert(b.end() - 2, more.begin(), more.end());
    return b;
}

// Where the two bytes of a JPEG marker (0xFF, `code`) first stand; b.size() when nowhere.
inline size_t jpeg_marker(const std::vector<uint8_t> &b, uint8_t code) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code) return i;
    return b.size();
}

// Edits of a JPEG that libjpeg warns about and decodes to the same picture (the ffmpeg tool
// too): `n` stray bytes before the end marker, as cameras and webcams leave them, or before
// another marker (0xDB, the first quantization table's, among the header's); the scan's
// last coefficient named 62 in a sequential file, a parameter a sequential decode ignores.
inline std::vector<uint8_t> jpeg_with_stray_bytes(std::vector<uint8_t> b, size_t n, uint8_t marker = 0xD9) {
    const size_t at = marker == 0xD9 ? b.size() - 2 : jpeg_marker(b, marker);
    b.insert(b.begin() + ptrdiff_t(std::min(at, b.size())), n, 0x55);
    return b;
}
inline std::vector<uint8_t> jpeg_with_scan_end(std::vector<uint8_t> b, uint8_t se) {
    const size_t sos = jpeg_marker(b, 0xDA);
    if (sos + 4 < b.size()) {
        const size_t at = sos + 5 + 2 * size_t(b[sos + 4]) + 1;  // after Ns and each component's two bytes, Ss
        if (at < b.size()) b[at] = se;
    }
    return b;
}

}  // namespace imagetest

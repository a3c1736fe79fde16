/*
 * Reads size, alpha and chroma facts from PNG, JPEG and TIFF headers. The PNG reader streams the
 * open file through libpng, while the JPEG and TIFF readers load the file and pass the buffer to
 * TurboJPEG, or to libtiff through the in-memory client. Files and most library handles sit in
 * small owning types, so a throw releases them; the libpng calls stand apart in a function that
 * returns a step number, because libpng's errors leave by a long jump. The JPEG file reader and
 * the chroma query share one header test, which decides when a warning can be tolerated.
 */
#include "pipeline/image/image_header.h"

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/file_io.h"
#include "pipeline/image/mem_tiff_io.h"
#include "pipeline/image/png_messages.h"
#include "pipeline/image/tiff_checks.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so no test is needed here.
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open_file(const char *path) {
    FILE *f = file_open_regular(path);
    if (!f) {
        // errno is copied at once, before another library call can change it.
        int e = errno;
        throw_process_errorf("Can't open file : %s. Error : %d. %s", path, e, strerror(e));
    }
    return File(f);
}

// The whole file; `kind` names it in the size messages ("Empty jpeg file").
std::vector<uint8_t> read_whole(const char *path, const char *empty_message, const char *big_message) {
    File f = open_file(path);
    file_seek_to_end(f.get());
    const uint64_t size = file_tell(f.get());
    if (size == 0) throw_process_error(empty_message);
    // The largest size accepted is 4294967295 bytes, which is also the limit jpeg_header_read puts
    // on its input.
    if (size >= (uint64_t(1) << 32)) throw_process_error(big_message);
    std::vector<uint8_t> data(size);
    file_read_at(f.get(), data.data(), 0, size);
    return data;
}

// libpng reports errors by a long jump; nothing with a destructor may live in this frame.
// Returns 0, or the failure step (1 read struct, 2 info struct, 3 error while reading).
int png_header(FILE *file, PngHeaderInfo *info) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_message_error, png_message_warning);
    if (!png) return 1;
    png_infop pinfo = png_create_info_struct(png);
    if (!pinfo) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 2;
    }
    // A libpng error in the calls below lands here. png and pinfo were set before setjmp and are
    // not changed between it and the jump, so their values are still defined and both structs can
    // be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pinfo, nullptr);
        return 3;
    }
    png_init_io(png, file);
    png_read_info(png, pinfo);
    info->width = png_get_image_width(png, pinfo);
    info->height = png_get_image_height(png, pinfo);
    // No transform has been requested, so depth and channels are those stored in the file: a
    // palette picture reports one channel of at most 8 bits.
    info->bit_depth = png_get_bit_depth(png, pinfo);
    info->channels = png_get_channels(png, pinfo);
    const int type = png_get_color_type(png, pinfo);
    // Only the colour type counts. A palette, grey or RGB picture whose transparency comes from a
    // tRNS chunk is reported without alpha.
    info->has_alpha = type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA;
    info->is_palette = type == PNG_COLOR_TYPE_PALETTE;
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return 0;
}

struct TjHandle {
    tjhandle h = nullptr;
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
};

struct TiffHandle {
    TIFF *t = nullptr;
    ~TiffHandle() {
        if (t) TIFFClose(t);
    }
};

}  // namespace

void read_png_header_info(const char *path, PngHeaderInfo *info) {
    // The file is opened before the record is cleared, so a path that can't be opened leaves the
    // caller's values alone; a header that fails to read leaves them zeroed.
    File f = open_file(path);
    *info = PngHeaderInfo{};
    // The throw happens here, once png_header has freed its structs and returned, so unwinding
    // never crosses libpng's frames and still closes the file.
    switch (png_header(f.get(), info)) {
    case 1: throw_process_error("Fail to read png 1");
    case 2: throw_process_error("Fail to read png 2");
    case 3: throw_process_error("Fail to read png 3");
    default: break;
    }
}

// The outputs are reset first so that the warning case can tell which values were really read. The
// last two start at -1 and not 0, because 0 is a real value for both (TJSAMP_444 and TJCS_RGB).
bool jpeg_header_read(void *tj_handle, const uint8_t *data, uint64_t size, int *width, int *height, int *subsamp,
                      int *colorspace) {
    *width = *height = 0;
    *subsamp = *colorspace = -1;
    // The upper bound keeps the cast to unsigned long lossless on platforms where that type has 32
    // bits.
    if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
    if (tjDecompressHeader3(tj_handle, data, (unsigned long)size, width, height, subsamp, colorspace) == 0) return true;
    // A warning alone leaves the values of a header read to its end; TurboJPEG's own
    // refusals (no size, an unknown sampling or colour space) are checked again here, as
    // they may follow a warning.
    return tjGetErrorCode(tj_handle) == TJERR_WARNING && *width > 0 && *height > 0 && *subsamp >= 0 && *colorspace >= 0;
}

void read_jpeg_header_info(const char *path, JpegHeaderInfo *info) {
    std::vector<uint8_t> data = read_whole(path, "Empty jpeg file", "Jpeg filesize too big");
    TjHandle tj;
    tj.h = tjInitDecompress();
    if (!tj.h) throw_process_error("Fail to read jpeg (initialization failed)");
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (!jpeg_header_read(tj.h, data.data(), data.size(), &w, &h, &subsamp, &colorspace))
        throw_process_error("Fail to read jpeg file");
    if (w <= 0) throw_process_error("Invalid jpeg width");
    if (h <= 0) throw_process_error("Invalid jpeg height");
    // The record is written only after the checks have passed, so a failed read leaves it
    // unchanged.
    info->width = uint32_t(w);
    info->height = uint32_t(h);
    info->file_size = data.size();
}

uint32_t jpeg_memory_chroma_sampling(const uint8_t *data, uint64_t size) {
    if (!data || size == 0 || size > 0xFFFFFFFFu) return 0;
    TjHandle tj;
    tj.h = tjInitDecompress();
    if (!tj.h) return 0;
    int w = 0, h = 0, subsamp = -1, colorspace = -1;
    if (!jpeg_header_read(tj.h, data, size, &w, &h, &subsamp, &colorspace)) return 0;
    // The colour space is tested before the sampling, since an RGB picture can also report
    // TJSAMP_444 and would otherwise return 444.
    if (colorspace != TJCS_YCbCr) return 0;
    switch (subsamp) {
    case TJSAMP_444: return 444;
    case TJSAMP_422: return 422;
    case TJSAMP_420: return 420;
    default: return 0;
    }
}

void read_tiff_header_info(const char *path, TiffHeaderInfo *info) {
    std::vector<uint8_t> data = read_whole(path, "Empty tiff file", "tiff file size too big");
    MemTiffIo io;
    mem_tiff_io_init(&io, data.data(), data.size());
    // Declared after the buffer and io, so it is destroyed first: TIFFClose still calls the client
    // with io.
    TiffHandle tif;
    tif.t = mem_tiff_open(&io);
    if (!tif.t) {
        zdebug("Can't create tiff\n");
        throw_process_error("Fail to decode tiff 2");
    }
    TiffFacts facts = read_tiff_facts(tif.t);
    check_tiff_bit_depth(facts);
    *info = TiffHeaderInfo{};
    info->width = facts.width;
    info->height = facts.height;
    switch (facts.samples_per_pixel) {
    case 1:
    case 3: break;
    case 4:
        // Four samples are CMYK when the photometric is separated, otherwise three colours and
        // alpha. Four 8-bit samples marked separated set is_cmyk and leave has_alpha 0.
        if (facts.photometric == PHOTOMETRIC_SEPARATED) {
            if (facts.bits_per_sample != 8) throw_process_error("Unsupported tiff CMYK bitdepth");
            info->is_cmyk = 1;
        } else {
            info->has_alpha = 1;
        }
        break;
    // Five samples are refused either way; the photometric only selects the message.
    case 5:
        if (facts.photometric == PHOTOMETRIC_SEPARATED) throw_process_error("Unsupported tiff CMYKA");
        throw_process_error("Unsupported bitdepth (5)");
    default:
        zdebug("Unsupported tiff channels : %u\n", facts.samples_per_pixel);
        throw_process_error("Unsupported tiff channels");
    }
}

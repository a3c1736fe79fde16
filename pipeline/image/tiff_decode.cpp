#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "media/filter_node.h"
#include "pipeline/image/image_decode.h"
#include "pipeline/image/kept_picture.h"
#include "pipeline/image/mem_tiff_io.h"
#include "pipeline/image/tiff_checks.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

struct TiffDecodeData {
    VideoFrame output;
    uint32_t width;
    uint32_t height;
    PixFmt pix_fmt;
    uint8_t alpha_expected;
};

struct TiffHandle {
    TIFF *t = nullptr;
    ~TiffHandle() {
        if (t) TIFFClose(t);
    }
};

// Bytes a byte of a strip or tile decodes to at most, for the codecs whose ratio is bounded
// (Deflate: a run of 258 bytes in two bits; LZW: a code of 9 bits or more gives at most 4096
// bytes; PackBits: two bytes give 128; Zstandard: a block gives at most 128 KiB and takes at
// least 4 bytes, a run's; LZMA (xz): a match gives at most 273 bytes and takes at least 14
// of the range coder's decisions, each at least 0.022 bits, its probabilities never past
// 2017/2048: 7090 bytes a byte); 0 for the others.
uint64_t decoded_bytes_a_byte(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_LZMA: return 8192;
    case COMPRESSION_ZSTD: return 32768;
    default: return 0;
    }
}

// False when a strip or tile holds too few bytes for the rows it must decode to: its read
// would fail, after libtiff had cleared a buffer of its decoded size, which a header
// claiming a huge picture over a few bytes chooses. Counts libtiff cannot read are left to
// the read.
bool striles_hold_their_rows(TIFF *tif, uint32_t height) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t ratio = decoded_bytes_a_byte(compression);
    if (ratio == 0) return true;
    const bool tiled = TIFFIsTiled(tif) != 0;
    uint32_t rows_a_strip = height;
    if (!tiled) TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_a_strip);
    if (rows_a_strip == 0 || rows_a_strip > height) rows_a_strip = height;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t strips_a_plane = (height + rows_a_strip - 1) / rows_a_strip;  // one plane's, or all
    for (uint32_t s = 0; s < count; ++s) {
        int failed = 0;
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, s, &failed);
        if (failed) return true;
        uint64_t rows = 0;
        if (!tiled) {
            const uint64_t first = uint64_t(s % strips_a_plane) * rows_a_strip;
            rows = std::min<uint64_t>(rows_a_strip, first < height ? height - first : 0);
        }
        const uint64_t decoded = tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, uint32_t(rows));
        if (bytes < (decoded + ratio - 1) / ratio) return false;
    }
    return true;
}

void decode_tiff(VideoFilter *filter, TiffDecodeData *d, const VideoFrame *in) {
    if (!in->data[0] || in->data_size[0] == 0) throw_process_error("Empty data");
    MemTiffIo io;
    mem_tiff_io_init(&io, in->data[0], in->data_size[0]);
    TiffHandle tif;
    tif.t = mem_tiff_open(&io);
    if (!tif.t) {
        zdebug("Can't create tiff\n");
        throw_process_error("Fail to decode tiff (Invalid file)");
    }
    const TiffFacts f = read_tiff_facts(tif.t);
    zdebug("photometric : %d\n", int(f.photometric));
    if (f.width != d->width || f.height != d->height) {
        zdebug("ERROR : Found res : %u x %u ; Expected : %u x %u\n", f.width, f.height, d->width, d->height);
        throw_process_error("Fail to decode tiff image (Resolution mismatch)");
    }
    check_tiff_bit_depth(f);
    switch (f.samples_per_pixel) {
    case 1:
    case 3:
        if (d->alpha_expected)
            snprintf(filter->message, sizeof(filter->message), "%s", "Alpha channel mismatch (No alpha found)");
        break;
    case 4:
        if (f.photometric == PHOTOMETRIC_SEPARATED) {
            if (f.bits_per_sample != 8) throw_process_error("Unsupported tiff CMYK bitdepth");
            snprintf(filter->message, sizeof(filter->message), "%s", "CMYK file. Colors can be inaccurate");
        } else if (f.photometric == PHOTOMETRIC_RGB && !d->alpha_expected) {
            snprintf(filter->message, sizeof(filter->message), "%s", "Alpha channel mismatch (Alpha found)");
        }
        break;
    case 5:
        if (f.photometric == PHOTOMETRIC_RGB) throw_process_error("Unsupported tiff channels (5)");
        if (f.photometric == PHOTOMETRIC_SEPARATED) throw_process_error("Unsupported tiff CMYKA");
        break;
    default: throw_process_error("Unsupported tiff channels");
    }
    if (!d->output.data[0]) return;
    if (!striles_hold_their_rows(tif.t, f.height)) throw_process_error("Fail to decode tiff image (Corrupt data)");
    // Rows are packed at width x 4 bytes, the layout libtiff's RGBA reader writes. The read
    // stops at the first strip or tile that cannot be decoded: read on, it would write every
    // row of the stated size from what it could not decode, and call the picture whole.
    if (!TIFFReadRGBAImageOriented(tif.t, d->width, d->height, reinterpret_cast<uint32_t *>(d->output.data[0]),
                                   ORIENTATION_TOPLEFT, 1))
        throw_process_error("Fail to decode tiff 1");
}

void tiff_decode_process(VideoFilter *filter) {
    auto *d = filter_node_data<TiffDecodeData>(filter);
    const VideoFrame *in = filter_node_input(filter);
    if (in->data_descriptor != VideoFrameTiffData) throw_process_error("Invalid data descriptor");
    d->output.error_flags = 0;
    d->output.frame_index = in->frame_index;
    filter->message[0] = '\0';
    if (kept_picture_take(filter, d->alpha_expected)) return;
    try {
        decode_tiff(filter, d, in);
    } catch (...) {
        zdebug("Fail to decode tiff\n");
        throw;
    }
    if (kept_picture_offer(filter, d->alpha_expected))
        video_frame_alloc(&d->output, d->width, d->height, d->pix_fmt, 0);
}

void tiff_decode_destroy(VideoFilter *filter) {
    filter_node_destroy<TiffDecodeData>(filter, [](TiffDecodeData *d) { video_frame_free_planes(&d->output); });
}

}  // namespace

VideoFilter *create_filter_tiff_decode(const ImageDecodeParams &params) {
    if (params.width == 0 || params.height == 0) throw_process_error("Invalid decoding resolution");
    if (params.pix_fmt != PixFmt_RGBA8 && params.pix_fmt != PixFmt_RGBX8) throw_process_error("Invalid out pix fmt");
    return filter_node_create<TiffDecodeData>(VideoFilterType_TiffDecode, 1, tiff_decode_process, tiff_decode_destroy,
                                              [&](TiffDecodeData *d) -> VideoFrame * {
                                                  video_frame_init(&d->output);
                                                  d->width = params.width;
                                                  d->height = params.height;
                                                  d->pix_fmt = params.pix_fmt;
                                                  d->alpha_expected = params.alpha_expected;
                                                  video_frame_alloc(&d->output, params.width, params.height,
                                                                    params.pix_fmt, 0);
                                                  return &d->output;
                                              });
}

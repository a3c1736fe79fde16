/*
 * Decodes a PNG held in memory straight into the lines of the node's output frame. Each run clears
 * the output's flags and the message, tries the kept picture, checks the signature and then lets
 * decode_png pull the bytes through a bounded reader. A libpng failure comes back as a result
 * code, and the process function turns it into error flags and a ProcessError outside the frame
 * that libpng jumps into.
 */
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "media/filter_node.h"
#include "pipeline/image/image_decode.h"
#include "pipeline/image/kept_picture.h"
#include "pipeline/image/png_messages.h"
#include "platform/core/errors.h"

namespace {

struct PngDecodeData {
    VideoFrame output;
    uint32_t width;
    uint32_t height;
    PixFmt pix_fmt;
    uint8_t alpha_expected;
    // One pointer per output line, allocated once but refilled at each decode, because taking or
    // offering a kept picture changes the planes' addresses.
    png_bytep *rows;
};

struct MemReader {
    const uint8_t *data;
    uint64_t size;
    // Never exceeds size, so size - offset can't wrap.
    uint64_t offset;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    MemReader *r = static_cast<MemReader *>(png_get_io_ptr(png));
    // Compares with what is left instead of adding n to the offset, which could overflow: with
    // size 100 and offset 96, a request for 8 exceeds the 4 left. png_error does not return; it
    // jumps to the setjmp in decode_png.
    if (n > r->size - r->offset) png_error(png, "Read past the end of the image");
    memcpy(out, r->data + r->offset, n);
    r->offset += n;
}

enum PngResult {
    PngOk = 0,
    PngReadError,    // a libpng error during the read
    PngHeaderError,  // the header query failed
    PngSizeMismatch,
    PngRowMismatch,  // rows after the transforms do not fit the output lines
};

// libpng reports errors by a long jump: nothing with a destructor may live in this frame.
PngResult decode_png(PngDecodeData *d, MemReader *reader, char *message, size_t message_size) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_message_error, png_message_warning);
    if (!png) throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    // Errors from the calls below return here, perhaps with some output lines already written. png
    // and info were set before setjmp, so they are still valid to free.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngReadError;
    }
    png_set_read_fn(png, reader, read_from_memory);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0;
    if (!png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngHeaderError;
    }
    // Checked before any row is read, since the planes and the row array are sized for the
    // expected picture only.
    if (w != d->width || h != d->height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngSizeMismatch;
    }

    const bool out16 = d->pix_fmt == PixFmt_RGBA16 || d->pix_fmt == PixFmt_RGBX16;
    // Stripping keeps the high byte of each sample: 0x12FF becomes 0x12.
    if (depth == 16 && !out16) png_set_strip_16(png);
    // PNG stores 16-bit samples high byte first, so they are swapped for little-endian output.
    if (depth == 16 && out16) png_set_swap(png);
    // Widening repeats the byte (0xAB becomes 0xABAB), so these samples need no swap.
    if (depth < 16 && out16) png_set_expand_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Fills the fourth channel with the opaque value where the colour type has no alpha. With the
    // grey conversion below, an 8-bit grey 0x80 comes out as 80 80 80 FF.
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, out16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);

    // A mismatch is only a warning and the decode goes on. Palette pictures match neither branch
    // and get no message.
    if ((type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA) && !d->alpha_expected)
        snprintf(message, message_size, "%s", "Alpha channel mismatch (Alpha found)");
    else if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB) && d->alpha_expected)
        snprintf(message, message_size, "%s", "Alpha channel mismatch (No alpha found)");

    // Brings info up to date with the transforms requested above, so they must all come before it.
    // The row size is then that of the output: a width of 100 gives 400 bytes at 8 bits and 800 at
    // 16.
    png_read_update_info(png, info);
    // libpng writes whole rows with no knowledge of the line size, so a longer row would run into
    // the next line or past the plane.
    if (png_get_rowbytes(png, info) > uint64_t(d->output.linesize[0])) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngRowMismatch;
    }
    for (uint32_t i = 0; i < d->height; i++) d->rows[i] = d->output.data[0] + i * d->output.linesize[0];
    png_read_image(png, d->rows);
    // Reads the chunks after the pixels, so an error there fails the picture even though its rows
    // are complete.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return PngOk;
}

void png_decode_process(VideoFilter *filter) {
    auto *d = filter_node_data<PngDecodeData>(filter);
    const VideoFrame *in = filter_node_input(filter);
    if (in->data_descriptor != VideoFramePngData) throw_process_error("Invalid data descriptor");
    VideoFrame *out = &d->output;
    out->error_flags = 0;
    out->frame_index = in->frame_index;
    filter->message[0] = '\0';
    // The expected alpha is part of the match because the message kept with the picture depends on
    // it.
    if (kept_picture_take(filter, d->alpha_expected)) return;

    MemReader reader{in->data[0], in->data_size[0], 0};
    if (!in->data[0] || reader.size < 8) {
        out->error_flags = VideoFrameError_Corrupt;
        throw_process_error("Failed to read png (Invalid filesize (< 8))");
    }
    // Looks at the buffer directly and leaves the reader at offset 0, as libpng reads the
    // signature again itself.
    if (png_sig_cmp(in->data[0], 0, 8) != 0) {
        out->error_flags = VideoFrameError_Corrupt;
        throw_process_error("Failed to read png (Not a png file)");
    }
    switch (decode_png(d, &reader, filter->message, sizeof(filter->message))) {
    case PngOk:
        // A true result means the planes now belong to the kept record, so the output needs new
        // ones before the next picture.
        if (kept_picture_offer(filter, d->alpha_expected))
            video_frame_alloc(&d->output, d->width, d->height, d->pix_fmt, 1);
        return;
    case PngReadError:
    case PngRowMismatch: out->error_flags = VideoFrameError_Corrupt; throw_process_error("Error reading png file");
    case PngHeaderError: out->error_flags = VideoFrameError_Corrupt; throw_process_error("Error reading png header");
    case PngSizeMismatch:
        out->error_flags = VideoFrameError_InvalidResolution;
        throw_process_error("Fail to decode png image (Resolution mismatch)");
    }
}

void png_decode_destroy(VideoFilter *filter) {
    filter_node_destroy<PngDecodeData>(filter, [](PngDecodeData *d) {
        video_frame_free_planes(&d->output);
        delete[] d->rows;
    });
}

}  // namespace

VideoFilter *create_filter_png_decode(const ImageDecodeParams &params) {
    if (params.width == 0 || params.height == 0) throw_process_error("Invalid decoding resolution");
    if (params.pix_fmt != PixFmt_RGBA8 && params.pix_fmt != PixFmt_RGBX8 && params.pix_fmt != PixFmt_RGBA16 &&
        params.pix_fmt != PixFmt_RGBX16)
        throw_process_error("Invalid out pix fmt");
    return filter_node_create<PngDecodeData>(
        VideoFilterType_PngDecode, 1, png_decode_process, png_decode_destroy, [&](PngDecodeData *d) -> VideoFrame * {
            video_frame_init(&d->output);
            d->width = params.width;
            d->height = params.height;
            d->pix_fmt = params.pix_fmt;
            d->alpha_expected = params.alpha_expected;
            video_frame_alloc(&d->output, params.width, params.height, params.pix_fmt, 1);
            // The array never has to grow, because decode_png refuses a picture of another height.
            d->rows = new png_bytep[params.height];
            return &d->output;
        });
}

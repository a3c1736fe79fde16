// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <new>
#include <vector>

#include "media/filter_node.h"
#include "pipeline/image/image_decode.h"
#include "pipeline/image/image_header.h"
#include "pipeline/image/kept_picture.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// libjpeg's error manager, reporting by a long jump to `jump`.
struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg's progress monitor, which stops the decode by a long jump to `jump` when the
// scan read is past `max_scans`.
struct JpegScanLimit {
    jpeg_progress_mgr pub;
    jmp_buf *jump;
    int max_scans;
    bool passed;
};

struct JpegDecodeData {
    VideoFrame output;
    uint32_t width;
    uint32_t height;
    tjhandle handle;
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    JpegScanLimit scan_limit;
    bool cinfo_made;
    int scans;                   // of the last picture decoded
    std::vector<JSAMPROW> rows;  // the output's rows, top to bottom
};

// Warnings about data libjpeg reads whole: bytes skipped between the end of a scan and the
// next marker, scan parameters it does not use, markers it ignores. Any other warning says
// the scan's data is cut or broken, from where the decoder would go on writing every row
// left from nothing, at a cost the header alone chooses.
bool warning_about_intact_data(int code) {
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC: return true;
    default: return false;
    }
}

void jpeg_debug_message(j_common_ptr c, const char *what) {
    if (!zlog_debug_enabled()) return;
    char text[JMSG_LENGTH_MAX];
    c->err->format_message(c, text);
    zdebug("libjpeg %s : %s\n", what, log_escape(text).c_str());
}

[[noreturn]] void jpeg_error_exit(j_common_ptr c) {
    jpeg_debug_message(c, "error");
    longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1);
}

void jpeg_emit_message(j_common_ptr c, int level) {
    if (level >= 0) return;  // trace
    c->err->num_warnings++;
    jpeg_debug_message(c, "warning");
    if (!warning_about_intact_data(c->err->msg_code)) longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1);
}

void jpeg_output_message(j_common_ptr c) { jpeg_debug_message(c, "message"); }

// Called by libjpeg as it reads on: the decode stops as the scan past the bound starts.
void jpeg_scan_monitor(j_common_ptr c) {
    auto *limit = reinterpret_cast<JpegScanLimit *>(c->progress);
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= limit->max_scans) return;
    limit->passed = true;
    longjmp(*limit->jump, 1);
}

// Each scan of a picture passes over every block of its components, however few bytes it
// holds (an end-of-band run covers 32767 blocks in two bytes): past the first 100 scans,
// more than any encoder writes, each scan must come with a byte for every 16 blocks of the
// picture, and its decode costs what the file's bytes are worth.
int jpeg_max_scans(uint64_t size, uint32_t width, uint32_t height) {
    const uint64_t blocks = uint64_t((width + 7) / 8) * ((height + 7) / 8);
    return int(std::min<uint64_t>(100 + size * 16 / blocks, INT_MAX));
}

// False when libjpeg could not set up (out of memory).
bool make_decompress(JpegDecodeData *d) {
    d->cinfo.err = jpeg_std_error(&d->errors.pub);
    d->errors.pub.error_exit = jpeg_error_exit;
    d->errors.pub.emit_message = jpeg_emit_message;
    d->errors.pub.output_message = jpeg_output_message;
    d->scan_limit.pub.progress_monitor = jpeg_scan_monitor;
    d->scan_limit.jump = &d->errors.jump;
    if (setjmp(d->errors.jump)) return false;
    jpeg_create_decompress(&d->cinfo);
    d->cinfo_made = true;
    return true;
}

void point_rows(JpegDecodeData *d) {
    for (uint32_t y = 0; y < d->height; ++y) d->rows[y] = d->output.data[0] + size_t(y) * d->output.linesize[0];
}

enum JpegRun { JpegRun_Done, JpegRun_Header, JpegRun_Size, JpegRun_Data, JpegRun_Scans };

// Decodes the picture into d->rows, as libjpeg's RGBX (CMYK when asked) with the fast DCT.
// libjpeg reports failures by a long jump: nothing with a destructor may live in this frame.
JpegRun decode_rows(JpegDecodeData *d, const uint8_t *data, unsigned long size, bool cmyk) {
    j_decompress_ptr c = &d->cinfo;
    volatile JpegRun stage = JpegRun_Header;
    if (setjmp(d->errors.jump)) {
        jpeg_abort_decompress(c);
        return d->scan_limit.passed ? JpegRun_Scans : stage;
    }
    d->scan_limit.max_scans = jpeg_max_scans(size, d->width, d->height);
    d->scan_limit.passed = false;
    c->progress = &d->scan_limit.pub;
    jpeg_mem_src(c, data, size);
    jpeg_read_header(c, TRUE);
    if (c->image_width != d->width || c->image_height != d->height) {
        jpeg_abort_decompress(c);
        return JpegRun_Size;
    }
    stage = JpegRun_Data;
    c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    c->dct_method = JDCT_IFAST;
    jpeg_start_decompress(c);
    while (c->output_scanline < c->output_height)
        jpeg_read_scanlines(c, d->rows.data() + c->output_scanline, c->output_height - c->output_scanline);
    d->scans = c->input_scan_number;
    jpeg_finish_decompress(c);
    return JpegRun_Done;
}

// CMYK as libjpeg gives it, each ink inverted as Adobe stores it (255: none), to RGB as
// FFmpeg's decoder converts it.
void cmyk_rows_to_rgbx(const JpegDecodeData *d) {
    for (uint32_t y = 0; y < d->height; ++y) {
        uint8_t *p = d->rows[y];
        for (uint32_t x = 0; x < d->width; ++x, p += 4) {
            const uint32_t k = p[3];
            p[0] = uint8_t((p[0] * k * 257) >> 16);
            p[1] = uint8_t((p[1] * k * 257) >> 16);
            p[2] = uint8_t((p[2] * k * 257) >> 16);
            p[3] = 255;
        }
    }
}

// The output's planes, and the rows libjpeg writes into them.
void make_output(JpegDecodeData *d) {
    video_frame_alloc(&d->output, d->width, d->height, PixFmt_RGBX8, 1);
    point_rows(d);
}

void jpeg_decode_process(VideoFilter *filter) {
    auto *d = filter_node_data<JpegDecodeData>(filter);
    const VideoFrame *in = filter_node_input(filter);
    if (in->data_descriptor != VideoFrameJpegData) throw_process_error("Invalid data descriptor");
    VideoFrame *out = &d->output;
    out->error_flags = 0;
    out->frame_index = in->frame_index;
    filter->message[0] = '\0';
    if (kept_picture_take(filter, 0)) {
        point_rows(d);
        return;
    }

    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (!jpeg_header_read(d->handle, in->data[0], in->data_size[0], &w, &h, &subsamp, &colorspace)) {
        zdebug("ERR : Fail to decode jpeg header\n");
        out->error_flags = VideoFrameError_Corrupt;
        throw_process_error("Fail to decode jpeg image (Not a valid jpeg file, corrupt header)");
    }
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    if (cmyk) snprintf(filter->message, sizeof(filter->message), "%s", "CMYK file. Colors can be inaccurate");
    if (w != int(d->width) || h != int(d->height)) {
        zdebug("ERR : Fail to decode jpeg (resolution mismatch : Found : %dx%d ; Expected : %u x %u)\n", w, h, d->width,
               d->height);
        out->error_flags = VideoFrameError_InvalidResolution;
        throw_process_error("Fail to decode jpeg image (Resolution mismatch)");
    }
    switch (decode_rows(d, in->data[0], in->data_size[0], cmyk)) {
    case JpegRun_Done: break;
    case JpegRun_Header:
        out->error_flags = VideoFrameError_Corrupt;
        throw_process_error("Fail to decode jpeg image (Not a valid jpeg file, corrupt header)");
    case JpegRun_Size:
        out->error_flags = VideoFrameError_InvalidResolution;
        throw_process_error("Fail to decode jpeg image (Resolution mismatch)");
    case JpegRun_Data:
        out->error_flags = VideoFrameError_Corrupt;
        throw_process_error("Fail to decode jpeg image (Corrupt data)");
    case JpegRun_Scans: {
        out->error_flags = VideoFrameError_Corrupt;
        char text[160];
        snprintf(text, sizeof text, "Fail to decode jpeg image (Too many scans : more than %d for a file of %llu bytes)",
                 d->scan_limit.max_scans, static_cast<unsigned long long>(in->data_size[0]));
        throw_process_error(text);
    }
    }
    zdebug("Jpeg image %u decoded : %d scans\n", in->frame_index, d->scans);
    if (cmyk) cmyk_rows_to_rgbx(d);
    if (kept_picture_offer(filter, 0)) make_output(d);
}

void jpeg_decode_destroy(VideoFilter *filter) {
    filter_node_destroy<JpegDecodeData>(filter, [](JpegDecodeData *d) {
        video_frame_free_planes(&d->output);
        if (d->handle) tjDestroy(d->handle);
        if (d->cinfo_made) jpeg_destroy_decompress(&d->cinfo);
    });
}

}  // namespace

VideoFilter *create_filter_jpeg_decode(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) throw_process_error("Invalid decoding resolution");
    return filter_node_create<JpegDecodeData>(VideoFilterType_JpegDecode, 1, jpeg_decode_process, jpeg_decode_destroy,
                                              [&](JpegDecodeData *d) -> VideoFrame * {
                                                  video_frame_init(&d->output);
                                                  d->width = width;
                                                  d->height = height;
                                                  // TurboJPEG takes sizes and pitch as int.
                                                  if (width > 0x7FFFFFF || height > 0x7FFFFFF)
                                                      throw_process_error("Invalid decoding resolution");
                                                  video_frame_alloc(&d->output, width, height, PixFmt_RGBX8, 1);
                                                  d->rows.resize(height);
                                                  point_rows(d);
                                                  d->handle = tjInitDecompress();
                                                  if (!d->handle || !make_decompress(d))
                                                      throw_process_error("Failed to initialize jpeg decoding");
                                                  return &d->output;
                                              });
}

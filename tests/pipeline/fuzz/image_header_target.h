#pragma once
// One fuzz input for the PNG, JPEG and TIFF header readers: the file through its path; the
// input's last byte picks the reader. Shared by the libFuzzer harness and the replay test.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "container/fuzz/scratch_file.h"
#include "pipeline/image/image_header.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline void run_image_header(const uint8_t *data, size_t size) {
    if (size == 0) return;
    static const std::string path = scratch_path("image_header");
    if (!write_scratch(path, data, size - 1)) return;
    try {
        switch (data[size - 1] % 3) {
        case 0: {
            PngHeaderInfo h;
            read_png_header_info(path.c_str(), &h);
            break;
        }
        case 1: {
            JpegHeaderInfo h;
            read_jpeg_header_info(path.c_str(), &h);
            break;
        }
        default: {
            TiffHeaderInfo h;
            read_tiff_header_info(path.c_str(), &h);
        }
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
}

}  // namespace fuzz_target

#include "pipeline/source/ff_h264_picture_size.h"

#include "pipeline/source/ff_h264_headers.h"

namespace {

// The pixels of the picture a sequence parameter set (its header byte first) claims. False
// when it does not read, or FFmpeg would refuse it.
bool sps_pixels(const uint8_t *p, size_t n, int64_t *pixels) {
    FfRbspBits b(p + 1, n - 1, true);
    FfH264Sps s;
    uint32_t id = 0;
    if (!ff_h264_read_sps(b, &s, &id) || s.refused_by_ffmpeg) return false;
    // Codes of up to 32 bits: the product stays within 64 bits.
    const uint64_t mbs = s.width_mbs * s.height_map_units * (s.frame_mbs_only ? 1 : 2);
    *pixels = mbs > (uint64_t(INT64_MAX) >> 8) ? INT64_MAX : int64_t(mbs << 8);
    return true;
}

struct Fold {
    int64_t *largest;
    int *found;
    bool ok = true;

    void nal(const uint8_t *p, size_t n) {
        if (n < 1 || (p[0] & 0x1f) != 7) return;
        int64_t pixels = 0;
        if (n < 2 || !sps_pixels(p, n, &pixels)) {
            ok = false;
            return;
        }
        if (pixels > *largest) *largest = pixels;
        ++*found;
    }
};

}  // namespace

bool ff_h264_fold_largest_picture(const uint8_t *data, size_t size, int length_size, int64_t *largest,
                                  int *found) {
    if (!data) return true;
    Fold fold{largest, found};
    // After start codes: each unit ends at the next one.
    for (size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        size_t end = i + 3;
        while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1)) ++end;
        if (end + 3 > size) end = size;
        fold.nal(data + i + 3, end - i - 3);
        i = end - 1;
    }
    // After lengths, as far as they fit.
    if (length_size >= 1 && length_size <= 4) {
        for (size_t at = 0; at + size_t(length_size) <= size;) {
            size_t n = 0;
            for (int k = 0; k < length_size; ++k) n = n << 8 | data[at++];
            if (n > size - at) break;
            fold.nal(data + at, n);
            at += n;
        }
    }
    // A configuration record: its sets after 16-bit lengths.
    if (size >= 7 && data[0] == 1) {
        size_t at = 6;
        for (int k = data[5] & 0x1f; k > 0 && at + 2 <= size; --k) {
            const size_t n = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (n > size - at) break;
            fold.nal(data + at, n);
            at += n;
        }
    }
    return fold.ok;
}

int ff_h264_length_size(const uint8_t *extradata, size_t size) {
    return extradata && size >= 7 && extradata[0] == 1 ? (extradata[4] & 3) + 1 : 0;
}

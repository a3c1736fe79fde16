#include "pipeline/source/ff_h264_picture_size.h"

#include <vector>

namespace {

// A NAL unit's payload as FFmpeg reads it: its emulation prevention bytes taken out, and
// ended at a start code inside it.
class Bits {
public:
    Bits(const uint8_t *p, size_t n) {
        bytes_.reserve(n);
        int zeros = 0;
        for (size_t i = 0; i < n; ++i) {
            if (zeros >= 2 && (p[i] == 1 || p[i] == 2)) break;
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(p[i]);
        }
    }
    bool ok() const { return ok_; }
    uint32_t bit() {
        if (at_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const uint32_t b = (bytes_[at_ >> 3] >> (7 - (at_ & 7))) & 1;
        ++at_;
        return b;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
    // Exp-Golomb codes of up to 32 bits; a longer one is not read.
    uint64_t ue() {
        int zeros = 0;
        while (ok_ && !bit())
            if (++zeros > 32) ok_ = false;
        return ok_ ? (uint64_t(1) << zeros) - 1 + bits(zeros) : 0;
    }
    int64_t se() {
        const uint64_t v = ue();
        return v & 1 ? int64_t((v + 1) / 2) : -int64_t(v / 2);
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

bool high_profile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 144u})
        if (profile == p) return true;
    return false;
}

// A scaling list, as FFmpeg's decoder reads it.
bool scaling_list(Bits &b, int size) {
    if (!b.bit()) return true;
    int last = 8, next = 8;
    for (int i = 0; i < size; ++i) {
        if (next) {
            const int64_t delta = b.se();
            if (delta < -128 || delta > 127) return false;
            next = int((last + delta) & 0xff);
        }
        if (i == 0 && next == 0) break;
        last = next ? next : last;
    }
    return b.ok();
}

// The pixels of the picture a sequence parameter set's payload (after its header byte)
// claims, with the ranges FFmpeg's decoder refuses a set for. False when it does not read,
// or FFmpeg would refuse it.
bool sps_pixels(const uint8_t *p, size_t n, int64_t *pixels) {
    Bits b(p, n);
    const uint32_t profile = b.bits(8);
    b.bits(16);               // constraints, level
    if (b.ue() >= 32) return false;  // its id
    if (high_profile(profile)) {
        const uint64_t chroma = b.ue();
        if (chroma > 3 || (chroma == 3 && b.bit())) return false;  // separate planes refused
        const uint64_t luma = b.ue();
        if (luma > 6 || b.ue() != luma) return false;
        b.bit();  // transform bypass
        if (b.bit())
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
                if (!scaling_list(b, i < 6 ? 16 : 64)) return false;
    }
    if (b.ue() > 12) return false;  // log2 of the frame numbers, less 4
    const uint64_t order = b.ue();
    if (order == 0) {
        if (b.ue() > 12) return false;
    } else if (order == 1) {
        b.bit();
        b.se();
        b.se();
        const uint64_t cycle = b.ue();
        if (cycle >= 256) return false;
        for (uint64_t i = 0; i < cycle && b.ok(); ++i) b.se();
    } else if (order != 2) {
        return false;
    }
    if (b.ue() > 16) return false;  // reference frames
    b.bit();
    const uint64_t width = b.ue() + 1, height = b.ue() + 1;
    const uint64_t fields = b.bit() ? 1 : 2;
    if (!b.ok()) return false;
    // Codes of up to 32 bits: the product stays within 64 bits.
    const uint64_t mbs = width * height * fields;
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
        if (!sps_pixels(p + 1, n - 1, &pixels)) {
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

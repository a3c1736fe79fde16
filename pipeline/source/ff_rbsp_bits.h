#pragma once
// Reads the payload of an H.264 or HEVC unit (after its header bytes) bit by bit, its
// emulation prevention bytes (00 00 03) passed over as they come: plain bits and Exp-Golomb
// codes. Read past its end, it gives zeros and is no longer ok. Nothing is copied: a header
// at the start of a large unit costs its own bits only.
#include <cstddef>
#include <cstdint>

class FfRbspBits {
public:
    // `ends_at_start_code`: the payload ends at a start code inside it (00 00 01, 00 00 02),
    // as FFmpeg reads a unit found after start codes that runs to its packet's end.
    // `max_bytes`: the payload bytes read at most.
    FfRbspBits(const uint8_t *p, size_t n, bool ends_at_start_code = false, size_t max_bytes = SIZE_MAX)
        : p_(p), n_(n), max_bytes_(max_bytes), ends_at_start_code_(ends_at_start_code) {}

    bool ok() const { return ok_; }
    // The bits read so far.
    size_t at() const { return bits_; }

    uint32_t bit() {
        if (left_ == 0 && !next_byte()) {
            ok_ = false;
            return 0;
        }
        ++bits_;
        return (byte_ >> --left_) & 1;
    }
    // Up to 32 bits.
    uint32_t u(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
    void skip(size_t bits) {
        while (bits > 0 && ok_) {
            if (left_ == 0 && bits >= 8) {  // a whole byte
                if (!next_byte()) ok_ = false;
                left_ = 0;
                bits_ += 8;
                bits -= 8;
                continue;
            }
            bit();
            --bits;
        }
    }
    // Exp-Golomb codes of up to 31 leading zeros; a longer one is not read (0, no longer ok).
    uint32_t ue() { return uint32_t(golomb(31)); }
    int32_t se() {
        const uint32_t v = ue();
        return v & 1 ? int32_t((v >> 1) + 1) : -int32_t(v >> 1);
    }
    // Codes of up to 32 leading zeros.
    uint64_t ue64() { return golomb(32); }
    int64_t se64() {
        const uint64_t v = ue64();
        return v & 1 ? int64_t((v >> 1) + 1) : -int64_t(v >> 1);
    }
    // Whether `bits` more bits can be read.
    bool has(size_t bits) const {
        if (!ok_) return false;
        if (bits <= size_t(left_)) return true;
        FfRbspBits ahead = *this;
        ahead.left_ = 0;
        for (size_t need = bits - size_t(left_); need > 0; need = need > 8 ? need - 8 : 0)
            if (!ahead.next_byte()) return false;
        return true;
    }

private:
    bool next_byte() {
        if (at_ >= n_ || taken_ >= max_bytes_) return false;
        if (zeros_ >= 2 && p_[at_] <= 3) {
            if (p_[at_] == 3) {
                zeros_ = 0;
                if (++at_ >= n_) return false;
            } else if (ends_at_start_code_ && p_[at_] != 0) {
                n_ = at_;
                return false;
            }
        }
        byte_ = p_[at_++];
        zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
        left_ = 8;
        ++taken_;
        return true;
    }
    uint64_t golomb(int max_zeros) {
        int zeros = 0;
        while (ok_ && !bit())
            if (++zeros > max_zeros) ok_ = false;
        if (!ok_) return 0;
        uint64_t v = 0;
        for (int i = 0; i < zeros; ++i) v = v << 1 | bit();
        return ok_ ? (uint64_t(1) << zeros) - 1 + v : 0;
    }

    const uint8_t *p_;
    size_t n_, max_bytes_, at_ = 0, taken_ = 0, bits_ = 0;
    int zeros_ = 0, left_ = 0;
    uint8_t byte_ = 0;
    bool ends_at_start_code_;
    bool ok_ = true;
};

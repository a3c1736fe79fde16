#include "pipeline/source/ff_h264_frame_nums.h"

#include <cstring>
#include <initializer_list>

#include "pipeline/source/ff_h264_picture_size.h"
#include "pipeline/source/ff_nal_units.h"

namespace {

// Reads the first bits of a NAL unit's payload, its emulation prevention bytes passed over.
class Bits {
public:
    Bits(const uint8_t *p, int n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    uint32_t bit() {
        if (left_ == 0) {
            if (at_ >= n_) {
                ok_ = false;
                return 0;
            }
            if (zeros_ >= 2 && p_[at_] == 3) {
                zeros_ = 0;
                if (++at_ >= n_) {
                    ok_ = false;
                    return 0;
                }
            }
            byte_ = p_[at_++];
            zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
            left_ = 8;
        }
        return (byte_ >> --left_) & 1;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
    // Exp-Golomb codes of up to 31 bits; a longer one is not read.
    uint32_t ue() {
        int zeros = 0;
        while (ok_ && !bit())
            if (++zeros > 31) ok_ = false;
        return ok_ ? (uint32_t(1) << zeros) - 1 + bits(zeros) : 0;
    }
    int32_t se() {
        const uint32_t v = ue();
        return v & 1 ? int32_t((v + 1) / 2) : -int32_t(v / 2);
    }

private:
    const uint8_t *p_;
    int n_, at_ = 0, zeros_ = 0, left_ = 0;
    uint8_t byte_ = 0;
    bool ok_ = true;
};

bool high_profile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u, 144u})
        if (profile == p) return true;
    return false;
}

void skip_scaling_list(Bits &b, int size) {
    if (!b.bit()) return;
    int last = 8, next = 8;
    for (int i = 0; i < size && b.ok(); ++i) {
        if (next) next = (last + b.se()) & 0xff;
        last = next ? next : last;
    }
}

}  // namespace

FfH264FrameNums::FfH264FrameNums() { memset(pps_sps_, -1, sizeof pps_sps_); }

bool FfH264FrameNums::unit(const uint8_t *p, int n, bool *missing) {
    if (n < 2) return false;
    const int type = p[0] & 0x1f;
    Bits b(p + 1, n - 1);
    if (type == 7) {
        const uint32_t profile = b.bits(8);
        b.bits(16);
        const uint32_t id = b.ue();
        if (!b.ok() || id >= 32) return false;
        Sps s;
        if (high_profile(profile)) {
            const uint32_t chroma = b.ue();
            if (chroma == 3) s.separate_planes = b.bit();
            b.ue();
            b.ue();
            b.bit();
            if (b.bit())
                for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) skip_scaling_list(b, i < 6 ? 16 : 64);
        }
        const uint32_t log2_frame_num = b.ue() + 4;
        const uint32_t order = b.ue();
        if (order == 0) {
            b.ue();
        } else if (order == 1) {
            b.bit();
            b.se();
            b.se();
            const uint32_t cycle = b.ue();
            if (cycle >= 256) return false;
            for (uint32_t i = 0; i < cycle && b.ok(); ++i) b.se();
        } else if (order != 2) {
            return false;
        }
        b.ue();  // reference frames
        s.gaps_allowed = b.bit();
        if (!b.ok() || log2_frame_num > 16) {
            sps_[id] = Sps{};
            return false;
        }
        s.frame_num_bits = uint8_t(log2_frame_num);
        s.known = true;
        sps_[id] = s;
        return false;
    }
    if (type == 8) {
        const uint32_t id = b.ue(), sps = b.ue();
        if (b.ok() && id < 256) pps_sps_[id] = sps < 32 ? int8_t(sps) : int8_t(-1);
        return false;
    }
    if (type != 1 && type != 5) return false;
    b.ue();  // first macroblock
    b.ue();  // slice type
    const uint32_t pps = b.ue();
    if (!b.ok() || pps >= 256 || pps_sps_[pps] < 0 || !sps_[pps_sps_[pps]].known) {
        last_ref_ = -1;
        return true;
    }
    const Sps &s = sps_[pps_sps_[pps]];
    if (s.separate_planes) b.bits(2);
    const int32_t num = int32_t(b.bits(s.frame_num_bits));
    if (!b.ok()) {
        last_ref_ = -1;
        return true;
    }
    const bool reference = (p[0] & 0x60) != 0;
    if (type == 5) {
        last_ref_ = 0;
        return true;
    }
    const int32_t next = last_ref_ < 0 ? -1 : int32_t((uint32_t(last_ref_) + 1) & ((1u << s.frame_num_bits) - 1));
    // A number of 0 starts anew (after a picture that reset the numbers).
    *missing = last_ref_ >= 0 && !s.gaps_allowed && num != 0 && num != next && !(reference && num == last_ref_);
    // The numbers go on from this picture's: the pictures after it say the same loss no more.
    const uint32_t mask = (1u << s.frame_num_bits) - 1;
    if (reference) last_ref_ = num;
    else if (*missing) last_ref_ = int32_t((uint32_t(num) - 1) & mask);
    return true;
}

void FfH264FrameNums::read_extradata(const AVCodecParameters *par) {
    extradata_ = par->extradata;
    const size_t size = par->extradata ? size_t(par->extradata_size) : 0;
    length_size_ = ff_h264_length_size(par->extradata, size);
    if (!par->extradata) return;
    bool missing = false;
    const uint8_t *x = par->extradata;
    if (length_size_ > 0) {
        // A configuration record: its sequence sets after 16-bit lengths, then its picture sets.
        size_t at = 6;
        for (int pass = 0; pass < 2; ++pass) {
            int count = 0;
            if (pass == 0) {
                count = x[5] & 0x1f;
            } else if (at < size) {
                count = x[at++];
            }
            for (; count > 0 && at + 2 <= size; --count) {
                const size_t n = size_t(x[at]) << 8 | x[at + 1];
                at += 2;
                if (n > size - at) return;
                unit(x + at, int(n), &missing);
                at += n;
            }
        }
        return;
    }
    ff_for_each_nal_unit(x, int(size), 0, [&](const uint8_t *u, int n) {
        unit(u, n, &missing);
        return false;
    });
}

bool FfH264FrameNums::missing_before(const AVCodecParameters *par, const AVPacket *pkt) {
    if (!par || par->codec_id != AV_CODEC_ID_H264 || !pkt->data || pkt->size <= 0) return false;
    if (extradata_ != par->extradata) read_extradata(par);
    bool missing = false;
    ff_for_each_nal_unit(pkt->data, pkt->size, length_size_,
                         [&](const uint8_t *u, int n) { return unit(u, n, &missing); });
    return missing;
}

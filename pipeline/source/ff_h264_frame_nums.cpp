#include "pipeline/source/ff_h264_frame_nums.h"

#include "pipeline/source/ff_h264_picture_size.h"
#include "pipeline/source/ff_nal_units.h"

void FfH264FrameNums::read_extradata(const AVCodecParameters *par) {
    extradata_ = par->extradata;
    const size_t size = par->extradata ? size_t(par->extradata_size) : 0;
    length_size_ = ff_h264_length_size(par->extradata, size);
    if (!par->extradata) return;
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
                sets_.read(x + at, n);
                at += n;
            }
        }
        return;
    }
    ff_for_each_nal_unit(x, int(size), 0, [&](const uint8_t *u, int n) {
        sets_.read(u, size_t(n));
        return false;
    });
}

bool FfH264FrameNums::unit(const uint8_t *p, int n, bool *missing) {
    if (n < 2) return false;
    const int type = p[0] & 0x1f;
    if (type == 7 || type == 8) {
        sets_.read(p, size_t(n));
        return false;
    }
    if (type != 1 && type != 5) return false;
    if (!ff_h264_read_slice(p, size_t(n), sets_, &slice_)) {
        last_ref_ = -1;
        return true;
    }
    const FfH264Sps &s = *slice_.sps;
    const int32_t num = int32_t(slice_.frame_num);
    const bool reference = slice_.reference();
    if (slice_.idr()) {
        last_ref_ = 0;
        return true;
    }
    const uint32_t mask = s.max_frame_num() - 1;
    const int32_t next = last_ref_ < 0 ? -1 : int32_t((uint32_t(last_ref_) + 1) & mask);
    // A number of 0 starts anew (after a picture that reset the numbers).
    *missing = last_ref_ >= 0 && !s.gaps_allowed && num != 0 && num != next && !(reference && num == last_ref_);
    // The numbers go on from this picture's: the pictures after it say the same loss no more.
    if (reference) last_ref_ = num;
    else if (*missing) last_ref_ = int32_t((uint32_t(num) - 1) & mask);
    return true;
}

bool FfH264FrameNums::refers_to_missing(const AVCodecParameters *par, const AVPacket *pkt) {
    if (!par || par->codec_id != AV_CODEC_ID_H264 || !pkt->data || pkt->size <= 0) return false;
    if (extradata_ != par->extradata) read_extradata(par);
    bool missing = false;
    ff_for_each_nal_unit(pkt->data, pkt->size, length_size_,
                         [&](const uint8_t *u, int n) { return unit(u, n, &missing); });
    return missing;
}

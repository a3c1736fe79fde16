#include "pipeline/source/ff_h264_frame_nums.h"

#include <utility>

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

bool FfH264FrameNums::refers_to_missing(const AVCodecParameters *par, const AVPacket *pkt) {
    if (!par || par->codec_id != AV_CODEC_ID_H264 || !pkt->data || pkt->size <= 0) return false;
    if (extradata_ != par->extradata) read_extradata(par);
    bool missing = false, begun = false;
    ff_for_each_nal_unit(pkt->data, pkt->size, length_size_, [&](const uint8_t *u, int n) {
        if (n < 2) return false;
        const int type = u[0] & 0x1f;
        if (type == 7 || type == 8) {
            sets_.read(u, size_t(n));
            return false;
        }
        if (type != 1 && type != 5) return false;
        // A picture's first slice starts at its first macroblock (a packet may hold the two
        // fields of a frame); its other slices matter only while a missing frame is held.
        bool starts = !begun;
        if (begun) {
            FfRbspBits peek(u + 1, size_t(n) - 1, true);
            starts = peek.ue() == 0 && peek.ok();
            if (!starts && (missing || !dpb_.holds_missing())) return false;
        }
        FfH264Slice &s = starts ? next_ : other_;
        if (!ff_h264_read_slice(u, size_t(n), sets_, &s)) {
            dpb_.clear();
            begun = false;
            return true;
        }
        if (s.redundant_count > 0) return false;  // the decoder passes them over
        if (starts) {
            if (begun) dpb_.mark(first_, pictures_++);
            std::swap(first_, next_);
            dpb_.begin(first_);
            begun = true;
        }
        missing = missing || dpb_.refers_to_missing(starts ? first_ : s);
        // A frame is its packet's only picture.
        return !first_.field && (missing || !dpb_.holds_missing());
    });
    if (begun) dpb_.mark(first_, pictures_++);
    return missing;
}

#pragma once
// H.264 pictures that refer to reference pictures missing from what a read sends. Each
// reference picture's frame_num is one past the last reference picture's (a picture no other
// refers to takes that number too, the second field of a frame its first field's; after a
// picture that restarts the numbers, the next is numbered 1), modulo the sequence's count. A
// picture whose number steps past it follows reference pictures that never reached the
// decoder: a Matroska block voided, data a demuxer dropped with no sign, or pictures taken out
// on purpose (a stream thinned, or one whose sequence allows gaps). FFmpeg's decoder puts
// copies of the picture before in their place, said at most in its debug log: a picture that
// refers to one of them is built on a picture the stream no longer holds. The reference
// pictures are followed as the decoder holds them (see FfH264Dpb), and each slice's lists tell
// whether its picture refers to a missing one.
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "pipeline/source/ff_h264_dpb.h"
#include "pipeline/source/ff_h264_headers.h"

class FfH264FrameNums {
public:
    // The decoder starts again: the next picture is the first one (the parameter sets stay).
    void reset() { dpb_.clear(); }
    // Notes a packet about to be sent; true when its picture refers to reference pictures
    // missing before it. Other codecs, and packets whose headers do not read, tell nothing.
    bool refers_to_missing(const AVCodecParameters *par, const AVPacket *pkt);

private:
    void read_extradata(const AVCodecParameters *par);
    FfH264Sets sets_;
    FfH264Dpb dpb_;
    FfH264Slice first_, next_, other_;    // the picture begun's first slice, the next one's, another
    const uint8_t *extradata_ = nullptr;  // the extradata read
    int length_size_ = 0;                 // bytes of the units' lengths, 0: start codes
    int64_t pictures_ = 0;                // pictures marked
};

#pragma once
// H.264 reference pictures missing from what a read sends. Each reference picture's frame_num
// is one past the last reference picture's (a picture no other refers to takes that number
// too, the second field of a frame its first field's), unless the sequence parameter set
// allows gaps. A picture whose number steps past it follows reference pictures that never
// reached the decoder: a Matroska block voided, data a demuxer dropped with no sign. FFmpeg's
// decoder puts copies of the picture before in their place, said at most in its debug log, so
// the pictures decoded from there on are built on pictures the stream no longer holds.
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "pipeline/source/ff_h264_headers.h"

class FfH264FrameNums {
public:
    // The decoder starts again: the next picture is the first one (the parameter sets stay).
    void reset() { last_ref_ = -1; }
    // Notes a packet about to be sent; true when reference pictures are missing before its
    // picture. Other codecs, and packets whose numbers do not read, tell nothing.
    bool refers_to_missing(const AVCodecParameters *par, const AVPacket *pkt);

private:
    void read_extradata(const AVCodecParameters *par);
    // A NAL unit (its header byte first); true once a slice was read.
    bool unit(const uint8_t *p, int n, bool *missing);
    FfH264Sets sets_;
    FfH264Slice slice_;
    const uint8_t *extradata_ = nullptr;  // the extradata read
    int length_size_ = 0;                 // bytes of the units' lengths, 0: start codes
    int32_t last_ref_ = -1;               // frame_num of the last reference picture sent, -1 none
};

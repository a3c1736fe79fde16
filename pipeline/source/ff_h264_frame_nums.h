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

class FfH264FrameNums {
public:
    FfH264FrameNums();
    // The decoder starts again: the next picture is the first one (the parameter sets stay).
    void reset() { last_ref_ = -1; }
    // Notes a packet about to be sent; true when reference pictures are missing before its
    // picture. Other codecs, and packets whose numbers do not read, tell nothing.
    bool missing_before(const AVCodecParameters *par, const AVPacket *pkt);

private:
    struct Sps {
        bool known = false;
        bool gaps_allowed = false;
        bool separate_planes = false;
        uint8_t frame_num_bits = 0;
    };
    void read_extradata(const AVCodecParameters *par);
    // A NAL unit (its header byte first); true once a slice was read.
    bool unit(const uint8_t *p, int n, bool *missing);
    Sps sps_[32];
    int8_t pps_sps_[256];  // the set each picture parameter set names, -1 unknown
    const uint8_t *extradata_ = nullptr;  // the extradata read
    int length_size_ = 0;                 // bytes of the units' lengths, 0: start codes
    int32_t last_ref_ = -1;               // frame_num of the last reference picture sent, -1 none
};

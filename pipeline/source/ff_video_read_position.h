#pragma once
// Where a read of the FFmpeg video source is between two packets: where its pictures land
// (ff_video_placement.h), its time line (ff_video_time_line.h), the frame it hands out next,
// the pictures shown and coming in, and what it learnt of the packets sent. A render's read
// that starts again at a key packet (ff_video_restart.h) puts the position it kept there back
// in one assignment, so whatever the read learns as it goes belongs here: a field kept
// elsewhere would keep, after a restart, what the read had learnt past that key packet. What
// the decode stage holds is kept beside it (FfReadState); what was handed out (the frames
// counted, their slots) is not where the read is.
#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include "pipeline/source/ff_video_placement.h"
#include "pipeline/source/ff_video_time_line.h"

// A decoded picture, or none (no buffer): a copy is another reference to its buffers, never a
// copy of its pixels. Its frame is there from construction on (which throws std::bad_alloc
// when it cannot be); one moved from is only to be destroyed or assigned.
class FfPictureRef {
public:
    FfPictureRef();
    // Another reference to `f`'s buffers (none when it has none).
    explicit FfPictureRef(const AVFrame *f);
    FfPictureRef(const FfPictureRef &o) : FfPictureRef(o.frame_) {}
    FfPictureRef(FfPictureRef &&o) noexcept : frame_(o.frame_) { o.frame_ = nullptr; }
    FfPictureRef &operator=(const FfPictureRef &o);
    FfPictureRef &operator=(FfPictureRef &&o) noexcept;
    ~FfPictureRef();
    AVFrame *get() const { return frame_; }

private:
    AVFrame *frame_ = nullptr;
};

struct FfReadPosition {
    // Where the decoded pictures land.
    FfVideoPlacement place;
    // The packets of a format whose timestamps may jump are moved onto it (see FfVideoTimeLine).
    FfVideoTimeLine time_line;

    // Frame n shows the latest picture placed at n or before: `shown` is that picture,
    // repeated until the next one (`incoming`) takes over.
    int64_t next_out = 0;  // frame number of the next frame handed out
    FfPictureRef shown;
    bool have_shown = false;
    int64_t shown_ts = 0, shown_prev_ts = AV_NOPTS_VALUE;
    FfPictureRef incoming;
    bool have_incoming = false;
    int64_t incoming_ts = 0, incoming_number = 0;
    bool drained = false;  // the decoder gave its last picture
    // The incoming and shown pictures are damaged, and why.
    bool incoming_damaged = false, shown_damaged = false;
    FfDamageFact incoming_why, shown_why;
    // Presentation time of the last packet flagged key noted as sent (a packet decoded at that
    // time is no key packet for sharing it with one in the file's index).
    int64_t key_shown_at = AV_NOPTS_VALUE;
    // Decoding time and place in the file of the last video packet placed since the read's seek
    // (AV_NOPTS_VALUE: none): a loss its demuxer told before the next one is measured from it.
    int64_t prev_packet_time = AV_NOPTS_VALUE, prev_packet_pos = AV_NOPTS_VALUE;
};

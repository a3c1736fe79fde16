#pragma once
// Where a render's read of an FFmpeg source starts again on the exact road when it leaves the
// fast one at a sign of damage, and where it comes back to the fast road (ff_video_decode.h
// tells the roads and why).
//
// A read that starts on the fast road keeps its state (FfReadState: its position and what its
// decode stage held) at the last key packets sent, each once the pictures decoded before the
// first whole picture from it (its own, or the one its H.264 recovery point names), and that
// one, have come out, unless a damage was noted from it on; a key packet whose picture came
// out built on others keeps none. The packets sent from the oldest state or key packet still
// waited on are kept in the stage, up to kMaxKeptBytes (past them the oldest go).
//
// At a damage the read starts again at the latest state kept before the damaged packet was
// sent: a decoder on the exact road takes the packets kept from its key packet on, the read
// its state, and the packets sent since are read again (the frames handed out are skipped).
// A state is kept only once the pictures decoded before its key packet have come out, which
// with frame threads is some packets later: a damage just after a key packet finds the state
// of the key packet before. When the fast road sent an H.264 IDR after that state, and every
// packet since the state came through the fast road with no sign, the read goes again on the
// fast road up to the IDR, takes every picture decoded before it, and goes on from it on the
// exact road; a sign before the IDR sends it back to the state on the exact road, and a
// stretch read again is never read again on the fast road.
//
// On the exact road, past the packets the fast road had sent (the horizon), the read comes
// back to the fast one at a clean key packet (see FfStartPoint) whose state it keeps.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "pipeline/source/ff_video_decode.h"
#include "pipeline/source/ff_video_read_position.h"

// A key packet a render's read sent, whose state is kept once its pictures are whole.
struct FfStartPacket {
    int64_t index = 0;   // in the damage rule
    int recovery = -1;   // an H.264 recovery point's count: whole from the picture it names
    bool clean = false;  // the read may come back to the fast road there
};

// What a render's read held once a key packet's pictures were whole: where it was, and what
// its decode stage held, which a decoder started at the key packet takes.
struct FfReadState {
    FfReadPosition position;
    FfVideoDamage damage;
    std::vector<FfPictureRef> held;
    bool done = false;
    int held_failure = 0;
    int reorder = 0;                    // pictures the decoder held back to reorder them
    int64_t index = 0;                  // the key packet's in the damage rule
    int64_t sent_end = 0;               // the index of the next packet sent
    std::vector<FfStartPacket> starts;  // key packets sent whose state was not kept yet

    // The read's state now, at key packet `at`.
    static FfReadState of(const FfReadPosition &position, const FfDecodeStage &stage, const FfStartPacket &at,
                          const std::vector<FfStartPacket> &starts);
};

// Bytes of packets kept for a restart at most: past them the oldest key packet's are dropped.
constexpr size_t kMaxKeptBytes = size_t(256) << 20;
// States kept: the damage may be in a packet sent before the last one was kept (a picture
// decoded before it had not come out), or before the one before.
constexpr size_t kMaxRestarts = 3;
// Key packets sent whose state is not kept yet, at most.
constexpr size_t kMaxStarts = 8;

// The restarts of one read. `codec` and `par` are the stream's, set at the open; the stage and
// the position are the read's, given at each call.
class FfVideoRestarts {
public:
    // A read opens: with `keeps` (a render's read on the fast road) it keeps states from the
    // packet of index `next_index` on, which came through the fast road.
    void open(const AVCodec *codec, const AVCodecParameters *par, bool keeps, int64_t next_index);
    // The read starts again on the exact road from its start, with the keeping of the read it
    // takes over, coming back to the fast road past `horizon`.
    void read_again(bool keeps, int64_t horizon);
    bool keeps() const { return keeps_; }
    // A frame asked by number: nothing kept is of use past its seek.
    void forget(FfDecodeStage &stage);

    // A packet a render's read is about to send: kept, and noted if it is a key packet a
    // decoder may start on. Once it is sent, `sent`. A read that keeps no states, on the exact
    // road, keeps the packets sent from the key packet before the last one on, for the watch
    // of a damaged picture others may refer to (FfReferenceWatch).
    void keep(FfDecodeStage &stage, const AVPacket *pkt);
    void sent(FfDecodeStage &stage, const AVPacket *pkt);
    // Between two packets: the state of the latest key packet sent whose pictures are whole now
    // is kept, unless a damage was noted since it; on the exact road, past the horizon, the read
    // comes back to the fast one there when it is clean.
    void keep_ready(FfDecodeStage &stage, const FfReadPosition &position);
    // Before the next packet is read: whether the read again on the fast road has reached its
    // IDR, whose decoder then drains into one on the exact road (the caller takes the pictures
    // out and asks again); false once the exact road goes on from the IDR, or when not reading
    // again.
    bool draining_at_idr(FfDecodeStage &stage);
    // At a sign of damage on the fast road: the read starts again on the exact road at the
    // latest state kept before the damage was sent, the stage and the position replaced, the
    // packets sent since that state in `again` (the caller's), to be read before any other.
    // False when no state kept fits or a decoder cannot be opened: the stage and the position
    // are left as they were, the states kept after the damage was sent dropped.
    bool restart(FfDecodeStage &stage, FfReadPosition &position, std::vector<AVPacket *> *again);

private:
    void drop_unneeded_packets(FfDecodeStage &stage);
    void come_back_to_fast_road(FfDecodeStage &stage, const FfStartPacket &at, int64_t next_out);
    int64_t latest_idr_sent(const FfDecodeStage &stage, int64_t from, bool decode_times) const;

    const AVCodec *codec_ = nullptr;
    const AVCodecParameters *par_ = nullptr;
    bool keeps_ = false;
    // The decoders the read left at its restarts and its returns to the fast road.
    FfDecoderPark park_;
    // The states of the last key packets, oldest first, and the key packets sent since whose
    // state is not kept yet; the packets from the first of either on are kept in the stage.
    std::deque<FfReadState> states_;
    std::vector<FfStartPacket> starts_;
    // The last two key packets of a read keeping no states, for the watch.
    std::vector<int64_t> watch_keys_;
    // On the exact road, the read comes back to the fast one only at a key packet from this
    // index on (the packets the fast road had sent).
    int64_t horizon_ = 0;
    // A restart reads again on the fast road up to this H.264 IDR, and goes on from it on the
    // exact road once every picture decoded before it has come out (-1: none).
    int64_t exact_from_ = -1;
    // The packets sent from this index on came through the fast road with no sign of damage
    // (INT64_MAX: the read is not on it, or reads again there).
    int64_t fast_from_ = INT64_MAX;
};

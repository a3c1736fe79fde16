#pragma once
// FFmpeg video source: decodes the best video stream of any file libavformat opens and
// hands out raw frames in one requested PixFmt and size.
//
// Two ways of reading, never mixed on one source:
//  - demux: batches of N frames over the whole file or from a start frame to an end
//    frame. A frame handed out without copying (the decoder's own planes) stays valid
//    until max(2N, frames_in_flight) more frames have been handed out: by default until
//    the demux call after the next one. Conversions of one batch run in parallel, one
//    thread per frame, and have all ended when the call returns.
//  - get frame N: seeks back to a key frame and decodes forward to frame N; the frame
//    always owns its planes. Nothing decoded at N (past the end) sets
//    VideoFrameError_ReadFailed, and so does a read given up through the cancel flag
//    (checked before each packet), which leaves the frame's planes as they were.
//
// Frames are placed by time (ff_video_placement.h) at a constant rate (the given one, else the
// stream's as the probe chooses it, ff_probe_stream_rate), so that a variable-rate stream
// lasts as long as it plays: frame n shows the latest picture whose best-effort timestamp is
// at most half a frame after start + n / rate (start: the stream's first timestamp), repeated
// across gaps; pictures overtaken before their frame are dropped, and the last one lasts
// until its own end. Both ways of reading give the same picture for a number. AVI packets
// carry decoding times only: there a picture is placed at the time of the packet that
// released it less the decoder's reordering delay and the encoder's lead (chunks not coded
// before its second packet, as Xvid's packed B-frames have them from the ffmpeg tool: the
// last picture lasts those frames longer), so that frame n shows picture n, after a seek
// too (a get frame N whose key frame shows a later picture starts further back). Xvid and
// DivX outside AVI carry their encoder's times, late and out of order: there the k-th
// picture out takes the k-th smallest time of the packets sent, less the same lead (the
// frames missing between the first time and the second), and after a seek the B pictures
// the decoder drops (those referring to pictures before the key frame) take theirs. In
// MPEG-TS and PS, packets are placed on one time line (ff_video_time_line.h: steps back and
// jumps closed up, gaps kept within a bound), in a get frame N as in a demux; the frames of a
// gap kept repeat the picture before it, flagged VideoFrameError_Gap. So are those of Ogg,
// where the frames a Theora encoder repeated (empty packets, ff_ogg_repeats.h) are no gap.
//
// A demuxed frame that does not show its own picture is flagged VideoFrameError_Corrupt:
// it shows the picture before it when a packet placed there gave no picture (the decoder
// dropped it, with or without an error; lasting past the last picture when it falls
// there), or the first picture when it comes before it. A picture a damage reaches
// (ff_video_damage.h says which) is flagged too; a frame asked by number whose picture is
// one gives the undamaged picture shown before it, or with none before it in the stream (one
// starting mid-GOP) the first undamaged one after it, as the render writes it; such a read
// that meets a damage reads again from a key frame before the one it started from, so that
// the decoder has what the render's had. Intact stretches are decoded with frame threads;
// from the first sign of damage the read is made again on the exact road (ff_video_decode.h:
// as many threads on every machine, one for H.264 and HEVC, slice threads otherwise, and
// picture buffers cleared when taken), so that this and what the decoder makes of a damage
// are the same on every run and machine. Nothing at all is handed out when no picture comes.
// The seeks of a read cost at most the file's budget of processor time (ff_seek_cost.h):
// past it a get frame N, or a demux (its seeks counted from the open), throws FfCostRefusal.
// A stream without timestamps hands a failed picture out as the next frame, with owned
// black planes, as does a get frame N whose decoder fails before N. One thread uses a source
// at a time.
#include <atomic>
#include <cstdint>

#include "container/mov/video_demuxer.h"
#include "platform/core/file_identity.h"

struct FfVideoDemuxerParams {
    const char *path = nullptr;
    uint32_t pix_fmt = PixFmt_RGBA8;  // layout of every frame handed out
    uint32_t dec_width = 0;           // the probed size of the source
    uint32_t dec_height = 0;
    uint32_t dst_width = 0;  // size of every frame handed out
    uint32_t dst_height = 0;
    uint8_t scale_quality = 1;    // 2 bicubic, 3 Lanczos, other values bilinear
    uint32_t alignment = 64;      // decoder planes are handed out only when aligned to it (0: always)
    int32_t start_frame = -1;     // 0 or less: from the beginning
    int32_t end_frame = -1;       // negative: to the end
    uint32_t rate_num = 0;        // frame rate the pictures are placed at; 0: the stream's own
    uint32_t rate_den = 0;
    // A YUV layout converted to RGB here (one of no frame layout of ours) goes with this
    // matrix (1 BT.601, else BT.709) and range (0 limited, 1 full, 2 unknown: limited
    // unless the layout is a JPEG one), exactly rounded and with its chroma interpolated.
    uint32_t color_matrix = 3;
    uint32_t color_range = 2;
    // Frames handed out that stay valid at once (their pictures are kept): at least two
    // calls' worth. A frame stays valid until that many more have been handed out.
    uint32_t frames_in_flight = 0;
    // When known, the file the source was described from: another throws FileChangedError,
    // at the open and at each open again.
    FileIdentity file{};
};

// A VideoDemuxer of kind 0 with N = frames_per_call (0 counts as 1). Throws "Invalid dec
// resolution", "Invalid dst resolution", "Request unknown pix fmt for ff", "Can't open
// input file", FileChangedError, "Fail to find stream info", "Can't find video stream", "Can't open video
// decoder", or std::bad_alloc; nothing stays allocated after a failure.
VideoDemuxer *create_video_demuxer_ff(const FfVideoDemuxerParams &params, uint32_t frames_per_call);

uint32_t ff_video_demuxer_demux(void *priv, uint32_t count, VideoFrame **frames);
// The clamp flag is ignored.
void ff_video_demuxer_get_frame(void *priv, uint32_t index, VideoFrame *frame, bool clamp);
// The flag that gives up a "get frame N" read from another thread (null: none); it must
// outlive the reads. Does nothing for a demuxer of another source.
void ff_video_demuxer_set_cancel(VideoDemuxer *demuxer, const std::atomic<bool> *cancel);
// The frame whose picture the last frame asked by number shows instead of its own, which a
// damage reached (as the render shows it); -1 when it shows its own, or for a demuxer of
// another source.
int64_t ff_video_demuxer_picture_shown(const VideoDemuxer *demuxer);
void ff_video_demuxer_close(void *priv);

// FFmpeg's pixel format (AVPixelFormat value) of a requested layout; -1 when refused
// (float RGB layouts and codes 35 to 39).
int ff_video_demuxer_ff_format(PixFmt pix_fmt);

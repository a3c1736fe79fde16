#pragma once
// Losses an FFmpeg demuxer tells only in its log. FFmpeg's ASF demuxer drops the rest of a
// data packet whose payload header it cannot read ("packet_obj_size ... invalid" and the
// like), and with it every picture a payload of it held a part of ("freeing incomplete
// packet"); its Ogg demuxer drops a page whose checksum fails ("CRC mismatch!"). The packets it
// gives carry no mark of it, and the stream analysis may have read them (held for the reads
// after it) before any reader looks. So each such line of an ASF or Ogg input is noted with
// where the input stood in the file, from its open until ff_close_input: a packet read from a
// byte past such a place, where the packet before it was read from a byte before it, follows
// data lost.
#include <cstdarg>
#include <cstdint>
#include <string>

struct AVFormatContext;

// A loss the demuxer told, or one found in the file: where the input stood, and its line (without
// the line break; for one found, what was found).
struct FfDemuxLoss {
    int64_t at = -1;
    std::string line;
    bool found = false;  // found in the file's own structure, not told by the demuxer
};

// A line of FFmpeg's log (its callback passes every one, with its arguments).
void ff_demux_losses_note(void *avcl, int level, const char *fmt, va_list vl);
// A loss found in the file before byte `at` (a reader of the file's own structure found it,
// `what` it found), noted as one the demuxer told there.
void ff_demux_loss_found(const AVFormatContext *ctx, int64_t at, const char *what);
// Whether the demuxer of `ctx` told of a loss after byte `after` and at or before byte `upto`;
// the first such one in `loss` when given.
bool ff_demux_loss_between(const AVFormatContext *ctx, int64_t after, int64_t upto, FfDemuxLoss *loss = nullptr);
// The input is closed: what was noted of it goes.
void ff_demux_losses_forget(const AVFormatContext *ctx);

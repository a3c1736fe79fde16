#pragma once
// Describes a source through libavformat's stream information, without decoding.
#include <cstdint>

#include "media/video_frame.h"
#include "pipeline/probe/media_info.h"

struct AVFormatContext;
struct AVStream;
struct AVPacket;

// Fills `info` from the file at info->filepath. Whole-file mode sets video_src_type 3 and
// takes video and audio; partial mode (after the MOV reader) takes only the halves asked.
// Throws "Fail to get information : Can't open file" / "... : Not a video file" (read, but no
// reader of FFmpeg's takes it) / "... : Can't find stream info", and
// "Invalid audio channels count" for an audio stream of more than 64 channels; every other
// problem is printed and leaves a track invalid or no video. With `start_seek_seconds`, the
// video stream described is then sought to its start as a source's first read seeks it, and
// the processor seconds of that seek are given there (0 without a video stream). `on_open`, when
// given, is called once the file is open and its index within its claims, before the analysis;
// `on_analysed` once the analysis succeeded.
// The file read is info->file when known: another throws FileChangedError ("Fail to get
// information : The file changed while it was read").
void probe_media_info_ff(MediaInfo *info, bool whole_file, bool take_video, bool take_audio,
                         double *start_seek_seconds = nullptr, void (*on_open)() = nullptr,
                         void (*on_analysed)() = nullptr);

// Whether a stream's packets carry decoding times only, `first` its first packet: FFmpeg
// gives H.264 in ASF no presentation times (and such a stream a start time taken from the
// file's other streams). Its pictures are then placed by decoding times from that packet's
// on, as in AVI.
bool ff_probe_decode_times_only(const AVFormatContext *ctx, const AVPacket *first);
// The first decoding time of a stream whose packets carry decoding times only, read from its
// first packet (the input is sought to its start); AV_NOPTS_VALUE for any other stream.
int64_t ff_probe_first_decode_time_only(AVFormatContext *ctx, AVStream *st);

// Display name of a codec (FFmpeg codec id, stream codec tag as FFmpeg stores it).
const char *get_ff_codec_display_name(int codec_id, uint32_t codec_tag);
// PixFmt of an FFmpeg pixel format; PixFmt_Undefined (printed) for the others.
PixFmt ff_pix_fmt_to_pix_fmt(int ff_pix_fmt);
bool ff_pix_fmt_has_alpha(int ff_pix_fmt);
// Rate at which a video stream's pictures are placed (rates as num/den, FFmpeg's base rate
// r_frame_rate and average rate avg_frame_rate): the base rate, or the average when that
// is higher, as the base rate is guessed from the first pictures, which may run slower
// than the rest. {0, 0} when neither is valid.
ZRational ff_probe_placement_rate(int r_num, int r_den, int avg_num, int avg_den);
// The rate of an AVI stream's pictures where its time base ticks faster than they come: every
// chunk with bytes (each stamped with its count of chunks) lies `ticks` ticks from the one
// before, the chunks between them empty (the ffmpeg tool's stream copy of B-frames writes two
// ticks a picture, an empty chunk for the second), over the whole stream, and FFmpeg's base
// rate, which its tool writes, is that of the pictures. {0, 0} otherwise; *ticks is then 1.
ZRational ff_probe_avi_picture_rate(const AVFormatContext *ctx, AVStream *st, int64_t *ticks);
// The rate a stream's pictures are placed at: ff_probe_avi_picture_rate where it is one
// (FFmpeg's average rate of such an AVI counts its empty chunks), else ff_probe_placement_rate
// of the stream's base and average rates.
ZRational ff_probe_stream_rate(const AVFormatContext *ctx, AVStream *st);
// A frame rate as the probe keeps it: n/d becomes (n/d)/1 when d divides n.
ZRational ff_probe_reduce_rate(uint32_t num, uint32_t den);
// Frames in `seconds` at num/den frames per second, rounded to nearest: stored durations
// are themselves rounded (3.336 s for 100 frames at 30000/1001), so truncation would lose
// the last frame. A half rounds down, as the FFmpeg source places a picture ending half-way
// between two frames' times (a recording joined half a frame off the one before).
// 0 when the result is not above 0.
uint64_t ff_probe_frames_in_duration(double seconds, int num, int den);
// The timestamp `seconds` after `start` in a time base of num/den seconds, truncated, in
// *time; false when it leaves int64_t (a file's start and length can make it), for a base
// that is not positive, or for seconds below 0 or not a number.
bool ff_probe_time_after(int64_t start, double seconds, int num, int den, int64_t *time);

#pragma once
// Build of the main pass on a filled context: frame range, output frame rate and codec,
// the video source, the MOV writers, one pipeline per slot and the audio outputs.
// Failures throw ProcessError with a fixed message, or std::bad_alloc.
#include <cstdint>

#include "engine/hap_standalone_process.h"

struct HapProcessFrameRange {
    int64_t first;
    int64_t last;
};

// Everything the run needs; the outputs are opened here.
void build_hap_standalone_process(HapStandaloneProcess *ctx);

// The frames in flight hold at most this many bytes, and one frame at least, however many
// processors there are: a source of huge pictures costs a few of them, not one a processor.
constexpr uint64_t kFramesInFlightBytes = uint64_t(1) << 30;
// Per pixel of each output: its picture before the texture encoder, the texture and the frame.
constexpr uint64_t kOutputBytesPerPixel = 6;
// What one frame in flight holds at most: the source's picture twice (the one handed on and
// the next being decoded), then for each output its picture, texture and frame.
uint64_t process_frame_bytes(const HapStandaloneProcess *ctx);
// The frame slots of the run: one a worker while their frames fit kFramesInFlightBytes.
uint32_t process_frames_in_flight(const HapStandaloneProcess *ctx);
// Pictures past this many pixels are read on a thread of their own, which a stop can leave
// in FFmpeg's hands. Smaller ones decode in a fraction of a second and are read on the run's
// thread: handing every frame's read to another thread and back slowed decode-bound renders
// (1080p HEVC) by several percent.
constexpr uint64_t kReadApartPixels = uint64_t(4096) * 4096;
// Whether the source's reads are made on a thread of their own (see kReadApartPixels).
bool process_reads_apart(const HapStandaloneProcess *ctx);

// First and last source frame of the start and end frames and the task's in and out
// points (-1 none); "Invalid start/end range" when empty.
HapProcessFrameRange compute_process_frame_range(int64_t start, int64_t end, int32_t in_point, int32_t out_point);
// Frame rate of the outputs (custom rate, else the interpretation's choice).
ZRational get_process_output_fps(const HapStandaloneProcess *ctx);
// Frame rate of the interpretation's choice alone (the source's own for "as source").
ZRational get_interpretation_fps(const MediaInfo *info, const HapStandMediaSrcInterpret *interpret);

// Alpha kind (0 premultiplied, 1 straight, 2 none) of the source as interpreted, and of
// the outputs.
uint32_t get_process_src_alpha_kind(const HapStandaloneProcess *ctx);
uint32_t get_process_target_alpha_kind(const HapStandaloneProcess *ctx);

// Layout to ask of any decoder of the source.
PixFmt get_out_pix_fmt_for_ffmpeg_decoding(const MediaInfo *info, bool use_src_alpha);

struct HapProcessCropParams {
    PixFmt pix_fmt;
    uint32_t width;
    uint32_t height;
    uint32_t crop_l, crop_t, crop_r, crop_b;
};
// Whether the crop keeps whole chroma samples in this layout.
bool is_crop_compatible_pix_fmt(const HapProcessCropParams &params);
// Size after the crop; "Invalid horizontal crop" or "Invalid vertical crop" when fewer
// than 4 pixels would remain.
void check_crop_out_dims(const HapProcessCropParams &params, uint32_t *out_width, uint32_t *out_height);

// The video source's warning, or null when it left none.
const char *get_video_demuxer_warning(const HapStandaloneProcess *ctx);

#pragma once
// FFmpeg's stream analysis over the streams a reader uses. avformat_find_stream_info opens
// a decoder for every stream it finds and reads until each has its parameters: a file of
// many tracks costs a decoder each, where a render uses one video and its sound.
#include <vector>

struct AVFormatContext;

// The video stream the probe describes and the FFmpeg video source decodes: the first one
// of a codec FFmpeg decodes; -1 when none.
int ff_probe_video_stream(const AVFormatContext *ctx);

// avformat_find_stream_info(ctx, nullptr) analysing only the streams `wanted` marks (by
// index; missing entries count as wanted): the others are neither read nor decoded while
// it runs, and keep their parameters as the demuxer gave them. Streams found during the
// analysis (MPEG-TS announces them as they come) are analysed.
int ff_find_stream_info_of(AVFormatContext *ctx, const std::vector<bool> &wanted);

// The streams the probe uses: with `video`, the video streams up to the first FFmpeg
// decodes (those of a codec not known before the analysis included); with `audio`, every
// sound stream; streams of a type not known yet.
std::vector<bool> ff_probe_streams(const AVFormatContext *ctx, bool video, bool audio);

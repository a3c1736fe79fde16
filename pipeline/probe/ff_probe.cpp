#include "pipeline/probe/ff_probe.h"
#include "pipeline/probe/ff_timestamp_jumps.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <numeric>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
}

#include "container/mov/mov_reader.h"  // MOV_FLAG_VFR_LIMIT_FPS
#include "pipeline/audio/wav_reader.h"  // kWavMaxSampleRate
#include "pipeline/probe/ff_alloc_ceiling.h"
#include "platform/core/errors.h"
#include "platform/core/cpu.h"
#include "platform/core/log.h"
#include "pipeline/probe/ff_error_text.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_stream_alone.h"
#include "pipeline/probe/ff_stream_info.h"

namespace {

// Steps over other streams' samples the end-of-stream read may cost the demuxer (about
// 0.3 s); a camera's file takes a few thousand.
constexpr uint64_t kMaxOtherSteps = uint64_t(1) << 24;

constexpr uint32_t tag_le(const char s[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

struct FormatContext {
    AVFormatContext *ctx = nullptr;
    ~FormatContext() { ff_close_input(&ctx); }
};

void set_codec_name(MediaInfo *info, const char *name) {
    free(info->codec_name);
    info->codec_name = clone_str(name);
    if (!info->codec_name) throw_alloc_error();
}

// Parses a timecode text at a rate; false when FFmpeg refuses it.
bool parse_timecode(MediaInfo *info, const char *text, AVRational rate, AVFormatContext *ctx) {
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, rate, text, ctx) < 0) return false;
    info->have_tc = true;
    info->tc_start_frame = uint32_t(tc.start);
    info->tc_drop_frame = (tc.flags & AV_TIMECODE_FLAG_DROPFRAME) != 0;
    return true;
}

AudioSampleFormat audio_format_of(int fmt) {
    switch (fmt) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P: return AudioSampleFormat_U8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return AudioSampleFormat_S16LE;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: return AudioSampleFormat_S32LE;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return AudioSampleFormat_F32LE;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: return AudioSampleFormat_F64LE;
    case AV_SAMPLE_FMT_NONE: throw_process_error("Undefined audio fmt");
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P: throw_process_error("Unsupported S64");
    default: throw_process_error("unknown audio fmt");
    }
}

void describe_audio(MediaInfo *info, AudioInfo *t, AVStream *st, uint32_t index, const AVFormatContext *ctx) {
    info->audio_src_type = MediaInfoAudioSrc_Ffmpeg;
    t->index_stream = index;
    const AVCodecParameters *par = st->codecpar;

    const int channels = par->ch_layout.nb_channels;
    if (channels <= 0) {
        zdebug("Invalid channel count 0\n");
        t->is_valid = false;
        return;
    }
    init_audio_info_channels(t, uint32_t(channels));  // more than 64 leaves the probe

    if (par->sample_rate <= 0 || uint32_t(par->sample_rate) > kWavMaxSampleRate) {
        zdebug("Invalid audio frequency %d\n", par->sample_rate);
        t->is_valid = false;
        return;
    }
    t->frequency = uint32_t(par->sample_rate);

    try {
        t->format = audio_format_of(par->format);
    } catch (const ProcessError &) {
        zdebug("Unknown audio fmt : %d\n", par->format);
        t->is_valid = false;
        return;
    }
    const AVSampleFormat fmt = AVSampleFormat(par->format);
    t->bytes_per_sample = uint32_t(av_get_bytes_per_sample(fmt));
    t->ff_sample_fmt = par->format;
    t->is_planar = av_sample_fmt_is_planar(fmt) != 0;

    const double tb = st->time_base.den ? double(st->time_base.num) / st->time_base.den : 0;
    if (!(tb > 0)) {
        zdebug("Invalid audio stream timebase : %d/%d\n", st->time_base.num, st->time_base.den);
        t->is_valid = false;
        return;
    }
    t->ff_codec_id = par->codec_id;
    t->description = clone_str(get_ff_codec_display_name(par->codec_id, par->codec_tag));
    if (!t->description) throw_alloc_error();

    if (st->duration >= 1) {
        t->duration = double(st->duration) * tb;
        t->nb_samples = uint64_t(t->duration * t->frequency);
    } else if (st->duration == AV_NOPTS_VALUE && ctx->duration > 0) {
        // Containers such as Matroska store no stream duration: the file's stands for it.
        t->duration = double(ctx->duration) / AV_TIME_BASE;
        t->nb_samples = uint64_t(t->duration * t->frequency);
    } else if (st->duration == AV_NOPTS_VALUE) {
        zdebug("Invalid audio stream duration : No Pts\n");
        t->is_valid = false;
    } else {
        zdebug("Invalid audio stream duration : %lld\n", (long long)st->duration);
        t->is_valid = false;
    }
}

// Seconds of a "H:MM:SS.fraction" text (Matroska's per-track DURATION tag); -1 when
// it does not read as one.
double duration_tag_seconds(const char *text) {
    unsigned h = 0, m = 0;
    double sec = -1;
    char end = 0;
    if (sscanf(text, "%u:%u:%lf%c", &h, &m, &sec, &end) != 3 || m > 59 || !(sec >= 0 && sec < 60)) return -1;
    return h * 3600.0 + m * 60.0 + sec;
}

// Seconds from the stream's first timestamp to the end of its last picture: the stream's
// duration, else its DURATION tag, else the file's end; 0 when none is known.
// `start`: the stream's first time (its start time, or its first decoding time where its
// packets carry no other).
double stream_length(const AVStream *st, const AVFormatContext *ctx, int64_t start) {
    const bool tb_ok = st->time_base.num > 0 && st->time_base.den > 0;
    if (tb_ok && st->duration > 0) {
        // FFmpeg gives every stream of an ASF the file's play time, from zero: a stream that
        // starts later (pictures after the start padding of the file's sound) lasts that much less.
        const bool from_zero = ctx->iformat && ctx->iformat->name && strcmp(ctx->iformat->name, "asf") == 0 &&
                               start != AV_NOPTS_VALUE && start > 0 && start < st->duration;
        const int64_t duration = from_zero ? st->duration - start : st->duration;
        return double(duration) * st->time_base.num / st->time_base.den;
    }
    double from = 0;
    if (tb_ok && start != AV_NOPTS_VALUE)
        from = double(start) * st->time_base.num / st->time_base.den;
    else if (ctx->start_time != AV_NOPTS_VALUE)
        from = double(ctx->start_time) / AV_TIME_BASE;
    if (const AVDictionaryEntry *e = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
        const double end = duration_tag_seconds(e->value);
        if (end - from > 0) return end - from;
    }
    if (ctx->duration > 0) {
        // FLV stores the time its last picture ends at, from zero, as its duration.
        const bool from_zero = ctx->iformat && ctx->iformat->name && strcmp(ctx->iformat->name, "flv") == 0;
        const double end =
            (ctx->start_time != AV_NOPTS_VALUE && !from_zero ? double(ctx->start_time) / AV_TIME_BASE : 0.0) +
            double(ctx->duration) / AV_TIME_BASE;
        if (end - from > 0) return end - from;
    }
    return 0;
}

// Samples of the other streams from `target` on, as the demuxer's index holds them. The MOV
// demuxer steps through them all to reach each packet of the stream read, discarded or not,
// looking at every stream at each step.
uint64_t samples_of_others_after(const AVFormatContext *ctx, const AVStream *st, int64_t target) {
    uint64_t samples = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream *other = ctx->streams[i];
        const int count = avformat_index_get_entries_count(other);
        if (other == st || count <= 0) continue;
        const int64_t at = av_rescale_q(target, st->time_base, other->time_base);
        // The last entry at or before `at`, by halves (FFmpeg's own search steps one entry
        // at a time over those an edit list drops: minutes on a hostile index).
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const AVIndexEntry *e = avformat_index_get_entry(other, mid);
            if (e && e->timestamp <= at)
                lo = mid + 1;
            else
                hi = mid;
        }
        samples += uint64_t(count - std::max(lo - 1, 0));
    }
    return samples;
}

// Seconds from the stream's first timestamp to the end of its last picture, read from the
// packets of its last seconds: the latest presentation time plus that packet's duration
// (else the gap from the picture before it, else one frame), as the FFmpeg source lets
// its last picture last. Stored durations count decoding times, which end earlier than
// the pictures in a variable-rate stream with reordered frames. 0 when it cannot be read.
// A stream of decoding times only (`decode_times`) ends at its last decoding time and that
// packet's duration: without reordering, or in a constant-rate stream, its pictures' span.
double stream_end_from_packets(const AVStream *st, AVFormatContext *ctx, double length, const ZRational &rate,
                               int64_t start, bool decode_times) {
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0 || start == AV_NOPTS_VALUE || rate.num == 0 || rate.den == 0) return 0;
    // From a key frame some seconds before the end the stored length gives.
    int64_t target = 0;
    if (!ff_probe_time_after(start, std::max(0.0, length - 3.0), tb.num, tb.den, &target)) return 0;
    // Only this stream's end is read: when reaching it would step through far more samples
    // of the others (tracks of a hostile file, each within its size), the stored length stands.
    if (samples_of_others_after(ctx, st, target) * ctx->nb_streams > kMaxOtherSteps) return 0;
    if (av_seek_frame(ctx, st->index, target, AVSEEK_FLAG_BACKWARD) < 0) return 0;
    AVPacket *pkt = av_packet_alloc();
    int64_t last = AV_NOPTS_VALUE, before = AV_NOPTS_VALUE, last_duration = 0;
    // Pictures without a presentation time decoded at or after the latest one's (an MPEG-PS
    // stores a time only for the pictures that start a packet of its own): shown after it.
    int64_t later = 0;
    {
        FfStreamAlone alone(ctx, st->index);
        for (int i = 0; pkt && i < 100000 && av_read_frame(ctx, pkt) >= 0; ++i) {
            alone.discard_new();
            const int64_t t = decode_times ? pkt->dts : pkt->pts;
            if (pkt->stream_index == st->index && t != AV_NOPTS_VALUE) {
                if (last == AV_NOPTS_VALUE || t > last) {
                    before = last;
                    last = t;
                    last_duration = pkt->duration;
                    later = 0;
                } else if (t != last && (before == AV_NOPTS_VALUE || t > before)) {
                    before = t;
                }
            } else if (pkt->stream_index == st->index && last != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE &&
                       pkt->dts >= last) {
                ++later;
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    if (last == AV_NOPTS_VALUE || last < start) return 0;
    // Timestamps are the file's: their differences are taken in double, where none overflows.
    double end = (double(last) - double(start)) * tb.num / tb.den;
    if (last_duration > 0)
        end += double(last_duration) * tb.num / tb.den;
    else if (before != AV_NOPTS_VALUE)
        end += (double(last) - double(before)) * tb.num / tb.den;
    else
        end += double(rate.den) / rate.num;
    return end + double(later) * rate.den / rate.num;
}

// What the demuxer indexed at the open (the MOV demuxer indexes every sample its tables,
// compressed movie, edit lists or fragments claim), against the file: no more entries than
// the file has bytes, and no stream whose claimed samples needed an index above the
// ceiling on FFmpeg's blocks, which then refused it. What FFmpeg built stays within that
// ceiling; a file claiming more is refused here.
void check_index_claims(AVFormatContext *ctx) {
    const int64_t size = ctx->pb ? avio_size(ctx->pb) : -1;
    if (size < 0) return;
    uint64_t entries = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const int count = avformat_index_get_entries_count(st);
        entries += uint64_t(std::max(count, 0));
        if (count <= 0 && st->nb_frames > 0 && uint64_t(st->nb_frames) >= kFfMaxAlloc / sizeof(AVIndexEntry)) {
            char text[200];
            snprintf(text, sizeof text, "Fail to get information : The file's stream %u claims %" PRId64
                     " samples, more than can be indexed", i, st->nb_frames);
            throw_process_error(text);
        }
    }
    if (entries > uint64_t(size)) {
        char text[200];
        snprintf(text, sizeof text, "Fail to get information : The file's streams claim %" PRIu64
                 " samples in all, more than its %" PRId64 " bytes can hold", entries, size);
        throw_process_error(text);
    }
}

// The pictures of a stream of a file that stores neither its length nor a count (a raw
// H.264 or HEVC stream), read to the file's end. Whether the
// stream gives its own rate comes with it: FFmpeg's parser of the stream sets one from
// its parameter sets' timing, else the demuxer's 25 fps stands. 0 pictures when none is
// read.
uint64_t count_raw_pictures(AVFormatContext *ctx, AVStream *st, bool *gives_rate) {
    *gives_rate = false;
    AVCodecParserContext *parser = av_parser_init(st->codecpar->codec_id);
    // The demuxer's packets are whole pictures: each is parsed as it comes.
    if (parser) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    AVCodecContext *avctx = avcodec_alloc_context3(nullptr);
    AVPacket *pkt = av_packet_alloc();
    uint64_t pictures = 0;
    if (avctx && pkt) {
        FfStreamAlone alone(ctx, st->index);
        while (av_read_frame(ctx, pkt) >= 0) {
            alone.discard_new();
            if (pkt->stream_index == st->index) {
                ++pictures;
                if (parser && !*gives_rate) {
                    // The parser reads the parameter sets; its output is not used.
                    uint8_t *out = nullptr;
                    int out_size = 0;
                    av_parser_parse2(parser, avctx, &out, &out_size, pkt->data, pkt->size, AV_NOPTS_VALUE,
                                     AV_NOPTS_VALUE, 0);
                    *gives_rate = avctx->framerate.num > 0 && avctx->framerate.den > 0;
                }
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    avcodec_free_context(&avctx);
    if (parser) av_parser_close(parser);
    return pictures;
}

// Whether FFmpeg's base rate is the rate of the time base itself (1000 fps for a Matroska
// stream): it found no rate that the timestamps follow. Not so in AVI, whose time base is
// the frame period: its packets carry decoding times only, one tick a frame, so a
// constant rate always equals it.
bool rate_is_time_base(const AVStream *st, const AVFormatContext *ctx) {
    if (ctx->iformat && ctx->iformat->name && strcmp(ctx->iformat->name, "avi") == 0) return false;
    const AVRational r = st->r_frame_rate, tb = st->time_base;
    return r.num > 0 && r.den > 0 && tb.num > 0 && tb.den > 0 && int64_t(r.num) * tb.num == int64_t(r.den) * tb.den;
}

// Frame count at the source's rate over the stream's length, as the FFmpeg source places
// frames by time: a variable-rate stream counts the frames it lasts, not the pictures it
// stores. Without a length, the stored count. A stored count that differs, or a base rate
// that is the time base's, mark the stream variable-rate; the rate of a variable-rate
// stream is then limited as the MOV reader limits it (when asked), so that a clip gives the
// same frames whatever its container.
bool count_frames(MediaInfo *info, AVStream *st, AVFormatContext *ctx) {
    // Its first time: where its packets carry decoding times only, the first one's (the start
    // FFmpeg gives such a stream is another stream's).
    const int64_t first_dts = ff_probe_first_decode_time_only(ctx, st);
    const bool decode_times = first_dts != AV_NOPTS_VALUE;
    const int64_t start = decode_times ? first_dts : st->start_time;
    double length = stream_length(st, ctx, start);
    // Only ever longer: packets that stop early are a file cut short, whose stored length
    // stays announced. Less than a frame short loses no picture: the stored length counts
    // time before the first picture (an ASF's from zero, a stream-copied cut's from within
    // a picture), and the packets' end stands.
    const double end = stream_end_from_packets(st, ctx, length, info->fps, start, decode_times);
    const double frame = double(info->fps.den) / info->fps.num;
    // Decoding times end earlier than the pictures by the frames the decoder holds back,
    // which the stored length counts.
    const double short_by = frame * (1 + (decode_times ? std::clamp(st->codecpar->video_delay, 0, 16) : 0));
    length = end > 0 && end < length && length - end < short_by ? end : std::max(length, end);
    // As the source's time line closes the stream up (its jumps and steps back, the gaps
    // past what the file holds).
    const FfTimestampJumps jumps =
        ff_timestamp_jumps_closed(ctx, st, AVRational{int(info->fps.num), int(info->fps.den)});
    info->timestamp_jumps = jumps.largest;
    info->timestamp_jump_count = jumps.count;
    info->timestamp_step_back_count = jumps.steps_back;
    info->timestamp_steps_back = jumps.largest_step_back;
    info->timestamp_gaps_closed = jumps.gaps_closed;
    info->timestamp_gaps_closed_seconds = jumps.gaps_closed_seconds;
    if (jumps.any()) length = jumps.length;
    uint64_t by_time = length > 0 ? ff_probe_frames_in_duration(length, int(info->fps.num), int(info->fps.den)) : 0;
    // An AVI whose pictures are some ticks apart counts as many chunks a picture.
    int64_t ticks = 1;
    ff_probe_avi_picture_rate(ctx, st, &ticks);
    const int64_t stored = st->nb_frames > 0 ? st->nb_frames / ticks + (st->nb_frames % ticks != 0) : st->nb_frames;
    if ((by_time != 0 && stored > 0 && uint64_t(stored) != by_time) || rate_is_time_base(st, ctx)) info->is_vfr = true;
    const ZRational limit = info->max_vfr_to_cfr_fps;
    if (info->is_vfr && (info->mov_intra_demuxer_flags & MOV_FLAG_VFR_LIMIT_FPS) && limit.num != 0 && limit.den != 0 &&
        double(info->fps.num) * limit.den >= double(limit.num) * info->fps.den) {
        info->fps = ff_probe_reduce_rate(limit.num, limit.den);
        by_time = length > 0 ? ff_probe_frames_in_duration(length, int(info->fps.num), int(info->fps.den)) : 0;
    }
    uint64_t frames = by_time;
    if (by_time == 0 && st->nb_frames <= 0) {
        bool gives_rate = false;
        frames = count_raw_pictures(ctx, st, &gives_rate);
        // A raw stream's demuxer takes the rate it is given (25 fps unless told).
        const bool takes_rate = ctx->iformat && ctx->iformat->priv_class && ctx->priv_data &&
                                av_opt_find(ctx->priv_data, "framerate", nullptr, 0, 0);
        info->fps_assumed = takes_rate && !gives_rate;
    }
    if (frames == 0) {
        if (stored <= 0) {
            zdebug(length > 0 ? "can't get duration f from stream\n" : "can't get duration f from ctx\n");
            return false;
        }
        frames = uint64_t(stored);
    }
    if (frames >= 4294967295u) {
        zdebug("Out of range duration f\n");
        info->have_video = false;
        return true;
    }
    info->nb_frames = uint32_t(frames);
    return true;
}

// The four characters of the stream's tag when they are printable, else FFmpeg's name.
void note_unsupported_codec(MediaInfo *info, const AVCodecParameters *par) {
    char tag[5] = {};
    bool printable = par->codec_tag != 0;
    for (int i = 0; i < 4; ++i) {
        const char c = char((par->codec_tag >> (8 * i)) & 0xFF);
        printable = printable && c >= 0x20 && c < 0x7F;
        tag[i] = c;
    }
    const char *name = par->codec_id != AV_CODEC_ID_NONE ? avcodec_get_name(par->codec_id) : nullptr;
    if (printable)
        snprintf(info->unsupported_video_codec, sizeof info->unsupported_video_codec, "'%s'", tag);
    else
        snprintf(info->unsupported_video_codec, sizeof info->unsupported_video_codec, "%s", name ? name : "unknown");
}

// The colour fields of FFmpeg's parameters come from the file (a ProRes header sets them
// from its bytes) and may hold values outside their enumerations: read as plain integers.
template <typename Enum>
int enum_value(const Enum &field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

// Clockwise degrees, 0 to 359, by which the stream's display matrix turns its pictures.
uint32_t display_rotation(const AVStream *st) {
    const uint8_t *data = nullptr;
    size_t size = 0;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100)
    const AVCodecParameters *par = st->codecpar;
    if (const AVPacketSideData *sd =
            av_packet_side_data_get(par->coded_side_data, par->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX)) {
        data = sd->data;
        size = sd->size;
    }
#else
    data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    const double counterclockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterclockwise)) return 0;
    return uint32_t(int(std::round(-counterclockwise)) + 360) % 360;
}

// Refuses a stream whose frames need a block above the ceiling on FFmpeg's blocks: the
// packet of an uncompressed picture, or the largest plane of the decoded one. FFmpeg could
// read none of them.
void check_frame_blocks(const AVCodecParameters *par) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(par->format));
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return;
    const uint64_t w = uint64_t(par->width), h = uint64_t(par->height);
    const uint64_t bits = uint64_t(av_get_bits_per_pixel(desc));
    const uint64_t frame = (w * bits + 7) / 8 * h;
    uint64_t block = frame;
    if (par->codec_id != AV_CODEC_ID_RAWVIDEO) {
        block = 0;
        for (int c = 0; c < desc->nb_components; ++c) {
            const bool chroma = c == 1 || c == 2;
            const unsigned sw = chroma ? desc->log2_chroma_w : 0, sh = chroma ? desc->log2_chroma_h : 0;
            const uint64_t cw = (w + (uint64_t(1) << sw) - 1) >> sw, ch = (h + (uint64_t(1) << sh) - 1) >> sh;
            block = std::max(block, cw * ch * uint64_t(desc->comp[c].step));
        }
    }
    if (block + AV_INPUT_BUFFER_PADDING_SIZE <= kFfMaxAlloc) return;
    char text[200];
    snprintf(text, sizeof text,
             "Fail to get information : Frames too large : %" PRIu64 "x%" PRIu64 " at %" PRIu64
             " bits a pixel take %" PRIu64 " bytes, more than the program reads (%zu)",
             w, h, bits, frame, kFfMaxAlloc);
    throw_process_error(text);
}

void describe_video(MediaInfo *info, AVStream *st, AVFormatContext *ctx) {
    const AVCodecParameters *par = st->codecpar;
    info->have_video = true;
    info->ff_codec_id = par->codec_id;
    info->codec_fourcc = __builtin_bswap32(par->codec_tag);

    if (par->width <= 0 || par->height <= 0) {
        zdebug("ERROR : Invalid resolution : (%dx%d)\n", par->width, par->height);
        info->have_video = false;
        return;
    }
    info->width = uint32_t(par->width);
    info->height = uint32_t(par->height);
    check_frame_blocks(par);

    const AVRational r = st->r_frame_rate;
    const ZRational rate = ff_probe_stream_rate(ctx, st);
    if (rate.num == 0 || rate.den == 0) {
        zdebug("Invalid fps : (%d/%d)\n", r.num, r.den);
        info->have_video = false;
        return;
    }
    info->fps = ff_probe_reduce_rate(rate.num, rate.den);

    const AVRational sar = par->sample_aspect_ratio;
    if (sar.num == 0 || sar.num == sar.den) {
        // square pixels
    } else if (sar.den <= 0 || sar.num < 0) {
        zdebug("Invalid sample aspect ratio\n");
    } else {
        info->pixel_ratio = ZRational{uint32_t(sar.num), uint32_t(sar.den)};
    }

    set_codec_name(info, get_ff_codec_display_name(par->codec_id, par->codec_tag));

    if (!count_frames(info, st, ctx)) {
        zdebug("Can't get duration\n");
        info->have_video = false;
        return;
    }
    if (!info->have_video) return;

    int fmt = par->format;
    const bool jpeg_levels = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P ||
                             fmt == AV_PIX_FMT_YUVJ440P || fmt == AV_PIX_FMT_YUVJ411P;
    switch (fmt) {
    case AV_PIX_FMT_YUVJ420P: fmt = AV_PIX_FMT_YUV420P; break;
    case AV_PIX_FMT_YUVJ422P: fmt = AV_PIX_FMT_YUV422P; break;
    case AV_PIX_FMT_YUVJ444P: fmt = AV_PIX_FMT_YUV444P; break;
    case AV_PIX_FMT_YUVJ440P: fmt = AV_PIX_FMT_YUV440P; break;
    case AV_PIX_FMT_YUVJ411P: fmt = AV_PIX_FMT_YUV411P; break;
    default: break;
    }
    info->ff_pix_fmt = fmt;
    info->pix_fmt = ff_pix_fmt_to_pix_fmt(fmt);
    // The JPEG layouts are full range by definition, flag or not.
    // Unknown values count as unspecified.
    const int range = enum_value(par->color_range);
    info->color_range = range == AVCOL_RANGE_JPEG || jpeg_levels ? 1 : range == AVCOL_RANGE_MPEG ? 0 : 2;
    const int loc = enum_value(par->chroma_location) - 1;
    info->chroma_location = loc >= 0 && loc <= 5 ? uint32_t(loc) : 6;
    info->color_matrix = media_yuv_matrix(enum_value(par->color_space), info->width, info->height);
    info->color_primaries = uint32_t(enum_value(par->color_primaries));
    info->color_transfer = uint32_t(enum_value(par->color_trc));
    info->display_rotation = display_rotation(st);
    info->have_alpha = ff_pix_fmt_has_alpha(fmt);
}

}  // namespace

bool ff_probe_decode_times_only(const AVFormatContext *ctx, const AVPacket *first) {
    return ctx->iformat && ctx->iformat->name && strcmp(ctx->iformat->name, "asf") == 0 &&
           first->pts == AV_NOPTS_VALUE && first->dts != AV_NOPTS_VALUE;
}

int64_t ff_probe_first_decode_time_only(AVFormatContext *ctx, AVStream *st) {
    if (!ctx->iformat || !ctx->iformat->name || strcmp(ctx->iformat->name, "asf") != 0) return AV_NOPTS_VALUE;
    // An ASF demuxer is sought by time only (a byte seek leaves it inside the packet it read).
    if (av_seek_frame(ctx, st->index, 0, AVSEEK_FLAG_BACKWARD) < 0 && av_seek_frame(ctx, st->index, 0, 0) < 0)
        return AV_NOPTS_VALUE;
    AVPacket *pkt = av_packet_alloc();
    int64_t first = AV_NOPTS_VALUE;
    {
        FfStreamAlone alone(ctx, st->index);
        for (int i = 0; pkt && i < 4096 && av_read_frame(ctx, pkt) >= 0; ++i) {
            alone.discard_new();
            const bool ours = pkt->stream_index == st->index;
            if (ours && ff_probe_decode_times_only(ctx, pkt)) first = pkt->dts;
            av_packet_unref(pkt);
            if (ours) break;
        }
    }
    av_packet_free(&pkt);
    return first;
}

ZRational ff_probe_placement_rate(int r_num, int r_den, int avg_num, int avg_den) {
    const bool r_ok = r_num > 0 && r_den > 0;
    const bool avg_ok = avg_num > 0 && avg_den > 0;
    if (avg_ok && (!r_ok || int64_t(avg_num) * r_den > int64_t(r_num) * avg_den))
        return ZRational{uint32_t(avg_num), uint32_t(avg_den)};
    if (r_ok) return ZRational{uint32_t(r_num), uint32_t(r_den)};
    return ZRational{0, 0};
}

ZRational ff_probe_avi_picture_rate(const AVFormatContext *ctx, AVStream *st, int64_t *ticks) {
    *ticks = 1;
    if (!ctx || !st || !ctx->iformat || !ctx->iformat->name || strcmp(ctx->iformat->name, "avi") != 0) return {};
    const AVRational tb = st->time_base, r = st->r_frame_rate;
    if (tb.num <= 0 || tb.den <= 0 || r.num <= 0 || r.den <= 0 || st->duration <= 0) return {};
    // FFmpeg's index of an AVI holds its chunks with bytes alone, in order.
    const int n = avformat_index_get_entries_count(st);
    if (n < 2) return {};
    const int64_t first = avformat_index_get_entry(st, 0)->timestamp;
    if (first < 0) return {};
    int64_t grid = 0, prev = first;
    for (int i = 1; i < n && grid != 1; ++i) {
        const int64_t t = avformat_index_get_entry(st, i)->timestamp;
        if (t <= prev) return {};
        grid = std::gcd(grid, t - first);
        prev = t;
    }
    // The index covers the stream, the last picture lasting its ticks.
    if (grid <= 1 || prev - first > st->duration - grid) return {};
    const __int128 base = __int128(r.num) * tb.num * grid, ticks_rate = __int128(r.den) * tb.den;
    if (base != ticks_rate) return {};
    *ticks = grid;
    return ZRational{uint32_t(r.num), uint32_t(r.den)};
}

ZRational ff_probe_stream_rate(const AVFormatContext *ctx, AVStream *st) {
    int64_t ticks = 1;
    const ZRational grid = ff_probe_avi_picture_rate(ctx, st, &ticks);
    if (grid.num != 0 && grid.den != 0) return grid;
    return ff_probe_placement_rate(st->r_frame_rate.num, st->r_frame_rate.den, st->avg_frame_rate.num,
                                   st->avg_frame_rate.den);
}

ZRational ff_probe_reduce_rate(uint32_t num, uint32_t den) {
    if (den != 1 && den != 0 && num % den == 0) return ZRational{num / den, 1};
    return ZRational{num, den};
}

bool ff_probe_time_after(int64_t start, double seconds, int num, int den, int64_t *time) {
    if (num <= 0 || den <= 0 || !(seconds >= 0)) return false;
    const double ticks = seconds * den / num;
    if (!(ticks < 9223372036854775808.0)) return false;  // 2^63: past int64_t
    return !__builtin_add_overflow(start, int64_t(ticks), time);
}

uint64_t ff_probe_frames_in_duration(double seconds, int num, int den) {
    if (num <= 0 || den <= 0) return 0;
    // A half (within what double arithmetic on the file's times loses) rounds down.
    const double frames = std::ceil(seconds * num / den - 0.5 - 1e-6);
    if (!(frames > 0)) return 0;
    if (frames >= 18446744073709551615.0) return UINT64_MAX;
    return uint64_t(frames);
}

const char *get_ff_codec_display_name(int codec_id, uint32_t tag) {
    switch (codec_id) {
    case AV_CODEC_ID_MPEG2VIDEO: return "Mpeg2";
    case AV_CODEC_ID_MJPEG: return "MJPEG";
    case AV_CODEC_ID_RAWVIDEO: return "Uncompressed";
    case AV_CODEC_ID_H264: return "H.264";
    case AV_CODEC_ID_THEORA: return "Theora";
    case AV_CODEC_ID_MSRLE: return "Microsoft RLE";
    case AV_CODEC_ID_QTRLE: return "Animation";
    case AV_CODEC_ID_PNG: return "PNG";
    case AV_CODEC_ID_JPEG2000: return "Jpeg2000";
    case AV_CODEC_ID_TARGA: return "Targa";
    case AV_CODEC_ID_TIFF: return "Tiff";
    case AV_CODEC_ID_DNXHD: return "DnxHD";
    case AV_CODEC_ID_V210: return "Uncompressed 4:2:2 10-bit";
    case AV_CODEC_ID_PRORES:
        if (tag == tag_le("ap4h")) return "Prores 4444";
        if (tag == tag_le("apch")) return "Prores 422HQ";
        if (tag == tag_le("apcn")) return "Prores 422";
        if (tag == tag_le("apco")) return "Prores Proxy";
        if (tag == tag_le("apcs")) return "Prores LT";
        return "Prores (Unknown)";
    case AV_CODEC_ID_VP9: return "VP9";
    case AV_CODEC_ID_HEVC: return "HEVC";
    case AV_CODEC_ID_HAP:
        if (tag == tag_le("Hap1")) return "HAP";
        if (tag == tag_le("Hap5")) return "HAPA";
        if (tag == tag_le("HapA")) return "HAP Alpha Only";
        if (tag == tag_le("HapM")) return "HAPQA";
        if (tag == tag_le("HapY")) return "HAPQ";
        return "HAP (Unknown)";
    case AV_CODEC_ID_PCM_S16LE: return "PCM S16bits LE";
    case AV_CODEC_ID_PCM_S24LE: return "PCM S24bits LE";
    case AV_CODEC_ID_AAC: return "AAC";
    case AV_CODEC_ID_VORBIS: return "Vorbis";
    case AV_CODEC_ID_OPUS: return "Opus";
    default: return avcodec_get_name(AVCodecID(codec_id));
    }
}

PixFmt ff_pix_fmt_to_pix_fmt(int fmt) {
    switch (fmt) {
    case AV_PIX_FMT_YUV420P: return PixFmt_YUV420;
    case AV_PIX_FMT_RGB24: return PixFmt_RGB8;
    case AV_PIX_FMT_BGR24: return PixFmt_BGR8;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: return PixFmt_YUV422;
    case AV_PIX_FMT_YUV444P: return PixFmt_YUV444;
    case AV_PIX_FMT_UYVY422: return PixFmt_UYVY;
    case AV_PIX_FMT_ARGB: return PixFmt_ARGB8;
    case AV_PIX_FMT_RGBA: return PixFmt_RGBA8;
    case AV_PIX_FMT_RGB0: return PixFmt_RGBX8;
    case AV_PIX_FMT_YUVA420P: return PixFmt_YUVA420;
    case AV_PIX_FMT_GBRAP: return PixFmt_PlanarRGBA8;
    case AV_PIX_FMT_GBRP12LE: return PixFmt_PlanarRGB12;
    case AV_PIX_FMT_GBRAP16LE: return PixFmt_PlanarRGBA16;
    case AV_PIX_FMT_YUVA444P: return PixFmt_YUVA444;
    case AV_PIX_FMT_YUV420P10LE: return PixFmt_YUV420_10;
    case AV_PIX_FMT_YUV422P10LE: return PixFmt_YUV422_10;
    case AV_PIX_FMT_YUV444P10LE: return PixFmt_YUV444_10;
    case AV_PIX_FMT_YUVA444P10LE: return PixFmt_YUVA444_10;
    case AV_PIX_FMT_YUV422P12LE: return PixFmt_YUV422_12;
    case AV_PIX_FMT_YUV444P12LE: return PixFmt_YUV444_12;
    case AV_PIX_FMT_YUVA444P12LE: return PixFmt_YUVA444_12;
    case AV_PIX_FMT_RGBA64LE: return PixFmt_RGBA16;
    case AV_PIX_FMT_GBRP: return PixFmt_PlanarRGB8;
    case AV_PIX_FMT_GBRP10LE: return PixFmt_PlanarRGB10;
    case AV_PIX_FMT_GBRP16LE: return PixFmt_PlanarRGB16;
    default: {
        const char *name = av_get_pix_fmt_name(AVPixelFormat(fmt));
        zdebug("Unknown FF fmt : %s (%d)\n", name ? name : "(null)", fmt);
        return PixFmt_Undefined;
    }
    }
}

bool ff_pix_fmt_has_alpha(int fmt) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(fmt));
    if (!d) {
        zdebug("Can't find pix fmt description\n");
        return false;
    }
    return (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

namespace {

// Processor seconds of a seek to the start of the probe's video stream (FFmpeg's MOV seek
// steps over every index entry an edit list drops, in each track).
double start_seek_seconds_of(AVFormatContext *ctx) {
    const int video = ff_probe_video_stream(ctx);
    if (video < 0) return 0;
    const AVStream *st = ctx->streams[video];
    const double before = thread_cpu_seconds();
    av_seek_frame(ctx, video, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0, AVSEEK_FLAG_BACKWARD);
    return thread_cpu_seconds() - before;
}

}  // namespace

void probe_media_info_ff(MediaInfo *info, bool whole_file, bool take_video, bool take_audio,
                         double *start_seek_seconds, void (*on_open)(), void (*on_analysed)()) {
    if (start_seek_seconds) *start_seek_seconds = 0;
    FormatContext fc;
    const int opened = info->filepath ? ff_open_input(&fc.ctx, info->filepath, &info->file) : -1;
    if (opened == kFfFileChanged) throw FileChangedError(std::string("Fail to get information : ") + kFileChangedText);
    if (opened < 0) {
        zdebug("ERROR : Can't open file with FF\n");
        // The ceiling on FFmpeg's blocks refused one that the file's claims sized.
        if (opened == AVERROR(ENOMEM))
            throw_process_error("Fail to get information : The file claims more memory than a file may use");
        // Opened and read, but none of FFmpeg's readers takes its bytes (a text file).
        if (opened == AVERROR_INVALIDDATA) throw_process_error("Fail to get information : Not a video file");
        throw_process_error("Fail to get information : Can't open file");
    }
    AVFormatContext *ctx = fc.ctx;
    check_index_claims(ctx);
    if (on_open) on_open();
    // Only the streams described: a decoder for each of a file's other tracks costs for nothing.
    int ret = ff_find_stream_info_of(ctx, ff_probe_streams(ctx, take_video, take_audio));
    if (ret < 0) {
        zdebug("ERROR : Can't find stream information : %s\n", ff_error_text(ret).c_str());
        throw_process_error("Fail to get information : Can't find stream info");
    }
    if (on_analysed) on_analysed();
    if (whole_file) info->video_src_type = MediaInfoVideoSrc_Ffmpeg;

    bool video_examined = false;
    for (unsigned i = 0; i < ctx->nb_streams; i++) {
        AVStream *st = ctx->streams[i];
        const AVCodecParameters *par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_DATA && par->codec_tag == tag_le("tmcd") && !info->have_tc) {
            const AVDictionaryEntry *e = av_dict_get(st->metadata, "timecode", nullptr, 0);
            if (!e)
                zdebug("Tc non trouve\n");
            else if (!parse_timecode(info, e->value, st->avg_frame_rate, ctx))
                zdebug("Error : Can't create timecode\n");  // this stream only; the scan goes on
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && take_audio) {
            AudioInfo *t;
            try {
                t = add_audio_info(info);
            } catch (const std::bad_alloc &) {
                zdebug("ERROR : Fail to add audio info track (OOM)\n");
                zdebug("Fail to add audio\n");
                break;
            }
            describe_audio(info, t, st, i, ctx);
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (video_examined) {
                zdebug("Multiple video stream. Skip\n");
            } else if (par->codec_id == AV_CODEC_ID_NONE || !avcodec_find_decoder(par->codec_id)) {
                zdebug("WARNING : Invalid video codec\n");
                if (!info->have_video) note_unsupported_codec(info, par);
            } else if (!take_video) {
                zdebug("Partial info and no video, skip video track\n");
            } else if (whole_file && info->have_video) {
                zdebug("WARNING : Multiple video stream found (ignore)\n");
            } else {
                video_examined = true;
                describe_video(info, st, ctx);
            }
        }
    }

    if (info->have_video && !info->have_tc) {
        const AVDictionaryEntry *e = av_dict_get(ctx->metadata, "timecode", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (e && !parse_timecode(info, e->value, AVRational{int(info->fps.num), int(info->fps.den)}, ctx))
            zdebug("Error : Can't create timecode\n");
    }
    if (start_seek_seconds && video_examined) *start_seek_seconds = start_seek_seconds_of(ctx);
}

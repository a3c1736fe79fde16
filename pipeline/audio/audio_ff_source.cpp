// Audio streams of any file FFmpeg reads. Each requested track reads the file through an
// input of its own that keeps only its stream, so tracks stored far apart (or one after
// the other) cost no buffering and lose nothing; its decoded samples wait in a planar ring
// until a read takes them.
// A damaged file does not end the reads: a packet the decoder refuses becomes silence of
// its length, and time missing between the timestamps of two frames (a frame lost whole,
// a gap in a recording) becomes silence too, so that the sound after it keeps its time; a
// file cut short gives its sound up to the cut, then silence. All are noted in the
// demuxer's damage record. In MPEG-TS and PS, the packets are moved onto one time line as
// the video source moves its own (pipeline/probe/ff_time_line.h: steps back and jumps
// closed up, gaps kept within a bound), so that the sound stays with its pictures: its first
// sample is placed at its time from the pictures' first frame (sound before that frame cut,
// silence before sound that starts after it: a recording started mid-broadcast), at a step
// of its line the sound takes the pictures' closing there (read once over the video's
// packets), and the sound after a closing is cut or padded to start where the pictures
// close, not where the sound before it ends.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "pipeline/audio/audio_planar_ring.h"
#include "pipeline/audio/audio_sources.h"
#include "pipeline/audio/wav_reader.h"  // kWavMaxSampleRate
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "pipeline/probe/ff_error_text.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_stream_info.h"
#include "pipeline/probe/ff_time_line.h"

namespace {

// The stretches of time missing in the sound, in seconds of its output, over all its tracks:
// a gap of the recording sits in each track at the same time, and is one gap of the sound.
// Stretches that meet are joined.
struct SoundGaps {
    std::vector<std::pair<double, double>> spans;  // ascending, apart
    double seconds = 0;

    void add(double from, double to) {
        if (!(to > from)) return;
        // Tracks are read in turn: a stretch lands at or near the end.
        auto first = std::lower_bound(spans.begin(), spans.end(), from,
                                      [](const std::pair<double, double> &s, double t) { return s.second < t; });
        auto last = first;
        while (last != spans.end() && last->first <= to) {
            from = std::min(from, last->first);
            to = std::max(to, last->second);
            seconds -= last->second - last->first;
            ++last;
        }
        first = spans.erase(first, last);
        spans.insert(first, {from, to});
        seconds += to - from;
    }
};

// The ring starts at two reads and grows when one packet decodes to more than it can take.
constexpr uint32_t kRingReads = 2;

struct FfTrack {
    AVFormatContext *fmt;  // this track's own input
    FileIdentity file;     // the file described, when known
    uint8_t eof;
    uint64_t samples_per_read;
    AudioPlanarRing ring;
    uint8_t **plane_ptrs;  // scratch for the ring's positions
    int32_t ff_format;
    AudioSampleFormat format;
    uint8_t planar;
    uint32_t bytes_per_sample;
    uint32_t bytes_per_plane_sample;
    int32_t stream_index;
    uint32_t frequency;
    uint32_t channels;
    AVCodecContext *decoder;
    AVFrame *frame;
    uint64_t ring_capacity;
    uint64_t buffered;
    uint64_t samples_out;     // every sample given to the ring, silence included
    uint64_t nb_packets;      // packets of the track read
    uint64_t decoded_frames;  // frames the decoder gave
    uint64_t refused;         // whole packets the decoder refused
    int64_t last_pos;         // file position of the last packet read; -1 unknown
    uint8_t last_corrupt;     // the last packet read was cut short
    // A packet the decoder refused, or decoded only in part, waits for the next packet's
    // timestamp to know how much silence stands for it.
    bool gap;
    int64_t gap_ts;         // its timestamp, in the stream's time base; AV_NOPTS_VALUE unknown
    uint64_t gap_given;     // samples it decoded to
    uint64_t gap_claimed;   // samples its duration (or size) claims
    bool gap_refused;       // refused whole, as damage (not cut by the end of the file)
    // Frames the decoder gives in another format, channel count or rate than the stream's
    // (MP2 in MPEG-TS is described as float and decodes to 16 bits) are converted to it.
    AVChannelLayout layout;  // the stream's
    SwrContext *swr;
    int swr_format;          // the input swr was set up for
    int swr_rate;
    AVChannelLayout swr_layout;
    uint64_t unusable;       // frames that could not be converted, written as silence
    uint64_t concealed;      // frames the decoder gave with its error flags (a damage it concealed)
    // The sound follows its timestamps: a decoded frame placed later than the samples
    // before it end (a frame lost whole, or a gap in the recording) waits in `frame` behind
    // the silence that stands for the missing time, written a read at a time.
    bool discontinuous;      // timestamps may jump (MPEG-TS, PS)
    FfTimeLine *line;        // their time line (discontinuous only)
    // The steps of the pictures' time line, read at the first step of the sound's; the
    // sound's next step is matched from `next_video_step` on.
    std::vector<FfTimeLineStep> *video_steps;
    size_t next_video_step;
    AVRational video_rate;   // the rate the video source places pictures at
    bool join_waiting;       // the frame at `join_ts` starts after a closing of the pictures
    int64_t join_ts;
    uint64_t trim;           // samples still to cut at the start of the sound after a join
    bool receiving;          // the decoder may hold more frames of what was sent
    bool held;               // `frame` waits for the silence (or the doubted frame) before it
    bool unplaced;           // the held frame is still to be compared with the frames before it
    // A frame stamped later than the samples before it end waits in `doubted` for the next
    // frame's timestamp: a lone frame stamped late (Vorbis in Ogg stamps a packet within a
    // page from its guess of the packet before's length), whose next frame is back where the
    // frames before it lead, is no gap.
    AVFrame *doubted;
    bool doubt;              // `doubted` waits for the next frame
    bool release;            // `doubted` is placed: written after `pending`
    int64_t doubt_ts;        // its timestamp, and the silence its timestamp asks for
    uint64_t doubt_pending;
    uint64_t pending;        // silence still to write before the held frame
    // The time of the pictures' first frame (discontinuous only; AV_NOPTS_VALUE unknown), in
    // the stream's time base: the first frame decoded starts at its time from there.
    int64_t video_start;
    bool have_prev;
    int64_t prev_ts;         // timestamp of the last frame placed
    int64_t prev_at;         // the sample it was placed at (before the first one written: cut)
    uint64_t refusal_at;     // where silence was last written for a refused packet, plus one; 0 none
    // The source's record of the places where time is missing between frames (not a
    // refusal's), with the silence written there.
    SoundGaps *gaps;
    bool end_noted;
    int read_ret;            // how the reads ended
    // What was last sent to the decoder, for a refusal found when its frames are received.
    bool sent_packet;
    int64_t sent_ts;
    uint64_t sent_before;
    uint32_t sent_claimed;
    bool sent_corrupt;
};

struct FfSource {
    FfTrack *tracks;
    uint32_t nb_tracks;
    AudioSourceDamage *damage;  // the demuxer's
    bool *stopped;              // the demuxer's
    SoundGaps *gaps;            // the time missing, over the tracks
};

void ff_source_free(void *priv) {
    FfSource *s = static_cast<FfSource *>(priv);
    if (!s) return;
    for (uint32_t i = 0; s->tracks && i < s->nb_tracks; i++) {
        FfTrack &t = s->tracks[i];
        audio_planar_ring_free(&t.ring);
        avcodec_free_context(&t.decoder);
        swr_free(&t.swr);
        av_channel_layout_uninit(&t.layout);
        av_channel_layout_uninit(&t.swr_layout);
        av_frame_free(&t.frame);
        av_frame_free(&t.doubted);
        delete t.line;
        delete t.video_steps;
        free(t.plane_ptrs);
        if (t.fmt) ff_close_input(&t.fmt);
    }
    free(s->tracks);
    delete s->gaps;
    free(s);
}

AudioSampleFormat map_ff_format(int f) {
    if (f < 0) throw_process_error("Invalid audio track fmt");
    switch (f) {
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
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P: throw_process_error("Unsupported S64");
    default: throw_process_error("unknown audio fmt");
    }
}

// Room for n more samples in the track's ring, its write positions in t.plane_ptrs.
void ring_reserve(FfTrack &t, uint32_t n) {
    uint32_t space = 0;
    audio_planar_ring_get_writable(&t.ring, &space, t.plane_ptrs);
    if (space >= n) return;
    const uint64_t wanted = t.buffered + n;
    const uint64_t doubled = 2 * uint64_t(t.ring.capacity);
    const uint64_t capacity = doubled > wanted ? doubled : wanted;
    if (capacity > UINT32_MAX) throw_process_error("Invalid nb samples");
    audio_planar_ring_grow(&t.ring, uint32_t(capacity));
    t.ring_capacity = capacity;
    audio_planar_ring_get_writable(&t.ring, &space, t.plane_ptrs);
}

void ring_advance(FfTrack &t, uint32_t n) {
    t.buffered += n;
    t.samples_out += n;
    audio_planar_ring_advance_write(&t.ring, n);
}

void push_silence(FfTrack &t, uint32_t n);

// Drains what the converter still holds into the ring (its resampler's delay).
void flush_converter(FfTrack &t) {
    if (!t.swr) return;
    for (;;) {
        const int out = swr_get_out_samples(t.swr, 0);
        if (out <= 0) return;
        ring_reserve(t, uint32_t(out));
        const int got = swr_convert(t.swr, t.plane_ptrs, out, nullptr, 0);
        if (got <= 0) return;
        ring_advance(t, uint32_t(got));
    }
}

// The frame's data from its sample `skip` on, in `data` (one pointer a plane).
void frame_data_from(const AVFrame *f, int skip, const uint8_t **data) {
    const AVSampleFormat format = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = f->ch_layout.nb_channels;
    const size_t bytes = size_t(av_get_bytes_per_sample(format)) * size_t(planar ? 1 : channels) * size_t(skip);
    for (int p = 0; p < (planar ? channels : 1); p++) data[p] = f->extended_data[p] + bytes;
}

// Converts a frame given in another format, channel count or rate than the stream's into
// the ring, from its sample `skip` on; false when it cannot be.
bool push_converted(FfTrack &t, const AVFrame *f, int skip) {
    if (f->sample_rate <= 0 || uint32_t(f->sample_rate) > kWavMaxSampleRate || f->ch_layout.nb_channels <= 0 ||
        f->ch_layout.nb_channels > int(kAudioFrameMaxChannels) || f->format < 0)
        return false;
    if (!t.swr || t.swr_format != f->format || t.swr_rate != f->sample_rate ||
        av_channel_layout_compare(&t.swr_layout, &f->ch_layout) != 0) {
        flush_converter(t);
        swr_free(&t.swr);
        av_channel_layout_uninit(&t.swr_layout);
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, f->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
            throw_alloc_error();
        const int ret = swr_alloc_set_opts2(&t.swr, &t.layout, AVSampleFormat(t.ff_format), int(t.frequency), &in,
                                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (ret == AVERROR(ENOMEM)) throw_alloc_error();
        if (ret < 0 || swr_init(t.swr) < 0) {
            swr_free(&t.swr);
            return false;
        }
        if (av_channel_layout_copy(&t.swr_layout, &f->ch_layout) < 0) throw_alloc_error();
        t.swr_format = f->format;
        t.swr_rate = f->sample_rate;
        zdebug("Audio track %d : frames in %s, %d channels, %d Hz converted\n", t.stream_index,
               av_get_sample_fmt_name(AVSampleFormat(f->format)), f->ch_layout.nb_channels, f->sample_rate);
    }
    // A frame converted to more than a read (a hostile rate) is not sound to keep.
    const int out = swr_get_out_samples(t.swr, f->nb_samples - skip);
    if (out < 0 || uint64_t(out) > t.samples_per_read) return false;
    ring_reserve(t, uint32_t(out));
    const uint8_t *data[kAudioFrameMaxChannels];
    frame_data_from(f, skip, data);
    const int got = swr_convert(t.swr, t.plane_ptrs, out, data, f->nb_samples - skip);
    if (got < 0) return false;
    ring_advance(t, uint32_t(got));
    return true;
}

// Copies the decoded frame into the track's ring, but the samples still to cut at a join;
// a frame in another layout is converted.
void push_frame(FfTrack &t, const AVFrame *f) {
    if (f->nb_samples < 1) {
        zdebug("Warning : empty frame\n");
        return;
    }
    const int rate = f->sample_rate > 0 ? f->sample_rate : int(t.frequency);
    int skip = 0;
    if (t.trim > 0) {
        const int64_t wanted = av_rescale(int64_t(std::min<uint64_t>(t.trim, INT32_MAX)), rate, t.frequency);
        skip = int(std::min<int64_t>(f->nb_samples, wanted));
        // What is left to cut, in the stream's samples: nothing once the frame goes on past it.
        t.trim = skip < f->nb_samples ? 0 : t.trim - std::min<uint64_t>(t.trim, uint64_t(av_rescale(skip, t.frequency, rate)));
        if (skip == f->nb_samples) return;
    }
    // The ring's planes were sized for the stream's format and channels: a frame in
    // another layout would be read past its end.
    if (f->format != t.ff_format || uint32_t(f->ch_layout.nb_channels) != t.channels ||
        (f->sample_rate > 0 && uint32_t(f->sample_rate) != t.frequency)) {
        if (push_converted(t, f, skip)) return;
        // Sound that cannot be used stands as silence for its time, as damage.
        zdebug("WARNING : audio frame layout unusable for track : %d (silence)\n", t.stream_index);
        t.unusable++;
        const int64_t n = av_rescale(f->nb_samples - skip, t.frequency, rate);
        push_silence(t, uint32_t(std::min<uint64_t>(uint64_t(std::max<int64_t>(n, 0)), t.samples_per_read)));
        return;
    }
    if (t.swr) {
        // Back to the stream's own layout: what the converter holds comes first.
        flush_converter(t);
        swr_free(&t.swr);
        av_channel_layout_uninit(&t.swr_layout);
    }
    const uint32_t n = uint32_t(f->nb_samples - skip);
    ring_reserve(t, n);
    for (uint32_t p = 0; p < t.ring.nb_planes; p++)
        memcpy(t.plane_ptrs[p], f->extended_data[p] + size_t(skip) * t.bytes_per_plane_sample,
               size_t(n) * t.bytes_per_plane_sample);
    ring_advance(t, n);
}

// Samples of a packet the decoder refused, from its duration or its size; at most one read,
// whatever a hostile file claims.
uint32_t refused_packet_samples(const FfTrack &t, const AVPacket *pkt) {
    AVStream *st = t.fmt->streams[t.stream_index];
    int64_t n = 0;
    if (pkt->duration > 0) n = av_rescale_q(pkt->duration, st->time_base, AVRational{1, int(t.frequency)});
    if (n <= 0) n = av_get_audio_frame_duration2(st->codecpar, pkt->size);
    if (n <= 0) n = t.decoder->frame_size;
    if (n <= 0) return 0;
    return uint32_t(std::min<uint64_t>(uint64_t(n), t.samples_per_read));
}

void push_silence(FfTrack &t, uint32_t n) {
    if (n == 0) return;
    ring_reserve(t, n);
    const int value = t.format == AudioSampleFormat_U8 ? 0x80 : 0;
    for (uint32_t p = 0; p < t.ring.nb_planes; p++)
        memset(t.plane_ptrs[p], value, size_t(n) * t.bytes_per_plane_sample);
    ring_advance(t, n);
}

int64_t packet_ts(const AVPacket *pkt) { return pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts; }

// Writes the silence that stands for the packet left waiting, once the next packet of the
// track (null at the end of the file) tells where the sound goes on. A parser may have
// joined a damaged frame to the next one under one frame's duration, so the time up to the
// next packet counts, not the duration; a timestamp within one tick of the duration keeps
// the duration, and at most one read is written, whatever a hostile file claims.
void close_gap(FfTrack &t, const AVPacket *next) {
    if (!t.gap) return;
    t.gap = false;
    uint64_t span = t.gap_claimed;
    const int64_t next_ts = next ? packet_ts(next) : AV_NOPTS_VALUE;
    if (t.gap_ts != AV_NOPTS_VALUE && next_ts != AV_NOPTS_VALUE && next_ts > t.gap_ts) {
        const AVRational tb = t.fmt->streams[t.stream_index]->time_base;
        const AVRational rate{1, int(t.frequency)};
        // Hostile timestamps far apart must not overflow the difference.
        const uint64_t apart = uint64_t(next_ts) - uint64_t(t.gap_ts);
        const int64_t timed = av_rescale_q(int64_t(std::min<uint64_t>(apart, INT64_MAX)), tb, rate);
        const int64_t tick = av_rescale_q_rnd(1, tb, rate, AV_ROUND_UP);
        if (timed > 0 && std::llabs(timed - int64_t(span)) > tick) span = uint64_t(timed);
    }
    const uint64_t n = std::min(span > t.gap_given ? span - t.gap_given : 0, t.samples_per_read);
    if (t.gap_refused || (t.gap_given > 0 && n > 0)) t.refused++;
    push_silence(t, uint32_t(n));
    t.refusal_at = t.samples_out + 1;
}

// Seconds between two frames' timestamps beyond which, in formats whose timestamps may
// jump, they are taken to have jumped and the jump is closed up (the video source's figure).
constexpr double kMaxGapSeconds = 10.0;

// Where a decoded frame goes against the frames before it.
enum class Placing {
    Now,           // written at once
    AfterSilence,  // waits in `frame` behind the silence in `pending`
    Doubted,       // stamped later than its place: its next frame decides (settle_doubt)
};

// The samples a frame gives in the track's rate.
double frame_samples(const FfTrack &t, const AVFrame *f) {
    return f->sample_rate > 0 ? double(f->nb_samples) * double(t.frequency) / f->sample_rate : f->nb_samples;
}

// Samples a frame stamped at `ts` stands ahead of where the frames before it lead, when
// the samples written so far end at `at`; and how far off its stamp may be (rounded to the
// time base) and still be in its place.
double ahead_of_line(const FfTrack &t, int64_t ts, uint64_t at, const AVFrame *f, double *tolerance) {
    const AVRational tb = t.fmt->streams[t.stream_index]->time_base;
    const double rate = double(t.frequency);
    // The file's timestamps: their difference is taken in double.
    const double ahead = double(t.prev_at) + (double(ts) - double(t.prev_ts)) * av_q2d(tb) * rate - double(at);
    const double tick = av_q2d(tb) * rate;
    *tolerance = std::min(2 * tick, frame_samples(t, f) / 2) + 2;
    return ahead;
}

// Where the decoded frame goes: after missing time, the silence for it is left to write
// first. Frames are compared with the one before, so that timestamps rounded to their time
// base (a millisecond in Matroska) never count; a frame earlier than its place
// (overlapping) is written as it is. The first frame after a closing of the pictures starts
// exactly at its place: the time up to it is silence (not missing), the sound before it
// that reaches past it is cut from its start.
Placing place_frame(FfTrack &t, const AVFrame *f) {
    const int64_t ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return Placing::Now;
    const AVRational tb = t.fmt->streams[t.stream_index]->time_base;
    const double rate = double(t.frequency);
    const uint64_t at = t.samples_out;
    const bool join = t.join_waiting && ts >= t.join_ts;
    if (join) t.join_waiting = false;
    bool missing = false;
    if (t.decoded_frames == 1 && t.video_start != AV_NOPTS_VALUE && tb.num > 0 && tb.den > 0) {
        // The first frame starts at its time from the pictures' first frame: the sound before
        // it is cut, the time up to a later one is silence (not missing).
        const double bound = kMaxGapSeconds * rate;
        const double ahead = (double(ts) - double(t.video_start)) * av_q2d(tb) * rate - double(at);
        const int64_t n = std::llround(std::clamp(ahead, -bound, bound));
        t.trim = uint64_t(std::max<int64_t>(-n, 0));
        t.pending = uint64_t(std::max<int64_t>(n, 0));
        missing = n > 0;
    } else if (t.have_prev && tb.num > 0 && tb.den > 0) {
        double tolerance = 0;
        const double ahead = ahead_of_line(t, ts, at, f, &tolerance);
        // Formats whose timestamps may jump close up a step of more than 10 s, as the video
        // source does; elsewhere the pictures wait across any gap, and so does the sound
        // (written a read at a time, up to the length the render writes).
        if (join) {
            const double bound = kMaxGapSeconds * rate;
            const int64_t n = std::llround(std::clamp(ahead, -std::min(bound, double(at)), bound));
            t.trim = uint64_t(std::max<int64_t>(-n, 0));
            t.pending = uint64_t(std::max<int64_t>(n, 0));
            missing = n > 0;
        } else if (ahead > tolerance && (!t.discontinuous || ahead <= kMaxGapSeconds * rate)) {
            // The line stays where the frames before it lead until the next frame tells.
            t.doubt = true;
            t.doubt_ts = ts;
            t.doubt_pending = uint64_t(std::llround(std::min(ahead, 0x1p50)));
            return Placing::Doubted;
        }
    }
    // Elsewhere the first frame keeps no place: the decoder may have skipped its first samples
    // (an encoder's delay) and left its timestamp as it was. A frame whose start is cut at a
    // join (a cut may take more than one frame) starts that much before the samples written.
    t.have_prev = t.decoded_frames > 1;
    t.prev_ts = ts;
    t.prev_at = int64_t(at) + int64_t(t.pending) - int64_t(t.trim);
    return missing ? Placing::AfterSilence : Placing::Now;
}

// Decides on the doubted frame once the next frame (null: none, or a refusal of the
// decoder came first) tells where the sound goes on. A next frame back where the frames
// before the doubted one lead puts it in its place, its stamp taken for a guess: the line
// stays. Otherwise time is missing before it: its silence is written first, and counted.
void settle_doubt(FfTrack &t, const AVFrame *next) {
    t.doubt = false;
    t.release = true;
    const uint64_t at = t.samples_out;
    if (next && next->pts != AV_NOPTS_VALUE) {
        double tolerance = 0;
        const double ahead = ahead_of_line(t, next->pts, at, next, &tolerance) - frame_samples(t, t.doubted);
        if (std::fabs(ahead) <= tolerance) {
            zdebug("Audio track %d : frame at %" PRId64 " stamped %" PRIu64 " samples late\n", t.stream_index,
                   t.doubt_ts, t.doubt_pending);
            return;
        }
    }
    t.pending = t.doubt_pending;
    // Within a second of a refused packet, the missing time is that packet's (a parser that
    // joined the damaged frame to another one, timestamps that step a frame at a time): it
    // is said once, as the refusal.
    const double rate = double(t.frequency);
    if ((t.refusal_at == 0 || at + 1 - t.refusal_at > t.frequency) && t.gaps)
        t.gaps->add(double(at) / rate, double(at + t.pending) / rate);
    zdebug("Audio track %d : %" PRIu64 " samples missing before %" PRId64 "\n", t.stream_index, t.pending,
           t.doubt_ts);
    t.prev_ts = t.doubt_ts;
    t.prev_at = int64_t(at) + int64_t(t.pending) - int64_t(t.trim);
}

// A refusal of the decoder (its data's fault): the packet sent, refused or decoded only in
// part, is followed by silence for the rest of its time; running out of memory throws.
void decode_failed(FfTrack &t, int ret) {
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
    if (ret == AVERROR(ENOMEM)) throw_alloc_error();
    zdebug("Decoding error for track : %u : %s\n", unsigned(t.stream_index), ff_error_text(ret).c_str());
    if (!t.sent_packet) return;
    // The doubted frame is written before the refused packet's silence.
    if (t.doubt) settle_doubt(t, nullptr);
    t.gap = true;
    t.gap_ts = t.sent_ts;
    t.gap_given = t.samples_out - t.sent_before;
    t.gap_claimed = t.sent_claimed;
    // A packet cut by the end of the file is the file's end, not damage.
    t.gap_refused = t.gap_given == 0 && !t.sent_corrupt;
}

// Places the frame in `frame`: written, left to wait behind silence (true), or doubted.
bool place_received(FfTrack &t) {
    switch (place_frame(t, t.frame)) {
    case Placing::Now:
        push_frame(t, t.frame);
        av_frame_unref(t.frame);
        return false;
    case Placing::AfterSilence: t.held = true; return true;
    case Placing::Doubted: av_frame_move_ref(t.doubted, t.frame); return false;
    }
    return false;
}

// Takes the decoder's frames into the ring, up to one that waits for silence (or for a
// doubted frame) before it.
void receive_frames(FfTrack &t) {
    while (t.receiving && !t.held && !t.release) {
        const int ret = avcodec_receive_frame(t.decoder, t.frame);
        if (ret < 0) {
            t.receiving = false;
            decode_failed(t, ret);
            return;
        }
        t.decoded_frames++;
        if ((t.frame->flags & AV_FRAME_FLAG_CORRUPT) || t.frame->decode_error_flags != 0) t.concealed++;
        if (t.doubt) {
            // The doubted frame goes first, then this one is placed.
            settle_doubt(t, t.frame);
            t.held = true;
            t.unplaced = true;
            return;
        }
        if (place_received(t)) return;
    }
}

// Sends one packet to the decoder and takes its frames; a null packet drains the decoder.
void decode_packet(FfTrack &t, const AVPacket *pkt) {
    close_gap(t, pkt);
    t.sent_packet = pkt != nullptr;
    if (pkt) {
        t.sent_ts = packet_ts(pkt);
        t.sent_claimed = refused_packet_samples(t, pkt);
        t.sent_corrupt = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
    }
    t.sent_before = t.samples_out;
    if (const int ret = avcodec_send_packet(t.decoder, pkt); ret < 0) {
        decode_failed(t, ret);
        return;
    }
    t.receiving = true;
    receive_frames(t);
}

// Steps of the pictures' time line kept at most, and looked at for a step of the sound's.
constexpr size_t kMaxVideoSteps = size_t(1) << 20;
constexpr size_t kVideoStepsLookedAt = 64;

// At a step of the sound's time line (the packets before it ended at `from`, the packet at
// `ts` lasting `duration`; the stream's own times): the pictures' step there, the nearest
// within a second at both ends, is followed. Where the pictures close up, the frame at the
// join starts at its picture's time. A step the pictures do not have keeps the sound's own.
void follow_pictures(FfTrack &t, int64_t from, int64_t ts, int64_t duration) {
    if (!t.video_steps)
        t.video_steps = new std::vector<FfTimeLineStep>(
            ff_video_time_line_steps(t.fmt->url, t.video_rate, kMaxVideoSteps, &t.file));
    const std::vector<FfTimeLineStep> &steps = *t.video_steps;
    const AVRational tb = t.fmt->streams[t.stream_index]->time_base;
    const double a = double(from) * av_q2d(tb), b = double(ts) * av_q2d(tb);
    size_t found = steps.size();
    double off = 2;
    for (size_t i = t.next_video_step; i < steps.size() && i < t.next_video_step + kVideoStepsLookedAt; ++i) {
        const double da = std::fabs(steps[i].from - a), db = std::fabs(steps[i].to - b);
        if (da < 1 && db < 1 && da + db < off) {
            found = i;
            off = da + db;
        }
    }
    if (found == steps.size()) return;
    t.next_video_step = found + 1;
    const FfTimeLineStep &s = steps[found];
    t.line->follow(ts, duration, av_rescale_q(s.shift, s.time_base, tb));
    t.join_waiting = s.kind != FfTimeLine::Kind::Along && s.kind != FfTimeLine::Kind::Gap;
    t.join_ts = t.line->moved(ts);
}

// Moves a packet of a track whose timestamps may jump onto its time line.
void place_on_time_line(FfTrack &t, AVPacket *pkt) {
    const int64_t ts = packet_ts(pkt);
    if (!t.line || ts == AV_NOPTS_VALUE) return;
    const FfTimeLine::State before = t.line->state();
    if (t.line->place(ts, pkt->duration, true).kind != FfTimeLine::Kind::Along)
        follow_pictures(t, ts_sat_sub(before.expected, before.shift), ts, pkt->duration);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = t.line->moved(pkt->pts);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = t.line->moved(pkt->dts);
}

// At the end of the track's packets: whether the file held fewer than it announces. A
// packet cut short, a read that failed other than at the end, or an index entry stored
// past the last packet read (MOV and MP4 index every packet) say it was cut. Positions,
// not timestamps: AVI indexes PCM by bytes while its packets count samples. A demuxer that
// reads no further by its own limit (FFmpeg's Ogg demuxer at the next link of a chained
// file with more than one stream) ends the sound there as the ffmpeg tool decodes it: no cut.
void note_track_end(FfSource &s, const FfTrack &t, int read_ret) {
    AVStream *st = t.fmt->streams[t.stream_index];
    bool early = t.last_corrupt || (read_ret != AVERROR_EOF && read_ret != AVERROR_PATCHWELCOME);
    const int entries = avformat_index_get_entries_count(st);
    if (!early && entries > 0) {
        const AVIndexEntry *last = avformat_index_get_entry(st, entries - 1);
        if (last && (t.nb_packets == 0 || (t.last_pos >= 0 && t.last_pos < last->pos))) early = true;
    }
    if (!early) {
        // A track of no packet at all, though the file is whole: its silence stands for it.
        if (t.nb_packets == 0) s.damage->empty_tracks++;
        return;
    }
    zdebug("Audio track %d ended early (%s) after %" PRIu64 " packets\n", t.stream_index,
           ff_error_text(read_ret).c_str(), t.nb_packets);
    const double at = double(t.samples_out) / double(t.frequency);
    if (s.damage->ended_early && s.damage->ended_at <= at) return;
    double announced = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        announced = double(st->duration) * av_q2d(st->time_base);
    else if (t.fmt->duration != AV_NOPTS_VALUE && t.fmt->duration > 0)
        announced = double(t.fmt->duration) / AV_TIME_BASE;
    s.damage->ended_early = true;
    s.damage->ended_at = at;
    s.damage->announced = announced;
}

// Appends up to `wanted` buffered samples of the track after the frame's samples.
void take_samples(FfTrack &t, AudioFrame *frame, uint64_t wanted) {
    uint32_t readable = 0;
    audio_planar_ring_get_readable(&t.ring, &readable, t.plane_ptrs);
    uint64_t k = t.buffered < wanted ? t.buffered : wanted;
    if (readable != t.buffered) {
        zdebug("Warning track sample count mismatch (%u ; %llu)\n", readable, (unsigned long long)t.buffered);
        if (k > readable) k = readable;
    }
    if (k == 0) return;
    const uint64_t offset = uint64_t(frame->nb_samples) * t.bytes_per_plane_sample;
    for (uint32_t p = 0; p < t.ring.nb_planes; p++)
        memcpy(frame->planes[p] + offset, t.plane_ptrs[p], size_t(k) * t.bytes_per_plane_sample);
    audio_planar_ring_advance_read(&t.ring, uint32_t(k));
    t.buffered -= k;
    frame->nb_samples += uint32_t(k);
}

void ff_source_read(void *priv, AudioFrame *frame, uint32_t stream_index) {
    FfSource *s = static_cast<FfSource *>(priv);
    FfTrack *t = nullptr;
    for (uint32_t i = 0; i < s->nb_tracks; i++)
        if (uint32_t(s->tracks[i].stream_index) == stream_index) t = &s->tracks[i];
    if (!t) throw_process_error("Invalid audio track index");
    if (frame->channels != t->channels) throw_process_error("Invalid channels");
    if (frame->frequency != t->frequency) throw_process_error("Invalid freq");
    if (frame->planar != t->planar || !frame->planes) throw_process_error("Invalid planar mode");
    if (frame->format != t->format) throw_process_error("Invalid pcm fmt");
    if (frame->capacity < t->samples_per_read) throw_process_error("Not enough space out f (ff)");

    clear_audio_frame_channel_states(frame);
    frame->nb_samples = 0;
    take_samples(*t, frame, t->samples_per_read);
    if (frame->nb_samples < t->samples_per_read && !t->end_noted) {
        const uint64_t need = t->samples_per_read - frame->nb_samples;
        AVPacket *pkt = av_packet_alloc();
        if (!pkt) throw_alloc_error();
        try {
            while (t->buffered < need) {
                if (t->pending > 0) {
                    const uint64_t n = std::min(t->pending, t->samples_per_read);
                    push_silence(*t, uint32_t(n));
                    t->pending -= n;
                    continue;
                }
                if (t->release) {
                    t->release = false;
                    push_frame(*t, t->doubted);
                    av_frame_unref(t->doubted);
                    continue;
                }
                if (t->held) {
                    t->held = false;
                    if (t->unplaced) {
                        t->unplaced = false;
                        place_received(*t);
                        continue;
                    }
                    push_frame(*t, t->frame);
                    av_frame_unref(t->frame);
                    continue;
                }
                if (t->receiving) {
                    receive_frames(*t);
                    continue;
                }
                if (t->eof) {
                    if (t->doubt) {
                        settle_doubt(*t, nullptr);
                        continue;
                    }
                    if (t->end_noted) break;
                    t->end_noted = true;
                    flush_converter(*t);
                    note_track_end(*s, *t, t->read_ret);
                    continue;
                }
                if (const int ret = av_read_frame(t->fmt, pkt); ret < 0) {
                    t->eof = 1;
                    t->read_ret = ret;
                    // A stop of the run ends the reads: the file is not damaged.
                    if (ff_stop_asked(t->fmt)) {
                        t->end_noted = true;
                        *s->stopped = true;
                        break;
                    }
                    decode_packet(*t, nullptr);
                    continue;
                }
                if (pkt->stream_index < 0) {
                    zdebug("WARNING : Invalid packet : %d\n", pkt->stream_index);
                } else if (pkt->stream_index == t->stream_index) {
                    t->nb_packets++;
                    t->last_pos = pkt->pos;
                    t->last_corrupt = (pkt->flags & AV_PKT_FLAG_CORRUPT) ? 1 : 0;
                    place_on_time_line(*t, pkt);
                    decode_packet(*t, pkt);
                }
                av_packet_unref(pkt);
            }
        } catch (...) {
            av_packet_free(&pkt);
            throw;
        }
        av_packet_free(&pkt);
        uint64_t refused = 0, unusable = 0, concealed = 0;
        bool undecodable = false;
        for (uint32_t i = 0; i < s->nb_tracks; i++) {
            refused += s->tracks[i].refused;
            unusable += s->tracks[i].unusable;
            concealed += s->tracks[i].concealed;
            undecodable |= s->tracks[i].refused > 0 && s->tracks[i].decoded_frames == 0;
        }
        s->damage->silenced_packets = refused;
        s->damage->unusable_frames = unusable;
        s->damage->missing_places = s->gaps->spans.size();
        s->damage->concealed_frames = concealed;
        s->damage->missing_seconds = s->gaps->seconds;
        s->damage->undecodable = undecodable;
        take_samples(*t, frame, need);
    }
    fill_audio_frame_silence(frame);
}

}  // namespace

AudioDemuxer *create_audio_demuxer_ff(const AudioFfmpegSourceParams &prm, uint32_t seconds_per_read) {
    if (prm.count == 0 || !prm.stream_indices) throw_process_error("Invalid demuxing track count");
    AudioDemuxer *d = new_audio_demuxer(seconds_per_read, AudioDemuxerKind_Other);
    FfSource *s = static_cast<FfSource *>(calloc(1, sizeof(FfSource)));
    try {
        if (!s) throw_alloc_error();
        s->tracks = static_cast<FfTrack *>(calloc(prm.count, sizeof(FfTrack)));
        if (!s->tracks) throw_alloc_error();
        s->nb_tracks = prm.count;
        s->gaps = new SoundGaps;
        for (uint32_t i = 0; i < prm.count; i++) {
            s->tracks[i].gaps = s->gaps;
            s->tracks[i].ff_format = -1;
            s->tracks[i].format = AudioSampleFormat_Unsupported;
            s->tracks[i].stream_index = prm.stream_indices[i];
            s->tracks[i].last_pos = -1;
            s->tracks[i].video_start = AV_NOPTS_VALUE;
            s->tracks[i].file = prm.file;
        }
        // The pictures' first frame, read once for the tracks whose timestamps may jump.
        bool video_start_read = false, have_video_start = false;
        int64_t video_start = 0;
        AVRational video_tb{1, 1};
        for (uint32_t i = 0; i < prm.count; i++) {
            FfTrack &t = s->tracks[i];
            const int opened = ff_open_input(&t.fmt, prm.path, &prm.file);
            if (opened < 0) {
                t.fmt = nullptr;
                if (opened == kFfFileChanged) throw FileChangedError();
                throw_process_error("Can't open input file");
            }
            std::vector<bool> wanted(t.fmt->nb_streams, false);
            if (t.stream_index >= 0 && unsigned(t.stream_index) < wanted.size()) wanted[t.stream_index] = true;
            if (ff_find_stream_info_of(t.fmt, wanted) < 0) {
                zdebug("ERROR : Can't find stream information\n");
                throw_process_error("Can't get input file info");
            }
            for (unsigned k = 0; k < t.fmt->nb_streams; k++) t.fmt->streams[k]->discard = AVDISCARD_ALL;
            t.discontinuous = t.fmt->iformat && (t.fmt->iformat->flags & AVFMT_TS_DISCONT);
            if (i == 0) av_dump_format(t.fmt, 0, prm.path, 0);
            if (t.stream_index < 0 || unsigned(t.stream_index) >= t.fmt->nb_streams)
                throw_process_error("Invalid audio track num");
            AVStream *st = t.fmt->streams[t.stream_index];
            const AVCodecParameters *par = st->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_AUDIO) throw_process_error("Invalid audio track");
            st->discard = AVDISCARD_DEFAULT;
            if (par->ch_layout.nb_channels <= 0) throw_process_error("Invalid channels");
            if (par->ch_layout.nb_channels > int(kAudioFrameMaxChannels)) throw_process_error("Too much channels");
            // The rates the probe describes: a header's rate sizes the ring.
            if (par->sample_rate <= 0 || uint32_t(par->sample_rate) > kWavMaxSampleRate)
                throw_process_error("Invalid freq");
            t.channels = uint32_t(par->ch_layout.nb_channels);
            if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&t.layout, par->ch_layout.nb_channels);
            else if (av_channel_layout_copy(&t.layout, &par->ch_layout) < 0)
                throw_alloc_error();
            t.frequency = uint32_t(par->sample_rate);
            t.samples_per_read = uint64_t(d->seconds_per_read) * t.frequency;
            t.format = map_ff_format(par->format);
            t.ff_format = par->format;
            t.bytes_per_sample = uint32_t(av_get_bytes_per_sample(AVSampleFormat(par->format)));
            t.planar = (av_sample_fmt_is_planar(AVSampleFormat(par->format)) || t.channels == 1) ? 1 : 0;
            t.bytes_per_plane_sample = t.bytes_per_sample * (t.planar ? 1 : t.channels);

            const AVCodec *codec = avcodec_find_decoder(par->codec_id);
            if (!codec) throw_process_error("Can't find audio decoder");
            t.decoder = avcodec_alloc_context3(codec);
            if (!t.decoder) throw_alloc_error();
            if (avcodec_parameters_to_context(t.decoder, par) < 0) throw_process_error("Can't find audio decoder");
            if (int ret = avcodec_open2(t.decoder, codec, nullptr); ret < 0) {
                zdebug("Can't open audio decoder (%s)\n", ff_error_text(ret).c_str());
                throw_process_error("Can't open audio decoder");
            }

            t.ring_capacity = t.samples_per_read * kRingReads;
            if (t.ring_capacity > UINT32_MAX) throw_process_error("Invalid freq");
            const uint32_t planes = t.planar ? t.channels : 1;
            t.plane_ptrs = static_cast<uint8_t **>(calloc(planes, sizeof(uint8_t *)));
            if (!t.plane_ptrs) throw_alloc_error();
            audio_planar_ring_init(&t.ring, planes, t.frequency, uint32_t(t.ring_capacity),
                                   t.bytes_per_plane_sample);
            t.frame = av_frame_alloc();
            t.doubted = av_frame_alloc();
            if (!t.frame || !t.doubted) throw_alloc_error();
            t.video_rate = AVRational{int(std::min<uint32_t>(prm.video_rate_num, INT32_MAX)),
                                      int(std::min<uint32_t>(prm.video_rate_den, INT32_MAX))};
            if (t.discontinuous && st->time_base.num > 0 && st->time_base.den > 0) {
                // A sound frame's time (1 ms when the stream does not say); half of it
                // forward is no gap.
                int64_t step = par->frame_size > 0
                                   ? av_rescale_q(par->frame_size, AVRational{1, par->sample_rate}, st->time_base)
                                   : av_rescale_q(1, AVRational{1, 1000}, st->time_base);
                step = std::max<int64_t>(step, 1);
                t.line = new FfTimeLine(st->time_base, step, std::max<int64_t>(step / 2, 2));
                if (!video_start_read) {
                    video_start_read = true;
                    have_video_start = ff_video_start(prm.path, &prm.file, &video_start, &video_tb);
                }
                if (have_video_start) t.video_start = av_rescale_q(video_start, video_tb, st->time_base);
            }
        }
    } catch (...) {
        ff_source_free(s);
        free_audio_demuxer(d);
        throw;
    }
    s->damage = &d->damage;
    s->stopped = &d->stopped;
    d->priv_data = s;
    d->read = ff_source_read;
    d->free = ff_source_free;
    return d;
}

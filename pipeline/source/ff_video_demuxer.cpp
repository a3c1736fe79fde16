// The FFmpeg video source's read loop, which ties its parts together: it opens the input and
// the decoder, reads the packets (those a seek read ahead first), moves each onto the time line
// (ff_video_time_line.h, with the gaps it keeps noted for the frames they hold) or to its
// chunk's time in the file's index, notes it for the placement and the damage rule, and sends
// it on the decoder's road (ff_video_decode.h). The pictures out are held until the damage of
// those decoded before them is known (ff_video_damage.h), placed on their frames
// (ff_video_placement.h) and handed out, converted to the requested layout and size. It also
// seeks (a read that starts past the stream's start, a frame asked by number, whose picture it
// picks as the render would show it) and leaves the fast road for the exact one at the first
// sign of damage, starting again where the restarts kept (ff_video_restart.h) or from its start.
#include "pipeline/source/ff_video_demuxer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "pipeline/probe/ff_asf_object_gaps.h"
#include "pipeline/probe/ff_demux_losses.h"
#include "pipeline/probe/ff_error_text.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_ogg_page_gaps.h"
#include "pipeline/probe/ff_ogg_pages.h"
#include "pipeline/probe/ff_probe.h"
#include "pipeline/probe/ff_stream_info.h"
#include "pipeline/source/ff_open_ahead.h"
#include "pipeline/source/ff_seek_cost.h"
#include "pipeline/source/ff_video_damage.h"
#include "pipeline/source/ff_video_decode.h"
#include "pipeline/source/ff_video_placement.h"
#include "pipeline/source/ff_video_read_position.h"
#include "pipeline/source/ff_video_restart.h"
#include "pipeline/source/ff_video_time_line.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

struct FfConvertJob {
    VideoFrame *out = nullptr;
    const AVFrame *src = nullptr;
    SwsContext *sws = nullptr;
    int dst_fmt = AV_PIX_FMT_NONE;
};

// Where the read is (FfReadPosition, whose fields are used here by name) is what a restart puts
// back whole.
struct FfVideoDemuxerData : FfReadPosition {
    uint32_t n = 1;
    // What the source was opened with (its path in `path`), to read it again on the exact road.
    FfVideoDemuxerParams params;
    std::string path;
    // The decoder on its road, the damage rule and the pictures held (see ff_video_decode.h);
    // frames before skip_below are not handed out (the fast road handed them out).
    FfDecodeStage stage;
    int64_t skip_below = -1;
    // Frames handed out point into these pictures; each slot is reused nb_slots frames later.
    uint32_t nb_slots = 2;
    uint32_t next_slot = 0;
    uint32_t dec_w = 0, dec_h = 0, dst_w = 0, dst_h = 0;
    PixFmt pix_fmt = PixFmt_Undefined;
    uint32_t alignment = 0;
    uint32_t frame_counter = 0;
    int32_t start_frame = -1, end_frame = -1;
    bool start_seek_done = true;
    AVFormatContext *fmt_ctx = nullptr;
    // An Ogg input: the first packet after a lost page takes a time not its own.
    bool ogg = false;
    // An ASF file: a seek by bytes leaves its demuxer inside the packet it was reading.
    bool asf = false;
    FfAsfLayout asf_layout;  // an ASF's data packets, where its video stream's objects are checked
    FfOggClock ogg_clock;    // how an Ogg's video stream counts its frames, where its pages skip
    // The packet just placed holds the data of another one joined to it across a lost page:
    // once sent, it is damaged (by the loss told in `joined_loss`).
    bool joined = false;
    FfDemuxLoss joined_loss;
    // The frames handed out flagged in a row for one damage, said in the debug log in one line
    // once the row ends (first -1: none).
    struct DamageRun {
        int64_t first = -1, last = -1;
        FfDamageFact why;
    } damage_run;
    AVPixelFormat ff_fmt = AV_PIX_FMT_NONE;
    int stream_index = -1;
    const AVCodecParameters *codecpar = nullptr;  // the stream's
    bool pending = false, eof = false, end_reached = false;
    // The last read found the context's stop asked: the read ends there, the file not ended.
    bool stopped = false;
    std::vector<AVFrame *> slots;
    int sws_flags = SWS_BILINEAR;
    uint32_t color_matrix = 3, color_range = 2;
    std::vector<SwsContext *> sws;
    // What each slot's context had its colour details set for (a context made again for
    // another picture may come back at the same address).
    struct SwsSet {
        SwsContext *sws = nullptr;
        int width = 0, height = 0, format = AV_PIX_FMT_NONE;
    };
    std::vector<SwsSet> sws_set;
    std::vector<std::thread> threads;
    std::vector<FfConvertJob> jobs;
    AVPacket *pkt = nullptr;
    // Packets a seek read ahead, decoded before the input is read on (from read_ahead_next).
    std::vector<AVPacket *> read_ahead;
    size_t read_ahead_next = 0;
    // Formats whose timestamps may jump (MPEG-TS and PS): packets are moved onto one time
    // line (steps back and jumps closed, gaps kept within a bound; see FfVideoTimeLine).
    bool discontinuous = false;
    // Gives up a "get frame N" read (set by another thread).
    const std::atomic<bool> *cancel = nullptr;
    // The frame whose picture the last "get frame N" gave for its damaged own (-1: none).
    int64_t picture_shown = -1;
    // What the seeks of the read going on cost: a demux counts them from the open, a "get
    // frame N" from its start.
    FfSeekCost seeks;
    // Where a render's read may start again on the exact road, and come back to the fast one.
    FfVideoRestarts restarts;
    const AVCodec *codec = nullptr;
};

struct FormatRow {
    PixFmt pix_fmt;
    AVPixelFormat ff;
};

const FormatRow kFormats[] = {
    {PixFmt_ARGB8, AV_PIX_FMT_ARGB},
    {PixFmt_RGBA8, AV_PIX_FMT_RGBA},
    {PixFmt_RGB8, AV_PIX_FMT_RGB24},
    {PixFmt_BGR8, AV_PIX_FMT_BGR24},
    {PixFmt_RGBX8, AV_PIX_FMT_RGB0},
    {PixFmt_RGBA16, AV_PIX_FMT_RGBA64LE},
    {PixFmt_RGBX16, AV_PIX_FMT_RGBA64LE},
    {PixFmt_PlanarRGB8, AV_PIX_FMT_GBRP},
    {PixFmt_PlanarRGBA8, AV_PIX_FMT_GBRAP},
    {PixFmt_PlanarRGB10, AV_PIX_FMT_GBRP10LE},
    {PixFmt_PlanarRGB12, AV_PIX_FMT_GBRP12LE},
    {PixFmt_PlanarRGB16, AV_PIX_FMT_GBRP16LE},
    {PixFmt_PlanarRGBA16, AV_PIX_FMT_GBRAP16LE},
    {PixFmt_Grey8, AV_PIX_FMT_GRAY8},
    {PixFmt_Grey10, AV_PIX_FMT_GRAY10LE},
    {PixFmt_Grey12, AV_PIX_FMT_GRAY12LE},
    {PixFmt_Grey16, AV_PIX_FMT_GRAY16LE},
    {PixFmt_Grey32F, AV_PIX_FMT_GRAYF32LE},
    {PixFmt_YUV420, AV_PIX_FMT_YUV420P},
    {PixFmt_YUV422, AV_PIX_FMT_YUV422P},
    {PixFmt_YUV444, AV_PIX_FMT_YUV444P},
    {PixFmt_YUVA420, AV_PIX_FMT_YUVA420P},
    {PixFmt_YUVA444, AV_PIX_FMT_YUVA444P},
    {PixFmt_YUV420_10, AV_PIX_FMT_YUV420P10LE},
    {PixFmt_YUV422_10, AV_PIX_FMT_YUV422P10LE},
    {PixFmt_YUV444_10, AV_PIX_FMT_YUV444P10LE},
    {PixFmt_YUVA444_10, AV_PIX_FMT_YUVA444P10LE},
    {PixFmt_YUV422_12, AV_PIX_FMT_YUV422P12LE},
    {PixFmt_YUV444_12, AV_PIX_FMT_YUV444P12LE},
    {PixFmt_YUVA444_12, AV_PIX_FMT_YUVA444P12LE},
    {PixFmt_UYVY, AV_PIX_FMT_UYVY422},
};

// FFmpeg keeps planar RGB as G, B, R(, A); our planes are R, G, B(, A).
bool is_gbr(AVPixelFormat f) {
    switch (f) {
    case AV_PIX_FMT_GBRP:
    case AV_PIX_FMT_GBRAP:
    case AV_PIX_FMT_GBRP10LE:
    case AV_PIX_FMT_GBRP12LE:
    case AV_PIX_FMT_GBRP16LE:
    case AV_PIX_FMT_GBRAP16LE: return true;
    default: return false;
    }
}

// FFmpeg plane of our plane i.
int ff_plane(AVPixelFormat f, int i) {
    static const int kGbr[4] = {2, 0, 1, 3};
    return is_gbr(f) ? kGbr[i] : i;
}

AVPixelFormat plain_twin(AVPixelFormat f) {
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return f;
    }
}

void print_av_error(const char *what, int code) { zdebug("%s : %s\n", what, ff_error_text(code).c_str()); }

// The packets a seek's search read, up to its key packet, are kept to be decoded first
// (up to these bytes; past them the input is sought again): some inputs land elsewhere
// when sought again (an MP4 whose edit list starts on pictures that are not key ones lands
// past the key packet).
constexpr size_t kMaxHeldBytes = size_t(64) << 20;

void drop_read_ahead(FfVideoDemuxerData *d) {
    for (AVPacket *&p : d->read_ahead) av_packet_free(&p);
    d->read_ahead.clear();
    d->read_ahead_next = 0;
}

// The next packet: those kept by the last seek first. Once the context's stop is asked none
// (AVERROR_EXIT, d->stopped): a read the stop cut short hands out what it got, flagged
// corrupt, which is no damage of the file and no end of it.
int read_packet(FfVideoDemuxerData *d, AVPacket *pkt) {
    d->stopped = ff_stop_asked(d->fmt_ctx);
    if (d->stopped) return AVERROR_EXIT;
    if (d->read_ahead_next < d->read_ahead.size()) {
        av_packet_move_ref(pkt, d->read_ahead[d->read_ahead_next++]);
        if (d->read_ahead_next == d->read_ahead.size()) drop_read_ahead(d);
        return 0;
    }
    const int ret = av_read_frame(d->fmt_ctx, pkt);
    d->stopped = ff_stop_asked(d->fmt_ctx);
    if (!d->stopped) return ret;
    av_packet_unref(pkt);
    return AVERROR_EXIT;
}

// Bytes of a packed stream's placeholder packet at most.
constexpr int kPlaceholderBytes = 8;

// Back to the first packet of a stream read by counting its pictures. An ASF demuxer learns
// of a seek only by time (a seek by bytes keeps its state within the packet it was reading,
// and what follows is read as garbage): there, to the earliest time its index gives.
int seek_to_first_packet(FfVideoDemuxerData *d) {
    if (d->asf) {
        for (const int flags : {AVSEEK_FLAG_BACKWARD, 0})
            if (d->seeks.seek(d->fmt_ctx, d->stream_index, 0, flags) >= 0) return 0;
    }
    return d->seeks.seek(d->fmt_ctx, d->stream_index, 0, AVSEEK_FLAG_BYTE);
}

// To the stream's start. An ASF file whose index is not found (a data packet cut out moves
// it) is sought by a search of its packets' times, which lands past the first packet when
// asked for the first packet's time: there, to the first packet as above.
int seek_to_stream_start(FfVideoDemuxerData *d) {
    if (d->asf) return seek_to_first_packet(d);
    return d->seeks.seek(d->fmt_ctx, d->stream_index, d->place.stream_start, AVSEEK_FLAG_BACKWARD);
}

// Whether a video key packet at or before `target` follows a seek to `ts`; the packets read
// up to it are kept (*kept) unless they were too many.
bool key_packet_before(FfVideoDemuxerData *d, int64_t ts, int64_t target, bool *kept) {
    drop_read_ahead(d);
    *kept = false;
    const bool at_start = ts <= d->place.stream_start;
    if ((at_start ? seek_to_stream_start(d) : d->seeks.seek(d->fmt_ctx, d->stream_index, ts, AVSEEK_FLAG_BACKWARD)) < 0)
        return false;
    size_t bytes = 0;
    bool keep = true;
    for (int i = 0; i < 4096 && av_read_frame(d->fmt_ctx, d->pkt) >= 0; ++i) {
        const bool video = d->pkt->stream_index == d->stream_index;
        // A packed stream's placeholder (a picture not coded) may be flagged key when a copy
        // took the flag of its chunk: decoding cannot start there.
        const bool placeholder = d->place.sorted_times && d->pkt->size <= kPlaceholderBytes;
        const bool key = video && (d->pkt->flags & AV_PKT_FLAG_KEY) && !placeholder;
        const int64_t kts = d->pkt->pts != AV_NOPTS_VALUE ? d->pkt->pts : d->pkt->dts;
        // Sorted times are given in order from the key picture on: nothing before it is decoded.
        if (video && keep && (key || !d->place.sorted_times)) {
            bytes += size_t(std::max(d->pkt->size, 0));
            keep = bytes <= kMaxHeldBytes;
            if (keep) {
                AVPacket *p = av_packet_alloc();
                if (!p) throw_alloc_error();
                av_packet_move_ref(p, d->pkt);
                d->read_ahead.push_back(p);
            }
        }
        av_packet_unref(d->pkt);
        if (!key) continue;
        const bool before = kts == AV_NOPTS_VALUE || kts <= target;
        *kept = before && keep;
        if (!*kept) drop_read_ahead(d);
        return before;
    }
    drop_read_ahead(d);
    return false;
}

// Positions the input so that decoding reaches `target` from a key frame. Seeks that
// land after the target (timestamp searches in files without an index) are retried
// further back. A stream without timestamps restarts from its first byte, and so does
// one whose first key frame comes after the target (from its first packet where the
// input cannot be sought by bytes).
int ff_seek_before(FfVideoDemuxerData *d, int64_t target) {
    drop_read_ahead(d);
    d->place.restart_index_place();
    d->prev_packet_time = d->prev_packet_pos = AV_NOPTS_VALUE;
    d->place.times.clear();
    d->place.recent_sent.clear();
    d->place.after_seek = d->place.sorted_times ? 0 : -1;
    if (d->place.no_timestamps) {
        d->place.next_number = 0;
        return seek_to_first_packet(d);
    }
    d->place.next_number = -1;
    const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, d->place.time_base));
    int64_t ts = target;
    bool kept = false;
    for (int64_t back = second, i = 0; i < 12 && ts > d->place.stream_start; back *= 2, ++i) {
        if (key_packet_before(d, ts, target, &kept))
            return kept ? 0 : d->seeks.seek(d->fmt_ctx, d->stream_index, ts, AVSEEK_FLAG_BACKWARD);
        ts = ts_sat_sub(target, back);
    }
    // From the beginning of the stream, else from the first byte of the file, else from
    // the stream's first packet.
    if (key_packet_before(d, d->place.stream_start, target, &kept))
        return kept ? 0 : seek_to_stream_start(d);
    if (d->seeks.seek(d->fmt_ctx, d->stream_index, 0, AVSEEK_FLAG_BYTE) >= 0) return 0;
    AVStream *st = d->fmt_ctx->streams[d->stream_index];
    if (const AVIndexEntry *e = avformat_index_get_entry(st, 0))
        if (d->seeks.seek(d->fmt_ctx, d->stream_index, e->timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0)
            return 0;
    return d->seeks.seek(d->fmt_ctx, d->stream_index, d->place.stream_start, AVSEEK_FLAG_BACKWARD);
}

// On a time line: positions the input at a key packet before `target` as FfVideoTimeLine
// finds it (each attempt one key packet further back); false when it cannot.
bool seek_on_time_line(FfVideoDemuxerData *d, int64_t target, int attempt) {
    if (!d->time_line.active()) return false;
    drop_read_ahead(d);
    d->place.restart_index_place();
    d->prev_packet_time = d->prev_packet_pos = AV_NOPTS_VALUE;
    d->place.times.clear();
    d->place.recent_sent.clear();
    d->place.after_seek = -1;
    d->place.next_number = -1;
    struct FreePacket {
        void operator()(AVPacket *p) const { av_packet_free(&p); }
    };
    std::unique_ptr<AVPacket, FreePacket> key(av_packet_alloc());
    if (!key) throw_alloc_error();
    if (!d->time_line.seek_before(d->fmt_ctx, d->stream_index, target, attempt, key.get(), d->seeks)) {
        d->time_line.restart();  // a seek by time: the line from there as a read from the start
        return false;
    }
    d->read_ahead.push_back(key.release());  // decoded first
    return true;
}

// At the end of the file: the frames its stream's last picture repeats up to the time the file
// ends the stream at, past the picture's own end (a Theora encoder's last repeats).
void note_stream_end(FfVideoDemuxerData *d) {
    FfVideoPlacement &p = d->place;
    p.repeated_from = p.repeated_to = AV_NOPTS_VALUE;
    const AVStream *st = d->fmt_ctx->streams[d->stream_index];
    if (p.no_timestamps || st->start_time == AV_NOPTS_VALUE || st->duration <= 0) return;
    int64_t from = 0, to = 0;
    if (d->time_line.repeats_to_end(d->fmt_ctx, ts_sat_add(st->start_time, st->duration), &from, &to)) {
        p.repeated_from = from;
        p.repeated_to = to;
    }
}

// The lead of the stream, read from its first packets when it is not known yet (before a read
// that does not start there); the decoder is flushed again.
void find_lead(FfVideoDemuxerData *d) {
    if (!d->place.lead_unknown()) return;
    drop_read_ahead(d);
    d->place.find_lead(d->fmt_ctx, d->stream_index, d->stage.ctx, d->pkt, d->seeks);
    d->stage.flush();
}

// Owned planes of the destination size and layout (64-byte lines).
void give_owned_planes(FfVideoDemuxerData *d, VideoFrame *out) {
    video_frame_realloc_if_changed(out, d->dst_w, d->dst_h, d->pix_fmt, 1);
    out->data_descriptor = VideoFrameUnknown;
}

// A frame the decoder failed on: never left pointing at a released picture.
void fill_black(FfVideoDemuxerData *d, VideoFrame *out) {
    give_owned_planes(d, out);
    uint8_t *planes[4] = {};
    ptrdiff_t ls[4] = {};
    for (uint32_t i = 0; i < out->nb_planes && i < 4; ++i) {
        planes[ff_plane(d->ff_fmt, int(i))] = out->data[i];
        ls[ff_plane(d->ff_fmt, int(i))] = ptrdiff_t(out->linesize[i]);
    }
    if (av_image_fill_black(planes, ls, d->ff_fmt, AVCOL_RANGE_MPEG, int(d->dst_w), int(d->dst_h)) < 0) {
        for (uint32_t i = 0; i < out->nb_planes && i < 4; ++i)
            if (out->data[i]) memset(out->data[i], 0, out->alloc_size[i]);
    }
}

void ff_frame_copy_to_video_frame(FfVideoDemuxerData *d, const AVFrame *src, VideoFrame *out) {
    give_owned_planes(d, out);
    const PixDescriptor desc = get_pix_descriptor(d->pix_fmt);
    for (uint32_t i = 0; i < out->nb_planes && i < 4; ++i) {
        const int p = ff_plane(d->ff_fmt, int(i));
        if (!src->data[p] || !out->data[i]) {
            if (i != 3) zdebug(src->data[p] ? "Error : No target data : %d\n" : "Error : No src data : %d\n", int(i));
            continue;
        }
        const uint32_t rows = (d->dst_h + desc.sub_h[i] - 1) / desc.sub_h[i];
        const int row_bytes = av_image_get_linesize(d->ff_fmt, int(d->dst_w), p);
        if (row_bytes <= 0) continue;
        const size_t n = std::min<size_t>(size_t(row_bytes), size_t(std::abs(int64_t(out->linesize[i]))));
        for (uint32_t y = 0; y < rows; ++y)
            memcpy(out->data[i] + int64_t(y) * out->linesize[i], src->data[p] + int64_t(y) * src->linesize[p], n);
    }
}

// One sws_scale of the whole picture; false when the scaler did not write every row.
bool run_conversion(const FfConvertJob &job) {
    VideoFrame *out = job.out;
    uint8_t *dst[4] = {};
    int dst_ls[4] = {};
    for (uint32_t i = 0; i < out->nb_planes && i < 4; ++i) {
        const int p = ff_plane(AVPixelFormat(job.dst_fmt), int(i));
        dst[p] = out->data[i];
        dst_ls[p] = int(out->linesize[i]);
    }
    const int rows = sws_scale(job.sws, job.src->data, job.src->linesize, 0, job.src->height, dst, dst_ls);
    return rows == int(out->height);
}

void ff_convert_job_run(FfConvertJob job) {
    try {
        if (!run_conversion(job)) throw_process_error("Fail to scale frame");
    } catch (...) {
        zdebug("Fail to scale frame\n");
        job.out->error_flags |= VideoFrameError_Corrupt;
    }
}

bool is_yuv(AVPixelFormat fmt) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(fmt);
    return desc && desc->nb_components >= 3 && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

bool is_jpeg_yuv(AVPixelFormat fmt) {
    return fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P ||
           fmt == AV_PIX_FMT_YUVJ440P || fmt == AV_PIX_FMT_YUVJ411P;
}

SwsContext *get_scaler(FfVideoDemuxerData *d, uint32_t slot, const AVFrame *src) {
    const AVPixelFormat src_fmt = AVPixelFormat(src->format);
    // YUV to RGB as the scale node converts: left to its defaults, libswscale would take
    // BT.601 and its inexact shortcuts.
    const bool to_rgb = is_yuv(src_fmt) && !is_yuv(d->ff_fmt);
    const int flags = d->sws_flags | (to_rgb ? SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT : 0);
    SwsContext *sws = sws_getCachedContext(d->sws[slot], src->width, src->height, src_fmt, int(d->dst_w), int(d->dst_h),
                                           d->ff_fmt, flags, nullptr, nullptr, nullptr);
    d->sws[slot] = sws;
    if (!sws) throw_process_error("Fail to create scaler");
    FfVideoDemuxerData::SwsSet &set = d->sws_set[slot];
    const bool fresh =
        set.sws != sws || set.width != src->width || set.height != src->height || set.format != src->format;
    set = {sws, src->width, src->height, src->format};
    if (to_rgb && fresh) {
        int *inv_table = nullptr, *table = nullptr;
        int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(sws, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
        src_range = d->color_range == 1 || is_jpeg_yuv(src_fmt) ? 1 : 0;
        const int *coefficients = sws_getCoefficients(d->color_matrix == 1 ? SWS_CS_SMPTE170M : SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, coefficients, src_range, table, 1, brightness, contrast, saturation);
    }
    return sws;
}

void ff_video_demuxer_join_jobs(FfVideoDemuxerData *d) {
    for (std::thread &t : d->threads)
        if (t.joinable()) t.join();
}

bool planes_aligned(const FfVideoDemuxerData *d, const AVFrame *f) {
    if (d->alignment == 0) return true;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && f->data[i]; ++i) {
        if (uintptr_t(f->data[i]) % d->alignment) {
            zdebug("Data : %d, not aligned to : %d\n", i, int(d->alignment));
            return false;
        }
        if (f->linesize[i] % int64_t(d->alignment)) {
            zdebug("Linesize : %d, not aligned to : %d\n", i, int(d->alignment));
            return false;
        }
    }
    return true;
}

// Hands one decoded picture out in slot `slot`: direct, copy, or a conversion thread;
// `lost`: it stands for a picture the decoder failed on, or shows a damaged one.
// `gap`: it repeats the picture before a gap in the timestamps (damage said first).
void deliver(FfVideoDemuxerData *d, uint32_t slot, const AVFrame *f, VideoFrame *out, bool lost, bool gap = false) {
    if (uint32_t(f->width) != d->dec_w || uint32_t(f->height) != d->dec_h) zdebug("Decoding res mismatch\n");
    const uint32_t flags = lost ? VideoFrameError_Corrupt : gap ? VideoFrameError_Gap : 0;
    const bool same = uint32_t(f->width) == d->dst_w && uint32_t(f->height) == d->dst_h &&
                      plain_twin(AVPixelFormat(f->format)) == d->ff_fmt;
    if (same && planes_aligned(d, f)) {
        uint8_t *planes[4] = {};
        int64_t ls[4] = {};
        for (int i = 0; i < 4; ++i) {
            planes[i] = f->data[ff_plane(d->ff_fmt, i)];
            ls[i] = f->linesize[ff_plane(d->ff_fmt, i)];
        }
        video_frame_set_external_planes(out, planes, ls, d->dst_w, d->dst_h, d->pix_fmt);
        out->data_descriptor = VideoFrameUnknown;
    } else if (same) {
        ff_frame_copy_to_video_frame(d, f, out);
    } else {
        give_owned_planes(d, out);
        FfConvertJob &job = d->jobs[slot];
        job = FfConvertJob{out, f, get_scaler(d, slot, f), d->ff_fmt};
        out->error_flags = flags;
        if (d->threads[slot].joinable()) {
            zdebug("Warning : unfinish thread : %u\n", slot);
            d->threads[slot].join();
        }
        try {
            d->threads[slot] = std::thread(ff_convert_job_run, job);
        } catch (const std::system_error &) {
            ff_convert_job_run(job);  // no thread to spare: convert here
        }
        return;
    }
    out->error_flags = flags;
}

bool past_end(const FfVideoDemuxerData *d) { return d->end_frame >= 0 && d->next_out > d->end_frame; }

// Packets whose picture may still come out; past this many the oldest is taken as missed.
constexpr size_t kMaxUnanswered = 1024;

// The next video packet, read ahead to be read next (none at the end).
const AVPacket *peek_next_packet(FfVideoDemuxerData *d) {
    for (size_t i = d->read_ahead_next; i < d->read_ahead.size(); ++i)
        if (d->read_ahead[i]->stream_index == d->stream_index) return d->read_ahead[i];
    AVPacket *p = av_packet_alloc();
    if (!p) throw_alloc_error();
    for (int i = 0; i < 4096 && av_read_frame(d->fmt_ctx, p) >= 0; ++i) {
        if (p->stream_index == d->stream_index) {
            d->read_ahead.push_back(p);
            return p;
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    return nullptr;
}

// The decoding time of the next video packet, read ahead to be read next (none at the end).
int64_t peek_next_dts(FfVideoDemuxerData *d) {
    const AVPacket *next = peek_next_packet(d);
    return next ? next->dts : AV_NOPTS_VALUE;
}

// The frames [from, to) of a read by number lost their pictures: the frame asked among them
// shows the picture before it, as the render shows it.
void note_asked_lost(FfVideoDemuxerData *d, const AVPacket *pkt, int64_t from, int64_t to) {
    const int64_t delay = pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts > pkt->dts
                              ? ts_sat_sub(pkt->pts, pkt->dts)
                              : 0;
    const int64_t asked = d->place.asked;
    d->place.asked_lost |= asked >= 0 && asked >= d->place.frame_of_ts(ts_sat_add(from, delay)) &&
                           asked < d->place.frame_of_ts(ts_sat_add(to, delay));
}

// Moves the packet onto the time line. A gap where pictures were lost (before a packet that is
// not a key one: the pictures after it may refer to them; or one the demuxer told of, `told`)
// is a damage of the pictures after it, in every read; so is a gap before a key packet for the
// pictures decoded after it yet shown before it (an open GOP refers across the gap). Its frames
// are noted for the frames a render writes (`render`).
void close_timestamp_jump(FfVideoDemuxerData *d, AVPacket *pkt, bool render, bool told, const FfDamageFact &loss) {
    if (!d->discontinuous || d->place.no_timestamps) return;
    const FfTimeLine::Step step = d->time_line.place(pkt, d->fmt_ctx, told);
    // Pictures lost over a span the line closes up reach those after them all the same.
    if (told && step.kind != FfTimeLine::Kind::Along && step.kind != FfTimeLine::Kind::Gap) d->stage.damage.gap(loss);
    if (step.kind != FfTimeLine::Kind::Gap) return;
    const bool key = pkt->flags & AV_PKT_FLAG_KEY;
    const bool lost = told || (!key && d->time_line.breaks_step() && d->time_line.lost(peek_next_dts(d)));
    FfDamageFact why = loss;
    if (!told) {
        why.kind = FfDamageFact::Kind::TimestampGap;
        why.packet = d->stage.damage.next_index();
        why.byte = pkt->pos;
        why.from = d->place.seconds(step.from);
        why.to = d->place.seconds(step.at);
    }
    if (lost || key) d->stage.damage.gap(why);
    if (render)
        d->place.note_timestamp_gap(pkt, step.from, step.at, lost, d->next_out, d->end_frame, d->time_line, why);
    if (!render && told) note_asked_lost(d, pkt, step.from, step.at);
}

// Whether the demuxer told of a loss between the video packet placed before (in this read) and
// this one (ff_demux_losses.h), the first in `loss` when given. In Ogg, pages of the stream
// missing there (ff_ogg_page_gaps.h) are such a loss, noted where the packet's page starts; in
// ASF, media objects of the stream missing (ff_asf_object_gaps.h), where its data packet starts.
bool loss_told_before(FfVideoDemuxerData *d, const AVPacket *pkt, FfDemuxLoss *loss = nullptr) {
    if (d->prev_packet_pos < 0 || pkt->pos < 0) return false;
    if (d->ogg && pkt->pos > d->prev_packet_pos &&
        ff_ogg_pages_missing_between(d->fmt_ctx, d->ogg_clock, d->prev_packet_pos, pkt->pos))
        ff_demux_loss_found(d->fmt_ctx, pkt->pos, "the stream's page sequence numbers skip pages");
    if (d->asf && pkt->pos > d->prev_packet_pos &&
        ff_asf_objects_missing_between(d->fmt_ctx, d->asf_layout, d->prev_packet_pos, pkt->pos))
        ff_demux_loss_found(d->fmt_ctx, pkt->pos, "the stream's media object numbers skip objects");
    return ff_demux_loss_between(d->fmt_ctx, d->prev_packet_pos, pkt->pos, loss);
}

// The fact of a loss the demuxer told, or one found in the file, before the packet the read
// sends next.
FfDamageFact demuxer_fact(const FfVideoDemuxerData *d, const FfDemuxLoss &loss) {
    FfDamageFact why;
    why.kind = loss.found ? FfDamageFact::Kind::FileGap : FfDamageFact::Kind::DemuxerLog;
    why.packet = d->stage.damage.next_index();
    why.byte = loss.at;
    why.text = loss.line;
    return why;
}

void move_packet_time(AVPacket *pkt, int64_t shift) {
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = ts_sat_add(pkt->dts, shift);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = ts_sat_add(pkt->pts, shift);
}

// Packets of an Ogg page at most (one a segment), and packets read ahead for it at most (the
// other streams' among them).
constexpr size_t kMaxPagePackets = 255;
constexpr int kMaxReadToEnd = 4096;

// The packets of the stream's last page, `first` and those read ahead after it up to the end
// of the file, when that is all that is left: timed from the first one (no page follows to give
// their own), they end at the stream's end, which the demuxer read from that page's granule
// position as it opened the file. False, nothing moved, when more is left or their times do not
// follow one another.
bool last_page_to_stream_end(FfVideoDemuxerData *d, AVPacket *first) {
    const AVStream *st = d->fmt_ctx->streams[d->stream_index];
    if (st->start_time == AV_NOPTS_VALUE || st->duration <= 0) return false;
    std::vector<AVPacket *> after;
    for (size_t i = d->read_ahead_next; i < d->read_ahead.size(); ++i)
        if (d->read_ahead[i]->stream_index == d->stream_index) after.push_back(d->read_ahead[i]);
    for (int read = 0;; ++read) {
        if (after.size() > kMaxPagePackets || read >= kMaxReadToEnd) return false;
        AVPacket *p = av_packet_alloc();
        if (!p) throw_alloc_error();
        if (av_read_frame(d->fmt_ctx, p) < 0) {
            av_packet_free(&p);
            break;
        }
        d->read_ahead.push_back(p);
        if (p->stream_index == d->stream_index) after.push_back(p);
    }
    const AVPacket *last = first;
    for (const AVPacket *p : after) {
        const int64_t step = last->duration > 0 ? last->duration : d->place.frame_step();
        if (p->dts != ts_sat_add(last->dts, step) || ff_demux_loss_between(d->fmt_ctx, last->pos, p->pos))
            return false;
        last = p;
    }
    const int64_t end = ts_sat_add(st->start_time, st->duration);
    const int64_t shift =
        ts_sat_sub(end, ts_sat_add(last->dts, last->duration > 0 ? last->duration : d->place.frame_step()));
    if (shift <= 0) return false;
    move_packet_time(first, shift);
    for (AVPacket *p : after) move_packet_time(p, shift);
    return true;
}

// The first packet after a lost Ogg page takes its own time back: FFmpeg's demuxer times a
// page's first packet by the granule position of the page before, the one lost, so it takes
// the time the packet after the page before it would have had. Its own is the next packet's
// less its duration (the packets after the first of a page are timed by those before them),
// unless a loss comes between them too; on the stream's last page, where the next packet's
// time follows its own, the page ends at the stream's end.
void own_time_after_lost_page(FfVideoDemuxerData *d, AVPacket *pkt) {
    if (pkt->dts == AV_NOPTS_VALUE || pkt->pos < 0) return;
    const AVPacket *next = peek_next_packet(d);
    if (next && ff_demux_loss_between(d->fmt_ctx, pkt->pos, next->pos)) return;
    const int64_t duration = pkt->duration > 0 ? pkt->duration : d->place.frame_step();
    const int64_t shift =
        next && next->dts != AV_NOPTS_VALUE ? ts_sat_sub(ts_sat_sub(next->dts, duration), pkt->dts) : 0;
    if (shift > 0) {
        move_packet_time(pkt, shift);
        return;
    }
    if (shift == 0) last_page_to_stream_end(d, pkt);
}

// Whether an Ogg packet holds data joined to it across a lost page: one whose end was on that
// page takes, in FFmpeg's demuxer, the first packet of the page after it, and the packet after
// it then keeps its own time, later than this one's end (after a packet that ended before the
// lost page, the next one read takes that time: see own_time_after_lost_page).
bool joined_across_lost_page(FfVideoDemuxerData *d, const AVPacket *pkt, FfDemuxLoss *loss) {
    // Nothing is read ahead unless a loss was told past it.
    if (pkt->dts == AV_NOPTS_VALUE || pkt->pos < 0 || !ff_demux_loss_between(d->fmt_ctx, pkt->pos, INT64_MAX))
        return false;
    const AVPacket *next = peek_next_packet(d);
    if (!next || next->dts == AV_NOPTS_VALUE || next->pos < 0 ||
        !ff_demux_loss_between(d->fmt_ctx, pkt->pos, next->pos, loss))
        return false;
    const int64_t duration = pkt->duration > 0 ? pkt->duration : d->place.frame_step();
    return next->dts > ts_sat_add(pkt->dts, duration);
}

// A loss the demuxer told before a packet of a stream off the time line: the frames between
// the packet before it (in the read) and this one lost their pictures, and the pictures decoded
// from it on are reached. With no time missing there, the demuxer dropped other streams' data
// alone.
void note_demux_loss(FfVideoDemuxerData *d, const AVPacket *pkt, bool render, const FfDamageFact &loss) {
    const int64_t prev = d->prev_packet_time;
    const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (prev == AV_NOPTS_VALUE || t == AV_NOPTS_VALUE || d->place.frame_of_ts(t) <= d->place.frame_of_ts(prev) + 1)
        return;
    zdebug("Pictures lost by the demuxer before frame %" PRId64 "\n", d->place.frame_of_ts(t));
    const int64_t from = ts_sat_add(prev, d->place.frame_step());
    // In a stream of decoding times, as after chunks lost from an AVI: the pictures the
    // decoder held across the loss are placed by count, which cannot tell the lost ones.
    if (d->place.decode_times)
        d->stage.damage.lost(from, loss);
    else
        d->stage.damage.gap(loss);
    if (render) d->place.note_timestamp_gap(pkt, from, t, true, d->next_out, d->end_frame, d->time_line, loss);
    else note_asked_lost(d, pkt, from, t);
}

// Moves a video packet read to its place in time, as each read sends it: a packet of a stream
// of decoding times to the time the file's index gives its chunk (chunks lost before it are
// packets the decoder never has, before it), one of a stream whose timestamps may jump onto
// the time line.
void place_packet(FfVideoDemuxerData *d, AVPacket *pkt, bool render) {
    FfDemuxLoss told_loss;
    const bool told = !d->place.no_timestamps && loss_told_before(d, pkt, &told_loss);
    const FfDamageFact loss = told ? demuxer_fact(d, told_loss) : FfDamageFact{};
    if (told && d->ogg) own_time_after_lost_page(d, pkt);
    d->joined = d->ogg && !d->place.no_timestamps && joined_across_lost_page(d, pkt, &d->joined_loss);
    // After a seek, the ASF demuxer hands the packet after the first without its time.
    if (d->asf && d->place.decode_times && pkt->dts == AV_NOPTS_VALUE && d->prev_packet_time != AV_NOPTS_VALUE)
        pkt->dts = ts_sat_add(d->prev_packet_time, pkt->duration > 0 ? pkt->duration : d->place.frame_step());
    const int64_t lost = d->place.place_by_index(d->fmt_ctx->streams[d->stream_index], pkt);
    if (lost != AV_NOPTS_VALUE) {
        FfDamageFact why;
        why.kind = FfDamageFact::Kind::ChunksLost;
        why.packet = d->stage.damage.next_index();
        why.byte = pkt->pos;
        why.to = d->place.seconds(lost);
        d->stage.damage.lost(lost, why);
    }
    close_timestamp_jump(d, pkt, render, told, loss);
    if (told && !d->discontinuous) note_demux_loss(d, pkt, render, loss);
    const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (t != AV_NOPTS_VALUE) d->prev_packet_time = t;
    if (pkt->pos >= 0) d->prev_packet_pos = pkt->pos;
}

// Whether the index's first kept entry at exactly `t` is a key one. Searched here: FFmpeg's
// own search steps over dropped (discarded) entries one by one at every halving, which a
// file dropping most of its entries makes quadratic over the packets read.
bool index_key_at(AVStream *st, int64_t t) {
    const int n = avformat_index_get_entries_count(st);
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (avformat_index_get_entry(st, mid)->timestamp < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A few dropped entries of the same time are passed; a long run of them gives no answer.
    for (int i = lo; i < n && i < lo + 16; ++i) {
        const AVIndexEntry *e = avformat_index_get_entry(st, i);
        if (e->timestamp != t) return false;
        if (!(e->flags & AVINDEX_DISCARD_FRAME)) return (e->flags & AVINDEX_KEYFRAME) != 0;
    }
    return false;
}

// A key packet, by its flag or by the file's index (a parser that reads a damaged picture
// takes the flag off). The index of MPEG-TS and PS holds the times a seek's search read,
// each marked key whatever its picture: there only the flag tells. A packet decoded at the
// time the key packet before it is shown (a B-picture two after it), or whose headers say no
// other picture refers to it, shares a time with a key packet without being one.
bool is_key_packet(FfVideoDemuxerData *d, const AVPacket *pkt) {
    if (pkt->flags & AV_PKT_FLAG_KEY) {
        d->key_shown_at = pkt->pts;
        return true;
    }
    if (d->discontinuous) return false;
    AVStream *st = d->fmt_ctx->streams[d->stream_index];
    for (const int64_t t : {pkt->dts, pkt->pts}) {
        if (t == AV_NOPTS_VALUE || (t == pkt->dts && t != pkt->pts && t == d->key_shown_at)) continue;
        if (index_key_at(st, t)) return ff_packet_picture_role(d->codecpar, pkt) != FfPictureRole::NonReference;
    }
    return false;
}

// A video packet given to the decoder.
void note_sent(FfVideoDemuxerData *d, const AVPacket *pkt, bool render = true) {
    int64_t ts = d->place.packet_time(pkt);
    if (d->place.no_timestamps || ts == AV_NOPTS_VALUE) return;
    if (d->place.decode_times && d->place.lead < 0 && d->place.first_sent.size() < FfVideoPlacement::kLeadPackets)
        d->place.first_sent.push_back(ts);
    if (d->place.decode_times && d->place.lead > 0) ts = ts_sat_sub(ts, d->place.lead * d->place.frame_step());
    if (d->place.sorted_times) {
        if (pkt->size <= 0) return;
        ts = d->place.lead_closed(ts);
    }
    d->place.unanswered.insert(std::upper_bound(d->place.unanswered.begin(), d->place.unanswered.end(), ts), ts);
    if (is_key_packet(d, pkt))
        d->place.unanswered_keys.insert(
            std::upper_bound(d->place.unanswered_keys.begin(), d->place.unanswered_keys.end(), ts), ts);
    if (d->place.unanswered.size() > kMaxUnanswered)
        d->place.settle_missed(d->place.unanswered.front(), true, render, d->next_out, d->end_frame,
                               d->stage.damage);
}

// A picture out of the decoder, placed at `ts`: its packet is answered, the ones before it missed.
void note_picture(FfVideoDemuxerData *d, int64_t ts, bool render = true) {
    if (ts == AV_NOPTS_VALUE || d->place.unanswered.empty()) return;
    d->place.settle_missed(ts, false, render, d->next_out, d->end_frame, d->stage.damage);
    if (!d->place.unanswered.empty() && d->place.unanswered.front() == ts)
        d->place.unanswered.erase(d->place.unanswered.begin());
    if (!d->place.unanswered_keys.empty() && d->place.unanswered_keys.front() == ts)
        d->place.unanswered_keys.erase(d->place.unanswered_keys.begin());
}

// The packets the decoder stage passed over are answered: their pictures were handed out.
void note_passed_over(FfVideoDemuxerData *d) {
    for (const int64_t ts : d->stage.passed_times) d->place.not_coming(ts);
    d->stage.passed_times.clear();
}

// An error of the decoder: a picture it will not give, found missing by its place.
void note_failure(const FfVideoDemuxerData *d, int ret) {
    if (ret == AVERROR_INVALIDDATA) {
        zdebug("Decoding error : Invalid data (at frame : %u)\n", d->frame_counter);
    } else {
        zdebug("Decoding error : Unknown (at frame : %u)\n", d->frame_counter);
        print_av_error("Decoding error", ret);
    }
}

// Whether the frame handed out next shows another picture than its own: the one before
// (its picture was lost), or the first one (before it).
bool next_frame_lost(FfVideoDemuxerData *d) {
    d->place.lost.drop_below(d->next_out);
    const int64_t own = d->place.frame_of_ts(d->shown_ts);
    if (own > d->next_out) return true;
    return own < d->next_out && !d->place.lost.empty() && d->place.lost.front() == d->next_out;
}

// The row of frames flagged for one damage ends: the debug log says it.
void end_damage_run(FfVideoDemuxerData *d) {
    FfVideoDemuxerData::DamageRun &run = d->damage_run;
    if (run.first < 0) return;
    const std::string fact = ff_damage_fact_text(run.why);
    if (run.first == run.last)
        zdebug("Damage : frame %" PRId64 " : %s\n", run.first, fact.c_str());
    else
        zdebug("Damage : frames %" PRId64 " to %" PRId64 " : %s\n", run.first, run.last, fact.c_str());
    run = {};
}

// Frame `n` is handed out flagged for the damage `why` (its own row when it starts one).
void note_damaged_frame(FfVideoDemuxerData *d, int64_t n, const FfDamageFact &why) {
    FfVideoDemuxerData::DamageRun &run = d->damage_run;
    if (run.first >= 0 && n == run.last + 1 && run.why.same_damage(why)) {
        run.last = n;
        return;
    }
    end_damage_run(d);
    run.first = run.last = n;
    run.why = why;
}

// Hands the shown picture out as the next frame, through the batch position's own slot,
// which holds a reference of it for as long as the frame may point at its planes.
void emit_shown(FfVideoDemuxerData *d, VideoFrame **frames, uint32_t *produced) {
    // The frames before a damaged picture whose own pictures did not come stand for
    // pictures the damage reached too (the shown picture's own frame shows it).
    const bool before_damage = d->have_incoming && d->incoming_damaged && d->next_out < d->incoming_number &&
                               d->next_out != d->place.frame_of_ts(d->shown_ts);
    const bool lost = next_frame_lost(d);
    // A frame of a gap that shows its own picture (a packet's time off by a frame) is no gap.
    const bool gap = d->time_line.gap_frame(d->next_out) && d->place.frame_of_ts(d->shown_ts) != d->next_out;
    // A frame handed out before is read again for those after it (with pictures passed over).
    if (d->next_out < d->skip_below && !d->stage.road_damage) {
        d->next_out++;
        return;
    }
    if (lost || d->shown_damaged || before_damage || gap) d->stage.sign();
    if (d->stage.road_damage) return;  // the exact road makes it
    if (lost) {
        FfDamageFact why = d->place.lost.why(d->next_out);
        if (why.kind == FfDamageFact::Kind::None) why.kind = FfDamageFact::Kind::NoPicture;
        note_damaged_frame(d, d->next_out, why);
    } else if (d->shown_damaged || before_damage) {
        note_damaged_frame(d, d->next_out, d->shown_damaged ? d->shown_why : d->incoming_why);
    } else {
        end_damage_run(d);
    }
    const uint32_t slot = d->next_slot;
    d->next_slot = (slot + 1) % d->nb_slots;
    AVFrame *f = d->slots[slot];
    av_frame_unref(f);
    if (av_frame_ref(f, d->shown.get()) < 0) throw_alloc_error();
    VideoFrame *out = frames[*produced];
    deliver(d, slot, f, out, lost || d->shown_damaged || before_damage, gap);
    out->frame_index = d->frame_counter++;
    (*produced)++;
    d->next_out++;
}

// A picture the decoder failed on (`ret`) takes the next frame, flagged, with black planes.
void emit_failed(FfVideoDemuxerData *d, VideoFrame **frames, uint32_t *produced, int ret) {
    d->stage.sign();
    if (d->stage.road_damage) return;
    if (d->next_out < d->skip_below) {
        d->next_out++;
        return;
    }
    FfDamageFact why;
    why.kind = FfDamageFact::Kind::DecoderFailed;
    why.packet = d->stage.damage.next_index() - 1;
    why.text = ff_error_text(ret);
    note_damaged_frame(d, d->next_out, why);
    VideoFrame *out = frames[*produced];
    fill_black(d, out);
    out->error_flags = VideoFrameError_Corrupt;
    out->frame_index = d->frame_counter++;
    (*produced)++;
    d->next_out++;
}

// Whether a picture placed now (after `before`, null when none) is damaged: reached by a
// damage (ff_video_damage.h), or placed on a frame not its own; `why`: the fact that says so.
bool picture_damaged(FfVideoDemuxerData *d, const AVFrame *f, const AVFrame *before, FfDamageFact *why = nullptr) {
    if (d->stage.reached(f, d->place.decode_times, why)) return true;
    if (!before || !d->place.out_of_order(f, before)) return false;
    if (why) {
        *why = {};
        why->kind = FfDamageFact::Kind::OutOfOrder;
        why->packet = FfVideoDamage::index_of(f);
    }
    return true;
}

// Places the decoder's pictures by time into the batch: frame n shows the latest picture
// placed at n or before, repeated across gaps; pictures overtaken before their frame
// are dropped. Returns when the batch is full, the stretch has ended, or the decoder
// wants input; at its last picture (drained) the shown picture lasts to its own end, or
// over the frames of pictures lost after it.
void ff_video_demuxer_receive_frames(FfVideoDemuxerData *d, uint32_t n, VideoFrame **frames, uint32_t *produced) {
    for (;;) {
        if (d->stage.road_damage) return;  // the read goes on on the exact road
        if (past_end(d)) {
            end_damage_run(d);
            d->end_reached = true;
            return;
        }
        if (*produced == n) {
            d->pending = true;
            return;
        }
        if (!d->have_incoming && !d->drained) {
            const int ret = d->stage.receive(d->incoming.get(), d->eof);
            if (ret == AVERROR(EAGAIN)) return;
            if (ret == AVERROR_EOF) {
                d->drained = true;
                continue;
            }
            if (ret < 0) {
                note_failure(d, ret);
                // Where a failed picture sits is unknown. With timestamps, it is placed
                // where a picture is missing; without, before the first picture of a
                // stretch it cannot pass the start, and after it it takes the next frame.
                if (!d->place.no_timestamps) continue;
                if (!d->have_shown && d->start_frame > 0) {
                    zdebug("NO PTS IN TEST\n Need drop frame\n");
                    continue;
                }
                emit_failed(d, frames, produced, ret);
                continue;
            }
            const int64_t ts = d->place.placement_ts(d->stage.ctx, d->incoming.get());
            note_picture(d, ts);
            FfDamageFact why;
            const bool damaged =
                picture_damaged(d, d->incoming.get(), d->have_shown ? d->shown.get() : nullptr, &why);
            if (ts == AV_NOPTS_VALUE || (d->have_shown && ts < d->shown_ts)) {
                // No place (after a seek, before any timestamp) or behind the shown picture.
                if (ts == AV_NOPTS_VALUE) zdebug("NO PTS IN TEST\n Need drop frame\n");
                av_frame_unref(d->incoming.get());
                continue;
            }
            d->incoming_ts = ts;
            d->incoming_damaged = damaged;
            d->incoming_why = damaged ? std::move(why) : FfDamageFact{};
            d->incoming_number = d->place.frame_of_ts(ts);
            d->have_incoming = true;
        }
        if (d->have_incoming) {
            // The shown picture covers the frames up to the incoming one's.
            if (d->have_shown && d->next_out < d->incoming_number) {
                emit_shown(d, frames, produced);
                continue;
            }
            av_frame_unref(d->shown.get());
            av_frame_move_ref(d->shown.get(), d->incoming.get());
            d->shown_prev_ts = d->have_shown ? d->shown_ts : AV_NOPTS_VALUE;
            d->shown_ts = d->incoming_ts;
            d->shown_damaged = d->incoming_damaged;
            d->shown_why = d->incoming_why;
            d->have_shown = true;
            d->have_incoming = false;
            continue;
        }
        // Drained: the last picture lasts until its end, and stands for those lost after it.
        d->place.settle_missed(INT64_MAX, true, true, d->next_out, d->end_frame, d->stage.damage);
        if (d->have_shown && (d->next_out < d->place.last_frame_end(d->shown.get(), d->shown_ts, d->shown_prev_ts) ||
                              (!d->place.lost.empty() && d->next_out <= d->place.lost.back()))) {
            if (d->place.past_own_end(d->next_out, d->shown.get(), d->shown_ts, d->shown_prev_ts) &&
                !d->place.lost.contains(d->next_out)) {
                FfDamageFact why;
                why.kind = FfDamageFact::Kind::NoPicture;
                why.text = "past the last picture's own end";
                d->place.lost.add(d->next_out, why);
            }
            emit_shown(d, frames, produced);
            continue;
        }
        end_damage_run(d);
        d->end_reached = true;
        return;
    }
}

// An MPEG-4 Part 2 stream whose header names the Xvid or DivX encoder in its user data.
bool from_xvid_or_divx(const AVCodecParameters *par) {
    if (!par->extradata || par->extradata_size <= 0) return false;
    const std::string_view header(reinterpret_cast<const char *>(par->extradata), size_t(par->extradata_size));
    return header.find("XviD") != std::string_view::npos || header.find("DivX") != std::string_view::npos;
}

void timing_of_stream(FfVideoDemuxerData *d, const AVStream *st, const FfVideoDemuxerParams &p) {
    ZRational rate{p.rate_num, p.rate_den};
    if (rate.num == 0 || rate.den == 0) rate = ff_probe_stream_rate(d->fmt_ctx, d->fmt_ctx->streams[st->index]);
    d->place.rate =
        AVRational{int(std::min<uint32_t>(rate.num, INT32_MAX)), int(std::min<uint32_t>(rate.den, INT32_MAX))};
    if (d->place.rate.num <= 0 || d->place.rate.den <= 0) {
        zdebug("Warning unset real framerate for video stream (%d/%d)\n", d->place.rate.den, d->place.rate.num);
        d->place.rate = AVRational{1, 1};
    }
    d->place.time_base = st->time_base;
    if (d->place.time_base.num <= 0 || d->place.time_base.den <= 0) {
        zdebug("Warning unset timebase for video stream (%d/%d)\n", d->place.time_base.den, d->place.time_base.num);
        d->place.time_base = AVRational{1, 1};
    }
    const AVInputFormat *format = d->fmt_ctx ? d->fmt_ctx->iformat : nullptr;
    d->discontinuous = format && (format->flags & AVFMT_TS_DISCONT);
    d->ogg = format && format->name && strcmp(format->name, "ogg") == 0;
    d->asf = format && format->name && strcmp(format->name, "asf") == 0;
    const bool avi = format && format->name && strcmp(format->name, "avi") == 0;
    if (d->asf) d->asf_layout = ff_asf_read_layout(d->fmt_ctx);
    if (d->ogg) d->ogg_clock = FfOggClock::of(d->fmt_ctx, st->index);
    // H.264 in ASF: decoding times only, from the first packet's (read ahead, decoded first).
    const AVPacket *first = d->asf ? peek_next_packet(d) : nullptr;
    const bool dts_only = first && ff_probe_decode_times_only(d->fmt_ctx, first);
    d->place.no_timestamps = st->start_time == AV_NOPTS_VALUE && !dts_only;
    d->place.decode_times = !d->place.no_timestamps && (avi || dts_only);
    d->place.chunk_index = d->place.decode_times && avi;
    d->place.sorted_times = !d->place.no_timestamps && !d->place.decode_times && !d->discontinuous &&
                            st->codecpar->codec_id == AV_CODEC_ID_MPEG4 && from_xvid_or_divx(st->codecpar);
    d->place.stream_start = d->place.no_timestamps ? 0 : dts_only ? first->dts : st->start_time;
    // ASF holds no frames not coded: no lead.
    if (dts_only) d->place.lead = 0;
    d->place.half_frames = av_mul_q(av_mul_q(d->place.time_base, d->place.rate), AVRational{2, 1});
    if (d->place.half_frames.num <= 0 || d->place.half_frames.den <= 0) d->place.half_frames = AVRational{2, 1};
    d->time_line.open(d->discontinuous && !d->place.no_timestamps, d->place.time_base, d->place.frame_step());
    d->time_line.watch_repeats(d->fmt_ctx, d->stream_index);
}

void free_data(FfVideoDemuxerData *d) {
    if (!d) return;
    ff_video_demuxer_join_jobs(d);
    ff_close_input(&d->fmt_ctx);
    d->stage.close();
    for (AVFrame *&f : d->slots) av_frame_free(&f);
    for (SwsContext *s : d->sws) sws_freeContext(s);
    av_packet_free(&d->pkt);
    drop_read_ahead(d);
    delete d;
}

void open_source(FfVideoDemuxerData *d, const FfVideoDemuxerParams &p, FfDecodeRoad road) {
    if (p.dec_width == 0 || p.dec_height == 0) throw_process_error("Invalid dec resolution");
    if (p.dst_width == 0 || p.dst_height == 0) {
        zdebug("ERR : Dst resolution FF : %ux%u\n", p.dst_width, p.dst_height);
        throw_process_error("Invalid dst resolution");
    }
    const int ff = ff_video_demuxer_ff_format(PixFmt(p.pix_fmt));
    if (ff < 0) throw_process_error("Request unknown pix fmt for ff");
    d->ff_fmt = AVPixelFormat(ff);

    // The probe's video stream alone is analysed, and decoded: done already when the file was
    // opened ahead while its check ran.
    int ret = 0;
    ff_note_log_lines();  // the losses its demuxer tells (ff_demux_losses.h)
    if (!ff_open_ahead_take(p.path, p.file, &d->fmt_ctx, &ret)) {
        const int opened = p.path ? ff_open_input(&d->fmt_ctx, p.path, &p.file) : -1;
        if (opened < 0) {
            d->fmt_ctx = nullptr;
            if (opened == kFfFileChanged) throw FileChangedError();
            throw_process_error("Can't open input file");
        }
        ret = ff_find_stream_info_of(d->fmt_ctx, ff_probe_streams(d->fmt_ctx, true, false));
    }
    d->seeks.open(p.path);
    if (ret < 0) {
        zdebug("ERROR : Can't find stream information : %s\n", ff_error_text(ret).c_str());
        throw_process_error("Fail to find stream info");
    }
    const AVCodec *codec = nullptr;
    ret = av_find_best_stream(d->fmt_ctx, AVMEDIA_TYPE_VIDEO, ff_probe_video_stream(d->fmt_ctx), -1, &codec, 0);
    if (ret < 0 || !codec) throw_process_error("Can't find video stream");
    d->stream_index = ret;
    d->codec = codec;
    d->codecpar = d->fmt_ctx->streams[ret]->codecpar;
    for (unsigned i = 0; i < d->fmt_ctx->nb_streams; ++i)
        if (int(i) != d->stream_index) d->fmt_ctx->streams[i]->discard = AVDISCARD_ALL;
    const AVStream *st = d->fmt_ctx->streams[d->stream_index];

    timing_of_stream(d, st, p);
    // Xvid's and DivX's sorted times follow the packets sent when a picture comes out.
    ret = d->stage.open(codec, st->codecpar, d->place.sorted_times ? FfDecodeRoad::Exact : road);
    if (ret < 0) {
        zdebug("Can't open video decoder (%s)\n", ff_error_text(ret).c_str());
        throw_process_error("Can't open video decoder");
    }
    d->restarts.open(codec, d->codecpar,
                     d->stage.road == FfDecodeRoad::Fast && ff_restarts_at_key_packets(st->codecpar->codec_id),
                     d->stage.damage.next_index());

    d->next_out = std::max(d->start_frame, 0);

    d->slots.assign(d->nb_slots, nullptr);
    for (AVFrame *&f : d->slots) {
        f = av_frame_alloc();
        if (!f) throw_alloc_error();
    }
    d->sws.assign(d->nb_slots, nullptr);
    d->sws_set.assign(d->nb_slots, FfVideoDemuxerData::SwsSet{});
    d->threads.resize(d->nb_slots);
    d->jobs.assign(d->nb_slots, FfConvertJob{});
    d->pkt = av_packet_alloc();
    if (!d->pkt) throw_alloc_error();
}

}  // namespace

int ff_video_demuxer_ff_format(PixFmt pix_fmt) {
    for (const FormatRow &r : kFormats)
        if (r.pix_fmt == pix_fmt) return r.ff;
    return -1;
}

namespace {

// A source opened on a road, reading frames_per_call frames a call.
FfVideoDemuxerData *open_data(const FfVideoDemuxerParams &p, uint32_t frames_per_call, FfDecodeRoad road) {
    FfVideoDemuxerData *d = nullptr;
    try {
        d = new FfVideoDemuxerData;
        d->n = frames_per_call;
        d->params = p;
        d->params.path = nullptr;  // the path is kept in `path`
        if (p.path) d->path = p.path;
        d->nb_slots = std::max(2 * d->n, p.frames_in_flight);
        d->dec_w = p.dec_width;
        d->dec_h = p.dec_height;
        d->dst_w = p.dst_width;
        d->dst_h = p.dst_height;
        d->pix_fmt = PixFmt(p.pix_fmt);
        d->alignment = p.alignment;
        d->start_frame = p.start_frame;
        d->end_frame = p.end_frame;
        d->start_seek_done = p.start_frame <= 0;
        d->color_matrix = p.color_matrix;
        d->color_range = p.color_range;
        d->sws_flags = p.scale_quality == 2 ? SWS_BICUBIC : p.scale_quality == 3 ? SWS_LANCZOS : SWS_BILINEAR;
        open_source(d, p, road);
    } catch (...) {
        free_data(d);
        throw;
    }
    return d;
}

// The read leaves the fast road for the exact one at the latest state kept before the damage
// (see ff_video_restart.h); the packets sent since it are read again, then those read ahead,
// and the frames handed out are skipped. False when no state kept fits (the read then starts
// again from its start).
bool restart_exact(FfVideoDemuxerData *d) {
    ff_video_demuxer_join_jobs(d);
    const int64_t handed = d->next_out;
    std::vector<AVPacket *> again;
    if (!d->restarts.restart(d->stage, *d, &again)) return false;
    d->skip_below = std::max(handed, d->skip_below);
    note_passed_over(d);
    d->eof = d->end_reached = d->pending = false;
    for (size_t i = d->read_ahead_next; i < d->read_ahead.size(); ++i)
        again.push_back(std::exchange(d->read_ahead[i], nullptr));
    for (size_t i = 0; i < d->read_ahead.size(); ++i) av_packet_free(&d->read_ahead[i]);
    d->read_ahead = std::move(again);
    d->read_ahead_next = 0;
    return true;
}

// The read leaves the fast road: it starts again on the exact one from where it started,
// the frames handed out skipped. The frames handed out keep their pictures, and the source
// its cancel flag, frame count and what the read's seeks cost so far. False, the source
// left as it was, when a stop ends the read first (d->stopped).
bool take_exact_road(FfVideoDemuxerData *d) {
    d->stopped = ff_stop_asked(d->fmt_ctx);
    if (d->stopped) return false;
    zdebug("Damage seen at frame %" PRId64 " : decoding again on the exact road\n", d->next_out);
    ff_video_demuxer_join_jobs(d);
    FfVideoDemuxerParams p = d->params;
    p.path = d->path.c_str();
    FfVideoDemuxerData *fresh = nullptr;
    try {
        fresh = open_data(p, d->n, FfDecodeRoad::Exact);
    } catch (const ProcessError &) {
        // The file opened again under this thread's stop, which ended the open.
        if (!ff_stop_now()) throw;
        d->stopped = true;
        return false;
    }
    fresh->skip_below = std::max(d->next_out, d->skip_below);
    // Read again as before, it may come back to the fast road past what that road had sent.
    fresh->restarts.read_again(d->restarts.keeps(), d->stage.damage.next_index());
    fresh->frame_counter = d->frame_counter;
    fresh->damage_run = d->damage_run;
    fresh->next_slot = d->next_slot;
    fresh->cancel = d->cancel;
    fresh->seeks = d->seeks;  // the read goes on
    std::swap(fresh->slots, d->slots);
    std::swap(fresh->sws, d->sws);
    std::swap(fresh->sws_set, d->sws_set);
    std::swap(fresh->threads, d->threads);
    std::swap(fresh->jobs, d->jobs);
    std::swap(*fresh, *d);
    free_data(fresh);
    return true;
}

}  // namespace

VideoDemuxer *create_video_demuxer_ff(const FfVideoDemuxerParams &p, uint32_t frames_per_call) {
    VideoDemuxer *demuxer = video_demuxer_new(frames_per_call, 0);
    FfVideoDemuxerData *d = nullptr;
    try {
        d = open_data(p, demuxer->frames_per_call, ff_first_decode_road());
    } catch (...) {
        video_demuxer_free(demuxer);
        throw;
    }
    demuxer->priv_data = d;
    demuxer->demux = ff_video_demuxer_demux;
    demuxer->get_frame = ff_video_demuxer_get_frame;
    demuxer->close = ff_video_demuxer_close;
    return demuxer;
}

uint32_t ff_video_demuxer_demux(void *priv, uint32_t n, VideoFrame **frames) {
    auto *d = static_cast<FfVideoDemuxerData *>(priv);
    n = std::min(n, d->n);
    uint32_t produced = 0;
    struct JoinOnExit {
        FfVideoDemuxerData *d;
        ~JoinOnExit() { ff_video_demuxer_join_jobs(d); }
    } join{d};

    if (d->pending) {
        d->pending = false;
        ff_video_demuxer_receive_frames(d, n, frames, &produced);
        if (produced == n || d->end_reached) return produced;
    }
    while (produced < n && !d->end_reached) {
        if (d->stage.road_damage) {
            if (!restart_exact(d) && !take_exact_road(d)) break;
            continue;
        }
        if (d->eof) {
            // The decoder has had the end of stream: what it still holds, then the tail.
            ff_video_demuxer_receive_frames(d, n, frames, &produced);
            if (produced < n && !d->end_reached) d->drained = true;  // it wants input it cannot get
            continue;
        }
        if (d->place.sorted_times && d->place.lead < 0) {
            // The lead is read from the first packets, and the input sought back to them.
            find_lead(d);
            if (d->start_seek_done && ff_seek_before(d, d->place.stream_start) < 0) zdebug("Fail to seek back\n");
        }
        if (!d->start_seek_done) {
            // Nothing has been read yet: a stream without timestamps is already at its start.
            find_lead(d);
            const int64_t target = d->place.last_ts_of_frame(d->start_frame);
            const int ret = d->place.no_timestamps || seek_on_time_line(d, target, 0) ? 0 : ff_seek_before(d, target);
            d->start_seek_done = true;
            if (ret < 0) zdebug("Fail to seek : %s\n", ff_error_text(ret).c_str());
        }
        if (d->restarts.draining_at_idr(d->stage)) {
            // Read again up to the IDR: the exact road goes on from it once the fast one drained.
            ff_video_demuxer_receive_frames(d, n, frames, &produced);
            continue;
        }
        d->restarts.keep_ready(d->stage, *d);
        if (read_packet(d, d->pkt) < 0) {
            // A stop: the frames handed out are all this read gives.
            if (d->stopped) break;
            d->eof = true;
            note_stream_end(d);
            if (!d->stage.send_end()) d->stage.done = true;  // the held pictures are placed still
            continue;
        }
        if (d->pkt->stream_index == d->stream_index) {
            d->restarts.keep(d->stage, d->pkt);
            place_packet(d, d->pkt, true);
            note_sent(d, d->pkt);
            d->place.note_time(d->stage.ctx, d->pkt);
            const int ret = d->stage.send(d->pkt, d->codecpar);
            if (std::exchange(d->joined, false)) d->stage.damage.erred(demuxer_fact(d, d->joined_loss));
            note_passed_over(d);
            d->restarts.sent(d->stage, d->pkt);
            if (ret < 0) {
                av_packet_unref(d->pkt);
                if (d->stage.road_damage) continue;
                break;
            }
            ff_video_demuxer_receive_frames(d, n, frames, &produced);
        }
        av_packet_unref(d->pkt);
    }
    return produced;
}

namespace {

// A decoded picture into `out`, always with owned planes.
void ff_deliver_picture(FfVideoDemuxerData *d, AVFrame *f, VideoFrame *out, bool damaged) {
    if (uint32_t(f->width) != d->dec_w || uint32_t(f->height) != d->dec_h) zdebug("Decoding res mismatch\n");
    const bool corrupt = damaged;
    if (uint32_t(f->width) == d->dst_w && uint32_t(f->height) == d->dst_h &&
        plain_twin(AVPixelFormat(f->format)) == d->ff_fmt) {
        ff_frame_copy_to_video_frame(d, f, out);
        out->error_flags = corrupt ? VideoFrameError_Corrupt : 0;
    } else {
        give_owned_planes(d, out);
        out->error_flags = corrupt ? VideoFrameError_Corrupt : 0;
        ff_convert_job_run(FfConvertJob{out, f, get_scaler(d, 0, f), d->ff_fmt});
    }
}

// Frame `index` by time, as the sequential read places it: the latest picture placed at
// `index` or before, else (before the first picture) the first one. A damaged picture there
// gives the latest undamaged one shown before it, as the render writes it; in a read from the
// stream's start with none before it (a stream starting mid-GOP), the first undamaged one
// after it, as the render writes the frames before its first picture.
struct FramePick {
    FfVideoDemuxerData *d;
    int64_t index;
    AVFrame *best = nullptr;  // the picture chosen so far
    AVFrame *good = nullptr;  // the latest undamaged picture shown on a frame before best's
    int64_t good_ts = 0;
    bool have_best = false, have_good = false, passed = false, failed = false;
    bool first_late = false;  // the first picture decoded is placed after the frame
    bool from_start = false;  // the read starts at the stream's start
    bool best_damaged = false;
    FfDamageFact best_why = {};  // why best is damaged
    // The picture placed after the frame is damaged: a frame before it whose own picture did
    // not come stands for one the damage reached, as in the render.
    bool next_damaged = false;
    int64_t best_ts = 0, prev_ts = AV_NOPTS_VALUE;
    int fail_code = 0;  // the decoder's last error

    // Takes the decoder's pictures, until it wants input or has ended, or one passes the frame.
    void receive(AVFrame *f) {
        for (;;) {
            const int ret = d->stage.receive(f, d->eof);
            if (ret == AVERROR(EAGAIN)) return;
            if (ret == AVERROR_EOF) {
                zdebug("Decoding EOF\n");
                return;
            }
            if (ret < 0) {
                // As in the render: the pictures after it say what it took.
                failed = true;
                fail_code = ret;
                continue;
            }
            const int64_t ts = d->place.placement_ts(d->stage.ctx, f);
            note_picture(d, ts, false);
            FfDamageFact why;
            const bool damaged = picture_damaged(d, f, have_best ? best : nullptr, &why);
            if (ts == AV_NOPTS_VALUE || (have_best && ts < best_ts)) {
                av_frame_unref(f);
                continue;
            }
            // From the start, damaged pictures up to the first undamaged one after the frame are
            // passed over: that one is given (in `good`).
            const bool want_good = from_start && (!have_best || best_damaged) && !have_good;
            if (have_best && d->place.frame_of_ts(ts) > index) {
                if (want_good && damaged) {
                    av_frame_unref(f);
                    continue;
                }
                if (want_good && best_damaged) {
                    av_frame_unref(good);
                    av_frame_move_ref(good, f);
                    good_ts = ts;
                    have_good = true;
                }
                next_damaged = damaged;
                passed = true;
                av_frame_unref(f);
                return;
            }
            // The first picture stands for the frames before it.
            if (d->place.frame_of_ts(ts) > index) {
                first_late = true;
                passed = !(want_good && damaged);
            }
            // The picture it follows was shown unless this one overtakes it on its frame.
            if (have_best && !best_damaged && d->place.frame_of_ts(ts) > d->place.frame_of_ts(best_ts)) {
                av_frame_unref(good);
                av_frame_move_ref(good, best);
                good_ts = best_ts;
                have_good = true;
            }
            prev_ts = have_best ? best_ts : AV_NOPTS_VALUE;
            av_frame_unref(best);
            av_frame_move_ref(best, f);
            best_ts = ts;
            best_damaged = damaged;
            best_why = std::move(why);
            have_best = true;
            if (passed) return;
        }
    }

    void restart() {
        av_frame_unref(best);
        av_frame_unref(good);
        have_best = have_good = passed = failed = first_late = false;
        best_damaged = next_damaged = false;
        best_ts = 0;
        prev_ts = AV_NOPTS_VALUE;
        fail_code = 0;
    }
};

// Frame `index` decoded on the source's road; on the fast one, nothing is written to `out`
// once a sign of damage is seen.
void get_frame_on_road(FfVideoDemuxerData *d, uint32_t index, VideoFrame *out, bool clamp) {
    FramePick pick{d, int64_t(index)};
    AVFrame *f = av_frame_alloc();
    pick.best = av_frame_alloc();
    pick.good = av_frame_alloc();
    struct FreeOnExit {
        AVFrame **a, **b, **c;
        ~FreeOnExit() {
            av_frame_free(a);
            av_frame_free(b);
            av_frame_free(c);
        }
    } free_frames{&f, &pick.best, &pick.good};
    if (!f || !pick.best || !pick.good) throw_alloc_error();
    // The read's cancel, or a stop of the run or program (heard here too: a file can hold
    // packets enough to keep the read busy without a read of the disk, where FFmpeg hears it).
    const auto given_up = [d, out, index] {
        if ((!d->cancel || !d->cancel->load(std::memory_order_relaxed)) && !ff_stop_now()) return false;
        out->frame_index = index;
        out->error_flags = VideoFrameError_ReadFailed;
        return true;
    };
    if (given_up()) return;
    d->pending = false;
    find_lead(d);
    d->stage.drop_held();
    const int64_t target = d->place.last_ts_of_frame(index);
    bool at_end = false;
    // A key frame before the target may show a later picture (the pictures before it in
    // time come after it in the file): then from a key frame further back.
    int64_t seek_target = target;
    // Reads again from before the first key frame of a damaged read, and from before a
    // recovery point (see `further` below).
    bool further_back = false;
    int recovery_steps = 0;
    // On the exact road the packets of a read are kept, as a render's are, for the watch of a
    // damaged picture others may refer to (see FfReferenceWatch).
    const bool keeping = d->stage.road == FfDecodeRoad::Exact && ff_watches_damage(d->codecpar->codec_id);
    for (int attempt = 0;; ++attempt) {
        d->stage.flush();
        d->stage.drop_kept();
        // On a time line, from the key packet before the frame's time there, with the line
        // as the render had it; then what comes is closed up as the render closes it.
        if (!seek_on_time_line(d, seek_target, attempt) && ff_seek_before(d, seek_target) < 0)
            zdebug("Fail to seek : %" PRId64 "\n", seek_target);
        pick.from_start = seek_target <= d->place.stream_start;
        d->place.unanswered.clear();
        d->place.unanswered_keys.clear();
        d->place.asked = index;
        d->place.asked_lost = false;

        // Pictures that no later packet at or before the target can leave shown: a disposable
        // one behind such a packet is not decoded.
        int64_t latest_pts = AV_NOPTS_VALUE, first_key = AV_NOPTS_VALUE;
        bool first_key_recovers = false;  // the first key packet is a recovery point with a count
        at_end = d->eof = false;
        while (!pick.passed && !d->stage.road_damage) {
            if (given_up()) return;
            if (read_packet(d, d->pkt) < 0) {
                if (d->stopped) {
                    out->frame_index = index;
                    out->error_flags = VideoFrameError_ReadFailed;
                    return;
                }
                at_end = d->eof = true;
                note_stream_end(d);
                if (!d->stage.send_end()) d->stage.done = true;  // the held pictures are placed still
                pick.receive(f);
                break;
            }
            if (d->pkt->stream_index != d->stream_index) {
                zdebug("PAQUET NON VIDEO\n");
                av_packet_unref(d->pkt);
                continue;
            }
            place_packet(d, d->pkt, false);
            const int64_t pts = d->place.packet_time(d->pkt);
            if (pts != AV_NOPTS_VALUE && !d->place.no_timestamps) {
                if ((d->pkt->flags & AV_PKT_FLAG_DISPOSABLE) && latest_pts != AV_NOPTS_VALUE && pts < latest_pts) {
                    av_packet_unref(d->pkt);
                    continue;
                }
                if (pts <= target && (latest_pts == AV_NOPTS_VALUE || pts > latest_pts)) latest_pts = pts;
                if ((d->pkt->flags & AV_PKT_FLAG_KEY) && first_key == AV_NOPTS_VALUE) {
                    first_key = pts;
                    first_key_recovers = ff_packet_start_point(d->codecpar, d->pkt).recovery > 0;
                }
            }
            note_sent(d, d->pkt, false);
            d->place.note_time(d->stage.ctx, d->pkt);
            if (keeping) d->stage.keep(d->pkt);
            const int ret = d->stage.send(d->pkt, d->codecpar);
            if (std::exchange(d->joined, false)) d->stage.damage.erred(demuxer_fact(d, d->joined_loss));
            if (keeping) {
                d->stage.kept_sent(d->pkt);
                if (d->stage.kept_bytes > kMaxKeptBytes) d->stage.drop_kept();
            }
            av_packet_unref(d->pkt);
            if (ret < 0) break;
            pick.receive(f);
        }
        // So too when the end came before a picture could be placed (those the decoder gives
        // at the end carry no time of their own), and when the picture is damaged from the
        // key frame on (the render shows one from before it).
        if (d->stage.road_damage) return;
        const bool again = pick.first_late || (at_end && !pick.have_best && !pick.failed) ||
                           (pick.have_best && pick.best_damaged && !pick.have_good);
        // A damage seen past the key frame the read started from: the render's decoder had
        // the pictures before that key frame, which it may take for those the damage took
        // (a lost reference picture), so once more from a key frame before it.
        // So too from a recovery point: the decoder gives none of the pictures before the one it
        // names, and with them no sign of a damage among them, which may reach pictures up to
        // the one the next point names. Two points back, such a damage is before a point whose
        // picture comes before the frame's.
        const bool blind = first_key_recovers && recovery_steps < 2;
        const bool further = (blind || (!further_back && d->stage.damage.seen())) && first_key != AV_NOPTS_VALUE &&
                             first_key > d->place.stream_start;
        if ((!again && !further) || d->place.no_timestamps || seek_target <= d->place.stream_start || attempt >= 4)
            break;
        const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, d->place.time_base));
        if (again) seek_target = std::max(d->place.stream_start, ts_sat_sub(target, second << attempt));
        if (further) {
            seek_target = std::min(seek_target, std::max(d->place.stream_start, first_key - 1));
            further_back = true;
            recovery_steps += blind;
        }
        pick.restart();
    }
    d->eof = false;
    d->place.asked = -1;
    out->frame_index = index;
    if (pick.failed && !pick.have_best) {
        if (pick.fail_code == AVERROR_INVALIDDATA) {
            zdebug("Decoding error : Invalid data (at frame :)\n");
        } else {
            zdebug("Decoding error : Unknown (at frame)\n");
            print_av_error("Decoding error", pick.fail_code);
        }
        fill_black(d, out);
        out->error_flags = VideoFrameError_Corrupt;
        return;
    }
    // At the end of the stream the last picture lasts until its own end; past it only
    // with clamp. Nothing decoded at that number is a failed read, never the previous
    // picture passed off as this one.
    // A frame past the last picture's own end (an encoder that never wrote the pictures it
    // held back) shows that picture, as the render does, which says it.
    bool covered = pick.have_best;
    if (covered && at_end && !pick.passed)
        covered = clamp || int64_t(index) < d->place.last_frame_end(pick.best, pick.best_ts, pick.prev_ts);
    if (!covered) {
        out->error_flags = VideoFrameError_ReadFailed;
        return;
    }
    if (pick.best_damaged) zdebug("Damage : frame %u : %s\n", index, ff_damage_fact_text(pick.best_why).c_str());
    if (pick.best_damaged && pick.have_good) {
        zdebug("Frame %u damaged : the picture before it given\n", index);
        d->picture_shown = d->place.frame_of_ts(pick.good_ts);
        ff_deliver_picture(d, pick.good, out, false);
        return;
    }
    // A frame whose own picture was lost (or did not come before a damaged one) shows the one
    // before it; one before the first picture (its own lost, or none), the first.
    const int64_t own = d->place.frame_of_ts(pick.best_ts);
    const bool own_missing = d->place.asked_lost || (pick.passed && pick.next_damaged);
    if (!pick.best_damaged && (own > int64_t(index) || (own_missing && own < int64_t(index))))
        d->picture_shown = own;
    ff_deliver_picture(d, pick.best, out, pick.best_damaged);
}

}  // namespace

void ff_video_demuxer_get_frame(void *priv, uint32_t index, VideoFrame *out, bool clamp) {
    auto *d = static_cast<FfVideoDemuxerData *>(priv);
    ff_video_demuxer_join_jobs(d);
    d->seeks.new_read();
    d->picture_shown = -1;
    d->restarts.forget(d->stage);
    // A stream whose reads the exact road cannot take up at a key packet (MPEG-4 Part 2) is
    // read there from the first frame asked: its answers follow the frames asked before, and a
    // source that had answered some on the fast road would have asked others there.
    if (d->stage.road == FfDecodeRoad::Fast && !ff_restarts_at_key_packets(d->codecpar->codec_id) &&
        !take_exact_road(d)) {
        out->frame_index = index;
        out->error_flags = VideoFrameError_ReadFailed;
        return;
    }
    get_frame_on_road(d, index, out, clamp);
    if (!d->stage.road_damage) return;
    if (!take_exact_road(d)) {
        out->frame_index = index;
        out->error_flags = VideoFrameError_ReadFailed;
        return;
    }
    get_frame_on_road(d, index, out, clamp);
}

void ff_video_demuxer_set_cancel(VideoDemuxer *demuxer, const std::atomic<bool> *cancel) {
    if (!demuxer || demuxer->get_frame != ff_video_demuxer_get_frame || !demuxer->priv_data) return;
    static_cast<FfVideoDemuxerData *>(demuxer->priv_data)->cancel = cancel;
}

int64_t ff_video_demuxer_picture_shown(const VideoDemuxer *demuxer) {
    if (!demuxer || demuxer->get_frame != ff_video_demuxer_get_frame || !demuxer->priv_data) return -1;
    return static_cast<const FfVideoDemuxerData *>(demuxer->priv_data)->picture_shown;
}

void ff_video_demuxer_close(void *priv) {
    auto *d = static_cast<FfVideoDemuxerData *>(priv);
    if (d) end_damage_run(d);
    free_data(d);
}

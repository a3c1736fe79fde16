#include "pipeline/source/ff_video_decode.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/log.h>
}

#include "pipeline/probe/ff_demux_losses.h"
#include "pipeline/probe/ff_error_text.h"
#include "platform/core/aligned_alloc.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Slice threads of the exact road, whatever the machine's cores.
constexpr int kExactThreads = 4;
// Pixels of a picture a frame thread of the fast road is given (1920x1080 takes 4), and the
// most frame threads. Their count follows the picture, never the machine: what FFmpeg makes
// of a damage it gives no sign of follows the count. A larger picture gives each thread more
// rows to decode while it waits on the one before, so past six threads a machine with many
// cores gains nothing, and one with few pays for the threads (3840x2160 on two cores: each
// thread more costs some 2% of the render).
constexpr int64_t kPixelsAThread = 1920 * 1080 / 4;
constexpr size_t kMaxFrameThreads = 6;

// Buffers from this size on whose huge pages they fill at least three quarters come from
// the kernel, zeroed by it and faulted in 2 MiB at a time; the others from av_mallocz.
constexpr size_t kHugePage = size_t(2) << 20;
bool on_huge_pages(size_t size) {
    const size_t pages = (size + kHugePage - 1) / kHugePage;
    return size >= kHugePage * 3 / 4 && size * 4 >= pages * kHugePage * 3;
}

void free_page_buffer(void *opaque, uint8_t *data) { zfree_zeroed_pages(data, size_t(uintptr_t(opaque))); }

// Set when the pool a buffer is taken from made it (it is zero then): the pool calls its
// allocator on the thread that takes the buffer.
thread_local bool g_buffer_made = false;

AVBufferRef *alloc_zeroed_buffer(void *, size_t size) {
    g_buffer_made = true;
    if (!on_huge_pages(size)) return av_buffer_allocz(size);
    auto *p = static_cast<uint8_t *>(zalloc_zeroed_pages(size));
    if (!p) return nullptr;
    AVBufferRef *ref = av_buffer_create(p, size, free_page_buffer, reinterpret_cast<void *>(uintptr_t(size)), 0);
    if (!ref) zfree_zeroed_pages(p, size);
    return ref;
}

// The fill of an HEVC picture's buffers (see ff_picture_unwritten_in_part): each sample 0 or
// 1 (the low byte of a sample wider than 8 bits), as a period of bytes repeated from the
// buffer's start says. Any 8 samples in a row hold both values: no flat block is the fill.
// The period is even (a wide sample's bytes keep their places) and no line size divides it,
// so that the rows of a block take other parts of it.
constexpr size_t kFillPeriod = 8190;
constexpr size_t kFillTail = 64;  // the period's start again: a row of a block compares in one piece
struct UnwrittenFill {
    uint8_t bytes[2][kFillPeriod + kFillTail];  // for samples of 1 byte, of 2
    UnwrittenFill() {
        uint32_t state = 0x9e3779b9u;
        for (size_t i = 0; i < kFillPeriod; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const size_t k = i % 8;
            bytes[0][i] = k == 2 ? 1 : k == 5 ? 0 : uint8_t(state >> 31);
            bytes[1][i] = i % 2 ? 0 : (i / 2) % 8 == 2 ? 1 : (i / 2) % 8 == 5 ? 0 : uint8_t(state >> 31);
        }
        for (auto &b : bytes) memcpy(b + kFillPeriod, b, kFillTail);
    }
};
const UnwrittenFill &unwritten_fill() {
    static const UnwrittenFill fill;
    return fill;
}

// The formats whose decoded pictures are searched for a part left unwritten: planar YUV.
bool fill_marks(const AVPixFmtDescriptor *desc) {
    return desc && desc->nb_components >= 3 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           !(desc->flags &
             (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
}

int fill_sample_bytes(const AVPixFmtDescriptor *desc) { return desc->comp[0].depth > 8 ? 2 : 1; }

// Whether a decoder's buffers take the fill instead of zeros: an HEVC decoder's of a format searched.
bool takes_fill(const AVCodecContext *ctx, const AVPixFmtDescriptor *desc) {
    return ctx->codec_id == AV_CODEC_ID_HEVC && fill_marks(desc);
}

void fill_unwritten(AVBufferRef *buf, int sample_bytes) {
    const uint8_t *fill = unwritten_fill().bytes[sample_bytes - 1];
    for (size_t at = 0; at < buf->size; at += kFillPeriod)
        memcpy(buf->data + at, fill, std::min(kFillPeriod, buf->size - at));
}

// Planes as libavcodec's default lays them out (the same line sizes, each plane's buffer as
// large), from the pools in `errors`; `cleared`: a buffer taken again is cleared (an HEVC
// decoder's filled, a new one too). False for what the default alone lays out.
bool get_pooled_buffer(AVCodecContext *ctx, AVFrame *frame, bool cleared, int *ret) {
    auto *errors = static_cast<FfDecoderErrors *>(ctx->opaque);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(ctx->pix_fmt);
    if (!errors || !desc || frame->format != ctx->pix_fmt || !(ctx->codec->capabilities & AV_CODEC_CAP_DR1) ||
        (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        frame->width <= 0 || frame->height <= 0 || ctx->hw_frames_ctx)
        return false;
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(ctx, &w, &h, align);
    int ls[4] = {};
    for (bool aligned = false; !aligned;) {
        // The line sizes are aligned together (a wider picture), not one by one.
        if (av_image_fill_linesizes(ls, ctx->pix_fmt, w) < 0) return false;
        w += w & ~(w - 1);
        aligned = true;
        for (int i = 0; i < 4; ++i)
            if (align[i] > 0 && ls[i] % align[i]) aligned = false;
    }
    ptrdiff_t lsp[4] = {};
    for (int i = 0; i < 4; ++i) lsp[i] = ls[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, ctx->pix_fmt, h, lsp) < 0) return false;
    for (AVBufferRef *&b : frame->buf) b = nullptr;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    for (int i = 0; i < 4 && sizes[i]; ++i) {
        const size_t size = sizes[i] + 16 + size_t(std::max(align[0], 1)) - 1;  // the default's slack
        bool made = false;
        {
            FfPicturePools &pools = *errors->pools;
            std::lock_guard<std::mutex> lock(pools.lock);
            if (!pools.pools[i] || pools.sizes[i] != size) {
                av_buffer_pool_uninit(&pools.pools[i]);
                pools.pools[i] = av_buffer_pool_init2(size, nullptr, alloc_zeroed_buffer, nullptr);
                pools.sizes[i] = pools.pools[i] ? size : 0;
            }
            g_buffer_made = false;
            frame->buf[i] = pools.pools[i] ? av_buffer_pool_get(pools.pools[i]) : nullptr;
            made = g_buffer_made;
        }
        if (!frame->buf[i]) {
            for (AVBufferRef *&b : frame->buf) av_buffer_unref(&b);
            *ret = AVERROR(ENOMEM);
            return true;
        }
        if (cleared && takes_fill(ctx, desc))
            fill_unwritten(frame->buf[i], fill_sample_bytes(desc));
        else if (cleared && !made)
            memset(frame->buf[i]->data, 0, frame->buf[i]->size);
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = ls[i];
    }
    frame->extended_data = frame->data;
    *ret = 0;
    return true;
}

// The decoder's pictures come from a pool of buffers whose last contents follow how many
// pictures are held elsewhere: a decoder concealing a damage reads parts of a picture it
// never wrote, so each buffer is cleared when it is taken.
int get_cleared_buffer(AVCodecContext *ctx, AVFrame *frame, int flags) {
    int ret = 0;
    if (get_pooled_buffer(ctx, frame, true, &ret)) return ret;
    ret = avcodec_default_get_buffer2(ctx, frame, flags);
    if (ret < 0) return ret;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    for (AVBufferRef *buf : frame->buf) {
        if (buf && takes_fill(ctx, desc))
            fill_unwritten(buf, fill_sample_bytes(desc));
        else if (buf)
            memset(buf->data, 0, buf->size);
    }
    return 0;
}

int get_buffer(AVCodecContext *ctx, AVFrame *frame, int flags) {
    int ret = 0;
    if (get_pooled_buffer(ctx, frame, false, &ret)) return ret;
    return avcodec_default_get_buffer2(ctx, frame, flags);
}

// Decoders that read on past a damage, leaving the picture neither concealed nor flagged, with
// an error line: the MS-MPEG4 ones (MS-MPEG4 v1 to v3, WMV1, WMV2) take a coefficient or a DC
// out of range as it comes ("ignoring overflow", "dc overflow"), the VP3 one (VP3, VP4,
// Theora) drops the coefficients past a block's end ("Coefficient index overflow").
bool damage_only_logged(int codec_id) {
    switch (codec_id) {
    case AV_CODEC_ID_MSMPEG4V1:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_VP3:
    case AV_CODEC_ID_VP4:
    case AV_CODEC_ID_THEORA: return true;
    default: return false;
    }
}

// Whether a decoder's log line tells of a damage: an error or a warning, or the line of its
// error concealment (given as information). Not the MS-MPEG4 decoders' lines on the short
// header after a key picture ("ext header missing", "... ignoring ext header"): an encoder
// may leave it out.
bool tells_damage(int level, const char *fmt) {
    if (fmt && (strncmp(fmt, "ext header missing", 18) == 0 || strstr(fmt, "ignoring ext header"))) return false;
    return level <= AV_LOG_WARNING || (level <= AV_LOG_INFO && fmt && strncmp(fmt, "concealing", 10) == 0);
}

using LogSink = void (*)(void *, int, const char *, va_list);
std::atomic<LogSink> g_log_sink{av_log_default_callback};

// An MPEG-4 Part 2 decoder's line of the encoder's bugs (see FfDecoderErrors::bug_builds).
void note_bugs(FfDecoderErrors *errors, const char *fmt, va_list vl) {
    char line[256];
    va_list copy;
    va_copy(copy, vl);
    vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (errors->bugs_set < 0) {
        errors->bug_builds = line;  // a decoder on one thread
        return;
    }
    char *builds = nullptr;
    const unsigned long bits = strtoul(line + 6, &builds, 16);
    if (bits != unsigned(errors->bugs_set) || *builds != ' ' || errors->bug_builds != builds + 1)
        errors->seen.store(true, std::memory_order_release);
}

// The kinds of decoders set up elsewhere whose lines are noted (ff_note_decoder_kind).
constexpr size_t kNotedKinds = 4;
std::atomic<const FfNotedDecoderKind *> g_noted_kinds[kNotedKinds];

// The errors a decoder's lines are noted in: one set up here, or of a kind noted.
FfDecoderErrors *noted_errors(const AVCodecContext *ctx) {
    if (ctx->get_buffer2 == get_cleared_buffer || ctx->get_buffer2 == get_buffer)
        return static_cast<FfDecoderErrors *>(ctx->opaque);
    for (const auto &slot : g_noted_kinds) {
        const FfNotedDecoderKind *kind = slot.load(std::memory_order_acquire);
        if (kind && ctx->get_buffer2 == kind->get_buffer2) return kind->errors_of(ctx);
    }
    return nullptr;
}

// FFmpeg's log lines, passed on to the sink; one of a decoder set up here that tells of a
// damage is noted in its flags.
void note_decoder_error(void *avcl, int level, const char *fmt, va_list vl) {
    if (avcl && *static_cast<const AVClass *const *>(avcl) == avcodec_get_class()) {
        const auto *ctx = static_cast<const AVCodecContext *>(avcl);
        if (FfDecoderErrors *errors = noted_errors(ctx)) {
            if (tells_damage(level, fmt) && errors->noted) {
                errors->seen.store(true, std::memory_order_release);
                if (level <= AV_LOG_ERROR) {
                    errors->note_line(fmt, vl);
                    errors->error.store(true, std::memory_order_release);
                }
            }
            if (level == AV_LOG_DEBUG && fmt && strncmp(fmt, "bugs: ", 6) == 0 && (ctx->debug & FF_DEBUG_BUGS))
                note_bugs(errors, fmt, vl);
        }
    } else {
        ff_demux_losses_note(avcl, level, fmt, vl);
    }
    g_log_sink.load(std::memory_order_acquire)(avcl, level, fmt, vl);
}

std::once_flag g_noting_once;
void install_noting_callback() {
    std::call_once(g_noting_once, [] { av_log_set_callback(note_decoder_error); });
}

// Where a plane's samples lie in the fill: the byte offset of `at` from its buffer's start,
// within the period (-1: not in a buffer of the picture).
int64_t fill_offset(const AVFrame *f, int plane, const uint8_t *at) {
    const AVBufferRef *buf = av_frame_get_plane_buffer(const_cast<AVFrame *>(f), plane);
    if (!buf || at < buf->data || at >= buf->data + buf->size) return -1;
    return int64_t(size_t(at - buf->data) % kFillPeriod);
}

// Whether a block of 16x16 samples of a picture, at (x, y) in luma samples, holds the fill
// in every plane: left unwritten.
bool block_unwritten(const AVFrame *f, const AVPixFmtDescriptor *desc, int bytes, int x, int y) {
    const uint8_t *fill = unwritten_fill().bytes[bytes - 1];
    for (int p = 0; p < 3; ++p) {
        const int sx = p ? desc->log2_chroma_w : 0, sy = p ? desc->log2_chroma_h : 0;
        const uint8_t *row = f->data[p] + ptrdiff_t(y >> sy) * f->linesize[p] + ptrdiff_t(x >> sx) * bytes;
        const size_t len = size_t(16 >> sx) * size_t(bytes);
        for (int i = 0; i < 16 >> sy; ++i, row += f->linesize[p]) {
            const int64_t at = fill_offset(f, p, row);
            if (at < 0 || memcmp(row, fill + at, len) != 0) return false;
        }
    }
    return true;
}

}  // namespace

void ff_note_log_lines() { install_noting_callback(); }

void FfDecoderErrors::note_line(const char *fmt, va_list vl) {
    if (!fmt || has_line.load(std::memory_order_acquire)) return;
    char text[160];
    va_list copy;
    va_copy(copy, vl);
    vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    text[strcspn(text, "\r\n")] = 0;
    std::lock_guard<std::mutex> lock(line_lock);
    if (has_line.load(std::memory_order_relaxed)) return;
    line = text;
    has_line.store(true, std::memory_order_release);
}

std::string FfDecoderErrors::take_line() {
    if (!has_line.load(std::memory_order_acquire)) return {};
    std::lock_guard<std::mutex> lock(line_lock);
    has_line.store(false, std::memory_order_relaxed);
    return std::exchange(line, {});
}

void ff_note_decoder_kind(const FfNotedDecoderKind *kind) {
    static std::mutex adding;
    std::lock_guard<std::mutex> lock(adding);
    install_noting_callback();
    for (auto &slot : g_noted_kinds) {
        const FfNotedDecoderKind *had = slot.load(std::memory_order_relaxed);
        if (had == kind) return;
        if (had) continue;
        slot.store(kind, std::memory_order_release);
        return;
    }
    throw_process_error("Too many kinds of noted decoders");
}

bool ff_picture_unwritten_in_part(const AVFrame *f) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!fill_marks(desc) || !f->data[0] || !f->data[1] || !f->data[2] || f->linesize[0] <= 0) return false;
    const int bytes = fill_sample_bytes(desc);
    const uint8_t *fill = unwritten_fill().bytes[bytes - 1];
    // The middle row of each block first.
    for (int y = 0; y + 16 <= f->height; y += 16) {
        const uint8_t *row = f->data[0] + ptrdiff_t(y + 8) * f->linesize[0];
        int64_t at = fill_offset(f, 0, row);
        if (at < 0) return false;
        for (int x = 0; x + 16 <= f->width; x += 16, at += 16 * bytes) {
            if (at >= int64_t(kFillPeriod)) at -= int64_t(kFillPeriod);
            // Loads of a constant size: this runs on every picture.
            uint64_t v[4] = {}, w[4] = {};
            memcpy(v, row + ptrdiff_t(x) * bytes, 16);
            memcpy(w, fill + at, 16);
            if (bytes == 2) {
                memcpy(v + 2, row + ptrdiff_t(x) * bytes + 16, 16);
                memcpy(w + 2, fill + at + 16, 16);
            }
            if (((v[0] ^ w[0]) | (v[1] ^ w[1]) | (v[2] ^ w[2]) | (v[3] ^ w[3])) == 0 &&
                block_unwritten(f, desc, bytes, x, y))
                return true;
        }
    }
    return false;
}

void ff_set_log_sink(void (*sink)(void *, int, const char *, va_list)) {
    g_log_sink.store(sink ? sink : av_log_default_callback, std::memory_order_release);
    av_log_set_callback(note_decoder_error);
}

bool ff_restarts_at_key_packets(int codec_id) { return codec_id != AV_CODEC_ID_MPEG4; }

bool ff_one_picture_a_packet(FfDecodeRoad road, int codec_id) {
    return road == FfDecodeRoad::Exact && codec_id == AV_CODEC_ID_AV1;
}

FfDecodeRoad ff_first_decode_road() {
    const char *v = getenv("ZELQA_EXACT_DECODE");
    return v && strcmp(v, "1") == 0 ? FfDecodeRoad::Exact : FfDecodeRoad::Fast;
}

int ff_decoder_threads(FfDecodeRoad road, int codec_id, int width, int height, int pix_fmt) {
    // FFmpeg's H.264 decoder leaves its error resilience off with slice threads: a damaged
    // picture then comes out neither concealed nor flagged. Its HEVC decoder on slice threads
    // decodes the rows of a row-parallel stream (x265's) apart and misses errors one thread
    // finds. One thread for both.
    if (road == FfDecodeRoad::Exact)
        return codec_id == AV_CODEC_ID_H264 || codec_id == AV_CODEC_ID_HEVC || codec_id == AV_CODEC_ID_VP9 ? 1 : kExactThreads;
    // FFmpeg's VP3 decoder (VP3, VP4, Theora) on frame threads now and then decodes a picture
    // on a reference not yet whole: the rest of its group comes out broken, unsaid, and no two
    // renders of an intact file agree. It has no slice threads: one thread.
    if (codec_id == AV_CODEC_ID_VP3 || codec_id == AV_CODEC_ID_VP4 || codec_id == AV_CODEC_ID_THEORA) return 1;
    int bytes = width > 0 && height > 0 ? av_image_get_buffer_size(AVPixelFormat(pix_fmt), width, height, 64) : -1;
    if (bytes <= 0) bytes = width > 0 && height > 0 ? int(std::min<int64_t>(int64_t(width) * height * 8, INT32_MAX)) : 1;
    const size_t fit = kMaxDecoderBytes / size_t(bytes);
    // Each frame thread holds pictures of its own, taken fresh from the system as the read
    // starts: more threads than the picture's size keeps busy only delay the first frame.
    const int64_t pixels = int64_t(std::max(width, 1)) * std::max(height, 1);
    const size_t busy = size_t(std::max<int64_t>(2, (pixels + kPixelsAThread - 1) / kPixelsAThread));
    return int(std::clamp<size_t>(std::min(fit, busy), 1, kMaxFrameThreads));
}

void ff_set_decode_road(AVCodecContext *ctx, FfDecodeRoad road, FfDecoderErrors *errors) {
    ctx->thread_count = ff_decoder_threads(road, ctx->codec_id, ctx->width, ctx->height, ctx->pix_fmt);
    ctx->thread_type = road == FfDecodeRoad::Exact ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    // dav1d decodes frames in parallel unless held to one at a time, whatever the thread type:
    // its error for a packet would then come back on a later one, and be laid on the packets
    // sent since (a key one among them). See ff_one_picture_a_packet.
    if (ff_one_picture_a_packet(road, ctx->codec_id)) ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A decoder of pictures that stand alone writes all of each, unless a damage stops it,
    // which it logs as an error. Not the MJPEG one: a scan that ends early, or names no
    // component, leaves the rest of the picture unwritten with at most a warning, and the
    // buffer's last contents would follow how many pictures are held elsewhere.
    const AVCodecDescriptor *desc = avcodec_descriptor_get(ctx->codec_id);
    const bool intra = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    ctx->get_buffer2 = intra && ctx->codec_id != AV_CODEC_ID_MJPEG ? get_buffer : get_cleared_buffer;
    // The HEVC decoder passes over a unit it cannot read, neither concealing nor flagging its
    // picture, and so does the MJPEG one over the rest of a scan (its other blocks keep what
    // the buffer held): on the exact road, where each packet is decoded before the next is
    // sent, their error line tells the packet. (Told to stop there, AV_EF_EXPLODE, the HEVC
    // decoder would refuse the packet but drop with it the picture it was giving out, an
    // intact one.) So for every decoder of pictures that stand alone, and for those that
    // decode on past a damage with no more than that line (see damage_only_logged).
    const bool exact_errors =
        road == FfDecodeRoad::Exact && (ctx->codec_id == AV_CODEC_ID_HEVC || intra || damage_only_logged(ctx->codec_id));
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ctx->thread_safe_callbacks = 1;  // it takes a buffer on any thread
#pragma GCC diagnostic pop
#endif
    ctx->opaque = errors;  // the frame threads' copies keep it
    if ((road == FfDecodeRoad::Fast || exact_errors) && errors) {
        install_noting_callback();
        errors->noted = true;
    }
}

FfPicturePools::~FfPicturePools() {
    for (AVBufferPool *&pool : pools) av_buffer_pool_uninit(&pool);
}

size_t ff_picture_bytes(const AVFrame *f) {
    size_t bytes = 0;
    for (const AVBufferRef *buf : f->buf)
        if (buf) bytes += buf->size;
    for (int i = 0; i < f->nb_extended_buf; ++i)
        if (f->extended_buf[i]) bytes += f->extended_buf[i]->size;
    return bytes;
}

FfDecoderPark::~FfDecoderPark() {
    for (Slot &slot : slots_) avcodec_free_context(&slot.ctx);
}

void FfDecoderPark::swap(FfDecoderPark &o) noexcept {
    for (int i = 0; i < 2; ++i) {
        std::swap(slots_[i].ctx, o.slots_[i].ctx);
        std::swap(slots_[i].errors, o.slots_[i].errors);
    }
}

void FfDecoderPark::leave(AVCodecContext *ctx, std::unique_ptr<FfDecoderErrors> errors, FfDecodeRoad road) {
    Slot &slot = slots_[road == FfDecodeRoad::Fast ? 0 : 1];
    avcodec_free_context(&slot.ctx);
    if (!ctx || !errors) {
        avcodec_free_context(&ctx);
        slot.errors.reset();
        return;
    }
    avcodec_flush_buffers(ctx);
    slot.ctx = ctx;
    slot.errors = std::move(errors);
}

AVCodecContext *FfDecoderPark::take(const AVCodec *codec, FfDecodeRoad road, int reorder,
                                    std::unique_ptr<FfDecoderErrors> *errors) {
    Slot &slot = slots_[road == FfDecodeRoad::Fast ? 0 : 1];
    if (!slot.ctx || slot.ctx->codec != codec || slot.ctx->has_b_frames < reorder) return nullptr;
    slot.errors->seen.store(false);
    slot.errors->forget_error();
    *errors = std::move(slot.errors);
    return std::exchange(slot.ctx, nullptr);
}

void FfDecodeStage::park(FfDecoderPark *park) {
    if (!ctx) return;
    auto left = std::make_unique<FfDecoderErrors>();
    left->pools = errors->pools;
    std::swap(left, errors);
    park->leave(std::exchange(ctx, nullptr), std::move(left), road);
}

int FfDecodeStage::open(const AVCodec *codec, const AVCodecParameters *par, FfDecodeRoad on, int reorder,
                        FfDecoderPark *park) {
    close();
    road = on;
    if (park) {
        std::unique_ptr<FfDecoderErrors> taken;
        if (AVCodecContext *parked = park->take(codec, on, reorder, &taken)) {
            ctx = parked;
            errors = std::move(taken);
            return 0;
        }
    }
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) throw_alloc_error();
    int ret = avcodec_parameters_to_context(ctx, par);
    if (ret >= 0) {
        ctx->has_b_frames = std::max(ctx->has_b_frames, reorder);
        ff_set_decode_road(ctx, road, errors.get());
        if (road == FfDecodeRoad::Fast && ctx->codec_id == AV_CODEC_ID_MPEG4) {
            // Every frame thread decodes with the bugs guessed from the first picture (sent
            // nothing until then), padding assumed: no guess taken on a thread.
            ctx->workaround_bugs = std::max(bugs_, 0);
            if (bugs_ >= 0) {
                ctx->debug |= FF_DEBUG_BUGS;
                errors->bugs_set = bugs_;
                errors->bug_builds = bug_builds_;
                install_noting_callback();
            }
        }
        ret = avcodec_open2(ctx, codec, nullptr);
    }
    if (ret < 0) close();
    return ret;
}

bool FfDecodeStage::guess_bugs(const AVPacket *pkt, const AVCodecParameters *par) {
    // A decoder that guesses as it goes, on one thread, takes the first picture's header.
    FfDecoderErrors told;
    AVCodecContext *guess = avcodec_alloc_context3(ctx->codec);
    if (!guess) throw_alloc_error();
    int ret = avcodec_parameters_to_context(guess, par);
    if (ret >= 0) {
        guess->thread_count = 1;
        guess->thread_type = FF_THREAD_SLICE;
        guess->debug |= FF_DEBUG_BUGS;
        guess->get_buffer2 = get_buffer;
        guess->opaque = &told;
        install_noting_callback();
        ret = avcodec_open2(guess, ctx->codec, nullptr);
    }
    if (ret >= 0) avcodec_send_packet(guess, pkt);
    avcodec_free_context(&guess);
    // Guessed once, told or not.
    bugs_ = 0;
    const char *line = told.bug_builds.c_str();
    if (strncmp(line, "bugs: ", 6) != 0) return false;
    char *builds = nullptr;
    const unsigned long bits = strtoul(line + 6, &builds, 16);
    if (*builds != ' ') return false;
    // Not the direct block size: FFmpeg reads that one from the bugs it was given, never
    // from its guess.
    bugs_ = int(bits & ~unsigned(FF_BUG_AUTODETECT | FF_BUG_NO_PADDING | FF_BUG_DIRECT_BLOCKSIZE));
    bug_builds_ = builds + 1;
    // The decoder opened before knew none: it takes them now, nothing sent to it yet.
    return change_road(ctx->codec, par, FfDecodeRoad::Fast) >= 0;
}

int FfDecodeStage::change_road(const AVCodec *codec, const AVCodecParameters *par, FfDecodeRoad on,
                               FfDecoderPark *park) {
    FfDecodeStage fresh;
    fresh.bugs_ = bugs_;
    fresh.bug_builds_ = bug_builds_;
    fresh.errors->pools = errors->pools;
    const int ret = fresh.open(codec, par, on, ctx ? ctx->has_b_frames : 0, park);
    if (ret < 0) return ret;
    judge_held();  // by the watch, which ends with the old decoder
    std::swap(ctx, fresh.ctx);
    std::swap(errors, fresh.errors);  // the old pools go with the old decoder
    if (park) {
        fresh.road = road;
        fresh.park(park);
    }
    witness->close();
    watch->close();
    road = on;
    road_damage = false;
    return 0;
}

void FfDecodeStage::swap(FfDecodeStage &o) noexcept {
    std::swap(ctx, o.ctx);
    std::swap(road, o.road);
    std::swap(errors, o.errors);
    std::swap(road_damage, o.road_damage);
    std::swap(damage, o.damage);
    std::swap(held, o.held);
    std::swap(done, o.done);
    std::swap(held_failure, o.held_failure);
    std::swap(kept, o.kept);
    std::swap(kept_bytes, o.kept_bytes);
    std::swap(given, o.given);
    std::swap(handed_below, o.handed_below);
    std::swap(passed_times, o.passed_times);
    std::swap(witness, o.witness);
    std::swap(watch, o.watch);
    std::swap(par_, o.par_);
    std::swap(next_codec_, o.next_codec_);
    std::swap(next_par_, o.next_par_);
    std::swap(next_road_, o.next_road_);
    std::swap(bugs_, o.bugs_);
    std::swap(bug_builds_, o.bug_builds_);
}

void FfDecodeStage::close() {
    witness->close();
    watch->close();
    avcodec_free_context(&ctx);
    next_par_ = nullptr;
    drop_held();
    drop_kept();
}

void FfDecodeStage::sign() {
    if (road == FfDecodeRoad::Fast) road_damage = true;
}

void FfDecodeStage::drain_into(const AVCodec *codec, const AVCodecParameters *par, FfDecodeRoad on) {
    next_par_ = nullptr;
    if (!send_end()) {
        sign();
        return;
    }
    next_codec_ = codec;
    next_par_ = par;
    next_road_ = on;
}

namespace {

// After the decoder answered: an error it logged is a sign of damage (on the fast road, the
// only one most decoders give).
void check_decoder_log(FfDecodeStage *s) {
    if (s->errors->seen.load(std::memory_order_acquire)) s->sign();
    // On the exact road an error line tells the packet decoded: the last one sent.
    if (s->road == FfDecodeRoad::Exact && s->errors->error.exchange(false, std::memory_order_acq_rel)) {
        FfDamageFact why;
        why.kind = FfDamageFact::Kind::DecoderLog;
        why.text = s->errors->take_line();
        s->damage.erred(std::move(why));
    }
}

}  // namespace

int FfDecodeStage::send(AVPacket *pkt, const AVCodecParameters *par) {
    if (road == FfDecodeRoad::Fast && ctx->codec_id == AV_CODEC_ID_MPEG4 && bugs_ < 0 && !guess_bugs(pkt, par))
        sign();
    par_ = par;
    const FfPictureRole role = damage.picture_role(par, pkt);
    const int64_t index = damage.next_index();
    const int recovery = ff_packet_recovery_frames(par, pkt);
    // Its picture refers to pictures that never reached the decoder (its headers say so; the
    // demuxer gave no sign): it is damaged, and those that may refer to it.
    if (damage.references_missing(par, pkt)) {
        zdebug("Pictures referred to missing before packet %" PRId64 "\n", index);
        sign();
        FfDamageFact why;
        why.kind = FfDamageFact::Kind::FrameNumGap;
        why.byte = pkt->pos;
        damage.refers_to_missing(std::move(why), role);
    }
    damage.sending(ctx, pkt, role, recovery);
    if (pkt->flags & AV_PKT_FLAG_KEY) {
        const FfStartPoint start = ff_packet_start_point(par, pkt);
        if (start.whole) damage.start_sent(index, start.recovery <= 0);
    }
    if (passes_over(index, role == FfPictureRole::NonReference)) {
        damage.passed_over(index);
        passed_times.push_back(pkt->pts);
        return 0;
    }
    // A witness of the damage before the point, unless one started before it, and after any
    // damage since, runs already.
    if (road == FfDecodeRoad::Exact && recovery >= 0 && damage.damaged_before(index) &&
        (!witness->active() || damage.damaged_since(witness->from())))
        witness->open(ctx, par, index);
    if (pkt->flags & AV_PKT_FLAG_CORRUPT) sign();
    const int ret = avcodec_send_packet(ctx, pkt);
    if (witness->active()) witness->send(pkt, damage.last_tag());
    if (watch->active()) watched_send(pkt, role);
    check_decoder_log(this);
    if (ret < 0) sign();
    if (ret == AVERROR_INVALIDDATA) {
        zdebug("ERR : Invalid data decoding\n");
        damage.refused();
        if (FfDamageReferences::judges_by_headers(ctx->codec_id)) damage.refused_reference();
        return 0;
    }
    if (ret < 0) zdebug("Error sending packet to decoder (unknown) : %s\n", ff_error_text(ret).c_str());
    return ret;
}

bool FfDecodeStage::send_end() {
    if (witness->active()) witness->send_end();
    const int ret = avcodec_send_packet(ctx, nullptr);
    if (ret < 0 && ret != AVERROR_EOF) sign();
    if (ret == AVERROR_INVALIDDATA) {
        zdebug("Invalid data flush\n");
    } else if (ret < 0 && ret != AVERROR_EOF) {
        zdebug("Error sending flush to decoder\n");
        return false;
    }
    return true;
}

int FfDecodeStage::receive(AVFrame *out, bool input_ended) {
    watch_damaged();  // one told of as its packet was sent
    for (;;) {
        // Held pictures past kMaxHeldPictureBytes are too many, whatever their count.
        size_t bytes = 0;
        for (const AVFrame *f : held) bytes += ff_picture_bytes(f);
        const size_t count = bytes > kMaxHeldPictureBytes ? SIZE_MAX : held.size();
        const bool forced = done || held_failure != 0;
        if (!held.empty() && (forced || damage.settled(held.front(), count, ctx->has_b_frames)) &&
            watch_judged(held.front(), forced || input_ended || count > FfVideoDamage::kMaxHeld,
                         !forced && !input_ended)) {
            av_frame_move_ref(out, held.front());
            av_frame_free(&held.front());
            held.pop_front();
            return 0;
        }
        if (held_failure != 0) {
            const int ret = held_failure;
            held_failure = 0;
            return ret;
        }
        if (done) return AVERROR_EOF;
        AVFrame *f = av_frame_alloc();
        if (!f) throw_alloc_error();
        const int ret = avcodec_receive_frame(ctx, f);
        check_decoder_log(this);
        if (ret < 0) {
            av_frame_free(&f);
            if ((ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) && ff_one_picture_a_packet(road, ctx->codec_id))
                damage.answered();
            if (ret == AVERROR(EAGAIN) && !input_ended) return ret;
            if (ret == AVERROR_EOF && next_par_) {
                // Drained: the next decoder takes the packets to come.
                const AVCodecParameters *par = std::exchange(next_par_, nullptr);
                if (road_damage) return AVERROR(EAGAIN);  // the read leaves this road first
                if (change_road(next_codec_, par, next_road_) < 0) {
                    sign();
                    return AVERROR(EAGAIN);
                }
                continue;
            }
            if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) {  // nothing more will come
                done = true;
                continue;
            }
            sign();
            FfDamageFact why;
            why.kind = FfDamageFact::Kind::DecoderFailed;
            why.text = ff_error_text(ret);
            damage.refused(std::move(why));
            held_failure = ret;
            continue;
        }
        if (given_again(f)) {
            av_frame_free(&f);
            continue;
        }
        const bool unwritten = note_unwritten(f);
        if (ff_frame_is_corrupt(f)) sign();
        damage.came_out(f, unwritten);
        if (watch->active() && FfVideoDamage::index_of(f) == watch->damaged) watch->references.damaged_shown();
        held.push_back(f);
        watch_damaged();
    }
}

bool FfDecodeStage::note_unwritten(AVFrame *f) const {
    // A picture built on a damaged one may copy what that one left unwritten: it is reached by
    // that damage, and no damage of its own (its reach would pass the key picture after it).
    if (ctx->codec_id != AV_CODEC_ID_HEVC || ff_frame_is_corrupt(f) || damage.built_on_damage(f) ||
        !ff_picture_unwritten_in_part(f))
        return false;
    f->decode_error_flags |= FF_DECODE_ERROR_INVALID_BITSTREAM;
    return true;
}

bool FfDecodeStage::reached(const AVFrame *f, bool decode_times, FfDamageFact *why) {
    int64_t whole_since = INT64_MIN;
    if (witness->active() && FfVideoDamage::index_of(f) >= witness->from()) {
        const int64_t named = damage.recovery_at(witness->from());
        if (witness->agrees(f)) whole_since = witness->from();
        if (whole_since != INT64_MIN || (named >= 0 && FfVideoDamage::index_of(f) >= named)) witness->close();
    }
    const int64_t spared = watched_spares(f);
    return damage.reached(f, whole_since, spared, why) ||
           (decode_times ? damage.released_late(f, why) : damage.released_after_gap(f, why));
}

namespace {

// Watches started from one key packet at most.
constexpr int kMaxWatchesFromKey = 2;
// Pictures decoded otherwise one after the other that end a watch of a stream without
// recovery points.
constexpr int kMaxDifferingRun = 16;

}  // namespace

bool ff_watches_damage(int codec_id) {
    switch (codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1: return true;
    default: return false;
    }
}

namespace {

// Whether a codec's decoder conceals what it cannot decode of a picture (FFmpeg's error
// resilience).
bool conceals(int codec_id) {
    return codec_id == AV_CODEC_ID_H264 || codec_id == AV_CODEC_ID_MPEG1VIDEO || codec_id == AV_CODEC_ID_MPEG2VIDEO ||
           codec_id == AV_CODEC_ID_MPEG4;
}

// Whether a packet the watch's decoder is given again up to the damaged one may be left out: a
// picture no other refers to, as its headers say, changes nothing the pictures after it take.
bool left_out_before_damage(int codec_id, int64_t tag) {
    return (tag & 1) && (codec_id == AV_CODEC_ID_H264 || codec_id == AV_CODEC_ID_HEVC ||
                         codec_id == AV_CODEC_ID_MPEG1VIDEO || codec_id == AV_CODEC_ID_MPEG2VIDEO);
}

}  // namespace

void FfDecodeStage::watch_damaged() {
    int64_t index = -1;
    if (!damage.take_damaged_reference(&index)) return;
    if (road != FfDecodeRoad::Exact || !par_ || !ff_watches_damage(ctx->codec_id) || watch->active()) return;
    const int64_t from = damage.start_before(index);
    if (from < 0 || (from == watch->started_from && watch->starts >= kMaxWatchesFromKey)) return;
    // Every packet sent from that key packet on is kept; a damaged key picture reaches up to
    // the next start point.
    int64_t next = from;
    for (const Kept &k : kept) {
        if (k.tag < 0 || k.index() < from) continue;
        if (k.index() != next || (k.index() == index && (k.read->flags & AV_PKT_FLAG_KEY))) return;
        ++next;
    }
    if (next != damage.next_index() || next <= index) return;
    const bool concealing = conceals(ctx->codec_id);
    if (watch->decoder.open(ctx, par_, from, !concealing) < 0) return;
    watch->starts = from == watch->started_from ? watch->starts + 1 : 1;
    watch->started_from = from;
    watch->damaged = index;
    watch->input_ended = false;
    watch->references.start(par_, index);
    AVPacket *pkt = av_packet_alloc();
    if (!pkt) throw_alloc_error();
    for (const Kept &k : kept) {
        if (k.tag < 0 || k.index() < from) continue;
        watch->references.sent(k.read, k.index(), !(k.tag & 1));
        if (k.index() < index && left_out_before_damage(ctx->codec_id, k.tag)) continue;
        if (k.index() == index && !concealing) {
            if (ctx->codec_id == AV_CODEC_ID_VP9) send_vp9_substitute(k);
            continue;
        }
        if (av_packet_ref(pkt, k.read) < 0) {
            watch->close();
            break;
        }
        pkt->pts = k.pts;
        pkt->dts = k.dts;
        watch->decoder.send(pkt, k.tag);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

void FfDecodeStage::send_vp9_substitute(const Kept &damaged) {
    std::vector<const AVPacket *> earlier;
    for (const Kept &k : kept)
        if (k.tag >= 0 && k.index() < damaged.index()) earlier.push_back(k.read);
    std::vector<std::vector<uint8_t>> frames;
    if (!ff_vp9_second_frames(damaged.read, earlier, &frames)) return;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt) throw_alloc_error();
    for (const std::vector<uint8_t> &bytes : frames) {
        if (av_new_packet(pkt, int(bytes.size())) < 0 || av_packet_copy_props(pkt, damaged.read) < 0) break;
        memcpy(pkt->data, bytes.data(), bytes.size());
        pkt->pts = damaged.pts;
        pkt->dts = damaged.dts;
        watch->decoder.send(pkt, damaged.tag);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

void FfDecodeStage::watched_send(const AVPacket *pkt, FfPictureRole role) {
    watch->decoder.send(pkt, damage.last_tag());
    const bool referred = role != FfPictureRole::NonReference && role != FfPictureRole::ShownAgain;
    watch->references.sent(pkt, damage.next_index() - 1, referred);
}

bool FfDecodeStage::watch_judged(const AVFrame *f, bool last, bool more) {
    const int64_t index = FfVideoDamage::index_of(f);
    // A picture that stands alone is built on nothing: the damage rule ends the damage there.
    if (!watch->active() || index <= watch->damaged || ff_frame_stands_alone(f)) return true;
    if (last && !watch->input_ended) {
        watch->decoder.send_end();
        watch->input_ended = true;
    }
    FfSecondDecoder said = watch->decoder.judge(f, watch->input_ended);
    if (said != FfSecondDecoder::Pending)
        said = watch->references.judge(index, said == FfSecondDecoder::Differs) ? FfSecondDecoder::Differs
                                                                                 : FfSecondDecoder::Alike;
    if (said == FfSecondDecoder::Pending) return false;
    if (said == FfSecondDecoder::Alike) {
        if (watch->alike.size() >= 4 * FfVideoDamage::kMaxHeld) watch->alike.erase(watch->alike.begin());
        watch->alike.emplace_back(index, watch->damaged);
        watch->differing = 0;
    } else {
        damage.differs(index, watch->damaged);
        // A reference picture carries the damage on, as long as the stream holds it.
        watch->references.taint(index);
        // Pictures decoded otherwise one after the other: but where a refresh is under way
        // (recovery points), the damage goes on to the next start point; the watch's decoder
        // would only decode them twice.
        if (++watch->differing >= kMaxDifferingRun && !damage.recovering()) {
            watch->close();
            return true;
        }
    }
    settle_watch();
    // Its decoder ended before the packets did: the watch judges no more, the damage is left
    // in effect.
    if (watch->input_ended && more) watch->close();
    return true;
}

void FfDecodeStage::judge_held() {
    for (const AVFrame *f : held)
        if (!watch_judged(f, true, false)) break;
}

void FfDecodeStage::settle_watch() {
    if (!watch->active()) return;
    const int64_t damaged = watch->damaged;
    if (!damage.in_effect(damaged)) {
        watch->close();
        return;
    }
    // The pictures decoded up to `judged` have been judged: none is still to come out, or held.
    int64_t judged = damage.first_awaited() - 1;
    for (const AVFrame *f : held) {
        const int64_t index = FfVideoDamage::index_of(f);
        if (index > damaged) judged = std::min(judged, index - 1);
    }
    if (watch->references.clear_after(judged) < 0) return;
    damage.end_damage_of(damaged);
    watch->close();
}

int64_t FfDecodeStage::watched_spares(const AVFrame *f) {
    settle_watch();
    const int64_t index = FfVideoDamage::index_of(f);
    for (auto it = watch->alike.begin(); it != watch->alike.end(); ++it) {
        if (it->first != index) continue;
        const int64_t damaged = it->second;
        watch->alike.erase(it);
        return damaged;
    }
    return -1;
}

void FfDecodeStage::flush() {
    if (ctx) avcodec_flush_buffers(ctx);
    next_par_ = nullptr;
    errors->forget_error();  // of packets no read counts
    drop_held();
}

void FfDecodeStage::drop_held() {
    for (AVFrame *&f : held) av_frame_free(&f);
    held.clear();
    given.clear();
    done = false;
    held_failure = 0;
    damage.reset();
    witness->close();
    watch->close();
    watch->alike.clear();
    handed_below = -1;
    passed_times.clear();
}

void FfDecodeStage::keep(const AVPacket *read) {
    Kept k;
    k.read = av_packet_clone(read);
    if (!k.read) throw_alloc_error();
    kept.push_back(k);
    kept_bytes += size_t(std::max(read->size, 0));
}

void FfDecodeStage::kept_sent(const AVPacket *sent) {
    if (kept.empty() || kept.back().tag >= 0) return;
    kept.back().pts = sent->pts;
    kept.back().dts = sent->dts;
    kept.back().tag = damage.last_tag();
}

void FfDecodeStage::drop_kept(int64_t index) {
    while (!kept.empty() && (kept.front().tag < 0 || kept.front().index() < index)) {
        kept_bytes -= size_t(std::max(kept.front().read->size, 0));
        av_packet_free(&kept.front().read);
        kept.pop_front();
    }
}

bool FfDecodeStage::given_again(const AVFrame *f) {
    if (given.empty()) return false;
    const auto at = std::lower_bound(given.begin(), given.end(), FfVideoDamage::index_of(f));
    if (at != given.end() && *at == FfVideoDamage::index_of(f)) {
        given.erase(at);
        return true;
    }
    // They came out in display order before those still awaited: the rest never comes (a
    // decoder started on a random access point drops the pictures before it that refer across).
    given.clear();
    return false;
}

void FfDecodeStage::send_again(int64_t from, int64_t to, const std::function<bool(int64_t)> &wanted) {
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    if (!pkt || !f) {
        av_packet_free(&pkt);
        av_frame_free(&f);
        throw_alloc_error();
    }
    given.clear();
    const auto passed = [this](const Kept &k) { return passes_over(k.index(), k.tag & 1); };
    for (const Kept &k : kept) {
        if (k.tag < 0 || k.index() < from || k.index() >= to) continue;
        if (passed(k)) {
            damage.passed_over(k.index());
            passed_times.push_back(k.pts);
        } else if (!wanted(k.index())) {
            given.push_back(k.index());
        }
    }
    const auto take_out = [&] {
        while (avcodec_receive_frame(ctx, f) >= 0) {
            if (given_again(f)) {
                av_frame_unref(f);
                continue;
            }
            const bool unwritten = note_unwritten(f);
            damage.came_out(f, unwritten);
            AVFrame *out = av_frame_alloc();
            if (!out) {
                av_frame_free(&f);
                av_packet_free(&pkt);
                throw_alloc_error();
            }
            av_frame_move_ref(out, f);
            held.push_back(out);
        }
    };
    for (const Kept &k : kept) {
        if (k.tag < 0 || k.index() < from || k.index() >= to || passed(k)) continue;
        if (av_packet_ref(pkt, k.read) < 0) break;
        pkt->pts = k.pts;
        pkt->dts = k.dts;
        FfVideoDamage::tag(ctx, pkt, k.tag);
        // A decoder with a picture to give takes no packet before it is received.
        for (int i = 0; i < 2 && avcodec_send_packet(ctx, pkt) == AVERROR(EAGAIN); ++i) take_out();
        av_packet_unref(pkt);
        take_out();
    }
    errors->forget_error();  // of packets noted before
    av_packet_free(&pkt);
    av_frame_free(&f);
}

namespace {

// Whether two decoded pictures hold the same pixels (their visible rows).
bool same_pixels(const AVFrame *a, const AVFrame *b) {
    if (a->format != b->format || a->width != b->width || a->height != b->height) return false;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(a->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))) return false;
    for (int p = 0; p < AV_NUM_DATA_POINTERS && (a->data[p] || b->data[p]); ++p) {
        const int bytes = av_image_get_linesize(AVPixelFormat(a->format), a->width, p);
        if (!a->data[p] || !b->data[p] || bytes <= 0) return false;
        const int rows = p == 1 || p == 2 ? AV_CEIL_RSHIFT(a->height, desc->log2_chroma_h) : a->height;
        for (int y = 0; y < rows; ++y)
            if (memcmp(a->data[p] + ptrdiff_t(y) * a->linesize[p], b->data[p] + ptrdiff_t(y) * b->linesize[p],
                       size_t(bytes)) != 0)
                return false;
    }
    return true;
}

}  // namespace

int FfRecoveryWitness::open(const AVCodecContext *like, const AVCodecParameters *par, int64_t from, bool conceals) {
    close();
    if (ctx_ && ctx_->codec == like->codec && conceals_ == conceals) {
        from_ = from;
        return 0;
    }
    avcodec_free_context(&ctx_);
    conceals_ = conceals;
    ctx_ = avcodec_alloc_context3(like->codec);
    if (!ctx_) throw_alloc_error();
    errors_ = std::make_unique<FfDecoderErrors>();
    if (const auto *read = static_cast<const FfDecoderErrors *>(like->opaque)) errors_->pools = read->pools;
    int ret = avcodec_parameters_to_context(ctx_, par);
    if (ret >= 0) {
        ctx_->has_b_frames = like->has_b_frames;
        ff_set_decode_road(ctx_, FfDecodeRoad::Exact, errors_.get());
        ctx_->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;  // the pictures before the one the point names too
        if (!conceals) ctx_->error_concealment = 0;
        ret = avcodec_open2(ctx_, like->codec, nullptr);
    }
    if (ret < 0) {
        avcodec_free_context(&ctx_);
        errors_.reset();
        return ret;
    }
    from_ = from;
    return 0;
}

void FfRecoveryWitness::close() {
    if (from_ >= 0 && ctx_) avcodec_flush_buffers(ctx_);
    for (AVFrame *&f : out_) av_frame_free(&f);
    out_.clear();
    from_ = -1;
}

FfRecoveryWitness::~FfRecoveryWitness() {
    close();
    avcodec_free_context(&ctx_);
}

void FfRecoveryWitness::take_out() {
    for (;;) {
        AVFrame *f = av_frame_alloc();
        if (!f) throw_alloc_error();
        if (avcodec_receive_frame(ctx_, f) < 0) {
            av_frame_free(&f);
            return;
        }
        out_.push_back(f);
        // Those the read's decoder never gives do not pile up.
        if (out_.size() > 2 * FfVideoDamage::kMaxHeld) {
            av_frame_free(&out_.front());
            out_.pop_front();
        }
    }
}

void FfRecoveryWitness::send(const AVPacket *pkt, int64_t tag) {
    AVPacket *copy = av_packet_clone(pkt);
    if (!copy) throw_alloc_error();
    FfVideoDamage::tag(ctx_, copy, tag);
    // A decoder with a picture to give takes no packet before it is received.
    for (int i = 0; i < 2 && avcodec_send_packet(ctx_, copy) == AVERROR(EAGAIN); ++i) take_out();
    av_packet_free(&copy);
    take_out();
}

void FfRecoveryWitness::send_end() {
    avcodec_send_packet(ctx_, nullptr);
    take_out();
}

FfSecondDecoder FfRecoveryWitness::judge(const AVFrame *f, bool last) {
    take_out();
    const int64_t index = FfVideoDamage::index_of(f);
    for (auto it = out_.begin(); it != out_.end(); ++it) {
        const bool own = FfVideoDamage::index_of(*it) == index;
        // Given in display order: one shown after it says it never comes.
        const bool after = (*it)->pts != AV_NOPTS_VALUE && f->pts != AV_NOPTS_VALUE && (*it)->pts > f->pts;
        if (!own && !after) continue;
        const bool same = own && same_pixels(*it, f);
        for (auto gone = out_.begin(); gone != it + (own ? 1 : 0); ++gone) av_frame_free(&*gone);
        out_.erase(out_.begin(), it + (own ? 1 : 0));
        return same ? FfSecondDecoder::Alike : FfSecondDecoder::Differs;
    }
    return last ? FfSecondDecoder::Differs : FfSecondDecoder::Pending;
}

bool FfRecoveryWitness::agrees(const AVFrame *f) {
    take_out();
    const int64_t index = FfVideoDamage::index_of(f);
    for (auto it = out_.begin(); it != out_.end(); ++it) {
        if (FfVideoDamage::index_of(*it) != index) continue;
        const bool same = same_pixels(*it, f);
        // The pictures it gave before this one were placed, or never come.
        for (auto gone = out_.begin(); gone != it + 1; ++gone) av_frame_free(&*gone);
        out_.erase(out_.begin(), it + 1);
        return same;
    }
    return false;
}

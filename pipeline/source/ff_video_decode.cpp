#include "pipeline/source/ff_video_decode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include "platform/core/cpu.h"

namespace {

// Slice threads of the exact road, whatever the machine's cores.
constexpr int kExactThreads = 4;
// Pixels of a picture a frame thread of the fast road is given (1920x1080 takes 4).
constexpr int64_t kPixelsAThread = 1920 * 1080 / 4;

// The decoder's pictures come from a pool of buffers whose last contents follow how many
// pictures are held elsewhere: a decoder concealing a damage reads parts of a picture it
// never wrote, so each buffer is cleared when it is taken.
int get_cleared_buffer(AVCodecContext *ctx, AVFrame *frame, int flags) {
    const int ret = avcodec_default_get_buffer2(ctx, frame, flags);
    if (ret < 0) return ret;
    for (AVBufferRef *buf : frame->buf)
        if (buf) memset(buf->data, 0, buf->size);
    return 0;
}

int get_buffer(AVCodecContext *ctx, AVFrame *frame, int flags) { return avcodec_default_get_buffer2(ctx, frame, flags); }

// Whether a decoder's log line tells of a damage: an error or a warning, or the line of its
// error concealment (given as information).
bool tells_damage(int level, const char *fmt) {
    return level <= AV_LOG_WARNING || (level <= AV_LOG_INFO && fmt && strncmp(fmt, "concealing", 10) == 0);
}

// FFmpeg's log lines, passed on; one of a decoder set up here that tells of a damage is
// noted in its flags.
void note_decoder_error(void *avcl, int level, const char *fmt, va_list vl) {
    if (tells_damage(level, fmt) && avcl && *static_cast<const AVClass *const *>(avcl) == avcodec_get_class()) {
        const auto *ctx = static_cast<const AVCodecContext *>(avcl);
        if (ctx->opaque && (ctx->get_buffer2 == get_cleared_buffer || ctx->get_buffer2 == get_buffer)) {
            auto *errors = static_cast<FfDecoderErrors *>(ctx->opaque);
            errors->seen.store(true, std::memory_order_release);
            if (level <= AV_LOG_ERROR) errors->error.store(true, std::memory_order_release);
        }
    }
    av_log_default_callback(avcl, level, fmt, vl);
}

}  // namespace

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
        return codec_id == AV_CODEC_ID_H264 || codec_id == AV_CODEC_ID_HEVC ? 1 : kExactThreads;
    const int cores = int(std::min(cpu_count_available(), 64u));
    if (cores <= 1) return 1;
    int bytes = width > 0 && height > 0 ? av_image_get_buffer_size(AVPixelFormat(pix_fmt), width, height, 64) : -1;
    if (bytes <= 0) bytes = width > 0 && height > 0 ? int(std::min<int64_t>(int64_t(width) * height * 8, INT32_MAX)) : 1;
    const size_t fit = kMaxDecoderBytes / size_t(bytes);
    // Each frame thread holds pictures of its own, taken fresh from the system as the read
    // starts: more threads than the picture's size keeps busy only delay the first frame.
    const int64_t pixels = int64_t(std::max(width, 1)) * std::max(height, 1);
    const size_t busy = size_t(std::max<int64_t>(2, (pixels + kPixelsAThread - 1) / kPixelsAThread));
    return int(std::clamp<size_t>(std::min(fit, busy), 1, size_t(cores)));
}

void ff_set_decode_road(AVCodecContext *ctx, FfDecodeRoad road, FfDecoderErrors *errors) {
    ctx->thread_count = ff_decoder_threads(road, ctx->codec_id, ctx->width, ctx->height, ctx->pix_fmt);
    // The HEVC decoder passes over a unit it cannot read, neither concealing nor flagging its
    // picture: on the exact road, where each packet is decoded before the next is sent, its
    // error line tells the packet. (Told to stop there, AV_EF_EXPLODE, it would refuse the
    // packet but drop with it the picture it was giving out, an intact one.)
    const bool hevc_errors = road == FfDecodeRoad::Exact && ctx->codec_id == AV_CODEC_ID_HEVC;
    ctx->thread_type = road == FfDecodeRoad::Exact ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    // A decoder of pictures that stand alone writes all of each.
    const AVCodecDescriptor *desc = avcodec_descriptor_get(ctx->codec_id);
    const bool intra = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    ctx->get_buffer2 = intra ? get_buffer : get_cleared_buffer;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ctx->thread_safe_callbacks = 1;  // it takes a buffer on any thread
#pragma GCC diagnostic pop
#endif
    if ((road == FfDecodeRoad::Fast || hevc_errors) && errors) {
        static std::once_flag once;
        std::call_once(once, [] { av_log_set_callback(note_decoder_error); });
        ctx->opaque = errors;  // the frame threads' copies keep it
    }
}

size_t ff_picture_bytes(const AVFrame *f) {
    size_t bytes = 0;
    for (const AVBufferRef *buf : f->buf)
        if (buf) bytes += buf->size;
    for (int i = 0; i < f->nb_extended_buf; ++i)
        if (f->extended_buf[i]) bytes += f->extended_buf[i]->size;
    return bytes;
}

#include "pipeline/source/ff_open_ahead.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/ff_stream_info.h"
#include "pipeline/probe/source_steps.h"
#include "pipeline/source/ff_h264_picture_size.h"
#include "pipeline/source/ff_video_decode.h"

namespace {

// One file opened ahead. Its thread holds it too: a file let go is freed by whichever of the
// two is last, and a thread never waited for ends on its own.
struct Ahead {
    std::string path;
    FileIdentity file{};
    FfAheadStop *stop = ff_ahead_stop_new();  // outlives the context, whose input holds it
    std::mutex mutex;
    std::condition_variable done_cv;
    std::condition_variable judged_cv;
    bool judged = false;  // the child's analysis, or its whole check, passed
    bool done = false;
    bool let_go = false;
    AVFormatContext *ctx = nullptr;
    int analysed = AVERROR(EINVAL);
};

std::mutex g_mutex;
std::shared_ptr<Ahead> g_ahead;  // until taken or let go
bool g_passed = false;           // its check passed

// An H.264 video whose sequence parameter sets, in its configuration and in the packets its
// analysis may read, claim pictures of at most this many pixels (4096x2304) is analysed beside
// the child's analysis.
constexpr int64_t kBesidePixels = int64_t(4096) * 2304;
// The packets looked at for those sets, at most, and their bytes.
constexpr int kBesidePackets = 64;
constexpr int64_t kBesideBytes = int64_t(32) << 20;
// What that analysis may cost this process before it gives up: what an open the child found
// cheap may cost (ff_open_guard.cpp).
constexpr double kBesideCpuSeconds = 0.5;
constexpr long kBesideMemoryKb = 64 * 1024;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long peak_rss_kb() {
    struct rusage r {};
    return getrusage(RUSAGE_SELF, &r) == 0 ? r.ru_maxrss : 0;
}

// The packets the analysis beside the child may read: those of the context's one stream to
// analyse, an H.264 video, read through a context of their own, while the sets they and the
// stream's configuration hold claim pictures within kBesidePixels. 0: none may be read
// (another stream, a claim past it, or a set FFmpeg would not read as here).
int packets_beside(AVFormatContext *ctx, const std::shared_ptr<Ahead> &a) {
    // Streams found during the analysis would be decoded unlooked at.
    if (ctx->ctx_flags & AVFMTCTX_NOHEADER) return 0;
    const std::vector<bool> wanted = ff_probe_streams(ctx, true, false);
    int video = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (i < wanted.size() && !wanted[i]) continue;
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (video >= 0 || par->codec_type != AVMEDIA_TYPE_VIDEO || par->codec_id != AV_CODEC_ID_H264) return 0;
        video = int(i);
    }
    if (video < 0) return 0;
    const AVCodecParameters *par = ctx->streams[video]->codecpar;
    const int length_size = ff_h264_length_size(par->extradata, size_t(std::max(par->extradata_size, 0)));
    int64_t largest = 0;
    int sets = 0;
    // The configuration: a record, or units after start codes.
    bool read = ff_h264_fold_largest_picture(par->extradata, size_t(std::max(par->extradata_size, 0)), 0,
                                             &largest, &sets);
    AVFormatContext *look = nullptr;
    if (!read || ff_open_input_ahead(&look, a->path.c_str(), &a->file, a->stop) < 0 ||
        look->nb_streams != ctx->nb_streams)
        read = false;
    int packets = 0;
    bool ended = false;
    AVPacket *pkt = read ? av_packet_alloc() : nullptr;
    if (pkt) {
        for (unsigned i = 0; i < look->nb_streams; ++i)
            if (int(i) != video) look->streams[i]->discard = AVDISCARD_ALL;
        int64_t bytes = 0;
        while (read && packets < kBesidePackets && bytes < kBesideBytes) {
            if (av_read_frame(look, pkt) < 0) {
                ended = !ff_stop_asked(look);
                break;
            }
            if (pkt->stream_index == video) {
                ++packets;
                bytes += pkt->size;
                read = ff_h264_fold_largest_picture(pkt->data, size_t(pkt->size), length_size, &largest, &sets);
                size_t extra = 0;
                const uint8_t *record = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &extra);
                if (read && record) read = ff_h264_fold_largest_picture(record, extra, 0, &largest, &sets);
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    ff_close_input(&look);
    if (!read || sets == 0 || largest > kBesidePixels) return 0;
    // Past the end the analysis reads nothing more.
    return ended ? packets + 1 : packets;
}

// The context's stop, and the analysis's cost and packets past their bounds, heard between
// its packets (before each is read).
struct BesideBounds {
    AVIOInterruptCB stop;
    int packets;
    double cpu_from = thread_cpu_seconds();
    long memory_from = peak_rss_kb();
    bool passed = false;
};

int interrupt_beside(void *opaque) {
    auto *b = static_cast<BesideBounds *>(opaque);
    if (b->stop.callback && b->stop.callback(b->stop.opaque)) return 1;
    if (--b->packets < 0 || thread_cpu_seconds() - b->cpu_from > kBesideCpuSeconds ||
        peak_rss_kb() - b->memory_from > kBesideMemoryKb)
        b->passed = true;
    return b->passed ? 1 : 0;
}

// The analysis run beside the child's, for an H.264 video whose sets claim small pictures:
// it gives up at a packet not looked at, or past the cost of a cheap open, so that a file the
// child refuses for its analysis costs this process little. Done, its result in *analysed,
// when it ended within those bounds: the analysis the source's own would be. Spoiled
// otherwise: the context is no longer fit to read.
enum class Beside { NotTried, Done, Spoiled };
Beside analyse_beside(AVFormatContext *ctx, const std::shared_ptr<Ahead> &a, int *analysed) {
    const int packets = packets_beside(ctx, a);
    if (packets <= 0) return Beside::NotTried;
    BesideBounds bounds{ctx->interrupt_callback, packets};
    ctx->interrupt_callback = AVIOInterruptCB{interrupt_beside, &bounds};
    const int ret = ff_find_stream_info_of(ctx, ff_probe_streams(ctx, true, false));
    ctx->interrupt_callback = bounds.stop;
    if (bounds.passed) return Beside::Spoiled;
    *analysed = ret;
    return Beside::Done;
}

void open_and_analyse(const std::shared_ptr<Ahead> &a) {
    AVFormatContext *ctx = nullptr;
    int analysed = AVERROR(ENOMEM);
    try {
        source_step(SourceStep::OpenAhead, a->path.c_str());
        int opened = ff_open_input_ahead(&ctx, a->path.c_str(), &a->file, a->stop);
        Beside beside = Beside::NotTried;
        if (opened >= 0) {
            bool judged = false;
            {
                std::lock_guard<std::mutex> lock(a->mutex);
                judged = a->judged || a->let_go;
            }
            if (!judged) beside = analyse_beside(ctx, a, &analysed);
            if (beside == Beside::Spoiled) {
                ff_close_input(&ctx);
                opened = ff_open_input_ahead(&ctx, a->path.c_str(), &a->file, a->stop);
            }
        }
        if (opened >= 0 && beside != Beside::Done) {
            // Otherwise the analysis only once the child's is judged: a decoder's picture is
            // not stopped, and a file refused for it would cost this process what it costs the
            // child.
            bool go = false;
            {
                std::unique_lock<std::mutex> lock(a->mutex);
                a->judged_cv.wait(lock, [&] { return a->judged || a->let_go; });
                go = !a->let_go;
            }
            if (go) analysed = ff_find_stream_info_of(ctx, ff_probe_streams(ctx, true, false));
        }
    } catch (...) {
        ff_close_input(&ctx);
    }
    std::lock_guard<std::mutex> lock(a->mutex);
    if (a->let_go) {
        ff_close_input(&ctx);
    } else {
        a->ctx = ctx;
        a->analysed = analysed;
    }
    a->done = true;
    a->done_cv.notify_all();
}

void let_go(const std::shared_ptr<Ahead> &a) {
    if (!a) return;
    ff_ahead_stop_now(a->stop);
    std::lock_guard<std::mutex> lock(a->mutex);
    a->let_go = true;
    a->judged_cv.notify_all();
    if (a->done) ff_close_input(&a->ctx);
}

void judge(const std::shared_ptr<Ahead> &a) {
    std::lock_guard<std::mutex> lock(a->mutex);
    a->judged = true;
    a->judged_cv.notify_all();
}

void start(const char *path, const FileIdentity &file) {
    if (!file_identity_known(file)) return;
    auto a = std::make_shared<Ahead>();
    a->path = path;
    a->file = file;
    std::thread(open_and_analyse, a).detach();
    g_ahead = std::move(a);
    g_passed = false;
}

void watch(const char *path, const FileIdentity &file, FfCheckStage stage) {
    std::shared_ptr<Ahead> gone, judged;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const bool this_check = g_ahead && g_ahead->path == path && g_ahead->file == file;
        if (stage == FfCheckStage::Opened) {
            gone = std::move(g_ahead);
            try {
                start(path, file);
            } catch (...) {  // no thread to be had: the source opens the file itself
                g_ahead.reset();
            }
        } else if (stage == FfCheckStage::Analysed && this_check) {
            judged = g_ahead;
        } else if (stage == FfCheckStage::Passed && this_check) {
            g_passed = true;
            judged = g_ahead;
        } else if (stage == FfCheckStage::Refused && this_check) {
            gone = std::move(g_ahead);
        }
    }
    if (judged) judge(judged);
    let_go(gone);
}

bool same_file(const char *path, const FileIdentity &file) {
    struct stat st;
    return stat(path, &st) == 0 && file_identity_of(st) == file;
}

}  // namespace

void ff_open_ahead_enable() {
    ff_note_log_lines();  // the analysis ahead may read past data its demuxer drops
    ff_open_guard_set_watcher(watch);
}

bool ff_open_ahead_take(const char *path, const FileIdentity &file, AVFormatContext **ctx, int *analysed) {
    if (!path) return false;
    std::shared_ptr<Ahead> a;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_ahead || !g_passed || g_ahead->path != path) return false;
        a = std::move(g_ahead);
        g_passed = false;
    }
    if (!(a->file == file) || !same_file(path, file)) {
        let_go(a);
        return false;
    }
    std::unique_lock<std::mutex> lock(a->mutex);
    while (!a->done) {
        if (ff_stop_now() || ff_program_stopped()) {
            lock.unlock();
            let_go(a);
            return false;
        }
        a->done_cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (!a->ctx) return false;  // the open failed: the caller's own open says why
    *ctx = a->ctx;
    a->ctx = nullptr;
    *analysed = a->analysed;
    ff_input_answer_here(*ctx);
    return true;
}

void ff_open_ahead_drop() {
    std::shared_ptr<Ahead> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        gone = std::move(g_ahead);
        g_passed = false;
    }
    let_go(gone);
}

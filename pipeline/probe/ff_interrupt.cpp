#include "pipeline/probe/ff_interrupt.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "pipeline/probe/ff_demux_losses.h"
#include "pipeline/probe/ff_plain_movie.h"
#include "platform/core/stop_points.h"

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the program's stop is set from a signal handler");

std::atomic<bool> g_program_stop{false};
thread_local const FfStop *t_run_stop = nullptr;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int answer_stop(void *opaque) {
    const FfStop *stop = static_cast<const FfStop *>(opaque);
    return (stop ? stop->stopped() : ff_program_stopped()) ? 1 : 0;
}

}  // namespace

struct FfAheadStop {
    FfStop own;
    std::atomic<const FfStop *> run{nullptr};  // the taker's; null: the program's
};

namespace {

int answer_ahead(void *opaque) {
    const FfAheadStop *stop = static_cast<const FfAheadStop *>(opaque);
    return stop->own.stopped() || answer_stop(const_cast<FfStop *>(stop->run.load())) ? 1 : 0;
}

// The stop of the work this thread does, when it has one: a context read by work given up
// answers that work's stop, whatever it was opened with.
bool thread_stopped() { return t_run_stop && t_run_stop->stopped(); }

// FFmpeg's questions, each a point where a stop may land in its opens and reads.
int interrupt_stop(void *opaque) {
    stop_point_pass();
    return answer_stop(opaque) || thread_stopped() ? 1 : 0;
}

int interrupt_ahead(void *opaque) {
    stop_point_pass();
    return answer_ahead(opaque) || thread_stopped() ? 1 : 0;
}

// Never destroyed: a context opened ahead may still be read as the program exits.
std::mutex &g_ahead_mutex = *new std::mutex;
std::deque<FfAheadStop> &g_ahead_stops = *new std::deque<FfAheadStop>;

// The file an open on this thread reads: the descriptor its caller opened and checked, whose
// file FFmpeg opens again through /proc (its own file input, with every option as for the
// name), while the context keeps the name its demuxer is chosen by.
struct DescribedOpen {
    int fd = -1;
    int (*io_open)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
};
thread_local DescribedOpen t_described;

int open_described(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
    if (t_described.fd < 0 || !s->url || strcmp(url, s->url) != 0)
        return t_described.io_open(s, pb, url, flags, options);
    char at[64];
    snprintf(at, sizeof at, "/proc/self/fd/%d", t_described.fd);
    t_described.fd = -1;  // the file itself once only
    // Without /proc (a system that mounts none), the file is opened by its name as before.
    if (access("/proc/self/fd", X_OK) != 0) return t_described.io_open(s, pb, url, flags, options);
    return avio_open2(pb, at, flags, &s->interrupt_callback, options);
}

// The descriptor of the file at `path` when it is `expected`; -1 when the open fails (*error
// then FFmpeg's error), or when it is another file (*error kFfFileChanged).
int open_expected(const char *path, const FileIdentity &expected, int *error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = AVERROR(errno);
        return -1;
    }
    if (!file_identity_matches(fd, expected)) {
        close(fd);
        *error = kFfFileChanged;
        return -1;
    }
    return fd;
}

int open_input(AVFormatContext **ctx, const char *path, const FileIdentity *expected, int (*answer)(void *),
               void *opaque) {
    if (!ctx || *ctx) return AVERROR(EINVAL);
    // A file described is opened here, and read only if it is still that one.
    int fd = -1;
    if (path && expected && file_identity_known(*expected)) {
        const char *protocol = avio_find_protocol_name(path);
        if (protocol && strcmp(protocol, "file") == 0) {
            int error = 0;
            fd = open_expected(path, *expected, &error);
            if (fd < 0) return error;
        }
    }
    AVFormatContext *c = avformat_alloc_context();
    if (!c) {
        if (fd >= 0) close(fd);
        return AVERROR(ENOMEM);
    }
    // What was noted of a context at this address before (one a failed open freed) is not this one's.
    ff_demux_losses_forget(c);
    c->interrupt_callback.callback = answer;
    c->interrupt_callback.opaque = opaque;
    // A compressed movie is read as the plain movie inflated here, not inflated by FFmpeg.
    const AVInputFormat *format = nullptr;
    FfPlainInput *plain = ff_plain_input_attach(c, path, fd, &format);
    c->opaque = plain;
    const auto own_io_open = c->io_open;
    if (fd >= 0 && !plain) {
        t_described = DescribedOpen{fd, own_io_open};
        c->io_open = open_described;
    }
    // Frees the context on failure (not its input).
    const int ret = avformat_open_input(&c, path, format, nullptr);
    t_described = DescribedOpen{};
    if (fd >= 0) close(fd);
    if (ret < 0) {
        ff_plain_input_free(plain);
    } else {
        c->io_open = own_io_open;
        ff_plain_input_opened(plain);
    }
    *ctx = ret < 0 ? nullptr : c;
    return ret;
}

}  // namespace

namespace {

int64_t steady_ns_after(double seconds) {
    const double ns = std::max(0.0, seconds) * 1e9;
    return steady_ns() + (ns < 1e15 ? int64_t(ns) : int64_t(1e15));
}

}  // namespace

void FfStop::stop_after(double seconds) {
    const int64_t at = steady_ns_after(seconds);
    int64_t current = at_ns_.load(std::memory_order_relaxed);
    // A stop asked before, now or sooner, stays.
    while ((current == 0 || current > at) &&
           !at_ns_.compare_exchange_weak(current, at, std::memory_order_relaxed)) {
    }
}

void FfStop::reopen_for(double seconds) { at_ns_.store(steady_ns_after(seconds), std::memory_order_relaxed); }

bool FfStop::stopped() const {
    const int64_t at = at_ns_.load(std::memory_order_relaxed);
    if (at != 0 && (at == 1 || steady_ns() >= at)) return true;
    return parent_ && parent_->stopped();
}

namespace {
// The stops kept, newest first, chained through the stops themselves: they stay reachable
// from here, so a leak checker at the program's end takes them as kept, not lost.
std::atomic<const FfStop *> g_kept_stops{nullptr};
}  // namespace

void ff_stop_keep(const std::shared_ptr<const FfStop> &stop) {
    if (!stop || stop->kept_) return;
    stop->kept_ = stop;
    const FfStop *head = g_kept_stops.load(std::memory_order_relaxed);
    do {
        stop->next_kept_ = head;
    } while (
        !g_kept_stops.compare_exchange_weak(head, stop.get(), std::memory_order_release, std::memory_order_relaxed));
}

FfStopScope::FfStopScope(const FfStop *stop) : previous_(t_run_stop) { t_run_stop = stop; }

FfStopScope::~FfStopScope() { t_run_stop = previous_; }

void ff_stop_program() { g_program_stop.store(true, std::memory_order_relaxed); }

bool ff_program_stopped() { return g_program_stop.load(std::memory_order_relaxed); }

bool ff_stop_now() { return answer_stop(const_cast<FfStop *>(t_run_stop)) != 0; }

int ff_open_input(AVFormatContext **ctx, const char *path, const FileIdentity *expected) {
    return open_input(ctx, path, expected, interrupt_stop, const_cast<FfStop *>(t_run_stop));
}

FfAheadStop *ff_ahead_stop_new() {
    std::lock_guard<std::mutex> lock(g_ahead_mutex);
    return &g_ahead_stops.emplace_back();
}

void ff_ahead_stop_now(FfAheadStop *stop) { stop->own.stop_now(); }

int ff_open_input_ahead(AVFormatContext **ctx, const char *path, const FileIdentity *expected, FfAheadStop *stop) {
    return open_input(ctx, path, expected, interrupt_ahead, stop);
}

void ff_input_answer_here(AVFormatContext *ctx) {
    if (ctx && ctx->interrupt_callback.callback == interrupt_ahead)
        static_cast<FfAheadStop *>(ctx->interrupt_callback.opaque)->run.store(t_run_stop);
}

void ff_close_input(AVFormatContext **ctx) {
    if (!ctx || !*ctx) return;
    FfPlainInput *plain = ((*ctx)->flags & AVFMT_FLAG_CUSTOM_IO) ? static_cast<FfPlainInput *>((*ctx)->opaque) : nullptr;
    ff_demux_losses_forget(*ctx);
    avformat_close_input(ctx);
    ff_plain_input_free(plain);
}

bool ff_stop_asked(const AVFormatContext *ctx) {
    if (ctx && ctx->interrupt_callback.callback == interrupt_ahead)
        return answer_ahead(ctx->interrupt_callback.opaque) != 0 || thread_stopped();
    if (!ctx || ctx->interrupt_callback.callback != interrupt_stop) return ff_program_stopped() || thread_stopped();
    return answer_stop(ctx->interrupt_callback.opaque) != 0 || thread_stopped();
}

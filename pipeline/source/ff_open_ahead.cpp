#include "pipeline/source/ff_open_ahead.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/ff_stream_info.h"
#include "pipeline/probe/source_steps.h"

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

void open_and_analyse(const std::shared_ptr<Ahead> &a) {
    AVFormatContext *ctx = nullptr;
    int analysed = AVERROR(ENOMEM);
    try {
        source_step(SourceStep::OpenAhead, a->path.c_str());
        if (ff_open_input_ahead(&ctx, a->path.c_str(), &a->file, a->stop) >= 0) {
            // The analysis only once the child's is judged: a decoder's picture is not
            // stopped, and a file refused for it would cost this process what it costs the child.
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

void ff_open_ahead_enable() { ff_open_guard_set_watcher(watch); }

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

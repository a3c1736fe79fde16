/*
 * Bounds the processor time a run of seeks may take: open() sets the budget from the file's size,
 * and seek() adds the calling thread's time for each seek to a running sum. The sum is compared
 * after the seek has run, so one long seek can pass the budget before it is refused.
 */
#include "pipeline/source/ff_seek_cost.h"

#include <sys/stat.h>

#include <atomic>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "platform/core/cpu.h"
#include "platform/core/log.h"

namespace {

std::atomic<FfSeekMeter> g_meter{nullptr};

}  // namespace

void ff_seek_cost_set_meter_for_tests(FfSeekMeter meter) { g_meter.store(meter); }

void FfSeekCost::open(const char *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) {
        bytes_ = 0;
        budget_ = 0;
        return;
    }
    bytes_ = uint64_t(st.st_size);
    budget_ = double(ff_open_budget(bytes_).cpu_seconds);
}

int FfSeekCost::seek(AVFormatContext *fmt, int stream_index, int64_t timestamp, int flags) {
    if (ff_stop_now()) return AVERROR_EXIT;
    const double start = thread_cpu_seconds();
    const int ret = av_seek_frame(fmt, stream_index, timestamp, flags);
    const double took = thread_cpu_seconds() - start;
    const FfSeekMeter meter = g_meter.load(std::memory_order_relaxed);
    // A seek that fails is counted like one that succeeds.
    spent_ += meter ? meter(took) : took;
    if (budget_ > 0 && spent_ > budget_) {
        zdebug("Seeks of one read took %.1f s of processor time\n", spent_);
        ff_refuse_processor_time(bytes_);
    }
    return ret;
}

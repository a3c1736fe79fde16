#include "pipeline/source/ff_seek_cost.h"

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "platform/core/cpu.h"
#include "platform/core/log.h"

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
    spent_ += thread_cpu_seconds() - start;
    if (budget_ > 0 && spent_ > budget_) {
        zdebug("Seeks of one read took %.1f s of processor time\n", spent_);
        ff_refuse_processor_time(bytes_);
    }
    return ret;
}

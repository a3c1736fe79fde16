#pragma once
// What a source's seeks cost in processor time. FFmpeg's seek in some files works through a
// whole index or reads on for seconds (a MOV whose edit list drops most entries), hearing no
// stop; the file's check timed one seek only. The seeks of one read (a render's start, a frame
// asked by number) are bounded by the file's budget of processor time (ff_open_budget): once
// they have cost more, the read is refused with the check's own line (FfCostRefusal).
#include <cstdint>

struct AVFormatContext;

// What a seek counts for against the budget, from the processor seconds it took. For tests
// that count a read's seeks as work, whatever the machine's speed; null, the default, counts
// the seconds.
using FfSeekMeter = double (*)(double seconds);
void ff_seek_cost_set_meter_for_tests(FfSeekMeter meter);

class FfSeekCost {
public:
    // The budget of the file at `path` (none when it cannot be read).
    void open(const char *path);
    // A read starts: its seeks are counted from none.
    void new_read() { spent_ = 0; }

    // av_seek_frame, its processor time counted to the read. A stop (ff_stop_now) skips it:
    // AVERROR_EXIT, as FFmpeg's own reads give. Throws FfCostRefusal once the read's seeks
    // have cost more than the budget.
    int seek(AVFormatContext *fmt, int stream_index, int64_t timestamp, int flags);

private:
    uint64_t bytes_ = 0;
    double budget_ = 0;  // 0: no bound
    double spent_ = 0;
};

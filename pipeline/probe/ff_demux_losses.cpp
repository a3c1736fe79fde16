#include "pipeline/probe/ff_demux_losses.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Places noted for one input at most: a file that loses more is garbage past them.
constexpr size_t kMaxPlaces = size_t(1) << 16;

struct Line {
    std::string text;
    bool found;  // a loss found in the file, not told
};

struct Input {
    const AVFormatContext *ctx;
    std::vector<int64_t> places;  // ascending
    std::vector<Line> lines;      // the line told at each place
};

// Lines of loss are rare (a damage): one lock for all.
std::mutex g_lock;
std::vector<Input> g_inputs;
std::atomic<bool> g_any{false};  // a place was noted (reads of intact files skip the lock)

// Whether a line of the ASF or Ogg demuxer tells of data dropped: its errors (a payload header,
// a data packet's header or a page it cannot take), and the ASF one's note of a picture whose
// fragments did not all come.
bool tells_loss(const AVFormatContext *ctx, int level, const char *fmt) {
    const char *name = ctx->iformat ? ctx->iformat->name : nullptr;
    if (!name || (strcmp(name, "asf") != 0 && strcmp(name, "ogg") != 0)) return false;
    return level <= AV_LOG_ERROR || (fmt && strncmp(fmt, "freeing incomplete packet", 25) == 0);
}

void note_loss(const AVFormatContext *ctx, int64_t at, const char *line, bool found) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto in = std::find_if(g_inputs.begin(), g_inputs.end(), [ctx](const Input &i) { return i.ctx == ctx; });
    if (in == g_inputs.end()) in = g_inputs.insert(g_inputs.end(), Input{ctx, {}, {}});
    const auto place = std::lower_bound(in->places.begin(), in->places.end(), at);
    if ((place == in->places.end() || *place != at) && in->places.size() < kMaxPlaces) {
        in->lines.insert(in->lines.begin() + (place - in->places.begin()), Line{line, found});
        in->places.insert(place, at);
    }
    g_any.store(true, std::memory_order_release);
}

}  // namespace

void ff_demux_losses_note(void *avcl, int level, const char *fmt, va_list vl) {
    if (!avcl || *static_cast<const AVClass *const *>(avcl) != avformat_get_class()) return;
    const auto *ctx = static_cast<const AVFormatContext *>(avcl);
    if (!ctx->pb || !tells_loss(ctx, level, fmt)) return;
    char line[160] = "";
    if (fmt) {
        va_list copy;
        va_copy(copy, vl);
        vsnprintf(line, sizeof line, fmt, copy);
        va_end(copy);
        line[strcspn(line, "\r\n")] = 0;
    }
    note_loss(ctx, avio_tell(ctx->pb), line, false);
}

void ff_demux_loss_found(const AVFormatContext *ctx, int64_t at, const char *what) { note_loss(ctx, at, what, true); }

bool ff_demux_loss_between(const AVFormatContext *ctx, int64_t after, int64_t upto, FfDemuxLoss *loss) {
    if (!g_any.load(std::memory_order_acquire) || after >= upto) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    const auto in = std::find_if(g_inputs.begin(), g_inputs.end(), [ctx](const Input &i) { return i.ctx == ctx; });
    if (in == g_inputs.end()) return false;
    const auto place = std::upper_bound(in->places.begin(), in->places.end(), after);
    if (place == in->places.end() || *place > upto) return false;
    if (loss) {
        const Line &told = in->lines[size_t(place - in->places.begin())];
        *loss = {*place, told.text, told.found};
    }
    return true;
}

void ff_demux_losses_forget(const AVFormatContext *ctx) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_inputs.erase(std::remove_if(g_inputs.begin(), g_inputs.end(), [ctx](const Input &i) { return i.ctx == ctx; }),
                   g_inputs.end());
}

#include "pipeline/image/kept_picture.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/core/log.h"

namespace {

struct KeptPicture {
    VideoFilterType type;
    uint32_t params;
    std::unique_ptr<uint8_t[]> bytes;  // the compressed image
    uint32_t size;
    PixFmt pix_fmt;
    uint32_t width, height;
    std::unique_ptr<uint8_t[]> planes[4];
    int64_t linesize[4];
    uint32_t data_size[4];
    char message[kVideoFilterMessageSize];
};

std::mutex g_mutex;
bool g_keep_next = false;
std::unique_ptr<KeptPicture> g_kept;
// Whether a picture is kept or asked for: every decode looks, without the lock when not.
std::atomic<bool> g_in_use{false};

const VideoFrame *input_of(const VideoFilter *node) { return node->nb_inputs ? node->inputs[0] : nullptr; }

bool same_layout(const KeptPicture &k, const VideoFrame *out) {
    if (k.pix_fmt != out->pix_fmt || k.width != out->width || k.height != out->height) return false;
    for (int i = 0; i < 4; ++i)
        if (k.linesize[i] != out->linesize[i] || k.data_size[i] != out->data_size[i] || !k.planes[i] != !out->data[i])
            return false;
    return true;
}

}  // namespace

void kept_picture_keep_next(bool keep) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (keep) g_kept.reset();
    g_keep_next = keep;
    g_in_use.store(keep || g_kept);
}

void kept_picture_drop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_kept.reset();
    g_keep_next = false;
    g_in_use.store(false);
}

bool kept_picture_take(VideoFilter *node, uint32_t params) {
    if (!g_in_use.load()) return false;
    const VideoFrame *in = input_of(node);
    VideoFrame *out = node->output;
    if (!in || !in->data[0] || !out) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const KeptPicture *k = g_kept.get();
    if (!k || k->type != node->type || k->params != params || k->size != in->data_size[0] || !same_layout(*k, out) ||
        memcmp(k->bytes.get(), in->data[0], k->size) != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        if (k->planes[i]) memcpy(out->data[i], k->planes[i].get(), k->data_size[i]);
    out->error_flags = 0;
    out->frame_index = in->frame_index;
    memcpy(node->message, k->message, sizeof node->message);
    zdebug("Image %u taken as decoded before\n", in->frame_index);
    g_kept.reset();
    g_in_use.store(g_keep_next);
    return true;
}

void kept_picture_offer(const VideoFilter *node, uint32_t params) {
    if (!g_in_use.load()) return;
    const VideoFrame *in = input_of(node);
    const VideoFrame *out = node->output;
    if (!in || !in->data[0] || !out) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_keep_next) return;
    g_keep_next = false;
    // Without the memory to keep it, the picture is decoded again.
    std::unique_ptr<KeptPicture> k(new (std::nothrow) KeptPicture{});
    if (!k) return;
    k->type = node->type;
    k->params = params;
    k->size = in->data_size[0];
    k->bytes.reset(new (std::nothrow) uint8_t[k->size]);
    if (!k->bytes) return;
    memcpy(k->bytes.get(), in->data[0], k->size);
    k->pix_fmt = out->pix_fmt;
    k->width = out->width;
    k->height = out->height;
    for (int i = 0; i < 4; ++i) {
        k->linesize[i] = out->linesize[i];
        k->data_size[i] = out->data_size[i];
        if (!out->data[i]) continue;
        k->planes[i].reset(new (std::nothrow) uint8_t[out->data_size[i]]);
        if (!k->planes[i]) return;
        memcpy(k->planes[i].get(), out->data[i], out->data_size[i]);
    }
    memcpy(k->message, node->message, sizeof k->message);
    g_kept = std::move(k);
    g_in_use.store(true);
}

/*
 * Holds at most one decoded picture and gives it to a decode node whose input has the same
 * compressed bytes. A request to keep is used up by the next offer that reaches it, which moves
 * the node's planes into the record; a matching take swaps them into the taking node's output and
 * empties the slot. The mutex guards the request and the record, and the atomic flag lets decodes
 * skip the lock when neither exists.
 */
#include "pipeline/image/kept_picture.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/core/log.h"

namespace {

struct KeptPicture {
    VideoFilterType type;
    uint32_t params;
    std::unique_ptr<uint8_t[]> bytes;  // the compressed image
    uint32_t size;
    VideoFrame frame;  // its planes owned
    char message[kVideoFilterMessageSize];
    ~KeptPicture() { video_frame_free_planes(&frame); }
};

std::mutex g_mutex;
bool g_keep_next = false;
std::unique_ptr<KeptPicture> g_kept;
// Whether a picture is kept or asked for: every decode looks, without the lock when not.
std::atomic<bool> g_in_use{false};

const VideoFrame *input_of(const VideoFilter *node) { return node->nb_inputs ? node->inputs[0] : nullptr; }

// The planes are swapped whole, so pitches, sizes and the set of planes present must be equal.
// External frames are refused, as their planes can't change owner.
bool same_layout(const VideoFrame &k, const VideoFrame *out) {
    if (k.pix_fmt != out->pix_fmt || k.width != out->width || k.height != out->height || k.is_external ||
        out->is_external || k.nb_planes != out->nb_planes)
        return false;
    for (int i = 0; i < 4; ++i)
        if (k.linesize[i] != out->linesize[i] || k.data_size[i] != out->data_size[i] || !k.data[i] != !out->data[i])
            return false;
    return true;
}

}  // namespace

void kept_picture_keep_next(bool keep) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (keep) g_kept.reset();
    g_keep_next = keep;
    // With keep false, the flag stays set while a picture is still held, so that it can be taken.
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
    KeptPicture *k = g_kept.get();
    // The sizes are compared before memcmp, so it reads no further than either buffer holds.
    if (!k || k->type != node->type || k->params != params || k->size != in->data_size[0] ||
        !same_layout(k->frame, out) || memcmp(k->bytes.get(), in->data[0], k->size) != 0)
        return false;
    // The node's own planes go with the record.
    std::swap(*out, k->frame);
    // The swap brought in the flags and index of the earlier decode, so both are set again for
    // this input.
    out->error_flags = 0;
    out->frame_index = in->frame_index;
    memcpy(node->message, k->message, sizeof node->message);
    zdebug("Image %u taken as decoded before\n", in->frame_index);
    g_kept.reset();
    g_in_use.store(g_keep_next);
    return true;
}

bool kept_picture_offer(VideoFilter *node, uint32_t params) {
    if (!g_in_use.load()) return false;
    const VideoFrame *in = input_of(node);
    VideoFrame *out = node->output;
    if (!in || !in->data[0] || !out || out->is_external) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The flag may be set only because a picture is held, so the request itself is checked under
    // the lock.
    if (!g_keep_next) return false;
    g_keep_next = false;
    // Without the memory to keep it, the picture is decoded again.
    std::unique_ptr<KeptPicture> k(new (std::nothrow) KeptPicture{});
    if (!k) return false;
    k->bytes.reset(new (std::nothrow) uint8_t[in->data_size[0]]);
    if (!k->bytes) return false;
    k->type = node->type;
    k->params = params;
    k->size = in->data_size[0];
    memcpy(k->bytes.get(), in->data[0], k->size);
    // The copy takes over the plane pointers and the init below makes the output forget them;
    // otherwise two frames would free the same planes.
    k->frame = *out;
    video_frame_init(out);
    memcpy(k->message, node->message, sizeof k->message);
    g_kept = std::move(k);
    g_in_use.store(true);
    return true;
}

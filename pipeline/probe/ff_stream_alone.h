#pragma once
// One stream of an FFmpeg input read alone.
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// Discards every stream but `index` while it lives, those a read adds too (MPEG-TS
// announces streams as they come): call `discard_new` after each read. Each stream gets
// back the setting it had, a new one its own.
class FfStreamAlone {
public:
    FfStreamAlone(AVFormatContext *ctx, int index) : ctx_(ctx), index_(index) { discard_new(); }
    ~FfStreamAlone() {
        discard_new();
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) ctx_->streams[i]->discard = saved_[i];
    }
    FfStreamAlone(const FfStreamAlone &) = delete;
    FfStreamAlone &operator=(const FfStreamAlone &) = delete;

    void discard_new() {
        for (unsigned i = unsigned(saved_.size()); i < ctx_->nb_streams; ++i) {
            saved_.push_back(ctx_->streams[i]->discard);
            if (int(i) != index_) ctx_->streams[i]->discard = AVDISCARD_ALL;
        }
    }

private:
    AVFormatContext *ctx_;
    int index_;
    std::vector<AVDiscard> saved_;
};

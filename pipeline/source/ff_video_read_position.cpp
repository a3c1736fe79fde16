/*
 * Each holder owns at most one AVFrame: copying refills it with a new reference, moving trades it.
 */
#include "pipeline/source/ff_video_read_position.h"

#include <utility>

#include "platform/core/errors.h"

FfPictureRef::FfPictureRef() : frame_(av_frame_alloc()) {
    if (!frame_) throw_alloc_error();
}

FfPictureRef::FfPictureRef(const AVFrame *f) : FfPictureRef() {
    // A throw here leaks nothing: the delegated constructor has finished, so the destructor runs.
    if (f && f->buf[0] && av_frame_ref(frame_, f) < 0) throw_alloc_error();
}

FfPictureRef &FfPictureRef::operator=(const FfPictureRef &o) {
    if (this == &o) return *this;
    // Null after being moved from.
    if (!frame_) {
        frame_ = av_frame_alloc();
        if (!frame_) throw_alloc_error();
    }
    av_frame_unref(frame_);
    if (o.frame_ && o.frame_->buf[0] && av_frame_ref(frame_, o.frame_) < 0) throw_alloc_error();
    return *this;
}

FfPictureRef &FfPictureRef::operator=(FfPictureRef &&o) noexcept {
    // The old picture stays referenced until `o` is destroyed or reassigned.
    std::swap(frame_, o.frame_);
    return *this;
}

FfPictureRef::~FfPictureRef() { av_frame_free(&frame_); }

#pragma once
// Frames made by hand and sources made with the ffmpeg tool and our executable, for the
// preview tests.
#include <memory>
#include <string>

#include "media/video_frame.h"
#include "model/queue/rq_task.h"

namespace pvwtest {

struct FrameDeleter {
    void operator()(VideoFrame *f) const { video_frame_destroy(&f); }
};
using FramePtr = std::unique_ptr<VideoFrame, FrameDeleter>;

// A raw frame of the layout whose bytes count up from `seed`.
FramePtr raw_frame(uint32_t w, uint32_t h, PixFmt fmt, uint8_t seed = 0);
// A texture frame whose block bytes count up from `seed`.
FramePtr texture_frame(uint32_t w, uint32_t h, VideoFrameDataDescriptor d, uint8_t seed = 0);

// A task on a source file, with default settings.
RqTaskRef task_for(const std::string &path);
// Encodes `src` with our executable ("hap", "hapq", "hapr" ...) into `out`.
void encode_hap(const std::string &src, const std::string &out, const std::string &codec);

}  // namespace pvwtest

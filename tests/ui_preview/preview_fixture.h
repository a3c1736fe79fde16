#pragma once
// Frames made by hand and sources made with the ffmpeg tool and our executable, for the
// preview tests.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/video_frame.h"
#include "model/queue/rq_task.h"
#include "pipeline/source/video_frame_access.h"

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

// Fills `out` with frame n of a made-up source; `cancel` is the access's flag (or null).
using FakeFrameFill = std::function<void(uint32_t n, VideoFrame *out, const std::atomic<bool> *cancel)>;
// A frame access whose frames `fill` makes, read through one pass-through node as an
// FFmpeg source's are: sources whose frames change layout or size, or whose read is held.
VideoFrameAccess *fake_frame_access(FakeFrameFill fill);
// Makes `out` a raw w x h frame of the layout numbered n, its bytes counting up from n.
void fill_raw(VideoFrame *out, uint32_t n, uint32_t w, uint32_t h, PixFmt fmt);

// A read held inside a source as a long decode is: once begun it looks at the cancel flag
// as the decode loop does between packets, until the flag is set or the read released. A
// guard ends a hold nothing ends, so that a fault fails the test instead of hanging it.
class HeldRead {
public:
    // In the source's fill, on the reading thread.
    void hold(const std::atomic<bool> *cancel);
    // Blocks until a read is held (false when the guard ran out first).
    bool wait_held();
    void release();
    bool given_up() const { return given_up_; }
    bool guard_ran_out() const { return guard_ran_out_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    std::atomic<bool> released_{false}, given_up_{false}, guard_ran_out_{false};
};

}  // namespace pvwtest

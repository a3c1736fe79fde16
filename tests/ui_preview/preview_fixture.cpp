/*
 * Makes the inputs of the preview tests: filled raw and texture frames, a frame access backed by a
 * test's function, HAP files rendered by the executable, and a read that can be held. A read on
 * the fake access reaches fake_get_frame, which hands the frame to the test's fill together with
 * the access's cancel flag. A fill may call HeldRead::hold, which spins on the reading thread
 * while the test thread waits in wait_held, then cancels or releases.
 */
#include "preview_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/settings/global_settings.h"
#include "pipeline/graph/video_graph_tree.h"
#include "testutil/spawn.h"

namespace pvwtest {

namespace {

// Far beyond any held read of a passing test.
constexpr std::chrono::seconds kHoldGuard{30};

struct FakeSource {
    FakeFrameFill fill;
    const VideoFrameAccess *access;
};

void fake_get_frame(void *priv, uint32_t n, VideoFrame *out, bool) {
    auto *s = static_cast<FakeSource *>(priv);
    // The flag's pointer is looked up at each read, so one attached to the access later still
    // reaches the fill.
    s->fill(n, out, s->access->cancel);
}

void fake_close(void *priv) { delete static_cast<FakeSource *>(priv); }

}  // namespace

VideoFrameAccess *fake_frame_access(FakeFrameFill fill) {
    auto *a = new VideoFrameAccess{};
    a->info = new_media_info();
    a->info->have_video = true;
    a->info->video_src_type = MediaInfoVideoSrc_Mov;
    a->demux_frame = video_frame_new();
    a->graph = filter_graph_create(2, 1);
    filter_graph_add_filter(a->graph, create_filter_passthrough());
    a->demuxer = video_demuxer_new(1, 0);
    a->demuxer->priv_data = new FakeSource{std::move(fill), a};
    a->demuxer->get_frame = fake_get_frame;
    a->demuxer->close = fake_close;
    return a;
}

void fill_raw(VideoFrame *out, uint32_t n, uint32_t w, uint32_t h, PixFmt fmt) {
    video_frame_realloc_if_changed(out, w, h, fmt, 64);
    out->is_raw = 1;
    out->data_descriptor = VideoFrameUnknown;
    out->error_flags = 0;
    out->frame_index = n;
    // Bytes wrap modulo 256: for n = 3, plane 1 starts 34, 41, 48. Frames n and n + 256 come out
    // alike.
    for (uint32_t p = 0; p < out->nb_planes; ++p)
        for (uint32_t i = 0; i < out->data_size[p]; ++i) out->data[p][i] = uint8_t(n + i * 7 + p * 31);
}

void HeldRead::hold(const std::atomic<bool> *cancel) {
    {
        // held_ changes under the mutex, so wait_held cannot test it, miss the notify and sleep
        // on.
        std::lock_guard<std::mutex> lock(m_);
        held_ = true;
    }
    cv_.notify_all();
    const auto guard = std::chrono::steady_clock::now() + kHoldGuard;
    for (;;) {
        // Cancel is looked at before release, so a hold that finds both set counts as given up.
        if (cancel && cancel->load()) {
            given_up_ = true;
            return;
        }
        if (released_) return;
        if (std::chrono::steady_clock::now() > guard) {
            guard_ran_out_ = true;
            return;
        }
        std::this_thread::yield();
    }
}

bool HeldRead::wait_held() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, kHoldGuard, [&] { return held_; });
}

void HeldRead::release() { released_ = true; }

FramePtr raw_frame(uint32_t w, uint32_t h, PixFmt fmt, uint8_t seed) {
    FramePtr f(video_frame_new());
    video_frame_alloc(f.get(), w, h, fmt, 64);
    f->is_raw = 1;
    f->data_descriptor = VideoFrameUnknown;
    for (uint32_t p = 0; p < f->nb_planes; ++p)
        for (uint32_t i = 0; i < f->data_size[p]; ++i) f->data[p][i] = uint8_t(seed + i * 7 + p * 31);
    return f;
}

FramePtr texture_frame(uint32_t w, uint32_t h, VideoFrameDataDescriptor d, uint8_t seed) {
    FramePtr f(video_frame_new());
    video_frame_alloc_dxt(f.get(), w, h, d);
    for (uint32_t p = 0; p < f->nb_planes; ++p)
        for (uint32_t i = 0; i < f->data_size[p]; ++i) f->data[p][i] = uint8_t(seed + i * 13 + p * 101);
    return f;
}

RqTaskRef task_for(const std::string &path) {
    return RqTask::init_with_main_filepath_and_settings(path, GlobalSettings::init());
}

void encode_hap(const std::string &src, const std::string &out, const std::string &codec) {
    const testutil::ProgramResult r =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out, "-codec", codec});
    // ASSERT leaves this helper alone: the calling test runs on with the failure recorded.
    ASSERT_EQ(r.status, 0) << r.out;
}

}  // namespace pvwtest

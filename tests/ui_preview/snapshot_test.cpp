// Snapshots of the previewed frame, read back by the ffmpeg tools.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gpu/recording_device.h"
#include "preview_fixture.h"
#include "testutil/testutil.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "uitest/uitest.h"

namespace {

std::string probe(const std::string &file) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    return testutil::run_command(ffprobe + " -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
                                 testutil::shell_quote(file))
        .output;
}

class PreviewSnapshot : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        layer_ = std::make_unique<gpu::RecordingLayer>(device_, 320, 180);
    }
    std::unique_ptr<GpuPvwTaskRenderer> renderer_for(const std::string &file) {
        auto r = GpuPvwTaskRenderer::initWithView(layer_.get());
        task_ = pvwtest::task_for(file);
        r->set_with_task(*task_);
        return r;
    }
    testutil::TempDir dir_;
    std::shared_ptr<gpu::RecordingDevice> device_ = std::make_shared<gpu::RecordingDevice>();
    std::unique_ptr<gpu::RecordingLayer> layer_;
    RqTaskRef task_;
};

TEST_F(PreviewSnapshot, WritesPngAndJpegOfAHapQFrameWithoutReplacingFiles) {
    const std::string src = dir_.file("src.mov"), hapq = dir_.file("hapq.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -c:v ffv1 " + src);
    pvwtest::encode_hap(src, hapq, "hapq");
    auto r = renderer_for(hapq);
    ASSERT_TRUE(r->content.current_demuxing_frame);
    EXPECT_EQ(r->content.current_demuxing_frame->data_descriptor, VideoFrameDxtData_HAPQ);

    const std::string png = dir_.file("shot.png");
    HapStandSnapshotCreateParams p{png.c_str(), 1, 0, 0, 0, 90};
    ASSERT_EQ(r->create_snapshot(&p), "");
    EXPECT_EQ(r->written_snapshot_path, png);
    EXPECT_EQ(probe(png), "png,1920,1080,rgb24\n");
    // Against the ffmpeg tool's decode of the same file.
    const auto ours = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(png), "rgb24");
    const auto theirs = testutil::ffmpeg_raw_frame("-i " + testutil::shell_quote(hapq), "rgb24");
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_GE(testutil::psnr8(ours.data(), theirs.data(), ours.size()), 40.0);

    // The same name again: a new file beside it, the first one untouched.
    const auto before = testutil::read_file(png);
    HapStandSnapshotCreateParams jpg{png.c_str(), 0, 2, 1024, 1024, 90};
    ASSERT_EQ(r->create_snapshot(&jpg), "");
    EXPECT_EQ(r->written_snapshot_path, dir_.file("shot_1.png"));
    EXPECT_EQ(testutil::read_file(png), before);
    EXPECT_EQ(probe(dir_.file("shot_1.png")), "mjpeg,1024,1024,yuvj420p\n");

    HapStandSnapshotCreateParams fit{dir_.file("fit.png").c_str(), 1, 1, 1024, 1024, 90};
    const std::string fit_path = dir_.file("fit.png");
    fit.filepath = fit_path.c_str();
    ASSERT_EQ(r->create_snapshot(&fit), "");
    EXPECT_EQ(probe(fit_path), "png,1024,576,rgb24\n");
}

TEST_F(PreviewSnapshot, KeepsAlphaInPngAndReportsFailures) {
    const std::string src = dir_.file("src.mov"), hapa = dir_.file("hapa.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25,format=rgba -frames:v 1 -c:v ffv1 " + src);
    pvwtest::encode_hap(src, hapa, "hapa");
    auto r = renderer_for(hapa);
    ASSERT_TRUE(r->content.use_src_alpha);
    const std::string png = dir_.file("a.png");
    HapStandSnapshotCreateParams p{png.c_str(), 1, 0, 0, 0, 90};
    ASSERT_EQ(r->create_snapshot(&p), "");
    EXPECT_EQ(probe(png), "png,64,32,rgba\n");
    const std::string jpg = dir_.file("a.jpg");
    HapStandSnapshotCreateParams j{jpg.c_str(), 0, 0, 0, 0, 90};
    ASSERT_EQ(r->create_snapshot(&j), "");
    EXPECT_EQ(probe(jpg), "mjpeg,64,32,yuvj420p\n");

    const std::string missing = dir_.file("no/such/folder/x.png");
    HapStandSnapshotCreateParams bad{missing.c_str(), 1, 0, 0, 0, 90};
    EXPECT_EQ(r->create_snapshot(&bad).rfind("ERROR : Fail to create snapshot : Can't open file : " + missing + ". Error : 2. ", 0), 0u);
    HapStandSnapshotCreateParams mode{png.c_str(), 1, 3, 0, 0, 90};
    EXPECT_EQ(r->create_snapshot(&mode), "ERROR : Fail to create snapshot : Unknown snapshot scaling mode");
    r->content.current_demuxing_frame = nullptr;
    EXPECT_EQ(r->create_snapshot(&p), "ERROR : Fail to create snapshot : Invalid video frame");
}

}  // namespace

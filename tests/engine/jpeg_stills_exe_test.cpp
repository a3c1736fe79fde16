// JPEG stills and sequences through the built executable: files libjpeg only warns about
// (stray bytes before the end marker, as cameras and webcams leave them, or among the
// header's markers; a sequential scan naming its last coefficient 62) render as the plain files do, every frame of a time-lapse
// kept; a CMYK still renders with its warning, and its snapshot, which says it too, is close
// to the ffmpeg tool's decode. A progressive file of more scans than its bytes are worth is
// refused; the first image of a sequence, which the render reads before anything is
// written, is decoded once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/image/image_test_util.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::shell_quote;

testutil::ProgramResult run_job(const char *job, const std::vector<std::string> &args) {
    std::vector<std::string> all = {job};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::run_program(ZELQA_EXE, all);
}

// The frames of a file as packed RGB, as the ffmpeg tool decodes them.
std::string rgb_frames(const std::string &path) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    return testutil::run_command(ffmpeg + " -v error -nostdin -i " + shell_quote(path) +
                                 " -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
        .output;
}

// Three pictures img_001.jpg... of testsrc2 as the tool writes them, each edited, in a folder
// of their own; `count` of them (1: a still). The first's path.
std::string jpegs(const testutil::TempDir &dir, const std::string &name, int count,
                  const std::function<Bytes(Bytes)> &edit) {
    std::filesystem::create_directories(dir.file(name));
    const std::string pattern = dir.file(name + "/tool_%03d.jpg");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " + std::to_string(count) +
                         " -start_number 1 -q:v 3 " + shell_quote(pattern));
    std::string first;
    for (int i = 1; i <= count; ++i) {
        char made[32], image[32];
        snprintf(made, sizeof made, "/tool_%03d.jpg", i);
        snprintf(image, sizeof image, "/img_%03d.jpg", i);
        const std::string path = dir.file(name + image);
        testutil::write_file(path, edit(testutil::read_file(dir.file(name + made))));
        std::filesystem::remove(dir.file(name + made));
        if (first.empty()) first = path;
    }
    return first;
}

TEST(JpegStillsExe, FilesLibjpegOnlyWarnsAboutRenderAsThePlainOnes) {
    testutil::TempDir dir;
    const struct {
        const char *name;
        std::function<Bytes(Bytes)> edit;
    } edits[] = {
        {"stray_bytes", [](Bytes b) { return imagetest::jpeg_with_stray_bytes(std::move(b), 64); }},
        {"stray_bytes_in_header", [](Bytes b) { return imagetest::jpeg_with_stray_bytes(std::move(b), 16, 0xDB); }},
        {"scan_end_62", [](Bytes b) { return imagetest::jpeg_with_scan_end(std::move(b), 62); }},
    };
    for (const int count : {1, 3}) {
        SCOPED_TRACE(count == 1 ? "a still" : "a sequence of 3");
        const std::string tag = std::to_string(count);
        const std::string plain = jpegs(dir, "plain" + tag, count, [](Bytes b) { return b; });
        const testutil::ProgramResult pr =
            run_job("--cmd_line_render", {"-i", plain, "-o", dir.file("out/plain" + tag + ".mov")});
        ASSERT_EQ(pr.status, 0) << pr.out;
        const std::string want = rgb_frames(dir.file("out/plain" + tag + ".mov"));
        ASSERT_EQ(want.size(), size_t(count) * 64 * 48 * 3);
        for (const auto &e : edits) {
            SCOPED_TRACE(e.name);
            const std::string first = jpegs(dir, e.name + tag, count, e.edit);
            ASSERT_NE(testutil::read_file(first), testutil::read_file(plain));
            const std::string out = dir.file("out/" + std::string(e.name) + tag + ".mov");
            const testutil::ProgramResult r = run_job("--cmd_line_render", {"-i", first, "-o", out});
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
            EXPECT_TRUE(rgb_frames(out) == want);
        }
    }
}

TEST(JpegStillsExe, CmykStillIsConvertedWithItsWarning) {
    testutil::TempDir dir;
    const Bytes source = testutil::ffmpeg_raw_frame("-f lavfi -i testsrc2=size=64x48", "rgb24", "gblur=sigma=1.5");
    ASSERT_EQ(source.size(), 64u * 48 * 3);
    std::filesystem::create_directories(dir.file("cmyk"));
    const std::string still = dir.file("cmyk/photo.jpg");
    testutil::write_file(still, imagetest::cmyk_jpeg(source, 64, 48, JCS_CMYK));
    const std::string tool = rgb_frames(still);
    ASSERT_EQ(tool.size(), source.size());
    const std::string warning = "WARNING Processing video : frame 0 : CMYK file. Colors can be inaccurate\n";

    const testutil::ProgramResult r = run_job("--cmd_line_render", {"-i", still, "-o", dir.file("out/cmyk.mov")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    const std::string png = dir.file("out/cmyk.png");
    const testutil::ProgramResult s = run_job("--cmd_line_snapshot", {"-i", still, "-o", png, "-output_format", "png"});
    ASSERT_EQ(s.status, 0) << s.out;
    // The snapshot says the render's warning.
    EXPECT_NE(s.out.find(warning), std::string::npos) << s.out;
    // The snapshot is the decoded picture itself: 40.9 dB from the tool's decode (the black
    // dropped, 7.5 dB).
    const std::string shot = rgb_frames(png);
    ASSERT_EQ(shot.size(), tool.size());
    EXPECT_GE(testutil::psnr8(reinterpret_cast<const uint8_t *>(shot.data()),
                              reinterpret_cast<const uint8_t *>(tool.data()), tool.size()),
              37.0);
}

// A progressive still whose scans pass the bound its bytes set (20000 scans of a few bytes
// over 2048x2048, which cost 8 s of decode a job) is refused by both jobs, named with the
// bound; one of the encoder's scans and 50 more renders.
TEST(JpegStillsExe, ProgressiveScansPastTheFilesBoundAreRefused) {
    testutil::TempDir dir;
    const Bytes encoder = imagetest::flat_progressive_jpeg(2048, 2048);
    ASSERT_FALSE(encoder.empty());
    const std::string good = dir.file("good.jpg"), many = dir.file("many.jpg");
    testutil::write_file(good, imagetest::jpeg_with_empty_scans(encoder, 50));
    const Bytes many_bytes = imagetest::jpeg_with_empty_scans(encoder, 20000);
    testutil::write_file(many, many_bytes);
    const std::string bound = std::to_string(100 + many_bytes.size() * 16 / (256 * 256));
    for (const char *job : {"--cmd_line_render", "--cmd_line_snapshot"}) {
        SCOPED_TRACE(job);
        const bool render = job == std::string("--cmd_line_render");
        const std::string ext = render ? ".mov" : ".png";
        const testutil::ProgramResult g = run_job(job, {"-i", good, "-o", dir.file("out/good" + ext)});
        EXPECT_EQ(g.status, 0) << g.out;
        const testutil::ProgramResult m = run_job(job, {"-i", many, "-o", dir.file("out/many" + ext)});
        EXPECT_EQ(m.status, 2) << m.out;
        EXPECT_NE(m.out.find("ERROR : Invalid input file : " + many +
                             " : frame 0 : Fail to decode jpeg image (Too many scans : more than " + bound +
                             " for a file of " + std::to_string(many_bytes.size()) + " bytes)\n"),
                  std::string::npos)
            << m.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/many" + ext)));
    }
}

// The render reads a sequence's first image before anything is written, and its own decode
// of that image takes the picture read then: three images, copies of one, are decoded three
// times in all, one picture taken (the debug log's lines; four decodes before), and the
// three frames come out alike, the warning of a CMYK file on each.
TEST(JpegStillsExe, TheRenderDecodesTheFirstImageOnce) {
    testutil::TempDir dir;
    const Bytes rgb = testutil::ffmpeg_raw_frame("-f lavfi -i testsrc2=size=64x48", "rgb24");
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    const std::string jpg = dir.file("one.jpg"), png = dir.file("one.png"), tif = dir.file("one.tif");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x48 -frames:v 1 -q:v 3 " + shell_quote(jpg));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x48 -frames:v 1 " + shell_quote(png));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x48 -frames:v 1 -compression_algo deflate " + shell_quote(tif));
    const struct {
        const char *name, *ext;
        Bytes bytes;
        const char *warning;  // said of the three frames (images 1 to 3), or none
    } cases[] = {
        {"jpeg", "jpg", testutil::read_file(jpg), nullptr},
        {"cmyk", "jpg", imagetest::cmyk_jpeg(rgb, 64, 48, JCS_CMYK), "CMYK file. Colors can be inaccurate"},
        {"png", "png", testutil::read_file(png), nullptr},
        {"tiff", "tif", testutil::read_file(tif), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        std::filesystem::create_directories(dir.file(c.name));
        for (int i = 1; i <= 3; ++i)
            testutil::write_file(dir.file(std::string(c.name) + "/img_00" + std::to_string(i) + "." + c.ext), c.bytes);
        const std::string out = dir.file(std::string("out/") + c.name + ".mov");
        const testutil::CommandResult r = testutil::run_command(
            "ZELQA_DEBUG=1 " + shell_quote(ZELQA_EXE) + " --cmd_line_render -i " +
            shell_quote(dir.file(std::string(c.name) + "/img_001." + c.ext)) + " -o " + shell_quote(out));
        ASSERT_EQ(r.status, 0) << r.output;
        // The copies being alike, the render's first decode of any of them takes the picture.
        std::map<std::string, int> said;
        int taken = 0, decoded = 0;
        for (const std::string &line : testutil::lines_of(r.output)) {
            said[line]++;
            taken += line.rfind("Image ", 0) == 0 && line.find(" taken as decoded before") != std::string::npos;
            decoded += line.rfind("Jpeg image ", 0) == 0 && line.find(" decoded : 1 scans") != std::string::npos;
        }
        EXPECT_EQ(taken, 1) << r.output;
        if (std::string(c.ext) == "jpg") { EXPECT_EQ(decoded, 3) << r.output; }
        if (c.warning) {
            EXPECT_EQ(said[std::string("WARNING Processing video : frames 1 to 3 : ") + c.warning], 1) << r.output;
        }
        const std::string frames = rgb_frames(out);
        ASSERT_EQ(frames.size(), 3u * 64 * 48 * 3);
        const size_t one = frames.size() / 3;
        EXPECT_TRUE(frames.compare(0, one, frames, one, one) == 0);
        EXPECT_TRUE(frames.compare(0, one, frames, 2 * one, one) == 0);
    }
}

}  // namespace

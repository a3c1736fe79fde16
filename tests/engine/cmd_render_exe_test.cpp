// The render job through the built executable: statuses and console lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

TEST(CmdRenderExe, ArgumentErrorsAndUnusableInput) {
    const testutil::ProgramResult alone = testutil::run_program(ZELQA_EXE, {"--cmd_line_render"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out,
              "INFO : Use command line render\n"
              "ERROR : Not enough input arguments\n"
              "ERROR : Fail to process input arguments\n");

    // Each input is refused before any output is made: status 2, the reason, no file.
    testutil::TempDir dir;
    const std::string missing = dir.file("missing.mov");
    const std::string raw = dir.file("raw_16384.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v rawvideo -pix_fmt uyvy422 " +
                         testutil::shell_quote(raw));
    {
        // The header claims 16384x16384 (512 MiB a frame) over samples of 1 KiB.
        std::vector<uint8_t> b = testutil::read_file(raw);
        const auto at = [&](const char *type) {
            const auto it = std::search(b.begin(), b.end(), type, type + 4);
            EXPECT_NE(it, b.end()) << type;
            return size_t(it - b.begin()) + 4;  // the payload
        };
        const auto put16 = [&](size_t i, uint32_t v) { b[i] = uint8_t(v >> 8), b[i + 1] = uint8_t(v); };
        const size_t tkhd = at("tkhd"), entry = at("stsd") + 8;
        put16(tkhd + 76, 16384), put16(tkhd + 80, 16384);
        ASSERT_EQ(std::string(b.begin() + entry + 4, b.begin() + entry + 8), "2vuy");
        put16(entry + 32, 16384), put16(entry + 34, 16384);
        testutil::write_file(raw, b);
    }
    // Sources smaller than one 4x4 block, a codec no decoder here reads (its tag patched),
    // and WAV files without sound: each named with its own reason.
    const std::string tiny = dir.file("tiny_3x5.mov"), dot = dir.file("dot_1x1.mov"), odd = dir.file("odd_codec.mov");
    testutil::run_ffmpeg("-f lavfi -i color=c=red:size=3x5:rate=25,format=rgb24 -frames:v 3 -c:v png " + testutil::shell_quote(tiny));
    testutil::run_ffmpeg("-f lavfi -i color=c=red:size=1x1:rate=25,format=rgb24 -frames:v 3 -c:v png " + testutil::shell_quote(dot));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v prores " + testutil::shell_quote(odd));
    {
        std::vector<uint8_t> b = testutil::read_file(odd);
        const std::string tag = "apcn";
        const auto it = std::search(b.begin(), b.end(), tag.begin(), tag.end());
        ASSERT_NE(it, b.end());
        std::copy_n("zqx9", 4, it);
        testutil::write_file(odd, b);
    }
    const std::string video = dir.file("video.mov"), empty_wav = dir.file("empty.wav"), silent_wav = dir.file("silent.wav");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v prores " + testutil::shell_quote(video));
    testutil::write_file(empty_wav, "", 0);
    // A valid header whose data chunk holds no sample.
    testutil::run_ffmpeg("-f lavfi -i anullsrc=sample_rate=48000:channel_layout=mono -frames:a 0 -c:a pcm_s16le " +
                         testutil::shell_quote(silent_wav));
    // Sequences of three PNG images whose headers claim 8000x8000 (256 MB a picture),
    // 16000x16000 (1 GB) or 60000x60000 (more than a plane holds) over the rows of 16x16: both
    // jobs read the first image before anything is written, and take no picture larger than
    // FFmpeg's road takes.
    const auto claiming_sequence = [&](const char *name, uint32_t side) {
        const std::string first = dir.file(std::string(name) + "/img_001.png");
        std::filesystem::create_directories(dir.file(name));
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=16x16 -frames:v 1 " + testutil::shell_quote(first));
        std::vector<uint8_t> b = testutil::read_file(first);
        EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
        for (int k = 0; k < 8; ++k) b[16 + k] = uint8_t(side >> (24 - 8 * (k % 4)));
        const uint32_t crc = uint32_t(crc32(0, b.data() + 12, 17));
        for (int k = 0; k < 4; ++k) b[29 + k] = uint8_t(crc >> (24 - 8 * k));
        for (const char *image : {"img_001.png", "img_002.png", "img_003.png"})
            testutil::write_file(dir.file(std::string(name) + "/" + image), b);
        return first;
    };
    const std::string png_8000 = claiming_sequence("png_8000", 8000), png_16000 = claiming_sequence("png_16000", 16000),
                      png_60000 = claiming_sequence("png_60000", 60000);
    const std::string folder = dir.file("folder"), fifo = dir.file("fifo"), missing_wav = dir.file("missing.wav");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Which job a source is given to: the snapshot takes a picture smaller than a texture
    // block, and has no sound input.
    enum Jobs { Both, Render };
    const struct {
        std::vector<std::string> args;
        std::string named;  // the file the refusal names
        std::string reason;
        Jobs jobs;
    } cases[] = {
        {{"-i", missing}, missing, "File not found\n", Both},
        {{"-i", folder}, folder, "This is a folder (give one file; for an image sequence, one of its images)\n", Both},
        {{"-i", fifo}, fifo, "Not a regular file\n", Both},
        {{"-i", raw},
         raw,
         "Fail to get Mov information : Raw video samples smaller than the frame size (16384x16384)\n",
         Both},
        {{"-i", odd}, odd, "Unsupported video codec : 'zqx9'\n", Both},
        {{"-i", png_8000}, png_8000, "frame 0 : Error reading png file\n", Both},
        {{"-i", png_16000},
         png_16000,
         "Fail to get png information : Frames too large : 16000x16000 at 32 bits a pixel take 1024000000 bytes, more "
         "than the program reads (268435456)\n",
         Both},
        {{"-i", png_60000},
         png_60000,
         "Fail to get png information : Frames too large : 60000x60000 at 32 bits a pixel take 14400000000 bytes, "
         "more than the program reads (268435456)\n",
         Both},
        {{"-i", silent_wav}, silent_wav, "No video in source file (or its video codec is not supported)\n", Both},
        {{"-i", tiny}, tiny, "Source too small : 3x5 (at least 4x4 needed)\n", Render},
        {{"-i", dot}, dot, "Source too small : 1x1 (at least 4x4 needed)\n", Render},
        {{"-i", video, "-i_wav", empty_wav}, empty_wav, "", Render},
        {{"-i", video, "-i_wav", silent_wav}, silent_wav, "No audio in wav file\n", Render},
        // A sound asked for that is not there stops the job, as an unreadable one does.
        {{"-i", video, "-i_wav", missing_wav}, missing_wav, "File not found\n", Render},
        {{"-i_wav", folder, "-i", video}, folder, "Not a regular file\n", Render},
    };
    for (const auto &c : cases) {
        for (const char *job : {"--cmd_line_render", "--cmd_line_snapshot"}) {
            const bool render = job == std::string("--cmd_line_render");
            if (!render && c.jobs == Render) continue;
            SCOPED_TRACE(std::string(job) + " " + c.named);
            const std::string out = dir.file(render ? "out/clip.mov" : "out/still.png");
            std::vector<std::string> args = {job};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"-o", out});
            const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
            EXPECT_EQ(r.status, 2);
            const std::string head = std::string(render ? "INFO : Use command line render\n" : "") +
                                     "ERROR : Invalid input file : " + c.named + " : " + c.reason;
            EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\nERROR : Fail to process input arguments\n"), std::string::npos) << r.out;
            // The refusal is said once, on standard output: no second copy of it, and no
            // line of the decoders or the crop check, on standard error.
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << r.out;
        }
    }
}

// An output folder that cannot be made (a file stands in its path) is named with the
// cause, on standard output, by either job.
TEST(CmdRenderExe, AnOutputFolderThatCannotBeMadeIsNamedWithItsCause) {
    testutil::TempDir dir;
    const std::string video = dir.file("video.mov"), blocker = dir.file("blocker");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v prores " + testutil::shell_quote(video));
    testutil::write_file(blocker, "x", 1);
    for (const char *job : {"--cmd_line_render", "--cmd_line_snapshot"}) {
        SCOPED_TRACE(job);
        const bool render = job == std::string("--cmd_line_render");
        const testutil::ProgramResult r = testutil::run_program(
            ZELQA_EXE, {job, "-i", video, "-o", dir.file(render ? "blocker/sub/clip.mov" : "blocker/sub/still.png")});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.out.find(dir.file("blocker/sub") + " : Not a directory\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// A misspelt option stops either job before anything is written, after naming every
// argument it did not know: the user asked for something the job would not have done. An
// option of the render given to the snapshot is named alone, its value taken with it.
TEST(CmdRenderExe, UnknownArgumentsStopTheJob) {
    testutil::TempDir dir;
    const std::string src = dir.file("src.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v prores " + testutil::shell_quote(src));
    const struct {
        std::vector<std::string> args;
        const char *head;
    } cases[] = {
        {{"--cmd_line_render", "-i", src, "-codex", "hapq", "-o", dir.file("out/clip.mov")},
         "INFO : Use command line render\n"
         "ERROR : Unknown argument (the job stops) : '-codex'\n"
         "ERROR : Unknown argument (the job stops) : 'hapq'\n"},
        {{"--cmd_line_snapshot", "-i", src, "-frmae", "2", "-o", dir.file("out/still.png")},
         "ERROR : Unknown argument (the job stops) : '-frmae'\n"
         "ERROR : Unknown argument (the job stops) : '2'\n"},
        // An option of the render only: refused with its value, which is not another argument.
        {{"--cmd_line_snapshot", "-i", src, "-codec", "hapq", "-o", dir.file("out/still.png")},
         "ERROR : Unknown argument (the job stops) : '-codec'\n"},
        {{"--cmd_line_snapshot", "-i", src, "-o", dir.file("out/still.png"), "-audio_freq", "48000", "-disable_audio",
          "-codec"},
         "ERROR : Unknown argument (the job stops) : '-audio_freq'\n"
         "ERROR : Unknown argument (the job stops) : '-disable_audio'\n"
         "ERROR : Unknown argument (the job stops) : '-codec'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(c.head) + "ERROR : Fail to process input arguments\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    }
}

}  // namespace

// Inputs that are not what they claim, through the built executable: files that are not
// regular files, HAP tracks whose declared size the samples cannot hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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

// Runs the render job; a run still going after 20 seconds is killed and fails the test.
testutil::ProgramResult run_render(const std::vector<std::string> &args) {
    std::vector<std::string> all{"--cmd_line_render"};
    all.insert(all.end(), args.begin(), args.end());
    testutil::SpawnedProgram p(ZELQA_EXE, all);
    if (!p.wait_for_output("ERROR : Fail to process input arguments\n", 20)) {
        p.send_signal(SIGKILL);
        ADD_FAILURE() << "still running (blocked?) after: " << p.out();
    }
    return p.finish();
}

// A named pipe with no writer: opening it for reading would wait for ever.
TEST(CmdRenderInputKind, NamedPipesAreRefusedWithoutOpeningThem) {
    testutil::TempDir dir;
    const std::string clip = dir.file("clip.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 2 -c:v hap " + testutil::shell_quote(clip));
    const std::string out = dir.file("out/clip.mov");
    struct Case {
        std::string pipe;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {dir.file("pipe.mov"), {"-i", dir.file("pipe.mov"), "-o", out}},
        {dir.file("pipe.png"), {"-i", dir.file("pipe.png"), "-o", out}},
        {dir.file("pipe.mkv"), {"-i", dir.file("pipe.mkv"), "-o", out}},
        {dir.file("preset.xml"), {"-i", clip, "-preset", dir.file("preset.xml"), "-o", out}},
        {dir.file("sound.wav"), {"-i", clip, "-i_wav", dir.file("sound.wav"), "-o", out}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pipe);
        ASSERT_EQ(mkfifo(c.pipe.c_str(), 0600), 0);
        const testutil::ProgramResult r = run_render(c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + c.pipe + " : Not a regular file\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");  // said once
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << r.out;
    }
}

// A HAP clip of 32x16 whose track header and sample description claim another size: the
// first frame's textures say what the samples hold, and the file is refused at once.
TEST(CmdRenderInputKind, HapTrackOfAnotherSizeThanItsFrames) {
    testutil::TempDir dir;
    const std::string clip = dir.file("clip.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 25 -c:v hap " + testutil::shell_quote(clip));
    const std::vector<uint8_t> original = testutil::read_file(clip);
    const struct {
        uint32_t width, height;
    } sizes[] = {{65535, 65535}, {16384, 16384}, {32, 20}, {36, 16}};
    for (const auto &s : sizes) {
        const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height);
        SCOPED_TRACE(name);
        std::vector<uint8_t> b = original;
        const auto at = [&](const char *type) {
            const auto it = std::search(b.begin(), b.end(), type, type + 4);
            EXPECT_NE(it, b.end()) << type;
            return size_t(it - b.begin()) + 4;  // the payload
        };
        const auto put16 = [&](size_t i, uint32_t v) { b[i] = uint8_t(v >> 8), b[i + 1] = uint8_t(v); };
        const size_t tkhd = at("tkhd"), entry = at("stsd") + 8;
        put16(tkhd + 76, s.width), put16(tkhd + 80, s.height);
        ASSERT_EQ(std::string(b.begin() + entry + 4, b.begin() + entry + 8), "Hap1");
        put16(entry + 32, s.width), put16(entry + 34, s.height);
        const std::string input = dir.file("hap_" + name + ".mov");
        testutil::write_file(input, b);

        const std::string out = dir.file("out/clip.mov");
        const testutil::ProgramResult r = run_render({"-i", input, "-o", out});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + input +
                             " : Fail to get Mov information : HAP texture size does not match the frame size (" +
                             name + ")\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << r.out;
    }
    // The clip as written renders.
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", clip, "-o", dir.file("out/clip.mov")});
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace

namespace {

// Writes `value` as 32-bit little-endian at `offset` bytes into the payload of the first
// `type` chunk of a RIFF file after the first `after` (the whole file when empty).
void patch_riff_u32(std::vector<uint8_t> &b, const std::string &after, const char *type, size_t offset,
                    uint32_t value) {
    auto from = b.begin();
    if (!after.empty()) from = std::search(b.begin(), b.end(), after.begin(), after.end());
    const auto it = std::search(from, b.end(), type, type + 4);
    ASSERT_NE(it, b.end()) << type;
    const size_t p = size_t(it - b.begin()) + 8 + offset;
    for (int i = 0; i < 4; ++i) b[p + i] = uint8_t(value >> (8 * i));
}

}  // namespace

// A sound track whose header claims 500 MHz, in a WAV file rendered alone or in an AVI beside
// its video: the file is refused before anything is written, named, with status 2 (the run
// failed once begun, with status 3 and a line naming no file). Without sound the AVI renders.
TEST(CmdRenderInputKind, SoundTrackRateBeyondAnyReaderIsRefused) {
    testutil::TempDir dir;
    const std::string wav = dir.file("rate.wav"), avi = dir.file("rate.avi"), preset = dir.file("sound_only.xml");
    testutil::run_ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=0.2 -c:a pcm_s16le " + testutil::shell_quote(wav));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=sample_rate=48000:duration=0.2 "
                         "-frames:v 5 -c:v mjpeg -c:a pcm_s16le " +
                         testutil::shell_quote(avi));
    for (const std::string &path : {wav, avi}) {
        std::vector<uint8_t> b = testutil::read_file(path);
        patch_riff_u32(b, path == avi ? "auds" : "", path == avi ? "strf" : "fmt ", 4, 500000000u);
        testutil::write_file(path, b);
    }
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<setting>\n"
                            "\t<params k=\"vid_enable_video\" v=\"NO\" />\n"
                            "\t<params k=\"aud_embed_in_hap\" v=\"NO\" />\n"
                            "\t<params k=\"aud_write_wav_file\" v=\"YES\" />\n</setting>\n";
    testutil::write_file(preset, xml.data(), xml.size());
    const struct {
        std::string path;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {wav, {"-preset", preset}, 2},
        {avi, {}, 2},
        {avi, {"-disable_audio"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + (c.args.empty() ? "" : " " + c.args[0]));
        const std::string out = dir.file("out/" + std::to_string(&c - cases) + (c.path == wav ? ".wav" : ".mov"));
        std::vector<std::string> args = {"--cmd_line_render", "-i", c.path, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            EXPECT_TRUE(std::filesystem::exists(out)) << r.out;
            continue;
        }
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + c.path +
                             " : Unreadable audio track 1 (its channels, rate or sample format)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("INFO : Output file"), std::string::npos) << r.out;
    }
}

// More sound channels than the mix takes (64, all tracks together): 65 mono tracks in an
// AVI are refused before anything is written, named with the limit, with status 2 (the run
// failed once begun, with status 3 and nothing written). Without sound the file renders.
TEST(CmdRenderInputKind, MoreSoundChannelsThanTheMixTakesAreRefused) {
    testutil::TempDir dir;
    const std::string avi = dir.file("tracks.avi");
    std::string maps = " -map 0:v";
    for (int i = 0; i < 65; i++) maps += " -map 1:a";
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=sample_rate=8000:duration=0.2 "
                         "-frames:v 5 -c:v mjpeg -c:a pcm_s16le" +
                         maps + " " + testutil::shell_quote(avi));
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{}, 2}, {{"-disable_audio"}, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "with sound" : c.args[0]);
        const std::string out = dir.file("out/" + std::to_string(&c - cases) + ".mov");
        std::vector<std::string> args = {"--cmd_line_render", "-i", avi, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, args);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            EXPECT_TRUE(std::filesystem::exists(out)) << r.out;
            continue;
        }
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + avi +
                             " : Too many audio channels : 65 (64 at most, all tracks together)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("INFO : Output file"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << r.out;
    }
}

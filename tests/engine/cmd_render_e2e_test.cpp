// Whole renders through the built executable on clips made by the ffmpeg tool, checked
// with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

// Runs the built executable on short clips made once for the whole suite, then judges the files it
// wrote with outside tools instead of the program's own reader. Suite set-up fills a shared
// temporary folder with the clips and stores the tool paths. Each test renders into that folder,
// most under a subfolder of its own, and reads the result back as stream properties, picture
// hashes, PSNR or raw samples. Set-up has to run first, because every path is built from the
// shared folder. The clips' lengths matter: the packet and sample counts expected in the tests
// come from them.
class CmdRenderE2E : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        ffmpeg_ = testutil::require_tool("ffmpeg");
        ffprobe_ = testutil::require_tool("ffprobe");
        // The folder exists before this return, so file() can still build paths, but no clip has
        // been made.
        if (ffmpeg_.empty() || ffprobe_.empty()) return;
        // The main clip: 4 seconds at 25 frames a second give 100 video packets, and 4 x 48000
        // give 192000 audio samples per channel. The tests on whole and stopped renders compare
        // against these numbers, so a change of length or rate has to be carried over to them.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 "
            "-ac 2 -c:v prores_ks -c:a pcm_s16le",
            file("clip.mov"));
        // One second, so 25 frames: short enough for the tests that render several times, and easy
        // to tell from the 100 frames of clip.mov.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 "
            "-c:v prores -c:a pcm_s16le",
            file("small.mov"));
        // Has no sound track, so the sound in a render of it can come only from the WAV files
        // given beside it.
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=128x72:rate=25 -t 1 -c:v prores", file("mute.mov"));
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 8 -c:v prores",
                                 file("large.mov"));
        // The mixer halves the alpha of the opaque test picture, so the clip carries real
        // transparency for the alpha codec to encode.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=128x72:rate=25 -t 1 -vf \"format=rgba,colorchannelmixer=aa=0.5\" "
            "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le",
            file("alpha.mov"));
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=128x72:rate=25,format=rgba -t 1 -c:v hap -format hap_alpha",
                                 file("hapa.mov"));
        // Six mono WAVs of distinct amplitudes named by their channel.
        const char *suffixes[] = {"l", "r", "c", "lfe", "ls", "rs"};
        // The volume steps follow the order of the suffixes: l gets 0.1, r 0.2, c 0.3, lfe 0.4, ls
        // 0.5 and rs 0.6. The six-channel test relies on that order to tell the channels apart.
        for (int i = 0; i < 6; ++i)
            testutil::ffmpeg_fixture("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -af volume=" +
                                         std::to_string(0.1 * (i + 1)) + " -ac 1 -c:a pcm_s16le",
                                     file(std::string("x_") + suffixes[i] + ".wav"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Dereferences dir_, so it may be called only between suite set-up and tear-down, not from a
    // static initialiser.
    static std::string file(const std::string &name) { return dir_->file(name); }

    // Puts the job switch first, so callers pass only the options that follow it. An option that
    // matters to the test has to be given explicitly; the others keep the program's defaults.
    static testutil::ProgramResult render(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--cmd_line_render"};
        all.insert(all.end(), args.begin(), args.end());
        return testutil::run_program(ZELQA_EXE, all);
    }
    // key=value lines of ffprobe for one stream.
    static std::map<std::string, std::string> probe(const std::string &path, const std::string &stream,
                                                    const std::string &entries) {
        // With -count_packets ffprobe reads through the file and counts, so nb_read_packets
        // reflects what is really stored instead of a number declared in a header.
        const testutil::CommandResult r =
            testutil::run_command(ffprobe_ + " -v error -select_streams " + stream + " -count_packets -show_entries " +
                                  entries + " -of default=noprint_wrappers=1 " + shell_quote(path));
        std::map<std::string, std::string> m;
        std::istringstream in(r.output);
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first '=', so a value may itself contain one. When several streams
            // match, the first value of a key wins. When none match the map stays empty, which
            // callers use to tell that a track is absent.
            const size_t eq = line.find('=');
            if (eq != std::string::npos && !m.count(line.substr(0, eq))) m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }
    // PSNR of a render against its source in RGB; the source's chroma is upsampled the
    // way the renderer does it (bilinear, full horizontal interpolation).
    static double psnr(const std::string &render, const std::string &source) {
        // ffmpeg logs the PSNR summary on standard error, hence the 2>&1. Input 0 is the render
        // and only input 1, the source, goes through the scaler with the special flags.
        const testutil::CommandResult r = testutil::run_command(
            ffmpeg_ + " -nostdin -i " + shell_quote(render) + " -i " + shell_quote(source) +
            " -lavfi '[0:v]format=rgb24[x];[1:v]scale=flags=bilinear+full_chroma_int,format=rgb24[y];[x][y]psnr' "
            "-f null - 2>&1");
        // Takes the last "average:", the one in the closing summary, and skips its 8 characters. A
        // failed run gives 0.0, which falls below the minimum the callers ask for; identical
        // pictures print "inf", which atof reads as infinity and which passes.
        const size_t at = r.output.rfind("average:");
        return at == std::string::npos ? 0.0 : atof(r.output.c_str() + at + 8);
    }
    // Gives one line per frame or packet with its timing, size and hash; grep drops the '#' header
    // lines, which describe the streams and not their content. A failed command can give an empty
    // string, so callers check that the expected hash is not empty before comparing; otherwise two
    // failures would look equal.
    static std::string media_hash(const std::string &path, const std::string &options) {
        return testutil::run_command(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) + " " + options +
                                     " -f framemd5 - | grep -v '^#'")
            .output;
    }
    // Returns interleaved samples: with 2 channels, index 5 is the right channel of the third
    // sample frame. The bytes are copied as they are, so this expects a little-endian host. A
    // trailing odd byte is dropped.
    static std::vector<int16_t> pcm16(const std::string &path, int channels) {
        const testutil::CommandResult r =
            testutil::run_command(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) + " -map 0:a:0 -ac " +
                                  std::to_string(channels) + " -f s16le -");
        std::vector<int16_t> s(r.output.size() / 2);
        memcpy(s.data(), r.output.data(), s.size() * 2);
        return s;
    }

    static testutil::TempDir *dir_;
    static std::string ffmpeg_, ffprobe_;
};

testutil::TempDir *CmdRenderE2E::dir_ = nullptr;
std::string CmdRenderE2E::ffmpeg_, CmdRenderE2E::ffprobe_;

// Percent lines of each step: from 0, rising, never repeated, at most 99; the run ends at 100.
void expect_progress_lines(const std::string &out) {
    std::istringstream in(out);
    std::string line;
    std::vector<std::string> steps;
    // -1 means that no percent line has been seen yet in the current step, so the next one has to
    // be 0.
    int last = -1;
    std::string last_line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests for a prefix. The prefix is 20 characters long, so
        // substr(20) leaves the bare step name.
        if (line.rfind("INFO : Start step : ", 0) == 0) {
            steps.push_back(line.substr(20));
            last = -1;
        } else if (line.rfind("PROGRESS : ", 0) == 0) {
            // Skips the 11 characters of the prefix; atoi then stops at the blank before the '%',
            // so "PROGRESS : 42 %" gives 42.
            const int p = atoi(line.c_str() + 11);
            if (last == -1) { EXPECT_EQ(p, 0) << line; }
            // The closing 100 is exempt from the limit of 99. A step may print 0, 40, 99, but a
            // second 40 or a drop to 30 fails.
            if (line != "PROGRESS : 100 %") {
                EXPECT_GT(p, last) << out;
                EXPECT_LE(p, 99) << out;
            }
            last = p;
        }
        if (!line.empty()) last_line = line;
    }
    // Compares the whole list, so a missing, extra or reordered step fails too.
    EXPECT_EQ(steps, (std::vector<std::string>{"VideoProcessing", "AudioProcessing"})) << out;
    EXPECT_EQ(last_line, "PROGRESS : 100 %") << out;
}

// The first render as a new user types it, from the clip's folder with relative paths.
TEST_F(CmdRenderE2E, FirstRenderHapAndHapQ) {
    // The out folder does not exist beforehand, so the render has to create it.
    const testutil::CommandResult r =
        testutil::run_command("cd " + shell_quote(dir_->path()) + " && " + shell_quote(ZELQA_EXE) +
                              " --cmd_line_render -i clip.mov -o out/clip.mov");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_progress_lines(r.output);
    const std::string out = file("out/clip.mov");
    std::map<std::string, std::string> v = probe(out, "v:0",
                                                 "stream=codec_name,codec_tag_string,width,height,"
                                                 "r_frame_rate,nb_read_packets");
    EXPECT_EQ(v["codec_name"], "hap");
    EXPECT_EQ(v["codec_tag_string"], "Hap1");
    EXPECT_EQ(v["width"], "640");
    EXPECT_EQ(v["height"], "360");
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_EQ(v["nb_read_packets"], "100");
    std::map<std::string, std::string> a = probe(out, "a:0", "stream=codec_name,sample_rate,channels,duration_ts");
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(a["duration_ts"], "192000");
    // Decodes the whole file to nowhere. At -v error ffmpeg prints only problems, so empty output
    // means it decoded every frame without complaint.
    const testutil::CommandResult decode =
        testutil::run_command(ffmpeg_ + " -v error -nostdin -i " + shell_quote(out) + " -f null - 2>&1");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");
    EXPECT_GE(psnr(out, file("clip.mov")), 35.0);
    const std::vector<int16_t> got = pcm16(out, 2), want = pcm16(file("clip.mov"), 2);
    ASSERT_EQ(got.size(), want.size());
    // Allows a difference of one step for rounding. ASSERT stops at the first bad sample instead
    // of reporting each of thousands. The subtraction is done in int, so it cannot overflow.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::abs(got[i] - want[i]), 1) << "sample " << i;

    // A second render never overwrites the first.
    const testutil::ProgramResult again = render({"-i", file("clip.mov"), "-o", out, "-codec", "hapq"});
    ASSERT_EQ(again.status, 0) << again.out;
    const std::string q = file("out/clip_1.mov");
    EXPECT_EQ(probe(q, "v:0", "stream=codec_tag_string")["codec_tag_string"], "HapY");
    // The first file must still carry its old tag: had the second render replaced it, this would
    // read HapY.
    EXPECT_EQ(probe(out, "v:0", "stream=codec_tag_string")["codec_tag_string"], "Hap1");
    EXPECT_GE(psnr(q, file("clip.mov")), 37.0);
}

TEST_F(CmdRenderE2E, OptionRuns) {
    // Each row gives a source, the options and what the file must then hold. Rows without -codec
    // expect Hap1, the default. In the last row the time code is given with colons and read back
    // with a semicolon before the frames, the usual mark of drop-frame counting at 30000/1001.
    const struct {
        std::string source;
        std::vector<std::string> options;
        std::string tag;
        std::string audio;  // codec_name,sample_rate of the audio, "" for none
        std::string timecode;
    } cases[] = {
        {"alpha.mov", {"-codec", "hapa"}, "Hap5", "", ""},
        {"small.mov", {"-codec", "hapr"}, "Hap7", "pcm_s16le,48000", ""},
        {"small.mov", {"-audio_freq", "44100", "-audio_quantif", "24i"}, "Hap1", "pcm_s24le,44100", ""},
        {"small.mov", {"-disable_audio"}, "Hap1", "", ""},
        {"small.mov",
         {"-i_fps", "30000/1001", "-write_tc", "overwrite", "-overwrite_tc", "10:00:00:00"},
         "Hap1",
         "pcm_s16le,48000",
         "10:00:00;00"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string out = file("opt/run" + std::to_string(n++) + ".mov");
        std::vector<std::string> args = {"-i", file(c.source), "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testutil::ProgramResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(probe(out, "v:0", "stream=codec_tag_string")["codec_tag_string"], c.tag) << out;
        std::map<std::string, std::string> a = probe(out, "a", "stream=codec_name,sample_rate");
        // Tests for an empty map first, because operator[] would insert empty values and turn "no
        // audio" into a lone comma.
        EXPECT_EQ(a.empty() ? "" : a["codec_name"] + "," + a["sample_rate"], c.audio) << out;
        std::map<std::string, std::string> d = probe(out, "d", "stream=codec_tag_string:stream_tags=timecode");
        // A missing tag reads as an empty string here, so rows with an empty time code also check
        // that none was written.
        EXPECT_EQ(d["TAG:timecode"], c.timecode) << out;
        if (!c.timecode.empty()) { EXPECT_EQ(d["codec_tag_string"], "tmcd"); }
    }
}

// Six WAVs named by channel give one 5.1 track in that order.
TEST_F(CmdRenderE2E, SixWavInputsMakeOneSixChannelTrack) {
    const std::string out = file("wav6/clip.mov");
    std::vector<std::string> args = {"-i", file("mute.mov"), "-o", out};
    // Given in a scrambled order: the channel suffixes decide.
    for (const char *s : {"rs", "c", "l", "ls", "lfe", "r"}) {
        args.push_back("-i_wav");
        args.push_back(file(std::string("x_") + s + ".wav"));
    }
    const testutil::ProgramResult r = render(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe(out, "a", "stream=channels")["channels"], "6");
    const std::vector<int16_t> s = pcm16(out, 6);
    // One second of six interleaved channels is 288000 values. A shorter track would leave the
    // peaks below measured on too little sound.
    ASSERT_GE(s.size(), 6u * 48000u);
    // Sample i belongs to channel i % 6, so each slot ends with the largest absolute value of its
    // channel. Channel 2 (c, volume 0.3) should reach 0.125 x 0.3 = 0.0375 of full scale.
    // Neighbouring channels differ by 0.0125 and the tolerance is 0.001, so two swapped channels
    // cannot pass.
    double peak[6] = {0};
    for (size_t i = 0; i < s.size(); ++i) peak[i % 6] = std::max(peak[i % 6], std::fabs(double(s[i])));
    // The sine source peaks at 1/8 before the volume.
    for (int ch = 0; ch < 6; ++ch) EXPECT_NEAR(peak[ch] / 32768.0, 0.0125 * (ch + 1), 0.001) << "channel " << ch;
}

// HAP Alpha rendered as HAP re-packs the blocks: the pictures are the source's.
TEST_F(CmdRenderE2E, SmartRenderingKeepsThePictures) {
    const std::string out = file("smart/clip.mov");
    const testutil::ProgramResult r = render({"-i", file("hapa.mov"), "-o", out, "-codec", "hap"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe(out, "v:0", "stream=codec_tag_string")["codec_tag_string"], "Hap1");
    // Hashes the decoded pictures as rgb24, which leaves out the alpha that the HAP output does
    // not have. The match is exact, so even a one-step colour change from encoding the pictures
    // again would fail.
    const std::string want = media_hash(file("hapa.mov"), "-pix_fmt rgb24");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(media_hash(out, "-pix_fmt rgb24"), want);
}

// One processor or all give the same samples.
TEST_F(CmdRenderE2E, OneProcessorGivesTheSameSamples) {
    const std::string taskset = testutil::require_tool("taskset");
    if (taskset.empty()) return;
    const std::string all = file("cpus/all.mov"), one = file("cpus/one.mov");
    ASSERT_EQ(render({"-i", file("small.mov"), "-o", all, "-enc_quality", "normal"}).status, 0);
    // taskset pins the program to processor 0, and its threads inherit the restriction.
    const testutil::ProgramResult r = testutil::run_program(
        taskset,
        {"-c", "0", ZELQA_EXE, "--cmd_line_render", "-i", file("small.mov"), "-o", one, "-enc_quality", "normal"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Stream copy hashes the compressed packets of every track, which is stricter than comparing
    // decoded pictures: different bytes that decode alike would still fail.
    const std::string want = media_hash(all, "-map 0 -c copy");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(media_hash(one, "-map 0 -c copy"), want);
}

// SIGINT stops the render: the line, status 3 and a shorter file that can be read.
TEST_F(CmdRenderE2E, StopSignal) {
    const std::string out = file("stop/clip.mov");
    // The longest clip with the slow quality keeps the render busy long enough for the signal to
    // arrive before it ends.
    testutil::SpawnedProgram p(
        ZELQA_EXE, {"--cmd_line_render", "-i", file("clip.mov"), "-o", out, "-codec", "hapq", "-enc_quality", "slow"});
    // The second percent line comes once frames are written (a stop before the first frame
    // leaves nothing to index).
    ASSERT_TRUE(p.wait_for_output("INFO : Start step : VideoProcessing", 60.0)) << p.out();
    // This text appears only when one percent line directly follows another, so it cannot match on
    // the first line alone.
    ASSERT_TRUE(p.wait_for_output(" %\nPROGRESS : ", 60.0)) << p.out();
    p.send_signal(SIGINT);
    const testutil::ProgramResult r = p.finish();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("INFO : Received stop signal\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PROGRESS : 100 %"), std::string::npos) << r.out;  // a stopped run never reaches 100 %
    const std::map<std::string, std::string> v = probe(out, "v:0", "stream=codec_tag_string,nb_read_packets");
    // The map is const and at() throws on a missing key, so an unreadable file has to stop the
    // test here.
    ASSERT_TRUE(v.count("codec_tag_string")) << r.out << r.err;
    EXPECT_EQ(v.at("codec_tag_string"), "HapY");
    EXPECT_LT(atoi(v.at("nb_read_packets").c_str()), 100);
}

// A render piped into a reader that stops early (`head`) goes on to a complete file and
// its own status instead of dying of the closed pipe.
TEST_F(CmdRenderE2E, OutputIntoAPipeClosedEarly) {
    const std::string out = file("pipe/clip.mov"), status = file("pipe_status");
    // The braces put the render and the echo on the same side of the pipe. $? is then the render's
    // own status, while the pipeline itself would report that of head. The status file lies in the
    // suite's folder, so writing it does not depend on the render having made pipe/.
    const testutil::CommandResult r =
        testutil::run_command("{ " + shell_quote(ZELQA_EXE) + " --cmd_line_render -i " + shell_quote(file("clip.mov")) +
                              " -o " + shell_quote(out) + "; echo $? > " + shell_quote(status) + "; } | head -3");
    EXPECT_EQ(r.output,
              "INFO : Use command line render\nINFO : Output file : " + out + "\nINFO : Start step : VideoProcessing\n");
    const std::vector<uint8_t> code = testutil::read_file(status);
    EXPECT_EQ(std::string(code.begin(), code.end()), "0\n");
    EXPECT_EQ(probe(out, "v:0", "stream=nb_read_packets")["nb_read_packets"], "100");
    EXPECT_EQ(probe(out, "a:0", "stream=duration_ts")["duration_ts"], "192000");
}

// A second stop signal while the first stop finishes changes nothing: the stop still ends
// with a complete file under its name, and no temporary file beside it.
TEST_F(CmdRenderE2E, SecondStopSignalStillEndsWithACompleteFile) {
    const std::string out = file("stop2/clip.mov");
    testutil::SpawnedProgram p(
        ZELQA_EXE, {"--cmd_line_render", "-i", file("clip.mov"), "-o", out, "-codec", "hapq", "-enc_quality", "slow"});
    ASSERT_TRUE(p.wait_for_output("INFO : Start step : VideoProcessing", 60.0)) << p.out();
    ASSERT_TRUE(p.wait_for_output(" %\nPROGRESS : ", 60.0)) << p.out();
    p.send_signal(SIGINT);
    // Gives the first signal time to be delivered. Two SIGINTs pending at once merge into one, and
    // the test would then send only a single stop.
    usleep(50000);
    p.send_signal(SIGINT);
    const testutil::ProgramResult r = p.finish();
    // Zero means that the program exited by itself; a second SIGINT left to its default action
    // would have killed it and shown up here.
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.status, 3) << r.out;
    const std::map<std::string, std::string> v = probe(out, "v:0", "stream=codec_tag_string,nb_read_packets");
    ASSERT_TRUE(v.count("codec_tag_string")) << r.out << r.err;
    EXPECT_EQ(v.at("codec_tag_string"), "HapY");
    EXPECT_GT(atoi(v.at("nb_read_packets").c_str()), 0);
    struct stat st;
    // lstat fails when nothing has that name. It does not follow links, so even a dangling link
    // would be noticed.
    EXPECT_NE(lstat(file("stop2/.clip.mov.part").c_str(), &st), 0);
}

// Outputs are written under a hidden temporary name and named once complete: a render
// killed outright leaves nothing under the name asked for. A temporary file left that way
// is never taken again: the next render moves to the next free name and leaves it alone.
TEST_F(CmdRenderE2E, KilledRenderLeavesNoFileUnderItsName) {
    const std::string out = file("killed/clip.mov"), part = file("killed/.clip.mov.part");
    const std::string wav_preset = file("killed/wav.xml");
    // The preset is written into this folder before any render could create it.
    testutil::run_command("mkdir -p " + shell_quote(file("killed")));
    // Asks for a separate WAV file as well, so the test covers the names of both outputs.
    const std::string preset = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<setting>\n"
                               "\t<params k=\"aud_write_wav_file\" v=\"YES\" />\n</setting>\n";
    testutil::write_file(wav_preset, preset.data(), preset.size());
    testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", file("clip.mov"), "-o", out, "-preset",
                                           wav_preset, "-codec", "hapq", "-enc_quality", "slow"});
    ASSERT_TRUE(p.wait_for_output(" %\nPROGRESS : ", 60.0)) << p.out();
    // SIGKILL cannot be caught, so no clean-up code of the program runs and the files stay as they
    // were at that moment.
    p.send_signal(SIGKILL);
    const testutil::ProgramResult r = p.finish();
    EXPECT_EQ(r.signal, SIGKILL) << r.out;
    struct stat st;
    EXPECT_NE(lstat(out.c_str(), &st), 0);
    EXPECT_NE(lstat(file("killed/clip.wav").c_str(), &st), 0);
    ASSERT_EQ(lstat(part.c_str(), &st), 0) << r.out;
    // Remembered so that the size can show, after the next render, that the leftover was not
    // written to or cut.
    const off_t left = st.st_size;

    // clip.mov itself is still free here; only its temporary file exists, and that alone must push
    // this render on to clip_1.mov.
    const testutil::ProgramResult again = render({"-i", file("small.mov"), "-o", out});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("INFO : Output file : " + file("killed/clip_1.mov")), std::string::npos) << again.out;
    // 25 packets are the whole of small.mov, so this file comes from the second render and not
    // from the killed one.
    EXPECT_EQ(probe(file("killed/clip_1.mov"), "v:0", "stream=nb_read_packets")["nb_read_packets"], "25");
    EXPECT_NE(lstat(out.c_str(), &st), 0);
    ASSERT_EQ(lstat(part.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, left);
    EXPECT_NE(lstat(file("killed/.clip_1.mov.part").c_str(), &st), 0);
}

}  // namespace

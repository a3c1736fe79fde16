// How a render ends, through the built executable: what it prints, its status and the
// files it leaves, on sources made by the ffmpeg tool and checked with ffprobe.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/settings/setting.h"
#include "platform/core/file_create.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;
using testutil::sound_packets;
using testutil::SoundPacket;

// Names in a folder, sorted.
std::vector<std::string> folder_entries(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A 20 MB tmpfs mounted on a new folder for the life of the object.
class SmallDisk {
public:
    explicit SmallDisk(const std::string &path) : path_(path) {
        mkdir(path.c_str(), 0755);
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=20m") == 0) {
            mounted_ = true;
        } else {
            why_ = strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) umount(path_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

class CmdRenderOutcome : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=128x72:rate=25 -t 1 -c:v prores", file("mute.mov"));
        // Index first, so that its first half still opens; with sound.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 2 -c:v prores -c:a pcm_s16le -movflags +faststart",
            file("indexed.mov"));
        // Frame count announced in its header, read through FFmpeg.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=128x72:rate=25 -frames:v 100 -c:v libx264 -g 25 "
            "-pix_fmt yuv420p -movflags +faststart",
            file("announced.mp4"));
        // Large enough that its HAP Q frames without compression fill 20 MB.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 30 -c:v libx264 -pix_fmt yuv420p", file("large.mp4"));
        // Slow enough to be stopped while it runs, with sound.
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 4 -ac 2 -c:v prores_ks -c:a pcm_s16le",
            file("sound.mov"));
        // Read through FFmpeg, so that the render opens it again once its MOV writer exists.
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=128x72:rate=25 -frames:v 50 -c:v libx264 -pix_fmt yuv420p",
                                 file("streamed.mkv"));
        // An image sequence whose image 12 is damaged past its signature.
        mkdir(file("seq").c_str(), 0755);
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x36:rate=25 -frames:v 20 -start_number 0",
                                 file("seq/img_%03d.png"));
        std::vector<uint8_t> damaged = testutil::read_file(file("seq/img_012.png"));
        for (size_t i = 16; i < damaged.size(); ++i) damaged[i] = uint8_t(i * 7);
        testutil::write_file(file("seq/img_012.png"), damaged);
        testutil::ffmpeg_fixture(
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -af volume=0.2 -ac 1 "
            "-c:a pcm_s16le",
            file("voice_l.wav"));
        testutil::ffmpeg_fixture(
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -af volume=0.4 -ac 1 "
            "-c:a pcm_s16le",
            file("voice_r.wav"));
    }
    // The first half of a file, as a transfer cut short leaves it.
    static std::string cut_in_half(const std::string &name, const std::string &cut_name) {
        const std::vector<uint8_t> whole = testutil::read_file(file(name));
        EXPECT_GT(whole.size(), 0u);
        testutil::write_file(file(cut_name), whole.data(), whole.size() / 2);
        return file(cut_name);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }

    static testutil::ProgramResult render(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--cmd_line_render"};
        all.insert(all.end(), args.begin(), args.end());
        return testutil::run_program(ZELQA_EXE, all);
    }
    // A copy of a prepared source alone in a new folder, so that the outputs named after it
    // are the only other entries there.
    static std::string source_in_own_folder(const std::string &name, const std::string &folder) {
        const std::string sub = file(folder);
        EXPECT_EQ(testutil::run_command("mkdir -p " + shell_quote(sub) + " && cp " + shell_quote(file(name)) + " " +
                                        shell_quote(sub + "/" + name))
                      .status,
                  0);
        return sub + "/" + name;
    }
    // A preset file holding the command line's default setting with `edit` applied.
    template <typename Edit>
    static std::string write_preset(const std::string &name, Edit edit) {
        Setting s;
        s.set_default_preset_cmd_rendering();
        edit(s);
        const std::string path = file(name);
        const std::string text = s.get_xml_str_content();
        testutil::write_file(path, text.data(), text.size());
        return path;
    }
    // key=value lines of ffprobe for the streams selected.
    static std::map<std::string, std::string> probe(const std::string &path, const std::string &stream,
                                                    const std::string &entries) {
        const testutil::CommandResult r = testutil::run_command(
            shell_quote(testutil::require_tool("ffprobe")) + " -v error -select_streams " + stream +
            " -count_packets -show_entries " + entries + " -of default=noprint_wrappers=1 " + shell_quote(path));
        std::map<std::string, std::string> m;
        std::istringstream in(r.output);
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && !m.count(line.substr(0, eq))) m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }

    static testutil::TempDir *dir_;
};

testutil::TempDir *CmdRenderOutcome::dir_ = nullptr;

// WAV files given without "-o" reach the outputs named by the preset: the MOV carries their
// audio, and a multi-mono preset writes one mono WAV per channel.
TEST_F(CmdRenderOutcome, WavInputsWithoutOutPath) {
    const std::string multi_mono = write_preset("multi_mono.xml", [](Setting &s) {
        s.setAud_write_wav_file(true);
        s.setAud_write_multi_mono_file(true);
    });
    const struct {
        std::string folder;
        std::vector<std::string> options;
        int nb_wavs;
    } cases[] = {
        {"embed", {}, 0},
        {"mono", {"-preset", multi_mono}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string src = source_in_own_folder("mute.mov", c.folder);
        std::vector<std::string> args = {"-i", src, "-i_wav", file("voice_l.wav"), "-i_wav", file("voice_r.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testutil::ProgramResult r = render(args);
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> movs, wavs;
        for (const std::string &n : folder_entries(file(c.folder))) {
            if (n == "mute.mov") continue;
            if (ends_with(n, ".mov")) movs.push_back(file(c.folder + "/" + n));
            if (ends_with(n, ".wav")) wavs.push_back(file(c.folder + "/" + n));
        }
        ASSERT_EQ(movs.size(), 1u) << r.out;
        std::map<std::string, std::string> a = probe(movs[0], "a", "stream=channels,duration_ts");
        EXPECT_EQ(a["channels"], "2") << r.out;
        EXPECT_EQ(a["duration_ts"], "48000");
        ASSERT_EQ(int(wavs.size()), c.nb_wavs) << r.out;
        for (const std::string &w : wavs) {
            std::map<std::string, std::string> m = probe(w, "a", "stream=channels,duration_ts");
            EXPECT_EQ(m["channels"], "1") << w;
            EXPECT_EQ(m["duration_ts"], "48000") << w;
        }
    }
}

// Lines of a text.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool has_line(const std::string &text, const std::string &line) {
    const std::vector<std::string> lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Lines of a text starting with `start`.
std::vector<std::string> lines_starting(const std::string &text, const std::string &start) {
    std::vector<std::string> found;
    for (const std::string &l : lines_of(text))
        if (l.rfind(start, 0) == 0) found.push_back(l);
    return found;
}

// A line a user reads: the job's and the task's own (INFO, WARNING, ERROR, PROGRESS).
bool is_user_line(const std::string &line) {
    for (const char *start : {"INFO : ", "WARNING : ", "WARNING ", "ERROR : ", "ERROR ", "PROGRESS : "})
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

std::vector<std::string> other_lines(const std::string &text) {
    std::vector<std::string> found;
    for (const std::string &l : lines_of(text))
        if (!is_user_line(l)) found.push_back(l);
    return found;
}

// A MOV cut short (its index first, picture and sound): the task's log reaches the
// console as it is written, the one warning says how many of the announced frames the
// file holds, no ERROR line is printed, and the last line counts the warnings; status 0.
TEST_F(CmdRenderOutcome, WarningsArePrintedAndCounted) {
    const std::string src = cut_in_half("indexed.mov", "indexed_cut.mov");
    const std::string out = file("warned/out.mov");
    const testutil::ProgramResult r = render({"-i", src, "-o", out});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string written = probe(out, "v:0", "stream=nb_read_packets")["nb_read_packets"];
    ASSERT_FALSE(written.empty()) << r.out;
    EXPECT_GT(atoi(written.c_str()), 10);
    EXPECT_LT(atoi(written.c_str()), 50);
    EXPECT_TRUE(has_line(r.out, "WARNING Video file : Incomplete mov file : source ends after " + written +
                                    " of 50 frames."))
        << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "WARNING : Processing ended with 1 warning") << r.out;
}

// A HAP frame that does not decode is the user's one warning, with no decoder line beside it.
TEST_F(CmdRenderOutcome, DamagedHapFrameIsOneWarning) {
    const std::string src = file("damaged_hap.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 10 -c:v hap " + shell_quote(src));
    const testutil::CommandResult packets =
        testutil::run_command(shell_quote(testutil::require_tool("ffprobe")) +
                              " -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + shell_quote(src));
    const std::vector<std::string> pos = lines_of(packets.output);
    ASSERT_EQ(pos.size(), 10u) << packets.output;
    std::vector<uint8_t> b = testutil::read_file(src);
    const size_t at = size_t(atoll(pos[4].c_str()));
    ASSERT_LT(at + 8, b.size());
    std::fill(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + 8), uint8_t(0xFF));  // its section header
    testutil::write_file(src, b);
    const testutil::ProgramResult r =
        render({"-i", src, "-disable_smart_rendering", "-o", file("damaged_hap/out.mov")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING Processing video : frame 4 : ").size(), 1u) << r.out;
    EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(r.out.find("ERR"), std::string::npos) << r.out;
    EXPECT_EQ(lines_of(r.out).back(), "WARNING : Processing ended with 1 warning") << r.out;
}

// Runs that go well print the user's lines only, whatever the source: no line of the
// readers' and decoders' own diagnostics (those are for ZELQA_DEBUG=1).
TEST_F(CmdRenderOutcome, NormalRunsPrintOnlyUserLines) {
    mkdir(file("tiffs").c_str(), 0755);
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x36:rate=25 -frames:v 4 -start_number 0 " +
                         shell_quote(file("tiffs/img_%03d.tif")));
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"--cmd_line_render", "-i", file("tiffs/img_000.tif"), "-o", file("quiet/tiffs.mov")}},
        {{"--cmd_line_render", "-i", file("streamed.mkv"), "-o", file("quiet/mkv.mov")}},
        {{"--cmd_line_render", "-i", file("mute.mov"), "-o", file("quiet/mute.mov")}},
        {{"--cmd_line_snapshot", "-i", file("mute.mov"), "-o", file("quiet/still.png")}},
        {{"--cmd_line_snapshot", "-i", file("tiffs/img_002.tif"), "-o", file("quiet/still_tiff.jpg")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[2]);
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, c.args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The diagnostics are still there for whoever asks.
    const testutil::CommandResult debug = testutil::run_command(
        "ZELQA_DEBUG=1 " + shell_quote(ZELQA_EXE) + " --cmd_line_snapshot -i " + shell_quote(file("tiffs/img_001.tif")) +
        " -o " + shell_quote(file("quiet/debug.jpg")));
    EXPECT_EQ(debug.status, 0) << debug.output;
    EXPECT_NE(debug.output.find("photometric : "), std::string::npos) << debug.output;
}


// ProRes with PCM sound from the ffmpeg tool's MOV muxer (another muxer than ours), its
// index last and first, and its 4:4:4 pictures under the 4:2:2 tag apcn: a clean run, exit
// 0 without a WARNING or ERROR line, and an output that ffprobe reads whole, picture and
// sound.
TEST_F(CmdRenderOutcome, ProResMovFromAnotherMuxer) {
    for (const std::string name : {"prores_plain.mov", "prores_faststart.mov", "prores_444_under_422.mov"}) {
        SCOPED_TRACE(name);
        const bool faststart = name == "prores_faststart.mov";
        const bool chroma_444 = name == "prores_444_under_422.mov";
        testutil::run_ffmpeg(
            "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 2 -ac 2 -c:v prores_ks -profile:v 2 -c:a pcm_s24le " +
            std::string(faststart ? "-movflags +faststart " : "") +
            std::string(chroma_444 ? "-pix_fmt yuv444p10le " : "") + shell_quote(file(name)));
        const std::string out = file("from_ffmpeg/" + name);
        const testutil::ProgramResult r = render({"-i", file(name), "-o", out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(probe(out, "v:0", "stream=nb_read_packets")["nb_read_packets"], "50") << r.out;
        EXPECT_EQ(probe(out, "a:0", "stream=duration_ts")["duration_ts"], "96000") << r.out;
    }
}

// File names holding a line break or another control character stay on their line: every
// line printed is a user line, with the names written out as the log writes them.
TEST_F(CmdRenderOutcome, ControlCharactersInNamesStayOnTheirLine) {
    const std::string folder = file("odd names");
    mkdir(folder.c_str(), 0755);
    const std::string source = folder + "/two\nlines\tclip.mov";
    ASSERT_EQ(testutil::run_command("cp " + shell_quote(file("mute.mov")) + " " + shell_quote(source)).status, 0);
    const std::string not_video = folder + "/not\nvideo.mov";
    const std::string text = "plain text";
    testutil::write_file(not_video, text.data(), text.size());
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{"--cmd_line_render", "-i", source, "-o", folder + "/out\nput.mov"},
         0,
         "INFO : Output file : " + folder + "/out\\nput.mov"},
        {{"--cmd_line_snapshot", "-i", source, "-o", folder + "/still\r.png"},
         0,
         "INFO : Output file : " + folder + "/still\\r.png"},
        {{"--cmd_line_render", "-i", not_video, "-o", folder + "/never.mov"},
         2,
         "ERROR : Invalid input file : " + folder + "/not\\nvideo.mov : "},
        {{"--cmd_line_render", "-i", source, "-codex\nhapq", "-o", folder + "/never.mov"},
         1,
         "ERROR : Unknown argument (the job stops) : '-codex\\nhapq'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(lines_starting(r.out, c.line).size(), 1u) << r.out;
    }
}

// A source whose header announces more frames than it holds (a cut download) ends in a
// warning that gives both counts; the file holds the frames there were, the percent
// lines never claim more than were written, and the status is 0. The decoder's own lines
// on the cut stream are not printed.
TEST_F(CmdRenderOutcome, ShortSourceEndsInWarning) {
    const std::string src = cut_in_half("announced.mp4", "announced_cut.mp4");
    const std::string out = file("short/out.mov");
    const testutil::ProgramResult r = render({"-i", src, "-o", out});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string written = probe(out, "v:0", "stream=nb_read_packets")["nb_read_packets"];
    ASSERT_FALSE(written.empty()) << r.out;
    EXPECT_LT(atoi(written.c_str()), 100);
    EXPECT_GT(atoi(written.c_str()), 10);
    EXPECT_TRUE(has_line(r.out, "WARNING Processing video : source ended after " + written + " of 100 frames"))
        << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    const size_t nb_warnings = lines_starting(r.out, "WARNING Processing video").size();
    EXPECT_EQ(lines.back(), "WARNING : Processing ended with " + std::to_string(nb_warnings) +
                                (nb_warnings == 1 ? " warning" : " warnings"))
        << r.out;
}

// The sound of a file as interleaved 16-bit samples, decoded by the tool.
std::vector<int16_t> tool_s16(const std::string &path, const std::string &raw) {
    testutil::run_command(shell_quote(testutil::require_tool("ffmpeg")) + " -v quiet -nostdin -y -i " +
                          shell_quote(path) + " -map 0:a:0 -f s16le " + shell_quote(raw));
    const std::vector<uint8_t> bytes = testutil::read_file(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Largest difference of two runs of samples over [from, to).
int max_difference(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t from, size_t to) {
    int worst = 0;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// A download cut short whose sound FFmpeg decodes (AAC in an MP4, IMA4 in a MOV, each index
// first and cut in the middle of a sound packet): the render keeps the sound up to the cut,
// as the tool decodes the same file, then silence to the last frame, says in one WARNING
// that the sound ended early, and exits 0 with the warnings counted. The decoder's
// refusal of the cut packet failed the render ("Fail to send audio data", the file removed).
TEST_F(CmdRenderOutcome, CutDownloadKeepsItsSound) {
    const struct {
        std::string name, video, audio;
        int rate;
    } sources[] = {
        {"sound_aac.mp4", "-c:v libx264 -pix_fmt yuv420p", "-c:a aac", 48000},
        {"sound_ima4.mov", "-c:v libx264 -pix_fmt yuv420p", "-c:a adpcm_ima_qt", 44100},
        {"sound_ima4_prores.mov", "-c:v prores", "-c:a adpcm_ima_qt", 44100},
    };
    std::vector<std::vector<SoundPacket>> packets;
    for (const auto &s : sources) {
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=" +
                             std::to_string(s.rate) + " -t 4 -ac 2 " + s.video + " " + s.audio +
                             " -movflags +faststart " + shell_quote(file(s.name)));
        packets.push_back(sound_packets(file(s.name)));
    }
    const struct {
        int source;
        double fraction;  // where the cut falls, in the file
    } cases[] = {{0, 0.5}, {0, 0.7}, {0, 0.9}, {1, 0.3}, {1, 0.6}, {1, 0.9}, {2, 0.5}};
    for (const auto &c : cases) {
        const auto &s = sources[c.source];
        const std::string cut_name = std::to_string(int(c.fraction * 100)) + "_" + s.name;
        SCOPED_TRACE(cut_name);
        const std::vector<uint8_t> whole = testutil::read_file(file(s.name));
        const size_t size = testutil::cut_in_sound_size(whole.size(), packets[size_t(c.source)], c.fraction);
        ASSERT_LT(size, whole.size());
        const std::string src = file(cut_name);
        testutil::write_file(src, whole.data(), size);
        const std::string out = file("cut_sound/" + cut_name + ".mov");
        const testutil::ProgramResult r = render({"-i", src, "-audio_freq", std::to_string(s.rate), "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> sound_lines =
            lines_starting(r.out, "WARNING Processing audio : source ended after ");
        ASSERT_EQ(sound_lines.size(), 1u) << r.out;
        EXPECT_TRUE(ends_with(sound_lines[0], " of 4.00 seconds")) << r.out;
        const std::vector<std::string> lines = lines_of(r.out);
        const size_t nb_warnings = lines_starting(r.out, "WARNING").size() - 1;
        EXPECT_EQ(lines.back(), "WARNING : Processing ended with " + std::to_string(nb_warnings) +
                                    (nb_warnings == 1 ? " warning" : " warnings"))
            << r.out;

        // The sound lasts as the frames written, holds the tool's up to the cut (within a
        // rounding of the float chain), then silence.
        const int frames = atoi(probe(out, "v:0", "stream=nb_read_packets")["nb_read_packets"].c_str());
        const std::vector<int16_t> ours = tool_s16(out, file("ours.raw"));
        const std::vector<int16_t> tool = tool_s16(src, file("tool.raw"));
        ASSERT_EQ(ours.size(), size_t(frames) * size_t(s.rate / 25) * 2) << r.out;
        ASSERT_GT(tool.size(), size_t(s.rate));
        ASSERT_LT(tool.size(), ours.size()) << "the sound of the fixture ends before its last frame";
        EXPECT_LE(max_difference(ours, tool, 0, tool.size()), 1);
        EXPECT_GT(*std::max_element(tool.end() - 2048, tool.end()), 2000) << "sound up to the cut";
        EXPECT_TRUE(std::all_of(ours.begin() + ptrdiff_t(tool.size()), ours.end(), [](int16_t v) { return v == 0; }));
    }
}

// A chained Ogg (two files of pictures and sound, or of sound alone, one after the other):
// FFmpeg's demuxer reads its first link and stops at the second, whose streams it cannot
// take, and the ffmpeg tool decodes the first link's sound alone. The render is the first
// link's as it is rendered alone, to its last byte, and says nothing of its sound. It said
// "WARNING Processing audio : source ended after 2.00 of 21.05 seconds" where the sound
// ended before the pictures, as after a cut download.
TEST_F(CmdRenderOutcome, ChainedOggRendersItsFirstLinkAsFFmpegReadsIt) {
    // Pictures, and a tone, of `seconds`.
    const auto pictures = [](const char *seconds) {
        return std::string("-t ") + seconds + " -f lavfi -i testsrc2=size=128x72:rate=25 ";
    };
    const auto sound = [](const char *seconds, int frequency) {
        return std::string("-t ") + seconds + " -f lavfi -i sine=frequency=" + std::to_string(frequency) +
               ":sample_rate=48000 ";
    };
    const struct {
        const char *name;
        std::string first, second;  // the ffmpeg tool's options of each link
    } chains[] = {
        {"theora_opus", pictures("2") + sound("2", 440) + "-c:v libtheora -c:a libopus",
         pictures("3") + sound("3", 880) + "-c:v libtheora -c:a libopus"},
        {"theora_opus_then_opus", pictures("2") + sound("2", 440) + "-c:v libtheora -c:a libopus",
         sound("3", 880) + "-c:a libopus"},
        // The sound of the first link ends before its pictures.
        {"theora_vorbis_shorter", pictures("2.2") + sound("2", 440) + "-c:v libtheora -c:a libvorbis",
         pictures("3") + sound("3", 880) + "-c:v libtheora -c:a libvorbis"},
        {"vp8_vorbis_shorter", pictures("2.2") + sound("2", 440) + "-c:v libvpx -c:a libvorbis",
         pictures("3") + sound("3", 880) + "-c:v libvpx -c:a libvorbis"},
    };
    for (const auto &c : chains) {
        SCOPED_TRACE(c.name);
        const std::string first = file(std::string(c.name) + "_first.ogg"), second = file(std::string(c.name) + "_second.ogg");
        testutil::ffmpeg_fixture(c.first, first);
        testutil::ffmpeg_fixture(c.second, second);
        std::vector<uint8_t> chained = testutil::read_file(first);
        const std::vector<uint8_t> more = testutil::read_file(second);
        chained.insert(chained.end(), more.begin(), more.end());
        const std::string src = file(std::string(c.name) + "_chained.ogg");
        testutil::write_file(src, chained);
        // What FFmpeg reads of the chain: the first link's sound.
        ASSERT_EQ(tool_s16(src, file("tool_chained.raw")), tool_s16(first, file("tool_first.raw")));

        const std::string out = file(std::string("chained/") + c.name + ".mov"),
                          alone = file(std::string("chained/") + c.name + "_first.mov");
        const testutil::ProgramResult r = render({"-i", src, "-o", out});
        const testutil::ProgramResult a = render({"-i", first, "-o", alone});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING Processing audio"), std::vector<std::string>{}) << r.out;
        EXPECT_EQ(lines_starting(a.out, "WARNING"), std::vector<std::string>{}) << a.out;
        EXPECT_TRUE(testutil::read_file(out) == testutil::read_file(alone)) << "other bytes than the first link's";
    }
}

// A sound packet that does not decode in the middle of a file (an AAC frame overwritten with
// zeros) is its 1024 samples of silence, so that the sound after it stays in time with the
// picture; one WARNING, status 0. It failed the render as a cut one did.
TEST_F(CmdRenderOutcome, UndecodableSoundPacketIsSilence) {
    const std::string intact = file("undecodable_intact.mp4");
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=128x72:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-t 4 -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
        shell_quote(intact));
    const std::vector<SoundPacket> packets = sound_packets(intact);
    ASSERT_GT(packets.size(), 150u);
    const SoundPacket &p = packets[40];
    std::vector<uint8_t> bytes = testutil::read_file(intact);
    std::fill(bytes.begin() + ptrdiff_t(p.pos), bytes.begin() + ptrdiff_t(p.pos + p.size), uint8_t(0));
    const std::string src = file("undecodable.mp4");
    testutil::write_file(src, bytes);
    const std::string out = file("undecodable/out.mov");
    const testutil::ProgramResult r = render({"-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              (std::vector<std::string>{"WARNING Processing audio : 1 undecodable packet written as silence",
                                        "WARNING : Processing ended with 1 warning"}))
        << r.out;
    const std::vector<int16_t> ours = tool_s16(out, file("ours.raw"));
    const std::vector<int16_t> whole = tool_s16(intact, file("tool.raw"));
    ASSERT_EQ(ours.size(), 192000u * 2);
    ASSERT_GE(whole.size(), ours.size());
    const size_t from = size_t(p.pts) * 2, to = from + 2048;
    EXPECT_TRUE(
        std::all_of(ours.begin() + ptrdiff_t(from), ours.begin() + ptrdiff_t(to), [](int16_t v) { return v == 0; }));
    EXPECT_GT(*std::max_element(whole.begin() + ptrdiff_t(from), whole.begin() + ptrdiff_t(to)), 2000);
    EXPECT_LE(max_difference(ours, whole, 0, from), 1);
    // The next frame lost its overlap with the refused one; after it, in time.
    EXPECT_LE(max_difference(ours, whole, to + 2048, ours.size()), 8);

    // A decoder that refuses every packet is no damaged stretch: the render fails, its file
    // removed.
    for (const SoundPacket &q : packets)
        std::fill(bytes.begin() + ptrdiff_t(q.pos), bytes.begin() + ptrdiff_t(q.pos + q.size), uint8_t(0));
    testutil::write_file(src, bytes);
    const testutil::ProgramResult failed = render({"-i", src, "-o", file("undecodable_all/out.mov")});
    EXPECT_EQ(failed.status, 3) << failed.out;
    EXPECT_TRUE(has_line(failed.out, "ERROR : Fail to decode audio data")) << failed.out;
    EXPECT_EQ(folder_entries(file("undecodable_all")), std::vector<std::string>{}) << failed.out;
}

// Sound of 2 s at 48 kHz, silent but for a click of 0.4 ms at 1.2 s (frame 30 at 25 fps),
// for the ffmpeg tool's second input.
const char *const kClickSound = "-f lavfi -i \"aevalsrc='if(between(t,1.2,1.2004),0.9,0)':s=48000:d=2\"";

// Sample (of one channel) where the loudest sound of interleaved samples is; -1 when all
// are silent.
long loudest_sample(const std::vector<int16_t> &samples, size_t channels) {
    size_t at = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[at])) at = i;
    return samples.empty() || samples[at] == 0 ? -1 : long(at / channels);
}

// MP2 sound in an MPEG-TS with MPEG-2 pictures, as DVB television is recorded: the probe
// describes it as float, the decoder gives 16-bit planes. It renders with its click within a
// frame of its picture and of where the same stream in Matroska puts it (the TS's sound
// starts at its pictures' first frame, its encoder's delay cut; Matroska keeps it), and no
// WARNING; each of its frames was dropped for the other format, the sound all silence, exit
// 0 and nothing said.
TEST_F(CmdRenderOutcome, SoundDecodedInAnotherFormatIsConverted) {
    const struct {
        const char *name, *codecs;
    } cases[] = {{"dvb.ts", "-c:v mpeg2video -c:a mp2"}, {"dvb.mkv", "-c:v libx264 -c:a mp2"}};
    long clicks[2] = {-1, -1};
    for (size_t i = 0; i < 2; ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name);
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 " + std::string(kClickSound) + " -t 2 -ac 2 " +
                             c.codecs + " " + shell_quote(src));
        const std::string out = file(std::string("converted/") + c.name + ".mov");
        const testutil::ProgramResult r = render({"-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
        const std::vector<int16_t> ours = tool_s16(out, file("converted.raw"));
        ASSERT_EQ(ours.size(), 96000u * 2);
        clicks[i] = loudest_sample(ours, 2);
        // The encoder's delay (481 samples) stays under a frame's 1920.
        EXPECT_GE(clicks[i], 57600);
        EXPECT_LT(clicks[i], 57600 + 1920);
    }
    EXPECT_LT(std::abs(clicks[0] - clicks[1]), 1920);
}

// Intact files whose sound FFmpeg reads render with no WARNING: nothing is missing. An AVI
// with 44.1 kHz PCM was said to have "ended after 2.00 of 2.00 seconds" (its index counts
// PCM in bytes, its packets in samples).
TEST_F(CmdRenderOutcome, IntactSourcesGetNoWarning) {
    const std::string picture = "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=";
    const struct {
        const char *name, *rate, *codecs;
    } cases[] = {
        {"pcm_mono.avi", "44100", "-ac 1 -c:v mjpeg -c:a pcm_s16le"},
        {"pcm_stereo.avi", "44100", "-ac 2 -c:v mjpeg -c:a pcm_s16le"},
        {"pcm_48k.avi", "48000", "-ac 2 -c:v mjpeg -c:a pcm_s16le"},
        {"mp3.avi", "44100", "-c:v mjpeg -c:a libmp3lame"},
        {"edit_list.mp4", "44100", "-c:v libx264 -bf 2 -c:a aac"},
        {"mp3.flv", "44100", "-c:v flv1 -c:a libmp3lame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(std::string("intact_") + c.name);
        testutil::run_ffmpeg(picture + c.rate + " -t 2 " + c.codecs + " " + shell_quote(src));
        const testutil::ProgramResult r = render({"-i", src, "-o", file(std::string("intact/") + c.name + ".mov")});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
    }
}

// MP3 and AC3 in Matroska whose 40th frame has its header damaged: the demuxer's parser
// joins it to a frame next to it in one packet that claims one frame's duration, and the
// decoder refuses that packet (MP3) or decodes its first frame only (AC3). The silence
// that stands for the rest lasts up to the next packet's time, so the sound after it is
// the clean file's render; one frame's silence, or none, left it a frame ahead of the
// picture (24 ms at 48 kHz for MP3, 32 ms for AC3).
TEST_F(CmdRenderOutcome, MergedDamagedSoundFrameKeepsTheSoundInTime) {
    const struct {
        const char *name, *codec;
        uint32_t frame;  // samples of one frame
        int tolerance;   // the AC3 decoder's dither takes another course after the damage
    } cases[] = {{"merged.mp3.mkv", "libmp3lame", 1152, 1}, {"merged.ac3.mkv", "ac3", 1536, 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clean = file(std::string("clean_") + c.name);
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i anoisesrc=r=48000:seed=3:a=0.3 "
                             "-t 4 -ac 2 -c:v libx264 -c:a " +
                             std::string(c.codec) + " " + shell_quote(clean));
        const std::vector<SoundPacket> packets = sound_packets(clean);
        ASSERT_GT(packets.size(), 100u);
        // The frame's sync word follows the block's header, whose position ffprobe gives.
        std::vector<uint8_t> bytes = testutil::read_file(clean);
        const SoundPacket &p = packets[40];
        size_t sync = size_t(p.pos);
        const bool ac3 = std::string(c.codec) == "ac3";
        while (sync + 1 < bytes.size() && !(ac3 ? bytes[sync] == 0x0B && bytes[sync + 1] == 0x77
                                                : bytes[sync] == 0xFF && (bytes[sync + 1] & 0xE0) == 0xE0))
            ++sync;
        ASSERT_LT(sync, size_t(p.pos) + 32);
        std::fill_n(bytes.begin() + ptrdiff_t(sync), 4, uint8_t(0));
        const std::string src = file(c.name);
        testutil::write_file(src, bytes);
        const std::string ours_clean = file(std::string("merged_out/clean_") + c.name + ".mov"),
                          ours = file(std::string("merged_out/") + c.name + ".mov");
        ASSERT_EQ(render({"-i", clean, "-o", ours_clean}).status, 0);
        const testutil::ProgramResult r = render({"-i", src, "-o", ours});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"),
                  (std::vector<std::string>{"WARNING Processing audio : 1 undecodable packet written as silence",
                                            "WARNING : Processing ended with 1 warning"}))
            << r.out;
        const std::vector<int16_t> a = tool_s16(ours_clean, file("merged_clean.raw")), b = tool_s16(ours, file("merged.raw"));
        ASSERT_EQ(a.size(), 192000u * 2);
        ASSERT_EQ(b.size(), a.size());
        // Before the damage, and from a few frames after it to the end: the clean sound.
        const size_t from = size_t(p.pts) * 48 * 2, after = from + size_t(c.frame) * 2 * 6;
        EXPECT_LE(max_difference(a, b, 0, from - size_t(c.frame) * 2), 1);
        EXPECT_LE(max_difference(a, b, after, a.size()), c.tolerance);
        // A frame's shift of this noise differs by thousands.
        EXPECT_GT(max_difference(a, std::vector<int16_t>(b.begin() + ptrdiff_t(c.frame) * 2, b.end()), after,
                                 a.size() - size_t(c.frame) * 2),
                  4 * c.tolerance);
    }
}

// A sound frame lost in the middle of a file keeps the sound after it in time: silence
// stands for exactly the time lost, so the click at 1.2 s lands on the same sample as in
// the clean file's render, and one WARNING says it. An AC3 frame damaged in an AVI (its
// chunk zeroed: the parser joins it to the frame before, whose packet the decoder refuses)
// or in an MPEG-TS (random bytes past its sync word) moved all later sound 32 ms early
// under a WARNING saying it was written as silence; an MP3 frame zeroed whole (the decoder
// skips it without an error) moved it 24 ms early with nothing said.
TEST_F(CmdRenderOutcome, LostSoundFrameKeepsTheSoundAfterItInTime) {
    const std::string refused = "WARNING Processing audio : 1 undecodable packet written as silence",
                      skipped = "WARNING Processing audio : 1 gap in the sound's timestamps (0.024 s) written as silence";
    const struct {
        const char *name, *codecs;
        bool random;  // random bytes past the sync word, else the packet zeroed whole
        std::string line;
    } cases[] = {
        {"lost.ac3.avi", "-c:v mpeg4 -c:a ac3", false, refused},
        {"lost.ac3.ts", "-c:v mpeg2video -c:a ac3", true, refused},
        {"lost.mp3.avi", "-c:v mpeg4 -c:a libmp3lame", false, skipped},
        {"lost.mp3.mp4", "-c:v libx264 -c:a libmp3lame", false, skipped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clean = file(std::string("clean_") + c.name);
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 " + std::string(kClickSound) + " -t 2 -ac 2 " +
                             c.codecs + " " + shell_quote(clean));
        const std::vector<SoundPacket> packets = sound_packets(clean);
        ASSERT_GT(packets.size(), 8u);
        // A frame at about a third of the sound, before the click.
        const SoundPacket &p = packets[packets.size() / 4];
        std::vector<uint8_t> bytes = testutil::read_file(clean);
        if (c.random) {
            size_t at = size_t(p.pos);
            while (at + 1 < bytes.size() && !(bytes[at] == 0x0B && bytes[at + 1] == 0x77)) ++at;
            ASSERT_LT(at + 400, bytes.size());
            // The transport packets' 4-byte headers stay.
            uint32_t seed = 5;
            for (size_t i = at + 2, k = 0; k < 100; ++i) {
                if (i % 188 < 4) continue;
                seed = seed * 1103515245u + 12345u;
                bytes[i] = uint8_t(seed >> 16);
                ++k;
            }
        } else {
            std::fill_n(bytes.begin() + ptrdiff_t(p.pos), p.size, uint8_t(0));
        }
        const std::string src = file(c.name);
        testutil::write_file(src, bytes);
        const std::string ours_clean = file(std::string("lost_out/clean_") + c.name + ".mov"),
                          ours = file(std::string("lost_out/") + c.name + ".mov");
        const testutil::ProgramResult rc = render({"-i", clean, "-o", ours_clean});
        ASSERT_EQ(rc.status, 0) << rc.out;
        EXPECT_EQ(lines_starting(rc.out, "WARNING"), std::vector<std::string>{}) << rc.out;
        const testutil::ProgramResult r = render({"-i", src, "-o", ours});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING"),
                  (std::vector<std::string>{c.line, "WARNING : Processing ended with 1 warning"}))
            << r.out;
        const std::vector<int16_t> a = tool_s16(ours_clean, file("lost_clean.raw")), b = tool_s16(ours, file("lost.raw"));
        ASSERT_GE(a.size(), 96000u * 2);  // the MP3 AVI lasts 51 frames
        ASSERT_EQ(b.size(), a.size());
        const long click = loudest_sample(a, 2);
        EXPECT_GE(click, 57600);
        EXPECT_LT(click, 57600 + 1920);
        EXPECT_EQ(loudest_sample(b, 2), click);
    }
}

// A run that fails removes every file it created and says so, whatever stops it: a damaged
// image in a sequence, a full disk. A failed snapshot removes its cut image too.
TEST_F(CmdRenderOutcome, FailedRunsLeaveNoFile) {
    const std::string no_snappy = write_preset("no_snappy_hapq.xml", [](Setting &s) {
        s.setVid_alpha_mode(2);
        s.setVid_codec_hap(2);
        s.setVid_enable_snappy(false);
    });
    SmallDisk disk(file("disk"));
    const bool full_disk = disk.mounted();
    const struct {
        bool needs_disk;
        std::vector<std::string> args;
        std::string out;  // the output asked for; its folder must end empty
        std::string error_line;
    } cases[] = {
        {false,
         {"--cmd_line_render", "-i", file("seq/img_000.png"), "-o", file("damaged/seq.mov")},
         file("damaged/seq.mov"),
         "ERROR Processing video : frame 12 : "},
        {true,
         {"--cmd_line_render", "-i", file("large.mp4"), "-preset", no_snappy, "-o", file("disk/render/large.mov")},
         file("disk/render/large.mov"),
         "ERROR : Error file write : " + file("disk/render/large.mov") + " : No space left on device"},
        {true,
         {"--cmd_line_snapshot", "-i", file("large.mp4"), "-output_format", "png", "-o", file("disk/snap/large.png")},
         file("disk/snap/large.png"),
         "ERROR : Error file write : " + file("disk/snap/large.png") + " : No space left on device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        if (c.needs_disk && !full_disk) continue;
        if (c.needs_disk) {
            // Leave 16 KB: less room than either output needs.
            const std::string filler = file("disk/filler");
            testutil::run_command("rm -f " + shell_quote(filler) + " && head -c " + std::to_string(20 * 1048576 - 16384) +
                                  " /dev/zero > " + shell_quote(filler));
        }
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, c.args);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_EQ(lines_starting(r.out, c.error_line).size(), 1u) << r.out;
        // The cause once, in that line.
        if (c.needs_disk) {
            EXPECT_EQ(r.out.find("No space left"), r.out.rfind("No space left")) << r.out;
        }
        // The user lines only: the task log's own failure line is for the debug log.
        EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
        EXPECT_TRUE(has_line(r.out, "INFO : Removed unfinished output file : " + file_part_path(c.out))) << r.out;
        const std::string folder = c.out.substr(0, c.out.rfind('/'));
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{}) << r.out;
        if (c.needs_disk) unlink(file("disk/filler").c_str());
    }
    if (!full_disk) GTEST_SKIP() << "no tmpfs could be mounted (" << disk.why() << "): the full-disk cases need root";
}

// An output that cannot be opened (its temporary name is too long for the file system) ends
// the render with its cause said once, by the task's ERROR line; status 3, nothing written.
TEST_F(CmdRenderOutcome, OutputThatCannotBeOpenedNamesItsCauseOnce) {
    const std::string folder = file("unopened");
    const std::string out = folder + "/" + std::string(250, 'n') + ".mov";
    const testutil::ProgramResult r = render({"-i", file("mute.mov"), "-o", out});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(lines_starting(r.out, "ERROR : Can't open file : " + out + ". Error : 36. File name too long"),
              std::vector<std::string>{"ERROR : Can't open file : " + out + ". Error : 36. File name too long"})
        << r.out;
    EXPECT_EQ(r.out.find("File name too long"), r.out.rfind("File name too long")) << r.out;
    EXPECT_EQ(other_lines(r.out), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{}) << r.out;
}

// A temporary file left by a render that was killed takes its name: the render writes the
// next one and says, in one warning, which file is left over (it can be deleted). The
// temporary file of a render still writing (which holds a lock on it) is skipped without a
// word.
TEST_F(CmdRenderOutcome, LeftOverTemporaryFileIsNamed) {
    for (const bool snapshot : {false, true}) {
        for (const bool written_now : {false, true}) {
            SCOPED_TRACE(std::string(snapshot ? "snapshot, " : "render, ") + (written_now ? "being written" : "left over"));
            const std::string folder =
                file(std::string(snapshot ? "snap" : "render") + (written_now ? "_part_live" : "_part_left"));
            mkdir(folder.c_str(), 0755);
            const std::string ext = snapshot ? ".png" : ".mov";
            const std::string part = folder + "/.out" + ext + ".part";
            testutil::write_file(part, "killed", 6);
            const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (written_now) {
                ASSERT_EQ(flock(fd, LOCK_EX), 0);
            }
            const testutil::ProgramResult r =
                snapshot ? testutil::run_program(ZELQA_EXE, {"--cmd_line_snapshot", "-i", file("mute.mov"), "-o", folder + "/out.png"})
                         : render({"-i", file("mute.mov"), "-o", folder + "/out.mov"});
            close(fd);
            EXPECT_EQ(r.status, 0) << r.out;
            std::vector<std::string> expected;
            if (!written_now) {
                expected.push_back("WARNING : Temporary file left by a render that did not end (it can be deleted) : " + part);
                if (!snapshot) expected.push_back("WARNING : Processing ended with 1 warning");
            }
            EXPECT_EQ(lines_starting(r.out, "WARNING"), expected) << r.out;
            EXPECT_TRUE(has_line(r.out, "INFO : Output file : " + folder + "/out_1" + ext)) << r.out;
            EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{".out" + ext + ".part", "out_1" + ext})) << r.out;
        }
    }
}

// A source that is a named pipe (where a render would wait on its writer with its output
// files already made) is refused before anything is written: no file and no folder entry.
TEST_F(CmdRenderOutcome, NamedPipeSourceLeavesNoFile) {
    const std::string folder = file("piped");
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(mkfifo((folder + "/src.mkv").c_str(), 0644), 0) << strerror(errno);
    const std::string out = folder + "/out/clip.mov";
    const testutil::ProgramResult r =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", folder + "/src.mkv", "-o", out});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(has_line(r.out, "ERROR : Invalid input file : " + folder + "/src.mkv : Not a regular file")) << r.out;
    EXPECT_EQ(folder_entries(folder + "/out"), std::vector<std::string>{}) << r.out;
}

// Ctrl-C before the first frame: the run is held by the test gate once its outputs exist
// under their temporary names and before any frame is read, and the stop arrives there.
// The run writes no frame and leaves no file, whichever reader the source goes through.
TEST_F(CmdRenderOutcome, StopBeforeTheFirstFrameLeavesNoFile) {
    for (const char *source : {"sound.mov", "streamed.mkv"}) {
        SCOPED_TRACE(source);
        const std::string folder = file(std::string("held_") + source);
        const std::string out = folder + "/out.mov";
        setenv("ZELQA_TEST_HOLD_BEFORE_FRAMES", "1", 1);
        testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", file(source), "-o", out});
        unsetenv("ZELQA_TEST_HOLD_BEFORE_FRAMES");
        ASSERT_TRUE(p.wait_for_output("INFO : Start step : VideoProcessing\n", 60.0)) << p.out();
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{".out.mov.part"}) << p.out();
        p.send_signal(SIGINT);
        const testutil::ProgramResult r = p.finish();
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(has_line(r.out, "INFO : Output file : " + out)) << r.out;
        EXPECT_TRUE(has_line(r.out, "INFO : Received stop signal")) << r.out;
        EXPECT_TRUE(has_line(r.out, "INFO : Removed unfinished output file : " + file_part_path(out))) << r.out;
        EXPECT_EQ(lines_of(r.out).back().rfind("ERROR : Processing stopped : 0 of ", 0), 0u) << r.out;
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{}) << r.out;
    }
}

// A stop once frames are written keeps a shorter file that reads, with the sound of the
// frames it holds.
TEST_F(CmdRenderOutcome, StopAfterFramesKeepsTheFileAndItsSound) {
    const std::string out = file("stopped/out.mov");
    testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", file("sound.mov"), "-o", out, "-codec", "hapq",
                                           "-enc_quality", "slow"});
    ASSERT_TRUE(p.wait_for_output("INFO : Start step : VideoProcessing", 60.0)) << p.out();
    ASSERT_TRUE(p.wait_for_output(" %\nPROGRESS : ", 60.0)) << p.out();
    p.send_signal(SIGINT);
    const testutil::ProgramResult r = p.finish();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r.out, "INFO : Received stop signal")) << r.out;
    const int frames = atoi(probe(out, "v:0", "stream=nb_read_packets")["nb_read_packets"].c_str());
    ASSERT_GT(frames, 0) << r.out;
    EXPECT_LT(frames, 100);
    // The last line says it was stopped and what the file holds; no failure is claimed.
    EXPECT_EQ(lines_of(r.out).back(), "ERROR : Processing stopped : " + std::to_string(frames) + " of 100 frames written")
        << r.out;
    EXPECT_EQ(r.out.find("Processing failed"), std::string::npos) << r.out;
    EXPECT_EQ(probe(out, "a:0", "stream=duration_ts")["duration_ts"], std::to_string(frames * 1920)) << r.out;
    // The sine (1/8 of full scale, 0.7 of that once the two channels are mixed) is heard in
    // every part of the kept sound.
    const testutil::CommandResult pcm = testutil::run_command(shell_quote(testutil::require_tool("ffmpeg")) +
                                                              " -v error -nostdin -i " + shell_quote(out) +
                                                              " -map 0:a:0 -ac 1 -f s16le -");
    const size_t n = pcm.output.size() / 2;
    ASSERT_EQ(n, size_t(frames) * 1920u);
    const size_t part = 960;  // 20 ms
    for (size_t start = 0; start + part <= n; start += part) {
        int peak = 0;
        for (size_t i = start; i < start + part; ++i) {
            int16_t v;
            memcpy(&v, pcm.output.data() + 2 * i, 2);
            peak = std::max(peak, std::abs(int(v)));
        }
        ASSERT_GT(peak, 2500) << "silent from sample " << start << " of " << n;
    }
}

}  // namespace

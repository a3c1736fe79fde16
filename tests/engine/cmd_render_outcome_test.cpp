// How a render ends, through the built executable: what it prints, its status and the
// files it leaves, on sources made by the ffmpeg tool and checked with ffprobe.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/settings/setting.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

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

class CmdRenderOutcome : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -t 1 -c:v prores " + shell_quote(file("mute.mov")));
        // Index first, so that its first half still opens.
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25 -t 2 -c:v prores -movflags +faststart " +
                             shell_quote(file("indexed.mov")));
        testutil::run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -af volume=0.2 -ac 1 "
                             "-c:a pcm_s16le " +
                             shell_quote(file("voice_l.wav")));
        testutil::run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -af volume=0.4 -ac 1 "
                             "-c:a pcm_s16le " +
                             shell_quote(file("voice_r.wav")));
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

// The task's log reaches the console as it is written, and a run with warnings says how
// many it had in its last line; its status stays 0.
TEST_F(CmdRenderOutcome, WarningsArePrintedAndCounted) {
    const std::string src = cut_in_half("indexed.mov", "indexed_cut.mov");
    const testutil::ProgramResult r = render({"-i", src, "-o", file("warned/out.mov")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "WARNING Video file : Incomplete mov file.")) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "WARNING : Processing ended with 1 warning") << r.out;
}

}  // namespace

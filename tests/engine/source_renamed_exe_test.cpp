// A source renamed over by another file, or a pipe or a device put in its place, at each
// step of a render's start, in the console job (the open check's child, the open ahead): the
// render reads one file, the first or the second, pictures and sound, or it is refused once
// with a line naming the change. What changes the file's inode alone refuses nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cmd_rendering.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/source_steps.h"
#include "pipeline/source/ff_open_ahead.h"
#include "platform/core/file_identity.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

// What is done at the source's name at the step asked, once.
enum class Swap {
    RenamedOver,    // another file renamed over it
    LinkToDevZero,  // a symbolic link to /dev/zero in its place
    NamedPipe,      // a named pipe in its place
    // The file itself, its bytes unchanged:
    ModeChanged,
    HardLinked,
    AttributeWritten,
};

struct Renaming {
    // None: between the job's arguments, read, and its render.
    std::optional<SourceStep> step;
    std::string from, over;
    Swap swap = Swap::RenamedOver;
    bool done = false;
};
Renaming *g_renaming = nullptr;

void swap_now(Renaming *r) {
    r->done = true;
    const char *over = r->over.c_str();
    switch (r->swap) {
    case Swap::RenamedOver: std::filesystem::rename(r->from, r->over); break;
    case Swap::LinkToDevZero: EXPECT_TRUE(unlink(over) == 0 && symlink("/dev/zero", over) == 0); break;
    case Swap::NamedPipe: EXPECT_TRUE(unlink(over) == 0 && mkfifo(over, 0644) == 0); break;
    case Swap::ModeChanged: EXPECT_EQ(chmod(over, 0600), 0); break;
    case Swap::HardLinked: EXPECT_EQ(link(over, (r->over + ".link").c_str()), 0); break;
    case Swap::AttributeWritten: EXPECT_EQ(setxattr(over, "user.zelqa.tag", "1", 1, 0), 0); break;
    }
}

void rename_at(SourceStep step, const char *path) {
    Renaming *r = g_renaming;
    if (!r || r->done || step != r->step || !path || r->over != path) return;
    swap_now(r);
}

// What a file the render wrote holds: its picture's size and colour, and whether its sound
// is heard.
struct Written {
    int width = 0, height = 0;
    uint8_t rgb[3] = {};
    bool heard = false;
};

Written read_back(const std::string &path) {
    Written w;
    const std::string ffmpeg = testutil::require_tool("ffmpeg"), ffprobe = testutil::require_tool("ffprobe");
    const std::string size = testutil::run_command(ffprobe +
                                                   " -v error -select_streams v:0 -show_entries "
                                                   "stream=width,height -of csv=p=0:s=x " +
                                                   shell_quote(path))
                                 .output;
    sscanf(size.c_str(), "%dx%d", &w.width, &w.height);
    const std::string pixel = testutil::run_command(ffmpeg + " -v error -i " + shell_quote(path) +
                                                    " -frames:v 1 -vf scale=1:1:flags=area -f rawvideo "
                                                    "-pix_fmt rgb24 -")
                                  .output;
    for (size_t i = 0; i < 3 && i < pixel.size(); ++i) w.rgb[i] = uint8_t(pixel[i]);
    const std::string sound =
        testutil::run_command(ffmpeg + " -v error -i " + shell_quote(path) + " -map 0:a:0 -ac 1 -f s16le -").output;
    for (size_t i = 0; i + 1 < sound.size(); i += 2)
        w.heard = w.heard || std::abs(int16_t(uint8_t(sound[i]) | uint8_t(sound[i + 1]) << 8)) > 1000;
    return w;
}

// The console's render of `source` (and `wav` beside it, when given), in this process: its
// status and what it printed.
struct Rendered {
    int status = 0;
    std::string said;
};

Rendered render(const std::string &source, const std::string &wav, const std::string &out) {
    std::vector<std::string> args = {"prog", "--cmd_line_render", "-i", source, "-o", out};
    if (!wav.empty()) args.insert(args.end(), {"-i_wav", wav});
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    Rendered r;
    {
        HapStandCmdRendering job;
        r.status = job.parse_cmd_args_with_argv(int(argv.size()), argv.data());
        if (g_renaming && !g_renaming->step) swap_now(g_renaming);
        if (r.status == 0) r.status = job.process();
    }
    fflush(stdout);
    r.said = testing::internal::GetCapturedStdout();
    return r;
}

bool ends_with(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> error_lines(const std::string &said) {
    std::vector<std::string> errors;
    for (const std::string &line : testutil::lines_of(said))
        if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
    return errors;
}

class SourceRenamed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // The first file: red pictures of 64x32 at 25 fps, a tone at 48 kHz; the second: blue
        // pictures of 32x16 at 30 fps, silence at 44.1 kHz. Read by FFmpeg, and by the MOV
        // and WAV readers.
        const std::string first =
            "-f lavfi -i color=c=red:size=64x32:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 -t 0.4 ";
        const std::string second =
            "-f lavfi -i color=c=blue:size=32x16:rate=30 -f lavfi -i "
            "anullsrc=r=44100:cl=mono -t 0.4 ";
        const std::string ffmpeg_codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac";
        const std::string mov_codecs = "-c:v prores -c:a pcm_s16le";
        testutil::ffmpeg_fixture(first + ffmpeg_codecs, file("first.mp4"));
        testutil::ffmpeg_fixture(second + ffmpeg_codecs, file("second.mp4"));
        testutil::ffmpeg_fixture(first + mov_codecs, file("first.mov"));
        testutil::ffmpeg_fixture(second + mov_codecs, file("second.mov"));
        testutil::ffmpeg_fixture("-f lavfi -i color=c=red:size=64x32:rate=25 -t 0.4 -c:v prores", file("mute.mov"));
        testutil::ffmpeg_fixture("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.4 -c:a pcm_s16le",
                                 file("first.wav"));
        testutil::ffmpeg_fixture("-f lavfi -i anullsrc=r=44100:cl=mono -t 0.4 -c:a pcm_s16le", file("second.wav"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        main_queue::bind_to_current_thread();
        was_debug_ = zlog_debug_enabled();
        // The check describes the file and the video is opened ahead only without debug lines.
        zlog_set_debug(false);
        ff_open_guard_set_program(ZELQA_EXE);
        ff_open_ahead_enable();
        source_step_set_hook_for_tests(rename_at);
    }
    void TearDown() override {
        source_step_set_hook_for_tests(nullptr);
        ff_open_ahead_drop();
        ff_open_guard_set_watcher(nullptr);
        ff_open_guard_set_program("");
        zlog_set_debug(was_debug_);
        g_renaming = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    // The change made at `step` of the render of a copy of `c.first` (beside mute.mov when it is
    // a WAV), run `run`.
    template <typename Source>
    static Rendered render_changed(const std::string &run, const Source &c, std::optional<SourceStep> step, Swap swap,
                                   Renaming *renaming, std::string *source) {
        const std::string ext = std::filesystem::path(c.first).extension().string();
        *source = file(run + ext);
        const std::string over = file(run + ".next" + ext);
        std::filesystem::copy_file(file(c.first), *source);
        std::filesystem::copy_file(file(c.second), over);
        *renaming = Renaming{step, over, *source, swap};
        g_renaming = renaming;
        std::string main = *source;
        if (c.beside) {
            main = file(run + ".mov");
            std::filesystem::copy_file(file("mute.mov"), main);
        }
        const Rendered r = render(main, c.beside ? *source : "", file(run + "_out/out.mov"));
        g_renaming = nullptr;
        return r;
    }

    static testutil::TempDir *dir_;
    bool was_debug_ = false;
};

testutil::TempDir *SourceRenamed::dir_ = nullptr;

const struct {
    const char *name;
    const char *first, *second;  // the source, and the file renamed over it
    bool beside;                 // the files are a WAV beside the red pictures of mute.mov
    bool checked;                // FFmpeg reads it: the open check's child, the open ahead
} kSources[] = {
    {"FFmpeg's roads (MP4, H.264 and AAC)", "first.mp4", "second.mp4", false, true},
    {"the MOV reader's roads (ProRes and PCM)", "first.mov", "second.mov", false, false},
    {"a WAV beside", "first.wav", "second.wav", true, false},
};

const struct {
    const char *name;
    std::optional<SourceStep> step;
} kSteps[] = {
    {"probe", SourceStep::Probe},          {"check", SourceStep::Check},
    {"open ahead", SourceStep::OpenAhead}, {"render's start (after the arguments were read)", std::nullopt},
    {"video open", SourceStep::VideoOpen}, {"sound open", SourceStep::SoundOpen},
};

// Whether the start of a render of `c` takes `step` for its file.
template <typename Source>
bool takes(const Source &c, std::optional<SourceStep> step) {
    if (!step) return true;
    if (step == SourceStep::Check || step == SourceStep::OpenAhead) return c.checked;
    return step != SourceStep::VideoOpen || !c.beside;
}

// Another file renamed over the source, or a pipe or a device put in its place, at any step:
// the render reads the first file whole, or the second (renamed over before the first was
// read), or refuses the source, status 2, with one line that names it and the change and
// nothing written.
TEST_F(SourceRenamed, OneRenderReadsOneFile) {
    const struct {
        const char *name;
        Swap swap;
    } swaps[] = {
        {"renamed over", Swap::RenamedOver},
        {"a link to /dev/zero put in its place", Swap::LinkToDevZero},
        {"a named pipe put in its place", Swap::NamedPipe},
    };
    int n = 0;
    for (const auto &c : kSources) {
        for (const auto &s : kSteps) {
            for (const auto &w : swaps) {
                if (!takes(c, s.step)) continue;
                SCOPED_TRACE(std::string(c.name) + ", " + w.name + " at the " + s.name);
                const std::string run = "run" + std::to_string(n++);
                Renaming renaming;
                std::string source;
                const Rendered r = render_changed(run, c, s.step, w.swap, &renaming, &source);
                const std::string out = file(run + "_out/out.mov");
                if (r.status != 0) {
                    EXPECT_TRUE(renaming.done) << r.said;
                    EXPECT_EQ(r.status, 2) << r.said;
                    // Its probe's reason ("Fail to get information : ..."), or the change's.
                    const std::vector<std::string> errors = error_lines(r.said);
                    ASSERT_EQ(errors.size(), 1u) << r.said;
                    EXPECT_EQ(errors[0].rfind("ERROR : Invalid input file : " + source + " : ", 0), 0u) << r.said;
                    EXPECT_TRUE(ends_with(errors[0], std::string(" : ") + kFileChangedText) ||
                                ends_with(errors[0], " : Not a regular file"))
                        << r.said;
                    EXPECT_FALSE(std::filesystem::exists(out)) << r.said;
                    continue;
                }
                ASSERT_TRUE(w.swap == Swap::RenamedOver || !renaming.done) << r.said;
                const Written wr = read_back(out);
                // The first file whole where no rename came; else either file, pictures and sound.
                const bool red = wr.rgb[0] > 200 && wr.rgb[2]<60, blue = wr.rgb[2]> 200 && wr.rgb[0] < 60;
                EXPECT_TRUE(red || blue) << int(wr.rgb[0]) << "," << int(wr.rgb[1]) << "," << int(wr.rgb[2]);
                const bool first = c.beside ? wr.heard : red && wr.width == 64 && wr.height == 32 && wr.heard;
                const bool second = c.beside ? !wr.heard : blue && wr.width == 32 && wr.height == 16 && !wr.heard;
                EXPECT_TRUE(!c.beside || (red && wr.width == 64 && wr.height == 32));
                EXPECT_TRUE(first || (renaming.done && second))
                    << "renamed " << renaming.done << ": " << wr.width << "x" << wr.height << " rgb " << int(wr.rgb[0])
                    << "," << int(wr.rgb[1]) << "," << int(wr.rgb[2]) << (wr.heard ? ", heard" : ", silent");
            }
        }
    }
}

// What changes the source's inode alone (its mode, a hard link, an extended attribute: a
// permission fixed, a backup tool, a file manager's tag) at any step of the start leaves its
// bytes as they were: the render goes on and ends well.
TEST_F(SourceRenamed, AChangeOfTheInodeAloneRefusesNothing) {
    const struct {
        const char *name;
        Swap swap;
    } changes[] = {
        {"mode changed", Swap::ModeChanged},
        {"hard link made", Swap::HardLinked},
        {"extended attribute written", Swap::AttributeWritten},
    };
    int n = 0;
    for (const auto &c : kSources) {
        for (const auto &s : kSteps) {
            for (const auto &change : changes) {
                if (!takes(c, s.step)) continue;
                SCOPED_TRACE(std::string(c.name) + ", " + change.name + " at the " + s.name);
                Renaming renaming;
                std::string source;
                const Rendered r =
                    render_changed("inode" + std::to_string(n++), c, s.step, change.swap, &renaming, &source);
                EXPECT_TRUE(renaming.done);
                EXPECT_EQ(r.status, 0) << r.said;
                EXPECT_EQ(error_lines(r.said), std::vector<std::string>{}) << r.said;
            }
        }
    }
}

}  // namespace

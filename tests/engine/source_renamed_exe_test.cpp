// A source renamed over by another file at each step of a render's start, in the console
// job (the open check's child, the open ahead): the render reads one file, the first or the
// second, pictures and sound, or it is refused with a line naming the change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// The file renamed over the source's name at the step asked, once.
struct Renaming {
    SourceStep step;
    std::string from, over;
    bool done = false;
};
Renaming *g_renaming = nullptr;

void rename_at(SourceStep step, const char *path) {
    Renaming *r = g_renaming;
    if (!r || r->done || step != r->step || !path || r->over != path) return;
    r->done = true;
    std::filesystem::rename(r->from, r->over);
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
    const std::string size = testutil::run_command(ffprobe + " -v error -select_streams v:0 -show_entries "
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

class SourceRenamed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // The first file: red pictures of 64x32 at 25 fps, a tone at 48 kHz; the second: blue
        // pictures of 32x16 at 30 fps, silence at 44.1 kHz. Read by FFmpeg, and by the MOV
        // and WAV readers.
        const std::string first = "-f lavfi -i color=c=red:size=64x32:rate=25 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=48000 -t 0.4 ";
        const std::string second = "-f lavfi -i color=c=blue:size=32x16:rate=30 -f lavfi -i "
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

    static testutil::TempDir *dir_;
    bool was_debug_ = false;
};

testutil::TempDir *SourceRenamed::dir_ = nullptr;

// The console's render of `source` (and `wav` beside it, when given), in this process; its
// failure's lines in *refusal, else what it wrote in *written.
void render(const std::string &source, const std::string &wav, const std::string &out, std::string *refusal,
            Written *written) {
    std::vector<std::string> args = {"prog", "--cmd_line_render", "-i", source, "-o", out};
    if (!wav.empty()) args.insert(args.end(), {"-i_wav", wav});
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    int status = 0;
    {
        HapStandCmdRendering job;
        status = job.parse_cmd_args_with_argv(int(argv.size()), argv.data());
        if (status == 0) status = job.process();
    }
    fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout();
    if (status != 0) {
        *refusal = said.empty() ? "failed without a line" : said;
        return;
    }
    *written = read_back(out);
}

TEST_F(SourceRenamed, OneRenderReadsOneFile) {
    const struct {
        const char *name;
        const char *first, *second;  // the source, and the file renamed over it
        bool beside;                 // the files are a WAV beside the red pictures of mute.mov
    } cases[] = {
        {"FFmpeg's roads (MP4, H.264 and AAC)", "first.mp4", "second.mp4", false},
        {"the MOV reader's roads (ProRes and PCM)", "first.mov", "second.mov", false},
        {"a WAV beside", "first.wav", "second.wav", true},
    };
    const struct {
        const char *name;
        SourceStep step;
    } steps[] = {
        {"probe", SourceStep::Probe},          {"check", SourceStep::Check},
        {"open ahead", SourceStep::OpenAhead}, {"video open", SourceStep::VideoOpen},
        {"sound open", SourceStep::SoundOpen},
    };
    int n = 0;
    for (const auto &c : cases) {
        for (const auto &s : steps) {
            SCOPED_TRACE(std::string(c.name) + ", renamed at the " + s.name);
            const std::string run = "run" + std::to_string(n++);
            const std::string ext = std::filesystem::path(c.first).extension().string();
            const std::string source = file(run + ext), over = file(run + ".next" + ext);
            std::filesystem::copy_file(file(c.first), source);
            std::filesystem::copy_file(file(c.second), over);
            Renaming renaming{s.step, over, source};
            g_renaming = &renaming;
            std::string refusal;
            Written w;
            if (c.beside) {
                const std::string main = file(run + ".mov");
                std::filesystem::copy_file(file("mute.mov"), main);
                render(main, source, file(run + "_out/out.mov"), &refusal, &w);
            } else {
                render(source, "", file(run + "_out/out.mov"), &refusal, &w);
            }
            g_renaming = nullptr;
            if (!refusal.empty()) {
                EXPECT_TRUE(renaming.done) << refusal;
                EXPECT_NE(refusal.find(kFileChangedText), std::string::npos) << refusal;
                continue;
            }
            // The first file whole where no rename came; else either file, pictures and sound.
            const bool red = w.rgb[0] > 200 && w.rgb[2] < 60, blue = w.rgb[2] > 200 && w.rgb[0] < 60;
            EXPECT_TRUE(red || blue) << int(w.rgb[0]) << "," << int(w.rgb[1]) << "," << int(w.rgb[2]);
            const bool first = c.beside ? w.heard : red && w.width == 64 && w.height == 32 && w.heard;
            const bool second = c.beside ? !w.heard : blue && w.width == 32 && w.height == 16 && !w.heard;
            EXPECT_TRUE(!c.beside || (red && w.width == 64 && w.height == 32));
            EXPECT_TRUE(first || (renaming.done && second))
                << "renamed " << renaming.done << ": " << w.width << "x" << w.height << " rgb " << int(w.rgb[0]) << ","
                << int(w.rgb[1]) << "," << int(w.rgb[2]) << (w.heard ? ", heard" : ", silent");
        }
    }
}

}  // namespace

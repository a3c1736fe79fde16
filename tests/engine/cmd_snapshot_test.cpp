/*
 * Checks the snapshot command mostly from outside: small sources are made with ffmpeg, the built
 * program is run on them, and its exit status, its printed lines and the picture it wrote are
 * compared with what is expected. Pictures are examined through ffprobe for format and size, and
 * through raw gray pixels for content. Each test works in a temporary folder of its own, but steps
 * within a test can depend on files that earlier steps left there. The last test calls the
 * snapshot functions directly, because it has to create a file between the choice of a name and
 * the writing.
 */
#include "engine/cmd_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;

void ffmpeg(const std::string &args) { testutil::run_ffmpeg(args); }

// "codec width height pix_fmt" of the first video stream, as ffprobe reads it.
std::string probe(const std::string &path) {
    const std::string tool = testutil::require_tool("ffprobe");
    // Error output is dropped, so a picture that is missing or cannot be read shows up as a text
    // that does not match the expected one.
    const auto r = testutil::run_command(tool +
                                         " -v error -select_streams v:0 -show_entries "
                                         "stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
                                         shell_quote(path) + " 2>/dev/null");
    std::string s = r.output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Starts the program as a separate process, so the status is the real exit code and the output is
// complete.
testutil::ProgramResult snapshot(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"--cmd_line_snapshot"};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::run_program(ZELQA_EXE, all);
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

TEST(CmdSnapshot, NamesFormatsAndSizes) {
    testutil::TempDir dir;
    const std::string src = dir.file("src.mov");
    ffmpeg("-f lavfi -i \"testsrc2=s=1920x1080:d=0.2:r=25\" -c:v prores_ks -profile:v 2 " + shell_quote(src));

    // At the source size, in the format the requested name asks for (JPEG when it asks for
    // none, or with "-output_format", which wins); the name written is printed, and an
    // existing file is never overwritten.
    const struct {
        std::vector<std::string> options;
        std::string asked, written, want;
    } names[] = {
        {{}, "out/snap.png", "out/snap.png", "png,1920,1080,rgb24"},
        {{}, "out/snap.png", "out/snap_1.png", "png,1920,1080,rgb24"},
        {{}, "out/snap.JPEG", "out/snap.jpg", "mjpeg,1920,1080,yuvj420p"},
        {{}, "out/snap.tif", "out/snap_1.jpg", "mjpeg,1920,1080,yuvj420p"},
        {{}, "out/plain", "out/plain.jpg", "mjpeg,1920,1080,yuvj420p"},
        {{"-output_format", "jpg"}, "out/forced.png", "out/forced.jpg", "mjpeg,1920,1080,yuvj420p"},
        {{"-output_format", "png"}, "out/forced.jpg", "out/forced.png", "png,1920,1080,rgb24"},
    };
    testutil::ProgramResult r;
    // The rows share one folder and their order counts. The second finds snap.png taken and gets
    // snap_1.png; the fourth asks for a TIFF, falls back to JPEG, and finds snap.jpg taken by the
    // third.
    for (const auto &n : names) {
        SCOPED_TRACE(n.asked);
        std::vector<std::string> args = {"-i", src, "-o", dir.file(n.asked)};
        args.insert(args.end(), n.options.begin(), n.options.end());
        r = snapshot(args);
        EXPECT_EQ(r.status, 0) << r.out;
        // The whole output is compared, so any additional line printed by the program fails the
        // test.
        EXPECT_EQ(r.out, "INFO : Output file : " + dir.file(n.written) + "\n");
        EXPECT_EQ(probe(dir.file(n.written)), n.want);
    }

    // "fit" keeps the proportions: 1920x1080 in a box of 500x500 is 500 wide and 500 * 1080 / 1920
    // = 281.25 high, written as 281. In a box of 64 the height is exactly 36.
    struct Row {
        std::vector<std::string> args;
        std::string file, want;
    } rows[] = {
        {{"-output_format", "png", "-scale_mode", "fit", "-width", "500", "-height", "500"},
         "fit.png",
         "png,500,281,rgb24"},
        {{"-output_format", "png", "-scale_mode", "fit_and_pad", "-width", "500", "-height", "500"},
         "pad.png",
         "png,500,500,rgb24"},
        {{"-jpg_quality", "100", "-scale_mode", "fit", "-width", "64", "-height", "64"},
         "q.jpg",
         "mjpeg,64,36,yuvj420p"},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"-i", src, "-o", dir.file(row.file)};
        args.insert(args.end(), row.args.begin(), row.args.end());
        r = snapshot(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(probe(dir.file(row.file)), row.want) << row.file;
    }
    // The padded picture is centred: 109 black rows above (the odd one on top), 110 below.
    const std::vector<uint8_t> px = testutil::ffmpeg_raw_frame("-i " + shell_quote(dir.file("pad.png")), "gray");
    // Gray has one byte per pixel. The check is fatal because the lambda below indexes by this
    // size.
    ASSERT_EQ(px.size(), 500u * 500u);
    auto row_max = [&](int y) {
        uint8_t m = 0;
        for (int x = 0; x < 500; ++x) m = std::max(m, px[size_t(y) * 500 + size_t(x)]);
        return m;
    };
    // With 109 black rows above, the picture covers rows 109 to 389 and black starts again at 390.
    // Rows 108 and 391 are tested outside it, and 110 and 389 inside.
    EXPECT_EQ(row_max(108), 0);
    EXPECT_GT(row_max(110), 16);
    EXPECT_GT(row_max(389), 16);
    EXPECT_EQ(row_max(391), 0);
}

TEST(CmdSnapshot, FramePastTheEndAndAlpha) {
    testutil::TempDir dir;
    // Ten frames, the last one white: read by the MOV reader and by FFmpeg.
    const std::string frames =
        "-f lavfi -i \"color=c=black:s=64x32:r=25:d=0.4,geq=lum='if(eq(N,9),235,16)':cb=128:cr=128\" ";
    const std::string ten_frames =
        "ERROR : value '10' refused for parameter '-frame' (accepted values : a frame number from 0 to 9, the source "
        "holds 10 frames)\n";
    for (const std::string name : {"src.mov", "src.mkv"}) {
        SCOPED_TRACE(name);
        const std::string src = dir.file(name);
        ffmpeg(frames + (name == "src.mov" ? "-c:v prores_ks -profile:v 2 " : "-c:v mpeg4 -q:v 2 -g 4 ") +
               shell_quote(src));
        // A frame the source does not hold is refused, naming how many it holds: its last
        // frame under another number would pass for the one asked for.
        for (const char *frame : {"10", "500"}) {
            const std::string out = dir.file(name + "_" + frame + ".png");
            auto r = snapshot({"-i", src, "-o", out, "-output_format", "png", "-frame", frame});
            EXPECT_EQ(r.status, 1) << r.out;
            // Only the quoted number is replaced, four characters with its quotes, so the "10
            // frames" later in the line stays.
            std::string refusal = ten_frames;
            refusal.replace(refusal.find("'10'"), 4, std::string("'") + frame + "'");
            EXPECT_EQ(r.out, refusal + "ERROR : Fail to process input arguments\n");
            EXPECT_FALSE(exists(out));
        }
        // Frame 9 is the white one and frame 8 is black, so an error of one frame in either
        // direction changes the result. The limits of 200 and 40 leave room for compression
        // losses.
        for (const char *frame : {"9", "8"}) {
            const std::string out = dir.file(name + "_" + frame + ".png");
            auto r = snapshot({"-i", src, "-o", out, "-output_format", "png", "-frame", frame});
            EXPECT_EQ(r.status, 0) << r.out;
            const std::vector<uint8_t> px = testutil::ffmpeg_raw_frame("-i " + shell_quote(out), "gray");
            ASSERT_FALSE(px.empty()) << frame;
            if (frame == std::string("9")) EXPECT_GT(px[0], 200);
            else EXPECT_LT(px[0], 40);
        }
    }

    // A cut download announces more frames than it holds: a frame past what it holds is
    // refused with the count it really holds, and the last of those is given.
    const std::string whole = dir.file("announced.mp4"), cut = dir.file("announced_cut.mp4");
    // "+faststart" puts the index at the front of the file, so the first half still announces all
    // 50 frames while much of the picture data is gone.
    ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 50 -c:v libx264 -g 10 -pix_fmt yuv420p "
           "-movflags +faststart " +
           shell_quote(whole));
    const std::vector<uint8_t> bytes = testutil::read_file(whole);
    testutil::write_file(cut, bytes.data(), bytes.size() / 2);
    auto r = snapshot({"-i", cut, "-o", dir.file("cut_45.png"), "-frame", "45"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string head = "ERROR : value '45' refused for parameter '-frame' (accepted values : a frame number from 0 to ";
    // Fatal because the number is read from the text right after this head.
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    const int last = atoi(r.out.c_str() + head.size());
    // How many frames survive the cut depends on the encoder, so only a range is required: more
    // than the first few and clearly fewer than 50.
    EXPECT_GT(last, 4);
    EXPECT_LT(last, 40);
    // Frames are numbered from 0, so the count is one more than the last number: a last frame of
    // 22 would mean 23 frames.
    EXPECT_NE(r.out.find(", the source holds " + std::to_string(last + 1) + " frames of the 50 it announces)\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists(dir.file("cut_45.png")));
    r = snapshot({"-i", cut, "-o", dir.file("cut_last.png"), "-frame", std::to_string(last)});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe(dir.file("cut_last.png")), "png,64,32,rgb24");
    r = snapshot({"-i", cut, "-o", dir.file("cut_past.png"), "-frame", std::to_string(last + 1)});
    EXPECT_EQ(r.status, 1) << r.out;

    // A straight-alpha picture: 4 channels in PNG, 3 with the alpha ignored.
    const std::string img = dir.file("a.png");
    // Alpha is four times the column, from 0 at the left edge to 252 in column 63, so the picture
    // holds every degree from clear to nearly opaque.
    ffmpeg(
        "-f lavfi -i \"testsrc2=s=64x32:d=0.04,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'\" "
        "-frames:v 1 " +
        shell_quote(img));
    r = snapshot({"-i", img, "-o", dir.file("s1.png"), "-output_format", "png"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe(dir.file("s1.png")), "png,64,32,rgba");
    r = snapshot({"-i", img, "-o", dir.file("s2.png"), "-output_format", "png", "-i_alpha", "ignore"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe(dir.file("s2.png")), "png,64,32,rgb24");
    // As JPEG, merged over black: the transparent left column is black.
    r = snapshot({"-i", img, "-o", dir.file("s3.jpg")});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<uint8_t> j = testutil::ffmpeg_raw_frame("-i " + shell_quote(dir.file("s3.jpg")), "gray");
    ASSERT_EQ(j.size(), 64u * 32u);
    // Reads the first pixel of row 16, where alpha is 0. The limit is 24 and not 0 because JPEG
    // does not keep values exactly.
    EXPECT_LT(j[16 * 64 + 0], 24);
}

TEST(CmdSnapshot, ArgumentsAndFailures) {
    testutil::TempDir dir;
    // Missing paths and values are argument errors, as for the render: status 1, nothing read.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } refusals[] = {
        {{"-o", dir.file("x.jpg")}, "ERROR : Unset input file\n"},
        {{"-i", dir.file("x.mov")}, "ERROR : Unset output file\n"},
        {{"-jpg_quality", "0", "-o", dir.file("x.jpg")},
         "ERROR : value '0' refused for parameter '-jpg_quality' (accepted values : 1 to 100)\n"},
        {{"-i", dir.file("x.mov"), "-o"}, "ERROR : Not enough arguments. -o expect value.\n"},
        {{}, "ERROR : Not enough input arguments\n"},
    };
    // The third row has no input either, but the refused quality is the only thing reported. The
    // second names a file that does not exist and still gets status 1, since the missing output is
    // found before any file is opened.
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.line);
        const testutil::ProgramResult r = snapshot(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.line + "ERROR : Fail to process input arguments\n");
    }

    // A source that cannot be read is named with the reason, nothing written.
    testutil::write_file(dir.file("bad.mov"), "not a movie", 11);
    auto r = snapshot({"-i", dir.file("bad.mov"), "-o", dir.file("bad.jpg")});
    EXPECT_EQ(r.status, 2);
    // The line is compared up to the colon after the path; the reason that follows is left open.
    EXPECT_EQ(r.out.rfind("ERROR : Invalid input file : " + dir.file("bad.mov") + " : ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(dir.file("bad.jpg")));
}

TEST(CmdSnapshot, ANameTakenAfterTheChoiceIsNotOverwritten) {
    testutil::TempDir dir;
    const std::string src = dir.file("src.mov");
    ffmpeg("-f lavfi -i \"testsrc2=s=64x32:d=0.04\" -c:v prores_ks -profile:v 2 " + shell_quote(src));
    HapStandSnapshotCmdLine *snap = snapshot_cmd_line_create();
    // The temporary string from file() ends with its statement, so the record is given heap copies
    // of both paths.
    snap->input_path = strdup(src.c_str());
    snap->output_path = strdup(dir.file("s.jpg").c_str());
    testutil::write_file(dir.file("s.jpg"), "keep", 4);  // appears after the name was chosen
    snapshot_cmd_line_process(snap);
    // The record's path is changed to the name really written, so a caller should read it after
    // the call and not before.
    EXPECT_EQ(std::string(snap->output_path), dir.file("s_1.jpg"));
    EXPECT_EQ(testutil::read_file(dir.file("s.jpg")).size(), 4u);
    EXPECT_EQ(probe(dir.file("s_1.jpg")), "mjpeg,64,32,yuvj420p");
    // Takes the address of the pointer so that it can be set to null, which the next line checks.
    snapshot_cmd_line_free(&snap);
    EXPECT_EQ(snap, nullptr);
}

}  // namespace

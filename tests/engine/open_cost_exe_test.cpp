// Files whose open costs FFmpeg far more than their size, made here from a small H.264
// clip, through the built executable: FFmpeg's open and stream analysis run first in a
// child process under a budget fair to the file's size, which a stop kills at once; only
// the streams the render uses are analysed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/ff_stream_info.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/ff_open_ahead.h"
#include "pipeline/source/ff_seek_cost.h"
#include "pipeline/source/video_source.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "testutil/h264_bits.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"
#include "mov_bytes.h"

extern "C" {
#include <libavformat/avformat.h>
}

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::OwnCost;
using testutil::own_cost_to_the_end;
using testutil::process_cpu_seconds;
using testutil::shell_quote;
using movbytes::Bytes;
using movbytes::be32;
using movbytes::child;
using movbytes::set_be32;
using testutil::h264::escaped;
using testutil::h264::put_ue;
using testutil::h264::rbsp_bits;
using testutil::h264::read_ue;
using Clock = std::chrono::steady_clock;

void put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}
void put16(Bytes &b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

Bytes atom(const char *type, const Bytes &payload) {
    Bytes a;
    put32(a, uint32_t(8 + payload.size()));
    a.insert(a.end(), type, type + 4);
    a.insert(a.end(), payload.begin(), payload.end());
    return a;
}


// A clip as ffmpeg writes it (its movie last), taken apart: what precedes the movie, the
// movie's atoms but its video track, and that track.
struct Clip {
    Bytes head, movie_rest, video;

    explicit Clip(const Bytes &file) {
        const size_t moov = child(file, std::string::npos, "moov");
        EXPECT_NE(moov, std::string::npos);
        EXPECT_EQ(moov + be32(file, moov), file.size()) << "the movie must end the file";
        head.assign(file.begin(), file.begin() + ptrdiff_t(moov));
        const size_t trak = child(file, moov, "trak");
        EXPECT_NE(trak, std::string::npos);
        video.assign(file.begin() + ptrdiff_t(trak), file.begin() + ptrdiff_t(trak + be32(file, trak)));
        movie_rest.assign(file.begin() + ptrdiff_t(moov + 8), file.begin() + ptrdiff_t(trak));
        movie_rest.insert(movie_rest.end(), file.begin() + ptrdiff_t(trak + video.size()), file.end());
    }
};

// The track under another track ID.
Bytes with_id(Bytes trak, uint32_t id) {
    set_be32(trak, child(trak, 0, "tkhd") + 20, id);
    return trak;
}

size_t stbl_of(const Bytes &trak) {
    const size_t mdia = child(trak, 0, "mdia");
    return child(trak, child(trak, mdia, "minf"), "stbl");
}

// The track with no sample: every table's count zero.
Bytes without_samples(Bytes trak) {
    const size_t stbl = stbl_of(trak);
    for (const char *t : {"stts", "stsc", "stco", "stss", "ctts"}) {
        const size_t at = child(trak, stbl, t);
        if (at != std::string::npos) set_be32(trak, at + 12, 0);
    }
    const size_t stsz = child(trak, stbl, "stsz");
    set_be32(trak, stsz + 12, 0);
    set_be32(trak, stsz + 16, 0);
    return trak;
}

// The track claiming `count` one-byte samples of one tick, all in its first chunk.
Bytes claiming(Bytes trak, uint32_t count) {
    const size_t stbl = stbl_of(trak);
    const size_t stsz = child(trak, stbl, "stsz"), stts = child(trak, stbl, "stts"), stsc = child(trak, stbl, "stsc"),
                 stco = child(trak, stbl, "stco");
    set_be32(trak, stsz + 12, 1);
    set_be32(trak, stsz + 16, count);
    set_be32(trak, stts + 12, 1);
    set_be32(trak, stts + 16, count);
    set_be32(trak, stts + 20, 1);
    set_be32(trak, stsc + 12, 1);
    set_be32(trak, stsc + 16, 1);
    set_be32(trak, stsc + 20, count);
    set_be32(trak, stco + 12, 1);
    for (const char *t : {"stss", "ctts"}) {
        const size_t at = child(trak, stbl, t);
        if (at != std::string::npos) set_be32(trak, at + 12, 0);
    }
    return trak;
}

// A fragment index (sidx) of the track with `refs` references of one byte each.
Bytes sidx(uint32_t track_id, uint16_t refs) {
    Bytes p;
    put32(p, 0);  // version 0, no flags
    put32(p, track_id);
    put32(p, 1000);  // timescale
    put32(p, 0);     // earliest presentation time
    put32(p, 0);     // first offset
    put16(p, 0);
    put16(p, refs);
    for (uint16_t i = 0; i < refs; ++i) {
        put32(p, 1);
        put32(p, 1);
        put32(p, 0x90000000u);
    }
    return atom("sidx", p);
}

// moov { cmov { dcom "zlib", cmvd { size, data } } } holding `movie` (a moov atom).
Bytes compressed(const Bytes &movie) {
    uLongf packed_size = compressBound(uLong(movie.size()));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, movie.data(), uLong(movie.size()), 9), Z_OK);
    packed.resize(packed_size);
    Bytes cmvd;
    put32(cmvd, uint32_t(movie.size()));
    cmvd.insert(cmvd.end(), packed.begin(), packed.end());
    Bytes cmov = atom("dcom", Bytes{'z', 'l', 'i', 'b'});
    const Bytes c = atom("cmvd", cmvd);
    cmov.insert(cmov.end(), c.begin(), c.end());
    return atom("moov", atom("cmov", cmov));
}

Bytes cat(std::initializer_list<const Bytes *> parts) {
    Bytes out;
    for (const Bytes *p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

// The video track and `others` copies of it made by `make(copy, id)`.
Bytes tracks(const Clip &c, int others, Bytes (*make)(Bytes, uint32_t)) {
    Bytes all = c.video;
    for (int i = 0; i < others; ++i) {
        const Bytes t = make(c.video, uint32_t(2 + i));
        all.insert(all.end(), t.begin(), t.end());
    }
    return all;
}

// The processes a process started, at any depth (its threads' children, theirs...).
std::vector<pid_t> descendants_of(pid_t pid) {
    std::vector<pid_t> found;
    std::vector<pid_t> todo = {pid};
    while (!todo.empty()) {
        const std::string tasks = "/proc/" + std::to_string(todo.back()) + "/task";
        todo.pop_back();
        std::error_code ec;
        for (const auto &t : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream f(t.path() / "children");
            for (pid_t c; f >> c;) {
                found.push_back(c);
                todo.push_back(c);
            }
        }
    }
    return found;
}

bool process_exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// A process `pid` started that has worked `cpu` seconds; -1 when none did within `seconds`.
pid_t busy_child(pid_t pid, double cpu, double seconds) {
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        for (pid_t c : descendants_of(pid))
            if (process_cpu_seconds(c) >= cpu) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

class OpenCost : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        const std::string base = dir_->file("base.mov");
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 4 -c:v libx264 -preset ultrafast",
                                 base);
        clip_ = new Clip(testutil::read_file(base));
    }
    static void TearDownTestSuite() {
        delete clip_;
        delete dir_;
        clip_ = nullptr;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static std::string write(const std::string &name, const Bytes &b) {
        testutil::write_file(file(name), b);
        return file(name);
    }
    static Bytes movie(const Bytes &inner) { return atom("moov", inner); }

    // Two fragment indexes of 65,535 references in a compressed movie of 298 tracks, 297
    // of them without samples (7 KB): FFmpeg keeps an entry per reference with a slot for
    // every stream, past 1 GB.
    static std::string sidx_in_compressed_movie() {
        const Clip &c = *clip_;
        const Bytes t = tracks(c, 297, [](Bytes v, uint32_t id) { return without_samples(with_id(v, id)); });
        const Bytes s = sidx(1, 65535);
        const Bytes m = movie(cat({&c.movie_rest, &t, &s, &s}));
        const Bytes packed = compressed(m);
        return write("sidx_cmov.mov", cat({&c.head, &packed}));
    }
    // Two such indexes after the movie (1.6 MB).
    static std::string sidx_after_movie() {
        const Clip &c = *clip_;
        const Bytes t = tracks(c, 297, [](Bytes v, uint32_t id) { return without_samples(with_id(v, id)); });
        const Bytes m = movie(cat({&c.movie_rest, &t}));
        Bytes b = cat({&c.head, &m});
        const Bytes s = sidx(1, 65535);
        for (int i = 0; i < 2; ++i) b.insert(b.end(), s.begin(), s.end());
        return write("sidx_after.mp4", b);
    }
    // A compressed movie inflating to 64 MiB less 64 KiB (the walk's bound), of 8 M empty
    // atoms (99 KB).
    static std::string movie_under_the_inflation_bound() {
        const Clip &c = *clip_;
        Bytes inner = cat({&c.movie_rest, &c.video});
        const size_t target = (size_t(64) << 20) - (size_t(64) << 10) - 8;
        const Bytes empty = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
        while (inner.size() + 8 <= target) inner.insert(inner.end(), empty.begin(), empty.end());
        const Bytes packed = compressed(movie(inner));
        return write("inflated.mov", cat({&c.head, &packed}));
    }
    // 2^22 index entries over 100 tracks in a file of 52 MB (a hole past the movie), within
    // the walk's bounds (an entry a byte, entries x tracks / 8 at most the bytes).
    static std::string entries_over_100_tracks() {
        const Clip &c = *clip_;
        Bytes t;
        for (uint32_t i = 0; i < 100; ++i) {
            const Bytes one = claiming(with_id(c.video, 1 + i), (1u << 22) / 100);
            t.insert(t.end(), one.begin(), one.end());
        }
        const Bytes m = movie(cat({&c.movie_rest, &t}));
        const std::string path = write("entries_100.mov", cat({&c.head, &m}));
        std::filesystem::resize_file(path, (uintmax_t(1) << 22) * 100 / 8 + (1 << 20));
        return path;
    }

    // `entries` index entries in the video track, most dropped by its edit list, in a file of
    // `bytes` (a hole past the movie): each of FFmpeg's seeks in it steps over the dropped
    // entries without a read, hearing no stop (2^17: about 3 s). In 5 MB the seeks a source
    // makes cost past the budget; in 64 MB the check passes it. With `timescale` the track's
    // clock ticks that many times a second (0: the clip's own), each entry lasting a tick.
    static std::string entries_dropped_by_the_edit(uint32_t entries, uintmax_t bytes, uint32_t timescale = 0) {
        const Clip &c = *clip_;
        Bytes t = claiming(c.video, entries);
        if (timescale) set_be32(t, child(t, child(t, 0, "mdia"), "mdhd") + 20, timescale);  // version 0
        const Bytes m = movie(cat({&c.movie_rest, &t}));
        const std::string path = write("entries_dropped_" + std::to_string(entries) + "_" + std::to_string(bytes) +
                                           "_" + std::to_string(timescale) + ".mov",
                                       cat({&c.head, &m}));
        std::filesystem::resize_file(path, bytes);
        return path;
    }

    static testutil::TempDir *dir_;
    static Clip *clip_;
};

testutil::TempDir *OpenCost::dir_ = nullptr;
Clip *OpenCost::clip_ = nullptr;

const char *const kJobs[2] = {"--cmd_line_render", "--cmd_line_snapshot"};

// The line refusing a file of `bytes` past its processor time, or (`memory`) its memory.
std::string refusal_line(uint64_t bytes, bool memory) {
    const FfOpenBudget budget = ff_open_budget(bytes);
    const std::string what = memory ? std::to_string((budget.memory_bytes + (uint64_t(1) << 20) - 1) >> 20) + " MB of memory"
                                    : std::to_string(budget.cpu_seconds) + " s of processor time";
    return "Fail to get information : Opening the file takes more than " + what + ", more than its " +
           std::to_string(bytes) + " bytes allow";
}

// Each form cost the program gigabytes or tens of seconds (a stop unheard): now refused at
// the budget of its size, 2 to 7 s of processor time for these (more under the
// sanitizers), with a line naming it; nothing written. A fragment index's entries take
// the check to its memory limit, where FFmpeg goes on past the allocations refused: which
// of its limits it reaches first depends on the machine's speed.
TEST_F(OpenCost, OpensCostlierThanTheirSizeAreRefusedAtTheBudget) {
    const struct {
        const char *name;
        std::string path;
        bool memory;
    } cases[] = {
        {"sidx in a compressed movie", sidx_in_compressed_movie(), true},
        {"sidx after the movie", sidx_after_movie(), true},
        {"movie under the inflation bound", movie_under_the_inflation_bound(), false},
        // The check passed it, then the snapshot's seeks cost twice the budget to say "Fail to
        // read frame".
        {"seeks over entries an edit drops", entries_dropped_by_the_edit(1u << 17, uintmax_t(5) << 20), false},
    };
    const std::string folder = file("refused");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t bytes = std::filesystem::file_size(c.path);
        const FfOpenBudget budget = ff_open_budget(bytes);
        for (const char *job : kJobs) {
            SCOPED_TRACE(job);
            // The program's own start-up, long under the sanitizers: a source refused unread.
            const testutil::ProgramResult start =
                testutil::run_program(ZELQA_EXE, {job, "-i", file("missing.mov"), "-o", folder + "/out.mov"});
            const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {job, "-i", c.path, "-o", folder + "/out.mov"});
#if defined(__SANITIZE_ADDRESS__)
            // The budget is four times as long under the sanitizers, but FFmpeg's own work (not
            // instrumented) is not slowed: a form may pass there. Read it all the same.
            EXPECT_TRUE(r.status == 0 || r.status == 2) << r.out;
            std::filesystem::remove_all(folder);
            continue;
#endif
            EXPECT_EQ(r.status, 2) << r.out;
            const std::string head = "ERROR : Invalid input file : " + c.path + " : ";
            EXPECT_TRUE(r.out.find(head + refusal_line(bytes, false) + "\n") != std::string::npos ||
                        (c.memory && r.out.find(head + refusal_line(bytes, true) + "\n") != std::string::npos))
                << r.out;
            // The walk and the reader besides the child's budget. A loaded machine stretches
            // the program's own processor time several times over: past the bound, the
            // lesser of two runs (a cost beyond the budget comes on every run).
            const double bound = start.cpu_seconds * 2 + budget.cpu_seconds + 2.0;
            double cpu = r.cpu_seconds;
            if (cpu >= bound) {
                const testutil::ProgramResult again =
                    testutil::run_program(ZELQA_EXE, {job, "-i", c.path, "-o", folder + "/out.mov"});
                EXPECT_EQ(again.status, 2) << again.out;
                cpu = std::min(cpu, again.cpu_seconds);
            }
            EXPECT_LT(cpu, bound);
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory, and no limit on the child's
            // The child's data is bounded; its code and libraries are the program's own.
            EXPECT_LT(r.max_rss_kb, long(budget.memory_bytes >> 10) + start.max_rss_kb) << "kB";
#endif
            EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
        }
    }
}

// 440 honest four-picture H.264 tracks (a decoder each for FFmpeg's stream analysis: 680 MB
// and 13 s of processor time, no picture after a minute): the render and the snapshot take
// the first, as the probe describes it, at the cost of a small file.
TEST_F(OpenCost, ManyHonestTracksRenderFromTheFirst) {
    const Clip &c = *clip_;
    const Bytes t = tracks(c, 439, with_id);
    const Bytes m = movie(cat({&c.movie_rest, &t}));
    const std::string src = write("tracks_440.mov", cat({&c.head, &m}));
    const std::string out = file("tracks_out/out.mov"), still = file("tracks_out/still.png");
    const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string frames =
        testutil::run_command(testutil::require_tool("ffprobe") + " -v error -count_frames -select_streams v:0 "
                              "-show_entries stream=nb_read_frames -of csv=p=0 " + shell_quote(out))
            .output;
    EXPECT_EQ(frames, "4\n");
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(r.cpu_seconds, 6.0);
    EXPECT_LT(r.max_rss_kb, 250 * 1024) << "kB";
#endif
    const testutil::ProgramResult s =
        testutil::run_program(ZELQA_EXE, {"--cmd_line_snapshot", "-i", src, "-frame", "3", "-o", still});
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_TRUE(std::filesystem::exists(still));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(s.max_rss_kb, 250 * 1024) << "kB";
#endif
}

// A stop while the child is deep in FFmpeg's open (its costliest moment: it has worked
// half a second) ends the program within 2 s, as a stop, and the child with it; FFmpeg's
// interrupt is not heard in these loops.
TEST_F(OpenCost, StopWhileTheFileIsOpenedEndsTheRunAndTheChild) {
    const struct {
        const char *name;
        std::string path;
    } cases[] = {
        {"sidx in a compressed movie", sidx_in_compressed_movie()},
        {"movie under the inflation bound", movie_under_the_inflation_bound()},
        {"2^22 entries over 100 tracks", entries_over_100_tracks()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *job : kJobs) {
            SCOPED_TRACE(job);
            const std::string out = file("stopped/out.mov");
            testutil::SpawnedProgram p(ZELQA_EXE, {job, "-i", c.path, "-o", out});
            const pid_t opener = busy_child(p.pid(), 0.5, 120.0);
            ASSERT_GT(opener, 0) << p.out();
            p.send_signal(SIGINT);
            const auto sent = Clock::now();
            ASSERT_TRUE(p.wait_for_exit(60.0)) << p.out();
            const double took = std::chrono::duration<double>(Clock::now() - sent).count();
            const testutil::ProgramResult r = p.finish();
            // Within 2 s, with room for a loaded machine.
            EXPECT_LT(took, 4.0) << r.out;
            EXPECT_EQ(r.status, 3) << r.out;
            EXPECT_NE(r.out.find("ERROR : Processing stopped\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Invalid input file"), std::string::npos) << r.out;
            EXPECT_FALSE(process_exists(opener));
            EXPECT_FALSE(std::filesystem::exists(file("stopped")));
        }
    }
}

// A compressed movie of 16 real tracks (a picture track and 15 sound tracks, as older
// QuickTime files store a movie) renders and snapshots as its plain twin: the same frames
// and sound, the same picture. FFmpeg reads it through the movie the claims walk inflated.
TEST_F(OpenCost, ACompressedMovieRendersAsItsPlainTwin) {
    std::string args = "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -map 0";
    for (int i = 0; i < 15; ++i) args += " -map 1";
    args += " -c:v libx264 -preset ultrafast -c:a aac";
    const std::string twin = file("twin.mov");
    testutil::ffmpeg_fixture(args, twin);
    const Bytes whole = testutil::read_file(twin);
    const size_t moov = child(whole, std::string::npos, "moov");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_EQ(moov + be32(whole, moov), whole.size()) << "the movie must end the file";
    const Bytes head(whole.begin(), whole.begin() + ptrdiff_t(moov)), movie(whole.begin() + ptrdiff_t(moov), whole.end());
    const Bytes packed = compressed(movie);
    const std::string squeezed = write("squeezed.mov", cat({&head, &packed}));
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    std::string frames[2], stills[2];
    for (int i = 0; i < 2; ++i) {
        const std::string src = i == 0 ? twin : squeezed;
        SCOPED_TRACE(src);
        const std::string folder = file(i == 0 ? "twin_out" : "squeezed_out");
        const testutil::ProgramResult r =
            testutil::run_program(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", folder + "/out.mov"});
        ASSERT_EQ(r.status, 0) << r.out;
        const testutil::ProgramResult s = testutil::run_program(
            ZELQA_EXE, {"--cmd_line_snapshot", "-i", src, "-frame", "12", "-o", folder + "/still.png"});
        ASSERT_EQ(s.status, 0) << s.out;
        frames[i] = testutil::run_command(ffmpeg + " -v error -i " + shell_quote(folder + "/out.mov") +
                                          " -map 0 -c copy -f framemd5 -")
                        .output;
        const Bytes still = testutil::read_file(folder + "/still.png");
        stills[i].assign(still.begin(), still.end());
    }
    EXPECT_GT(std::count(frames[0].begin(), frames[0].end(), '\n'), 25) << frames[0];
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_FALSE(stills[0].empty());
    EXPECT_EQ(stills[1], stills[0]);
}

// The processes that check a file for the program end with it: none is left behind (an
// orphan comes to this process, made their reaper), none holds the program's output open (the
// run's output would not end), and the checks' processor time is the program's.
TEST_F(OpenCost, TheProgramLeavesNoProcessBehind) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Those of this process (another test's program run in it).
    const std::vector<pid_t> before = descendants_of(getpid());
    const auto new_ones = [&] {
        std::vector<pid_t> found;
        for (pid_t p : descendants_of(getpid()))
            if (std::find(before.begin(), before.end(), p) == before.end()) found.push_back(p);
        return found;
    };
    for (const char *job : kJobs) {
        SCOPED_TRACE(job);
        const std::string out = file("left/out.mov");
        const testutil::ProgramResult r = testutil::run_program(ZELQA_EXE, {job, "-i", file("base.mov"), "-o", out});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_GT(r.cpu_seconds, 0.0);
        const auto start = Clock::now();
        std::vector<pid_t> left = new_ones();
        while (!left.empty() && std::chrono::duration<double>(Clock::now() - start).count() < 10.0) {
            for (pid_t p : left) waitpid(p, nullptr, WNOHANG);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = new_ones();
        }
        EXPECT_TRUE(left.empty()) << left.size() << " processes left";
        std::filesystem::remove_all(file("left"));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A stop while the program's own FFmpeg is deep in the source's open (its stream analysis,
// or a seek stepping over an index without a read: the child has passed the file) ends the
// program within 2 s, as a stop, leaving no file.
TEST_F(OpenCost, StopInsideTheSourcesOwnOpenEndsTheProgram) {
    const std::string src = entries_dropped_by_the_edit(1u << 17, uintmax_t(64) << 20);
    const struct {
        const char *job;
        double cpu;  // this process's own processor time past its start-up when the stop is sent
    } cases[] = {
        // The render's own seeks take about a second of its time in all: the stop comes early.
        {"--cmd_line_render", 0.4},
        {"--cmd_line_snapshot", 2.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.job);
        const std::string folder = file("stopped_inside");
        // The program's own start-up (long under the sanitizers): a source refused unread.
        const double start =
            testutil::run_program(ZELQA_EXE, {c.job, "-i", file("missing.mov"), "-o", folder + "/out.mov"})
                .cpu_seconds;
        testutil::SpawnedProgram p(ZELQA_EXE, {c.job, "-i", src, "-o", folder + "/out.mov"});
        bool ended = false;
        while (!ended && process_cpu_seconds(p.pid()) < start + c.cpu) ended = p.wait_for_exit(0.005);
        ASSERT_FALSE(ended) << p.out();
        p.send_signal(SIGINT);
        const auto sent = Clock::now();
        ASSERT_TRUE(p.wait_for_exit(120.0)) << p.out();
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        const testutil::ProgramResult r = p.finish();
        // Within 2 s, with room for a loaded machine.
        EXPECT_LT(took, 4.0) << r.out;
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("INFO : Received stop signal\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR : Processing stopped"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Invalid input file"), std::string::npos) << r.out;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(folder, ec))
            ADD_FAILURE() << "left: " << e.path();
        std::filesystem::remove_all(folder);
    }
}

// The child that checks a file also describes it: its record is the one this process's
// own probe gives (a MOV road completed by FFmpeg, FFmpeg's whole road with several sound
// tracks, AVI, MPEG-TS with a time line), so that the file is not analysed here again.
// With debug lines on, this process describes the file itself, printing them.
TEST_F(OpenCost, TheChildDescribesTheFileAsThisProcessWould) {
    const struct {
        const char *name, *args;
    } cases[] = {
        {"described.mp4",
         "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v libx264 "
         "-preset ultrafast -bf 2 -c:a aac"},
        {"described.mkv",
         "-f lavfi -i testsrc2=size=64x32:rate=30000/1001 -f lavfi -i sine=sample_rate=44100 -f lavfi -i "
         "sine=sample_rate=48000 -map 0 -map 1 -map 2 -t 1 -c:v libx264 -preset ultrafast -c:a:0 flac -ac:a:0 2 "
         "-c:a:1 pcm_s24le -metadata:s:a:1 title=second"},
        {"described.avi",
         "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v mpeg4 -bf 2 -c:a "
         "pcm_s16le"},
        {"described.ts",
         "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v mpeg2video -c:a "
         "mp2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        testutil::ffmpeg_fixture(c.args, path);
        // The test binaries print debug lines.
        const bool was_debug = zlog_debug_enabled();
        zlog_set_debug(false);
        MediaInfo *here = new_media_info();
        probe_media_info(here, path.c_str());
        ff_open_guard_set_program(ZELQA_EXE);
        MediaInfo *child = new_media_info();
        probe_media_info(child, path.c_str());
        MediaInfo *asked = new_media_info();
        asked->filepath = clone_str(path.c_str());
        const bool described = ff_open_guard_probe(asked, true, true, true);
        zlog_set_debug(true);
        MediaInfo *debugged = new_media_info();
        debugged->filepath = clone_str(path.c_str());
        testing::internal::CaptureStdout();
        const bool described_debugged = ff_open_guard_probe(debugged, true, true, true);
        testing::internal::GetCapturedStdout();
        zlog_set_debug(was_debug);
        ff_open_guard_set_program("");
        EXPECT_TRUE(here->have_video);
        EXPECT_GT(here->nb_audio_tracks, 0u);
        EXPECT_EQ(media_info_to_bytes(child), media_info_to_bytes(here));
        EXPECT_TRUE(described);
        EXPECT_TRUE(asked->have_video);
        EXPECT_FALSE(described_debugged);
        EXPECT_FALSE(debugged->have_video);
        free_media_info(&here);
        free_media_info(&child);
        free_media_info(&asked);
        free_media_info(&debugged);
    }
}

// The probe as the window's workers call it, from threads of a threaded process at once:
// each thread's stop ends its own open, the others' files are described.
TEST_F(OpenCost, ProbesOnThreadsHearTheirOwnStop) {
    ff_open_guard_set_program(ZELQA_EXE);
    const std::string costly = sidx_in_compressed_movie(), honest = file("base.mov");
    FfStop stop;
    std::string stopped_text;
    double stopped_after = 0;
    std::atomic<bool> child_seen{false};
    // The threads are joined however the body is left: one left joinable when a line below
    // throws (no thread to be had on a loaded machine) aborted the whole binary. The probe
    // that waits for its stop is stopped first.
    std::jthread stopped([&] {
        FfStopScope scope(&stop);
        try {
            MediaInfo *info = get_media_info(costly.c_str());
            free_media_info(&info);
        } catch (const ProcessError &e) { stopped_text = e.what(); }
    });
    struct StopFirst {
        FfStop &stop;
        ~StopFirst() { stop.stop_now(); }
    } stop_first{stop};
    std::vector<std::jthread> others;
    std::atomic<int> described{0};
    for (int i = 0; i < 3; ++i)
        others.emplace_back([&] {
            MediaInfo *info = get_media_info(honest.c_str());
            if (info->have_video && info->nb_frames == 4) ++described;
            free_media_info(&info);
        });
    const pid_t opener = busy_child(getpid(), 0.5, 120.0);
    EXPECT_GT(opener, 0);
    child_seen = opener > 0;
    const auto sent = Clock::now();
    stop.stop_now();
    stopped.join();
    stopped_after = std::chrono::duration<double>(Clock::now() - sent).count();
    for (std::jthread &t : others) t.join();
    ff_open_guard_set_program("");
    EXPECT_EQ(stopped_text, "Fail to get information : Stopped while the file was opened");
    EXPECT_LT(stopped_after, 2.0);
    EXPECT_EQ(described.load(), 3);
    if (child_seen) {
        EXPECT_FALSE(process_exists(opener));
    }
}

// The probe of the costly file on a thread, its check killed with SIGKILL once it has worked
// half a second (as the system's out-of-memory killer or a user's kill -9 would): the
// probe's failure.
std::string killed_check_text(const std::string &costly) {
    std::string text;
    std::thread probe([&] {
        try {
            MediaInfo *info = get_media_info(costly.c_str());
            free_media_info(&info);
        } catch (const ProcessError &e) { text = e.what(); }
    });
    const pid_t opener = busy_child(getpid(), 0.5, 120.0);
    EXPECT_GT(opener, 0);
    if (opener > 0) kill(opener, SIGKILL);
    probe.join();
    return text;
}

// In a fresh process, the check forked by the server as the window's are. Exits 0 when it
// says so as a spawned check does, its failure on standard error.
[[noreturn]] void killed_served_check_child(const std::string &costly) {
    ff_open_guard_set_program(ZELQA_EXE);
    ff_open_guard_start_server();
    const std::string text = killed_check_text(costly);
    if (text != kFfCheckKilledText) fprintf(stderr, "said: %s\n", text.c_str());
    fflush(stderr);
    _exit(text == kFfCheckKilledText ? 0 : 1);
}

// A check killed from outside the program before its processor time ran out judged nothing:
// spawned by this process or forked by the server, the line says it was killed from outside
// and blames no memory on the file; a console job fails (status 3) and calls the file invalid
// no more than it writes anything.
TEST_F(OpenCost, ACheckKilledFromOutsideIsNotBlamedOnTheFile) {
    const std::string costly = sidx_in_compressed_movie();
    ff_open_guard_set_program(ZELQA_EXE);
    EXPECT_EQ(killed_check_text(costly), kFfCheckKilledText);
    ff_open_guard_set_program("");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(killed_served_check_child(costly), testing::ExitedWithCode(0), "");
    for (const char *job : kJobs) {
        SCOPED_TRACE(job);
        const std::string folder = file("killed");
        testutil::SpawnedProgram p(ZELQA_EXE, {job, "-i", costly, "-o", folder + "/out.mov"});
        const pid_t opener = busy_child(p.pid(), 0.5, 120.0);
        ASSERT_GT(opener, 0) << p.out();
        kill(opener, SIGKILL);
        ASSERT_TRUE(p.wait_for_exit(60.0)) << p.out();
        const testutil::ProgramResult r = p.finish();
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("ERROR : Can't check input file : " + costly + " : " + kFfCheckKilledText + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Invalid input file"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
    }
}

// The probe of `path` in a MediaInfo of its own (no earlier answer kept): empty when it
// passed, else its failure.
std::string probe_text(const std::string &path) {
    MediaInfo *info = new_media_info();
    std::string text;
    try {
        probe_media_info(info, path.c_str());
    } catch (const ProcessError &e) { text = e.what(); }
    free_media_info(&info);
    return text;
}

// In a fresh process, checks forked by the server as the window's are: each file after the
// first is checked by the process the one before passed in. A costly file taken by such a
// process is refused at its own budget, a stop ends it within 2 s, and the files after are
// checked anew. Exits 0 when all holds, its failures on standard error.
[[noreturn]] void kept_checks_child(const std::string &honest, const std::string &costly) {
    ff_open_guard_set_program(ZELQA_EXE);
    ff_open_guard_start_server();
    bool ok = true;
    const auto expect = [&](bool holds, const std::string &what) {
        if (!holds) fprintf(stderr, "failed: %s\n", what.c_str());
        ok = ok && holds;
    };
    const uint64_t costly_bytes = std::filesystem::file_size(costly);
    for (int round = 0; round < 2; ++round) {
        expect(probe_text(honest).empty(), "the honest file passes");
        const std::string passed = probe_text(honest);
        expect(passed.empty(), "the honest file passes again: " + passed);
        const std::vector<pid_t> checking = descendants_of(getpid());
        if (round == 0) {
            const std::string text = probe_text(costly);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            // No memory limit on the check under the sanitizers: a file whose cost is memory
            // (FFmpeg's fragment index) may pass there.
            expect(text.empty() || text == refusal_line(costly_bytes, false), "refused at its budget or passed: " + text);
#else
            expect(text == refusal_line(costly_bytes, false) || text == refusal_line(costly_bytes, true),
                   "refused at its budget: " + text);
#endif
            continue;
        }
        FfStop stop;
        std::string text;
        std::thread probe([&] {
            FfStopScope scope(&stop);
            text = probe_text(costly);
        });
        const pid_t opener = busy_child(getpid(), 0.5, 120.0);
        expect(opener > 0, "a check works on the costly file");
        expect(std::find(checking.begin(), checking.end(), opener) != checking.end(),
               "the check kept from the honest file takes it");
        const auto sent = Clock::now();
        stop.stop_now();
        probe.join();
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        expect(text == "Fail to get information : Stopped while the file was opened", "stopped: " + text);
        expect(took < 2.0, "stopped within 2 s: " + std::to_string(took));
        expect(opener <= 0 || !process_exists(opener), "the stopped check ends");
    }
    const std::string after = probe_text(honest);
    expect(after.empty(), "the honest file passes after: " + after);
    fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST_F(OpenCost, AKeptCheckTakesACostlyFileUnderItsOwnBudget) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string honest = file("base.mov"), costly = sidx_in_compressed_movie();
    EXPECT_EXIT(kept_checks_child(honest, costly), testing::ExitedWithCode(0), "");
}

// 28672 entries of a hundredth of a second (4.8 min), all but the first 16 dropped by the edit,
// in a file of 1 MB less 1 KB (budget 2 s): the check passes it, its seek to the start costing
// about a fifteenth of the budget (counted five times with the check's own work, about half
// of it), but a read of a late frame seeks many times (a second back, two, four... on both
// decoding roads, some 25 start seeks' worth on the render's, 70 seeks asked by number), each
// seek stepping over the dropped entries: three to four budgets. A seek's cost grows faster
// than the entries: with 2^15 the check's share came to the budget on a slower machine, and
// with 24576 a frame asked by number cost under two budgets on this one.
constexpr uint32_t kSeekEntries = 28672;
constexpr uintmax_t kSeekBytes = (uintmax_t(1) << 20) - 1024;
constexpr uint32_t kSeekTimescale = 100;
constexpr uint32_t kLateFrame = 16000;

// Each seek of a read counted as a sixteenth of the file's budget, whatever it cost this
// machine: a read is refused at its 17th seek.
std::atomic<int> g_seeks{0};
double g_seek_charge = 0;
double counted_seek(double) {
    ++g_seeks;
    return g_seek_charge;
}

// The source's own reads, opened as the window's render from an in point and its preview open
// it: one whose seeks cost past the file's budget is refused with the check's line at the seek
// that passed it (they cost up to four budgets, then failed the frame); the bound is a read's
// own, so a read of frame 0 after it (a seek or two) is not refused. The seeks are counted as
// work: their processor time, which a faster machine shortens, left some reads under the
// budget.
TEST_F(OpenCost, AReadWhoseSeeksPassTheBudgetIsRefused) {
    const std::string src = entries_dropped_by_the_edit(kSeekEntries, kSeekBytes, kSeekTimescale);
    const uint64_t bytes = std::filesystem::file_size(src);
    const FfOpenBudget budget = ff_open_budget(bytes);
    const std::string line = "Fail to get information : Opening the file takes more than " +
                             std::to_string(budget.cpu_seconds) + " s of processor time, more than its " +
                             std::to_string(bytes) + " bytes allow";
    const bool was_debug = zlog_debug_enabled();
    zlog_set_debug(false);
    MediaInfo *info = get_media_info(src.c_str());
    g_seek_charge = double(budget.cpu_seconds) / 16;
    ff_seek_cost_set_meter_for_tests(counted_seek);
    struct MeterReset {
        ~MeterReset() { ff_seek_cost_set_meter_for_tests(nullptr); }
    } meter_reset;
    for (const bool by_number : {false, true}) {
        SCOPED_TRACE(by_number ? "frame asked by number" : "render from a late frame");
        VideoSourceParams sp;
        sp.info = info;
        sp.first = by_number ? 0 : kLateFrame;
        VideoDemuxer *d = open_video_source(sp);
        VideoFrame *frame = video_frame_new();
        std::string refused;
        g_seeks = 0;
        try {
            if (by_number) {
                video_demuxer_get_frame(d, kLateFrame, frame, false);
            } else {
                video_demuxer_demux(d, &frame);
            }
        } catch (const FfCostRefusal &e) { refused = e.what(); }
        EXPECT_EQ(refused, line);
        // The seek that passed the budget ended the read.
        EXPECT_EQ(g_seeks.load(), 17);
        if (by_number) {
            refused.clear();
            g_seeks = 0;
            try {
                video_demuxer_get_frame(d, 0, frame, false);
            } catch (const FfCostRefusal &e) { refused = e.what(); }
            EXPECT_EQ(refused, "");
            EXPECT_GT(g_seeks.load(), 0);
        }
        video_frame_destroy(&frame);
        video_demuxer_free(d);
    }
    free_media_info(&info);
    zlog_set_debug(was_debug);
}

// The same file through the program: the check passes it, then the snapshot of a late frame
// is refused at about the budget as the check refuses a file (they cost several budgets, then
// "Fail to read frame"), nothing written; a stop while it seeks ends the program within 2 s. On
// a machine slow enough that the check's share of the seeks passes the budget, the check
// refuses the file with the same line, and there are no seeks to stop.
TEST_F(OpenCost, ASnapshotWhoseSeeksPassTheBudgetIsRefused) {
    const std::string src = entries_dropped_by_the_edit(kSeekEntries, kSeekBytes, kSeekTimescale);
    [[maybe_unused]] const FfOpenBudget budget = ff_open_budget(std::filesystem::file_size(src));
    const std::string folder = file("seeks_refused");
    const std::vector<std::string> args = {"--cmd_line_snapshot", "-i", src, "-frame", std::to_string(kLateFrame),
                                           "-o", folder + "/still.png"};
    // The program's own start-up (long under the sanitizers): a source refused unread.
    const testutil::ProgramResult start =
        testutil::run_program(ZELQA_EXE, {args[0], "-i", file("missing.mov"), "-o", folder + "/still.png"});
    testutil::SpawnedProgram run(ZELQA_EXE, args);
    const OwnCost own = own_cost_to_the_end(run);
    const testutil::ProgramResult r = run.finish();
    EXPECT_EQ(r.status, 2) << r.out;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // its budget four times as long
    EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src +
                         " : Fail to get information : Opening the file takes more than " +
                         std::to_string(budget.cpu_seconds) + " s of processor time, more than its "),
              std::string::npos)
        << r.out;
    // The check and the open, under the budget, then the read's seeks at the budget.
    EXPECT_LT(r.cpu_seconds, start.cpu_seconds * 2 + 2.0 * budget.cpu_seconds + 1.0);
#endif
    EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
    // The seeks, counted to the budget, are the program's own work; the check's are its child's.
    if (own.cpu_seconds < start.cpu_seconds + budget.cpu_seconds / 2.0)
        GTEST_SKIP() << "the check refused the file (" << own.cpu_seconds
                     << " s of the program's own): no seeks to stop";

    // A stop once the program's own work is in the seeks.
    testutil::SpawnedProgram p(ZELQA_EXE, args);
    bool ended = false;
    while (!ended && process_cpu_seconds(p.pid()) < start.cpu_seconds + 1.0) ended = p.wait_for_exit(0.005);
    ASSERT_FALSE(ended) << p.out();
    p.send_signal(SIGINT);
    const auto sent = Clock::now();
    ASSERT_TRUE(p.wait_for_exit(60.0)) << p.out();
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    const testutil::ProgramResult stopped = p.finish();
    // Within 2 s, with room for a loaded machine.
    EXPECT_LT(took, 4.0) << stopped.out;
    EXPECT_EQ(stopped.status, 3) << stopped.out;
    EXPECT_NE(stopped.out.find("ERROR : Processing stopped"), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("Invalid input file"), std::string::npos) << stopped.out;
    EXPECT_FALSE(std::filesystem::exists(folder)) << stopped.out;
}

// A context as a source reads it: each stream's parameters and times, then its first packets.
std::string context_text(AVFormatContext *ctx) {
    std::ostringstream o;
    o << ctx->nb_streams << " streams, start " << ctx->start_time << ", duration " << ctx->duration << "\n";
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVCodecParameters *p = st->codecpar;
        o << i << ": " << p->codec_type << " " << p->codec_id << " " << p->format << " " << p->width << "x"
          << p->height << " delay " << p->video_delay << " field " << p->field_order << " colour " << p->color_range
          << "/" << p->color_primaries << "/" << p->color_trc << "/" << p->color_space << "/" << p->chroma_location
          << " profile " << p->profile << "/" << p->level << " bits " << p->bits_per_raw_sample << " sar "
          << p->sample_aspect_ratio.num << "/" << p->sample_aspect_ratio.den << " rate " << p->sample_rate
          << " r " << st->r_frame_rate.num << "/" << st->r_frame_rate.den << " avg " << st->avg_frame_rate.num
          << "/" << st->avg_frame_rate.den << " base " << st->time_base.num << "/" << st->time_base.den
          << " start " << st->start_time << " duration " << st->duration << " frames " << st->nb_frames
          << " discard " << st->discard << "\n";
    }
    AVPacket *pkt = av_packet_alloc();
    for (int n = 0; n < 40 && av_read_frame(ctx, pkt) >= 0; ++n) {
        o << pkt->stream_index << " " << pkt->pts << " " << pkt->dts << " " << pkt->duration << " " << pkt->size
          << " " << pkt->flags << " " << pkt->pos << "\n";
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return o.str();
}

// The console jobs open a file's video ahead while its check analyses it, and the source takes
// that context: it reads as the source's own open and analysis of the file would, in each
// container. It is taken once, only once the check passed, and not for a file written since
// its check, nor with debug lines on (the check does not describe the file then).
TEST_F(OpenCost, AFileOpenedAheadReadsAsTheSourcesOwnOpen) {
    const struct {
        const char *name, *args;
    } cases[] = {
        {"ahead.mp4",
         "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v libx264 "
         "-preset ultrafast -bf 2 -c:a aac"},
        {"ahead.mkv",
         "-f lavfi -i testsrc2=size=64x32:rate=30000/1001 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v libx264 "
         "-preset ultrafast -c:a flac"},
        {"ahead.avi",
         "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v mpeg4 -bf 2 -c:a "
         "pcm_s16le"},
        {"ahead.ts",
         "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v mpeg2video -c:a "
         "mp2"},
    };
    const bool was_debug = zlog_debug_enabled();
    zlog_set_debug(false);
    ff_open_guard_set_program(ZELQA_EXE);
    ff_open_ahead_enable();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        testutil::ffmpeg_fixture(c.args, path);
        MediaInfo *info = get_media_info(path.c_str());
        AVFormatContext *ahead = nullptr;
        int analysed = -1;
        ASSERT_TRUE(ff_open_ahead_take(path.c_str(), info->file, &ahead, &analysed));
        EXPECT_GE(analysed, 0);
        AVFormatContext *own = nullptr;
        ASSERT_GE(ff_open_input(&own, path.c_str()), 0);
        ASSERT_GE(ff_find_stream_info_of(own, ff_probe_streams(own, true, false)), 0);
        EXPECT_EQ(context_text(ahead), context_text(own));
        AVFormatContext *again = nullptr;
        EXPECT_FALSE(ff_open_ahead_take(path.c_str(), info->file, &again, &analysed));
        ff_close_input(&ahead);
        ff_close_input(&own);
        free_media_info(&info);

        // Written since its check: its context is let go.
        const std::string written = file(std::string("written_") + c.name);
        std::filesystem::copy_file(path, written);
        info = get_media_info(written.c_str());
        const FileIdentity checked = info->file;
        free_media_info(&info);
        std::filesystem::last_write_time(written, std::filesystem::last_write_time(written) + std::chrono::seconds(1));
        EXPECT_FALSE(ff_open_ahead_take(written.c_str(), checked, &again, &analysed));
    }
    // Debug lines on: nothing opened ahead.
    zlog_set_debug(true);
    testing::internal::CaptureStdout();
    MediaInfo *info = get_media_info(file("ahead.mp4").c_str());
    testing::internal::GetCapturedStdout();
    const FileIdentity checked = info->file;
    free_media_info(&info);
    AVFormatContext *none = nullptr;
    int analysed = -1;
    EXPECT_FALSE(ff_open_ahead_take(file("ahead.mp4").c_str(), checked, &none, &analysed));
    ff_open_guard_set_watcher(nullptr);
    ff_open_guard_set_program("");
    zlog_set_debug(was_debug);
}

// The watcher of the open ahead, and the stages a test's own watcher heard before passing them
// on: it stops the probe on this thread once the child has opened and analysed the file.
FfCheckWatcher g_ahead_watcher = nullptr;
FfStop *g_stop_once_analysed = nullptr;
std::vector<FfCheckStage> g_stages;
Clock::time_point g_stopped_at;

void stop_once_analysed(const char *path, const FileIdentity &file, FfCheckStage stage) {
    g_ahead_watcher(path, file, stage);
    g_stages.push_back(stage);
    if (stage != FfCheckStage::Analysed) return;
    g_stopped_at = Clock::now();
    g_stop_once_analysed->stop_now();
}

// A stop while the check's child works past the file's open and analysis ends the probe as
// before, and what was opened ahead is let go: nothing is taken after it. The stop comes as the
// child says its analysis passed; waiting for the child's processor time instead missed a child
// that ended first.
TEST_F(OpenCost, AStopAfterTheChildOpenedTheFileLetsGoOfWhatWasOpenedAhead) {
    const std::string src = entries_dropped_by_the_edit(kSeekEntries, kSeekBytes, kSeekTimescale);
    // With debug lines on, nothing is opened ahead.
    const bool was_debug = zlog_debug_enabled();
    zlog_set_debug(false);
    ff_open_guard_set_program(ZELQA_EXE);
    ff_open_ahead_enable();
    FfStop stop;
    g_stop_once_analysed = &stop;
    g_stages.clear();
    g_ahead_watcher = ff_open_guard_set_watcher(stop_once_analysed);
    ASSERT_NE(g_ahead_watcher, nullptr);
    std::string text;
    std::thread probe([&] {
        FfStopScope scope(&stop);
        try {
            MediaInfo *info = get_media_info(src.c_str());
            free_media_info(&info);
        } catch (const ProcessError &e) { text = e.what(); }
    });
    probe.join();
    const double took = std::chrono::duration<double>(Clock::now() - g_stopped_at).count();
    AVFormatContext *ahead = nullptr;
    int analysed = -1;
    struct stat st {};
    ASSERT_EQ(stat(src.c_str(), &st), 0);
    EXPECT_FALSE(ff_open_ahead_take(src.c_str(), file_identity_of(st), &ahead, &analysed));
    // Its thread closes the file at its next read.
    const auto held = [&] {
        std::error_code ec;
        for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
            if (std::filesystem::read_symlink(fd.path(), ec) == src) return true;
        return false;
    };
    const auto waited = Clock::now();
    while (held() && std::chrono::duration<double>(Clock::now() - waited).count() < 60.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(held());
    ff_open_guard_set_watcher(nullptr);
    ff_open_guard_set_program("");
    zlog_set_debug(was_debug);
    const std::vector<FfCheckStage> stages = {FfCheckStage::Opened, FfCheckStage::Analysed, FfCheckStage::Refused};
    EXPECT_EQ(g_stages, stages);
    EXPECT_EQ(text, "Fail to get information : Stopped while the file was opened");
    EXPECT_LT(took, 2.0);
}

// The stream (Annex B, baseline, picture order type 2) with its sequence parameter set
// claiming pictures of `mbs` x `mbs` macroblocks: its slices hold a picture's first
// macroblocks only, and the decoder conceals the rest.
Bytes claiming_pictures_of(const Bytes &stream, uint32_t mbs) {
    const uint8_t start[] = {0, 0, 1, 0x67};
    const auto sps = std::search(stream.begin(), stream.end(), start, start + 4);
    EXPECT_NE(sps, stream.end());
    if (sps == stream.end()) return stream;
    const size_t from = size_t(sps - stream.begin()) + 4;
    const uint8_t next[] = {0, 0, 1};
    size_t to = size_t(std::search(stream.begin() + ptrdiff_t(from), stream.end(), next, next + 3) - stream.begin());
    while (to > from && stream[to - 1] == 0) --to;
    const std::vector<bool> bits =
        rbsp_bits(Bytes(stream.begin() + ptrdiff_t(from), stream.begin() + ptrdiff_t(to)), 0);
    size_t at = 24;  // profile, constraints, level
    for (int i = 0; i < 2; ++i) read_ue(bits, &at);  // its id, the frame number's bits
    EXPECT_EQ(read_ue(bits, &at), 2u) << "picture order type";
    read_ue(bits, &at);  // reference frames
    ++at;                // gaps allowed
    std::vector<bool> out(bits.begin(), bits.begin() + ptrdiff_t(at));
    read_ue(bits, &at);
    read_ue(bits, &at);
    put_ue(out, mbs - 1);
    put_ue(out, mbs - 1);
    out.insert(out.end(), bits.begin() + ptrdiff_t(at), bits.end());
    while (!out.empty() && !out.back()) out.pop_back();  // to the stop bit, then to a byte
    while (out.size() % 8) out.push_back(false);
    Bytes b(stream.begin(), stream.begin() + ptrdiff_t(from));
    const Bytes payload = escaped(out);
    b.insert(b.end(), payload.begin(), payload.end());
    b.insert(b.end(), stream.begin() + ptrdiff_t(to), stream.end());
    return b;
}

// H.264 claiming a picture of 10240x10240 in a few hundred bytes, whose analysis (the picture
// decoded) costs the check's child seconds: raw, and in an MP4 stating 16x16 pictures. The
// file's video is opened ahead while the child analyses it, and analysed beside it only where
// the stream's parameter sets claim small pictures: however the check would end, the
// program's own process has paid nothing for that analysis while the child works on it. It
// once ran the same analysis beside the child, unbounded (3 to 4 s and 280 MB more than its
// start); an analysis trusting the stated size pays the same for the MP4. Stopped once the
// child has worked on it a second.
TEST_F(OpenCost, AnAnalysisTheCheckRefusesCostsTheProgramNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the check's budget is four times as long and its memory unbounded: the analysis may pass";
#endif
    testutil::ffmpeg_fixture(
        "-f lavfi -i color=c=gray:size=16x16:rate=25 -frames:v 1 -c:v libx264 -profile:v baseline -preset ultrafast",
        file("small.h264"));
    const std::string raw =
        write("claims_10240.h264", claiming_pictures_of(testutil::read_file(file("small.h264")), 640));
    ASSERT_LT(std::filesystem::file_size(raw), 2048u);
    testutil::ffmpeg_fixture("-r 25 -i " + shell_quote(raw) + " -c copy", file("claims_10240.mp4"));
    Bytes mp4 = testutil::read_file(file("claims_10240.mp4"));
    const size_t trak = child(mp4, child(mp4, std::string::npos, "moov"), "trak");
    ASSERT_NE(trak, std::string::npos);
    const size_t stsd = child(mp4, stbl_of(Bytes(mp4.begin() + ptrdiff_t(trak), mp4.end())) + trak, "stsd");
    ASSERT_NE(stsd, std::string::npos);
    // The sample entry's width and height (16-bit each), past its reserved and index fields.
    const size_t sizes = stsd + 16 + 8 + 8 + 16;
    ASSERT_EQ(std::string(mp4.begin() + ptrdiff_t(stsd) + 20, mp4.begin() + ptrdiff_t(stsd) + 24), "avc1");
    ASSERT_EQ(be32(mp4, sizes), (640u * 16) << 16 | 640u * 16);
    set_be32(mp4, sizes, 16u << 16 | 16u);
    const struct {
        const char *name;
        std::string path;
    } cases[] = {{"raw", raw}, {"MP4 stating 16x16", write("states_16.mp4", mp4)}};

    const std::string folder = file("claims_out");
    testutil::ProgramResult r;
    // The program's own start-up: a source refused unread.
    testutil::SpawnedProgram missing(ZELQA_EXE, {"--cmd_line_render", "-i", file("missing.mov"), "-o", folder + "/out.mov"});
    OwnCost unread = own_cost_to_the_end(missing);
    r = missing.finish();
    const auto stopped_cost = [&](const std::string &source, testutil::ProgramResult *out) {
        testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", source, "-o", folder + "/out.mov"});
        const pid_t worker = busy_child(p.pid(), 1.0, 120.0);
        EXPECT_GT(worker, 0) << "the check's child never worked a second on the analysis";
        p.send_signal(SIGINT);
        const OwnCost c = own_cost_to_the_end(p);
        *out = p.finish();
        return c;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OwnCost cost = stopped_cost(c.path, &r);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("ERROR : Processing stopped"), std::string::npos) << r.out;
        // A loaded machine stretches processor time: past the bound, the lesser of two runs (the
        // analysis would cost its second on every run).
        if (cost.cpu_seconds >= unread.cpu_seconds * 1.5 + 1.0)
            cost.cpu_seconds = std::min(cost.cpu_seconds, stopped_cost(c.path, &r).cpu_seconds);
        EXPECT_LT(cost.cpu_seconds, unread.cpu_seconds * 1.5 + 1.0) << unread.cpu_seconds << " s unread";
        EXPECT_LT(cost.peak_kb, unread.peak_kb + 64 * 1024) << "kB";
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

}  // namespace

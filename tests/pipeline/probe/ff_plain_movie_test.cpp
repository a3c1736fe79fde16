// A file whose movie is compressed, read by FFmpeg through the input that shows it plainly:
// FFmpeg reads it as it reads it through its own inflation, which it no longer makes; the
// movie is inflated once, by the program, which hands it to its check.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "container/mov/mov_reader.h"
#include "container/mov/mov_reader_fixtures.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/ff_plain_movie.h"
#include "pipeline/probe/media_info.h"
#include "pipeline/probe/media_probe.h"
#include "testutil/testutil.h"

namespace {
std::atomic<int> g_uncompress_calls{0};
}

// FFmpeg inflates a compressed movie with zlib's uncompress: counted here, then done.
extern "C" int uncompress(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len) {
    g_uncompress_calls.fetch_add(1);
    using Fn = int (*)(Bytef *, uLongf *, const Bytef *, uLong);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "uncompress"));
    return real(dest, dest_len, source, source_len);
}

namespace {

using movtest::Bytes;

uint32_t be32_at(const Bytes &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The file with its movie, which ends it, compressed: moov { cmov { dcom "zlib", cmvd } }.
Bytes with_compressed_movie(const Bytes &file) {
    size_t moov = 0;
    while (moov + 8 <= file.size() && std::memcmp(&file[moov + 4], "moov", 4) != 0) moov += be32_at(file, moov);
    EXPECT_LT(moov + 8, file.size());
    EXPECT_EQ(moov + be32_at(file, moov), file.size()) << "the movie must end the file";
    const Bytes plain(file.begin() + ptrdiff_t(moov), file.end());
    uLongf packed_size = compressBound(uLong(plain.size()));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, plain.data(), uLong(plain.size()), 9), Z_OK);
    packed.resize(packed_size);
    Bytes cmvd;
    movtest::put_be32(cmvd, uint32_t(plain.size()));
    movtest::append(cmvd, packed);
    Bytes out(file.begin(), file.begin() + ptrdiff_t(moov));
    movtest::append(out, movtest::atom("moov", movtest::atom("cmov", movtest::atoms({movtest::atom("dcom", {'z', 'l', 'i', 'b'}),
                                                                                   movtest::atom("cmvd", cmvd)}))));
    return out;
}

// What FFmpeg makes of a file: its streams as their analysis leaves them, then every packet.
std::string reading_of(AVFormatContext *ctx) {
    std::string r;
    const auto add = [&](const std::string &what, int64_t v) { r += what + "=" + std::to_string(v) + "\n"; };
    EXPECT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    add("streams", ctx->nb_streams);
    add("duration", ctx->duration);
    add("start", ctx->start_time);
    add("bit_rate", ctx->bit_rate);
    for (const AVDictionaryEntry *e = nullptr; (e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
        r += std::string(e->key) + ":" + e->value + "\n";
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVCodecParameters *p = st->codecpar;
        add("codec", p->codec_id), add("tag", p->codec_tag), add("width", p->width), add("height", p->height);
        add("format", p->format), add("rate", p->sample_rate), add("channels", p->ch_layout.nb_channels);
        add("stream_bit_rate", p->bit_rate), add("frames", st->nb_frames), add("st_duration", st->duration);
        add("st_start", st->start_time), add("tb", st->time_base.num), add("tb_den", st->time_base.den);
        add("fps", st->avg_frame_rate.num), add("fps_den", st->avg_frame_rate.den);
        add("entries", avformat_index_get_entries_count(st));
        r += std::string(reinterpret_cast<const char *>(p->extradata), size_t(std::max(p->extradata_size, 0))) + "\n";
        for (const AVDictionaryEntry *e = nullptr; (e = av_dict_get(st->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
            r += std::string(e->key) + ":" + e->value + "\n";
    }
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        add("packet", pkt->stream_index), add("pts", pkt->pts), add("dts", pkt->dts), add("pos", pkt->pos);
        add("flags", pkt->flags);
        r += std::to_string(std::hash<std::string>{}(std::string(reinterpret_cast<const char *>(pkt->data), size_t(pkt->size)))) + "\n";
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return r;
}

// The first line where two readings differ, and its number; empty when they are the same.
std::string first_difference(const std::string &a, const std::string &b) {
    size_t at = 0, line = 1;
    while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
    if (a.size() == b.size() && at == a.size()) return "";
    const size_t from = a.rfind('\n', at ? at - 1 : 0);
    const size_t start = from == std::string::npos || at == 0 ? 0 : from + 1;
    const auto line_of = [&](const std::string &s) { return s.substr(start, s.find('\n', start) - start); };
    return "line " + std::to_string(line) + ": \"" + line_of(a) + "\" against \"" + line_of(b) + "\"";
}

// FFmpeg's own reading of the file, inflating its movie itself.
std::string own_reading(const std::string &path) {
    AVFormatContext *ctx = nullptr;
    EXPECT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
    if (!ctx) return "";
    const std::string r = reading_of(ctx);
    avformat_close_input(&ctx);
    return r;
}

// The reading through ff_open_input, as the program's opens make it.
std::string program_reading(const std::string &path) {
    AVFormatContext *ctx = nullptr;
    EXPECT_EQ(ff_open_input(&ctx, path.c_str()), 0);
    if (!ctx) return "";
    const std::string r = reading_of(ctx);
    ff_close_input(&ctx);
    return r;
}

class FfOpenPlainMovie : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        // A picture track and 15 sound tracks, the movie last as the ffmpeg tool writes it.
        std::string args = "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -map 0";
        for (int i = 0; i < 15; ++i) args += " -map 1";
        args += " -c:v libx264 -preset ultrafast -c:a aac -timecode 01:00:00:00";
        testutil::ffmpeg_fixture(args, dir_->file("plain.mov"));
        testutil::write_file(dir_->file("compressed.mov"), with_compressed_movie(testutil::read_file(dir_->file("plain.mov"))));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ff_plain_movie_forget(); }
    void TearDown() override { ff_plain_movie_forget(); }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static testutil::TempDir *dir_;
};

testutil::TempDir *FfOpenPlainMovie::dir_ = nullptr;

// The program's probe and opens of a compressed movie read what FFmpeg's own reading gives,
// every packet of its 17 tracks included, with the movie inflated once (by the claims walk)
// and never by FFmpeg.
TEST_F(FfOpenPlainMovie, TheProgramInflatesItOnceAndReadsWhatFfmpegReads) {
    const std::string path = file("compressed.mov");
    const uint64_t inflated = mov_inflated_movies();
    const int by_ffmpeg = g_uncompress_calls.load();
    MediaInfo *info = get_media_info(path.c_str());
    EXPECT_TRUE(info->have_video);
    EXPECT_EQ(info->nb_audio_tracks, 15u);
    EXPECT_TRUE(info->have_tc);
    free_media_info(&info);
    const std::string first = program_reading(path), second = program_reading(path);
    EXPECT_EQ(mov_inflated_movies() - inflated, 1u);
    EXPECT_EQ(g_uncompress_calls.load() - by_ffmpeg, 0);

    // FFmpeg's own reading inflates it (which shows it is counted here).
    const std::string own = own_reading(path);
    EXPECT_EQ(g_uncompress_calls.load() - by_ffmpeg, 1);
    EXPECT_NE(own.find("packet="), std::string::npos);
    EXPECT_EQ(first_difference(first, own), "");
    EXPECT_EQ(first_difference(second, own), "");
    // The plain twin's movie is not touched.
    const uint64_t before_twin = mov_inflated_movies();
    program_reading(file("plain.mov"));
    EXPECT_EQ(mov_inflated_movies(), before_twin);
}

// The reading through ff_open_input of the file `path` held when `file` was taken, as the
// sources open a file described; with *opened the open's return.
std::string described_reading(const std::string &path, const FileIdentity &file, int *opened) {
    AVFormatContext *ctx = nullptr;
    *opened = ff_open_input(&ctx, path.c_str(), &file);
    if (!ctx) return "";
    const std::string r = std::string(ctx->iformat->name) + "\n" + reading_of(ctx);
    ff_close_input(&ctx);
    return r;
}

FileIdentity identity_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return file_identity_of(st);
}

// A file opened as the one described reads as its name reads it, the name choosing the
// demuxer (sound whose format only its name tells, a compressed movie read through the
// movie inflated here); renamed over by another file, it is refused, never read.
TEST_F(FfOpenPlainMovie, AFileDescribedReadsAsItsNameOrIsRefused) {
    testutil::ffmpeg_fixture("-f lavfi -i sine=sample_rate=8000 -t 0.5 -f s16le", file("tone.sw"));
    testutil::ffmpeg_fixture("-f lavfi -i sine=sample_rate=8000:frequency=200 -t 0.3 -f s16le", file("other.sw"));
    const struct {
        const char *name, *other;
    } cases[] = {
        {"plain.mov", "compressed.mov"},
        {"compressed.mov", "plain.mov"},
        {"tone.sw", "other.sw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string("described_") + c.name);
        std::filesystem::copy_file(file(c.name), path, std::filesystem::copy_options::overwrite_existing);
        const FileIdentity described = identity_of(path);
        AVFormatContext *ctx = nullptr;
        ASSERT_EQ(ff_open_input(&ctx, path.c_str()), 0);
        const std::string by_name = std::string(ctx->iformat->name) + "\n" + reading_of(ctx);
        ff_close_input(&ctx);
        int opened = -1;
        EXPECT_EQ(first_difference(described_reading(path, described, &opened), by_name), "");
        EXPECT_EQ(opened, 0);
        EXPECT_TRUE(std::strcmp(c.name, "tone.sw") != 0 || by_name.rfind("s16le\n", 0) == 0) << by_name;

        const std::string over = path + ".next";
        std::filesystem::copy_file(file(c.other), over, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(over, path);
        EXPECT_EQ(described_reading(path, described, &opened), "");
        EXPECT_EQ(opened, kFfFileChanged);
        // Described as it is now, it reads.
        EXPECT_NE(described_reading(path, identity_of(path), &opened), "");
        EXPECT_EQ(opened, 0);
    }
}

// Opens without the walk (a check process, or a movie no longer kept) inflate it on the
// first open and share it; a file written since is inflated anew.
TEST_F(FfOpenPlainMovie, OpensWithoutTheWalkShareOneInflation) {
    const std::string path = file("rewritten.mov");
    std::filesystem::copy_file(file("compressed.mov"), path, std::filesystem::copy_options::overwrite_existing);
    const uint64_t inflated = mov_inflated_movies();
    const int by_ffmpeg = g_uncompress_calls.load();
    const std::string own = own_reading(path);
    const int own_calls = g_uncompress_calls.load() - by_ffmpeg;
    EXPECT_EQ(first_difference(program_reading(path), own), "");
    EXPECT_EQ(first_difference(program_reading(path), own), "");
    EXPECT_EQ(mov_inflated_movies() - inflated, 1u);
    // Its movie atom's bytes changed in place (the same size): read again, as FFmpeg reads it.
    const Bytes twin = testutil::read_file(file("plain.mov"));
    testutil::write_file(path, with_compressed_movie(twin));
    EXPECT_EQ(first_difference(program_reading(path), own), "");
    EXPECT_EQ(mov_inflated_movies() - inflated, 2u);
    EXPECT_EQ(g_uncompress_calls.load() - by_ffmpeg, own_calls);
}

// The check's process (the program's child mode, run here in a process of its own) opens
// the file twice, for its analysis and its read to the end: one inflation, none by FFmpeg;
// none at all when the program hands it the movie it inflated, that file's alone.
TEST_F(FfOpenPlainMovie, TheCheckInflatesItOnceOrTakesTheProgramsMovie) {
    const std::string path = file("compressed.mov");
    const std::string other = file("other.mov");
    std::filesystem::copy_file(path, other, std::filesystem::copy_options::overwrite_existing);
    const pid_t parent = getpid();
    const FfOpenBudget budget = ff_open_budget(std::filesystem::file_size(path));
    // Runs the check of `path`, given `shared` (none when empty); its inflations, FFmpeg's.
    const auto check = [&](const std::string &shared) {
        int answer[2], counts[2];
        EXPECT_EQ(pipe(answer), 0);
        EXPECT_EQ(pipe(counts), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(answer[0]);
            close(counts[0]);
            if (dup2(answer[1], 3) != 3) _exit(90);
            const uint64_t inflated = mov_inflated_movies();
            const int by_ffmpeg = g_uncompress_calls.load();
            std::string args[] = {"zelqa",
                                  kFfOpenCheckMode,
                                  path,
                                  "wva",
                                  std::to_string(budget.memory_bytes),
                                  std::to_string(budget.cpu_seconds),
                                  std::to_string(parent),
                                  "-",
                                  shared};
            const int argc = shared.empty() ? 7 : 9;
            char *argv[10] = {};
            for (int i = 0; i < argc; ++i) argv[i] = args[i].data();
            const int status = ff_open_guard_child_main(argc, argv);
            const std::string said = std::to_string(mov_inflated_movies() - inflated) + " " +
                                     std::to_string(g_uncompress_calls.load() - by_ffmpeg);
            if (write(counts[1], said.data(), said.size()) != ssize_t(said.size())) _exit(91);
            _exit(status);
        }
        close(answer[1]);
        close(counts[1]);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        char buf[256] = {};
        const ssize_t n = read(answer[0], buf, sizeof buf - 1);
        char said[64] = {};
        const ssize_t m = read(counts[0], said, sizeof said - 1);
        close(answer[0]);
        close(counts[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The answer follows the bytes that tell the file is open, then analysed.
        EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))).rfind("\2\3passed ", 0), 0u) << buf;
        return std::string(said, size_t(std::max<ssize_t>(m, 0)));
    };
    // The walk's movie of `of`, as the program keeps it, and the argument that hands it over.
    struct Shared {
        std::shared_ptr<const MovPlainMovie> movie;
        std::string arg;
    };
    const auto share = [](const std::string &of) {
        Shared s;
        EXPECT_NO_THROW(mov_check_file_claims(of.c_str(), &s.movie));
        EXPECT_TRUE(s.movie && s.movie->movie && s.movie->movie->fd() >= 0);
        if (s.movie) s.arg = ff_plain_movie_share(*s.movie);
        EXPECT_FALSE(s.arg.empty());
        return s;
    };
    // The argument with its field `i` (0: the descriptor's path, 1: the movie's size, 2: the
    // file's size) made `value`.
    const auto with = [](const std::string &arg, size_t i, const std::string &value) {
        std::istringstream in(arg);
        std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
        EXPECT_GT(fields.size(), i);
        fields.at(i) = value;
        std::string out;
        for (const std::string &f : fields) out += (out.empty() ? "" : " ") + f;
        return out;
    };

    EXPECT_EQ(check(""), "1 0");
    const Shared own = share(path);
    EXPECT_EQ(check(own.arg), "0 0");
    // The movie's bytes less the last, in a memory file of their own.
    const int cut = memfd_create("cut", MFD_CLOEXEC);
    ASSERT_GE(cut, 0);
    const SharedBytes &bytes = *own.movie->movie;
    EXPECT_EQ(write(cut, bytes.data(), bytes.size() - 1), ssize_t(bytes.size() - 1));
    const std::string cut_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(cut);
    const Shared theirs = share(other);
    const struct {
        const char *name;
        std::string arg;
    } refused[] = {
        {"another file's movie", theirs.arg},
        {"no such descriptor", with(own.arg, 0, "/proc/" + std::to_string(getpid()) + "/fd/100000")},
        {"a file, not a memory file", with(own.arg, 0, path)},
        {"cut short", with(own.arg, 0, cut_path)},
        {"a size past the bound", with(own.arg, 1, std::to_string((uint64_t(64) << 20) + 1))},
        {"another file size", with(own.arg, 2, std::to_string(std::filesystem::file_size(path) + 1))},
        {"more than it says", own.arg + " 1"},
        {"less than it says", own.arg.substr(0, own.arg.rfind(' '))},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.arg), "1 0");
    }
    close(cut);
}

}  // namespace

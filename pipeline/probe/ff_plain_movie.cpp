/*
 * Lets FFmpeg's MOV demuxer open a file whose movie atom is compressed by showing it the inflated
 * movie as extra bytes past the file's end. Movies found by the walk, or handed over by another
 * process as a line of text, sit in a small list under one mutex, matched by path and file
 * identity. Attaching takes a movie from that list or walks the file, then gives the format
 * context an input of its own. Call the opened step once the header is read, so that later reads
 * see the plain file, and free the input last.
 */
#include "pipeline/probe/ff_plain_movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "container/mov/mov_reader.h"
#include "platform/core/byte_order.h"

namespace {

// Movies kept at most, and their bytes together: the walk's of the files probed last.
constexpr size_t kKeptMovies = 8;
constexpr uint64_t kKeptBytes = uint64_t(256) << 20;
// What FFmpeg's own file input reads at once.
constexpr int kBufferSize = 32768;

struct Kept {
    std::string path;
    std::shared_ptr<const MovPlainMovie> movie;
};

// Never destroyed: a source's open on a thread of its own may still read them as the program
// exits.
std::mutex &g_mutex = *new std::mutex;
// Read and changed only with g_mutex held.
std::vector<Kept> &g_kept = *new std::vector<Kept>;  // oldest first

// Size and both times are compared as well as device and inode, so a file rewritten in place no
// longer matches its kept movie.
bool same_file(const MovPlainMovie &m, const struct stat &st) {
    return m.dev == uint64_t(st.st_dev) && m.ino == uint64_t(st.st_ino) && m.file_size == uint64_t(st.st_size) &&
           m.mtime_ns == int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec &&
           m.ctime_ns == int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// An entry without inflated bytes records that the walk found none; it counts towards kKeptMovies
// but costs nothing here.
uint64_t bytes_of(const Kept &k) { return k.movie->movie ? k.movie->movie->size() : 0; }

// Replaces any entry of the same path, so a path appears once and moves to the newest end.
void keep(const std::string &path, std::shared_ptr<const MovPlainMovie> movie) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::erase_if(g_kept, [&](const Kept &k) { return k.path == path; });
    g_kept.push_back(Kept{path, std::move(movie)});
    uint64_t bytes = 0;
    for (const Kept &k : g_kept) bytes += bytes_of(k);
    // The newest entry stays even when it alone passes the byte limit. With 200 MiB kept and 100
    // MiB added, the sum of 300 passes 256 and the older one goes.
    while (g_kept.size() > kKeptMovies || (bytes > kKeptBytes && g_kept.size() > 1)) {
        bytes -= bytes_of(g_kept.front());
        g_kept.erase(g_kept.begin());
    }
}

// The caller gets a share of the movie, so dropping the entry later does not free bytes still
// being read.
std::shared_ptr<const MovPlainMovie> kept_for(const std::string &path, const struct stat &st) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Kept &k : g_kept)
        if (k.path == path && same_file(*k.movie, st)) return k.movie;
    return nullptr;
}

}  // namespace

// Has no destructor: whoever deletes it must also close fd and free pb.
struct FfPlainInput {
    int fd = -1;
    std::shared_ptr<const MovPlainMovie> movie;
    AVIOInterruptCB interrupt{};
    AVIOContext *pb = nullptr;
    bool header = true;  // the movie shown past the file's end
    int64_t pos = 0;
    // moov { moov { movie } } past the file's end, while the header is read.
    uint8_t shown[16] = {};

    int64_t size() const {
        return int64_t(movie->file_size) + (header ? int64_t(sizeof shown + movie->movie->size()) : 0);
    }

    // Reads by pread at its own pos, so a descriptor duplicated from the caller's keeps its shared
    // offset unmoved.
    int read(uint8_t *buf, int want) {
        if (interrupt.callback && interrupt.callback(interrupt.opaque)) return AVERROR_EXIT;
        const int64_t file = int64_t(movie->file_size);
        if (pos >= size()) return AVERROR_EOF;
        int got = 0;
        if (pos < file) {
            // Never past the file's end at once, so that what follows it is read on its own.
            const size_t n = size_t(std::min<int64_t>(want, file - pos));
            ssize_t r;
            do {
                r = pread(fd, buf, n, off_t(pos));
            } while (r < 0 && errno == EINTR);
            if (r < 0) return AVERROR(errno);
            // The file has shrunk since its size was taken; end of file is reported, not a read of
            // zero bytes.
            if (r == 0) return AVERROR_EOF;
            got = int(r);
            // The movie atom's type, `free` while the header is read.
            const int64_t type = int64_t(movie->moov_at) + 4;
            // A read may cover only part of the four type bytes. With moov_at 100 the type is at
            // 104 to 107; a read of 4 bytes from 102 changes buf[2] and buf[3] to "fr", and the
            // next read gives "ee".
            if (header && pos < type + 4 && pos + got > type)
                for (int64_t i = std::max(pos, type); i < std::min(pos + got, type + 4); ++i)
                    buf[i - pos] = uint8_t("free"[i - type]);
        } else {
            uint64_t at = uint64_t(pos - file);
            const uint64_t n = std::min<uint64_t>(uint64_t(want), uint64_t(size() - pos));
            uint64_t done = 0;
            // One read may span the 16 header bytes and the movie: at 10 with n 100, 6 bytes come
            // from shown and 94 from the movie's start.
            if (at < sizeof shown) {
                done = std::min<uint64_t>(n, sizeof shown - at);
                std::memcpy(buf, shown + at, size_t(done));
                at += done;
            }
            if (done < n) std::memcpy(buf + done, movie->movie->data() + (at - sizeof shown), size_t(n - done));
            got = int(n);
        }
        pos += got;
        return got;
    }

    // A position past the end is accepted, and the next read there gives end of file.
    int64_t seek(int64_t offset, int whence) {
        if (whence == AVSEEK_SIZE) return size();
        int64_t to;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = pos + offset; break;
        case SEEK_END: to = size() + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (to < 0) return AVERROR(EINVAL);
        pos = to;
        return to;
    }
};

namespace {

int read_input(void *opaque, uint8_t *buf, int size) { return static_cast<FfPlainInput *>(opaque)->read(buf, size); }

int64_t seek_input(void *opaque, int64_t offset, int whence) {
    return static_cast<FfPlainInput *>(opaque)->seek(offset, whence);
}

AVIOContext *new_context(FfPlainInput *input) {
    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    AVIOContext *pb = avio_alloc_context(buffer, kBufferSize, 0, input, read_input, nullptr, seek_input);
    if (!pb) av_free(buffer);
    return pb;
}

void free_context(AVIOContext **pb) {
    if (!*pb) return;
    // libavformat may have replaced the buffer it was given, so the context's current pointer is
    // freed, and before the context, which does not free it.
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

// The demuxer FFmpeg's own open picks for the file as it is.
const AVInputFormat *format_of(FfPlainInput *input, const char *path) {
    AVProbeData by_name = {path, nullptr, 0, nullptr};
    int score = AVPROBE_SCORE_RETRY;
    if (av_probe_input_format2(&by_name, 0, &score)) return nullptr;  // one that reads no file
    // Probing must see the real file, without the "free" type or the added bytes; the header's
    // view and position 0 are restored below for the open itself.
    input->header = false;
    input->pos = 0;
    AVIOContext *pb = new_context(input);
    if (!pb) return nullptr;
    const AVInputFormat *format = nullptr;
    if (av_probe_input_buffer2(pb, &format, path, nullptr, 0, 0) < 0) format = nullptr;
    free_context(&pb);
    input->header = true;
    input->pos = 0;
    return format;
}

}  // namespace

void ff_plain_movie_keep(const char *path, std::shared_ptr<const MovPlainMovie> movie) {
    if (path && movie) keep(path, std::move(movie));
}

// Inputs already attached hold their own share and go on reading.
void ff_plain_movie_forget() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_kept.clear();
}

// The text names this process's descriptor through /proc, so it can be used only while this
// process lives and keeps the movie's descriptor open.
std::string ff_plain_movie_share(const MovPlainMovie &movie) {
    if (!movie.movie || movie.movie->fd() < 0) return std::string();
    char text[320];
    snprintf(text, sizeof text, "/proc/%ld/fd/%d %zu %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64,
             long(getpid()), movie.movie->fd(), movie.movie->size(), movie.file_size, movie.moov_at, movie.dev,
             movie.ino, movie.mtime_ns, movie.ctime_ns);
    return text;
}

// Reads the fields in the order ff_plain_movie_share writes them. On success a later attach with
// the same path string finds the movie in the list and skips the walk.
bool ff_plain_movie_take_shared(const char *path, const char *shared) {
    if (!path || !shared) return false;
    char from[64];
    unsigned long long size = 0, file_size = 0, moov_at = 0, dev = 0, ino = 0;
    long long mtime_ns = 0, ctime_ns = 0;
    int end = 0;
    // %n is not counted among the 8 conversions; end is looked at only when all matched, and text
    // left over refuses the line.
    if (sscanf(shared, "%63s %llu %llu %llu %llu %llu %lld %lld%n", from, &size, &file_size, &moov_at, &dev, &ino,
               &mtime_ns, &ctime_ns, &end) != 8 ||
        shared[end] != '\0')
        return false;
    if (size < 8 || size > kMovMaxInflatedMovie || moov_at >= file_size) return false;
    auto movie = std::make_shared<MovPlainMovie>();
    movie->file_size = file_size;
    movie->moov_at = moov_at;
    movie->dev = dev;
    movie->ino = ino;
    movie->mtime_ns = mtime_ns;
    movie->ctime_ns = ctime_ns;
    // Only the movie of the file at `path` as it is now.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(*movie, st)) return false;
    movie->movie = SharedBytes::map_file(from, size_t(size));
    if (!movie->movie) return false;
    keep(path, std::move(movie));
    return true;
}

// Null means ctx is untouched and the caller opens the file the usual way. The interrupt callback
// is copied here, so it must be set on ctx beforehand.
FfPlainInput *ff_plain_input_attach(AVFormatContext *ctx, const char *path, int given, const AVInputFormat **format) {
    *format = nullptr;
    if (!ctx || !path) return nullptr;
    // Only a path FFmpeg opens as a file.
    const char *protocol = avio_find_protocol_name(path);
    if (!protocol || std::strcmp(protocol, "file") != 0) return nullptr;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG test then turns
    // it away.
    const int fd = given >= 0 ? fcntl(given, F_DUPFD_CLOEXEC, 0) : open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    std::shared_ptr<const MovPlainMovie> movie;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        movie = kept_for(path, st);
        if (!movie) {
            try {
                movie = mov_plain_movie(path);
            } catch (...) {}  // FFmpeg's own open then hears the stop, or says what fails
            // The walk opened the path by itself, so its result counts only if it saw the same
            // file as fd. A result without a movie is kept too, which spares the next walk.
            if (movie && same_file(*movie, st)) keep(path, movie);
            else movie = nullptr;
        }
    }
    FfPlainInput *input = nullptr;
    if (movie && movie->movie) {
        input = new (std::nothrow) FfPlainInput;
        if (input) {
            input->fd = fd;
            input->movie = movie;
            input->interrupt = ctx->interrupt_callback;
            // Each size includes its own 8 byte header: for a movie of 1000 bytes inner is 1008
            // and the outer atom 1016, just what size() adds to the file.
            const uint32_t inner = uint32_t(8 + movie->movie->size());
            store_be32(input->shown, inner + 8);
            std::memcpy(input->shown + 4, "moov", 4);
            store_be32(input->shown + 8, inner);
            std::memcpy(input->shown + 12, "moov", 4);
            const AVInputFormat *found = format_of(input, path);
            if (found && std::strcmp(found->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0)
                input->pb = new_context(input);
            if (input->pb) {
                ctx->pb = input->pb;
                *format = found;
                return input;
            }
            // fd is still this function's to close, which happens below; only a returned input
            // owns it.
            delete input;
        }
    }
    close(fd);
    return nullptr;
}

void ff_plain_input_opened(FfPlainInput *input) {
    if (!input || !input->pb) return;
    // What FFmpeg's buffer holds of the header's view is read again.
    const int64_t at = avio_tell(input->pb);
    input->header = false;
    // With direct set, avio_seek does not settle for moving within its buffer but calls seek_input
    // and drops the old bytes; clearing it gives later seeks the buffer back.
    input->pb->direct = 1;
    avio_seek(input->pb, at, SEEK_SET);
    input->pb->direct = 0;
}

// The format context's pb points at what is freed here, so it must be done reading by then.
void ff_plain_input_free(FfPlainInput *input) {
    if (!input) return;
    free_context(&input->pb);
    if (input->fd >= 0) close(input->fd);
    delete input;
}

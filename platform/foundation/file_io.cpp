/*
 * Replaces files in one step and reads regular files, whole or as a stream. A write goes to a
 * temporary file in the target's folder, which is given its mode, synced, closed and renamed over
 * the target; then the folder is synced. The write_file_atomic overloads share that one path, and
 * both ways of reading open through open_regular. Failures come back as false or null with a text
 * in *error, which the caller may leave null.
 */
#include "platform/foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads errno, so it must run before any call that could change it, such as close or unlink.
std::string reason(const char *what, const std::string &path) {
    return std::string(what) + " " + path + ": " + strerror(errno);
}

// The file-creation mask of the process, without changing it: umask() can only be read by
// setting it, which would let threads creating files meanwhile create them with no mask.
mode_t read_process_umask() {
    if (FILE *f = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && fgets(line, sizeof(line), f)) found = sscanf(line, "Umask: %o", &mask) == 1;
        fclose(f);
        if (found) return mode_t(mask & 0777);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Read once, when the program starts (before it starts any thread).
const mode_t g_process_umask = read_process_umask();

mode_t default_file_mode() { return 0666 & ~g_process_umask; }

// Makes the rename itself durable. A file system that cannot sync a folder has nothing to do.
bool sync_parent_folder(const std::string &path) {
    const size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    close(fd);
    return ok;
}

}  // namespace

namespace {

bool write_atomic(const std::string &path, const void *data, size_t size, std::string *error,
                  const std::function<bool()> *may_replace) {
    // The same folder keeps both names on one file system, which rename needs. mkstemp writes the
    // chosen suffix over the X's, hence the mutable, NUL-terminated copy.
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        if (error) *error = reason("can't create a file beside", path);
        return false;
    }
    tmp = name.data();
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        // A write may take only part of the bytes or be interrupted by a signal, so the loop goes
        // on from where the last one stopped.
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // mkstemp creates the file with mode 0600, so the usual mode is set here. The fsync must come
    // before the rename, or a crash could leave the final name on incomplete data.
    if (!ok) {
        if (error) *error = reason("can't write", tmp);
    } else if (fchmod(fd, default_file_mode()) != 0 || fsync(fd) != 0) {
        ok = false;
        if (error) *error = reason("can't write", tmp);
    }
    // close can still report a write error; when an earlier step has failed, its reason is kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        if (error) *error = reason("can't write", tmp);
    }
    if (ok && may_replace && !(*may_replace)()) {
        unlink(tmp.c_str());
        return true;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        if (error) *error = reason("can't replace", path);
    }
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    if (!sync_parent_folder(path)) {
        if (error) *error = reason("can't sync the folder of", path);
        return false;
    }
    return true;
}

}  // namespace

bool write_file_atomic(const std::string &path, const void *data, size_t size, std::string *error) {
    return write_atomic(path, data, size, error, nullptr);
}

bool write_file_atomic(const std::string &path, const std::string &text, std::string *error) {
    return write_atomic(path, text.data(), text.size(), error, nullptr);
}

bool write_file_atomic(const std::string &path, const std::string &text, std::string *error,
                       const std::function<bool()> &may_replace) {
    return write_atomic(path, text.data(), text.size(), error, &may_replace);
}

namespace {

// A descriptor of the regular file at the path, -1 with a reason otherwise. Opened without
// waiting, then checked: a named pipe would hold a plain open.
int open_regular(const std::string &path, std::string *error, struct stat *st) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = reason("can't open", path);
        return -1;
    }
    // Checked on the descriptor, not the path, so the file examined is the one that will be read.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        if (error) *error = "not a regular file: " + path;
        close(fd);
        return -1;
    }
    // O_NONBLOCK was needed only for the open; the caller gets a descriptor with ordinary blocking
    // reads.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

FILE *open_regular_file(const std::string &path, std::string *error) {
    struct stat st;
    const int fd = open_regular(path, error, &st);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
    // here.
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        if (error) *error = reason("can't open", path);
        close(fd);
    }
    return f;
}

bool read_whole_file(const std::string &path, std::string *out, std::string *error, size_t max_size) {
    // Cleared first and filled only after the last read, so a failure leaves *out empty, not
    // partial.
    out->clear();
    struct stat st;
    const int fd = open_regular(path, error, &st);
    if (fd < 0) return false;
    if (uint64_t(st.st_size) > max_size) {
        if (error) *error = "file too large: " + path;
        close(fd);
        return false;
    }
    std::string buf;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = reason("can't read", path);
            close(fd);
            return false;
        }
        if (n == 0) break;
        // The limit is checked again because the file may have grown since fstat, and files under
        // /proc report a size of 0.
        if (buf.size() + size_t(n) > max_size) {
            if (error) *error = "file too large: " + path;
            close(fd);
            return false;
        }
        buf.append(chunk, size_t(n));
    }
    close(fd);
    *out = std::move(buf);
    return true;
}

bool is_existing_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_special_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool path_entry_exists(const std::string &path) {
    struct stat st;
    // lstat looks at a final link itself, where stat would fail on a dangling one.
    return lstat(path.c_str(), &st) == 0;
}

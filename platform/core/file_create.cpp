#include "platform/core/file_create.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Past this many taken names something is wrong with the folder; give up.
constexpr unsigned long kMaxNumberedNames = 100000;

}  // namespace

std::string file_numbered_path(const std::string &path, unsigned long n) {
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    const std::string suffix = "_" + std::to_string(n);
    if (dot == std::string::npos || dot <= name_start) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

FILE *file_create_exclusive(std::string &path) {
    std::string candidate = path;
    for (unsigned long n = 1;; n++) {
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE *f = fdopen(fd, "wb");
            if (!f) {
                const int e = errno;
                close(fd);
                unlink(candidate.c_str());
                errno = e;
                return nullptr;
            }
            path = candidate;
            return f;
        }
        if (errno != EEXIST) return nullptr;
        if (n > kMaxNumberedNames) return nullptr;  // errno stays EEXIST
        candidate = file_numbered_path(path, n);
    }
}

std::string file_part_path(const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name_start) + "." + path.substr(name_start) + ".part";
}

namespace {

bool entry_exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The folder's entry of a renamed file reaches the disk too; a failure only costs that.
void sync_folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves `from` to `to` unless `to` exists (atomically where the file system allows it).
int rename_no_replace(const std::string &from, const std::string &to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // Without that flag: a hard link fails on an existing entry; without links, a check.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return -1;
    if (entry_exists(to)) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

}  // namespace

bool file_output_name_taken(const std::string &path) {
    return entry_exists(path) || entry_exists(file_part_path(path));
}

FILE *file_create_part(std::string &path) {
    std::string candidate = path;
    for (unsigned long n = 1;; n++) {
        if (!entry_exists(candidate)) {
            const std::string part = file_part_path(candidate);
            const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // Tells a later run that this file is being written, not left over. Waits:
                // another run's look (file_part_left_over) may hold a shared lock on the new
                // file for an instant, and a lock given up then would leave this file, for
                // its whole life, looking like one that can be deleted.
                flock(fd, LOCK_EX);
                FILE *f = fdopen(fd, "wb");
                if (!f) {
                    const int e = errno;
                    close(fd);
                    unlink(part.c_str());
                    errno = e;
                    return nullptr;
                }
                path = candidate;
                return f;
            }
            if (errno != EEXIST) return nullptr;
        }
        if (n > kMaxNumberedNames) {
            errno = EEXIST;
            return nullptr;
        }
        candidate = file_numbered_path(path, n);
    }
}

bool file_part_left_over(const std::string &path) {
    const int fd = open(file_part_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool left = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);  // drops the lock taken
    return left;
}

bool file_commit_part(FILE *f, std::string &path) {
    const std::string part = file_part_path(path);
    int e = 0;
    if (fflush(f) != 0 || fsync(fileno(f)) != 0) e = errno;
    if (fclose(f) != 0 && !e) e = errno;
    bool moved = false;
    std::string candidate = path;
    unsigned long n = 0;
    while (!e && !moved) {
        if (rename_no_replace(part, candidate) == 0) {
            moved = true;
        } else if (errno != EEXIST) {
            e = errno;
        } else {
            // The name appeared during the run: the next free one.
            do {
                candidate = file_numbered_path(path, ++n);
            } while (n <= kMaxNumberedNames && file_output_name_taken(candidate));
            if (n > kMaxNumberedNames) e = EEXIST;
        }
    }
    if (!moved) {
        unlink(part.c_str());
        errno = e;
        return false;
    }
    path = candidate;
    sync_folder_of(candidate);
    return true;
}

bool file_abandon_part(FILE *f, const std::string &path) {
    if (f) fclose(f);
    return unlink(file_part_path(path).c_str()) == 0;
}

namespace {

std::atomic<FileSyncBehind::SyncFunction> g_sync_function{nullptr};

// errno of a failed sync, 0 when it succeeded.
int sync_file(int fd) {
    const FileSyncBehind::SyncFunction sync = g_sync_function.load();
    if ((sync ? sync(fd) : fdatasync(fd)) == 0) return 0;
    return errno ? errno : EIO;
}

}  // namespace

void FileSyncBehind::set_sync_function_for_tests(SyncFunction sync) { g_sync_function.store(sync); }

FileSyncBehind::FileSyncBehind(FILE *f) : fd_(fileno(f)), thread_([this] { run(); }) {}

FileSyncBehind::~FileSyncBehind() { stop(); }

void FileSyncBehind::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

int FileSyncBehind::finish() {
    stop();
    // A sync asked for and not begun is done here: the commit's fsync would do the same
    // work, and a sync that was asked for always reports.
    if (pending_) {
        pending_ = false;
        const int e = sync_file(fd_);
        if (e && !error_) error_ = e;
    }
    return error_;
}

void FileSyncBehind::wrote_to(uint64_t end) {
    constexpr uint64_t kStep = uint64_t{16} << 20;
    if (end < requested_at_ + kStep) return;
    requested_at_ = end;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

void FileSyncBehind::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || quit_; });
        if (quit_) return;
        pending_ = false;
        lock.unlock();
        const int e = sync_file(fd_);
        lock.lock();
        if (e && !error_) error_ = e;
    }
}

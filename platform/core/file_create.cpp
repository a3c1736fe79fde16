#include "platform/core/file_create.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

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

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder's entry of a renamed file reaches the disk too; a failure only costs that.
void sync_folder_of(const std::string &path) {
    const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// A writer's temporary file is locked (flock, exclusive) from before it has its name, or
// before its first byte, until after its name is gone (given the final name, or removed).
// A look at it (file_part_left_over) only trusts what it sees under a shared lock of its own,
// which it never waits for: a writer's lock is never held up or taken over by a look.
namespace {

std::atomic<bool> g_unnamed_creation{true};

// The temporary files open, by descriptor, for a program ending at once.
struct OpenPart {
    int fd;
    std::string part;
};
std::mutex g_parts_mutex;
std::vector<OpenPart> g_open_parts;
bool g_parts_ended = false;  // removed at the program's end: nothing more is created

void forget_open_part(int fd) {
    std::lock_guard<std::mutex> lock(g_parts_mutex);
    g_open_parts.erase(std::remove_if(g_open_parts.begin(), g_open_parts.end(),
                                      [fd](const OpenPart &p) { return p.fd == fd; }),
                       g_open_parts.end());
}

// Takes the writer's lock on a new file. A file system without locks gives none: a look
// then cannot test the file either, and says nothing of it.
void lock_for_writer(int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// An unnamed file in the folder of `path` (O_TMPFILE), locked; -1 where the file system
// makes none.
int create_unnamed_in_folder_of(const std::string &path) {
    if (!g_unnamed_creation.load()) return -1;
    const int fd = open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) lock_for_writer(fd);
    return fd;
}

// Gives the unnamed file `fd` the name `path`, never replacing an entry (EEXIST).
bool name_unnamed(int fd, const std::string &path) {
    char self[64];
    snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // Without /proc (this one needs a capability).
    const int e = errno;
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) errno = e;
    return false;
}

// Creates `path` exclusively and locks it. Until the lock is taken (another look may hold a
// shared one for an instant, so this waits) the file is empty, and a look calls no empty
// file left over.
int create_named(const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) lock_for_writer(fd);
    return fd;
}

// 0 when `part` names the file open as `fd`, else why not (errno; ENOENT when another file
// has that name now, its folder renamed say).
int names_own(int fd, const std::string &part) {
    struct stat own, named;
    if (fstat(fd, &own) != 0 || lstat(part.c_str(), &named) != 0) return errno;
    return own.st_dev == named.st_dev && own.st_ino == named.st_ino ? 0 : ENOENT;
}

// Removes the temporary file `part` while it is still the file open as `fd` (whose lock is
// let go only after): 0, or why not (errno).
int remove_own(int fd, const std::string &part) {
    const int e = names_own(fd, part);
    if (e) return e;
    return unlink(part.c_str()) == 0 ? 0 : errno;
}

}  // namespace

void file_part_set_unnamed_creation_for_tests(bool on) { g_unnamed_creation.store(on); }

FILE *file_create_part(std::string &path) {
    std::unique_lock<std::mutex> parts_lock(g_parts_mutex);
    // The program is ending (file_parts_remove_at_exit): no file is left behind.
    while (g_parts_ended) {
        parts_lock.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        parts_lock.lock();
    }
    int unnamed = create_unnamed_in_folder_of(path);
    std::string candidate = path;
    for (unsigned long n = 1;; n++) {
        if (!entry_exists(candidate)) {
            const std::string part = file_part_path(candidate);
            int fd = -1;
            if (unnamed >= 0 && name_unnamed(unnamed, part)) {
                fd = unnamed;
                unnamed = -1;
            } else if (unnamed >= 0 && errno != EEXIST) {
                // The file system names no unnamed file: created by its name instead.
                close(unnamed);
                unnamed = -1;
            }
            if (fd < 0 && unnamed < 0) fd = create_named(part);
            if (fd >= 0) {
                FILE *f = fdopen(fd, "wb");
                if (f) {
                    try {
                        g_open_parts.push_back(OpenPart{fd, part});
                    } catch (const std::bad_alloc &) {
                        remove_own(fd, part);
                        fclose(f);
                        if (unnamed >= 0) close(unnamed);
                        errno = ENOMEM;
                        return nullptr;
                    }
                }
                if (!f) {
                    const int e = errno;
                    remove_own(fd, part);
                    close(fd);
                    errno = e;
                    return nullptr;
                }
                path = candidate;
                return f;
            }
            if (errno != EEXIST) {
                const int e = errno;
                if (unnamed >= 0) close(unnamed);
                errno = e;
                return nullptr;
            }
        }
        if (n > kMaxNumberedNames) {
            if (unnamed >= 0) close(unnamed);
            errno = EEXIST;
            return nullptr;
        }
        candidate = file_numbered_path(path, n);
    }
}

bool file_part_left_over(const std::string &path) {
    const std::string part = file_part_path(path);
    struct stat named;
    if (lstat(part.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const int fd = open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // Under a shared lock no writer holds the file. A file that then still has the name and
    // holds bytes is no writer's: a writer locks before its file's name or first byte, and
    // lets go only once the name is gone. A lock that cannot be tested proves nothing.
    bool left = false;
    struct stat st;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        st.st_nlink > 0 && lstat(part.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino)
        left = true;
    close(fd);  // drops the lock taken
    return left;
}

bool file_commit_part(FILE *f, std::string &path, int *removal_error) {
    const std::string part = file_part_path(path);
    const int fd = fileno(f);
    forget_open_part(fd);
    int e = 0;
    if (fflush(f) != 0 || fsync(fd) != 0) e = errno;
    // Named while still open, so that the lock lasts until the temporary name is gone.
    bool moved = false;
    std::string candidate = path;
    unsigned long n = 0;
    while (!e && !moved) {
        // Only our file is named: the temporary name may hold another now.
        if ((e = names_own(fd, part)) != 0) break;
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
        const int removal = remove_own(fd, part);
        if (removal_error) *removal_error = removal;
        fclose(f);
        errno = e;
        return false;
    }
    // The bytes are on the disk (fsync above): a close that reports an error now has lost
    // nothing, and the file keeps its name.
    fclose(f);
    path = candidate;
    sync_folder_of(candidate);
    return true;
}

bool file_abandon_part(FILE *f, const std::string &path) {
    const std::string part = file_part_path(path);
    if (f) forget_open_part(fileno(f));
    // Removed before the close: the lock goes only with the name.
    const int removal = f ? remove_own(fileno(f), part) : (unlink(part.c_str()) == 0 ? 0 : errno);
    if (f) fclose(f);
    errno = removal;
    return removal == 0;
}

std::vector<FilePartRemoval> file_parts_remove_at_exit() {
    std::lock_guard<std::mutex> lock(g_parts_mutex);
    g_parts_ended = true;
    std::vector<FilePartRemoval> removals;
    for (const OpenPart &p : g_open_parts) {
        const int e = remove_own(p.fd, p.part);
        if (e != ENOENT && e != EBADF) removals.push_back(FilePartRemoval{p.part, e});
    }
    g_open_parts.clear();
    return removals;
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

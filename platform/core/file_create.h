#pragma once
// Creating output files without ever replacing what is on disk.
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Creates and opens a new file for writing with O_CREAT | O_EXCL, so an existing entry
// (file, folder, link, even a dangling one) is never opened, followed or truncated. When
// `path` is taken, the next free "<path without extension>_<n>.<extension>" (n = 1, 2, ...)
// is created instead and `path` is set to it. Returns null with errno set when the file
// cannot be created for another reason, or when no free name is found.
FILE *file_create_exclusive(std::string &path);

// "<path without extension>_<n>.<extension>": "/a/clip.mov", 2 -> "/a/clip_2.mov";
// a name without extension, or whose only dot is its first character, gets no dot.
std::string file_numbered_path(const std::string &path, unsigned long n);

// Outputs are written under a hidden temporary name in their folder, "<folder>/.<name>.part"
// ("out/clip.mov" -> "out/.clip.mov.part"), and get their name only once complete: a killed
// run never leaves a cut file under the name asked for.
std::string file_part_path(const std::string &path);
// Whether `path` is taken for a new output: an entry exists there or at its temporary name
// (a file left by a run that was killed counts; it is never opened again).
bool file_output_name_taken(const std::string &path);
// Creates the temporary file of `path` exclusively; when `path` is taken (see above), that of
// the next free "<name>_<n>.<ext>", and `path` is set to that final name. Null with errno set
// on failure; nothing is created then. The file is locked (flock) from before it has its
// name until its name is gone (commit or abandon).
FILE *file_create_part(std::string &path);
// Whether the temporary file of `path` is a regular file, not empty, that no writer holds:
// left by a run that was killed or crashed, it can be deleted. A file another run is writing
// is not, nor one whose lock cannot be tested (a file system without locks).
bool file_part_left_over(const std::string &path);
// Flushes `f`, writes it to the disk (fsync), gives the temporary file its final name `path`,
// never replacing an entry (a name taken meanwhile moves to the next free one, and `path` is
// updated), and closes it. On failure the temporary file is removed and false is returned with
// errno set; `removal_error`, when given, gets 0, or why the file could not be removed.
bool file_commit_part(FILE *f, std::string &path, int *removal_error = nullptr);
// Removes the temporary file of `path` and closes `f` (when not null). False with errno set
// when it could not be removed (ENOENT too when the name no longer holds the file `f`: its
// folder was renamed, say).
bool file_abandon_part(FILE *f, const std::string &path);
// For a program that ends at once (_exit, its writers left as they are): removes every
// temporary file still open, while its name holds the file written, and makes any creation
// that follows wait for that end. Each removal's path and 0, or why it failed (errno); a
// file whose name is already gone is left out.
struct FilePartRemoval {
    std::string part;
    int error;
};
std::vector<FilePartRemoval> file_parts_remove_at_exit();
// For tests: whether new temporary files are made unnamed (O_TMPFILE) and then named, or
// created by their name, as on file systems without unnamed files.
void file_part_set_unnamed_creation_for_tests(bool on);

// Puts a growing output on the disk while it is written: each time 16 MiB more have been
// written, a thread of its own runs fdatasync on the file. Committing a large file then
// waits for its last part instead of the whole file (some 0.75 ms a megabyte here, a
// tenth of a second and more at the end of a render). The first failing sync is kept, and
// the writer must fail on it (finish): Linux reports a write-back error once per open
// file, so the commit's own fsync, through the same file, would not see it again.
// Destroy it (or finish it) before the file is closed.
class FileSyncBehind {
public:
    explicit FileSyncBehind(FILE *f);
    ~FileSyncBehind();
    FileSyncBehind(const FileSyncBehind &) = delete;
    FileSyncBehind &operator=(const FileSyncBehind &) = delete;

    // The file now holds `end` bytes.
    void wrote_to(uint64_t end);
    // Waits for a sync under way, stops the thread and runs a sync asked for and not yet
    // begun; returns the errno of the first sync that failed, 0 when none did. Later calls
    // give the same answer. (Destruction alone drops a sync not begun: the file is dropped.)
    int finish();

    // For tests: the call that syncs a descriptor (fdatasync's contract: 0, or -1 with errno
    // set); null restores fdatasync.
    using SyncFunction = int (*)(int fd);
    static void set_sync_function_for_tests(SyncFunction sync);

private:
    void run();
    // Stops the thread once a sync under way has ended.
    void stop();

    int fd_;
    uint64_t requested_at_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool quit_ = false;
    int error_ = 0;
    std::thread thread_;
};

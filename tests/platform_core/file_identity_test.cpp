#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/core/file_identity.h"
#include "testutil/testutil.h"

namespace {

// A file's identity taken, then the file or its name changed: whether the name still gives
// the same file (as a reader opening it sees it), and whether that file was written since.
// What changes the inode alone leaves the bytes as they were; a write, or another file at the
// name (renamed over, a pipe or a device swapped in), does not.
TEST(FileIdentity, OnlyWhatChangesTheBytesOrTheFileCounts) {
    testutil::TempDir dir;
    const std::string path = dir.file("source.mov"), other = dir.file("other.mov");
    // Times set in the past, so that a write now moves them whatever the clock's grain.
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    const struct {
        const char *name;
        std::function<int()> change;  // 0 on success
        bool same, written;
    } cases[] = {
        {"mode changed", [&] { return chmod(path.c_str(), 0600); }, true, false},
        {"owner set", [&] { return chown(path.c_str(), getuid(), getgid()); }, true, false},
        {"hard link made", [&] { return link(path.c_str(), dir.file("link.mov").c_str()); }, true, false},
        {"extended attribute written", [&] { return setxattr(path.c_str(), "user.zelqa.tag", "1", 1, 0); }, true,
         false},
        {"appended to",
         [&] {
             FILE *f = fopen(path.c_str(), "ab");
             const bool ok = f && fwrite("more", 1, 4, f) == 4;
             return f && fclose(f) == 0 && ok ? 0 : -1;
         },
         false, true},
        {"rewritten in place, same size",
         [&] {
             FILE *f = fopen(path.c_str(), "r+b");
             const bool ok = f && fwrite("ABCD", 1, 4, f) == 4;
             return f && fclose(f) == 0 && ok ? 0 : -1;
         },
         false, true},
        {"another file of its size and times renamed over", [&] { return rename(other.c_str(), path.c_str()); }, false,
         false},
        {"a link to /dev/zero in its place",
         [&] { return unlink(path.c_str()) == 0 ? symlink("/dev/zero", path.c_str()) : -1; }, false, false},
        {"a named pipe in its place", [&] { return unlink(path.c_str()) == 0 ? mkfifo(path.c_str(), 0644) : -1; },
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        unlink(dir.file("link.mov").c_str());
        testutil::write_file(path, "abcdefgh", 8);
        testutil::write_file(other, "ABCDEFGH", 8);
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), old_times, 0), 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const FileIdentity taken = file_identity_of(st);
        if (c.change() != 0) {
            if (errno == ENOTSUP || errno == EOPNOTSUPP) continue;  // no user attributes on this file system
            FAIL() << strerror(errno);
        }
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(file_identity_matches(fd, taken), c.same);
        close(fd);
        EXPECT_EQ(file_identity_written_since(path.c_str(), taken), c.written);
    }
}

}  // namespace

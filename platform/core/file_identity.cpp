/*
 * Reduces a stat result to four numbers and compares them, so that a descriptor or a path can be
 * checked against a file seen earlier. An identity that is not known matches every descriptor, yet
 * never counts as written since.
 */
#include "platform/core/file_identity.h"

const char kFileChangedText[] = "The file changed while it was read";

FileIdentity file_identity_of(const struct stat &st) {
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool file_identity_known(const FileIdentity &id) { return id.dev != 0 || id.ino != 0; }

bool operator==(const FileIdentity &a, const FileIdentity &b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

bool file_identity_matches(int fd, const FileIdentity &expected) {
    if (!file_identity_known(expected)) return true;
    struct stat st;
    return fstat(fd, &st) == 0 && file_identity_of(st) == expected;
}

bool file_identity_written_since(const char *path, const FileIdentity &expected) {
    struct stat st;
    if (!path || !file_identity_known(expected) || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const FileIdentity now = file_identity_of(st);
    // With device and inode equal, only size or time can differ.
    return now.dev == expected.dev && now.ino == expected.ino && !(now == expected);
}

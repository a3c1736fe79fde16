#pragma once
// A file as the file system tells it apart: another file renamed over its name has another
// device or inode, and a write moves its times. A source is described from one file and
// every reader of it opens that one, or refuses with FileChangedError.
#include <sys/stat.h>

#include <cstdint>

#include "platform/core/errors.h"

// All zero: not known.
struct FileIdentity {
    uint64_t dev, ino, size;
    int64_t mtime_ns, ctime_ns;
};
FileIdentity file_identity_of(const struct stat &st);
bool file_identity_known(const FileIdentity &id);
bool operator==(const FileIdentity &a, const FileIdentity &b);
// Whether the open descriptor `fd` is the file `expected` (true when that is not known).
bool file_identity_matches(int fd, const FileIdentity &expected);

// "The file changed while it was read"
extern const char kFileChangedText[];
class FileChangedError : public ProcessError {
public:
    FileChangedError() : ProcessError(kFileChangedText) {}
    using ProcessError::ProcessError;
};

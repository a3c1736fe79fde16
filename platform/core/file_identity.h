#pragma once
// A file as the file system tells it apart: another file renamed over its name has another
// device or inode, and a write moves its size or modification time. What changes the inode
// alone (its mode, owner, links or extended attributes) leaves its bytes as they were and
// the file the same. A source is described from one file and every reader of it opens that
// one, or refuses with FileChangedError.
#include <sys/stat.h>

#include <cstdint>

#include "platform/core/errors.h"

// All zero: not known.
struct FileIdentity {
    uint64_t dev, ino, size;
    int64_t mtime_ns;
};
FileIdentity file_identity_of(const struct stat &st);
bool file_identity_known(const FileIdentity &id);
bool operator==(const FileIdentity &a, const FileIdentity &b);
// Whether the open descriptor `fd` is the file `expected` (true when that is not known).
bool file_identity_matches(int fd, const FileIdentity &expected);
// Whether the file at `path` is the file `expected` written since: a regular file of the same
// device and inode, another size or modification time. False when `expected` is not known, or
// the name now gives another file or none (what was opened before is still read whole).
bool file_identity_written_since(const char *path, const FileIdentity &expected);

// "The file changed while it was read"
extern const char kFileChangedText[];
class FileChangedError : public ProcessError {
public:
    FileChangedError() : ProcessError(kFileChangedText) {}
    using ProcessError::ProcessError;
};

/*
 * Opens regular files and wraps stdio seeks, reads and writes so that a failure becomes an
 * exception instead of a result to check. Only the open can also fail by returning null, with
 * errno left for the caller. The stdio wrappers clear errno before their call and copy it straight
 * after a failure, since building the message or printing could change it. file_read_at seeks
 * first, so the stream's earlier position does not matter to it.
 */
#include "platform/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>

#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Why a read or write stopped short: the error the stream reports, else the end of the file.
const char *short_transfer_reason(FILE *file, int err) {
    if (!file) return "No file";
    // The error comes before the end of the file, as a stream can carry both marks and the error
    // tells more.
    if (ferror(file) && err != 0) return strerror(err);
    if (feof(file)) return "End of file";
    return err != 0 ? strerror(err) : "Unknown error";
}

}  // namespace

FILE *file_open_regular(const char *path, const FileIdentity *expected) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    // The check is made on the descriptor and not on the path, so a rename in between cannot swap
    // the file checked for another.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // When a known file was expected, something else under its name means it was replaced, so
        // the change is reported and not the kind of file.
        if (expected && file_identity_known(*expected)) throw FileChangedError();
        throw_process_errorf("Not a regular file : %s", path);
    }
    if (expected && file_identity_known(*expected) && !(file_identity_of(st) == *expected)) {
        close(fd);
        throw FileChangedError();
    }
    // Reads of a regular file never wait; the flag is cleared all the same.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        // close can overwrite errno, and the caller needs the reason fdopen gave.
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

void file_seek_from_start(FILE *file, uint64_t offset) {
    // Checked before the cast below: with a 64-bit off_t, an offset of 2^63 would turn negative.
    if (offset >= uint64_t(LLONG_MAX))
        throw_process_errorf("Seek from start error (offset > LONG_MAX) : %" PRIu64 ". LONG_MAX : %lld. ", offset,
                             LLONG_MAX);
    errno = 0;
    const int ret = fseeko(file, off_t(offset), SEEK_SET);
    if (ret != 0) {
        const int e = errno;
        throw_process_errorf("Seek from start error (return != 0) : %d. Offset from start : %" PRIu64 ". %s", ret,
                             offset, strerror(e));
    }
}

void file_seek_to_end(FILE *file) {
    errno = 0;
    const int ret = fseeko(file, 0, SEEK_END);
    if (ret != 0) {
        const int e = errno;
        throw_process_errorf("Seek to end of file error (return != 0) : %d. %s", ret, strerror(e));
    }
}

uint64_t file_tell(FILE *file) {
    errno = 0;
    const off_t pos = ftello(file);
    if (pos < 0) {
        const int e = errno;
        throw_process_errorf("Can't get file size : Ftell return %lld. Error : %d. %s", (long long)pos, e, strerror(e));
    }
    return uint64_t(pos);
}

void file_read_at(FILE *file, void *buffer, uint64_t offset, uint64_t length) {
    file_seek_from_start(file, offset);
    errno = 0;
    // A length of 0 reads nothing and leaves buffer untouched, but the seek above has still been
    // made and may have thrown.
    const size_t n = length ? fread(buffer, 1, size_t(length), file) : 0;
    if (n != length) {
        const int e = errno;
        zdebug("Nb bytes read request : %" PRIu64 ". Nb bytes read : %zu. %s\n", length, n,
               short_transfer_reason(file, e));
        throw_process_error("File read error");
    }
}

void file_write_checked(FILE *file, const void *data, uint64_t length, const char *name) {
    errno = 0;
    // A null stream leaves the count at 0, so it fails for every length except 0.
    const size_t n = file && length ? fwrite(data, 1, size_t(length), file) : 0;
    if (n != length) {
        const int e = errno;
        const char *reason = short_transfer_reason(file, e);
        zdebug("Number of bytes to write : %" PRIu64 ". Number bytes write : %zu. %s\n", length, n, reason);
        if (!name) throw_process_error("Error file write");
        throw ProcessError(std::string("Error file write : ") + name + " : " + reason);
    }
}

void throw_file_write_error(const std::string &name, int err) {
    throw ProcessError("Error file write : " + name + " : " + (err ? strerror(err) : "Unknown error"));
}

#include "platform/core/shared_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

// A mapping of at least one page, so that an empty block is a block all the same.
size_t mapped_length(size_t size) { return size == 0 ? 1 : size; }

}  // namespace

SharedBytes::SharedBytes(size_t size, bool shareable) : size_(size), mapped_(mapped_length(size)) {
    if (shareable) {
        fd_ = memfd_create("zelqa-shared", MFD_CLOEXEC);
        // All pages at once, so that a hungry machine fails here rather than on a write.
        if (fd_ >= 0 && (ftruncate(fd_, off_t(mapped_)) != 0 || fallocate(fd_, 0, 0, off_t(mapped_)) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    void *m = fd_ >= 0 ? mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0)
                       : mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        if (fd_ >= 0) close(fd_);
        throw std::bad_alloc();
    }
    base_ = static_cast<uint8_t *>(m);
}

SharedBytes::~SharedBytes() {
    if (base_) munmap(base_, mapped_);
    if (fd_ >= 0) close(fd_);
}

void SharedBytes::shrink(size_t size) {
    if (size >= size_) return;
    size_ = size;
    if (fd_ >= 0) {
        // The pages past the end go back; the mapping keeps its length and nothing reads there.
        (void)!ftruncate(fd_, off_t(mapped_length(size)));
    }
}

std::unique_ptr<const SharedBytes> SharedBytes::map_file(const char *path, size_t size) {
    if (!path) return nullptr;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // A memory file has no link; a file of the file system is another thing.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0 ||
        uint64_t(st.st_size) != uint64_t(mapped_length(size))) {
        close(fd);
        return nullptr;
    }
    void *m = mmap(nullptr, mapped_length(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (m == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<SharedBytes> bytes(new SharedBytes());
    bytes->base_ = static_cast<uint8_t *>(m);
    bytes->size_ = size;
    bytes->mapped_ = mapped_length(size);
    bytes->fd_ = fd;
    return bytes;
}

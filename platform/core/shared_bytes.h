#pragma once
// A block of bytes in a memory file (memfd) mapped here, which another process of the
// program maps from /proc/<pid>/fd/<fd> rather than receiving a copy. Its pages are had at
// once, zero-filled by the kernel, not one fault at a time. Where memory files cannot be
// made, or for a block kept to this process, the pages are anonymous and fd() is -1.
#include <cstddef>
#include <cstdint>
#include <memory>

class SharedBytes {
public:
    // `size` zero bytes, writable; in a memory file when `shareable`. Throws std::bad_alloc
    // when the memory cannot be had.
    SharedBytes(size_t size, bool shareable);
    ~SharedBytes();
    SharedBytes(const SharedBytes &) = delete;
    SharedBytes &operator=(const SharedBytes &) = delete;

    // The memory file at `path` (a descriptor of another process, /proc/<pid>/fd/<fd>),
    // mapped read-only, when it is one of exactly `size` bytes; null otherwise.
    static std::unique_ptr<const SharedBytes> map_file(const char *path, size_t size);

    uint8_t *data() { return base_; }
    const uint8_t *data() const { return base_; }
    size_t size() const { return size_; }
    // The memory file's descriptor, -1 for anonymous pages.
    int fd() const { return fd_; }
    // Keeps the first `size` bytes (no more than size()); the memory file ends with them.
    void shrink(size_t size);

private:
    SharedBytes() = default;
    uint8_t *base_ = nullptr;
    size_t size_ = 0, mapped_ = 0;
    int fd_ = -1;
};

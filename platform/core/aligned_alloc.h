#pragma once
// 64-byte aligned allocation. Memory is not zero-filled. Picture-sized blocks (4 MiB and
// more) are aligned on 2 MiB and advised for huge pages.
#include <cstddef>
#include <memory>

constexpr size_t kZAlign = 64;

// Returns nullptr when the memory cannot be had (or size is 0).
void *zalloc_aligned(size_t size) noexcept;
// Throws std::bad_alloc when the memory cannot be had.
void *zalloc_aligned_or_throw(size_t size);
void zfree_aligned(void *p) noexcept;

// Pages straight from the kernel, zero-filled by it (no pass of our own over them), 2 MiB
// aligned and advised for huge pages; for large buffers kept for a whole run. nullptr when
// the memory cannot be had (or size is 0). Freed with the same size.
void *zalloc_zeroed_pages(size_t size) noexcept;
void zfree_zeroed_pages(void *p, size_t size) noexcept;
// Zero-fills such a block again. Past a huge page its pages go back to the kernel, which
// gives zeros again where it is next written: the cost follows what was written, not the
// size.
void zclear_zeroed_pages(void *p, size_t size) noexcept;

struct ZAlignedDeleter {
    void operator()(void *p) const noexcept { zfree_aligned(p); }
};
template <typename T>
using ZAlignedPtr = std::unique_ptr<T, ZAlignedDeleter>;

template <typename T>
ZAlignedPtr<T[]> zalloc_aligned_array(size_t count) {
    return ZAlignedPtr<T[]>(static_cast<T *>(zalloc_aligned_or_throw(count * sizeof(T))));
}

#include "platform/core/aligned_alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Blocks from this size on are picture-sized: they are placed on huge-page boundaries so
// that the kernel can back them with huge pages (one fault per 2 MiB instead of 512).
constexpr size_t kHugeFrom = size_t(4) << 20;

void advise_huge(void *p, size_t size) {
    const size_t whole = size & ~(kHugePage - 1);
    if (whole) madvise(p, whole, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
}

}  // namespace

void *zalloc_aligned(size_t size) noexcept {
    if (size == 0) return nullptr;
    void *p = nullptr;
    const size_t align = size >= kHugeFrom ? kHugePage : kZAlign;
    if (posix_memalign(&p, align, size) != 0) return nullptr;
    if (align == kHugePage) advise_huge(p, size);
    return p;
}

void *zalloc_aligned_or_throw(size_t size) {
    void *p = zalloc_aligned(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    return p;
}

void zfree_aligned(void *p) noexcept { free(p); }

void *zalloc_zeroed_pages(size_t size) noexcept {
    if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
    // Over-map by one huge page, then trim both ends to a huge-page boundary.
    const size_t mapped = length + kHugePage;
    void *m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(m, aligned - start);
    const uintptr_t end = start + mapped, used_end = aligned + length;
    if (end > used_end) munmap(reinterpret_cast<void *>(used_end), end - used_end);
    void *p = reinterpret_cast<void *>(aligned);
    advise_huge(p, length);
    return p;
}

void zfree_zeroed_pages(void *p, size_t size) noexcept {
    if (!p || size == 0) return;
    munmap(p, (size + kHugePage - 1) & ~(kHugePage - 1));
}

void zclear_zeroed_pages(void *p, size_t size) noexcept {
    if (!p || size == 0) return;
    // A small block would fault a whole huge page back in: cleared in place.
    if (size < kHugePage || madvise(p, (size + kHugePage - 1) & ~(kHugePage - 1), MADV_DONTNEED) != 0)
        memset(p, 0, size);
}

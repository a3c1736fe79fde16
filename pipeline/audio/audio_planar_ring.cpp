/*
 * Queues audio samples in per-plane buffers that share one read and one write position. A producer
 * asks for the writable span, copies into it and advances the write position; a consumer does the
 * same with the readable span. The read position never passes the write position, and their
 * difference stays within the capacity. Asking for the writable span or growing the ring can move
 * the waiting samples, so plane pointers obtained earlier must not be kept across those calls.
 */
#include "pipeline/audio/audio_planar_ring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Compared with one capacity of samples; the allocation is double that, so a plane can take up to
// 2 GiB.
constexpr uint64_t kMaxPlaneBytes = uint64_t(1) << 30;

// Plane buffers of 2 x capacity samples; null entries on failure are freed by the caller.
uint8_t **alloc_planes(uint32_t nb_planes, uint64_t bytes) {
    auto **planes = static_cast<uint8_t **>(calloc(nb_planes, sizeof(uint8_t *)));
    if (!planes) throw_alloc_error();
    for (uint32_t p = 0; p < nb_planes; p++) {
        planes[p] = static_cast<uint8_t *>(malloc(size_t(bytes)));
        if (!planes[p]) {
            zdebug("ERR : Fail to create ring buffer for : %llu\n", static_cast<unsigned long long>(bytes));
            // The planes made so far and the table are released before the throw, so a caller
            // receives a complete table or nothing.
            for (uint32_t q = 0; q < p; q++) free(planes[q]);
            free(planes);
            throw_alloc_error();
        }
    }
    return planes;
}

void free_planes(uint8_t **planes, uint32_t nb_planes) {
    if (!planes) return;
    for (uint32_t p = 0; p < nb_planes; p++) free(planes[p]);
    free(planes);
}

uint64_t plane_bytes(uint32_t capacity, uint32_t bps) {
    // Multiplied in 64 bits, so two large 32-bit values cannot wrap below the limit.
    const uint64_t size = uint64_t(capacity) * bps;
    if (size > kMaxPlaneBytes) throw_process_error("Invalid nb samples");
    return 2 * size;
}

// Moves the waiting samples to the start of every plane once the read position has
// passed the capacity, so that capacity - fill samples fit after them.
void compact(AudioPlanarRing *ring) {
    // Below the capacity no move is needed, since read + capacity still lies inside the
    // double-length buffer. With capacity 100, read 120 and write 150, the 30 samples move to 0
    // and 70 more fit.
    if (ring->read < ring->capacity) return;
    const size_t bps = ring->bytes_per_plane_sample;
    const size_t fill = size_t(ring->write - ring->read) * bps;
    for (uint32_t p = 0; p < ring->nb_planes; p++)
        memmove(ring->planes[p], ring->planes[p] + size_t(ring->read) * bps, fill);
    ring->write -= ring->read;
    ring->read = 0;
}

}  // namespace

void audio_planar_ring_init(AudioPlanarRing *ring, uint32_t planes, uint32_t frequency, uint32_t capacity,
                            uint32_t bps) {
    if (!ring) throw_process_error("Unallocated ring buffer p");
    // Zeroed before the checks, so a failed init leaves planes null, which the free and span
    // functions accept.
    memset(ring, 0, sizeof(*ring));
    if (planes == 0) throw_process_error("Invalid plane count (0)");
    if (frequency == 0) throw_process_error("Invalid frequency (0)");
    if (capacity == 0) throw_process_error("Invalid nb samples (0)");
    if (bps == 0) throw_process_error("Invalid byte per sample (0)");
    const uint64_t bytes = plane_bytes(capacity, bps);
    ring->planes = alloc_planes(planes, bytes);
    ring->nb_planes = planes;
    ring->bytes_per_plane_sample = bps;
    ring->frequency = frequency;
    ring->capacity = capacity;
}

void audio_planar_ring_free(AudioPlanarRing *ring) {
    if (!ring || !ring->planes) return;
    free_planes(ring->planes, ring->nb_planes);
    ring->planes = nullptr;
    ring->read = ring->write = 0;
}

void audio_planar_ring_grow(AudioPlanarRing *ring, uint32_t capacity) {
    if (!ring || !ring->planes) throw_process_error("Unallocated ring buffer p");
    if (capacity <= ring->capacity) return;
    const uint64_t bytes = plane_bytes(capacity, ring->bytes_per_plane_sample);
    // The new planes exist before the old ones are released, so a failed allocation leaves the
    // ring and its samples as they were.
    uint8_t **planes = alloc_planes(ring->nb_planes, bytes);
    const size_t bps = ring->bytes_per_plane_sample;
    const size_t fill = size_t(ring->write - ring->read) * bps;
    for (uint32_t p = 0; p < ring->nb_planes; p++)
        memcpy(planes[p], ring->planes[p] + size_t(ring->read) * bps, fill);
    free_planes(ring->planes, ring->nb_planes);
    ring->planes = planes;
    ring->write -= ring->read;
    ring->read = 0;
    ring->capacity = capacity;
}

void audio_planar_ring_get_readable(AudioPlanarRing *ring, uint32_t *count, uint8_t **planes) {
    // After a free the count is 0 and the caller's plane pointers are left untouched.
    if (!ring->planes) {
        *count = 0;
        return;
    }
    for (uint32_t p = 0; p < ring->nb_planes; p++)
        planes[p] = ring->planes[p] + size_t(ring->read) * ring->bytes_per_plane_sample;
    *count = ring->write - ring->read;
}

void audio_planar_ring_advance_read(AudioPlanarRing *ring, uint32_t samples) {
    const uint32_t fill = ring->write - ring->read;
    ring->read += samples < fill ? samples : fill;
    // An emptied ring restarts at the front, which saves a later move.
    if (ring->read == ring->write) ring->read = ring->write = 0;
}

void audio_planar_ring_get_writable(AudioPlanarRing *ring, uint32_t *count, uint8_t **planes) {
    if (!ring->planes) {
        *count = 0;
        return;
    }
    // Must come before the pointers are computed, because it changes the write position.
    compact(ring);
    for (uint32_t p = 0; p < ring->nb_planes; p++)
        planes[p] = ring->planes[p] + size_t(ring->write) * ring->bytes_per_plane_sample;
    *count = ring->capacity - (ring->write - ring->read);
}

void audio_planar_ring_advance_write(AudioPlanarRing *ring, uint32_t samples) {
    // Limits the fill but does not compact, so it relies on a preceding
    // audio_planar_ring_get_writable to have made the room contiguous.
    const uint32_t space = ring->capacity - (ring->write - ring->read);
    ring->write += samples < space ? samples : space;
}

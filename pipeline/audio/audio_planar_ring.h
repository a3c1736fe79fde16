#pragma once
// A first-in first-out buffer of audio samples, one plane buffer per channel plane (one
// for interleaved samples), used by one thread. Each plane buffer is twice the capacity
// long and the waiting samples are moved back to its start once the read position has
// passed the capacity, so the readable and writable spans are always contiguous and
// whole runs of samples are copied in one go.
#include <cstdint>

struct AudioPlanarRing {
    uint32_t bytes_per_plane_sample;
    uint32_t nb_planes;
    uint32_t frequency;
    uint32_t capacity;  // samples the ring holds at most
    uint32_t read;      // sample position of the first waiting sample in every plane
    uint32_t write;     // sample position after the last waiting sample
    uint8_t **planes;   // nb_planes buffers of 2 x capacity samples
};

// Checks in order: no ring "Unallocated ring buffer p", "Invalid plane count (0)",
// "Invalid frequency (0)", "Invalid nb samples (0)", "Invalid byte per sample (0)"; a
// plane larger than 1 GiB throws "Invalid nb samples".
void audio_planar_ring_init(AudioPlanarRing *ring, uint32_t planes, uint32_t frequency, uint32_t capacity,
                            uint32_t bytes_per_plane_sample);
void audio_planar_ring_free(AudioPlanarRing *ring);
// Raises the capacity to at least `capacity` samples, keeping the waiting samples; the
// same size limit as the creation.
void audio_planar_ring_grow(AudioPlanarRing *ring, uint32_t capacity);
// Whole samples waiting; plane pointers into `planes` (nb_planes entries).
void audio_planar_ring_get_readable(AudioPlanarRing *ring, uint32_t *count, uint8_t **planes);
void audio_planar_ring_advance_read(AudioPlanarRing *ring, uint32_t samples);
// Whole samples the ring can take without holding more than its capacity.
void audio_planar_ring_get_writable(AudioPlanarRing *ring, uint32_t *count, uint8_t **planes);
void audio_planar_ring_advance_write(AudioPlanarRing *ring, uint32_t samples);

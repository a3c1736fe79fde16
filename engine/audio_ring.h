#pragma once
// The audio ring of both passes. An entry holds one second of every audio source and the
// chain that turns it into one second of the pass's output: one conversion per source to
// planar float at the chain's rate, the channel mapping, then, for the main pass, the
// gain and one conversion per output. Entries run on workers the pass lends them, one
// job per entry at a time: an entry is read into and started only once its previous job
// was joined.
#include <cstdint>

#include "engine/audio_source_links.h"
#include "media/zthread.h"
#include "pipeline/audio/audio_filter.h"
#include "pipeline/audio/audio_frame.h"

// Entry states.
constexpr uint32_t kAudioEntryFree = 0;
constexpr uint32_t kAudioEntryRunning = 2;

struct AudioRingEntry {
    bool failed;     // the last job failed; its worker holds the reason
    uint32_t state;  // kAudioEntryFree or kAudioEntryRunning
    uint32_t nb_sources;
    AudioFrame *src_frames;        // nb_sources frames
    ArrayAudioFilter filters;      // owns every node of the entry
    AudioFilter **src_converters;  // nb_sources, not owning
    AudioFilter *mapping;          // not owning
    AudioFilter *gain;             // not owning; null without gain
    uint32_t nb_outputs;           // 0 (the mapping's output is the entry's), 1 or 2
    AudioFilter **out_converters;  // nb_outputs, not owning
    // Integer samples of one source, at the chain's rate, channels in order and no gain:
    // the outputs convert the source's frame directly (integer to integer, exact).
    bool direct;
    // A source's read was ended by the run's stop: the second is not all the sources' sound.
    bool stopped;
};

struct AudioRingOutput {
    AudioSampleFormat format;
    bool planar;
    bool dual_stereo;  // four channels in, two interleaved stereo frames out
};

struct AudioRingChainParams {
    const AudioSourceLink *links;  // one per source
    uint32_t nb_sources;
    const uint64_t *channel_masks;  // one per source channel, sources in order
    uint32_t nb_channels_in;
    uint32_t frequency;  // of the chain
    uint32_t out_channels;
    const float *gains;  // dB per output channel; null for no gain node
    const AudioRingOutput *outputs;
    uint32_t nb_outputs;  // 0 to 2
};

// Builds the frames and nodes of a zeroed entry; what was built stays for the release.
void audio_ring_entry_build(AudioRingEntry *entry, const AudioRingChainParams &params);
// Frees what the entry owns; its job must have been joined.
void audio_ring_entry_free(AudioRingEntry *entry);

// Entries a pass may use: `count`, or 1 when a source is resampled (a resampler keeps its
// state from one second to the next, so every second of a stream goes through the same
// one, in order).
uint32_t audio_ring_size(const AudioSourceLink *links, uint32_t nb_sources, uint32_t frequency, uint32_t count);

// Reads the next second of every source into the entry and starts its job on the worker.
// A running entry throws "Internal error : audio entry still in use".
void audio_ring_entry_start(AudioRingEntry *entry, ZThread *worker, const AudioSourceLink *links);
// Joins a running entry and frees it; false when it was free.
bool audio_ring_entry_join(AudioRingEntry *entry, ZThread *worker);
// The worker job: the whole chain. A failure prints "ERR : process audio : %s", sets
// `failed` and passes on to the worker, which keeps its text.
void audio_ring_entry_job(void *entry);

/*
 * Turns one second of every audio source into one second of output, one entry at a time. Building
 * an entry allocates its frames and nodes once, and each start reuses them: the reads happen on
 * the calling thread, the conversions in a job on a worker. The job hands frames on by pointer,
 * setting each node's input to the frame the step before it filled. Start and join write the
 * entry's state; the job reports failure through a separate flag.
 */
#include "engine/audio_ring.h"

#include <cstdio>
#include <exception>
#include <new>

#include "pipeline/audio/pcm_convert.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// A gain list of all 0 dB still qualifies, since it changes nothing. Null track info gives false
// here, and the build then throws for it.
bool direct_chain(const AudioRingChainParams &p) {
    if (p.nb_sources != 1 || p.nb_outputs == 0 || !p.links[0].info) return false;
    const AudioInfo *t = p.links[0].info;
    if (t->frequency != p.frequency || !audio_format_is_integer(t->format)) return false;
    // The limit of 64 keeps the shift in the loop below inside its 64-bit mask.
    if (t->nb_channels != p.nb_channels_in || p.nb_channels_in != p.out_channels || p.out_channels > 64) return false;
    // Channel c must feed output c and nothing else: stereo masks 1 and 2 pass, while 2 and 1
    // (swapped) or 3 and 3 (mixed) need the mapping node.
    for (uint32_t c = 0; c < p.nb_channels_in; ++c)
        if (p.channel_masks[c] != uint64_t(1) << c || (p.gains && p.gains[c] != 0.0f)) return false;
    for (uint32_t o = 0; o < p.nb_outputs; ++o)
        if (!audio_format_is_integer(p.outputs[o].format)) return false;
    return true;
}

}  // namespace

void audio_ring_entry_build(AudioRingEntry *entry, const AudioRingChainParams &p) {
    entry->direct = direct_chain(p);
    entry->nb_sources = p.nb_sources;
    entry->nb_outputs = p.nb_outputs;
    // Room for one converter per source and per output, plus the mapping and the gain: 2 sources
    // and 1 output make 5.
    init_audio_filter_pool(&entry->filters, p.nb_sources + p.nb_outputs + 2);
    entry->src_frames = new AudioFrame[p.nb_sources]();
    // All frames are initialised before the first is allocated, so that a release after a failure
    // halfway can walk the whole array.
    for (uint32_t j = 0; j < p.nb_sources; ++j) init_audio_frame(&entry->src_frames[j]);
    entry->src_converters = new AudioFilter *[p.nb_sources]();
    if (p.nb_outputs) entry->out_converters = new AudioFilter *[p.nb_outputs]();
    for (uint32_t j = 0; j < p.nb_sources; ++j) {
        const AudioInfo *t = p.links[j].info;
        if (!t) throw_process_error("Invalid input track info");
        AudioFrame *f = &entry->src_frames[j];
        // One second at the source's own rate: 44100 samples per channel for a 44100 source, even
        // when the chain runs at 48000.
        alloc_audio_frame(f, t->format, t->nb_channels, t->frequency, t->is_planar ? 1 : 0, t->frequency);
        for (uint32_t c = 0; c < t->nb_channels; ++c) f->channel_masks[c] = t->channel_mapping[c];
        AudioFilterConvertParams cp{};
        cp.seconds = 1;
        cp.channels = t->nb_channels;
        cp.in_format = t->format;
        cp.in_planar = t->is_planar ? 1 : 0;
        cp.in_frequency = t->frequency;
        cp.out_format = AudioSampleFormat_F32LE;
        cp.out_planar = 1;
        cp.out_frequency = p.frequency;
        entry->src_converters[j] = create_audio_filter_convert(cp);
        audio_filter_pool_add(&entry->filters, entry->src_converters[j]);
    }
    AudioFilterMappingParams mp{};
    mp.samples = p.frequency;
    mp.frequency = p.frequency;
    mp.input_count = p.nb_sources;
    mp.input_channels = p.nb_channels_in;
    mp.output_channels = p.out_channels;
    mp.masks = p.channel_masks;
    entry->mapping = create_audio_filter_mapping(mp);
    audio_filter_pool_add(&entry->filters, entry->mapping);

    if (p.gains) {
        AudioFilterGainParams gp{};
        gp.frequency = p.frequency;
        gp.samples = p.frequency;
        gp.channels = p.out_channels;
        gp.gains = p.gains;
        entry->gain = create_audio_filter_gain(gp);
        audio_filter_pool_add(&entry->filters, entry->gain);
    }
    for (uint32_t o = 0; o < p.nb_outputs; ++o) {
        AudioFilterConvertParams cp{};
        cp.seconds = 1;
        cp.channels = p.out_channels;
        // A direct entry feeds its outputs the source's own format and layout. The chain's rate is
        // still the right input rate, because direct_chain demanded equal rates.
        cp.in_format = entry->direct ? p.links[0].info->format : AudioSampleFormat_F32LE;
        cp.in_planar = entry->direct ? (p.links[0].info->is_planar ? 1 : 0) : 1;
        cp.in_frequency = p.frequency;
        cp.out_format = p.outputs[o].format;
        cp.out_planar = p.outputs[o].planar ? 1 : 0;
        cp.out_frequency = p.frequency;
        cp.dual_stereo = p.outputs[o].dual_stereo ? 1 : 0;
        entry->out_converters[o] = create_audio_filter_convert(cp);
        audio_filter_pool_add(&entry->filters, entry->out_converters[o]);
    }
}

void audio_ring_entry_free(AudioRingEntry *entry) {
    if (entry->src_frames) {
        for (uint32_t j = 0; j < entry->nb_sources; ++j) free_audio_frame(&entry->src_frames[j]);
        delete[] entry->src_frames;
        entry->src_frames = nullptr;
    }
    free_audio_filter_pool(&entry->filters);
    delete[] entry->src_converters;
    entry->src_converters = nullptr;
    delete[] entry->out_converters;
    entry->out_converters = nullptr;
    entry->mapping = entry->gain = nullptr;
}

// With a chain at 48000, sources at 48000 and 44100 give 1 whatever the count. A link without info
// does not count as resampled.
uint32_t audio_ring_size(const AudioSourceLink *links, uint32_t nb_sources, uint32_t frequency, uint32_t count) {
    for (uint32_t k = 0; k < nb_sources; ++k) {
        const AudioInfo *info = links ? links[k].info : nullptr;
        if (info && info->frequency != frequency) return 1;
    }
    return count;
}

void audio_ring_entry_start(AudioRingEntry *entry, ZThread *worker, const AudioSourceLink *links) {
    if (entry->state != kAudioEntryFree) throw_process_error("Internal error : audio entry still in use");
    entry->stopped = false;
    // The state is still free during the reads, so a read that throws leaves no job to join.
    for (uint32_t k = 0; k < entry->nb_sources; ++k) {
        audio_demuxer_read(links[k].demuxer, &entry->src_frames[k], links[k].track);
        // One stopped source is enough to mark the whole second; the sources after it are still
        // read.
        entry->stopped = entry->stopped || links[k].demuxer->stopped;
    }
    entry->failed = false;
    entry->state = kAudioEntryRunning;
    zthread_start(worker, audio_ring_entry_job, entry);
}

bool audio_ring_entry_join(AudioRingEntry *entry, ZThread *worker) {
    if (entry->state == kAudioEntryFree) return false;
    zthread_join(worker);
    // Set free only after the join, so that the next start cannot overwrite frames the job is
    // still reading.
    entry->state = kAudioEntryFree;
    return true;
}

void audio_ring_entry_job(void *data) {
    auto *entry = static_cast<AudioRingEntry *>(data);
    try {
        if (entry->direct) {
            for (uint32_t o = 0; o < entry->nb_outputs; ++o) {
                entry->out_converters[o]->inputs[0] = &entry->src_frames[0];
                audio_filter_process(entry->out_converters[o]);
            }
            return;
        }
        for (uint32_t k = 0; k < entry->nb_sources; ++k) {
            AudioFilter *conv = entry->src_converters[k];
            conv->inputs[0] = &entry->src_frames[k];
            audio_filter_process(conv);
            // Input k has to be source k, because the channel masks follow the order of the
            // sources.
            entry->mapping->inputs[k] = conv->output;
        }
        audio_filter_process(entry->mapping);
        AudioFrame *last = entry->mapping->output;
        if (entry->gain) {
            entry->gain->inputs[0] = last;
            audio_filter_process(entry->gain);
            last = entry->gain->output;
        }
        for (uint32_t o = 0; o < entry->nb_outputs; ++o) {
            entry->out_converters[o]->inputs[0] = last;
            audio_filter_process(entry->out_converters[o]);
        }
    } catch (const std::bad_alloc &) {
        zdebug("ERR : process audio : OOM\n");
        // Set before the rethrow, so that the failure also shows on the entry itself once the
        // worker is joined.
        entry->failed = true;
        throw;
    } catch (const std::exception &e) {
        zdebug("ERR : process audio : %s\n", e.what());
        entry->failed = true;
        throw;
    } catch (...) {
        zdebug("ERR : process audio : Unknown\n");
        entry->failed = true;
        throw;
    }
}

/*
 * Builds the nodes of an audio filter graph and implements one kind, which converts sample format,
 * layout and rate. A node holds borrowed pointers to its input frames, pointers to its outputs,
 * and process and destroy callbacks that the generic functions call; a pool owns the nodes added
 * to it and frees them together. The convert node chooses its path at creation: an exact integer
 * copy, a pass-through of plane pointers, or a trip through planar float with an input and an
 * output converter. Setting a lead afterwards can move a node from the first two paths onto the
 * float one. Errors are thrown, and a node whose creation fails is released first.
 */
#include "pipeline/audio/audio_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipeline/audio/pcm_convert.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

// The node comes back zeroed, with no process callback, so audio_filter_process throws on it until
// a creator has installed one. The input slots start as null and are wired by the caller.
AudioFilter *new_audio_filter(uint32_t type, uint32_t input_count) {
    if (input_count == 0) throw_process_error("Zero input filter audio");
    AudioFilter *node = static_cast<AudioFilter *>(calloc(1, sizeof(AudioFilter)));
    if (!node) throw_alloc_error();
    node->inputs = static_cast<AudioFrame **>(calloc(input_count, sizeof(AudioFrame *)));
    if (!node->inputs) {
        free(node);
        throw_alloc_error();
    }
    node->type = type;
    node->input_count = input_count;
    return node;
}

void free_audio_filter(AudioFilter *node) {
    if (!node) return;
    // The destroy callback runs first because it needs the node to reach its private data. The
    // frames behind the inputs are not freed, only the array that points to them.
    if (node->destroy) node->destroy(node);
    free(node->inputs);
    free(node);
}

void audio_filter_process(AudioFilter *node) {
    if (!node || !node->process) throw_process_error("Invalid intern data");
    node->process(node);
}

void init_audio_filter_pool(ArrayAudioFilter *array, uint32_t capacity) {
    if (capacity == 0) throw_process_error("Invalid filters count");
    array->items = static_cast<AudioFilter **>(calloc(capacity, sizeof(AudioFilter *)));
    if (!array->items) throw_alloc_error();
    array->capacity = capacity;
    array->count = 0;
}

// On success the pool owns the node and frees it later. When the pool is full the call throws
// before storing anything, so the node still belongs to the caller.
void audio_filter_pool_add(ArrayAudioFilter *array, AudioFilter *node) {
    if (array->count >= array->capacity) {
        zdebug("ERR Pool invalid : Max : %u ; Current : %u\n", array->capacity, array->count);
        throw_process_error("Not enough space for filter");
    }
    array->items[array->count++] = node;
}

// Walks the whole capacity rather than the count: unused slots are null from calloc, and
// free_audio_filter ignores null. The array structure itself stays with the caller, emptied.
void free_audio_filter_pool(ArrayAudioFilter *array) {
    if (!array) return;
    if (array->items)
        for (uint32_t i = 0; i < array->capacity; i++) free_audio_filter(array->items[i]);
    free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}

namespace {

// State of one convert node. The formats, layouts and rates are kept after creation because
// audio_filter_convert_set_lead builds converters from them later.
struct ConvertPriv {
    uint32_t in_frequency;
    uint32_t channels;
    uint32_t out_frequency;
    double ratio;
    uint8_t resample, convert_in, convert_out, dual_stereo;
    uint8_t pad_short_blocks;  // a short block (the end of the source) is fed whole, silence after it
    uint8_t integer;           // integer to integer at one rate: no float in between
    AudioIntegerConverter int_conv;
    AudioSampleFormat out_format;
    uint8_t out_planar;
    uint32_t seconds;
    AudioSampleFormat in_format;
    uint8_t in_planar;
    AudioInputConverter in_conv;
    AudioOutputConverter out_conv;
    // Planar float between the two converters, used when both of them run.
    AudioFrame work;
    AudioFrame out1;
    AudioFrame out2;
};

void convert_destroy(AudioFilter *node) {
    ConvertPriv *p = static_cast<ConvertPriv *>(node->priv_data);
    if (!p) return;
    free_audio_input_converter(&p->in_conv);
    free_audio_frame(&p->work);
    free_audio_frame(&p->out1);
    free_audio_frame(&p->out2);
    free(p);
    node->priv_data = nullptr;
}

// With first = 2 the destination's channels 0 and 1 receive the source's 2 and 3, which is how the
// second stereo pair gets its information. The loop stops at whichever frame runs out of channels.
void copy_channel_info(AudioFrame *dst, const AudioFrame *src, uint32_t first) {
    for (uint32_t c = 0; c < dst->channels && first + c < src->channels; c++) {
        dst->channel_masks[c] = src->channel_masks[first + c];
        dst->channel_states[c] = src->channel_states[first + c];
    }
}

// Converts one block from input 0 into out1, and into out2 for dual stereo. It can alter the input
// frame itself, since padding extends the caller's block in place.
void convert_process(AudioFilter *node) {
    ConvertPriv *p = static_cast<ConvertPriv *>(node->priv_data);
    if (!p) throw_process_error("Invalid intern data");
    if (!node->inputs || !node->inputs[0]) throw_process_error("Invalid inputs");
    AudioFrame *in = node->inputs[0];
    if (in->frequency != p->in_frequency) throw_process_error("Invalid in freq");
    if (in->channels != p->channels) throw_process_error("Invalid in ch");
    // The kernels were chosen for one format and layout, and the frames sized for a
    // number of seconds: anything else would read or write outside the planes.
    if (in->format != p->in_format || in->planar != p->in_planar || !in->planes || in->nb_samples > in->capacity ||
        uint64_t(in->nb_samples) > uint64_t(p->seconds) * p->in_frequency)
        throw_process_error("Invalid in frame");

    uint32_t n = in->nb_samples;
    if (p->pad_short_blocks && n < uint64_t(p->seconds) * p->in_frequency &&
        in->capacity >= uint64_t(p->seconds) * p->in_frequency) {
        // Past the end of the source the delayed samples still have to come out: the
        // block is completed with silence and fed whole.
        const uint32_t full = p->seconds * p->in_frequency;
        // Silence is written before the count is raised, because the fill starts at the current
        // count. With 1 second at 48000 Hz, a block of 1000 samples keeps those and is fed as
        // 48000; an empty block becomes 48000 samples of silence.
        fill_audio_frame_silence(in);
        in->nb_samples = full;
        n = full;
    }
    uint32_t out_count = 0;
    if (n == 0) {
        // A pass-through run leaves out1 pointing at the input's planes. They are reset before the
        // fill, which would otherwise write into the input's memory.
        for (uint32_t i = 0; i < p->out1.nb_planes; i++) reset_audio_frame_plane(&p->out1, i);
        p->out1.nb_samples = 0;
        fill_audio_frame_silence(&p->out1);
        if (p->dual_stereo) {
            p->out2.nb_samples = 0;
            fill_audio_frame_silence(&p->out2);
        }
    } else if (p->integer) {
        run_audio_integer_converter(&p->int_conv, p->out1.planes, in->planes, n, 0);
        if (p->dual_stereo) run_audio_integer_converter(&p->int_conv, p->out2.planes, in->planes, n, 2);
        out_count = n;
    } else if (!p->convert_in && !p->convert_out) {
        // No copy is made: the output borrows the input's planes and is valid only as long as they
        // are. Dual stereo never gets here, as its interleaved output needs either the integer
        // path or the output converter.
        for (uint32_t i = 0; i < p->out1.nb_planes; i++) p->out1.planes[i] = in->planes[i];
        out_count = n;
    } else {
        if (p->resample) pad_audio_frame_to_second(in);
        const float *const *float_planes = reinterpret_cast<const float *const *>(in->planes);
        out_count = n;
        if (p->convert_in) {
            // Without an output conversion the result is already planar float, so it goes straight
            // into out1 and the work frame is skipped.
            AudioFrame *dst = p->convert_out ? &p->work : &p->out1;
            // The number of samples produced replaces n, since resampling changes the count; the
            // capacity passed in is the limit of the destination.
            out_count = uint32_t(run_audio_input_converter_samples(
                &p->in_conv, reinterpret_cast<float *const *>(dst->planes), in->planes, n, dst->capacity));
            float_planes = reinterpret_cast<const float *const *>(p->work.planes);
        }
        if (p->convert_out) {
            run_audio_output_converter(&p->out_conv, p->out1.planes, float_planes, out_count);
            // The first pair is read from planes 0 and 1, the second from planes 2 and 3.
            if (p->dual_stereo) run_audio_output_converter(&p->out_conv, p->out2.planes, float_planes + 2, out_count);
        }
    }
    p->out1.nb_samples = out_count;
    if (p->dual_stereo) p->out2.nb_samples = out_count;
    // A short block leaves stale samples of an earlier run behind its count: the mapping
    // node reads up to its longest input, so they become silence.
    if (n > 0 && (p->integer || p->convert_in || p->convert_out)) {
        // Must follow the update of the counts, which mark where silence begins. Pass-through is
        // left out because its planes belong to the input.
        fill_audio_frame_silence(&p->out1);
        if (p->dual_stereo) fill_audio_frame_silence(&p->out2);
    }
    copy_channel_info(&p->out1, in, 0);
    if (p->dual_stereo) copy_channel_info(&p->out2, in, 2);
}

}  // namespace

AudioFilter *create_audio_filter_convert(const AudioFilterConvertParams &prm) {
    AudioFilter *node = new_audio_filter(AudioFilterType_Convert, 1);
    try {
        ConvertPriv *p = static_cast<ConvertPriv *>(calloc(1, sizeof(ConvertPriv)));
        if (!p) throw_alloc_error();
        node->priv_data = p;
        // Set as soon as the private data is attached, so that the catch block can release
        // everything through free_audio_filter. If the allocation above failed, destroy is still
        // null and is skipped.
        node->destroy = convert_destroy;
        p->in_frequency = prm.in_frequency;
        p->channels = prm.channels;
        p->out_frequency = prm.out_frequency;
        p->ratio = prm.in_frequency ? double(prm.out_frequency) / double(prm.in_frequency) : 0.0;
        p->seconds = prm.seconds > 0 ? uint32_t(prm.seconds) : 0;
        reset_audio_input_converter(&p->in_conv);
        init_audio_frame(&p->work);
        init_audio_frame(&p->out1);
        init_audio_frame(&p->out2);

        if (prm.dual_stereo) {
            if (prm.channels != 4) throw_process_error("Invalid dual stereo channels");
            if (prm.out_planar) throw_process_error("Invalid dual stereo out mode");
        }
        p->dual_stereo = prm.dual_stereo ? 1 : 0;
        p->in_format = prm.in_format;
        // One channel has nothing to interleave, so mono counts as planar whatever the caller
        // asked for.
        p->in_planar = (prm.channels == 1 || prm.in_planar) ? 1 : 0;
        const uint8_t out_planar = (prm.channels == 1 || prm.out_planar) ? 1 : 0;
        const bool in_float_planar = prm.in_format == AudioSampleFormat_F32LE && p->in_planar;
        p->resample = prm.in_frequency != prm.out_frequency;
        // Example: interleaved integer at 44100 Hz to planar float at 48000 Hz sets convert_in
        // only; planar float to planar float at one rate sets neither flag.
        p->convert_in = p->resample || !in_float_planar;
        p->convert_out = !(prm.out_format == AudioSampleFormat_F32LE && out_planar);

        const uint32_t out_channels = p->dual_stereo ? 2 : prm.channels;
        p->out_format = prm.out_format;
        p->out_planar = out_planar;
        // Integer samples at one rate are copied (or narrowed) exactly: a 32-bit sample
        // through float would lose its low bits.
        if (!p->resample && audio_format_is_integer(prm.in_format) && audio_format_is_integer(prm.out_format)) {
            init_audio_integer_converter(&p->int_conv, prm.in_format, prm.channels, p->in_planar != 0,
                                         prm.out_format, out_channels, out_planar != 0);
            p->integer = 1;
            p->convert_in = p->convert_out = 0;
        }
        if (p->convert_in) {
            AudioDescriptor d;
            init_audio_descriptor(&d, prm.in_format, prm.channels, prm.in_frequency, p->in_planar);
            init_audio_input_converter(&p->in_conv, &d, 0, prm.out_frequency, AudioReadMode_Plain, p->seconds);
        }
        if (p->convert_out) {
            AudioDescriptor d;
            init_audio_descriptor(&d, prm.out_format, out_channels, prm.out_frequency, out_planar);
            init_audio_output_converter(&p->out_conv, &d);
        }
        // Multiplied in 64 bits so that an excessive length is caught instead of wrapping. 48000
        // Hz for 2 seconds gives 96000 samples per channel.
        const uint64_t samples = uint64_t(prm.out_frequency) * p->seconds;
        if (samples > UINT32_MAX)
            throw_process_errorf("Invalid audio data alloc size (%llu)", (unsigned long long)samples);
        // Allocated even when the chosen path does not use it, because a lead set later can switch
        // the node to the float path without allocating frames.
        alloc_audio_frame(&p->work, AudioSampleFormat_F32LE, prm.channels, prm.out_frequency, 1, uint32_t(samples));
        alloc_audio_frame(&p->out1, prm.out_format, out_channels, prm.out_frequency, out_planar, uint32_t(samples));
        if (p->dual_stereo)
            alloc_audio_frame(&p->out2, prm.out_format, out_channels, prm.out_frequency, out_planar, uint32_t(samples));
        // Both outputs point inside the private data, so they die with the node. output2 is set
        // without dual stereo too, but its frame then has no samples allocated.
        node->output = &p->out1;
        node->output2 = &p->out2;
        node->process = convert_process;
    } catch (...) {
        free_audio_filter(node);
        throw;
    }
    return node;
}

// The integer and pass-through paths have no input converter in use and therefore report 0.
uint64_t audio_filter_convert_lead(const AudioFilter *node) {
    if (!node || node->type != AudioFilterType_Convert || !node->priv_data) throw_process_error("Invalid intern data");
    const ConvertPriv *p = static_cast<const ConvertPriv *>(node->priv_data);
    return p->convert_in ? p->in_conv.lead : 0;
}

// Moving to the float path is one way: a later lead of 0 clears the delay and the padding but does
// not restore the integer or pass-through path.
void audio_filter_convert_set_lead(AudioFilter *node, uint64_t lead) {
    if (!node || node->type != AudioFilterType_Convert || !node->priv_data) throw_process_error("Invalid intern data");
    ConvertPriv *p = static_cast<ConvertPriv *>(node->priv_data);
    // Updated before the early return, so the padding follows the requested lead even when the
    // converter already has that value.
    p->pad_short_blocks = lead > 0;
    if (lead == audio_filter_convert_lead(node)) return;
    if (p->integer) {
        // A delay is the input converter's work: back to the float path.
        AudioDescriptor d;
        init_audio_descriptor(&d, p->out_format, p->dual_stereo ? 2 : p->channels, p->out_frequency, p->out_planar);
        init_audio_output_converter(&p->out_conv, &d);
        // An integer node has convert_in at 0 as well, so it goes on into the next block and gets
        // both converters.
        p->integer = 0;
        p->convert_out = 1;
    }
    if (!p->convert_in) {
        // Float planar at the output rate went straight through: it now runs through the
        // input converter, which holds the delay.
        AudioDescriptor d;
        init_audio_descriptor(&d, p->in_format, p->channels, p->in_frequency, p->in_planar);
        // Both rates are equal here, since a node that resamples already has its input converter.
        init_audio_input_converter(&p->in_conv, &d, 0, p->out_frequency, AudioReadMode_Plain, p->seconds);
        p->convert_in = 1;
    }
    set_audio_input_converter_lead(&p->in_conv, lead);
}

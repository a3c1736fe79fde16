// Channel-mapping and gain nodes.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipeline/audio/audio_filter.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// The fixed-count kernels overwrite d, so it needs no clearing first. The order of the terms
// matters because float addition rounds at each step: 1e8 - 1e8 + 1 gives 1, while 1e8 + (-1e8 +
// 1) gives 0.
void sum2(float *d, const float *const *s, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) d[i] = s[0][i] + s[1][i];
}
void sum3(float *d, const float *const *s, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) d[i] = s[0][i] + s[1][i] + s[2][i];
}
void sum4(float *d, const float *const *s, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) d[i] = s[0][i] + s[1][i] + s[2][i] + s[3][i];
}
// d += sources, left to right.
void add_to(float *d, const float *const *s, uint32_t k, uint32_t n) {
    // Starts from the partial sum already in d, so a long list split over several calls still adds
    // its sources in list order.
    for (uint32_t i = 0; i < n; i++) {
        float v = d[i];
        for (uint32_t j = 0; j < k; j++) v += s[j][i];
        d[i] = v;
    }
}

}  // namespace

// Turns the per-input masks into one source list per output, so a run only visits real
// connections. With masks 1, 2 and 3 for three inputs, output 0 gets inputs 0 and 2, and output 1
// gets inputs 1 and 2.
void init_audio_channel_matrix(AudioChannelMatrix *m, uint32_t input_channels, uint32_t output_channels,
                               const uint64_t *masks) {
    memset(m, 0, sizeof(*m));
    if (input_channels == 0 || output_channels == 0) throw_process_error("Invalid tracks count In,out (0)");
    m->sources = static_cast<AudioChannelSources *>(calloc(output_channels, sizeof(AudioChannelSources)));
    if (!m->sources) throw_alloc_error();
    // Set before the lists are allocated: if one fails, free_audio_channel_matrix walks every
    // entry, and those not reached yet are null from calloc.
    m->output_channels = output_channels;
    m->input_channels = input_channels;
    m->sum2 = sum2;
    m->sum3 = sum3;
    m->sum4 = sum4;
    for (uint32_t j = 0; j < output_channels; j++) {
        AudioChannelSources &list = m->sources[j];
        // Sized for the worst case, an output fed by every input, so the append below needs no
        // bounds check.
        list.inputs = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * input_channels));
        if (!list.inputs) {
            free_audio_channel_matrix(m);
            throw_alloc_error();
        }
        // A 64-bit mask can name outputs 0 to 63 only, and a shift by 64 or more would be
        // undefined. Such outputs, and all outputs when masks is null, keep an empty list and run
        // as silence.
        if (!masks || j >= 64) continue;
        for (uint32_t k = 0; k < input_channels; k++)
            if ((masks[k] >> j) & 1) list.inputs[list.count++] = k;
    }
}

// Outputs are written one after another while later ones still read the inputs, so no output plane
// may overlap an input plane.
void run_audio_channel_matrix(const AudioChannelMatrix *m, float *const *out, const float *const *in,
                              uint32_t samples) {
    const float *src[4];
    for (uint32_t j = 0; j < m->output_channels; j++) {
        const AudioChannelSources &list = m->sources[j];
        float *d = out[j];
        const uint32_t k = list.count;
        if (k == 0) {
            memset(d, 0, sizeof(float) * samples);
            continue;
        }
        if (k == 1) {
            memcpy(d, in[list.inputs[0]], sizeof(float) * samples);
            continue;
        }
        // The first kernel call writes d and add_to then adds the rest in groups of up to three.
        // Eight sources run as 4, 3 and 1; six run as 4 and 2.
        const uint32_t first = k < 4 ? k : 4;
        for (uint32_t i = 0; i < first; i++) src[i] = in[list.inputs[i]];
        if (first == 2) m->sum2(d, src, samples);
        if (first == 3) m->sum3(d, src, samples);
        if (first == 4) m->sum4(d, src, samples);
        for (uint32_t done = first; done < k;) {
            const uint32_t step = k - done >= 3 ? 3 : k - done;
            for (uint32_t i = 0; i < step; i++) src[i] = in[list.inputs[done + i]];
            add_to(d, src, step, samples);
            done += step;
        }
    }
}

// Copes with a half-built matrix, and a second call does nothing because sources is null by then.
void free_audio_channel_matrix(AudioChannelMatrix *m) {
    if (!m) return;
    if (m->sources)
        for (uint32_t j = 0; j < m->output_channels; j++) free(m->sources[j].inputs);
    free(m->sources);
    m->sources = nullptr;
}

namespace {

// Holds the output frame by value, and node->output points at it, so that frame lives exactly as
// long as the node's private data.
struct MappingPriv {
    uint32_t input_count;
    uint32_t input_channels;
    uint32_t output_channels;
    uint32_t samples;
    AudioFrame out;
    AudioChannelMatrix matrix;
    const float **in_planes;  // one per input channel
};

// Also runs on a partly built node when creation fails; the record comes from calloc, so members
// not reached yet are null.
void mapping_destroy(AudioFilter *node) {
    MappingPriv *p = static_cast<MappingPriv *>(node->priv_data);
    if (!p) return;
    free_audio_frame(&p->out);
    free_audio_channel_matrix(&p->matrix);
    free(p->in_planes);
    free(p);
    node->priv_data = nullptr;
}

// Checks the inputs, lists their planes in mask order and lets the matrix sum them. Channel states
// of the inputs are not consulted, so a channel marked silent must really hold zeros.
void mapping_process(AudioFilter *node) {
    MappingPriv *p = static_cast<MappingPriv *>(node->priv_data);
    if (!p) throw_process_error("Invalid intern data");
    if (!node->inputs) throw_process_error("Invalid inputs");
    if (node->input_count != p->input_count) throw_process_error("Inconsistent inputs mapping");
    for (uint32_t i = 0; i < node->input_count; i++)
        if (!node->inputs[i]) throw_process_error("Invalid inputs");

    // Ends up as the longest input's count. With inputs of 48000 and 47000 samples the run covers
    // 48000, and the last 1000 of the shorter one are mixed as they lie in its buffer, so that
    // tail should be filled with silence beforehand.
    uint32_t n = node->inputs[0]->nb_samples;
    uint32_t gathered = 0;
    for (uint32_t i = 0; i < node->input_count; i++) {
        const AudioFrame *in = node->inputs[i];
        if (!in->planar) throw_process_error("Invalid data layout");
        if (in->format != AudioSampleFormat_F32LE) throw_process_error("Invalid data type");
        if (in->nb_samples > n) {
            zdebug("Warning : inconsistent sample count for track (Frame samples : %u ; Sample process : %u\n",
                   in->nb_samples, n);
            n = in->nb_samples;
        }
        // Checked before the planes are stored, since in_planes has room for input_channels
        // pointers.
        if (gathered + in->channels > p->input_channels) {
            zdebug("ERROR : Invalid channels count in Mapping : %d > %d\n", int(gathered + in->channels),
                   int(p->input_channels));
            throw_process_error("Invalid channels count in");
        }
        // Tracks are laid end to end: with two stereo tracks, the second one's channels become
        // inputs 2 and 3, the same numbering the masks use.
        for (uint32_t c = 0; c < in->channels; c++)
            p->in_planes[gathered + c] = reinterpret_cast<const float *>(in->planes[c]);
        gathered += in->channels;
    }
    // Fewer channels than the masks name would leave planes unset.
    if (gathered != p->input_channels) {
        zdebug("ERROR : Invalid channels count in Mapping : %d > %d\n", int(gathered), int(p->input_channels));
        throw_process_error("Invalid channels count in");
    }
    // The run covers the longest input: every input and the output must hold that many.
    for (uint32_t i = 0; i < node->input_count; i++)
        if (node->inputs[i]->capacity < n) throw_process_error("Invalid samples count in");
    // Compared with the allocated capacity, which alloc_audio_frame rounded up to whole seconds,
    // so a run may exceed the requested sample count.
    if (n > p->out.capacity) throw_process_error("Invalid samples count in");

    if (n > 0)
        run_audio_channel_matrix(&p->matrix, reinterpret_cast<float *const *>(p->out.planes), p->in_planes, n);
    else
        zdebug("Warning No sample to process\n");
    p->out.nb_samples = n;
}

}  // namespace

AudioFilter *create_audio_filter_mapping(const AudioFilterMappingParams &prm) {
    AudioFilter *node = new_audio_filter(AudioFilterType_Mapping, prm.input_count);
    try {
        MappingPriv *p = static_cast<MappingPriv *>(calloc(1, sizeof(MappingPriv)));
        if (!p) throw_alloc_error();
        node->priv_data = p;
        // Installed as soon as the private data exists, so that free_audio_filter in the catch
        // block can release whatever was built up to the throw.
        node->destroy = mapping_destroy;
        init_audio_frame(&p->out);
        p->input_count = prm.input_count;
        p->input_channels = prm.input_channels;
        p->output_channels = prm.output_channels;
        p->samples = prm.samples;

        bool any = false;
        for (uint32_t k = 0; prm.masks && k < prm.input_channels; k++) any = any || prm.masks[k] != 0;
        // Not an error: the node still works and each of its outputs is silent.
        if (!any) zdebug("WARNING : No mapping mask\n");
        init_audio_channel_matrix(&p->matrix, prm.input_channels, prm.output_channels, prm.masks);
        p->in_planes = static_cast<const float **>(calloc(prm.input_channels, sizeof(float *)));
        if (!p->in_planes) throw_alloc_error();
        alloc_audio_frame(&p->out, AudioSampleFormat_F32LE, prm.output_channels, prm.frequency, 1, prm.samples);
        // Set once here, as the matrix is fixed and runs never touch the states. An output that
        // has sources keeps state 0 even when those sources are silent.
        for (uint32_t j = 0; j < prm.output_channels; j++)
            if (p->matrix.sources[j].count == 0) p->out.channel_states[j] = AudioChannelState_Silent;
        node->output = &p->out;
        node->process = mapping_process;
    } catch (...) {
        free_audio_filter(node);
        throw;
    }
    return node;
}

namespace {

using GainKernel = void (*)(float *dst, const float *src, float factor, uint32_t samples);

void gain_plain(float *d, const float *s, float f, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) d[i] = s[i] * f;
}
void gain_clamped(float *d, const float *s, float f, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        float v = s[i] * f;
        // A sample of 0.5 with factor 4 becomes 2 and is cut to 1. NaN fails both comparisons and
        // passes through.
        d[i] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    }
}

// Linear factor of a gain in dB. A gain too large for a float factor takes the largest
// one, so that silence stays silent instead of becoming NaN (0 x inf); a NaN gain leaves
// the channel unchanged.
float gain_factor(float db) {
    if (db == 0.0f || std::isnan(db)) return 1.0f;
    // Computed in double so that a large gain can be compared with FLT_MAX before narrowing; the
    // limit is reached near 770 dB. A gain of -20 dB gives about 0.1, +6 dB about 1.995, and minus
    // infinity gives 0.
    const double f = std::pow(10.0, double(db) * double(0.05f));
    return f > double(FLT_MAX) ? FLT_MAX : float(f);
}

// Both forms of the gain are kept: the dB value decides whether a channel can be forwarded, the
// factor does the multiplying. A NaN gain is not equal to 0, so that channel is copied with factor
// 1 instead of forwarded.
struct GainPriv {
    uint32_t channels;
    float *gains;    // dB
    float *factors;  // linear
    uint32_t samples;
    AudioFrame out;
    GainKernel kernel;
};

void gain_destroy(AudioFilter *node) {
    GainPriv *p = static_cast<GainPriv *>(node->priv_data);
    if (!p) return;
    free_audio_frame(&p->out);
    free(p->gains);
    free(p->factors);
    free(p);
    node->priv_data = nullptr;
}

// Chooses for each channel between zeros, scaling and forwarding. The choice can change from run
// to run with the input's channel states, so every branch sets its plane pointer afresh.
void gain_process(AudioFilter *node) {
    GainPriv *p = static_cast<GainPriv *>(node->priv_data);
    if (!p) throw_process_error("Invalid intern data");
    if (!node->inputs || !node->inputs[0]) throw_process_error("Invalid inputs");
    if (node->input_count != 1) throw_process_error("Invalid input count");
    const AudioFrame *in = node->inputs[0];
    if (in->format != AudioSampleFormat_F32LE) throw_process_error("Invalid input format");
    // One channel has the same layout either way, so its planar flag does not matter.
    if (in->channels > 1 && !in->planar) throw_process_error("Invalid packed");
    if (in->channels != p->channels) throw_process_error("Inconsistent channels count");
    const uint32_t n = in->nb_samples;
    if (n > p->out.capacity) throw_process_error("Invalid samples count in");

    for (uint32_t c = 0; c < p->channels; c++) {
        // Tested ahead of the gain, so the samples of a silent channel are never read and stale
        // data in its plane cannot leak through.
        if (in->channel_states[c] & AudioChannelState_Silent) {
            // An earlier run may have left this pointer inside an input frame; without the reset,
            // the zeros would overwrite the caller's samples.
            reset_audio_frame_plane(&p->out, c);
            memset(p->out.planes[c], 0, sizeof(float) * n);
        } else if (p->gains[c] != 0.0f) {
            // Needed for the same reason: the kernel must write to this node's own block, not to a
            // plane forwarded earlier.
            reset_audio_frame_plane(&p->out, c);
            p->kernel(reinterpret_cast<float *>(p->out.planes[c]), reinterpret_cast<const float *>(in->planes[c]),
                      p->factors[c], n);
        } else {
            // The output now shares the input's memory, so it stays valid only while that input's
            // buffer does, and writing to it would change the input.
            p->out.planes[c] = in->planes[c];
        }
        // Masks and states travel with the samples, so a later node sees the same routing and
        // silence marks as on the input.
        p->out.channel_masks[c] = in->channel_masks[c];
        p->out.channel_states[c] = in->channel_states[c];
    }
    p->out.nb_samples = n;
}

}  // namespace

AudioFilter *create_audio_filter_gain(const AudioFilterGainParams &prm) {
    AudioFilter *node = new_audio_filter(AudioFilterType_Gain, 1);
    try {
        GainPriv *p = static_cast<GainPriv *>(calloc(1, sizeof(GainPriv)));
        if (!p) throw_alloc_error();
        node->priv_data = p;
        node->destroy = gain_destroy;
        init_audio_frame(&p->out);
        p->channels = prm.channels;
        p->samples = prm.samples;
        // Asking for at least one element keeps a null result meaning failure. A channel count of
        // 0 is then rejected by alloc_audio_frame below.
        p->gains = static_cast<float *>(calloc(prm.channels ? prm.channels : 1, sizeof(float)));
        p->factors = static_cast<float *>(calloc(prm.channels ? prm.channels : 1, sizeof(float)));
        if (!p->gains || !p->factors) throw_alloc_error();
        for (uint32_t c = 0; c < prm.channels; c++) {
            // Without a gains array every channel is at 0 dB, and the node forwards whatever is
            // not silent.
            const float g = prm.gains ? prm.gains[c] : 0.0f;
            p->gains[c] = g;
            p->factors[c] = gain_factor(g);
        }
        // Picked once here, so the sample loops carry no test of the clamp flag.
        p->kernel = prm.clamp ? gain_clamped : gain_plain;
        alloc_audio_frame(&p->out, AudioSampleFormat_F32LE, prm.channels, prm.frequency, 1, prm.samples);
        node->output = &p->out;
        node->process = gain_process;
    } catch (...) {
        free_audio_filter(node);
        throw;
    }
    return node;
}

/*
 * Measures a source before its conversion: the silence, true peak and loudness of its sound, and
 * the crop edges of its pictures, from which the task gets an audio gain and a crop. A record is
 * created, filled from the task on the main queue, and built, which settles the tests to make and
 * opens sources, workers and detectors. Each step loop then collects an earlier job, checks for
 * pause or cancel, and starts the next one. The finish functions drain the jobs still running, and
 * only after that may the results go back to the task.
 */
#include "engine/hap_standalone_preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "media/scale/scale_filter.h"
#include "pipeline/audio/audio_sources.h"
#include "pipeline/filters/crop_detect_filter.h"
#include "pipeline/source/video_source.h"
#include "engine/base_process_task.h"
#include "engine/hap_process_task.h"
#include "engine/process_build.h"
#include "engine/source_refusal.h"
#include "model/queue/rq_task.h"
#include "platform/core/cpu.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Marks a filter position not known yet and a crop edge not measured yet. As the largest uint32_t
// it also loses to the first real edge when minimums are taken.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
// The analysis works at this rate whatever the source or the output uses, so the sample counts,
// the range, the ring and the analyser must all agree on it.
constexpr uint32_t kAnalyseFrequency = 48000;

// Falls back from the available count to the total and then to 1, so the worker counts derived
// from it are at least 1.
uint32_t available_cpus() {
    uint32_t n = cpu_count_available();
    if (n == 0) n = cpu_count_total();
    return n == 0 ? 1 : n;
}

// Called only for tracks that feed the layout, so a broken track that is not used does not stop
// the analysis.
void check_track(const AudioInfo &track) {
    if (track.nb_channels == 0 || track.nb_channels > kAudioInfoMaxChannels || !track.channel_mapping ||
        track.frequency == 0)
        throw_process_error("Invalid input track info");
}

// ---- audio build ----

void build_audio(HapStandalonePreProcess *pp) {
    // Counting comes first and allocation after: the pass over the tracks fixes the numbers of
    // sources and input channels that size the links, masks and ring further down.
    pp->audio_nb_samples = 0;
    pp->audio_samples_per_entry = 0;
    pp->nb_audio_sources = pp->nb_used_tracks = pp->nb_used_wavs = pp->nb_channels_in = 0;
    const uint32_t n_out = hap_preprocess_layout_channels(pp->audio_params.audio_layout);
    const MediaInfo *src = pp->src_info;

    // The longest used track sets the length to read. A NaN or infinite duration is left out, so
    // it cannot reach the rounding below.
    double longest = 0.0;
    auto note_duration = [&longest](const AudioInfo &t) {
        if (std::isfinite(t.duration) && t.duration > longest) longest = t.duration;
    };
    if (src->audio_tracks) {
        for (uint32_t i = 0; i < src->nb_audio_tracks; ++i) {
            const AudioInfo &t = src->audio_tracks[i];
            if (!is_audio_track_used(t, n_out)) continue;
            check_track(t);
            ++pp->nb_used_tracks;
            pp->nb_channels_in += t.nb_channels;
            note_duration(t);
        }
    }
    for (uint32_t w = 0; w < pp->nb_wav_infos; ++w) {
        const MediaInfo *wi = pp->wav_infos[w];
        // Checked before asking whether the track is used, so a null or unexpected entry fails the
        // build even when it would feed nothing.
        if (!wi || wi->nb_audio_tracks != 1 || !wi->audio_tracks)
            throw_process_error("Invalid audio track count for wav");
        const AudioInfo &t = wi->audio_tracks[0];
        if (!is_audio_track_used(t, n_out)) continue;
        check_track(t);
        ++pp->nb_used_wavs;
        pp->nb_channels_in += t.nb_channels;
        note_duration(t);
    }
    pp->nb_audio_sources = pp->nb_used_tracks + pp->nb_used_wavs;
    // About 12 days at 48 kHz: more than any source, and no overflow below.
    if (longest > 1.0e6) longest = 1.0e6;
    pp->audio_nb_samples = uint64_t(std::llround(longest * kAnalyseFrequency));
    // One ring entry carries one second. A longest duration of 2.5 s is 120000 samples and takes
    // three entries: the read count goes 48000, 96000, 144000 and stops there, having reached the
    // total.
    pp->audio_samples_per_entry = kAnalyseFrequency;
    // Returns with no ring and no analyser, without raising audio_samples_to_analyse. The audio
    // step would throw without them, and hap_preprocess_process runs it only when that count is
    // not zero.
    if (pp->nb_audio_sources == 0) {
        zdebug("No need audio\n");
        return;
    }
    // The limit is on the sum over all used tracks and WAV inputs, as their channels are mixed
    // together in one chain.
    if (pp->nb_channels_in > kAudioFrameMaxChannels) throw_process_error("Invalid input track info");

    // Range.
    uint64_t first = 0, end = 0;
    const ZRational fps = hap_preprocess_audio_fps(pp->src_interpret.media_interpret, src->fps);
    hap_preprocess_audio_range(pp->src_interpret.in_point, pp->src_interpret.out_point, fps, pp->audio_nb_samples,
                               &first, &end);
    // An in point beyond the end of the sound puts first above end. Equal bounds pass and give
    // zero samples, a step that hap_preprocess_process skips.
    if (end < first) throw_process_error("Fail to find audio range to analyse");

    // Sources and links.
    pp->audio_links = new HapPreProcess_AudioTrackLink[pp->nb_audio_sources]();
    // One place per WAV input, used or not, because hap_preprocess_free walks the array by
    // nb_wav_infos. The trailing () makes every place null before anything is opened.
    if (pp->nb_wav_infos > 0) pp->wav_audio_demuxers = new AudioDemuxer *[pp->nb_wav_infos]();
    const uint32_t nb_links =
        open_audio_source_links(src, pp->nb_used_tracks > 0, pp->wav_infos, pp->nb_wav_infos, n_out,
                                &pp->main_audio_demuxer, pp->wav_audio_demuxers, pp->audio_links, pp->nb_audio_sources);
    // The links were sized by the first pass. Another count here would mean the two passes
    // disagree on which tracks are used, and the ring would be built on links that do not match.
    if (nb_links != pp->nb_audio_sources) throw_process_error("Invalid audio src count");

    pp->channel_masks = new uint64_t[pp->nb_channels_in]();
    fill_audio_channel_masks(pp->audio_links, nb_links, pp->channel_masks);

    // Ring.
    pp->audio_ring_size = audio_ring_size(pp->audio_links, nb_links, kAnalyseFrequency, pp->nb_cpu);
    AudioRingChainParams chain{};
    chain.links = pp->audio_links;
    chain.nb_sources = pp->nb_audio_sources;
    chain.channel_masks = pp->channel_masks;
    chain.nb_channels_in = pp->nb_channels_in;
    chain.frequency = kAnalyseFrequency;
    chain.out_channels = n_out;
    pp->audio_ring = new HAPStandalone_PreProcess_AudioEncodeThreadData[pp->audio_ring_size]();
    for (uint32_t e = 0; e < pp->audio_ring_size; ++e) audio_ring_entry_build(&pp->audio_ring[e], chain);

    // Analyser: only the measurements the gain mode needs.
    AudioAnalyserParams ap{};
    ap.seconds = 1;
    ap.channels = n_out;
    ap.format = AudioSampleFormat_F32LE;
    ap.planar = 1;
    ap.frequency = kAnalyseFrequency;
    // The read count starts at 0 whatever the in point is, so the analyser has to be told which
    // span to measure. audio_progress takes the samples before it off again.
    ap.start_sample = first;
    ap.sample_count = end - first;
    AudioAnalyserOptions ao{};
    ao.loudness = pp->audio_params.loudness_test;
    ao.short_term = pp->audio_params.loudness_test;
    ao.loudness_range = pp->audio_params.loudness_test;
    ao.peaks = pp->audio_params.true_peak_test;
    // hap_preprocess_build turns silence_test on with either of the other tests, so this option
    // can come together with peaks and loudness and does not mean that silence alone is measured.
    ao.stop_at_sound = pp->audio_params.silence_test;
    pp->audio_analyser = create_audio_analyser(ap, ao);
    pp->audio_samples_to_analyse = end - first;
    pp->audio_samples_analysed = 0;
    pp->audio_index = 0;
    pp->audio_samples_read = 0;
}

// ---- video build ----

void video_range(uint32_t duration, int32_t in_point, int32_t out_point, uint32_t *in, uint32_t *out) {
    // Gives an inclusive range inside the file, correcting bad points rather than refusing them.
    // With 100 frames, in 10 and out -1 give 10 to 99; an in point of 120 goes back to 0; an out
    // point of 150 becomes 99; in 50 with out 20 gives 50 to 50, a single frame.
    if (duration <= 1) {
        if (duration == 0) zdebug("ERR : Invalid file duration zero\n");
        *in = *out = 0;
        return;
    }
    const uint32_t last = duration - 1;
    *in = in_point <= 0 ? 0 : uint32_t(in_point);
    if (*in > last) {
        zdebug("ERR : Invalid in point : %d Duration : %u (set to zero)\n", in_point, duration);
        *in = 0;
    }
    // Out point 0 is frame 0; only a negative out point means the last frame.
    *out = out_point < 0 ? last : uint32_t(out_point);
    if (*out > last) {
        zdebug("ERR : Invalid out point : %d Duration : %u (set to last frame)\n", out_point, duration);
        *out = last;
    }
    // Compared with the in point as corrected above, which is why the in point is settled first.
    // It also guarantees that out - in + 1 is at least 1.
    if (*out < *in) {
        zdebug("ERR : Invalid out point : %d (In point : %u : Duration : %u (clamp to in))\n", out_point, *in,
               duration);
        *out = *in;
    }
}

// Layouts the crop detector takes as they are. For others build_video puts a conversion to RGBA8
// in front of it, and hap_preprocess_video_threads counts the memory of that copy, so a change to
// this list affects both.
bool crop_detect_reads(uint32_t f) {
    switch (f) {
    case PixFmt_RGBA8:
    case PixFmt_RGBA16:
    case PixFmt_RGBA32F:
    case PixFmt_PlanarRGBA8:
    case PixFmt_PlanarRGBA16:
    case PixFmt_PlanarRGBA32F:
    case PixFmt_YUVA420:
    case PixFmt_YUVA444:
    case PixFmt_YUVA444_10:
    case PixFmt_YUVA444_12: return true;
    default: return false;
    }
}

// Adds a node to every slot's graph and returns its position. create is called once per slot.
template <typename Make>
uint32_t add_to_slots(HapStandalonePreProcess *pp, Make make) {
    // The graphs must have been filled alike before this: only the position in the last slot is
    // returned, and it is then used for every slot. Without slots it stays kNoIndex.
    uint32_t pos = kNoIndex;
    for (uint32_t k = 0; k < pp->frame_pool.nb_slots; ++k) {
        pos = filter_graph_add_filter_or_free(pp->frame_pool.slots[k].graph, make());
    }
    return pos;
}

// Bytes of a picture in a layout; 8 a pixel for a layout that does not say.
uint64_t picture_bytes(uint32_t pix_fmt, uint64_t width, uint64_t height) {
    uint64_t bytes = 0;
    if (pix_fmt < PixFmt_Undefined) {
        const PixDescriptor d = get_pix_descriptor(PixFmt(pix_fmt));
        // Subsampled sides are rounded up. For a 5 x 3 picture, a plane halved both ways with 1
        // byte per pixel takes 3 * 2 = 6 bytes, where truncating would count 2.
        for (uint32_t i = 0; i < d.nb_planes && i < 4; ++i)
            bytes +=
                (width + d.sub_w[i] - 1) / d.sub_w[i] * d.bytes_per_pixel[i] * ((height + d.sub_h[i] - 1) / d.sub_h[i]);
    }
    return bytes ? bytes : 8 * width * height;
}

// Gives every slot the same graph: the decode stage, a conversion if the detector needs one, then
// the detector. The pool comes first because the nodes go into its graphs and its thread count is
// the number of frames read per demux.
void build_video(HapStandalonePreProcess *pp) {
    const MediaInfo *src = pp->src_info;
    MPIntraVideoProcessing *pool = &pp->frame_pool;
    mp_intra_alloc_workers(pool, hap_preprocess_video_threads(src, pp->nb_cpu));
    mp_intra_alloc_slots(pool);
    mp_intra_create_graphs(pool, 4);

    uint32_t in = 0, out = 0;
    video_range(src->nb_frames, pp->src_interpret.in_point, pp->src_interpret.out_point, &in, &out);

    VideoSourceParams source;
    source.info = src;
    source.frames_per_demux = pool->nb_threads;
    source.first = in;
    source.last = out;
    // A sequence is read by image number, so the points are shifted by the number of the first
    // image: images 101 to 200 with in 10 and out 50 give 111 to 151. Here an out point past the
    // end is clamped, but an in point past the end or after the out point is refused.
    if (src->video_src_type == MediaInfoVideoSrc_Image) {
        const uint32_t start = pp->src_interpret.img_seq_start_f;
        const uint32_t end_f = pp->src_interpret.img_seq_end_f;
        const int32_t ip = pp->src_interpret.in_point;
        // Summed in 64 bits because an image number plus a point can pass the uint32_t range. The
        // casts back below are made once both ends are known to be at most end_f.
        const uint64_t first = uint64_t(start) + uint64_t(ip > 0 ? ip : 0);
        uint64_t last =
            pp->src_interpret.out_point < 0 ? end_f : uint64_t(start) + uint64_t(pp->src_interpret.out_point);
        if (first > end_f) {
            zdebug("Invalid frame range range : StartF : %u > src End frame : %u\n", uint32_t(first), end_f);
            throw_process_error("Invalid start/end range");
        }
        if (last > end_f) {
            zdebug("Invalid end frame (%u) > src end frame (%u) (clamp)\n", uint32_t(last), end_f);
            last = end_f;
        }
        if (first > last) {
            zdebug("Invalid frame range range : StartF : %u > End frame : %u\n", uint32_t(first), uint32_t(last));
            throw_process_error("Invalid start/end range");
        }
        source.first = uint32_t(first);
        source.last = uint32_t(last);
    }
    pp->video_demuxer = reading_source(src->filepath, [&] { return open_video_source(source); });

    // The same decode stage on every slot; frames run side by side, one thread each. A
    // picture the decoder loses ends its slot's run unmeasured, rather than as a black
    // picture of the stated size.
    VideoDecodeStageParams stage;
    stage.lost_ends_run = true;
    uint32_t f = PixFmt_Undefined;
    for (uint32_t k = 0; k < pool->nb_slots; ++k) {
        FilterGraph *g = pool->slots[k].graph;
        g->end_at_lost_picture = 1;
        f = reading_source(src->filepath, [&] {
            return build_video_decode_stage(src, stage,
                                            [g](VideoFilter *node) { filter_graph_add_filter_or_free(g, node); });
        });
    }

    // The conversion keeps the picture size, so the edges found on the copy are still in source
    // pixels.
    if (!crop_detect_reads(f)) {
        const ScaleFilterParams sp =
            scale_filter_params_default(f, src->width, src->height, PixFmt_RGBA8, src->width, src->height, 0);
        add_to_slots(pp, [&] { return create_filter_scale(&sp); });
        f = PixFmt_RGBA8;
    }
    CropDetectParams cd{};
    cd.detect_mode = 1;
    cd.align_4 = pp->video_params.crop_detect_flag ? 1 : 0;
    cd.alpha_as_grey = 0;
    cd.alpha_need_mode = 0;
    cd.pix_fmt = f;
    cd.write_back = 0;
    // Kept so that hap_preprocess_video_accumulate can find the detector in any slot's graph after
    // a run.
    pp->crop_detect_index = add_to_slots(pp, [&] { return create_filter_crop_detect(cd); });
    // Both ends are included: frames 10 to 99 are 90 frames.
    pp->nb_frames_to_analyse = out - in + 1;
    pp->nb_frames_analysed = 0;
}

}  // namespace

// ---- record ----

bool hap_preprocess_refuse_source(HapStandalonePreProcess *pp, const std::exception &e) {
    // Tells an error caused by one of the inputs from any other failure. The test is on the
    // optional and not on its text, because an empty path can be an answer too: the main pass uses
    // it for the main source.
    const std::optional<std::string> path = refused_source_path(e, {pp->src_info, pp->wav_infos, pp->nb_wav_infos});
    if (!path) return false;
    pp->unusable_source = e.what();
    pp->unusable_path = *path;
    return true;
}

// Sets defaults that stand for "not set": points of -1 select the whole source. If the worker
// array cannot be allocated, the record is deleted here, since no caller holds it yet.
HapStandalonePreProcess *hap_preprocess_create() {
    auto *pp = new HapStandalonePreProcess();
    pp->src_interpret.in_point = -1;
    pp->src_interpret.out_point = -1;
    pp->audio_params.audio_layout = 1;
    pp->video_params.crop_detect_flag = true;
    pp->video_results = {true, kNoIndex, kNoIndex, kNoIndex, kNoIndex};
    mp_intra_reset(&pp->frame_pool);
    pp->crop_detect_index = kNoIndex;
    pp->nb_cpu = available_cpus();
    pp->nb_audio_workers = 2 * pp->nb_cpu;
    try {
        pp->audio_workers = new ZThread[pp->nb_audio_workers];
    } catch (...) {
        delete pp;
        throw;
    }
    // Every worker is prepared, even those that will get no job, because hap_preprocess_free waits
    // on each of them.
    for (uint32_t i = 0; i < pp->nb_audio_workers; ++i) {
        pp->audio_workers[i].user_data = nullptr;
        pp->audio_workers[i].callback = nullptr;
        zthread_init(&pp->audio_workers[i]);
    }
    return pp;
}

// count is the room to reserve, not the number of entries. nb_wav_infos is left alone and raised
// by the caller as each entry is stored.
void hap_preprocess_alloc_wav_infos(HapStandalonePreProcess *pp, uint32_t count) {
    if (count == 0) return;
    pp->wav_infos = new MediaInfo *[count]();
}

// Settles which tests make sense before anything is opened: a test whose input is missing is
// switched off and logged, and only a missing source info is an error at that point. The enable
// flags left here are read again later, by hap_preprocess_process to choose the steps and by
// hap_preprocess_update_task to choose the results to write, so an analysis switched off leaves
// the task's gain or crop unwritten.
void hap_preprocess_build(HapStandalonePreProcess *pp) {
    const MediaInfo *src = pp->src_info;
    if (!src) throw_process_error("Invalid input file info");
    HapStandPreProcess_VideoAnalyseParams &vp = pp->video_params;
    HapStandPreProcess_AudioAnalyseParams &ap = pp->audio_params;
    if (src->have_video && !src->have_alpha && vp.enable && vp.alpha_crop_test) {
        zdebug("No alpha video, no need alpha crop test\n");
        vp.alpha_crop_test = false;
    }
    if (!src->have_video && vp.enable) {
        zdebug("No video, no need video test\n");
        vp.enable = false;
    }
    if (src->nb_audio_tracks == 0 && pp->nb_wav_infos == 0 && ap.enable) {
        zdebug("No audio in input, no need audio analyse\n");
        ap.enable = false;
    }
    if (ap.enable) {
        if (!ap.silence_test && !ap.true_peak_test && !ap.loudness_test) {
            zdebug("WARNING : No audio test to make\n");
            ap.enable = false;
        } else {
            // Each test brings in those its result relies on. hap_preprocess_gain_db limits the
            // loudness gain by the true peak and gives no gain to silent sound, so loudness needs
            // both of the others.
            if (ap.true_peak_test) ap.silence_test = true;
            if (ap.loudness_test) ap.true_peak_test = ap.silence_test = true;
        }
    }
    // The alpha crop is the only video test, so a source that lost it above for want of alpha ends
    // up with no video analysis.
    if (vp.enable && !vp.alpha_crop_test) {
        zdebug("WARNING : No video test to make\n");
        vp.enable = false;
    }
    if (ap.enable) build_audio(pp);
    if (vp.enable) build_video(pp);
}

// Frees what the record owns, not the record itself, and accepts null. The WAV count is saved at
// the top because it is set to zero along with wav_infos, while the demuxer array of the same size
// is freed later.
void hap_preprocess_free(HapStandalonePreProcess *pp) {
    if (!pp) return;
    const uint32_t nb_wav_inputs = pp->nb_wav_infos;  // size of wav_audio_demuxers
    // Every worker first: a running job uses its entry or slot.
    if (pp->audio_workers) {
        for (uint32_t i = 0; i < pp->nb_audio_workers; ++i) zthread_wait(&pp->audio_workers[i]);
    }
    if (pp->src_info) free_media_info(&pp->src_info);
    if (pp->wav_infos) {
        for (uint32_t i = 0; i < pp->nb_wav_infos; ++i) free_media_info(&pp->wav_infos[i]);
        delete[] pp->wav_infos;
        pp->wav_infos = nullptr;
    }
    pp->nb_wav_infos = 0;
    mp_intra_free(&pp->frame_pool);
    video_demuxer_free(pp->video_demuxer);
    pp->video_demuxer = nullptr;
    delete[] pp->audio_links;
    pp->audio_links = nullptr;
    if (pp->audio_ring) {
        for (uint32_t e = 0; e < pp->audio_ring_size; ++e) audio_ring_entry_free(&pp->audio_ring[e]);
        delete[] pp->audio_ring;
        pp->audio_ring = nullptr;
    }
    delete[] pp->channel_masks;
    pp->channel_masks = nullptr;
    free_audio_demuxer(pp->main_audio_demuxer);
    pp->main_audio_demuxer = nullptr;
    if (pp->wav_audio_demuxers) {
        for (uint32_t i = 0; i < nb_wav_inputs; ++i) free_audio_demuxer(pp->wav_audio_demuxers[i]);
        delete[] pp->wav_audio_demuxers;
        pp->wav_audio_demuxers = nullptr;
    }
    delete[] pp->audio_workers;
    pp->audio_workers = nullptr;
    free_audio_analyser(pp->audio_analyser);
    pp->audio_analyser = nullptr;
}

// ---- audio step ----

uint32_t hap_preprocess_layout_channels(uint32_t layout) {
    // The codes do not follow the channel counts: 2 is six channels and 3 is four.
    switch (layout) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 6;
    case 3: return 4;
    case 4: return 8;
    default: zdebug("ERR : Unknown audio channel layout : %u\n", layout); return 0;
    }
}

// The rate used to place frame points on the sound. Cases 1 to 9 are the rates of
// hap_custom_fps_of_setting in the same order, numbered from 1 instead of 0, so the two lists have
// to stay in step.
ZRational hap_preprocess_audio_fps(const HapStandMediaSrcInterpret &interpret, ZRational src_fps) {
    switch (interpret.interpret_fps) {
    case 0:
        // A source without a usable rate is counted at 25 frames per second.
        if (src_fps.num == 0 || src_fps.den == 0) return {25, 1};
        return src_fps;
    case 1: return {24000, 1001};
    case 2: return {24, 1};
    case 3: return {25, 1};
    case 4: return {30000, 1001};
    case 5: return {30, 1};
    case 6: return {48, 1};
    case 7: return {50, 1};
    case 8: return {60000, 1001};
    case 9: return {60, 1};
    case 10: {
        const double c = interpret.custom_fps;
        // Keeps four decimals: 23.976 becomes 239760/10000. The upper bound holds the numerator to
        // 4,000,000,000, which fits a uint32_t. A NaN fails both comparisons and takes the
        // fallback.
        if (c > 1.0 && c < 400000.0) return {uint32_t(std::llround(c * 10000.0)), 10000};
        zdebug("WARNING invalid custom fps : %2.f\n", c);
        return {25, 1};
    }
    default: return {25, 1};
    }
}

// Turns frame points into a half-open sample range. At 30000/1001, in 30 gives 1001 * 30 * 48000 /
// 30000 = 48048, and out 59 gives 96096 when the sound is that long. A negative point leaves the
// start or the end of the sound in place. The end never passes nb_samples but the start can, and
// build_audio refuses that.
void hap_preprocess_audio_range(int32_t in_point, int32_t out_point, ZRational fps, uint64_t nb_samples,
                                uint64_t *first, uint64_t *end) {
    using u128 = unsigned __int128;
    // A numerator of 0 is taken as 1, as it is the divisor below.
    const u128 num = fps.num == 0 ? 1 : fps.num;
    *first = 0;
    if (in_point >= 1) {
        // A 32-bit denominator, a 31-bit point and a 16-bit rate can need 79 bits, hence the
        // 128-bit product. Dividing last keeps the loss under one sample.
        const u128 s = u128(fps.den) * u128(uint32_t(in_point)) * kAnalyseFrequency / num;
        *first = s > u128(UINT64_MAX) ? UINT64_MAX : uint64_t(s);
    }
    *end = nb_samples;
    if (out_point >= 0) {
        // The out-point frame is part of the range, as in the conversion.
        const u128 e = u128(fps.den) * (u128(uint32_t(out_point)) + 1) * kAnalyseFrequency / num;
        if (e < u128(nb_samples)) *end = uint64_t(e);
    }
}

// Takes the job of the current entry, feeds its samples to the analyser and returns whether more
// are wanted. A join that yields nothing returns true at once, so the loop goes on to start that
// entry. The index does not move here: hap_preprocess_audio_start_next or the finish loop moves
// it.
bool hap_preprocess_audio_collect(HapStandalonePreProcess *pp) {
    if (!pp->audio_ring || !pp->audio_analyser) throw_process_error("Invalid audio intern data");
    HAPStandalone_PreProcess_AudioEncodeThreadData &entry = pp->audio_ring[pp->audio_index];
    if (!audio_ring_entry_join(&entry, &pp->audio_workers[pp->audio_index])) return true;
    if (entry.failed) {
        // The measurement would be made on samples this job never wrote.
        entry.failed = false;
        const char *text = nullptr;
        if (zthread_get_error(&pp->audio_workers[pp->audio_index], &text) && text && *text) throw_process_error(text);
        throw_process_error("Fail to process audio");
    }
    AudioFrame *out = entry.mapping->output;
    const uint8_t more = audio_analyser_add_frame(pp->audio_analyser, out);
    pp->audio_samples_analysed += out->nb_samples;
    return more != 0;
}

// Has to follow a collect on the same entry, which is expected to be free again. Moving the index
// on makes the next collect wait for the oldest job, so samples reach the analyser in the order
// they were started. Returns false once the seconds started cover audio_nb_samples.
bool hap_preprocess_audio_start_next(HapStandalonePreProcess *pp) {
    if (!pp->audio_ring) throw_process_error("Invalid audio intern data");
    HAPStandalone_PreProcess_AudioEncodeThreadData &entry = pp->audio_ring[pp->audio_index];
    if (entry.state != kAudioEntryFree) zlog("WARNING : invalid entry state for index : %u", pp->audio_index);
    audio_ring_entry_start(&entry, &pp->audio_workers[pp->audio_index], pp->audio_links);
    pp->audio_samples_read += pp->audio_samples_per_entry;
    pp->audio_index = pp->audio_index + 1 >= pp->audio_ring_size ? 0 : pp->audio_index + 1;
    return pp->audio_samples_read < pp->audio_nb_samples;
}

void hap_preprocess_audio_finish(HapStandalonePreProcess *pp) {
    // One full turn from the current index, oldest job first, so the last samples are still added
    // in order. The answer of each collect is ignored, as nothing more will be started.
    for (uint32_t i = 0; i < pp->audio_ring_size; ++i) {
        hap_preprocess_audio_collect(pp);
        pp->audio_index = pp->audio_index + 1 >= pp->audio_ring_size ? 0 : pp->audio_index + 1;
    }
    audio_analyser_finish(pp->audio_analyser);
    const AudioAnalyserResults *r = pp->audio_analyser->results;
    if (!r) throw_process_error("Fail to get audio analyse results");
    if (r->nb_states == 0 || r->nb_states > 2) throw_process_error("Invalid audio output results");
    pp->audio_results.is_silent = r->is_silent != 0;
    // Starting from minus infinity with a strict comparison skips NaN values. A peak that stays
    // there is not finite, and hap_preprocess_gain_db then answers 0.
    double peak = -INFINITY, loud = -INFINITY;
    uint32_t ch = 0;
    // ch runs on across the states because true_peak is one array for all channels, while
    // integrated has one value per state. With states of 2 and 4 channels, the second starts at
    // index 2.
    for (uint32_t s = 0; s < r->nb_states; ++s) {
        for (uint32_t c = 0; c < r->channels[s] && ch < 64; ++c, ++ch) {
            if (r->true_peak[ch] > peak) peak = r->true_peak[ch];
        }
        if (r->integrated[s] > loud) loud = r->integrated[s];
    }
    pp->audio_results.true_peak = peak;
    pp->audio_results.loudness = loud;
}

// ---- video step ----

uint32_t hap_preprocess_video_threads(const MediaInfo *src, uint32_t cpus) {
    // A slot holds the picture as decoded and, for a layout the measurement does not read,
    // its RGBA copy.
    uint64_t frame = picture_bytes(src->pix_fmt, src->width, src->height);
    if (!crop_detect_reads(src->pix_fmt)) frame += 4 * uint64_t(src->width) * src->height;
    // A source that states no size would give 0 here and a division by zero below.
    frame = std::max<uint64_t>(frame, 1);
    // The memory budget divided by twice the frame size, held between 1 and the CPU count. A frame
    // of a tenth of the budget gives 5 threads on 8 CPUs, and one larger than half the budget
    // still gets 1.
    return uint32_t(std::clamp<uint64_t>(kFramesInFlightBytes / (2 * frame), 1, std::max<uint32_t>(cpus, 1)));
}

// Reads the next batch and starts one job per frame, at most one per thread. A return of 0 ends
// the video loop, whether the demuxer has no more frames or the pool gave none to fill.
uint32_t hap_preprocess_video_start_next(HapStandalonePreProcess *pp) {
    VideoFrame **frames = mp_intra_get_frames(&pp->frame_pool);
    if (!frames) {
        zdebug("Fail to get next frames\n");
        return 0;
    }
    const uint32_t n = video_demuxer_demux(pp->video_demuxer, frames);
    if (n > 0) mp_intra_start_jobs(&pp->frame_pool, n > pp->frame_pool.nb_threads ? pp->frame_pool.nb_threads : n);
    return n;
}

void hap_preprocess_video_collect(HapStandalonePreProcess *pp, bool *stop) {
    *stop = false;
    uint32_t first = 0;
    const uint32_t n = mp_intra_collect(&pp->frame_pool, &first);
    hap_preprocess_video_accumulate(pp, first, n);
    const HapStandPreProcess_VideoAnalyseResults &r = pp->video_results;
    // The edges only ever go down, so once all four are 0 no later frame can change the result.
    if (!r.no_result && r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0) *stop = true;
    // Frames that failed, were lost or were empty count as well, so the progress can still reach
    // nb_frames_to_analyse.
    pp->nb_frames_analysed += n;
}

// Keeps the smallest crop of each side over the measured frames, so that nothing visible in one of
// them is cut: left edges of 100 and 80 give 80. An empty frame says nothing about the edges and
// is skipped. If no frame gives any, no_result stays true and hap_preprocess_crop_edges decides.
void hap_preprocess_video_accumulate(HapStandalonePreProcess *pp, uint32_t first, uint32_t count) {
    HapStandPreProcess_VideoAnalyseResults &r = pp->video_results;
    for (uint32_t k = first; k < first + count; ++k) {
        MPIntraVideoProcessThreadData &slot = pp->frame_pool.slots[k];
        const ZThread *worker = &pp->frame_pool.workers[k];
        if (zthread_has_error(worker)) {
            // Not measured: reported, and the other frames of the batch still count.
            const char *text = "";
            zthread_get_error(worker, &text);
            const uint32_t index = slot.frame ? slot.frame->frame_index : 0;
            zdebug("ERR : Frame %u : \n%s\n", index, text);
            char line[kZThreadErrorSize + 64];
            snprintf(line, sizeof line, "Frame %u : %s", index, text);
            // Kept in the record, as no task is at hand here. hap_preprocess_process logs the
            // lines when the step ends.
            pp->video_failed_frames.emplace_back(line);
            continue;
        }
        if (pp->crop_detect_index == kNoIndex) continue;
        FilterGraph *g = slot.graph;
        // The run ended before this picture was measured, so a result held by the detector would
        // not belong to it.
        if (g && g->ended_at_lost_picture) continue;
        if (!g || pp->crop_detect_index >= g->nb_filters || !g->filters[pp->crop_detect_index])
            throw_process_error("No autocrop filter");
        const VideoFilter *node = g->filters[pp->crop_detect_index];
        if (node->type != VideoFilterType_CropDetect) throw_process_error("Invalid index autocrop");
        const CropDetectResult *res = crop_detect_get_result(node);
        if (!res) throw_process_error("Invalid index autocrop");
        if (res->empty) continue;
        r.no_result = false;
        if (res->left < r.left) r.left = res->left;
        if (res->top < r.top) r.top = res->top;
        if (res->right < r.right) r.right = res->right;
        if (res->bottom < r.bottom) r.bottom = res->bottom;
    }
}

// The loop collects before it starts, so the jobs of its last start are still to be gathered when
// it ends.
void hap_preprocess_video_finish(HapStandalonePreProcess *pp) {
    uint32_t first = 0;
    const uint32_t n = mp_intra_switch_and_collect(&pp->frame_pool, &first);
    hap_preprocess_video_accumulate(pp, first, n);
    pp->nb_frames_analysed += n;
}

// ---- step loops ----

namespace {
// Samples before the in point do not count: with a start of 48000 and 96000 to analyse, 120000
// samples analysed give 72000. The result is capped because entries are whole seconds and can run
// past the end of the range.
uint64_t audio_progress(const HapStandalonePreProcess *pp) {
    const uint64_t first = pp->audio_analyser ? pp->audio_analyser->start_sample : 0;
    const uint64_t done = pp->audio_samples_analysed > first ? pp->audio_samples_analysed - first : 0;
    return done < pp->audio_samples_to_analyse ? done : pp->audio_samples_to_analyse;
}
}  // namespace

// Each turn collects an entry before using it again, so as many jobs as the ring has entries can
// run at once. The finish runs whichever way the loop ends, since jobs may still be running. A
// false return means that the check refused to go on; an analyser that has heard enough still
// gives true.
bool hap_preprocess_run_audio_step(HapStandalonePreProcess *pp, HapPreProcessUnitCheck check, void *user) {
    bool go_on = true;
    for (;;) {
        if (!hap_preprocess_audio_collect(pp)) {
            zdebug("No need to continue audio analyse\n");
            break;
        }
        if (!check(user, audio_progress(pp), false)) {
            go_on = false;
            break;
        }
        if (!hap_preprocess_audio_start_next(pp)) break;
    }
    hap_preprocess_audio_finish(pp);
    // A final report only updates the progress, so its answer is not used.
    check(user, audio_progress(pp), true);
    return go_on;
}

// Works like the audio loop, with edges that have all reached 0 as the reason to stop early. The
// return is again false only when the check refused.
bool hap_preprocess_run_video_step(HapStandalonePreProcess *pp, HapPreProcessUnitCheck check, void *user) {
    bool go_on = true;
    for (;;) {
        bool stop = false;
        hap_preprocess_video_collect(pp, &stop);
        if (stop) {
            zdebug("Ask stop video analyse\n");
            break;
        }
        if (!check(user, pp->nb_frames_analysed, false)) {
            go_on = false;
            break;
        }
        if (hap_preprocess_video_start_next(pp) == 0) break;
    }
    hap_preprocess_video_finish(pp);
    check(user, pp->nb_frames_analysed, true);
    return go_on;
}

// ---- results ----

double hap_preprocess_gain_db(uint32_t gain_mode, double true_peak_target, double loudness_target,
                              const HapStandPreProcess_AudioAnalyseResults &results) {
    // Silence or a peak that is not finite gets no gain, since the subtractions below would
    // otherwise give an infinite one.
    if (results.is_silent || !std::isfinite(results.true_peak)) return 0.0;
    const double t = true_peak_target;
    if (gain_mode == 2) return t - results.true_peak;
    if (gain_mode == 3) {
        // With a loudness target of -16 and a measure of -20, d is 4. A peak of -3 would then rise
        // to 1, above a peak target of -1, so the gain becomes -1 + 3 = 2. A loudness of minus
        // infinity makes d infinite, and the same test turns it into the peak gain.
        const double d = loudness_target - results.loudness;
        if (std::isnan(d)) return 0.0;
        // The loudness gain, lowered so the true peak stays at or below the target.
        return t < results.true_peak + d ? t - results.true_peak : d;
    }
    return 0.0;
}

// When no frame gave an edge, the crop leaves the 4 x 4 pixels at the top left: 1920 x 1080 gives
// 1916 on the right and 1076 at the bottom. Sizes under 4 return no crop first, as the unsigned
// subtraction would wrap.
HapPreProcess_CropEdges hap_preprocess_crop_edges(const HapStandPreProcess_VideoAnalyseResults &results, uint32_t w,
                                                  uint32_t h) {
    if (w < 4 || h < 4) return {0, 0, 0, 0};
    if (results.no_result) return {0, 0, w - 4, h - 4};
    return {results.top, results.left, results.right, results.bottom};
}

// ---- with the task ----

void hap_preprocess_set_data_from_task(HapStandalonePreProcess *pp, const std::shared_ptr<RqTask> &task) {
    if (!task) return;  // the build then fails for want of a source
    // Capturing the task by reference is enough because the call returns only after the block has
    // run. The worker then reads the cloned data and not the task model.
    run_on_main_queue_and_wait([pp, &task] {
        const MediaInfoObjRef &src = task->in_main_file;
        if (src && src->info) pp->src_info = clone_media_info(src->info);
        if (src && src->media_interpret) pp->src_interpret.media_interpret = src->media_interpret->obj;
        if (src && src->is_img_seq()) {
            // Image numbers come signed and a negative one becomes 0, as the record holds them
            // unsigned.
            const int64_t s = src->get_img_seq_start_f(), e = src->get_img_seq_end_f();
            pp->src_interpret.img_seq_start_f = s < 0 ? 0 : uint32_t(s);
            pp->src_interpret.img_seq_end_f = e < 0 ? 0 : uint32_t(e);
        }
        const SettingRef &setting = task->setting;
        if (setting && task->is_need_audio_analyse()) {
            const uint32_t layout = task->audio_layout;
            const std::vector<MediaInfoObjRef> &wavs = task->arr_in_wav;
            hap_preprocess_alloc_wav_infos(pp, uint32_t(wavs.size()));
            for (const MediaInfoObjRef &wav : wavs) {
                if (!wav || !wav->info || !wav->have_useful_audio_for_layout(layout)) continue;
                // Indexed by the count and not by the position in arr_in_wav, so a skipped input
                // leaves no null entry, which build_audio would refuse. The count goes up after
                // the clone is stored, so a throw leaves it right for hap_preprocess_free.
                pp->wav_infos[pp->nb_wav_infos] = clone_media_info(wav->info);
                ++pp->nb_wav_infos;
            }
            pp->audio_params.enable = true;
            pp->audio_params.audio_layout = layout;
            pp->audio_params.silence_test = setting->aud_ignore_silent_track;
            // Modes 2 and 3 are the two for which hap_preprocess_gain_db works out a gain, and
            // each asks for the measurement it starts from.
            if (setting->aud_gain_mode == 2) pp->audio_params.true_peak_test = true;
            if (setting->aud_gain_mode == 3) pp->audio_params.loudness_test = true;
        }
        pp->src_interpret.in_point = task->in_point;
        pp->src_interpret.out_point = task->out_point;
        if (setting && task->is_need_video_analyse()) {
            pp->video_params.enable = true;
            // Enabling the video analysis is not enough: hap_preprocess_build switches it off
            // again unless alpha_crop_test is set.
            if (setting->get_global_crop_mode() == 5) {
                pp->video_params.alpha_crop_test = true;
                pp->video_params.crop_detect_flag = true;
            }
        }
    });
}

namespace {

// What check_unit receives as its user pointer. It lives on the stack of hap_preprocess_process
// and serves both steps, so a cancel during the sound also keeps the video step from starting.
struct StepCheck {
    BaseProcessTask *worker;
    bool *cancel;
};

// Called by the step loops between two units of work, so a pause or a cancel takes effect once the
// current unit is collected. Progress goes out first and is up to date even when the task then
// pauses or stops.
bool check_unit(void *user, uint64_t progress, bool final_report) {
    auto *c = static_cast<StepCheck *>(user);
    c->worker->update_progress_from_process_frames(progress);
    if (final_report) return true;
    uint64_t request = c->worker->get_request_state();
    if (request == RqTaskState_Pause) {
        c->worker->set_new_state(RqTaskState_Pause);
        c->worker->pause_loop();
        // Read again because a cancel may be what ended the pause.
        request = c->worker->get_request_state();
    }
    if (request == RqTaskState_Cancel || request == RqTaskState_CancelDelete || c->worker->ask_stop()) {
        c->worker->set_new_state(RqTaskState_Cancel);
        *c->cancel = true;
        return false;
    }
    return true;
}

}  // namespace

// Returns true only for a fatal error; a cancel or a warning comes back through the two flags. The
// caller must set both to false beforehand, as they are only ever raised here and the cancel flag
// is read before the video step. Exceptions end here, each leaving its line in the task's log.
bool hap_preprocess_process(HapStandalonePreProcess *pp, BaseProcessTask &worker, bool *is_process_cancel,
                            bool *warning) {
    if (!pp) {
        zdebug("ERROR : No analyse process\n");
        return false;
    }
    StepCheck check{&worker, is_process_cancel};
    try {
        if (pp->audio_params.enable && pp->audio_samples_to_analyse != 0) {
            worker.start_new_step(ProcessTaskStep_AudioAnalyse);
            worker.setDuration_f_process(pp->audio_samples_to_analyse);
            if (hap_preprocess_run_audio_step(pp, check_unit, &check)) worker.end_step();
        }
        if (pp->video_params.enable && pp->nb_frames_to_analyse != 0 && !*is_process_cancel) {
            worker.start_new_step(ProcessTaskStep_VideoAnalyse);
            worker.setDuration_f_process(pp->nb_frames_to_analyse);
            hap_preprocess_run_video_step(pp, check_unit, &check);
            worker.end_step();
            for (const std::string &line : pp->video_failed_frames) {
                worker.add_str_to_log("WARNING : Analyse : " + line);
                *warning = true;
            }
        }
    } catch (const std::bad_alloc &) {
        zdebug("Error Analyse : OOM\n");
        worker.add_str_to_log("Analyse Fatal error : Out Of Memory");
        return true;
    } catch (const std::exception &e) {
        // Tried first so that a failure tied to an input is recorded with its path in the record
        // and logged as a refusal instead of a plain error.
        if (hap_preprocess_refuse_source(pp, e)) {
            worker.add_refusal_to_log(std::string("Analyse Fatal error : ") + e.what());
            return true;
        }
        zdebug("Error Analyse : %s\n", e.what());
        worker.add_str_to_log(std::string("Analyse Fatal error : ") + e.what());
        return true;
    } catch (...) {
        zdebug("Error Analyse : Unknown\n");
        worker.add_str_to_log("Analyse Fatal error : Unknown");
        return true;
    }
    return false;
}

// Does nothing without a record, but with one the task must not be null, as the block uses it
// unchecked.
void hap_preprocess_update_task(HapStandalonePreProcess *pp, const std::shared_ptr<RqTask> &task) {
    if (!pp) return;
    // The results are written and the outputs recomputed on the main queue, which owns
    // the task model; the refresh runs even when nothing was written.
    run_on_main_queue_and_wait([pp, task] {
        const SettingRef &setting = task->setting;
        if (pp->audio_params.enable && setting) {
            const double gain = hap_preprocess_gain_db(setting->aud_gain_mode, setting->aud_true_peak_val,
                                                       setting->aud_target_loudness_val, pp->audio_results);
            task->set_audio_analyse_results_and_dst_gain(pp->audio_results.is_silent, gain);
        }
        // The source size is needed for the case where no frame gave an edge.
        if (pp->video_params.enable && pp->src_info) {
            const HapPreProcess_CropEdges e =
                hap_preprocess_crop_edges(pp->video_results, pp->src_info->width, pp->src_info->height);
            task->set_auto_crop_analyse_results(e.top, e.left, e.right, e.bottom);
        }
        task->refresh_cache_target_properties();
    });
}

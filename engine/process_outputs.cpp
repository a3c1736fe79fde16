/*
 * Turns the settings and source description held in the process record into open output files and
 * an audio chain, then finishes those files at the end. The MOV writers are built first, because
 * the audio build attaches its tracks to them and throws when embedding finds none. The audio
 * build counts the sources in use before it allocates, so the links, channel masks and ring
 * entries are sized from the same totals. File names pass through two helpers, once on creation
 * and once on closing, which keep the record's path lists equal to the names on disk.
 */
#include "engine/process_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/hap_standalone_preprocess.h"
#include "engine/process_build.h"
#include "pipeline/audio/audio_sources.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

constexpr uint32_t kLayoutDualStereo = 3;

// Replaces entry i of a path list with the path a writer actually created or named (another
// name when the one asked for was taken meanwhile).
void set_output_path(ArrayCrossStr *paths, uint32_t i, const std::string &path) {
    // An index outside the list is ignored and an equal path is left alone. Otherwise the old
    // string is freed, so a pointer taken earlier from this entry must not be used after the call.
    if (!paths->items || i >= paths->count || (paths->items[i] && path == paths->items[i])) return;
    // The copy is made before the old entry is freed: if the allocation throws, the list still
    // holds a valid string.
    char *copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    delete[] paths->items[i];
    paths->items[i] = copy;
}

// Lists the file a writer has just created and says which file is written.
void note_created(HapStandaloneProcess *ctx, bool is_wav, uint32_t i, const std::string &created) {
    // The file is recorded ahead of the list update, which allocates and may throw; a failure
    // there still leaves the new file noted.
    process_note_created_output(ctx, is_wav, i, created);
    console_line("INFO : Output file : %s", created.c_str());
    fflush(stdout);
    set_output_path(is_wav ? &ctx->out_wav_paths : &ctx->out_hap_paths, i, created);
}

// Records the name a closed writer's file got; a name that moved since it was printed is
// printed again.
void note_committed(HapStandaloneProcess *ctx, bool is_wav, uint32_t i, const std::string &named) {
    if (named.empty()) return;  // a writer that had no file open
    process_note_committed_output(ctx, is_wav, i, named);
    ArrayCrossStr *paths = is_wav ? &ctx->out_wav_paths : &ctx->out_hap_paths;
    // The list entry holds the name noted at creation, so comparing with it shows whether the file
    // moved on closing. An unchanged name is neither printed nor stored again.
    const char *created = cross_str_array_get(paths, i);
    if (created && named == created) return;
    console_line("INFO : Output file : %s", named.c_str());
    fflush(stdout);
    set_output_path(paths, i, named);
}

// Size left by a crop item on the source; false when less than 4 pixels remain either way
// (the pipeline build reports that crop).
bool cropped_size(const HAPStandalone_CropParamsItem &item, uint32_t src_w, uint32_t src_h, uint32_t *w, uint32_t *h) {
    // Signed 64-bit arithmetic lets an oversized crop go negative instead of wrapping: 1920 less
    // 1000 on each side gives -80, which the test below rejects.
    const int64_t cw = int64_t(src_w) - item.crop_l - item.crop_r;
    const int64_t ch = int64_t(src_h) - item.crop_t - item.crop_b;
    // On refusal the outputs are left untouched, so callers must test the result before using
    // them.
    if (cw < 4 || ch < 4) return false;
    *w = uint32_t(cw);
    *h = uint32_t(ch);
    return true;
}

// Accepts 1 to 65535, so the casts to uint16_t in build_mov_writers lose nothing; 65536 would
// otherwise become 0.
uint32_t checked_size16(uint32_t v) {
    // The MOV sample description stores 16-bit sizes: a larger output cannot be described.
    if (v == 0 || v > 0xFFFF) throw_process_errorf("Invalid output dimensions : %u", v);
    return v;
}

// Descriptions come from files: refuse what the nodes could not take.
void check_track(const AudioInfo &track) {
    if (!is_audio_track_readable(track)) throw_process_error("Invalid input track info");
}

// Sample arrangement of one chain output: planar when each channel goes to its own WAV file,
// dual_stereo when the MOV gets two stereo tracks.
struct AudioOutputDesc {
    bool planar;
    bool dual_stereo;
};

}  // namespace

// The depth chosen here also decides whether build_mov_writers stores an alpha mode: only 32 does.
// For HAP R, a source with alpha gives 32, but the same source with no_alpha set gives 24. The
// code fills four of the five characters and the last is the terminating zero.
MovVideoFormat mov_video_format(int32_t hap_codec, bool src_alpha_applies, bool no_alpha) {
    switch (hap_codec) {
    case HapCodec_HAP: return {"Hap1", 24};
    case HapCodec_HAPA: return {"Hap5", 32};
    case HapCodec_HAPQ: return {"HapY", 24};
    case HapCodec_HAPQA: return {"HapM", 32};
    case HapCodec_HAPAlphaOnly: return {"HapA", 24};
    case HapCodec_HAPR: return {"Hap7", uint8_t(src_alpha_applies && !no_alpha ? 32 : 24)};
    default: throw_process_error("Invalid hap codec");
    }
}

OutputTimecodeParams process_timecode_params(const HapStandaloneProcess *ctx) {
    const HAPStandalone_VideoTimecode &tc = ctx->hap_params.timecode;
    OutputTimecodeParams p{};
    p.tc_mode = tc.tc_mode;
    p.drop_frame = tc.drop_frame;
    p.forced_start = {tc.start_hours, tc.start_minutes, tc.start_seconds, tc.start_frames};
    // Without a source description the src_ fields keep the zeros of the initialiser, so the
    // result reads as a source with no timecode.
    if (const MediaInfo *src = ctx->src_info) {
        p.src_have_tc = src->have_tc;
        p.src_tc_start = src->tc_start_frame;
        p.src_tc_drop = src->tc_drop_frame;
        p.src_fps = src->fps;
        p.src_is_img_seq = src->video_src_type == MediaInfoVideoSrc_Image;
    }
    p.start_frame = ctx->video_interp.start_frame;
    p.fps = ctx->fps;
    p.in_point = ctx->video_interp.in_point;
    return p;
}

// The early returns leave the metadata as it was passed, so the caller must hand in a fresh
// record. Width and height are the size after the crop, before any scaling; the crop's right and
// bottom values are not read here.
void fill_crop_box_metadata(MovUdtaMetadata *metadata, const HapStandaloneProcess *ctx, uint32_t item_index,
                            uint32_t out_width, uint32_t out_height) {
    const MediaInfo *src = ctx->src_info;
    if (!src || !src->have_video) {
        zdebug("Write crop box : no video\n");
        return;
    }
    if (!ctx->hap_params.write_crop_box) {
        zdebug("Write crop box metadata false\n");
        return;
    }
    if (!ctx->hap_params.crop_items || item_index >= ctx->hap_params.nb_crop_items) return;
    const HAPStandalone_CropParamsItem &item = ctx->hap_params.crop_items[item_index];
    const uint32_t src_w = src->width, src_h = src->height;
    if (out_width == src_w && out_height == src_h) return;  // the whole picture: no box
    metadata->have_crop_box = 1;
    metadata->display_width = src_w;
    metadata->display_height = src_h;
    metadata->crop_x = item.crop_l;
    metadata->crop_y = item.crop_t;
    // The sums are made in 64 bits so that they cannot wrap. On a source 1920 wide, a left crop of
    // 960 with an output 960 wide just fits; an output 1000 wide ends at 1960 and the box is
    // cleared.
    if (uint64_t(item.crop_t) + out_height > src_h || src_w == 0 || src_h == 0 ||
        uint64_t(item.crop_l) + out_width > src_w) {
        metadata->have_crop_box = 0;
        metadata->display_width = metadata->display_height = 0;
        metadata->crop_x = metadata->crop_y = 0;
        zdebug("Write crop box : unset after set\n");
    }
}

// Works from the descriptions alone and opens nothing, so it can run before the writers are built.
// A malformed WAV description merely counts as no sound here, whereas build_audio_outputs throws
// on it.
std::optional<std::string> process_mov_length_refusal(const HapStandaloneProcess *ctx) {
    if (ctx->mode == kHapProcessModeNoVideo) return std::nullopt;
    // The MOV files get sound when a source track or WAV input is used, as the audio build
    // finds them.
    const HAPStandalone_AudioParams &ap = ctx->audio_params;
    const uint32_t n_out = hap_preprocess_layout_channels(ap.layout);
    bool sound = false;
    // Only embedded sound matters: audio written to separate WAV files adds nothing to the MOV.
    if (ap.embed_in_mov && ctx->src_info) {
        const MediaInfo *src = ctx->src_info;
        for (uint32_t i = 0; src->audio_tracks && i < src->nb_audio_tracks; ++i)
            sound = sound || is_audio_track_used(src->audio_tracks[i], n_out);
        for (uint32_t w = 0; ctx->wav_infos && w < ctx->nb_wav_infos; ++w) {
            const MediaInfo *wi = ctx->wav_infos[w];
            sound = sound || (wi && wi->nb_audio_tracks == 1 && wi->audio_tracks &&
                              is_audio_track_used(wi->audio_tracks[0], n_out));
        }
    }
    // A frequency of 0 tells the length check that the file has no sound track.
    return mov_writer_length_refusal(ctx->nb_frames_to_process, ctx->fps, sound ? ap.frequency : 0);
}

void build_mov_writers(HapStandaloneProcess *ctx) {
    if (ctx->mode == kHapProcessModeNoVideo) return;
    const char *first = cross_str_array_get(&ctx->out_hap_paths, 0);
    if (!first || !*first) throw_process_error("No target hap path set");

    const OutputTimecode tc = compute_output_timecode(process_timecode_params(ctx));
    const HAPStandalone_HapParams &hp = ctx->hap_params;
    const bool multicrop = hp.is_multicrop;
    // At least one writer is made, even with no crop items; several items give one writer and one
    // path each.
    const uint32_t nb = hp.nb_crop_items > 1 ? hp.nb_crop_items : 1;
    const MovVideoFormat format = mov_video_format(ctx->hap_codec, get_process_src_alpha_kind(ctx) != 2, hp.no_alpha);

    uint8_t alpha_mode = 0;
    // The stored mode is the target alpha kind plus one: premultiplied (0) becomes 1 and straight
    // (1) becomes 2. Files of depth 24, and those whose kind is none, keep 0.
    if (format.depth == 32) {
        const uint32_t kind = get_process_target_alpha_kind(ctx);
        if (kind == 0)
            alpha_mode = 1;
        else if (kind == 1)
            alpha_mode = 2;
        else
            zdebug("WARNING : Unknown alpha mode, for file with alpha\n");
    }

    // The array starts as null pointers and is put in the record with its count before the loop,
    // so a failure part way leaves the finished writers reachable and the remaining entries null.
    ctx->mov_writers = new Mov_Writer_Video *[nb]();
    ctx->nb_mov_writers = nb;
    for (uint32_t k = 0; k < nb; ++k) {
        const char *path = cross_str_array_get(&ctx->out_hap_paths, k);
        if (!path || !*path) throw_process_error("No target hap path set");
        uint32_t w = ctx->target_width, h = ctx->target_height;
        // With multicrop each output has its own item's size; otherwise the outputs share the
        // target size.
        if (multicrop && hp.crop_items) w = hp.crop_items[k].dst_width, h = hp.crop_items[k].dst_height;
        // Both sizes are checked while the arguments are evaluated, so an invalid one throws
        // before the constructor runs.
        Mov_Writer_Video *writer =
            new Mov_Writer_Video(path, uint16_t(checked_size16(w)), uint16_t(checked_size16(h)), format.depth, ctx->fps,
                                 1.0f, format.fourcc, 0, tc.have_timecode, tc.start_frame, hp.timecode.drop_frame);
        // The record takes ownership before anything else can throw. After note_created the local
        // path may point to freed memory, so later code must ask the writer for its name.
        ctx->mov_writers[k] = writer;
        note_created(ctx, false, k, writer->path());

        MovUdtaMetadata meta;
        meta.is_set = 1;
        meta.version = 1;
        meta.alpha_mode = alpha_mode;
        if (multicrop) {
            if (hp.crop_items && hp.crop_items[k].transform_mode == 0)
                fill_crop_box_metadata(&meta, ctx, k, hp.crop_items[k].dst_width, hp.crop_items[k].dst_height);
        } else if (hp.nb_crop_items > 0 && hp.crop_items && hp.transform_mode == 0 && ctx->src_info) {
            uint32_t cw = 0, ch = 0;
            // A box is written only when the crop alone explains the output size. Cropping 100
            // pixels from each side of 1920x1080 leaves 1720x1080: a target of that size gets a
            // box, while a target of 1280x720 has been scaled and gets none.
            if (cropped_size(hp.crop_items[0], ctx->src_info->width, ctx->src_info->height, &cw, &ch) &&
                cw == ctx->target_width && ch == ctx->target_height)
                fill_crop_box_metadata(&meta, ctx, 0, cw, ch);
        }
        // Handed over even without a crop box, since it also carries the alpha mode.
        writer->set_metadata(meta);
    }
}

// The totals are reset first, so an early return leaves a record that says it has no audio
// sources. Must run after build_mov_writers when sound is embedded, and needs nb_threads set.
void build_audio_outputs(HapStandaloneProcess *ctx) {
    ctx->audio_end_sample = 0;
    ctx->audio_samples_per_entry = 0;
    ctx->nb_audio_sources = 0;
    const HAPStandalone_AudioParams &ap = ctx->audio_params;
    if (!ap.embed_in_mov && !ap.write_wav) return;
    MediaInfo *src = ctx->src_info;
    if (!src) throw_process_error("No main input file");

    // Used sources.
    const uint32_t n_out = hap_preprocess_layout_channels(ap.layout);
    ctx->nb_used_tracks = ctx->nb_used_wavs = ctx->nb_channels_in = 0;
    double longest = 0.0;
    // Adds one used source to the totals. A duration that is not finite is skipped, so it cannot
    // spoil the maximum; if no source has a usable one, the end sample is 0.
    auto count_track = [&](const AudioInfo &t) {
        check_track(t);
        ctx->nb_channels_in += t.nb_channels;
        if (std::isfinite(t.duration) && t.duration > longest) longest = t.duration;
    };
    if (src->nb_audio_tracks > 0 && !src->audio_tracks) throw_process_error("Invalid input track info");
    for (uint32_t i = 0; i < src->nb_audio_tracks; ++i) {
        // Unused tracks are skipped before the check, so an unreadable track that feeds no output
        // does not stop the run.
        if (!is_audio_track_used(src->audio_tracks[i], n_out)) continue;
        count_track(src->audio_tracks[i]);
        ++ctx->nb_used_tracks;
    }
    for (uint32_t w = 0; w < ctx->nb_wav_infos; ++w) {
        // Each WAV input must have exactly one track, and this is enforced even for an input that
        // turns out to be unused.
        const MediaInfo *wi = ctx->wav_infos ? ctx->wav_infos[w] : nullptr;
        if (!wi || wi->nb_audio_tracks != 1 || !wi->audio_tracks)
            throw_process_error("Invalid audio track count for wav");
        if (!is_audio_track_used(wi->audio_tracks[0], n_out)) continue;
        count_track(wi->audio_tracks[0]);
        ++ctx->nb_used_wavs;
    }
    // About 12 days: more than any source, and no overflow in the sample counts.
    if (longest > 1.0e6) longest = 1.0e6;
    // The longest source sets the end: 2.5 seconds at 48000 Hz gives 120000 samples. Each ring
    // entry covers one second, hence the frequency as its sample count.
    ctx->audio_end_sample = uint64_t(std::llround(double(ap.frequency) * longest));
    ctx->audio_samples_per_entry = ap.frequency;
    ctx->nb_audio_sources = ctx->nb_used_tracks + ctx->nb_used_wavs;
    if (ctx->nb_audio_sources == 0) return;
    if (ctx->nb_channels_in > kAudioFrameMaxChannels) throw_process_error("Invalid input track info");

    uint16_t bits = 0;
    switch (ap.sample_format) {
    case AudioSampleFormat_S16LE: bits = 16; break;
    case AudioSampleFormat_S24LE: bits = 24; break;
    case AudioSampleFormat_S32LE: bits = 32; break;
    default: throw_process_error("Unsupported mov audio pcm");
    }

    // MOV audio tracks.
    if (ap.embed_in_mov) {
        if (!ctx->mov_writers || ctx->nb_mov_writers == 0)
            throw_process_error("Can't write audio tracks inside Mov HAP");
        // Dual stereo becomes two tracks of two channels; other layouts go into one track holding
        // all the output channels.
        uint32_t tracks = 1, channels = n_out, layout_code = 0;
        if (ap.layout == 2) layout_code = 1;
        if (ap.layout == kLayoutDualStereo) tracks = 2, channels = 2;
        if (ap.layout == 4) layout_code = 4;
        for (uint32_t k = 0; k < ctx->nb_mov_writers; ++k) {
            if (!ctx->mov_writers[k]) throw_process_error("Can't write audio tracks inside Mov HAP");
            ctx->mov_writers[k]->set_audio_tracks(tracks, ap.frequency, bits, channels, false, layout_code);
        }
    }

    // WAV writers.
    if (ap.write_wav) {
        if (!ctx->out_wav_paths.items) throw_process_error("Undefined out wav paths");
        // Multi-mono needs one path per output channel, otherwise a single file holds them all. A
        // differing count is refused rather than cut or padded.
        const uint32_t expected = ap.multi_mono ? n_out : 1;
        if (ctx->out_wav_paths.count != expected) {
            zdebug("Invalid wav path count : %u found : %u expected\n", ctx->out_wav_paths.count, expected);
            throw_process_error("Invalid wav path count");
        }
        ctx->wav_writers = new WavWriter[expected]();
        ctx->nb_wav_writers = expected;
        // All the writers are initialised before the first path is checked, so a throw in the next
        // loop never leaves an uninitialised one in the record.
        for (uint32_t i = 0; i < expected; ++i) wav_writer_init(&ctx->wav_writers[i]);
        for (uint32_t i = 0; i < expected; ++i) {
            const char *path = cross_str_array_get(&ctx->out_wav_paths, i);
            if (!path || !*path) {
                zdebug("Undefined wav path for index : %u\n", i);
                throw_process_error("Undefined wav path");
            }
            WavWriter *w = &ctx->wav_writers[i];
            // The sample size is passed in bytes: 24 bits gives 3.
            wav_writer_set_format(w, uint8_t(ap.multi_mono ? 1 : n_out), uint8_t(bits / 8), ap.frequency, false);
            wav_writer_alloc_buffer(w, 1);
            note_created(ctx, true, i, wav_writer_open(w, path));
        }
    }

    // Samples before the in point, at the interpretation's rate.
    ctx->audio_start_sample = ctx->audio_skip_left = 0;
    if (ctx->video_interp.in_point > 0) {
        const HapStandMediaSrcInterpret interpret =
            ctx->src_interpret ? *ctx->src_interpret : HapStandMediaSrcInterpret{};
        const ZRational rate = hap_preprocess_audio_fps(interpret, src->fps);
        const unsigned __int128 num = rate.num ? rate.num : 1;
        // Frames are turned into samples as in_point * den * frequency / num, rounded down. At
        // 30000/1001 and 48000 Hz, an in point of 30 gives 48048 samples. The 128-bit product
        // cannot overflow before the division, and a zero numerator was replaced by 1 above.
        const unsigned __int128 skip =
            (unsigned __int128)rate.den * ap.frequency * uint32_t(ctx->video_interp.in_point) / num;
        ctx->audio_start_sample = ctx->audio_skip_left = skip > UINT64_MAX ? UINT64_MAX : uint64_t(skip);
    }

    // Chain outputs.
    AudioOutputDesc outputs[2];
    // The MOV and WAV files share one chain output when they take the same samples. A second one
    // is added when they differ: the MOV is split into stereo pairs, or the WAV files want planar
    // channels. An index of -1 means that kind of file is not written.
    uint32_t nb_outputs = 1;
    if (ap.embed_in_mov) {
        outputs[0] = {false, ap.layout == kLayoutDualStereo};
        ctx->mov_audio_output = 0;
        ctx->wav_audio_output = -1;
        if (ap.write_wav) {
            if (ap.layout == kLayoutDualStereo || ap.multi_mono) {
                outputs[1] = {ap.multi_mono, false};
                nb_outputs = 2;
                ctx->wav_audio_output = 1;
            } else {
                ctx->wav_audio_output = 0;
            }
        }
    } else if (ap.write_wav) {
        outputs[0] = {ap.multi_mono, false};
        ctx->mov_audio_output = -1;
        ctx->wav_audio_output = 0;
    } else {
        throw_process_error("Invalid out");
    }

    ctx->audio_links = new HAPStandalone_AudioTrackLink[ctx->nb_audio_sources]();

    // One slot per WAV input, used or not, unlike the links, which exist only for the sources
    // counted above.
    if (ctx->nb_wav_infos > 0) ctx->wav_audio_demuxers = new AudioDemuxer *[ctx->nb_wav_infos]();
    const uint32_t nb_links = open_audio_source_links(src, ctx->nb_used_tracks > 0, ctx->wav_infos, ctx->nb_wav_infos,
                                                      n_out, &ctx->main_audio_demuxer, ctx->wav_audio_demuxers,
                                                      ctx->audio_links, ctx->nb_audio_sources);
    // The opening applies its own selection of sources; a total other than the one counted would
    // leave the arrays sized from that count out of step with the links.
    if (nb_links != ctx->nb_audio_sources) throw_process_error("Invalid audio src count");

    // One mask per input channel, counted across all the used sources.
    ctx->channel_masks = new uint64_t[ctx->nb_channels_in]();
    fill_audio_channel_masks(ctx->audio_links, nb_links, ctx->channel_masks);

    // The ring: one chain per entry.
    AudioRingOutput ring_outputs[2];
    for (uint32_t o = 0; o < nb_outputs; ++o)
        ring_outputs[o] = {AudioSampleFormat(ap.sample_format), outputs[o].planar, outputs[o].dual_stereo};
    AudioRingChainParams chain{};
    chain.links = ctx->audio_links;
    chain.nb_sources = ctx->nb_audio_sources;
    chain.channel_masks = ctx->channel_masks;
    chain.nb_channels_in = ctx->nb_channels_in;
    chain.frequency = ap.frequency;
    chain.out_channels = n_out;
    chain.gains = ap.gains;
    chain.outputs = ring_outputs;
    chain.nb_outputs = nb_outputs;
    // Each thread gets its own entry, and all are built from the same parameters.
    ctx->audio_ring = new HAPStandalone_AudioEncodeThreadData[ctx->nb_threads]();
    for (uint32_t e = 0; e < ctx->nb_threads; ++e) audio_ring_entry_build(&ctx->audio_ring[e], chain);

    // A resampled source comes out behind a lead of silence (the resampler's look-ahead).
    // Every source gets the same lead and the writing skips it like samples before the in
    // point, so the first sample written is the sources' first.
    uint64_t lead = 0;
    // Reading entry 0 is enough because the entries are built alike; this requires at least one
    // thread.
    for (uint32_t j = 0; j < ctx->nb_audio_sources; ++j)
        lead = std::max(lead, audio_filter_convert_lead(ctx->audio_ring[0].src_converters[j]));
    if (lead > 0) {
        for (uint32_t e = 0; e < ctx->nb_threads; ++e)
            for (uint32_t j = 0; j < ctx->nb_audio_sources; ++j)
                audio_filter_convert_set_lead(ctx->audio_ring[e].src_converters[j], lead);
        // The lead is added to the in point's skip: 96000 samples with a lead of 16 becomes 96016.
        // Both counters must move together, as they start from the same value.
        ctx->audio_start_sample += lead;
        ctx->audio_skip_left += lead;
    }
}

// Names are noted one by one as files close, so those finished before a failure are already
// recorded when the exception leaves.
void close_process_writers(HapStandaloneProcess *ctx) {
    for (uint32_t j = 0; j < ctx->nb_mov_writers; ++j) note_committed(ctx, false, j, ctx->mov_writers[j]->close());
    if (ctx->wav_writers) {
        for (uint32_t i = 0; i < ctx->nb_wav_writers; ++i)
            note_committed(ctx, true, i, wav_writer_close(&ctx->wav_writers[i]));
        // Reached only when every WAV file has closed; after a throw the array stays in the
        // record. Clearing the pointer and count makes a later call pass over the WAV part.
        delete[] ctx->wav_writers;
        ctx->wav_writers = nullptr;
        ctx->nb_wav_writers = 0;
    }
}

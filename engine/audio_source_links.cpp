/*
 * Picks the tracks that reach an output, opens one demuxer for the source file and one for each
 * external wav in use, and lists one link per track. Links run through the source's tracks, then
 * the wavs, and the channel masks are laid out by walking that same list, so the two orders agree.
 * Demuxers go into the caller's slots as they are opened, so those already open stay reachable
 * there when a later step throws.
 */
#include "engine/audio_source_links.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "pipeline/audio/audio_sources.h"
#include "pipeline/probe/source_steps.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

// With 2 outputs the wanted bits are 3, so a track mapped only to bit 2 (mask 4) is unused. 0
// outputs count as 1.
bool is_audio_track_used(const AudioInfo &track, uint32_t n_out) {
    if (!track.enable || !track.channel_mapping) return false;
    const uint32_t bits = n_out < 1 ? 1 : n_out;
    // Shifting a 64-bit value by 64 is undefined, so 64 outputs or more take the full mask
    // directly.
    const uint64_t want = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    for (uint32_t c = 0; c < track.nb_channels && c < kAudioInfoMaxChannels; ++c) {
        if (track.channel_mapping[c] & want) return true;
    }
    return false;
}

bool is_audio_track_readable(const AudioInfo &track) {
    return track.nb_channels != 0 && track.nb_channels <= kAudioInfoMaxChannels && track.channel_mapping &&
           track.frequency != 0 && track.format < AudioSampleFormat_Unsupported;
}

namespace {

AudioDemuxer *open_source_demuxer(const MediaInfo *src, const std::vector<int32_t> &streams) {
    try {
        switch (src->audio_src_type) {
        case MediaInfoAudioSrc_Wav: {
            AudioWavSourceParams prm;
            prm.path = src->filepath;
            prm.start = 0.0;
            prm.end = -1.0;
            prm.file = src->file;
            return create_audio_demuxer_wav(prm, 1);
        }
        case MediaInfoAudioSrc_Mov: {
            AudioMovSourceParams prm;
            prm.path = src->filepath;
            prm.mov_flags = src->mov_intra_demuxer_flags;
            prm.max_vfr_to_cfr_fps = src->max_vfr_to_cfr_fps;
            prm.file = src->file;
            return create_audio_demuxer_mov_pcm(prm, 1);
        }
        case MediaInfoAudioSrc_Ffmpeg: {
            AudioFfmpegSourceParams prm;
            prm.path = src->filepath;
            prm.stream_indices = streams.data();
            prm.count = uint32_t(streams.size());
            prm.video_rate_num = src->fps.num;
            prm.video_rate_den = src->fps.den;
            prm.file = src->file;
            return create_audio_demuxer_ff(prm, 1);
        }
        default: zdebug("Unknown audio demuxer\n"); throw_process_error("Unknown audio demuxer main file");
        }
    } catch (const ProcessError &e) {
        // The unknown type has already logged its own line, so its text is recognised here to
        // avoid a second one.
        if (std::strcmp(e.what(), "Unknown audio demuxer main file") != 0) zdebug("Fail to create audio demuxer\n");
        throw;
    }
}

}  // namespace

uint32_t open_audio_source_links(const MediaInfo *src, bool open_source, MediaInfo *const *wav_infos,
                                 uint32_t nb_wav_infos, uint32_t n_out, AudioDemuxer **main_demuxer,
                                 AudioDemuxer **wav_demuxers, AudioSourceLink *links, uint32_t nb_links) {
    uint32_t n = 0;
    auto link = [&](AudioDemuxer *d, uint32_t track, AudioInfo *info) {
        if (n >= nb_links) throw_process_error("Invalid audio src count");
        links[n++] = {d, track, info};
    };
    if (open_source) {
        // The streams are gathered before the open, as the ffmpeg demuxer is given the whole list
        // at creation. The loop after the open applies the same test, so the links match the
        // streams asked for.
        std::vector<int32_t> streams;
        for (uint32_t i = 0; i < src->nb_audio_tracks; ++i) {
            if (is_audio_track_used(src->audio_tracks[i], n_out))
                streams.push_back(int32_t(src->audio_tracks[i].index_stream));
        }
        source_step(SourceStep::SoundOpen, src->filepath);
        *main_demuxer = open_source_demuxer(src, streams);
        for (uint32_t i = 0; i < src->nb_audio_tracks; ++i) {
            AudioInfo *t = &src->audio_tracks[i];
            if (!is_audio_track_used(*t, n_out)) continue;
            // A wav's track is 0; other sources go by stream index, not position: if only the
            // second track is used and its stream is 2, the link holds 2.
            link(*main_demuxer, src->audio_src_type == MediaInfoAudioSrc_Wav ? 0 : t->index_stream, t);
        }
    }
    for (uint32_t w = 0; w < nb_wav_infos; ++w) {
        MediaInfo *wi = wav_infos[w];
        if (wi->audio_src_type != MediaInfoAudioSrc_Wav) throw_process_error("Unsupported ext audio file");
        if (wi->nb_audio_tracks != 1) throw_process_error("Invalid audio track count for wav");
        if (!wi->audio_tracks) throw_process_error("Invalid audio track info for wav");
        AudioInfo *t = &wi->audio_tracks[0];
        // A skipped wav leaves its slot in wav_demuxers as it was: slots follow wav_infos, not the
        // links.
        if (!is_audio_track_used(*t, n_out)) continue;
        AudioWavSourceParams prm;
        prm.path = wi->filepath;
        prm.start = 0.0;
        prm.end = -1.0;
        prm.file = wi->file;
        source_step(SourceStep::SoundOpen, wi->filepath);
        wav_demuxers[w] = create_audio_demuxer_wav(prm, 1);
        link(wav_demuxers[w], 0, t);
    }
    return n;
}

// The masks of all links are laid end to end: a stereo track then a mono one fill entries 0, 1 and
// 2. The array must have room for the channels of all links together.
void fill_audio_channel_masks(const AudioSourceLink *links, uint32_t nb_links, uint64_t *masks) {
    uint32_t c_in = 0;
    for (uint32_t j = 0; j < nb_links; ++j) {
        const AudioInfo *t = links[j].info;
        if (!t) throw_process_error("Invalid input track info");
        for (uint32_t c = 0; c < t->nb_channels; ++c) masks[c_in++] = t->channel_mapping[c];
    }
}

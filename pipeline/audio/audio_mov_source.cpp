// PCM tracks of a MOV file, read through the MOV reader without decoding.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "container/mov/mov_reader.h"
#include "pipeline/audio/audio_sources.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Read position and fixed format of one audio track. Positions count samples per channel, and
// mov_pcm_read moves current towards end separately for each track, so tracks may be read in any
// order.
struct MovTrackState {
    uint64_t current;
    uint64_t end;  // exclusive
    uint64_t samples_per_read;
    AudioSampleFormat format;
    uint32_t frequency;
    uint32_t channels;
    uint8_t planar;  // always 0: stored samples are interleaved
    bool empty;      // the track holds no sample (or its tables did not parse)
};

struct MovPcmSource {
    MovReader reader;
    MovTrackState *tracks;
    uint32_t nb_tracks;
    AudioSourceDamage *damage;  // the demuxer's
};

// Also used by the failure path of the creation, so it has to cope with tracks still being null;
// free accepts that.
void mov_pcm_free(void *priv) {
    MovPcmSource *s = static_cast<MovPcmSource *>(priv);
    mov_reader_close(&s->reader);
    free(s->tracks);
    delete s;
}

// nearest(v), halves away from zero, kept inside the 64-bit range.
uint64_t nearest_sample(double v) {
    v = std::round(v);
    // The negated test also catches NaN, for which v > 0 is false. So -3.2 and NaN give 0, and 2.5
    // gives 3.
    if (!(v > 0)) return 0;
    // The literal becomes 2^64 as a double, the first value a uint64_t cannot hold; converting it
    // would be undefined.
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return uint64_t(v);
}

// The frame is checked against the track before anything is written to it, so a mismatch throws
// with the position unmoved.
void mov_pcm_read(void *priv, AudioFrame *frame, uint32_t t) {
    MovPcmSource *s = static_cast<MovPcmSource *>(priv);
    if (t >= s->nb_tracks) throw_process_error("Invalid track num");
    MovTrackState &tr = s->tracks[t];
    if (frame->channels != tr.channels) throw_process_error("Invalid channels");
    if (frame->frequency != tr.frequency) throw_process_error("Invalid freq");
    if (frame->nb_planes != 1 || !frame->planes) throw_process_error("Invalid planar");
    if (frame->format != tr.format) throw_process_error("Invalid pcm fmt");
    if (frame->capacity < tr.samples_per_read) throw_process_error("Not enough space out f mov pcm");

    clear_audio_frame_channel_states(frame);
    frame->nb_samples = 0;
    // Said once, at the first read of the track: its silence stands for the whole.
    if (tr.empty) {
        // Clearing the flag is what makes the damage count rise once per track.
        tr.empty = false;
        s->damage->empty_tracks++;
    }
    // A start frame beyond the track leaves current above end. The comparison must stay "less
    // than", or the subtraction below would wrap.
    if (tr.current < tr.end) {
        uint64_t n = tr.end - tr.current;
        // With 48000 samples per read and 100000 in the track, the reads give 48000, 48000, 4000
        // and then 0.
        if (n > tr.samples_per_read) n = tr.samples_per_read;
        const uint64_t got = mov_reader_read_audio(&s->reader, frame->planes[0], t, tr.current, n);
        if (got != n) zdebug("WARNING : Invalid mov pcm read : %" PRIu64 " (expected : %" PRIu64 ")\n", got, n);
        // The position moves by the count asked for, even after a short read, so later samples
        // keep their place in time.
        tr.current += n;
        frame->nb_samples = uint32_t(n);
    }
    fill_audio_frame_silence(frame);
}

}  // namespace

AudioDemuxer *create_audio_demuxer_mov_pcm(const AudioMovSourceParams &prm, uint32_t seconds_per_read) {
    AudioDemuxer *d = new_audio_demuxer(seconds_per_read, AudioDemuxerKind_Other);
    MovPcmSource *s = new MovPcmSource;
    // Set before the try block, because the catch handler frees the source at whatever stage it
    // has reached.
    s->tracks = nullptr;
    s->nb_tracks = 0;
    mov_reader_init(&s->reader);
    try {
        MovReaderParams rp;
        rp.path = prm.path;
        rp.mov_intra_demuxer_flags =
            (prm.mov_flags & ~uint64_t(MOV_FLAG_DESCRIBE_ONLY | MOV_FLAG_IGNORE_AUDIO)) | MOV_FLAG_SOUND_ONLY;
        rp.max_vfr_to_cfr_fps = prm.max_vfr_to_cfr_fps;
        rp.file = prm.file;
        mov_reader_open(&s->reader, &rp);
        const MovReader &r = s->reader;
        if (r.nb_audio_tracks == 0 || !r.audio_tracks) throw_process_error("Can't find audio");
        s->tracks = static_cast<MovTrackState *>(calloc(r.nb_audio_tracks, sizeof(MovTrackState)));
        if (!s->tracks) throw_alloc_error();
        s->nb_tracks = r.nb_audio_tracks;

        const ZRational rate = prm.use_file_rate ? r.fps_rational : ZRational{prm.rate_num, prm.rate_den};
        // A zero denominator gives 0.0, which is refused below only when a start or end frame has
        // to be converted.
        const double fps = rate.den ? double(rate.num) / double(rate.den) : 0.0;
        const bool need_rate = prm.start_frame > 0 || prm.end_frame != -1;

        for (uint32_t i = 0; i < s->nb_tracks; i++) {
            const MovAudioTrack &at = r.audio_tracks[i];
            MovTrackState &tr = s->tracks[i];
            tr.current = 0;
            tr.end = at.nb_samples;
            // Widened before the multiplication, so the product is not cut to 32 bits.
            tr.samples_per_read = uint64_t(d->seconds_per_read) * at.sample_rate;
            tr.format = mov_reader_get_pcm_format(&at);
            if (tr.format == AudioSampleFormat_Unsupported) throw_process_error("Invalid pcm data");
            tr.frequency = at.sample_rate;
            tr.channels = at.channels;
            tr.planar = 0;
            tr.empty = at.nb_samples == 0 && (at.track_flags & 0x0C) != 0;
            // A zero rate would turn frame numbers into infinite sample numbers.
            if (need_rate && !(fps > 0)) throw_process_error("Invalid frame rate");
            // Frame 50 at 25 fps and 48000 Hz starts at sample 96000.
            if (prm.start_frame > 0) tr.current = nearest_sample(double(tr.frequency) * prm.start_frame / fps);
            if (prm.end_frame != -1) {
                if (prm.end_frame < int64_t(prm.start_frame)) throw_process_error("Invalid end f");
                // The end frame is inclusive, hence the added 1: frames 50 to 74 are 25 frames, or
                // 48000 samples at 25 fps and 48000 Hz.
                const double frames = double(prm.end_frame) - double(prm.start_frame) + 1.0;
                const uint64_t length = nearest_sample(double(tr.frequency) * frames / fps);
                // The sum saturates instead of wrapping to a small end position.
                const uint64_t candidate = length > UINT64_MAX - tr.current ? UINT64_MAX : tr.current + length;
                if (candidate < at.nb_samples)
                    tr.end = candidate;
                else
                    zdebug("Not enough samples in audio track mov pcm\n");
            }
        }
    } catch (...) {
        // The demuxer does not know the source until priv_data is set below, so the two are
        // released separately.
        mov_pcm_free(s);
        free_audio_demuxer(d);
        throw;
    }
    // Points into the demuxer itself, so it stays valid for as long as the demuxer exists.
    s->damage = &d->damage;
    d->priv_data = s;
    d->read = mov_pcm_read;
    d->free = mov_pcm_free;
    return d;
}

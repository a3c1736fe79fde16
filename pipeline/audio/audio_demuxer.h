#pragma once
// Audio source handle: the engine pulls one read of whole seconds per call, per track.
// Each source fills priv_data and the two routines. Failures throw ProcessError.
#include <cstdint>

#include "pipeline/audio/audio_frame.h"
#include "platform/core/file_identity.h"

enum AudioDemuxerKind : uint32_t {
    AudioDemuxerKind_Wav = 0,
    AudioDemuxerKind_Other = 1,  // MOV PCM and FFmpeg sources
};

// What the reads met of a damaged file so far (kept by the FFmpeg and MOV PCM sources);
// the samples concerned are silence. Read between reads, on the reading thread.
struct AudioSourceDamage {
    uint64_t silenced_packets;  // packets the decoder refused, in the middle of the sound
    bool undecodable;           // a track whose decoder refused every packet read so far
    bool ended_early;           // the file ended before the sound it announces (a cut download)
    double ended_at;            // seconds of the track read up to that end
    double announced;           // seconds the track announces; 0 when unknown
    uint32_t empty_tracks;      // tracks read that hold no sample at all
    uint64_t unusable_frames;   // decoded frames in a layout that could not be converted
    uint64_t missing_places;    // places where the timestamps go on later than the sound before
    double missing_seconds;     // the time missing there, in all
    uint64_t concealed_frames;  // decoded frames the decoder says it concealed in part (kept as decoded)
};

using AudioDemuxerReadFunc = void (*)(void *priv_data, AudioFrame *frame, uint32_t track_index);
using AudioDemuxerFreeFunc = void (*)(void *priv_data);

struct AudioDemuxer {
    uint32_t kind;
    void *priv_data;
    uint32_t seconds_per_read;  // at least 1
    AudioDemuxerReadFunc read;
    AudioDemuxerFreeFunc free;
    AudioSourceDamage damage;  // zeroed by new_audio_demuxer
    // A read its run's stop ended (the FFmpeg source; the others read on): its samples from
    // there on, and those of every read after it, are silence, not the source's.
    bool stopped;
};

// seconds_per_read 0 is stored as 1.
AudioDemuxer *new_audio_demuxer(uint32_t seconds_per_read, uint32_t kind);
// Fills frame with the next read of the track; a missing demuxer (or routine) throws
// "Invalid audio demuxer (NULL)".
void audio_demuxer_read(AudioDemuxer *demuxer, AudioFrame *frame, uint32_t track_index);
// Calls the free routine on the private data, then frees the handle. Null-safe.
void free_audio_demuxer(AudioDemuxer *demuxer);

struct AudioWavSourceParams {
    const char *path = nullptr;
    double start = 0;  // seconds, used when above 0
    double end = 0;    // seconds, used when above 0
    // When known, the file the source was described from: another throws FileChangedError.
    FileIdentity file{};
};

// WAV and RF64 source (kind 0). Each read wants one interleaved frame in the file's
// format, channel count and rate, holding at least rate x seconds_per_read samples; it
// gets the next samples up to the end point and silence after them.
AudioDemuxer *create_audio_demuxer_wav(const AudioWavSourceParams &params, uint32_t seconds_per_read);

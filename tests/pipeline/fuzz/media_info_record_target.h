#pragma once
// One fuzz input for the reader of the record the open check's child gives back
// (media_info_from_bytes): bytes from a process that let FFmpeg read a hostile file. A record
// read is used as the program uses it: each bool loaded, each string read to its NUL, the
// picture lines made, copied and written out again, which must read back the same. Shared by
// the libFuzzer harness and the replay test. Returns false when the reader broke its
// contract (a value past its enumeration's names, a copy that does not read back).
//
// Input: the bytes as media_info_to_bytes writes them (the record's own layout, with the
// size of this build's records in its first field).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "pipeline/probe/media_info.h"
#include "platform/core/errors.h"

namespace fuzz_target {

inline bool run_media_info_record(const uint8_t *data, size_t size) {
    MediaInfo *m = nullptr;
    bool kept = true;
    try {
        m = new_media_info();
        if (media_info_from_bytes(std::string(reinterpret_cast<const char *>(data), size), m)) {
            volatile size_t used = 0;
            for (const bool b : {m->have_video, m->is_vfr, m->fps_assumed, m->is_hap, m->reserved[0], m->reserved[1],
                                 m->have_alpha, m->have_alpha_kind, m->have_tc, m->tc_drop_frame, m->force_ff,
                                 m->force_ff_audio})
                used = used + b;
            for (const char *text : {m->filepath, m->ext, m->img_seq_path_base, m->codec_name})
                if (text) used = used + strlen(text);
            used = used + strlen(m->unsupported_video_codec);
            for (uint32_t i = 0; i < m->nb_audio_tracks; ++i) {
                const AudioInfo &t = m->audio_tracks[i];
                used = used + t.enable + t.is_valid + t.is_planar + t.is_pcm;
                if (t.description) used = used + strlen(t.description);
                for (uint32_t c = 0; t.channel_mapping && c < t.nb_channels; ++c) used = used + t.channel_mapping[c];
                kept = kept && t.format <= AudioSampleFormat_Unsupported && t.nb_channels <= kAudioInfoMaxChannels;
            }
            used = used + media_info_picture_warnings(m).size() + media_info_picture_notes(m).size();
            kept = kept && m->pix_fmt < kPixFmtCount && m->data_descriptor <= VideoFrameUnknown;
            MediaInfo *copy = clone_media_info(m);
            const std::string bytes = media_info_to_bytes(copy);
            free_media_info(&copy);
            MediaInfo *again = new_media_info();
            kept = kept && media_info_from_bytes(bytes, again) && media_info_to_bytes(again) == bytes;
            free_media_info(&again);
        }
    } catch (const ProcessError &) {
    } catch (const std::bad_alloc &) {}
    free_media_info(&m);
    return kept;
}

}  // namespace fuzz_target

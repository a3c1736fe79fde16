/*
 * Keeps the heap memory behind a MediaInfo record and its audio tracks, carries such records
 * between processes as bytes, and words the notes and warnings about a source's picture. A record
 * owns its strings, its track array, and each track's description and channel masks, all allocated
 * so that free() releases them. It has to pass through init_media_info before anything here clears
 * or extends it. The byte form is the structure with its pointers blanked, followed by what they
 * pointed to; reading checks the values as they arrive and leaves either a complete record or a
 * blank one.
 */
#include "pipeline/probe/media_info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "pipeline/audio/wav_reader.h"  // kWavMaxSampleRate
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// clone_str returns null both for a null text and for a failed allocation. Ruling out the first
// beforehand makes any null after it a failure, which is thrown.
char *clone_or_throw(const char *text) {
    if (!text) return nullptr;
    char *copy = clone_str(text);
    if (!copy) throw_alloc_error();
    return copy;
}

// Frees what the track owns but not the AudioInfo itself, which is an element of the record's
// array. Nulling the pointers makes a second call harmless.
void clear_audio_info(AudioInfo *t) {
    free(t->description);
    free(t->channel_mapping);
    t->description = nullptr;
    t->channel_mapping = nullptr;
}

// The test on the array lets a record with a count but no array through without touching a track.
void clear_tracks(MediaInfo *info) {
    for (uint32_t i = 0; info->audio_tracks && i < info->nb_audio_tracks; i++) clear_audio_info(&info->audio_tracks[i]);
    free(info->audio_tracks);
    info->audio_tracks = nullptr;
    info->nb_audio_tracks = 0;
}

}  // namespace

// The caller owns the copy and releases it with free(). A null result does not tell a null text
// from a failed allocation; clone_or_throw does.
char *clone_str(const char *text) {
    if (!text) return nullptr;
    size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(size));
    if (!copy) {
        zdebug("Fail to alloc str clone : (%zu)\n", size);
        return nullptr;
    }
    memcpy(copy, text, size);
    return copy;
}

// Overwrites the whole record without freeing anything, so one that owns memory must go through
// clear_media_info first.
void init_media_info(MediaInfo *m) {
    memset(m, 0, sizeof(*m));
    m->video_src_type = MediaInfoVideoSrc_None;
    m->pixel_ratio = ZRational{1, 1};
    m->fps = ZRational{25, 1};
    m->data_descriptor = VideoFrameUnknown;
    m->pix_fmt = PixFmt_Undefined;
    // The defaults for range, chroma location, matrix and alpha kind must stay within what
    // media_values_fault accepts, or a record that leaves them untouched could not be read back
    // from its bytes.
    m->color_range = 2;
    m->chroma_location = 6;
    m->color_matrix = 3;
    m->color_primaries = 2;
    m->color_transfer = 2;
    m->ff_codec_id = kMediaInfoNoCodecId;
    m->ff_pix_fmt = -1;
    m->hap_chunks = 1;
    m->alpha_kind = 2;
    m->audio_src_type = MediaInfoAudioSrc_None;
    m->max_vfr_to_cfr_fps = ZRational{50, 1};
}

MediaInfo *new_media_info() {
    MediaInfo *m = static_cast<MediaInfo *>(malloc(sizeof(MediaInfo)));
    if (!m) throw_alloc_error();
    init_media_info(m);
    return m;
}

// Frees the owned memory and nulls its pointers, but leaves the other fields as they were. Code
// that wants a blank record calls init_media_info afterwards, as media_info_from_bytes does.
void clear_media_info(MediaInfo *m) {
    if (!m) return;
    free(m->filepath);
    free(m->ext);
    free(m->img_seq_path_base);
    free(m->codec_name);
    m->filepath = m->ext = m->img_seq_path_base = m->codec_name = nullptr;
    clear_tracks(m);
}

// Takes the address of the caller's pointer so that it can be nulled too; a second call then does
// nothing.
void free_media_info(MediaInfo **m) {
    if (!m || !*m) return;
    clear_media_info(*m);
    free(*m);
    *m = nullptr;
}

// Makes a deep copy. What dst held before is overwritten, not freed, so dst must own nothing on
// entry. If an allocation throws partway, dst holds a partial record that clear_media_info can
// release; clone_media_info relies on this.
void copy_media_info(MediaInfo *dst, const MediaInfo *src) {
    init_media_info(dst);
    *dst = *src;
    // After the structure copy these pointers are still those of src. They are nulled before the
    // first clone can throw, since otherwise a cleanup of dst would free the strings of src.
    dst->filepath = dst->ext = dst->img_seq_path_base = dst->codec_name = nullptr;
    dst->audio_tracks = nullptr;
    dst->nb_audio_tracks = 0;
    dst->filepath = clone_or_throw(src->filepath);
    dst->ext = clone_or_throw(src->ext);
    dst->img_seq_path_base = clone_or_throw(src->img_seq_path_base);
    dst->codec_name = clone_or_throw(src->codec_name);
    if (src->nb_audio_tracks && src->audio_tracks) {
        // calloc leaves the pointers of tracks not yet copied null, so the full count can be set
        // at once and a cleanup after a failure halfway can still walk the whole array.
        dst->audio_tracks = static_cast<AudioInfo *>(calloc(src->nb_audio_tracks, sizeof(AudioInfo)));
        if (!dst->audio_tracks) throw_alloc_error();
        dst->nb_audio_tracks = src->nb_audio_tracks;
        for (uint32_t i = 0; i < src->nb_audio_tracks; i++) {
            const AudioInfo &s = src->audio_tracks[i];
            AudioInfo &d = dst->audio_tracks[i];
            d = s;
            // The same precaution as for the record: the pointers borrowed from s are dropped
            // before a clone can throw.
            d.description = nullptr;
            d.channel_mapping = nullptr;
            d.description = clone_or_throw(s.description);
            if (s.channel_mapping && s.nb_channels) {
                d.channel_mapping = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * s.nb_channels));
                if (!d.channel_mapping) throw_alloc_error();
                memcpy(d.channel_mapping, s.channel_mapping, sizeof(uint64_t) * s.nb_channels);
            }
        }
    }
}

namespace {

// Appends the value as it lies in memory, padding and byte order included, so the reader needs the
// same structure layout. The first field written, kRecordLayout, lets it compare the structure
// sizes.
template <typename T>
void put(std::string *out, const T &v) {
    out->append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Writes a presence byte, then a 64-bit length and the characters without their terminator. "mov"
// takes 1 + 8 + 3 = 12 bytes, an empty string 9, and a null one a single zero byte, so null and
// empty stay distinct.
void put_str(std::string *out, const char *text) {
    put(out, uint8_t(text != nullptr));
    if (!text) return;
    const uint64_t n = strlen(text);
    put(out, n);
    out->append(text, n);
}

// Reads the bytes in order; any read past their end fails, and so do the later ones. The
// first fault found is kept.
class ByteReader {
public:
    explicit ByteReader(const std::string &bytes) : bytes_(bytes) {}
    bool take(void *to, size_t n) {
        if (!ok()) return false;
        // Comparing with what is left, rather than adding n to at_, cannot wrap around: at_ never
        // passes the size, so the subtraction stays at zero or above.
        if (bytes_.size() - at_ < n) return fail(MediaInfoRecordFault::Length);
        memcpy(to, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    // A string of put_str, in *text (null for a null one).
    bool take_str(char **text) {
        *text = nullptr;
        uint8_t present = 0;
        if (!take(&present, 1)) return false;
        if (present > 1) return fail(MediaInfoRecordFault::Text);
        if (!present) return true;
        uint64_t n = 0;
        if (!take(&n, sizeof n)) return false;
        // The length is checked in 64 bits, before it is narrowed to size_t, and before the
        // allocation, which therefore cannot exceed the input by more than the terminator.
        if (n > bytes_.size() - at_) return fail(MediaInfoRecordFault::Length);
        const char *from = bytes_.data() + at_;
        // A zero byte inside the text would make the C string end before its stated length.
        if (memchr(from, 0, size_t(n))) return fail(MediaInfoRecordFault::Text);
        *text = static_cast<char *>(malloc(size_t(n) + 1));
        if (!*text) throw_alloc_error();
        memcpy(*text, from, size_t(n));
        (*text)[n] = 0;
        at_ += size_t(n);
        return true;
    }
    size_t left() const { return bytes_.size() - at_; }
    // False with `fault` kept, unless an earlier one was.
    bool fail(MediaInfoRecordFault fault) {
        if (ok()) fault_ = fault;
        return false;
    }
    bool ok() const { return fault_ == MediaInfoRecordFault::None; }
    // Every byte read, and none after the record.
    bool done() { return ok() && (at_ == bytes_.size() || fail(MediaInfoRecordFault::Length)); }
    MediaInfoRecordFault fault() const { return fault_; }

private:
    // A reference, not a copy: the string must outlive the reader.
    const std::string &bytes_;
    size_t at_ = 0;
    MediaInfoRecordFault fault_ = MediaInfoRecordFault::None;
};

// The bytes' first field: a record of another layout (another build) is not read.
constexpr uint64_t kRecordLayout = uint64_t(0x5a4d49) << 40 | uint64_t(sizeof(MediaInfo)) << 20 | sizeof(AudioInfo);

// The bytes come from a process that let FFmpeg read a hostile file: each value is one the
// probe gives, else the record is not read. A bool's byte is looked at, not loaded.
bool bools_valid(std::initializer_list<const bool *> fields) {
    for (const bool *b : fields) {
        uint8_t v;
        memcpy(&v, b, 1);
        if (v > 1) return false;
    }
    return true;
}

// The accepted values are listed one by one. A source type added to the enumeration must be added
// here too, or records that carry it are refused with the Enumeration fault.
bool video_src_valid(MediaInfoVideoSrc v) {
    return v == MediaInfoVideoSrc_Image || v == MediaInfoVideoSrc_Mov || v == MediaInfoVideoSrc_Ffmpeg ||
           v == MediaInfoVideoSrc_None;
}

bool audio_src_valid(MediaInfoAudioSrc a) {
    return a == MediaInfoAudioSrc_Wav || a == MediaInfoAudioSrc_Mov || a == MediaInfoAudioSrc_Ffmpeg ||
           a == MediaInfoAudioSrc_None;
}

// Checks the fields held in the structure itself and returns the first fault found. Strings and
// tracks are not covered here: read_media_info checks them as it takes them.
MediaInfoRecordFault media_values_fault(const MediaInfo &m) {
    if (!bools_valid({&m.have_video, &m.is_vfr, &m.fps_assumed, &m.is_hap, &m.reserved[0], &m.reserved[1],
                      &m.have_alpha, &m.have_alpha_kind, &m.have_tc, &m.tc_drop_frame, &m.force_ff, &m.force_ff_audio}))
        return MediaInfoRecordFault::Bool;
    if (!video_src_valid(m.video_src_type) || !audio_src_valid(m.audio_src_type) ||
        m.data_descriptor > VideoFrameUnknown || m.pix_fmt >= kPixFmtCount)
        return MediaInfoRecordFault::Enumeration;
    // The ranges the fields' comments give.
    if (m.img_seq_digits > kMediaInfoMaxSeqDigits || m.color_range > 2 || m.chroma_location > 6 ||
        (m.color_matrix != 1 && m.color_matrix != 3) || m.display_rotation >= 360 || m.field_order > 1 ||
        m.alpha_kind > 2)
        return MediaInfoRecordFault::Range;
    // FFmpeg's codec id, and its pixel format or none.
    if (m.ff_codec_id < 0 || m.ff_pix_fmt < -1 || m.ff_pix_fmt >= AV_PIX_FMT_NB) return MediaInfoRecordFault::Range;
    // A NaN compares unequal to 0, so in timestamp_jumps it would raise a jump warning in
    // media_info_picture_warnings.
    if (!std::isfinite(m.timestamp_jumps) || !std::isfinite(m.timestamp_steps_back) ||
        !std::isfinite(m.timestamp_gaps_closed_seconds))
        return MediaInfoRecordFault::Range;
    // Read as a C string.
    if (!memchr(m.unsupported_video_codec, 0, sizeof m.unsupported_video_codec)) return MediaInfoRecordFault::CodecName;
    return MediaInfoRecordFault::None;
}

// The counterpart of media_values_fault for one track. The channel limit checked here also bounds
// the mask array that read_media_info allocates afterwards.
MediaInfoRecordFault track_values_fault(const AudioInfo &t) {
    if (!bools_valid({&t.enable, &t.is_valid, &t.is_planar, &t.is_pcm})) return MediaInfoRecordFault::Bool;
    if (t.format > AudioSampleFormat_Unsupported) return MediaInfoRecordFault::Enumeration;
    if (t.nb_channels > kAudioInfoMaxChannels || t.ff_codec_id < 0 || t.ff_sample_fmt < -1 ||
        t.ff_sample_fmt >= AV_SAMPLE_FMT_NB || !std::isfinite(t.duration))
        return MediaInfoRecordFault::Range;
    // Buffers are sized by the rate of a track that is read.
    if (t.is_valid && t.frequency > kWavMaxSampleRate) return MediaInfoRecordFault::Range;
    return MediaInfoRecordFault::None;
}

// Takes the fields in the order media_info_to_bytes writes them, so the two must change together.
// On false the fault is in the reader and m may be partly filled, though at every return or throw
// it can be released with clear_media_info.
bool read_media_info(ByteReader *r, MediaInfo *m) {
    uint64_t layout = 0;
    // The length is tested before take() because the first fault sticks: input too short for this
    // field is reported as Layout, where take() would have recorded Length.
    if (r->left() < sizeof layout || !r->take(&layout, sizeof layout) || layout != kRecordLayout)
        return r->fail(MediaInfoRecordFault::Layout);
    if (!r->take(m, sizeof *m)) return false;
    // The structure just taken overwrote the pointers and the track count with values from the
    // bytes. The count is set aside and all of them zeroed before any return, so that a cleanup
    // never frees or walks something that was not allocated here.
    const uint32_t tracks = m->nb_audio_tracks;
    m->filepath = m->ext = m->img_seq_path_base = m->codec_name = nullptr;
    m->audio_tracks = nullptr;
    m->nb_audio_tracks = 0;
    if (const MediaInfoRecordFault f = media_values_fault(*m); f != MediaInfoRecordFault::None) return r->fail(f);
    if (!r->take_str(&m->filepath) || !r->take_str(&m->ext) || !r->take_str(&m->img_seq_path_base) ||
        !r->take_str(&m->codec_name))
        return false;
    if (tracks == 0) return true;
    // Each track needs at least sizeof(AudioInfo) bytes, which bounds the allocation by the input.
    // If that size were 100, 950 bytes left would allow 9 tracks at most. Dividing also avoids a
    // product that could overflow.
    if (tracks > r->left() / sizeof(AudioInfo)) return r->fail(MediaInfoRecordFault::Length);
    m->audio_tracks = static_cast<AudioInfo *>(calloc(tracks, sizeof(AudioInfo)));
    if (!m->audio_tracks) throw_alloc_error();
    for (uint32_t i = 0; i < tracks; ++i) {
        AudioInfo &t = m->audio_tracks[i];
        if (!r->take(&t, sizeof t)) return false;
        // Nulled before the count below includes this track, because clear_tracks frees these two
        // pointers for each track counted.
        t.description = nullptr;
        t.channel_mapping = nullptr;
        m->nb_audio_tracks = i + 1;  // freed with the record from here
        if (const MediaInfoRecordFault f = track_values_fault(t); f != MediaInfoRecordFault::None) return r->fail(f);
        uint32_t masks = 0;
        if (!r->take_str(&t.description) || !r->take(&masks, sizeof masks)) return false;
        if (masks == 0) continue;
        // A nonzero mask count has to equal the channel count, since copy_media_info and
        // media_info_to_bytes size the mask array by nb_channels alone.
        if (masks != t.nb_channels || masks > kAudioInfoMaxChannels) return r->fail(MediaInfoRecordFault::Masks);
        t.channel_mapping = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * masks));
        if (!t.channel_mapping) throw_alloc_error();
        if (!r->take(t.channel_mapping, sizeof(uint64_t) * masks)) return false;
    }
    return true;
}

}  // namespace

// Writes the layout field, the bare structure and four strings, then for each track its bare
// structure, description, mask count and masks. The source record is only read.
std::string media_info_to_bytes(const MediaInfo *m) {
    std::string out;
    put(&out, kRecordLayout);
    // The record without its pointers, which are this process's own (its padding as made by
    // init_media_info: zero).
    MediaInfo bare;
    // memcpy carries the padding bytes over as well, which a plain assignment need not do; without
    // it, uninitialised stack bytes could end up in the output.
    memcpy(&bare, m, sizeof bare);
    bare.filepath = bare.ext = bare.img_seq_path_base = bare.codec_name = nullptr;
    bare.audio_tracks = nullptr;
    put(&out, bare);
    put_str(&out, m->filepath);
    put_str(&out, m->ext);
    put_str(&out, m->img_seq_path_base);
    put_str(&out, m->codec_name);
    for (uint32_t i = 0; m->audio_tracks && i < m->nb_audio_tracks; ++i) {
        const AudioInfo &t = m->audio_tracks[i];
        AudioInfo bare_track;
        memcpy(&bare_track, &t, sizeof bare_track);
        bare_track.description = nullptr;
        bare_track.channel_mapping = nullptr;
        put(&out, bare_track);
        put_str(&out, t.description);
        // A count of 0 stands for a track without a mapping, even when it has channels; the reader
        // then leaves its mapping null.
        const uint32_t masks = t.channel_mapping ? t.nb_channels : 0;
        put(&out, masks);
        if (masks) out.append(reinterpret_cast<const char *>(t.channel_mapping), sizeof(uint64_t) * masks);
    }
    return out;
}

// The record passed in must be an initialised one, as its old contents are freed first. Afterwards
// it is either complete or blank, never half read. Bad bytes give false and a fault, while a
// failed allocation throws and leaves fault unwritten.
bool media_info_from_bytes(const std::string &bytes, MediaInfo *info, MediaInfoRecordFault *fault) {
    clear_media_info(info);
    init_media_info(info);
    ByteReader r(bytes);
    bool ok = false;
    try {
        // done() also refuses bytes left over after the last track, so a record with a tail does
        // not count as read.
        ok = read_media_info(&r, info) && r.done();
    } catch (...) {
        clear_media_info(info);
        init_media_info(info);
        throw;
    }
    if (!ok) {
        clear_media_info(info);
        init_media_info(info);
    }
    if (fault) *fault = r.fault();
    return ok;
}

// The caller owns the result and releases it with free_media_info. If the copy throws, the partly
// filled record is freed before the exception goes on.
MediaInfo *clone_media_info(const MediaInfo *src) {
    MediaInfo *m = new_media_info();
    try {
        copy_media_info(m, src);
    } catch (...) {
        free_media_info(&m);
        throw;
    }
    return m;
}

// Writes over the track without freeing, as its callers pass freshly allocated memory. It leaves
// no channels and no mapping; init_audio_info_channels sets both together.
void init_audio_info(AudioInfo *t) {
    memset(t, 0, sizeof(*t));
    t->enable = true;
    t->is_valid = true;
    t->format = AudioSampleFormat_Unsupported;
    t->ff_sample_fmt = -1;
    t->ff_codec_id = kMediaInfoNoCodecId;
}

// Replaces the tracks with count blank ones. A count of 0 returns early and keeps the existing
// tracks; it does not remove them.
void alloc_audio_infos(MediaInfo *m, uint32_t count) {
    if (count == 0) return;
    AudioInfo *tracks = static_cast<AudioInfo *>(malloc(sizeof(AudioInfo) * uint64_t(count)));
    if (!tracks) throw_alloc_error();
    // The old tracks go only once the new array exists, so a failed allocation leaves the record
    // as it was.
    clear_tracks(m);
    for (uint32_t i = 0; i < count; i++) init_audio_info(&tracks[i]);
    m->audio_tracks = tracks;
    m->nb_audio_tracks = count;
}

// Growing may move the array, so pointers and references to tracks obtained earlier, including
// from a previous call, are no longer valid after this one. The pointers inside the tracks move
// along unchanged.
AudioInfo *add_audio_info(MediaInfo *m) {
    AudioInfo *tracks =
        static_cast<AudioInfo *>(realloc(m->audio_tracks, sizeof(AudioInfo) * (uint64_t(m->nb_audio_tracks) + 1)));
    // A failed realloc leaves the old array allocated, and m still points to it with its count
    // intact.
    if (!tracks) throw_alloc_error();
    m->audio_tracks = tracks;
    AudioInfo *t = &tracks[m->nb_audio_tracks++];
    init_audio_info(t);
    return t;
}

// Gives the track n channels and a default mapping, replacing any earlier one. The new masks are
// complete before the old are freed, so a bad count or a failed allocation leaves the track
// unchanged.
void init_audio_info_channels(AudioInfo *t, uint32_t n) {
    if (n == 0 || n > kAudioInfoMaxChannels) {
        zdebug("ERROR : Invalid audio channels (%u)\n", n);
        throw_process_error("Invalid audio channels count");
    }
    uint64_t *masks = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * n));
    if (!masks) throw_alloc_error();
    // One bit for each channel, in order: three channels get the masks 1, 2 and 4.
    for (uint32_t i = 0; i < n; i++) masks[i] = uint64_t(1) << i;
    free(t->channel_mapping);
    t->channel_mapping = masks;
    t->nb_channels = n;
}

// Comparing each track with the first is enough, as equality carries over between the others.
// Fewer than two tracks agree trivially, and the array is then not touched.
bool audio_tracks_share_format(const MediaInfo *m) {
    if (m->nb_audio_tracks < 2) return true;
    const AudioInfo &first = m->audio_tracks[0];
    for (uint32_t i = 1; i < m->nb_audio_tracks; i++) {
        const AudioInfo &t = m->audio_tracks[i];
        if (t.nb_channels != first.nb_channels || t.frequency != first.frequency || t.format != first.format)
            return false;
    }
    return true;
}

// Gives two stereo tracks the masks 1, 2 and 4, 8, four separate bits in a row, where the default
// mapping gives both tracks 1 and 2. Any other arrangement returns false with nothing changed.
bool map_dual_stereo_tracks(MediaInfo *m) {
    if (m->nb_audio_tracks != 2) return false;
    AudioInfo *t = m->audio_tracks;
    if (t[0].nb_channels != 2 || t[1].nb_channels != 2 || !t[0].channel_mapping || !t[1].channel_mapping) return false;
    t[0].channel_mapping[0] = 1;
    t[0].channel_mapping[1] = 2;
    t[1].channel_mapping[0] = 4;
    t[1].channel_mapping[1] = 8;
    return true;
}

// Carries the enabled state and the masks over to another record, as far as both reach. With 6
// channels in dst and 2 in old, the first two masks are replaced and the other four stay; tracks
// beyond the old count keep their own settings.
void copy_audio_mapping(MediaInfo *dst, const MediaInfo *old) {
    uint32_t tracks = dst->nb_audio_tracks < old->nb_audio_tracks ? dst->nb_audio_tracks : old->nb_audio_tracks;
    for (uint32_t i = 0; i < tracks; i++) {
        AudioInfo &d = dst->audio_tracks[i];
        const AudioInfo &o = old->audio_tracks[i];
        d.enable = o.enable;
        // The enabled state above is carried over even when either side has no mapping.
        if (!d.channel_mapping || !o.channel_mapping) continue;
        uint32_t n = d.nb_channels < o.nb_channels ? d.nb_channels : o.nb_channels;
        for (uint32_t c = 0; c < n; c++) d.channel_mapping[c] = o.channel_mapping[c];
    }
}

// A known index decides alone; otherwise the picture size does. 720x576 gives 1 and 1280x720 gives
// 3, and so does 720x1280, because both limits must hold.
uint32_t media_yuv_matrix(int matrix_index, uint32_t width, uint32_t height) {
    switch (matrix_index) {
    case 1: return 3;
    case 5:
    case 6: return 1;
    default: return width <= 1024 && height <= 576 ? 1 : 3;
    }
}

namespace {

// Names just the two HDR transfers. Null for any other value is what keeps the HDR warning from
// being given.
const char *transfer_name(uint32_t t) {
    switch (t) {
    case 16: return "PQ (SMPTE ST 2084)";
    case 18: return "HLG (ARIB STD-B67)";
    default: return nullptr;
    }
}

// Never null, so the result can be joined straight into the warning text.
const char *primaries_name(uint32_t p) {
    switch (p) {
    case 1: return "BT.709";
    case 5: return "BT.601 625";
    case 6: return "BT.601 525";
    case 9: return "BT.2020";
    case 11: return "DCI-P3";
    case 12: return "Display P3";
    default: return "unspecified";
    }
}

}  // namespace

// Gives at most one line, and only for a video whose frame rate was assumed rather than read from
// the source.
std::vector<std::string> media_info_picture_notes(const MediaInfo *info) {
    std::vector<std::string> lines;
    if (!info || !info->have_video || !info->fps_assumed) return lines;
    char rate[48];
    // A whole rate is written plainly, as "25"; others keep their fraction, as "30000/1001", so
    // nothing is rounded.
    if (info->fps.den == 1)
        snprintf(rate, sizeof rate, "%u", info->fps.num);
    else
        snprintf(rate, sizeof rate, "%u/%u", info->fps.num, info->fps.den);
    lines.push_back(std::string("INFO : The source gives no frame rate : read at ") + rate + " fps");
    return lines;
}

// Each check stands on its own, so one source can give several lines, in the order of the checks.
// A null record or one without video gives none.
std::vector<std::string> media_info_picture_warnings(const MediaInfo *info) {
    std::vector<std::string> lines;
    if (!info || !info->have_video) return lines;
    if (const char *transfer = transfer_name(info->color_transfer)) {
        lines.push_back(std::string("WARNING : HDR source, transfer ") + transfer + " and primaries " +
                        primaries_name(info->color_primaries) +
                        " : converted as BT.709 SDR without tone mapping, its pictures will look dim and flat");
    }
    const uint32_t r = info->display_rotation % 360;
    if (r != 0) {
        char text[200];
        // An angle that is not a quarter turn, such as 45, falls through to "unrotated".
        const char *looks = r == 90 || r == 270 ? "sideways" : r == 180 ? "upside down" : "unrotated";
        // 270 degrees clockwise is worded as the shorter turn the other way.
        if (r == 270)
            snprintf(text, sizeof text, "90 degrees counterclockwise");
        else
            snprintf(text, sizeof text, "%u degrees clockwise", r);
        lines.push_back(std::string("WARNING : Source rotated ") + text +
                        " by its display matrix : converted as stored, without the rotation (the output comes out " +
                        looks + ")");
    }
    if (info->timestamp_jumps != 0) {
        char text[160];
        // Several jumps (forth and back) are said by the largest's size.
        const double a = std::fabs(info->timestamp_jumps), s = info->timestamp_jump_count > 1 ? a : info->timestamp_jumps;
        // The unit is chosen by size and the value printed with its sign: a single jump of -5400 s
        // reads "-1.5 h", while with several jumps the sign is dropped and it reads "1.5 h". 90 s
        // reads "1.5 min".
        if (a >= 3600)
            snprintf(text, sizeof text, "%.1f h", s / 3600);
        else if (a >= 60)
            snprintf(text, sizeof text, "%.1f min", s / 60);
        else
            snprintf(text, sizeof text, "%.0f s", s);
        if (info->timestamp_jump_count > 1)
            lines.push_back("WARNING : Source timestamps jump " + std::to_string(info->timestamp_jump_count) +
                            " times, by up to " + text +
                            " : closed up, the pictures after each jump follow those before it");
        else
            lines.push_back(std::string("WARNING : Source timestamps jump by ") + text +
                            " : closed up, the pictures after the jump follow those before it");
    }
    // Two decimals, unlike the whole seconds used for short jumps: a step back can be as small as
    // 0.04 s, which would otherwise print as 0.
    if (info->timestamp_step_back_count > 0) {
        char text[200];
        if (info->timestamp_step_back_count > 1)
            snprintf(text, sizeof text,
                     "WARNING : Source timestamps step back %u times, by up to %.2f s : closed up, the pictures and "
                     "sound after each step follow those before it",
                     info->timestamp_step_back_count, info->timestamp_steps_back);
        else
            snprintf(text, sizeof text,
                     "WARNING : Source timestamps step back by %.2f s : closed up, the pictures and sound after the "
                     "step follow those before it",
                     info->timestamp_steps_back);
        lines.push_back(text);
    }
    if (info->timestamp_gaps_closed > 0) {
        char text[240];
        snprintf(text, sizeof text,
                 "WARNING : Source timestamps hold %u gap%s (%.1f s in all) past what the file covers : closed up, "
                 "the pictures and sound after each follow those before it",
                 info->timestamp_gaps_closed, info->timestamp_gaps_closed == 1 ? "" : "s",
                 info->timestamp_gaps_closed_seconds);
        lines.push_back(text);
    }
    return lines;
}

#pragma once
// QuickTime MOV reader: walks the atom tree once at open and keeps what the video
// source, the PCM audio source and the media probe need. Samples stay in the file and
// are read later by offset through `file`.
//
// The record is plain: callers embed it, call mov_reader_init or mov_reader_open, and
// always mov_reader_close afterwards (also after a failed open). Errors are thrown as
// ProcessError with a fixed text; diagnostics go to standard output. An uncompressed
// (2vuy, v210) track none of whose samples holds a whole frame of its header's size is
// refused at open with a MovRawSizeError, and a track whose sample tables claim more than
// the file holds with a MovUnusableError.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "container/audio_sample_format.h"
#include "media/video_frame.h"  // ZRational
#include "platform/core/errors.h"
#include "platform/core/file_identity.h"
#include "platform/core/shared_bytes.h"


// The file's tables claim what the file cannot hold. Any other reader of the file would
// take the same tables, so the file is unusable: the media probe refuses it rather than
// hand it to FFmpeg, whose time and memory would follow the claim.
class MovUnusableError : public ProcessError {
public:
    using ProcessError::ProcessError;
};

// The samples of an uncompressed track cannot hold the frames its header claims (the media
// probe raises it too for a HAP track whose first frame is not of the declared size).
class MovRawSizeError : public MovUnusableError {
public:
    using MovUnusableError::MovUnusableError;
};

// Option bits of mov_intra_demuxer_flags.
enum : uint64_t {
    MOV_FLAG_DESCRIBE_ONLY = 0x02,  // no frame index, no audio chunk tables
    MOV_FLAG_VFR_KEEP_SAMPLES = 0x04,
    MOV_FLAG_IGNORE_AUDIO = 0x08,
    MOV_FLAG_VFR_LIMIT_FPS = 0x10,  // cap the constant rate at max_vfr_to_cfr_fps
    MOV_FLAG_SKIP_PRORES_ALPHA_CHECK = 0x20,
    // For readers of the sound: the video track gives its size and rate only, with no
    // frame index and no check of its rate or frame count.
    MOV_FLAG_SOUND_ONLY = 0x40,
};

// warning_flags bits.
enum : uint64_t {
    MOV_WARNING_INDEX_INCOMPLETE = 0x02,
    MOV_WARNING_INVALID_DURATION = 0x08,
    MOV_WARNING_FILE_INCOMPLETE = 0x10,
};

// More frames than this are refused: the index would not fit in memory sensibly, and a
// hostile header could otherwise ask for billions of entries.
constexpr uint32_t MOV_READER_MAX_FRAMES = 1u << 24;

// Highest rate a variable-rate track is converted to. Each output frame costs time and
// output space whatever the samples hold, and a faster rate only comes from durations
// under a millisecond (a glitch or a hostile header: 16.8 M fps from one 1-tick sample),
// never from a camera; such a track is refused, and the probe leaves it to FFmpeg.
constexpr uint32_t MOV_READER_MAX_RESAMPLED_FPS = 1000;

struct MovReaderParams {
    const char *path = nullptr;
    uint64_t mov_intra_demuxer_flags = 0;
    ZRational max_vfr_to_cfr_fps{60, 1};
    // When known, the file the source was described from: another throws FileChangedError.
    FileIdentity file{};
};

struct MovSeekEntry {
    uint64_t offset;  // absolute file offset
    uint32_t size;
};

// Output frames first_frame up to the next run's first frame show sample `sample`.
struct MovFrameRun {
    uint32_t first_frame;
    uint32_t sample;
};

struct MovAudioChunk {
    uint64_t offset;
    uint32_t nb_samples;
};

struct MovAudioTrack {
    uint8_t track_flags;  // 0x02 chunk table cut (chunk outside the file), 0x04 parse failed, 0x08 no chunk
    uint32_t codec;       // four characters, big-endian number
    uint32_t channels;
    uint32_t sample_rate;
    bool pcm_supported;
    uint32_t pcm_flags;  // 0x01 float, 0x02 big-endian, 0x04 signed integer, 0x08 packed
    uint32_t bits_per_sample;
    uint64_t nb_samples;  // sample frames
    uint64_t bytes_per_frame;
    uint32_t *channel_labels;  // owned, `channels` entries or null
    MovAudioChunk *chunks;     // owned
    uint32_t nb_chunks;
    uint32_t first_run_chunks;
    uint32_t first_run_samples_per_chunk;
    uint32_t track_id;  // from the trak's tkhd
};

struct MovReader {
    char *path;
    uint64_t flags;
    ZRational max_vfr_to_cfr_fps;
    FILE *file;
    uint64_t file_size;
    // Serialises users of the shared stream position (audio reads, first-sample probes).
    std::mutex *audio_mutex;
    uint32_t nb_video_tracks;
    uint32_t nb_audio_tracks;
    bool video_codec_supported;
    bool is_vfr;
    uint32_t vfr_dropped_frames;
    uint32_t vfr_duplicated_frames;
    uint32_t width, height;
    double fps;
    ZRational fps_rational;
    uint32_t nb_frames;
    uint32_t declared_frames;  // as the header announces them, before the index is checked
    uint32_t codec;
    uint32_t codec_variant;
    uint16_t depth;
    // A ProRes 4:2:2 tag whose first picture is 4:4:4 (FFmpeg's own encoder writes such
    // files): its pictures decode as 4:4:4.
    bool prores_422_tag_444;
    ZRational pixel_aspect;
    bool have_color_range, is_full_range;
    uint16_t color_matrix;  // matrix index of the colr atom (2 unspecified)
    uint16_t color_primaries, color_transfer;  // its other indexes (2 unspecified)
    // Degrees clockwise, 0 to 359, by which the tkhd matrix turns the pictures.
    uint32_t display_rotation;
    bool have_field_info;
    uint8_t field_count;
    uint8_t field_detail;
    bool have_timecode;
    uint32_t tc_start_frame;
    uint32_t tc_flags;
    uint32_t alfa_alpha_mode;  // 0 none, 2 premultiplied, 3 straight
    bool meta_set;
    uint16_t meta_version;
    uint8_t meta_alpha_mode;  // 0 unspecified, 1 premultiplied on black, 2 straight
    uint8_t meta_have_crop;
    uint32_t meta_display_w, meta_display_h, meta_crop_x, meta_crop_y;
    // The samples found in the file, in order (owned, nb_seek_entries entries): the index
    // follows the file, never the frame count its durations claim.
    MovSeekEntry *seek_table;
    uint32_t nb_seek_entries;
    // A track converted to a constant rate: the sample of each output frame, as runs in
    // frame order (owned, nb_frame_runs entries, at most one per sample). Null otherwise,
    // frame k showing sample k.
    MovFrameRun *frame_runs;
    uint32_t nb_frame_runs;
    uint64_t warning_flags;
    MovAudioTrack *audio_tracks;  // owned, nb_audio_tracks entries
};

void mov_reader_init(MovReader *reader);
void mov_reader_open(MovReader *reader, const MovReaderParams *params);
void mov_reader_close_file(MovReader *reader);
void mov_reader_free_tables(MovReader *reader);
void mov_reader_close(MovReader *reader);
bool mov_fiel_is_progressive(const MovReader *reader);
// The sample output frame `frame` shows; "Out of range frame" past nb_frames or without an index.
MovSeekEntry mov_reader_frame_entry(const MovReader *reader, uint32_t frame);
bool mov_fiel_is_top_field_first(const MovReader *reader);

// What a QuickTime or MP4 file claims, checked against its size whatever its name or first
// atom, before any reader sizes an index by it: every atom FFmpeg's demuxer reads as the
// movie (compressed movies inflated, within a bound) or a fragment, each trak as the open
// checks it, and the index entries of every trak (its edit lists repeating its samples
// counted) and movie fragment (trun) together: no more than the file has bytes, nor than an
// index of the whole file may take (a sound track read by chunks counts pieces of 160
// samples). Throws a MovUnusableError for a claim the file cannot hold; says nothing of a
// file of another kind or of what it cannot read (the readers refuse that).
//
// With `plain`, a file whose movie is compressed gets there what mov_plain_movie gives,
// from the walk's own inflation (null for a file whose claims are refused).
// With a known `expected`, another file at `path` throws FileChangedError.
struct MovPlainMovie;
void mov_check_file_claims(const char *path, std::shared_ptr<const MovPlainMovie> *plain = nullptr,
                           const FileIdentity *expected = nullptr);

// A file whose movie atom holds a compressed movie (moov { cmov }), and that movie inflated
// when FFmpeg reads the file the same with the movie atom's type made `free` and the
// inflated movie after the file's last byte as a top-level moov { moov { movie } }: the
// top-level atoms (a first ftyp; mdat, wide, free, skip; the one movie) chained to its end,
// each with its size; a movie atom holding its compressed movie alone, of at most 64 MB,
// inflating whole within the size it gives; and nothing in the movie that FFmpeg reads by
// where it lies or only from a fragmented file, nor a movie compressed again. Sample
// offsets are the file's own, so every other byte keeps its place.
// What the compressed movies of a file may inflate to, together: FFmpeg holds each whole
// while it reads it, and its tables besides.
constexpr uint64_t kMovMaxInflatedMovie = uint64_t(64) << 20;
struct MovPlainMovie {
    uint64_t file_size = 0;
    uint64_t moov_at = 0;  // the movie atom's offset
    // The file as it was read (a file written since is another).
    uint64_t dev = 0, ino = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    // Null when FFmpeg must inflate it itself. The claims walk's is in a memory file, which
    // the open check maps rather than inflating the movie again.
    std::shared_ptr<const SharedBytes> movie;
};
// Null for a file whose movie is not compressed in that layout. Inflates within the walk's
// bound, hearing its stop (MovStopped).
std::shared_ptr<const MovPlainMovie> mov_plain_movie(const char *path);

// Compressed movies this process has inflated (the claims walk's and mov_plain_movie's).
uint64_t mov_inflated_movies();

// Asked now and then by the walks over a file's atoms (the claims walk, the open's search
// for the movie), which a hostile file can make long: once it answers true, they end with
// a MovStopped. Set where the program starts; none by default.
class MovStopped : public ProcessError {
public:
    using ProcessError::ProcessError;
};
void mov_set_stop_check(bool (*stopped)());

// Copies up to count sample frames of a PCM track, from sample frame first_sample on,
// back to back into buffer (count x bytes_per_frame bytes). Locks audio_mutex.
uint64_t mov_reader_read_audio(MovReader *reader, void *buffer, uint32_t track_index, uint64_t first_sample,
                               uint64_t count);
AudioSampleFormat mov_reader_get_pcm_format(const MovAudioTrack *track);

// MOV writer: streams samples, interleaves one-second audio chunks, writes the
// movie atom at close.
#include "container/mov/mov_writer_hl/mov_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/byte_order.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

// Writes a MOV file as a stream: a fixed header on opening, media data as it arrives, and the
// index at close. Frames are appended directly, while sound gathers in one-second buffers per
// track and is written back into silent chunks reserved between the frames. The offsets and sizes
// gathered in memory become the sample tables of the movie atom. file_pos_ tracks the end of the
// data, so code that seeks back must return to the end before the next append. Sound tracks are
// set up once, before sound is written, and close() is the step that gives the file its final
// name.
Mov_Writer_Video::Mov_Writer_Video(const char *path, uint16_t width, uint16_t height, uint8_t depth,
                                   ZRational frame_rate, float pixel_ratio, const char format[4],
                                   uint32_t creation_time, bool have_timecode, uint32_t timecode_start, bool drop_frame)
    : width_(width),
      height_(height),
      depth_(depth),
      frame_rate_(frame_rate),
      creation_time_(creation_time),
      pixel_ratio_(pixel_ratio),
      have_timecode_(have_timecode),
      timecode_start_(have_timecode ? timecode_start : 0),
      drop_frame_(have_timecode && drop_frame) {
    std::memcpy(format_, format, 4);
    open_file(path);
}

// A writer destroyed without a successful close drops its unfinished file. After close() the file
// pointer is already null, so nothing is dropped.
Mov_Writer_Video::~Mov_Writer_Video() { abandon(); }

// Drops the unfinished file and returns 0, or the errno value if that failed. The stored result is
// reset to -1, so a second call does not report it again. The sync helper goes first because it
// was created on the same file.
int Mov_Writer_Video::abandon() {
    sync_behind_.reset();
    if (file_) {
        FILE *f = file_;
        file_ = nullptr;
        dropped_ = file_abandon_part(f, path_) ? 0 : errno;
    }
    const int dropped = dropped_;
    dropped_ = -1;
    return dropped;
}

void Mov_Writer_Video::open_file(const char *path) {
    if (!path) throw_process_error("Can't open NULL file");
    // Never replaces an entry: a name taken since it was chosen moves to the next free one.
    // The file is written under its temporary name until close.
    path_ = path;
    file_ = file_create_part(path_);
    if (!file_) {
        // errno is copied at once, before building the message can change it.
        int e = errno;
        throw_process_errorf("Can't open file : %s. Error : %d. %s", path, e, strerror(e));
    }
    // Unbuffered: every sample and chunk is one large write, and a failing write
    // is seen by the call that made it rather than by a later flush.
    setvbuf(file_, nullptr, _IONBF, 0);
    // A 32-byte file type atom, then a 16-byte mdat header. The 1 in its 32-bit size field says
    // that a 64-bit size follows the type; those last 8 bytes stay zero until close() fills them
    // in at offset 40.
    static const uint8_t kHeader[48] = {0,    0,    0,   32,  'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0x20, 0x05,
                                        0x03, 0x00, 'q', 't', ' ', ' ', 0,   0,   0,   0,   0,   0,   0,    0,
                                        0,    0,    0,   0,   0,   0,   0,   1,   'm', 'd', 'a', 't'};
    try {
        file_write_checked(file_, kHeader, sizeof(kHeader), path_.c_str());
        sync_behind_ = std::make_unique<FileSyncBehind>(file_);
    } catch (...) {
        // The writer does not exist for its caller: the file it made goes with it.
        file_abandon_part(file_, path_);
        file_ = nullptr;
        throw;
    }
    file_pos_ = 48;
}

void Mov_Writer_Video::check_file() const {
    if (!file_) throw_process_error("Invalid file pointer");
}

void Mov_Writer_Video::set_audio_tracks(uint32_t nb_tracks, uint32_t frequency, uint16_t bits, uint32_t channels,
                                        bool is_float, uint32_t layout) {
    // Only a successful call with at least one track counts; a call with zero tracks leaves the
    // setup open.
    if (audio_tracks_ != 0) throw_process_error("Set audio tracks call multiple times");
    if (nb_tracks == 0) return;
    if (nb_tracks > 64) throw_process_error("Unsupported audio track count (max 64 supported)");
    if (frequency == 0) throw_process_error("Invalid 0 frequency");
    if (channels == 0) throw_process_error("Invalid 0 nb channels by track");
    if (is_float) {
        if (bits != 32 && bits != 64) throw_process_error("Unsupported audio quantif for float");
    } else if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        zdebug("ERR : Invalid Audio quantif (int) : %d\n", bits);
        throw_process_error("Unsupported audio quantif for integer");
    }
    // The chunk schedule divides by the numerator and the sample count needs both terms.
    if (frame_rate_.num == 0 || frame_rate_.den == 0) throw_process_error("Invalid frame rate for audio tracks");
    // Bytes for one second of one track: 48000 Hz, stereo, 24 bits gives 288000, and two tracks
    // give a chunk of 576000. The limit below lets both values fit their 32-bit fields.
    const uint64_t second = static_cast<uint64_t>(frequency) * channels * (bits / 8u);
    if (channels > 0xFFFF || second * nb_tracks > 0xFFFFFFFFull)
        throw_process_error("Unsupported audio layout (chunk too large)");

    layout_ = layout;
    frequency_ = frequency;
    bits_ = bits;
    channels_ = channels;
    is_float_ = is_float;
    bytes_per_sample_ = bits / 8u;
    track_second_size_ = static_cast<uint32_t>(second);
    chunk_size_ = static_cast<uint32_t>(second * nb_tracks);
    // 8-bit samples are unsigned with silence at the midpoint 0x80; the other formats are silent
    // at zero.
    silence_byte_ = bits == 8 ? 0x80 : 0;
    tracks_.assign(nb_tracks, AudioTrackBuffer{});
    for (AudioTrackBuffer &t : tracks_) t.buffer.assign(track_second_size_, silence_byte_);
    silence_chunk_.assign(chunk_size_, silence_byte_);
    // Set last, since the allocations above can throw; a failed call then leaves the writer
    // without sound tracks.
    audio_tracks_ = nb_tracks;
}

// Copies the values field by field and leaves the version already held in metadata_ as it is.
void Mov_Writer_Video::set_metadata(const MovUdtaMetadata &m) {
    metadata_.is_set = m.is_set;
    metadata_.alpha_mode = m.alpha_mode;
    metadata_.have_crop_box = m.have_crop_box;
    metadata_.display_width = m.display_width;
    metadata_.display_height = m.display_height;
    metadata_.crop_x = m.crop_x;
    metadata_.crop_y = m.crop_y;
}

// Appends one second of silence for all tracks together and records where it starts. Real sound
// overwrites it later, so whatever never arrives plays as silence.
void Mov_Writer_Video::reserve_audio_chunk() {
    check_file();
    file_write_checked(file_, silence_chunk_.data(), silence_chunk_.size(), path_.c_str());
    chunk_offsets_.push_back(file_pos_);
    file_pos_ += chunk_size_;
    chunks_reserved_++;
}

void Mov_Writer_Video::add_video_sample(uint64_t offset, uint32_t size) {
    video_offsets_.push_back(offset);
    video_sizes_.push_back(size);
}

void Mov_Writer_Video::write_video_frame(const uint8_t *data, uint32_t size) {
    check_file();
    // The frame count is stored in 32 bits and would wrap to 0 on the next increment.
    if (frame_count_ == 0xFFFFFFFFu) throw_process_error("Too many video frames");
    if (audio_tracks_ > 0) {
        // Chunk k goes before the first frame n with (n + 1) / rate >= k seconds.
        uint64_t seconds = (static_cast<uint64_t>(frame_count_) + 1) * frame_rate_.den / frame_rate_.num;
        // At 25/1, frame 0 gives 0 seconds and reserves chunk 0, and frame 24 gives 1 and reserves
        // chunk 1. At most one chunk is added per frame; at very low rates the flushes and close()
        // make up the rest.
        if (seconds >= chunks_reserved_) reserve_audio_chunk();
    }
    // An empty frame still gets an index entry, so the frame count and the timing of later frames
    // hold.
    if (size == 0) zdebug("WARNING : Invalid video chunk size zero\n");
    if (size) file_write_checked(file_, data, size, path_.c_str());
    add_video_sample(file_pos_, size);
    frame_count_++;
    file_pos_ += size;
    if (sync_behind_) sync_behind_->wrote_to(file_pos_);
}

void Mov_Writer_Video::check_audio_track(uint32_t track_index) const {
    if (track_index >= audio_tracks_)
        throw_process_errorf("Invalid audio track index : %u Nb Audio tracks (%u)", track_index, audio_tracks_);
}

// nb_samples counts samples per channel, so data must hold nb_samples times channels times bytes
// per sample. The input is split wherever a one-second buffer fills up.
void Mov_Writer_Video::write_audio_samples(const void *data, int64_t nb_samples, uint32_t track_index) {
    if (nb_samples == 0) return;
    check_audio_track(track_index);
    if (nb_samples < 0) throw_process_error("Invalid audio sample count");
    AudioTrackBuffer &t = tracks_[track_index];
    const size_t frame_bytes = static_cast<size_t>(channels_) * bytes_per_sample_;
    const uint8_t *src = static_cast<const uint8_t *>(data);
    uint64_t remaining = static_cast<uint64_t>(nb_samples);
    while (remaining > 0) {
        // A full buffer is flushed only when more sound arrives. At 48000 Hz with 40000 samples
        // held, 20000 new ones are copied as 8000, then a flush, then 12000.
        uint32_t room = frequency_ - t.fill;
        if (room == 0) {
            flush_audio_buffer(track_index);
            continue;
        }
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, remaining));
        std::memcpy(t.buffer.data() + static_cast<size_t>(t.fill) * frame_bytes, src, n * frame_bytes);
        src += n * frame_bytes;
        t.fill += n;
        remaining -= n;
    }
}

// Writes the whole one-second buffer over the track's part of its next chunk. A partly filled
// buffer goes out with silence behind its samples.
void Mov_Writer_Video::flush_audio_buffer(uint32_t track) {
    check_audio_track(track);
    check_file();
    AudioTrackBuffer &t = tracks_[track];
    const uint32_t j = t.chunks_written;
    // Sound can run ahead of the picture, in which case the chunk is reserved now. One reservation
    // is enough, because a track never has more chunks written than are reserved.
    if (j >= chunks_reserved_) reserve_audio_chunk();
    if (j >= chunk_offsets_.size()) throw_process_error("Error index audio buffer");
    // The tracks lie one after another inside a chunk: with 288000 bytes each, track 1 starts
    // 288000 bytes after the chunk does.
    file_seek_from_start(file_, chunk_offsets_[j] + static_cast<uint64_t>(track) * track_second_size_);
    file_write_checked(file_, t.buffer.data(), t.buffer.size(), path_.c_str());
    t.fill = 0;
    t.chunks_written++;
    // Counts a full second even for a partial buffer, so close() measures the real length before
    // it flushes.
    t.samples_written += frequency_;
    // Frames and new chunks are written at the current position but recorded at file_pos_, so the
    // position must return to the end here.
    file_seek_to_end(file_);
    std::fill(t.buffer.begin(), t.buffer.end(), silence_byte_);
}

// Meant for the end of the stream: each flush moves on to the next chunk, so calling this between
// writes would leave a gap of silence in the sound.
void Mov_Writer_Video::flush_partial_audio_buffers() {
    for (uint32_t i = 0; i < audio_tracks_; i++)
        if (tracks_[i].fill != 0) flush_audio_buffer(i);
}

uint64_t mov_audio_sample_count(uint32_t frequency, uint32_t frame_count, ZRational frame_rate) {
    if (frame_count == 0 || frame_rate.num == 0) return 0;
    // Exactly, in 128 bits (no double rounding).
    const unsigned __int128 num = static_cast<unsigned __int128>(frequency) * frame_count * frame_rate.den;
    // Adding half the divisor rounds to the nearest sample. One frame at 30000/1001 and 48000 Hz
    // lasts 1601.6 samples and gives 1602.
    const unsigned __int128 r = (2 * num + frame_rate.num) / (2 * static_cast<unsigned __int128>(frame_rate.num));
    return r > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Returns a message when the planned length cannot be stored, and no value when it can. An empty
// length or a zero rate term is not treated as too long.
std::optional<std::string> mov_writer_length_refusal(uint32_t frame_count, ZRational frame_rate,
                                                     uint32_t audio_frequency) {
    if (frame_count == 0 || frame_rate.num == 0 || frame_rate.den == 0) return std::nullopt;
    const double seconds = double(frame_count) * frame_rate.den / frame_rate.num;
    char text[320];
    if (!mov_movie_frame_rate_held(frame_rate, frame_count)) {
        snprintf(text, sizeof text,
                 "Output too long for a MOV file : %u frames at %u/%u fps last %.0f s, more than its 32-bit "
                 "durations hold at that rate",
                 frame_count, frame_rate.num, frame_rate.den, seconds);
        return std::string(text);
    }
    // A frequency of zero means no sound, which leaves only the frame limit above to check.
    if (audio_frequency == 0) return std::nullopt;
    const uint64_t samples = mov_audio_sample_count(audio_frequency, frame_count, frame_rate);
    if (samples <= kMovMaxAudioSamples) return std::nullopt;
    snprintf(text, sizeof text,
             "Output too long for a MOV file : its %.0f s of sound take %llu samples at %u Hz, more than the %llu "
             "(%.0f s) a sound track holds",
             seconds, static_cast<unsigned long long>(samples), audio_frequency,
             static_cast<unsigned long long>(kMovMaxAudioSamples), double(kMovMaxAudioSamples) / audio_frequency);
    return std::string(text);
}

uint64_t Mov_Writer_Video::audio_sample_count() const {
    return mov_audio_sample_count(frequency_, frame_count_, frame_rate_);
}

// p is the number of samples per track that the reserved chunks can hold. At 48000 Hz, three
// chunks hold 144000, so a count of 150000 adds one more.
void Mov_Writer_Video::pad_audio_chunks(uint64_t sample_count) {
    uint64_t p = static_cast<uint64_t>(frequency_) * chunks_reserved_;
    for (const AudioTrackBuffer &t : tracks_) p = std::max(p, t.samples_written);
    while (p < sample_count) {
        reserve_audio_chunk();
        p += frequency_;
    }
}

// Returns one offset per started second of the track: 150000 samples at 48000 Hz give four.
// pad_audio_chunks must have run for the same count, or the list runs out and this throws.
std::vector<uint64_t> Mov_Writer_Video::get_audio_chunk_offsets(uint32_t track, uint64_t sample_count) const {
    std::vector<uint64_t> list;
    uint64_t remaining = sample_count;
    for (uint64_t j = 0; remaining > 0; j++) {
        if (j >= chunk_offsets_.size()) {
            // The index would describe chunks that are not in the file.
            zdebug("Error, invalid audio buf index : %llu; Nb Offset : %zu", static_cast<unsigned long long>(j),
                   chunk_offsets_.size());
            throw_process_error("Error index audio buffer");
        }
        list.push_back(chunk_offsets_[j] + static_cast<uint64_t>(track) * track_second_size_);
        if (remaining <= frequency_) break;
        remaining -= frequency_;
    }
    return list;
}

std::string Mov_Writer_Video::close() {
    check_file();
    uint64_t audio_samples = 0;
    if (audio_tracks_ > 0) {
        // One count for the padding and for the index, so they always agree.
        audio_samples = audio_sample_count();
        if (audio_as_written_) {
            // Takes the longest track, including samples still in its buffer, and must run before
            // the flush, which rounds samples_written up to whole seconds and empties the buffers.
            uint64_t written = 0;
            for (const AudioTrackBuffer &t : tracks_) written = std::max(written, t.samples_written + t.fill);
            audio_samples = std::min(audio_samples, written);
        }
        flush_partial_audio_buffers();
        // This check has to come before the count is cast to 32 bits for the sound tracks below.
        if (audio_samples > kMovMaxAudioSamples) throw_process_error("Audio sample count overflow");
        pad_audio_chunks(audio_samples);
    }
    // In this mode a file without sound gets no sound tracks, since STBL_Audio_Writer refuses a
    // sample count of zero.
    const uint32_t audio_tracks = audio_as_written_ && audio_samples == 0 ? 0 : audio_tracks_;

    uint8_t size_be[8];
    // The mdat atom starts at byte 32, so its size is everything written after that, header
    // included. This must precede the timecode and movie atoms, which lie outside it.
    store_be64(size_be, file_pos_ - 32);
    file_seek_from_start(file_, 40);
    file_write_checked(file_, size_be, 8, path_.c_str());
    file_seek_to_end(file_);

    if (have_timecode_) {
        MDAT_TC_Writer mdat_tc(timecode_start_);
        bool is64Temp = false;
        ZASSERT(mdat_tc.get_atom_size(&is64Temp) == 12);
        uint8_t buf[12];
        mdat_tc.write_atom(buf);
        // The timecode value sits in a small mdat atom of its own, and the offset skips the 8-byte
        // header to point at the value.
        timecode_offset_ = file_pos_ + 8;
        file_write_checked(file_, buf, 12, path_.c_str());
        file_pos_ += 12;
    }

    std::vector<Atom_Writer> extensions;
    // Mode 3 writes no field atom; FIEL_Writer accepts 0 to 2.
    if (field_mode_ != 3) extensions.push_back(FIEL_Writer(field_mode_));
    // Mode 2 writes a gamma of about 2.2 in place of the colour atom, whose writer accepts only 0
    // and 1.
    if (colour_mode_ == 2)
        extensions.push_back(GAMA_Writer(2, 0x3333));
    else
        extensions.push_back(COLR_NCLC_Writer(colour_mode_));

    Moov_Video_Writer moov(frame_rate_, creation_time_, width_, height_, depth_, pixel_ratio_, format_, frame_count_,
                           video_offsets_, video_sizes_, have_timecode_, timecode_start_, drop_frame_, timecode_offset_,
                           audio_tracks, extensions);
    for (uint32_t i = 0; i < audio_tracks; i++) {
        moov.add_audio_track(bits_, frequency_, static_cast<uint32_t>(audio_samples), channels_,
                             get_audio_chunk_offsets(i, audio_samples), is_float_, layout_);
    }
    if (metadata_.is_set == 1) moov.add_udta_metadata(metadata_, true);

    // The buffer is allocated to exactly this size, so the size and write methods must agree; the
    // assertion after the write compares them.
    const uint64_t moov_size = moov.get_atom_size(nullptr);
    std::vector<uint8_t> buffer(moov_size);
    uint64_t written = moov.write_atom(buffer.data());
    ZASSERT(written == moov_size);
    file_write_checked(file_, buffer.data(), buffer.size(), path_.c_str());
    file_pos_ += moov_size;

    // Complete and on the disk: the file gets its name, unless a sync behind the writes
    // failed (the commit's fsync would not report that error again).
    const int sync_error = sync_behind_ ? sync_behind_->finish() : 0;
    sync_behind_.reset();
    // The member is cleared before the handle is given away, so a throw below cannot make the
    // destructor drop the same file twice.
    FILE *f = file_;
    file_ = nullptr;
    if (sync_error) {
        dropped_ = file_abandon_part(f, path_) ? 0 : errno;
        throw_file_write_error(path_, sync_error);
    }
    if (!file_commit_part(f, path_, &dropped_)) throw_file_write_error(path_, errno);
    return path_;
}

/*
 * Opens a WAV or RF64 stream from disk or memory, walks its chunks once to learn the sample
 * layout, then serves sample ranges by computed file position. Both open calls hand their stream
 * to the same header walk, which fills the reader's format and data bounds; reads depend on those
 * bounds and do no parsing. A reader must be zeroed by init before it is opened, and whatever a
 * failed open has already acquired stays in the record for the free call.
 */
#include "pipeline/audio/wav_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/core/file_io.h"
#include "platform/core/byte_order.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// Items are one byte wide, so fread returns a byte count and a short read at the end of the file
// throws the caller's message.
void read_exact(FILE *f, uint8_t *buffer, size_t n, const char *message) {
    if (fread(buffer, 1, n, f) != n) throw_process_error(message);
}

uint16_t read_le16(FILE *f, const char *message = "Can't read value") {
    uint8_t b[2];
    read_exact(f, b, 2, message);
    return load_le16(b);
}

uint32_t read_le32(FILE *f, const char *message = "Can't read value") {
    uint8_t b[4];
    read_exact(f, b, 4, message);
    return load_le32(b);
}

uint64_t read_le64(FILE *f) {
    uint8_t b[8];
    read_exact(f, b, 8, "Can't read value");
    return load_le64(b);
}

// Seeking past the end of a file normally succeeds, so truncation shows up at the read that
// follows, not here.
void skip(FILE *f, long n) {
    if (fseeko(f, n, SEEK_CUR) != 0) throw_process_error("Can't read value");
}

struct FmtInfo {
    uint16_t channels;
    uint16_t bits;
    uint8_t is_float;
    uint32_t rate;
};

// Expects the stream just after the chunk's 8-byte header. It may stop before the chunk's end,
// because the walk seeks to each chunk by absolute offset.
FmtInfo parse_fmt(FILE *f, uint32_t size) {
    if (size < 16) throw_process_error("Invalid fmt chunk size");
    FmtInfo info;
    uint16_t tag = read_le16(f);
    info.channels = read_le16(f);
    info.rate = read_le32(f, "Can't read value (end of file ?");
    skip(f, 4 + 2);  // byte rate, block align
    info.bits = read_le16(f);
    // The extensible form keeps the real format tag in the first two bytes of its subformat field,
    // 24 bytes into the chunk, hence the larger minimum size.
    if (tag == 0xFFFE) {
        if (size < 40) throw_process_error("Invalid fmt wav extensible chunk size");
        skip(f, 4 + 4);  // extension size and valid bits, channel mask
        tag = read_le16(f);
        if (tag != 1 && tag != 3) throw_process_error("Unsupported audio format (WAV EXTENSIBLE)");
    } else if (tag != 1 && tag != 3) {
        throw_process_error("Unsupported audio format");
    }
    info.is_float = tag == 3;
    if (info.channels == 0) throw_process_error("Invalid channels count (0)");
    // Whole bytes only: 24 passes, 12 is refused. With the channel check above, this keeps the
    // bytes per sample instant above zero, which later divisions rely on.
    if (info.bits < 8 || info.bits % 8) throw_process_errorf("Unsupported bits per sample : %u", info.bits);
    if (info.rate == 0 || info.rate > kWavMaxSampleRate) throw_process_errorf("Invalid frequency (%u)", info.rate);
    return info;
}

// Walks the chunks of the open stream and fills the format and the data bounds.
void read_header(WavReader *r) {
    FILE *f = r->file;
    file_seek_to_end(f);
    r->file_size = file_tell(f);
    file_seek_from_start(f, 0);

    if (r->file_size < 44) throw_process_error("Not enough bytes in wav file");
    uint8_t tag[4];
    read_exact(f, tag, 4, "Can't read value (end of file ?");
    if (memcmp(tag, "RIFF", 4) == 0)
        r->is_rf64 = 0;
    else if (memcmp(tag, "RF64", 4) == 0)
        r->is_rf64 = 1;
    else
        throw_process_error("Not a riff/rf64 file");
    read_exact(f, tag, 4, "Can't read value (end of file ?");  // size field, not used
    read_exact(f, tag, 4, "Can't read value (end of file ?");
    if (memcmp(tag, "WAVE", 4) != 0) throw_process_error("Not a wav file");

    bool have_fmt = false, have_data = false, have_ds64 = false;
    uint64_t ds64_data_size = 0;
    uint64_t offset = 12;
    // The size check above keeps this subtraction from wrapping. Fewer than 8 trailing bytes
    // cannot hold a chunk header and end the walk.
    while (offset <= r->file_size - 8) {
        uint64_t payload = 0;
        // An error in here ends the walk but not the open: a damaged chunk after good fmt and data
        // chunks is tolerated, while a damaged fmt chunk surfaces below as a missing one.
        try {
            file_seek_from_start(f, offset);
            read_exact(f, tag, 4, "Can't read value");
            const uint32_t size = read_le32(f);
            payload = size;
            if (memcmp(tag, "fmt ", 4) == 0) {
                // The reader's fields are set only after the whole chunk has passed its checks. If
                // fmt chunks repeat, the last one parsed wins.
                FmtInfo info = parse_fmt(f, size);
                r->channels = info.channels;
                r->bits_per_sample = info.bits;
                r->is_float = info.is_float;
                r->sample_rate = info.rate;
                have_fmt = true;
            } else if (memcmp(tag, "ds64", 4) == 0) {
                if (!r->is_rf64) zdebug("WARNING : DS64 chunk found in RIFF file\n");
                // 28 bytes cover the three 64-bit values and the table length read below.
                if (size < 28) throw_process_error("Invalid ds64 chunk size");
                read_le64(f);  // RIFF size
                uint64_t data_size = read_le64(f);
                read_le64(f);  // sample count
                r->chunk_table_length = read_le32(f);
                if (r->chunk_table_length != 0) throw_process_error("RF64 file with chunk table unsupported");
                ds64_data_size = data_size;
                have_ds64 = true;
            } else if (memcmp(tag, "data", 4) == 0) {
                // For RF64 the size comes from ds64, which must therefore precede the data chunk;
                // the chunk's own 32-bit size is ignored.
                if (r->is_rf64) {
                    if (!have_ds64) throw_process_error("Invalid data chunk size in RF64");
                    r->data_size = ds64_data_size;
                } else {
                    r->data_size = size;
                }
                r->data_offset = offset + 8;
                payload = r->data_size;
                have_data = true;
            }
        } catch (const std::exception &e) {
            zdebug("WARNING : failed to parse chunk in WAV : %s\n", e.what());
            break;
        } catch (...) {
            zdebug("WARNING : failed to parse chunk in WAV (unknown)\n");
            break;
        }
        // A 64-bit data size may run past the end of any file: stop instead of wrapping.
        if (payload > r->file_size) break;
        // Chunks start on even offsets: a 5-byte payload at offset 36 puts the next chunk at 36 +
        // 8 + 5 + 1 = 50.
        offset += 8 + payload + (payload & 1);
    }

    if (!have_fmt) throw_process_error("Can't find valid FMT Chunk");
    if (!have_data) throw_process_error("Can't find valid DATA Chunk");
    if (r->is_rf64 && !have_ds64) throw_process_error("Can't find valid DS64 Chunk");

    // The stated size is only an upper limit. A 1000-byte file with data at 44 and a stated size
    // of 0xFFFFFFFF has 956 usable bytes, or 239 instants of 4 bytes; a partial last instant is
    // dropped.
    uint64_t usable = r->file_size - r->data_offset;
    if (r->data_size < usable) usable = r->data_size;
    r->bytes_per_sample_instant = uint64_t(r->bits_per_sample / 8) * r->channels;
    if (usable < r->bytes_per_sample_instant) throw_process_error("Can't calculate data samples count");
    r->nb_samples = usable / r->bytes_per_sample_instant;
    // A float holds whole numbers exactly only up to 16777216, so use nb_samples for positions in
    // longer files.
    r->duration = float(r->nb_samples) / float(r->sample_rate);
}

}  // namespace

// Releases nothing, so calling it on an open reader would leak its stream, path and mutex.
void wav_reader_init(WavReader *r) { memset(r, 0, sizeof(*r)); }

void wav_reader_open(WavReader *r, const char *path, const FileIdentity *expected) {
    if (!path) throw_alloc_error();
    size_t len = strlen(path) + 1;
    r->path = static_cast<char *>(malloc(len));
    if (!r->path) {
        zdebug("Fail to alloc str clone : (%zu)\n", len);
        throw_alloc_error();
    }
    memcpy(r->path, path, len);
    r->mutex = new std::mutex;
    r->file = file_open_regular(path, expected);
    if (!r->file) {
        // Saved first, since later calls may overwrite errno.
        int e = errno;
        throw_process_errorf("Can't open file : %s. Error : %d. %s", path, e, strerror(e));
    }
    read_header(r);
}

void wav_reader_open_memory(WavReader *r, const void *data, size_t size) {
    r->mutex = new std::mutex;
    // Checked before fmemopen, which may refuse an empty buffer and would then be reported as an
    // allocation failure.
    if (size < 44) throw_process_error("Not enough bytes in wav file");
    // A read-only stream over the caller's bytes.
    r->file = fmemopen(const_cast<void *>(data), size, "r");
    if (!r->file) throw_alloc_error();
    read_header(r);
}

// Opening accepts any whole-byte width, so a 16-bit float or 40-bit integer file is only turned
// down here, by return value and not by a throw.
AudioSampleFormat wav_reader_get_format(const WavReader *r) {
    if (r->is_float) {
        if (r->bits_per_sample == 32) return AudioSampleFormat_F32LE;
        if (r->bits_per_sample == 64) return AudioSampleFormat_F64LE;
        zdebug("ERROR : Unsupported wav quantification float %d bits\n", r->bits_per_sample);
        return AudioSampleFormat_Unsupported;
    }
    switch (r->bits_per_sample) {
    case 8: return AudioSampleFormat_U8;
    case 16: return AudioSampleFormat_S16LE;
    case 24: return AudioSampleFormat_S24LE;
    case 32: return AudioSampleFormat_S32LE;
    default:
        zdebug("ERROR : Unsupported wav quantification int %d bits\n", r->bits_per_sample);
        return AudioSampleFormat_Unsupported;
    }
}

uint64_t wav_reader_read_samples(WavReader *r, void *buffer, uint64_t start, uint64_t count) {
    if (start >= r->nb_samples)
        throw_process_errorf("Can't read samples (invalid start sample : %" PRIu64 " ; Max samples count : %" PRIu64,
                             start, r->nb_samples);
    // Comparing with the remainder avoids overflow in start + count. With 10 instants, start 7 and
    // count 5 give 3.
    const uint64_t n = count < r->nb_samples - start ? count : r->nb_samples - start;
    if (n == 0) return 0;
    const uint64_t bytes = n * r->bytes_per_sample_instant;
    // The division catches a product that wrapped around to a small value and so passed the size
    // limit.
    if (bytes > 4294967294u || bytes / r->bytes_per_sample_instant != n)
        throw_process_error("Invalid wave size read samples");
    file_read_at(r->file, buffer, r->data_offset + start * r->bytes_per_sample_instant, bytes);
    return n;
}

uint64_t wav_reader_read_samples_locked(WavReader *r, void *buffer, uint64_t start, uint64_t count) {
    // The mutex exists only once an open call has created it. The unlocked read does not take it,
    // so mixing both calls across threads gives no exclusion.
    std::lock_guard<std::mutex> lock(*r->mutex);
    return wav_reader_read_samples(r, buffer, start, count);
}

void wav_reader_free(WavReader *r) {
    if (!r) return;
    if (r->file) fclose(r->file);
    free(r->path);
    delete r->mutex;
    // Clearing the pointers makes a second call harmless, as free and delete accept null.
    r->file = nullptr;
    r->path = nullptr;
    r->mutex = nullptr;
}

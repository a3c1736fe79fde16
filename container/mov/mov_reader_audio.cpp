// MOV reader: PCM audio tracks, their chunk tables and sample reads.
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "container/mov/mov_reader.h"
#include "container/mov/mov_reader_internal.h"
#include "platform/core/errors.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

using namespace movr;

namespace {

// Turns one sound track's atoms into a MovAudioTrack and later serves its PCM samples from the
// file. mov_reader_parse_audio_track reads the sample description, then its child atoms, which may
// change the byte order and add channel labels, and last the media header; for supported PCM it
// ends in build_chunk_table. The chunk table, the first-run fields and the clamped nb_samples
// built there are what mov_reader_read_audio relies on to turn a sample number into a file offset.
// Parsing works on the movie atom in memory, while reads go through the shared file under
// audio_mutex.
bool is_pcm_code(uint32_t c) {
    return c == fourcc("fl32") || c == fourcc("fl64") || c == fourcc("in24") || c == fourcc("in32") ||
           c == fourcc("lpcm") || c == fourcc("raw ") || c == fourcc("twos") || c == fourcc("sowt");
}

// Codes whose byte order an `enda` atom may change. twos and sowt carry their order in the code
// itself, raw has single-byte samples, and lpcm states its order in the version 2 flags.
bool code_has_endianness(uint32_t c) {
    return c == fourcc("fl32") || c == fourcc("fl64") || c == fourcc("in24") || c == fourcc("in32");
}

// Flags use the pcm_flags bits: twos is 0x0E, so big-endian, signed and packed, while sowt drops
// 0x02 to become little-endian. A code without an entry, lpcm included, leaves both fields
// untouched.
void pcm_from_code(MovAudioTrack *t) {
    struct Entry {
        const char *code;
        uint32_t flags, bits;
    };
    static const Entry table[] = {{"raw ", 0x08, 8},  {"twos", 0x0E, 16}, {"sowt", 0x0C, 16}, {"in24", 0x0E, 24},
                                  {"in32", 0x0E, 32}, {"fl32", 0x0B, 32}, {"fl64", 0x0B, 64}};
    for (const Entry &e : table)
        if (t->codec == fourcc(e.code)) {
            t->pcm_flags = e.flags;
            t->bits_per_sample = e.bits;
            return;
        }
}

// Returns false when a child header could not be parsed.
bool parse_description_children(MovAudioTrack *t, const uint8_t *moov, uint64_t start, uint64_t remaining) {
    bool ok = true;
    while (remaining >= 8) {
        MovAtomHeader h;
        if (mov_atom_parse_header(&h, moov, start, remaining)) {
            zdebug("Fail to parse Stsd additionnal atoms\n");
            ok = false;
            break;
        }
        const uint8_t *p = moov + h.payload_offset;
        if (type_is(h.type, "chan")) {
            if (h.payload_size < 16) {
                zdebug("Warning invalid size CHAN STSD Audio : %llu\n", (unsigned long long)h.payload_size);
            } else {
                // At least one descriptor per channel is demanded, even if the atom announces
                // fewer, because the loop below reads one for each channel. Two channels need 2 *
                // 20 + 16 = 56 bytes; a shorter payload leaves the labels as they were. The same
                // test keeps the allocation smaller than the atom itself.
                uint64_t n = std::max<uint64_t>(t->channels, load_be32(p + 12));
                if (n == 0) {
                    zdebug("Warning Descriptors count CHAN No descriptors\n");
                } else if (h.payload_size >= n * 20 + 16) {
                    auto *labels = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * t->channels));
                    if (!labels) throw_alloc_error();
                    for (uint32_t c = 0; c < t->channels; c++) labels[c] = load_be32(p + 16 + 20 * uint64_t(c));
                    // A description may hold more than one `chan`; the last valid one wins, and
                    // the earlier array is released here.
                    free(t->channel_labels);
                    t->channel_labels = labels;
                }
            }
        } else if (type_is(h.type, "wave")) {
            uint64_t off = h.payload_offset, rem = h.payload_size;
            while (rem >= 8) {
                MovAtomHeader w;
                // A bad header inside `wave` only ends this inner walk. The track stays usable
                // with the byte order found so far, unlike a bad header at the outer level, which
                // makes the function return false.
                if (mov_atom_parse_header(&w, moov, off, rem)) break;
                if (type_is(w.type, "enda") && code_has_endianness(t->codec)) {
                    if (w.payload_size < 2) {
                        zdebug("Warning Wave ENDA data len < 2 (%llu)\n", (unsigned long long)w.payload_size);
                    } else {
                        uint16_t v = load_be16(moov + w.payload_offset);
                        // 1 means little-endian and clears the big-endian bit, 0 sets it. Other
                        // values keep the order that the code or the version 2 flags gave.
                        if (v == 1)
                            t->pcm_flags &= ~0x02u;
                        else if (v == 0)
                            t->pcm_flags |= 0x02u;
                        else
                            zdebug("Warning : Invalid ENDA endianness value : %d\n", v);
                    }
                }
                off = w.payload_offset + w.payload_size;
                rem -= w.size;
            }
        }
        start = h.payload_offset + h.payload_size;
        remaining -= h.size;
    }
    return ok;
}

// Builds one entry per chunk and measures the leading run of equally sized chunks, which lets
// reads find a sample by division. Chunks of 4800, 4800, 4800 and 1200 samples give a run of 3
// chunks of 4800. On return nb_samples never exceeds what the stored chunks hold. If it throws,
// the two temporary arrays are freed here, while t->chunks stays with the track.
void build_chunk_table(MovReader *r, MovAudioTrack *t, const MovTrakAtoms &a, const uint8_t *moov) {
    // A track without chunks (a recorder's, its microphone off) holds no sample, whatever
    // its media header says.
    if (a.chunk_offsets.size >= 8 && load_be32(moov + a.chunk_offsets.offset + 4) == 0) {
        t->track_flags |= 0x08;
        // With nb_samples at 0, a read returns 0 before it reaches the test for a missing chunk
        // table, so a silent track is not an error.
        t->nb_samples = 0;
        return;
    }
    MovChunkOffsets co = mov_parse_chunk_offsets(moov, a.chunk_offsets, a.chunk_offset_width);
    uint32_t *spc = nullptr;
    try {
        spc = mov_expand_sample_to_chunk(moov, a.stsc, co.count);
        t->chunks = static_cast<MovAudioChunk *>(calloc(co.count, sizeof(MovAudioChunk)));
        if (!t->chunks) throw_alloc_error();
        t->nb_chunks = co.count;
        uint64_t sum = 0;
        bool run_open = true;
        uint32_t stored = 0;
        bool cut = false;
        for (uint32_t c = 0; c < co.count; c++) {
            uint64_t bytes = uint64_t(spc[c]) * t->bytes_per_frame;  // bytes_per_frame < 2^32 here
            // The offset is tested first so that the subtraction cannot wrap. In a file of 1000
            // bytes, a chunk at 900 with 4-byte frames may hold 25 samples; 26 would need 104
            // bytes where 100 remain.
            if (co.offsets[c] > r->file_size || bytes > r->file_size - co.offsets[c]) {
                zdebug("ERROR : Invalid Offset Size Audio chunk (Offset : %llu : Size : %llu (filesize : %llu)\n",
                       (unsigned long long)co.offsets[c], (unsigned long long)bytes, (unsigned long long)r->file_size);
                t->track_flags |= 0x02;
                cut = true;
                break;
            }
            if (c == 0) {
                t->first_run_chunks = 1;
                t->first_run_samples_per_chunk = spc[0];
            } else if (run_open && spc[c] == t->first_run_samples_per_chunk) {
                t->first_run_chunks++;
            } else {
                // Once closed, the run stays closed: a later chunk of the same size must not be
                // counted, since the division in the reader assumes that the run's chunks are
                // consecutive from chunk 0.
                run_open = false;
            }
            t->chunks[c] = MovAudioChunk{co.offsets[c], spc[c]};
            sum += spc[c];
            stored++;
        }
        if (cut) {
            // Only the chunks before the bad one stay reachable.
            t->nb_chunks = stored;
            // For a header duration of 10000 and three chunks of 4000, the third outside the file,
            // sum is 8000 and so is the new length.
            if (t->nb_samples > sum) t->nb_samples = sum;
        } else if (t->nb_samples != sum) {
            zdebug("Warning : Audio MDHD duration (%llu) not equal samples found : (%u)\n",
                   (unsigned long long)t->nb_samples, uint32_t(sum));
            // The smaller of the two lengths is kept: a longer duration would send reads past the
            // table, and a shorter one ends the track before its last stored samples.
            if (t->nb_samples > sum) t->nb_samples = sum;
        }
    } catch (...) {
        free(spc);
        free(co.offsets);
        throw;
    }
    free(spc);
    free(co.offsets);
}

}  // namespace

// Malformed headers throw, whereas a well-formed track in a coding that cannot be read is kept
// with pcm_supported false, so it can still be described. The track must arrive zeroed, because
// several fields are set only on some paths. `s` points at the stsd payload: 8 bytes of version,
// flags and count, then the first description, the one used here.
void mov_reader_parse_audio_track(MovReader *r, MovAudioTrack *t, const MovTrakAtoms &a, const uint8_t *moov) {
    if (a.tkhd.size >= 16) t->track_id = load_be32(moov + a.tkhd.offset + 12);
    if (a.stsd.size < 12) throw_process_error("Invalid Stsd audio trak");
    const uint8_t *s = moov + a.stsd.offset;
    uint32_t desc = load_be32(s + 8);
    // The sum is done in 64 bits; in 32 bits a description size of 0xFFFFFFFF plus 8 would wrap to
    // 7 and pass.
    if (uint64_t(a.stsd.size) < uint64_t(desc) + 8) throw_process_error("Invalid Stsd audio trak");
    if (desc < 36) throw_process_error("Not enough data in Sample Description audio");
    t->codec = load_be32(s + 12);
    t->pcm_flags = 0;
    uint16_t version = load_be16(s + 24);
    bool unsupported = false;
    uint32_t child_start;
    if (version == 0 || version == 1) {
        // Version 1 adds four 32-bit fields; without them the description is short.
        if (version == 1 && desc < 52) throw_process_error("Not enough data in Sample Description audio");
        t->channels = load_be16(s + 32);
        if (t->channels == 0) throw_process_error("Invalid channel (0)");
        // The rate is 16.16 fixed point: the integer half is used, and a nonzero fraction at s +
        // 42 is only logged.
        t->sample_rate = load_be16(s + 40);
        if (load_be16(s + 42) != 0) zdebug("Warning : Sample rate not integer : %d\n", load_be16(s + 42));
        if (t->sample_rate == 0) throw_process_error("Invalid sample rate (0)");
        // Version 1 gives the samples per packet here; anything but 1 is not read as plain PCM.
        if (version == 1 && load_be32(s + 44) != 1) unsupported = true;
        pcm_from_code(t);
        // Still zero means pcm_from_code found no entry. An lpcm track therefore needs a version 2
        // description, which states its depth.
        if (t->bits_per_sample == 0) unsupported = true;
        child_start = version == 0 ? 36 : 52;
    } else if (version == 2) {
        if (desc < 72) throw_process_error("Not enough data in Sample Description audio (v2)");
        uint64_t bits = load_be64(s + 48);
        double rate;
        std::memcpy(&rate, &bits, 8);
        double rounded = std::round(rate);
        // Written as a negation so that NaN is refused along with zero and negative rates.
        if (!(rounded > 0)) throw_process_error("Invalid sample rate (<= 0)");
        // Converting a double beyond the range of uint32_t is undefined, so huge rates and
        // infinity are clamped first.
        t->sample_rate = rounded >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(rounded);
        t->channels = load_be32(s + 56);
        if (t->channels == 0) throw_process_error("Invalid channel (0)");
        t->bits_per_sample = load_be32(s + 64);
        if (t->bits_per_sample % 8 != 0) {
            zdebug("Warning unsupported quantif : %u\n", t->bits_per_sample);
            unsupported = true;
        }
        // Version 2 carries the flags in the file, in the same bit layout as the table of
        // pcm_from_code, so the code is not consulted.
        t->pcm_flags = load_be32(s + 68);
        if (t->pcm_flags == 0x80000000u) throw_process_error("Unset audio flags mode (v2)");
        uint32_t fpp = load_be32(s + 76);
        if (fpp != 1) {
            zdebug("Warning unsupported pcm frames per packet : %u\n", fpp);
            unsupported = true;
        }
        child_start = 72;
    } else {
        throw_process_error("Invalid Stsd audio version");
    }

    bool children_ok = true;
    // Children are parsed only if a whole 8-byte atom header fits after the fixed fields, which
    // also keeps desc - child_start from wrapping.
    if (uint64_t(desc) >= uint64_t(child_start) + 8)
        children_ok = parse_description_children(t, moov, a.stsd.offset + 8 + child_start, desc - child_start);

    // After a child failure pcm_supported is left as it came in, yet the media header checks below
    // still apply.
    if (children_ok) {
        if (is_pcm_code(t->codec)) {
            // Stereo at 24 bits gives 2 * 3 = 6 bytes per frame. A depth under 8 bits gives 0 and
            // is refused below.
            uint64_t bpf = uint64_t(t->channels) * (t->bits_per_sample / 8);
            // A frame wider than 4 GiB cannot be real; refusing it keeps every size product in 64 bits.
            if (unsupported || bpf == 0 || bpf > 0xFFFFFFFFu) {
                zdebug("Unsupported PCM Audio\n");
                t->pcm_supported = false;
            } else {
                t->bytes_per_frame = bpf;
                t->pcm_supported = true;
            }
        } else if (t->codec == fourcc("mp4a") || t->codec == fourcc(".mp3")) {
            t->pcm_supported = false;
        } else {
            zdebug("Codec audio unsupported demuxing : %u;%c%c%c%c\n", t->codec, char(t->codec >> 24),
                   char(t->codec >> 16), char(t->codec >> 8), char(t->codec));
            t->pcm_supported = false;
        }
    }

    if (a.mdhd.size < 24) {
        zdebug("Audio Trak : MDHD invalid size ( < 24) : found : %u\n", a.mdhd.size);
        throw_process_error("Invalid Mdhd audio trak");
    }
    const uint8_t *m = moov + a.mdhd.offset;
    uint32_t timescale = load_be32(m + 12);
    // This equality is what lets the duration be taken as a count of sample frames: at 48000 for
    // both, a duration of 96000 is two seconds and 96000 frames.
    if (timescale != t->sample_rate) {
        zdebug("MDHD timescale (%u) != frequency (%u) (unsupported)\n", timescale, t->sample_rate);
        throw_process_error("Audio trak timescale not equal to frequency");
    }
    t->nb_samples = load_be32(m + 16);

    // A describe-only open leaves chunks null, and reading such a track then throws.
    if (t->pcm_supported && !(r->flags & MOV_FLAG_DESCRIBE_ONLY)) build_chunk_table(r, t, a, moov);
}

// Returns the number of sample frames copied, which is less than count when the track ends first,
// and 0 when first_sample is at or past the end. A count of 0 inside the track throws. Each pass
// of the loop locates one chunk and copies from it alone, since neighbouring chunks need not be
// adjacent in the file.
uint64_t mov_reader_read_audio(MovReader *r, void *buffer, uint32_t track_index, uint64_t first_sample,
                               uint64_t count) {
    if (!r->audio_mutex) throw_process_error("Invalid audio track index");
    std::lock_guard<std::mutex> lock(*r->audio_mutex);
    if (track_index >= r->nb_audio_tracks) {
        zdebug("ERROR : Invalid audio track index : %u\n", track_index);
        throw_process_error("Invalid audio track index");
    }
    MovAudioTrack *t = &r->audio_tracks[track_index];
    if (!t->pcm_supported) {
        zdebug("ERROR : Demuxing unsupported for track : %u\n", track_index);
        throw_process_error("Demuxing audio track unsupported");
    }
    if (first_sample >= t->nb_samples) {
        zdebug("Warning : ask audio sample after track\n");
        return 0;
    }
    uint64_t left = std::min(count, t->nb_samples - first_sample);
    if (left == 0) throw_process_error("0 sample to read");
    if (!t->chunks) throw_process_error("Audio seek table not allocated");
    if (t->first_run_chunks == 0) throw_process_error("Invalid first chunk count");

    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint64_t sample = first_sample, total = 0;
    const uint64_t run_spc = t->first_run_samples_per_chunk;
    const uint64_t run_end = uint64_t(t->first_run_chunks) * run_spc;
    while (left > 0) {
        uint64_t chunk, pos;
        // Inside the first run the chunk comes from a division: with 3 chunks of 4800, sample 5000
        // is in chunk 1 at position 200. The zero test guards that division when the track starts
        // with empty chunks.
        if (run_spc != 0 && sample < run_end) {
            chunk = sample / run_spc;
            pos = sample % run_spc;
        } else {
            // Empty chunks never hold the sample, so they are stepped over.
            uint64_t start = run_end;
            chunk = t->nb_chunks;
            // Past the run the chunks vary in size, so they are summed from the run's end. With a
            // fourth chunk of 1200 starting at 14400, sample 15000 is at position 600.
            for (uint64_t c = t->first_run_chunks; c < t->nb_chunks; c++) {
                uint64_t n = t->chunks[c].nb_samples;
                if (sample < start + n) {
                    chunk = c;
                    break;
                }
                start += n;
            }
            if (chunk >= t->nb_chunks) {
                zdebug("Can't find sample num : %llu\n", (unsigned long long)sample);
                throw_process_error("Can't find sample");
            }
            pos = sample - start;
        }
        // pos lies below the chunk's sample count, so at least one frame is taken and the loop
        // advances.
        uint64_t take = std::min<uint64_t>(t->chunks[chunk].nb_samples - pos, left);
        file_read_at(r->file, out, t->chunks[chunk].offset + pos * t->bytes_per_frame, take * t->bytes_per_frame);
        out += take * t->bytes_per_frame;
        sample += take;
        total += take;
        left -= take;
    }
    return total;
}

// MOV reader: the video track description and its frame index.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/mov/mov_reader.h"
#include "container/mov/mov_reader_internal.h"
#include "platform/core/errors.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

using namespace movr;

namespace {

// Codes mov_reader_parse_video_track will index. Another code still has its size, timing and
// description filled in, but parsing stops before build_frame_index. raw_frame_bytes and
// first_sample_checks test some of these codes again by name, so a new uncompressed code also
// needs a size rule there.
const uint32_t kAcceptedCodecs[] = {
    fourcc("Hap1"), fourcc("Hap5"), fourcc("Hap7"), fourcc("HapA"), fourcc("HapM"), fourcc("HapY"), fourcc("apch"),
    fourcc("apcn"), fourcc("apco"), fourcc("apcs"), fourcc("ap4h"), fourcc("ap4x"), fourcc("jpeg"), fourcc("nclc"),
    fourcc("DXD3"), fourcc("AVdn"), fourcc("AVdh"), fourcc("2vuy"), fourcc("v210"),
};

// One time-to-sample entry: `count` consecutive samples that each last `duration` ticks of the
// track's timescale. Two entries {3, 20} and {1, 40} describe four samples starting at ticks 0,
// 20, 40 and 60.
struct SttsEntry {
    uint32_t count, duration;
};

// Walks the atoms that follow the fixed 86 bytes of a sample description. r->codec must be set
// before the call, because the ACLR, APRG, ARES and ADHR branches test it. A bad atom is logged
// and skipped, while an unreadable header ends the walk and keeps what was already found. fiel and
// APRG write the same fields, as colr and ACLR do for the range, so the later atom in the file
// wins.
void parse_extensions(MovReader *r, const uint8_t *moov, uint64_t start, uint64_t remaining) {
    const uint32_t avdn = fourcc("AVdn"), avdh = fourcc("AVdh");
    while (remaining >= 8) {
        MovAtomHeader h;
        if (mov_atom_parse_header(&h, moov, start, remaining)) {
            zdebug("Fail to parse Stsd additionnal atoms\n");
            return;
        }
        const uint8_t *p = moov + h.payload_offset;
        const unsigned long long ps = h.payload_size;
        // The payload's first byte is the field count, where 1 and 2 are accepted, and the second
        // is the field order detail, stored as found.
        if (type_is(h.type, "fiel")) {
            if (ps < 2) {
                zdebug("Warning : Invalid FIELD size : %llu\n", ps);
            } else if (p[0] != 1 && p[0] != 2) {
                zdebug("Warning : Invalid FIELD data (field count unknown : %d)\n", p[0]);
            } else {
                r->have_field_info = true;
                r->field_count = p[0];
                r->field_detail = p[1];
            }
        } else if (type_is(h.type, "colr")) {
            if (ps < 10) {
                zdebug("Warning : Invalid COLOR size : %llu\n", ps);
            } else if (std::memcmp(p, "nclc", 4) != 0 && std::memcmp(p, "nclx", 4) != 0) {
                zdebug("Unknown color type COLOR : %u\n", load_le32(p));
            } else {
                // After the four-letter type come three big-endian 16-bit values, which makes the
                // 10 bytes required above.
                r->color_primaries = uint16_t(p[4] << 8 | p[5]);
                r->color_transfer = uint16_t(p[6] << 8 | p[7]);
                r->color_matrix = uint16_t(p[8] << 8 | p[9]);
                // Only nclx carries an eleventh byte, whose top bit is the full range flag. A
                // 10-byte nclx still gives its three colour values but leaves the range unset.
                if (std::memcmp(p, "nclx", 4) == 0 && ps > 10) {
                    r->have_color_range = true;
                    r->is_full_range = (p[10] & 0x80) != 0;
                }
            }
        } else if (type_is(h.type, "pasp")) {
            if (ps < 8) {
                zdebug("Warning : Invalid PASP size : %llu\n", ps);
            } else {
                uint32_t hs = load_be32(p), vs = load_be32(p + 4);
                // A zero on either side would make the ratio meaningless, so the previous
                // pixel_aspect stays. Equal values become 1/1, so 72/72 reads as square; other
                // pairs are kept unreduced.
                if (hs == 0 || vs == 0)
                    zdebug("Warning : Invalid PASP (%u / %u)\n", hs, vs);
                else if (hs == vs)
                    r->pixel_aspect = ZRational{1, 1};
                else
                    r->pixel_aspect = ZRational{hs, vs};
            }
        } else if (type_is(h.type, "ACLR")) {
            if (r->codec != avdn && r->codec != avdh)
                zdebug("ACLR Atom found but not DnxHD/HR : %u\n", r->codec);
            else if (ps < 12)
                zdebug("Warning : Invalid ACLR size : %llu\n", ps);
            else if (std::memcmp(p, "ACLR", 4) != 0)
                zdebug("ACLR unknown code\n");
            else {
                // The payload opens with its own name again, checked above, then four bytes that
                // are not examined, and the value read here starts at byte 8. The APRG and ARES
                // payloads are read in the same way.
                uint32_t v = load_be32(p + 8);
                if (v == 0 || v == 2) {
                    r->have_color_range = true;
                    r->is_full_range = true;
                } else if (v == 1) {
                    r->have_color_range = true;
                    r->is_full_range = false;
                } else {
                    zdebug("ACLR : Unknown color range : %u\n", v);
                }
            }
        } else if (type_is(h.type, "APRG")) {
            if (r->codec != avdn)
                zdebug("APRG Atom found but not DnxHD/HR\n");
            else if (ps < 12)
                zdebug("Warning : Invalid APRG size : %llu\n", ps);
            else if (std::memcmp(p, "APRG", 4) != 0)
                zdebug("APRG unknown code\n");
            else {
                uint32_t v = load_be32(p + 8);
                if (v == 1) {
                    r->have_field_info = true;
                    r->field_count = 1;
                    r->field_detail = 0;
                } else if (v == 2) {
                    r->have_field_info = true;
                    r->field_count = 2;
                    r->field_detail = 1;
                } else {
                    zdebug("APRG : Unknown interlaced mode : %u\n", v);
                }
            }
        } else if (type_is(h.type, "ARES")) {
            if (r->codec != avdn)
                zdebug("ARES Atom found but not DnxHD\n");
            else if (ps < 32)
                zdebug("Warning : Invalid ARES size : %llu\n", ps);
            else if (std::memcmp(p, "ARES", 4) != 0)
                zdebug("ARES unknown code\n");
            else {
                // Compression ids are folded into the classes 1, 2 and 3, with 0 for an id not
                // listed. The DnxHR variants set elsewhere start at 4, so the two families never
                // share a nonzero value.
                uint32_t id = load_be32(p + 8);
                switch (id) {
                case 1237:
                case 1238:
                case 1242:
                case 1243:
                case 1244:
                case 1251:
                case 1252:
                case 1253:
                case 1258:
                case 1259:
                case 1260:
                case 1274: r->codec_variant = 1; break;
                case 1235:
                case 1241:
                case 1250: r->codec_variant = 2; break;
                case 1256: r->codec_variant = 3; break;
                default: zdebug("Unknown DnxHD Compression id : %u\n", id); r->codec_variant = 0;
                }
            }
        } else if (type_is(h.type, "ADHR")) {
            if (r->codec != avdh)
                zdebug("ADHR Atom found but not DnxHR\n");
            else if (ps < 24)
                zdebug("Warning : Invalid ADHR size : %llu\n", ps);
            else {
                if (load_be16(p + 20) != 0) zdebug("WARNING : ADHR : DnxHR with alpha (alpha unsupported)\n");
                // Cleared first, so an unknown sampling or bit depth leaves 0 and not an earlier
                // value.
                r->codec_variant = 0;
                uint32_t sampling = load_be32(p + 8), code = load_be32(p + 12);
                if (sampling == 0 || sampling == 2) {
                    // Codes 1 to 3 become variants 4 to 6 for sampling 0 and 7 to 9 for sampling
                    // 2; sampling 2 with code 1 gives 6 + 1 = 7. first_sample_checks uses the same
                    // numbering and may replace this value with what the first frame says.
                    if (code >= 1 && code <= 3)
                        r->codec_variant = (sampling == 0 ? 3 : 6) + code;
                    else
                        zdebug("ADHR : Unknown bitdepth 422 : %u\n", code);
                } else if (sampling == 1) {
                    zdebug("ADHR : Sampling 420\n");
                } else {
                    zdebug("ADHR : Unknown sub sampling : %u\n", sampling);
                }
            }
        }
        // `start` jumps to the end of the payload while `remaining` drops by the whole atom,
        // header included, which keeps the two in step. The subtraction is unsigned, so it relies
        // on mov_atom_parse_header, which is given `remaining`, to refuse an atom that is larger.
        start = h.payload_offset + h.payload_size;
        remaining -= h.size;
    }
}

// Clockwise degrees, 0 to 359, by which the track's matrix turns its pictures (a player
// turns a phone's portrait clip by 90), read as FFmpeg reads it; 0 for a degenerate one.
uint32_t tkhd_rotation(const uint8_t *tkhd, uint32_t size) {
    const uint32_t at = tkhd[0] == 1 ? 52 : 40;  // version 1 has 64-bit times
    // The matrix is nine 32-bit values, 36 bytes. A header too short to hold it counts as not
    // rotated instead of failing the open.
    if (uint64_t(at) + 36 > size) return 0;
    // Entries are signed 16.16 fixed point, so the cast to int32_t must come before the division:
    // 0xFFFF0000 has to read as -1, not 65535.
    auto fixed = [&](uint32_t k) { return double(int32_t(load_be32(tkhd + at + 4 * k))) / 65536.0; };
    // The values lie row by row in threes, so 0 and 1 are the first two of row one, and 3 and 4
    // the first two of row two.
    const double a = fixed(0), b = fixed(1), c = fixed(3), d = fixed(4);
    // Column lengths take scaling out of the angle. A zero length would divide by zero below,
    // hence the early return.
    const double sx = std::hypot(a, c), sy = std::hypot(b, d);
    if (sx == 0 || sy == 0) return 0;
    const double degrees = std::round(std::atan2(b / sy, a / sx) * 180.0 / M_PI);
    // atan2 gives -180 to 180, so adding 360 before the modulo keeps the value positive. With a =
    // 0 and b = 1 the angle is 90 and the result 90; with b = -1 it is -90 and the result 270.
    return uint32_t(int(degrees) + 360) % 360;
}

// Resampling: output frame k takes the source sample whose timestamp is nearest to k / fps.
// The chosen sample only moves forward, so the frames are kept as runs of one sample each:
// memory follows the samples, not the frame count (16.8 M frames for 12 samples).
std::vector<MovFrameRun> resample_to_constant_rate(MovReader *r, const std::vector<double> &ts, uint32_t nb_src) {
    const uint32_t n_ts = uint32_t(std::min<size_t>(ts.size(), nb_src));
    if (r->nb_frames == 0) throw_process_error("Can't find enough frames");
    std::vector<MovFrameRun> runs;
    // Output frame 0 shows sample 0, so the list is never empty and its first run starts at frame
    // 0. mov_reader_frame_entry relies on both.
    runs.push_back(MovFrameRun{0, 0});
    const double step = 1.0 / r->fps;
    double t = 0;
    uint32_t s = 0;
    for (uint32_t k = 1; k < r->nb_frames; k++) {
        t += step;
        uint32_t chosen;
        if (s >= n_ts) {
            zdebug("Warning, invalid sample start : %u ; (Max : %u)\n", s, n_ts);
            chosen = n_ts - 1;
        } else if (s == n_ts - 1 || t == ts[s]) {
            chosen = s;
        } else {
            double best = std::fabs(t - ts[s]);
            chosen = s;
            uint32_t i = s + 1;
            for (;; i++) {
                if (i >= n_ts) {
                    chosen = n_ts - 1;
                    break;
                }
                if (t == ts[i]) {
                    chosen = i;
                    break;
                }
                double d = std::fabs(t - ts[i]);
                // Timestamps rise, so once the distance stops shrinking the sample before was the
                // nearest. A tie keeps the earlier sample. At 1 fps with timestamps 0, 1 and 3,
                // the frame at t = 2 is 1 away from both neighbours and stays on sample 1.
                if (!(d < best)) {
                    chosen = i - 1;
                    break;
                }
                best = d;
            }
        }
        // Staying on a sample counts one duplicate, and a jump counts the samples stepped over:
        // from 4 to 7 adds 2. Moving to the next sample counts as neither.
        if (chosen == s)
            r->vfr_duplicated_frames++;
        else if (chosen > s + 1)
            r->vfr_dropped_frames += chosen - s - 1;
        // A run is added only when the sample changes. Timestamps 0, 1 and 3 at 1 fps over four
        // frames give the runs {0, 0}, {1, 1} and {3, 2}, with frame 2 covered by the second.
        if (chosen != runs.back().sample) runs.push_back(MovFrameRun{k, chosen});
        s = chosen;
    }
    return runs;
}

// Copies the first `count` elements into malloc memory, which the reader releases with free(). `v`
// must hold at least `count` elements. One element is allocated even for a count of 0, because
// malloc(0) may return null and would look like a failed allocation.
template <typename T>
T *copy_to_owned(const std::vector<T> &v, size_t count) {
    T *p = static_cast<T *>(malloc(std::max<size_t>(count, 1) * sizeof(T)));
    if (!p) throw_alloc_error();
    std::copy(v.begin(), v.begin() + ptrdiff_t(count), p);
    return p;
}

// Builds r->seek_table, one offset and size per sample, from the chunk offsets, samples per chunk
// and sample sizes. When resampling it also builds r->frame_runs, which maps output frames to
// those samples. It may lower r->nb_frames to what the file really holds. Old tables are freed and
// their pointers cleared first, so a throw part way leaves no dangling pointer.
void build_frame_index(MovReader *r, const MovTrakAtoms &a, const uint8_t *moov, const SttsEntry *stts,
                       uint32_t stts_count, uint32_t timescale) {
    free(r->seek_table);
    r->seek_table = nullptr;
    r->nb_seek_entries = 0;
    free(r->frame_runs);
    r->frame_runs = nullptr;
    r->nb_frame_runs = 0;
    if (r->nb_frames == 0) throw_process_error("Invalid video duration");

    MovChunkOffsets co = mov_parse_chunk_offsets(moov, a.chunk_offsets, a.chunk_offset_width);
    uint32_t *spc = nullptr;
    // spc and co.offsets are plain malloc memory, so each exception has to pass through the
    // handler below, which frees both and rethrows.
    try {
        if (a.stsz.size < 12) throw_process_error("Stsz atom taille invalid");
        const uint8_t *z = moov + a.stsz.offset;
        // A nonzero size here applies to every sample and no size table is read. With zero, one
        // 32-bit size per sample follows the 12-byte head; the check is done in 64 bits because
        // count * 4 can exceed 32.
        const uint32_t const_size = load_be32(z + 4);
        const uint32_t stsz_count = load_be32(z + 8);
        if (stsz_count == 0) throw_process_error("Stsz atom entries 0");
        const uint8_t *sizes = nullptr;
        if (const_size == 0) {
            if (uint64_t(a.stsz.size) < uint64_t(stsz_count) * 4 + 12)
                throw_process_error("Stsz atom invalid size entries");
            sizes = z + 12;
        }
        spc = mov_expand_sample_to_chunk(moov, a.stsc, co.count);

        // A constant rate, or a variable one with its samples kept, maps frame n to sample n. Only
        // the resampled case separates output frames from samples, and the branches below follow
        // that split.
        const bool resample = r->is_vfr && !(r->flags & MOV_FLAG_VFR_KEEP_SAMPLES);
        uint64_t timed = 0;  // samples with a usable time-to-sample entry
        if (resample) {
            for (uint32_t i = 0; i < stts_count; i++) {
                if (stts[i].count == 0 || stts[i].duration == 0) {
                    if (stts[i].count == 0 && stts[i].duration == 0)
                        zdebug("STTS Entry invalid : Invalid sample count and duration 0\n");
                    else if (stts[i].count == 0)
                        zdebug("STTS Entry invalid : Invalid sample count 0\n");
                    else
                        zdebug("STTS Entry invalid : Invalid duration 0\n");
                    r->warning_flags |= MOV_WARNING_INVALID_DURATION;
                    continue;
                }
                // Summed in 64 bits, since several 32-bit counts could wrap. Entries with a zero
                // count or duration are left out here and again when the timestamps are built, so
                // both passes count the same samples.
                timed += stts[i].count;
            }
        }

        // Every sample a consumer can reach gets an entry: when resampling that is every
        // timed sample (the rate cap must not cut the tail), otherwise nb_frames samples.
        const uint64_t limit = resample ? timed : r->nb_frames;
        uint32_t total = stsz_count;
        if (total > limit) {
            zdebug("WARNING : Too much STSZ entry\n");
            total = uint32_t(limit);
        }
        if (total > MOV_READER_MAX_FRAMES) throw_process_error("Invalid video duration");
        // With one sample per frame, fewer sizes mean fewer frames. When resampling, a sample may
        // serve several frames, so nb_frames is left for the time-based limit further down.
        if (!resample && total < r->nb_frames) {
            r->nb_frames = total;
            zdebug("WARNING : Not enough STSZ entry\n");
        }

        // Entries grow with the samples found, so a header that promises many samples
        // costs nothing until the file really holds them.
        std::vector<MovSeekEntry> found;
        found.reserve(std::min<uint32_t>(total, 1u << 16));
        bool stopped = false;
        // Samples of a chunk lie back to back, so each offset is the chunk's offset plus the sizes
        // before it. A chunk at 1000 with sizes 50, 70 and 30 gives 1000, 1050 and 1120.
        for (uint32_t c = 0; c < co.count && found.size() < total && !stopped; c++) {
            // A chunk takes at most the slots left, all of them.
            const uint32_t n = std::min<uint32_t>(spc[c], total - uint32_t(found.size()));
            uint64_t offset = co.offsets[c];
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t index = uint32_t(found.size());
                uint32_t size;
                if (sizes) {
                    if (index >= stsz_count) {
                        zdebug("Invalid sample count for sample : %llu (Max : %u)\n", (unsigned long long)index,
                               stsz_count);
                        r->warning_flags |= MOV_WARNING_FILE_INCOMPLETE;
                        stopped = true;
                        break;
                    }
                    size = load_be32(sizes + 4 * uint64_t(index));
                    if (size == 0) throw_process_error("Stsz sample zero for frame");
                } else {
                    size = const_size;
                }
                // Compared by subtraction because offset + size could wrap. In a 1000-byte file,
                // offset 990 with size 20 fails as 20 > 10. Testing the offset first keeps the
                // subtraction from going below zero. A bad first sample is fatal, while a later
                // one only ends the index there.
                if (offset > r->file_size || size > r->file_size - offset) {
                    if (index == 0) throw_process_error("Invalid offset size");
                    if (sizes)
                        zdebug(
                            "ERROR : Invalid offset size for sample : %llu (Offset : %llu ; Size : %u ; Filesize : "
                            "%llu)\n",
                            (unsigned long long)index, (unsigned long long)offset, size,
                            (unsigned long long)r->file_size);
                    else
                        zdebug("ERROR : Invalid offset size for sample : %llu\n", (unsigned long long)index);
                    r->warning_flags |= MOV_WARNING_FILE_INCOMPLETE;
                    // Samples before this one lie wholly inside the file and stay.
                    stopped = true;
                    break;
                }
                found.push_back(MovSeekEntry{offset, size});
                offset += size;
            }
        }

        const uint32_t filled = uint32_t(found.size());
        const uint32_t usable = std::min(total, filled);
        if (usable == 0) throw_process_error("Can't find valid video sample");
        // The chunks ran out or a sample fell outside the file. The open goes on with the samples
        // found and a warning flag; with one sample per frame, the frame count must shrink with
        // them.
        if (stopped || filled < total) {
            zdebug("ERROR : Can't build entire video seek table\n");
            r->warning_flags |= MOV_WARNING_INDEX_INCOMPLETE;
            if (!resample) r->nb_frames = usable;
        }
        // Timestamps of the indexed samples only, and the time they cover in ticks.
        std::vector<double> ts;
        if (resample) {
            ts.reserve(usable);
            double now = 0;
            uint64_t ticks = 0;
            for (uint32_t i = 0; i < stts_count && ts.size() < usable; i++) {
                if (stts[i].count == 0 || stts[i].duration == 0) continue;
                // Bounded by `usable`, so a huge count in an entry cannot grow the list beyond the
                // samples indexed.
                for (uint32_t k = 0; k < stts[i].count && ts.size() < usable; k++) {
                    ts.push_back(now);
                    now += double(stts[i].duration) / timescale;
                    ticks += stts[i].duration;
                }
            }
            // Output frame k shows time k / fps: past the samples' end it would only repeat
            // the last one, so the media duration cannot ask for more frames than that.
            using u128 = unsigned __int128;
            // Products of 64-bit ticks and a 32-bit rate need up to 96 bits, hence the 128-bit
            // type. Integers also avoid rounding at an exact frame boundary.
            const u128 num = u128(ticks) * r->fps_rational.num;
            const u128 den = u128(timescale) * r->fps_rational.den;
            if (den != 0) {
                // Rounded up, because a frame that starts before the samples end still has a
                // picture. With 255 ticks at timescale 100 and 10 fps, 2550 / 100 gives 26 frames,
                // the last starting at 2.5 s of 2.55 s.
                const u128 covered = (num + den - 1) / den;
                if (covered < r->nb_frames) {
                    zdebug("WARNING : video duration longer than its samples, %u frames kept\n", uint32_t(covered));
                    r->nb_frames = uint32_t(covered);
                }
            }
        }
        if (r->nb_frames > MOV_READER_MAX_FRAMES) throw_process_error("Invalid video duration");
        // Here nb_frames equals the number of entries found, and frame_runs stays null. That null
        // tells mov_reader_frame_entry and raw_sample_checks that a frame number is a seek_table
        // index; with runs present they must go through the run's sample.
        if (!resample) {
            r->seek_table = copy_to_owned(found, r->nb_frames);
            r->nb_seek_entries = r->nb_frames;
        } else {
            const std::vector<MovFrameRun> runs = resample_to_constant_rate(r, ts, usable);
            r->frame_runs = copy_to_owned(runs, runs.size());
            r->nb_frame_runs = uint32_t(runs.size());
            r->seek_table = copy_to_owned(found, usable);
            r->nb_seek_entries = usable;
        }
    } catch (...) {
        free(spc);
        free(co.offsets);
        throw;
    }
    free(spc);
    free(co.offsets);
}

// Reads `n` bytes at `at` of the first sample, keeping the stream position.
bool read_first_sample_bytes(MovReader *r, uint64_t at, uint8_t *dst, uint32_t n) {
    // A failed read becomes false, so these header checks can log and carry on where the open
    // would otherwise fail. seek_table must hold an entry, and callers compare the sample's size
    // with the bytes they want first, so a short sample is not read into the next one.
    try {
        uint64_t pos = file_tell(r->file);
        file_read_at(r->file, dst, r->seek_table[0].offset + at, n);
        file_seek_from_start(r->file, pos);
        return true;
    } catch (const std::exception &) { return false; }
}

// Corrects what the sample description said with what the first frame's own header says. It needs
// the index, so it runs after build_frame_index. A frame that is too short or unreadable is only
// logged and leaves the described values in place.
void first_sample_checks(MovReader *r) {
    const uint32_t c = r->codec;
    // Looked at only when the description claims 24 bits, since the check can only raise the depth
    // to 32.
    const bool prores = (c == fourcc("ap4h") || c == fourcc("ap4x")) && r->depth == 24 &&
                        !(r->flags & MOV_FLAG_SKIP_PRORES_ALPHA_CHECK);
    const bool prores_422 = c == fourcc("apch") || c == fourcc("apcn") || c == fourcc("apco") || c == fourcc("apcs");
    const bool dxv = c == fourcc("DXD3");
    const bool dnxhr = c == fourcc("AVdh");
    if (!prores && !prores_422 && !dxv && !dnxhr) return;
    if (r->nb_frames == 0 || !r->seek_table) {
        zdebug("Invalid duration for header check\n");
        return;
    }
    const uint32_t size = r->seek_table[0].size;
    if (prores_422) {
        // The frame header's chroma format (its byte 12, after the frame's size and "icpf").
        uint8_t b;
        if (size < 21)
            zdebug("Fail to check prores chroma format (Invalid length)\n");
        else if (!read_first_sample_bytes(r, 20, &b, 1))
            zdebug("Fail to check prores frame\n");
        else
            r->prores_422_tag_444 = (b & 0xC0) == 0xC0;
    } else if (prores) {
        uint8_t b;
        if (size < 27)
            zdebug("Fail to check prores (Invalid length)\n");
        else if (!read_first_sample_bytes(r, 25, &b, 1))
            zdebug("Fail to check prores frame\n");
        else if ((b & 0x0F) == 1 || (b & 0x0F) == 2)
            r->depth = 32;
    } else if (dxv) {
        uint8_t b[4];
        if (size < 4)
            zdebug("Fail to check dxv (Invalid length)\n");
        else if (!read_first_sample_bytes(r, 0, b, 4))
            zdebug("Fail to check dxv frame\n");
        else {
            // A little-endian number whose value is the code's big-endian one (first letter
            // high), as FFmpeg's decoder reads it: "DXT1" stands as "1TXD" in the file.
            const uint32_t v = load_le32(b);
            if (v == fourcc("DXT1") || v == fourcc("YCG6")) {
                r->codec_variant = v;
                r->depth = 24;
            } else if (v == fourcc("DXT5") || v == fourcc("YG10")) {
                r->codec_variant = v;
                r->depth = 32;
            } else {
                zdebug("Unknown DXV Sub codec : %d\n%c%c%c%c\n", int(v), char(v >> 24), char(v >> 16), char(v >> 8),
                       char(v));
            }
        }
    } else {
        uint8_t b7, b33, b44;
        if (size < 640)
            zdebug("Fail to check DnxHR (Invalid length)\n");
        else if (!read_first_sample_bytes(r, 7, &b7, 1) || !read_first_sample_bytes(r, 33, &b33, 1) ||
                 !read_first_sample_bytes(r, 44, &b44, 1))
            zdebug("Fail to check DnxHR frame\n");
        else {
            if (b7 & 1) zdebug("DEV : DnxHR with alpha (Alpha unsupported\n");
            // The bit depth code is the top three bits: 0x40 >> 5 gives 2, so variant 5 in the
            // 4:2:2 branch and 8 in the 4:4:4 one. An unknown code or an RGB frame sets 0,
            // overriding any variant taken from ADHR.
            uint32_t code = b33 >> 5;
            if (!(b44 & 0x40)) {
                if (code >= 1 && code <= 3)
                    r->codec_variant = 3 + code;
                else {
                    zdebug("ERROR : unknown DnxHR 422 bitdepth : %u\n", code);
                    r->codec_variant = 0;
                }
            } else if (!(b44 & 0x01)) {
                zdebug("Warning : DnxHR RGB (Unsupported)\n");
                r->codec_variant = 0;
            } else if (code >= 1 && code <= 3) {
                r->codec_variant = 6 + code;
            } else {
                zdebug("ERROR : unknown DnxHR 444 bitdepth : %u\n", code);
                r->codec_variant = 0;
            }
        }
    }
}

// Bytes of one uncompressed frame as the frame demuxer stores it (lines not aligned; v210
// lines are 128-byte multiples); 0 for a compressed code.
uint64_t raw_frame_bytes(uint32_t codec, uint32_t width, uint32_t height) {
    // Two pixels share four bytes, so an odd width is rounded up: width 5 takes 6 * 2 = 12 bytes a
    // line.
    if (codec == fourcc("2vuy")) return 2 * ((uint64_t(width) + 1) & ~uint64_t(1)) * height;
    // Six pixels take 16 bytes, then the line is padded to 128. Width 1280 needs 214 groups, or
    // 3424 bytes, padded to 3456.
    if (codec == fourcc("v210")) return ((uint64_t(width) + 5) / 6 * 16 + 127) / 128 * 128 * height;
    return 0;
}

// An uncompressed track whose samples are all shorter than the frame its header claims: the
// header's size is not the samples' size, and a frame of it could be far larger than the
// file. Refused before any frame is made.
void raw_sample_checks(const MovReader *r) {
    const uint64_t frame = raw_frame_bytes(r->codec, r->width, r->height);
    // Zero means a compressed code or an empty picture, where no sample size can be called too
    // small.
    if (frame == 0 || !r->seek_table) return;
    uint32_t largest = 0;
    // When resampling, only samples some frame really shows are measured; one that was dropped
    // throughout cannot make the track pass.
    if (r->frame_runs) {
        for (uint32_t i = 0; i < r->nb_frame_runs; i++)
            largest = std::max(largest, r->seek_table[r->frame_runs[i].sample].size);
    } else {
        for (uint32_t i = 0; i < r->nb_frames; i++) largest = std::max(largest, r->seek_table[i].size);
    }
    // One sample of full size is enough to accept the track, so a few short samples do not refuse
    // it.
    if (largest >= frame) return;
    zdebug("ERROR : raw video samples of at most %u bytes for %ux%u frames of %" PRIu64 " bytes\n", largest,
           r->width, r->height, frame);
    char text[96];
    snprintf(text, sizeof(text), "Raw video samples smaller than the frame size (%ux%u)", r->width, r->height);
    throw MovRawSizeError(text);
}

}  // namespace

// Gives the file offset and size of the sample shown at `frame`, and throws when the frame is out
// of range or no index was built. With runs it is a binary search, so the cost grows with the
// logarithm of the run count.
MovSeekEntry mov_reader_frame_entry(const MovReader *r, uint32_t frame) {
    if (!r->seek_table || frame >= r->nb_frames) throw_process_error("Out of range frame");
    if (!r->frame_runs) return r->seek_table[frame];
    // The last run that starts at or before the frame.
    const MovFrameRun *first = r->frame_runs, *end = first + r->nb_frame_runs;
    // upper_bound finds the first run starting after the frame, and the one before it holds the
    // frame. For runs starting at 0, 1 and 3, frame 2 finds the third and steps back to the
    // second. The first run starts at 0, so the step back stays inside the table.
    const MovFrameRun *run =
        std::upper_bound(first, end, frame, [](uint32_t f, const MovFrameRun &x) { return f < x.first_frame; });
    return r->seek_table[(run - 1)->sample];
}

// Fills the reader from the track's atoms in a fixed order: picture size, timing, sample
// description, then the index and the checks that read it. Structural errors throw. The frame
// count set from the headers is provisional until build_frame_index compares it with the samples.
void mov_reader_parse_video_track(MovReader *r, const MovTrakAtoms &a, const uint8_t *moov) {
    if (a.tkhd.size < 84) {
        zdebug("Video Trak : TKHD invalid size ( < 84) : found : %u\n", a.tkhd.size);
        throw_process_error("Invalid tkhd video trak");
    }
    // Width and height are 16.16 fixed point, and reading two bytes takes the whole pixels only.
    // The height field ends at byte 84, hence the size check above.
    r->width = load_be16(moov + a.tkhd.offset + 76);
    r->height = load_be16(moov + a.tkhd.offset + 80);
    r->display_rotation = tkhd_rotation(moov + a.tkhd.offset, a.tkhd.size);

    if (a.mdhd.size < 24) {
        zdebug("Video Trak : MDHD invalid size ( < 24) : found : %u\n", a.mdhd.size);
        throw_process_error("Invalid Mdhd video trak");
    }
    const uint32_t timescale = load_be32(moov + a.mdhd.offset + 12);
    const uint32_t media_duration = load_be32(moov + a.mdhd.offset + 16);

    if (a.stts.size < 16) {
        zdebug("ERROR STTS : Size invalide ( < 16) ; found : %llu\n", (unsigned long long)a.stts.size);
        throw_process_error("Invalid Stts Atom in video trak");
    }
    const uint8_t *st = moov + a.stts.offset;
    uint32_t stts_count = load_be32(st + 4);
    if (stts_count == 0) throw_process_error("Invalid STTS video trak (no entry)");
    if (uint64_t(stts_count) * 8 + 8 > a.stts.size) {
        // Keeps the entries that fit whole: a size of 30 gives (30 - 8) / 8 = 2. The minimum of 16
        // checked above guarantees at least one. Clamping before the vector is made also keeps a
        // false count from allocating memory.
        stts_count = (a.stts.size - 8) / 8;
        zdebug("Warning : not enough space for STTS entries, clamp to %u\n", stts_count);
    }
    std::vector<SttsEntry> stts(stts_count);
    for (uint32_t i = 0; i < stts_count; i++)
        stts[i] = SttsEntry{load_be32(st + 8 + 8 * uint64_t(i)), load_be32(st + 12 + 8 * uint64_t(i))};

    // Constant rate is decided by the number of entries, after clamping, and not by comparing
    // durations. Several entries with equal durations still take the variable path.
    if (stts_count == 1) {
        r->is_vfr = false;
        r->nb_frames = stts[0].count;
        if (stts[0].duration == 0) throw_process_error("Sample duration zero (invalid)");
        r->fps_rational = ZRational{timescale, stts[0].duration};
        r->fps = double(timescale) / stts[0].duration;
    } else {
        zdebug("Variable fps\n");
        r->is_vfr = true;
        uint64_t sum = stts[0].count;
        uint32_t smallest = stts[0].duration;
        for (uint32_t i = 1; i < stts_count; i++) {
            if (stts[i].duration == 0) {
                zdebug("STTS : %u samples with 0 duration\n", stts[i].count);
                continue;
            }
            sum += stts[i].count;
            if (stts[i].duration < smallest) smallest = stts[i].duration;
        }
        // Resampling runs at the rate of the shortest sample: durations 20 and 25 at timescale 600
        // give 600 / 20 = 30 fps. Kept samples use the first entry's duration as a nominal rate. A
        // zero first duration makes either choice 0 and is refused below.
        const uint32_t den = (r->flags & MOV_FLAG_VFR_KEEP_SAMPLES) ? stts[0].duration : smallest;
        if (den == 0) throw_process_error("Invalid fps (zero)");
        r->fps_rational = ZRational{timescale, den};
        const ZRational cap = r->max_vfr_to_cfr_fps;
        if (r->flags & MOV_FLAG_VFR_LIMIT_FPS) {
            double cap_value = cap.den ? double(cap.num) / cap.den : 0;
            // The cap replaces the rate only when it is a usable fraction and the rate reaches it:
            // 600 / 5 = 120 fps under a cap of 60/1 becomes 60/1. A cap with a zero part is
            // ignored.
            if (double(timescale) / den >= cap_value && cap.num != 0 && cap.den != 0) r->fps_rational = cap;
            r->fps = double(r->fps_rational.num) / r->fps_rational.den;
        } else {
            r->fps = double(timescale) / den;
        }
        double frames;
        if (r->flags & MOV_FLAG_VFR_KEEP_SAMPLES)
            frames = double(sum);
        else
            frames = timescale ? std::round(double(media_duration) / timescale * r->fps) : 0;
        // Written as a negation so that NaN is refused too, and tested before the cast below,
        // since converting an out-of-range double to uint32_t is undefined.
        if (!(frames >= 0) || frames > double(MOV_READER_MAX_FRAMES)) {
            if (!(r->flags & MOV_FLAG_SOUND_ONLY)) throw_process_error("Invalid video duration");
            frames = 0;  // never read: the frames are not counted
        }
        r->nb_frames = uint32_t(frames);
    }
    // Taken before build_frame_index can lower nb_frames, so it keeps the count the headers
    // claimed.
    r->declared_frames = r->nb_frames;
    // Reduces only rates that come out whole: 30000/1000 becomes 30/1, while 30000/1001 stays
    // exact as it is.
    if (r->fps_rational.den != 1 && r->fps_rational.den != 0 && r->fps_rational.num % r->fps_rational.den == 0)
        r->fps_rational = ZRational{r->fps_rational.num / r->fps_rational.den, 1};

    if (a.stsd.size < 12) throw_process_error("Invalid Stsd video trak");
    const uint8_t *sd = moov + a.stsd.offset;
    const uint32_t desc = load_be32(sd + 8);
    // Added in 64 bits, because a description size near the 32-bit limit would wrap and pass.
    // Together with the minimum of 86 below, this covers the reads at bytes 12 and 90.
    if (uint64_t(a.stsd.size) < uint64_t(desc) + 8) throw_process_error("Invalid Stsd video trak");
    if (desc < 86) throw_process_error("Not enough data in Sample Description");
    r->codec = load_be32(sd + 12);
    r->depth = load_be16(sd + 90);
    // 94 is the 86 fixed bytes plus one 8-byte atom header, the least that can hold an extension.
    // The codec is already stored, as parse_extensions needs.
    if (desc >= 94) parse_extensions(r, moov, a.stsd.offset + 8 + 86, desc - 86);

    r->video_codec_supported = false;
    for (uint32_t c : kAcceptedCodecs) r->video_codec_supported |= (c == r->codec);
    // Callers that only describe the file or want its sound stop here, with a frame count that
    // comes from the headers alone.
    if (!r->video_codec_supported || (r->flags & (MOV_FLAG_DESCRIBE_ONLY | MOV_FLAG_SOUND_ONLY))) return;

    // The limit concerns resampling only, where the rate decides how many output frames are
    // stepped through. The negated comparison also refuses NaN.
    if (r->is_vfr && !(r->flags & MOV_FLAG_VFR_KEEP_SAMPLES) && !(r->fps <= MOV_READER_MAX_RESAMPLED_FPS)) {
        zdebug("Variable rate of %.0f fps, above %u fps\n", r->fps, MOV_READER_MAX_RESAMPLED_FPS);
        throw_process_error("Invalid fps (variable rate too high)");
    }
    // The index comes first because both checks read seek_table. The raw size check can then
    // refuse the track before first_sample_checks reads from the file.
    build_frame_index(r, a, moov, stts.data(), stts_count, timescale);
    raw_sample_checks(r);
    first_sample_checks(r);
}

// MOV reader: the record, open and close, the walk over the file and the atom tree,
// the timecode track, user data and the sample-table helpers shared by the tracks.
#include "container/mov/mov_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "container/mov/mov_reader_internal.h"
#include "platform/core/errors.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"

using namespace movr;

void mov_reader_init(MovReader *r) {
    r->path = nullptr;
    r->flags = 0;
    r->max_vfr_to_cfr_fps = ZRational{60, 1};
    r->file = nullptr;
    r->file_size = 0;
    r->audio_mutex = nullptr;
    r->nb_video_tracks = 0;
    r->nb_audio_tracks = 0;
    r->video_codec_supported = false;
    r->is_vfr = false;
    r->vfr_dropped_frames = 0;
    r->vfr_duplicated_frames = 0;
    r->width = r->height = 0;
    r->fps = 25.0;
    r->fps_rational = ZRational{25, 1};
    r->nb_frames = 0;
    r->declared_frames = 0;
    r->codec = 0;
    r->codec_variant = 0;
    r->depth = 0;
    r->prores_422_tag_444 = false;
    r->pixel_aspect = ZRational{1, 1};
    r->have_color_range = r->is_full_range = false;
    r->color_matrix = 2;
    r->color_primaries = 2;
    r->color_transfer = 2;
    r->display_rotation = 0;
    r->have_field_info = false;
    r->field_count = 1;
    r->field_detail = 0;
    r->have_timecode = false;
    r->tc_start_frame = 0;
    r->tc_flags = 0;
    r->alfa_alpha_mode = 0;
    r->meta_set = false;
    r->meta_version = 0;
    r->meta_alpha_mode = 0;
    r->meta_have_crop = 0;
    r->meta_display_w = r->meta_display_h = r->meta_crop_x = r->meta_crop_y = 0;
    r->seek_table = nullptr;
    r->nb_seek_entries = 0;
    r->frame_runs = nullptr;
    r->nb_frame_runs = 0;
    r->warning_flags = 0;
    r->audio_tracks = nullptr;
}

void mov_reader_close_file(MovReader *r) {
    if (r && r->file) {
        fclose(r->file);
        r->file = nullptr;
    }
}

void mov_reader_free_tables(MovReader *r) {
    if (!r) return;
    free(r->seek_table);
    r->seek_table = nullptr;
    r->nb_seek_entries = 0;
    free(r->frame_runs);
    r->frame_runs = nullptr;
    r->nb_frame_runs = 0;
    free(r->path);
    r->path = nullptr;
    if (r->audio_tracks) {
        for (uint32_t i = 0; i < r->nb_audio_tracks; i++) {
            free(r->audio_tracks[i].channel_labels);
            free(r->audio_tracks[i].chunks);
        }
        free(r->audio_tracks);
        r->audio_tracks = nullptr;
    }
    // A count left behind would let a later loop walk the freed array.
    r->nb_audio_tracks = 0;
    delete r->audio_mutex;
    r->audio_mutex = nullptr;
}

void mov_reader_close(MovReader *r) {
    mov_reader_close_file(r);
    mov_reader_free_tables(r);
}

bool mov_fiel_is_progressive(const MovReader *r) { return r->have_field_info && r->field_count == 1; }

bool mov_fiel_is_top_field_first(const MovReader *r) {
    return r->have_field_info && r->field_count == 2 && (r->field_detail == 1 || r->field_detail == 9);
}

static bool read_exact(FILE *f, void *dst, size_t n) { return fread(dst, 1, n, f) == n; }

int mov_atom_read_header(MovAtomHeader *h, FILE *f, uint64_t available) {
    if (available < 8) {
        zdebug("Not enough data for atom parse : %" PRIu64 "\n", available);
        return 1;
    }
    uint8_t b[8];
    if (!read_exact(f, b, 4)) {
        zdebug("Error reading header size : Can't read value (end of file ?)\n");
        return 1;
    }
    if (!read_exact(f, b + 4, 4)) {
        zdebug("Error reading header size : Can't read value (end of file ?\n");
        return 1;
    }
    uint64_t size = load_be32(b);
    std::memcpy(h->type, b + 4, 4);
    uint64_t payload;
    if (size == 0) {
        size = available;
        payload = available - 8;
    } else if (size == 1) {
        if (available < 16) {
            zdebug("Not enough data for extended parse atom : %" PRIu64 "\n", available);
            return 1;
        }
        uint8_t e[8];
        if (!read_exact(f, e, 8)) {
            zdebug("Error reading header size : Can't read value (end of file ?\n");
            return 1;
        }
        size = load_be64(e);
        if (size <= 16) {
            zdebug("Invalid 64bits size : %" PRIu64 "\n", size);
            return 1;
        }
        payload = size - 16;
    } else if (size < 8) {
        zdebug("Invalid size atom : %" PRIu64 "\n", size);
        return 1;
    } else {
        payload = size - 8;
    }
    if (size > available) {
        zdebug("Invalid data size and header\n");
        return 1;
    }
    off_t pos = ftello(f);
    if (pos < 0) {
        zdebug("Error reading offset : %s\n", strerror(errno));
        return 1;
    }
    h->size = size;
    h->payload_offset = uint64_t(pos);
    h->payload_size = payload;
    return 0;
}

int mov_atom_parse_header(MovAtomHeader *h, const uint8_t *buf, uint64_t offset, uint64_t remaining) {
    if (remaining < 8) {
        zdebug("Invalid size for atom parse\n");
        return 1;
    }
    const uint8_t *p = buf + offset;
    uint64_t size = load_be32(p);
    std::memcpy(h->type, p + 4, 4);
    if (load_be32(p + 4) == 0) return 1;
    if (size == 1) {
        if (remaining < 16) {
            zdebug("Not enough data for extended parse atom : %" PRIu64 "\n", remaining);
            return 1;
        }
        size = load_be64(p + 8);
        if (size < 16) return 1;
        if (size > remaining) {
            zdebug("Invalid data size and header\n");
            return 1;
        }
        h->size = size;
        h->payload_offset = offset + 16;
        h->payload_size = size - 16;
        return 0;
    }
    if (size == 0) {
        h->size = remaining;
        h->payload_offset = offset + 8;
        h->payload_size = remaining - 8;
        return 0;
    }
    if (size < 8) return 1;
    if (size > remaining) {
        zdebug("Err : Atom classic Invalid data size and header : Data len : %llu ; Max size : %llu\n",
               (unsigned long long)(size - 8), (unsigned long long)remaining);
        return 1;
    }
    h->size = size;
    h->payload_offset = offset + 8;
    h->payload_size = size - 8;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Sample-table helpers

MovChunkOffsets mov_parse_chunk_offsets(const uint8_t *moov, const MovAtomLocation &loc, uint32_t width) {
    if (loc.size < 8) throw_process_error("Stco atom size invalid");
    const uint8_t *p = moov + loc.offset;
    uint32_t count = load_be32(p + 4);
    if (count == 0) throw_process_error("Stco atom entries 0");
    if (width != 4 && width != 8) throw_process_error("Chunk Offset table, size offset invalid");
    if (uint64_t(loc.size) < uint64_t(count) * width + 8) throw_process_error("Stco atom invalid size entries");
    MovChunkOffsets out;
    out.offsets = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * count));
    if (!out.offsets) throw_process_error("Memory error offset table");
    out.count = count;
    for (uint32_t i = 0; i < count; i++)
        out.offsets[i] = width == 4 ? load_be32(p + 8 + 4 * uint64_t(i)) : load_be64(p + 8 + 8 * uint64_t(i));
    return out;
}

uint32_t *mov_expand_sample_to_chunk(const uint8_t *moov, const MovAtomLocation &loc, uint32_t chunk_count) {
    if (loc.size < 8) throw_process_error("Stsc atom size innvalid");
    const uint8_t *p = moov + loc.offset;
    uint32_t count = load_be32(p + 4);
    if (count == 0) throw_process_error("Stsc atom entries 0");
    if (uint64_t(loc.size) < uint64_t(count) * 12 + 8) throw_process_error("Stsc atom invalid size entries");
    uint32_t *table = static_cast<uint32_t *>(calloc(chunk_count ? chunk_count : 1, sizeof(uint32_t)));
    if (!table) throw_process_error("Not enough memory for stsc table");
    uint64_t pos = 0;
    try {
        for (uint32_t j = 0; j < count; j++) {
            const uint8_t *e = p + 8 + 12 * uint64_t(j);
            uint32_t first = load_be32(e);
            uint32_t spc = load_be32(e + 4);
            if (first == 0) throw_process_error("Invalid First chunk index (zero)");
            uint64_t end;
            if (j + 1 < count) {
                uint32_t next = load_be32(e + 12);
                if (next == 0) throw_process_error("Invalid Next First chunk index (zero)");
                end = uint64_t(next) - 1;
            } else {
                end = chunk_count;
            }
            if (uint64_t(first) - 1 < end) {
                uint64_t n = end - first + 1;
                if (pos + n > chunk_count) throw_process_error("Outside array index");
                for (uint64_t k = 0; k < n; k++) table[pos++] = spc;
            }
        }
        if (pos != chunk_count) throw_process_error("Stsc error");
    } catch (...) {
        free(table);
        throw;
    }
    return table;
}

// ---------------------------------------------------------------------------------------
// Stops

namespace {

std::atomic<bool (*)()> g_stop_check{nullptr};

// Asks the stop once every 1024 calls (an atom each): a stop asked ends the walk.
void poll_stop(uint64_t *calls) {
    if (++*calls % 1024 != 0) return;
    bool (*stopped)() = g_stop_check.load(std::memory_order_relaxed);
    if (stopped && stopped()) throw MovStopped("Stopped while the file's atoms were read");
}

}  // namespace

void mov_set_stop_check(bool (*stopped)()) { g_stop_check.store(stopped, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------
// Atom tree

namespace {

// An atom header as FFmpeg takes it: a size past what remains of its container is cut to
// it, and a type of zero is a type. 0 on success.
int parse_header_cut(MovAtomHeader *h, const uint8_t *buf, uint64_t offset, uint64_t remaining) {
    if (remaining < 8) return 1;
    const uint8_t *p = buf + offset;
    uint64_t size = load_be32(p), head = 8;
    if (size == 1) {
        if (remaining < 16) return 1;
        size = load_be64(p + 8), head = 16;
    } else if (size == 0) {
        size = remaining;
    }
    if (size < head) return 1;
    std::memcpy(h->type, p + 4, 4);
    h->size = std::min(size, remaining);
    h->payload_offset = offset + head;
    h->payload_size = h->size - head;
    return 0;
}

// A moov's payload as the open holds it: in memory, with slack past its end.
struct MemBytes {
    const uint8_t *p;
    void copy(uint8_t *dst, uint64_t at, size_t n) const { std::memcpy(dst, p + at, n); }
    uint32_t be32(uint64_t at) const { return load_be32(p + at); }
};

// A moov's payload as the claims walk reads it: from the file, a block at a time, so that
// what the walk costs does not follow the size the atom gives itself. Zeros past the end
// of the file.
class FileBytes {
public:
    FileBytes(FILE *f, uint64_t base, uint64_t file_size) : f_(f), base_(base), file_size_(file_size) {}
    void copy(uint8_t *dst, uint64_t at, size_t n) const {
        while (n > 0) {
            load(at / kBlock);
            const size_t in = size_t(std::min<uint64_t>(n, kBlock - at % kBlock));
            std::memcpy(dst, block_.data() + at % kBlock, in);
            dst += in, at += in, n -= in;
        }
    }
    uint32_t be32(uint64_t at) const {
        uint8_t b[4];
        copy(b, at, 4);
        return load_be32(b);
    }
    uint64_t size() const { return file_size_ > base_ ? file_size_ - base_ : 0; }

private:
    static constexpr uint64_t kBlock = 64 * 1024;
    void load(uint64_t block_no) const {
        if (block_no == block_no_) return;
        block_no_ = block_no;
        block_.assign(kBlock, 0);
        if (block_no > (UINT64_MAX - base_) / kBlock) return;
        const uint64_t from = base_ + block_no * kBlock;
        if (from < file_size_) file_read_at(f_, block_.data(), from, std::min(kBlock, file_size_ - from));
    }
    FILE *f_;
    uint64_t base_, file_size_;
    mutable std::vector<uint8_t> block_;
    mutable uint64_t block_no_ = UINT64_MAX;
};

// A compressed movie as the claims walk reads it, inflated (held by the caller). Zeros past
// its end.
class InflatedBytes {
public:
    explicit InflatedBytes(const SharedBytes &bytes) : b_(bytes) {}
    void copy(uint8_t *dst, uint64_t at, size_t n) const {
        const size_t in = at < b_.size() ? size_t(std::min<uint64_t>(n, b_.size() - at)) : 0;
        if (in) std::memcpy(dst, b_.data() + at, in);
        std::memset(dst + in, 0, n - in);
    }
    uint32_t be32(uint64_t at) const {
        uint8_t b[4];
        copy(b, at, 4);
        return load_be32(b);
    }
    uint64_t size() const { return b_.size(); }

private:
    const SharedBytes &b_;
};

// Calls fn(header) for each child of a container in the moov; stops when a header fails
// (fn_fail is called) or fn returns false. With `cut`, headers are read as
// parse_header_cut reads them.
template <typename Bytes, typename Fn, typename Fail>
    requires(!std::is_pointer_v<Bytes>)
void walk_children(const Bytes &bytes, uint64_t offset, uint64_t remaining, uint64_t min_left, Fn fn, Fail fail,
                   bool cut = false) {
    while (remaining >= min_left) {
        uint8_t head[16] = {};
        bytes.copy(head, offset, size_t(std::min<uint64_t>(remaining, sizeof(head))));
        MovAtomHeader h;
        if (cut ? parse_header_cut(&h, head, 0, remaining) : mov_atom_parse_header(&h, head, 0, remaining)) {
            fail();
            return;
        }
        h.payload_offset += offset;
        if (!fn(h)) return;
        offset = h.payload_offset + h.payload_size;
        remaining -= h.size;
    }
}

template <typename Fn, typename Fail>
void walk_children(const uint8_t *buf, uint64_t offset, uint64_t remaining, uint64_t min_left, Fn fn, Fail fail,
                   bool cut = false) {
    walk_children(MemBytes{buf}, offset, remaining, min_left, fn, fail, cut);
}

MovAtomLocation location_of(const MovAtomHeader &h) {
    return MovAtomLocation{h.payload_offset, uint32_t(h.payload_size)};
}

void parse_timecode_track(MovReader *r, const MovTrakAtoms &a, const uint8_t *moov) {
    MovChunkOffsets co;
    try {
        if (a.stsd.size < 12) throw_process_error("Invalid Stsd timecode trak");
        const uint8_t *s = moov + a.stsd.offset;
        uint32_t desc = load_be32(s + 8);
        if (uint64_t(a.stsd.size) < uint64_t(desc) + 8) throw_process_error("Invalid Stsd timecode trak");
        if (desc < 24) throw_process_error("Not enough data in Sample Description timecode");
        r->tc_flags = load_be32(s + 28);
        co = mov_parse_chunk_offsets(moov, a.chunk_offsets, a.chunk_offset_width);
        uint64_t pos = file_tell(r->file);
        uint8_t v[4];
        file_seek_from_start(r->file, co.offsets[0]);
        if (fread(v, 1, 4, r->file) != 4) throw_process_error("Can't read value (end of file ?)");
        r->tc_start_frame = load_be32(v);
        r->have_timecode = true;
        file_seek_from_start(r->file, pos);
    } catch (const std::exception &e) {
        r->have_timecode = false;
        zdebug("ERROR : Failed to parse tc trak : %s\n", e.what());
    } catch (...) {
        r->have_timecode = false;
        zdebug("ERROR : Failed to parse tc trak : %s\n", "ERROR : TC track");
    }
    free(co.offsets);
}

void parse_zelq(MovReader *r, const uint8_t *p, uint64_t size) {
    if (size < 20) return;
    try {
        r->meta_version = load_le16(p);
        if (r->meta_version != 1) {
            zdebug("Invalid zel version : %u\n", r->meta_version);
            throw_process_error("Invalid zel version");
        }
        r->meta_alpha_mode = p[2];
        if (r->meta_alpha_mode >= 3) {
            zdebug("Invalid zel alpha : %u\n", r->meta_alpha_mode);
            throw_process_error("Invalid zel alpha");
        }
        if (p[3] == 1) {
            r->meta_have_crop = 1;
            r->meta_display_w = load_le32(p + 4);
            r->meta_display_h = load_le32(p + 8);
            r->meta_crop_x = load_le32(p + 12);
            r->meta_crop_y = load_le32(p + 16);
            if (r->meta_display_w == 0 || r->meta_display_h == 0) {
                zdebug("Invalid zel crop : %u x %u\n", r->meta_display_w, r->meta_display_h);
                throw_process_error("Invalid zel display");
            }
        } else {
            r->meta_have_crop = 0;
            r->meta_display_w = r->meta_display_h = r->meta_crop_x = r->meta_crop_y = 0;
        }
        r->meta_set = true;
    } catch (const ProcessError &) {
        zdebug("Fail to read Zel Metadata (invalid values), set a s unset\n");
        r->meta_set = false;
    }
}

void parse_zela(MovReader *r, const uint8_t *p, uint64_t size) {
    if (r->meta_set && r->meta_alpha_mode != 0) return;
    if (size >= 8 && std::memcmp(p, "straight", 8) == 0) {
        r->meta_set = true;
        r->meta_alpha_mode = 2;
    } else if (size >= 17 && std::memcmp(p, "premultiply_black", 17) == 0) {
        r->meta_set = true;
        r->meta_alpha_mode = 1;
    }
}

void parse_udta(MovReader *r, const uint8_t *moov, const MovAtomHeader &udta) {
    if (udta.payload_size < 9) return;
    walk_children(
        moov, udta.payload_offset, udta.payload_size, 9,
        [&](const MovAtomHeader &h) {
            const uint8_t *p = moov + h.payload_offset;
            if (type_is(h.type, "ZELQ")) {
                parse_zelq(r, p, h.payload_size);
            } else if (type_is(h.type, "ZELA")) {
                parse_zela(r, p, h.payload_size);
            } else if (type_is(h.type, "ALFA")) {
                if (h.payload_size < 10) {
                    zdebug("Unknown size for alfa metadata : %llu\n", (unsigned long long)h.payload_size);
                } else {
                    uint32_t v = load_le32(p + 5);
                    if (v == 0 && p[9] == 0)
                        r->alfa_alpha_mode = 3;
                    else if (v == 1 && p[9] == 1)
                        r->alfa_alpha_mode = 2;
                }
            }
            return true;
        },
        [] { zdebug("Fail to parse UDTA additionnal atoms\n"); });
}

// Returns false when the trak must be dropped (the messages are printed here). With `cut`,
// atoms are read as parse_header_cut reads them.
template <typename Bytes>
bool gather_trak(MovTrakAtoms &a, const Bytes &moov, const MovAtomHeader &trak, bool cut = false) {
    bool ok = true;
    auto fail = [&](const char *msg) {
        return [&ok, msg] {
            zdebug("%s\n", msg);
            ok = false;
        };
    };
    walk_children(
        moov, trak.payload_offset, trak.payload_size, 8,
        [&](const MovAtomHeader &h) {
            if (type_is(h.type, "tkhd")) {
                a.tkhd = location_of(h);
            } else if (type_is(h.type, "mdia")) {
                walk_children(
                    moov, h.payload_offset, h.payload_size, 8,
                    [&](const MovAtomHeader &m) {
                        if (type_is(m.type, "mdhd")) {
                            a.mdhd = location_of(m);
                        } else if (type_is(m.type, "hdlr")) {
                            if (m.payload_size < 12) {
                                zdebug("Invalid MDIA HDLR size\n");
                                ok = false;
                                return false;
                            }
                            moov.copy(reinterpret_cast<uint8_t *>(a.handler), m.payload_offset + 8, 4);
                        } else if (type_is(m.type, "minf")) {
                            walk_children(
                                moov, m.payload_offset, m.payload_size, 8,
                                [&](const MovAtomHeader &n) {
                                    if (!type_is(n.type, "stbl")) return true;
                                    walk_children(
                                        moov, n.payload_offset, n.payload_size, 8,
                                        [&](const MovAtomHeader &s) {
                                            if (type_is(s.type, "stsd"))
                                                a.stsd = location_of(s);
                                            else if (type_is(s.type, "stts"))
                                                a.stts = location_of(s);
                                            else if (type_is(s.type, "stsc"))
                                                a.stsc = location_of(s);
                                            else if (type_is(s.type, "stsz"))
                                                a.stsz = location_of(s);
                                            else if (type_is(s.type, "stss"))
                                                a.stss = location_of(s);
                                            else if (type_is(s.type, "ctts"))
                                                a.ctts = location_of(s);
                                            else if (type_is(s.type, "stco")) {
                                                a.chunk_offsets = location_of(s);
                                                a.chunk_offset_width = 4;
                                            } else if (type_is(s.type, "co64")) {
                                                a.chunk_offsets = location_of(s);
                                                a.chunk_offset_width = 8;
                                            }
                                            return true;
                                        },
                                        fail("Fail to parse Stbl childs"), cut);
                                    return ok;
                                },
                                fail("Fail to parse Minf childs"), cut);
                        }
                        return ok;
                    },
                    fail("Fail to parse Mdia childs"), cut);
            }
            return ok;
        },
        fail("Fail to parse trak childs"), cut);
    if (!ok) zdebug("Erreur parse Trak\n");
    return ok;
}

bool all_present(const MovTrakAtoms &a) {
    return a.mdhd.present() && a.tkhd.present() && a.stts.present() && a.stsd.present() && a.stsz.present() &&
           a.stsc.present() && a.chunk_offsets.present();
}

// A sound track whose samples last one tick each is read by chunks: a sample may then be
// one frame of a compressed stream, under a byte.
template <typename Bytes>
bool read_by_chunks(const MovTrakAtoms &a, const Bytes &moov) {
    return type_is(a.handler, "soun") && a.stts.size >= 16 && moov.be32(a.stts.offset + 4) == 1 &&
           moov.be32(a.stts.offset + 12) == 1;
}

const char *track_kind_name(const MovTrakAtoms &a) {
    return type_is(a.handler, "vide") ? "video" : type_is(a.handler, "soun") ? "sound" : "data";
}

// Refuses a trak whose sample tables claim more than the file holds: a table whose entries
// would run past the end of the file, more samples than the file has bytes, or, for video,
// chunks that all lie past its end. Readers size their index by these counts (FFmpeg makes
// one entry per sample before it reads any), so what a file costs must follow its size.
// A file cut short keeps its claims within these bounds and is read as far as it goes.
template <typename Bytes>
void check_table_claims(uint64_t file_size, const MovTrakAtoms &a, const Bytes &moov, uint64_t moov_at,
                        uint64_t table_limit) {
    struct Table {
        const char *name;
        const MovAtomLocation &loc;
        uint32_t count_at, width;
    };
    const uint32_t const_size = a.stsz.size >= 12 ? moov.be32(a.stsz.offset + 4) : 0;
    const Table tables[] = {
        {"stts", a.stts, 4, 8},
        {"stsc", a.stsc, 4, 12},
        {"stsz", a.stsz, 8, const_size == 0 ? 4u : 0u},
        {a.chunk_offset_width == 8 ? "co64" : "stco", a.chunk_offsets, 4, a.chunk_offset_width},
        {"stss", a.stss, 4, 4},
        {"ctts", a.ctts, 4, 8},
    };
    for (const Table &t : tables) {
        if (t.loc.size < t.count_at + 4) continue;  // the track's own parse refuses it
        const uint64_t count = moov.be32(t.loc.offset + t.count_at);
        const uint64_t end = moov_at + t.loc.offset + t.count_at + 4 + count * t.width;
        if (end <= table_limit) continue;
        zdebug("ERROR : %s table of %" PRIu64 " entries ends at %" PRIu64 ", past the %" PRIu64 " bytes it may use\n",
               t.name, count, end, table_limit);
        throw MovUnusableError(std::string("The ") + track_kind_name(a) + " track's sample table (" + t.name +
                               ") runs past the end of the file");
    }
    // A constant size leaves the count free. A sound track read by chunks is indexed by
    // pieces of its chunks, whatever its count.
    if (const_size != 0 && !read_by_chunks(a, moov)) {
        const uint32_t count = moov.be32(a.stsz.offset + 8);
        if (count > file_size) {
            char text[160];
            snprintf(text, sizeof(text),
                     "The %s track claims %u samples, more than the file's %" PRIu64 " bytes can hold",
                     track_kind_name(a), count, file_size);
            throw MovUnusableError(text);
        }
    }
    // A video track whose chunks all start past the end of the file: no frame can be read.
    const uint32_t width = a.chunk_offset_width;
    if (type_is(a.handler, "vide") && (width == 4 || width == 8) && a.chunk_offsets.size >= 8) {
        const uint64_t p = a.chunk_offsets.offset;
        const uint64_t held = std::min<uint64_t>(moov.be32(p + 4), (a.chunk_offsets.size - 8) / width);
        bool inside = held == 0;
        for (uint64_t i = 0; i < held && !inside; i++) {
            const uint64_t at = p + 8 + width * i;
            inside = (width == 4 ? moov.be32(at) : uint64_t(moov.be32(at)) << 32 | moov.be32(at + 4)) < file_size;
        }
        if (!inside) throw MovUnusableError("None of the video track's samples lies inside the file");
    }
}

uint64_t add_capped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Index entries a reader makes for the track: one a sample, or for a sound track read by
// chunks one a piece of a chunk (FFmpeg cuts a chunk into pieces of at least 160 samples),
// counted here at the largest chunk the table gives.
template <typename Bytes>
uint64_t claimed_entries(const MovTrakAtoms &a, const Bytes &moov) {
    if (!read_by_chunks(a, moov)) return a.stsz.size >= 12 ? moov.be32(a.stsz.offset + 8) : 0;
    if (a.chunk_offsets.size < 8 || a.stsc.size < 8) return 0;
    const uint64_t stsc = a.stsc.offset;
    const uint64_t runs = std::min<uint64_t>(moov.be32(stsc + 4), (a.stsc.size - 8) / 12);
    uint64_t most = 0;
    for (uint64_t i = 0; i < runs; i++) most = std::max<uint64_t>(most, moov.be32(stsc + 8 + 12 * i + 4));
    return uint64_t(moov.be32(a.chunk_offsets.offset + 4)) * ((most + 159) / 160);
}

void parse_trak(MovReader *r, const uint8_t *moov, const MovTrakAtoms &a) {
    if (type_is(a.handler, "vide")) {
        if (!all_present(a)) {
            zdebug("Trak video missing atoms\n");
            return;
        }
        r->nb_video_tracks++;
        if (r->nb_video_tracks > 1) {
            zdebug("More than 1 video track found. Track ignored\n");
            return;
        }
        try {
            mov_reader_parse_video_track(r, a, moov);
        } catch (...) {
            zdebug("ERROR : Video track\n");
            throw;
        }
    } else if (type_is(a.handler, "soun")) {
        if (!all_present(a)) {
            zdebug("Trak audio missing atoms\n");
            return;
        }
        if (r->flags & MOV_FLAG_IGNORE_AUDIO) return;
        auto *grown = static_cast<MovAudioTrack *>(
            realloc(r->audio_tracks, sizeof(MovAudioTrack) * (uint64_t(r->nb_audio_tracks) + 1)));
        if (!grown) {
            zdebug("ERROR : Fail to add Audio track\n");
            return;
        }
        r->audio_tracks = grown;
        MovAudioTrack *t = &r->audio_tracks[r->nb_audio_tracks++];
        std::memset(t, 0, sizeof(*t));
        try {
            mov_reader_parse_audio_track(r, t, a, moov);
        } catch (const std::exception &e) {
            t->track_flags = 0x04;
            zdebug("ERROR : Failed to parse audio trak : %s\n", e.what());
        } catch (...) {
            t->track_flags = 0x04;
            zdebug("ERROR : Failed to parse audio trak : %s\n", "ERROR : Audio track");
        }
        // A track whose tables did not parse claims no sample it could not read.
        if (t->track_flags & 0x04) t->nb_samples = 0;
    } else if (type_is(a.handler, "tmcd")) {
        if (!all_present(a)) {
            zdebug("Trak tc missing atoms\n");
            return;
        }
        parse_timecode_track(r, a, moov);
    }
}

}  // namespace

void mov_reader_open(MovReader *r, const MovReaderParams *params) {
    mov_reader_init(r);
    r->flags = params->mov_intra_demuxer_flags;
    r->max_vfr_to_cfr_fps = params->max_vfr_to_cfr_fps;
    if (!params->path) throw_process_error("No input filepath mov demuxer");
    size_t len = strlen(params->path);
    r->path = static_cast<char *>(malloc(len + 1));
    if (!r->path) {
        zdebug("Fail to alloc str clone : (%zu)\n", len + 1);
        throw_alloc_error();
    }
    std::memcpy(r->path, params->path, len + 1);

    r->file = file_open_regular(r->path, &params->file);
    if (!r->file) {
        int e = errno;
        throw_process_errorf("Can't open file : %s. Error : %d. %s", r->path, e, strerror(e));
    }
    r->audio_mutex = new std::mutex;

    file_seek_to_end(r->file);
    try {
        r->file_size = file_tell(r->file);
    } catch (...) {
        rewind(r->file);
        throw;
    }
    if (r->file_size < 12) throw_process_error("Not a mov file (too small)");

    uint8_t tag[4];
    file_seek_from_start(r->file, 4);
    if (fread(tag, 1, 4, r->file) != 4) throw_process_error("Can't read value (end of file ?");
    if (std::memcmp(tag, "ftyp", 4) != 0 && std::memcmp(tag, "mdat", 4) != 0) {
        zdebug("Error unknown value start file : %u\n", load_le32(tag));
        throw_process_error("Not a mov file");
    }

    MovAtomHeader h;
    file_seek_from_start(r->file, 0);
    if (mov_atom_read_header(&h, r->file, r->file_size)) throw_process_error("Fail to read mov header");
    if (!(type_is(h.type, "mdat") || (type_is(h.type, "ftyp") && h.payload_size >= 4)))
        throw_process_error("Invalid Mov start file");
    uint64_t polls = 0;
    while (!type_is(h.type, "moov")) {
        poll_stop(&polls);
        uint64_t next = h.payload_offset + h.payload_size;
        if (next >= r->file_size) {
            // The end of the file comes before any moov.
            mov_atom_read_header(&h, r->file, 0);
            throw_process_error("Fail to parse root atom");
        }
        file_seek_from_start(r->file, next);
        if (mov_atom_read_header(&h, r->file, r->file_size - next)) throw_process_error("Fail to parse root atom");
    }

    if (h.payload_size >= (uint64_t(1) << 32)) throw_process_error("Invalid data len (overflow)");
    std::vector<uint8_t> moov;
    try {
        moov.resize(h.payload_size + 16);  // slack so fixed-width reads of a short atom stay inside
        file_read_at(r->file, moov.data(), h.payload_offset, h.payload_size);
    } catch (const std::exception &e) {
        zdebug("Errror read buffer from file obj : %s\n", e.what());
        throw;
    }
    std::vector<MovTrakAtoms> traks;
    walk_children(
        moov.data(), 0, h.payload_size, 8,
        [&](const MovAtomHeader &c) {
            // A compressed movie (older QuickTime files) is FFmpeg's to read.
            if (type_is(c.type, "cmov")) throw_process_error("Compressed movie atom (cmov)");
            MovTrakAtoms a;
            if (type_is(c.type, "trak") && gather_trak(a, MemBytes{moov.data()}, c))
                traks.push_back(a);
            else if (type_is(c.type, "udta"))
                parse_udta(r, moov.data(), c);
            return true;
        },
        [] {});
    // Every trak's claims first: a trak the parse gives up on is still read by others. A
    // reader of the sound alone never looks at the video's tables.
    for (const MovTrakAtoms &a : traks)
        if (!(type_is(a.handler, "vide") && (r->flags & MOV_FLAG_SOUND_ONLY)))
            check_table_claims(r->file_size, a, MemBytes{moov.data()}, h.payload_offset, r->file_size);
    for (const MovTrakAtoms &a : traks) parse_trak(r, moov.data(), a);
}

// ---------------------------------------------------------------------------------------
// Claims walk

namespace {

// What FFmpeg may build from a file's index as a whole: 2^24 entries (384 MiB at its 24
// bytes an entry). Real files stay below: 24 hours of 48 kHz AAC make 4.05 M entries,
// 10 hours at 60 fps with its AAC 3.85 M.
constexpr uint64_t kMaxIndexEntries = uint64_t(1) << 24;
// FFmpeg gives up on atoms nested deeper than this.
constexpr int kMaxDepth = 12;
// Edit lists whose expansion is counted edit by edit; longer ones cost each edit the
// whole track.
constexpr uint64_t kMaxCountedEdits = uint64_t(1) << 16;

MovAtomLocation claim_location(const MovAtomHeader &h) {
    return MovAtomLocation{h.payload_offset, uint32_t(std::min<uint64_t>(h.payload_size, UINT32_MAX))};
}

// The atoms FFmpeg's demuxer takes for a track's, wherever they lie within its trak: the
// last of each kind stands.
struct TrakClaims {
    MovTrakAtoms atoms;
    MovAtomLocation elst, stss, ctts;
    uint32_t media_timescale = 1;
    bool compact_sizes = false;  // stz2
};

template <typename Bytes>
uint32_t read_timescale(const Bytes &b, const MovAtomHeader &h) {
    if (h.payload_size < 24) return 1;
    uint8_t version = 0;
    b.copy(&version, h.payload_offset, 1);
    const uint64_t at = h.payload_offset + (version == 1 ? 20 : 12);
    if (version == 1 && h.payload_size < 32) return 1;
    const uint32_t v = b.be32(at);
    return v == 0 || v > uint32_t(INT32_MAX) ? 1 : v;
}

// Samples whose decoding time is below `v`, for each query in turn (ascending), over the
// runs of the time-to-sample table; the samples past its runs take the last run's length.
class DtsCounter {
public:
    template <typename Bytes>
    DtsCounter(const Bytes &b, const MovAtomLocation &stts, uint64_t samples) : samples_(samples) {
        const uint64_t n = stts.size >= 8 ? std::min<uint64_t>(b.be32(stts.offset + 4), (stts.size - 8) / 8) : 0;
        runs_.reserve(size_t(std::min<uint64_t>(n, 1u << 20)));
        uint64_t held = 0;
        for (uint64_t i = 0; i < n && held < samples; i++) {
            const uint64_t count = std::min<uint64_t>(b.be32(stts.offset + 8 + 8 * i), samples - held);
            const uint32_t length = b.be32(stts.offset + 12 + 8 * i);
            if (length > uint32_t(INT32_MAX)) backwards_ = true;
            if (count == 0) continue;
            if (!runs_.empty() && runs_.back().length == length)
                runs_.back().count += count;
            else
                runs_.push_back({count, length});
            held += count;
        }
        if (held < samples) runs_.push_back({samples - held, runs_.empty() ? 0 : runs_.back().length});
    }
    // Lengths FFmpeg may take for negative: times are then not in order.
    bool backwards() const { return backwards_; }
    uint64_t below(__int128 v) {
        while (run_ < runs_.size()) {
            const Run &r = runs_[run_];
            const __int128 end = dts_ + __int128(r.count) * r.length;
            if (end >= v && !(r.length == 0 && dts_ < v)) break;
            dts_ = end, first_ += r.count, run_++;
        }
        if (run_ == runs_.size()) return samples_;
        const Run &r = runs_[run_];
        if (v <= dts_) return first_;
        const __int128 in = r.length == 0 ? __int128(r.count) : (v - dts_ + r.length - 1) / r.length;
        return first_ + uint64_t(std::min<__int128>(in, r.count));
    }

private:
    struct Run {
        uint64_t count;
        uint32_t length;
    };
    std::vector<Run> runs_;
    uint64_t samples_, first_ = 0;
    size_t run_ = 0;
    __int128 dts_ = 0;
    bool backwards_ = false;
};

// The largest run of samples between key frames (all are key frames without a table, only
// the first with an empty one).
template <typename Bytes>
uint64_t key_frame_gap(const Bytes &b, const TrakClaims &t, uint64_t samples, bool sound) {
    if (t.stss.size < 8) return 1;
    const uint64_t n = std::min<uint64_t>(b.be32(t.stss.offset + 4), (t.stss.size - 8) / 4);
    if (n == 0) return sound ? 1 : samples;
    uint64_t gap = 0, previous = 1;
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t key = b.be32(t.stss.offset + 8 + 4 * i);
        gap = std::max(gap, key > previous ? key - previous : previous - key);
        previous = key;
    }
    gap = std::max(gap, samples > previous ? samples - previous : 0);
    return std::min(std::max<uint64_t>(gap, 1), samples);
}

// The largest shift of presentation from decoding time the track gives.
template <typename Bytes>
uint64_t largest_shift(const Bytes &b, const TrakClaims &t) {
    if (t.ctts.size < 8) return 0;
    const uint64_t n = std::min<uint64_t>(b.be32(t.ctts.offset + 4), (t.ctts.size - 8) / 8);
    uint64_t most = 0;
    for (uint64_t i = 0; i < n; i++) {
        const int32_t shift = int32_t(b.be32(t.ctts.offset + 12 + 8 * i));
        most = std::max<uint64_t>(most, shift < 0 ? uint64_t(-int64_t(shift)) : uint64_t(shift));
    }
    return most;
}

// Index entries FFmpeg's edit-list rebuild makes for the track: for each edit, the samples
// its time range covers, back to the key frame before it (a second earlier for sound) and
// on to the second key frame after it, at least one and at most the track's entries. Edits
// before the first that holds media cost nothing. 0 without an edit list.
template <typename Bytes>
uint64_t edit_expansion(const Bytes &b, const TrakClaims &t, uint64_t entries, uint32_t movie_timescale,
                        bool by_chunks) {
    if (t.elst.size < 8 || entries == 0 || movie_timescale == 0) return 0;
    uint8_t version = 0;
    b.copy(&version, t.elst.offset, 1);
    const uint64_t width = version == 1 ? 20 : 12;
    const uint64_t n = (t.elst.size - 8) / width;
    struct Edit {
        __int128 from, to;
    };
    std::vector<Edit> edits;
    uint64_t counted = 0, processed = 0;
    bool media_seen = false;
    const bool sound = type_is(t.atoms.handler, "soun");
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t at = t.elst.offset + 8 + width * i;
        int64_t duration, time;
        if (version == 1) {
            duration = int64_t(uint64_t(b.be32(at)) << 32 | b.be32(at + 4));
            time = int64_t(uint64_t(b.be32(at + 8)) << 32 | b.be32(at + 12));
        } else {
            duration = b.be32(at);
            time = int32_t(b.be32(at + 4));
        }
        if (!media_seen && time == -1) continue;
        media_seen = true;
        processed++;
        if (by_chunks || processed > kMaxCountedEdits) continue;
        const __int128 length = __int128(duration) * t.media_timescale / movie_timescale;
        const __int128 reach = sound ? t.media_timescale : 0;
        edits.push_back({__int128(time) - reach, __int128(time) + length});
    }
    if (by_chunks || processed > kMaxCountedEdits) return processed > UINT64_MAX / entries ? UINT64_MAX : processed * entries;
    DtsCounter dts(b, t.atoms.stts, entries);
    if (dts.backwards()) return processed > UINT64_MAX / entries ? UINT64_MAX : processed * entries;
    const __int128 shift = largest_shift(b, t);
    const uint64_t around = 2 * key_frame_gap(b, t, entries, sound) + 2;
    // Each edit's bounds, answered in ascending order.
    std::vector<std::pair<__int128, size_t>> queries;
    queries.reserve(2 * edits.size());
    for (size_t i = 0; i < edits.size(); i++) {
        queries.push_back({edits[i].from - shift, 2 * i});
        queries.push_back({edits[i].to + shift + 1, 2 * i + 1});
    }
    std::sort(queries.begin(), queries.end());
    std::vector<uint64_t> below(queries.size());
    for (const auto &q : queries) below[q.second] = dts.below(q.first);
    for (size_t i = 0; i < edits.size(); i++) {
        const uint64_t in = below[2 * i + 1] > below[2 * i] ? below[2 * i + 1] - below[2 * i] : 0;
        counted = add_capped(counted, std::max<uint64_t>(1, std::min(entries, add_capped(in, around))));
    }
    return counted;
}

std::atomic<uint64_t> g_inflated_movies{0};

// Inflates a compressed movie as FFmpeg does (zlib, into the size its header gives);
// false when FFmpeg would not read it. *whole tells whether its stream ended within that
// size, as FFmpeg requires to read it at all. Throws past what a file's movies may inflate
// to. The movie goes into a memory file when `shareable`.
template <typename Bytes>
bool inflate_movie(const Bytes &b, const MovAtomHeader &cmov, uint64_t *inflated, std::unique_ptr<SharedBytes> *out,
                   bool *whole, bool shareable = false) {
    *whole = false;
    if (cmov.payload_size < 24) return false;
    uint8_t head[24];
    b.copy(head, cmov.payload_offset, sizeof head);
    if (std::memcmp(head + 4, "dcomzlib", 8) != 0 || std::memcmp(head + 16, "cmvd", 4) != 0) return false;
    const uint64_t size = load_be32(head + 20);
    if (size > kMovMaxInflatedMovie - std::min(*inflated, kMovMaxInflatedMovie)) {
        char text[160];
        snprintf(text, sizeof text, "The file's compressed movie inflates to %" PRIu64 " bytes, more than a movie may take",
                 *inflated + size);
        throw MovUnusableError(text);
    }
    *inflated += size;
    g_inflated_movies.fetch_add(1, std::memory_order_relaxed);
    *out = std::make_unique<SharedBytes>(size_t(size), shareable);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_out = (*out)->data();
    std::vector<uint8_t> block(64 * 1024);
    int status = Z_OK;
    uint64_t produced = 0;
    try {
        // Once the size is reached, the rest is read with no room left: the stream's end, or
        // more than that size.
        for (uint64_t at = cmov.payload_offset + 24, end = cmov.payload_offset + cmov.payload_size;
             at < end && status == Z_OK;) {
            const size_t n = size_t(std::min<uint64_t>(block.size(), end - at));
            b.copy(block.data(), at, n);
            at += n;
            z.next_in = block.data();
            z.avail_in = uInt(n);
            while (status == Z_OK && z.avail_in > 0) {
                // A megabyte a step, a stop heard between: a few bytes inflate to 64 MiB.
                uint64_t ask = 1023;
                poll_stop(&ask);
                z.avail_out = uInt(std::min<uint64_t>(size - produced, uint64_t(1) << 20));
                const uInt room = z.avail_out;
                status = inflate(&z, Z_NO_FLUSH);
                produced += room - z.avail_out;
            }
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    (*out)->shrink(size_t(produced));
    inflateEnd(&z);
    *whole = status == Z_STREAM_END;
    // What inflated before an error is read too: a claim there counts whatever follows.
    return produced > 0;
}

// Where a compressed movie lies in a file laid out as MovPlainMovie says: the movie atom's
// offset and its compressed movie's atom.
struct PlainLayout {
    uint64_t moov_at = 0;
    MovAtomHeader cmov{};
};

// The file's top-level atoms, when they are laid out so (a few of them: real files have
// less than ten); false otherwise.
bool plain_layout(FILE *f, uint64_t size, PlainLayout *out) {
    constexpr uint64_t kMostAtoms = 1024;
    uint8_t head[16];
    const auto read = [&](uint64_t at, size_t n) {
        try {
            file_read_at(f, head, at, n);
            return true;
        } catch (const ProcessError &) { return false; }
    };
    if (size >= 3 && (!read(0, 3) || std::memcmp(head, "ID3", 3) == 0)) return false;  // FFmpeg skips such a tag
    bool found = false;
    for (uint64_t at = 0, n = 0; at < size; ++n) {
        if (size - at < 8 || n == kMostAtoms || !read(at, size_t(std::min<uint64_t>(16, size - at)))) return false;
        uint64_t length = load_be32(head), header = 8;
        if (length == 1) {
            if (size - at < 16) return false;
            length = load_be64(head + 8), header = 16;
        }
        if (length < header || length > size - at) return false;
        char type[4];
        std::memcpy(type, head + 4, 4);
        if (type_is(type, "moov")) {
            if (found || length - header < 8 + 24 || length > kMovMaxInflatedMovie || !read(at + header, 8)) return false;
            if (load_be32(head) != length - header || std::memcmp(head + 4, "cmov", 4) != 0) return false;
            found = true;
            out->moov_at = at;
            std::memcpy(out->cmov.type, "cmov", 4);
            out->cmov.size = length - header;
            out->cmov.payload_offset = at + header + 8;
            out->cmov.payload_size = length - header - 8;
        } else if (!(type_is(type, "mdat") || type_is(type, "wide") || type_is(type, "free") ||
                     type_is(type, "skip") || (n == 0 && type_is(type, "ftyp")))) {
            return false;
        }
        at += length;
    }
    return found;
}

// Whether FFmpeg reads the inflated movie the same past the file's end: none of the atoms
// it reads by where they lie, or only in a fragmented file, nor another compressed movie,
// found anywhere in its bytes.
bool readable_in_place(const SharedBytes &movie) {
    if (movie.size() < 8 || movie.size() > kMovMaxInflatedMovie) return false;
    static constexpr const char *kKinds[] = {"moof", "traf", "trun", "tfhd", "tfdt", "sidx", "mvex", "mfra",
                                             "tfra", "mfro", "saio", "saiz", "senc", "uuid", "cmov"};
    bool first[256] = {};
    for (const char *k : kKinds) first[uint8_t(k[0])] = true;
    const uint8_t *p = movie.data();
    for (size_t i = 0; i + 4 <= movie.size(); ++i) {
        if (!first[p[i]]) continue;
        for (const char *k : kKinds)
            if (std::memcmp(p + i, k, 4) == 0) return false;
    }
    return true;
}

std::shared_ptr<MovPlainMovie> plain_record(FILE *f, uint64_t size, const PlainLayout &layout) {
    auto record = std::make_shared<MovPlainMovie>();
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return nullptr;
    record->file_size = size;
    record->moov_at = layout.moov_at;
    record->dev = uint64_t(st.st_dev);
    record->ino = uint64_t(st.st_ino);
    record->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    record->ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return record;
}

// The containers FFmpeg's demuxer reads child by child, with its own table of atoms.
bool read_as_container(const char t[4]) {
    for (const char *c : {"moof", "traf", "mdia", "minf", "stbl", "edts", "dinf", "mvex", "tref", "udta", "sinf",
                          "schi", "wave", "ilst"})
        if (type_is(t, c)) return true;
    return false;
}

// Where the walk looks, as FFmpeg's demuxer reads a file: every atom it takes for the
// movie (moov, a hoov or, when the file has no moov, a free beginning with a movie header
// or a compressed movie; a compressed movie wherever it lies, inflated), every track it
// makes a stream of (at the top level too), every fragment run, wherever they lie in the
// atoms it reads, and the tables of each track found anywhere inside its trak.
class ClaimWalk {
public:
    ClaimWalk(FILE *f, uint64_t file_size) : f_(f), file_size_(file_size) {}

    // Keeps the movie of the compressed movie atom at `at` (its payload's offset) inflated,
    // when it inflates whole.
    void keep_movie_at(uint64_t at) { keep_at_ = at; }
    // The movie kept, when it was the only compressed movie inflated.
    std::unique_ptr<SharedBytes> kept_movie() { return compressed_ == 1 ? std::move(kept_) : nullptr; }

    void walk_file() {
        const FileBytes file(f_, 0, file_size_);
        walk(file, 0, file_size_, Level::Top, 0, nullptr);
        if (!found_moov_) {  // FFmpeg reads the file again, taking a free atom for the movie
            retry_ = true;
            walk(file, 0, file_size_, Level::Top, 0, nullptr);
        }
    }
    uint64_t track_entries = 0, fragment_entries = 0, nb_traks = 0;
    bool edits_repeat = false;

private:
    enum class Level { Top, Movie, Other };

    template <typename Bytes>
    void walk(const Bytes &b, uint64_t from, uint64_t end, Level level, int depth, TrakClaims *trak) {
        if (depth > kMaxDepth) return;
        walk_children(
            b, from, end - from, 8,
            [&](const MovAtomHeader &h) {
                dispatch(b, h, level, depth, trak);
                return !(level == Level::Other && (type_is(h.type, "trak") || type_is(h.type, "mdat")));
            },
            [] {}, true);
    }

    template <typename Bytes>
    void dispatch(const Bytes &b, MovAtomHeader h, Level level, int depth, TrakClaims *trak) {
        poll();
        const uint64_t from = h.payload_offset, end = h.payload_offset + h.payload_size;
        if ((type_is(h.type, "hoov") || (retry_ && type_is(h.type, "free"))) && h.payload_size >= 8) {
            const uint32_t first = b.be32(from + 4);
            if (first == fourcc("mvhd") || first == fourcc("cmov")) std::memcpy(h.type, "moov", 4);
        }
        if (type_is(h.type, "moov")) {
            if (found_moov_) return;
            walk(b, from, end, Level::Movie, depth + 1, trak);
            found_moov_ = true;
        } else if (type_is(h.type, "trak")) {
            if (level == Level::Other) return;
            TrakClaims t;
            walk(b, from, end, Level::Other, depth + 1, &t);
            count_trak(b, t);
        } else if (type_is(h.type, "cmov")) {
            ++compressed_;
            std::unique_ptr<SharedBytes> plain;
            bool whole = false;
            constexpr bool kTop = std::is_same_v<Bytes, FileBytes>;
            if (!inflate_movie(b, h, &inflated_, &plain, &whole, kTop && h.payload_offset == keep_at_)) return;
            const InflatedBytes movie(*plain);
            walk(movie, 0, movie.size(), Level::Movie, depth + 1, trak);
            if constexpr (kTop)
                if (whole && h.payload_offset == keep_at_) kept_ = std::move(plain);
        } else if (type_is(h.type, "trun")) {
            if (h.payload_size >= 8) fragment_entries = add_capped(fragment_entries, b.be32(from + 4));
        } else if (type_is(h.type, "meta")) {
            // FFmpeg reads a meta atom from its handler on, looked for four bytes at a time.
            for (uint64_t at = from; at + 8 <= end; at += 4)
                if (b.be32(at + 4) == fourcc("hdlr")) return walk(b, at, end, Level::Other, depth + 1, trak);
        } else if (read_as_container(h.type)) {
            walk(b, from, end, Level::Other, depth + 1, trak);
        } else if (type_is(h.type, "mvhd")) {
            movie_timescale_ = read_timescale(b, h);
        } else if (type_is(h.type, "stsd")) {
            if (trak) trak->atoms.stsd = claim_location(h);
            look_into_descriptions(b, from, end, depth, trak);
        } else if (trak) {
            take_table(b, h, trak);
        }
    }

    // Sample descriptions end with atoms of their own, at places that vary with their kind,
    // which FFmpeg reads as it reads a container: any movie, compressed movie or fragment
    // among them is looked for byte by byte.
    template <typename Bytes>
    void look_into_descriptions(const Bytes &b, uint64_t from, uint64_t end, int depth, TrakClaims *trak) {
        uint8_t window[4096 + 8];
        for (uint64_t at = from + 8; at + 8 <= end;) {
            const size_t n = size_t(std::min<uint64_t>(sizeof window, end - at));
            b.copy(window, at, n);
            poll();
            uint64_t next = at + (n > 7 ? n - 7 : 1);
            for (size_t i = 0; i + 8 <= n; i++) {
                const char *t = reinterpret_cast<const char *>(window + i + 4);
                if (!(type_is(t, "moov") || type_is(t, "cmov") || type_is(t, "hoov") || type_is(t, "moof") ||
                      type_is(t, "trun") || type_is(t, "traf") || (retry_ && type_is(t, "free"))))
                    continue;
                uint8_t head[16] = {};
                b.copy(head, at + i, size_t(std::min<uint64_t>(16, end - (at + i))));
                MovAtomHeader h;
                if (parse_header_cut(&h, head, 0, end - (at + i))) continue;
                h.payload_offset += at + i;
                dispatch(b, h, Level::Other, depth + 1, trak);
                next = std::max(next, h.payload_offset + h.payload_size);
                break;
            }
            at = next;
        }
    }

    template <typename Bytes>
    void take_table(const Bytes &b, const MovAtomHeader &h, TrakClaims *t) {
        MovTrakAtoms &a = t->atoms;
        const MovAtomLocation at = claim_location(h);
        if (type_is(h.type, "tkhd")) {
            a.tkhd = at;
        } else if (type_is(h.type, "mdhd")) {
            a.mdhd = at;
            t->media_timescale = read_timescale(b, h);
        } else if (type_is(h.type, "hdlr")) {
            // The track's kind: the handler's subtype, when FFmpeg knows it.
            if (h.payload_size < 12) return;
            char kind[4];
            b.copy(reinterpret_cast<uint8_t *>(kind), h.payload_offset + 8, 4);
            if (type_is(kind, "vide") || type_is(kind, "soun") || type_is(kind, "subp") || type_is(kind, "clcp"))
                std::memcpy(a.handler, kind, 4);
        } else if (type_is(h.type, "stts")) {
            a.stts = at;
        } else if (type_is(h.type, "stsc")) {
            a.stsc = at;
        } else if (type_is(h.type, "stsz") || type_is(h.type, "stz2")) {
            a.stsz = at;
            t->compact_sizes = type_is(h.type, "stz2");
        } else if (type_is(h.type, "stco") || type_is(h.type, "co64")) {
            a.chunk_offsets = at;
            a.chunk_offset_width = type_is(h.type, "co64") ? 8 : 4;
        } else if (type_is(h.type, "elst")) {
            t->elst = at;
        } else if (type_is(h.type, "stss")) {
            t->stss = at;
        } else if (type_is(h.type, "ctts")) {
            t->ctts = at;
        }
    }

    template <typename Bytes>
    void count_trak(const Bytes &b, TrakClaims &t) {
        ++nb_traks;
        if (t.compact_sizes) {
            // Entries of 4 to 32 bits: only the count is the claim.
            const uint64_t entries = t.atoms.stsz.size >= 12 ? b.be32(t.atoms.stsz.offset + 8) : 0;
            t.atoms.stsz = MovAtomLocation{};
            check_table_claims(file_size_, t.atoms, b, 0, b.size());
            track_entries = add_capped(track_entries, entries);
            return;
        }
        check_table_claims(file_size_, t.atoms, b, 0, b.size());
        const uint64_t entries = claimed_entries(t.atoms, b);
        const uint64_t edited = edit_expansion(b, t, entries, movie_timescale_, read_by_chunks(t.atoms, b));
        edits_repeat |= edited > entries;
        track_entries = add_capped(track_entries, std::max(entries, edited));
    }

    void poll() { poll_stop(&polls_); }

    FILE *f_;
    uint64_t file_size_, inflated_ = 0, polls_ = 0;
    uint32_t movie_timescale_ = 0;
    bool found_moov_ = false, retry_ = false;
    uint64_t keep_at_ = UINT64_MAX, compressed_ = 0;
    std::unique_ptr<SharedBytes> kept_;
};

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// The regular file at `path`, with its size; null when it cannot be opened or sized. Another
// file than a known `expected` throws FileChangedError.
OpenFile open_sized(const char *path, uint64_t *size, const FileIdentity *expected = nullptr) {
    FILE *f = nullptr;
    try {
        f = path ? file_open_regular(path, expected) : nullptr;
    } catch (const FileChangedError &) {
        throw;
    } catch (const ProcessError &) {}
    OpenFile file(f);
    if (!file) return file;
    try {
        file_seek_to_end(f);
        *size = file_tell(f);
    } catch (const ProcessError &) {
        file.reset();
    }
    return file;
}

}  // namespace

void mov_check_file_claims(const char *path, std::shared_ptr<const MovPlainMovie> *plain,
                           const FileIdentity *expected) {
    if (plain) plain->reset();
    uint64_t size = 0;
    const OpenFile file = open_sized(path, &size, expected);
    if (!file) return;
    FILE *f = file.get();
    ClaimWalk walk(f, size);
    PlainLayout layout;
    const bool compressed = plain && plain_layout(f, size, &layout);
    if (compressed) walk.keep_movie_at(layout.cmov.payload_offset);
    bool walked = false;
    try {
        walk.walk_file();
        walked = true;
    } catch (const MovUnusableError &) { throw; } catch (const MovStopped &) { throw; } catch (const ProcessError &e) {
        zdebug("Claims walk ended : %s\n", e.what());  // what was walked is still checked
    } catch (const std::bad_alloc &) { zdebug("Claims walk ended : out of memory\n"); }
    // FFmpeg steps through every track for each sample it reads, so the samples times the
    // tracks bound the reading's cost: kept within a few steps a byte. Files of honest
    // tracks stay far below (a still picture with 16 silent sound tracks: about one).
    const uint64_t tracks = walk.track_entries, fragments = walk.fragment_entries, nb_traks = walk.nb_traks;
    const uint64_t total = add_capped(tracks, fragments);
    constexpr uint64_t kStepsPerByte = 8;
    const bool over_tracks = nb_traks > 1 && (total > UINT64_MAX / nb_traks || total * nb_traks / kStepsPerByte > size);
    if (total <= size && !over_tracks && total <= kMaxIndexEntries) {
        // A walk cut short leaves the movie to be looked at on its own.
        if (compressed && walked) {
            std::shared_ptr<MovPlainMovie> record = plain_record(f, size, layout);
            std::unique_ptr<SharedBytes> movie = walk.kept_movie();
            if (record && movie && readable_in_place(*movie)) record->movie = std::move(movie);
            *plain = std::move(record);
        }
        return;
    }
    const char *who = fragments == 0 ? (walk.edits_repeat ? "tracks with their edit lists" : "tracks")
                      : tracks == 0  ? "fragments"
                                     : "tracks and fragments";
    char text[240];
    if (total <= size && !over_tracks) {
        snprintf(text, sizeof text, "The file's %s claim %" PRIu64 " samples in all, more than can be indexed", who,
                 total);
        throw MovUnusableError(text);
    }
    int n = snprintf(text, sizeof(text), "The file's %s claim %" PRIu64 " samples in all, more than its %" PRIu64
                     " bytes can hold", who, total, size);
    if (total <= size && n > 0 && size_t(n) < sizeof(text))
        snprintf(text + n, sizeof(text) - size_t(n), " for its %" PRIu64 " tracks", nb_traks);
    throw MovUnusableError(text);
}

std::shared_ptr<const MovPlainMovie> mov_plain_movie(const char *path) {
    uint64_t size = 0;
    const OpenFile opened = open_sized(path, &size);
    if (!opened) return nullptr;
    FILE *f = opened.get();
    PlainLayout layout;
    if (!plain_layout(f, size, &layout)) return nullptr;
    const FileBytes file(f, 0, size);
    std::shared_ptr<MovPlainMovie> record = plain_record(f, size, layout);
    if (!record) return nullptr;
    try {
        std::unique_ptr<SharedBytes> movie;
        uint64_t inflated = 0;
        bool whole = false;
        if (inflate_movie(file, layout.cmov, &inflated, &movie, &whole) && whole && readable_in_place(*movie))
            record->movie = std::move(movie);
    } catch (const MovStopped &) { throw; } catch (const ProcessError &) {} catch (const std::bad_alloc &) {}
    return record;
}

uint64_t mov_inflated_movies() { return g_inflated_movies.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------
// PCM format

AudioSampleFormat mov_reader_get_pcm_format(const MovAudioTrack *t) {
    if (!t || !t->pcm_supported) return AudioSampleFormat_Unsupported;
    static const uint32_t pcm_codes[] = {fourcc("fl32"), fourcc("fl64"), fourcc("in24"), fourcc("in32"),
                                         fourcc("lpcm"), fourcc("raw "), fourcc("twos"), fourcc("sowt")};
    bool known = false;
    for (uint32_t c : pcm_codes) known |= (c == t->codec);
    if (!known) return AudioSampleFormat_Unsupported;
    bool be = (t->pcm_flags & 0x02) != 0;
    uint32_t kind = t->pcm_flags & 0x05;
    switch (t->bits_per_sample) {
    case 8:
        if (kind != 0) {
            zdebug("Mov Pcm : 8 bits PCM audio unsupported mode\n");
            return AudioSampleFormat_Unsupported;
        }
        return AudioSampleFormat_U8;
    case 16:
        if (kind != 0x04) {
            zdebug("Mov Pcm 16 bits PCM audio unsupported mode\n");
            return AudioSampleFormat_Unsupported;
        }
        return be ? AudioSampleFormat_S16BE : AudioSampleFormat_S16LE;
    case 24:
        if (kind != 0x04) {
            zdebug("Mov Pcm 24 bits PCM audio unsupported mode\n");
            return AudioSampleFormat_Unsupported;
        }
        return be ? AudioSampleFormat_S24BE : AudioSampleFormat_S24LE;
    case 32:
        if (kind == 0x01) return be ? AudioSampleFormat_F32BE : AudioSampleFormat_F32LE;
        if (kind == 0x04) return be ? AudioSampleFormat_S32BE : AudioSampleFormat_S32LE;
        zdebug("Mov Pcm 32 bits PCM audio unsupported mode\n");
        return AudioSampleFormat_Unsupported;
    case 64:
        if (kind != 0x01) {
            zdebug("64 bits PCM audio unsupported mode\n");
            return AudioSampleFormat_Unsupported;
        }
        return be ? AudioSampleFormat_F64BE : AudioSampleFormat_F64LE;
    default: zdebug("Audio track PCM codec unsupported\n"); return AudioSampleFormat_Unsupported;
    }
}

// MOV reader: the record, open and close, the walk over the file and the atom tree,
// the timecode track, user data and the sample-table helpers shared by the tracks.
#include "container/mov/mov_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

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
        for (size_t i = 0; i < n; i++) dst[i] = byte(at + i);
    }
    uint32_t be32(uint64_t at) const {
        uint8_t b[4];
        copy(b, at, 4);
        return load_be32(b);
    }

private:
    static constexpr uint64_t kBlock = 64 * 1024;
    uint8_t byte(uint64_t at) const {
        if (at / kBlock != block_no_) {
            block_no_ = at / kBlock;
            block_.assign(kBlock, 0);
            const uint64_t from = base_ + block_no_ * kBlock;
            if (from < file_size_) file_read_at(f_, block_.data(), from, std::min(kBlock, file_size_ - from));
        }
        return block_[at % kBlock];
    }
    FILE *f_;
    uint64_t base_, file_size_;
    mutable std::vector<uint8_t> block_;
    mutable uint64_t block_no_ = UINT64_MAX;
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
void check_table_claims(uint64_t file_size, const MovTrakAtoms &a, const Bytes &moov, uint64_t moov_at) {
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
        if (end <= file_size) continue;
        zdebug("ERROR : %s table of %" PRIu64 " entries ends at %" PRIu64 ", past the file's %" PRIu64 " bytes\n",
               t.name, count, end, file_size);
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

// The moov's traks, each checked as check_table_claims does; returns the index entries they
// claim together, and their number in `nb_traks`. The atoms are read as FFmpeg reads them
// (see parse_header_cut), and a trak whose atoms stop parsing partway is checked on the
// tables found before.
uint64_t moov_claims(FILE *f, const MovAtomHeader &h, uint64_t file_size, uint64_t *nb_traks) {
    const FileBytes moov(f, h.payload_offset, file_size);
    uint64_t total = 0;
    walk_children(
        moov, 0, h.payload_size, 8,
        [&](const MovAtomHeader &c) {
            if (!type_is(c.type, "trak")) return true;
            MovTrakAtoms a;
            gather_trak(a, moov, c, true);
            check_table_claims(file_size, a, moov, h.payload_offset);
            total = add_capped(total, claimed_entries(a, moov));
            ++*nb_traks;
            return true;
        },
        [] {}, true);
    return total;
}

// Calls fn(header) for each child of the atom (the file's top level for none), read from
// the file as parse_header_cut reads them.
template <typename Fn>
void walk_file_children(FILE *f, uint64_t from, uint64_t end, Fn fn) {
    for (uint64_t at = from; end - at >= 8;) {
        uint8_t head[16] = {};
        file_read_at(f, head, at, std::min<uint64_t>(end - at, 16));
        MovAtomHeader c;
        if (parse_header_cut(&c, head, 0, end - at)) return;
        c.payload_offset += at;
        if (!fn(c)) return;
        at = c.payload_offset + c.payload_size;
    }
}

// Samples the runs (trun) of a movie fragment claim; a reader makes an index entry for
// each, though a run may give them no byte of its own.
uint64_t fragment_claims(FILE *f, const MovAtomHeader &moof) {
    uint64_t total = 0;
    walk_file_children(f, moof.payload_offset, moof.payload_offset + moof.payload_size, [&](const MovAtomHeader &traf) {
        if (!type_is(traf.type, "traf")) return true;
        walk_file_children(f, traf.payload_offset, traf.payload_offset + traf.payload_size,
                           [&](const MovAtomHeader &trun) {
                               if (!type_is(trun.type, "trun") || trun.payload_size < 8) return true;
                               uint8_t head[8];
                               file_read_at(f, head, trun.payload_offset, sizeof(head));
                               total = add_capped(total, load_be32(head + 4));
                               return true;
                           });
        return true;
    });
    return total;
}

bool printable_type(const char t[4]) {
    for (int i = 0; i < 4; i++)
        if (uint8_t(t[i]) < 0x20 || uint8_t(t[i]) > 0x7E) return false;
    return true;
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

    r->file = file_open_regular(r->path);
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
    while (!type_is(h.type, "moov")) {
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
            check_table_claims(r->file_size, a, MemBytes{moov.data()}, h.payload_offset);
    for (const MovTrakAtoms &a : traks) parse_trak(r, moov.data(), a);
}

void mov_check_file_claims(const char *path) {
    FILE *f = nullptr;
    try {
        f = path ? file_open_regular(path) : nullptr;
    } catch (const ProcessError &) {}
    if (!f) return;
    struct Closer {
        FILE *f;
        ~Closer() { fclose(f); }
    } closer{f};
    uint64_t size = 0, tracks = 0, fragments = 0, nb_traks = 0;
    try {
        file_seek_to_end(f);
        size = file_tell(f);
        // The top-level atoms while their types read as such: a file of another kind stops
        // at its first bytes. A last atom cut short is read as far as the file goes.
        bool moov_seen = false;
        walk_file_children(f, 0, size, [&](const MovAtomHeader &h) {
            if (!printable_type(h.type)) return false;
            if (type_is(h.type, "moov") && !moov_seen) {
                moov_seen = true;  // readers take the first
                if (h.payload_size < (uint64_t(1) << 32)) tracks = moov_claims(f, h, size, &nb_traks);
            } else if (type_is(h.type, "moof")) {
                fragments = add_capped(fragments, fragment_claims(f, h));
            }
            return true;
        });
    } catch (const MovUnusableError &) { throw; } catch (const ProcessError &e) {
        zdebug("Claims walk ended : %s\n", e.what());  // what was walked is still checked
    } catch (const std::bad_alloc &) { zdebug("Claims walk ended : moov too large\n"); }
    // FFmpeg steps through every track for each sample it reads, so the samples times the
    // tracks bound the reading's cost: kept within a few steps a byte. Files of honest
    // tracks stay far below (a still picture with 16 silent sound tracks: about one).
    const uint64_t total = add_capped(tracks, fragments);
    constexpr uint64_t kStepsPerByte = 8;
    const bool over_tracks = nb_traks > 1 && (total > UINT64_MAX / nb_traks || total * nb_traks / kStepsPerByte > size);
    if (total <= size && !over_tracks) return;
    char text[240];
    int n = snprintf(text, sizeof(text),
                     "The file's %s claim %" PRIu64 " samples in all, more than its %" PRIu64 " bytes can hold",
                     fragments == 0 ? "tracks"
                     : tracks == 0  ? "fragments"
                                    : "tracks and fragments",
                     total, size);
    if (total <= size && n > 0 && size_t(n) < sizeof(text))
        snprintf(text + n, sizeof(text) - size_t(n), " for its %" PRIu64 " tracks", nb_traks);
    throw MovUnusableError(text);
}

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

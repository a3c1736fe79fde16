// The MOV reader on hand-made files: open errors, sample tables, the frame index,
// user data, audio chunks and hostile input.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <zlib.h>

#include "container/mov/mov_reader.h"
#include "container/mov/mov_reader_internal.h"
#include "container/mov/mov_reader_fixtures.h"
#include "platform/core/errors.h"

using namespace movtest;

namespace {

struct Opened {
    MovReader r;
    std::string error;  // empty when open succeeded
};

// Writes the bytes to a file and opens it; the record is closed by the caller via close().
std::string open_bytes(MovReader &r, const testutil::TempDir &dir, const Bytes &file, uint64_t flags = 0,
                       ZRational cap = {60, 1}) {
    std::string path = dir.file("t.mov");
    testutil::write_file(path, file);
    MovReaderParams p;
    p.path = path.c_str();
    p.mov_intra_demuxer_flags = flags;
    p.max_vfr_to_cfr_fps = cap;
    mov_reader_init(&r);
    try {
        mov_reader_open(&r, &p);
    } catch (const ProcessError &e) { return e.what(); }
    return "";
}

struct Reader {
    MovReader r;
    Reader() { mov_reader_init(&r); }
    ~Reader() { mov_reader_close(&r); }
};

Bytes mvhd() { return atom("mvhd", zeros(100)); }

// n samples of `size` bytes with distinct contents.
Bytes sample_bytes(uint32_t n, uint32_t size) {
    Bytes b;
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t k = 0; k < size; k++) b.push_back(uint8_t(i * 31 + k));
    return b;
}

TEST(MovReaderOpen, RefusesFilesThatAreNotMov) {
    testutil::TempDir dir;
    struct Case {
        const char *name;
        Bytes file;
        const char *error;
    } cases[] = {
        {"11 bytes", zeros(11), "Not a mov file (too small)"},
        {"free first", atoms({atom("free", zeros(8)), atom("moov", mvhd())}), "Not a mov file"},
        {"moov first", atoms({atom("moov", mvhd())}), "Not a mov file"},
        {"ftyp and mdat only", atoms({atom("ftyp", zeros(8)), atom("mdat", zeros(20))}), "Fail to parse root atom"},
        {"ftyp too short", atoms({atom("ftyp", zeros(2)), atom("moov", mvhd())}), "Invalid Mov start file"},
        {"mdat past the end", atoms({atom("ftyp", zeros(8)), Bytes{0, 0, 0x10, 0, 'm', 'd', 'a', 't'}, zeros(30)}),
         "Fail to parse root atom"},
        {"moov past the end", atoms({atom("ftyp", zeros(8)), Bytes{0x7F, 0, 0, 0, 'm', 'o', 'o', 'v'}, zeros(30)}),
         "Fail to parse root atom"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MovReader r;
        EXPECT_EQ(open_bytes(r, dir, c.file), c.error);
        mov_reader_close(&r);
    }
    MovReader r;
    MovReaderParams p;
    p.path = "/nonexistent/file.mov";
    EXPECT_THROW(
        {
            try {
                mov_reader_open(&r, &p);
            } catch (const ProcessError &e) {
                EXPECT_EQ(std::string(e.what()).rfind("Can't open file : /nonexistent/file.mov. Error : ", 0), 0u);
                throw;
            }
        },
        ProcessError);
    mov_reader_close(&r);
}

TEST(MovReaderOpen, MoovWithoutTrakOpens) {
    testutil::TempDir dir;
    Reader h;
    EXPECT_EQ(open_bytes(h.r, dir, mov_file(zeros(4), mvhd())), "");
    EXPECT_EQ(h.r.nb_video_tracks, 0u);
    EXPECT_EQ(h.r.seek_table, nullptr);
    EXPECT_EQ(h.r.nb_audio_tracks, 0u);
}

TEST(MovReaderTables, SampleToChunkExpansion) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        uint32_t chunks;
        std::vector<uint32_t> expected;
        const char *error;
    } cases[] = {
        {{{1, 10}, {3, 5}}, 4, {10, 10, 5, 5}, nullptr},
        {{{1, 10}, {3, 5}}, 5, {10, 10, 5, 5, 5}, nullptr},
        {{{2, 10}}, 4, {}, "Stsc error"},
        {{{1, 10}, {3, 5}, {2, 7}}, 4, {}, "Outside array index"},
        {{{0, 10}}, 4, {}, "Invalid First chunk index (zero)"},
        {{{1, 10}, {0, 5}}, 4, {}, "Invalid Next First chunk index (zero)"},
        {{}, 4, {}, "Stsc atom entries 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error ? c.error : "ok");
        Bytes payload;
        put_be32(payload, 0);
        put_be32(payload, uint32_t(c.entries.size()));
        for (auto &e : c.entries) put_be32(payload, e.first), put_be32(payload, e.second), put_be32(payload, 1);
        Bytes buf = zeros(8);
        append(buf, payload);
        MovAtomLocation loc{8, uint32_t(payload.size())};
        if (c.error) {
            try {
                free(mov_expand_sample_to_chunk(buf.data(), loc, c.chunks));
                ADD_FAILURE() << "no error";
            } catch (const ProcessError &e) { EXPECT_STREQ(e.what(), c.error); }
        } else {
            uint32_t *t = mov_expand_sample_to_chunk(buf.data(), loc, c.chunks);
            EXPECT_EQ(std::vector<uint32_t>(t, t + c.chunks), c.expected);
            free(t);
        }
    }
    // A count whose table would run past the atom.
    Bytes buf = zeros(8);
    put_be32(buf, 0);
    put_be32(buf, 0xFFFFFFFF);
    EXPECT_THROW(mov_expand_sample_to_chunk(buf.data(), MovAtomLocation{8, 8}, 4), ProcessError);
    EXPECT_THROW(mov_parse_chunk_offsets(buf.data(), MovAtomLocation{8, 8}, 8), ProcessError);
}

// Video trak of n samples of 10 bytes each, stored in chunks as the stsc says.
VideoTrakDesc simple_video(uint32_t n, std::vector<uint32_t> chunk_sizes) {
    VideoTrakDesc s;
    s.stts = {{n, 1}};
    s.sizes.assign(n, 10);
    uint64_t off = kMdatStart;
    uint32_t first = 1;
    for (uint32_t c : chunk_sizes) {
        s.chunk_offsets.push_back(off);
        s.stsc.push_back({first++, c});
        off += uint64_t(c) * 10;
    }
    return s;
}

TEST(MovReaderIndex, KeepsEveryCompleteSample) {
    testutil::TempDir dir;
    struct Case {
        const char *name;
        uint32_t samples;
        std::vector<uint32_t> chunks;
        size_t cut;  // bytes removed from the end of the sample data
        uint32_t expect_frames;
        uint64_t expect_flags;
        const char *error;
    } cases[] = {
        // The chunks describe more samples than stsz: the last slot is still filled.
        {"chunks longer than stsz", 5, {3, 3}, 0, 5, 0, nullptr},
        {"exact", 6, {2, 2, 2}, 0, 6, 0, nullptr},
        // Cut inside the fifth sample: the four before it lie wholly inside the file.
        {"cut in fifth", 6, {3, 3}, 15, 4, MOV_WARNING_FILE_INCOMPLETE | MOV_WARNING_INDEX_INCOMPLETE, nullptr},
        {"cut in last", 6, {6}, 5, 5, MOV_WARNING_FILE_INCOMPLETE | MOV_WARNING_INDEX_INCOMPLETE, nullptr},
        {"cut in first", 1, {1}, 5, 0, 0, "Invalid offset size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoTrakDesc s = simple_video(c.samples, c.chunks);
        Bytes data = sample_bytes(c.samples, 10);
        // The moov comes first here so that cutting the data truly shortens the file.
        Bytes moov = atoms({mvhd(), video_trak(s)});
        Bytes head = atom("ftyp", atoms({Bytes{'q', 't', ' ', ' '}, zeros(20)}));
        append(head, atom("wide", {}));
        Bytes mdat_hdr;
        put_be32(mdat_hdr, 0);  // size 0: runs to the end of the file
        for (char ch : std::string("mdat")) mdat_hdr.push_back(uint8_t(ch));
        // Layout: ftyp(32) wide(8) mdat header(8) data... but moov must come before an
        // open-ended mdat, so put moov in a 'free'-free spot: ftyp, moov, mdat.
        Bytes file = head;
        Bytes moov_atom = atom("moov", moov);
        // Shift the chunk offsets by the moov size.
        for (auto &o : s.chunk_offsets) o += moov_atom.size();
        moov_atom = atom("moov", atoms({mvhd(), video_trak(s)}));
        append(file, moov_atom);
        append(file, mdat_hdr);
        data.resize(data.size() - c.cut);
        append(file, data);
        Reader h;
        std::string err = open_bytes(h.r, dir, file);
        if (c.error) {
            EXPECT_EQ(err, c.error);
            continue;
        }
        ASSERT_EQ(err, "");
        EXPECT_EQ(h.r.nb_frames, c.expect_frames);
        EXPECT_EQ(h.r.warning_flags, c.expect_flags);
        for (uint32_t i = 0; i < h.r.nb_frames; i++) {
            EXPECT_EQ(h.r.seek_table[i].offset, s.chunk_offsets[0] + 10 * i);
            EXPECT_EQ(h.r.seek_table[i].size, 10u);
        }
    }
}

TEST(MovReaderIndex, VariableRateToConstantRate) {
    testutil::TempDir dir;
    VideoTrakDesc s;
    s.timescale = 4;
    s.media_duration = 12;
    s.stts = {{4, 2}, {4, 1}};
    s.sizes.assign(8, 10);
    s.stsc = {{1, 8}};
    s.chunk_offsets = {kMdatStart};
    Bytes file = mov_file(sample_bytes(8, 10), atoms({mvhd(), video_trak(s)}));
    {
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, file), "");
        EXPECT_TRUE(h.r.is_vfr);
        EXPECT_EQ(h.r.fps_rational.num, 4u);
        EXPECT_EQ(h.r.fps_rational.den, 1u);
        ASSERT_EQ(h.r.nb_frames, 12u);
        const uint32_t map[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7};
        for (uint32_t k = 0; k < 12; k++)
            EXPECT_EQ(mov_reader_frame_entry(&h.r, k).offset, kMdatStart + 10 * map[k]) << k;
        EXPECT_EQ(h.r.vfr_duplicated_frames, 4u);
        EXPECT_EQ(h.r.vfr_dropped_frames, 0u);
    }
    {
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, file, MOV_FLAG_VFR_KEEP_SAMPLES), "");
        EXPECT_EQ(h.r.fps_rational.num, 2u);
        EXPECT_EQ(h.r.fps_rational.den, 1u);
        ASSERT_EQ(h.r.nb_frames, 8u);
        for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(mov_reader_frame_entry(&h.r, k).offset, kMdatStart + 10 * k);
    }
    {
        // Capped at 2 fps: 6 frames over 3 seconds; the last one comes from the last samples.
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, file, MOV_FLAG_VFR_LIMIT_FPS, {2, 1}), "");
        EXPECT_EQ(h.r.fps_rational.num, 2u);
        ASSERT_EQ(h.r.nb_frames, 6u);
        EXPECT_GE(mov_reader_frame_entry(&h.r, 5).offset, kMdatStart + 10 * 6);
    }
}

TEST(MovReaderIndex, ConstantRateFramesStayWithinTheSamples) {
    // Output frame k shows time k / fps: the indexed samples, with their durations, cover
    // ceil(span x fps) frames; a longer media duration or larger sample counts add none.
    testutil::TempDir dir;
    struct Case {
        const char *name;
        uint32_t timescale, media_duration;
        std::vector<std::pair<uint32_t, uint32_t>> stts;
        uint32_t samples;       // in stsz and in the file
        uint32_t file_samples;  // samples whose bytes are in the file
        uint64_t flags;
        uint32_t expect_frames;
        uint32_t last_sample;  // shown by the last frame
    } cases[] = {
        // 2^32 - 1 ticks at 15360 ticks/s and 60 fps asked for 2^24 frames.
        {"duration past the samples", 15360, 0xFFFFFFFF, {{2, 256}, {1, 512}}, 3, 3, 0, 4, 2},
        {"capped rate", 15360, 0xFFFFFFFF, {{2, 256}, {1, 512}}, 3, 3, MOV_FLAG_VFR_LIMIT_FPS, 2, 2},
        {"counts past the samples", 15360, 5632, {{0x800006, 256}, {5, 768}, {1, 256}}, 12, 12, 0, 12, 11},
        // Five samples indexed of eight: 4 x 2 + 1 ticks at 4 ticks/s and 4 fps.
        {"file cut after five samples", 4, 12, {{4, 2}, {4, 1}}, 8, 5, 0, 9, 4},
        {"media duration shorter", 4, 10, {{4, 2}, {4, 1}}, 8, 8, 0, 10, 5},
        {"media duration equal", 4, 12, {{4, 2}, {4, 1}}, 8, 8, 0, 12, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoTrakDesc s;
        s.timescale = c.timescale;
        s.media_duration = c.media_duration;
        s.stts = c.stts;
        s.const_size = 10;
        s.stsz_count = c.samples;
        s.stsc = {{1, c.samples}};
        // The moov comes first and the mdat runs to the end, so missing samples are past the end.
        Bytes file = atom("ftyp", atoms({Bytes{'q', 't', ' ', ' '}, zeros(20)}));
        s.chunk_offsets = {0};
        const size_t moov_size = atom("moov", atoms({mvhd(), video_trak(s)})).size();
        const uint64_t first = file.size() + moov_size + 8;
        s.chunk_offsets = {first};
        append(file, atom("moov", atoms({mvhd(), video_trak(s)})));
        put_be32(file, 0);
        for (char ch : std::string("mdat")) file.push_back(uint8_t(ch));
        append(file, sample_bytes(c.file_samples, 10));
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, file, c.flags, {30, 1}), "");
        EXPECT_TRUE(h.r.is_vfr);
        EXPECT_EQ(h.r.nb_frames, c.expect_frames);
        for (uint32_t k = 0; k < h.r.nb_frames; k++)
            ASSERT_LT(mov_reader_frame_entry(&h.r, k).offset, first + 10 * c.file_samples) << k;
        EXPECT_EQ(mov_reader_frame_entry(&h.r, h.r.nb_frames - 1).offset, first + 10 * c.last_sample);
    }
}

// Bytes the heap holds, mapped blocks included; 0 where a sanitizer replaces malloc.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

TEST(MovReaderIndex, MemoryFollowsTheSamplesNotTheFramesTheirDurationsClaim) {
    // Three samples of 10 bytes whose durations cover 2^32 ticks: 8.4 M frames at 30 fps.
    testutil::TempDir dir;
    VideoTrakDesc s;
    s.timescale = 15360;
    s.media_duration = 0xFFFFFFFF;
    s.stts = {{2, 256}, {1, 0xFFFFFE00}};
    s.sizes.assign(3, 10);
    s.stsc = {{1, 3}};
    s.chunk_offsets = {kMdatStart};
    const Bytes file = mov_file(sample_bytes(3, 10), atoms({mvhd(), video_trak(s)}));
    const size_t before = heap_in_use();
    Reader h;
    ASSERT_EQ(open_bytes(h.r, dir, file, MOV_FLAG_VFR_LIMIT_FPS, {30, 1}), "");
    EXPECT_LT(heap_in_use(), before + (1u << 20));
    ASSERT_EQ(h.r.nb_frames, 8388608u);
    EXPECT_EQ(h.r.nb_seek_entries, 3u);
    EXPECT_LE(h.r.nb_frame_runs, 3u);
    // Frame 1 (1/30 s) is the third sample's time; every later frame repeats it.
    const uint32_t frames[] = {0, 1, 2, 4194304, 8388607};
    const uint32_t samples[] = {0, 2, 2, 2, 2};
    for (size_t i = 0; i < std::size(frames); i++)
        EXPECT_EQ(mov_reader_frame_entry(&h.r, frames[i]).offset, kMdatStart + 10 * samples[i]) << frames[i];
    EXPECT_THROW(mov_reader_frame_entry(&h.r, 8388608), ProcessError);
    EXPECT_EQ(h.r.vfr_dropped_frames, 1u);
    EXPECT_EQ(h.r.vfr_duplicated_frames, 8388606u);
}

TEST(MovReaderIndex, VariableRateAboveAThousandFpsIsRefused) {
    // Twelve samples, the first of one tick in 2^24 ticks a second: 16.8 M fps by the
    // shortest duration, about a second long.
    testutil::TempDir dir;
    struct Case {
        const char *name;
        uint32_t timescale;
        std::vector<std::pair<uint32_t, uint32_t>> stts;
        uint64_t flags;
        const char *error;
        uint32_t fps, frames;
    } cases[] = {
        {"limit off", 16777216, {{1, 1}, {11, 1398101}}, 0, "Invalid fps (variable rate too high)", 0, 0},
        {"limit on", 16777216, {{1, 1}, {11, 1398101}}, MOV_FLAG_VFR_LIMIT_FPS, nullptr, 50, 46},
        {"samples kept", 16777216, {{1, 1}, {11, 1398101}}, MOV_FLAG_VFR_KEEP_SAMPLES, nullptr, 16777216, 12},
        {"a thousand", 1000, {{1, 1}, {11, 40}}, 0, nullptr, 1000, 441},
        // Eleven seconds at that rate: more frames than an index takes.
        {"uncounted", 16777216, {{1, 1}, {11, 16777216}}, 0, "Invalid video duration", 0, 0},
        // A reader of the sound takes the rate as it is and neither counts nor indexes frames.
        {"sound only", 16777216, {{1, 1}, {11, 1398101}}, MOV_FLAG_SOUND_ONLY, nullptr, 16777216, 15379112},
        {"sound only, uncounted", 16777216, {{1, 1}, {11, 16777216}}, MOV_FLAG_SOUND_ONLY, nullptr, 16777216, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoTrakDesc s;
        s.timescale = c.timescale;
        s.stts = c.stts;
        s.sizes.assign(12, 10);
        s.stsc = {{1, 12}};
        s.chunk_offsets = {kMdatStart};
        Reader h;
        const std::string error =
            open_bytes(h.r, dir, mov_file(sample_bytes(12, 10), atoms({mvhd(), video_trak(s)})), c.flags, {50, 1});
        if (c.error) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(h.r.seek_table, nullptr);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(h.r.fps_rational.num, c.fps);
        EXPECT_EQ(h.r.fps_rational.den, 1u);
        EXPECT_EQ(h.r.nb_frames, c.frames);
        if (c.flags & MOV_FLAG_SOUND_ONLY) {
            EXPECT_EQ(h.r.seek_table, nullptr);
        }
    }
}

TEST(MovReaderIndex, DescriptionAndExtensions) {
    testutil::TempDir dir;
    Bytes pasp, fiel, colr;
    put_be32(pasp, 10), put_be32(pasp, 11);
    fiel = {2, 9};
    colr = {'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 1, 0x80};
    VideoTrakDesc s = simple_video(3, {3});
    s.timescale = 2500;
    s.stts = {{3, 100}};
    s.stsd_extensions = atoms({atom("fiel", fiel), atom("colr", colr), atom("pasp", pasp)});
    s.codec = "avc1";
    {
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, mov_file(sample_bytes(3, 10), atoms({mvhd(), video_trak(s)}))), "");
        EXPECT_EQ(h.r.fps_rational.num, 25u);
        EXPECT_EQ(h.r.fps_rational.den, 1u);
        EXPECT_EQ(h.r.pixel_aspect.num, 10u);
        EXPECT_EQ(h.r.pixel_aspect.den, 11u);
        EXPECT_TRUE(mov_fiel_is_top_field_first(&h.r));
        EXPECT_TRUE(h.r.have_color_range);
        EXPECT_TRUE(h.r.is_full_range);
        EXPECT_FALSE(h.r.video_codec_supported);
        EXPECT_EQ(h.r.seek_table, nullptr);
    }
    // A second video trak is counted and ignored; a text trak is dropped quietly.
    VideoTrakDesc text = simple_video(3, {3});
    text.handler = "text";
    VideoTrakDesc second = simple_video(3, {3});
    second.width = 999;
    Reader h;
    ASSERT_EQ(open_bytes(h.r, dir,
                         mov_file(sample_bytes(3, 10), atoms({mvhd(), video_trak(simple_video(3, {3})),
                                                              video_trak(text), video_trak(second)}))),
              "");
    EXPECT_EQ(h.r.nb_video_tracks, 2u);
    EXPECT_EQ(h.r.width, 64u);
    EXPECT_EQ(h.r.nb_frames, 3u);
}

Bytes zelq(uint16_t version, uint8_t alpha, uint8_t crop, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    Bytes b;
    put_le16(b, version);
    b.push_back(alpha);
    b.push_back(crop);
    put_le32(b, w), put_le32(b, h), put_le32(b, x), put_le32(b, y);
    return atom("ZELQ", b);
}
Bytes text_atom(const char *type, const std::string &s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return atom(type, b);
}

TEST(MovReaderUserData, MetadataAtoms) {
    testutil::TempDir dir;
    struct Case {
        const char *name;
        Bytes udta;
        bool set;
        uint16_t version;
        uint8_t alpha;
        uint8_t crop;
        uint32_t display_w;
        uint32_t alfa;
    } cases[] = {
        {"crop", zelq(1, 1, 1, 1920, 1080, 640, 360), true, 1, 1, 1, 1920, 0},
        {"version 2", zelq(2, 1, 0, 0, 0, 0, 0), false, 2, 0, 0, 0, 0},
        {"zero display", zelq(1, 0, 1, 0, 1080, 0, 0), false, 1, 0, 1, 0, 0},
        {"ZELQ then ZELA", atoms({zelq(1, 1, 0, 0, 0, 0, 0), text_atom("ZELA", "straight")}), true, 1, 1, 0, 0, 0},
        {"ZELA then ZELQ", atoms({text_atom("ZELA", "straight"), zelq(1, 1, 0, 0, 0, 0, 0)}), true, 1, 1, 0, 0, 0},
        {"ZELA alone", text_atom("ZELA", "premultiply_black"), true, 0, 1, 0, 0, 0},
        {"ALFA premultiplied", atom("ALFA", Bytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), false, 0, 0, 0, 0, 2},
        {"ALFA straight", atom("ALFA", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), false, 0, 0, 0, 0, 3},
        {"ALFA short", atom("ALFA", Bytes{0, 1, 0}), false, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, mov_file(zeros(4), atoms({mvhd(), atom("udta", c.udta)}))), "");
        EXPECT_EQ(h.r.meta_set, c.set);
        EXPECT_EQ(h.r.meta_version, c.version);
        EXPECT_EQ(h.r.meta_alpha_mode, c.alpha);
        EXPECT_EQ(h.r.meta_have_crop, c.crop);
        EXPECT_EQ(h.r.meta_display_w, c.display_w);
        EXPECT_EQ(h.r.alfa_alpha_mode, c.alfa);
    }
}

// ---- audio ------------------------------------------------------------------------------

struct AudioTrakDesc {
    const char *codec = "twos";
    uint16_t version = 0;
    uint32_t channels = 2, bits = 16, rate = 48000, lpcm_flags = 0;
    uint32_t mdhd_timescale = 0, duration = 0;
    std::vector<uint32_t> chunk_samples;
    std::vector<uint64_t> chunk_offsets;
    Bytes children;
};

AudioTrakDesc audio_spec(const char *codec, uint16_t version = 0, uint32_t channels = 2, uint32_t bits = 16,
                         uint32_t lpcm_flags = 0, Bytes children = {}) {
    AudioTrakDesc s;
    s.codec = codec;
    s.version = version;
    s.channels = channels;
    s.bits = bits;
    s.lpcm_flags = lpcm_flags;
    s.children = std::move(children);
    return s;
}

Bytes audio_trak(const AudioTrakDesc &s) {
    Bytes tkhd = zeros(84);
    tkhd[15] = 7;  // track id
    Bytes mdhd = zeros(24);
    uint32_t ts = s.mdhd_timescale ? s.mdhd_timescale : s.rate;
    for (int i = 0; i < 4; i++)
        mdhd[12 + i] = uint8_t(ts >> (24 - 8 * i)), mdhd[16 + i] = uint8_t(s.duration >> (24 - 8 * i));
    Bytes hdlr = zeros(8);
    for (char ch : std::string("soun")) hdlr.push_back(uint8_t(ch));
    append(hdlr, zeros(12));
    Bytes body;  // after size and code
    append(body, zeros(6));
    put_be16(body, 1);
    put_be16(body, s.version);
    append(body, zeros(6));
    if (s.version < 2) {
        put_be16(body, s.channels);
        put_be16(body, s.bits);
        put_be32(body, 0);
        put_be32(body, s.rate << 16);
        if (s.version == 1) put_be32(body, 1), put_be32(body, 0), put_be32(body, 0), put_be32(body, 0);
    } else {
        put_be16(body, 3), put_be16(body, 16), put_be16(body, 0xFFFE), put_be16(body, 0);
        put_be32(body, 0x00010000);
        put_be32(body, 72);
        double rate = s.rate;
        uint64_t bits;
        std::memcpy(&bits, &rate, 8);
        put_be64(body, bits);
        put_be32(body, s.channels);
        put_be32(body, 0x7F000000);
        put_be32(body, s.bits);
        put_be32(body, s.lpcm_flags);
        put_be32(body, s.channels * s.bits / 8);
        put_be32(body, 1);
    }
    append(body, s.children);
    Bytes stsd;
    put_be32(stsd, 0), put_be32(stsd, 1);
    put_be32(stsd, uint32_t(body.size() + 8));
    for (int i = 0; i < 4; i++) stsd.push_back(uint8_t(s.codec[i]));
    append(stsd, body);
    Bytes stts;
    put_be32(stts, 0), put_be32(stts, 1), put_be32(stts, s.duration), put_be32(stts, 1);
    Bytes stsz;
    put_be32(stsz, 0), put_be32(stsz, 1), put_be32(stsz, s.duration);
    Bytes stsc;
    put_be32(stsc, 0), put_be32(stsc, uint32_t(s.chunk_samples.size()));
    for (size_t i = 0; i < s.chunk_samples.size(); i++)
        put_be32(stsc, uint32_t(i + 1)), put_be32(stsc, s.chunk_samples[i]), put_be32(stsc, 1);
    Bytes stco;
    put_be32(stco, 0), put_be32(stco, uint32_t(s.chunk_offsets.size()));
    for (uint64_t o : s.chunk_offsets) put_be32(stco, uint32_t(o));
    Bytes stbl =
        atoms({atom("stsd", stsd), atom("stts", stts), atom("stsc", stsc), atom("stsz", stsz), atom("stco", stco)});
    Bytes mdia = atoms({atom("mdhd", mdhd), atom("hdlr", hdlr), atom("minf", atom("stbl", stbl))});
    return atom("trak", atoms({atom("tkhd", tkhd), atom("mdia", mdia)}));
}

TEST(MovReaderAudio, DescriptionsAndFormats) {
    testutil::TempDir dir;
    Bytes enda_le = atom("wave", atoms({atom("frma", Bytes{'i', 'n', '2', '4'}), atom("enda", Bytes{0, 1})}));
    struct Case {
        const char *name;
        AudioTrakDesc desc;
        bool supported;
        uint32_t flags;
        AudioSampleFormat format;
    } cases[] = {
        {"twos", audio_spec("twos"), true, 0x0E, AudioSampleFormat_S16BE},
        {"sowt", audio_spec("sowt"), true, 0x0C, AudioSampleFormat_S16LE},
        {"in24 enda 1", audio_spec("in24", 1, 2, 24, 0, enda_le), true, 0x0C, AudioSampleFormat_S24LE},
        {"in24", audio_spec("in24", 1, 2, 24), true, 0x0E, AudioSampleFormat_S24BE},
        {"lpcm v2 float", audio_spec("lpcm", 2, 2, 32, 0x09), true, 0x09, AudioSampleFormat_F32LE},
        {"lpcm v2 float be", audio_spec("lpcm", 2, 2, 32, 0x0B), true, 0x0B, AudioSampleFormat_F32BE},
        {"lpcm v2 24", audio_spec("lpcm", 2, 2, 24, 0x0C), true, 0x0C, AudioSampleFormat_S24LE},
        {"lpcm v0", audio_spec("lpcm"), false, 0, AudioSampleFormat_Unsupported},
        {"mp4a", audio_spec("mp4a"), false, 0, AudioSampleFormat_Unsupported},
        {"alac", audio_spec("alac"), false, 0, AudioSampleFormat_Unsupported},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.desc.duration = 100;
        c.desc.chunk_samples = {100};
        c.desc.chunk_offsets = {kMdatStart};
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, mov_file(zeros(100 * 16), atoms({mvhd(), audio_trak(c.desc)}))), "");
        ASSERT_EQ(h.r.nb_audio_tracks, 1u);
        const MovAudioTrack &t = h.r.audio_tracks[0];
        EXPECT_EQ(t.track_flags, 0u);
        EXPECT_EQ(t.track_id, 7u);
        EXPECT_EQ(t.pcm_supported, c.supported);
        if (c.supported) { EXPECT_EQ(t.pcm_flags, c.flags); }
        EXPECT_EQ(mov_reader_get_pcm_format(&t), c.format);
        if (!c.supported) {
            uint8_t buf[16];
            EXPECT_THROW(mov_reader_read_audio(&h.r, buf, 0, 0, 1), ProcessError);
        }
    }
    // A timescale that is not the rate fails the track, not the file.
    AudioTrakDesc bad = audio_spec("twos");
    bad.mdhd_timescale = 44100;
    bad.duration = 10;
    bad.chunk_samples = {10};
    bad.chunk_offsets = {kMdatStart};
    Reader h;
    ASSERT_EQ(open_bytes(h.r, dir, mov_file(zeros(100), atoms({mvhd(), audio_trak(bad)}))), "");
    ASSERT_EQ(h.r.nb_audio_tracks, 1u);
    EXPECT_EQ(h.r.audio_tracks[0].track_flags, 0x04);
    // The count is cleared with the tables it describes.
    mov_reader_free_tables(&h.r);
    EXPECT_EQ(h.r.nb_audio_tracks, 0u);
}

// Mono 16-bit samples whose value is their sample number.
Bytes numbered_samples(uint32_t first, uint32_t n) {
    Bytes b;
    for (uint32_t i = 0; i < n; i++) put_be16(b, first + i);
    return b;
}

TEST(MovReaderAudio, ChunkWalkAndReads) {
    testutil::TempDir dir;
    struct Case {
        const char *name;
        std::vector<uint32_t> chunks;
        uint32_t duration;
        uint64_t first, count;
        uint64_t expect_samples;  // nb_samples after open
        uint64_t expect_read;
        uint8_t flags;
        bool cut_last;  // last chunk lies outside the file
    } cases[] = {
        {"spans two chunks", {48, 48, 48, 20}, 164, 139, 10, 164, 10, 0, false},
        {"longer duration", {48, 48, 48, 20}, 200, 0, 200, 164, 164, 0, false},
        {"shorter duration", {48, 48, 48, 20}, 100, 90, 50, 100, 10, 0, false},
        // An empty chunk in the middle does not end the read.
        {"empty chunk", {48, 48, 0, 30, 0, 20}, 146, 80, 66, 146, 66, 0, false},
        {"empty first run", {0, 0, 30, 20}, 50, 10, 40, 50, 40, 0, false},
        {"chunk outside the file", {48, 48, 48}, 144, 90, 54, 96, 6, 0x02, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioTrakDesc s = audio_spec("twos", 0, 1, 16);
        s.duration = c.duration;
        s.chunk_samples = c.chunks;
        Bytes data;
        uint32_t sample = 0;
        for (uint32_t n : c.chunks) {
            s.chunk_offsets.push_back(kMdatStart + data.size());
            append(data, numbered_samples(sample, n));
            append(data, zeros(6));  // gap between chunks
            sample += n;
        }
        if (c.cut_last) s.chunk_offsets.back() = 1000000;
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, mov_file(data, atoms({mvhd(), audio_trak(s)}))), "");
        const MovAudioTrack &t = h.r.audio_tracks[0];
        EXPECT_EQ(t.track_flags, c.flags);
        EXPECT_EQ(t.nb_samples, c.expect_samples);
        std::vector<uint8_t> buf(c.count * 2 + 2, 0xEE);
        uint64_t got = 0;
        ASSERT_NO_THROW(got = mov_reader_read_audio(&h.r, buf.data(), 0, c.first, c.count));
        EXPECT_EQ(got, c.expect_read);
        Bytes expected = numbered_samples(uint32_t(c.first), uint32_t(got));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buf.begin()));
        EXPECT_EQ(buf[got * 2], 0xEE);  // nothing written past the frames read
    }
    {
        AudioTrakDesc s = audio_spec("twos", 0, 1, 16);
        s.duration = 10;
        s.chunk_samples = {10};
        s.chunk_offsets = {kMdatStart};
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, mov_file(zeros(20), atoms({mvhd(), audio_trak(s)}))), "");
        uint8_t buf[32];
        EXPECT_THROW(mov_reader_read_audio(&h.r, buf, 0, 0, 0), ProcessError);  // "0 sample to read"
        EXPECT_THROW(mov_reader_read_audio(&h.r, buf, 1, 0, 1), ProcessError);  // track index
        EXPECT_EQ(mov_reader_read_audio(&h.r, buf, 0, 10, 1), 0u);
    }
}

// A sound track whose tables list no chunk (as recorders write one with the microphone
// off) holds no sample, whatever its media header claims; one whose tables do not parse
// claims none either. Reads of them give nothing: they threw "Audio seek table not
// allocated" once the video was rendered.
TEST(MovReaderAudio, TrackWithoutChunksOrTablesHoldsNoSample) {
    testutil::TempDir dir;
    struct Case {
        const char *name;
        std::vector<uint32_t> chunk_samples;
        std::vector<uint64_t> chunk_offsets;
        uint8_t flags;
    } cases[] = {
        {"no chunk", {}, {}, 0x08},
        {"chunks without sample-to-chunk entries", {}, {kMdatStart}, 0x04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioTrakDesc s = audio_spec("twos", 0, 1, 16);
        s.duration = 48000;
        s.chunk_samples = c.chunk_samples;
        s.chunk_offsets = c.chunk_offsets;
        Reader h;
        ASSERT_EQ(open_bytes(h.r, dir, mov_file(zeros(64), atoms({mvhd(), audio_trak(s)}))), "");
        ASSERT_EQ(h.r.nb_audio_tracks, 1u);
        const MovAudioTrack &t = h.r.audio_tracks[0];
        EXPECT_EQ(t.track_flags, c.flags);
        EXPECT_EQ(t.nb_samples, 0u);
        uint8_t buf[64];
        uint64_t got = 1;
        ASSERT_NO_THROW(got = mov_reader_read_audio(&h.r, buf, 0, 0, 16));
        EXPECT_EQ(got, 0u);
    }
}

// The 32-bit field `at` bytes after the four characters of the n-th atom of `type` set to v.
void set_field(Bytes &file, const char *type, int n, size_t at, uint32_t v) {
    auto it = file.begin();
    for (int i = 0; i <= n; i++) {
        it = std::search(i ? it + 4 : it, file.end(), type, type + 4);
        ASSERT_NE(it, file.end());
    }
    const size_t p = size_t(it - file.begin()) + at;
    for (int i = 0; i < 4; i++) file[p + i] = uint8_t(v >> (24 - 8 * i));
}

// Sample tables that claim more than the file holds refuse the file as unusable, whatever
// the codec or the reader's options; claims the file can hold, a file cut short among
// them, do not.
TEST(MovReaderHostile, SampleTablesClaimingMoreThanTheFileHolds) {
    testutil::TempDir dir;
    const uint64_t outside = uint64_t(1) << 63;
    const uint32_t many = 1u << 28;
    auto none = [](VideoTrakDesc &, AudioTrakDesc &) {};
    struct Case {
        const char *name;
        std::function<void(VideoTrakDesc &, AudioTrakDesc &)> edit;
        std::function<void(Bytes &)> patch;  // of the file made; the video trak comes first
        const char *error;                   // the MovUnusableError, or none
    } cases[] = {
        {"fits", none, nullptr, nullptr},
        {"constant size",
         [](VideoTrakDesc &v, AudioTrakDesc &) {
             v.const_size = 10, v.stsz_count = 1u << 26, v.stts = {{1u << 26, 1}}, v.stsc = {{1, 1u << 26}};
         },
         nullptr, "The video track claims 67108864 samples, more than the file's "},
        // Cut short: ten samples of 10 bytes announced, three in the file.
        {"cut short", [](VideoTrakDesc &v, AudioTrakDesc &) { v.const_size = 10, v.stsz_count = 10; }, nullptr,
         nullptr},
        {"sizes past the end", [](VideoTrakDesc &v, AudioTrakDesc &) { v.codec = "avc1"; },
         [&](Bytes &f) { set_field(f, "stsz", 0, 12, many); },
         "The video track's sample table (stsz) runs past the end of the file"},
        {"durations past the end", none, [&](Bytes &f) { set_field(f, "stts", 0, 8, many); },
         "The video track's sample table (stts) runs past the end of the file"},
        {"chunks past the end", none, [&](Bytes &f) { set_field(f, "stsc", 0, 8, many); },
         "The video track's sample table (stsc) runs past the end of the file"},
        {"chunk offsets past the end", none, [&](Bytes &f) { set_field(f, "stco", 0, 8, many); },
         "The video track's sample table (stco) runs past the end of the file"},
        {"sound chunk offsets past the end", none, [&](Bytes &f) { set_field(f, "stco", 1, 8, many); },
         "The sound track's sample table (stco) runs past the end of the file"},
        {"every chunk outside the file",
         [&](VideoTrakDesc &v, AudioTrakDesc &) { v.co64 = true, v.chunk_offsets = {outside}; }, nullptr,
         "None of the video track's samples lies inside the file"},
        {"first chunk outside the file",
         [&](VideoTrakDesc &v, AudioTrakDesc &) {
             v.co64 = true, v.chunk_offsets = {outside, kMdatStart + 10}, v.stsc = {{1, 1}};
         },
         nullptr, nullptr},
        // Samples of one tick are read by chunks: one may be a frame of a compressed stream.
        {"sound read by chunks",
         [](VideoTrakDesc &, AudioTrakDesc &a) { a.duration = 1u << 26, a.chunk_samples = {1u << 26}; }, nullptr,
         nullptr},
        {"sound read by samples",
         [](VideoTrakDesc &, AudioTrakDesc &a) { a.duration = 1u << 26, a.chunk_samples = {1u << 26}; },
         [&](Bytes &f) { set_field(f, "stts", 1, 16, 2); },
         "The sound track claims 67108864 samples, more than the file's "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoTrakDesc v = simple_video(3, {3});
        AudioTrakDesc a = audio_spec("twos", 0, 1, 16);
        a.duration = 10, a.chunk_samples = {10}, a.chunk_offsets = {kMdatStart + 30};
        c.edit(v, a);
        Bytes file = mov_file(sample_bytes(5, 10), atoms({mvhd(), video_trak(v), audio_trak(a)}));
        ASSERT_LT(file.size(), 4096u);
        if (c.patch) c.patch(file);
        for (uint64_t flags : {uint64_t(0), uint64_t(MOV_FLAG_DESCRIBE_ONLY), uint64_t(MOV_FLAG_VFR_LIMIT_FPS)}) {
            SCOPED_TRACE(flags);
            const std::string path = dir.file("claim.mov");
            testutil::write_file(path, file);
            MovReaderParams p;
            p.path = path.c_str();
            p.mov_intra_demuxer_flags = flags;
            Reader h;
            std::string unusable;
            try {
                mov_reader_open(&h.r, &p);
            } catch (const MovUnusableError &e) {
                unusable = e.what();
            } catch (const ProcessError &) {}
            const std::string expected = c.error ? c.error : "";
            EXPECT_EQ(unusable.substr(0, expected.size()), expected) << unusable;
            EXPECT_EQ(unusable.empty(), expected.empty()) << unusable;
        }
    }
    // A reader of the sound alone never looks at the video's tables.
    VideoTrakDesc v = simple_video(3, {3});
    v.chunk_offsets = {1000000};
    AudioTrakDesc a = audio_spec("twos", 0, 1, 16);
    a.duration = 10, a.chunk_samples = {10}, a.chunk_offsets = {kMdatStart};
    Reader h;
    EXPECT_EQ(open_bytes(h.r, dir, mov_file(sample_bytes(2, 10), atoms({mvhd(), video_trak(v), audio_trak(a)})),
                         MOV_FLAG_SOUND_ONLY),
              "");
    EXPECT_EQ(h.r.nb_audio_tracks, 1u);
    EXPECT_EQ(h.r.seek_table, nullptr);
}

// Writes the file to `path` and checks its claims: the refusal's start must be `error`
// (none for an empty one).
void expect_claims_refusal(const std::string &path, const Bytes &file, const std::string &error) {
    testutil::write_file(path, file);
    std::string unusable;
    try {
        mov_check_file_claims(path.c_str());
    } catch (const MovUnusableError &e) { unusable = e.what(); }
    EXPECT_EQ(unusable.substr(0, error.size()), error) << unusable;
    EXPECT_EQ(unusable.empty(), error.empty()) << unusable;
}

// A movie fragment of one track run claiming `count` samples that take no byte of the run.
Bytes fragment(uint32_t count) {
    Bytes tfhd, trun;
    put_be32(tfhd, 0x20000), put_be32(tfhd, 1);  // default base is the moof, track 1
    put_be32(trun, 0x000001), put_be32(trun, count), put_be32(trun, 0);  // data offset only
    Bytes mfhd;
    put_be32(mfhd, 0), put_be32(mfhd, 1);
    return atoms({atom("moof", atoms({atom("mfhd", mfhd), atom("traf", atoms({atom("tfhd", tfhd), atom("trun", trun)}))})),
                  atom("mdat", zeros(40))});
}

// What a file claims is checked whatever its name or its first atom (the readers' choice
// of the file stays theirs): each trak as the open checks it, and every trak and fragment
// together, at most one sample a byte. A file cut short, sound read by chunks and files of
// another kind pass.
TEST(MovReaderHostile, FileClaimsAreCheckedWhateverTheFileStartsWith) {
    testutil::TempDir dir;
    auto claim = [](VideoTrakDesc &v, uint32_t count) {
        v.const_size = 10, v.stsz_count = count, v.stts = {{count, 1}}, v.stsc = {{1, count}};
    };
    auto renamed_first = [](Bytes f, const char *type) {
        std::copy(type, type + 4, f.begin() + 4);
        return f;
    };
    VideoTrakDesc honest = simple_video(3, {3}), claimed = honest, cut = honest, outside = honest;
    claim(claimed, 1u << 26);
    claim(cut, 10);  // ten samples announced, three in the file
    outside.chunk_offsets = {1000000};
    AudioTrakDesc sound = audio_spec("twos", 0, 1, 16), by_chunks = sound;
    sound.duration = 480, sound.chunk_samples = {480}, sound.chunk_offsets = {kMdatStart + 30};
    by_chunks.duration = 1u << 26, by_chunks.chunk_samples = {1u << 26}, by_chunks.chunk_offsets = {kMdatStart + 30};
    const Bytes samples = atoms({sample_bytes(5, 10), zeros(3000)});
    const Bytes claim_file = mov_file(samples, atoms({mvhd(), video_trak(claimed)}));
    const std::string track_claim = "The video track claims 67108864 samples, more than the file's ";
    // Three tracks of 1,500 samples, each within the file's 4 KB, not all three.
    VideoTrakDesc third = honest;
    claim(third, 1500);
    const Bytes one_track = mov_file(samples, atoms({mvhd(), video_trak(third)}));
    const Bytes tracks = mov_file(samples, atoms({mvhd(), video_trak(third), video_trak(third), video_trak(third)}));
    ASSERT_LT(tracks.size(), 4500u);
    const Bytes empty_moov = mov_file({}, atoms({mvhd(), video_trak(VideoTrakDesc{})}));
    // The stbl's last atom does not parse (a size under 8): the tables before it still count.
    Bytes broken_stbl = claim_file;
    *(std::search(broken_stbl.begin(), broken_stbl.end(), "stco", "stco" + 4) - 1) = 4;  // its size's low byte
    const Bytes moov_first = atoms({atom("moov", atoms({mvhd(), video_trak(cut)})), atom("mdat", samples)});
    // A size past the end of the file: FFmpeg reads the atom as far as the file goes.
    Bytes moov_past_end = claim_file;
    std::fill_n(std::search(moov_past_end.begin(), moov_past_end.end(), "moov", "moov" + 4) - 4, 4, uint8_t(0x7F));
    struct Case {
        const char *name;
        Bytes file;
        std::string error;  // the start of the MovUnusableError, or none
    } cases[] = {
        {"honest, sound read by chunks", mov_file(samples, atoms({mvhd(), video_trak(honest), audio_trak(sound)})),
         ""},
        {"ftyp first", claim_file, track_claim},
        {"free first", renamed_first(claim_file, "free"), track_claim},
        {"wide first", renamed_first(claim_file, "wide"), track_claim},
        {"unknown first atom", renamed_first(claim_file, "zzzz"), track_claim},
        {"moov first", atoms({atom("moov", atoms({mvhd(), video_trak(claimed)})), atom("mdat", samples)}),
         track_claim},
        {"moov first, cut short", Bytes(moov_first.begin(), moov_first.end() - 20), ""},
        {"moov past the end", moov_past_end, track_claim},
        {"chunks outside, free first", renamed_first(mov_file(samples, atoms({mvhd(), video_trak(outside)})), "free"),
         "None of the video track's samples lies inside the file"},
        {"broken stbl", broken_stbl, track_claim},
        {"tracks together", tracks, "The file's tracks claim 4500 samples in all, more than its "},
        {"one of the tracks", one_track, ""},
        {"fragments", atoms({empty_moov, fragment(10000000)}), "The file's fragments claim 10000000 samples in all"},
        {"fragments and tracks", atoms({one_track, fragment(3000)}),
         "The file's tracks and fragments claim 4500 samples in all"},
        {"fragments that fit", atoms({empty_moov, fragment(3), fragment(3)}), ""},
        // 2^26 samples in a chunk: pieces of 160 are still 419,431 entries.
        {"sound chunk claiming millions", mov_file(samples, atoms({mvhd(), video_trak(honest), audio_trak(by_chunks)})),
         "The file's tracks claim 419434 samples in all"},
        // Matroska's first bytes do not read as an atom: the claim behind them is not looked at.
        {"not QuickTime", atoms({Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81}, claim_file}), ""},
        {"empty", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"claim.mov", "claim.m4v", "claim"}) {
            SCOPED_TRACE(name);
            expect_claims_refusal(dir.file(name), c.file, c.error);
        }
    }
    mov_check_file_claims(dir.file("missing.mov").c_str());  // the readers say what is missing
}

// The atom with `child` added at its end.
Bytes with_child(Bytes parent, const Bytes &child) {
    append(parent, child);
    const uint32_t size = uint32_t(parent.size());
    for (int i = 0; i < 4; ++i) parent[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    return parent;
}

// A movie atom compressed as older QuickTime files store it: cmov { dcom "zlib", cmvd }.
Bytes compressed(const Bytes &movie, uint32_t declared = 0) {
    uLongf packed_size = compressBound(uLong(movie.size()));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, movie.data(), uLong(movie.size()), 9), Z_OK);
    packed.resize(packed_size);
    Bytes cmvd;
    put_be32(cmvd, declared ? declared : uint32_t(movie.size()));
    append(cmvd, packed);
    return atom("cmov", atoms({atom("dcom", Bytes{'z', 'l', 'i', 'b'}), atom("cmvd", cmvd)}));
}

// A movie header at `timescale` ticks a second.
Bytes mvhd_at(uint32_t timescale) {
    Bytes b = zeros(12);
    put_be32(b, timescale);
    append(b, zeros(84));
    return atom("mvhd", b);
}

// An edit list of `count` edits of `length` movie ticks, the n-th from media time n * step.
Bytes edit_list(uint32_t count, uint32_t length, uint32_t step) {
    Bytes elst;
    put_be32(elst, 0), put_be32(elst, count);
    for (uint32_t i = 0; i < count; ++i) put_be32(elst, length), put_be32(elst, i * step), put_be32(elst, 1u << 16);
    return atom("edts", atom("elst", elst));
}

// FFmpeg reads a movie and its tracks in more places than the first top-level moov, and
// takes a track's tables wherever they lie in its trak: the walk finds a claim in each, and
// none in what FFmpeg passes over (a hoov or a free after a moov). An edit list costs what
// FFmpeg's rebuild of the index makes of it: edits each over a few samples pass, edits each
// repeating the media, or over a track of one key frame, do not.
TEST(MovReaderHostile, ClaimsAreFoundWhereverFfmpegReadsThem) {
    testutil::TempDir dir;
    VideoTrakDesc honest = simple_video(3, {3}), claimed = honest;
    claimed.const_size = 10, claimed.stsz_count = 1u << 26, claimed.stts = {{1u << 26, 1}},
    claimed.stsc = {{1, 1u << 26}};
    const Bytes samples = atoms({sample_bytes(5, 10), zeros(3000)});
    const Bytes ftyp = atom("ftyp", atoms({Bytes{'q', 't', ' ', ' '}, zeros(4)}));
    const Bytes movie = atoms({mvhd(), video_trak(claimed)});
    const Bytes honest_moov = atom("moov", atoms({mvhd(), video_trak(honest)}));
    const std::string track_claim = "The video track claims 67108864 samples, more than the file's ";
    VideoTrakDesc hidden = honest;
    hidden.stsd_extensions = compressed(atom("moov", movie));
    Bytes stsz_in_udta;
    put_be32(stsz_in_udta, 0), put_be32(stsz_in_udta, 10), put_be32(stsz_in_udta, 1u << 26);

    // 60,000 one-byte samples at 25 a second, all key frames or only the first.
    VideoTrakDesc long_track = honest;
    long_track.const_size = 1, long_track.stsz_count = 60000, long_track.stts = {{60000, 1}},
    long_track.stsc = {{1, 60000}};
    const Bytes one_key = atom("stss", Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1});
    auto edited = [&](const Bytes &edits, const Bytes &extra = {}) {
        Bytes trak = with_child(video_trak(long_track), edits);
        if (!extra.empty()) trak = with_child(trak, extra);
        return mov_file(zeros(70000), atoms({mvhd_at(25), trak}));
    };
    Bytes many_atoms;  // 2,000 atoms before the movie
    for (int i = 0; i < 2000; ++i) append(many_atoms, atom("free", {}));

    struct Case {
        const char *name;
        Bytes file;
        std::string error;  // the start of the MovUnusableError, or none
    } cases[] = {
        {"trak at the top level", atoms({ftyp, atom("mdat", samples), video_trak(claimed)}), track_claim},
        {"compressed movie", atoms({ftyp, atom("mdat", samples), atom("moov", compressed(atom("moov", movie)))}),
         track_claim},
        {"compressed movie in a compressed movie",
         atoms({ftyp, atom("mdat", samples),
                atom("moov", compressed(atom("moov", atoms({mvhd(), compressed(atom("moov", movie))}))))}),
         track_claim},
        {"compressed movie in a sample description",
         mov_file(samples, atoms({mvhd(), video_trak(hidden)})), track_claim},
        {"hoov", atoms({ftyp, atom("mdat", samples), atom("hoov", movie)}), track_claim},
        {"hoov after a moov", atoms({ftyp, atom("mdat", samples), honest_moov, atom("hoov", movie)}), ""},
        {"free holding the movie", atoms({ftyp, atom("mdat", samples), atom("free", movie)}), track_claim},
        {"free after a moov", atoms({ftyp, atom("mdat", samples), honest_moov, atom("free", movie)}), ""},
        {"after an atom of no printable type",
         atoms({ftyp, atom("\x01\x02\x03\x04", {}), atom("mdat", samples), atom("moov", movie)}), track_claim},
        {"sizes in the trak's user data",
         mov_file(samples, atoms({mvhd(), with_child(video_trak(honest), atom("udta", atom("stsz", stsz_in_udta)))})),
         track_claim},
        {"fragment inside the movie", mov_file(samples, atoms({mvhd(), video_trak(honest), fragment(10000000)})),
         "The file's tracks and fragments claim 10000003 samples in all"},
        {"movie past 2,000 atoms", atoms({ftyp, many_atoms, atom("mdat", samples), atom("moov", movie)}),
         track_claim},
        {"compressed movie of 100 MB", atoms({ftyp, atom("moov", compressed(honest_moov, 100u << 20))}),
         "The file's compressed movie inflates to 104857600 bytes"},
        {"1,000 edits of 10 samples", edited(edit_list(1000, 10, 50)), ""},
        {"1,000 edits of the whole media", edited(edit_list(1000, 60000, 0)),
         "The file's tracks with their edit lists claim 60000000 samples in all"},
        {"1,000 edits of 10 samples, one key frame", edited(edit_list(1000, 10, 50), one_key),
         "The file's tracks with their edit lists claim 60000000 samples in all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_claims_refusal(dir.file("claim.mp4"), c.file, c.error);
    }
    // A stop asked ends the walk, and the open's search for the movie.
    const std::string path = dir.file("stopped.mp4");
    testutil::write_file(path, atoms({ftyp, many_atoms, atom("moov", movie)}));
    mov_set_stop_check([] { return true; });
    EXPECT_THROW(mov_check_file_claims(path.c_str()), MovStopped);
    MovReader r;
    EXPECT_EQ(open_bytes(r, dir, atoms({ftyp, many_atoms, atom("moov", movie)})),
              "Stopped while the file's atoms were read");
    mov_reader_close(&r);
    mov_set_stop_check(nullptr);
}

// A compressed movie is shown plainly (inflated once, by the claims walk or on its own) only
// in the layout FFmpeg reads the same that way: top-level atoms it passes over chained to
// the file's end, one movie atom holding its compressed movie alone, inflating whole, with
// nothing FFmpeg reads by where it lies. The walk and the search on its own agree, and each
// inflates the movie once.
TEST(MovReaderHostile, CompressedMoviesShowPlainlyInTheirOwnLayoutAlone) {
    testutil::TempDir dir;
    const Bytes ftyp = atom("ftyp", atoms({Bytes{'q', 't', ' ', ' '}, zeros(4)}));
    const Bytes movie = atom("moov", atoms({mvhd(), video_trak(simple_video(3, {3}))}));
    const Bytes mdat = atom("mdat", atoms({sample_bytes(5, 10), zeros(100)}));
    const Bytes packed = atom("moov", compressed(movie));
    Bytes wide_moov = packed;  // its size in 64 bits
    wide_moov.insert(wide_moov.begin() + 8, 8, 0);
    std::fill_n(wide_moov.begin(), 4, 0), wide_moov[3] = 1;
    for (int i = 0; i < 8; ++i) wide_moov[8 + size_t(i)] = uint8_t(uint64_t(wide_moov.size()) >> (56 - 8 * i));
    Bytes mdat_to_end = mdat;  // a size of 0: to the end of the file
    std::fill_n(mdat_to_end.begin(), 4, 0);
    const Bytes padded = with_child(movie, atom("free", zeros(8)));  // cut in its last atom
    Bytes declared_short = atom("moov", compressed(padded, uint32_t(padded.size() - 4)));
    Bytes declared_long = atom("moov", compressed(movie, uint32_t(movie.size() + 100)));
    const Bytes with_sidx = atom("moov", compressed(with_child(movie, atom("sidx", zeros(24)))));
    const Bytes twice = atom("moov", compressed(with_child(movie, compressed(movie))));
    const Bytes beside = atom("moov", atoms({compressed(movie), atom("free", {})}));
    enum Shown { None, Inflated, Itself };  // no record, the movie, FFmpeg to inflate it
    struct Case {
        const char *name;
        Bytes file;
        Shown shown;
        uint64_t moov_at = 0;
    } cases[] = {
        {"after its samples", atoms({ftyp, atom("wide", {}), mdat, packed}), Inflated, ftyp.size() + 8 + mdat.size()},
        {"before its samples", atoms({ftyp, packed, atom("free", zeros(3)), atom("skip", {}), mdat}), Inflated,
         ftyp.size()},
        {"first in the file", atoms({packed, mdat}), Inflated, 0},
        {"a size in 64 bits", atoms({ftyp, mdat, wide_moov}), Inflated, ftyp.size() + mdat.size()},
        {"inflating short of its size", atoms({ftyp, mdat, declared_long}), Inflated, ftyp.size() + mdat.size()},
        {"inflating past its size", atoms({ftyp, mdat, declared_short}), Itself, ftyp.size() + mdat.size()},
        {"a fragment index in it", atoms({ftyp, mdat, with_sidx}), Itself, ftyp.size() + mdat.size()},
        {"a compressed movie in it", atoms({ftyp, mdat, twice}), Itself, ftyp.size() + mdat.size()},
        {"not compressed", atoms({ftyp, mdat, movie}), None},
        {"an atom beside the compressed movie", atoms({ftyp, mdat, beside}), None},
        {"two movies", atoms({ftyp, mdat, packed, packed}), None},
        {"another atom after", atoms({ftyp, mdat, packed, atom("uuid", zeros(16))}), None},
        {"ftyp not first", atoms({mdat, ftyp, packed}), None},
        {"samples to the end of the file", atoms({ftyp, packed, mdat_to_end}), None},
        {"a byte past the last atom", atoms({ftyp, mdat, packed, Bytes{0}}), None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("compressed.mov");
        testutil::write_file(path, c.file);
        const uint64_t before = mov_inflated_movies();
        std::shared_ptr<const MovPlainMovie> walked;
        EXPECT_NO_THROW(mov_check_file_claims(path.c_str(), &walked));
        const uint64_t by_walk = mov_inflated_movies() - before;
        const std::shared_ptr<const MovPlainMovie> found = mov_plain_movie(path.c_str());
        const uint64_t by_search = mov_inflated_movies() - before - by_walk;
        for (const auto &m : {walked, found}) {
            ASSERT_EQ(m != nullptr, c.shown != None);
            if (!m) continue;
            EXPECT_EQ(m->file_size, c.file.size());
            EXPECT_EQ(m->moov_at, c.moov_at);
            if (c.shown == Inflated) {
                ASSERT_TRUE(m->movie);
                EXPECT_EQ(std::vector<uint8_t>(m->movie->data(), m->movie->data() + m->movie->size()), movie);
            } else {
                EXPECT_FALSE(m->movie);
            }
        }
        // The walk inflates every compressed movie it meets, the search the one it shows.
        EXPECT_EQ(by_search, c.shown == None ? 0u : 1u);
        if (c.shown != None) {
            EXPECT_EQ(by_walk, c.name == std::string("a compressed movie in it") ? 2u : 1u);
        }
    }
    // A file whose claims are refused shows nothing.
    VideoTrakDesc claimed = simple_video(3, {3});
    claimed.const_size = 10, claimed.stsz_count = 1u << 26, claimed.stts = {{1u << 26, 1}},
    claimed.stsc = {{1, 1u << 26}};
    const std::string path = dir.file("claiming.mov");
    testutil::write_file(path, atoms({ftyp, mdat, atom("moov", compressed(atom("moov", atoms({mvhd(), video_trak(claimed)}))))}));
    std::shared_ptr<const MovPlainMovie> walked = std::make_shared<MovPlainMovie>();
    EXPECT_THROW(mov_check_file_claims(path.c_str(), &walked), MovUnusableError);
    EXPECT_EQ(walked, nullptr);
}

// The files of the ffmpeg tool claim no more than they hold, in every layout and cut short,
// with their sound read by samples or by chunks.
TEST(MovReaderHostile, FilesOfTheFfmpegToolPassTheClaimCheck) {
    testutil::TempDir dir;
    const std::string src = "-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=sample_rate=8000 -t 1 ";
    // Many small samples over many tracks: a still picture at 60 fps with 16 silent sound
    // tracks and a timecode, about one sample a byte over its 18 tracks (whole only: its
    // tables are half the file, so a cut leaves no picture).
    std::string still = "-f lavfi -i color=black:size=64x48:rate=60 -f lavfi -i anullsrc=r=8000:cl=mono -t 20 -map 0";
    for (int i = 0; i < 16; ++i) still += " -map 1";
    still += " -c:v libx264 -preset ultrafast -c:a aac -b:a 8k -timecode 01:00:00:00";
    const struct {
        const char *name;
        std::string args;
        bool cut = true;
    } made[] = {
        {"pcm.mov", "-c:v hap -c:a pcm_u8"},
        {"ima4.mov", "-c:v hap -c:a adpcm_ima_qt"},
        {"moov_first.mov", "-c:v hap -c:a pcm_s16le -movflags faststart"},
        {"fragments.mov", "-c:v libx264 -g 10 -c:a pcm_u8 -movflags frag_keyframe+empty_moov"},
        {"fragments.mp4", "-c:v libx264 -g 10 -c:a aac -movflags dash+frag_keyframe+empty_moov+global_sidx"},
        {"clip.m4v", "-c:v libx264 -c:a aac"},
        {"clip.3gp", "-c:v h263 -s 128x96 -c:a aac"},
        {"clip.ismv", "-c:v libx264 -c:a aac"},
        {"still_16_sound_tracks.mov", still, false},
    };
    for (const auto &m : made) {
        SCOPED_TRACE(m.name);
        const std::string path = dir.file(m.name);
        ASSERT_TRUE(ffmpeg_make(m.args.rfind("-f lavfi", 0) == 0 ? m.args : src + m.args, path));
        const Bytes whole = testutil::read_file(path);
        for (const size_t keep : {whole.size(), whole.size() / 2, whole.size() / 10}) {
            if (!m.cut && keep != whole.size()) continue;
            for (const char *first : {"", "free", "wide"}) {
                SCOPED_TRACE(std::to_string(keep) + " bytes, first atom " + first);
                Bytes b(whole.begin(), whole.begin() + ptrdiff_t(keep));
                if (*first) std::copy(first, first + 4, b.begin() + 4);
                testutil::write_file(path, b);
                EXPECT_NO_THROW(mov_check_file_claims(path.c_str()));
            }
        }
    }
}

// Every truncation and a sweep of corrupted bytes of a real file either opens or fails
// with a message; under AddressSanitizer this also proves no read leaves its buffer.
TEST(MovReaderHostile, TruncationsAndCorruptions) {
    testutil::TempDir dir;
    std::string src = dir.file("src.mov");
    ASSERT_TRUE(
        ffmpeg_make("-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=duration=0.2 -frames:v 3 "
                    "-c:v hap -c:a pcm_s24le -timecode 00:00:01:00",
                    src));
    Bytes good = testutil::read_file(src);
    ASSERT_GT(good.size(), 100u);
    auto try_open = [&](const Bytes &b) {
        std::string path = dir.file("bad.mov");
        testutil::write_file(path, b);
        MovReader r;
        MovReaderParams p;
        p.path = path.c_str();
        try {
            mov_reader_open(&r, &p);
            for (uint32_t i = 0; i < r.nb_audio_tracks; i++) {
                std::vector<uint8_t> buf(64 * 16);
                if (r.audio_tracks[i].pcm_supported && r.audio_tracks[i].bytes_per_frame <= 16) {
                    try {
                        mov_reader_read_audio(&r, buf.data(), i, 0, 64);
                    } catch (const ProcessError &) {}
                }
            }
        } catch (const ProcessError &e) { EXPECT_NE(std::string(e.what()), ""); }
        mov_reader_close(&r);
    };
    for (size_t len = 0; len < good.size(); len += (len < 64 || len > good.size() - 1200) ? 1 : 7) {
        Bytes b(good.begin(), good.begin() + len);
        try_open(b);
    }
    // Every 32-bit field of the moov set to values that break sizes and counts.
    size_t moov = 0;
    for (size_t i = 4; i + 4 <= good.size(); i++)
        if (std::memcmp(&good[i], "moov", 4) == 0) moov = i - 4;
    ASSERT_GT(moov, 0u);
    const uint32_t values[] = {0, 1, 7, 0xFFFFFFFF, 0x7FFFFFFF, 0x40000000};
    for (size_t i = moov; i + 4 <= good.size(); i += 4)
        for (uint32_t v : values) {
            Bytes b = good;
            b[i] = uint8_t(v >> 24), b[i + 1] = uint8_t(v >> 16), b[i + 2] = uint8_t(v >> 8), b[i + 3] = uint8_t(v);
            try_open(b);
        }
}

}  // namespace

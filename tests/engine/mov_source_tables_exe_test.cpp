// MOV sources whose sample tables are odd, rendered and snapshotted by the built
// executable: a variable rate with a one-tick sample and its sound, chunks that lie
// where the file holds nothing, samples that hold no picture, and tables that claim
// far more samples than the file holds. Sources are made by the ffmpeg tool and their
// tables patched here.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "container/mov/mov_reader.h"
#include "model/settings/setting.h"
#include "pipeline/probe/ff_alloc_ceiling.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"
#include "mov_bytes.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using testutil::shell_quote;
using movbytes::Bytes;
using movbytes::be32;
using movbytes::child;
using movbytes::set_be32;

size_t count_lines_starting(const std::string &text, const std::string &head) {
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, head.size(), head) == 0) ++n;
        const size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return n;
}



// The atoms from the moov down to the sample table of the track with the handler given.
struct TrackAtoms {
    std::vector<size_t> path;  // moov, trak, mdia, minf, stbl
    size_t stbl() const { return path.back(); }
};

// Every track with the handler given, in the file's order.
std::vector<TrackAtoms> tracks_of(const Bytes &b, const char *handler) {
    std::vector<TrackAtoms> found;
    const size_t moov = child(b, std::string::npos, "moov");
    EXPECT_NE(moov, std::string::npos);
    for (size_t trak = child(b, moov, "trak"); trak != std::string::npos && std::memcmp(&b[trak + 4], "trak", 4) == 0;
         trak += be32(b, trak)) {
        const size_t mdia = child(b, trak, "mdia");
        const size_t hdlr = child(b, mdia, "hdlr");
        if (std::memcmp(&b[hdlr + 16], handler, 4) != 0) continue;
        const size_t minf = child(b, mdia, "minf");
        found.push_back(TrackAtoms{{moov, trak, mdia, minf, child(b, minf, "stbl")}});
    }
    return found;
}

TrackAtoms track_atoms(const Bytes &b, const char *handler) {
    const std::vector<TrackAtoms> found = tracks_of(b, handler);
    if (!found.empty()) return found[0];
    ADD_FAILURE() << "no " << handler << " track";
    return {};
}

// Replaces the 32-bit chunk offsets of the video track by 64-bit ones, each `offset`. The
// moov comes last (ffmpeg's order), so no sample moves; the enclosing atoms grow.
void video_chunks_to_co64(Bytes &b, uint64_t offset) {
    const TrackAtoms t = track_atoms(b, "vide");
    const size_t stco = child(b, t.stbl(), "stco");
    ASSERT_NE(stco, std::string::npos);
    ASSERT_EQ(be32(b, t.path[0]) + t.path[0], b.size()) << "the moov must end the file";
    const uint32_t count = be32(b, stco + 12);
    Bytes co64;
    for (int i = 0; i < 4; ++i) co64.push_back(0);
    co64.insert(co64.end(), {'c', 'o', '6', '4', 0, 0, 0, 0, 0, 0, 0, 0});
    set_be32(co64, 12, count);
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 7; k >= 0; --k) co64.push_back(uint8_t(offset >> (8 * k)));
    set_be32(co64, 0, uint32_t(co64.size()));
    const uint32_t grown = uint32_t(co64.size()) - be32(b, stco);
    const size_t stco_size = be32(b, stco);
    b.erase(b.begin() + ptrdiff_t(stco), b.begin() + ptrdiff_t(stco + stco_size));
    b.insert(b.begin() + ptrdiff_t(stco), co64.begin(), co64.end());
    for (size_t at : t.path) set_be32(b, at, be32(b, at) + grown);
}

// Sets every 32-bit chunk offset of the video track.
void set_video_chunk_offsets(Bytes &b, uint32_t offset) {
    const size_t stco = child(b, track_atoms(b, "vide").stbl(), "stco");
    ASSERT_NE(stco, std::string::npos);
    for (uint32_t i = 0; i < be32(b, stco + 12); ++i) set_be32(b, stco + 16 + 4 * i, offset);
}

// The video track (the one whose sample table is at `stbl`, else the first) claims `count`
// samples of the size of its first, all in its first chunk, over the same length: the
// tables of a 6 KB file promise gigabytes.
void claim_video_samples(Bytes &b, uint32_t count, size_t stbl = std::string::npos) {
    if (stbl == std::string::npos) stbl = track_atoms(b, "vide").stbl();
    const size_t stts = child(b, stbl, "stts"), stsc = child(b, stbl, "stsc"), stsz = child(b, stbl, "stsz");
    ASSERT_EQ(be32(b, stts + 12), 1u) << "one time-to-sample entry";
    set_be32(b, stts + 16, count);
    set_be32(b, stts + 20, 1);
    set_be32(b, stsc + 12, 1);  // one entry: every chunk holds `count` samples
    set_be32(b, stsc + 20, count);
    if (be32(b, stsz + 12) == 0) set_be32(b, stsz + 12, be32(b, stsz + 20));  // the first sample's size for all
    set_be32(b, stsz + 16, count);
}

// `copies` more copies of the video trak after it, all on the same samples; the moov must
// end the file (ffmpeg's order).
void copy_video_track(Bytes &b, int copies) {
    const TrackAtoms video = track_atoms(b, "vide");
    const size_t moov = video.path[0], trak = video.path[1];
    ASSERT_EQ(moov + be32(b, moov), b.size()) << "the moov must end the file";
    const Bytes one(b.begin() + ptrdiff_t(trak), b.begin() + ptrdiff_t(trak + be32(b, trak)));
    for (int i = 0; i < copies; ++i) b.insert(b.begin() + ptrdiff_t(trak), one.begin(), one.end());
    set_be32(b, moov, uint32_t(b.size() - moov));
}

// The file's movie atom, which must end it (ffmpeg's order), compressed with zlib as older
// QuickTime files store it: moov { cmov { dcom "zlib", cmvd { size, data } } }. No sample
// moves.
void compress_movie(Bytes &b) {
    const size_t moov = child(b, std::string::npos, "moov");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_EQ(moov + be32(b, moov), b.size()) << "the moov must end the file";
    const Bytes plain(b.begin() + ptrdiff_t(moov), b.end());
    uLongf packed_size = compressBound(uLong(plain.size()));
    Bytes packed(packed_size);
    ASSERT_EQ(compress2(packed.data(), &packed_size, plain.data(), uLong(plain.size()), 9), Z_OK);
    packed.resize(packed_size);
    const uint32_t cmvd = 12 + uint32_t(packed.size()), cmov = 8 + 12 + cmvd;
    Bytes atom(8 + cmov);
    set_be32(atom, 0, uint32_t(atom.size()));
    std::copy_n("moov", 4, atom.begin() + 4);
    set_be32(atom, 8, cmov);
    std::copy_n("cmov", 4, atom.begin() + 12);
    set_be32(atom, 16, 12);
    std::copy_n("dcomzlib", 8, atom.begin() + 20);
    set_be32(atom, 28, cmvd);
    std::copy_n("cmvd", 4, atom.begin() + 32);
    set_be32(atom, 36, uint32_t(plain.size()));
    std::copy(packed.begin(), packed.end(), atom.begin() + 40);
    b.resize(moov);
    b.insert(b.end(), atom.begin(), atom.end());
}

// The video track's samples made `count` one-byte samples of one tick at the movie's own
// timescale, all in its first chunk, played `edits` times over by as many edits of the
// whole media: FFmpeg makes an index entry for every sample of every edit.
void repeat_video_by_edits(Bytes &b, uint32_t count, uint32_t edits) {
    const TrackAtoms t = track_atoms(b, "vide");
    const size_t moov = t.path[0], trak = t.path[1], mdia = t.path[2];
    ASSERT_EQ(moov + be32(b, moov), b.size()) << "the moov must end the file";
    const size_t mvhd = child(b, moov, "mvhd"), mdhd = child(b, mdia, "mdhd");
    set_be32(b, mdhd + 20, be32(b, mvhd + 20));  // the media at the movie's timescale
    claim_video_samples(b, count);
    const size_t stsz = child(b, t.stbl(), "stsz");
    set_be32(b, stsz + 12, 1);
    const size_t old = child(b, trak, "edts");
    if (old != std::string::npos) {
        const uint32_t size = be32(b, old);
        b.erase(b.begin() + ptrdiff_t(old), b.begin() + ptrdiff_t(old + size));
        for (size_t i = 0; i < 2; ++i) set_be32(b, t.path[i], be32(b, t.path[i]) - size);
    }
    const uint32_t elst = 16 + 12 * edits;
    Bytes edts(8 + elst);
    set_be32(edts, 0, uint32_t(edts.size()));
    std::copy_n("edts", 4, edts.begin() + 4);
    set_be32(edts, 8, elst);
    std::copy_n("elst", 4, edts.begin() + 12);
    set_be32(edts, 20, edits);
    for (uint32_t i = 0; i < edits; ++i) {
        set_be32(edts, 24 + 12 * i, count);   // the whole media, in movie ticks
        set_be32(edts, 28 + 12 * i, 0);       // from its start
        set_be32(edts, 32 + 12 * i, 1 << 16); // at rate 1
    }
    const size_t tkhd = child(b, trak, "tkhd");
    b.insert(b.begin() + ptrdiff_t(tkhd + be32(b, tkhd)), edts.begin(), edts.end());
    for (size_t i = 0; i < 2; ++i) set_be32(b, t.path[i], be32(b, t.path[i]) + uint32_t(edts.size()));
}

// The count fields of the track runs (trun) of the movie fragment at `moof`.
std::vector<size_t> run_counts_of(const Bytes &b, size_t moof) {
    std::vector<size_t> counts;
    for (size_t traf = moof + 8; traf + 8 <= moof + be32(b, moof); traf += be32(b, traf)) {
        if (be32(b, traf) < 8) break;
        if (std::memcmp(&b[traf + 4], "traf", 4) != 0) continue;
        for (size_t at = traf + 8; at + 8 <= traf + be32(b, traf); at += be32(b, at))
            if (std::memcmp(&b[at + 4], "trun", 4) == 0) counts.push_back(at + 12);
    }
    return counts;
}

// The count fields of every track run (trun) of the file's movie fragments.
std::vector<size_t> run_counts(const Bytes &b) {
    std::vector<size_t> counts;
    for (size_t moof = child(b, std::string::npos, "moof"); moof != std::string::npos && moof + 8 <= b.size();
         moof += be32(b, moof)) {
        const size_t traf = std::memcmp(&b[moof + 4], "moof", 4) == 0 ? child(b, moof, "traf") : std::string::npos;
        if (traf == std::string::npos) continue;
        for (size_t at = traf + 8; at + 8 <= traf + be32(b, traf); at += be32(b, at))
            if (std::memcmp(&b[at + 4], "trun", 4) == 0) counts.push_back(at + 12);
    }
    return counts;
}

class MovSourceTables : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir();
        ffmpeg_ = testutil::require_tool("ffmpeg");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static testutil::ProgramResult run(const std::vector<std::string> &args) {
        return testutil::run_program(ZELQA_EXE, args);
    }
    // The picture numbers of every video frame of a file, as the ffmpeg tool decodes them.
    static std::vector<int> pictures(const std::string &path) { return testutil::binary_picture_numbers(path, kW, kH); }
    // The first sound track of a file as 16-bit mono samples at its own rate.
    static std::string sound(const std::string &path) {
        return testutil::run_command(ffmpeg_ + " -v error -nostdin -i " + shell_quote(path) +
                                     " -map 0:a:0 -f s16le - 2>/dev/null")
            .output;
    }
    static std::string duration(const std::string &path, const char *stream) {
        std::string out = testutil::run_command(testutil::require_tool("ffprobe") + " -v error -select_streams " +
                                                stream + " -show_entries stream=duration -of csv=p=0 " +
                                                shell_quote(path) + " 2>/dev/null")
                              .output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    static constexpr int kW = 64, kH = 48;
    static testutil::TempDir *dir_;
    static std::string ffmpeg_;
};

testutil::TempDir *MovSourceTables::dir_ = nullptr;
std::string MovSourceTables::ffmpeg_;

// Pictures whose number is drawn in binary, eight 8-pixel columns of row 24.
const std::string kNumbered =
    "color=c=black:s=64x48:r=25:d=1,format=yuv420p,"
    "geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)':cb=128:cr=128";

// A HAP clip with PCM sound whose video samples last 1, 1023, 512 and 512 ticks at 12800
// ticks a second (a clean four-frame clip with one timing glitch): the render places its
// frames by time at the limit for variable rates, 50 fps, as the probe describes them, and
// keeps the sound as it is stored.
TEST_F(MovSourceTables, OneTickHapClipRendersItsFramesByTimeWithItsSound) {
    const std::string src = file("tick.mov");
    testutil::run_ffmpeg("-f lavfi -i " + shell_quote(kNumbered) +
                         " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.16"
                         " -vf \"settb=1/12800,setpts='if(eq(N,0),0,if(eq(N,1),1,N*512))'\" -fps_mode passthrough"
                         " -video_track_timescale 12800 -c:v hap -c:a pcm_s16le " +
                         shell_quote(src));
    // The frames as the probe describes them: sample of each frame at the console's limit.
    std::vector<int> expected;
    {
        MovReader r;
        MovReaderParams p;
        p.path = src.c_str();
        p.mov_intra_demuxer_flags = MOV_FLAG_VFR_LIMIT_FPS;
        p.max_vfr_to_cfr_fps = ZRational{50, 1};
        mov_reader_open(&r, &p);
        ASSERT_EQ(r.nb_seek_entries, 4u);
        for (uint32_t k = 0; k < r.nb_frames; ++k) {
            const MovSeekEntry e = mov_reader_frame_entry(&r, k);
            for (uint32_t i = 0; i < r.nb_seek_entries; ++i)
                if (r.seek_table[i].offset == e.offset) expected.push_back(int(i));
        }
        mov_reader_close(&r);
    }
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(expected[1], 1);  // the one-tick sample gets a frame
    const std::string out = file("tick_out/tick.mov");
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(pictures(out), expected);
    const std::string stored = sound(src), rendered = sound(out);
    ASSERT_EQ(stored.size(), 7680u * 2);
    EXPECT_EQ(rendered, stored);
}

// A 201 s H.264 clip with PCM sound whose second sample lasts one tick at 90000 ticks a
// second: at that rate its length would count 18 M frames, past what a frame index takes.
// The video goes to FFmpeg, the sound to the MOV reader, which never counts those frames.
TEST_F(MovSourceTables, LongH264ClipWithAOneTickSampleRendersWithItsSound) {
    const std::string src = file("long_tick.mov");
    testutil::run_ffmpeg("-f lavfi -i color=c=gray:s=16x16:r=1 -f lavfi -i sine=frequency=440:sample_rate=8000 "
                         "-t 201 -vf \"settb=1/90000,setpts='if(eq(N,0),0,if(eq(N,1),1,N*9000000))'\""
                         " -fps_mode passthrough -video_track_timescale 90000 -c:v libx264 -preset ultrafast"
                         " -c:a pcm_s16le " +
                         shell_quote(src));
    const std::string out = file("long_tick_out/long_tick.mov");
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const double video = atof(duration(out, "v:0").c_str()), audio = atof(duration(out, "a:0").c_str());
    EXPECT_NEAR(video, 201.0, 0.05);
    EXPECT_NEAR(audio, video, 0.05);
    // The sine is there to the end, not silence.
    const std::string samples = sound(out);
    ASSERT_EQ(samples.size() % 2, 0u);
    for (const double second : {1.0, 100.0, 200.0}) {
        int peak = 0;
        for (size_t i = size_t(second * 48000) * 2; i + 1 < size_t(second * 48000 + 4800) * 2 && i + 1 < samples.size();
             i += 2)
            peak = std::max(peak, std::abs(int(int16_t(uint8_t(samples[i]) | uint8_t(samples[i + 1]) << 8))));
        EXPECT_GT(peak, 1000) << second << " s";
    }
}

// A source none of whose frames can be read, whether its chunks lie where the file holds
// nothing, its samples hold no picture, its key-frame or composition-offset table claims
// 2^30 entries (FFmpeg refuses such a table at its open), its frames are larger than the
// program reads (an uncompressed DCI 8K picture at 64 bits a pixel) or than its decoder
// opens, is refused as unusable input by both jobs, status 2, the file named with the cause
// once, nothing written; the same clip with one damaged frame renders with a warning.
TEST_F(MovSourceTables, SourceWithoutOneReadableFrameIsRefused) {
    const std::string base = file("hap_sound.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -frames:v 3 "
                         "-t 0.12 -c:v hap -c:a pcm_s16le " +
                         shell_quote(base));
    const Bytes clean = testutil::read_file(base);
    // The video samples' positions, to damage them.
    const std::string packets =
        testutil::run_command(testutil::require_tool("ffprobe") +
                              " -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + shell_quote(base))
            .output;
    std::vector<size_t> positions;
    for (size_t at = 0; at < packets.size();) {
        const size_t nl = packets.find('\n', at);
        positions.push_back(size_t(atoll(packets.substr(at, nl - at).c_str())));
        at = nl == std::string::npos ? packets.size() : nl + 1;
    }
    ASSERT_EQ(positions.size(), 3u) << packets;
    auto damaged = [&](size_t n) {
        Bytes b = clean;
        for (size_t i = 0; i < n; ++i) std::fill_n(b.begin() + ptrdiff_t(positions[i]), 8, uint8_t(0xFF));
        return b;
    };
    Bytes at_2_63 = clean, past_end = clean;
    video_chunks_to_co64(at_2_63, uint64_t(1) << 63);
    set_video_chunk_offsets(past_end, uint32_t(clean.size() + 1000));
    const std::string outside = "Fail to get Mov information : None of the video track's samples lies inside the file";
    // H.264 with B-frames (a composition-offset table) whose tables claim 2^30 entries.
    const std::string reordered = file("reordered.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x32:rate=25 -frames:v 10 -c:v libx264 -bf 2 -g 5 " +
                         shell_quote(reordered));
    auto claiming_table = [&](const char *table) {
        Bytes b = testutil::read_file(reordered);
        const size_t at = child(b, track_atoms(b, "vide").stbl(), table);
        EXPECT_NE(at, std::string::npos) << table;
        if (at != std::string::npos) set_be32(b, at + 12, 1u << 30);
        return b;
    };
    auto table_past_end = [](const char *table) {
        return "Fail to get Mov information : The video track's sample table (" + std::string(table) +
               ") runs past the end of the file";
    };
    // Uncompressed pictures at 64 bits a pixel ('b64a'), their sample description made DCI
    // 8K: a frame of 283 MB, over the ceiling on FFmpeg's blocks (no byte of it is read).
    const std::string deep = file("deep.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=16x16:rate=25 -frames:v 1 -vf format=rgba64be -c:v rawvideo "
                         "-tag:v b64a " +
                         shell_quote(deep));
    Bytes dci_8k = testutil::read_file(deep);
    {
        const size_t stsd = child(dci_8k, track_atoms(dci_8k, "vide").stbl(), "stsd");
        ASSERT_NE(stsd, std::string::npos);
        ASSERT_EQ(std::memcmp(&dci_8k[stsd + 20], "b64a", 4), 0);
        dci_8k[stsd + 48] = 8192 >> 8, dci_8k[stsd + 49] = 0;  // width
        dci_8k[stsd + 50] = 4320 >> 8, dci_8k[stsd + 51] = 4320 & 0xFF;  // height
    }
    const std::string too_large = "Fail to get information : Frames too large : 8192x4320 at 64 bits a pixel take "
                                  "283115520 bytes, more than the program reads (268435456)";
    // ProRes and Photo JPEG samples whose track and sample description claim 20000x20000,
    // more than FFmpeg's decoders open: the probe passes them, the decoder's open refuses them.
    auto claiming_20000 = [&](const char *name, const std::string &codec) {
        const std::string path = file(name);
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 " + codec + " " + shell_quote(path));
        Bytes b = testutil::read_file(path);
        const TrackAtoms t = track_atoms(b, "vide");
        const size_t stsd = child(b, t.stbl(), "stsd"), tkhd = child(b, t.path[1], "tkhd");
        EXPECT_TRUE(stsd != std::string::npos && tkhd != std::string::npos && b[tkhd + 8] == 0);
        if (stsd == std::string::npos || tkhd == std::string::npos) return b;
        b[stsd + 48] = 20000 >> 8, b[stsd + 49] = 20000 & 0xFF;  // width
        b[stsd + 50] = 20000 >> 8, b[stsd + 51] = 20000 & 0xFF;  // height
        set_be32(b, tkhd + 84, 20000u << 16);                    // 16.16, version 0
        set_be32(b, tkhd + 88, 20000u << 16);
        return b;
    };
    const std::string unopened = "Can't open decoder";
    const std::string auto_crop = file("auto_crop.xml");
    {
        Setting s;
        s.set_default_preset_cmd_rendering();
        s.setIs_auto_crop(true);
        const std::string text = s.get_xml_str_content();
        testutil::write_file(auto_crop, text.data(), text.size());
    }
    const struct {
        const char *name;
        Bytes bytes;
        std::string render_reason, snapshot_reason;  // the start of the reason each refusal gives
    } cases[] = {
        {"at_2_63.mov", at_2_63, outside, outside},
        {"past_end.mov", past_end, outside, outside},
        // The snapshot reads only the frame it shows, and names it.
        {"all_damaged.mov", damaged(3), "None of its 3 frames can be read", "frame 0 : "},
        {"stss.mov", claiming_table("stss"), table_past_end("stss"), table_past_end("stss")},
        {"ctts.mp4", claiming_table("ctts"), table_past_end("ctts"), table_past_end("ctts")},
        {"dci_8k.mov", dci_8k, too_large, too_large},
        {"prores_20000.mov",
         claiming_20000("prores_20000_source.mov", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le"), unopened,
         unopened},
        {"jpeg_20000.mov", claiming_20000("jpeg_20000_source.mov", "-c:v mjpeg -pix_fmt yuvj420p"), unopened,
         unopened},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name);
        testutil::write_file(src, c.bytes);
        const std::string folder = file(std::string("refused_") + c.name);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--cmd_line_render", "-i", src, "-o", folder + "/out.mov"},
              std::vector<std::string>{"--cmd_line_render", "-i", src, "-disable_smart_rendering", "-o",
                                       folder + "/out.mov"},
              // The analysis pass reads the pictures first (of a source with alpha).
              std::vector<std::string>{"--cmd_line_render", "-i", src, "-preset", auto_crop, "-o",
                                       folder + "/out.mov"},
              std::vector<std::string>{"--cmd_line_snapshot", "-i", src, "-o", folder + "/still.png"}}) {
            SCOPED_TRACE(args[0] + " " + args[3]);
            const testutil::ProgramResult r = run(args);
            EXPECT_EQ(r.status, 2) << r.out;
            const std::string &reason = args[0] == "--cmd_line_snapshot" ? c.snapshot_reason : c.render_reason;
            EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : " + reason), std::string::npos) << r.out;
            // Said once, as a refusal, not as a failure of the program.
            EXPECT_EQ(r.out.find(reason), r.out.rfind(reason)) << r.out;
            EXPECT_EQ(r.out.find("ERROR : Processing"), std::string::npos) << r.out;
            // Nothing written: no file in the folder asked for, if it was made at all.
            std::error_code ec;
            EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder, ec)) << r.out;
        }
    }
    // One damaged frame of three: rendered, the frame before repeated, with its warning.
    const std::string one = file("one_damaged.mov");
    Bytes b = clean;
    std::fill_n(b.begin() + ptrdiff_t(positions[1]), 8, uint8_t(0xFF));
    testutil::write_file(one, b);
    const testutil::ProgramResult r =
        run({"--cmd_line_render", "-i", one, "-disable_smart_rendering", "-o", file("one_damaged_out/out.mov")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("WARNING Processing video : frame 1 : "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(file("one_damaged_out/out.mov")));
}

// Tables of a 6 KB MOV that claim 2^26 samples of the size of its first, HAP or H.264: the
// probe refuses the file at once, without handing it to FFmpeg (which would build an index
// entry per claimed sample), in bounded time and memory, before anything is written. FFmpeg
// takes the file by its content, so neither its name nor its first atom (QuickTime files
// often begin with free or wide) changes the refusal.
TEST_F(MovSourceTables, ClaimOfMillionsOfSamplesIsRefusedAtOnce) {
    const struct {
        const char *name;
        const char *codec;
    } sources[] = {{"hap", "-c:v hap"}, {"h264", "-c:v libx264 -preset ultrafast"}};
    Bytes claims[2];
    for (int i = 0; i < 2; ++i) {
        const std::string src = file(std::string("claim_source_") + sources[i].name + ".mov");
        testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 " + std::string(sources[i].codec) +
                             " " + shell_quote(src));
        claims[i] = testutil::read_file(src);
        ASSERT_LT(claims[i].size(), 16384u);
        claim_video_samples(claims[i], 1u << 26);
    }
    const struct {
        int source;
        const char *name;
        const char *first_atom;  // in place of the ftyp, or none
    } cases[] = {
        {0, "claim_hap.mov", nullptr},    {1, "claim_h264.mov", nullptr},   {0, "claim_hap.m4v", nullptr},
        {1, "claim_h264.m4v", nullptr},   {0, "claim_hap", nullptr},        {1, "claim_h264", nullptr},
        {1, "claim_h264.mkv", nullptr},   {0, "claim_hap.qt", nullptr},     {1, "claim_h264.3gp", nullptr},
        {0, "claim_hap_free.mov", "free"}, {1, "claim_h264_free.mp4", "free"}, {1, "claim_h264_wide.mov", "wide"},
    };
    const std::string folder = file("claimed");
    // The program's own start-up, long under the sanitizers: a source refused unread.
    double start_cpu[2] = {};
    const char *const jobs[2] = {"--cmd_line_render", "--cmd_line_snapshot"};
    for (int j = 0; j < 2; ++j) {
        const testutil::ProgramResult start = run({jobs[j], "-i", file("missing.mov"), "-o", folder + "/out.mov"});
        ASSERT_EQ(start.status, 2) << start.out;
        start_cpu[j] = start.cpu_seconds;
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = claims[c.source];
        if (c.first_atom) std::copy_n(c.first_atom, 4, b.begin() + 4);
        const std::string src = file(c.name);
        testutil::write_file(src, b);
        for (int j = 0; j < 2; ++j) {
            SCOPED_TRACE(jobs[j]);
            const testutil::ProgramResult r = run({jobs[j], "-i", src, "-o", folder + "/out.mov"});
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src +
                                 " : Fail to get Mov information : The video track claims 67108864 samples, more "
                                 "than the file's " +
                                 std::to_string(b.size()) + " bytes can hold\n"),
                      std::string::npos)
                << r.out;
            EXPECT_LT(r.cpu_seconds, start_cpu[j] + 1.0);
            EXPECT_LT(r.max_rss_kb, 200 * 1024) << "kB";
            EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
        }
    }
}

// Claims no one table makes, refused the same way: the runs of a fragmented MOV claiming
// 10^7 samples that take no byte of theirs (FFmpeg makes an index entry for each), 100
// video tracks each claiming as many samples as the file has bytes, too many together, and
// 100 tracks claiming as many as the file has bytes together, which FFmpeg's reading of
// every sample past every track makes 100 times as costly.
TEST_F(MovSourceTables, ClaimsOfFragmentsAndOfManyTracksAreRefusedAtOnce) {
    const std::string fragmented = file("fragments_source.mov"), many = file("tracks_source.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 6 -g 2 -c:v libx264 -preset ultrafast "
                         "-movflags frag_keyframe+empty_moov " +
                         shell_quote(fragmented));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast " +
                         shell_quote(many));
    Bytes runs = testutil::read_file(fragmented), tracks = testutil::read_file(many);
    ASSERT_LT(runs.size(), 16384u);
    copy_video_track(tracks, 99);
    ASSERT_LT(tracks.size(), 128u * 1024);
    const std::vector<size_t> counts = run_counts(runs);
    ASSERT_GE(counts.size(), 2u);
    uint32_t others = 0;
    for (size_t i = 1; i < counts.size(); ++i) others += be32(runs, counts[i]);
    set_be32(runs, counts[0], 10000000 - others);
    const std::vector<TrackAtoms> videos = tracks_of(tracks, "vide");
    ASSERT_EQ(videos.size(), 100u);
    Bytes shared = tracks;
    for (const TrackAtoms &t : videos) claim_video_samples(tracks, uint32_t(tracks.size()), t.stbl());
    for (const TrackAtoms &t : videos) claim_video_samples(shared, uint32_t(shared.size() / 100), t.stbl());
    const struct {
        const char *name;
        const Bytes &bytes;
        std::string reason;
    } cases[] = {
        {"fragments.mov", runs,
         "The file's fragments claim 10000000 samples in all, more than its " + std::to_string(runs.size()) +
             " bytes can hold"},
        {"tracks.mov", tracks,
         "The file's tracks claim " + std::to_string(100 * tracks.size()) + " samples in all, more than its " +
             std::to_string(tracks.size()) + " bytes can hold"},
        {"shared.mov", shared,
         "The file's tracks claim " + std::to_string(shared.size() / 100 * 100) + " samples in all, more than its " +
             std::to_string(shared.size()) + " bytes can hold for its 100 tracks"},
    };
    const std::string folder = file("claimed_together");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name);
        testutil::write_file(src, c.bytes);
        for (const char *job : {"--cmd_line_render", "--cmd_line_snapshot"}) {
            SCOPED_TRACE(job);
            const testutil::ProgramResult start = run({job, "-i", file("missing.mov"), "-o", folder + "/out.mov"});
            const testutil::ProgramResult r = run({job, "-i", src, "-o", folder + "/out.mov"});
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : Fail to get Mov information : " +
                                 c.reason + "\n"),
                      std::string::npos)
                << r.out;
            EXPECT_LT(r.cpu_seconds, start.cpu_seconds + 1.0);
            EXPECT_LT(r.max_rss_kb, 200 * 1024) << "kB";
            EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
        }
    }
}

// Claims in the places FFmpeg reads beyond a first top-level moov: a compressed movie
// atom, a top-level hoov or free atom beginning with a movie header (FFmpeg takes it for
// the movie), the atoms after a top-level atom whose type is not printable, edits that each
// repeat the media (3 x 10^8 index entries from a 65 KB file), and a movie atom whose size
// runs past the end of a 600 MB file (the walk reads it from the file, not whole into
// memory): each ends in a refusal naming the file, in bounded time and memory, whether the
// walk or, past it, FFmpeg's ceiling on its blocks refuses it.
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the blocks FFmpeg frees as its index grows wait in the quarantine
// (256 MB), beside their shadow: a form FFmpeg indexes peaks near 850 MB there (the
// edit-list form did before the walk counted edit lists).
constexpr long kSanitizerSlackKb = 512 * 1024;
#else
constexpr long kSanitizerSlackKb = 0;
#endif

TEST_F(MovSourceTables, ClaimsOfOneTrackWhereverFfmpegReadsThemAreRefused) {
    const std::string base = file("beyond_source.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast " +
                         shell_quote(base));
    const Bytes clean = testutil::read_file(base);
    ASSERT_LT(clean.size(), 16384u);
    Bytes claiming = clean;
    claim_video_samples(claiming, 1u << 26);
    const size_t claiming_moov = child(claiming, std::string::npos, "moov");
    const size_t wide = child(claiming, std::string::npos, "wide");
    ASSERT_NE(wide, std::string::npos);

    Bytes cmov = claiming;
    compress_movie(cmov);
    Bytes hoov = claiming, free_movie = claiming, unprintable = claiming;
    std::copy_n("hoov", 4, hoov.begin() + ptrdiff_t(claiming_moov + 4));
    std::copy_n("free", 4, free_movie.begin() + ptrdiff_t(claiming_moov + 4));
    std::copy_n("\x01\x02\x03\x04", 4, unprintable.begin() + ptrdiff_t(wide + 4));
    Bytes edits = clean;
    repeat_video_by_edits(edits, 60000, 5000);
    ASSERT_LT(edits.size(), 65u * 1024);
    const uint64_t large = uint64_t(600) << 20;
    Bytes past_end = claiming;  // its moov then runs to 700 MB, in a 600 MB file
    set_be32(past_end, claiming_moov, uint32_t(700) << 20);

    const struct {
        const char *name;
        const Bytes &bytes;
        uint64_t size;  // sparse up to this size when larger than the bytes
    } cases[] = {
        {"cmov.mov", cmov, 0},       {"cmov.m4v", cmov, 0},           {"hoov.mov", hoov, 0},
        {"hoov.mp4", hoov, 0},       {"free_movie.m4v", free_movie, 0}, {"unprintable.m4v", unprintable, 0},
        {"unprintable.mov", unprintable, 0}, {"edits.mov", edits, 0},  {"edits.m4v", edits, 0},
        {"past_end.mov", past_end, large},
    };
    const std::string folder = file("beyond");
    const char *const jobs[2] = {"--cmd_line_render", "--cmd_line_snapshot"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name);
        testutil::write_file(src, c.bytes);
        if (c.size > c.bytes.size()) {
            ASSERT_EQ(truncate(src.c_str(), off_t(c.size)), 0);
        }
        for (const char *job : jobs) {
            SCOPED_TRACE(job);
            // The program's own start-up, long under the sanitizers: a source refused unread.
            const testutil::ProgramResult start = run({job, "-i", file("missing.mov"), "-o", folder + "/out.mov"});
            const testutil::ProgramResult r = run({job, "-i", src, "-o", folder + "/out.mov"});
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : "), std::string::npos) << r.out;
            EXPECT_LT(r.cpu_seconds, start.cpu_seconds + 20.0);
            EXPECT_LT(r.max_rss_kb, start.max_rss_kb + long(kFfMaxAlloc / 1024) + 100 * 1024 + kSanitizerSlackKb)
                << "kB";
            EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
        }
        std::filesystem::remove(src);
    }
}

// Claims spread over 16 tracks, each just under what FFmpeg may index for one stream (2^23
// samples, 201 MB of index), where the walk once did not look: in a compressed movie, in
// a top-level hoov FFmpeg takes for the movie, in a movie after a top-level atom whose type
// is not printable, and in the runs of a fragment inside the movie atom; and an edit list
// that plays the media 5,000 times over 60,000 samples (62 KB). FFmpeg built each stream
// within its ceiling: 3.2 GB and minutes for the compressed movie, and no stop heard. The
// walk now refuses each at once, both jobs, nothing written.
TEST_F(MovSourceTables, ClaimsSpreadOverTracksAreRefusedAsAWhole) {
    const std::string base = file("spread_source.mov"), fragmented = file("spread_fragments.mp4");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast " +
                         shell_quote(base));
    std::string maps;
    for (int i = 0; i < 16; ++i) maps += " -map 0";
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 4 -g 2" + maps +
                         " -c:v libx264 -preset ultrafast -movflags frag_keyframe+empty_moov " +
                         shell_quote(fragmented));
    const Bytes clean = testutil::read_file(base);
    // 16 video tracks, copies of the first on the same samples, each claiming 2^23.
    Bytes tracks = clean;
    copy_video_track(tracks, 15);
    const size_t moov = child(tracks, std::string::npos, "moov");
    for (const TrackAtoms &t : tracks_of(tracks, "vide")) claim_video_samples(tracks, 1u << 23, t.stbl());
    ASSERT_EQ(tracks_of(tracks, "vide").size(), 16u);
    const size_t wide = child(tracks, std::string::npos, "wide");
    ASSERT_NE(wide, std::string::npos);

    Bytes cmov = tracks;
    compress_movie(cmov);
    ASSERT_LT(cmov.size(), 8u * 1024);
    Bytes hoov = tracks, unprintable = tracks;
    std::copy_n("hoov", 4, hoov.begin() + ptrdiff_t(moov + 4));
    std::copy_n("\x01\x02\x03\x04", 4, unprintable.begin() + ptrdiff_t(wide + 4));
    // The first fragment of a 16-track fragmented file moved to the end of its movie atom,
    // each of its runs claiming 2^23 samples of the track's default size and length (their
    // own fields dropped: only the data offset stays).
    Bytes inner = testutil::read_file(fragmented);
    const size_t inner_moov = child(inner, std::string::npos, "moov"), moof = child(inner, std::string::npos, "moof");
    ASSERT_NE(moof, std::string::npos);
    ASSERT_LT(inner_moov, moof);
    const Bytes fragment(inner.begin() + ptrdiff_t(moof), inner.begin() + ptrdiff_t(moof + be32(inner, moof)));
    inner.erase(inner.begin() + ptrdiff_t(moof), inner.begin() + ptrdiff_t(moof + fragment.size()));
    const size_t moved = inner_moov + be32(inner, inner_moov);
    inner.insert(inner.begin() + ptrdiff_t(moved), fragment.begin(), fragment.end());
    set_be32(inner, inner_moov, be32(inner, inner_moov) + uint32_t(fragment.size()));
    const std::vector<size_t> runs = run_counts_of(inner, moved);
    ASSERT_EQ(runs.size(), 16u);
    for (size_t at : runs) set_be32(inner, at - 4, 1), set_be32(inner, at, 1u << 23);
    Bytes edits = clean;
    repeat_video_by_edits(edits, 60000, 5000);
    ASSERT_LT(edits.size(), 65u * 1024);

    const struct {
        const char *name;
        const Bytes &bytes;
    } cases[] = {
        {"spread_cmov.mov", cmov},         {"spread_cmov.m4v", cmov},
        {"spread_hoov.mov", hoov},         {"spread_hoov.mp4", hoov},
        {"spread_unprintable.mov", unprintable}, {"spread_unprintable.m4v", unprintable},
        {"spread_moof_in_moov.mp4", inner}, {"spread_moof_in_moov.mov", inner},
        {"spread_edits.mov", edits},       {"spread_edits.m4v", edits},
    };
    const std::string folder = file("spread");
    const char *const jobs[2] = {"--cmd_line_render", "--cmd_line_snapshot"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name);
        testutil::write_file(src, c.bytes);
        for (const char *job : jobs) {
            SCOPED_TRACE(job);
            // The program's own start-up, long under the sanitizers: a source refused unread.
            const testutil::ProgramResult start = run({job, "-i", file("missing.mov"), "-o", folder + "/out.mov"});
            const testutil::ProgramResult r = run({job, "-i", src, "-o", folder + "/out.mov"});
            EXPECT_EQ(r.status, 2) << r.out;
            // The walk's refusal, not FFmpeg's after its index.
            EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : Fail to get Mov information : The "),
                      std::string::npos)
                << r.out;
            EXPECT_LT(r.cpu_seconds, start.cpu_seconds + 2.0);
            EXPECT_LT(r.max_rss_kb, start.max_rss_kb + 400 * 1024) << "kB";
            EXPECT_FALSE(std::filesystem::exists(folder)) << r.out;
        }
    }
}

// A MOV whose movie follows 24 M empty atoms (192 MB): the claims walk, the MOV reader's
// search for the movie and FFmpeg each step through them, seconds in all. SIGINT once the
// program reads through them ends the run as a stop at once: from the signal on, no
// descriptor of the file moves on by more than FFmpeg reads in its hold on a stop (the
// walk and the reader did not hear it: they went on to the end, 192 MB, and the reader
// then read it all again).
TEST_F(MovSourceTables, StopWhileTheAtomsOfAFileAreWalked) {
    const std::string src = file("many_atoms.mov"), out = file("many_atoms_out/out.mov");
    {
        Bytes b = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0};
        Bytes empty(8 << 20);
        for (size_t at = 0; at < empty.size(); at += 8) std::copy_n("\0\0\0\x08" "free", 8, empty.begin() + ptrdiff_t(at));
        FILE *f = fopen(src.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        bool written = fwrite(b.data(), 1, b.size(), f) == b.size();
        for (int i = 0; i < 24; ++i) written = written && fwrite(empty.data(), 1, empty.size(), f) == empty.size();
        ASSERT_EQ(fclose(f), 0);
        ASSERT_TRUE(written);
    }
    // Where the program stands in the source: the offset of each of its descriptors of it.
    auto offsets = [&src](pid_t pid) {
        std::map<std::string, int64_t> at;
        const std::string proc = "/proc/" + std::to_string(pid);
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(proc + "/fd", ec)) {
            std::error_code link_ec;
            if (std::filesystem::read_symlink(e.path(), link_ec) != src || link_ec) continue;
            std::ifstream info(proc + "/fdinfo/" + e.path().filename().string());
            std::string key;
            int64_t pos = 0;
            if (info >> key >> pos && key == "pos:") at[e.path().filename().string()] = pos;
        }
        return at;
    };
    testutil::SpawnedProgram p(ZELQA_EXE, {"--cmd_line_render", "-i", src, "-o", out});
    ASSERT_TRUE(p.wait_for_output("INFO : Use command line render\n", 60.0)) << p.out();
    // The signal once the program reads through the atoms (the first walk, most often).
    bool exited = false;
    std::map<std::string, int64_t> at_signal;
    for (;;) {
        at_signal = offsets(p.pid());
        bool deep = false;
        for (const auto &[fd, pos] : at_signal) deep |= pos > (1 << 20);
        if (deep || (exited = p.wait_for_exit(0.001))) break;
    }
    ASSERT_FALSE(exited) << "ended before it was reading the atoms: " << p.out();
    p.send_signal(SIGINT);
    // From then on, how far each descriptor moves (one opened after the signal counts from
    // its start).
    int64_t furthest = 0;
    while (!p.wait_for_exit(0.001)) {
        for (const auto &[fd, pos] : offsets(p.pid())) {
            const auto before = at_signal.find(fd);
            furthest = std::max(furthest, pos - (before == at_signal.end() ? 0 : before->second));
        }
    }
    const testutil::ProgramResult r = p.finish();
    EXPECT_LE(furthest, int64_t(64) << 20) << r.out;
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR : Processing stopped\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Invalid input file"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out));
    std::filesystem::remove(src);
}

// An honest movie whose movie atom is compressed (older QuickTime files) renders and gives
// its snapshot whatever its name: the MOV reader leaves it to FFmpeg.
TEST_F(MovSourceTables, CompressedMovieRendersWhateverItsName) {
    const std::string base = file("compressed_source.mov");
    testutil::run_ffmpeg("-f lavfi -i " + shell_quote(kNumbered) + " -frames:v 4 -c:v libx264 -preset ultrafast " +
                         shell_quote(base));
    Bytes b = testutil::read_file(base);
    compress_movie(b);
    for (const char *name : {"compressed.mov", "compressed.m4v", "compressed.mp4"}) {
        SCOPED_TRACE(name);
        const std::string src = file(name);
        testutil::write_file(src, b);
        const std::string out = file(std::string("compressed_out/") + name + ".mov");
        const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(pictures(out), (std::vector<int>{0, 1, 2, 3}));
        const std::string still = file(std::string("compressed_out/") + name + ".png");
        const testutil::ProgramResult s =
            run({"--cmd_line_snapshot", "-i", src, "-frame", "2", "-output_format", "png", "-o", still});
        ASSERT_EQ(s.status, 0) << s.out;
        EXPECT_TRUE(std::filesystem::exists(still));
    }
}

// A HAP source of 5000 one-byte samples claiming 4096x4096 (a 22 KB file): no sample gives
// a picture. The render reads them all and refuses the source as unusable having written
// nothing, under a limit of 16 MB on the files it writes; it wrote each frame (1.9 GB in
// all), then refused it. The same clip whose first three samples are damaged renders them
// with its first picture, the fourth; they were written black.
TEST_F(MovSourceTables, FramesBeforeTheFirstPictureAreHeldUntilItComes) {
    const std::string base = file("held_source.mov"), noisy = file("held_noisy.mov");
    testutil::run_ffmpeg("-f lavfi -i " + shell_quote(kNumbered) + " -c:v hap " + shell_quote(base));
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 40 -c:v hap " + shell_quote(noisy));
    const Bytes clean = testutil::read_file(base);

    Bytes b = testutil::read_file(noisy);
    const TrackAtoms t = track_atoms(b, "vide");
    const size_t mdhd = child(b, t.path[2], "mdhd"), tkhd = child(b, t.path[1], "tkhd");
    const size_t stts = child(b, t.stbl(), "stts"), stsc = child(b, t.stbl(), "stsc"), stsz = child(b, t.stbl(), "stsz");
    const size_t entry = child(b, t.stbl(), "stsd") + 16;
    const uint32_t count = 5000, tick = be32(b, mdhd + 20) / 25;
    ASSERT_GT(b.size(), size_t(count) + 4096);
    set_be32(b, stts + 16, count), set_be32(b, stts + 20, tick);
    set_be32(b, stsc + 12, 1), set_be32(b, stsc + 16, 1), set_be32(b, stsc + 20, count);
    set_be32(b, stsz + 12, 1), set_be32(b, stsz + 16, count);
    set_be32(b, mdhd + 24, count * tick);
    set_be32(b, tkhd + 8 + 76, 4096u << 16), set_be32(b, tkhd + 8 + 80, 4096u << 16);
    set_be32(b, entry + 32, 4096u << 16 | 4096u);
    const std::string src = file("no_picture.mov"), folder = file("no_picture_out");
    testutil::write_file(src, b);
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit capped = before;
    capped.rlim_cur = 16u << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", folder + "/out.mov"});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(r.signal, 0) << "past the limit on the files written";
    EXPECT_EQ(r.status, 2) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find("ERROR : Invalid input file : " + src + " : None of its 5000 frames can be read\n"),
              std::string::npos);
    // The run of frames without a picture says itself in one line (it was 5000 lines).
    EXPECT_EQ(count_lines_starting(r.out, "WARNING Processing video : "), 1u);
    EXPECT_NE(r.out.find("WARNING Processing video : frames 0 to 4999 : "),
              std::string::npos);
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder, ec));

    // The first three samples damaged: the frames show picture 3 until it comes.
    const std::string packets =
        testutil::run_command(testutil::require_tool("ffprobe") +
                              " -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + shell_quote(base))
            .output;
    Bytes damaged = clean;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t pos = size_t(atoll(packets.c_str() + at));
        std::fill_n(damaged.begin() + ptrdiff_t(pos), 8, uint8_t(0xFF));
        at = packets.find('\n', at) + 1;
    }
    const std::string late = file("late_picture.mov"), out = file("late_picture_out/out.mov");
    testutil::write_file(late, damaged);
    const testutil::ProgramResult l = run({"--cmd_line_render", "-i", late, "-o", out});
    EXPECT_EQ(l.status, 0) << l.out;
    EXPECT_EQ(count_lines_starting(l.out, "WARNING Processing video : "), 1u) << l.out;
    EXPECT_NE(l.out.find("WARNING Processing video : frames 0 to 2 : "),
              std::string::npos)
        << l.out;
    std::vector<int> expected = {3, 3, 3};
    for (int k = 3; k < 25; ++k) expected.push_back(k);
    EXPECT_EQ(pictures(out), expected);
}

// A sound track whose tables list no chunk (recorders write one with the microphone off),
// its media header claiming a second or nothing, on the MOV reader's road (PCM) and on
// FFmpeg's (AAC in MP4): every frame rendered, the sound a second of silence, one WARNING
// that says so, exit 0. The MOV ones rendered every frame, then failed with "Audio seek
// table not allocated" and removed the file, or gave silence with nothing said.
TEST_F(MovSourceTables, EmptySoundTrackRendersAsSilenceWithAWarning) {
    const std::string pcm = file("sound_pcm.mov"), aac = file("sound_aac.mp4");
    const std::string clip = "-f lavfi -i testsrc2=size=64x32:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 ";
    testutil::run_ffmpeg(clip + "-c:v hap -c:a pcm_s16le " + shell_quote(pcm));
    testutil::run_ffmpeg(clip + "-c:v libx264 -preset ultrafast -c:a aac " + shell_quote(aac));
    // The sound track's tables emptied; its media header's duration kept or cleared.
    auto emptied = [](const std::string &path, bool keep_duration) {
        Bytes b = testutil::read_file(path);
        const TrackAtoms t = track_atoms(b, "soun");
        if (!keep_duration) set_be32(b, child(b, t.path[2], "mdhd") + 24, 0);
        for (const char *type : {"stts", "stsc", "stco"}) set_be32(b, child(b, t.stbl(), type) + 12, 0);
        set_be32(b, child(b, t.stbl(), "stsz") + 16, 0);
        return b;
    };
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty_pcm.mov", emptied(pcm, true)},
        {"empty_pcm_no_duration.mov", emptied(pcm, false)},
        {"empty_aac.mp4", emptied(aac, true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = file(c.name), out = file(std::string("empty_out/") + c.name + ".mov");
        testutil::write_file(src, c.bytes);
        const testutil::ProgramResult r = run({"--cmd_line_render", "-i", src, "-o", out});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\nWARNING Processing audio : 1 sound track holds no sound, written as silence\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("WARNING : Processing ended with 1 warning\n"), std::string::npos) << r.out;
        const std::vector<int> frames = testutil::binary_picture_numbers(out, 64, 32);
        EXPECT_EQ(frames.size(), 25u);
        const std::string samples = sound(out);
        EXPECT_EQ(samples.size(), 48000u * 2);
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](char v) { return v == 0; }));
    }
}

}  // namespace

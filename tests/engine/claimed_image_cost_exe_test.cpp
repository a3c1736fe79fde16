// Sources whose headers claim huge pictures over a few bytes (made here from ffmpeg's 32x32
// pictures, their stated sizes rewritten): a single JPEG, a sequence of them, TIFFs of each
// codec libtiff clears a strip's buffer for, a movie whose pictures the analysis pass
// (automatic crop) reads before the render, and a DXV movie's snapshot. Each is refused
// having paid what its bytes are worth, read from the built executable's own process in
// /proc (its peak memory and processor time), against the same source at its own size.
#include <gtest/gtest.h>
#include <sched.h>
#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/mov/dxv_sample.h"
#include "model/settings/setting.h"
#include "testutil/spawn.h"
#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void put_be16(Bytes &b, size_t at, uint32_t v) {
    if (at + 2 > b.size()) {
        ADD_FAILURE() << "no room at " << at;
        return;
    }
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Where `what` first stands at or after `from`; b.size() when nowhere.
size_t find_bytes(const Bytes &b, const std::string &what, size_t from = 0) {
    const Bytes w(what.begin(), what.end());
    return size_t(std::search(b.begin() + ptrdiff_t(std::min(from, b.size())), b.end(), w.begin(), w.end()) -
                  b.begin());
}

// A JPEG whose frame header (SOF0: height, then width) claims width x height.
Bytes jpeg_claiming(Bytes b, uint32_t width, uint32_t height) {
    const size_t sof = find_bytes(b, "\xFF\xC0");
    put_be16(b, sof + 5, height);
    put_be16(b, sof + 7, width);
    return b;
}

// A little-endian TIFF (as the tool writes it) whose width, length and rows a strip claim
// width x height: one strip, of the tool's few bytes; its compression named `compression`
// when not 0 (the strip's bytes stay the tool's Deflate ones).
Bytes tiff_claiming(Bytes b, uint32_t width, uint32_t height, uint16_t compression = 0) {
    const auto le32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    const size_t ifd = le32(4);
    const uint32_t n = uint32_t(b[ifd] | b[ifd + 1] << 8);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t tag = uint32_t(b[e] | b[e + 1] << 8);
        if (tag == 259 && compression) b[e + 8] = uint8_t(compression), b[e + 9] = uint8_t(compression >> 8);
        const uint32_t v = tag == 256 ? width : tag == 257 || tag == 278 ? height : 0;
        if (v == 0) continue;
        b[e + 2] = 4, b[e + 3] = 0;  // LONG
        for (int k = 0; k < 4; ++k) b[e + 8 + k] = uint8_t(v >> (8 * k));
    }
    return b;
}

// A DXV movie of `texture` whose description and track header claim width x height over
// five samples of 64x48.
Bytes dxv_claiming(const char *texture, uint32_t width, uint32_t height) {
    const uint32_t code = dxv_sample::code(texture);
    Bytes b = dxv_sample::mov(code, code, 5, 64, 48);
    movtest::set_description_size(b, "DXD3", width, height);
    const size_t tkhd = find_bytes(b, "tkhd") + 4;
    put_be16(b, tkhd + 76, width);
    put_be16(b, tkhd + 80, height);
    return b;
}

// A ProRes MOV whose sample description, track header and every frame header claim
// width x height.
Bytes prores_claiming(Bytes b, uint32_t width, uint32_t height) {
    const size_t entry = find_bytes(b, "stsd") + 12;  // the first sample description
    put_be16(b, entry + 32, width);
    put_be16(b, entry + 34, height);
    const size_t tkhd = find_bytes(b, "tkhd") + 4;
    put_be16(b, tkhd + 76, width);
    put_be16(b, tkhd + 80, height);
    int frames = 0;
    for (size_t at = find_bytes(b, "mdat"); (at = find_bytes(b, "icpf", at + 4)) < b.size(); ++frames) {
        // After "icpf": the header's size, version and creator, then width and height.
        put_be16(b, at + 12, width);
        put_be16(b, at + 14, height);
    }
    EXPECT_GT(frames, 0);
    return b;
}

// Made in `dir`: the source's first file at its own size and claiming, and the render's
// extra arguments.
struct Sources {
    std::string intact, claiming;
    std::vector<std::string> args;
    bool snapshot = false;  // the job: a snapshot rather than a render
};

struct ClaimCase {
    const char *name;
    std::function<Sources(const testutil::TempDir &)> make;
    std::string reason;  // after "ERROR : Invalid input file : <source> : "
    const char *step;    // a step the render must have started, or null
};

void PrintTo(const ClaimCase &c, std::ostream *os) { *os << c.name; }

// `count` images img_001.<ext>... of `bytes`, in a folder of their own; the first's path.
std::string image_sequence(const testutil::TempDir &dir, const std::string &name, const char *ext, int count,
                           const Bytes &bytes) {
    std::filesystem::create_directories(dir.file(name));
    std::string first;
    for (int i = 1; i <= count; ++i) {
        char file[32];
        snprintf(file, sizeof file, "/img_%03d.%s", i, ext);
        const std::string path = dir.file(name + file);
        testutil::write_file(path, bytes);
        if (first.empty()) first = path;
    }
    return first;
}

Sources jpeg_sources(const testutil::TempDir &dir, const char *name, uint32_t side, int count) {
    const std::string intact = dir.file(std::string(name) + "_intact.jpg");
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=32x32 -frames:v 1 -q:v 5", intact);
    const Bytes claim = jpeg_claiming(testutil::read_file(intact), side, side);
    if (count == 1) {
        const std::string one = dir.file(std::string(name) + ".jpg");
        testutil::write_file(one, claim);
        return {intact, one, {}};
    }
    return {intact, image_sequence(dir, name, "jpg", count, claim), {}};
}

// A preset that asks for the automatic crop, which the analysis pass measures.
std::string crop_preset(const testutil::TempDir &dir) {
    Setting s;
    s.set_default_preset_cmd_rendering();
    s.setIs_auto_crop(true);
    const std::string path = dir.file("crop.xml");
    const std::string text = s.get_xml_str_content();
    testutil::write_file(path, text.data(), text.size());
    return path;
}

// The tool's Deflate TIFF of 32x32, and the same claiming 8000x8000, its compression named
// `compression` when not 0.
Sources tiff_sources(const testutil::TempDir &d, const std::string &name, uint16_t compression) {
    const std::string intact = d.file(name + "_intact.tif");
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=32x32 -frames:v 1 -pix_fmt rgba -compression_algo deflate",
                             intact);
    const std::string claim = d.file(name + ".tif");
    testutil::write_file(claim, tiff_claiming(testutil::read_file(intact), 8000, 8000, compression));
    return Sources{intact, claim, {}};
}

const std::string kTooLarge = " at 32 bits a pixel take ";

const ClaimCase kCases[] = {
    // Past the ceiling on a picture: refused before any picture is made.
    {"jpeg_30000", [](const testutil::TempDir &d) { return jpeg_sources(d, "jpeg_30000", 30000, 1); },
     "Fail to get jpeg information : Frames too large : 30000x30000" + kTooLarge +
         "3600000000 bytes, more than the program reads (268435456)\n",
     nullptr},
    {"jpeg_30000_sequence_of_60",
     [](const testutil::TempDir &d) { return jpeg_sources(d, "jpeg_30000_seq", 30000, 60); },
     "Fail to get jpeg information : Frames too large : 30000x30000" + kTooLarge +
         "3600000000 bytes, more than the program reads (268435456)\n",
     nullptr},
    // Under it (256 MB a picture): the first image is read, and its decode stops at the
    // first sign that its data ends.
    {"jpeg_8000_sequence_of_60", [](const testutil::TempDir &d) { return jpeg_sources(d, "jpeg_8000_seq", 8000, 60); },
     "frame 0 : Fail to decode jpeg image (Corrupt data)\n", nullptr},
    // A TIFF's strip that cannot be decoded ends the read: it was read on, every row of the
    // claimed size written from nothing, and the picture rendered as whole.
    {"tiff_8000", [](const testutil::TempDir &d) { return tiff_sources(d, "tiff_8000", 0); },
     "frame 0 : Fail to decode tiff image (Corrupt data)\n", nullptr},
    // Zstandard and LZMA: libtiff cleared a buffer of the strip's decoded size (192 MB)
    // before its decode failed.
    {"tiff_8000_zstd", [](const testutil::TempDir &d) { return tiff_sources(d, "tiff_zstd", COMPRESSION_ZSTD); },
     "frame 0 : Fail to decode tiff image (Corrupt data)\n", nullptr},
    {"tiff_8000_lzma", [](const testutil::TempDir &d) { return tiff_sources(d, "tiff_lzma", COMPRESSION_LZMA); },
     "frame 0 : Fail to decode tiff image (Corrupt data)\n", nullptr},
    // The snapshot of a DXV movie claiming 8192x4096 (YG10, the costliest texture): its
    // first sample's picture lost, a black picture of that size was made and converted.
    {"dxv_snapshot_8192x4096",
     [](const testutil::TempDir &d) {
         const std::string intact = d.file("dxv_intact.mov");
         const uint32_t yg10 = dxv_sample::code("YG10");
         testutil::write_file(intact, dxv_sample::mov(yg10, yg10, 5, 64, 48));
         const std::string claim = d.file("dxv_claim.mov");
         testutil::write_file(claim, dxv_claiming("YG10", 8192, 4096));
         Sources s{intact, claim, {}};
         s.snapshot = true;
         return s;
     },
     "frame 0 : Corrupt frame\n", nullptr},
    // ProRes 4444 with alpha at 7680x4320 (265 MB a picture): the analysis pass reads its
    // ten pictures, none of which decodes, before the render refuses the file.
    {"analysis_prores_7680x4320",
     [](const testutil::TempDir &d) {
         const std::string intact = d.file("analysis_intact.mov");
         testutil::ffmpeg_fixture(
             "-f lavfi -i testsrc2=size=32x32:rate=25,format=yuva444p10le -frames:v 10 "
             "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le",
             intact);
         const std::string claim = d.file("analysis.mov");
         testutil::write_file(claim, prores_claiming(testutil::read_file(intact), 7680, 4320));
         return Sources{intact, claim, {"-preset", crop_preset(d)}};
     },
     "None of its 10 frames can be read", "Start step : VideoAnalyse"},
};

class ClaimedImageCost : public testing::TestWithParam<ClaimCase> {
protected:
    void SetUp() override {
        taskset_ = testutil::require_tool("taskset");
        if (taskset_.empty()) GTEST_SKIP() << "no taskset";
    }
    testutil::OwnCost render(const Sources &s, const std::string &source, int processors, testutil::ProgramResult *r) {
        const std::string out = dir_.file("out_" + std::to_string(runs_++) + (s.snapshot ? "/out.jpg" : "/out.mov"));
        std::vector<std::string> args = {"-c", testutil::first_processors(processors), ZELQA_EXE,
                                         s.snapshot ? "--cmd_line_snapshot" : "--cmd_line_render"};
        args.insert(args.end(), {"-i", source});
        args.insert(args.end(), s.args.begin(), s.args.end());
        args.insert(args.end(), {"-o", out});
        testutil::SpawnedProgram p(taskset_, args);
        const testutil::OwnCost c = testutil::own_cost_to_the_end(p);
        *r = p.finish();
        return c;
    }

    testutil::TempDir dir_;
    std::string taskset_;
    int runs_ = 0;
};

// The refusal costs less than 128 MB and a second of processor time more than the render
// of the same source at its own size, on one processor as on two (it cost 3.5 GB and 12 s
// for a JPEG claiming 30000x30000, 256 MB for one claiming 8000x8000, whose every row was
// decoded past its data's end, 500 MB for the TIFF, rendered, 213 MB and 3.4 s for the
// Zstandard and LZMA ones, 378 MB for the DXV snapshot, and two black pictures of the
// claimed size a processor for the analysis pass). A loaded machine stretches processor
// time: past the bound, the lesser of two runs. Under the sanitizers, whose own memory and time count, only the
// outcome is checked.
TEST_P(ClaimedImageCost, ARefusedClaimCostsWhatTheFileIsWorth) {
    const ClaimCase &c = GetParam();
    const Sources s = c.make(dir_);
    ASSERT_LT(std::filesystem::file_size(s.claiming), 64u * 1024);
    const int most = std::min(2, testutil::processors_available());
    testutil::ProgramResult r;
    const testutil::OwnCost reference = render(s, s.intact, most, &r);
    ASSERT_EQ(r.status, 0) << r.out;
    constexpr long kBoundKb = 128 * 1024;
    for (int processors : {1, most}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        testutil::OwnCost cost = render(s, s.claiming, processors, &r);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("ERROR : Invalid input file : " + s.claiming + " : " + c.reason), std::string::npos)
            << r.out;
        if (c.step) { EXPECT_NE(r.out.find(c.step), std::string::npos) << r.out; }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        continue;  // the sanitizers' own memory and time are not the program's
#endif
        if (cost.cpu_seconds >= reference.cpu_seconds + 1.0)
            cost.cpu_seconds = std::min(cost.cpu_seconds, render(s, s.claiming, processors, &r).cpu_seconds);
        EXPECT_LT(cost.peak_kb, reference.peak_kb + kBoundKb)
            << "kB; " << reference.peak_kb << " kB for the source at its size";
        EXPECT_LT(cost.cpu_seconds, reference.cpu_seconds + 1.0)
            << "s; " << reference.cpu_seconds << " s for the source at its size";
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, ClaimedImageCost, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ClaimCase> &i) { return std::string(i.param.name); });

}  // namespace

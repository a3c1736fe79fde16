// Atom layouts of the MOV writer: size rule, header atoms, sample descriptions,
// sample tables, the movie's frame-rate and track rules, user data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "container/mov/mov_writer_hl/mov_atoms.h"
#include "container/mov/mov_writer_hl/mov_writer.h"
#include "container/mov/mov_writer_test_util.h"
#include "platform/core/errors.h"

using namespace mwtest;

namespace {

// Sizes the buffer from get_atom_size and lets write_atom fill it, so an atom must never write
// more than it announces. The returned count is compared with the size to catch an atom that
// writes less. Passing nullptr means the caller does not need to know which header form was
// chosen.
std::vector<uint8_t> serialise(const Atom_Writer &a) {
    std::vector<uint8_t> out(a.get_atom_size(nullptr));
    EXPECT_EQ(a.write_atom(out.data()), out.size());
    return out;
}

// A leaf that claims a size without holding the bytes, to reach the 64-bit form cheaply.
class HugeLeaf : public Atom_Writer {
public:
    // Only the size is overridden and no payload is stored, so this type serves for size and
    // header checks and must not go through serialise, which would try to allocate the claimed
    // gigabytes.
    explicit HugeLeaf(uint64_t payload_size) : Atom_Writer("huge"), n_(payload_size) {}
    uint64_t get_atom_size(bool *is64) const override { return mov_atom_size_for_content(n_, is64); }

private:
    uint64_t n_;
};

// Holds a single HugeLeaf, so the content size of the container is exactly the leaf's full size,
// header included.
class HugeContainer : public Atom_Container {
public:
    explicit HugeContainer(uint64_t child_payload) : Atom_Container("cont") {
        children.push_back(std::make_unique<HugeLeaf>(child_payload));
    }
};

}  // namespace

TEST(MovWriterAtoms, SizeRuleSwitchesToTheLongHeaderPast32Bits) {
    // The short header adds 8 bytes and the long one 16. Content of 0xFFFFFFF6 gives 0xFFFFFFFE
    // and stays short; one byte more would give 0xFFFFFFFF, which would still fit in 32 bits but
    // already takes the long form.
    struct Case {
        uint64_t content;
        bool is64;
        uint64_t size;
    } cases[] = {
        {0, false, 8},
        {0xFFFFFFF6ull, false, 0xFFFFFFFEull},
        {0xFFFFFFF7ull, true, 0xFFFFFFF7ull + 16},
        {0x123456789ull, true, 0x123456789ull + 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        HugeLeaf leaf(c.content);
        // Starts as the opposite of the expected answer, so the check fails if get_atom_size
        // leaves the flag untouched.
        bool is64 = !c.is64;
        EXPECT_EQ(leaf.get_atom_size(&is64), c.size);
        EXPECT_EQ(is64, c.is64);
        uint8_t h[16] = {};
        // write_header returns the header's length. The type sits at offset 4 in both forms; only
        // the place of the size changes.
        EXPECT_EQ(leaf.write_header(h), c.is64 ? 16u : 8u);
        EXPECT_EQ(std::memcmp(h + 4, "huge", 4), 0);
        if (c.is64) {
            // In the long form the 32-bit size field holds the marker 1 and the real size follows
            // the type as 64 bits.
            EXPECT_EQ(be32(h), 1u);
            EXPECT_EQ(be64(h + 8), c.size);
        } else {
            EXPECT_EQ(be32(h), c.size);
        }
    }
    // A container sums its children and picks its own form: a child of 0xFFFFFFEE
    // payload bytes is 0xFFFFFFF6 in the short form, its container 0xFFFFFFFE.
    HugeContainer fits(0xFFFFFFEEull);
    bool is64 = true;
    EXPECT_EQ(fits.get_atom_size(&is64), 0xFFFFFFFEull);
    EXPECT_FALSE(is64);
    // One payload byte more than above. The child is still short at 0xFFFFFFF7, but as content of
    // the container that no longer fits a short header. The flag must therefore tell the
    // container's own form, not the child's.
    HugeContainer wide(0xFFFFFFEFull);
    EXPECT_EQ(wide.get_atom_size(&is64), 0xFFFFFFF7ull + 16);
    EXPECT_TRUE(is64);
}

TEST(MovWriterAtoms, HeaderAtomsHaveTheirFixedLayouts) {
    // At this rate times are counted in 1/30000 s and each frame lasts 1001 units. The 100 frames
    // of the mvhd case give a duration of 100100, or 0x18704, and the 10 frames of the others give
    // 10010, or 0x271A.
    const ZRational r30 = {30000, 1001};
    // A run of bytes expected at one place of the payload. Only the listed runs are compared, so a
    // field without a spot is covered by the size check alone.
    struct Spot {
        size_t offset;  // in the payload
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char *name;
        // A factory instead of a finished atom, since the writers are different types and each is
        // to be built inside its own trace scope.
        std::function<std::unique_ptr<Atom_Writer>()> make;
        const char *type;
        // Size without the 8-byte header. The hdlr sizes follow from the name: 24 fixed bytes, one
        // length byte and the text, so the 23-character video name gives 48.
        size_t payload;
        // Pixel sizes are 16.16 fixed point, so 1920 appears as 07 80 00 00. The mvhd spot at 96
        // is the next free track id, one more than the track count passed in: 3 gives 4.
        std::vector<Spot> spots;
    } cases[] = {
        {"mvhd",
         [&] { return std::make_unique<MVHD_Writer>(7, 100, r30, 3); },
         "mvhd",
         100,
         {{4, {0, 0, 0, 7, 0, 0, 0, 7}},
          {12, {0, 0, 0x75, 0x30, 0, 1, 0x87, 0x04}},
          {96, {0, 0, 0, 4}},
          {36, {0, 1, 0, 0}},
          {68, {0x40, 0, 0, 0}}}},
        {"tkhd video",
         [&] { return std::make_unique<TKHD_Writer>(0, 10, r30, 1, 1920, 1080, false); },
         "tkhd",
         84,
         {{0, {0, 0, 0, 0x0F}},
          {12, {0, 0, 0, 1}},
          {20, {0, 0, 0x27, 0x1A}},
          {36, {0, 0}},
          {76, {0x07, 0x80, 0, 0, 0x04, 0x38, 0, 0}}}},
        {"tkhd audio",
         [&] { return std::make_unique<TKHD_Audio_Writer>(0, 10, r30, 2); },
         "tkhd",
         84,
         {{0, {0, 0, 0, 0x0F}}, {12, {0, 0, 0, 2}}, {36, {1, 0}}, {76, {0, 0, 0, 0, 0, 0, 0, 0}}}},
        {"tkhd timecode",
         [&] { return std::make_unique<TKHD_TC_Writer>(0, 10, r30, 3); },
         "tkhd",
         84,
         {{0, {0, 0, 0, 0x0F}}, {36, {0, 0}}}},
        {"tapt",
         [] { return std::make_unique<TAPT_Writer>(1440, 1080, 1920); },
         "tapt",
         60,
         {{4, {'c', 'l', 'e', 'f'}},
          {12, {0x07, 0x80, 0, 0, 0x04, 0x38, 0, 0}},
          {24, {'p', 'r', 'o', 'f'}},
          {44, {'e', 'n', 'o', 'f'}},
          {52, {0x05, 0xA0, 0, 0}}}},
        {"load", [] { return std::make_unique<LOAD_Writer>(); }, "load", 16, {{12, {0, 0, 1, 0}}}},
        {"edts",
         [&] { return std::make_unique<EDTS_Writer>(10, r30); },
         "edts",
         28,
         {{0, {0, 0, 0, 28, 'e', 'l', 's', 't', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x27, 0x1A, 0, 0, 0, 0, 0, 1, 0, 0}}}},
        {"tref",
         [] { return std::make_unique<TREF_Writer>(4); },
         "tref",
         12,
         {{0, {0, 0, 0, 12, 't', 'm', 'c', 'd', 0, 0, 0, 4}}}},
        {"mdhd",
         [&] { return std::make_unique<MDHD_Writer>(0, 10, r30); },
         "mdhd",
         24,
         {{12, {0, 0, 0x75, 0x30, 0, 0, 0x27, 0x1A, 0, 0, 0, 0}}}},
        {"mdhd audio",
         [] { return std::make_unique<MDHD_Audio_Writer>(0, 96000, 48000); },
         "mdhd",
         24,
         {{12, {0, 0, 0xBB, 0x80, 0, 1, 0x77, 0}}}},
        {"hdlr video",
         [] { return std::make_unique<HDLR_Video_Writer>(); },
         "hdlr",
         48,
         {{4, {'m', 'h', 'l', 'r', 'v', 'i', 'd', 'e', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 1, 0, 0x23, 23, 'M'}}}},
        {"hdlr audio",
         [] { return std::make_unique<HDLR_Audio_Writer>(); },
         "hdlr",
         49,
         {{8, {'s', 'o', 'u', 'n'}}, {16, {0x10, 0, 0, 0, 0, 1, 2, 0x55, 24}}}},
        {"hdlr timecode",
         [] { return std::make_unique<HDLR_TC_Writer>(); },
         "hdlr",
         51,
         {{8, {'t', 'm', 'c', 'd'}}, {16, {0, 0, 0, 1, 0, 1, 1, 0x28, 26}}}},
        {"hdlr alias",
         [] { return std::make_unique<HDLR_Media_Writer>(); },
         "hdlr",
         51,
         {{4, {'d', 'h', 'l', 'r', 'a', 'l', 'i', 's'}}, {24, {26}}, {38, {'d', 0x92, 'a'}}}},
        {"vmhd",
         [] { return std::make_unique<VMHD_Writer>(); },
         "vmhd",
         12,
         {{0, {0, 0, 0, 1, 0, 0x40, 0x80, 0, 0x80, 0, 0x80, 0}}}},
        {"smhd", [] { return std::make_unique<SMHD_Writer>(); }, "smhd", 8, {{0, {0, 0, 0, 0, 0, 0, 0, 0}}}},
        {"gmhd",
         [] { return std::make_unique<GMHD_Writer>(); },
         "gmhd",
         71,
         {{0, {0, 0, 0, 24, 'g', 'm', 'i', 'n'}},
          {24, {0, 0, 0, 47, 't', 'm', 'c', 'd', 0, 0, 0, 39, 't', 'c', 'm', 'i'}},
          {48, {0, 12}},
          {58, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 6, 'S', 'y', 's', 't', 'e', 'm'}}}},
        {"dinf",
         [] { return std::make_unique<DINF_Writer>(); },
         "dinf",
         28,
         {{0, {0, 0, 0, 28, 'd', 'r', 'e', 'f', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 'a', 'l', 'i', 's', 0, 0, 0, 1}}}},
        {"mdat timecode", [] { return std::make_unique<MDAT_TC_Writer>(90000); }, "mdat", 4, {{0, {0, 1, 0x5F, 0x90}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto atom = c.make();
        std::vector<uint8_t> bytes = serialise(*atom);
        // Fatal, since the reads below index into bytes. The fixed 8 also states that each of
        // these small atoms uses the short header.
        ASSERT_EQ(bytes.size(), c.payload + 8);
        EXPECT_EQ(be32(bytes.data()), c.payload + 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[4]), 4), c.type);
        for (const Spot &s : c.spots) {
            SCOPED_TRACE(s.offset);
            // Keeps the iterators of the next check inside the payload when a table row is wrong.
            ASSERT_LE(s.offset + s.bytes.size(), c.payload);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8 + s.offset, bytes.begin() + 8 + s.offset + s.bytes.size()),
                      s.bytes);
        }
    }
}

// The constructors check their own arguments, so a bad value stops the build before any byte is
// written. 4294967 frames of 1001 units come to 4299261967, just past the 32-bit limit of
// 4294967295. The mvhd track count is refused at 0xFFFFFFFE although the next id, one higher,
// would still fit in 32 bits.
TEST(MovWriterAtoms, ConstructorsRefuseOverflowsAndBadIds) {
    const ZRational r = {30000, 1001};
    struct Case {
        std::function<void()> fn;
        const char *message;
    } cases[] = {
        {[&] { MVHD_Writer(0, 4294967, r, 1); }, "mvhd duration overflow"},
        {[&] { MVHD_Writer(0, 10, r, 0xFFFFFFFE); }, "mvhd track count overflow"},
        {[&] { TKHD_Writer(0, 4294967, r, 1, 1, 1, false); }, "tkhd duration overflow"},
        {[&] { EDTS_Writer(4294967, r); }, "edts duration overflow"},
        {[&] { MDHD_Writer(0, 4294967, r); }, "MDHD duration overflow"},
        {[&] { STTS_Writer(4294967, r, STTS_TRACK_TIMECODE); }, "STTS TC duration overflow"},
        {[&] { STTS_Writer(10, r, 2); }, "Type trak unknown STTS"},
        {[] { TREF_Writer(-1); }, "TREF without valid value"},
        {[] { TREF_TC_Entry_Writer(-1); }, "Tref TC Entry invalid track index"},
        {[] { STSC_Audio_Writer(10, 0); }, "STSC zero frequency"},
        {[] { FIEL_Writer(3); }, "Field atom interlace type invalide"},
        {[] { COLR_NCLC_Writer(2); }, "Colr atom colorspace type invalide"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The whole message is compared to the letter, so rewording one in the writer needs the
        // same change in this table.
        EXPECT_EQ(thrown_message(c.fn), c.message);
    }
    // The largest product that fits is accepted.
    EXPECT_NO_THROW(MVHD_Writer(0, 4294967295u / 1001, r, 1));
}

TEST(MovWriterAtoms, VideoDescriptionFollowsTheFormatTable) {
    struct Case {
        const char *format;
        // What the caller passes, set against the depth expected in the atom. Hap1 is given 32 and
        // writes 24, Hap5 is given 24 and writes 32: the format decides. Hap7 appears twice
        // because there the argument does decide.
        uint8_t depth_arg;
        uint16_t version;
        const char *vendor;
        uint32_t spatial;
        const char *name;
        uint16_t depth;
    } cases[] = {
        {"Hap1", 32, 1, "VDVX", 1024, "Hap", 24},
        {"Hap5", 24, 1, "VDVX", 1024, "Hap Alpha", 32},
        {"HapY", 32, 1, "VDVX", 1024, "Hap Q", 24},
        {"HapM", 24, 1, "VDVX", 1024, "Hap Q Alpha", 32},
        {"HapA", 32, 1, "VDVX", 1024, "Hap Alpha-Only", 24},
        {"Hap7", 32, 1, "VDVX", 1024, "Hap R", 32},
        {"Hap7", 24, 1, "VDVX", 1024, "Hap R", 24},
        {"ap4x", 32, 0, "appl", 1023, "Apple ProRes 4444 XQ", 32},
        {"DXD3", 24, 0, "FFMP", 512, "", 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.depth_arg));
        SampleDescription_Video d(1920, 1080, c.depth_arg, c.format, {});
        // 78 bytes of fixed fields and four closing bytes; without extensions nothing stands
        // between them.
        ASSERT_EQ(d.payload.size(), 82u);
        EXPECT_EQ(std::memcmp(d.type, c.format, 4), 0);
        const uint8_t *p = d.payload.data();
        EXPECT_EQ(be16(p + 6), 1);
        EXPECT_EQ(be16(p + 8), c.version);
        EXPECT_EQ(std::memcmp(p + 12, c.vendor, 4), 0);
        EXPECT_EQ(be32(p + 20), c.spatial);
        EXPECT_EQ(be16(p + 24), 1920);
        EXPECT_EQ(be16(p + 26), 1080);
        // Resolution in 16.16 fixed point: 0x0048 is 72 dots per inch.
        EXPECT_EQ(be32(p + 28), 0x00480000u);
        EXPECT_EQ(be16(p + 40), 1);
        // The name is a length byte followed by text in a fixed 32-byte field from 42 to 73. The
        // loop below checks that the unused rest is zero, which for DXD3 with its empty name is
        // all 31 bytes.
        EXPECT_EQ(p[42], std::strlen(c.name));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(p + 43), p[42]), c.name);
        for (size_t i = 43 + p[42]; i < 74; i++) EXPECT_EQ(p[i], 0) << i;
        EXPECT_EQ(be16(p + 74), c.depth);
        // 0xFFFF is -1 in this signed field and means that no colour table follows.
        EXPECT_EQ(be16(p + 76), 0xFFFF);
        EXPECT_EQ(be32(p + 78), 0u);
    }

    // Putting derived writers into a vector of Atom_Writer cuts them down to the base class. That
    // works because these writers leave their result in the base's type and payload; one that
    // relied on an override, as HugeLeaf does, would lose it here.
    std::vector<Atom_Writer> ext = {GAMA_Writer(2, 0x3333), PASP_Writer(1920, 1440)};
    SampleDescription_Video with(1440, 1080, 24, "Hap1", ext);
    ASSERT_EQ(with.payload.size(), 82u + 12 + 16);
    // Extensions go in at offset 78, before the four closing bytes, so the payload grows by 12 +
    // 16 while the fixed fields keep their places.
    const uint8_t *p = with.payload.data() + 78;
    // The two arguments are the halves of one 16.16 number: 2 and 0x3333 together are a gamma of
    // about 2.2.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
              (std::vector<uint8_t>{0, 0, 0, 12, 'g', 'a', 'm', 'a', 0, 2, 0x33, 0x33}));
    EXPECT_EQ(std::vector<uint8_t>(p + 12, p + 28),
              (std::vector<uint8_t>{0, 0, 0, 16, 'p', 'a', 's', 'p', 0, 0, 7, 0x80, 0, 0, 5, 0xA0}));

    // The two tags are refused with different messages, so both checks of the constructor are
    // reached: avc1 fails the first kind and ap4o the second.
    EXPECT_EQ(thrown_message([] { SampleDescription_Video(8, 8, 24, "avc1", {}); }),
              "Sample description, codec unsupported");
    EXPECT_EQ(thrown_message([] { SampleDescription_Video(8, 8, 24, "ap4o", {}); }), "codec video unsupported");
}

TEST(MovWriterAtoms, ExtensionAtomsEncodeTheirModes) {
    struct Case {
        // Stored as the base class, like the extension list above, so only type and payload
        // survive the copy and only they are compared. In the colr payloads three 16-bit codes
        // follow nclc, for primaries, transfer and matrix; mode 1 differs from mode 0 in the first
        // and last.
        Atom_Writer atom;
        std::vector<uint8_t> payload;
    } cases[] = {
        {FIEL_Writer(0), {1, 0}},
        {FIEL_Writer(1), {2, 9}},
        {FIEL_Writer(2), {2, 14}},
        {COLR_NCLC_Writer(0), {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1}},
        {COLR_NCLC_Writer(1), {'n', 'c', 'l', 'c', 0, 5, 0, 1, 0, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.atom.type, 4));
        EXPECT_EQ(c.atom.payload, c.payload);
    }
}

TEST(MovWriterAtoms, AudioDescriptionChoosesFormatAndLayout) {
    // In these cases mono and stereo at up to 48 kHz get a tag of their own, picked by bit depth
    // and float. More than two channels, or 96 kHz, switches to lpcm with the larger version 2
    // description.
    struct Case {
        uint16_t bits;
        uint32_t freq;
        uint16_t channels;
        bool is_float;
        uint32_t layout;
        const char *type;
        // Short tags take 44 bytes, plus a 38-byte wave atom above 16 bits, which makes 82. For
        // lpcm it is 64 fixed bytes plus a chan atom of 24 + 20 per channel, so six channels give
        // 64 + 24 + 120.
        size_t payload;
        // One label per channel in stored order. Layouts 1 to 3 place the same six labels in three
        // different orders. Layout 0 gives 1 and 2 for stereo and 42 for mono, while four channels
        // all get 0xFFFFFFFF.
        std::vector<uint32_t> labels;  // lpcm only
    } cases[] = {
        {16, 48000, 2, false, 0, "sowt", 44, {}},
        {8, 44100, 1, false, 0, "raw ", 44, {}},
        {24, 48000, 2, false, 0, "in24", 82, {}},
        {32, 48000, 1, false, 0, "in32", 82, {}},
        {32, 48000, 2, true, 0, "fl32", 82, {}},
        {64, 48000, 2, true, 0, "fl64", 82, {}},
        {24, 96000, 2, false, 0, "lpcm", 64 + 64, {1, 2}},
        {16, 48000, 6, false, 1, "lpcm", 64 + 24 + 120, {1, 2, 3, 4, 5, 6}},
        {16, 48000, 6, false, 2, "lpcm", 64 + 24 + 120, {1, 2, 5, 6, 3, 4}},
        {16, 48000, 6, false, 3, "lpcm", 64 + 24 + 120, {1, 3, 2, 5, 6, 4}},
        {24, 48000, 8, false, 4, "lpcm", 64 + 24 + 160, {1, 2, 3, 4, 5, 6, 33, 34}},
        {32, 48000, 4, true, 0, "lpcm", 64 + 24 + 80, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {16, 96000, 1, false, 0, "lpcm", 64 + 24 + 20, {42}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " bits " + std::to_string(c.bits) + " ch " + std::to_string(c.channels));
        SampleDescription_Audio d(c.bits, c.freq, c.channels, c.is_float, c.layout);
        EXPECT_EQ(std::string(d.type, 4), c.type);
        ASSERT_EQ(d.payload.size(), c.payload);
        const uint8_t *p = d.payload.data();
        EXPECT_EQ(be16(p + 6), 1);
        const uint32_t bpf = c.channels * (c.bits / 8u);
        if (std::string(c.type) != "lpcm") {
            EXPECT_EQ(be16(p + 8), 1);
            EXPECT_EQ(be16(p + 16), c.channels);
            // The old 16-bit size field says 8 or 16 only; 24, 32 and 64-bit sound writes 16 here
            // and gives its true size in the byte counts further down.
            EXPECT_EQ(be16(p + 18), c.bits == 8 ? 8 : 16);
            EXPECT_EQ(be16(p + 20), 0xFFFF);
            // The rate is 16.16 fixed point, so its whole part must stay below 65536. 48000 fits,
            // while 96000 would lose its top bit, and those cases use the lpcm form with its
            // 64-bit rate.
            EXPECT_EQ(be32(p + 24), c.freq << 16);
            EXPECT_EQ(be32(p + 28), 1u);
            // Bytes of one sample of one channel; the next field covers all channels. For 24-bit
            // stereo they are 3 and 6.
            EXPECT_EQ(be32(p + 32), c.bits / 8u);
            EXPECT_EQ(be32(p + 36), bpf);
            EXPECT_EQ(be32(p + 40), c.bits == 8 ? 1u : 2u);
            if (c.bits > 16) {
                // The wave atom is 8 bytes of header, a 12-byte frma that repeats the format tag,
                // a 10-byte enda and an 8-byte terminator with type zero, 38 in all. The 1 in enda
                // marks the samples as little-endian.
                const uint8_t wave[38] = {0,
                                          0,
                                          0,
                                          38,
                                          'w',
                                          'a',
                                          'v',
                                          'e',
                                          0,
                                          0,
                                          0,
                                          12,
                                          'f',
                                          'r',
                                          'm',
                                          'a',
                                          uint8_t(c.type[0]),
                                          uint8_t(c.type[1]),
                                          uint8_t(c.type[2]),
                                          uint8_t(c.type[3]),
                                          0,
                                          0,
                                          0,
                                          10,
                                          'e',
                                          'n',
                                          'd',
                                          'a',
                                          0,
                                          1,
                                          0,
                                          0,
                                          0,
                                          8,
                                          0,
                                          0,
                                          0,
                                          0};
                EXPECT_EQ(std::memcmp(p + 44, wave, 38), 0);
            }
            // The checks from here on read the version 2 layout, whose fields lie at other
            // offsets.
            continue;
        }
        EXPECT_EQ(be16(p + 8), 2);
        EXPECT_EQ(be16(p + 16), 3);
        EXPECT_EQ(be16(p + 18), 16);
        EXPECT_EQ(be16(p + 20), 0xFFFE);
        EXPECT_EQ(be32(p + 24), 0x00010000u);
        // Size of the description up to its extensions, header included: 8 + 64 = 72. The chan
        // atom therefore starts at payload offset 64.
        EXPECT_EQ(be32(p + 28), 72u);
        double rate;
        uint64_t bits64 = be64(p + 32);
        // The rate is stored as the bits of a big-endian double. memcpy turns the integer back
        // into a double without a pointer cast, and exact comparison is fine because whole rates
        // like these have an exact double form.
        std::memcpy(&rate, &bits64, 8);
        EXPECT_EQ(rate, double(c.freq));
        EXPECT_EQ(be32(p + 40), c.channels);
        EXPECT_EQ(be32(p + 44), 0x7F000000u);
        EXPECT_EQ(be32(p + 48), c.bits);
        // Flag sums: 9 is float (1) plus packed (8), 12 is signed integer (4) plus packed (8). The
        // big-endian flag (2) is in neither, so the samples are little-endian.
        EXPECT_EQ(be32(p + 52), c.is_float ? 9u : 12u);
        EXPECT_EQ(be32(p + 56), bpf);
        EXPECT_EQ(be32(p + 60), 1u);
        // The chan atom has 8 bytes of header, 16 of fixed fields and a 20-byte description per
        // channel, so stereo comes to 64.
        EXPECT_EQ(be32(p + 64), 24 + 20u * c.channels);
        EXPECT_EQ(std::memcmp(p + 68, "chan", 4), 0);
        // A layout tag of zero tells a player to use the channel descriptions that follow.
        EXPECT_EQ(be32(p + 76), 0u);
        EXPECT_EQ(be32(p + 84), c.channels);
        for (size_t i = 0; i < c.labels.size(); i++) {
            EXPECT_EQ(be32(p + 88 + 20 * i), c.labels[i]) << "channel " << i;
            // After its 4-byte label the other 16 bytes of a description stay zero.
            for (int k = 4; k < 20; k++) EXPECT_EQ(p[88 + 20 * i + k], 0);
        }
    }

    struct Bad {
        uint16_t bits;
        uint32_t freq;
        uint16_t channels;
        bool is_float;
        // The end of the text shows which path refused the format. Plain STSD comes from the mono
        // and stereo path with its own tags; Float and Integer come from the lpcm path, reached
        // here by 96 kHz or six channels.
        const char *message;
    } bad[] = {
        {16, 48000, 0, false, "nb channnel audio 0 invalid"},
        {16, 0, 2, false, "frequency audio 0 invalid"},
        {24, 48000, 2, true, "Quantif audio inconnue STSD"},
        {12, 48000, 2, false, "Quantif audio inconnue STSD"},
        {16, 96000, 2, true, "Quantif audio inconnue STSD Float"},
        {12, 48000, 6, false, "Quantif audio inconnue STSD Integer"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.message);
        EXPECT_EQ(thrown_message([&] { SampleDescription_Audio(b.bits, b.freq, b.channels, b.is_float, 0); }),
                  b.message);
    }
}

TEST(MovWriterAtoms, TimecodeDescriptionFollowsTheRateTable) {
    // The rate is kept as scale over duration in small numbers: 30000/1001 becomes 2997/100,
    // 60000/1001 becomes 2997/50 and 24000/1001 becomes 2997/125. The frames byte is the nominal
    // whole rate, such as 30 for 29.97.
    struct Case {
        ZRational rate;
        bool drop;
        // Drop-frame is only honoured where it applies: asking for it at 25/1 or 24000/1001 leaves
        // flags at 0, while 30000/1001 and 60000/1001 set it to 1.
        uint32_t flags, scale, duration;
        uint8_t frames;
    } cases[] = {
        {{25, 1}, true, 0, 25, 1, 25},
        {{0, 1}, false, 0, 0, 1, 0},
        {{255, 1}, false, 0, 255, 1, 255},
        {{30000, 1001}, true, 1, 2997, 100, 30},
        {{30000, 1001}, false, 0, 2997, 100, 30},
        {{60000, 1001}, true, 1, 2997, 50, 60},
        {{24000, 1001}, true, 0, 2997, 125, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den));
        SampleDescription_Timecode d(c.rate, c.drop);
        ASSERT_EQ(d.payload.size(), 26u);
        const uint8_t *p = d.payload.data();
        EXPECT_EQ(be16(p + 6), 1);
        EXPECT_EQ(be32(p + 12), c.flags);
        EXPECT_EQ(be32(p + 16), c.scale);
        EXPECT_EQ(be32(p + 20), c.duration);
        EXPECT_EQ(p[24], c.frames);
        EXPECT_EQ(p[25], 0);
    }
    // 256 does not fit the one-byte frame count, where 255 still does. 25000/1001 has no row in
    // the table. 50/2 equals 25 but is refused because this constructor does not reduce fractions;
    // its caller has to pass a reduced rate.
    for (ZRational bad : {ZRational{256, 1}, ZRational{25000, 1001}, ZRational{50, 2}}) {
        EXPECT_EQ(thrown_message([&] { SampleDescription_Timecode(bad, false); }),
                  "FPS not supported for TC sample description");
    }
}

TEST(MovWriterAtoms, AudioChunkTableDescribesOneSecondChunks) {
    struct Case {
        uint32_t samples;
        // An entry holds until the next one's first chunk, so equal chunks share one. 216000
        // samples at 48000 Hz are four full chunks and a fifth of 24000, giving two entries; 24000
        // alone is a single short chunk and needs one.
        std::vector<uint32_t> entries;  // (first chunk, samples per chunk) pairs
    } cases[] = {
        {4 * 48000, {1, 48000}},
        {216000, {1, 48000, 5, 24000}},
        {24000, {1, 24000}},
        {48001, {1, 48000, 2, 1}},
        {1, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.samples);
        STSC_Audio_Writer s(c.samples, 48000);
        const uint8_t *p = s.payload.data();
        const uint32_t n = be32(p + 4);
        // Fatal, as the loop below indexes the expected list by the count read from the atom.
        ASSERT_EQ(n * 2, c.entries.size());
        ASSERT_EQ(s.payload.size(), 8 + 12u * n);
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(be32(p + 8 + 12 * i), c.entries[2 * i]);
            EXPECT_EQ(be32(p + 12 + 12 * i), c.entries[2 * i + 1]);
            EXPECT_EQ(be32(p + 16 + 12 * i), 1u);
        }
    }
}

TEST(MovWriterAtoms, ChunkOffsetsWidenOnlyWhenTheLastOneNeedsIt) {
    // The cases list offsets in rising order, so the last is the largest and can decide for the
    // whole table. 0xFFFFFFFE still fits stco, 0xFFFFFFFF already moves to co64, and an empty list
    // gives an stco with a count of zero.
    struct Case {
        std::vector<uint64_t> offsets;
        const char *type;
    } cases[] = {
        {{}, "stco"},
        {{48, 0xFFFFFFFEull}, "stco"},
        {{48, 0xFFFFFFFFull}, "co64"},
        {{48, 0x100000000ull, 0x1234567890ull}, "co64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        CO_Writer co(c.offsets);
        EXPECT_EQ(std::string(co.type, 4), c.type);
        const bool wide = std::string(c.type) == "co64";
        ASSERT_EQ(co.payload.size(), 8 + (wide ? 8 : 4) * c.offsets.size());
        EXPECT_EQ(be32(co.payload.data() + 4), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); i++) {
            const uint8_t *p = co.payload.data() + 8 + (wide ? 8 : 4) * i;
            // In a wide table the small offsets take 8 bytes too, since the entry width is chosen
            // once for all of them.
            EXPECT_EQ(wide ? be64(p) : be32(p), c.offsets[i]);
        }
    }
}

TEST(MovWriterAtoms, MovieRateIsCorrectedOnlyWhenNeeded) {
    // A rate is reduced first, and a zero numerator or denominator becomes 25/1. If frames times
    // den passes 32 bits, the rate is rounded to a denominator of 1000, then 100, 10 and 1 until
    // it fits. For 5000000 frames at 30000/1001 a scale of 1000 gives 5000000000, too large, so
    // 100 is used and the result is 2997/100.
    struct Case {
        ZRational in;
        uint32_t frames;
        ZRational out;
    } cases[] = {
        {{25, 1}, 100, {25, 1}},
        {{50, 2}, 100, {25, 1}},
        {{30000, 1000}, 100, {30, 1}},
        {{0, 1}, 100, {25, 1}},
        {{25, 0}, 100, {25, 1}},
        {{30000, 1001}, 4290000, {30000, 1001}},
        {{30000, 1001}, 4294967, {29970, 1000}},
        {{30000, 1001}, 5000000, {2997, 100}},
        {{30000, 1001}, 50000000, {300, 10}},
        {{30000, 1001}, 500000000, {30, 1}},
        // r = 0 at every scale: nothing representable, 25/1.
        {{1, 3000000}, 5000, {25, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in.num) + "/" + std::to_string(c.in.den) + " x " + std::to_string(c.frames));
        ZRational r = mov_movie_frame_rate(c.in, c.frames);
        EXPECT_EQ(r.num, c.out.num);
        EXPECT_EQ(r.den, c.out.den);
        // The rule behind the correction: the movie's length in its own time units must fit the
        // 32-bit duration fields.
        EXPECT_LE(uint64_t(r.den) * c.frames, 0xFFFFFFFFull);
    }
}

// The lengths the writer holds: 32-bit durations at one of its movie rates, and 32-bit
// sound sample counts. Ordinary long renders fit; past each bound the cause is named.
TEST(MovWriterAtoms, LengthLimitsAreTheWritersOwn) {
    // At 25 fps and 48 kHz a frame carries 1920 samples. 2236962 frames need 4294967040 and fit,
    // while one more needs 4294968960 and does not; at 44.1 kHz the same length needs only
    // 3946002732. For the 1/60 rate the bound is 71582788 x 60 = 4294967280 time units, and no
    // coarser scale helps because the rate would round to zero.
    const struct Case {
        const char *name;
        uint32_t frames;
        ZRational rate;
        uint32_t frequency;  // 0: no sound
        const char *refusal;  // null when it fits
    } cases[] = {
        {"10 h at 60 fps with sound", 2160000, {60, 1}, 48000, nullptr},
        {"10 h at 29.97 fps with sound", 1078921, {30000, 1001}, 48000, nullptr},
        {"24 h at 25 fps with sound", 2160000, {25, 1}, 48000, nullptr},
        {"100 h at 60 fps without sound", 21600000, {60, 1}, 0, nullptr},
        {"29.97 fps rounded to 30/1 for 500 M frames", 500000000, {30000, 1001}, 0, nullptr},
        {"last frame whose sound fits at 48 kHz", 2236962, {25, 1}, 48000, nullptr},
        {"one frame more", 2236963, {25, 1}, 48000,
         "Output too long for a MOV file : its 89479 s of sound take 4294968960 samples at 48000 Hz, more than the "
         "4294967295 (89478 s) a sound track holds"},
        {"the same at 44.1 kHz", 2236963, {25, 1}, 44100, nullptr},
        {"the same without sound", 2236963, {25, 1}, 0, nullptr},
        {"frames of an hour", 4, {1, 3600}, 48000, nullptr},
        {"last frame whose minute fits in 32 bits", 71582788, {1, 60}, 0, nullptr},
        {"one frame more, no coarser rate held", 71582789, {1, 60}, 0,
         "Output too long for a MOV file : 71582789 frames at 1/60 fps last 4294967340 s, more than its 32-bit "
         "durations hold at that rate"},
        {"four frames of 2^31 s", 4, {1, 2147483648u}, 48000,
         "Output too long for a MOV file : 4 frames at 1/2147483648 fps last 8589934592 s, more than its 32-bit "
         "durations hold at that rate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional means that the length fits; otherwise it holds the text for the user.
        const std::optional<std::string> why = mov_writer_length_refusal(c.frames, c.rate, c.frequency);
        EXPECT_EQ(why.value_or("(fits)"), c.refusal ? c.refusal : "(fits)");
        // A fit is what close writes: a rate of the movie rule and a 32-bit sound count.
        if (!c.refusal) {
            // mov_movie_frame_rate may answer 25/1 for a rate it cannot represent, and that
            // fallback would pass the next check as well. The held variant must have a value,
            // which rules this out.
            ASSERT_TRUE(mov_movie_frame_rate_held(c.rate, c.frames).has_value());
            EXPECT_LE(uint64_t(mov_movie_frame_rate(c.rate, c.frames).den) * c.frames, 0xFFFFFFFFull);
            if (c.frequency) {
                EXPECT_LE(mov_audio_sample_count(c.frequency, c.frames, c.rate), kMovMaxAudioSamples);
            }
        }
    }
    // The count saturates instead of wrapping.
    EXPECT_EQ(mov_audio_sample_count(0xFFFFFFFFu, 0xFFFFFFFFu, {1, 0xFFFFFFFFu}), UINT64_MAX);
}

namespace {
// The three vectors run in step: index i of each describes the trak at position i in the file.
struct MovieLayout {
    std::vector<std::string> traks;  // handler subtype per trak
    std::vector<uint32_t> track_ids;
    std::vector<bool> has_tref;
    uint32_t next_track_id = 0;
};

// Reads the tracks back from the serialised bytes, so the test sees the movie as a reader would
// and not the writer's own state. moov must hold an mvhd, and each trak a tkhd and an hdlr.
MovieLayout layout_of(const std::vector<uint8_t> &moov) {
    MovieLayout l;
    l.next_track_id = be32(&payload_of(moov, find_box(moov, "moov/mvhd"))[96]);
    // Trak paths count from 1. The loop has no upper bound and ends at the first number that
    // find_box does not find.
    for (int i = 1;; i++) {
        std::string t = "moov/trak#" + std::to_string(i);
        Box trak = find_box(moov, t);
        if (!trak.found) break;
        auto hdlr = payload_of(moov, find_box(moov, t + "/mdia/hdlr"));
        l.traks.emplace_back(reinterpret_cast<const char *>(&hdlr[8]), 4);
        l.track_ids.push_back(be32(&payload_of(moov, find_box(moov, t + "/tkhd"))[12]));
        Box tref = find_box(moov, t + "/tref/tmcd");
        l.has_tref.push_back(tref.found);
    }
    return l;
}
}  // namespace

TEST(MovWriterAtoms, MovieNumbersTracksAndAddsTimecodeOnlyForCarriedRates) {
    struct Case {
        // 48/2 and 30000/1000 are not reduced, yet they get a timecode track, because the movie
        // corrects its rate before the timecode table is asked. 25000/1001 has no row there, so
        // the track is left out without an error.
        ZRational rate;
        uint32_t audio;
        bool timecode;
        bool expect_tc;
    } cases[] = {
        {{25, 1}, 0, true, true},       {{25, 1}, 2, true, true},       {{48, 2}, 1, true, true},
        {{30000, 1000}, 0, true, true}, {{30000, 1001}, 3, true, true}, {{25000, 1001}, 1, true, false},
        {{25, 1}, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " audio " +
                     std::to_string(c.audio) + (c.timecode ? " tc" : ""));
        const uint32_t frames = 10;
        std::vector<uint64_t> offs;
        std::vector<uint32_t> sizes;
        // Samples of 100 bytes lie back to back from offset 48; only the tables are built, so no
        // media data is needed.
        for (uint32_t i = 0; i < frames; i++) offs.push_back(48 + 100 * i), sizes.push_back(100);
        Moov_Video_Writer moov(c.rate, 0, 64, 32, 24, 1.0f, "Hap1", frames, offs, sizes, c.timecode, 0, false, 2000,
                               c.audio, {GAMA_Writer(2, 0x3333)});
        // 19200 samples are ten frames at 25 fps. That is less than one second, hence a single
        // chunk offset.
        for (uint32_t a = 0; a < c.audio; a++) moov.add_audio_track(16, 48000, 19200, 2, {5000}, false, 0);
        auto bytes = serialise(moov);
        MovieLayout l = layout_of(bytes);
        // Video comes first, then sound, then timecode. With three sound tracks and timecode that
        // is five tracks, ids 1 to 5, and a next id of 6.
        const uint32_t tracks = 1 + c.audio + (c.expect_tc ? 1 : 0);
        ASSERT_EQ(l.traks.size(), tracks);
        EXPECT_EQ(l.next_track_id, tracks + 1);
        EXPECT_EQ(l.traks[0], "vide");
        for (uint32_t i = 0; i < tracks; i++) {
            EXPECT_EQ(l.track_ids[i], i + 1);
            const bool is_tc = c.expect_tc && i == tracks - 1;
            if (i >= 1 && i <= c.audio) { EXPECT_EQ(l.traks[i], "soun"); }
            if (is_tc) { EXPECT_EQ(l.traks[i], "tmcd"); }
            // The video and sound tracks each point to the timecode track; the timecode track
            // itself carries no reference.
            EXPECT_EQ(l.has_tref[i], c.expect_tc && !is_tc) << "trak " << i;
            if (l.has_tref[i]) {
                auto tref = payload_of(bytes, find_box(bytes, "moov/trak#" + std::to_string(i + 1) + "/tref/tmcd"));
                // Ids count from 1 and the timecode track is last, so its id equals the number of
                // tracks.
                EXPECT_EQ(be32(tref.data()), tracks);
            }
        }
        EXPECT_EQ(moov.timecode_track_id(), c.expect_tc ? int32_t(tracks) : -1);
        EXPECT_FALSE(find_box(bytes, "moov/udta").found);
    }
}

TEST(MovWriterAtoms, MovieRefusesAWrongNumberOfAudioTracks) {
    std::vector<uint64_t> offs = {48};
    std::vector<uint32_t> sizes = {100};
    // The movie is told to expect two sound tracks, and both fewer and more than that are refused
    // below.
    Moov_Video_Writer moov({25, 1}, 0, 64, 32, 24, 1.0f, "Hap1", 1, offs, sizes, false, 0, false, 0, 2, {});
    moov.add_audio_track(16, 48000, 1920, 2, {500}, false, 0);
    // Missing tracks are noticed when the size is asked for, not earlier, so all sound tracks must
    // be added before the movie is measured or written. A surplus track is refused at once by
    // add_audio_track.
    EXPECT_EQ(thrown_message([&] { moov.get_atom_size(nullptr); }), "Not enough audio track created");
    moov.add_audio_track(16, 48000, 1920, 2, {500}, false, 0);
    EXPECT_NO_THROW(moov.get_atom_size(nullptr));
    EXPECT_EQ(thrown_message([&] { moov.add_audio_track(16, 48000, 1920, 2, {500}, false, 0); }),
              "Not enough audio track set at start");

    EXPECT_EQ(thrown_message([] {
                  Moov_Video_Writer({25, 1}, 0, 64, 32, 24, 1.0f, "Hap1", 0, {}, {}, false, 0, false, 0, 0, {});
              }),
              "STBL : Duration 0 for the file");
    // With timecode requested the same empty movie fails with the timecode table's message, so
    // that check comes before the one for video.
    EXPECT_EQ(thrown_message([] {
                  Moov_Video_Writer({25, 1}, 0, 64, 32, 24, 1.0f, "Hap1", 0, {}, {}, true, 0, false, 0, 0, {});
              }),
              "STBL TC : Duration 0 for the file");
}

TEST(MovWriterAtoms, UserDataHoldsTheMetadataAtoms) {
    struct Case {
        const char *name;
        uint8_t depth;
        MovUdtaMetadata meta;
        bool allow_alfa;
        std::vector<std::vector<uint8_t>> atoms;  // complete atoms of the udta, in order
    };
    // Sets the fields by name, so the rows below do not depend on the order of members in the
    // struct.
    auto md = [](uint8_t is_set, uint16_t version, uint8_t alpha, uint8_t crop, uint32_t dw, uint32_t dh, uint32_t x,
                 uint32_t y) {
        MovUdtaMetadata m;
        m.is_set = is_set, m.version = version, m.alpha_mode = alpha, m.have_crop_box = crop;
        m.display_width = dw, m.display_height = dh, m.crop_x = x, m.crop_y = y;
        return m;
    };
    const std::vector<uint8_t> zelq_plain = {0, 0, 0, 28, 'Z', 'E', 'L', 'Q', 1, 0, 1, 0, 0, 0,
                                             0, 0, 0, 0,  0,   0,   0,   0,   0, 0, 0, 0, 0, 0};
    // The atom's size is big-endian but the fields inside are little-endian: 1920 is 80 07 00 00
    // and 360 is 68 01 00 00. After the 8-byte header come a 2-byte version, alpha mode, crop flag
    // and four 32-bit numbers, 28 bytes in all.
    const std::vector<uint8_t> zelq_crop = {0, 0, 0,    28, 'Z', 'E', 'L',  'Q', 1, 0, 0,    1, 0x80, 7,
                                            0, 0, 0x38, 4,  0,   0,   0x80, 2,   0, 0, 0x68, 1, 0,    0};
    const std::vector<uint8_t> zelq_straight = {0, 0, 0, 28, 'Z', 'E', 'L', 'Q', 1, 0, 2, 0, 0, 0,
                                                0, 0, 0, 0,  0,   0,   0,   0,   0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> alfa_pre = {0, 0, 0, 18, 'A', 'L', 'F', 'A', 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<uint8_t> alfa_straight = {0, 0, 0, 18, 'A', 'L', 'F', 'A', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // The text is stored with its closing zero, which counts in the size: 8 + 17 + 1 = 26 here and
    // 8 + 8 + 1 = 17 for straight.
    std::vector<uint8_t> zela_pre = {0, 0, 0, 26, 'Z', 'E', 'L', 'A'};
    for (char ch : std::string("premultiply_black")) zela_pre.push_back(uint8_t(ch));
    zela_pre.push_back(0);
    std::vector<uint8_t> zela_straight = {0, 0, 0, 17, 'Z', 'E', 'L', 'A', 's', 't', 'r', 'a', 'i', 'g', 'h', 't', 0};

    // ALFA and ZELA need a 32-bit movie and a set alpha mode, and allow_alfa switches off ALFA
    // alone. Metadata that breaks a rule is left out as a whole without an exception, so those
    // rows expect no atoms.
    const Case cases[] = {
        {"24-bit premultiplied: ZELQ only", 24, md(1, 1, 1, 0, 0, 0, 0, 0), true, {zelq_plain}},
        {"32-bit premultiplied", 32, md(1, 1, 1, 0, 0, 0, 0, 0), true, {zelq_plain, alfa_pre, zela_pre}},
        {"32-bit straight", 32, md(1, 1, 2, 0, 0, 0, 0, 0), true, {zelq_straight, alfa_straight, zela_straight}},
        {"32-bit straight, no ALFA", 32, md(1, 1, 2, 0, 0, 0, 0, 0), false, {zelq_straight, zela_straight}},
        {"32-bit unset alpha", 32, md(1, 1, 0, 0, 0, 0, 0, 0), true, {{0, 0, 0, 28, 'Z', 'E', 'L', 'Q', 1, 0,
                                                                       0, 0, 0, 0,  0,   0,   0,   0,   0, 0,
                                                                       0, 0, 0, 0,  0,   0,   0,   0}}},
        {"crop box inside", 24, md(1, 1, 0, 1, 1920, 1080, 640, 360), true, {zelq_crop}},
        {"crop box one pixel out", 24, md(1, 1, 0, 1, 1920, 1080, 641, 360), true, {}},
        {"crop box with zero display", 24, md(1, 1, 0, 1, 0, 1080, 0, 0), true, {}},
        {"not set", 32, md(0, 1, 1, 0, 0, 0, 0, 0), true, {}},
        {"bad version", 32, md(1, 2, 1, 0, 0, 0, 0, 0), true, {}},
        {"bad alpha", 32, md(1, 1, 3, 0, 0, 0, 0, 0), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 1280 x 720 picture is what the crop rows are measured against. 640 + 1280 = 1920 and
        // 360 + 720 = 1080 just reach the display edge; with x at 641 the sum is 1921 and the box
        // is refused.
        Moov_Video_Writer moov({25, 1}, 0, 1280, 720, c.depth, 1.0f, "Hap1", 1, {48}, {100}, false, 0, false, 0, 0, {});
        moov.add_udta_metadata(c.meta, c.allow_alfa);
        auto bytes = serialise(moov);
        Box udta = find_box(bytes, "moov/udta");
        // With nothing to store there must be no udta at all, not an empty one.
        if (c.atoms.empty()) {
            EXPECT_FALSE(udta.found);
            continue;
        }
        ASSERT_TRUE(udta.found);
        std::vector<uint8_t> expect;
        for (const auto &a : c.atoms) expect.insert(expect.end(), a.begin(), a.end());
        EXPECT_EQ(payload_of(bytes, udta), expect);
        // udta is the last child of the movie.
        EXPECT_EQ(udta.offset + udta.size, bytes.size());
    }
}

TEST(MovWriterAtoms, VideoTrackDisplayWidthFollowsThePixelRatio) {
    struct Case {
        float ratio;
        uint16_t width;
        // The stored width times the ratio, rounded and raised to an even number: 1440 x 4/3 gives
        // 1920. The last ratio would round to a width of zero, and the stored width is used
        // instead.
        uint32_t display;
    } cases[] = {
        {1.0f, 1440, 1440},
        {4.0f / 3.0f, 1440, 1920},
        {1.5f, 7, 12},  // 10.5 rounds away to 11, made even
        {0.0001f, 1440, 1440},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ratio);
        Moov_Video_Writer moov({25, 1}, 0, c.width, 32, 24, c.ratio, "Hap1", 1, {48}, {100}, false, 0, false, 0, 0, {});
        auto bytes = serialise(moov);
        // A path without a number is enough here, since the movie has neither sound nor timecode
        // and so holds one trak.
        auto clef = payload_of(bytes, find_box(bytes, "moov/trak/tapt/clef"));
        auto enof = payload_of(bytes, find_box(bytes, "moov/trak/tapt/enof"));
        ASSERT_EQ(clef.size(), 12u);
        // Offset 4 follows version and flags, and these two bytes are the whole part of a 16.16
        // width. clef holds the display width and enof the stored one.
        EXPECT_EQ(be16(&clef[4]), c.display);
        EXPECT_EQ(be16(&enof[4]), c.width);
        auto pasp = payload_of(bytes, find_box(bytes, "moov/trak/mdia/minf/stbl/stsd/Hap1"));
        // No extensions were passed in, so the additional 16 bytes are the pasp atom that the
        // movie adds itself. It gives the pixel shape as display width to stored width, for
        // example 1920 to 1440.
        ASSERT_EQ(pasp.size(), 82u + 16);
        EXPECT_EQ(be32(&pasp[78 + 8]), c.display);
        EXPECT_EQ(be32(&pasp[78 + 12]), c.width);
    }
}

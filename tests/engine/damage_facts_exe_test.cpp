// Damaged sources rendered by the built executable with its debug log on: every frame the
// render flags is said in one "Damage : frames A to B : <fact>" line, the lines cover exactly the
// frames the WARNINGs name, and a line names the fact that called the damage (the decoder's
// flag, the decoder's error line, a second decoder that decoded a picture otherwise, a gap in
// the timestamps, a loss the demuxer logged) and where it was seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/testutil.h"

#ifndef ZELQA_EXE
#error "ZELQA_EXE must name the built executable"
#endif

namespace damage_facts {

using testutil::shell_quote;

struct Packet {
    int64_t pos = -1, size = 0;
};

// The video packets of a file, in decoding order, as the ffprobe tool reads them.
std::vector<Packet> video_packets(const std::string &path) {
    const std::string out = testutil::run_command(testutil::require_tool("ffprobe") +
                                                  " -v error -select_streams v:0 -show_entries packet=size,pos "
                                                  "-of csv=p=0:nk=1 " +
                                                  shell_quote(path))
                                .output;
    std::vector<Packet> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        long long size = 0, pos = 0;
        if (sscanf(line.c_str(), "%lld,%lld", &size, &pos) == 2) found.push_back({pos, size});
    }
    return found;
}

// How the source is damaged: 16 bytes random in the middle of video packet `packet`, TS
// packets cut out of the middle of the file, or one byte of the Ogg page video packet `packet`
// starts on changed (its checksum fails).
enum class How { MiddleBytes, CutTsPackets, OggPageByte };

// What a line must say of the damage, and how the places it names are checked: (1) the
// damaged packet's index and (2) its place, (1) the damaged packet's index alone, (1) the place
// of a packet after the cut, or (1) a place past the damaged byte.
enum class Where { DamagedPacketAt, DamagedPacket, AfterCut, PastDamage };

struct Case {
    const char *name;
    const char *video;  // the ffmpeg tool's options for the clean source
    const char *ext;
    How how;
    int packet;
    const char *fact;  // a regular expression of the fact, its groups the places
    Where where;
};

// clang-format off
const Case kCases[] = {
    {"decoder_flag", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 6 -c:v libx264 -g 50 -bf 0 -pix_fmt yuv420p",
     "mp4", How::MiddleBytes, 60, R"(the decoder marked the picture of packet (\d+) of the read \(byte (\d+)\): .*concealed)",
     Where::DamagedPacketAt},
    // FFmpeg's MS-MPEG4 decoder reads on past such bytes with an error line alone.
    {"decoder_log_line", "-f lavfi -i testsrc2=size=480x360:rate=25 -t 6 -c:v msmpeg4 -b:v 800k -g 50", "avi",
     How::MiddleBytes, 60, R"(the decoder logged ".+" decoding packet (\d+) of the read \(byte (\d+)\))", Where::DamagedPacketAt},
    // x264's pyramid: a reference B-picture (every fourth packet from the third) damaged.
    {"second_decoder", "-f lavfi -i testsrc2=size=640x360:rate=25 -t 8 -c:v libx264 -preset veryfast -g 250 -pix_fmt yuv420p",
     "mp4", How::MiddleBytes, 150, R"(a second decoder without the picture of packet (\d+) of the read decoded packet \d+ .*otherwise)",
     Where::DamagedPacket},
    {"timestamp_gap", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 8 -c:v libx264 -g 50 -bf 0 -pix_fmt yuv420p -f mpegts",
     "ts", How::CutTsPackets, -1, R"(the timestamps step from [0-9.]+ s to [0-9.]+ s before packet \d+ of the read \(byte (\d+)\))",
     Where::AfterCut},
    {"demuxer_log_line", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 6 -c:v libvpx -b:v 500k -g 50", "ogv",
     How::OggPageByte, 60, R"(the demuxer logged "CRC mismatch!" at byte (\d+))", Where::PastDamage},
};
// clang-format on

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class DamageFacts : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { dir_ = new testutil::TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static testutil::TempDir *dir_;
};

testutil::TempDir *DamageFacts::dir_ = nullptr;

// Frames a line names: "frame N" or "frames A to B", after `head`.
bool frames_of(const std::string &line, const std::string &head, int64_t *first, int64_t *last) {
    if (line.compare(0, head.size(), head) != 0) return false;
    long long a = 0, b = 0;
    const char *rest = line.c_str() + head.size();
    if (sscanf(rest, "frames %lld to %lld :", &a, &b) == 2 || (sscanf(rest, "frame %lld :", &a) == 1 && (b = a, true))) {
        *first = a;
        *last = b;
        return true;
    }
    return false;
}

TEST_P(DamageFacts, EachFlaggedFrameIsSaidOnceWithTheFactThatCalledIt) {
    const Case &c = GetParam();
    const std::string clean = file(std::string(c.name) + "." + c.ext);
    const std::string hit = file(std::string(c.name) + "_hit." + c.ext);
    testutil::ffmpeg_fixture(c.video, clean);
    std::vector<uint8_t> bytes = testutil::read_file(clean);
    const std::vector<Packet> packets = video_packets(clean);
    ASSERT_GT(bytes.size(), 0u);
    int64_t damaged_at = -1, cut_at = -1;
    std::mt19937 random(uint32_t(c.packet + 7));
    switch (c.how) {
    case How::MiddleBytes: {
        ASSERT_LT(size_t(c.packet), packets.size());
        const Packet &p = packets[size_t(c.packet)];
        damaged_at = p.pos + p.size / 2;
        for (int i = 0; i < 16; ++i) bytes[size_t(damaged_at + i)] = uint8_t(random() >> 24);
        break;
    }
    case How::CutTsPackets: {
        cut_at = int64_t(bytes.size() / 188 / 2 * 188);
        bytes.erase(bytes.begin() + cut_at, bytes.begin() + cut_at + 150 * 188);
        break;
    }
    case How::OggPageByte:
        ASSERT_LT(size_t(c.packet), packets.size());
        damaged_at = packets[size_t(c.packet)].pos + 200;
        bytes[size_t(damaged_at)] ^= 0x55;
        break;
    }
    testutil::write_file(hit, bytes);

    const std::string out = testutil::run_command("ZELQA_DEBUG=1 " + shell_quote(ZELQA_EXE) + " --cmd_line_render -i " +
                                                  shell_quote(hit) + " -o " + shell_quote(file(std::string(c.name) + ".mov")) +
                                                  " 2>&1")
                                .output;
    std::set<int64_t> warned, said;
    std::smatch m;
    std::string line_of_fact;  // the first line of a frame that names the fact
    int64_t first_of_fact = INT64_MAX;
    const std::regex fact(c.fact);
    for (const std::string &line : testutil::lines_of(out)) {
        int64_t a = 0, b = 0;
        if (frames_of(line, "WARNING Processing video : ", &a, &b) && line.find("Corrupt input frame") != std::string::npos)
            for (int64_t n = a; n <= b; ++n) warned.insert(n);
        if (!frames_of(line, "Damage : ", &a, &b)) continue;
        for (int64_t n = a; n <= b; ++n) EXPECT_TRUE(said.insert(n).second) << "frame " << n << " said twice: " << line;
        if (a < first_of_fact && std::regex_search(line, fact)) {
            first_of_fact = a;
            line_of_fact = line;
        }
    }
    ASSERT_FALSE(warned.empty()) << "the damage was not said:\n" << out;
    EXPECT_EQ(said, warned) << out;
    ASSERT_TRUE(std::regex_search(line_of_fact, m, fact)) << "no line names the fact:\n" << out;
    const std::string &first_line = line_of_fact;
    const int64_t one = std::stoll(m[1].str());
    const std::vector<Packet> hit_packets = video_packets(hit);
    const auto is_packet_place = [&hit_packets](int64_t at) {
        for (const Packet &p : hit_packets)
            if (p.pos == at) return true;
        return false;
    };
    switch (c.where) {
    case Where::DamagedPacketAt:
        EXPECT_EQ(one, c.packet) << first_line;
        EXPECT_EQ(std::stoll(m[2].str()), packets[size_t(c.packet)].pos) << first_line;
        break;
    case Where::DamagedPacket: EXPECT_EQ(one, c.packet) << first_line; break;
    case Where::AfterCut:
        EXPECT_GE(one, cut_at) << first_line;
        EXPECT_TRUE(is_packet_place(one)) << first_line;
        break;
    case Where::PastDamage: EXPECT_GT(one, damaged_at) << first_line; break;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, DamageFacts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace damage_facts

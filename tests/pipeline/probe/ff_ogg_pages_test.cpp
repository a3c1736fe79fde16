// Ogg pages read beside the demuxer: a page's header and lacing table, or no page where the
// bytes are none or end too soon; a stream's pages read across the others' up to a bound;
// and what a skip of the page sequence numbers tells. Every page there, numbered otherwise,
// loses nothing; a page cut out, numbered on or otherwise, loses its frames; a page that does
// not go on with the packet the page before left open loses data. In files the ffmpeg tool
// makes (VP8 and Theora), only the step between video packets over a page cut out misses any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_ogg_page_gaps.h"
#include "pipeline/probe/ff_ogg_pages.h"
#include "testutil/ogg_pages.h"
#include "testutil/testutil.h"

namespace {

// A page of a hand-made stream.
struct PageSpec {
    uint32_t sequence = 0;
    int64_t granule = -1;
    std::vector<uint8_t> lacing;
    uint8_t flags = 0;    // 1: it goes on with a packet of the page before
    uint32_t serial = 1;  // the stream's
    uint8_t fill = 0x10;  // every byte of its body (as a VP8 frame's first byte: a frame shown)
};

std::vector<uint8_t> page_bytes(const PageSpec &s) {
    std::vector<uint8_t> b(27, 0);
    memcpy(b.data(), "OggS", 4);
    b[5] = s.flags;
    for (int i = 0; i < 8; ++i) b[size_t(6 + i)] = uint8_t(uint64_t(s.granule) >> (8 * i));
    testutil::ogg::put_le32(&b[14], s.serial);
    testutil::ogg::put_le32(&b[18], s.sequence);
    b[26] = uint8_t(s.lacing.size());
    b.insert(b.end(), s.lacing.begin(), s.lacing.end());
    size_t body = 0;
    for (const uint8_t l : s.lacing) body += l;
    b.insert(b.end(), body, s.fill);
    return b;
}

std::vector<uint8_t> stream_bytes(const std::vector<PageSpec> &pages) {
    std::vector<uint8_t> all;
    for (const PageSpec &p : pages) {
        const std::vector<uint8_t> b = page_bytes(p);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// A file's bytes, opened for reading.
class Input {
public:
    explicit Input(const std::vector<uint8_t> &bytes) : path_(dir_.file("pages.ogg")) {
        testutil::write_file(path_, bytes);
        if (avio_open(&pb_, path_.c_str(), AVIO_FLAG_READ) < 0) ADD_FAILURE() << "cannot open " << path_;
    }
    ~Input() { avio_closep(&pb_); }
    AVIOContext *pb() const { return pb_; }

private:
    testutil::TempDir dir_;
    std::string path_;
    AVIOContext *pb_ = nullptr;
};

// The clock of an Ogg stream of `codec` (Theora's identification header giving `shift`).
FfOggClock clock_of(AVCodecID codec, int shift = 6) {
    AVFormatContext *ctx = avformat_alloc_context();
    ctx->iformat = av_find_input_format("ogg");
    AVStream *st = avformat_new_stream(ctx, nullptr);
    st->codecpar->codec_id = codec;
    if (codec == AV_CODEC_ID_THEORA) {
        // As the demuxer keeps it: the header's length, then the header (version 3.2.1).
        std::vector<uint8_t> h = {0, 42, 0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1};
        h.resize(44, 0);
        h[2 + 40] = uint8_t(shift >> 3);
        h[2 + 41] = uint8_t(shift << 5);
        st->codecpar->extradata = static_cast<uint8_t *>(av_mallocz(h.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(st->codecpar->extradata, h.data(), h.size());
        st->codecpar->extradata_size = int(h.size());
    }
    const FfOggClock clock = FfOggClock::of(ctx, 0);
    avformat_free_context(ctx);
    return clock;
}

// Theora's granule position of the frames up to `frames`, the last key frame at `key`.
int64_t theora_granule(int64_t key, int64_t frames) { return key << 6 | (frames - key); }
// VP8's: the frames shown up to `shown`, the page's last packet shown or not.
int64_t vp8_granule(int64_t shown, bool last_shown) { return shown << 32 | int64_t(last_shown ? 3 : 0) << 30; }

TEST(FfOggPages, APageIsReadWholeAndBytesThatAreNoneAreNot) {
    const std::vector<uint8_t> page = page_bytes({.sequence = 7, .granule = 0x0102030405060708, .lacing = {255, 3}, .flags = 5, .serial = 9});
    const auto changed = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = page;
        b[at] = v;
        return b;
    };
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool reads;
    } cases[] = {
        {"a page", page, true},
        {"a page of no segment", page_bytes({.lacing = {}}), true},
        {"another capture pattern", changed(3, 'T'), false},
        {"another version", changed(4, 1), false},
        {"its header cut short", std::vector<uint8_t>(page.begin(), page.begin() + 20), false},
        {"its lacing table cut short", std::vector<uint8_t>(page.begin(), page.begin() + 28), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Input in(c.bytes);
        FfOggPage p;
        ASSERT_EQ(ff_ogg_read_page(in.pb(), 0, &p), c.reads);
        if (!c.reads || c.bytes != page) continue;
        EXPECT_EQ(p.pos, 0);
        EXPECT_EQ(p.granule, 0x0102030405060708);
        EXPECT_EQ(p.serial, 9u);
        EXPECT_EQ(p.sequence, 7u);
        EXPECT_TRUE(p.continued());
        EXPECT_TRUE(p.last());
        EXPECT_EQ(p.size, 27 + 2 + 258);
    }
    Input in(page);
    FfOggPage p;
    EXPECT_FALSE(ff_ogg_read_page(in.pb(), int64_t(page.size()), &p));
    EXPECT_FALSE(ff_ogg_read_page(in.pb(), -1, &p));
}

// What reading a stream's pages to the end tells.
struct Told {
    bool skipped, lost, cut, open;
};

Told read_all(const std::vector<uint8_t> &bytes, const FfOggClock &clock) {
    Input in(bytes);
    FfOggStreamPages pages(in.pb(), 0, &clock, int64_t(bytes.size()));
    int read = 0;
    while (pages.next()) ++read;
    EXPECT_TRUE(pages.at_end());
    EXPECT_GT(read, 1);
    return Told{pages.skipped(), pages.lost(), pages.cut(), pages.open()};
}

TEST(FfOggStreamPages, ASkipLosesWhatTheGranulePositionsCountMissing) {
    // Theora: a frame a packet, a key frame at 6.
    const PageSpec t0{.sequence = 0, .granule = theora_granule(0, 3), .lacing = {10, 0, 10}};
    const PageSpec t1{.sequence = 1, .granule = theora_granule(0, 5), .lacing = {10, 10}};
    const PageSpec t2{.sequence = 2, .granule = theora_granule(6, 8), .lacing = {10, 0, 10}};
    const PageSpec t3{.sequence = 3, .granule = theora_granule(6, 9), .lacing = {10}};
    const auto numbered = [](std::vector<PageSpec> pages, std::vector<uint32_t> sequences) {
        for (size_t i = 0; i < pages.size(); ++i) pages[i].sequence = sequences[i];
        return pages;
    };
    // A packet over three pages, none ending on the first two; a page that does not go on.
    const PageSpec starts{.sequence = 0, .granule = -1, .lacing = {255}};
    const PageSpec goes_on{.sequence = 1, .granule = -1, .lacing = {255}, .flags = 1};
    const PageSpec ends{.sequence = 2, .granule = theora_granule(0, 2), .lacing = {10, 10}, .flags = 1};
    const PageSpec starts_after_skip{.sequence = 2, .granule = -1, .lacing = {255}};
    PageSpec goes_past = t1;
    goes_past.lacing = {10, 255};
    PageSpec no_granule = t0;
    no_granule.granule = -1;
    PageSpec stepping_back = t3;
    stepping_back.granule = theora_granule(0, 4);
    // VP8: a frame not shown (no time of its own) between shown ones.
    const PageSpec v0{.sequence = 0, .granule = vp8_granule(3, true), .lacing = {10, 10, 10}};
    const PageSpec v1{.sequence = 1, .granule = vp8_granule(4, false), .lacing = {10}, .fill = 0x00};
    const PageSpec v2{.sequence = 2, .granule = vp8_granule(5, true), .lacing = {10, 10}};
    const PageSpec v3{.sequence = 3, .granule = vp8_granule(7, true), .lacing = {10, 10}};
    PageSpec v_empty = v2;
    v_empty.lacing = {10, 0, 10};
    const FfOggClock theora = clock_of(AV_CODEC_ID_THEORA), vp8 = clock_of(AV_CODEC_ID_VP8),
                     none = clock_of(AV_CODEC_ID_DIRAC);
    ASSERT_TRUE(theora.known());
    ASSERT_TRUE(vp8.known());
    ASSERT_FALSE(none.known());
    const struct {
        const char *name;
        std::vector<PageSpec> pages;
        const FfOggClock &clock;
        Told told;
    } cases[] = {
        {"in sequence", {t0, t1, t2, t3}, theora, {false, false, false, false}},
        {"renumbered, every page there", numbered({t0, t1, t2, t3}, {0, 2, 4, 6}), theora, {true, false, false, false}},
        {"a page cut out", {t0, t1, t3}, theora, {true, true, false, false}},
        {"a page cut out, renumbered", numbered({t0, t1, t3}, {0, 2, 6}), theora, {true, true, false, false}},
        {"a granule position stepping back", numbered({t0, t1, t2, stepping_back}, {0, 2, 4, 6}), theora,
         {true, true, false, false}},
        {"renumbered, no clock", numbered({t0, t1, t2, t3}, {0, 2, 4, 6}), none, {true, true, false, false}},
        {"a page that does not go on with the packet left open", {t0, goes_past, numbered({t2}, {2})[0]}, theora,
         {false, false, true, false}},
        {"a page going on with no packet left open", {t0, numbered({goes_on}, {1})[0]}, theora,
         {false, false, true, false}},
        {"renumbered among the pages of one packet", numbered({starts, goes_on, ends}, {0, 2, 4}), theora,
         {true, false, false, false}},
        {"renumbered after packets ended with no granule position", numbered({no_granule, t1, t2}, {0, 2, 4}), theora,
         {true, true, false, false}},
        {"renumbered, the last packet going on past the end", {t0, starts_after_skip}, theora,
         {true, false, false, true}},
        {"VP8 renumbered, a frame not shown", numbered({v0, v1, v2, v3}, {0, 2, 4, 6}), vp8, {true, false, false, false}},
        {"VP8 a page cut out", {v0, v1, v3}, vp8, {true, true, false, false}},
        {"VP8 renumbered, an empty packet", numbered({v0, v1, v_empty, v3}, {0, 2, 4, 6}), vp8,
         {true, true, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Told t = read_all(stream_bytes(c.pages), c.clock);
        EXPECT_EQ(t.skipped, c.told.skipped);
        EXPECT_EQ(t.lost, c.told.lost);
        EXPECT_EQ(t.cut, c.told.cut);
        EXPECT_EQ(t.open, c.told.open);
    }
}

TEST(FfOggStreamPages, ReadsOtherStreamsPagesUpToItsBoundAndStopsWhereTheFileDoes) {
    const FfOggClock theora = clock_of(AV_CODEC_ID_THEORA);
    // The stream's two pages with `between` pages of another stream between them.
    const auto two_pages = [](int between) {
        std::vector<PageSpec> pages = {{.sequence = 0, .granule = 1, .lacing = {10}}};
        for (int i = 0; i < between; ++i) pages.push_back({.lacing = {1}, .serial = 2});
        pages.push_back({.sequence = 1, .granule = 2, .lacing = {10}});
        return stream_bytes(pages);
    };
    for (const int between : {FfOggStreamPages::kMaxPages - 2, FfOggStreamPages::kMaxPages - 1}) {
        SCOPED_TRACE(between);
        Input in(two_pages(between));
        FfOggStreamPages read(in.pb(), 0, &theora);
        ASSERT_TRUE(read.next());
        // The second page is read within the bound, or not at all.
        const bool within = between + 2 <= FfOggStreamPages::kMaxPages;
        ASSERT_EQ(read.next(), within);
        EXPECT_EQ(read.page().sequence, within ? 1u : 0u);
        EXPECT_EQ(read.packets(), 1);
        EXPECT_EQ(read.packet(0).start, read.page().pos);
    }
    // A last page cut short: no page, and not the file's end.
    std::vector<uint8_t> bytes = stream_bytes({{.sequence = 0, .granule = 1, .lacing = {10}},
                                               {.sequence = 1, .granule = 2, .lacing = {10}}});
    bytes.pop_back();
    Input in(bytes);
    FfOggStreamPages read(in.pb(), 0, &theora, int64_t(bytes.size()));
    ASSERT_TRUE(read.next());
    EXPECT_FALSE(read.next());
    EXPECT_FALSE(read.at_end());
}

struct Step {
    int64_t before_pos, after_pos;
    bool missing;
};

// The steps between the video packets of a file that start on different pages, with what
// ff_ogg_pages_missing_between says of each.
std::vector<Step> steps_of(const std::string &path) {
    std::vector<Step> steps;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return steps;
    }
    const int index = avformat_find_stream_info(ctx, nullptr) >= 0
                          ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    const FfOggClock clock = FfOggClock::of(ctx, index);
    EXPECT_TRUE(clock.known());
    AVPacket *pkt = av_packet_alloc();
    int64_t prev = -1;
    while (index >= 0 && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == index && pkt->pos >= 0) {
            if (prev >= 0 && pkt->pos > prev)
                steps.push_back(Step{prev, pkt->pos, ff_ogg_pages_missing_between(ctx, clock, prev, pkt->pos)});
            prev = pkt->pos;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return steps;
}

struct Source {
    const char *name;
    const char *options;  // the ffmpeg tool's, after its lavfi inputs
};

class OggPageGaps : public testing::TestWithParam<Source> {};

TEST_P(OggPageGaps, OnlyAPageCutOutIsMissingHoweverThePagesAreNumbered) {
    const Source &s = GetParam();
    testutil::TempDir dir;
    const std::string clean = dir.file(std::string(s.name) + ".ogg");
    testutil::ffmpeg_fixture(
        std::string("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 10 ") + s.options,
        clean);
    const std::vector<uint8_t> bytes = testutil::read_file(clean);
    const std::vector<testutil::ogg::Page> pages = testutil::ogg::pages(bytes);
    ASSERT_GT(pages.size(), 10u);
    const uint32_t video = pages.front().serial;
    std::vector<testutil::ogg::Page> video_pages;
    for (const auto &p : pages)
        if (p.serial == video) video_pages.push_back(p);
    // A page of pictures from the middle on.
    const testutil::ogg::Page &cut = video_pages[video_pages.size() / 2];
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool cut;
    } cases[] = {
        {"intact", bytes, false},
        {"renumbered", testutil::ogg::renumbered(bytes, video), false},
        {"a page cut out", testutil::ogg::cut_out(bytes, cut), true},
        {"a page cut out, renumbered", testutil::ogg::renumbered(testutil::ogg::cut_out(bytes, cut), video), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".ogg");
        testutil::write_file(path, c.bytes);
        const std::vector<Step> steps = steps_of(path);
        ASSERT_GT(steps.size(), 8u);
        std::vector<Step> found;
        for (const Step &st : steps)
            if (st.missing) found.push_back(st);
        if (!c.cut) {
            EXPECT_TRUE(found.empty()) << found.size() << " steps missing pages, the first before " << found[0].after_pos;
            continue;
        }
        // The step over the cut (the pages after it moved back to where it was).
        ASSERT_EQ(found.size(), 1u);
        EXPECT_LT(found[0].before_pos, int64_t(cut.pos));
        EXPECT_GE(found[0].after_pos, int64_t(cut.pos));
    }
}

const Source kSources[] = {
    {"vp8_vorbis", "-c:v libvpx -b:v 400k -g 50 -c:a libvorbis"},
    {"theora_vorbis", "-c:v libtheora -q:v 6 -g 50 -c:a libvorbis"},
};

INSTANTIATE_TEST_SUITE_P(Sources, OggPageGaps, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source> &i) { return std::string(i.param.name); });

}  // namespace

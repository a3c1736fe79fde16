// Frames a Theora stream in Ogg repeats by design, told from pages lost by the pages' lacing
// tables: in an intact file whose encoder left its repeated frames out (empty packets), every
// step of the packets' times is over repeats, however its pages are numbered; over a page cut
// out of it none is; and the demuxer reads on as if the pages had not been read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/probe/ff_ogg_repeats.h"
#include "testutil/ogg_pages.h"
#include "testutil/testutil.h"

namespace {

struct Read {
    int64_t dts, pos;
    int size;
    uint32_t sum;  // of its bytes
};

struct Step {
    int64_t from_pos, to_pos;  // the pages the packets before and after it start on
    bool repeats;
};

// The video packets of a file, and the steps of their times (with what FfOggRepeats says of
// each when `check`).
std::vector<Read> read_packets(const std::string &path, bool check, std::vector<Step> *steps) {
    std::vector<Read> list;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return list;
    }
    const int index = avformat_find_stream_info(ctx, nullptr) >= 0
                          ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    FfOggRepeats repeats;
    repeats.open(ctx, index);
    AVPacket *pkt = av_packet_alloc();
    while (index >= 0 && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            const bool over = check && repeats.repeats_before(ctx, pkt);
            if (!list.empty() && pkt->dts > list.back().dts + 1 && steps)
                steps->push_back(Step{list.back().pos, pkt->pos, over});
            uint32_t sum = 0;
            for (int i = 0; i < pkt->size; ++i) sum = sum * 31 + pkt->data[i];
            list.push_back(Read{pkt->dts, pkt->pos, pkt->size, sum});
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return list;
}

// The pages of an Ogg file: where each starts, its serial number and its packets' sizes (those
// ending on it).
struct Page {
    size_t pos, size;
    uint32_t serial;
    std::vector<int> packets;
};

std::vector<Page> pages(const std::vector<uint8_t> &b) {
    std::vector<Page> list;
    for (size_t at = 0; at + 27 <= b.size() && memcmp(&b[at], "OggS", 4) == 0;) {
        const int segments = b[at + 26];
        Page p{at,
               27 + size_t(segments),
               uint32_t(b[at + 14] | b[at + 15] << 8 | b[at + 16] << 16 | b[at + 17] << 24),
               {}};
        int size = 0;
        for (int i = 0; i < segments && at + 27 + i < b.size(); ++i) {
            size += b[at + 27 + i];
            p.size += b[at + 27 + i];
            if (b[at + 27 + i] < 255) {
                p.packets.push_back(size);
                size = 0;
            }
        }
        list.push_back(p);
        at += p.size;
    }
    return list;
}

TEST(FfOggRepeats, StepsOverEmptyPacketsAreRepeatsAndStepsOverAPageCutOutAreNot) {
    testutil::TempDir dir;
    const std::string intact = dir.file("repeats.ogg");
    // Five pictures a second at 25 fps, with sound pages between the pictures' ones.
    testutil::run_ffmpeg(
        "-f lavfi -i testsrc2=size=64x48:rate=5 -f lavfi -i sine=r=48000 -vf fps=25 -t 6 "
        "-c:v libtheora -q:v 6 -g 12 -c:a libopus " +
        testutil::shell_quote(intact));
    if (HasFailure()) return;
    const std::vector<uint8_t> bytes = testutil::read_file(intact);
    const std::vector<Page> all = pages(bytes);
    ASSERT_FALSE(all.empty());
    // The stream's pages. FFmpeg times a page's first packet from the page before it, the
    // others from their own page. Cut out before a page that starts with repeats, a page leaves
    // a step whose pages miss one. Cut out after repeats, before a page that starts with a
    // picture, it leaves a step of those repeats alone (that picture takes the time of the
    // first packet cut out), whose pages miss one, and a step after that picture, over fewer
    // repeats than it takes.
    std::vector<const Page *> video;
    for (const Page &p : all)
        if (p.serial == all.front().serial) video.push_back(&p);
    const auto first_empty = [](const Page *p) { return !p->packets.empty() && p->packets.front() == 0; };
    const auto last_empty = [](const Page *p) { return !p->packets.empty() && p->packets.back() == 0; };
    const Page *before_repeats = nullptr, *after_repeats = nullptr;
    for (size_t i = 3; i + 1 < video.size(); ++i) {
        if (!before_repeats && first_empty(video[i + 1])) before_repeats = video[i];
        if (!after_repeats && last_empty(video[i - 1]) && !first_empty(video[i + 1])) after_repeats = video[i];
    }
    ASSERT_NE(before_repeats, nullptr) << "no page before repeats";
    ASSERT_NE(after_repeats, nullptr) << "no page after repeats before a picture";
    struct Case {
        const char *name;
        std::string path;
        int64_t lost_at = -1;        // where the page cut out was (-1: none)
        int64_t picture_after = -1;  // where the stream's page after it starts, with a picture (-1: none)
    };
    const auto cut_out = [&](const char *name, const Page *cut, bool picture_after) {
        std::vector<uint8_t> less(bytes.begin(), bytes.begin() + ptrdiff_t(cut->pos));
        less.insert(less.end(), bytes.begin() + ptrdiff_t(cut->pos + cut->size), bytes.end());
        const std::string path = dir.file(std::to_string(cut->pos) + ".ogg");
        testutil::write_file(path, less);
        int64_t next = -1;
        for (const Page &p : pages(less))
            if (next < 0 && p.serial == all.front().serial && p.pos >= cut->pos) next = int64_t(p.pos);
        return Case{name, path, int64_t(cut->pos), picture_after ? next : -1};
    };
    // The same, the video's pages numbered n -> 2n: every page there but the one cut out.
    const auto renumbered = [&](const Case &c, const char *name) {
        Case r = c;
        r.name = name;
        r.path = dir.file(std::string(name) + ".ogg");
        testutil::write_file(r.path, testutil::ogg::renumbered(testutil::read_file(c.path), all.front().serial));
        return r;
    };
    const Case intact_case{"intact", intact};
    const Case before = cut_out("a page cut out before repeats", before_repeats, false);
    const Case after = cut_out("a page cut out after repeats", after_repeats, true);
    const Case cases[] = {
        intact_case,
        before,
        after,
        renumbered(intact_case, "intact, renumbered"),
        renumbered(before, "a page cut out before repeats, renumbered"),
        renumbered(after, "a page cut out after repeats, renumbered"),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps;
        const std::vector<Read> checked = read_packets(c.path, true, &steps);
        // The demuxer gives the same packets as when no page is read beside it.
        const std::vector<Read> plain = read_packets(c.path, false, nullptr);
        ASSERT_EQ(checked.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(checked[i].dts, plain[i].dts) << i;
            EXPECT_EQ(checked[i].pos, plain[i].pos) << i;
            EXPECT_EQ(checked[i].size, plain[i].size) << i;
            EXPECT_EQ(checked[i].sum, plain[i].sum) << i;
        }
        ASSERT_GT(steps.size(), 10u);
        int not_repeats = 0;
        bool after_picture = false;
        for (const Step &s : steps) {
            const bool crosses = c.lost_at >= 0 && s.from_pos < c.lost_at && s.to_pos >= c.lost_at;
            const bool after_cut = !after_picture && s.from_pos == c.picture_after;
            after_picture |= after_cut;
            EXPECT_EQ(s.repeats, !crosses && !after_cut)
                << "step from the page at " << s.from_pos << " to " << s.to_pos;
            not_repeats += !s.repeats;
        }
        EXPECT_EQ(not_repeats > 0, c.lost_at >= 0);
        EXPECT_EQ(after_picture, c.picture_after >= 0);
    }
}

// What a read of a file's video packets to its end finds there: the frames from its last
// packet's end to the stream's own end (its last page's time, else `end_moved` later), and
// whether FfOggRepeats takes them for repeats.
struct End {
    int64_t frames_after = -1;
    bool repeats = false;
};

End read_to_end(const std::string &path, int64_t end_moved) {
    End e;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return e;
    }
    const int index = avformat_find_stream_info(ctx, nullptr) >= 0
                          ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    FfOggRepeats repeats;
    repeats.open(ctx, index);
    AVPacket *pkt = av_packet_alloc();
    int64_t last_end = AV_NOPTS_VALUE;
    while (index >= 0 && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            repeats.repeats_before(ctx, pkt);
            last_end = pkt->dts + pkt->duration;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (index >= 0 && last_end != AV_NOPTS_VALUE) {
        const AVStream *st = ctx->streams[index];
        const int64_t end = st->start_time + st->duration + end_moved;
        e.frames_after = end - last_end;
        e.repeats = repeats.repeats_to(ctx, end);
        // The input reads on where it stood: at its end.
        EXPECT_LT(av_read_frame(ctx, pkt = av_packet_alloc()), 0);
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return e;
}

TEST(FfOggRepeats, EmptyPacketsThatEndAStreamAreRepeatsAndAFileCutThereIsNot) {
    testutil::TempDir dir;
    // Five pictures a second at 25 fps: the last picture's three repeats end the stream. (The
    // tool's Ogg muxer drops a last page of empty packets alone: pages of 2 s keep them with
    // the picture.)
    const std::string picture = "-f lavfi -i testsrc2=size=64x48:rate=5,fps=25 ";
    const std::string theora = " -c:v libtheora -q:v 6 -g 12 -page_duration 2000000 ";
    const std::string alone = dir.file("alone.ogg"), with_sound = dir.file("sound.ogg"), ends = dir.file("ends.ogg");
    testutil::run_ffmpeg(picture + "-t 6.16" + theora + testutil::shell_quote(alone));
    testutil::run_ffmpeg(picture + "-f lavfi -i sine=r=48000 -t 6.16" + theora + "-c:a libvorbis " +
                         testutil::shell_quote(with_sound));
    // Ended on a picture's first frame: no repeats after it.
    testutil::run_ffmpeg(picture + "-t 6.04" + theora + testutil::shell_quote(ends));
    if (HasFailure()) return;
    // The file alone cut at the start of its last page after one that ends with an empty
    // packet, within it and at its last byte: the stream's own end, from the page before, is
    // past its last packet still.
    const std::vector<uint8_t> bytes = testutil::read_file(alone);
    const std::vector<Page> all = pages(bytes);
    const Page *after = nullptr;
    for (size_t i = 3; i < all.size(); ++i)
        if (!all[i - 1].packets.empty() && all[i - 1].packets.back() == 0) after = &all[i];
    ASSERT_NE(after, nullptr) << "no page after one that ends with an empty packet";
    const Page &last = *after;
    const auto cut = [&](const char *name, size_t size) {
        const std::string path = dir.file(name);
        testutil::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(size)));
        return path;
    };
    const struct {
        const char *name;
        std::string path;
        int64_t end_moved;
        bool repeats;
    } cases[] = {
        {"intact", alone, 0, true},
        {"intact, with sound", with_sound, 0, true},
        {"intact, ended on a picture", ends, 0, false},
        {"an end a frame later than the file's", alone, 1, false},
        {"an end a frame earlier than the file's", alone, -1, false},
        {"cut before a page after repeats", cut("cut_page.ogg", last.pos), 0, false},
        {"cut within it", cut("cut_within.ogg", last.pos + last.size / 2), 0, false},
        {"cut at its last byte", cut("cut_byte.ogg", last.pos + last.size - 1), 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const End e = read_to_end(c.path, c.end_moved);
        EXPECT_EQ(e.repeats, c.repeats);
        // The step at the end is over frames, but where the stream ends on a picture.
        if (c.path == ends)
            EXPECT_EQ(e.frames_after, 0);
        else
            EXPECT_GT(e.frames_after, 0);
    }
}

}  // namespace

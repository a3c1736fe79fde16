// Damaged samples through both FFmpeg decoders: flagged frames whose planes stay readable
// (the sanitizer build reads every byte of them), and the next good sample decodes as the
// tool decodes the undamaged file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include "container/mov/mov_demuxer.h"
#include "pipeline/filters/ff_intra_decode.h"
#include "pipeline/probe/ff_interrupt.h"
#include "pipeline/probe/media_probe.h"
#include "pipeline/source/ff_source_fixtures.h"
#include "pipeline/source/ff_video_demuxer.h"
#include "platform/core/errors.h"
#include "platform/core/stop_points.h"
#include "testutil/testutil.h"

namespace {

using namespace sourcetest;

struct Packet {
    uint64_t pos;
    uint32_t size;
    int64_t pts = 0, duration = 0;
};

// File position, size and timing of every video packet, in file order, read by key:
// ffprobe prints its fields in an order of its own, whatever order they are asked in.
std::vector<Packet> packets(const std::string &path) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    const auto r = testutil::run_command(ffprobe + " -v error -select_streams v:0 -show_entries " +
                                         "packet=pos,size,pts,duration -of compact=p=0 " + testutil::shell_quote(path));
    std::vector<Packet> list;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        Packet p{0, 0};
        bool have_pos = false, have_size = false;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            if (field.rfind("pos=", 0) == 0) {
                p.pos = strtoull(field.c_str() + 4, nullptr, 10);
                have_pos = true;
            } else if (field.rfind("size=", 0) == 0) {
                p.size = uint32_t(strtoul(field.c_str() + 5, nullptr, 10));
                have_size = true;
            } else if (field.rfind("pts=", 0) == 0) {
                p.pts = strtoll(field.c_str() + 4, nullptr, 10);
            } else if (field.rfind("duration=", 0) == 0) {
                p.duration = strtoll(field.c_str() + 9, nullptr, 10);
            }
        }
        if (have_pos && have_size) list.push_back(p);
    }
    return list;
}

// The tool's decode of a file: md5 by frame number (the tool leaves out the frames it
// cannot decode).
std::map<int64_t, std::string> tool_md5s_by_frame(const std::string &path) {
    const std::string ffmpeg = testutil::require_tool("ffmpeg");
    const auto r = testutil::run_command(ffmpeg + " -v quiet -nostdin -i " + testutil::shell_quote(path) +
                                         " -pix_fmt yuv420p -f framemd5 -");
    std::map<int64_t, std::string> md5s;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::istringstream fields(line);
        for (std::string c; std::getline(fields, c, ',');) {
            c.erase(0, c.find_first_not_of(' '));
            cols.push_back(c);
        }
        if (cols.size() == 6) md5s[strtoll(cols[2].c_str(), nullptr, 10)] = cols[5];
    }
    return md5s;
}

// md5 of the packed planes of a YUV frame (reads every visible byte).
std::string md5_of(const VideoFrame *f, AVPixelFormat ff) {
    const uint8_t *data[4] = {};
    int ls[4] = {};
    for (uint32_t i = 0; i < f->nb_planes && i < 4; ++i) {
        data[i] = f->data[i];
        ls[i] = int(f->linesize[i]);
    }
    const int size = av_image_get_buffer_size(ff, int(f->width), int(f->height), 1);
    std::vector<uint8_t> packed(size > 0 ? size_t(size) : 0);
    av_image_copy_to_buffer(packed.data(), size, data, ls, ff, int(f->width), int(f->height), 1);
    uint8_t md5[16];
    av_md5_sum(md5, packed.data(), size);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", md5[i]);
    return hex;
}

std::string damaged_copy(const std::string &path, const std::string &name, const std::vector<Packet> &hit) {
    std::vector<uint8_t> bytes = testutil::read_file(path);
    for (const Packet &p : hit)
        for (uint64_t i = p.pos + 8; i < p.pos + p.size && i < p.pos + 40; ++i) bytes[i] ^= 0x5A;
    const std::string out = fixture_dir().file(name);
    testutil::write_file(out, bytes);
    return out;
}

// Damaged packets in the second group of pictures of an H.264 file: the source hands out
// unflagged the very pictures the tool decodes from the damaged file, in its order, but
// those of the damaged group after its key frame (built on a damaged picture, until the
// next key frame), which are flagged; the frame of a picture the decoder lost shows the one before it, so that the
// file keeps its 48 frames; and a frame asked by number after the damage is the undamaged
// file's.
TEST(CorruptInput, FfmpegSourceGoesOnAfterDamagedPackets) {
    const std::string clean = make_clip("h264.mkv", h264_args("matroska"), 48, "30000/1001");
    const std::vector<std::string> ref = tool_md5s(clean, "yuv420p");
    ASSERT_EQ(ref.size(), 48u);
    const std::vector<Packet> list = packets(clean);
    ASSERT_EQ(list.size(), 48u);
    // File order: packet 12 is the second key frame, 13, 14 and 16 depend on it.
    const std::string damaged = damaged_copy(clean, "damaged.mkv", {list[13], list[14], list[16]});
    const std::map<int64_t, std::string> tool = tool_md5s_by_frame(damaged);
    // The damage is where it is meant to be: the tool's first, third and fourth groups are
    // the undamaged file's, and its second is not.
    bool second_group_hit = false;
    for (int64_t k = 0; k < 48; ++k) {
        const auto it = tool.find(k);
        if (k >= 12 && k < 24) {
            second_group_hit |= it == tool.end() || it->second != ref[size_t(k)];
        } else {
            ASSERT_NE(it, tool.end()) << k;
            EXPECT_EQ(it->second, ref[size_t(k)]) << k;
        }
    }
    ASSERT_TRUE(second_group_hit);
    std::vector<std::string> tool_order;
    for (const auto &[frame, md5] : tool)
        if (frame <= 12 || frame >= 24) tool_order.push_back(md5);

    FfVideoDemuxerParams p;
    p.path = damaged.c_str();
    p.pix_fmt = PixFmt_YUV420;
    p.dec_width = p.dst_width = kWidth;
    p.dec_height = p.dst_height = kHeight;
    for (uint32_t batch : {1u, 4u}) {
        SCOPED_TRACE(batch);
        VideoDemuxer *d = create_video_demuxer_ff(p, batch);
        std::vector<VideoFrame *> frames(batch);
        for (VideoFrame *&f : frames) f = video_frame_new();
        std::vector<std::string> ours;
        uint32_t n, handed_out = 0;
        testing::internal::CaptureStdout();
        while ((n = video_demuxer_demux(d, frames.data())) > 0) {
            handed_out += n;
            for (uint32_t i = 0; i < n; ++i) {
                const std::string md5 = md5_of(frames[i], AV_PIX_FMT_YUV420P);  // flagged planes stay readable
                if (frames[i]->error_flags == 0 && (ours.empty() || ours.back() != md5)) ours.push_back(md5);
            }
        }
        EXPECT_EQ(handed_out, 48u);
        // Single frames after the damage decode too.
        video_demuxer_get_frame(d, 30, frames[0], false);
        EXPECT_EQ(frames[0]->error_flags, 0u);
        EXPECT_EQ(md5_of(frames[0], AV_PIX_FMT_YUV420P), ref[30]);
        video_demuxer_get_frame(d, 15, frames[0], false);
        md5_of(frames[0], AV_PIX_FMT_YUV420P);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ours, tool_order);
        for (VideoFrame *&f : frames) video_frame_destroy(&f);
        video_demuxer_free(d);
    }
}

// Whole packets of an H.264 MOV that the decoder refuses, the last frame's among them: each
// lost picture's frame keeps its number, flagged, showing the picture before it, and no
// other frame is flagged but the B-picture 34, decoded after the lost P-picture 35 and
// built on it, on either decoding road and with any batch. The errors of frame
// threads come some packets late: they took the frame handed out next, black, and the
// lost picture's frame showed the picture before without a flag (the last one was cut off).
TEST(CorruptInput, FfmpegSourceFlagsTheFramesOfLostPictures) {
    const std::string clean = make_clip("h264_lost.mov", h264_args("mov"), 36);
    const std::vector<std::string> ref = tool_md5s(clean, "yuv420p");
    ASSERT_EQ(ref.size(), 36u);
    const std::set<int64_t> lost = {5, 14, 35};
    std::vector<uint8_t> bytes = testutil::read_file(clean);
    std::mt19937 random(3);
    size_t hit = 0;
    for (const Packet &p : packets(clean)) {
        ASSERT_GT(p.duration, 0);
        if (!lost.count(p.pts / p.duration)) continue;
        for (uint64_t i = p.pos; i < p.pos + p.size; ++i) bytes[i] = uint8_t(random());
        ++hit;
    }
    ASSERT_EQ(hit, lost.size());
    const std::string damaged = fixture_dir().file("h264_lost_damaged.mov");
    testutil::write_file(damaged, bytes);

    FfVideoDemuxerParams p;
    p.path = damaged.c_str();
    p.pix_fmt = PixFmt_YUV420;
    p.dec_width = p.dst_width = kWidth;
    p.dec_height = p.dst_height = kHeight;
    // On the exact road, and on the fast one, which leaves for the exact one at the first lost
    // picture: the same frames.
    std::vector<std::string> first_md5s;
    for (const char *exact : {"1", "0"}) {
        for (uint32_t batch : {1u, 4u}) {
            SCOPED_TRACE(std::string("exact road ") + exact + ", batch " + std::to_string(batch));
            setenv("ZELQA_EXACT_DECODE", exact, 1);
            VideoDemuxer *d = create_video_demuxer_ff(p, batch);
            unsetenv("ZELQA_EXACT_DECODE");
            std::vector<VideoFrame *> frames(batch);
            for (VideoFrame *&f : frames) f = video_frame_new();
            std::vector<std::string> md5s;
            std::vector<uint32_t> flags;
            uint32_t n;
            testing::internal::CaptureStdout();
            while ((n = video_demuxer_demux(d, frames.data())) > 0) {
                for (uint32_t i = 0; i < n; ++i) {
                    md5s.push_back(md5_of(frames[i], AV_PIX_FMT_YUV420P));
                    flags.push_back(frames[i]->error_flags);
                }
            }
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(md5s.size(), 36u);
            for (size_t k = 0; k < md5s.size(); ++k) {
                SCOPED_TRACE(k);
                if (lost.count(int64_t(k))) {
                    EXPECT_EQ(flags[k], uint32_t(VideoFrameError_Corrupt));
                    EXPECT_EQ(md5s[k], md5s[k - 1]);
                } else if (k == 34) {
                    EXPECT_EQ(flags[k], uint32_t(VideoFrameError_Corrupt));
                } else {
                    EXPECT_EQ(flags[k], 0u);
                }
                if (k < 5) {
                    EXPECT_EQ(md5s[k], ref[k]);  // before any damage
                }
            }
            if (first_md5s.empty()) first_md5s = md5s;
            EXPECT_EQ(md5s, first_md5s);
            for (VideoFrame *&f : frames) video_frame_destroy(&f);
            video_demuxer_free(d);
        }
    }
    // Frames asked by number around the lost pictures: the same on both roads, one source
    // asked in turn as the preview asks it (the fast road left for good at the first damage).
    std::vector<std::pair<std::string, uint32_t>> first_asked;
    for (const char *exact : {"1", "0"}) {
        SCOPED_TRACE(std::string("by number, exact road ") + exact);
        setenv("ZELQA_EXACT_DECODE", exact, 1);
        VideoDemuxer *d = create_video_demuxer_ff(p, 1);
        unsetenv("ZELQA_EXACT_DECODE");
        VideoFrame *f = video_frame_new();
        std::vector<std::pair<std::string, uint32_t>> asked;
        testing::internal::CaptureStdout();
        for (const uint32_t n : {2u, 4u, 6u, 13u, 15u, 20u, 34u, 33u}) {
            video_demuxer_get_frame(d, n, f, false);
            asked.emplace_back(md5_of(f, AV_PIX_FMT_YUV420P), f->error_flags);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(asked[0].first, ref[2]);
        if (first_asked.empty()) first_asked = asked;
        EXPECT_EQ(asked, first_asked);
        video_frame_destroy(&f);
        video_demuxer_free(d);
    }
}

// Damaged and truncated ProRes samples through the intra decode node: flagged, readable,
// and the next sample is the tool's picture.
TEST(CorruptInput, IntraDecodeGoesOnAfterDamagedSamples) {
    const std::string file = make_clip("intra_prores6.mov", "-c:v prores_ks -profile:v 2", 6);
    const std::vector<std::string> ref = tool_md5s(file, "yuv422p10le");
    MediaInfo *m = get_media_info(file.c_str());
    MovDemuxerParams dp;
    dp.path = file.c_str();
    VideoDemuxer *demuxer = create_video_demuxer_mov(&dp, 1);
    for (uint8_t threaded : {0, 1}) {
        SCOPED_TRACE(int(threaded));
        FfIntraDecodeParams p;
        p.data_descriptor = m->data_descriptor;
        p.width = m->width;
        p.height = m->height;
        p.codec_tag = m->codec_fourcc;
        p.pix_fmt = m->pix_fmt;
        p.threaded = threaded;
        VideoFilter *node = create_filter_ff_intra_decode(p);
        VideoFrame *in = video_frame_new();
        for (uint32_t n = 0; n < 6; ++n) {
            SCOPED_TRACE(n);
            video_demuxer_get_frame(demuxer, n, in, false);
            const bool damaged = n == 0 || n == 2 || n == 3;
            if (n == 0 || n == 2)
                for (uint32_t i = 4; i < 8; ++i) in->data[0][i] ^= 0x5A;  // the frame marker
            if (n == 3) in->data_size[0] = 100;                           // truncated
            node->inputs[0] = in;
            node->process(node);
            const VideoFrame *out = node->output;
            EXPECT_EQ(out->frame_index, n);
            const std::string md5 = md5_of(out, AV_PIX_FMT_YUV422P10LE);
            if (damaged) {
                EXPECT_EQ(out->error_flags, uint32_t(VideoFrameError_Corrupt));
                EXPECT_STREQ(node->message, "Corrupt frame");
            } else {
                EXPECT_EQ(out->error_flags, 0u);
                EXPECT_EQ(md5, ref[n]);
            }
        }
        video_frame_destroy(&in);
        video_filter_free(node);
    }
    video_demuxer_free(demuxer);
    free_media_info(&m);
}

FfStop *g_stop = nullptr;
int g_stop_at = 0, g_points = 0;

void stop_at_point() {
    if (++g_points == g_stop_at) g_stop->stop_now();
}

// A stop landing in the source's open or reads, at each place FFmpeg asks for it in turn, is
// no damage of the file: the frames handed out are the file's, unflagged, up to the stop,
// then none, and a frame asked by number is the file's or flagged unread; an open it ends
// fails with the stop asked. A read the stop cut short (noise kept whole, about 20 KB a
// frame, read 32 KB at a time) hands out what it got, flagged corrupt: taken for damage, it
// sent the read onto the exact road, whose open of the file, stopped too, failed.
TEST(CorruptInput, PacketAStopCutShortIsNoDamage) {
    const std::string path = fixture_dir().file("noise.mp4");
    testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=160x90:rate=25,noise=alls=30:allf=t -frames:v 25 -c:v libx264 "
                             "-qp 0 -pix_fmt yuv420p",
                             path);
    const std::map<int64_t, std::string> ref = tool_md5s_by_frame(path);
    ASSERT_EQ(ref.size(), 25u);
    FfVideoDemuxerParams p;
    p.path = path.c_str();
    p.pix_fmt = PixFmt_YUV420;
    p.dec_width = p.dst_width = 160;
    p.dec_height = p.dst_height = 90;
    FfStop stop;
    g_stop = &stop;
    VideoFrame *frame = video_frame_new();
    int stopped_in_reads = 0;
    for (g_stop_at = 1; g_stop_at < 1000; ++g_stop_at) {
        SCOPED_TRACE("stopped at point " + std::to_string(g_stop_at));
        stop.clear();
        g_points = 0;
        const FfStopScope scope(&stop);
        stop_points_set_hook(stop_at_point);
        VideoDemuxer *d = nullptr;
        std::string failure;
        uint32_t handed_out = 0;
        try {
            d = create_video_demuxer_ff(p, 1);
            while (video_demuxer_demux(d, &frame) > 0) {
                ++handed_out;
                EXPECT_EQ(frame->error_flags, 0u) << "frame " << frame->frame_index;
                EXPECT_EQ(md5_of(frame, AV_PIX_FMT_YUV420P), ref.at(frame->frame_index)) << frame->frame_index;
            }
            video_demuxer_get_frame(d, 20, frame, false);
            if (frame->error_flags != VideoFrameError_ReadFailed) {
                EXPECT_EQ(frame->error_flags, 0u);
                EXPECT_EQ(md5_of(frame, AV_PIX_FMT_YUV420P), ref.at(20));
            }
        } catch (const ProcessError &e) { failure = e.what(); }
        stop_points_set_hook(nullptr);
        const bool opened = d != nullptr;
        video_demuxer_free(d);
        if (!stop.stopped()) {
            // Past the last point: the whole read.
            EXPECT_EQ(failure, "");
            EXPECT_EQ(handed_out, 25u);
            break;
        }
        if (!opened) {
            EXPECT_NE(failure, "");
            continue;
        }
        ++stopped_in_reads;
        EXPECT_EQ(failure, "");
    }
    video_frame_destroy(&frame);
    EXPECT_LT(g_stop_at, 1000);
    EXPECT_GE(stopped_in_reads, 10);
}

}  // namespace

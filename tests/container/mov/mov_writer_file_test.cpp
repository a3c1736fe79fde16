// MOV files written by Mov_Writer_Video, read back by FFmpeg and GStreamer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "container/hap/hap_frame.h"
#include "container/mov/mov_reader.h"
#include "container/mov/mov_writer_hl/mov_writer.h"
#include "container/mov/mov_writer_test_util.h"
#include "platform/core/errors.h"
#include "platform/core/file_create.h"

using namespace mwtest;
using testutil::shell_quote;

namespace {

// HAP packets made by FFmpeg's encoder (snappy-compressed, so their sizes vary).
std::vector<std::vector<uint8_t>> ffmpeg_hap_packets(const testutil::TempDir &dir, const std::string &format,
                                                     int frames) {
    // The test picture is 96x64. Callers compare sizes against that, so a change here has to be
    // made in them too.
    std::string ffmpeg = testutil::require_tool("ffmpeg");
    std::string ffprobe = testutil::require_tool("ffprobe");
    std::string src = dir.file("src_" + format + ".mov");
    auto r = run(ffmpeg + " -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v " + std::to_string(frames) +
                 " -c:v hap -format " + format + " " + shell_quote(src));
    EXPECT_EQ(r.status, 0) << r.output;
    // One packet size per line, with no prefix. These sizes are the only record of where each
    // packet ends, as the raw dump below has no borders in it.
    auto sizes = testutil::run_command(ffprobe + " -v error -show_entries packet=size -of csv=p=0 " + shell_quote(src));
    std::string bin = dir.file("src_" + format + ".bin");
    // A stream copy to the data format writes the packet payloads back to back, without a
    // container, so cutting at the probed sizes gives back the exact packets.
    r = run(ffmpeg + " -v error -y -i " + shell_quote(src) + " -map 0:v -c copy -f data " + shell_quote(bin));
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> all = testutil::read_file(bin);
    std::vector<std::vector<uint8_t>> out;
    size_t pos = 0;
    for (size_t start = 0; start < sizes.output.size();) {
        // A last line without a newline gives npos. substr then stops at the end of the text, and
        // start is set to the text's size, which ends the loop.
        size_t nl = sizes.output.find('\n', start);
        std::string line = sizes.output.substr(start, nl - start);
        start = nl == std::string::npos ? sizes.output.size() : nl + 1;
        if (line.empty()) continue;
        size_t n = std::stoul(line);
        // A size that runs past the dump ends the split, so nothing is read out of range. The
        // frame count check below then reports the missing packets.
        if (pos + n > all.size()) break;
        out.emplace_back(all.begin() + pos, all.begin() + pos + n);
        pos += n;
    }
    EXPECT_EQ(out.size(), size_t(frames));
    return out;
}

// The raw bytes of each stream `maps` names, copied out by ffmpeg (no decoding, no
// conversion), in one run of the tool; with `decode`, the streams it names are decoded in
// that run too, and the tool must say nothing.
std::vector<std::vector<uint8_t>> stream_bytes(const testutil::TempDir &dir, const std::string &mov,
                                               const std::vector<std::string> &maps, const std::string &decode = "") {
    std::string cmd = testutil::require_tool("ffmpeg") + " -v error -y -i " + shell_quote(mov);
    std::vector<std::string> outs;
    for (size_t i = 0; i < maps.size(); i++) {
        outs.push_back(dir.file("stream" + std::to_string(i) + ".bin"));
        // The output names repeat from call to call in the same folder. Without the unlink, a run
        // that fails early could leave the bytes of an earlier case to be read as if they were
        // new.
        unlink(outs.back().c_str());
        cmd += " -map " + maps[i] + " -c copy -f data " + shell_quote(outs.back());
    }
    // One more output in the same command: the streams named are decoded and thrown away by the
    // null muxer.
    if (!decode.empty()) cmd += " -map " + decode + " -f null -";
    auto r = run(cmd);
    EXPECT_EQ(r.status, 0) << r.output;
    if (!decode.empty()) {
        // At this log level only errors are printed, so a decoder complaint fails the test even
        // when the tool still exits with 0.
        EXPECT_EQ(r.output, "");
    }
    std::vector<std::vector<uint8_t>> streams;
    for (const std::string &out : outs) streams.push_back(testutil::read_file(out));
    return streams;
}

// Checks the structure only: qtdemux parses the file and fakesink drops the data, so nothing is
// decoded. Both the exit status and the text are checked, as debug level 1 makes the demuxer print
// its errors.
void expect_gstreamer_parses(const std::string &mov) {
    std::string gst = testutil::require_tool("gst-launch-1.0");
    auto r = run("GST_DEBUG=qtdemux:1 " + gst + " -q filesrc location=" + shell_quote(mov) +
                 " ! qtdemux name=d d. ! queue ! fakesink");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
}

// Frames from the project's HAP packer: compressible textures (runs of equal
// blocks) split into 4 snappy chunks, so the sizes vary from frame to frame.
std::vector<std::vector<uint8_t>> packer_hap_frames(HapCodec codec, uint32_t w, uint32_t h, int frames) {
    // Textures are made of 4x4 pixel blocks, so w and h must be multiples of 4, or the division
    // drops the edge. 96x64 gives 24 * 16 = 384 blocks.
    const size_t blocks = size_t(w / 4) * (h / 4);
    // For these codecs a block of the first texture takes 16 bytes, for the others 8. The second
    // texture, used by HapCodec_HAPQA, has 8-byte blocks.
    const bool wide0 =
        codec == HapCodec_HAPA || codec == HapCodec_HAPQ || codec == HapCodec_HAPQA || codec == HapCodec_HAPR;
    std::vector<std::vector<uint8_t>> out;
    for (int f = 0; f < frames; f++) {
        // Builds one texture from eight random blocks. The seed makes the content repeatable from
        // run to run.
        auto make = [&](size_t block_bytes, uint32_t seed) {
            std::vector<uint8_t> t(blocks * block_bytes);
            auto pattern = random_bytes(block_bytes * 8, seed);
            // Each pattern block is repeated f + 2 times, and the eight patterns then start over.
            // In frame 0, blocks 0 and 1 use pattern 0, blocks 2 and 3 use pattern 1, and block 16
            // is back at pattern 0. Longer runs in later frames compress differently, which is
            // what varies the sizes.
            for (size_t b = 0; b < blocks; b++)
                std::memcpy(&t[b * block_bytes], &pattern[((b / (f + 2)) % 8) * block_bytes], block_bytes);
            return t;
        };
        auto t0 = make(wide0 ? 16 : 8, 500 + f);
        // Built for every codec but handed to the encoder just for HapCodec_HAPQA. Its seeds start
        // at 900 so that it differs from the first texture.
        auto t1 = make(8, 900 + f);
        HapFrame hf;
        hap_frame_init(&hf);
        // The chunk count of 4 is given here and again to the encode call below, and the two have
        // to agree.
        hap_frame_alloc(&hf, w, h, codec, 4);
        hap_frame_encode(&hf, t0.data(), codec == HapCodec_HAPQA ? t1.data() : nullptr, uint32_t(t0.size()),
                         codec == HapCodec_HAPQA ? uint32_t(t1.size()) : 0, 4, HapCompressorSnappy);
        // The packet is copied out before hap_frame_free, and just the encoded length of the
        // buffer is taken.
        out.emplace_back(hf.buffer, hf.buffer + hf.encoded_length);
        hap_frame_free(&hf);
    }
    return out;
}

// Joins samples the way a raw stream dump does. Comparing against the result catches a lost,
// reordered or resized sample, since any of these shifts or changes the bytes.
std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>> &frames) {
    std::vector<uint8_t> all;
    for (const auto &f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

}  // namespace

// Pins the byte layout of a file with one frame: ftyp at 0, the mdat header at 32, the sample at
// 48, and the moov right after it at 1048. Other tests in this file compute their offsets from the
// same 48 bytes.
TEST(MovWriterFile, HeaderAndMdatSizeFrameTheSamples) {
    testutil::TempDir dir;
    std::string path = dir.file("one.mov");
    auto frame = random_bytes(1000, 1);
    {
        Mov_Writer_Video w(path.c_str(), 64, 48, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
        w.write_video_frame(frame.data(), 1000);
        w.close();
    }
    auto f = testutil::read_file(path);
    // The mdat's 32-bit size is 1, which in this format means that the real size is a 64-bit
    // number after the type, here at offset 40.
    const uint8_t head[40] = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0x20, 5, 3, 0, 'q', 't', ' ', ' ',
                              0, 0, 0, 0,  0,   0,   0,   0,   0,   0,   0,   0,   0,    0, 0, 1, 'm', 'd', 'a', 't'};
    // Stops the test before the fixed offsets below would read past a file that is too short.
    ASSERT_GT(f.size(), 1048u + 8);
    EXPECT_EQ(std::memcmp(f.data(), head, 40), 0);
    // The size counts the 16-byte mdat header too: 16 + 1000 = 1016.
    EXPECT_EQ(be64(&f[40]), 1016u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 48, f.begin() + 1048), frame);
    EXPECT_EQ(std::memcmp(&f[1048 + 4], "moov", 4), 0);
    // The moov is the last box, so its start plus its own size has to land exactly on the end of
    // the file.
    EXPECT_EQ(1048 + be32(&f[1048]), f.size());
    auto gama = find_box(f, "moov/trak/mdia/minf/stbl/stsd/Hap1");
    ASSERT_TRUE(gama.found);
    EXPECT_EQ(gama.payload_size(), 110u);
    // The sample entry's fixed fields fill the first 78 bytes of the payload. The gama box follows
    // and takes 12, which puts pasp at 90. The extra 4 skips each box's size to reach its type.
    EXPECT_EQ(std::memcmp(&f[gama.payload_offset() + 78 + 4], "gama", 4), 0);
    EXPECT_EQ(std::memcmp(&f[gama.payload_offset() + 90 + 4], "pasp", 4), 0);
}

// Writes twelve samples for each codec tag and reads them back with outside tools. The samples
// come from FFmpeg's encoder, from make_hap_frame or from the project's packer, so the writer is
// tried with packets of different origin under the same tags.
TEST(MovWriterFile, EveryHapCodecReadsBackWithFFmpegAndGStreamer) {
    testutil::TempDir dir;
    enum Source { kFFmpeg, kHandMade, kPacker };
    struct Case {
        const char *tag;
        uint8_t depth;
        Source source;
        const char *ffmpeg_format;
        HapCodec codec;
        const char *codec_name;
        bool decodable;  // FFmpeg 5.1 has no Hap7 decoder
    } cases[] = {
        {"Hap1", 24, kFFmpeg, "hap", HapCodec_HAP, "hap", true},
        {"Hap5", 32, kFFmpeg, "hap_alpha", HapCodec_HAPA, "hap", true},
        {"HapY", 24, kFFmpeg, "hap_q", HapCodec_HAPQ, "hap", true},
        {"HapM", 32, kHandMade, nullptr, HapCodec_HAPQA, "hap", true},
        {"HapA", 24, kHandMade, nullptr, HapCodec_HAPAlphaOnly, "hap", true},
        {"Hap7", 32, kHandMade, nullptr, HapCodec_HAPR, "unknown", false},
        {"Hap1", 24, kPacker, nullptr, HapCodec_HAP, "hap", true},
        {"Hap5", 32, kPacker, nullptr, HapCodec_HAPA, "hap", true},
        {"HapY", 24, kPacker, nullptr, HapCodec_HAPQ, "hap", true},
        {"HapM", 32, kPacker, nullptr, HapCodec_HAPQA, "hap", true},
        {"HapA", 24, kPacker, nullptr, HapCodec_HAPAlphaOnly, "hap", true},
        {"Hap7", 24, kPacker, nullptr, HapCodec_HAPR, "unknown", false},
    };
    // The size and frame count also appear as fixed text in the probe checks below, and the size
    // in ffmpeg_hap_packets. Change them together.
    const uint32_t w = 96, h = 64;
    const int frames = 12;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.source == kFFmpeg ? " ffmpeg" : c.source == kPacker ? " packer" : ""));
        std::vector<std::vector<uint8_t>> samples;
        if (c.source == kFFmpeg)
            samples = ffmpeg_hap_packets(dir, c.ffmpeg_format, frames);
        else if (c.source == kPacker)
            samples = packer_hap_frames(c.codec, w, h, frames);
        else
            for (int i = 0; i < frames; i++) samples.push_back(make_hap_frame(c.tag, w, h, 100 + i));
        // A short list would make each later check fail for a misleading reason, so the case stops
        // here.
        ASSERT_EQ(samples.size(), size_t(frames));

        std::string path = dir.file(std::string(c.tag) + ".mov");
        unlink(path.c_str());  // the writers never replace a file
        {
            // The FFmpeg sources are generated at 25 frames per second, so reading back 30000/1001
            // shows that the rate comes from this argument and not from the packets.
            Mov_Writer_Video wr(path.c_str(), w, h, c.depth, {30000, 1001}, 1.0f, c.tag, 0, false, 0, false);
            for (const auto &s : samples) wr.write_video_frame(s.data(), uint32_t(s.size()));
            wr.close();
        }
        // The fields are searched for one by one because ffprobe prints them in its own order, not
        // in the order they are asked for.
        std::string info =
            probe_stream(path, "v:0", "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames");
        EXPECT_NE(info.find(std::string("codec_name=") + c.codec_name + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("codec_tag_string=") + c.tag + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("width=96\nheight=64\n"), std::string::npos) << info;
        EXPECT_NE(info.find("r_frame_rate=30000/1001\n"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_frames=12\n"), std::string::npos) << info;

        // Every sample comes back whole and in order, and decodes.
        EXPECT_EQ(stream_bytes(dir, path, {"0:v"}, c.decodable ? "0:v" : "")[0], concat(samples));
        expect_gstreamer_parses(path);
    }
}

namespace {

// One row of the PCM test. expect_count follows from the video's length and not from `written`:
// frames * den / num * frequency, with a fraction dropped. 45 frames at 30000/1001 last 1.5015 s,
// which is 72072 at 48 kHz, and 48 frames at 24000/1001 give 88288.2 at 44.1 kHz, so 88288.
struct AudioCase {
    const char *name;
    ZRational rate;
    uint32_t frames;
    uint32_t tracks;
    uint32_t frequency;
    uint16_t bits;
    uint32_t channels;
    uint32_t layout;
    uint64_t written;       // sample frames given per track
    uint32_t block;         // sample frames per call
    bool interleave;        // audio calls between video frames instead of after them
    const char *codec;      // FFmpeg codec name
    uint64_t expect_count;  // sample frames indexed per track
};

// Each track gets its own seed, so samples that end up in the wrong track don't match. With
// `written` at 0 the result is empty.
std::vector<uint8_t> pcm_for(const AudioCase &c, uint32_t track) {
    return random_bytes(size_t(c.written) * c.channels * (c.bits / 8), 1000 + track);
}

}  // namespace

// Without end_audio_where_written, each sound track is made as long as the video: short sound is
// filled out with silence and long sound is cut. The cases vary the sample size, channels, rates,
// call sizes and the order of audio and video calls.
TEST(MovWriterFile, PcmTracksReadBackAsWrittenPlusSilence) {
    testutil::TempDir dir;
    const AudioCase cases[] = {
        {"stereo 16-bit, exact length", {25, 1}, 50, 1, 48000, 16, 2, 0, 96000, 1000, false, "pcm_s16le", 96000},
        {"5.1 24-bit at 29.97, short audio padded",
         {30000, 1001},
         45,
         1,
         48000,
         24,
         6,
         1,
         48000,
         777,
         false,
         "pcm_s24le",
         72072},
        {"two stereo 32-bit at 44.1k, long audio cut",
         {24, 1},
         30,
         2,
         44100,
         32,
         2,
         0,
         88200,
         4096,
         false,
         "pcm_s32le",
         55125},
        {"mono 16-bit, no audio given", {25, 1}, 7, 1, 44100, 16, 1, 0, 0, 1, false, "pcm_s16le", 12348},
        {"7.1 16-bit", {25, 1}, 30, 1, 48000, 16, 8, 4, 57600, 48000, false, "pcm_s16le", 57600},
        {"three mono 24-bit written between frames",
         {60000, 1001},
         100,
         3,
         48000,
         24,
         1,
         0,
         80080,
         801,
         true,
         "pcm_s24le",
         80080},
        {"8-bit pads with 0x80", {25, 1}, 20, 1, 48000, 8, 1, 0, 20000, 3000, false, "pcm_u8", 38400},
        {"stereo 24-bit at 44.1k, 23.976",
         {24000, 1001},
         48,
         1,
         44100,
         24,
         2,
         0,
         88288,
         10000,
         false,
         "pcm_s24le",
         88288},
    };
    for (const AudioCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("audio.mov");
        unlink(path.c_str());  // the writers never replace a file
        std::vector<std::vector<uint8_t>> pcm;
        for (uint32_t t = 0; t < c.tracks; t++) pcm.push_back(pcm_for(c, t));
        // A sample frame holds one sample of each channel, so 5.1 at 24 bits takes 6 * 3 = 18
        // bytes.
        const size_t frame_bytes = size_t(c.channels) * (c.bits / 8);
        {
            Mov_Writer_Video w(path.c_str(), 64, 48, 24, c.rate, 1.0f, "Hap1", 0, false, 0, false);
            w.set_audio_tracks(c.tracks, c.frequency, c.bits, c.channels, false, c.layout);
            std::vector<uint64_t> done(c.tracks, 0);
            // Gives track t its samples up to the total `upto`, counted from the start of the
            // track, in calls of at most c.block. `done` remembers how far each track has got, so
            // a repeated target writes nothing.
            auto feed = [&](uint32_t t, uint64_t upto) {
                while (done[t] < upto) {
                    // The last call takes what is left: 48000 in blocks of 777 makes 61 full calls
                    // and one of 603.
                    uint64_t n = std::min<uint64_t>(c.block, upto - done[t]);
                    w.write_audio_samples(pcm[t].data() + done[t] * frame_bytes, int64_t(n), t);
                    done[t] += n;
                }
            };
            for (uint32_t f = 0; f < c.frames; f++) {
                auto frame = make_hap_frame("Hap1", 64, 48, f);
                w.write_video_frame(frame.data(), uint32_t(frame.size()));
                // The target is computed from the start each time, so rounding doesn't add up. For
                // 80080 over 100 frames it runs 800, 1601, 2402 and so on, and reaches exactly
                // 80080 at the last frame.
                if (c.interleave)
                    for (uint32_t t = 0; t < c.tracks; t++) feed(t, c.written * (f + 1) / c.frames);
            }
            // Writes all the sound when it wasn't interleaved. After interleaving the totals are
            // already reached and this does nothing.
            for (uint32_t t = 0; t < c.tracks; t++) feed(t, c.written);
            w.close();
        }
        // Each track, in order: its format, and its samples copied out (the sound decoded
        // in the same run).
        std::string info;
        std::vector<std::string> maps;
        for (uint32_t t = 0; t < c.tracks; t++) {
            // The text is compared as a whole, so besides the format of each track this also
            // catches an extra or a missing one.
            info += std::string("codec_name=") + c.codec + "\nsample_rate=" + std::to_string(c.frequency) +
                    "\nchannels=" + std::to_string(c.channels) + "\n";
            maps.push_back("0:a:" + std::to_string(t));
        }
        EXPECT_EQ(probe_stream(path, "a", "stream=codec_name,sample_rate,channels"), info);
        const std::vector<std::vector<uint8_t>> got = stream_bytes(dir, path, maps, "0:a");
        for (uint32_t t = 0; t < c.tracks; t++) {
            SCOPED_TRACE(t);
            // Starts as pure silence and is then overlaid with what was written. 8-bit PCM is
            // unsigned, so its silence is the middle value 0x80, while the signed formats use 0.
            std::vector<uint8_t> expect(size_t(c.expect_count) * frame_bytes, c.bits == 8 ? 0x80 : 0);
            // Covers both directions. Of 88200 sample frames written against 55125 expected, the
            // tail is dropped; of 48000 against 72072, all are kept and 24072 of silence remain.
            size_t keep = std::min(expect.size(), pcm[t].size());
            std::copy(pcm[t].begin(), pcm[t].begin() + keep, expect.begin());
            // Checked first so that a wrong length is reported as a length and not just as
            // different bytes.
            ASSERT_EQ(got[t].size(), expect.size());
            EXPECT_TRUE(got[t] == expect);
        }
        expect_gstreamer_parses(path);
    }
}

// Sound ended where written (a stop cut it) is indexed as written, not filled out with
// silence to the video's length: a partial second, a second boundary, tracks of unequal
// lengths (the shorter one gets silence to the longer), more than the video spans (cut to
// it), and nothing at all (no sound track).
TEST(MovWriterFile, SoundEndedWhereWrittenIsIndexedAsWritten) {
    testutil::TempDir dir;
    // The video lasts 2 s, so at 48 kHz the sound can't be indexed past 96000 sample frames. Below
    // that the longest track decides the count for all of them: 50000 and 20000 give 50000 each,
    // the second with 30000 of silence.
    const struct Case {
        const char *name;
        std::vector<uint64_t> written;  // sample frames given per track
        uint64_t expect_count;          // indexed per track; 0 for no sound track
    } cases[] = {
        {"part of a second", {30000}, 30000},
        {"past a second", {72000}, 72000},
        {"two tracks of unequal lengths", {50000, 20000}, 50000},
        {"longer than the video", {120000}, 96000},
        {"none", {0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("cut.mov");
        unlink(path.c_str());
        const uint32_t tracks = uint32_t(c.written.size());
        std::vector<std::vector<uint8_t>> pcm;
        {
            Mov_Writer_Video w(path.c_str(), 64, 48, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
            // The tracks are declared even in the case that writes nothing, so that case shows
            // declared but empty tracks being left out of the file.
            w.set_audio_tracks(tracks, 48000, 16, 2, false, 0);
            for (uint32_t f = 0; f < 50; f++) {  // 2 s
                auto frame = make_hap_frame("Hap1", 64, 48, f);
                w.write_video_frame(frame.data(), uint32_t(frame.size()));
            }
            for (uint32_t t = 0; t < tracks; t++) {
                pcm.push_back(random_bytes(size_t(c.written[t]) * 4, 2000 + t));
                // 30000 sample frames go out as four calls of 7000 and one of 2000. A track with
                // nothing to write gets no call at all. The factor 4 is the size of a stereo
                // 16-bit sample frame.
                for (uint64_t done = 0; done < c.written[t]; done += 7000)
                    w.write_audio_samples(pcm[t].data() + done * 4, int64_t(std::min<uint64_t>(7000, c.written[t] - done)), t);
            }
            // Has to come before the close, since that is where the index is written and the
            // length of the sound is settled.
            w.end_audio_where_written();
            w.close();
        }
        // Ending the sound early must not shorten the video.
        EXPECT_EQ(probe_stream(path, "v", "stream=nb_frames"), "nb_frames=50\n");
        if (c.expect_count == 0) {
            // No audio stream may be listed, and the case ends here because there is no stream
            // left to copy out.
            EXPECT_EQ(probe_stream(path, "a", "stream=index"), "");
            continue;
        }
        std::string durations;
        std::vector<std::string> maps;
        for (uint32_t t = 0; t < tracks; t++) {
            // The duration is compared in the track's own time units, one per sample frame, so it
            // must equal the indexed count exactly.
            durations += "duration_ts=" + std::to_string(c.expect_count) + "\n";
            maps.push_back("0:a:" + std::to_string(t));
        }
        EXPECT_EQ(probe_stream(path, "a", "stream=duration_ts"), durations);
        const std::vector<std::vector<uint8_t>> got = stream_bytes(dir, path, maps);
        for (uint32_t t = 0; t < tracks; t++) {
            SCOPED_TRACE(t);
            std::vector<uint8_t> expect(size_t(c.expect_count) * 4, 0);
            // The smaller size wins: sound longer than the video is cut, and a short track keeps
            // the zeros after its samples.
            std::copy(pcm[t].begin(), pcm[t].begin() + std::min(expect.size(), pcm[t].size()), expect.begin());
            EXPECT_TRUE(got[t] == expect);
        }
        expect_gstreamer_parses(path);
    }
}

// Pins where the reserved sound goes. No samples are ever written here, so the offsets come from
// the reservation alone, and the index still lists the silent sound.
TEST(MovWriterFile, AudioChunksAreReservedAheadOfTheVideo) {
    // 50 frames at 25/1 with stereo 16-bit 48 kHz: chunks before frames 0, 24 and 49;
    // the index uses two of them, the third stays unindexed. Two tracks share each chunk.
    struct Case {
        uint32_t tracks;
    } cases[] = {{1}, {2}};
    testutil::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tracks);
        std::string path = dir.file("chunks.mov");
        unlink(path.c_str());  // the writers never replace a file
        const uint32_t frame_size = 1000;
        {
            Mov_Writer_Video w(path.c_str(), 64, 48, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
            w.set_audio_tracks(c.tracks, 48000, 16, 2, false, 0);
            auto frame = random_bytes(frame_size, 3);
            for (int i = 0; i < 50; i++) w.write_video_frame(frame.data(), frame_size);
            w.close();
        }
        auto f = testutil::read_file(path);
        // One second of sound for all tracks: 48000 sample frames of 4 bytes are 192000 bytes a
        // track.
        const uint64_t chunk = 192000ull * c.tracks;
        auto vstco = payload_of(f, find_box(f, "moov/trak#1/mdia/minf/stbl/stco"));
        // The payload starts with 4 bytes of version and flags, then the entry count at 4 and the
        // entries from 8 on, 4 bytes each.
        ASSERT_EQ(be32(&vstco[4]), 50u);
        // Frame 0 already lies behind the first reserved chunk, at 48 + 192000 = 192048 with one
        // track.
        EXPECT_EQ(be32(&vstco[8]), 48 + chunk);
        EXPECT_EQ(be32(&vstco[8 + 4 * 23]), 48 + chunk + 23 * frame_size);
        // Between frames 23 and 24 the distance grows by a whole chunk more than one frame, which
        // shows the second chunk in between.
        EXPECT_EQ(be32(&vstco[8 + 4 * 24]), 48 + 2 * chunk + 24 * frame_size);
        // By the last frame all three chunks lie ahead: 48 + 576000 + 49000 = 625048 with one
        // track.
        EXPECT_EQ(be32(&vstco[8 + 4 * 49]), 48 + 3 * chunk + 49 * frame_size);
        for (uint32_t t = 0; t < c.tracks; t++) {
            std::string trak = "moov/trak#" + std::to_string(t + 2) + "/mdia/minf/stbl/";
            auto stco = payload_of(f, find_box(f, trak + "stco"));
            ASSERT_EQ(be32(&stco[4]), 2u);
            // Within a chunk the tracks lie one after the other, so track t starts t * 192000
            // bytes in.
            EXPECT_EQ(be32(&stco[8]), 48 + 192000u * t);
            EXPECT_EQ(be32(&stco[12]), 48 + chunk + 24 * frame_size + 192000u * t);
            auto stsc = payload_of(f, find_box(f, trak + "stsc"));
            // After the entry count of 1, the single entry says that from chunk 1 on, each chunk
            // holds 0xBB80 = 48000 samples and uses sample description 1.
            EXPECT_EQ(std::vector<uint8_t>(stsc.begin() + 4, stsc.end()),
                      (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0xBB, 0x80, 0, 0, 0, 1}));
            auto stsz = payload_of(f, find_box(f, trak + "stsz"));
            // A fixed sample size of 4 needs no table of sizes. The count 96000 is two chunks of
            // 48000, exactly the 2 s of video, which is why the third chunk isn't indexed.
            EXPECT_EQ(be32(&stsz[4]), 4u);
            EXPECT_EQ(be32(&stsz[8]), 96000u);
        }
        // The mdat still covers the third chunk, although no index entry points to it. The size
        // counts from the box's start at 32, hence the 32 taken off: 626016 with one track.
        EXPECT_EQ(be64(&f[40]), 48 + 3 * chunk + 50 * frame_size - 32);
    }
}

// The start is a frame number, shown as a timecode at the rounded rate: 90000 at 25 is 3600 s, or
// 01:00:00:00. Drop-frame numbering skips labels at the start of a minute, two at 29.97 and four
// at 59.94, so frame 1800 reads 00:01:00;02. At 24000/1001 the drop flag has no effect and the
// separator stays a colon.
TEST(MovWriterFile, TimecodeTrackShowsTheStartTimecode) {
    struct Case {
        ZRational rate;
        uint32_t start;
        bool drop;
        const char *timecode;  // null: no timecode track
    } cases[] = {
        {{25, 1}, 90000, false, "01:00:00:00"},
        {{30000, 1001}, 1800, true, "00:01:00;02"},
        {{30000, 1001}, 1800, false, "00:01:00:00"},
        {{60000, 1001}, 3600, true, "00:01:00;04"},
        {{24000, 1001}, 24 * 3661 + 5, true, "01:01:01:05"},
        {{50, 2}, 25 * 10, false, "00:00:10:00"},
        {{25000, 1001}, 100, false, nullptr},
    };
    testutil::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " " + std::to_string(c.start));
        std::string path = dir.file("tc.mov");
        unlink(path.c_str());  // the writers never replace a file
        {
            Mov_Writer_Video w(path.c_str(), 64, 48, 24, c.rate, 1.0f, "Hap1", 0, true, c.start, c.drop);
            w.set_audio_tracks(1, 48000, 16, 2, false, 0);
            for (int i = 0; i < 10; i++) {
                auto frame = make_hap_frame("Hap1", 64, 48, i);
                w.write_video_frame(frame.data(), uint32_t(frame.size()));
            }
            w.close();
        }
        auto f = testutil::read_file(path);
        // The 12-byte timecode mdat sits right before the moov, whatever the rate.
        Box moov = find_box(f, "moov");
        ASSERT_TRUE(moov.found);
        // Keeps the offsets below, which reach 12 bytes back from the moov, inside the file.
        ASSERT_GE(moov.offset, 12u);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + moov.offset - 12, f.begin() + moov.offset - 4),
                  (std::vector<uint8_t>{0, 0, 0, 12, 'm', 'd', 'a', 't'}));
        // The payload is the start frame itself as a 32-bit big-endian number. It is there even in
        // the case that gets no timecode track.
        EXPECT_EQ(be32(&f[moov.offset - 4]), c.start);
        std::string info = probe_stream(path, "d", "stream=codec_tag_string:stream_tags=timecode");
        // At 25000/1001 no timecode stream may be listed, so the track checks below don't apply.
        if (!c.timecode) {
            EXPECT_EQ(info, "");
            continue;
        }
        EXPECT_EQ(info, std::string("codec_tag_string=tmcd\nTAG:timecode=") + c.timecode + "\n");
        // The timecode trak is last and referenced by the others.
        auto tref = payload_of(f, find_box(f, "moov/trak#2/tref/tmcd"));
        ASSERT_EQ(tref.size(), 4u);
        // Tracks are numbered from 1: the video, then the sound, then the timecode. The sound
        // track checked here must therefore point to 3.
        EXPECT_EQ(be32(tref.data()), 3u);
        expect_gstreamer_parses(path);
    }
}

TEST(MovWriterFile, MetadataAtomsLandInTheUserData) {
    testutil::TempDir dir;
    std::string path = dir.file("meta.mov");
    {
        Mov_Writer_Video w(path.c_str(), 1280, 720, 32, {25, 1}, 1.0f, "Hap5", 0, false, 0, false);
        MovUdtaMetadata m;
        m.is_set = 1;
        m.version = 7;  // not copied: the writer keeps version 1
        m.alpha_mode = 2;
        m.have_crop_box = 1;
        // The 1280x720 picture sits in the bottom right corner of a 1920x1080 display: 640 + 1280
        // = 1920 and 360 + 720 = 1080.
        m.display_width = 1920, m.display_height = 1080, m.crop_x = 640, m.crop_y = 360;
        w.set_metadata(m);
        auto frame = make_hap_frame("Hap5", 1280, 720, 1);
        w.write_video_frame(frame.data(), uint32_t(frame.size()));
        w.close();
    }
    auto f = testutil::read_file(path);
    auto udta = payload_of(f, find_box(f, "moov/udta"));
    // Three atoms of 28, 18 and 17 bytes. The sizes are big-endian as in each box, but the numbers
    // inside the first atom are little-endian: 0x80, 7 is 1920 and 0x38, 4 is 1080. The four bytes
    // before them are the version, a zero, the alpha mode and the crop flag.
    const std::vector<uint8_t> expect = {
        0, 0, 0, 28,   'Z', 'E', 'L', 'Q', 1,   0,   2,   1,   0x80, 7,   0,   0,   0x38, 4,   0,   0,   0x80,
        2, 0, 0, 0x68, 1,   0,   0,   0,   0,   0,   18,  'A', 'L',  'F', 'A', 0,   1,    0,   0,   0,   0,
        0, 0, 0, 0,    0,   0,   0,   17,  'Z', 'E', 'L', 'A', 's',  't', 'r', 'a', 'i',  'g', 'h', 't', 0};
    EXPECT_EQ(udta, expect);
    auto r = run(testutil::require_tool("ffmpeg") + " -v error -i " + shell_quote(path) + " -f null -");
    // The file must also decode without a word from FFmpeg, so the extra atoms don't disturb it.
    EXPECT_EQ(r.output, "");
}

TEST(MovWriterFile, ShortWritesThrowAtEveryStage) {
    // Each case cuts the file at a byte limit and names the call that must fail.
    enum Stage { kOpen, kFrame, kChunk, kFlush, kClose };
    struct Case {
        const char *name;
        // The limits follow the layout of a 48-byte header, a 192000-byte chunk before frames 0,
        // 24 and 49, and 1000 bytes a frame. The third frame is cut after 500 bytes, the second
        // chunk after 1000, and the moov after 100.
        uint64_t limit;
        Stage stage;
    } cases[] = {
        {"header", 20, kOpen},
        {"third frame", 48 + 192000 + 2 * 1000 + 500, kFrame},
        {"second reserved chunk", 48 + 192000 + 24 * 1000 + 1000, kChunk},
        {"moov", 48 + 3 * 192000 + 50 * 1000 + 100, kClose},
    };
    testutil::TempDir dir;
    auto frame = random_bytes(1000, 9);
    auto pcm = random_bytes(48000 * 4, 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("short.mov");
        unlink(path.c_str());
        // Stays at kOpen if the constructor throws. Later steps set it just before the call they
        // stand for, so after a throw it names the call that failed.
        Stage failed = kOpen;
        std::string msg;
        {
            // Declared before the writer, so the writer is destroyed first, still under the limit.
            // The limit ends with this block, before the next case.
            FileSizeLimit limit(c.limit);
            std::unique_ptr<Mov_Writer_Video> w;
            try {
                w = std::make_unique<Mov_Writer_Video>(path.c_str(), 64, 48, 24, ZRational{25, 1}, 1.0f, "Hap1", 0,
                                                       false, 0, false);
                w->set_audio_tracks(1, 48000, 16, 2, false, 0);
                for (int i = 0; i < 50; i++) {
                    // Before these two frames the writer first reserves a sound chunk, so a
                    // failure here belongs to the reservation.
                    failed = (i == 24 || i == 49) ? kChunk : kFrame;
                    w->write_video_frame(frame.data(), 1000);
                }
                // No case expects a failure here: the sound goes into space that was reserved
                // earlier and so lies below each limit that gets this far.
                failed = kFlush;
                w->write_audio_samples(pcm.data(), 48000, 0);
                failed = kClose;
                w->close();
                // Reached if no call throws. The message check then fails with a readable text.
                msg = "(nothing thrown)";
            } catch (const ProcessError &e) { msg = e.what(); }
        }
        // The file and the cause named (the limit gives EFBIG).
        EXPECT_EQ(msg, "Error file write : " + path + " : File too large");
        EXPECT_EQ(failed, c.stage);
    }
}

// The names are tried in order: clip.mov is a file and clip_1.mov a folder, so the writer settles
// on clip_2.mov.
TEST(MovWriterFile, ATakenNameMovesToTheNextFreeOne) {
    // Never opens an existing entry: a file, a folder or a device keeps its bytes.
    testutil::TempDir dir;
    const std::string path = dir.file("clip.mov");
    testutil::write_file(path, "keep", 4);
    ASSERT_EQ(mkdir(dir.file("clip_1.mov").c_str(), 0755), 0);
    auto frame = make_hap_frame("Hap1", 8, 8, 1);
    {
        Mov_Writer_Video w(path.c_str(), 8, 8, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
        // The name chosen can be asked for as soon as the writer is open, before a frame is
        // written.
        EXPECT_EQ(w.path(), dir.file("clip_2.mov"));
        w.write_video_frame(frame.data(), uint32_t(frame.size()));
        w.close();
    }
    EXPECT_EQ(testutil::read_file(path), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(probe_stream(dir.file("clip_2.mov"), "v:0", "stream=codec_tag_string,nb_frames"),
              "codec_tag_string=Hap1\nnb_frames=1\n");
    // A free name is taken as it is, with no number added. Only the name matters here, so no frame
    // is written.
    Mov_Writer_Video free_name(dir.file("other.mov").c_str(), 8, 8, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
    EXPECT_EQ(free_name.path(), dir.file("other.mov"));
}

// A name that appears while the file is written: the file moves to the next free one at
// close, which gives that name back; the other file keeps its bytes.
TEST(MovWriterFile, CloseGivesBackTheNameTheFileGot) {
    testutil::TempDir dir;
    const std::string path = dir.file("raced.mov");
    auto frame = make_hap_frame("Hap1", 8, 8, 1);
    Mov_Writer_Video w(path.c_str(), 8, 8, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
    w.write_video_frame(frame.data(), uint32_t(frame.size()));
    // The writer is still working under its temporary name, so this name was free when it opened
    // and is taken by the time it closes.
    testutil::write_file(path, "theirs", 6);
    // The close returns the final name, and path() changes with it, so a caller that kept the old
    // answer would point to the other file.
    EXPECT_EQ(w.close(), dir.file("raced_1.mov"));
    EXPECT_EQ(w.path(), dir.file("raced_1.mov"));
    EXPECT_EQ(testutil::read_file(path), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_EQ(probe_stream(dir.file("raced_1.mov"), "v:0", "stream=nb_frames"), "nb_frames=1\n");
}

namespace {

// Counts the calls of the stub below. It is shared by the whole program, so the test resets it
// first, and atomic so that a sync running on another thread can count too.
std::atomic<int> g_syncs{0};
int sync_failing_with_eio(int) {
    g_syncs++;
    // Set after the counting and right before the return, as the caller takes the cause of the
    // failure from errno.
    errno = EIO;
    return -1;
}

}  // namespace

// A sync behind the writes that failed (a write-back error, which the commit's fsync would
// not see again) fails the close: the file never gets its name, the cause is named.
TEST(MovWriterFile, AFailedSyncBehindTheWritesFailsTheClose) {
    testutil::TempDir dir;
    const std::string path = dir.file("synced.mov");
    const std::vector<uint8_t> sample(1 << 20, 0x5A);
    g_syncs = 0;
    // The hook is global. It is set before the writer exists and taken back after the writer is
    // destroyed; left in place, it would make syncs in later tests fail.
    FileSyncBehind::set_sync_function_for_tests(sync_failing_with_eio);
    std::string msg = "(nothing thrown)";
    {
        Mov_Writer_Video w(path.c_str(), 8, 8, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
        // 16 MiB written: one sync asked for, run by the close at the latest.
        for (int i = 0; i < 17; i++) w.write_video_frame(sample.data(), uint32_t(sample.size()));
        try {
            w.close();
        } catch (const ProcessError &e) { msg = e.what(); }
    }
    FileSyncBehind::set_sync_function_for_tests(nullptr);
    EXPECT_EQ(g_syncs.load(), 1);
    EXPECT_EQ(msg, "Error file write : " + path + " : Input/output error");
    // The writer is destroyed by now, so neither the final name nor the temporary one may be left
    // on disk.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_NE(access(file_part_path(path).c_str(), F_OK), 0);
}

TEST(MovWriterFile, MisuseIsRefusedWithTheWritersMessages) {
    testutil::TempDir dir;
    std::string path = dir.file("misuse.mov");
    auto frame = make_hap_frame("Hap1", 8, 8, 1);
    // Each case opens its own writer, so a failed one can't affect the next. Two of the cases
    // close successfully and leave files behind, so later writers get a numbered name in place of
    // misuse.mov.
    auto open = [&](ZRational rate = {25, 1}) {
        return std::make_unique<Mov_Writer_Video>(path.c_str(), 8, 8, 24, rate, 1.0f, "Hap1", 0, false, 0, false);
    };
    struct Case {
        const char *message;
        std::function<void()> fn;
    } cases[] = {
        {"STBL : Duration 0 for the file", [&] { open()->close(); }},
        {"Invalid file pointer",
         [&] {
             auto w = open();
             w->write_video_frame(frame.data(), uint32_t(frame.size()));
             w->close();
             // The close before this succeeded, so it is the use of a closed writer that is
             // refused.
             w->write_video_frame(frame.data(), uint32_t(frame.size()));
         }},
        {"Invalid file pointer",
         [&] {
             auto w = open();
             w->write_video_frame(frame.data(), uint32_t(frame.size()));
             w->close();
             w->close();
         }},
        {"Set audio tracks call multiple times",
         [&] {
             auto w = open();
             w->set_audio_tracks(1, 48000, 16, 2, false, 0);
             // Refused even though the values are the same as in the first call.
             w->set_audio_tracks(1, 48000, 16, 2, false, 0);
         }},
        {"Unsupported audio track count (max 64 supported)",
         [&] { open()->set_audio_tracks(65, 48000, 16, 2, false, 0); }},
        {"Invalid 0 frequency", [&] { open()->set_audio_tracks(1, 0, 16, 2, false, 0); }},
        {"Invalid 0 nb channels by track", [&] { open()->set_audio_tracks(1, 48000, 16, 0, false, 0); }},
        {"Unsupported audio quantif for float", [&] { open()->set_audio_tracks(1, 48000, 16, 2, true, 0); }},
        {"Unsupported audio quantif for integer", [&] { open()->set_audio_tracks(1, 48000, 12, 2, false, 0); }},
        {"Invalid frame rate for audio tracks",
         [&] {
             // A rate of 0 passes the constructor and is refused once sound is asked for.
             open({0, 1})->set_audio_tracks(1, 48000, 16, 2, false, 0);
         }},
        {"Invalid audio track index : 2 Nb Audio tracks (2)",
         [&] {
             auto w = open();
             w->set_audio_tracks(2, 48000, 16, 2, false, 0);
             w->write_audio_samples(frame.data(), 0, 5);  // nothing to write: no check
             // With two tracks the valid indexes are 0 and 1, so 2 is the first one out of range.
             w->write_audio_samples(frame.data(), 1, 2);
         }},
        {"Can't open NULL file",
         [&] {
             Mov_Writer_Video(nullptr, 8, 8, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(thrown_message(c.fn), c.message);
    }
    std::string missing = dir.file("no/such/dir.mov");
    std::string msg = thrown_message([&] {
        Mov_Writer_Video(missing.c_str(), 8, 8, 24, {25, 1}, 1.0f, "Hap1", 0, false, 0, false);
    });
    // rfind with position 0 tests how the message begins, so its ending isn't pinned. Error 2 is
    // ENOENT, as the folder doesn't exist.
    EXPECT_EQ(msg.rfind("Can't open file : " + missing + ". Error : 2. ", 0), 0u) << msg;

    // The file is written under its temporary name; a close that fails never gives it its
    // name, and the destructor removes it.
    std::string name;
    {
        auto w = open();
        // Asked from the writer and not taken from `path`, which a case above has already used up.
        name = w->path();
        EXPECT_EQ(access(name.c_str(), F_OK), -1);
        auto f = testutil::read_file(file_part_path(name));
        // Just the header has been written, and the mdat size at 40 stays 0 until a close fills it
        // in.
        ASSERT_EQ(f.size(), 48u);
        EXPECT_EQ(be64(&f[40]), 0u);
        EXPECT_EQ(thrown_message([&] { w->close(); }), "STBL : Duration 0 for the file");
    }
    // The writer has been destroyed at the end of the block above, and with it the temporary file.
    EXPECT_EQ(access(name.c_str(), F_OK), -1);
    EXPECT_EQ(access(file_part_path(name).c_str(), F_OK), -1);
}

TEST(MovWriterFile, SamplesPastFourGigabytesUseWideOffsets) {
    // A sparse file: one sample at 48, one past the 4 GiB mark, then the movie
    // built with the writer's atoms. Only a few kilobytes touch the disk.
    testutil::TempDir dir;
    std::string path = dir.file("wide.mov");
    auto s0 = make_hap_frame("Hap1", 16, 16, 1);
    auto s1 = make_hap_frame("Hap1", 16, 16, 2);
    // 4 GiB plus 16 bytes, just past what a 32-bit chunk offset can hold.
    const uint64_t far = 0x100000010ull;
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    uint8_t head[48] = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0x20, 5, 3, 0, 'q', 't', ' ', ' '};
    // The mdat runs to the end of the second sample. Its size counts from the box's start at 32,
    // hence the 32 taken off below.
    const uint64_t mdat_end = far + s1.size();
    const uint8_t mdat[16] = {0,
                              0,
                              0,
                              1,
                              'm',
                              'd',
                              'a',
                              't',
                              0,
                              0,
                              0,
                              uint8_t((mdat_end - 32) >> 32),
                              uint8_t((mdat_end - 32) >> 24),
                              uint8_t((mdat_end - 32) >> 16),
                              uint8_t((mdat_end - 32) >> 8),
                              uint8_t(mdat_end - 32)};
    std::memcpy(head + 32, mdat, 16);
    ASSERT_EQ(pwrite(fd, head, 48, 0), 48);
    ASSERT_EQ(pwrite(fd, s0.data(), s0.size(), 48), ssize_t(s0.size()));
    // Writing this far past the end leaves a hole, which reads as zeros.
    ASSERT_EQ(pwrite(fd, s1.data(), s1.size(), off_t(far)), ssize_t(s1.size()));
    // The offsets and sizes are given by hand, in sample order. The single offset above 32 bits
    // has to switch the whole table to 64-bit entries.
    Moov_Video_Writer moov({25, 1}, 0, 16, 16, 24, 1.0f, "Hap1", 2, {48, far},
                           {uint32_t(s0.size()), uint32_t(s1.size())}, false, 0, false, 0, 0, {GAMA_Writer(2, 0x3333)});
    // The size is asked for first, because write_atom fills a buffer that must already be large
    // enough.
    std::vector<uint8_t> m(moov.get_atom_size(nullptr));
    moov.write_atom(m.data());
    ASSERT_EQ(pwrite(fd, m.data(), m.size(), off_t(mdat_end)), ssize_t(m.size()));
    ::close(fd);

    // Looked up in the moov buffer, which avoids loading a file of more than 4 GiB into memory.
    Box co = find_box(m, "moov/trak/mdia/minf/stbl/co64");
    ASSERT_TRUE(co.found);
    EXPECT_EQ(stream_bytes(dir, path, {"0:v"}, "0:v")[0], concat({s0, s1}));
}

// A round trip through the project's own code: picture, sound, timecode and metadata are all
// written into one file, and the reader has to give each of them back.
TEST(MovWriterFile, TheProjectsReaderReadsWhatTheWriterWrote) {
    testutil::TempDir dir;
    std::string path = dir.file("both.mov");
    const uint32_t frames = 40, tracks = 2;
    const uint64_t written = 30000;  // per track: less than the 64064 that span the video
    std::vector<std::vector<uint8_t>> video;
    std::vector<std::vector<uint8_t>> pcm;
    // Two channels of 3 bytes make 6 bytes a sample frame.
    for (uint32_t t = 0; t < tracks; t++) pcm.push_back(random_bytes(written * 6, 50 + t));
    {
        Mov_Writer_Video w(path.c_str(), 96, 64, 32, {30000, 1001}, 1.0f, "Hap5", 0, true, 1800, true);
        MovUdtaMetadata m;
        m.is_set = 1, m.alpha_mode = 2, m.have_crop_box = 1;
        // The 96x64 picture fills the bottom right corner of the 200x100 display: 104 + 96 = 200
        // and 36 + 64 = 100.
        m.display_width = 200, m.display_height = 100, m.crop_x = 104, m.crop_y = 36;
        w.set_metadata(m);
        w.set_audio_tracks(tracks, 48000, 24, 2, false, 0);
        for (uint32_t f = 0; f < frames; f++) {
            video.push_back(make_hap_frame("Hap5", 96, 64, 300 + f));
            // Cuts f bytes off the end, so no two samples have the same length and a mixed-up size
            // table shows. The frames are compared as bytes and not decoded, so the cut does no
            // harm.
            video.back().resize(video.back().size() - f);  // sizes differ
            w.write_video_frame(video.back().data(), uint32_t(video.back().size()));
        }
        for (uint32_t t = 0; t < tracks; t++) w.write_audio_samples(pcm[t].data(), int64_t(written), t);
        w.close();
    }
    MovReader r;
    // The reader has to be initialised before it is opened, and is closed at the end of the test.
    mov_reader_init(&r);
    MovReaderParams params;
    params.path = path.c_str();
    mov_reader_open(&r, &params);
    EXPECT_EQ(r.nb_video_tracks, 1u);
    EXPECT_EQ(r.width, 96u);
    EXPECT_EQ(r.height, 64u);
    EXPECT_EQ(r.fps_rational.num, 30000u);
    EXPECT_EQ(r.fps_rational.den, 1001u);
    EXPECT_EQ(r.nb_frames, frames);
    EXPECT_EQ(r.codec, 0x48617035u);  // "Hap5"
    EXPECT_EQ(r.depth, 32);
    EXPECT_EQ(r.warning_flags, 0u);
    auto bytes = testutil::read_file(path);
    // The smaller count keeps the loop inside both lists if the reader found a different number of
    // frames.
    for (uint32_t f = 0; f < std::min(frames, r.nb_frames); f++) {
        // Stops at a wrong size, as the comparison below reads as many bytes as the written sample
        // has.
        ASSERT_EQ(r.seek_table[f].size, video[f].size());
        EXPECT_TRUE(std::equal(video[f].begin(), video[f].end(), bytes.begin() + r.seek_table[f].offset)) << f;
    }
    EXPECT_TRUE(r.have_timecode);
    EXPECT_EQ(r.tc_start_frame, 1800u);
    // The lowest bit is the drop-frame flag, given as true to the writer.
    EXPECT_EQ(r.tc_flags & 1, 1u);
    EXPECT_EQ(r.alfa_alpha_mode, 3u);
    EXPECT_TRUE(r.meta_set);
    EXPECT_EQ(r.meta_alpha_mode, 2);
    EXPECT_EQ(r.meta_have_crop, 1);
    EXPECT_EQ(r.meta_display_w, 200u);
    EXPECT_EQ(r.meta_display_h, 100u);
    EXPECT_EQ(r.meta_crop_x, 104u);
    EXPECT_EQ(r.meta_crop_y, 36u);
    ASSERT_EQ(r.nb_audio_tracks, tracks);
    const uint64_t span = 64064;  // 40 frames at 29.97 of 48 kHz
    for (uint32_t t = 0; t < tracks; t++) {
        SCOPED_TRACE(t);
        const MovAudioTrack &a = r.audio_tracks[t];
        // The video is track 1, so the sound tracks start at 2.
        EXPECT_EQ(a.track_id, t + 2);
        EXPECT_EQ(a.channels, 2u);
        EXPECT_EQ(a.sample_rate, 48000u);
        EXPECT_EQ(a.bits_per_sample, 24u);
        EXPECT_EQ(a.nb_samples, span);
        // Filled with a value that is not silence, so bytes the reader leaves untouched don't pass
        // for padding.
        std::vector<uint8_t> got(span * 6, 0xEE);
        // Asks for the full length of the video, so the read runs past the 30000 written sample
        // frames into the silence, and all 64064 must be counted as read.
        EXPECT_EQ(mov_reader_read_audio(&r, got.data(), t, 0, span), span);
        // The last 34064 sample frames are expected to be zeros.
        std::vector<uint8_t> expect(span * 6, 0);
        std::copy(pcm[t].begin(), pcm[t].end(), expect.begin());
        EXPECT_TRUE(got == expect);
    }
    mov_reader_close(&r);
}

// Output writers and audio chains of the main pass, built on hand-filled records and read
// back with the ffmpeg tools.
#include "engine/process_outputs.h"

#include "engine/hap_standalone_preprocess.h"
#include "engine/process_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "container/mov/mov_writer_test_util.h"
#include "pipeline/probe/media_probe.h"
#include "platform/core/errors.h"
#include "testutil/testutil.h"

using namespace mwtest;
using testutil::shell_quote;

namespace {

// Owns one context for the length of a scope. The contents are released before the struct itself,
// and this also covers writers that a test never closed.
struct Ctx {
    HapStandaloneProcess *p = create_hap_standalone_process();
    ~Ctx() {
        free_hap_standalone_process(p);
        delete p;
    }
    HapStandaloneProcess *operator->() { return p; }
};

// A video source description without a file: only what the writers read.
void set_video_source(HapStandaloneProcess *ctx, uint32_t w, uint32_t h, bool alpha) {
    // The alpha kind is filled in even when the source has no alpha, so have_alpha alone decides
    // whether it counts. Tests change single fields afterwards, before they build any writers.
    ctx->src_info = new_media_info();
    ctx->src_info->have_video = true;
    ctx->src_info->width = w;
    ctx->src_info->height = h;
    ctx->src_info->fps = {25, 1};
    ctx->src_info->have_alpha = alpha;
    ctx->src_info->have_alpha_kind = true;
    ctx->src_info->alpha_kind = 1;
    ctx->src_interpret = new HapStandMediaSrcInterpret();
    ctx->fps = {25, 1};
    ctx->mode = kHapProcessModeEncode;
    ctx->target_width = w;
    ctx->target_height = h;
}

// The array is allocated for exactly as many paths as are added, so the number of paths a test
// passes is also the number the writers find.
void set_paths(ArrayCrossStr *a, const std::vector<std::string> &paths) {
    alloc_cross_str_array(a, uint32_t(paths.size()));
    for (const std::string &p : paths) cross_str_array_add(a, p.c_str());
}

// Accepts any standard exception, unlike a helper tied to one error class. The marker text makes a
// missing throw readable in the failure output.
std::string thrown(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const std::exception &e) { return e.what(); }
    return "(nothing thrown)";
}

// One frame into every writer, then closes them.
void finish_movs(HapStandaloneProcess *ctx, const char *fourcc) {
    // Writers must be closed before their files are read back, since the metadata and track checks
    // need a finished file. With several crops each output has its own size, so the frame is made
    // from the item and not from the shared target, which those cases leave at 0.
    for (uint32_t k = 0; k < ctx->nb_mov_writers; ++k) {
        uint32_t w = ctx->target_width, h = ctx->target_height;
        if (ctx->hap_params.is_multicrop)
            w = ctx->hap_params.crop_items[k].dst_width, h = ctx->hap_params.crop_items[k].dst_height;
        auto frame = make_hap_frame(fourcc, w, h, k + 1);
        ctx->mov_writers[k]->write_video_frame(frame.data(), uint32_t(frame.size()));
        ctx->mov_writers[k]->close();
    }
}

// An alpha of -1 cannot come from the file, where the field is a single unsigned byte, so a
// missing atom never compares equal to one that was read.
struct CropBox {
    int alpha = -1;  // -1: no metadata atom
    int flag = 0;
    uint32_t w = 0, h = 0, x = 0, y = 0;
    bool operator==(const CropBox &o) const {
        return alpha == o.alpha && flag == o.flag && w == o.w && h == o.h && x == o.x && y == o.y;
    }
};

// Lets gtest print both boxes in words when a comparison fails, instead of the raw bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const CropBox &b) {
    return os << "alpha " << b.alpha << " box " << b.flag << " " << b.w << "x" << b.h << " at " << b.x << "," << b.y;
}

// The alpha kind is at byte 2, the box flag at byte 3, and four little-endian 32-bit values start
// at bytes 4, 8, 12 and 16. The last one ends at byte 20, so a shorter or missing payload returns
// the default box.
CropBox read_metadata(const std::string &path) {
    auto f = testutil::read_file(path);
    auto z = payload_of(f, find_box(f, "moov/udta/ZELQ"));
    CropBox b;
    if (z.size() < 20) return b;
    b.alpha = z[2];
    b.flag = z[3];
    b.w = le32(&z[4]), b.h = le32(&z[8]), b.x = le32(&z[12]), b.y = le32(&z[16]);
    return b;
}

}  // namespace

TEST(ProcessOutputs, VideoFormatByCodec) {
    // Depth 32 announces alpha. Codecs 1 and 3 have it regardless of the flags tried here, while
    // codec 5 needs alpha that applies and is not switched off: true/false gives 32, true/true and
    // false/false give 24. Codecs 0, 2 and 4 stay at 24 even where alpha applies.
    struct Case {
        int32_t codec;
        bool alpha_applies, no_alpha;
        const char *fourcc;
        int depth;
    } cases[] = {
        {0, true, false, "Hap1", 24},  {1, false, false, "Hap5", 32}, {2, true, false, "HapY", 24},
        {3, false, false, "HapM", 32}, {4, true, false, "HapA", 24},  {5, true, false, "Hap7", 32},
        {5, true, true, "Hap7", 24},   {5, false, false, "Hap7", 24},
    };
    for (const Case &c : cases) {
        const MovVideoFormat f = mov_video_format(c.codec, c.alpha_applies, c.no_alpha);
        EXPECT_STREQ(f.fourcc, c.fourcc) << c.codec;
        EXPECT_EQ(f.depth, c.depth) << c.codec << " " << c.alpha_applies << c.no_alpha;
    }
    // Codec 5 is the highest in the table, so 6 is the first value that has to be refused.
    EXPECT_EQ(thrown([] { mov_video_format(6, false, false); }), "Invalid hap codec");

    // The source alpha applies only with video and alpha that the interpretation keeps.
    Ctx ctx;
    set_video_source(ctx.p, 64, 48, true);
    EXPECT_NE(get_process_src_alpha_kind(ctx.p), 2u);
    // Kind 2 is the result for no usable alpha. Mode 3 drops the alpha the source really has, and
    // the target follows the source because no conversion is set.
    ctx->src_interpret->alpha_mode = 3;
    EXPECT_EQ(get_process_src_alpha_kind(ctx.p), 2u);
    EXPECT_EQ(get_process_target_alpha_kind(ctx.p), 2u);
    ctx->src_interpret->alpha_mode = 1;
    EXPECT_EQ(get_process_src_alpha_kind(ctx.p), 0u);
    // The conversion acts on the target: the source was just read as kind 0, and the target
    // becomes 1.
    ctx->hap_params.alpha_conversion = 2;
    EXPECT_EQ(get_process_target_alpha_kind(ctx.p), 1u);
    // The mode still asks for alpha and the conversion is reset, so the missing alpha is the one
    // thing left that can produce 2.
    ctx->src_info->have_alpha = false;
    ctx->hap_params.alpha_conversion = 0;
    EXPECT_EQ(get_process_src_alpha_kind(ctx.p), 2u);
}

TEST(ProcessOutputs, MovWritersGetTheirSizeCodecAndCropBox) {
    // The fields have the same order as the crop items of the context, so a table row can be
    // copied over one to one.
    struct Item {
        uint32_t l, t, r, b, dst_w, dst_h, transform;
    };
    // A box is expected when the cropped size equals the output size. Left 100 and top 8 of
    // 640x360 leave 540x352, so a 540x352 target records the full 640x360 and the offset 100,8.
    // Scaling, rotation or no crop gives flag 0. In the last row 600 + 64 = 664 passes the source
    // width of 640, so the box is withdrawn.
    struct Case {
        const char *name;
        std::vector<Item> items;
        bool multicrop;
        uint32_t transform;  // single output
        uint32_t target_w, target_h;
        bool write_crop_box;
        int32_t codec;
        std::vector<CropBox> expected;  // per output
        const char *printed;
    } cases[] = {
        {"cropped left, not scaled",
         {{100, 8, 0, 0, 0, 0, 0}},
         false,
         0,
         540,
         352,
         true,
         0,
         {{0, 1, 640, 360, 100, 8}},
         ""},
        {"cropped and scaled", {{100, 8, 0, 0, 0, 0, 0}}, false, 0, 320, 176, true, 0, {{0, 0}}, ""},
        {"cropped and rotated", {{100, 8, 0, 0, 0, 0, 0}}, false, 1, 352, 540, true, 0, {{0, 0}}, ""},
        {"no crop item", {}, false, 0, 640, 360, true, 0, {{0, 0}}, ""},
        {"crop box off",
         {{100, 8, 0, 0, 0, 0, 0}},
         false,
         0,
         540,
         352,
         false,
         0,
         {{0, 0}},
         "Write crop box metadata false\n"},
        {"HAP Alpha keeps the straight alpha", {}, false, 0, 640, 360, true, 1, {{2, 0}}, ""},
        {"multicrop, rotated item without box",
         {{0, 0, 320, 180, 320, 180, 0}, {320, 180, 0, 0, 180, 320, 1}, {0, 0, 0, 0, 640, 360, 0}},
         true,
         0,
         0,
         0,
         true,
         0,
         {{0, 1, 640, 360, 0, 0}, {0, 0}, {0, 0}},
         ""},
        {"multicrop item past the source",
         {{600, 0, 0, 0, 64, 64, 0}},
         true,
         0,
         0,
         0,
         true,
         0,
         {{0, 0}},
         "Write crop box : unset after set\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        Ctx ctx;
        set_video_source(ctx.p, 640, 360, true);
        ctx->target_width = c.target_w, ctx->target_height = c.target_h;
        ctx->hap_codec = c.codec;
        ctx->hap_params.is_multicrop = c.multicrop;
        ctx->hap_params.transform_mode = c.transform;
        ctx->hap_params.write_crop_box = c.write_crop_box;
        // Also called with zero items, which is how the rows without a crop are set up.
        alloc_crop_params(ctx.p, uint32_t(c.items.size()));
        for (size_t i = 0; i < c.items.size(); ++i) {
            const Item &it = c.items[i];
            ctx->hap_params.crop_items[i] = {it.l, it.t, it.r, it.b, it.dst_w, it.dst_h, it.transform};
        }
        std::vector<std::string> paths;
        // One path is made for each expected output, so the expected list sets both the file count
        // and the number of writers checked below.
        for (size_t i = 0; i < c.expected.size(); ++i) paths.push_back(dir.file("out" + std::to_string(i) + ".mov"));
        set_paths(&ctx->out_hap_paths, paths);

        testing::internal::CaptureStdout();
        build_mov_writers(ctx.p);
        // Each file opened is named on a line of its own.
        std::string printed = testing::internal::GetCapturedStdout();
        for (const std::string &path : paths) {
            // The line of each file is taken out wherever it stands, so what remains is the
            // diagnostics of the case and can be compared without knowing the temporary directory.
            const std::string line = "INFO : Output file : " + path + "\n";
            const size_t at = printed.find(line);
            ASSERT_NE(at, std::string::npos) << printed;
            printed.erase(at, line.size());
        }
        EXPECT_EQ(printed, c.printed);
        ASSERT_EQ(ctx->nb_mov_writers, c.expected.size());
        // The frame data has to carry the same code as the track it goes into, so both are taken
        // from the codec of the row.
        const std::string fourcc = mov_video_format(c.codec, true, false).fourcc;
        finish_movs(ctx.p, fourcc.c_str());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read_metadata(paths[i]), c.expected[i]);
            // Multicrop rows leave the target at 0x0 on purpose: the width and height found in the
            // file then can only come from the item.
            uint32_t w = c.target_w, h = c.target_h;
            if (c.multicrop) w = c.items[i].dst_w, h = c.items[i].dst_h;
            EXPECT_EQ(
                probe_stream(paths[i], "v:0", "stream=codec_tag_string,width,height"),
                "codec_tag_string=" + fourcc + "\nwidth=" + std::to_string(w) + "\nheight=" + std::to_string(h) + "\n");
        }
    }
}

TEST(ProcessOutputs, MovWritersRefuseWhatTheyCannotWrite) {
    testutil::TempDir dir;
    // One path for two crop items must be refused before a writer is left without a name. The
    // width of 70000 is above 65535, the most that the 16-bit width field of a MOV video track can
    // hold.
    struct Case {
        const char *name;
        std::function<void(HapStandaloneProcess *)> edit;
        const char *message;
    } cases[] = {
        {"no path", [](HapStandaloneProcess *ctx) { free_cross_str_array(&ctx->out_hap_paths); },
         "No target hap path set"},
        {"fewer paths than crop items",
         [](HapStandaloneProcess *ctx) {
             ctx->hap_params.is_multicrop = true;
             alloc_crop_params(ctx, 2);
             ctx->hap_params.crop_items[0] = {0, 0, 0, 0, 64, 48, 0};
             ctx->hap_params.crop_items[1] = {0, 0, 0, 0, 64, 48, 0};
         },
         "No target hap path set"},
        {"wider than a MOV can say", [](HapStandaloneProcess *ctx) { ctx->target_width = 70000; },
         "Invalid output dimensions : 70000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        set_video_source(ctx.p, 64, 48, false);
        set_paths(&ctx->out_hap_paths, {dir.file(std::string(c.name) + ".mov")});
        // The context is complete and valid until this call, so the message can be traced to the
        // one thing the case changed.
        c.edit(ctx.p);
        EXPECT_EQ(thrown([&] { build_mov_writers(ctx.p); }), c.message);
    }
    // Nothing at all without video output.
    Ctx none;
    // This context has no source and no paths, so the call has to leave on the mode before it
    // looks at either of them.
    none->mode = kHapProcessModeNoVideo;
    build_mov_writers(none.p);
    EXPECT_EQ(none->nb_mov_writers, 0u);
}

TEST(ProcessOutputs, TakenNamesMoveToTheNextFreeOneAndThePathsFollow) {
    testutil::TempDir dir;
    Ctx ctx;
    set_video_source(ctx.p, 64, 48, false);
    const std::string path = dir.file("clip.mov");
    // The four bytes act as a user's file that must survive. The test checks the size afterwards
    // to show that the new output did not replace it.
    testutil::write_file(path, "keep", 4);
    set_paths(&ctx->out_hap_paths, {path});
    build_mov_writers(ctx.p);
    // The stored path is rewritten along with the writer's own, so code that later reads the list
    // finds the file that was really written.
    EXPECT_STREQ(ctx->out_hap_paths.items[0], dir.file("clip_1.mov").c_str());
    EXPECT_EQ(ctx->mov_writers[0]->path(), dir.file("clip_1.mov"));
    EXPECT_EQ(testutil::read_file(path).size(), 4u);
}

TEST(ProcessOutputs, TimecodeTrackCarriesTheStartLabel) {
    struct Case {
        const char *name;
        std::function<void(HapStandaloneProcess *)> edit;
        const char *timecode;  // nullptr: no timecode track
    } cases[] = {
        {"never", [](HapStandaloneProcess *) {}, nullptr},
        {"overwrite at 29.97 drop frame",
         [](HapStandaloneProcess *ctx) {
             // 30000/1001 is the rate for which drop frame counting exists. The tool prints a
             // semicolon before the frame number for such a label, so the expected text checks the
             // flag as well as the start time.
             ctx->fps = {30000, 1001};
             ctx->hap_params.timecode = {3, true, 10, 0, 0, 0};
         },
         "10:00:00;00"},
        {"auto from the source plus the in point",
         [](HapStandaloneProcess *ctx) {
             ctx->src_info->have_tc = true;
             // At 25 frames a second 90000 frames are 3600 seconds, or 01:00:00:00. The in point
             // adds 50 frames, which are 2 seconds, and gives 01:00:02:00.
             ctx->src_info->tc_start_frame = 90000;
             ctx->video_interp.in_point = 50;
             ctx->hap_params.timecode.tc_mode = 1;
         },
         "01:00:02:00"},
        {"auto without a source timecode", [](HapStandaloneProcess *ctx) { ctx->hap_params.timecode.tc_mode = 1; },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        Ctx ctx;
        set_video_source(ctx.p, 64, 48, false);
        // The rate and the timecode settings have to be changed before the writers are built,
        // because the start label is derived from them.
        c.edit(ctx.p);
        const std::string path = dir.file("tc.mov");
        set_paths(&ctx->out_hap_paths, {path});
        build_mov_writers(ctx.p);
        finish_movs(ctx.p, "Hap1");
        // A timecode track is a data stream to the probe tool, so a file without one yields no tag
        // line at all.
        const std::string tags = probe_stream(path, "d", "stream_tags=timecode");
        EXPECT_EQ(tags, c.timecode ? "TAG:timecode=" + std::string(c.timecode) + "\n" : "");
    }
}

namespace {

// A 2-second MOV with a small video track and a stereo s16 48 kHz track whose channels
// differ, made by the ffmpeg tool.
std::string make_av_source(const testutil::TempDir &dir) {
    // The channels differ in pitch, level and offset, so swapped or mixed channels would show in a
    // sample comparison. The single quotes keep the shell from reading the bar and the
    // parentheses, and uncompressed 16-bit audio keeps the samples exact.
    const std::string path = dir.file("src.mov");
    auto r = run(testutil::require_tool("ffmpeg") +
                 " -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i "
                 "'aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t)+0.1:s=48000:d=2' -c:v mjpeg -c:a pcm_s16le " +
                 shell_quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

// The tool writes raw interleaved stereo, so one frame is two values and 48000 frames are 96000
// values. Longer output is cut to that length, while shorter output is returned as it is, which is
// why the caller checks the size.
std::vector<int16_t> tool_pcm_s16(const std::string &path, size_t frames) {
    auto r = testutil::run_command(testutil::require_tool("ffmpeg") + " -v error -i " + shell_quote(path) +
                                   " -map 0:a:0 -f s16le -acodec pcm_s16le -");
    std::vector<int16_t> s(r.output.size() / 2);
    std::memcpy(s.data(), r.output.data(), s.size() * 2);
    if (s.size() > frames * 2) s.resize(frames * 2);
    return s;
}

// An audio context over the probed source: stereo layout, 48 kHz, 16-bit.
void set_audio_source(HapStandaloneProcess *ctx, const std::string &src) {
    ctx->src_info = get_media_info(src.c_str());
    // A fatal assertion leaves this helper but not the test that called it, so after a failure the
    // context has no further settings.
    ASSERT_NE(ctx->src_info, nullptr);
    ctx->src_interpret = new HapStandMediaSrcInterpret();
    ctx->fps = {25, 1};
    // Audio can then be built with no video writers around. Cases that embed it in a MOV have to
    // switch the mode back to encoding first.
    ctx->mode = kHapProcessModeNoVideo;
    ctx->audio_params.frequency = 48000;
    ctx->audio_params.sample_format = AudioSampleFormat_S16LE;
    ctx->audio_params.layout = 1;
}

// Runs entry e of the ring on the next second of every source; returns output o.
AudioFrame *run_entry(HapStandaloneProcess *ctx, uint32_t e, uint32_t o) {
    // The sources must be read before the job runs, since the job works on the frames stored in
    // the entry. Reading moves the demuxers on, so a second call would get the following second.
    // The returned frame belongs to the entry and must not be freed by the caller.
    HAPStandalone_AudioEncodeThreadData &entry = ctx->audio_ring[e];
    for (uint32_t j = 0; j < entry.nb_sources; ++j)
        audio_demuxer_read(ctx->audio_links[j].demuxer, &entry.src_frames[j], ctx->audio_links[j].track);
    audio_ring_entry_job(&entry);  // the whole chain, as a worker runs it
    return entry.out_converters[o]->output;
}

}  // namespace

TEST(ProcessOutputs, AudioChainGivesTheSourceSecondWithTheGain) {
    testutil::TempDir dir;
    const std::string src = make_av_source(dir);
    // The tool's own decoding of the first second is the reference, so the chain is compared with
    // an independent reader of the same file.
    const std::vector<int16_t> ref = tool_pcm_s16(src, 48000);
    ASSERT_EQ(ref.size(), 96000u);
    // 0 dB must leave the samples as they are, and -6.0206 dB is a factor of 10^(-6.0206 / 20), or
    // about one half, so a sample of 1000 should come out near 500.
    for (float gain : {0.0f, -6.0206f}) {
        SCOPED_TRACE(gain);
        Ctx ctx;
        set_audio_source(ctx.p, src);
        ctx->audio_params.write_wav = true;
        for (float &g : ctx->audio_params.gains) g = gain;
        set_paths(&ctx->out_wav_paths, {dir.file("mix.wav")});
        build_audio_outputs(ctx.p);
        EXPECT_EQ(ctx->nb_audio_sources, 1u);
        EXPECT_EQ(ctx->nb_channels_in, 2u);
        // Two seconds at 48000 give 96000 samples per channel, and one ring entry holds one second
        // of them. An output index of -1 means that this kind of output is not used.
        EXPECT_EQ(ctx->audio_end_sample, 96000u);
        EXPECT_EQ(ctx->audio_samples_per_entry, 48000u);
        EXPECT_EQ(ctx->mov_audio_output, -1);
        EXPECT_EQ(ctx->wav_audio_output, 0);
        // The writer of the pass before was released unclosed: it left no file behind.
        EXPECT_EQ(std::string(ctx->out_wav_paths.items[0]), dir.file("mix.wav"));

        AudioFrame *out = run_entry(ctx.p, 0, 0);
        ASSERT_EQ(out->nb_samples, 48000u);
        ASSERT_EQ(out->planar, 0);
        const int16_t *s = reinterpret_cast<const int16_t *>(out->planes[0]);
        const double scale = std::pow(10.0, gain * 0.05);
        int worst = 0;
        // The largest difference over both channels is kept. One step is allowed because the chain
        // may round a scaled sample differently from lround.
        for (size_t i = 0; i < ref.size(); ++i)
            worst = std::max(worst, std::abs(s[i] - int(std::lround(ref[i] * scale))));
        EXPECT_LE(worst, 1);
    }
}

TEST(ProcessOutputs, AudioOutputsByLayoutAndWriters) {
    testutil::TempDir dir;
    const std::string src = make_av_source(dir);
    // MOV and WAV share one output while both can take the same frame. Dual stereo splits the MOV
    // output into two stereo frames but keeps four channels together for the WAV, and multi-mono
    // needs planar samples, so those rows have two outputs. Multi-mono alone needs one, with a WAV
    // writer for every channel.
    struct Case {
        const char *name;
        uint32_t layout;
        bool mov, wav, multi_mono;
        uint32_t nb_outputs;
        int mov_out, wav_out;
        std::vector<uint32_t> wav_channels;  // per WAV writer
        bool dual_first;                     // output 0 splits into two stereo frames
    } cases[] = {
        {"MOV only", 1, true, false, false, 1, 0, -1, {}, false},
        {"MOV and one WAV", 2, true, true, false, 1, 0, 0, {6}, false},
        {"dual stereo, MOV and WAV", 3, true, true, false, 2, 0, 1, {4}, true},
        {"MOV and multi-mono WAV", 1, true, true, true, 2, 0, 1, {1, 1}, false},
        {"multi-mono WAV only", 4, false, true, true, 1, -1, 0, {1, 1, 1, 1, 1, 1, 1, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir out;
        Ctx ctx;
        set_audio_source(ctx.p, src);
        ctx->audio_params.layout = c.layout;
        ctx->audio_params.embed_in_mov = c.mov;
        ctx->audio_params.write_wav = c.wav;
        ctx->audio_params.multi_mono = c.multi_mono;
        // The source helper has set the mode without video, in which no MOV writer would be made,
        // so the mode and both sizes are set before the writers and the audio outputs are built.
        if (c.mov) {
            ctx->mode = kHapProcessModeEncode;
            ctx->src_info->width = 64, ctx->src_info->height = 48;
            ctx->target_width = 64, ctx->target_height = 48;
            set_paths(&ctx->out_hap_paths, {out.file("a.mov")});
            build_mov_writers(ctx.p);
        }
        std::vector<std::string> wavs;
        for (size_t i = 0; i < c.wav_channels.size(); ++i) wavs.push_back(out.file("w" + std::to_string(i) + ".wav"));
        if (c.wav) set_paths(&ctx->out_wav_paths, wavs);
        build_audio_outputs(ctx.p);
        EXPECT_EQ(ctx->mov_audio_output, c.mov_out);
        EXPECT_EQ(ctx->wav_audio_output, c.wav_out);
        ASSERT_NE(ctx->audio_ring, nullptr);
        // Each thread works with its own entry, so every entry needs the full chain. For dual
        // stereo this is 1 + 2 + 2 = 5 filters.
        for (uint32_t e = 0; e < ctx->nb_threads; ++e) {
            const HAPStandalone_AudioEncodeThreadData &entry = ctx->audio_ring[e];
            ASSERT_EQ(entry.nb_outputs, c.nb_outputs);
            EXPECT_EQ(entry.filters.count, 1 + 2 + c.nb_outputs);  // source, mapping, gain, outputs
        }
        AudioFrame *o0 = run_entry(ctx.p, 0, 0);
        EXPECT_EQ(o0->nb_samples, 48000u);
        const HAPStandalone_AudioEncodeThreadData &entry = ctx->audio_ring[0];
        if (c.dual_first) {
            EXPECT_EQ(o0->channels, 2u);
            EXPECT_EQ(entry.out_converters[0]->output2->channels, 2u);
        }
        if (c.wav_out >= 0) {
            // The WAV converter is run once more by hand so that its layout can be checked even
            // when it is not output 0. Its input has to be set first, to the same frame the job
            // would choose.
            AudioFilter *w = entry.out_converters[c.wav_out];
            // Integer samples kept in order without gain go to the outputs straight from the source.
            w->inputs[0] = entry.direct ? &entry.src_frames[0] : entry.gain->output;
            audio_filter_process(w);
            EXPECT_EQ(w->output->planar, c.multi_mono ? 1 : 0);
            EXPECT_EQ(w->output->channels, hap_preprocess_layout_channels(c.layout));
        }
        ASSERT_EQ(ctx->nb_wav_writers, c.wav_channels.size());
        // Multi-mono gives one channel to each file, while a shared file takes all of them, for
        // example 6 for layout 2 and 4 for dual stereo.
        for (size_t i = 0; i < c.wav_channels.size(); ++i) EXPECT_EQ(ctx->wav_writers[i].channels, c.wav_channels[i]);
        if (c.mov) {
            finish_movs(ctx.p, "Hap1");
            // The four channels of dual stereo become two tracks of two, and the other layouts
            // keep one track with all their channels. The test writes no audio samples itself, so
            // this checks the declared tracks and not their content.
            const uint32_t tracks = c.layout == 3 ? 2 : 1;
            std::string expect;
            for (uint32_t t = 0; t < tracks; ++t)
                expect += "codec_name=pcm_s16le\nsample_rate=48000\nchannels=" +
                          std::to_string(c.layout == 3 ? 2 : hap_preprocess_layout_channels(c.layout)) + "\n";
            EXPECT_EQ(probe_stream(out.file("a.mov"), "a", "stream=codec_name,sample_rate,channels"), expect);
        }
    }
}

// Replays the inputs kept from the fuzz targets of the pipeline's readers
// (tests/pipeline/fuzz/inputs/TARGET/) through the same code the targets run: each input
// must be read or refused without a fault. An input that shows a race between a decoder's
// threads (the fault comes on some runs only) is read several times.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pipeline/fuzz/ff_audio_source_target.h"
#include "pipeline/fuzz/ff_intra_decode_target.h"
#include "pipeline/fuzz/ff_video_source_target.h"
#include "pipeline/fuzz/image_decode_target.h"
#include "pipeline/fuzz/image_header_target.h"
#include "pipeline/fuzz/image_seq_name_target.h"
#include "pipeline/fuzz/media_info_record_target.h"
#include "pipeline/fuzz/media_probe_target.h"
#include "pipeline/fuzz/mov_pcm_source_target.h"
#include "pipeline/fuzz/wav_reader_target.h"
#include "pipeline/fuzz/wav_source_target.h"
#include "pipeline/probe/media_info.h"
#include "testutil/testutil.h"

namespace {

TEST(PipelineFuzzReplay, KeptInputsOfEveryTarget) {
    const struct {
        const char *name;
        bool (*run)(const uint8_t *, size_t);
    } targets[] = {
        {"wav_reader", [](const uint8_t *d, size_t n) { return fuzz_target::run_wav_reader(d, n), true; }},
        {"wav_source", [](const uint8_t *d, size_t n) { return fuzz_target::run_wav_source(d, n), true; }},
        {"mov_pcm_source", [](const uint8_t *d, size_t n) { return fuzz_target::run_mov_pcm_source(d, n), true; }},
        {"media_probe", [](const uint8_t *d, size_t n) { return fuzz_target::run_media_probe(d, n), true; }},
        {"image_seq_name", fuzz_target::run_image_seq_name},
        {"image_header", [](const uint8_t *d, size_t n) { return fuzz_target::run_image_header(d, n), true; }},
        {"image_decode", [](const uint8_t *d, size_t n) { return fuzz_target::run_image_decode(d, n), true; }},
        {"ff_video_source", fuzz_target::run_ff_video_source},
        {"ff_intra_decode", [](const uint8_t *d, size_t n) { return fuzz_target::run_ff_intra_decode(d, n), true; }},
        {"ff_audio_source", [](const uint8_t *d, size_t n) { return fuzz_target::run_ff_audio_source(d, n), true; }},
        {"media_info_record", fuzz_target::run_media_info_record},
    };
    // Broken on some reads only before their mends (one in three to ten, eight in ten).
    const std::set<std::string> raced = {"mpeg4_damage_in_third_picture", "xvid_frames_by_number_after_the_fast_road"};
    const std::filesystem::path root = std::filesystem::path(ZELQA_SOURCE_DIR) / "tests/pipeline/fuzz/inputs";
    for (const auto &t : targets) {
        SCOPED_TRACE(t.name);
        const std::filesystem::path dir = root / t.name;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            const std::vector<uint8_t> bytes = testutil::read_file(entry.path().string());
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int reads = raced.count(entry.path().filename().string()) ? 48 : 1;
            int broken = 0;
            for (int i = 0; i < reads; ++i) broken += !t.run(bytes.data(), bytes.size());
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(broken, 0) << "of " << reads << " reads";
        }
    }
}

const char *fault_name(MediaInfoRecordFault f) {
    switch (f) {
    case MediaInfoRecordFault::None: return "read";
    case MediaInfoRecordFault::Layout: return "another layout";
    case MediaInfoRecordFault::Length: return "its length";
    case MediaInfoRecordFault::Bool: return "a bool";
    case MediaInfoRecordFault::Enumeration: return "an enumeration";
    case MediaInfoRecordFault::Range: return "a range";
    case MediaInfoRecordFault::CodecName: return "the codec's name";
    case MediaInfoRecordFault::Text: return "a string";
    case MediaInfoRecordFault::Masks: return "the channel masks";
    }
    return "?";
}

// The kept records of the check's record reader each reach the check they were kept for: a
// real file's record read whole (then used, copied and written again by the target), or the
// value check that refuses it. A record of another layout (the record changed size since it
// was kept) is refused at its first field and guards nothing: it is made again in this one.
TEST(PipelineFuzzReplay, KeptRecordsReachTheCheckTheyWereKeptFor) {
    using Fault = MediaInfoRecordFault;
    const std::map<std::string, Fault> kept = {
        {"clip_ts", Fault::None},
        {"h264_aac_mp4", Fault::None},
        {"hap_tc_mov", Fault::None},
        {"prores4444_mov", Fault::None},
        {"shot_0042_png", Fault::None},
        {"six_wav", Fault::None},
        {"two_tracks_mkv", Fault::None},
        {"h264_aac_mp4_bool_of_2", Fault::Bool},
        {"h264_aac_mp4_codec_without_nul", Fault::CodecName},
        {"prores4444_mov_descriptor_past_its_names", Fault::Enumeration},
    };
    const std::filesystem::path dir =
        std::filesystem::path(ZELQA_SOURCE_DIR) / "tests/pipeline/fuzz/inputs/media_info_record";
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        found.insert(name);
        const auto it = kept.find(name);
        if (it == kept.end()) {
            ADD_FAILURE() << "each kept record is named in this table with the check it was kept for";
            continue;
        }
        const std::vector<uint8_t> bytes = testutil::read_file(entry.path().string());
        MediaInfo *m = new_media_info();
        Fault fault = Fault::None;
        const bool read = media_info_from_bytes(std::string(bytes.begin(), bytes.end()), m, &fault);
        free_media_info(&m);
        EXPECT_EQ(read, it->second == Fault::None);
        EXPECT_STREQ(fault_name(fault), fault_name(it->second));
    }
    for (const auto &[name, fault] : kept) EXPECT_TRUE(found.count(name)) << name << " is no longer kept";
}

}  // namespace

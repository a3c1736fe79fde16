// Replays the inputs kept from the fuzz targets of the pipeline's readers
// (tests/pipeline/fuzz/inputs/TARGET/) through the same code the targets run: each input
// must be read or refused without a fault. An input that shows a race between a decoder's
// threads (the fault comes on some runs only) is read several times.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace

// Replays the inputs kept from fuzzing the settings readers (fuzz/inputs/<target>/).
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_bodies.h"
#include "testutil/testutil.h"

namespace {

// The bodies report a broken round trip with abort(), which ends the whole test program instead of
// failing one expectation.
TEST(SettingsFuzzReplay, KeptInputs) {
    const std::filesystem::path root = std::filesystem::path(ZELQA_SOURCE_DIR) / "tests/model_settings/fuzz/inputs";
    // The target string is also the folder name under inputs, so a new body needs a row here
    // before its kept inputs are replayed.
    const struct {
        const char *target;
        void (*body)(const uint8_t *, size_t);
    } targets[] = {{"setting_reader", settings_fuzz::setting_reader},
                   {"crop_list_reader", settings_fuzz::crop_list_reader},
                   {"expression", settings_fuzz::expression},
                   {"prefs_reader", settings_fuzz::prefs_reader},
                   {"presets_export_reader", settings_fuzz::presets_export_reader},
                   {"json_exchange_reader", settings_fuzz::json_exchange_reader},
                   {"settings_files", settings_fuzz::settings_files}};
    for (const auto &t : targets) {
        const std::filesystem::path dir = root / t.target;
        // A target may have no kept inputs yet; directory_iterator would throw on a missing
        // folder.
        if (!std::filesystem::exists(dir)) continue;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            const std::vector<uint8_t> data = testutil::read_file(entry.path().string());
            // The bytes go in unchanged, since some bodies use the last one to pick a reader.
            t.body(data.data(), data.size());
        }
    }
}

}  // namespace

#pragma once
// The HAP codec list of the video main group: its entries depend on the alpha choice
// (0 "Preserve", 1 "No alpha", 2 "Custom" or no value) and each entry stands for one
// codec when read and for one or two codecs when shown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hap_codec_choice {

struct Entry {
    const char *text;
    uint32_t codec;       // the codec read from this entry
    uint32_t shown_mask;  // bit c: codec c shows at this entry
};

// The entries for an alpha choice; any value but 0 and 1 (no value -1 included) gives
// the seven-entry list.
const std::vector<Entry> &entries_for_alpha(int64_t alpha);
std::vector<std::string> names_for_alpha(int64_t alpha);
// Nothing for a position outside the list.
std::optional<uint32_t> codec_at(int64_t alpha, int64_t position);
// Nothing for a codec above 6.
std::optional<int64_t> position_of(int64_t alpha, uint32_t codec);

}  // namespace hap_codec_choice

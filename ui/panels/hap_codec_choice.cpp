#include "ui/panels/hap_codec_choice.h"

namespace hap_codec_choice {

namespace {
constexpr uint32_t bit(uint32_t c) { return 1u << c; }

const std::vector<Entry> kPreserve = {
    {"HAP(A)", 1, bit(0) | bit(1)},
    {"HAPQ(A)", 3, bit(2) | bit(3)},
    {"HAP Alpha only from Luma", 4, bit(4)},
    {"HAP Alpha only from alpha", 5, bit(5)},
    {"HAPR", 6, bit(6)},
};
const std::vector<Entry> kNoAlpha = {
    {"HAP", 0, bit(0) | bit(1)},
    {"HAPQ", 2, bit(2) | bit(3)},
    {"HAP Alpha only from Luma", 4, bit(4) | bit(5)},
    {"HAPR", 6, bit(6)},
};
const std::vector<Entry> kCustom = {
    {"HAP", 0, bit(0)},
    {"HAPA", 1, bit(1)},
    {"HAPQ", 2, bit(2)},
    {"HAPQA", 3, bit(3)},
    {"HAP Alpha only from Luma", 4, bit(4)},
    {"HAP Alpha only from alpha", 5, bit(5)},
    {"HAPR", 6, bit(6)},
};
}  // namespace

const std::vector<Entry> &entries_for_alpha(int64_t alpha) {
    if (alpha == 0) return kPreserve;
    if (alpha == 1) return kNoAlpha;
    return kCustom;
}

std::vector<std::string> names_for_alpha(int64_t alpha) {
    std::vector<std::string> names;
    for (const Entry &e : entries_for_alpha(alpha)) names.emplace_back(e.text);
    return names;
}

std::optional<uint32_t> codec_at(int64_t alpha, int64_t position) {
    const std::vector<Entry> &l = entries_for_alpha(alpha);
    if (position < 0 || position >= int64_t(l.size())) return std::nullopt;
    return l[size_t(position)].codec;
}

std::optional<int64_t> position_of(int64_t alpha, uint32_t codec) {
    if (codec > 6) return std::nullopt;
    const std::vector<Entry> &l = entries_for_alpha(alpha);
    for (size_t i = 0; i < l.size(); i++)
        if (l[i].shown_mask & bit(codec)) return int64_t(i);
    return std::nullopt;
}

}  // namespace hap_codec_choice

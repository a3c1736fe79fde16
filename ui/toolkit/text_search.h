#pragma once
// Matching what the user types against known names.
#include <string>

namespace toolkit {

// Whether `needle` occurs in `text` ignoring case and diacritics: both lose their case,
// are decomposed (NFD) and stripped of their combining marks, so "é" occurs in "Preset" and
// "E" in "été". An empty needle occurs everywhere.
bool contains_ignoring_case_and_diacritics(const std::string &text, const std::string &needle);

}  // namespace toolkit

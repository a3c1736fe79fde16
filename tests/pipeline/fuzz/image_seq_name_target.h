#pragma once
// One fuzz input for the image-sequence name parser: a file path and the names of its
// folder, as the folder scan sees them, then the run found around the file's number.
// Shared by the libFuzzer harness and the replay test. Returns false when the parser
// broke its contract (a run that is not unbroken, or that misses the file).
//
// Input: lines; the first is the file's path, the others the folder's other names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pipeline/source/images_seq_parser.h"
#include "platform/foundation/path.h"

namespace fuzz_target {

inline bool run_image_seq_name(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const ImagesSeqParserRef p = ImagesSeqParser::init_with_filepath(lines[0]);
    (void)p->description();
    (void)p->get_basename_ui();
    if (lines.size() > 1) (void)p->is_filepath_in_img_seq(lines[1]);
    if (p->error) return true;

    // A folder lists each name once, the file's own among them, none holding "/" or NUL.
    std::set<std::string> names{path_last_component(lines[0])};
    for (size_t i = 1; i < lines.size(); i++)
        if (lines[i].find('/') == std::string::npos && lines[i].find('\0') == std::string::npos &&
            path_extension(lines[i]) == p->ext)
            names.insert(lines[i]);
    const ImagesSeqParserRef scan = p->mutableCopyWithZone();
    scan->update_from_list_basename_file(std::vector<std::string>(names.begin(), names.end()));
    (void)scan->get_duration_f();
    (void)scan->get_basename_ui();
    (void)scan->description();
    if (scan->error || scan->digits == 0) return true;

    // The run holds the file's number and every number between its ends is a name's.
    if (scan->start_f > scan->in_f || scan->in_f > scan->end_f) return false;
    std::set<uint32_t> numbers;
    for (const std::string &name : names) {
        const std::string stem = path_name_without_extension(name);
        size_t run_start;
        uint32_t run_length, value;
        if (images_seq_split_digits(stem, &run_start, &run_length, &value) && run_length == scan->digits &&
            stem.compare(0, run_start, scan->basename) == 0 && run_start == scan->basename.size())
            numbers.insert(value);
    }
    if (uint64_t(scan->end_f) - scan->start_f + 1 > numbers.size()) return false;
    for (uint64_t n = scan->start_f; n <= scan->end_f; n++)
        if (!numbers.count(uint32_t(n))) return false;
    return true;
}

}  // namespace fuzz_target

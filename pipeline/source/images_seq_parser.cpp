/*
 * Works out which numbered image sequence a file belongs to. Parsing splits the path into folder,
 * base name, digit run and extension; the folder scan then keeps the names of the same shape and
 * widens start_f and end_f around in_f. The scan relies on fields that parsing sets, so
 * parse_in_file has to run first. When the numbers found have gaps, the run stops at the nearest
 * gap on either side and the gaps are written out in str_missing_frame.
 */
#include "pipeline/source/images_seq_parser.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/path.h"

// Walks back from the end of the name, so only trailing digits count: "take_0042" gives start 5,
// length 4 and value 42. Start and length are set even when the result is false; the value is then
// 0.
bool images_seq_split_digits(const std::string &name, size_t *run_start, uint32_t *run_length, uint32_t *value) {
    size_t start = name.size();
    while (start > 0 && name.size() - start < kImagesSeqMaxDigits && name[start - 1] >= '0' && name[start - 1] <= '9')
        start--;
    *run_start = start;
    *run_length = uint32_t(name.size() - start);
    *value = 0;
    // Ten digits can reach 9999999999, which 64 bits hold, so the range test below sees the true
    // number.
    uint64_t v = 0;
    for (size_t i = start; i < name.size(); ++i) v = v * 10 + uint64_t(name[i] - '0');
    if (v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

ImagesSeqParserRef ImagesSeqParser::init() { return std::make_shared<ImagesSeqParser>(); }

// The object comes back even when parsing fails, so callers have to look at error before they use
// the other fields.
ImagesSeqParserRef ImagesSeqParser::init_with_filepath(const std::string &path) {
    ImagesSeqParserRef p = init();
    p->in_filepath = path;
    p->parse_in_file();
    return p;
}

void ImagesSeqParser::parse_in_file() {
    ext = path_extension(in_filepath);
    folderpath = path_folder(in_filepath);
    const std::string name = path_name_without_extension(in_filepath);
    if (name.empty()) {
        error = "File have no name";
        return;
    }
    if (folderpath.size() == in_filepath.size()) {
        error = "No filename";
        return;
    }
    size_t run_start;
    uint32_t run_length, value;
    const bool ok = images_seq_split_digits(name, &run_start, &run_length, &value);
    // Set before the digit tests: without digits run_start is the end of the name, so "clip" is
    // its own base name.
    basename = name.substr(0, run_start);
    if (run_length == 0) return;
    digits = run_length;
    if (!ok) {
        error = "Fail to get digit part";
        return;
    }
    in_f = start_f = end_f = value;
}

// Needs the fields parse_in_file fills in. The extension is filtered here, the base name and the
// digit count in the update that follows.
void ImagesSeqParser::parse_folder() {
    if (!is_existing_file(in_filepath)) {
        error = "File not found";
        return;
    }
    if (digits == 0) return;
    std::vector<std::string> entries, kept;
    std::string reason;
    const std::string folder = folderpath.empty() ? "." : folderpath;
    if (!list_folder(folder, entries, reason)) {
        zlog("Fail to get file from folder : %s : %s", folder.c_str(), reason.c_str());
        // An empty list makes the update below report an error, where a partial listing could pass
        // for a shorter sequence.
        entries.clear();
    }
    for (std::string &e : entries)
        if (path_extension(e) == ext) kept.push_back(std::move(e));
    update_from_list_basename_file(kept);
}

void ImagesSeqParser::update_from_list_basename_file(const std::vector<std::string> &names) {
    // A rescan describes the folder as it is now.
    str_missing_frame.reset();
    if (names.empty()) {
        error = "Fail to get files from dir";
        return;
    }
    std::vector<uint32_t> numbers;
    // Seeding with the current run makes vanished files show up as a gap: with an old run of 1-10
    // and only files 1-5 left, n is 10 against 5 numbers, so the run is worked out again from
    // in_f.
    uint32_t smallest = start_f, largest = end_f;
    for (const std::string &file : names) {
        const std::string name = path_name_without_extension(file);
        size_t run_start;
        uint32_t run_length, value;
        if (!images_seq_split_digits(name, &run_start, &run_length, &value)) {
            // No frame has that number: taken as frame 0 it would stand for a file that
            // may not be there.
            zlog("DEV POSSIBLE ? Fail to get digit part");
            continue;
        }
        // The width has to match as well: next to "take_0007", the name "take_8" has one digit
        // instead of four and is left out.
        if (run_length != digits || name.compare(0, run_start, basename) != 0) continue;
        numbers.push_back(value);
        smallest = std::min(smallest, value);
        largest = std::max(largest, value);
    }
    // Names that differ only past the number ("7" and "7." without an extension) are one
    // frame: counted twice they would fill a gap.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // Wraps to 0 when the numbers span 0 to 0xFFFFFFFF, the one span whose count does not fit 32
    // bits; the next test turns that into an error.
    const uint32_t n = largest - smallest + 1;
    if (n == 0) {
        error = "Fail to get images sequence";
        return;
    }
    // The numbers are distinct and lie between smallest and largest, so an equal count means there
    // is no gap.
    if (n == numbers.size()) {
        start_f = smallest;
        end_f = largest;
        return;
    }
    update_start_end_missing_from_index_num(std::move(numbers));
}

// Grows the run outwards from in_f, then lists the gaps on both sides. With in_f 5 and numbers 1,
// 2, 4, 5, 6, 9 the run is 4-6, lower is 1, 2, 4 and upper is 6, 9, which gives "3 missing frames
// : [3], [7-8]". If in_f itself is not among the numbers, the run stays at that one frame and
// error is set.
void ImagesSeqParser::update_start_end_missing_from_index_num(std::vector<uint32_t> numbers) {
    str_missing_frame.reset();
    start_f = end_f = in_f;
    std::sort(numbers.begin(), numbers.end());
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), in_f);
    if (it == numbers.end() || *it != in_f) {
        error = "Fail to get images seq (2)";
        return;
    }
    const size_t pos = size_t(it - numbers.begin());

    size_t low = pos;
    while (low > 0 && numbers[low - 1] == start_f - 1) {
        start_f--;
        low--;
    }
    std::vector<uint32_t> lower, upper;
    if (low > 0) {
        zlog("Missing prev frame");
        // The run's own first number goes in too, or the gap that touches the run would be missed.
        lower.assign(numbers.begin(), numbers.begin() + ptrdiff_t(low) + 1);
    }
    size_t high = pos;
    while (high + 1 < numbers.size() && numbers[high + 1] == end_f + 1) {
        end_f++;
        high++;
    }
    if (high + 1 < numbers.size()) upper.assign(numbers.begin() + ptrdiff_t(high), numbers.end());

    std::vector<ImagesSeqRange> ranges = get_missing_ranges_from_list_sort_nsnum_unsigned(lower);
    const std::vector<ImagesSeqRange> up = get_missing_ranges_from_list_sort_nsnum_unsigned(upper);
    ranges.insert(ranges.end(), up.begin(), up.end());
    uint64_t total = 0;
    std::string list;
    for (const ImagesSeqRange &r : ranges) {
        total += r.length;
        if (!list.empty()) list += ", ";
        list += get_str_missing_range_from_val(r);
    }
    // Reached without a gap when, for instance, only the last files of an earlier run are gone.
    if (ranges.empty()) return;
    char head[64];
    snprintf(head, sizeof head, total > 1 ? "%" PRIu64 " missing frames" : "%" PRIu64 " missing frame", total);
    str_missing_frame = std::string(head) + " : " + list;
}

std::vector<ImagesSeqRange> ImagesSeqParser::get_missing_ranges_from_list_sort_nsnum_unsigned(
    const std::vector<uint32_t> &sorted) {
    std::vector<ImagesSeqRange> ranges;
    for (size_t i = 1; i < sorted.size(); ++i) {
        // Held in 64 bits so that a + 1 cannot wrap at 0xFFFFFFFF. The pair 4 and 8 gives location
        // 5, length 3; an equal pair is logged just like a descending one.
        const uint64_t a = sorted[i - 1], b = sorted[i];
        if (b < a + 1) {
            zlog("ERROR : Missing ranges, array not sorted");
        } else if (b > a + 1) {
            ranges.push_back({uint32_t(a + 1), uint32_t(b - a - 1)});
        }
    }
    return ranges;
}

// {3, 1} becomes "[3]" and {7, 2} becomes "[7-8]".
std::string ImagesSeqParser::get_str_missing_range_from_val(const ImagesSeqRange &range) {
    char text[48];
    if (range.length <= 1)
        snprintf(text, sizeof text, "[%u]", range.location);
    else
        snprintf(text, sizeof text, "[%u-%u]", range.location, uint32_t(uint64_t(range.location) + range.length - 1));
    return text;
}

uint32_t ImagesSeqParser::get_duration_f() const {
    if (digits == 0) return 1;
    if (end_f < start_f) {
        zlog("Invalid start end f (%d ; %d)", int(start_f), int(end_f));
        return 0;
    }
    return end_f - start_f + 1;
}

std::string ImagesSeqParser::get_basename_ui() const {
    if (digits == 0) return basename + "." + ext;
    if (start_f == end_f) return path_last_component(in_filepath);
    return basename + "[" + std::to_string(start_f) + "-" + std::to_string(end_f) + "]." + ext;
}

// Neither the frame number nor the file's existence is looked at, so a number outside start_f to
// end_f still matches.
bool ImagesSeqParser::is_filepath_in_img_seq(const std::string &path) const {
    const ImagesSeqParserRef other = init_with_filepath(path);
    if (other->error) return false;
    return other->basename == basename && other->folderpath == folderpath && other->ext == ext &&
           other->digits == digits;
}

ImagesSeqParserRef ImagesSeqParser::mutableCopyWithZone() const { return std::make_shared<ImagesSeqParser>(*this); }

std::string ImagesSeqParser::description() const {
    auto opt = [](const std::optional<std::string> &s) { return s ? *s : std::string("(null)"); };
    char nums[160];
    snprintf(nums, sizeof nums, "Start F : %u ; End F : %u ; in_f : %u", start_f, end_f, in_f);
    return "ImagesSeqParser : Error : '" + opt(error) + "', FolderPath : '" + folderpath +
           "', Digits : " + std::to_string(digits) + ", Basename : '" + basename + "', Ext : '" + ext + "', " + nums +
           " ; In file : " + in_filepath + " ; Missing Frames : " + opt(str_missing_frame);
}

/*
 * Checks how the path of a numbered image is split into folder, base name, digit count, extension
 * and number, and how the run of consecutive numbers around that image is found. A scan takes its
 * names either from a real directory through parse_folder or from a list handed to
 * update_from_list_basename_file, which lets extreme numbers be tried without files. Both leave
 * their outcome in the parser object itself, as bounds, a text for the missing frames or an error,
 * so a test creates the parser from a path, scans, then reads the fields. A later scan of the same
 * object has to replace what the earlier one left.
 */
#include "pipeline/source/images_seq_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

// Leaves an empty file, enough for a scan that goes by names. A failed ASSERT returns from this
// helper alone, so the calling test would still run on.
void touch(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fclose(f);
}

// Pads to four digits at least: 42 gives take_0042.png. The longest name, with a ten-digit number,
// is 19 characters and fits the buffer.
std::string take_name(uint32_t n) {
    char name[32];
    snprintf(name, sizeof name, "take_%04u.png", n);
    return name;
}

// In a row with an error only the error text is compared; its other columns are not checked.
struct SplitCase {
    const char *path;
    const char *error;  // nullptr: parses
    const char *folder;
    const char *basename;
    uint32_t digits;
    const char *ext;
    uint32_t number;
};

TEST(ImagesSeqParser, SplitsTheGivenPath) {
    // Only the digits right before the extension form the number: v2_take10.tif gives the base
    // name v2_take and the number 10, the first 2 staying in the name. 4294967295 is the largest
    // 32-bit value, and one more is an error.
    const SplitCase cases[] = {
        {"/shots/take_0042.png", nullptr, "/shots", "take_", 4, "png", 42},
        {"/shots/clip.png", nullptr, "/shots", "clip", 0, "png", 0},
        {"/shots/0001.png", nullptr, "/shots", "", 4, "png", 1},
        {"/shots/v2_take10.tif", nullptr, "/shots", "v2_take", 2, "tif", 10},
        {"/shots/a4294967295.png", nullptr, "/shots", "a", 10, "png", 4294967295u},
        {"/shots/a4294967296.png", "Fail to get digit part", "/shots", "a", 10, "png", 0},
        // More than 10 digits: the last 10 are the number, as the probe and the source read it.
        {"/shots/a00000000042.png", nullptr, "/shots", "a0", 10, "png", 42},
        // Digits outside ASCII are not digits.
        {"/shots/take_\xd9\xa3.png", nullptr, "/shots", "take_\xd9\xa3", 0, "png", 0},
        {"/", "No filename", "/", "", 0, "", 0},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.path);
        const ImagesSeqParserRef p = ImagesSeqParser::init_with_filepath(c.path);
        if (c.error) {
            ASSERT_TRUE(p->error.has_value());
            EXPECT_EQ(*p->error, c.error);
            continue;
        }
        EXPECT_FALSE(p->error.has_value());
        EXPECT_EQ(p->folderpath, c.folder);
        EXPECT_EQ(p->basename, c.basename);
        EXPECT_EQ(p->digits, c.digits);
        EXPECT_EQ(p->ext, c.ext);
        // Before a scan the run is the given image alone, so both bounds equal its number, or 0
        // when the name has no digits.
        EXPECT_EQ(p->in_f, c.number);
        EXPECT_EQ(p->start_f, c.number);
        EXPECT_EQ(p->end_f, c.number);
    }
}

// An empty file list stands for the numbers 1 to 100, filled in by the loop below.
struct ScanCase {
    const char *label;
    std::vector<uint32_t> files;
    uint32_t given;
    uint32_t start, end;
    const char *missing;  // nullptr: no text
    const char *ui_name;
};

TEST(ImagesSeqParser, FolderScanFindsTheRunAroundTheGivenFile) {
    // In the last row, 17 lies in the unbroken run 15 to 20. The gaps 11-14 and 21-29 hold 4 and 9
    // numbers, hence 13 missing frames.
    const ScanCase cases[] = {
        {"whole run", {}, 1, 1, 100, nullptr, "take_[1-100].png"},
        {"alone", {42}, 42, 42, 42, nullptr, "take_0042.png"},
        {"gaps on both sides", {1, 3, 4, 5, 7}, 4, 3, 5, "2 missing frames : [2], [6]", "take_[3-5].png"},
        {"one gap above", {1, 2, 4}, 1, 1, 2, "1 missing frame : [3]", "take_[1-2].png"},
        {"ranges",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 18, 19, 20, 30},
         17,
         15,
         20,
         "13 missing frames : [11-14], [21-29]",
         "take_[15-20].png"},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A new directory for each case, so that files of one case cannot join the run of the
        // next.
        testutil::TempDir dir;
        std::vector<uint32_t> files = c.files;
        if (files.empty())
            for (uint32_t i = 1; i <= 100; ++i) files.push_back(i);
        for (uint32_t n : files) touch(dir.file(take_name(n)));
        // Same number, other digit count, case, extension or base name: not in the sequence.
        for (const char *other : {"take_001.png", "TAKE_0002.PNG", "take_0050.jpg", "takes_0050.png", "take_.png"})
            touch(dir.file(other));

        const ImagesSeqParserRef p = ImagesSeqParser::init_with_filepath(dir.file(take_name(c.given)));
        p->parse_folder();
        EXPECT_FALSE(p->error.has_value()) << p->description();
        EXPECT_EQ(p->start_f, c.start);
        EXPECT_EQ(p->end_f, c.end);
        // Both ends count: 3 to 5 lasts 3 frames.
        EXPECT_EQ(p->get_duration_f(), c.end - c.start + 1);
        EXPECT_EQ(p->str_missing_frame.has_value(), c.missing != nullptr);
        // The EXPECT above does not stop the test, so the text is tested again before it is
        // dereferenced.
        if (c.missing && p->str_missing_frame) { EXPECT_EQ(*p->str_missing_frame, c.missing); }
        // A run shows its bounds without padding, as in take_[3-5].png, while a lone image keeps
        // its real name, take_0042.png.
        EXPECT_EQ(p->get_basename_ui(), c.ui_name);
    }
}

TEST(ImagesSeqParser, RescanFollowsTheFolder) {
    testutil::TempDir dir;
    for (uint32_t n : {1u, 2u, 4u, 5u}) touch(dir.file(take_name(n)));
    const ImagesSeqParserRef p = ImagesSeqParser::init_with_filepath(dir.file(take_name(2)));
    p->parse_folder();
    // Around 2, the files 1, 2, 4 and 5 give the run 1 to 2, with 3 missing.
    EXPECT_EQ(p->end_f, 2u);
    ASSERT_TRUE(p->str_missing_frame.has_value());

    // The gap is filled: the text of the earlier scan must not stay.
    touch(dir.file(take_name(3)));
    p->parse_folder();
    EXPECT_EQ(p->start_f, 1u);
    EXPECT_EQ(p->end_f, 5u);
    EXPECT_FALSE(p->str_missing_frame.has_value());

    // The bounds of the earlier scan are gone: the run is worked out again around the file.
    ASSERT_EQ(remove(dir.file(take_name(5)).c_str()), 0);
    ASSERT_EQ(remove(dir.file(take_name(4)).c_str()), 0);
    // With 4 and 5 removed, 1 to 3 remain. Numbers above the highest file present are not missing
    // frames, so there is no text.
    p->parse_folder();
    EXPECT_FALSE(p->error.has_value());
    EXPECT_EQ(p->start_f, 1u);
    EXPECT_EQ(p->end_f, 3u);
    EXPECT_FALSE(p->str_missing_frame.has_value());
}

// Names that are no frame of their own: a number past 32 bits, and a second name of the
// same number; neither may fill a gap of the run.
TEST(ImagesSeqParser, NamesThatAreNoFrame) {
    // 9999999999 has the ten digits of its sequence but exceeds 4294967295, so it neither extends
    // the run nor opens a gap after it. In the last row "7" and "7." are both number 7; the extra
    // name must not hide that 6 is absent between 5 and 7.
    const struct {
        const char *given;
        std::vector<std::string> names;
        uint32_t start, end;
        const char *missing;
    } cases[] = {
        {"/x/a0000000001.png", {"a0000000001.png", "a0000000002.png", "a9999999999.png"}, 1, 2, nullptr},
        {"/x/a0000000001.png", {"a0000000001.png", "a9999999999.png", "a9999999998.png"}, 1, 1, nullptr},
        {"/x/8", {"8", "7", "7.", "5"}, 7, 8, "1 missing frame : [6]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        const ImagesSeqParserRef p = ImagesSeqParser::init_with_filepath(c.given);
        // What the parser writes to stderr during the call is swallowed and not compared.
        testing::internal::CaptureStderr();
        p->update_from_list_basename_file(c.names);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(p->error.has_value()) << p->description();
        EXPECT_EQ(p->start_f, c.start);
        EXPECT_EQ(p->end_f, c.end);
        ASSERT_EQ(p->str_missing_frame.has_value(), c.missing != nullptr) << p->description();
        if (c.missing) { EXPECT_EQ(*p->str_missing_frame, c.missing); }
    }
}

TEST(ImagesSeqParser, ScanFailures) {
    testutil::TempDir dir;
    // The directory is still empty, so the scan cannot find the given file.
    const ImagesSeqParserRef missing = ImagesSeqParser::init_with_filepath(dir.file("take_0001.png"));
    missing->parse_folder();
    ASSERT_TRUE(missing->error.has_value());
    EXPECT_EQ(*missing->error, "File not found");

    // A single image: no scan, duration 1.
    touch(dir.file("logo.png"));
    // No digits stand before the extension, which makes this a still image and not a sequence of
    // one.
    const ImagesSeqParserRef still = ImagesSeqParser::init_with_filepath(dir.file("logo.png"));
    still->parse_folder();
    EXPECT_FALSE(still->error.has_value());
    EXPECT_EQ(still->get_duration_f(), 1u);
    EXPECT_EQ(still->get_basename_ui(), "logo.png");

    const ImagesSeqParserRef p = ImagesSeqParser::init();
    p->update_from_list_basename_file({});
    ASSERT_TRUE(p->error.has_value());
    EXPECT_EQ(*p->error, "Fail to get files from dir");

    // The given number is not among the files.
    const ImagesSeqParserRef q = ImagesSeqParser::init_with_filepath("/x/take_0005.png");
    q->update_from_list_basename_file({"take_0001.png", "take_0003.png"});
    ASSERT_TRUE(q->error.has_value());
    EXPECT_EQ(*q->error, "Fail to get images seq (2)");

    // The whole 32-bit range: the frame count does not fit.
    const ImagesSeqParserRef r = ImagesSeqParser::init_with_filepath("/x/a0000000000.png");
    // From 0 to 4294967295 there are 4294967296 frames, one more than a uint32_t holds.
    r->update_from_list_basename_file({"a0000000000.png", "a4294967295.png"});
    ASSERT_TRUE(r->error.has_value());
    EXPECT_EQ(*r->error, "Fail to get images sequence");

    const ImagesSeqParserRef bad = ImagesSeqParser::init();
    // A digit count other than 0 keeps this apart from the still image, whose duration is 1. With
    // the bounds reversed, 3 - 9 + 1 in unsigned arithmetic would wrap to 4294967291; the duration
    // has to be 0.
    bad->digits = 4;
    bad->start_f = 9;
    bad->end_f = 3;
    EXPECT_EQ(bad->get_duration_f(), 0u);
}

TEST(ImagesSeqParser, MembershipAndCopy) {
    const ImagesSeqParserRef p = ImagesSeqParser::init_with_filepath("/shots/take_0042.png");
    // Membership goes by the form of the path: folder, base name, digit count and extension must
    // match, case included. The file need not exist or lie within the current bounds, which are 42
    // to 42 here.
    EXPECT_TRUE(p->is_filepath_in_img_seq("/shots/take_9999.png"));
    EXPECT_FALSE(p->is_filepath_in_img_seq("/shots/take_999.png"));
    EXPECT_FALSE(p->is_filepath_in_img_seq("/shots/Take_0001.png"));
    EXPECT_FALSE(p->is_filepath_in_img_seq("/shots/take_0001.PNG"));
    EXPECT_FALSE(p->is_filepath_in_img_seq("/other/take_0001.png"));
    EXPECT_FALSE(p->is_filepath_in_img_seq("/shots/take_9999999999.png"));

    p->str_missing_frame = "1 missing frame : [3]";
    const ImagesSeqParserRef c = p->mutableCopyWithZone();
    EXPECT_NE(c.get(), p.get());
    EXPECT_EQ(c->description(), p->description());
    // Changing the copy must leave the original as it was, so the two share no base name.
    c->basename = "other";
    EXPECT_EQ(p->basename, "take_");
}

TEST(ImagesSeqParser, MissingRangeTexts) {
    EXPECT_EQ(ImagesSeqParser::get_str_missing_range_from_val({7, 1}), "[7]");
    // A range is a first number and a length, so its last number is 4294967290 + 5 - 1 =
    // 4294967294.
    EXPECT_EQ(ImagesSeqParser::get_str_missing_range_from_val({4294967290u, 5}), "[4294967290-4294967294]");
    // Between the neighbours 0 and 4294967295 the gap starts at 1 and holds 4294967295 - 0 - 1
    // numbers, which still fits 32 bits.
    const auto ranges = ImagesSeqParser::get_missing_ranges_from_list_sort_nsnum_unsigned({0, 4294967295u});
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].location, 1u);
    EXPECT_EQ(ranges[0].length, 4294967294u);
    // The list must be ascending. For 5 followed by 3 the unsigned difference would wrap to a huge
    // length, so such a pair has to give no range.
    EXPECT_TRUE(ImagesSeqParser::get_missing_ranges_from_list_sort_nsnum_unsigned({5, 3}).empty());
}

}  // namespace

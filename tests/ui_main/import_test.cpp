/*
 * Checks how paths handed to an import become tasks. import_walk_paths expands folders into a file
 * list, import_make_tasks turns that list into tasks, errors and warnings, and import_log_sheet
 * words the last two for the user. The tests build their trees in a temporary folder and mostly
 * feed one step's result to the next, so the expected order of the tasks rests on the order of the
 * walk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "container/mov/dxv_sample.h"
#include "queue_fixture.h"
#include "ui/main/import_files.h"

namespace fs = std::filesystem;

namespace {

class Import : public QueueUiTest {
protected:
    std::string mkdir(const std::string &rel) {
        fs::create_directories(dir_.file(rel));
        return dir_.file(rel);
    }
    // One byte is enough for the walk, while reading it as a movie fails, so this also makes the
    // broken files.
    std::string touch(const std::string &rel) {
        testutil::write_file(dir_.file(rel), "x", 1);
        return dir_.file(rel);
    }
    // PNGs "<stem>NNN.png" numbered by `numbers`, `digits` wide.
    void pngs(const std::string &stem, std::initializer_list<int> numbers, int digits = 3) {
        testutil::run_ffmpeg("-f lavfi -i color=c=red:size=16x16 -frames:v 1 " +
                             testutil::shell_quote(dir_.file("src.png")));
        for (int n : numbers) {
            std::string num = std::to_string(n);
            // 7 with 3 digits gets two zeros, "007"; a number already wider than `digits` gets
            // none, as max stops the count from going negative.
            num.insert(0, size_t(std::max(0, digits - int(num.size()))), '0');
            fs::copy_file(dir_.file("src.png"), dir_.file(stem + num + ".png"));
        }
        // Left in place it would be walked and imported as one more image.
        fs::remove(dir_.file("src.png"));
    }
    testutil::TempDir dir_;
};

TEST_F(Import, WalkExpandsFoldersInNameOrderOnceEach) {
    const std::string root = mkdir("root");
    mkdir("root/sub/deeper");
    touch("root/b.mov");
    touch("root/a.mov");
    touch("root/.hidden");
    touch("root/.DS_Store");
    touch("root/Thumbs.db");
    touch("root/sub/deeper/c.mov");
    // Links back up the tree and to a folder already walked are not walked again.
    fs::create_directory_symlink("..", dir_.file("root/sub/up"));
    fs::create_directory_symlink(".", dir_.file("root/sub/deeper/self"));
    fs::create_directory_symlink(dir_.file("root/sub"), dir_.file("root/z_link_to_sub"));

    const std::string missing = dir_.file("missing.mov");
    const std::string ds = touch(".DS_Store");
    // root comes twice and must be walked once. The missing path is kept in the list, and a
    // .DS_Store named directly is kept although one found inside a folder is skipped.
    std::vector<std::string> got = import_walk_paths({root, missing, ds, root});
    // z_link_to_sub sorts after sub, so its target has been walked by then and it adds nothing.
    EXPECT_EQ(got, (std::vector<std::string>{root + "/.hidden", root + "/a.mov", root + "/b.mov",
                                             root + "/sub/deeper/c.mov", missing, ds}));

    // A folder that is only a cycle gives nothing, and ends.
    const std::string loop = mkdir("loop");
    fs::create_directory_symlink(".", dir_.file("loop/again"));
    EXPECT_TRUE(import_walk_paths({loop}).empty());
    EXPECT_TRUE(import_walk_paths({}).empty());
}

TEST_F(Import, AHundredNumberedImagesMakeOneTask) {
    std::vector<int> numbers;
    for (int i = 1; i <= 100; ++i) numbers.push_back(i);
    testutil::run_ffmpeg("-f lavfi -i color=c=red:size=16x16 -frames:v 100 -start_number 1 " +
                         testutil::shell_quote(dir_.file("shot_%03d.png")));
    const std::vector<std::string> files = import_walk_paths({dir_.path()});
    ASSERT_EQ(files.size(), 100u);
    ImportResult r = import_make_tasks(files, settings_);
    ASSERT_EQ(r.tasks.size(), 1u);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.tasks[0]->is_img_seq());
    EXPECT_EQ(r.tasks[0]->state, 0u);
    EXPECT_TRUE(r.tasks[0]->setting);
    // The skip list lives for one import: the same sequence again is a new task.
    ImportResult again = import_make_tasks(files, settings_);
    ASSERT_EQ(again.tasks.size(), 1u);
    EXPECT_NE(again.tasks[0]->uuid, r.tasks[0]->uuid);
}

TEST_F(Import, SequencesDigitsMissingFramesAndBadFiles) {
    pngs("take", {1, 2, 3}, 3);
    pngs("take", {1, 2}, 4);        // differs only in its digit count: its own sequence
    pngs("gap_", {1, 2, 5, 6}, 2);  // frames 3 and 4 missing
    const std::string bad = touch("broken.mov");
    ImportResult r = import_make_tasks(import_walk_paths({dir_.path()}), settings_);

    ASSERT_EQ(r.tasks.size(), 3u);
    // Name order puts gap_ ahead of the two take sequences; broken.mov comes earlier still but
    // makes no task.
    EXPECT_EQ(r.tasks[0]->get_basename_main_file_for_ui().rfind("gap_", 0), 0u);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].rfind(bad + " : ", 0), 0u) << r.errors[0];
    // The log line carries the message without its path: the 3 skips the " : " between them.
    EXPECT_TRUE(log().contains("Task creation error : " + r.errors[0].substr(bad.size() + 3)));
    ASSERT_EQ(r.warnings.size(), 1u);
    // Missing frames do not refuse the sequence, they only give a warning, under the name of its
    // first frame.
    EXPECT_EQ(r.warnings[0].rfind(dir_.file("gap_01.png") + " : ", 0), 0u) << r.warnings[0];
}

// A DXV clip whose samples name no texture the decoder reads (the code in file order) is
// refused with the line the render gives, as other unreadable files are, not queued to fail
// at Play; one that names its texture is queued.
TEST_F(Import, ADxvClipOfAnUnknownTextureIsRefused) {
    using dxv_sample::code;
    const std::string good = dir_.file("good.mov"), bad = dir_.file("bad.mov");
    testutil::write_file(good, dxv_sample::mov(code("DXT1"), code("DXT1"), 3, 64, 48));
    // Differs from the good clip only in the second code, whose four bytes are reversed.
    testutil::write_file(bad, dxv_sample::mov(code("DXT1"), __builtin_bswap32(code("DXT1")), 3, 64, 48));
    ImportResult r = import_make_tasks({good, bad}, settings_);
    ASSERT_EQ(r.tasks.size(), 1u);
    EXPECT_EQ(r.tasks[0]->in_main_file->filepath.value_or(""), good);
    EXPECT_FALSE(r.tasks[0]->error) << *r.tasks[0]->error;
    EXPECT_EQ(r.errors, std::vector<std::string>{bad + " : Unknown dxv codec"});
}

TEST_F(Import, LogSheetTitlesAndSections) {
    // No messages means no sheet. The title takes its plural per kind: two errors and one warning
    // give "Errors/Warning", with an empty line between the sections.
    struct Case {
        std::vector<std::string> errors, warnings;
        std::optional<std::string> title;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {}, std::nullopt, {}},
        {{"a : e"}, {}, "Import Error", {"ERROR :", "a : e"}},
        {{}, {"b : w"}, "Import Warning", {"WARNING :", "b : w"}},
        {{"a : e", "c : e"}, {"b : w"}, "Import Errors/Warning", {"ERROR :", "a : e", "c : e", "", "WARNING :", "b : w"}},
    };
    for (const Case &c : cases) {
        ImportResult r;
        r.errors = c.errors;
        r.warnings = c.warnings;
        std::optional<ImportLogSheet> s = import_log_sheet(r);
        ASSERT_EQ(s.has_value(), c.title.has_value());
        if (!s) continue;
        EXPECT_EQ(s->title, *c.title);
        EXPECT_EQ(s->lines, c.lines);
    }
    // import_log_sheet also writes its messages to the log, which gathers the lines of the cases
    // above.
    EXPECT_TRUE(log().contains("Import error : c : e"));
    EXPECT_TRUE(log().contains("Import warning : b : w"));
}

}  // namespace

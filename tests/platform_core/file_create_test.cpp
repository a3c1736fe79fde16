#include "platform/core/file_create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testutil/testutil.h"

TEST(FileCreate, NumberedNames) {
    struct Case {
        const char *path;
        unsigned long n;
        const char *expected;
    } cases[] = {
        {"/a/clip.mov", 1, "/a/clip_1.mov"}, {"/a/clip.mov", 12, "/a/clip_12.mov"}, {"/a/b.tar.gz", 2, "/a/b.tar_2.gz"},
        {"/a.d/clip", 1, "/a.d/clip_1"},     {"/a/.hidden", 3, "/a/.hidden_3"},     {"clip.wav", 1, "clip_1.wav"},
    };
    for (const Case &c : cases) EXPECT_EQ(file_numbered_path(c.path, c.n), c.expected) << c.path;
}

TEST(FileCreate, NeverReplacesAnEntryAndMovesToTheNextFreeName) {
    testutil::TempDir dir;
    const std::string base = dir.file("clip.mov");
    testutil::write_file(base, "old", 3);
    testutil::write_file(dir.file("clip_1.mov"), "one", 3);
    ASSERT_EQ(mkdir(dir.file("clip_2.mov").c_str(), 0755), 0);
    // A dangling link is taken too, and never followed.
    ASSERT_EQ(symlink(dir.file("target.mov").c_str(), dir.file("clip_3.mov").c_str()), 0);

    std::string path = base;
    FILE *f = file_create_exclusive(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(path, dir.file("clip_4.mov"));
    fputs("new", f);
    fclose(f);
    EXPECT_EQ(testutil::read_file(base), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(testutil::read_file(dir.file("clip_1.mov")), (std::vector<uint8_t>{'o', 'n', 'e'}));
    EXPECT_EQ(testutil::read_file(dir.file("clip_4.mov")), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_NE(access(dir.file("target.mov").c_str(), F_OK), 0);

    // A free name is created as asked.
    std::string free_path = dir.file("other.wav");
    f = file_create_exclusive(free_path);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(free_path, dir.file("other.wav"));
}

TEST(FileCreate, OtherFailuresKeepThePathAndSetErrno) {
    testutil::TempDir dir;
    std::string path = dir.file("missing/clip.mov");
    errno = 0;
    EXPECT_EQ(file_create_exclusive(path), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(path, dir.file("missing/clip.mov"));
}

// Outputs are made under "<folder>/.<name>.part" and named at commit, never replacing an
// entry; a name whose temporary file exists is taken, and that file is never opened.
TEST(FileCreate, TemporaryNamesUntilCommitted) {
    EXPECT_EQ(file_part_path("/a/clip.mov"), "/a/.clip.mov.part");
    EXPECT_EQ(file_part_path("clip.wav"), ".clip.wav.part");

    testutil::TempDir dir;
    const std::string base = dir.file("clip.mov");
    testutil::write_file(dir.file(".clip.mov.part"), "left", 4);  // a killed run's
    std::string path = base;
    FILE *f = file_create_part(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(path, dir.file("clip_1.mov"));
    EXPECT_TRUE(file_output_name_taken(path));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    fputs("new", f);
    ASSERT_TRUE(file_commit_part(f, path));
    EXPECT_EQ(path, dir.file("clip_1.mov"));
    EXPECT_EQ(testutil::read_file(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_NE(access(dir.file(".clip_1.mov.part").c_str(), F_OK), 0);
    EXPECT_EQ(testutil::read_file(dir.file(".clip.mov.part")).size(), 4u);

    // A name that appeared during the write is kept; the file moves to the next free one.
    std::string raced = dir.file("raced.mov");
    f = file_create_part(raced);
    ASSERT_NE(f, nullptr);
    testutil::write_file(dir.file("raced.mov"), "other", 5);
    testutil::write_file(dir.file(".raced_1.mov.part"), "x", 1);
    ASSERT_TRUE(file_commit_part(f, raced));
    EXPECT_EQ(raced, dir.file("raced_2.mov"));
    EXPECT_EQ(testutil::read_file(dir.file("raced.mov")).size(), 5u);

    // Abandoned: the temporary file goes, the name was never given.
    std::string dropped = dir.file("dropped.wav");
    f = file_create_part(dropped);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(file_abandon_part(f, dropped));
    EXPECT_FALSE(file_output_name_taken(dropped));
}

TEST(FileCreate, SyncBehindAWriteLeavesItsBytesAndStopsAtOnce) {
    testutil::TempDir dir;
    std::string path = dir.file("big.mov");
    FILE *f = file_create_part(path);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> block(1 << 20);
    uint64_t end = 0;
    {
        FileSyncBehind sync(f);
        // Syncs are asked for while the writes go on; one is still wanted at destruction.
        for (int i = 0; i < 40; i++) {
            std::fill(block.begin(), block.end(), static_cast<uint8_t>(i));
            ASSERT_EQ(fwrite(block.data(), 1, block.size(), f), block.size());
            fflush(f);
            end += block.size();
            sync.wrote_to(end);
        }
    }
    { FileSyncBehind idle(f); }  // never asked: stops at once
    ASSERT_TRUE(file_commit_part(f, path));
    const std::vector<uint8_t> bytes = testutil::read_file(path);
    ASSERT_EQ(bytes.size(), end);
    for (int i = 0; i < 40; i++) EXPECT_EQ(bytes[(size_t(i) << 20) + 12345], i);
}

namespace {

std::atomic<int> g_failed_syncs{0};

// EIO at the first call, ENOSPC after: the first one is what a writer must report.
int failing_sync(int) {
    errno = g_failed_syncs.fetch_add(1) == 0 ? EIO : ENOSPC;
    return -1;
}

}  // namespace

// A write-back error is reported once per open file: the sync behind the writes keeps the
// first one it met for the writer, which would otherwise commit a damaged file.
TEST(FileCreate, SyncBehindKeepsItsFirstError) {
    testutil::TempDir dir;
    std::string path = dir.file("failing.mov");
    FILE *f = file_create_part(path);
    ASSERT_NE(f, nullptr);
    g_failed_syncs = 0;
    FileSyncBehind::set_sync_function_for_tests(failing_sync);
    {
        FileSyncBehind sync(f);
        sync.wrote_to(uint64_t{16} << 20);
        while (g_failed_syncs.load() < 1) std::this_thread::yield();
        sync.wrote_to(uint64_t{32} << 20);
        while (g_failed_syncs.load() < 2) std::this_thread::yield();
        EXPECT_EQ(sync.finish(), EIO);
        EXPECT_EQ(sync.finish(), EIO);
    }
    FileSyncBehind::set_sync_function_for_tests(nullptr);
    {
        FileSyncBehind quiet(f);
        EXPECT_EQ(quiet.finish(), 0);
    }
    EXPECT_TRUE(file_abandon_part(f, path));
}

// A temporary file no writer holds is left over (it can be deleted); one being written, or
// an entry that is not a regular file, is not.
TEST(FileCreate, LeftOverTemporaryFiles) {
    testutil::TempDir dir;
    testutil::write_file(dir.file(".killed.mov.part"), "left", 4);
    ASSERT_EQ(mkdir(dir.file(".folder.mov.part").c_str(), 0755), 0);
    std::string live = dir.file("live.mov");
    FILE *f = file_create_part(live);
    ASSERT_NE(f, nullptr);
    const struct {
        const char *name;
        bool left_over;
    } cases[] = {{"killed.mov", true}, {"live.mov", false}, {"folder.mov", false}, {"none.mov", false}};
    for (const auto &c : cases) EXPECT_EQ(file_part_left_over(dir.file(c.name)), c.left_over) << c.name;
    EXPECT_TRUE(file_abandon_part(f, live));
}

// Another run that looks at a temporary file while it is created, written, named or removed
// never calls it left over, whichever way the file is made: unnamed and then named, or by
// its name (file systems without unnamed files).
TEST(FileCreate, ALiveTemporaryFileIsNeverCalledLeftOver) {
    testutil::TempDir dir;
    const std::string path = dir.file("raced.mov");
    const struct {
        const char *name;
        bool unnamed, commit;
    } cases[] = {
        {"unnamed, named at the end", true, true},
        {"unnamed, given up", true, false},
        {"created by name, named at the end", false, true},
        {"created by name, given up", false, false},
    };
    for (const auto &c : cases) {
        file_part_set_unnamed_creation_for_tests(c.unnamed);
        std::atomic<bool> done{false};
        std::atomic<long> looks{0}, called_left_over{0};
        std::thread other_run([&] {
            while (!done.load()) {
                if (file_part_left_over(path)) ++called_left_over;
                ++looks;
            }
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        int runs = 0;
        bool failed = false;
        while (!failed && (runs < 100 || std::chrono::steady_clock::now() < end)) {
            std::string p = path;
            FILE *f = file_create_part(p);
            failed = !f || p != path;
            if (!f) break;
            fputs("header", f);
            fflush(f);
            if (c.commit) {
                failed = !file_commit_part(f, p) || unlink(p.c_str()) != 0;
            } else {
                failed = !file_abandon_part(f, p);
            }
            ++runs;
        }
        done = true;
        other_run.join();
        EXPECT_FALSE(failed) << c.name << ": " << strerror(errno);
        EXPECT_GT(looks.load(), runs) << c.name;
        EXPECT_EQ(called_left_over.load(), 0) << c.name << ", in " << looks.load() << " looks over " << runs << " runs";
    }
    file_part_set_unnamed_creation_for_tests(true);
}

// A file given up says what became of it: removed, or why not. With its folder renamed under
// it the file stays there and the name it had holds nothing of ours (another run's file now
// under that name is never removed).
TEST(FileCreate, GivingUpAFileSaysWhetherItWasRemoved) {
    testutil::TempDir dir;
    const struct {
        const char *name;
        bool commit, rename_folder, other_file_after;
    } cases[] = {
        {"abandoned", false, false, false},
        {"abandoned, folder renamed", false, true, false},
        {"abandoned, folder renamed, name taken again", false, true, true},
        {"commit fails, folder renamed", true, true, false},
        {"commit fails, folder renamed, name taken again", true, true, true},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file("f" + std::to_string(k)), moved = dir.file("moved" + std::to_string(k));
        ++k;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::string path = folder + "/clip.mov";
        FILE *f = file_create_part(path);
        ASSERT_NE(f, nullptr);
        fputs("ours", f);
        if (c.rename_folder) {
            ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
        }
        if (c.other_file_after) {
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            testutil::write_file(file_part_path(path), "theirs", 6);
        }
        errno = 0;
        int removal = -1;
        const bool done = c.commit ? file_commit_part(f, path, &removal) : file_abandon_part(f, path);
        const int e = errno;
        if (c.commit) {
            EXPECT_FALSE(done);
            EXPECT_EQ(e, ENOENT);  // the rename's
            EXPECT_EQ(removal, ENOENT);
        } else if (c.rename_folder) {
            EXPECT_FALSE(done);
            EXPECT_EQ(e, ENOENT);
        } else {
            EXPECT_TRUE(done);
            EXPECT_FALSE(file_output_name_taken(path));
        }
        if (c.rename_folder) {
            EXPECT_EQ(testutil::read_file(moved + "/.clip.mov.part").size(), 4u);  // still there, whole
        }
        if (c.other_file_after) {
            EXPECT_EQ(testutil::read_file(file_part_path(path)), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
        }
    }
}

// A program ending at once removes the temporary files it still has open, and only those
// still under their name (not a committed file, nor another file under a temporary name);
// a creation after that waits for the end. Run in a child: the program ends there.
TEST(FileCreateDeathTest, TheProgramsEndRemovesTheTemporaryFilesStillOpen) {
    testutil::TempDir dir;
    const auto run = [&] {
        std::string committed = dir.file("done.mov"), open = dir.file("open.mov"), moved = dir.file("moved.mov");
        FILE *a = file_create_part(committed);
        FILE *b = file_create_part(open);
        FILE *c = file_create_part(moved);
        if (!a || !b || !c || !file_commit_part(a, committed)) _exit(10);
        // Another file now under the temporary name of `moved`.
        if (rename(file_part_path(moved).c_str(), dir.file("elsewhere").c_str()) != 0) _exit(11);
        testutil::write_file(file_part_path(moved), "other", 5);
        const std::vector<FilePartRemoval> removed = file_parts_remove_at_exit();
        if (removed.size() != 1 || removed[0].part != file_part_path(open) || removed[0].error != 0) _exit(12);
        struct stat st;
        if (lstat(file_part_path(open).c_str(), &st) == 0) _exit(13);
        if (lstat(committed.c_str(), &st) != 0 || lstat(file_part_path(moved).c_str(), &st) != 0) _exit(14);
        std::atomic<bool> created{false};
        std::thread([&] {
            std::string late = dir.file("late.mov");
            file_create_part(late);
            created.store(true);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (created.load() || lstat(file_part_path(dir.file("late.mov")).c_str(), &st) == 0) _exit(15);
        _exit(0);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// A named pipe among the imported files: refused with a line of the error sheet, without
// being opened (an open for reading would wait for a writer).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "queue_fixture.h"
#include "ui/main/import_files.h"

namespace {

class ImportPipe : public QueueUiTest {
protected:
    testutil::TempDir dir_;
};

TEST_F(ImportPipe, NamedPipesGoToTheErrorSheet) {
    const std::string clip = dir_.file("a.mov");
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25 -frames:v 2 -c:v hap " + testutil::shell_quote(clip));
    std::vector<std::string> pipes;
    for (const char *name : {"b.mov", "c.png", "d.wav", "e.mkv"}) {
        pipes.push_back(dir_.file(name));
        ASSERT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
    }
    const ImportResult r = import_make_tasks(import_walk_paths({dir_.path()}), settings_);
    ASSERT_EQ(r.tasks.size(), 1u);
    ASSERT_EQ(r.errors.size(), pipes.size());
    std::vector<std::string> lines{"ERROR :"};
    for (size_t i = 0; i < pipes.size(); ++i) {
        EXPECT_EQ(r.errors[i].rfind(pipes[i] + " : ", 0), 0u) << r.errors[i];
        EXPECT_NE(r.errors[i].find("Not a regular file"), std::string::npos) << r.errors[i];
        lines.push_back(r.errors[i]);
    }
    const std::optional<ImportLogSheet> sheet = import_log_sheet(r);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, "Import Error");
    EXPECT_EQ(sheet->lines, lines);
}

}  // namespace

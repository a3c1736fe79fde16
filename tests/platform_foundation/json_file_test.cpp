/*
 * Checks JSON parsing, dumping and conversion to unsigned numbers, then the file helpers: atomic
 * replacement, whole-file reads and the refusal of anything but regular files, also through the
 * XML reader. The file tests work in a temporary folder and compare both the results and the error
 * texts. After atomic writes that succeed, fail or are declined, the folder is listed to show that
 * no temporary file remains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <string>

#include "platform/foundation/file_io.h"
#include "platform/foundation/json.h"
#include "platform/foundation/xml_reader.h"
#include "testutil/testutil.h"

namespace {

TEST(Json, ParseRefusesScalarsAndDeepDocuments) {
    Json v;
    std::string error;
    EXPECT_TRUE(json_parse("{\"items\":[1,2]}", &v, &error)) << error;
    EXPECT_TRUE(json_parse("[]", &v, &error));
    // The first four are valid JSON values but are refused because the root must be an array or an
    // object; the rest are malformed. The error is cleared before each call, so the text found
    // afterwards comes from that call.
    for (const char *t : {"1", "\"s\"", "true", "null", "", "{", "{\"a\":}", "[1,]"}) {
        SCOPED_TRACE(t);
        error.clear();
        EXPECT_FALSE(json_parse(t, &v, &error));
        EXPECT_FALSE(error.empty());
    }
    // Nesting of 100000 levels must fail with an ordinary error, while 100 levels must pass. The
    // exact limit between them is not fixed here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(json_parse(deep, &v, &error));
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(json_parse(fine, &v, &error));
    // Brackets inside strings do not count.
    EXPECT_TRUE(json_parse("[\"" + std::string(1000, '[') + "\\\"\"]", &v, &error)) << error;
}

TEST(Json, DumpIsSortedWithPlainSlashes) {
    // Keys go in as b, a, c and come out sorted. The lone byte FF is not valid UTF-8 and is
    // written as the replacement character, EF BF BD, instead of failing the dump.
    Json o = Json::object();
    o["b"] = "a/b";
    o["a"] = 1;
    o["c"] = std::string("\xFF");
    EXPECT_EQ(json_dump_pretty(o), "{\n  \"a\": 1,\n  \"b\": \"a/b\",\n  \"c\": \"\xEF\xBF\xBD\"\n}");
}

TEST(Json, UnsignedValues) {
    struct Case {
        Json v;
        bool ok;
        uint32_t out;
    };
    // Fractions are cut off, so 3.9 gives 3 and 4294967295.5 still fits, while 4294967296 does
    // not. A negative value is refused even when cutting it would give 0, as with -0.5. Booleans
    // count as 1 and 0, but a string of digits is not converted.
    const Case cases[] = {
        {Json(0), true, 0},
        {Json(10), true, 10},
        {Json(4294967295u), true, 4294967295u},
        {Json(4294967296u), false, 0},
        {Json(-10), false, 0},
        {Json(-0.5), false, 0},
        {Json(3.9), true, 3},
        {Json(4294967295.5), true, 4294967295u},
        {Json(4294967296.0), false, 0},
        {Json(std::numeric_limits<double>::infinity()), false, 0},
        {Json(std::numeric_limits<double>::quiet_NaN()), false, 0},
        {Json(true), true, 1},
        {Json(false), true, 0},
        {Json("10"), false, 0},
        {Json(nullptr), false, 0},
        {Json::array(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v.dump());
        uint32_t out = 77;
        EXPECT_EQ(json_to_u32(c.v, &out), c.ok);
        // The output is compared only on success; what a refused value leaves in it is not part of
        // the check.
        if (c.ok) { EXPECT_EQ(out, c.out); }
    }
}

TEST(FileIo, AtomicWriteReplacesOrLeavesTheOldFile) {
    testutil::TempDir dir;
    const std::string path = dir.file("a.txt");
    std::string error, text;
    ASSERT_TRUE(write_file_atomic(path, std::string("first"), &error)) << error;
    ASSERT_TRUE(write_file_atomic(path, std::string("second"), &error)) << error;
    ASSERT_TRUE(read_whole_file(path, &text, &error)) << error;
    EXPECT_EQ(text, "second");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // With a umask of 022 the mode is 0644, and masking with 0044 leaves 0044; a mode of 0600
    // would leave 0.
    EXPECT_NE(st.st_mode & 0044, 0u);  // not the private mode of a temporary file

    // A failed write reports the system's reason and leaves nothing behind.
    EXPECT_FALSE(write_file_atomic(dir.file("no/such/folder/b.txt"), std::string("x"), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(write_file_atomic(dir.path(), std::string("x"), &error));  // a folder is not replaced
    // The -A option also lists names that start with a dot, so a hidden leftover would show.
    const auto r = testutil::run_command("ls -A " + testutil::shell_quote(dir.path()));
    EXPECT_EQ(r.output, "a.txt\n");

    EXPECT_TRUE(is_existing_file(path));
    EXPECT_FALSE(is_existing_file(dir.path()));
    EXPECT_FALSE(is_existing_file(dir.file("none")));
    EXPECT_FALSE(read_whole_file(dir.path(), &text, &error));
    EXPECT_FALSE(read_whole_file(dir.file("none"), &text, &error));
    ASSERT_TRUE(write_file_atomic(path, std::string(100, 'x'), &error));
    // The last argument is the largest size accepted, inclusive: 100 bytes are refused at 99 and
    // read at 100.
    EXPECT_FALSE(read_whole_file(path, &text, &error, 99));
    EXPECT_TRUE(read_whole_file(path, &text, &error, 100));

    // A writer that finds a newer file in place keeps it: the complete new file is asked
    // about before the rename, and removed when declined.
    int asked = 0;
    bool seen_complete = false;
    // Declining is not a failure: the call still returns true, and only the unchanged content
    // shows that nothing was replaced.
    EXPECT_TRUE(write_file_atomic(path, std::string("older"), &error, [&] {
        ++asked;
        // The pattern stands outside the quotes so that the shell expands it. It finds the
        // temporary file next to a.txt, which must already hold the full text when the question is
        // asked.
        const auto tmp = testutil::run_command("cat " + testutil::shell_quote(dir.path()) + "/a.txt.*");
        seen_complete = tmp.output == "older";
        return false;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(seen_complete);
    ASSERT_TRUE(read_whole_file(path, &text, &error)) << error;
    EXPECT_EQ(text, std::string(100, 'x'));
    EXPECT_TRUE(write_file_atomic(path, std::string("newer"), &error, [] { return true; }));
    ASSERT_TRUE(read_whole_file(path, &text, &error)) << error;
    EXPECT_EQ(text, "newer");
    EXPECT_EQ(testutil::run_command("ls -A " + testutil::shell_quote(dir.path())).output, "a.txt\n");
}

}  // namespace

namespace {

// Counts start tags, nested and self-closing ones included.
struct CountingHandler : XmlEventHandler {
    int elements = 0;
    void xml_start_element(const std::string &, const XmlAttributes &) override { ++elements; }
};

// A named pipe without a writer: every reader refuses it at once instead of waiting in open.
TEST(FileIo, NamedPipesAreRefusedWithoutWaiting) {
    testutil::TempDir dir;
    const std::string pipe = dir.file("preset.xml"), file = dir.file("a.xml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(write_file_atomic(file, std::string("<setting><params k=\"a\" v=\"1\" /></setting>"), &error));
    // A false answer does not mean a regular file: folders and missing paths give false too.
    EXPECT_TRUE(is_special_file(pipe));
    EXPECT_TRUE(is_special_file("/dev/null"));
    EXPECT_FALSE(is_special_file(file));
    EXPECT_FALSE(is_special_file(dir.path()));
    EXPECT_FALSE(is_special_file(dir.file("none")));

    std::string text;
    EXPECT_FALSE(read_whole_file(pipe, &text, &error));
    EXPECT_EQ(error, "not a regular file: " + pipe);
    EXPECT_EQ(open_regular_file(pipe, &error), nullptr);
    EXPECT_EQ(error, "not a regular file: " + pipe);
    CountingHandler h;
    EXPECT_FALSE(xml_parse_file(pipe, h, &error));
    EXPECT_EQ(error, "not a regular file: " + pipe);
    EXPECT_TRUE(xml_parse_file(file, h, &error)) << error;
    // The setting element and the params inside it make 2. The same handler went through the
    // refused pipe first, so the count also shows that no element was reported from there.
    EXPECT_EQ(h.elements, 2);
    EXPECT_FALSE(xml_parse_file(dir.file("none"), h, &error));
    // Finding the text at position 0 checks the prefix only; the system's reason after it is left
    // open.
    EXPECT_EQ(error.rfind("can't open " + dir.file("none") + ": ", 0), 0u) << error;
}

}  // namespace

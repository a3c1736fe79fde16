// The atomic write never touches the process's umask: other threads create their output
// files at the same time, and a umask set to 0 for a moment would give them mode 0666.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/foundation/file_io.h"
#include "testutil/testutil.h"

namespace {
std::atomic<int> g_umask_calls{0};
}

// Every umask() call of this test program comes here first.
extern "C" mode_t umask(mode_t mask) noexcept {
    using UmaskFn = mode_t (*)(mode_t);
    static const UmaskFn real = reinterpret_cast<UmaskFn>(dlsym(RTLD_NEXT, "umask"));
    g_umask_calls.fetch_add(1);
    return real(mask);
}

namespace {

TEST(FileIo, AtomicWriteLeavesTheUmaskAloneAndFollowsIt) {
    testutil::TempDir dir;
    const int before = g_umask_calls.load();
    std::string error;
    ASSERT_TRUE(write_file_atomic(dir.file("a.txt"), std::string("first"), &error)) << error;
    ASSERT_TRUE(write_file_atomic(dir.file("a.txt"), std::string("second"), &error)) << error;
    EXPECT_EQ(g_umask_calls.load(), before);

    // The same mode as a file this process creates with 0666.
    const int fd = open(dir.file("plain.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat written, plain;
    ASSERT_EQ(stat(dir.file("a.txt").c_str(), &written), 0);
    ASSERT_EQ(stat(dir.file("plain.txt").c_str(), &plain), 0);
    EXPECT_EQ(written.st_mode & 0777, plain.st_mode & 0777);
}

}  // namespace

// A block in a memory file, mapped by another reader from its descriptor's path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/shared_bytes.h"
#include "testutil/testutil.h"

namespace {

std::string descriptor_path(int fd) { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd); }

TEST(SharedBytes, AnotherReaderMapsTheBytesWrittenOfExactlyTheirSize) {
    SharedBytes bytes(3 << 20, true);
    ASSERT_GE(bytes.fd(), 0);
    for (size_t i = 0; i < bytes.size(); i += 4096) EXPECT_EQ(bytes.data()[i], 0) << i;
    std::memcpy(bytes.data(), "movie", 5);
    bytes.data()[(2 << 20) + 4] = 7;
    bytes.shrink((2 << 20) + 5);
    const std::string path = descriptor_path(bytes.fd());
    const auto mapped = SharedBytes::map_file(path.c_str(), (2 << 20) + 5);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::memcmp(mapped->data(), "movie", 5), 0);
    EXPECT_EQ(mapped->data()[(2 << 20) + 4], 7);
    // Any other size is another file's.
    EXPECT_FALSE(SharedBytes::map_file(path.c_str(), 3 << 20));
    EXPECT_FALSE(SharedBytes::map_file(path.c_str(), 5));
}

TEST(SharedBytes, OnlyAMemoryFileIsMapped) {
    testutil::TempDir dir;
    const std::string file = dir.file("movie.bin");
    testutil::write_file(file, "0123456789abcdef", 16);
    EXPECT_FALSE(SharedBytes::map_file(file.c_str(), 16));
    EXPECT_FALSE(SharedBytes::map_file("/proc/self/fd/100000", 16));
    EXPECT_FALSE(SharedBytes::map_file(nullptr, 16));
    // A block kept to this process has no descriptor to give.
    SharedBytes own(16, false);
    EXPECT_EQ(own.fd(), -1);
    EXPECT_EQ(own.size(), 16u);
}

}  // namespace

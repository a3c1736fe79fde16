#pragma once
// Where the fuzz targets whose reader takes a path write each input: one file per process
// and name, in memory (/dev/shm) when it can, since a disk write per run would cost more
// than the parse.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_target {

inline std::string scratch_path(const std::string &name) {
    const char *tmp = getenv("TMPDIR");
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    return std::string(dir) + "/zelqa_fuzz_" + std::to_string(getpid()) + "_" + name;
}

// False when the file could not be written.
inline bool write_scratch(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace fuzz_target

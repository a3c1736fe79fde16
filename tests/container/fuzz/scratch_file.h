#pragma once
// Where the fuzz targets whose reader takes a path write each input: a folder of the
// process's own, in memory (/dev/shm) when it can, since a disk write per run would cost
// more than the parse. The folder and what it holds are removed when the process exits;
// scripts/fuzz.sh gives the folders a parent of its own (ZELQA_FUZZ_SCRATCH) and removes
// it at its end, for the ends that run no exit handler (a crash, a hang, Ctrl-C).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_target {

inline std::string &scratch_folder_name() {
    static std::string folder;
    return folder;
}

inline void remove_scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder_name(), ignored);
}

// The start of every scratch path: the process's folder, or, when it cannot be made, its
// name in the parent folder.
inline const std::string &scratch_prefix() {
    static const std::string prefix = [] {
        const char *parent = getenv("ZELQA_FUZZ_SCRATCH");
        const char *tmp = getenv("TMPDIR");
        const std::string base = parent && *parent               ? parent
                                 : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                 : tmp && *tmp                   ? tmp
                                                                 : "/tmp";
        std::string folder = base + "/zelqa_fuzz_" + std::to_string(getpid()) + "_XXXXXX";
        if (!mkdtemp(folder.data())) return base + "/zelqa_fuzz_" + std::to_string(getpid()) + "_";
        scratch_folder_name() = folder;
        atexit(remove_scratch_folder);
        return folder + "/";
    }();
    return prefix;
}

inline std::string scratch_path(const std::string &name) { return scratch_prefix() + name; }

// False when the file could not be written.
inline bool write_scratch(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace fuzz_target

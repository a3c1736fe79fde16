#pragma once
// A source a pass finds it cannot read (its file changed since its probe, a read past its
// budget, a video it cannot open or decode): refused as the console refuses a file before a
// render, naming the file and the reason, not failed as the pass's own fault.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/core/errors.h"

struct MediaInfo;

class SourceRefusal : public ProcessError {
public:
    SourceRefusal(std::string path, const char *reason) : ProcessError(reason), path_(std::move(path)) {}
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Runs `step`, which opens or decodes the source at `path`: what it throws, but memory running
// out, refuses that source (SourceRefusal).
template <typename Step>
auto reading_source(const char *path, Step &&step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::bad_alloc &) { throw; } catch (const SourceRefusal &) {
        throw;
    } catch (const std::exception &e) { throw SourceRefusal(path ? path : "", e.what()); }
}

// The sources of a pass: the main one and its WAV inputs (any may be null).
struct PassSources {
    const MediaInfo *main;
    MediaInfo *const *wavs;
    uint32_t nb_wavs;
};

// The source that is not the file its probe found any more (another file at its name, or
// none): the first of the main source and the WAV inputs; the main source's path when each
// still is.
std::string changed_source_path(const PassSources &sources);
// The source written since its probe (the same file, another size or modification time):
// the first of the main source and the WAV inputs; empty when none was.
std::string source_written_since(const PassSources &sources);
// The file refused when `e` refuses a source: a SourceRefusal's own, the changed one for a
// FileChangedError, the main source for a read past its budget (FfCostRefusal); none for any
// other failure.
std::optional<std::string> refused_source_path(const std::exception &e, const PassSources &sources);

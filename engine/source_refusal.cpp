/*
 * Finds which file to name when a pass stops on an exception. The exception's type picks the
 * route; the checks on files compare each source with the identity kept in its MediaInfo, the main
 * source before the WAV inputs, and stop at the first match.
 */
#include "engine/source_refusal.h"

#include <sys/stat.h>

#include <vector>

#include "pipeline/probe/ff_open_guard.h"
#include "pipeline/probe/media_info.h"
#include "platform/core/file_identity.h"

namespace {

std::vector<const MediaInfo *> all_of(const PassSources &s) {
    std::vector<const MediaInfo *> all;
    if (s.main) all.push_back(s.main);
    for (uint32_t i = 0; s.wavs && i < s.nb_wavs; ++i)
        if (s.wavs[i]) all.push_back(s.wavs[i]);
    return all;
}

}  // namespace

std::string changed_source_path(const PassSources &sources) {
    for (const MediaInfo *m : all_of(sources)) {
        // Without a path or a known identity there is nothing to compare, so the source is passed
        // over.
        if (!m->filepath || !file_identity_known(m->file)) continue;
        struct stat st;
        // A failed stat counts as changed too.
        if (stat(m->filepath, &st) != 0 || !(file_identity_of(st) == m->file)) return m->filepath;
    }
    return sources.main && sources.main->filepath ? sources.main->filepath : "";
}

std::string source_written_since(const PassSources &sources) {
    for (const MediaInfo *m : all_of(sources))
        if (m->filepath && file_identity_written_since(m->filepath, m->file)) return m->filepath;
    return std::string();
}

std::optional<std::string> refused_source_path(const std::exception &e, const PassSources &sources) {
    if (const auto *refusal = dynamic_cast<const SourceRefusal *>(&e)) return refusal->path();
    if (dynamic_cast<const FileChangedError *>(&e)) return changed_source_path(sources);
    if (dynamic_cast<const FfCostRefusal *>(&e))
        return std::string(sources.main && sources.main->filepath ? sources.main->filepath : "");
    // Only nullopt means "not a source's fault"; an empty string is still a refusal, with no path
    // known.
    return std::nullopt;
}

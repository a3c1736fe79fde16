#pragma once
// Files into the queue: the folder walk, one task per source (one per image sequence),
// each with the preset the conditional presets choose, and the log sheet's contents.
// The controller inserts the tasks, shows the sheet and records the history level.
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"

// Folders are replaced by their files at any depth, each folder's entries in name order,
// ".DS_Store" and "Thumbs.db" skipped; any other path (a file, or nothing) stays as it
// is. A folder reached a second time (a link to a folder already walked, or named twice)
// is walked once. A folder that cannot be listed is logged and gives no file.
std::vector<std::string> import_walk_paths(const std::vector<std::string> &paths);

struct ImportResult {
    std::vector<RqTaskRef> tasks;       // in walk order, each with its preset
    std::vector<std::string> errors;    // "path : reason"
    std::vector<std::string> warnings;  // "path : missing frames"
};

// Makes the tasks of walked files. The other images of a sequence already made by this
// call are skipped without a line.
ImportResult import_make_tasks(const std::vector<std::string> &files, const GlobalSettingsRef &settings);

struct ImportLogSheet {
    std::string title;
    std::vector<std::string> lines;
};

// The log sheet of an import, none when it had neither errors nor warnings. Logs each
// error and warning line.
std::optional<ImportLogSheet> import_log_sheet(const ImportResult &result);

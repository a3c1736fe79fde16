#pragma once
// Files into the queue: the folder walk, one task per source (one per image sequence),
// each with the preset the conditional presets choose, and the log sheet's contents.
// The controller inserts the tasks, shows the sheet and records the history level.
// ImportJob does the walk and the probing away from the main thread.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"

// Folders are replaced by their files at any depth, each folder's entries in name order,
// ".DS_Store" and "Thumbs.db" skipped; any other path (a file, or nothing) stays as it
// is. A folder reached a second time (a link to a folder already walked, or named twice)
// is walked once. A folder that cannot be listed is logged and gives no file.
// A set `stop` ends the walk early with what was found so far.
std::vector<std::string> import_walk_paths(const std::vector<std::string> &paths,
                                           const std::atomic<bool> *stop = nullptr);

struct ImportResult {
    std::vector<RqTaskRef> tasks;       // in walk order, each with its preset
    std::vector<std::string> errors;    // "path : reason"
    std::vector<std::string> warnings;  // "path : missing frames"
};

// Makes the tasks of walked files. The other images of a sequence already made by this
// call are skipped without a line.
ImportResult import_make_tasks(const std::vector<std::string> &files, const GlobalSettingsRef &settings);

// The same, one file at a time: the tasks, errors and warnings gather in `result`.
class ImportTaskMaker {
public:
    explicit ImportTaskMaker(GlobalSettingsRef settings) : settings_(std::move(settings)) {}
    void add(const std::string &path);
    ImportResult result;

    // add() in two halves, so that several files' reads can run at once: make() reads the
    // file (any thread; none for an image of a sequence already made), take() adds what it
    // made, in the files' order (the thread of add()).
    struct Made {
        RqTaskRef task;
        std::exception_ptr error;
    };
    Made make(const std::string &path) const;
    void take(const std::string &path, Made made);

private:
    bool in_made_sequence(const std::string &path) const;
    GlobalSettingsRef settings_;
    mutable std::mutex sequences_mutex_;  // make() reads them while take() adds one
    std::vector<ImagesSeqParserRef> sequences_;
};

// An import made on a worker (dispatch_async_off_main): the walk, then the tasks file after file, handed to the
// main queue in order, in batches (every `batch_size` tasks, and at least every
// `batch_seconds` while files are handled), then its errors and warnings at the end.
// Nothing reaches the callbacks after cancel().
class ImportJob : public std::enable_shared_from_this<ImportJob> {
public:
    struct Batch {
        std::vector<RqTaskRef> tasks;
        std::vector<RqTaskRef> copies;  // a copy of each task, made here for the undo history
        size_t done = 0;                // files handled so far
        size_t total = 0;               // files of the walk (0 until it is done)
        std::string current;            // the file handled last
    };
    struct Callbacks {
        std::function<void(Batch)> on_batch;
        // The errors and warnings of the whole import (no tasks); the last call.
        std::function<void(ImportResult)> on_end;
    };
    static std::shared_ptr<ImportJob> start(std::vector<std::string> paths, GlobalSettingsRef settings,
                                            Callbacks callbacks, size_t batch_size = 64, double batch_seconds = 0.05);
    // Main thread. The worker stops at the next file.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

private:
    ImportJob() = default;
    void run(std::vector<std::string> paths);
    void post(Batch b);
    GlobalSettingsRef settings_;
    Callbacks callbacks_;
    size_t batch_size_ = 64;
    double batch_seconds_ = 0.05;
    std::atomic<bool> cancelled_{false};
};

struct ImportLogSheet {
    std::string title;
    std::vector<std::string> lines;
};

// The log sheet of an import, none when it had neither errors nor warnings. Logs each
// error and warning line.
std::optional<ImportLogSheet> import_log_sheet(const ImportResult &result);

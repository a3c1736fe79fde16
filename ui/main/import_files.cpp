/*
 * Turns a list of files and folders into queue tasks, in one call or as a background job that
 * reports in batches. The folders are flattened first, then ImportTaskMaker makes a file's task in
 * make() and files it in take(), whose order decides which image stands for a sequence. ImportJob
 * runs make() on several reader threads while its worker calls take() in file order and posts the
 * results to the main queue. The readers and the taker share sequences_ and the read slots of
 * run(), under separate mutexes.
 */
#include "ui/main/import_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/cpu.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"

namespace {

// Files of an import read at once, at most, and how far reads may run ahead of the file
// taken, in files.
constexpr size_t kReadsAtOnce = 8;
// Bounds how many finished but untaken tasks can pile up when one early file is slow to read.
constexpr size_t kReadsAhead = 16;

using FolderId = std::pair<dev_t, ino_t>;

bool is_skipped_entry(const char *name) {
    return !strcmp(name, ".") || !strcmp(name, "..") || !strcmp(name, ".DS_Store") || !strcmp(name, "Thumbs.db");
}

// The entries of a folder, or nullopt with the reason logged.
std::optional<std::vector<std::string>> list_folder(const std::string &folder) {
    DIR *d = opendir(folder.c_str());
    if (!d) {
        zlog("Fail to get file from folder : %s : %s", folder.c_str(), strerror(errno));
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir() returns null both at the end and on failure, and only errno tells them apart. It
    // is cleared before each call because push_back() may have changed it.
    errno = 0;
    while (dirent *e = readdir(d)) {
        if (!is_skipped_entry(e->d_name)) names.push_back(e->d_name);
        errno = 0;
    }
    // Saved before closedir(), which may overwrite errno. A failure midway discards the names read
    // so far, so a folder is given whole or not at all.
    const int err = errno;
    closedir(d);
    if (err) {
        zlog("Fail to get file from folder : %s : %s", folder.c_str(), strerror(err));
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Iterative, so that a deep tree cannot exhaust the stack: a stack of pending paths,
// each folder's entries pushed in reverse so that they come out in order.
void walk(const std::vector<std::string> &paths, std::vector<std::string> &out, std::set<FolderId> &visited,
          const std::atomic<bool> *stop) {
    // The back of the vector is the next path out, hence the reversal: for {A, B} it holds {B, A},
    // and A with all its content comes out before B.
    std::vector<std::string> pending(paths.rbegin(), paths.rend());
    while (!pending.empty()) {
        if (stop && stop->load()) return;
        std::string p = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        // stat() follows links, so a link to a folder is walked like the folder. A path that
        // cannot be read is kept as a file, and its error then shows when its task is made.
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            out.push_back(std::move(p));
            continue;
        }
        // Device and inode identify the folder whatever path led to it, which is what ends a loop
        // of links.
        if (!visited.insert({st.st_dev, st.st_ino}).second) continue;
        std::optional<std::vector<std::string>> names = list_folder(p);
        if (!names) continue;
        // Avoids a doubled slash: "/" stays "/", while "/a" becomes "/a/".
        const std::string prefix = !p.empty() && p.back() == '/' ? p : p + "/";
        for (auto it = names->rbegin(); it != names->rend(); ++it) pending.push_back(prefix + *it);
    }
}

}  // namespace

// The visited set lives for one call and covers all its paths. It holds folders only, so a file
// named twice is listed twice.
std::vector<std::string> import_walk_paths(const std::vector<std::string> &paths, const std::atomic<bool> *stop) {
    std::vector<std::string> out;
    std::set<FolderId> visited;
    walk(paths, out, visited, stop);
    return out;
}

// Takes sequences_mutex_, which is not recursive, so a caller must not hold it already.
bool ImportTaskMaker::in_made_sequence(const std::string &path) const {
    std::lock_guard<std::mutex> lock(sequences_mutex_);
    return std::any_of(sequences_.begin(), sequences_.end(),
                       [&](const ImagesSeqParserRef &s) { return s->is_filepath_in_img_seq(path); });
}

// May run on several threads at once, since it changes no member. Whatever is thrown is kept in
// Made for take() to report; escaping from a reader thread, it would end the program.
ImportTaskMaker::Made ImportTaskMaker::make(const std::string &path) const {
    Made made;
    if (in_made_sequence(path)) return made;
    try {
        made.task = RqTask::init_with_main_filepath_and_settings(path, settings_);
    } catch (...) { made.error = std::current_exception(); }
    return made;
}

void ImportTaskMaker::take(const std::string &path, Made made) {
    ImportResult &r = result;
    // Asked again because make() may have run before the sequence was known. With images 001 and
    // 002 read together, both have a task; taking 001 registers the sequence, and the task or
    // error of 002 is dropped here.
    if (in_made_sequence(path)) return;
    try {
        // Brings a reader's exception to this thread, so that it is logged and recorded by the
        // same handler as a failure here.
        if (made.error) std::rethrow_exception(made.error);
        // A file whose read found no thread of its own is read here.
        RqTaskRef task =
            made.task ? std::move(made.task) : RqTask::init_with_main_filepath_and_settings(path, settings_);
        // Leaves before the sequence is registered, so an image that failed does not hide the
        // others of its sequence.
        if (task->error) {
            zlog("Task creation error : %s", task->error->c_str());
            r.errors.push_back(path + " : " + *task->error);
            return;
        }
        task->set_default_fps_img_seq(settings_->default_img_fps);
        task->set_default_alpha_mode(settings_->get_default_alpha_interpret());
        if (task->is_img_seq()) {
            ImagesSeqParserRef parser = task->in_main_file ? task->in_main_file->img_seq_parser : nullptr;
            if (parser) {
                std::lock_guard<std::mutex> lock(sequences_mutex_);
                sequences_.push_back(parser);
            } else {
                zlog("ERREUR : No parser in image sequence");
            }
        }
        if (std::optional<std::string> w = task->get_warning_load()) r.warnings.push_back(path + " : " + *w);
        if (SettingRef preset =
                settings_->get_default_preset_for_conditional_file_info(task->get_conditional_preset_file_info()))
            task->set_new_setting(*preset);
        r.tasks.push_back(std::move(task));
    } catch (const std::exception &e) {
        zlog("Error during file import : %s", e.what());
        r.errors.push_back("Fail to import file : " + path + " : " + e.what());
    }
}

void ImportTaskMaker::add(const std::string &path) { take(path, make(path)); }

ImportResult import_make_tasks(const std::vector<std::string> &files, const GlobalSettingsRef &settings) {
    ImportTaskMaker maker(settings);
    for (const std::string &path : files) maker.add(path);
    // The move must be explicit: result is a member, and returning it plainly would copy it.
    return std::move(maker.result);
}

std::shared_ptr<ImportJob> ImportJob::start(std::vector<std::string> paths, GlobalSettingsRef settings,
                                            Callbacks callbacks, size_t batch_size, double batch_seconds) {
    // The constructor is private, so std::make_shared cannot be used. The fields are filled before
    // the dispatch because the worker reads them without a lock, and the lambda's reference keeps
    // the job alive if the caller drops its own.
    std::shared_ptr<ImportJob> job(new ImportJob());
    job->settings_ = std::move(settings);
    job->callbacks_ = std::move(callbacks);
    job->batch_size_ = std::max<size_t>(1, batch_size);
    job->batch_seconds_ = batch_seconds;
    dispatch_async_off_main([job, paths = std::move(paths)]() mutable { job->run(std::move(paths)); });
    return job;
}

void ImportJob::cancel() { cancelled_ = true; }

// The cancel test runs on delivery, not here, so a batch already queued when cancel() is called is
// dropped too.
void ImportJob::post(Batch b) {
    std::shared_ptr<ImportJob> self = shared_from_this();
    main_queue::post([self, b = std::move(b)]() mutable {
        if (!self->cancelled() && self->callbacks_.on_batch) self->callbacks_.on_batch(std::move(b));
    });
}

void ImportJob::run(std::vector<std::string> paths) {
    using clock = std::chrono::steady_clock;
    const std::vector<std::string> files = import_walk_paths(paths, &cancelled_);
    Batch batch;
    batch.total = files.size();
    // A first batch without tasks gives the total as soon as the walk ends. With no files, the
    // steps below fall through to on_end.
    post(batch);
    ImportTaskMaker maker(settings_);
    clock::time_point last = clock::now();
    size_t taken = 0;  // tasks of maker.result already handed over
    // Files are read several at once (a read mostly waits for its check's process) by
    // readers that each go on to the next file as soon as theirs is read, up to
    // kReadsAhead files past the one taken; they are taken in their order.
    const size_t n = files.size();
    const size_t width = std::clamp<size_t>(cpu_count_available(), 1, kReadsAtOnce);
    std::vector<ImportTaskMaker::Made> read(n);
    std::vector<char> ready(n, 0);
    std::mutex mutex;
    std::condition_variable changed;
    // Both are guarded by mutex. A reader claims index next only below taken_files + 16: files 0
    // to 15 before the first is taken, file 16 once it is.
    size_t next = 0, taken_files = 0;
    bool ended = false;
    const auto reader = [&] {
        for (;;) {
            size_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ended || next >= n || next < taken_files + kReadsAhead; });
                if (ended || next >= n) return;
                k = next++;
            }
            // Read outside the lock, or the readers would work one at a time.
            ImportTaskMaker::Made m = maker.make(files[k]);
            {
                std::lock_guard<std::mutex> lock(mutex);
                read[k] = std::move(m);
                ready[k] = 1;
            }
            // Readers and taker wait on the same condition variable for different things, so
            // waking just one could wake the wrong one.
            changed.notify_all();
        }
    };
    std::vector<std::thread> readers;
    for (size_t k = 0; k < std::min(width, n); ++k) {
        try {
            readers.emplace_back(reader);
        } catch (const std::system_error &) {
            break;  // the files are read by those made, or as they are taken
        }
    }
    for (size_t i = 0; i < n && !cancelled(); ++i) {
        ImportTaskMaker::Made m;
        if (readers.empty()) {
            m = maker.make(files[i]);
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ready[i] != 0; });
            m = std::move(read[i]);
        }
        // Only this thread touches maker.result while the readers run, so it needs no lock.
        maker.take(files[i], std::move(m));
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken_files = i + 1;
        }
        changed.notify_all();
        const size_t made = maker.result.tasks.size() - taken;
        const bool last_file = i + 1 == files.size();
        // The time is looked at only after a file is taken. Such a batch may hold no task, when
        // files failed or were skipped, and still moves the progress on.
        if (last_file || made >= batch_size_ ||
            std::chrono::duration<double>(clock::now() - last).count() >= batch_seconds_) {
            Batch b;
            // Copied, not moved out, so that taken stays a valid index into the full list.
            b.tasks.assign(maker.result.tasks.begin() + std::ptrdiff_t(taken), maker.result.tasks.end());
            b.copies.reserve(b.tasks.size());
            for (const RqTaskRef &t : b.tasks) b.copies.push_back(t->mutableCopyWithZone());
            taken = maker.result.tasks.size();
            b.done = i + 1;
            b.total = files.size();
            b.current = files[i];
            post(std::move(b));
            last = clock::now();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    changed.notify_all();
    // The readers use this function's locals by reference, so they must end before it returns.
    // After a cancel, each still finishes the file it is reading.
    for (std::thread &t : readers) t.join();
    ImportResult end;
    end.errors = std::move(maker.result.errors);
    end.warnings = std::move(maker.result.warnings);
    std::shared_ptr<ImportJob> self = shared_from_this();
    main_queue::post([self, end = std::move(end)]() mutable {
        if (!self->cancelled() && self->callbacks_.on_end) self->callbacks_.on_end(std::move(end));
    });
}

// One error and one warning give five lines: "ERROR :", the error, an empty line, "WARNING :", the
// warning.
std::optional<ImportLogSheet> import_log_sheet(const ImportResult &result) {
    const bool errors = !result.errors.empty(), warnings = !result.warnings.empty();
    if (!errors && !warnings) return std::nullopt;
    ImportLogSheet sheet;
    sheet.title = errors && warnings ? "Import Errors/Warning" : errors ? "Import Error" : "Import Warning";
    if (errors) {
        sheet.lines.push_back("ERROR :");
        for (const std::string &l : result.errors) {
            zlog("Import error : %s", l.c_str());
            sheet.lines.push_back(l);
        }
    }
    if (errors && warnings) sheet.lines.push_back("");
    if (warnings) {
        sheet.lines.push_back("WARNING :");
        for (const std::string &l : result.warnings) {
            zlog("Import warning : %s", l.c_str());
            sheet.lines.push_back(l);
        }
    }
    return sheet;
}

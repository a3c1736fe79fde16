#include "ui/main/import_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include "platform/core/log.h"

namespace {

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
    errno = 0;
    while (dirent *e = readdir(d)) {
        if (!is_skipped_entry(e->d_name)) names.push_back(e->d_name);
        errno = 0;
    }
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
void walk(const std::vector<std::string> &paths, std::vector<std::string> &out, std::set<FolderId> &visited) {
    std::vector<std::string> pending(paths.rbegin(), paths.rend());
    while (!pending.empty()) {
        std::string p = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            out.push_back(std::move(p));
            continue;
        }
        if (!visited.insert({st.st_dev, st.st_ino}).second) continue;
        std::optional<std::vector<std::string>> names = list_folder(p);
        if (!names) continue;
        const std::string prefix = !p.empty() && p.back() == '/' ? p : p + "/";
        for (auto it = names->rbegin(); it != names->rend(); ++it) pending.push_back(prefix + *it);
    }
}

}  // namespace

std::vector<std::string> import_walk_paths(const std::vector<std::string> &paths) {
    std::vector<std::string> out;
    std::set<FolderId> visited;
    walk(paths, out, visited);
    return out;
}

ImportResult import_make_tasks(const std::vector<std::string> &files, const GlobalSettingsRef &settings) {
    ImportResult r;
    std::vector<ImagesSeqParserRef> sequences;
    for (const std::string &path : files) {
        const bool in_sequence = std::any_of(sequences.begin(), sequences.end(), [&](const ImagesSeqParserRef &s) {
            return s->is_filepath_in_img_seq(path);
        });
        if (in_sequence) continue;
        try {
            RqTaskRef task = RqTask::init_with_main_filepath_and_settings(path, settings);
            if (task->error) {
                zlog("Task creation error : %s", task->error->c_str());
                r.errors.push_back(path + " : " + *task->error);
                continue;
            }
            task->set_default_fps_img_seq(settings->default_img_fps);
            task->set_default_alpha_mode(settings->get_default_alpha_interpret());
            if (task->is_img_seq()) {
                ImagesSeqParserRef parser = task->in_main_file ? task->in_main_file->img_seq_parser : nullptr;
                if (parser) sequences.push_back(parser);
                else zlog("ERREUR : No parser in image sequence");
            }
            if (std::optional<std::string> w = task->get_warning_load()) r.warnings.push_back(path + " : " + *w);
            if (SettingRef preset = settings->get_default_preset_for_conditional_file_info(
                    task->get_conditional_preset_file_info()))
                task->set_new_setting(*preset);
            r.tasks.push_back(std::move(task));
        } catch (const std::exception &e) {
            zlog("Error during file import : %s", e.what());
            r.errors.push_back("Fail to import file : " + path + " : " + e.what());
        }
    }
    return r;
}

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

// The render-queue file: the whole queue as one document, read back with an event reader.
#include <exception>

#include "model/queue/render_queue.h"
#include "platform/core/log.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/xml_writer.h"

// Null entries of arr_tasks are skipped, so the file may hold fewer tasks than the queue has
// places. The tasks write their own elements, and the names they use must match those tested in
// QueueDocumentReader: a name it does not know is passed over with no log line.
std::string RenderQueue::get_xml_str_content() const {
    XmlStreamWriter w;
    w.start_document("1.0", "UTF-8");
    w.start_element("root");
    for (const RqTaskRef &t : arr_tasks)
        if (t) t->write(w);
    w.end_element();
    w.end_document();
    return w.text();
}

bool RenderQueue::save_to_xml(const std::optional<std::string> &path, std::string *error) const {
    // Stays as the reason when there is no path, since the && below then skips the write. With a
    // path, write_file_atomic is handed this string for a reason of its own.
    std::string reason = "no path";
    if (path && write_file_atomic(*path, get_xml_str_content(), &reason)) {
        if (error) error->clear();
        return true;
    }
    zlog("Fail to write preset file : %s", reason.c_str());
    if (error) *error = reason;
    return false;
}

namespace {

// The state of one reading of a queue document: the task being read and where the reader
// stands in it. Each task read whole is appended to `tasks`; the tasks left out get a
// line in `failures`. With `keep_sources` no source is read: each task keeps its element
// as read and takes from it only what needs no source.
class QueueDocumentReader : public XmlEventHandler {
public:
    // The settings, tasks and failures are held by reference, so all three must outlive the
    // reader. Both users make a new reader on the stack for one reading, so no flag or half-read
    // task passes from one document to the next.
    QueueDocumentReader(const GlobalSettingsRef &settings, std::vector<RqTaskRef> &tasks,
                        std::vector<std::string> &failures, bool keep_sources = false)
        : glob_settings_(settings), tasks_(tasks), load_failures_(failures), keep_sources_(keep_sources) {}
    void xml_start_element(const std::string &name, const XmlAttributes &attributes) override;
    void xml_end_element(const std::string &name) override;

private:
    const GlobalSettingsRef &glob_settings_;
    std::vector<RqTaskRef> &tasks_;
    std::vector<std::string> &load_failures_;
    // Null outside a task and after one that failed to load. The branches that apply something to
    // a task test it first, so the children of a failed task are read past without effect.
    RqTaskRef task_;
    ParseAudioTrackRef audio_track_;
    bool inside_main_file_ = false;
    // Index of the current extra wav among those that loaded, -1 before the first. With wavs A, B
    // and C where B fails, A gets 0, B leaves it at 0 and C gets 1.
    int64_t index_out_wav_ = -1;
    bool inside_setting_ = false;
    bool inside_naming_video_hap_ = false;
    bool inside_naming_audio_wav_ = false;
    // The enclosing "ext_wav_in" failed to load: its tracks are dropped.
    bool ext_wav_failed_ = false;
    const bool keep_sources_;
    // The element of the task being read, with keep_sources.
    std::shared_ptr<StoredTaskElement> stored_;
    void start_stored_task(const std::string &path, const XmlAttributes &attributes);
};

// What a task whose sources are not read takes from its element: no source is read for
// these, and none of them needs one.
bool needs_no_source(const std::string &name) {
    // A name belongs here only if its branch in xml_start_element works on a task whose
    // in_main_file has just its path filled in. Other elements, such as audio_track or
    // custom_path, are only recorded and take effect when read_stored_task replays them.
    return name == "rq_params" || name == "logl" || name == "progress_task_info" || name == "setting" ||
           name == "params" || name == "CropItem" || name == "naming_video_hap" || name == "naming_audio_wav" ||
           name == "naming_txt_replace";
}

// Builds the task by hand because init_with_main_filepath_and_settings would read the file. The
// opening "task" event is recorded first: on replay it is the event that creates the task the
// others are applied to.
void QueueDocumentReader::start_stored_task(const std::string &path, const XmlAttributes &a) {
    RqTaskRef task = std::make_shared<RqTask>();
    task->glob_settings = glob_settings_;
    task->in_main_file = std::make_shared<MediaInfoObj>();
    task->in_main_file->filepath = path;
    stored_ = std::make_shared<StoredTaskElement>();
    stored_->push_back({true, "task", a});
    task_ = std::move(task);
}

// Records before it filters: while a task is being stored, its children go into stored_ whether or
// not their names are handled, so the replay sees them complete and in order. A "task" is exempt
// because it drops the one in progress and starts a list of its own.
void QueueDocumentReader::xml_start_element(const std::string &name, const XmlAttributes &a) {
    if (stored_ && name != "task") {
        stored_->push_back({true, name, a});
        if (!needs_no_source(name)) return;
    }
    // Plain pointers, good only for this call and only while task_ keeps the object. The "task"
    // branch resets task_, so it must not use them.
    RqTask *t = task_.get();
    Setting *s = t ? t->setting.get() : nullptr;
    if (name == "task") {
        task_.reset();
        stored_.reset();
        const auto path = a.find("filepath");
        if (path == a.end()) {
            zlog("No filepath for task");
            load_failures_.push_back("No filepath for task");
            return;
        }
        if (keep_sources_) {
            start_stored_task(path->second, a);
            return;
        }
        // The main file is read here, before the child elements, because they are applied to the
        // object made now. On an error task_ stays null, one line is added to the failures, and
        // the reading goes on with the next task.
        RqTaskRef task = RqTask::init_with_main_filepath_and_settings(path->second, glob_settings_);
        if (task->error) {
            zlog("Fail to load : %s : %s", path->second.c_str(), task->error->c_str());
            load_failures_.push_back(path->second + " : " + *task->error);
            return;
        }
        task_ = task;
    } else if (name == "rq_params" || name == "logl") {
        if (!t) {
            zlog("No rq task for params load");
        } else if (name == "rq_params") {
            t->set_main_attributes_with_xml_dict(a);
        } else if (const auto v = a.find("v"); v != a.end()) {
            t->add_log_line(v->second);
        }
    } else if (name == "params") {
        if (!s)
            zlog("No rq task for setting params load : %s", xml_attributes_description(a).c_str());
        else if (!inside_setting_)
            zlog("Params node outside setting");
        else
            s->set_attributes_with_xml_dict(a);
    } else if (name == "CropItem") {
        if (!s)
            zlog("No rq task for setting crop item load");
        else if (!inside_setting_)
            zlog("CropItem node outside setting");
        else
            s->add_crop_item_from_attributes_xml_dict(a);
    } else if (name == "naming_video_hap" || name == "naming_audio_wav" || name == "naming_txt_replace") {
        if (!s || !s->nam_video_hap || !s->nam_audio_wav) {
            zlog("No rq task for setting params load");
        } else if (!inside_setting_) {
            zlog("Params node outside setting");
        } else if (name == "naming_video_hap") {
            s->nam_video_hap->set_from_xml_dict(a);
            inside_naming_video_hap_ = true;
        } else if (name == "naming_audio_wav") {
            s->nam_audio_wav->set_from_xml_dict(a);
            inside_naming_audio_wav_ = true;
        } else if (inside_naming_video_hap_) {
            // A naming_txt_replace does not say whose it is: it goes to the naming element still
            // open around it, which the two flags tell.
            s->nam_video_hap->add_txt_replace_from_xml_attributes(a);
        } else if (inside_naming_audio_wav_) {
            s->nam_audio_wav->add_txt_replace_from_xml_attributes(a);
        } else {
            zlog("Node txt replace invalide");
        }
    } else if (name == "custom_path") {
        if (t) t->set_custom_path_with_xml_dict(a);
    } else if (name == "render_path") {
        if (t) t->set_render_path_with_xml_dict(a);
    } else if (name == "progress_task_info") {
        if (t) t->set_progress_info_with_xml_dict(a);
    } else if (name == "audio_track") {
        audio_track_ = ParseAudioTrack::init_with_xml_dict(a);
    } else if (name == "audio_ch") {
        if (!audio_track_)
            zlog("No audio track parser for channel");
        else
            audio_track_->add_audio_channel_info(ParseAudioChannel::init_with_xml_dict(a));
    } else if (name == "main_file_in") {
        inside_main_file_ = true;
    } else if (name == "media_src_interpret") {
        if (!inside_main_file_)
            zlog("media_src_interpret outside main file in");
        else if (!t)
            zlog("No rq task to add");
        else
            t->set_media_src_interpret_for_main_file_with_xml_dict(a);
    } else if (name == "ext_wav_in") {
        if (!t) {
            zlog("Can't load ext audio file");
            return;
        }
        // A missing filepath is passed on as no value instead of being refused here, so
        // ext_wav_failed_ covers that case and a file that does not load alike.
        const auto path = a.find("filepath");
        const bool loaded =
            t->load_ext_audio_file_from_xml_path(path == a.end() ? std::nullopt : std::optional(path->second));
        if (loaded) index_out_wav_++;
        ext_wav_failed_ = !loaded;
    } else if (name == "setting") {
        inside_setting_ = true;
    }
}

void QueueDocumentReader::xml_end_element(const std::string &name) {
    // While storing, "task" and "setting" are finished in this block, but the other names go on to
    // the code below, where the naming flags still have to be cleared. "setting" returns early to
    // skip the refresh of the target values, as no source has been read yet.
    if (stored_) {
        stored_->push_back({false, name, {}});
        if (name == "task") {
            // Balanced: a task element starts a new one, and elements nest.
            if (!task_) return;
            task_->set_stored_element(std::move(stored_));
            tasks_.push_back(std::move(task_));
            stored_.reset();
            task_.reset();
            return;
        }
        if (name == "setting") {
            inside_setting_ = false;
            return;
        }
    }
    RqTask *t = task_.get();
    if (name == "task") {
        if (t) {
            // Refreshed again although the end of "setting" did it, since elements after the
            // setting can still change the task. The task joins the list only here, so one cut off
            // by damage is not added half read.
            t->refresh_cache_target_properties();
            tasks_.push_back(task_);
        }
        task_.reset();
        // Set back even when the task failed to load, so that the first wav of the next task gets
        // index 0 again.
        index_out_wav_ = -1;
    } else if (name == "audio_track") {
        // Applied at the closing tag because the audio_ch elements fill audio_track_ after its
        // opening one. An open main_file_in decides the target; otherwise the track goes to the
        // last wav that loaded, unless the enclosing one failed.
        if (!audio_track_ || !t) return;
        if (inside_main_file_)
            t->set_audio_info_for_main_file(*audio_track_);
        else if (!ext_wav_failed_)
            t->set_audio_info_for_ext_wav_for_index(*audio_track_, index_out_wav_);
    } else if (name == "ext_wav_in") {
        ext_wav_failed_ = false;
    } else if (name == "main_file_in") {
        inside_main_file_ = false;
    } else if (name == "setting") {
        if (t) t->refresh_cache_target_properties();
        inside_setting_ = false;
    } else if (name == "naming_video_hap") {
        inside_naming_video_hap_ = false;
    } else if (name == "naming_audio_wav") {
        inside_naming_audio_wav_ = false;
    }
}

}  // namespace

void RenderQueue::load_from_xml(const std::optional<std::string> &path) {
    // Without a file no reading takes place: arr_tasks and load_failures both stay as they were.
    if (!path || !is_existing_file(*path)) {
        zlog("No render queue xml");
        return;
    }
    read_queue_document(
        [&](XmlEventHandler &reader, std::string *error) { return xml_parse_file(*path, reader, error); });
}

void RenderQueue::load_from_xml_text(std::string_view text) {
    read_queue_document(
        [&](XmlEventHandler &reader, std::string *error) { return xml_parse_text(text, reader, error); });
}

void RenderQueue::load_from_xml_keeping_sources(const std::optional<std::string> &path) {
    if (!path || !is_existing_file(*path)) {
        zlog("No render queue xml");
        return;
    }
    read_queue_document(
        [&](XmlEventHandler &reader, std::string *error) { return xml_parse_file(*path, reader, error); }, true);
}

void RenderQueue::load_from_xml_text_keeping_sources(std::string_view text) {
    read_queue_document(
        [&](XmlEventHandler &reader, std::string *error) { return xml_parse_text(text, reader, error); }, true);
}

RqTaskRef RenderQueue::read_stored_task(const StoredTaskElement &element, const GlobalSettingsRef &settings,
                                        std::string *failure) {
    // Replays the events through a reader that does read sources, so the task goes the same way as
    // one loaded straight from the file. Everything collected is local and no queue is touched,
    // which is what lets it run on a worker.
    std::vector<RqTaskRef> tasks;
    std::vector<std::string> failures;
    QueueDocumentReader reader(settings, tasks, failures);
    try {
        for (const StoredXmlEvent &e : element) {
            if (e.start)
                reader.xml_start_element(e.name, e.attributes);
            else
                reader.xml_end_element(e.name);
        }
    } catch (const std::exception &e) {
        failures.push_back(std::string("Error during rq parse : ") + e.what());
    } catch (...) {
        failures.push_back("Error during rq parse : unknown");
    }
    // An element that failed at its opening event leaves no task, and so does an exception before
    // the closing one. The first failure is the one reported, with a general text if none was
    // noted.
    if (tasks.size() == 1 && tasks[0]) return tasks[0];
    if (failure) *failure = failures.empty() ? std::string("Fail to load task") : failures.front();
    return nullptr;
}

void RenderQueue::read_queue_document(const std::function<bool(XmlEventHandler &, std::string *)> &parse,
                                      bool keep_sources) {
    // The reader adds straight to arr_tasks, so the tasks finished before an exception are already
    // in the queue when it is caught.
    load_failures.clear();
    QueueDocumentReader reader(glob_settings, arr_tasks, load_failures, keep_sources);
    try {
        // A damaged document ends the reading where it is; the tasks read before it stay.
        std::string error;
        parse(reader, &error);
    } catch (const std::exception &e) { zlog("Error during rq parse : %s", e.what()); } catch (...) {
        zlog("Error during rq parse : %s", "unknown");
    }
    // Reached after an exception too, because the tasks appended before it also belong to the
    // queue now.
    hold_tasks();
}

// The copies' sources read again when their files change while the dialog is open.
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "ui/taskparams/dialog_task_params.h"

DialogTaskParams::~DialogTaskParams() { source_stop_->stop_now(); }

bool DialogTaskParams::look_at_sources() {
    if (!task_list || source_stop_->stopped()) return false;
    bool reading = false;
    for (const RqTaskRef &t : task_list->arr_tasks) {
        if (!t || source_reads_.count(t.get())) continue;
        std::vector<FileIdentity> now = t->source_files_on_disk();
        auto looked = looked_files_.find(t.get());
        if (now == (looked != looked_files_.end() ? looked->second : t->source_files_described())) continue;
        looked_files_[t.get()] = std::move(now);
        const uint64_t id = ++last_source_read_;
        source_reads_[t.get()] = id;
        zlog("Read again the sources of : %s", t->get_basename_main_file_for_ui().c_str());
        // The worker reads a copy: the dialog's copy stays the main thread's.
        RqTaskRef copy = t->mutableCopyWithZone();
        ui::Weak<DialogTaskParams> weak(this);
        dispatch_async_off_main([weak, target = t, copy, id, stop = source_stop_, read = read_sources] {
            std::optional<std::string> failure;
            try {
                const FfStopScope reads(stop.get());
                if (read)
                    failure = read(*copy, *stop);
                else if (!copy->reload_medias())
                    failure = copy->error.value_or("Fail to reload medias");
            } catch (const std::exception &e) { failure = std::string(e.what()); } catch (...) {
                failure = std::string("Fail to reload medias");
            }
            main_queue::post([weak, target, copy, id, failure] {
                DialogTaskParams *self = weak.get();
                if (!self) return;  // the dialog is gone
                auto it = self->source_reads_.find(target.get());
                if (it == self->source_reads_.end() || it->second != id) return;  // given up
                self->source_reads_.erase(it);
                self->end_source_read(target, copy, failure);
            });
        });
        reading = true;
    }
    return reading;
}

void DialogTaskParams::end_source_read(const RqTaskRef &target, const RqTaskRef &read,
                                       const std::optional<std::string> &failure) {
    // As the main window takes a look's read: the copy shows the files as they are, a
    // file that cannot be read said with its reason, and Play's log still compares with
    // what the task showed when it was queued.
    target->take_looked_sources(*read);
    target->error = failure;
    if (!failure && target->in_main_file && !target->in_main_file->have_error()) looked_files_.erase(target.get());
    looked_media_[target.get()] = target->in_main_file;
    refresh_sources();
    save_after_reads();
}

void DialogTaskParams::refresh_sources() {
    if (!task_list) return;
    task_list->update_src_res();
    mapping_audio()->refresh_with_tasks(task_list->arr_tasks);
    video_page()->ui_crop_params->ui_multicrop_params->set_src_width_and_src_height(task_list->srcWidth,
                                                                                    task_list->srcHeight);
    // The tasks to the controls first: the cycle then writes the controls back.
    refresh_params();
    refresh_preview_params();
}

void DialogTaskParams::ViewTaskPvwDelegate_SourceUnreadable() {
    // The file a look described, which the preview cannot open either, changed again (a
    // file still being written) or cannot be read: said, not read again.
    const RqTaskRef shown = ui_info_pvw_src->ui_pvw->src_task;
    if (!shown) return;
    auto looked = looked_media_.find(shown.get());
    if (looked != looked_media_.end() && looked->second.lock() == shown->in_main_file) return;
    look_at_sources();
}

void DialogTaskParams::close_dialog_cancel() {
    source_stop_->stop_now();
    source_reads_.clear();
    BaseDialog::close_dialog_cancel();
}

// Build driver and run of the main pass of the conversion task.
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/hap_process_task.h"
#include "engine/hap_standalone_process.h"
#include "engine/process_build.h"
#include "engine/process_run.h"
#include "engine/source_refusal.h"
#include "pipeline/probe/media_info.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace {

// The run's view of its conversion task.
class TaskRunHost final : public HapProcessRunHost {
public:
    explicit TaskRunHost(HAPProcessTask &task) : task_(task) {}
    BaseProcessTask &run_task() override { return task_; }
    bool have_error_processing() const override { return task_.have_error_processing(); }
    void setHave_error_processing(bool value) override { task_.setHave_error_processing(value); }
    bool have_warning_processing() const override { return task_.have_warning_processing(); }
    void setHave_warning_processing(bool value) override { task_.setHave_warning_processing(value); }
    void log_video_error_warning_processing_for_nb_frames(uint32_t first, uint32_t nb) override {
        task_.log_video_error_warning_processing_for_nb_frames(first, nb);
    }
    void end_video_warnings() override { task_.flush_video_warning_run(); }
    void outputs_kept(const HapStandaloneProcess &ctx) override { task_._name_kept_outputs(ctx); }

private:
    HAPProcessTask &task_;
};

}  // namespace

bool HAPProcessTask::_build_main_processing() {
    std::string failure;
    std::optional<std::string> refused;  // the source refused, by its path (empty: the main one)
    try {
        if (!hap_process_) hap_process_ = create_hap_standalone_process();
        hap_process_->video_interp.packed_intermediate = true;
        RqTaskRef task = rq_task_;
        if (!task) throw_process_error("No task");
        // The task model belongs to the main thread.
        run_on_main_queue_and_wait([this, task] { _set_process_data(*task); });
        build_hap_standalone_process(hap_process_);
        if (const char *warning = get_video_demuxer_warning(hap_process_)) {
            add_str_to_log(std::string("WARNING Video file : ") + warning);
            setHave_warning_processing(true);
        }
        for (const std::string &line : media_info_picture_notes(hap_process_->src_info)) add_str_to_log(line);
        // Pictures converted otherwise than a player shows them (HDR, a display rotation).
        for (const std::string &line : media_info_picture_warnings(hap_process_->src_info)) {
            add_str_to_log(line);
            setHave_warning_processing(true);
        }
        return false;
    } catch (const std::bad_alloc &) {
        zdebug("ERROR : Fail to create process : OOM\n");
        failure = "Out of memory";
    } catch (const std::exception &e) {
        zdebug("ERROR : Fail to create process : %s\n", e.what());
        failure = e.what();
        if (const HapStandaloneProcess *ctx = hap_process_) {
            refused = refused_source_path(e, {ctx->src_info, ctx->wav_infos, ctx->nb_wav_infos});
            // Outputs longer than a MOV file holds: the build named the main source unusable.
            if (!refused && !ctx->unusable_source.empty()) refused = std::string();
        }
    } catch (...) {
        zdebug("ERROR : Fail to create process\n");
        failure = "Fail to create processing (Unknown error)";
    }
    // A failed build leaves none of the files its writers had created. It ends the task
    // in error, with its reason in the task's log, unless a cancel caused it. A source
    // refused is said by the console job's own line, which names it.
    if (!failed_by_cancel()) {
        setError(failure);
        setHave_error_processing(true);
        if (refused && hap_process_) {
            hap_process_->unusable_source = failure;
            hap_process_->unusable_path = *refused;
            add_refusal_to_log("Fatal error : " + failure);
        } else {
            add_str_to_log("Fatal error : " + failure);
        }
    }
    for (const ProcessOutputRemoval &removal : discard_process_outputs(hap_process_))
        add_str_to_log(process_output_removal_line(removal));
    return true;
}

void HAPProcessTask::_process_main() {
    TaskRunHost host(*this);
    hap_process_main_run(hap_process_, &host);
}

void HAPProcessTask::_name_kept_outputs(const HapStandaloneProcess &ctx) {
    struct Named {
        bool is_wav;
        uint32_t index;
        std::string path;
    };
    std::vector<Named> named;
    for (const ProcessOutputFile &f : ctx.output_files)
        if (f.committed) named.push_back({f.is_wav, f.index, f.path});
    RqTaskRef task = rq_task_;
    if (!task || named.empty()) return;
    // The writers' index runs over the task's outputs that exist, as the path lists were
    // filled. The task model belongs to the main thread.
    run_on_main_queue_and_wait([task, named] {
        for (const Named &n : named) {
            uint32_t k = 0;
            for (const OutputFilepathRef &o : n.is_wav ? task->arr_out_path_wav : task->arr_out_path_hap) {
                if (!o) continue;
                if (k++ == n.index) {
                    o->set_render_filepath(n.path);
                    break;
                }
            }
        }
    });
}

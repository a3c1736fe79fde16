// The snapshot button of the preview pane: where the file goes, what it is called, and
// the message that tells the outcome.
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "platform/core/log.h"
#include "platform/ui/window.h"
#include "ui/preview/pvw_time.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/toolkit/dialog_ask.h"

namespace fs = std::filesystem;

namespace {

std::string target_failure(const PvwSnapshotTarget &target) {
    const std::string text = "Error create target snapshot filepath : " + target.error;
    zlog("%s", text.c_str());
    return text;
}

// After the renderer's end, on a worker: the file as the pane writes it, no message; the
// failure's text.
std::string write_snapshot_after_end(PvwSnapshotNaming n, HapStandSnapshotCreateParams p, const VideoFrame *frame,
                                     const GpuPvwLook &look) {
    if (frame) n.file_frame = frame->frame_index;
    const PvwSnapshotTarget target = pvw_snapshot_target(n);
    if (!target.error.empty()) return target_failure(target);
    p.filepath = target.path.c_str();
    return GpuPvwTaskRenderer::snapshot_of_frame(frame, look, &p, nullptr);
}

}  // namespace

PvwSnapshotTarget pvw_snapshot_target(const PvwSnapshotNaming &n) {
    PvwSnapshotTarget out;
    std::string folder;
    switch (n.folder_mode) {
    case 0: folder = n.desktop_folder; break;
    case 1:
        if (!n.source_path.empty()) folder = fs::path(n.source_path).parent_path().string();
        break;
    case 2: folder = n.custom_folder; break;
    default: break;
    }
    if (folder.empty()) {
        out.error = "Invalid snapshot target folder (Not set)";
        return out;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) zlog("%s", ("Failed to create directory \"" + folder + "\". Error: " + ec.message()).c_str());
    if (!fs::is_directory(folder, ec)) {
        out.error = "Fail to create folder '" + folder + "'";
        return out;
    }
    const std::string base = fs::path(n.source_path).stem().string();
    const float rate = pvw_rate_float(n.rate);
    std::string t;
    switch (n.time_naming) {
    case 0: t = std::to_string(n.file_frame); break;
    case 1: t = pvw_time_text(pvw_time_timecode(n.pane_frame, n.rate, n.start_tc, n.drop_frame), "_"); break;
    case 2: t = pvw_time_text(pvw_time_hmsf(n.pane_frame, rate), "_"); break;
    case 3: t = pvw_time_text(pvw_time_hms_mill(n.pane_frame, rate), "_", 3); break;
    default: break;
    }
    const std::string ext = n.format == 0 ? ".jpg" : ".png";
    const std::string stem = base + "_" + t;
    fs::path candidate = fs::path(folder) / (stem + ext);
    for (unsigned long k = 1; fs::is_regular_file(candidate, ec); ++k)
        candidate = fs::path(folder) / (stem + "_" + std::to_string(k) + ext);
    out.path = candidate.string();
    return out;
}

void ViewTaskPvw::take_snapshot() {
    if (!src_task) {
        zlog("No task");
        return;
    }
    if (!src_task->have_video_in()) {
        zlog("No video, can't make snpashot");
        return;
    }
    const MediaInfoObjRef media = src_task->in_main_file;
    PvwSnapshotNaming n;
    n.folder_mode = glob_settings->snapshot_output_folder_mode;
    n.custom_folder = glob_settings->snapshot_custom_folder.value_or("");
    n.desktop_folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    n.source_path = src_task->get_filepath_main_file().value_or("");
    n.time_naming = glob_settings->snapshot_time_naming;
    n.format = glob_settings->snapshot_format;
    n.pane_frame = current_frame;
    n.file_frame = current_frame + start_frame_offset;
    n.rate = media ? media->get_file_fps() : ZRational{25, 1};
    n.start_tc = media ? media->get_start_tc_frame() : 0;
    n.drop_frame = media && media->is_drop_frame_tc();
    HapStandSnapshotCreateParams p{nullptr,
                                   glob_settings->snapshot_format,
                                   glob_settings->snapshot_scaling_mode,
                                   glob_settings->snapshot_width,
                                   glob_settings->snapshot_height,
                                   90};
    p.jpeg_quality = glob_settings->snapshot_jpeg_quality;
    if (!gpu_renderer) {
        write_snapshot(n, p);
        return;
    }
    // The frame asked for last may still be read: the file is written once it is shown,
    // and the window goes on meanwhile; on a worker when the dialog closes first.
    ui::Weak<ViewTaskPvw> self(this);
    gpu_renderer->when_frame_shown(
        [self, n, p]() mutable {
            ViewTaskPvw *pane = self.get();
            if (!pane || !pane->gpu_renderer) return;
            const uint32_t shown = pane->gpu_renderer->content.current_view_frame_number;
            if (shown != 0xFFFFFFFFu) n.file_frame = shown;
            pane->write_snapshot(n, p);
        },
        [n, p](const VideoFrame *frame, const GpuPvwLook &look) { return write_snapshot_after_end(n, p, frame, look); });
}

void ViewTaskPvw::write_snapshot(const PvwSnapshotNaming &n, HapStandSnapshotCreateParams p) {
    const PvwSnapshotTarget target = pvw_snapshot_target(n);
    if (!target.error.empty()) {
        show_message_sheet(target_failure(target));
        return;
    }
    if (!gpu_renderer) return;
    p.filepath = target.path.c_str();
    const std::string error = gpu_renderer->create_snapshot(&p);
    const std::string written =
        gpu_renderer->written_snapshot_path.empty() ? target.path : gpu_renderer->written_snapshot_path;
    if (error.empty())
        show_message_sheet("Snapshot created at : " + written);
    else
        show_message_sheet(error);
}

void ViewTaskPvw::show_message_sheet(const std::string &text) {
    ui::Window *w = window();
    if (!w) return;
    std::unique_ptr<DialogSimpleMsg> d = DialogSimpleMsg::init_dialog_with_text(text);
    ui::Window *raw = d.get();
    sheets_.push_back(std::move(d));
    ui::Weak<ViewTaskPvw> self(this);
    w->begin_sheet(raw, [self, raw](int) {
        ui::perform_next_pass([self, raw] {
            ViewTaskPvw *p = self.get();
            if (!p) return;
            for (auto it = p->sheets_.begin(); it != p->sheets_.end(); ++it)
                if (it->get() == raw) {
                    p->sheets_.erase(it);
                    break;
                }
        });
    });
}

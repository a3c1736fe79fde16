#include "ui/main/view_info_tasks.h"

#include <QEvent>
#include <algorithm>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"

namespace {
constexpr double kLineOffset = 22;
constexpr double kButtonOffset = 32;
constexpr uint64_t kLinkSource = 0, kLinkFixed = 2, kLinkEditable = 5;
}  // namespace

// ---- One panel ----

std::unique_ptr<ViewItemInfoTask> ViewItemInfoTask::init_with_frame_and_task_and_mode(const ui::Rect &frame,
                                                                                      const RqTaskRef &task,
                                                                                      uint64_t mode, bool lines_later) {
    std::unique_ptr<ViewItemInfoTask> p(new ViewItemInfoTask(frame));
    p->set_wants_layer(true);
    p->layer()->set_background_color(palette::queue_row());
    p->mode = mode;
    p->lines_later_ = lines_later;
    if (task) p->uuid_task = task->uuid;
    p->create_ui(task);
    return p;
}

// While only measuring, a line adds its offset and nothing else.
bool ViewItemInfoTask::measure(double offset) {
    need_height += offset;
    return pass_ == Pass::Measure;
}

void ViewItemInfoTask::add_lab_line_caption_for_rect_and_offset_line(const std::string &text, const ui::Rect &r,
                                                                     double offset) {
    if (measure(offset)) return;
    pending_.push_back(ViewLabel::init_with_frame_and_text_and_type(r, text, 3));
}

void ViewItemInfoTask::add_lab_line_info_for_rect_and_offset_line(const std::string &text, const ui::Rect &r,
                                                                  double offset) {
    if (measure(offset)) return;
    auto lab = ViewLabel::init_with_frame_and_text_and_type(r, text, 5);
    lab->set_truncate_end();
    pending_.push_back(std::move(lab));
}

void ViewItemInfoTask::add_lab_lines_info_for_rect_and_offset_line(const std::vector<std::string> &lines,
                                                                   const ui::Rect &r, double offset) {
    for (const std::string &l : lines) add_lab_line_info_for_rect_and_offset_line(l, r, offset);
}

void ViewItemInfoTask::add_lab_line_error_for_rect_and_offset_line(const std::string &text, const ui::Rect &r,
                                                                   double offset) {
    if (measure(offset)) return;
    auto line = ViewLineInfoWarnError::init_with_frame(r);
    line->set_error_msg(text);
    pending_.push_back(std::move(line));
}

void ViewItemInfoTask::add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(
    const std::optional<std::string> &path, const ui::Rect &r, double offset, uint64_t type, uint64_t tag,
    const std::optional<std::string> &custom_name) {
    if (measure(offset)) return;
    auto link = ViewFileLink2::init_with_frame_and_type(r, type);
    link->tag_view = tag;
    link->set_custom_name(custom_name);
    link->set_filepath(path);
    if (type == kLinkEditable) link->delegateView = this;
    pending_.push_back(std::move(link));
}

void ViewItemInfoTask::add_src_file_link_for_rect_and_offset_line(const std::optional<std::string> &path,
                                                                  const ui::Rect &r, double offset) {
    if (measure(offset)) return;
    auto link = ViewFileLink2::init_with_frame_and_type(r, kLinkSource);
    link->set_filepath(path);
    pending_.push_back(std::move(link));
}

void ViewItemInfoTask::add_btn_show_logs(double offset) {
    if (measure(offset)) return;
    auto btn = ViewBtnText::init_btn_with_frame_and_with_name({3, 0, 90, 25}, "Show logs");
    btn->set_as_rollover_btn();
    btn->set_accessibility_label("Show logs");
    std::weak_ptr<char> alive = alive_;
    btn->set_selector_action_for_object(
        [this, alive] {
            if (!alive.expired()) act_btn_show_logs();
        },
        alive_);
    pending_.push_back(std::move(btn));
}

void ViewItemInfoTask::create_ui(const RqTaskRef &task) {
    // Later lines: measured now (the height, and the log lines of odd tasks, come at once),
    // made by build_lines from the same task.
    pass_ = lines_later_ ? Pass::Measure : Pass::Make;
    add_lines(task, true);
    const ui::Rect f = frame();
    set_frame({f.x, f.y, f.width, need_height});
    if (lines_later_) task_to_build_ = task;
    else stack_lines();
}

void ViewItemInfoTask::build_lines() {
    if (!task_to_build_) return;
    const RqTaskRef task = std::move(task_to_build_);
    task_to_build_.reset();
    const double measured = need_height;
    pass_ = Pass::Make;
    add_lines(task, false);
    // The task changes only with a refresh of its panel: the lines fill the height measured.
    if (need_height != measured)
        zlog("DEV : info panel of %s measured %.0f, made %.0f", uuid_task.c_str(), measured, need_height);
    stack_lines();
}

void ViewItemInfoTask::add_lines(const RqTaskRef &task, bool with_logs) {
    need_height = 5;
    const ui::Rect r = line_rect();
    if (task) {
        const bool full = mode == kModeFull;
        if (full) add_lab_line_caption_for_rect_and_offset_line("Source file:", r, kLineOffset);
        std::optional<std::string> custom;
        if (task->is_img_seq() && task->in_main_file && task->in_main_file->img_seq_parser)
            custom = task->in_main_file->img_seq_parser->get_basename_ui();
        add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(task->get_filepath_main_file(), r,
                                                                                     kLineOffset, kLinkSource, 0, custom);
        const MediaInfoObjRef &src = task->in_main_file;
        if (src && src->have_error()) {
            add_lab_line_error_for_rect_and_offset_line(src->error.value_or(""), r, kLineOffset);
        } else {
            add_lab_lines_info_for_rect_and_offset_line(task->get_main_file_info_ui(), r, kLineOffset);
            const std::vector<std::string> wavs = task->get_arr_in_wavs();
            if (!wavs.empty()) {
                add_lab_line_caption_for_rect_and_offset_line("External wav file(s):", r, kLineOffset);
                const std::vector<std::vector<std::string>> infos = task->get_ext_src_wav_info_ui();
                for (size_t i = 0; i < wavs.size(); ++i) {
                    add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(
                        wavs[i], r, kLineOffset, kLinkSource, 0, std::nullopt);
                    if (i < infos.size()) add_lab_lines_info_for_rect_and_offset_line(infos[i], r, kLineOffset);
                }
            }
            if (full) {
                add_lab_line_info_for_rect_and_offset_line("", r, kLineOffset);
                add_lab_line_caption_for_rect_and_offset_line("Target :", r, kLineOffset);
                bool outputs = true;
                if (task->state == RqTaskState_EndError) {
                    std::string text;
                    if (task->error) {
                        text = *task->error;
                    } else {
                        if (with_logs) zlog("ENd with error without error");
                        text = "Error (See logs for details)";
                    }
                    add_lab_line_error_for_rect_and_offset_line(text, r, kLineOffset);
                    outputs = false;
                } else if (std::optional<std::string> err = task->get_error_params_out()) {
                    add_lab_line_error_for_rect_and_offset_line(*err, r, kLineOffset);
                    outputs = false;
                } else if (task->state == RqTaskState_EndWarning) {
                    add_lab_line_error_for_rect_and_offset_line("Warning (See logs for details)", r, kLineOffset);
                }
                if (outputs) {
                    const uint64_t type = task->is_editable() ? kLinkEditable : kLinkFixed;
                    size_t n = 0;
                    if (task->have_hap_out()) {
                        add_lab_line_info_for_rect_and_offset_line("HAP Output", r, kLineOffset);
                        add_lab_lines_info_for_rect_and_offset_line(task->get_hap_out_info_ui(), r, kLineOffset);
                        const std::vector<std::string> haps = task->get_arr_out_hap_for_ui();
                        const std::vector<std::string> crops = task->get_crop_info_ui();
                        for (size_t i = 0; i < haps.size(); ++i) {
                            if (i < crops.size()) {
                                if (!crops[i].empty()) add_lab_line_info_for_rect_and_offset_line(crops[i], r, kLineOffset);
                            } else if (with_logs) {
                                zlog("Crop lines (%lu) != Out HAP (%lu)", (unsigned long)crops.size(),
                                     (unsigned long)haps.size());
                            }
                            add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(
                                haps[i], r, kLineOffset, type, i, std::nullopt);
                        }
                        n = haps.size();
                    }
                    if (task->have_audio_out()) {
                        add_lab_line_info_for_rect_and_offset_line("Audio", r, kLineOffset);
                        add_lab_lines_info_for_rect_and_offset_line(task->get_main_audio_out_info_ui(), r, kLineOffset);
                        const std::vector<std::string> outs = task->get_arr_out_wav_for_ui();
                        for (size_t j = 0; j < outs.size(); ++j)
                            add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(
                                outs[j], r, kLineOffset, type, n + j, std::nullopt);
                    } else {
                        add_lab_line_info_for_rect_and_offset_line("No Audio", r, kLineOffset);
                    }
                }
                if (task->have_logs()) add_btn_show_logs(kButtonOffset);
            }
        }
    }
}

void ViewItemInfoTask::stack_lines() {
    // Stack the lines top-down in the unflipped panel.
    double y = need_height - 5;
    for (std::unique_ptr<ui::View> &line : pending_) {
        ui::View *v = add_subview(std::move(line));
        const ui::Rect b = v->bounds();
        y -= b.height + 2;
        v->set_frame({3, y, b.width, b.height});
        arr_views.push_back(v);
    }
    pending_.clear();
}

void ViewItemInfoTask::update_ui(const RqTaskRef &task) {
    for (ui::View *v : arr_views) delete v;
    arr_views.clear();
    task_to_build_.reset();
    create_ui(task);
}

void ViewItemInfoTask::update_view_with_width(ui::View *v, double width) {
    const ui::Rect f = v->frame();
    v->set_frame({f.x, f.y, width, f.height});
}

void ViewItemInfoTask::resize_view() {
    const double w = bounds().width - 6;
    for (ui::View *v : arr_views) {
        update_view_with_width(v, w);
        if (auto *link = dynamic_cast<ViewFileLink2 *>(v)) link->resize_content();
        else if (auto *line = dynamic_cast<ViewLineInfoWarnError *>(v)) line->resize_view();
    }
}

void ViewItemInfoTask::act_btn_show_logs() {
    if (ViewItemInfoTaskDelegate *d = delegateView.get()) d->ViewItemInfoTask_ClicShowLogs(uuid_task);
}

void ViewItemInfoTask::ViewFileLink2_ChooseNewPath_with_path(uint64_t tag, const std::string &path) {
    if (ViewItemInfoTaskDelegate *d = delegateView.get())
        d->ViewItemInfoTask_ChangeOutFile_with_path_at_index(uuid_task, path, tag);
}

// ---- The list ----

std::unique_ptr<ViewScrollInfoTasks> ViewScrollInfoTasks::init_with_frame_and_mode(const ui::Rect &frame,
                                                                                  uint64_t mode) {
    std::unique_ptr<ViewScrollInfoTasks> l(new ViewScrollInfoTasks(frame));
    l->build();
    l->mode = mode;
    l->ui_content_view->installEventFilter(l.get());
    return l;
}

bool ViewScrollInfoTasks::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui_content_view && event->type() == QEvent::Move && !stacking_) build_panels_in_view();
    return ViewSimpleScroll::eventFilter(watched, event);
}

void ViewScrollInfoTasks::build_panels_in_view() {
    const ui::Rect seen = ui_scroll_view->document_visible_rect();
    const double top = seen.y, bottom = seen.y + seen.height;
    for (ViewItemInfoTask *p : arr_items) {
        const ui::Rect f = p->frame();
        const bool in = f.y + f.height >= top && f.y <= bottom;
        // Made while still hidden: nothing is laid out or painted twice.
        if (in) p->build_lines();
        if (p->is_hidden() == in) p->set_hidden(!in);
    }
}

void ViewScrollInfoTasks::clear() {
    // Deleted in place: taking views out of their window one by one walks the window's
    // whole focus chain each time.
    for (ViewItemInfoTask *p : arr_items) delete p;
    arr_items.clear();
    set_height_content_view(0);
}

void ViewScrollInfoTasks::refresh_with_tasks(const std::vector<RqTaskRef> &tasks) {
    stacking_ = true;
    clear();
    const double cw = ui_content_view->bounds().width;
    double total = 0;
    arr_items.reserve(tasks.size());
    for (const RqTaskRef &t : tasks) {
        auto panel = ViewItemInfoTask::init_with_frame_and_task_and_mode({0, 0, cw, 100}, t, mode, true);
        panel->delegateView = delegateView;
        panel->set_hidden(true);  // shown once in view
        ViewItemInfoTask *p = ui_content_view->add_subview(std::move(panel));
        arr_items.push_back(p);
        total += p->bounds().height + 2;
    }
    set_height_content_view(total);
    double y = 0;
    for (ViewItemInfoTask *p : arr_items) {
        const ui::Rect b = p->bounds();
        p->set_frame({0, y, b.width, b.height});
        y += b.height + 2;
    }
    stacking_ = false;
    build_panels_in_view();
}

void ViewScrollInfoTasks::update_tasks(const std::vector<RqTaskRef> &tasks) {
    for (ViewItemInfoTask *p : arr_items)
        for (const RqTaskRef &t : tasks)
            if (t && p->uuid_task == t->uuid) {
                p->update_ui(t);
                p->resize_view();
                break;
            }
    refresh_vertical_pos();
}

void ViewScrollInfoTasks::refresh_vertical_pos() {
    stacking_ = true;
    const double w = ui_content_view->frame().width;
    double y = 2;
    for (ViewItemInfoTask *p : arr_items) {
        const double h = p->bounds().height;
        p->set_frame({0, y, w, h});
        y += h + 2;
    }
    const ui::Rect c = ui_content_view->frame();
    ui_content_view->set_frame({c.x, c.y, c.width, y});
    stacking_ = false;
    build_panels_in_view();
}

void ViewScrollInfoTasks::resize_view() {
    ViewSimpleScroll::resize_view();
    update_content_view_width();
    const double w = bounds().width;
    for (ViewItemInfoTask *p : arr_items) {
        const ui::Rect f = p->frame();
        p->set_frame({f.x, f.y, w, f.height});
        p->resize_view();
    }
    build_panels_in_view();
}

/*
 * Builds the information panels of tasks and the scrolling list that stacks them. One template
 * walk decides which lines a task gets: with one receiver it creates the views, with another it
 * only adds up their heights, so the list can reserve a panel's place before making it. While a
 * panel is made, the walk queues views in pending_ and grows need_height, then create_ui places
 * them from the top. The list keeps arr_items, tasks_ and heights_ index for index and fills in
 * null panels as scrolling moves the content view. stacking_ holds that back while the list is
 * being rebuilt or restacked.
 */
#include "ui/main/view_info_tasks.h"

#include <QEvent>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"

namespace {
// A line's frame is 20 high (line_rect) and create_ui puts 2 between lines, hence 22.
constexpr double kLineOffset = 22;
// The 25 high button and its gap of 2 take 27 of these 32, which leaves 5 free under the button.
constexpr double kButtonOffset = 32;
// Types handed to ViewFileLink2. Only an editable link gets the panel as its delegate.
constexpr uint64_t kLinkSource = 0, kLinkFixed = 2, kLinkEditable = 5;

// The lines of a task's panel, in order, told to `to`: the one walk that both makes a
// panel's lines and measures a panel not made yet. `with_logs` logs the odd tasks.
template <class Lines>
void walk_lines(const RqTaskRef &task, uint64_t mode, Lines &to, bool with_logs) {
    // A null task yields no line, so its panel keeps the bare starting height of 5.
    if (!task) return;
    const bool full = mode == ViewItemInfoTask::kModeFull;
    if (full) to.caption("Source file:");
    std::optional<std::string> custom;
    // Only an image sequence whose parser is there passes a custom name to its link; other sources
    // pass none.
    if (task->is_img_seq() && task->in_main_file && task->in_main_file->img_seq_parser)
        custom = task->in_main_file->img_seq_parser->get_basename_ui();
    to.link(task->get_filepath_main_file(), kLinkSource, 0, custom);
    const MediaInfoObjRef &src = task->in_main_file;
    // A source in error ends the panel in both modes: no WAV files, no target and no logs button,
    // even if the task has logs.
    if (src && src->have_error()) {
        to.error(src->error.value_or(""));
        return;
    }
    to.infos(task->get_main_file_info_ui());
    const std::vector<std::string> wavs = task->get_arr_in_wavs();
    if (!wavs.empty()) {
        to.caption("External wav file(s):");
        const std::vector<std::vector<std::string>> infos = task->get_ext_src_wav_info_ui();
        for (size_t i = 0; i < wavs.size(); ++i) {
            to.link(wavs[i], kLinkSource, 0, std::nullopt);
            // The descriptions are matched to the files by index. A file past the end of infos
            // still gets its link, just without description lines.
            if (i < infos.size()) to.infos(infos[i]);
        }
    }
    // Source-only panels end here, so the logs button at the bottom belongs to the full mode too.
    if (!full) return;
    // An empty line as a spacer; it takes 22 like any other line.
    to.info("");
    to.caption("Target :");
    bool outputs = true;
    // The first case that matches wins, so a task still reading its source shows neither an error
    // nor a warning. The first three cases suppress the outputs; a warning is shown above them.
    if (task->is_reading_source()) {
        // The outputs follow from the source, not read yet.
        to.info("Reading the source");
        outputs = false;
    } else if (task->state == RqTaskState_EndError) {
        std::string text;
        if (task->error) {
            text = *task->error;
        } else {
            if (with_logs) zlog("ENd with error without error");
            text = "Error (See logs for details)";
        }
        to.error(text);
        outputs = false;
    } else if (std::optional<std::string> err = task->get_error_params_out()) {
        to.error(*err);
        outputs = false;
    } else if (task->state == RqTaskState_EndWarning) {
        to.error("Warning (See logs for details)");
    }
    if (outputs) {
        const uint64_t type = task->is_editable() ? kLinkEditable : kLinkFixed;
        // Link tags number the outputs across both kinds: with two HAP files and one WAV file the
        // tags are 0, 1 and 2. The delegate gets this number back as the index of the output to
        // change.
        size_t n = 0;
        if (task->have_hap_out()) {
            to.info("HAP Output");
            to.infos(task->get_hap_out_info_ui());
            const std::vector<std::string> haps = task->get_arr_out_hap_for_ui();
            const std::vector<std::string> crops = task->get_crop_info_ui();
            for (size_t i = 0; i < haps.size(); ++i) {
                // An empty crop entry is normal and adds no line; only an entry missing for a HAP
                // file is logged.
                if (i < crops.size()) {
                    if (!crops[i].empty()) to.info(crops[i]);
                } else if (with_logs) {
                    zlog("Crop lines (%lu) != Out HAP (%lu)", (unsigned long)crops.size(), (unsigned long)haps.size());
                }
                to.link(haps[i], type, i, std::nullopt);
            }
            n = haps.size();
        }
        if (task->have_audio_out()) {
            to.info("Audio");
            to.infos(task->get_main_audio_out_info_ui());
            const std::vector<std::string> outs = task->get_arr_out_wav_for_ui();
            for (size_t j = 0; j < outs.size(); ++j) to.link(outs[j], type, n + j, std::nullopt);
        } else {
            to.info("No Audio");
        }
    }
    if (task->have_logs()) to.show_logs();
}

// Makes the lines in a panel.
struct MadeLines {
    ViewItemInfoTask &p;
    // Every line starts from this same frame at y 0; create_ui gives each its real place
    // afterwards.
    ui::Rect r;
    void caption(const std::string &t) { p.add_lab_line_caption_for_rect_and_offset_line(t, r, kLineOffset); }
    void info(const std::string &t) { p.add_lab_line_info_for_rect_and_offset_line(t, r, kLineOffset); }
    void infos(const std::vector<std::string> &t) { p.add_lab_lines_info_for_rect_and_offset_line(t, r, kLineOffset); }
    void error(const std::string &t) { p.add_lab_line_error_for_rect_and_offset_line(t, r, kLineOffset); }
    void link(const std::optional<std::string> &path, uint64_t type, uint64_t tag,
              const std::optional<std::string> &custom) {
        p.add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(path, r, kLineOffset, type, tag,
                                                                                     custom);
    }
    void show_logs() { p.add_btn_show_logs(kButtonOffset); }
};

// Adds up the lines' offsets only.
struct MeasuredLines {
    // Must start at the value create_ui gives need_height, and each method must add what its
    // MadeLines twin adds, or the list reserves a wrong height. A link with three description
    // lines gives 5 + 4 * 22 = 93.
    double height = 5;
    void caption(const std::string &) { height += kLineOffset; }
    void info(const std::string &) { height += kLineOffset; }
    void infos(const std::vector<std::string> &t) { height += kLineOffset * double(t.size()); }
    void error(const std::string &) { height += kLineOffset; }
    void link(const std::optional<std::string> &, uint64_t, uint64_t, const std::optional<std::string> &) {
        height += kLineOffset;
    }
    void show_logs() { height += kButtonOffset; }
};

}  // namespace

// ---- One panel ----

std::unique_ptr<ViewItemInfoTask> ViewItemInfoTask::init_with_frame_and_task_and_mode(const ui::Rect &frame,
                                                                                      const RqTaskRef &task,
                                                                                      uint64_t mode,
                                                                                      bool log_odd_task) {
    // The constructor is protected, so std::make_unique could not call it.
    std::unique_ptr<ViewItemInfoTask> p(new ViewItemInfoTask(frame));
    p->set_wants_layer(true);
    p->layer()->set_background_color(palette::queue_row());
    // Both fields are read by create_ui and have to be set before it runs.
    p->mode = mode;
    p->log_odd_task_ = log_odd_task;
    if (task) p->uuid_task = task->uuid;
    p->create_ui(task);
    return p;
}

// Runs the same walk as create_ui but creates no view. The panel's width plays no part, since each
// text takes one line whatever its length. Oddities of the task are logged on each call.
double ViewItemInfoTask::height_for_task(const RqTaskRef &task, uint64_t mode) {
    MeasuredLines m;
    walk_lines(task, mode, m, true);
    return m.height;
}

// Like the other add_ methods, queues the view in pending_ and adds its offset to need_height; the
// order of calls is the order from top to bottom. They are meant to run inside create_ui: a view
// queued earlier would be placed by the next create_ui, but not counted, since need_height
// restarts at 5.
void ViewItemInfoTask::add_lab_line_caption_for_rect_and_offset_line(const std::string &text, const ui::Rect &r,
                                                                     double offset) {
    pending_.push_back(ViewLabel::init_with_frame_and_text_and_type(r, text, 3));
    need_height += offset;
}

void ViewItemInfoTask::add_lab_line_info_for_rect_and_offset_line(const std::string &text, const ui::Rect &r,
                                                                  double offset) {
    auto lab = ViewLabel::init_with_frame_and_text_and_type(r, text, 5);
    lab->set_truncate_end();
    pending_.push_back(std::move(lab));
    need_height += offset;
}

void ViewItemInfoTask::add_lab_lines_info_for_rect_and_offset_line(const std::vector<std::string> &lines,
                                                                   const ui::Rect &r, double offset) {
    // An empty list adds neither a view nor height, as in MeasuredLines.
    for (const std::string &l : lines) add_lab_line_info_for_rect_and_offset_line(l, r, offset);
}

void ViewItemInfoTask::add_lab_line_error_for_rect_and_offset_line(const std::string &text, const ui::Rect &r,
                                                                   double offset) {
    auto line = ViewLineInfoWarnError::init_with_frame(r);
    line->set_error_msg(text);
    pending_.push_back(std::move(line));
    need_height += offset;
}

void ViewItemInfoTask::add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(
    const std::optional<std::string> &path, const ui::Rect &r, double offset, uint64_t type, uint64_t tag,
    const std::optional<std::string> &custom_name) {
    auto link = ViewFileLink2::init_with_frame_and_type(r, type);
    link->tag_view = tag;
    link->set_custom_name(custom_name);
    link->set_filepath(path);
    // The panel hears of a new path only from editable links, and the tag set above tells it which
    // output is meant.
    if (type == kLinkEditable) link->delegateView = this;
    pending_.push_back(std::move(link));
    need_height += offset;
}

void ViewItemInfoTask::add_src_file_link_for_rect_and_offset_line(const std::optional<std::string> &path,
                                                                  const ui::Rect &r, double offset) {
    auto link = ViewFileLink2::init_with_frame_and_type(r, kLinkSource);
    link->set_filepath(path);
    pending_.push_back(std::move(link));
    need_height += offset;
}

void ViewItemInfoTask::add_btn_show_logs(double offset) {
    // Only the size of this frame lasts; create_ui replaces the position.
    auto btn = ViewBtnText::init_btn_with_frame_and_with_name({3, 0, 90, 25}, "Show logs");
    btn->set_as_rollover_btn();
    btn->set_accessibility_label("Show logs");
    // The button and the pass that runs its action hold a token of their own: a copy of
    // alive_ there would keep it from expiring once the panel is gone.
    std::weak_ptr<char> alive = alive_;
    // The weak pointer expires with the panel's alive_, so a press handled after that is dropped
    // before `this` is used.
    btn->set_selector_action_for_object(
        [this, alive] {
            if (!alive.expired()) act_btn_show_logs();
        },
        std::make_shared<char>(0));
    pending_.push_back(std::move(btn));
    need_height += offset;
}

// Fills an empty panel: the views of an earlier call must be gone from arr_views first, which
// update_ui sees to.
void ViewItemInfoTask::create_ui(const RqTaskRef &task) {
    need_height = 5;
    // The lines take the panel's width at this moment, less 3 on each side: a 300 wide panel gives
    // 294 wide lines.
    MadeLines lines{*this, line_rect()};
    walk_lines(task, mode, lines, log_odd_task_);
    // Logging is held back for the first making at most; later updates log the oddities again.
    log_odd_task_ = true;
    // Stack the lines top-down in the unflipped panel.
    const ui::Rect f = frame();
    set_frame({f.x, f.y, f.width, need_height});
    // y counts up from the bottom, so the final height must be known before the first line is
    // placed. Two 20 high lines give a need_height of 49: y starts at 44, and the lines land at 22
    // and 0.
    double y = need_height - 5;
    for (std::unique_ptr<ui::View> &line : pending_) {
        ui::View *v = add_subview(std::move(line));
        const ui::Rect b = v->bounds();
        y -= b.height + 2;
        v->set_frame({3, y, b.width, b.height});
        // arr_views only points at the lines; the panel owns them as subviews.
        arr_views.push_back(v);
    }
    pending_.clear();
}

// Rebuilds every line from the task's current data. uuid_task is left as it is, so the task has to
// be the one the panel was made for.
void ViewItemInfoTask::update_ui(const RqTaskRef &task) {
    // The pointers dangle once this loop is done, so the vector is emptied before anything else
    // reads it.
    for (ui::View *v : arr_views) delete v;
    arr_views.clear();
    create_ui(task);
}

void ViewItemInfoTask::update_view_with_width(ui::View *v, double width) {
    const ui::Rect f = v->frame();
    v->set_frame({f.x, f.y, width, f.height});
}

// Changes widths only, so need_height stays right. Links and error lines then lay out their own
// content, which must come after they get the new width.
void ViewItemInfoTask::resize_view() {
    const double w = bounds().width - 6;
    for (ui::View *v : arr_views) {
        update_view_with_width(v, w);
        if (auto *link = dynamic_cast<ViewFileLink2 *>(v)) link->resize_content();
        else if (auto *line = dynamic_cast<ViewLineInfoWarnError *>(v)) line->resize_view();
    }
}

// Without a delegate the press does nothing.
void ViewItemInfoTask::act_btn_show_logs() {
    if (ViewItemInfoTaskDelegate *d = delegateView.get()) d->ViewItemInfoTask_ClicShowLogs(uuid_task);
}

// The tag is the output's number as counted by walk_lines, HAP files first.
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
    // Moves caused by the list's own restacking are skipped, because heights and frames do not
    // agree yet at that point. The event goes on to the base class in any case.
    if (watched == ui_content_view && event->type() == QEvent::Move && !stacking_) make_panels_in_view();
    return ViewSimpleScroll::eventFilter(watched, event);
}

// Walks down the reserved places and makes the null panels that touch the visible part. With three
// panels of 93 their tops are 0, 95 and 190: if 100 to 180 is visible, the first ends too high,
// the second is made, and the walk stops at the third. Panels already made are kept when they
// scroll away.
void ViewScrollInfoTasks::make_panels_in_view() {
    const ui::Rect seen = ui_scroll_view->document_visible_rect();
    double y = first_y_;
    for (size_t i = 0; i < arr_items.size() && y <= seen.max_y(); ++i) {
        const double h = heights_[i];
        if (!arr_items[i] && y + h >= seen.y) {
            // The width counts, as the lines are cut to it; the height of 100 is replaced in
            // create_ui. Logging is off because measuring has already logged the oddities.
            auto panel = ViewItemInfoTask::init_with_frame_and_task_and_mode({0, 0, panel_width_, 100}, tasks_[i], mode,
                                                                           false);
            panel->delegateView = delegateView;
            ViewItemInfoTask *p = ui_content_view->add_subview(std::move(panel));
            // The reserved height wins over need_height, since the places of the panels below were
            // worked out from it.
            p->set_frame({0, y, panel_width_, h});
            // The task changes only with a refresh of its panel.
            if (p->need_height != h)
                zlog("DEV : info panel of %s measured %.0f, made %.0f", p->uuid_task.c_str(), h, p->need_height);
            arr_items[i] = p;
        }
        y += h + 2;
    }
}

// Empties the three parallel vectors together, so that an index stays valid in all of them or in
// none.
void ViewScrollInfoTasks::clear() {
    // Deleted in place: taking views out of their window one by one walks the window's
    // whole focus chain each time.
    for (ViewItemInfoTask *p : arr_items) delete p;
    arr_items.clear();
    tasks_.clear();
    heights_.clear();
    set_height_content_view(0);
}

void ViewScrollInfoTasks::refresh_with_tasks(const std::vector<RqTaskRef> &tasks) {
    // Set before clear(), which already changes the content view's height.
    stacking_ = true;
    clear();
    panel_width_ = ui_content_view->bounds().width;
    first_y_ = 0;
    tasks_ = tasks;
    heights_.reserve(tasks.size());
    double total = 0;
    for (const RqTaskRef &t : tasks) {
        // Every task is measured here, in view or not, because the content height needs them all.
        // Two panels of 93 give a total of 190.
        heights_.push_back(ViewItemInfoTask::height_for_task(t, mode));
        total += heights_.back() + 2;
    }
    // All panels start out null; the call at the end makes just those in view.
    arr_items.assign(tasks.size(), nullptr);
    set_height_content_view(total);
    stacking_ = false;
    make_panels_in_view();
}

// Swaps in new data for tasks the list already holds, matched by uuid. Tasks it does not hold are
// ignored, and entries without a match keep their old task.
void ViewScrollInfoTasks::update_tasks(const std::vector<RqTaskRef> &tasks) {
    for (size_t i = 0; i < arr_items.size(); ++i) {
        // The conditional yields a temporary string, kept alive by the reference, so uuid stays
        // valid when the task or panel it came from changes below.
        const std::string &uuid = arr_items[i] ? arr_items[i]->uuid_task : tasks_[i] ? tasks_[i]->uuid : std::string();
        for (const RqTaskRef &t : tasks)
            if (t && uuid == t->uuid) {
                tasks_[i] = t;
                if (ViewItemInfoTask *p = arr_items[i]) {
                    // update_ui gives the panel its new height, which is why heights_ is read from
                    // the bounds only afterwards.
                    p->update_ui(t);
                    p->resize_view();
                    heights_[i] = p->bounds().height;
                } else {
                    heights_[i] = ViewItemInfoTask::height_for_task(t, mode);
                }
                break;
            }
    }
    // One changed height shifts all the panels below it, so the whole stack is placed again.
    refresh_vertical_pos();
}

void ViewScrollInfoTasks::refresh_vertical_pos() {
    stacking_ = true;
    panel_width_ = ui_content_view->frame().width;
    // make_panels_in_view starts from first_y_, so it has to agree with the y used here. Two
    // panels of 93 land at 2 and 97, and the content becomes 192 high.
    first_y_ = 2;
    double y = first_y_;
    for (size_t i = 0; i < arr_items.size(); ++i) {
        if (ViewItemInfoTask *p = arr_items[i]) p->set_frame({0, y, panel_width_, heights_[i]});
        y += heights_[i] + 2;
    }
    const ui::Rect c = ui_content_view->frame();
    ui_content_view->set_frame({c.x, c.y, c.width, y});
    stacking_ = false;
    make_panels_in_view();
}

// Heights do not depend on the width, so the panels keep their places. Null entries need no work:
// they take panel_width_ when made, and a taller list may bring some into view at once.
void ViewScrollInfoTasks::resize_view() {
    ViewSimpleScroll::resize_view();
    update_content_view_width();
    panel_width_ = bounds().width;
    for (ViewItemInfoTask *p : arr_items) {
        if (!p) continue;
        const ui::Rect f = p->frame();
        p->set_frame({f.x, f.y, panel_width_, f.height});
        p->resize_view();
    }
    make_panels_in_view();
}

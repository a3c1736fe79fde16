#pragma once
// Information panels of tasks: one top-down stack of one-line views per task telling its
// source (link, description lines or error), its external WAV files and, in the full
// mode, its outputs, error or warning and a "Show logs" button; and the scrolling list
// of such panels.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_file_link.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewItemInfoTaskDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewItemInfoTask_ChangeOutFile_with_path_at_index(const std::string &uuid, const std::string &path,
                                                                   uint64_t index_out) = 0;
    virtual void ViewItemInfoTask_ClicShowLogs(const std::string &uuid) = 0;
};

class ViewItemInfoTask : public ui::View, public ViewFileLink2Delegate {
public:
    static constexpr uint64_t kModeFull = 1;  // any other mode: source only

    // With `lines_later`, the panel takes its height at once but makes its lines only when
    // build_lines is called, from the same task (a list of many panels makes those it
    // shows); the task must not change meanwhile without a new create_ui or update_ui.
    static std::unique_ptr<ViewItemInfoTask> init_with_frame_and_task_and_mode(const ui::Rect &frame,
                                                                              const RqTaskRef &task, uint64_t mode,
                                                                              bool lines_later = false);
    void create_ui(const RqTaskRef &task);
    void update_ui(const RqTaskRef &task);
    // Makes and stacks the lines measured by create_ui, when not made yet.
    void build_lines();
    bool has_lines_to_build() const { return task_to_build_ != nullptr; }
    void resize_view();
    static void update_view_with_width(ui::View *v, double width);

    void add_lab_line_caption_for_rect_and_offset_line(const std::string &text, const ui::Rect &r, double offset);
    void add_lab_line_info_for_rect_and_offset_line(const std::string &text, const ui::Rect &r, double offset);
    void add_lab_lines_info_for_rect_and_offset_line(const std::vector<std::string> &lines, const ui::Rect &r,
                                                     double offset);
    void add_lab_line_error_for_rect_and_offset_line(const std::string &text, const ui::Rect &r, double offset);
    void add_file_file_link_for_rect_and_offset_line_and_type_and_tag_and_custom_name(
        const std::optional<std::string> &path, const ui::Rect &r, double offset, uint64_t type, uint64_t tag,
        const std::optional<std::string> &custom_name);
    void add_src_file_link_for_rect_and_offset_line(const std::optional<std::string> &path, const ui::Rect &r,
                                                    double offset);
    void add_btn_show_logs(double offset);
    void act_btn_show_logs();

    void ViewFileLink2_ChooseNewPath_with_path(uint64_t tag, const std::string &path) override;

    ui::Weak<ViewItemInfoTaskDelegate> delegateView;
    uint64_t mode = kModeFull;
    std::string uuid_task;
    std::vector<ui::View *> arr_views;  // the lines, top to bottom (owned as subviews)
    double need_height = 5;

protected:
    explicit ViewItemInfoTask(const ui::Rect &frame) : ui::View(frame) {}

private:
    ui::Rect line_rect() const { return {3, 0, bounds().width - 6, 20}; }
    // The lines of the task, made or only measured (pass_); `with_logs` logs odd tasks.
    void add_lines(const RqTaskRef &task, bool with_logs);
    bool measure(double offset);
    void stack_lines();
    enum class Pass { Make, Measure } pass_ = Pass::Make;
    bool lines_later_ = false;
    RqTaskRef task_to_build_;  // lines measured, not made yet
    // Lines made but not yet placed: added as subviews when the panel is stacked.
    std::vector<std::unique_ptr<ui::View>> pending_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// Only the panels in view are shown, and their lines are made when they first come into
// view: thousands of selected tasks would otherwise make tens of thousands of views at each
// change of the selection.
class ViewScrollInfoTasks : public ViewSimpleScroll {
public:
    static std::unique_ptr<ViewScrollInfoTasks> init_with_frame_and_mode(const ui::Rect &frame, uint64_t mode);

    void clear();
    void refresh_with_tasks(const std::vector<RqTaskRef> &tasks);
    void update_tasks(const std::vector<RqTaskRef> &tasks);
    void refresh_vertical_pos();
    void resize_view() override;
    // Shows the panels in view, their lines made, and hides the others.
    void build_panels_in_view();

    ui::Weak<ViewItemInfoTaskDelegate> delegateView;
    uint64_t mode = ViewItemInfoTask::kModeFull;
    std::vector<ViewItemInfoTask *> arr_items;  // owned by the content view

protected:
    explicit ViewScrollInfoTasks(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
    // The content view's moves (scrolling) bring other panels into view.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool stacking_ = false;  // the panels are being placed: their frames are not final yet
};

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

    // `log_odd_task` false: the task's oddities (an error state without a text, missing
    // crop lines) were logged when it was measured.
    static std::unique_ptr<ViewItemInfoTask> init_with_frame_and_task_and_mode(const ui::Rect &frame,
                                                                              const RqTaskRef &task, uint64_t mode,
                                                                              bool log_odd_task = true);
    // The height a panel of the task takes (need_height), without making it.
    static double height_for_task(const RqTaskRef &task, uint64_t mode);
    void create_ui(const RqTaskRef &task);
    void update_ui(const RqTaskRef &task);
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
    // Lines made but not yet placed: added as subviews when the panel is stacked.
    std::vector<std::unique_ptr<ui::View>> pending_;
    bool log_odd_task_ = true;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// A panel is made when it first comes into view; until then the list knows only its task
// and height: thousands of selected tasks would otherwise make tens of thousands of views
// at each change of the selection.
class ViewScrollInfoTasks : public ViewSimpleScroll {
public:
    static std::unique_ptr<ViewScrollInfoTasks> init_with_frame_and_mode(const ui::Rect &frame, uint64_t mode);

    void clear();
    void refresh_with_tasks(const std::vector<RqTaskRef> &tasks);
    void update_tasks(const std::vector<RqTaskRef> &tasks);
    void refresh_vertical_pos();
    void resize_view() override;
    // Makes the panels in view that are not made yet.
    void make_panels_in_view();

    ui::Weak<ViewItemInfoTaskDelegate> delegateView;
    uint64_t mode = ViewItemInfoTask::kModeFull;
    // One per task, top to bottom; null for a panel not made yet. Owned by the content view.
    std::vector<ViewItemInfoTask *> arr_items;

protected:
    explicit ViewScrollInfoTasks(const ui::Rect &frame) : ViewSimpleScroll(frame) {}
    // The content view's moves (scrolling) bring other panels into view.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<RqTaskRef> tasks_;  // the task of each entry of arr_items
    std::vector<double> heights_;   // the height of each panel, made or not
    double first_y_ = 0;            // where the first panel sits (a restack starts 2 lower)
    double panel_width_ = 0;        // the width the panels were last given
    bool stacking_ = false;         // the panels are being placed: their frames are not final yet
};

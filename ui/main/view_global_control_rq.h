#pragma once
// The play / pause / stop control of the whole queue, above the queue list, and the edit
// bar of the selected tasks, above the information panels.
#include <cstdint>
#include <memory>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_label.h"

class ViewGlobalControlRqDelegate : public virtual ui::WeakTarget {
public:
    // 0 stop, 1 pause, 2 play: the state the user chose, already shown.
    virtual void ViewGlobalControlRq_StateChange(uint64_t state) = 0;
};

class ViewGlobalControlRq : public ui::View {
public:
    static std::unique_ptr<ViewGlobalControlRq> init_with_frame(const ui::Rect &frame);

    // Disabling also goes back to stop, without a report.
    void set_enabled_state(bool on);
    // Shows a state the queue reached by itself (no report); false when it is the current one.
    bool set_new_state(uint64_t state);
    bool is_in_play_state() const { return state == 2; }
    void act_btn_stop();
    void act_btn_play_pause();
    void call_delegate_state_change();
    void refresh();
    void resize_view();

    uint64_t state = 0;  // 0 stop, 1 pause, 2 play
    bool isEnabled = false;
    ui::Weak<ViewGlobalControlRqDelegate> delegateView;
    ViewLabel *ui_lab_rq = nullptr;
    ViewBtnImage *ui_btn_stop = nullptr;
    ViewBtnImage *ui_btn_play_pause = nullptr;

protected:
    explicit ViewGlobalControlRq(const ui::Rect &frame) : ui::View(frame) {}

private:
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class ViewEditTaskDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewEditTask_ClicEdit() = 0;
};

class ViewEditTasks : public ui::View {
public:
    static std::unique_ptr<ViewEditTasks> init_with_frame(const ui::Rect &frame);

    // The button is enabled when count > 0 and editing is allowed; the label tells the count.
    void update_btn_with_nb_tasks_and_is_edit_valid(uint64_t count, bool edit_valid);
    void act_btn_edit();
    void resize_view();

    ui::Weak<ViewEditTaskDelegate> delegateView;
    ViewBtnText *ui_btn_edit = nullptr;
    ViewLabel *ui_lab_nb_task = nullptr;

protected:
    explicit ViewEditTasks(const ui::Rect &frame) : ui::View(frame) {}

private:
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

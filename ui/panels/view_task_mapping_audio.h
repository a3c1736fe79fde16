#pragma once
// The "Audio mapping" panel: the output layout and which source channel feeds which
// output channel. Holds the panel's place until its editor exists.
#include <vector>

#include "model/queue/rq_task.h"
#include "platform/ui/view.h"
#include "ui/toolkit/toolkit.h"

class ViewTaskMappingAudio : public ui::FlippedView, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewTaskMappingAudio> init_with_frame(const ui::Rect &frame) {
        return std::unique_ptr<ViewTaskMappingAudio>(new ViewTaskMappingAudio(frame));
    }
    void set_allow_remove_main_audio(bool on) { allow_remove_main_audio = on; }
    void refresh_with_tasks(const std::vector<RqTaskRef> &tasks) { arr_tasks = tasks; }
    void resize_view() override {}

    bool allow_remove_main_audio = false;
    std::vector<RqTaskRef> arr_tasks;

protected:
    explicit ViewTaskMappingAudio(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

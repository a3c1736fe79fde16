#pragma once
// The content of the "Preview" tab until the preview pane joins the dialog: it keeps the
// calls the dialog makes of the pane (activation, redraws, settings, renderer release)
// so that the dialog's side of them stays in place and can be checked.
#include <cstdint>
#include <memory>

#include "model/queue/rq_task.h"
#include "platform/ui/view.h"
#include "ui/toolkit/toolkit.h"

class ViewTaskPvwSlot : public ui::FlippedView, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewTaskPvwSlot> init_with_frame(const ui::Rect &frame) {
        return std::unique_ptr<ViewTaskPvwSlot>(new ViewTaskPvwSlot(frame));
    }
    void set_active_state(bool on) { is_active = on; }
    void refresh_with_task(const RqTaskRef &task) {
        last_task = task;
        redraw_count++;
    }
    void save_settings_from_ui() { settings_saved++; }
    void release_gpu_renderer() { renderer_released = true; }
    void resize_view() override {}

    bool is_active = false;
    RqTaskRef last_task;
    uint64_t redraw_count = 0;
    uint64_t settings_saved = 0;
    bool renderer_released = false;

protected:
    explicit ViewTaskPvwSlot(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

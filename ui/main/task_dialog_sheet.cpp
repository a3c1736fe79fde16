/*
 * Creates the task-parameters sheet through an installed maker, or a stub when there is none, and
 * works out the size to give it. A maker's result is returned as it is, so a null from it reaches
 * the caller.
 */
#include "ui/main/task_dialog_sheet.h"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/base_dialog.h"

namespace {

// Stands in for the real dialog: "Save" and "Cancel", nothing to edit.
class StubTaskDialogSheet : public BaseDialog, public TaskDialogSheet {
public:
    StubTaskDialogSheet(uint64_t w, uint64_t h) : BaseDialog(w, h, true) {
        set_title("Task parameters");
        create_ok_btn_with_name("Save");
        create_cancel_btn_with_name("Cancel");
        resize_window();
    }
    // The stub is its own window, so this pointer is valid only as long as the sheet object.
    ui::Window *sheet_window() override { return this; }
    void set_with_tasks(const std::vector<RqTaskRef> &tasks) override { tasks_ = tasks; }
    bool presetsHaveBeenUpdated() const override { return false; }
    void free_memory(std::function<void(const std::string &)>) override {}

private:
    std::vector<RqTaskRef> tasks_;
};

TaskDialogSheetMaker &maker() {
    static TaskDialogSheetMaker m;
    return m;
}

}  // namespace

std::unique_ptr<TaskDialogSheet> init_task_dialog_sheet_with_width_and_height_and_global_settings(
    uint64_t width, uint64_t height, const GlobalSettingsRef &settings) {
    if (maker()) return maker()(width, height, settings);
    return std::make_unique<StubTaskDialogSheet>(width, height);
}

void set_task_dialog_sheet_maker(TaskDialogSheetMaker m) { maker() = std::move(m); }

ui::Size task_dialog_sheet_size(const std::optional<ui::Rect> &screen_visible_frame, double title_bar_height,
                                ui::Size content_size, double side_borders) {
    if (!screen_visible_frame) return {std::round(content_size.width), std::round(content_size.height)};
    // A negative border width counts as 0, so it cannot make the sheet wider than the screen.
    double w = std::round(screen_visible_frame->width - std::max(0.0, side_borders));
    const double h = std::round(screen_visible_frame->height - title_bar_height);
    // For a visible frame of 3440 x 1440 with a title bar of 40 and no borders, h is 1400 and the
    // aspect about 2.46, so w becomes 2478. A result of 1920 x 1040 keeps its width, being under
    // both size limits.
    if (w >= 1921 && h >= 1081 && w / h > 1.77) w = std::round(h * 1.77);
    return {w, h};
}

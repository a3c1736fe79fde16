#pragma once
// The progress of one queue task: a percentage text above a thin masked track whose fill
// slides in from the left; the fill colour tells running, paused or any other state.
#include <cstdint>
#include <memory>

#include "platform/ui/color.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "ui/toolkit/view_label.h"

class ViewTaskProgressBar : public ui::View {
public:
    // Nothing when the track's mask picture is missing.
    static std::unique_ptr<ViewTaskProgressBar> init_with_frame(const ui::Rect &frame);

    // Values above 100 show as 100; the fill moves with the layer's implicit animation.
    void set_progress_val(uint64_t value);
    // 0 at once, without animation.
    void reset_progress();
    void set_color_bg_progress(const ui::Color &c) { layerBgBar->set_background_color(c); }
    void set_progress_color_progress();
    void set_progress_color_pause();
    void set_progress_color_error();
    void set_progress_color_default();

    static ui::Color color_progress() { return ui::Color::rgb255(0, 159, 115); }
    static ui::Color color_pause() { return ui::Color::rgb255(254, 178, 7); }
    static ui::Color color_error() { return ui::Color::rgb255(101, 101, 101); }
    static ui::Color color_default() { return ui::Color::rgb255(111, 111, 111); }

    ViewLabel *ui_lab_percent = nullptr;
    ui::Layer *layerBgBar = nullptr;  // the track, masked; holds the fill
    ui::Layer *layerFgBar = nullptr;  // the fill; its position is its right edge

protected:
    explicit ViewTaskProgressBar(const ui::Rect &frame) : ui::View(frame) {}
};

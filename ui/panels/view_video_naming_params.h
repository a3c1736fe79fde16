#pragma once
// The "Naming" group of the video page: where and under which names the HAP outputs go.
// Tasks with a custom output name show only "Reset custom name" and the results.
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/panels/view_naming_group_params.h"

class ViewVideoNamingParamsDelegate : public virtual ui::WeakTarget {
public:
    // Drop the custom name of every HAP output of every edited task.
    virtual void ViewVideoNamingParams_reset_custom_name() = 0;
};

class ViewVideoNamingParams : public ViewNamingGroupParams {
public:
    static std::unique_ptr<ViewVideoNamingParams> init_with_frame(const ui::Rect &frame);
    void create_ui();
    void set_ui_parameters_mode(uint32_t mode) { ui_parameters_mode = mode; }
    // Switches between the two layouts at once.
    void set_have_custom_name(bool on);
    void set_enabled_state(bool on) override;
    void refresh_content();
    void resize_view() override;
    double get_content_height_for_width(double width) override;
    void reset_ui() override;

    ui::Weak<ViewVideoNamingParamsDelegate> delegateView;
    uint32_t ui_parameters_mode = 2;

protected:
    explicit ViewVideoNamingParams(const ui::Rect &frame) : ViewNamingGroupParams(frame) {}
    void request_reset_custom_name() override;
};

#pragma once
// The "Naming" group of the audio page: the names of the WAV outputs.
// Holds the group's place (title, tag, identifier, open state) until its controls exist.
#include <cstdint>
#include <memory>

#include "platform/ui/weak.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/view_closable_params.h"

class ViewAudioNamingParams : public ViewClosableParams {
public:
    static std::unique_ptr<ViewAudioNamingParams> init_with_frame(const ui::Rect &frame) {
        std::unique_ptr<ViewAudioNamingParams> g(new ViewAudioNamingParams(frame));
        g->build("Naming");
        return g;
    }
    void set_ui_parameters_mode(uint32_t mode) { ui_parameters_mode = mode; }
    void refresh_content() {}
    void reset_ui() override {}

    uint32_t ui_parameters_mode = 2;
    ui::Weak<DialogParamsRefreshDelegate> delegateGlobalRefresh;

protected:
    explicit ViewAudioNamingParams(const ui::Rect &frame) : ViewClosableParams(frame) {}
};

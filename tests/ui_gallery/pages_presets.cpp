// Gallery pages of the preset bar in its three states (a preset, "Custom", tasks on
// different presets) and the preset-name dialog warning about an existing name.
#include <memory>
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "ui/taskparams/dialog_save_preset_name.h"
#include "ui/taskparams/view_preset.h"
#include "ui/toolkit/palette.h"

namespace {

SettingsListRef library() {
    SettingsListRef l = SettingsList::init();
    for (const char *name : {"HAP Q 4K", "HAP Alpha", "Proxy"}) {
        SettingRef p = std::make_shared<Setting>();
        p->name = name;
        l->arr_setting.push_back(p);
    }
    return l;
}

static gallery::Page bar_states("preset_bar_states", [] {
    using namespace gallery_layout;
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, kPresetPageWidth, kPresetPageHeight}, "Preset bar");
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    const SettingsListRef lib = library();
    for (int i = 0; i < 3; i++) {
        ViewPreset *bar = c->add_subview(ViewPreset::init_with_frame_and_settings_list(
            {kPresetBarX, double(preset_bar_y(i)), kPresetBarW, kPresetBarH}, lib));
        if (i == 0) bar->refresh_for_preset(std::string("HAP Q 4K"));
        if (i == 1) bar->refresh_for_preset(std::nullopt);
        if (i == 2) bar->refresh_for_multiple_val();
    }
    return win;
});

static gallery::Page name_warning("preset_name_existing", [] {
    std::unique_ptr<ui::Window> d = DialogSavePresetName::init_dialog_with_preset_list_and_default_text(
        {"HAP Alpha", "HAP Q 4K", "Proxy"}, "HAP Q 4K");
    return d;
});

}  // namespace

#include "ui/taskparams/view_preset.h"

#include <algorithm>

std::unique_ptr<ViewPreset> ViewPreset::init_with_frame_and_settings_list(const ui::Rect &frame,
                                                                          SettingsListRef list) {
    std::unique_ptr<ViewPreset> p(new ViewPreset(frame));
    p->settings_list = std::move(list);
    p->set_wants_layer(true);
    p->layer()->set_background_color(ui::Color::rgb255(50, 64, 77));
    p->ui_lab_preset = p->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Preset :", 2));
    p->ui_combo_list_preset = p->add_subview(ViewCombobox2::init_combobox_with_frame({0, 0, 100, 25}));
    p->ui_combo_list_preset->set_macos_tooltip("Encoding preset list");
    p->resize_view();
    return p;
}

void ViewPreset::refresh_for_preset(const std::optional<std::string> &name) {
    std::vector<std::string> names;
    if (settings_list) names = settings_list->get_preset_list_name_for_combo(false);
    const bool known = name && !name->empty() && *name != "Custom" &&
                       std::find(names.begin(), names.end(), *name) != names.end();
    if (known) {
        ui_combo_list_preset->datasource->set_array_str(names);
        ui_combo_list_preset->set_value_from_str(*name);
    } else {
        if (settings_list) names = settings_list->get_preset_list_name_for_combo(true);
        else names = {"Custom"};
        ui_combo_list_preset->datasource->set_array_str(names);
        ui_combo_list_preset->set_value_from_str("Custom");
    }
    ui_combo_list_preset->refresh();
}

void ViewPreset::refresh_for_multiple_val() {
    ui_combo_list_preset->datasource->set_array_str(settings_list ? settings_list->get_preset_list_name_for_combo(false)
                                                                  : std::vector<std::string>{});
    ui_combo_list_preset->set_no_value();
}

void ViewPreset::resize_view() {
    const double W = bounds().width, H = bounds().height;
    // A plain view: y from the bottom.
    const double hl = ui_lab_preset->frame().height, hc = ui_combo_list_preset->frame().height;
    ui_lab_preset->set_frame({3, H - 3 - hl, std::max(0.0, W - 6), hl});
    ui_combo_list_preset->set_frame({5, H - 3 - hl - 3 - hc, std::max(0.0, W - 10), hc});
    ui_combo_list_preset->resize_content();
}

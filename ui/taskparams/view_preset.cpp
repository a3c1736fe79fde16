#include "ui/taskparams/view_preset.h"

#include <algorithm>

std::unique_ptr<ViewPreset> ViewPreset::init_with_frame_and_settings_list(const ui::Rect &frame, SettingsListRef list) {
    std::unique_ptr<ViewPreset> p(new ViewPreset(frame));
    p->settings_list = std::move(list);
    p->set_wants_layer(true);
    p->layer()->set_background_color(ui::Color::rgb255(50, 64, 77));
    p->ui_lab_preset = p->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "Preset :", 2));
    p->ui_combo_list_preset = p->add_subview(ViewCombobox2::init_combobox_with_frame({0, 0, 100, 25}));
    p->ui_combo_list_preset->set_macos_tooltip("Encoding preset list");
    ViewPreset *raw = p.get();
    auto button = [raw](const char *title, const char *tooltip, void (ViewPreset::*act)()) {
        ViewBtnText *b = raw->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 60, 25}, title));
        b->set_as_rollover_btn();
        b->set_macos_tooltip(tooltip);
        // Named by what it does: the dialog has its own "Save" and "Cancel".
        b->set_accessibility_label(tooltip);
        ui::Weak<ViewPreset> self(raw);
        b->set_selector_action_for_object(
            [self, act] {
                if (ViewPreset *v = self.get()) (v->*act)();
            },
            std::make_shared<int>(0));
        return b;
    };
    p->ui_btn_save = button("Save", "Save current encoding params to new preset", &ViewPreset::act_btn_save);
    p->ui_btn_delete = button("Delete", "Delete selected preset", &ViewPreset::act_btn_delete);
    p->ui_btn_import = button("Import", "Import presets file", &ViewPreset::act_btn_import);
    p->ui_btn_export = button("Export", "Export presets to file", &ViewPreset::act_btn_export);
    p->refresh_for_preset(std::nullopt);
    p->resize_view();
    return p;
}

void ViewPreset::refresh_for_preset(const std::optional<std::string> &name) {
    std::vector<std::string> names;
    if (settings_list) names = settings_list->get_preset_list_name_for_combo(false);
    const bool known =
        name && !name->empty() && *name != "Custom" && std::find(names.begin(), names.end(), *name) != names.end();
    if (known) {
        ui_combo_list_preset->datasource->set_array_str(names);
        ui_combo_list_preset->set_value_from_str(*name);
    } else {
        if (settings_list)
            names = settings_list->get_preset_list_name_for_combo(true);
        else
            names = {"Custom"};
        ui_combo_list_preset->datasource->set_array_str(names);
        ui_combo_list_preset->set_value_from_str("Custom");
    }
    ui_combo_list_preset->refresh();
    // Without a library there is nothing to save into, delete, import into or export.
    ui_btn_save->set_enabled_state(settings_list != nullptr);
    ui_btn_delete->set_enabled_state(known);
    ui_btn_import->set_enabled_state(settings_list != nullptr);
    ui_btn_export->set_enabled_state(settings_list != nullptr);
}

void ViewPreset::refresh_for_multiple_val() {
    ui_combo_list_preset->datasource->set_array_str(settings_list ? settings_list->get_preset_list_name_for_combo(false)
                                                                  : std::vector<std::string>{});
    ui_combo_list_preset->set_no_value();
    ui_btn_save->disable();
    ui_btn_delete->disable();
}

void ViewPreset::resize_view() {
    const double W = bounds().width, H = bounds().height;
    // A plain view: y from the bottom.
    const double hl = ui_lab_preset->frame().height, hc = ui_combo_list_preset->frame().height;
    ui_lab_preset->set_frame({3, H - 3 - hl, std::max(0.0, W - 6), hl});
    const double combo_y = H - 3 - hl - 3 - hc;
    ui_combo_list_preset->set_frame({5, combo_y, std::max(0.0, W - 10), hc});
    ui_combo_list_preset->resize_content();
    double x = 3;
    for (ViewBtnText *b : {ui_btn_save, ui_btn_delete, ui_btn_import, ui_btn_export}) {
        const ui::Rect f = b->frame();
        b->set_frame({x, combo_y - 3 - f.height, f.width, f.height});
        b->set_hidden(x + f.width > W);
        b->resize_view();
        x += f.width + 3;
    }
}

void ViewPreset::act_btn_save() {
    if (ViewPresetDelegate *d = delegateView.get()) d->ViewPreset_ClicSave();
}

void ViewPreset::act_btn_delete() {
    if (ViewPresetDelegate *d = delegateView.get()) d->ViewPreset_ClicDelete();
}

void ViewPreset::act_btn_import() {
    if (ViewPresetDelegate *d = delegateView.get()) d->ViewPreset_ClicImport();
}

void ViewPreset::act_btn_export() {
    if (ViewPresetDelegate *d = delegateView.get()) d->ViewPreset_ClicExport();
}

// The preset bar's flows: save, delete, import and export, each a chain of sheets.
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/log.h"
#include "platform/ui/services.h"
#include "ui/taskparams/dialog_save_preset_name.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/toolkit/dialog_import_export_presets.h"

namespace {

constexpr int kOk = 1;

// The preset chooser as a sheet on the dialog; `then` gets the checked presets. A cancel is
// only logged; nothing checked shows `none_checked`.
void run_preset_chooser(DialogTaskParams &dialog, std::unique_ptr<DialogImportExportPresets> chooser,
                        const std::string &none_checked,
                        std::function<void(DialogTaskParams &, const SettingsListRef &)> then) {
    ui::Weak<DialogTaskParams> self(&dialog);
    dialog.run_sheet(std::move(chooser), [self, none_checked, then](ui::Window *w, int code) {
        DialogTaskParams *d = self.get();
        if (!d) return;
        if (code != kOk) {
            zlog("Cancel clique");
            return;
        }
        const SettingsListRef chosen = static_cast<DialogImportExportPresets *>(w)->get_selected_setting();
        if (!chosen || chosen->is_empty()) {
            d->show_message(none_checked);
            return;
        }
        then(*d, chosen);
    });
}

}  // namespace

void DialogTaskParams::ViewPreset_ClicSave() {
    const SettingsListRef lib = global_settings->settings_list;
    if (!lib || !task_list || task_list->arr_tasks.empty()) {
        zlog("No preset library : save refused");
        return;
    }
    const std::string current = ui_preset->get_combo_preset_name();
    const std::string proposed = !current.empty() && current != "Custom" ? current + " copy" : "";
    ui::Weak<DialogTaskParams> self(this);
    run_sheet(
        DialogSavePresetName::init_dialog_with_preset_list_and_default_text(lib->get_preset_list_name(), proposed),
        [self](ui::Window *w, int code) {
            DialogTaskParams *d = self.get();
            if (!d || code != kOk) return;
            d->save_preset_flow_with_name(static_cast<DialogSavePresetName *>(w)->get_str_entry());
        });
}

void DialogTaskParams::save_preset_flow_with_name(const std::string &name) {
    const SettingsListRef lib = global_settings->settings_list;
    if (!lib) return;
    if (name == "Custom") {
        show_message("Invalid preset name : " + name + " (reserved name)");
        return;
    }
    bool exists = false;
    if (!lib->is_preset_name_valid_and_is_exists(name, &exists)) {
        show_message("Empty preset name");
        return;
    }
    // The name becomes the preset's file name in the preset folder.
    if (!is_valid_preset_name(name)) {
        show_message("Invalid preset name : " + name);
        return;
    }
    if (!exists) {
        save_and_apply_preset(name);
        return;
    }
    ui::Weak<DialogTaskParams> self(this);
    ask("Preset '" + name + "' already exists. Do you really want to overwrite it ?", [self, name] {
        if (DialogTaskParams *d = self.get()) d->save_and_apply_preset(name);
    });
}

void DialogTaskParams::save_and_apply_preset(const std::string &name) {
    if (save_new_preset_with_name(name)) ViewCombobox2_ValueChanged(200);
}

bool DialogTaskParams::save_new_preset_with_name(const std::string &name) {
    const SettingsListRef lib = global_settings->settings_list;
    if (!lib || !task_list || task_list->arr_tasks.empty()) return false;
    // A value still waiting in a control belongs to the preset.
    edit_task_list_from_ui();
    SettingRef preset = task_list->arr_tasks.front()->setting->mutableCopyWithZone();
    preset->setName(name);
    if (!lib->save_new_preset_overwrite(*preset, true)) {
        zlog("Fail to save preset : %s", name.c_str());
        show_message("Fail to write preset file");
        return false;
    }
    ui_preset->refresh_for_preset(name);
    presetsHaveBeenUpdated = true;
    isPresetNameActiv = true;
    return true;
}

void DialogTaskParams::apply_preset_from_bar() {
    const SettingsListRef lib = global_settings->settings_list;
    if (!lib || !task_list) return;
    const std::optional<std::string> name = ui_preset->ui_combo_list_preset->get_str_value();
    const SettingRef preset = lib->get_setting_by_name(name);
    if (!preset) return;
    task_list->set_new_preset(*preset);
    refresh_params();
    ui_preset->refresh_for_preset(name);
    isPresetNameActiv = true;
    global_settings->set_last_preset(*preset);
}

void DialogTaskParams::ViewPreset_ClicDelete() {
    const SettingsListRef lib = global_settings->settings_list;
    const std::string name = ui_preset->get_combo_preset_name();
    if (!lib || !lib->is_preset_exists(name)) return;
    ui::Weak<DialogTaskParams> self(this);
    ask("Do you really want to delete preset '" + name + "' (it can't be cancel)", [self, name] {
        DialogTaskParams *d = self.get();
        if (!d || !d->global_settings->settings_list) return;
        d->global_settings->settings_list->delete_preset_with_name(name);
        d->presetsHaveBeenUpdated = true;
        if (d->task_list) d->task_list->set_tasks_to_custom();
        d->ui_preset->refresh_for_preset(std::nullopt);
    });
}

void DialogTaskParams::ViewPreset_ClicImport() {
    if (!global_settings->settings_list) {
        zlog("No preset library : import refused");
        return;
    }
    ui::OpenPanelOptions o;
    o.can_choose_files = true;
    o.can_choose_directories = false;
    o.allows_multiple_selection = false;
    o.allowed_extensions = {"zqp"};
    o.above_all_windows = true;
    ui::Weak<DialogTaskParams> self(this);
    ui::panel_provider().run_open_panel(o, nullptr, [self](int response, std::vector<std::string> paths) {
        DialogTaskParams *d = self.get();
        if (!d || response != kOk || paths.empty()) return;
        const SettingsListRef read = SettingsList::init_with_presets_file(paths.front());
        // Presets the file holds but that cannot be taken, and why the reading stopped.
        if (!read->arr_err_import_export.empty()) d->show_logs("Import error(s)", read->arr_err_import_export);
        if (read->is_empty()) {
            d->show_message("Can't found valid preset in the file");
            return;
        }
        run_preset_chooser(
            *d,
            DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett_and_new_setting_list(
                600, 500, d->global_settings, read),
            "No presets selected", [](DialogTaskParams &d, const SettingsListRef &chosen) {
                const SettingsListRef lib = d.global_settings->settings_list;
                if (!lib) return;
                if (!lib->is_other_list_have_preset_with_same_name(*chosen)) {
                    d.act_import_settings_from_list(chosen);
                    return;
                }
                ui::Weak<DialogTaskParams> self(&d);
                d.ask(
                    "Preset(s) with same name will be overwrite. Do you really want to continue (it "
                    "can't be cancel) ?",
                    [self, chosen] {
                        if (DialogTaskParams *d = self.get()) d->act_import_settings_from_list(chosen);
                    });
            });
    });
}

void DialogTaskParams::act_import_settings_from_list(const SettingsListRef &list) {
    const SettingsListRef lib = global_settings->settings_list;
    if (!lib || !list) return;
    lib->arr_err_import_export.clear();
    lib->merge_preset_from_other_list(*list);
    // Tasks that follow different presets keep showing so.
    if (ui_preset->ui_combo_list_preset->get_value() < 0)
        ui_preset->refresh_for_multiple_val();
    else
        ui_preset->refresh_datasource();
    presetsHaveBeenUpdated = true;
    if (!lib->arr_err_import_export.empty()) show_logs("Import error(s)", lib->arr_err_import_export);
}

void DialogTaskParams::ViewPreset_ClicExport() {
    const SettingsListRef lib = global_settings->settings_list;
    if (!lib) {
        zlog("No preset library : export refused");
        return;
    }
    if (lib->is_empty()) {
        show_message("Can't export presets (presets list is empty)");
        return;
    }
    run_preset_chooser(
        *this, DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett(600, 500, global_settings),
        "Can't export presets (no preset selected)", [](DialogTaskParams &d, const SettingsListRef &chosen) {
            ui::SavePanelOptions o;
            o.allowed_extensions = {"zqp"};
            o.name_field = "ZelqaHAPEncoder_Presets.zqp";
            ui::Weak<DialogTaskParams> self(&d);
            ui::panel_provider().run_save_panel(o, &d, [self, chosen](int response, std::string path) {
                DialogTaskParams *d = self.get();
                if (!d || response != kOk || path.empty()) return;
                if (chosen->write_preset_list_xml_to_url(path))
                    ui::workspace().reveal_files({path});
                else
                    d->show_message("Fail to write presets file");
            });
        });
}

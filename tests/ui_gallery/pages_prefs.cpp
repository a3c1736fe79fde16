// Gallery pages of the preferences: the sheet with every group open, the conditional
// presets panel with three rows (the third switched off), the Add/Edit sheet on a text
// and a numeric condition, and the snapshot-parameters dialog.
#include <memory>

#include "gallery.h"
#include "gallery_layout.h"
#include "ui/prefs/dialog_add_edit_conditional_preset.h"
#include "ui/prefs/dialog_prefs.h"
#include "ui/prefs/dialog_snapshot_params.h"

namespace {

GlobalSettingsRef prefs_settings() {
    static GlobalSettingsRef settings = [] {
        GlobalSettingsRef s = GlobalSettings::init();
        s->settings_list = SettingsList::init();
        for (const char *name : {"HAP Q 4K", "HAP Alpha", "Proxy"}) {
            SettingRef p = std::make_shared<Setting>();
            p->name = name;
            s->settings_list->arr_setting.push_back(p);
        }
        s->setEnable_conditional_presets(true);
        std::vector<ConditionalPresetRef> presets;
        for (const char *name : {"Intro clips", "", "4K masters"}) {
            ConditionalPresetRef p = ConditionalPreset::init();
            p->setName(name);
            p->add_default_condition();
            presets.push_back(p);
        }
        presets[2]->setIs_enabled(false);
        s->setArr_conditional_presets(presets);
        return s;
    }();
    return settings;
}

std::unique_ptr<ui::Window> prefs_sheet(bool only_presets) {
    auto d = DialogPrefs::init_dialog();
    d->refresh_with_settings(prefs_settings());
    for (ViewPrefsGroup *g : d->arr_all_groups)
        g->set_close_state(only_presets && g != d->ui_group_import_default_preset);
    d->resize_window();
    return d;
}

std::unique_ptr<ui::Window> add_edit_sheet() {
    ConditionalPresetRef p = ConditionalPreset::init();
    p->setName("Intro clips");
    p->setPreset_no_alpha("HAP Q 4K");
    PresetConditionRef text = PresetConditionObj::init_for_mode(0);
    text->arr_text_contains = {"intro", "logo"};
    text->arr_text_not_contains = {"test"};
    PresetConditionRef number = PresetConditionObj::init_for_mode(2);
    number->compare_mode = 5;
    number->ref_uint32_value = 1920;
    p->setArr_conditions({text, number});
    auto d = DialogAddEditConditionalPreset::init_with_preset_and_global_settings(p, *prefs_settings());
    d->set_title("Conditional preset");
    return d;
}

std::unique_ptr<ui::Window> snapshot_params() {
    auto d = DialogSnapshotParams::init_dialog_with_settings(prefs_settings());
    d->set_title("Snapshot parameters");
    return d;
}

static gallery::Page prefs("prefs", [] { return prefs_sheet(false); });
static gallery::Page presets("prefs_conditional_presets", [] { return prefs_sheet(true); });
static gallery::Page add_edit("prefs_add_edit", [] { return add_edit_sheet(); });
static gallery::Page snapshot("snapshot_params", [] { return snapshot_params(); });

}  // namespace

#include "ui/taskparams/dialog_save_preset_name.h"

#include <algorithm>
#include <optional>

#include "model/settings/setting.h"

std::unique_ptr<DialogSavePresetName> DialogSavePresetName::init_dialog_with_preset_list_and_default_text(
    const std::vector<std::string> &names, const std::string &text) {
    std::unique_ptr<DialogSavePresetName> d(new DialogSavePresetName());
    d->build("Preset name :");
    d->ui_text_result->set_text_color(ui::Color::rgb255(0, 0, 0));
    d->ui_text_result->set_background_color(ui::Color::rgb255(243, 175, 73));
    d->ui_text_result->set_hidden(true);
    d->set_array_str(names);
    d->set_default_text(text);
    d->resize_window();
    return d;
}

bool DialogSavePresetName::act_text_changed(const std::string &text) {
    DialogAskStringAdvanced::act_text_changed(text);
    std::optional<std::string> message;
    bool ok = true;
    if (text.empty()) {
        message = "Empty preset name";
        ok = false;
    } else if (text == "Custom") {
        message = "Reserved name";
        ok = false;
    } else if (!is_valid_preset_name(text)) {
        // The name becomes the preset's file name in the preset folder.
        message = "Invalid preset name";
        ok = false;
    } else if (std::find(arr_all_str.begin(), arr_all_str.end(), text) != arr_all_str.end()) {
        message = "Existing preset will be overwrite.";
    }
    ui_text_result->set_string_value(message.value_or(""));
    ui_text_result->set_hidden(!message);
    return ok;
}

#pragma once
// The preset bar: which preset of the library the edited tasks follow ("Custom" when
// none), or that they follow different presets. Its buttons and flows join later; the
// bar records what it was told to show.
#include <memory>
#include <optional>
#include <string>

#include "model/settings/settings_list.h"
#include "platform/ui/view.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

class ViewPreset : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewPreset> init_with_frame_and_settings_list(const ui::Rect &frame, SettingsListRef list);
    // A name of the library shows as itself; none, "Custom" or a vanished name as "Custom".
    void refresh_for_preset(const std::optional<std::string> &name);
    // The tasks follow different presets: the list shows no value.
    void refresh_for_multiple_val();
    // The text the list shows, empty when none.
    std::string get_combo_preset_name() const { return ui_combo_list_preset->get_str_value().value_or(""); }
    void resize_view() override;

    SettingsListRef settings_list;
    ViewLabel *ui_lab_preset = nullptr;
    ViewCombobox2 *ui_combo_list_preset = nullptr;

protected:
    explicit ViewPreset(const ui::Rect &frame) : ui::View(frame) {}
};

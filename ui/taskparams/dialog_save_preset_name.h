#pragma once
// The sheet asking for the name of a new preset: the library's names listed under the
// entry, "Ok" only for a name the library can take.
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/dialog_ask_string.h"

class DialogSavePresetName : public DialogAskStringAdvanced {
public:
    // 500 x 600, titled "Preset name :".
    static std::unique_ptr<DialogSavePresetName> init_dialog_with_preset_list_and_default_text(
        const std::vector<std::string> &names, const std::string &text);
    // Empty, "Custom" and names that cannot be a file name are refused; an existing name
    // is accepted with a warning.
    bool act_text_changed(const std::string &text) override;

protected:
    DialogSavePresetName() : DialogAskStringAdvanced(500, 600) {}
};

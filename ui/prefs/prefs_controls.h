#pragma once
// The controls the preference groups build the same way, and the frame-rate table of the
// import group.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/video_frame.h"
#include "platform/ui/view.h"
#include "ui/toolkit/view_checkbox.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_label.h"

namespace prefs_controls {

// A label of look `type`.
ViewLabel *add_label(ui::View *parent, const std::string &text, const ui::Rect &frame, uint64_t type = 1);
// A check box with a caption (look 1, caption spacing 10).
ViewCheckbox *add_checkbox(ui::View *parent, const std::string &text, const ui::Rect &frame);
// A combo box with these items, its default index set and selected.
ViewCombobox2 *add_combo(ui::View *parent, const std::vector<std::string> &items, int64_t default_index,
                         const ui::Rect &frame);

// Selects the first item from index 1 on whose text is `name`; false (nothing changed)
// when there is none. Item 0 stands for the empty name and is never matched by text.
bool select_preset_name(ViewCombobox2 *combo, const std::string &name);
// "" for item 0, no selection or an item without text; else the item's text.
std::string selected_preset_name(const ViewCombobox2 *combo);

struct FpsItem {
    const char *text;
    ZRational rate;
};
// "23.98" to "60": the rates of the image-sequence and VFR-limit combo boxes.
extern const std::array<FpsItem, 9> kFpsTable;
std::vector<std::string> fps_item_texts();
// Index of the row with the same rate (compared by value), or nullopt. A zero
// denominator matches nothing.
std::optional<int64_t> fps_index_for_rate(ZRational r);

}  // namespace prefs_controls

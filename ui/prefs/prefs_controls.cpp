#include "ui/prefs/prefs_controls.h"

#include <memory>

namespace prefs_controls {

ViewLabel *add_label(ui::View *parent, const std::string &text, const ui::Rect &frame, uint64_t type) {
    return parent->add_subview(ViewLabel::init_with_frame_and_text_and_type(frame, text, type));
}

ViewCheckbox *add_checkbox(ui::View *parent, const std::string &text, const ui::Rect &frame) {
    return parent->add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type(frame, text, 10, 1));
}

ViewCombobox2 *add_combo(ui::View *parent, const std::vector<std::string> &items, int64_t default_index,
                         const ui::Rect &frame) {
    ViewCombobox2 *c = parent->add_subview(ViewCombobox2::init_combobox_with_frame(frame));
    c->datasource->set_array_str(items);
    c->init_default_val(default_index);
    return c;
}

bool select_preset_name(ViewCombobox2 *combo, const std::string &name) {
    const DataSourceSubMenu &d = *combo->datasource;
    for (uint64_t i = 1; i < d.get_count(); ++i)
        if (d.get_str_for_index(i) == name) return combo->set_value(int64_t(i));
    return false;
}

std::string selected_preset_name(const ViewCombobox2 *combo) {
    if (combo->get_value() <= 0) return "";
    return combo->get_str_value().value_or("");
}

const std::array<FpsItem, 9> kFpsTable = {{
    {"23.98", {24000, 1001}},
    {"24", {24, 1}},
    {"25", {25, 1}},
    {"29.97", {30000, 1001}},
    {"30", {30, 1}},
    {"48", {48, 1}},
    {"50", {50, 1}},
    {"59.94", {60000, 1001}},
    {"60", {60, 1}},
}};

std::vector<std::string> fps_item_texts() {
    std::vector<std::string> v;
    for (const FpsItem &f : kFpsTable) v.emplace_back(f.text);
    return v;
}

std::optional<int64_t> fps_index_for_rate(ZRational r) {
    if (r.den == 0) return std::nullopt;
    for (size_t i = 0; i < kFpsTable.size(); ++i) {
        const ZRational t = kFpsTable[i].rate;
        if (uint64_t(r.num) * t.den == uint64_t(t.num) * r.den) return int64_t(i);
    }
    return std::nullopt;
}

}  // namespace prefs_controls

/*
 * Holds lists of menu items, which may nest, and a box that shows one item of such a list. The box
 * keeps only an index into its data source, with -1 for no value, and reads the text from the list
 * in refresh. A plain click passes the data source to the delegate, while command and option
 * clicks change the value here and report it. The value setters do not report, so only clicks
 * reach the delegate.
 */
#include "ui/toolkit/view_combobox.h"

#include "platform/core/log.h"
#include "platform/ui/window.h"
#include "ui/toolkit/palette.h"

std::shared_ptr<DataItemMenu> DataItemMenu::init_with_name(const std::optional<std::string> &name) {
    // The null returned here is harmless to add_data_item, which drops null items.
    if (!name) {
        zlog("DataItemMenu name nil");
        return nullptr;
    }
    auto item = std::make_shared<DataItemMenu>();
    item->name = *name;
    return item;
}

void DataSourceSubMenu::set_array_str(const std::vector<std::string> &names) {
    // The new names replace the old list rather than extend it.
    clear();
    for (const auto &n : names) add_str_to_array(n);
}

void DataSourceSubMenu::add_str_to_array(const std::optional<std::string> &name) {
    if (!name) return;
    add_data_item(DataItemMenu::init_with_name(name));
}

void DataSourceSubMenu::add_data_source_to_array_with_str(std::shared_ptr<DataSourceSubMenu> list,
                                                          const std::string &name) {
    auto item = DataItemMenu::init_with_name(name);
    // The nested list is shared, not copied, so later changes to it show up in this menu too.
    item->sub_data_src = std::move(list);
    add_data_item(std::move(item));
}

void DataSourceSubMenu::add_data_item(std::shared_ptr<DataItemMenu> item) {
    if (!item) return;
    array_data.push_back(std::move(item));
    // count mirrors the array size. The bounds check and the loops rely on it, so code that
    // changes array_data must update both.
    count = array_data.size();
}

void DataSourceSubMenu::clear() {
    count = 0;
    array_data.clear();
}

std::shared_ptr<DataItemMenu> DataSourceSubMenu::get_data_item_for_index(uint64_t i) const {
    // The single bounds check behind the by-index getters and setters. It hands out the stored
    // item itself, so the setters below change the list in place.
    return i < count ? array_data[i] : nullptr;
}

std::optional<std::string> DataSourceSubMenu::get_str_for_index(uint64_t i) const {
    if (auto it = get_data_item_for_index(i)) return it->name;
    return std::nullopt;
}

std::optional<std::string> DataSourceSubMenu::get_tooltip_for_index(uint64_t i) const {
    if (auto it = get_data_item_for_index(i)) return it->tooltip;
    return std::nullopt;
}

// Null means either that the index is out of range or that the item has no nested list.
std::shared_ptr<DataSourceSubMenu> DataSourceSubMenu::get_data_src_for_index(uint64_t i) const {
    if (auto it = get_data_item_for_index(i)) return it->sub_data_src;
    return nullptr;
}

bool DataSourceSubMenu::get_state_for_index(uint64_t i) const {
    auto it = get_data_item_for_index(i);
    // An index past the end reads as disabled.
    return it && it->enabled;
}

bool DataSourceSubMenu::is_sub_menu_at_index(uint64_t i) const {
    auto it = get_data_item_for_index(i);
    return it && it->is_sub_menu_parent();
}

bool DataSourceSubMenu::set_state_for_index(bool enabled, uint64_t i) {
    auto it = get_data_item_for_index(i);
    if (!it) return false;
    it->enabled = enabled;
    return true;
}

bool DataSourceSubMenu::set_checked_state_for_index(bool checked, uint64_t i) {
    auto it = get_data_item_for_index(i);
    if (!it) return false;
    it->checked = checked;
    return true;
}

bool DataSourceSubMenu::set_tooltip_for_index(const std::string &tooltip, uint64_t i) {
    auto it = get_data_item_for_index(i);
    if (!it) return false;
    it->tooltip = tooltip;
    return true;
}

// The first match wins when names repeat, and -1 means not found. Nested lists are not searched.
int64_t DataSourceSubMenu::get_index_str(const std::optional<std::string> &name) const {
    if (!name) return -1;
    for (uint64_t i = 0; i < count; i++)
        if (array_data[i]->name == *name) return int64_t(i);
    return -1;
}

std::string DataSourceSubMenu::description() const {
    std::string s = "DataSourceSubMenu : (";
    for (uint64_t i = 0; i < count; i++) {
        const DataItemMenu &it = *array_data[i];
        std::string e = it.name;
        if (!it.enabled) e += " ; Inactif";
        if (it.tooltip) e += " ; Tooltip : " + *it.tooltip;
        // Two items A and B, with B disabled, give "DataSourceSubMenu : (A, B ; Inactif)".
        s += (i ? ", " : "") + e;
    }
    return s + ")";
}

std::unique_ptr<ViewCombobox2> ViewCombobox2::init_combobox_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewCombobox2> c(new ViewCombobox2(frame));
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::control());
    ui::Rect b = c->bounds();
    c->ui_lab = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({b.x, b.y, b.width, 20}, "", 8));
    c->ui_lab->set_alignment_to_center();
    // The label fills the width of the box and takes the clicks, which come back through
    // ViewLabel_Clic_with_modifiers.
    c->ui_lab->delegateView = c.get();
    c->resize_content();
    return c;
}

std::optional<std::string> ViewCombobox2::get_str_value() const {
    // Tested before the cast, which would turn -1 into a huge index. An index past the end of the
    // list also gives nullopt.
    if (indexValue < 0) return std::nullopt;
    return datasource->get_str_for_index(uint64_t(indexValue));
}

bool ViewCombobox2::set_value(int64_t index) {
    // With an empty list, whatever index is given is accepted and becomes no value. Otherwise an
    // index out of range returns false and the current value stays.
    if (datasource->get_count() == 0) {
        indexValue = -1;
        refresh();
        return true;
    }
    if (index < 0 || uint64_t(index) >= datasource->get_count()) return false;
    if (index != indexValue) {
        indexValue = index;
        refresh();
    }
    return true;
}

bool ViewCombobox2::set_value_from_str(const std::string &name) {
    int64_t i = datasource->get_index_str(name);
    // A name that is not found keeps the current value. This includes the empty list, where
    // set_value alone would return true.
    if (i < 0) return false;
    return set_value(i);
}

bool ViewCombobox2::set_value_from_nsnum(std::optional<int64_t> number) {
    if (!number) {
        zlog("ERREUR : ViewSpinBoxInt : set_value_from_nsnum : val est nil");
        return false;
    }
    return set_value(*number);
}

void ViewCombobox2::init_default_val(int64_t index) {
    // Remembered as given, even when set_value refuses the index.
    _defaultVal = index;
    set_value(index);
}

void ViewCombobox2::increment_value() {
    int64_t next = indexValue + 1;
    // Wraps past the end: with three items 0, 1, 2 goes back to 0. From no value, -1 + 1 selects
    // the first item.
    if (next < 0 || uint64_t(next) >= datasource->get_count()) next = 0;
    set_value(next);
}

void ViewCombobox2::set_no_value() {
    indexValue = -1;
    refresh();
}

void ViewCombobox2::refresh() {
    std::optional<std::string> s;
    if (indexValue >= 0) s = datasource->get_str_for_index(uint64_t(indexValue));
    // Shows an empty label when there is no value or the index no longer has an item.
    ui_lab->set_string_value(s.value_or(""));
}

void ViewCombobox2::resize_content() {
    ui::Rect b = bounds();
    double h = ui_lab->frame().height;
    // The label keeps its height and is centred: 20 in a box of 30 gives y = 5.
    ui_lab->set_frame({0, ui::round_point((b.height - h) / 2), b.width, h});
}

void ViewCombobox2::set_enabled_state(bool on) {
    if (on == isEnabled) return;
    isEnabled = on;
    ui_lab->set_enabled_state(on);
}

void ViewCombobox2::ViewLabel_Clic_with_modifiers(uint64_t, uint64_t modifiers) {
    if (!isEnabled) return;
    if (ui::Window *w = window()) w->make_first_responder(nullptr);
    // With fewer than two items there is nothing to choose, so no click type reports. The first
    // responder has been dropped by then all the same.
    if (datasource->get_count() < 2) return;
    // The place of the box and its current index travel inside the data source, so they must be
    // written before the delegate receives it.
    datasource->rect_in_window = get_rect_in_window();
    datasource->original_value = indexValue;
    // Command is tested first and so wins when both keys are down.
    if (modifiers & ui::modifier::command) {
        increment_value();
        if (auto *d = delegateView.get()) d->ViewCombobox2_ValueChanged(tag_view);
    } else if (modifiers & ui::modifier::option) {
        // A default of -1 means none was set. The delegate hears only if set_to_default_value
        // returns true.
        if (_defaultVal != -1 && set_to_default_value())
            if (auto *d = delegateView.get()) d->ViewCombobox2_ValueChanged(tag_view);
    } else {
        if (auto *d = delegateView.get()) d->ViewCombobox2_Clic_with_data_source(tag_view, datasource);
    }
}

#pragma once
// The choice box and its list: a dark box showing the name of the selected item of its
// data source. A plain click asks the owner to show the popup list; Command-click steps
// to the next item, Option-click returns to the default.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_label.h"

class DataSourceSubMenu;

// One item of a list.
class DataItemMenu {
public:
    // No name: logs "DataItemMenu name nil" and gives nothing.
    static std::shared_ptr<DataItemMenu> init_with_name(const std::optional<std::string> &name);
    bool is_sub_menu_parent() const { return static_cast<bool>(sub_data_src); }

    std::string name;
    std::optional<std::string> tooltip;
    bool enabled = true;
    bool checked = false;
    std::shared_ptr<DataSourceSubMenu> sub_data_src;
};

// The ordered items behind a combo box or a sub-menu. Reads at or beyond the count
// answer nothing (or false).
class DataSourceSubMenu {
public:
    static std::shared_ptr<DataSourceSubMenu> init() { return std::make_shared<DataSourceSubMenu>(); }

    void set_array_str(const std::vector<std::string> &names);
    void add_str_to_array(const std::optional<std::string> &name);
    void add_data_source_to_array_with_str(std::shared_ptr<DataSourceSubMenu> list, const std::string &name);
    void add_data_item(std::shared_ptr<DataItemMenu> item);
    void clear();
    uint64_t get_count() const { return count; }
    std::optional<std::string> get_str_for_index(uint64_t i) const;
    std::optional<std::string> get_tooltip_for_index(uint64_t i) const;
    std::shared_ptr<DataSourceSubMenu> get_data_src_for_index(uint64_t i) const;
    std::shared_ptr<DataItemMenu> get_data_item_for_index(uint64_t i) const;
    bool get_state_for_index(uint64_t i) const;
    bool is_sub_menu_at_index(uint64_t i) const;
    bool set_state_for_index(bool enabled, uint64_t i);
    bool set_checked_state_for_index(bool checked, uint64_t i);
    bool set_tooltip_for_index(const std::string &tooltip, uint64_t i);
    // The first item of that name, or -1.
    int64_t get_index_str(const std::optional<std::string> &name) const;
    // For logs.
    std::string description() const;

    std::vector<std::shared_ptr<DataItemMenu>> array_data;
    uint64_t count = 0;
    uint64_t section_tag = 0;
    int64_t original_value = -1;
    ui::Rect rect_in_window{0, 0, 10, 10};
};

class ViewCombobox2Delegate : public virtual ui::WeakTarget {
public:
    virtual void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) = 0;
    virtual void ViewCombobox2_ValueChanged(uint64_t tag) = 0;
};

class ViewCombobox2 : public ui::View, public ViewLabelDelegate, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewCombobox2> init_combobox_with_frame(const ui::Rect &frame);

    int64_t get_value() const { return indexValue; }
    std::optional<std::string> get_str_value() const;
    bool set_value(int64_t index);
    bool set_value_from_str(const std::string &name);
    bool set_value_from_nsnum(std::optional<int64_t> number);
    void init_default_val(int64_t index);
    bool set_to_default_value() { return set_value(_defaultVal); }
    void increment_value();
    void set_no_value();
    void set_is_multiple_val() { indexValue = -1; }
    void refresh();
    void resize_content();
    void resize_view() override { resize_content(); }
    void set_enabled_state(bool on);
    void enable() { set_enabled_state(true); }
    void disable() { set_enabled_state(false); }
    bool is_enabled() const { return isEnabled; }
    void set_macos_tooltip(const std::string &text) { set_tool_tip(text); }
    ui::Rect get_rect_in_window() const { return convert_rect_to_view(bounds(), nullptr); }

    void ViewLabel_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    std::shared_ptr<DataSourceSubMenu> datasource = DataSourceSubMenu::init();
    int64_t indexValue = -1;
    int64_t _defaultVal = -1;
    bool isEnabled = true;
    uint64_t tag_view = 0;
    ui::Weak<ViewCombobox2Delegate> delegateView;
    ViewLabel *ui_lab = nullptr;

protected:
    explicit ViewCombobox2(const ui::Rect &frame) : ui::View(frame) {}
};

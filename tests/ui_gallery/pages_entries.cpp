// Gallery pages of the text and number entries, the in-window popup list, the label and
// check-box lists, the preset chooser, the text input sheets and the auto-split sheet.
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "ui/toolkit/dialog_ask_string.h"
#include "ui/toolkit/dialog_crop_auto_split.h"
#include "ui/toolkit/dialog_import_export_presets.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_items_sub_menu.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_label_lists.h"
#include "ui/toolkit/view_list_checkbox.h"
#include "ui/toolkit/view_spinbox_eval.h"
#include "ui/toolkit/view_text_entry.h"

namespace {

std::unique_ptr<ui::Window> dark_window(int w, int h, const std::string &title, bool flipped = true) {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, double(w), double(h)}, title);
    ui::View *c = win->content_view();
    c->set_flipped(flipped);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    return win;
}

void caption(ui::View *c, double y, const std::string &text) {
    c->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, y, 170, 25}, text, 0));
}

template <class Box>
void show_error(Box *b, const std::string &expression) {
    b->expr_evaluator.set_str(expression);
    b->expr_evaluator.process_evaluate();
    b->refresh_value_from_eval();
}

static gallery::Page entries("entries_and_spin_boxes", [] {
    auto win = dark_window(420, 390, "Entries and spin boxes");
    ui::View *c = win->content_view();
    double y = 10;
    caption(c, y, "Text entry");
    c->add_subview(ViewTextEntry::initWithFrame({190, y, 200, 25}))->set_string_value("Clip name");
    y += 35;
    caption(c, y, "Timecode entry");
    c->add_subview(ViewEntryTimecode::initWithFrame({190, y, 120, 25}))->set_value("1:75:00");
    y += 35;
    auto int_box = [&](const std::string &label) {
        caption(c, y, label);
        auto *b = c->add_subview(
            ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                {190, y, 100, 25}, 10, 0, 100));
        y += 35;
        return b;
    };
    int_box("Integer")->set_value(25);
    show_error(int_box("Integer, out of range"), "150");
    int_box("Integer, multiple values")->set_is_multiple_val();
    int_box("Integer, disabled")->disable();
    auto float_box = [&](const std::string &label, double width) {
        caption(c, y, label);
        auto *b = c->add_subview(
            ViewSpinBoxFloatEval::init_spinbox_float_with_frame_and_default_value_and_min_value_and_max_value(
                {190, y, width, 25}, 0.5f, 0, 30));
        y += 35;
        return b;
    };
    float_box("Float", 80);
    show_error(float_box("Float, in error", 80), "1/");
    float_box("Float, 50 wide", 50);
    float_box("Float, disabled", 100)->disable();
    return win;
});

static gallery::Page popup("popup_list", [] {
    using namespace gallery_layout;
    auto win = dark_window(kPopupWidth, kPopupHeight, "Popup list", false);
    ui::View *c = win->content_view();
    auto *combo = c->add_subview(ViewCombobox2::init_combobox_with_frame(
        {kPopupComboX, kPopupComboY, kPopupComboW, kPopupComboH}));
    combo->datasource->set_array_str({"HAP", "HAP Alpha", "HAP Q"});
    auto sub = DataSourceSubMenu::init();
    sub->set_array_str({"Fast", "Normal", "Slow"});
    sub->set_checked_state_for_index(true, 1);
    combo->datasource->add_data_source_to_array_with_str(sub, "Presets");
    combo->datasource->add_str_to_array(std::string("HAP R"));
    combo->datasource->set_state_for_index(false, 4);
    combo->init_default_val(1);
    auto src = combo->datasource;
    src->rect_in_window = combo->get_rect_in_window();
    src->original_value = combo->get_value();
    auto menu = ViewItemsSubMenu::init_with_frame_and_data(c->bounds(), src);
    // The pointer over the submenu's parent, as when the user opened it.
    ViewItemMenu *parent = menu->arrayViewLine[kPopupLitLine];
    for (auto *l : menu->arrayViewLine) l->set_unselected();
    parent->set_selected();
    menu->refresh_view_sub_menu(parent);
    c->add_subview(std::move(menu));
    return win;
});

static gallery::Page lists("label_and_checkbox_lists", [] {
    auto win = dark_window(640, 300, "Lists");
    ui::View *c = win->content_view();
    auto *clickable = c->add_subview(ViewListLabel::init_with_frame({10, 10, 200, 280}));
    clickable->height_lab = 30;
    clickable->refresh_with_arr_str({"HAP Fast", "HAP Slow", "Hap Q Normal", "A name too long to fit in the line"});
    auto *rows = c->add_subview(ViewScrollLabelList::init_with_frame({220, 10, 200, 280}));
    rows->set_view_count_with_default_height(3, 35);
    const char *names[] = {"Width > 1920", "Codec is ProRes", "Has audio"};
    for (int i = 0; i < 3; i++) {
        rows->array_view[i]->setUuid("c" + std::to_string(i));
        rows->set_name_for_uuid(names[i], "c" + std::to_string(i));
    }
    rows->select_single_view("c1");
    auto *boxes = c->add_subview(ViewListCheckbox::init_with_frame_and_cb_all_and_array_str(
        {430, 10, 200, 280}, true, {"Preset 1", "Preset 2", "Preset 3", "Preset 4"}));
    boxes->set_state_from_arr({true, false, true, true});
    return win;
});

static gallery::Page checkbox_dialog("dialog_list_checkbox", [] {
    auto d = DialogModalListCheckbox::init_dialog_with_width_and_height_and_default_state_and_array_str_and_ok_btn_name(
        600, 500, true, {"Condition 1", "Condition 2", "Condition 3"}, "Import");
    d->set_state_from_arr({true, false, true});
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

static gallery::Page chooser("dialog_preset_import", [] {
    auto glob = std::make_shared<GlobalSettings>();
    glob->settings_list = SettingsList::init();
    auto imported = SettingsList::init();
    for (const char *n : {"HAP Fast", "Stage left", "Stage right", "hap fast"}) {
        SettingRef s = Setting::init();
        s->setName(std::string(n));
        imported->arr_setting.push_back(s);
        if (std::string(n) == "HAP Fast" || std::string(n) == "Stage right") glob->settings_list->arr_setting.push_back(s);
    }
    auto d = DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett_and_new_setting_list(
        600, 500, glob, imported);
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

static gallery::Page ask_string("dialog_ask_string", [] {
    std::unique_ptr<ui::Window> w =
        DialogAskString::init_dialog_with_width_and_title_and_default_text(500, "Mask name :", "Left screen");
    return w;
});

static gallery::Page ask_not_exists("dialog_ask_string_not_exists", [] {
    std::unique_ptr<ui::Window> w = DialogAskStringNotExists::init_dialog_with_width_and_title_and_default_text_and_ok_btn(
        500, "Name :", "", "Create");
    return w;
});

static gallery::Page ask_advanced("dialog_ask_string_advanced", [] {
    auto d = DialogAskStringAdvanced::init_dialog_with_width_and_height_and_title(500, 600, "Preset name :");
    d->set_array_str({"HAP Fast", "Hap Slow", "Audio only", "R\xc3\xa9sum\xc3\xa9"});
    d->set_default_text("hap");
    d->resize_window();
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

static gallery::Page auto_split("dialog_crop_auto_split", [] {
    auto settings = GlobalSettingsDialogCropDivide::init();
    settings->setHoriz_size(1918);  // not a multiple of 4: its warning shows
    auto d = DialogCropAutoSplit::init_dialog_with_width_and_height_and_src_w_and_src_h_and_dialog_settings(
        650, 650, 3840, 2160, settings);
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

}  // namespace

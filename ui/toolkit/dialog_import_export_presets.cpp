/*
 * Builds the preset choosers for export and import from one dialog class, one list class and one
 * row class. Each factory of the dialog stores the mode and its settings first and calls init_ui
 * last, because init_ui reads them to pick the titles and the way the list is filled. The list
 * turns every entry of a SettingsList into a row that keeps a reference to its preset, and
 * get_list_setting_checked later reads the boxes back into a new list. Control runs downward: the
 * "All" box sets the rows.
 */
#include "ui/toolkit/dialog_import_export_presets.h"

#include "ui/toolkit/palette.h"

// ---------------------------------------------------------------- row

std::unique_ptr<ViewItemPresetImportExport> ViewItemPresetImportExport::init_with_frame_and_setting_and_already_exists(
    const ui::Rect &frame, SettingRef setting, bool already_exists) {
    std::unique_ptr<ViewItemPresetImportExport> r(new ViewItemPresetImportExport(frame));
    r->alreadyExists = already_exists;
    // Read before the std::move below empties the parameter. A null setting gives an empty label
    // instead of a null dereference.
    const std::string name = setting ? setting->get_preset_name_for_ui() : std::string();
    r->setting_obj = std::move(setting);
    r->ui_cb = r->add_subview(ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, name, 10, 1));
    r->ui_cb->set_checked_state(true);
    r->ui_alreadyExists =
        r->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 80, 25}, "Already Exists", 1));
    r->ui_alreadyExists->set_text_color(ui::Color::black());
    r->ui_alreadyExists->set_alignment_to_center();
    r->ui_alreadyExists->set_background_color(palette::warning());
    return r;
}

void ViewItemPresetImportExport::resize_view() {
    const double W = frame().width, H = frame().height;
    // Centres the 25-high controls: a row 35 high gives (35 - 25) / 2 = 5.
    const double y = ui::round_point((H - 25) / 2);
    // A flagged row gives up width for the label. With W = 500 its box ends at 10 + 370 = 380, 20
    // before the label at 400; an unflagged box runs on to 490.
    ui_cb->set_frame({10, y, alreadyExists ? W - 130 : W - 20, 25});
    ui_cb->resize_content();
    ui_alreadyExists->set_frame({W - 100, y, 90, 25});
    ui_alreadyExists->set_hidden(!alreadyExists);
}

// ---------------------------------------------------------------- list

std::unique_ptr<ViewScrollPresetImportExport> ViewScrollPresetImportExport::make(const ui::Rect &frame,
                                                                                 const GlobalSettingsRef &glob,
                                                                                 const SettingsListRef &list,
                                                                                 bool flag_existing) {
    std::unique_ptr<ViewScrollPresetImportExport> l(new ViewScrollPresetImportExport(frame));
    l->build();
    l->build_list();
    l->enable_reorganize = false;
    std::vector<std::unique_ptr<ViewItemReorganisable>> rows;
    // Stays null without global settings, and then no row is flagged.
    const SettingsList *library = glob ? glob->settings_list.get() : nullptr;
    if (list)
        for (const SettingRef &s : list->arr_setting) {
            // The order of the tests matters: s and its name are dereferenced only once both are
            // known to be set. A preset without a name therefore counts as not existing. Export
            // passes flag_existing as false, since there every named preset would find itself in
            // the library.
            const bool exists = flag_existing && s && s->name && library && library->is_preset_exists(*s->name);
            rows.push_back(ViewItemPresetImportExport::init_with_frame_and_setting_and_already_exists(
                {0, 0, frame.width, 35}, s, exists));
        }
    l->refresh_with_new_items_view(std::move(rows));
    return l;
}

std::unique_ptr<ViewScrollPresetImportExport> ViewScrollPresetImportExport::init_with_frame_and_global_settings(
    const ui::Rect &frame, const GlobalSettingsRef &glob) {
    return make(frame, glob, glob ? glob->settings_list : nullptr, false);
}

std::unique_ptr<ViewScrollPresetImportExport>
ViewScrollPresetImportExport::init_with_frame_and_global_settings_and_setting_list(const ui::Rect &frame,
                                                                                   const GlobalSettingsRef &glob,
                                                                                   const SettingsListRef &list) {
    return make(frame, glob, list, true);
}

void ViewScrollPresetImportExport::set_checked_state(bool on) {
    // The static_cast checks nothing at run time; it relies on make handing over rows of this one
    // type. A row of another type in this list would be undefined behaviour.
    for (ViewItemReorganisable *r : array_view) static_cast<ViewItemPresetImportExport *>(r)->set_checked_state(on);
}

SettingsListRef ViewScrollPresetImportExport::get_list_setting_checked() const {
    // With no row checked the result is an empty list, not null. The presets are shared with the
    // source list, so a change made through the result also shows there.
    SettingsListRef out = SettingsList::init();
    for (ViewItemReorganisable *r : array_view) {
        auto *row = static_cast<ViewItemPresetImportExport *>(r);
        if (row->is_checked()) out->arr_setting.push_back(row->setting_obj);
    }
    return out;
}

// ---------------------------------------------------------------- dialog

std::unique_ptr<DialogImportExportPresets> DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett(
    uint64_t width, uint64_t height, GlobalSettingsRef glob) {
    std::unique_ptr<DialogImportExportPresets> d(new DialogImportExportPresets(width, height));
    d->isExportMode = true;
    d->globSettings = std::move(glob);
    d->init_ui();
    return d;
}

std::unique_ptr<DialogImportExportPresets>
DialogImportExportPresets::init_dialog_with_width_and_height_and_global_sett_and_new_setting_list(
    uint64_t width, uint64_t height, GlobalSettingsRef glob, SettingsListRef list) {
    std::unique_ptr<DialogImportExportPresets> d(new DialogImportExportPresets(width, height));
    d->isExportMode = false;
    d->globSettings = std::move(glob);
    // Must be set before init_ui, which builds the rows from it. A null list is accepted by make
    // and gives a chooser without rows.
    d->import_setting_list = std::move(list);
    d->init_ui();
    return d;
}

void DialogImportExportPresets::init_ui() {
    set_title(isExportMode ? "Export presets" : "Import presets");
    create_ok_btn_with_name(isExportMode ? "Export" : "Importer");
    create_cancel_btn_with_name("Cancel");
    ui_cb_all = content_view()->add_subview(
        ViewCheckbox::init_with_frame_and_text_and_spacing_and_type({0, 0, 100, 25}, "All", 5, 1));
    // Matches the rows, which also start checked.
    ui_cb_all->set_checked_state(true);
    ui_cb_all->set_selector_action_for_object([this] { act_cb_all(); }, std::make_shared<int>(0));
    const ui::Rect f{0, 0, 100, 100};
    // The frame f is a placeholder; resize_view at the end of init_ui sets the real one.
    ui_list_presets = content_view()->add_subview(
        isExportMode ? ViewScrollPresetImportExport::init_with_frame_and_global_settings(f, globSettings)
                     : ViewScrollPresetImportExport::init_with_frame_and_global_settings_and_setting_list(
                           f, globSettings, import_setting_list));
    resize_view();
}

void DialogImportExportPresets::resize_view() {
    // Runs before the bounds are read, so the layout below works from the size that holds after
    // it.
    resize_window();
    const ui::Rect b = content_view()->bounds();
    const double W = b.width, H = b.height;
    // Here y grows upward. With H = 400 the box spans 365 to 390 and the list 45 to 355, which
    // leaves 10 between them and a strip of 45 at the bottom.
    ui_cb_all->set_frame({10, H - 35, W - 20, 25});
    ui_cb_all->resize_content();
    ui_list_presets->set_frame({10, 45, W - 20, H - 90});
    ui_list_presets->update_content_view_width();
    ui_list_presets->resize_view();
}

// Overwrites whatever was chosen row by row.
void DialogImportExportPresets::act_cb_all() { ui_list_presets->set_checked_state(ui_cb_all->is_checked()); }

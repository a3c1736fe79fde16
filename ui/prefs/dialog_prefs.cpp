/*
 * Fills the preferences window with five groups, loads them from a settings object and writes them
 * back on Save. arr_all_groups drives loading, saving, folding and layout, so a group missing from
 * it takes part in none of these. Opening or closing a group ends in resize_window, which stacks
 * the groups again. Adding, editing, importing and exporting conditional presets run in sheets or
 * file panels, whose completions arrive later and first check through a weak handle that this
 * dialog still exists.
 */
#include "ui/prefs/dialog_prefs.h"

#include "platform/core/log.h"
#include "platform/ui/services.h"
#include "platform/ui/timer.h"
#include "ui/prefs/dialog_add_edit_conditional_preset.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "ui/toolkit/hosted_popup.h"
#include "ui/toolkit/view_list_checkbox.h"

namespace {

// The fixed data of one group. The identifier is also the key under which its open or closed state
// is kept in the settings, so changing one loses the stored state.
struct GroupSetup {
    uint64_t tag;
    const char *identifier;
    const char *reset_tooltip;
};
// Matched to arr_all_groups by index, so both must have the same order and length.
constexpr GroupSetup kGroups[] = {
    {1, "prefs_user_interface", "Reset User interface preferences parameters"},
    {2, "prefs_desktop_notifs", "Reset Desktop notification preferences parameters"},
    {3, "prefs_import", "Reset Import preferences parameters"},
    {4, "prefs_import_default_preset", "Reset Import default presets parameters"},
    {5, "prefs_snapshot", "Reset default snapshot parameters"},
};

}  // namespace

std::unique_ptr<DialogPrefs> DialogPrefs::init_dialog() {
    std::unique_ptr<DialogPrefs> d(new DialogPrefs());
    d->create_ui();
    return d;
}

void DialogPrefs::create_ui() {
    set_title("Preferences");
    return_in_field_presses_ok = false;  // Return ends a field's editing, the dialog stays
    set_close_button_enabled(false);
    ui::View *content = content_view();
    content->set_wants_layer(true);
    content->layer()->set_masks_to_bounds(true);
    content->layer()->set_background_color(ui::Color::rgb255(6, 11, 14));

    ui_view_settings = content->add_subview(ViewSimpleScroll::init_with_frame({10, 45, 780, 665}));
    create_ok_btn_with_name("Save");
    create_cancel_btn_with_name("Cancel");

    ui::View *list = ui_view_settings->ui_content_view;
    const ui::Rect f{0, 0, 200, 100};
    ui_group_user_interface = list->add_subview(ViewPrefsUserInterfaceGroup::init_with_frame(f));
    ui_group_desktop_notifs = list->add_subview(ViewPrefsDesktopNotifsGroup::init_with_frame(f));
    ui_group_import = list->add_subview(ViewPrefsImportGroup::init_with_frame(f));
    // These numbers must agree with combo_for_tag, which maps them back when a popup closes.
    // Groups also use tags 4 and 5, but they report through delegateGroupView and other callbacks,
    // so the two sets don't meet.
    for (auto [combo, tag] : {std::pair{ui_group_import->ui_combo_default_img_fps, 4},
                              std::pair{ui_group_import->ui_combo_default_alpha_interpretation, 5},
                              std::pair{ui_group_import->ui_combo_max_fps_vfr, 10}}) {
        combo->tag_view = uint64_t(tag);
        combo->delegateView = this;
    }
    ui_group_import_default_preset = list->add_subview(ViewPrefsImportsDefaultPresetsGroup::init_with_frame(f));
    ViewPrefsImportsDefaultPresetsGroup *dp = ui_group_import_default_preset;
    for (auto [combo, tag] : {std::pair{dp->ui_combo_default_preset_video_with_alpha, 6},
                              std::pair{dp->ui_combo_default_preset_video_without_alpha, 7},
                              std::pair{dp->ui_combo_default_preset_sound_only, 9}}) {
        combo->tag_view = uint64_t(tag);
        combo->delegateView = this;
    }
    // This brings the panel's add, edit, import and export clicks to the ViewConditionalPresets
    // methods below.
    dp->ui_conditional_presets->delegateView = this;
    ui_group_snapshot = list->add_subview(ViewPrefsSnapshotGroup::init_with_frame(f));
    for (auto [combo, tag] : {std::pair{ui_group_snapshot->ui_combo_snapshot_format, 11},
                              std::pair{ui_group_snapshot->ui_combo_snapshot_save_folder, 12},
                              std::pair{ui_group_snapshot->ui_combo_snapshot_time_naming, 13},
                              std::pair{ui_group_snapshot->ui_combo_snapshot_scaling_mode, 14}}) {
        combo->tag_view = uint64_t(tag);
        combo->delegateView = this;
    }

    // The order here is the order from top to bottom in resize_window, and it must follow kGroups.
    arr_all_groups = {ui_group_user_interface, ui_group_desktop_notifs, ui_group_import, ui_group_import_default_preset,
                      ui_group_snapshot};
    for (size_t i = 0; i < arr_all_groups.size(); ++i) {
        ViewPrefsGroup *g = arr_all_groups[i];
        g->tag_view = kGroups[i].tag;
        g->group_identifier = kGroups[i].identifier;
        g->ui_btn_reset->set_macos_tooltip(kGroups[i].reset_tooltip);
        // Groups start open, and stay so if the settings hold no state for them.
        g->set_close_state(false);
        g->min_width_label = 100;
        g->delegateGroupView = this;
    }
    resize_window();
}

// Keeps the given settings object, which close_dialog_ok later writes into. A null one is logged
// and leaves the previous settings and controls as they were.
void DialogPrefs::refresh_with_settings(const GlobalSettingsRef &s) {
    if (!s) {
        zlog("Error : no settings at refresh");
        return;
    }
    settings = s;
    for (ViewPrefsGroup *g : arr_all_groups) g->set_with_settings(*s);
    for (ViewPrefsGroup *g : arr_all_groups) {
        // The settings store "open" while the group stores "closed", hence the negation: a stored
        // true gives close state false. A group without a stored state keeps the one it has.
        if (s->have_ui_bool_state(g->group_identifier))
            g->set_close_state(!s->get_ui_bool_state_default_val(g->group_identifier, true));
        else
            zlog("No state for ui bool : %s", g->group_identifier.c_str());
    }
    // One layout after all the states are set is enough, as it asks each group for its height
    // again.
    resize_window();
}

// Without settings there is nothing to write and the dialog just closes. Otherwise both loops
// finish before the base call, so whoever handles the end of the dialog finds the settings
// updated.
void DialogPrefs::close_dialog_ok() {
    if (settings) {
        for (ViewPrefsGroup *g : arr_all_groups) g->edit_settings(*settings);
        for (ViewPrefsGroup *g : arr_all_groups) {
            // Saves the state as "open", the reverse of close_state, to match what
            // refresh_with_settings reads. A group with an empty identifier has no key and is
            // skipped.
            if (g->group_identifier.empty()) zlog("Unset group identifier, for settings save");
            else settings->set_ui_bool_state_for_key(!g->close_state, g->group_identifier);
        }
    }
    BaseDialog::close_dialog_ok();
}

// Stacks the groups from top to bottom at the heights they ask for, then sizes the scrolled
// content to fit. It runs again after each fold, because a group's height may have changed.
void DialogPrefs::resize_window() {
    BaseDialog::resize_window();
    // A resize that comes before create_ui has made the scroll view has nothing to lay out.
    if (!ui_view_settings) return;
    const ui::Rect b = content_view()->bounds();
    const double W = b.width, H = b.height;
    // The margins match the frame used at creation: a content view of 800 by 720 gives 780 by 665
    // at (10, 45).
    ui_view_settings->set_frame({10, 45, W - 20, H - 55});
    double y = 5;
    for (ViewPrefsGroup *g : arr_all_groups) {
        const double h = g->get_need_height_for_width(W - 20);
        g->set_frame({0, y, W - 20, h});
        g->resize_view();
        y += h + 5;
    }
    ui::View *doc = ui_view_settings->ui_content_view;
    const ui::Rect df = doc->frame();
    // After the loop y includes the gap below the last group, which is taken off again. Five
    // groups of height 40 leave y at 230; the last one ends at 225, and so does the content.
    doc->set_frame({df.x, df.y, W - 20, y - 5});
    ui_view_settings->resize_view();
}

// ---------------------------------------------------------------- popups

ViewCombobox2 *DialogPrefs::combo_for_tag(uint64_t tag) const {
    // The reverse of the tags set in create_ui; 8 isn't used. An unknown tag gives null, which the
    // caller logs.
    switch (tag) {
    case 4: return ui_group_import->ui_combo_default_img_fps;
    case 5: return ui_group_import->ui_combo_default_alpha_interpretation;
    case 6: return ui_group_import_default_preset->ui_combo_default_preset_video_with_alpha;
    case 7: return ui_group_import_default_preset->ui_combo_default_preset_video_without_alpha;
    case 9: return ui_group_import_default_preset->ui_combo_default_preset_sound_only;
    case 10: return ui_group_import->ui_combo_max_fps_vfr;
    case 11: return ui_group_snapshot->ui_combo_snapshot_format;
    case 12: return ui_group_snapshot->ui_combo_snapshot_save_folder;
    case 13: return ui_group_snapshot->ui_combo_snapshot_time_naming;
    case 14: return ui_group_snapshot->ui_combo_snapshot_scaling_mode;
    default: return nullptr;
    }
}

void DialogPrefs::ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data) {
    // The popup gets the combo's tag, and the close callback reads it back from the menu to find
    // the combo.
    toolkit::present_hosted_popup(this, &DialogPrefs::ui_tmp_view_items_submenu, std::move(data), tag);
}

void DialogPrefs::viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                                    uint64_t) {
    // The tag is copied first and the menu dismissed last. The combo gets its value before
    // ViewCombobox2_ValueChanged, so a snapshot refresh sees the new choice.
    const uint64_t tag = menu->tag_view;
    if (ViewCombobox2 *c = combo_for_tag(tag)) c->set_value(int64_t(index));
    else zlog("Unknown combobox sender tag : %lu", (unsigned long)tag);
    ViewCombobox2_ValueChanged(tag);
    viewItemsSubMenuCancel(menu);
}

void DialogPrefs::viewItemsSubMenuCancel(ViewItemsSubMenu *menu) {
    toolkit::dismiss_hosted_popup(this, &DialogPrefs::ui_tmp_view_items_submenu, menu);
}

void DialogPrefs::ViewCombobox2_ValueChanged(uint64_t tag) {
    // Format, save folder and scaling mode make the snapshot group refresh its content. The other
    // combos need nothing until Save, when edit_settings runs for each group.
    if (tag == 11 || tag == 12 || tag == 14) ui_group_snapshot->refresh_content();
}

// ---------------------------------------------------------------- groups

void DialogPrefs::ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t, bool) { resize_window(); }

void DialogPrefs::ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t, bool closed) {
    // Sets the states first and lays out once at the end, instead of once per group.
    for (ViewPrefsGroup *g : arr_all_groups) g->set_close_state(closed);
    resize_window();
}

// ---------------------------------------------------------------- conditional presets

void DialogPrefs::run_sheet(std::unique_ptr<ui::Window> sheet, std::function<void(ui::Window *, int)> completion) {
    // The sheet's ownership moves to sheets_, so a completion gets it back as a plain window
    // pointer and must not keep it.
    sheets_.run(std::move(sheet), std::move(completion));
}

void DialogPrefs::show_message(const std::string &text) { sheets_.show_message(text); }

// Shared by Add and Edit. The sheet needs the settings to list preset names, so nothing opens
// before refresh_with_settings has supplied them. On OK the edited preset goes into the panel's
// list, with add telling the list whether it is new, and the panel is redrawn.
void DialogPrefs::add_edit_flow(const ConditionalPresetRef &preset, bool add) {
    if (!settings) return;
    ui::Weak<DialogPrefs> self(this);
    run_sheet(DialogAddEditConditionalPreset::init_with_preset_and_global_settings(preset, *settings),
              [self, add](ui::Window *w, int code) {
                  DialogPrefs *d = self.get();
                  if (!d) return;
                  if (code != ui::modal_response::ok) {
                      zlog("Clic Cancel");
                      return;
                  }
                  zlog("Clic ok");
                  // The cast is sound because this completion belongs to the sheet created just
                  // above. The preset is read from the sheet here, while the window pointer is
                  // valid.
                  auto *dialog = static_cast<DialogAddEditConditionalPreset *>(w);
                  ViewConditionalPresets *panel = d->ui_group_import_default_preset->ui_conditional_presets;
                  panel->condition_presets_list->set_new_conditional_preset_obj_is_mode_add(
                      *dialog->obj_conditional_preset, add);
                  panel->refresh_content();
              });
}

void DialogPrefs::ViewConditionalPresets_ClicAdd() { add_edit_flow(nullptr, true); }

void DialogPrefs::ViewConditionalPresets_ClicEdit() {
    add_edit_flow(ui_group_import_default_preset->ui_conditional_presets->get_first_selected_preset(), false);
}

// Runs in three steps: pick one JSON file, load it into a separate list, then let the user tick
// which presets to take. The panel's list is touched only in the last step, so stopping earlier
// leaves it unchanged.
void DialogPrefs::ViewConditionalPresets_ClicImport() {
    ui::OpenPanelOptions o;
    o.can_choose_files = true;
    o.can_choose_directories = false;
    o.allows_multiple_selection = false;
    o.allowed_extensions = {"json"};
    o.above_all_windows = true;
    ui::Weak<DialogPrefs> self(this);
    ui::panel_provider().run_open_panel(o, nullptr, [self](int response, std::vector<std::string> paths) {
        DialogPrefs *d = self.get();
        // The empty test protects paths.front() below.
        if (!d || response != ui::modal_response::ok || paths.empty()) return;
        // Shared ownership keeps the loaded list alive after this callback returns, until the
        // checklist's completion has used it.
        auto loaded = std::make_shared<ConditionalPresetList>();
        loaded->load_from_file(paths.front());
        // Every reason a file or some of its items were refused is shown.
        if (!loaded->arr_err_import_export.empty())
            d->run_sheet(DialogLogs::init_with_title_and_array_logs("Import error(s)", loaded->arr_err_import_export),
                         {});
        // With nothing loaded a checklist would be blank, so a message takes its place.
        if (loaded->is_empty()) {
            d->show_message("Can't found valid conditional preset in the file");
            return;
        }
        d->run_sheet(
            DialogModalListCheckbox::init_dialog_with_width_and_height_and_default_state_and_array_str_and_ok_btn_name(
                600, 500, true, loaded->get_arr_name_conditional_preset_for_ui(), "Import"),
            [self, loaded](ui::Window *w, int code) {
                DialogPrefs *d = self.get();
                if (!d) return;
                if (code != ui::modal_response::ok) {
                    zlog("Cancel clique");
                    return;
                }
                const std::vector<bool> states = static_cast<DialogModalListCheckbox *>(w)->get_state_array();
                // The names on the checklist and the presets picked here come from the same loaded
                // list, which is what ties a tick to its preset.
                const std::vector<ConditionalPresetRef> chosen = loaded->get_list_enable_preset(states);
                if (chosen.empty()) {
                    d->show_message("No item selected");
                    return;
                }
                ViewConditionalPresets *panel = d->ui_group_import_default_preset->ui_conditional_presets;
                panel->condition_presets_list->set_with_arr_obj(chosen);
                panel->refresh_content();
            });
    });
}

// An empty list is turned away before any sheet opens. Otherwise the user ticks presets, the
// ticked ones go into a new list, and a save panel asks where to write it.
void DialogPrefs::ViewConditionalPresets_ClicExport() {
    zlog("open dialog EXPORT conditional preset");
    ViewConditionalPresets *panel = ui_group_import_default_preset->ui_conditional_presets;
    if (panel->condition_presets_list->is_empty()) {
        show_message("Can't export presets (presets list is empty)");
        return;
    }
    ui::Weak<DialogPrefs> self(this);
    run_sheet(
        DialogModalListCheckbox::init_dialog_with_width_and_height_and_default_state_and_array_str_and_ok_btn_name(
            600, 500, true, panel->condition_presets_list->get_arr_name_conditional_preset_for_ui(), "Export"),
        [self](ui::Window *w, int code) {
            DialogPrefs *d = self.get();
            if (!d) return;
            if (code != ui::modal_response::ok) {
                zlog("Cancel clique");
                return;
            }
            // The panel is fetched again through d, since the completion runs after the outer
            // method has returned and captures just the weak handle.
            ViewConditionalPresets *panel = d->ui_group_import_default_preset->ui_conditional_presets;
            const std::vector<bool> states = static_cast<DialogModalListCheckbox *>(w)->get_state_array();
            const std::vector<ConditionalPresetRef> chosen = panel->condition_presets_list->get_list_enable_preset(states);
            if (chosen.empty()) {
                d->show_message("Can't export (no item selected)");
                return;
            }
            // Holds just the ticked presets, apart from the panel's list. It is shared with the
            // save panel's callback, which runs after this completion has returned.
            auto out = std::make_shared<ConditionalPresetList>();
            out->set_with_arr_obj(chosen);
            ui::SavePanelOptions o;
            o.allowed_extensions = {"json"};
            o.name_field = "ZelqaHAPEncoder_ConditionalPresets.json";
            ui::panel_provider().run_save_panel(o, d, [self, out](int response, std::string path) {
                // The dialog is checked again, because it may have gone while the save panel was
                // open.
                DialogPrefs *d = self.get();
                if (!d || response != ui::modal_response::ok) return;
                // The file is revealed only after it was written; a failed write gives a message.
                if (out->write_to_file(path)) ui::workspace().reveal_files({path});
                else d->show_message("Fail to write conditional preset file");
            });
        });
}

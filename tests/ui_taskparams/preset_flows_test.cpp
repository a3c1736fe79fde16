// The preset bar and its flows on a library kept in a preset folder: save, delete, import
// and export through the sheets and scripted panels, and a preset chosen in the bar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/file_io.h"
#include "ui/taskparams/dialog_save_preset_name.h"
#include "ui/toolkit/dialog_import_export_presets.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "dialog_fixture.h"

namespace {

using Names = std::vector<std::string>;
using testutil::shell_quote;

SettingRef preset(const std::string &name, uint32_t codec) {
    SettingRef s = Setting::init();
    s->name = name;
    s->vid_codec_hap = codec;
    return s;
}

std::string xmllint(const std::string &args) {
    const testutil::CommandResult r =
        testutil::run_command(shell_quote(testutil::require_tool("xmllint")) + " " + args);
    EXPECT_EQ(r.status, 0) << args;
    return r.output;
}

}  // namespace

class PresetFlows : public DialogTest {
protected:
    testutil::TempDir dir;
    std::vector<RqTaskRef> tasks;

    std::string folder() const { return dir.file("presets"); }
    SettingsListRef library() const { return settings_->settings_list; }
    std::string preset_file(const std::string &name) const { return folder() + "/" + name + ".xml"; }

    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(mkdir(folder().c_str(), 0755), 0);
        settings_->settings_list = SettingsList::init_from_folder(folder());
        ASSERT_TRUE(library()->save_new_preset_overwrite(*preset("Preset A", 3), false));
        ASSERT_TRUE(library()->save_new_preset_overwrite(*preset("Preset B", 6), false));
    }
    void TearDown() override {
        // Sheets still up on the dialog go first.
        while (top() && top() != dialog.get()) {
            top()->sheet_parent()->end_sheet(top(), 0);
            drain();
        }
        DialogTest::TearDown();
    }
    // The dialog on copies of the clip's task under these preset names.
    void open(const std::vector<std::string> &names) {
        std::vector<std::function<void(Setting &)>> changes;
        for (const std::string &n : names) changes.push_back([n](Setting &s) { s.name = n, s.vid_codec_hap = 1; });
        tasks = DialogTest::open(changes);
    }
    ViewPreset *bar() { return dialog->ui_preset; }
    ui::Window *top() { return top_sheet(*parent); }
    template <class T>
    T *top_as() {
        return dynamic_cast<T *>(top());
    }
    // A click on a button of the bar, as the user makes it.
    void tap(ViewBtnText *b) {
        click(b);
        drain();
    }
    // The Save flow up to the name dialog's "Ok" with `name` typed.
    void save_as(const std::string &name) {
        tap(bar()->ui_btn_save);
        auto *d = top_as<DialogSavePresetName>();
        ASSERT_NE(d, nullptr);
        retype(d, d->ui_text_entry, name);
        press(d, "Ok");
        drain();
    }
    std::string write_zqp(const std::string &file, const std::vector<SettingRef> &presets) {
        SettingsListRef l = SettingsList::init();
        l->arr_setting = presets;
        const std::string path = dir.file(file);
        EXPECT_TRUE(l->write_preset_list_xml_to_url(path));
        return path;
    }
    // Whether a message or question sheet shows the text.
    static bool shows(ui::Window *sheet, const std::string &text) {
        return sheet && find_view(sheet->content_view(), text) != nullptr;
    }
    // The Import flow on a file, up to the first sheet it shows.
    void import(const std::string &path) {
        panels().script_open(1, {path});
        tap(bar()->ui_btn_import);
    }
};

// The bar's buttons in one row under the list, from x 3 with 3 between; those past the
// bar's width are hidden.
TEST_F(PresetFlows, ButtonsRowHidesWhatDoesNotFit) {
    open({"Preset A"});
    struct Case {
        double width;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        {100, {true, false, false, false}}, {188, {true, true, false, false}}, {189, {true, true, true, false}},
        {252, {true, true, true, true}},    {400, {true, true, true, true}},
    };
    const std::vector<ViewBtnText *> buttons = {bar()->ui_btn_save, bar()->ui_btn_delete, bar()->ui_btn_import,
                                                bar()->ui_btn_export};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        bar()->set_frame({3, 0, c.width, 90});
        bar()->resize_view();
        const ui::Rect combo = bar()->ui_combo_list_preset->frame();
        for (size_t i = 0; i < buttons.size(); i++) {
            EXPECT_EQ(buttons[i]->frame(), (ui::Rect{3 + 63.0 * double(i), combo.y - 3 - 25, 60, 25}));
            EXPECT_EQ(!buttons[i]->is_hidden(), c.shown[i]) << i;
        }
    }
    EXPECT_EQ(bar()->ui_btn_save->tool_tip(), "Save current encoding params to new preset");
    EXPECT_EQ(bar()->ui_btn_export->tool_tip(), "Export presets to file");
}

// Which buttons the bar's three states leave on, and the list each shows; without a
// library the bar stays at "Custom" and its flows are refused.
TEST_F(PresetFlows, BarStates) {
    struct Case {
        std::vector<std::string> names;
        bool no_library;
        std::string shown;
        Names list;
        bool save, del, exchange;
    };
    const Case cases[] = {
        {{"Preset B"}, false, "Preset B", {"Preset A", "Preset B"}, true, true, true},
        {{""}, false, "Custom", {"Custom", "Preset A", "Preset B"}, true, false, true},
        {{"Gone"}, false, "Custom", {"Custom", "Preset A", "Preset B"}, true, false, true},
        {{"Preset A", "Preset B"}, false, "", {"Preset A", "Preset B"}, false, false, true},
        {{"Preset A"}, true, "Custom", {"Custom"}, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names[0] + (c.no_library ? " without library" : ""));
        SettingsListRef kept = library();
        if (c.no_library) settings_->settings_list = nullptr;
        open(c.names);
        EXPECT_EQ(bar()->get_combo_preset_name(), c.shown);
        Names list;
        for (uint64_t i = 0; i < bar()->ui_combo_list_preset->datasource->get_count(); i++)
            list.push_back(bar()->ui_combo_list_preset->datasource->get_str_for_index(i).value_or(""));
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(bar()->ui_btn_save->is_enabled(), c.save);
        EXPECT_EQ(bar()->ui_btn_delete->is_enabled(), c.del);
        EXPECT_EQ(bar()->ui_btn_import->is_enabled(), c.exchange);
        EXPECT_EQ(bar()->ui_btn_export->is_enabled(), c.exchange);
        // Flows reached without the buttons show nothing when there is no library.
        if (c.no_library) {
            dialog->ViewPreset_ClicSave();
            dialog->ViewPreset_ClicDelete();
            dialog->ViewPreset_ClicImport();
            dialog->ViewPreset_ClicExport();
            drain();
            EXPECT_EQ(top(), dialog.get());
            EXPECT_TRUE(panels().open_requests.empty());
        }
        parent->end_sheet(dialog.get(), 0);
        dialog.reset();
        settings_->settings_list = kept;
    }
}

// The name dialog's verdict as the user types.
TEST_F(PresetFlows, NameDialogJudgesTheTypedName) {
    open({""});
    tap(bar()->ui_btn_save);
    auto *d = top_as<DialogSavePresetName>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ui_text_title->string_value(), "Preset name :");
    EXPECT_EQ(d->get_str_entry(), "");  // "Custom" shown: nothing proposed
    EXPECT_EQ(d->arr_all_str, (Names{"Preset A", "Preset B"}));
    EXPECT_EQ(d->ui_text_result->background_color(), ui::Color::rgb255(243, 175, 73));
    EXPECT_EQ(d->ui_text_result->text_color(), ui::Color::rgb255(0, 0, 0));
    struct Case {
        std::string text;
        std::string message;  // "" for a hidden result line
        bool ok;
    };
    const Case cases[] = {
        {"", "Empty preset name", false},
        {"Custom", "Reserved name", false},
        {"custom", "", true},
        {"Preset A", "Existing preset will be overwrite.", true},
        {"../evil", "Invalid preset name", false},
        {"a/b", "Invalid preset name", false},
        {"..", "Invalid preset name", false},
        {"MyPreset", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        retype(d, d->ui_text_entry, c.text);
        EXPECT_EQ(d->ui_text_result->is_hidden(), c.message.empty());
        if (!c.message.empty()) { EXPECT_EQ(d->ui_text_result->string_value(), c.message); }
        EXPECT_EQ(d->arr_btn_dialog[0]->is_enabled(), c.ok);
    }
    // A refused name cannot be confirmed.
    retype(d, d->ui_text_entry, "../evil");
    press(d, "Ok");
    drain();
    EXPECT_EQ(top(), d);
    press(d, "Cancel");
    drain();
    EXPECT_EQ(library()->get_preset_list_name(), (Names{"Preset A", "Preset B"}));
}

// Save writes the preset file of the first copy as the controls show it (also a value no
// cycle has taken yet), then every copy follows the new preset.
TEST_F(PresetFlows, SaveWritesThePresetAndAppliesIt) {
    open({"Preset A", "Preset A"});
    tap(bar()->ui_btn_save);
    auto *d = top_as<DialogSavePresetName>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_str_entry(), "Preset A copy");
    press(d, "Cancel");
    drain();
    EXPECT_EQ(top(), dialog.get());

    // Differing values become the first copy's.
    tasks[1]->setting->vid_codec_hap = 6;
    dialog->video_page()->ui_main_params->ui_cb_enable_smart_render->set_checked_state(false);
    save_as("MyPreset");
    EXPECT_EQ(top(), dialog.get());
    ASSERT_TRUE(is_existing_file(preset_file("MyPreset")));
    EXPECT_EQ(xmllint("--xpath 'name(/*)' " + shell_quote(preset_file("MyPreset"))), "setting\n");
    SettingsListRef reread = SettingsList::init_from_folder(folder());
    SettingRef saved = reread->get_setting_by_name(std::string("MyPreset"));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->vid_enable_smart_render);
    EXPECT_EQ(saved->vid_codec_hap, 1u);
    EXPECT_EQ(bar()->get_combo_preset_name(), "MyPreset");
    EXPECT_TRUE(bar()->ui_btn_delete->is_enabled());
    EXPECT_TRUE(dialog->isPresetNameActiv);
    EXPECT_TRUE(dialog->presetsHaveBeenUpdated);
    EXPECT_FALSE(dialog->video_page()->ui_main_params->ui_cb_enable_smart_render->is_checked());
    for (const RqTaskRef &t : tasks) {
        EXPECT_EQ(t->setting->name, std::optional<std::string>("MyPreset"));
        EXPECT_EQ(t->setting->vid_codec_hap, 1u);
        EXPECT_FALSE(t->setting->vid_enable_smart_render);
    }
    ASSERT_TRUE(settings_->last_preset);
    EXPECT_EQ(settings_->last_preset->name, std::optional<std::string>("MyPreset"));
}

// An existing name asks first; Cancel leaves the file, Ok replaces it.
TEST_F(PresetFlows, SaveOverAnExistingPresetAsksFirst) {
    open({"Preset B"});
    const std::string before = [&] {
        std::string t, e;
        read_whole_file(preset_file("Preset A"), &t, &e);
        return t;
    }();
    save_as("Preset A");
    ASSERT_TRUE(shows(top(), "Preset 'Preset A' already exists. Do you really want to overwrite it ?"));
    press(top(), "Cancel");
    drain();
    std::string after, e;
    read_whole_file(preset_file("Preset A"), &after, &e);
    EXPECT_EQ(after, before);
    EXPECT_EQ(bar()->get_combo_preset_name(), "Preset B");
    EXPECT_FALSE(dialog->presetsHaveBeenUpdated);

    save_as("Preset A");
    press(top(), "Ok");
    drain();
    EXPECT_EQ(top(), dialog.get());
    EXPECT_EQ(SettingsList::init_from_folder(folder())->get_setting_by_name(std::string("Preset A"))->vid_codec_hap,
              1u);
    EXPECT_EQ(library()->get_preset_list_name(), (Names{"Preset A", "Preset B"}));
    EXPECT_EQ(bar()->get_combo_preset_name(), "Preset A");
    EXPECT_EQ(tasks[0]->setting->name, std::optional<std::string>("Preset A"));
}

// A preset file that cannot be written is reported and nothing changes.
TEST_F(PresetFlows, FailedSaveShowsAMessageAndAddsNothing) {
    open({"Preset B"});
    for (const char *n : {"Preset A", "Preset B"}) ASSERT_EQ(unlink(preset_file(n).c_str()), 0);
    ASSERT_EQ(rmdir(folder().c_str()), 0);
    save_as("MyPreset");
    ASSERT_TRUE(shows(top(), "Fail to write preset file"));
    press(top(), "Ok");
    drain();
    EXPECT_EQ(library()->get_preset_list_name(), (Names{"Preset A", "Preset B"}));
    EXPECT_EQ(bar()->get_combo_preset_name(), "Preset B");
    EXPECT_FALSE(dialog->presetsHaveBeenUpdated);
    EXPECT_EQ(tasks[0]->setting->name, std::optional<std::string>("Preset B"));
    EXPECT_FALSE(settings_->last_preset);
}

// Delete asks; on Ok the file and the entry go and the copies become custom. With "Custom"
// shown nothing happens.
TEST_F(PresetFlows, DeleteAsksThenRemovesTheFile) {
    open({""});
    dialog->ViewPreset_ClicDelete();
    drain();
    EXPECT_EQ(top(), dialog.get());

    parent->end_sheet(dialog.get(), 0);
    open({"Preset A"});
    tap(bar()->ui_btn_delete);
    ASSERT_TRUE(shows(top(), "Do you really want to delete preset 'Preset A' (it can't be cancel)"));
    press(top(), "Cancel");
    drain();
    EXPECT_TRUE(is_existing_file(preset_file("Preset A")));
    EXPECT_FALSE(dialog->presetsHaveBeenUpdated);

    tap(bar()->ui_btn_delete);
    press(top(), "Ok");
    drain();
    EXPECT_FALSE(is_existing_file(preset_file("Preset A")));
    EXPECT_EQ(library()->get_preset_list_name(), Names{"Preset B"});
    EXPECT_EQ(bar()->get_combo_preset_name(), "Custom");
    EXPECT_EQ(bar()->ui_combo_list_preset->datasource->get_str_for_index(0).value_or(""), "Custom");
    EXPECT_FALSE(bar()->ui_btn_delete->is_enabled());
    EXPECT_TRUE(dialog->presetsHaveBeenUpdated);
    EXPECT_FALSE(tasks[0]->setting->name);
}

// A file with a name that cannot be a file name: the readable preset is offered and
// imported, the other listed; the edited copies stay as they are.
TEST_F(PresetFlows, ImportSkipsNamesThatCannotBeFileNames) {
    open({"Preset A"});
    import(write_zqp("mixed.zqp", {preset("../evil", 2), preset("Good", 2)}));
    ASSERT_EQ(panels().open_requests.size(), 1u);
    EXPECT_EQ(panels().open_requests[0].allowed_extensions, Names{"zqp"});
    EXPECT_TRUE(panels().open_requests[0].above_all_windows);
    EXPECT_EQ(panels().sheet_parents[0], nullptr);
    auto *logs = top_as<DialogLogs>();
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->ui_text_title->string_value(), "Import error(s)");
    EXPECT_EQ(logs->ui_text_scroll->get_string_value().find("Invalid preset name : ../evil"), 0u);
    press(logs, "Close");
    drain();
    auto *chooser = top_as<DialogImportExportPresets>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->get_selected_setting()->get_preset_list_name(), Names{"Good"});
    press(chooser, "Importer");
    drain();
    EXPECT_EQ(top(), dialog.get());
    EXPECT_TRUE(is_existing_file(preset_file("Good")));
    EXPECT_FALSE(is_existing_file(dir.file("evil.xml")));
    EXPECT_EQ(library()->get_preset_list_name(), (Names{"Good", "Preset A", "Preset B"}));
    EXPECT_EQ(bar()->ui_combo_list_preset->datasource->get_count(), 3u);
    EXPECT_EQ(bar()->get_combo_preset_name(), "Preset A");
    EXPECT_TRUE(dialog->presetsHaveBeenUpdated);
    EXPECT_EQ(tasks[0]->setting->name, std::optional<std::string>("Preset A"));
    EXPECT_EQ(tasks[0]->setting->vid_codec_hap, 1u);
}

// A file cut short lists its parse error; the presets read before the cut are offered.
// One without any readable preset ends in its message.
TEST_F(PresetFlows, ImportOfAFileCutShort) {
    open({"Preset A"});
    const std::string whole = write_zqp("whole.zqp", {preset("One", 2), preset("Two", 2)});
    std::string text, e;
    ASSERT_TRUE(read_whole_file(whole, &text, &e));
    const std::string cut = dir.file("cut.zqp");
    ASSERT_TRUE(write_file_atomic(cut, text.substr(0, text.find("<setting", text.find("</setting>")) + 30), nullptr));
    import(cut);
    auto *logs = top_as<DialogLogs>();
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->ui_text_scroll->get_string_value().find("Fail to parse presets file : line "), 0u);
    press(logs, "Close");
    drain();
    auto *chooser = top_as<DialogImportExportPresets>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->get_selected_setting()->get_preset_list_name(), Names{"One"});
    press(chooser, "Cancel");
    drain();
    EXPECT_TRUE(log().contains("Cancel clique"));
    EXPECT_FALSE(library()->is_preset_exists("One"));

    const std::string empty_cut = dir.file("empty_cut.zqp");
    ASSERT_TRUE(write_file_atomic(empty_cut, text.substr(0, 60), nullptr));
    import(empty_cut);
    ASSERT_NE(top_as<DialogLogs>(), nullptr);
    press(top(), "Close");
    drain();
    ASSERT_TRUE(shows(top(), "Can't found valid preset in the file"));
    press(top(), "Ok");
    drain();
    EXPECT_EQ(top(), dialog.get());
    EXPECT_FALSE(dialog->presetsHaveBeenUpdated);
}

// Names the library has ask before they are replaced; nothing checked is refused.
TEST_F(PresetFlows, ImportOverExistingNamesAsks) {
    open({"Preset A"});
    const std::string path = write_zqp("same.zqp", {preset("Preset B", 5)});
    import(path);
    auto *chooser = top_as<DialogImportExportPresets>();
    ASSERT_NE(chooser, nullptr);
    chooser->ui_list_presets->set_checked_state(false);
    press(chooser, "Importer");
    drain();
    ASSERT_TRUE(shows(top(), "No presets selected"));
    press(top(), "Ok");
    drain();

    import(path);
    press(top(), "Importer");
    drain();
    const std::string question =
        "Preset(s) with same name will be overwrite. Do you really want to continue (it can't be cancel) ?";
    ASSERT_TRUE(shows(top(), question));
    press(top(), "Cancel");
    drain();
    EXPECT_EQ(library()->get_setting_by_name(std::string("Preset B"))->vid_codec_hap, 6u);

    import(path);
    press(top(), "Importer");
    drain();
    press(top(), "Ok");
    drain();
    EXPECT_EQ(top(), dialog.get());
    EXPECT_EQ(SettingsList::init_from_folder(folder())->get_setting_by_name(std::string("Preset B"))->vid_codec_hap,
              5u);
    EXPECT_TRUE(dialog->presetsHaveBeenUpdated);
}

// Export writes the checked presets into the chosen file and reveals it.
TEST_F(PresetFlows, ExportWritesTheCheckedPresets) {
    open({"Preset A"});
    const std::string path = dir.file("out.zqp");
    panels().script_save(1, path);
    tap(bar()->ui_btn_export);
    auto *chooser = top_as<DialogImportExportPresets>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->get_selected_setting()->get_nb_setting(), 2u);
    press(chooser, "Export");
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    EXPECT_EQ(panels().save_requests[0].name_field, "ZelqaHAPEncoder_Presets.zqp");
    EXPECT_EQ(panels().save_requests[0].allowed_extensions, Names{"zqp"});
    EXPECT_EQ(panels().sheet_parents.back(), dialog.get());
    EXPECT_EQ(xmllint("--xpath 'count(//setting)' " + shell_quote(path)), "2\n");
    ASSERT_EQ(workspace().revealed.size(), 1u);
    EXPECT_EQ(workspace().revealed[0], Names{path});
    EXPECT_FALSE(dialog->presetsHaveBeenUpdated);
}

// What Export refuses: nothing checked, a file that cannot be written, an empty library.
TEST_F(PresetFlows, ExportRefusals) {
    open({"Preset A"});
    tap(bar()->ui_btn_export);
    top_as<DialogImportExportPresets>()->ui_list_presets->set_checked_state(false);
    press(top(), "Export");
    drain();
    ASSERT_TRUE(shows(top(), "Can't export presets (no preset selected)"));
    press(top(), "Ok");
    drain();
    EXPECT_TRUE(panels().save_requests.empty());

    panels().script_save(1, dir.file("no/such/folder/out.zqp"));
    tap(bar()->ui_btn_export);
    press(top(), "Export");
    drain();
    ASSERT_TRUE(shows(top(), "Fail to write presets file"));
    press(top(), "Ok");
    drain();
    EXPECT_TRUE(workspace().revealed.empty());

    tap(bar()->ui_btn_export);
    press(top(), "Cancel");
    drain();
    EXPECT_TRUE(log().contains("Cancel clique"));

    library()->arr_setting.clear();
    dialog->ViewPreset_ClicExport();
    drain();
    ASSERT_TRUE(shows(top(), "Can't export presets (presets list is empty)"));
    press(top(), "Ok");
    drain();
    EXPECT_EQ(top(), dialog.get());
}

// A preset chosen in the bar goes to every copy and becomes the last preset; a choice
// made afterwards in another list ends it.
TEST_F(PresetFlows, ChoosingAPresetInTheBar) {
    open({"", ""});
    ViewCombobox2 *combo = bar()->ui_combo_list_preset;
    EXPECT_EQ(combo->tag_view, 200u);
    dialog->ViewCombobox2_Clic_with_data_source(combo->tag_view, combo->datasource);
    ASSERT_NE(dialog->ui_tmp_view_items_submenu, nullptr);
    dialog->viewItemsSubMenuClose_with_index_for_data_src_tag(dialog->ui_tmp_view_items_submenu, 2, 0);  // "Preset B"
    advance(0.11);
    drain();
    EXPECT_EQ(bar()->get_combo_preset_name(), "Preset B");
    EXPECT_TRUE(dialog->isPresetNameActiv);
    EXPECT_TRUE(bar()->ui_btn_delete->is_enabled());
    for (const RqTaskRef &t : tasks) {
        EXPECT_EQ(t->setting->name, std::optional<std::string>("Preset B"));
        EXPECT_EQ(t->setting->vid_codec_hap, 6u);
    }
    ASSERT_TRUE(settings_->last_preset);
    EXPECT_EQ(settings_->last_preset->name, std::optional<std::string>("Preset B"));
    EXPECT_FALSE(dialog->presetsHaveBeenUpdated);
}

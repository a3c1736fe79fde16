// The preferences dialog opened by the main window's controller: what "Save" writes to
// the preferences file (read with xmllint) and what "Cancel" leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testutil/testutil.h"
#include "ui/taskparams/prefs_sheet.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "ui/toolkit/view_list_checkbox.h"
#include "ui_main/controller_fixture.h"
#include "ui_prefs/prefs_fixture.h"
#include "platform/foundation/json.h"

namespace {

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
// xmllint's answer to an XPath expression on the file.
std::string xpath(const std::string &file, const std::string &expr) {
    std::string out;
    FILE *p = popen(("xmllint --xpath \"" + expr + "\" '" + file + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

class PrefsFromController : public ControllerTest {
protected:
    void TearDown() override {
        set_prefs_sheet_factory({});
        ControllerTest::TearDown();
    }
    // The preferences opened from the main window, conditional presets switched on.
    DialogPrefs *open_prefs() {
        c->act_menu_prefs();
        drain();
        return dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    }
    ViewConditionalPresets *panel(DialogPrefs *d) { return d->ui_group_import_default_preset->ui_conditional_presets; }
    // A click on a view of the preferences, scrolled into sight.
    void tap(DialogPrefs *d, ui::View *v) {
        scroll_prefs_to(*d, v);
        drain();
        click(v);
        drain();
    }
    // "Import" of the panel, the open panel answered with `file`.
    void import_file(DialogPrefs *d, const std::string &file) {
        panels().script_open(1, {file});
        tap(d, panel(d)->ui_btn_import);
    }
    static ConditionalPresetRef named(const std::string &name) {
        ConditionalPresetRef p = ConditionalPreset::init();
        p->setName(name);
        p->add_default_condition();
        return p;
    }
};

TEST_F(PrefsFromController, SaveWritesTheFileAndCancelLeavesIt) {
    install_prefs_dialog();
    start();
    const std::string path = *GlobalSettings::get_prefs_path();
    std::remove(path.c_str());
    c->act_menu_prefs();
    auto *d = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->settings, c->glob_settings);
    d->ui_group_desktop_notifs->ui_cb_notif_desktop_end_of_task_success->set_checked_state(true);
    d->ui_group_import->ui_combo_default_img_fps->set_value(3);
    press(d, "Save");
    drain();
    EXPECT_EQ(xpath(path, "count(//ui_bool_setting[starts-with(@k,'prefs_') and @v='YES'])"), "5");
    EXPECT_EQ(xpath(path, "string(//params[@k='ui_notif_desktop_end_of_task_success']/@v)"), "YES");
    EXPECT_EQ(xpath(path, "string(//params[@k='default_img_fps_num']/@v)"), "30000");
    EXPECT_EQ(xpath(path, "string(//params[@k='default_img_fps_den']/@v)"), "1001");

    const std::string saved = read_text(path);
    c->act_menu_prefs();
    d = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(d, nullptr);
    d->ViewClosableParams_OpenCloseAllGroup_with_new_state(5, true);
    d->ui_group_desktop_notifs->ui_cb_notif_desktop_end_of_rq->set_checked_state(false);
    press(d, "Cancel");
    drain();
    EXPECT_EQ(read_text(path), saved);
    EXPECT_TRUE(c->glob_settings->ui_notif_desktop_end_of_rq);

    c->act_menu_prefs();
    d = dynamic_cast<DialogPrefs *>(top_sheet(*mw->window));
    ASSERT_NE(d, nullptr);
    click(d->ui_group_user_interface->ui_btn_close, uitest::kCommand);  // all groups close
    drain();
    press(d, "Save");
    drain();
    EXPECT_EQ(xpath(path, "string(//ui_bool_setting[@k='prefs_snapshot']/@v)"), "NO");
}

// Of a file of three conditional presets, only the second ticked: "Save" writes exactly
// that one to the preferences file, in place of the one held before.
TEST_F(PrefsFromController, ImportedConditionalPresetIsWhatSaveWrites) {
    install_prefs_dialog();
    start();
    testutil::TempDir dir;
    ConditionalPresetList three;
    for (const char *n : {"first", "second", "third"}) three.arr_objs.push_back(named(n));
    const std::string file = dir.file("three.json");
    std::ofstream(file) << three.get_json_text();
    c->glob_settings->setEnable_conditional_presets(true);
    c->glob_settings->setArr_conditional_presets({named("old")});
    const std::string path = *GlobalSettings::get_prefs_path();

    DialogPrefs *d = open_prefs();
    ASSERT_NE(d, nullptr);
    import_file(d, file);
    auto *list = dynamic_cast<DialogModalListCheckbox *>(top_sheet(*mw->window));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->get_state_array(), (std::vector<bool>{true, true, true}));
    click(list->ui_view_cb->ui_cb_all);
    drain();
    click(list->ui_view_cb->arr_view.at(1)->ui_cb);
    drain();
    EXPECT_EQ(list->get_state_array(), (std::vector<bool>{false, true, false}));
    press(list, "Import");
    drain();
    EXPECT_EQ(c->glob_settings->arr_conditional_presets.at(0)->name, "old") << "nothing stored before Save";
    press(d, "Save");
    drain();
    EXPECT_EQ(xpath(path, "count(//conditional_preset)"), "1");
    EXPECT_EQ(xpath(path, "string(//conditional_preset/@name)"), "second");
    EXPECT_EQ(xpath(path, "string(//conditional_preset/@is_enabled)"), "YES");
}

// Files that hold no readable conditional preset: the import shows why in "Import
// error(s)", then says it found none; the working list and the saved file keep the
// preset held before.
TEST_F(PrefsFromController, HostileImportFilesAreRefusedWithTheirReason) {
    install_prefs_dialog();
    start();
    testutil::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.json"));
    const struct {
        const char *name;
        std::string bytes;  // none: the path is the folder above
        const char *reason;
    } cases[] = {
        {"empty.json", "", "Fail to read json file"},
        {"broken.json", "{\"items\": [", "Fail to read json file"},
        {"deep.json", "{\"items\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
         "Fail to read json file"},
        {"bytes.json", std::string("{\"items\": [{\"name\": \"\xff\xfe\"}]}"), "Fail to read json file"},
        {"array.json", "[{\"items\": []}]", "Invalid root json object (expected object)"},
        {"scalar_items.json", "{\"items\": 5}", "Can't find valid items in json file"},
        {"no_items.json", "{\"item\": []}", "Can't find valid items in json file"},
        {"bad_item.json", "{\"items\": [7]}",
         "Fail to read json data for item : 0 : Invalid json data (expected Json object for data)"},
        {"folder.json", "", "Fail to read json file"},
    };
    c->glob_settings->setEnable_conditional_presets(true);
    c->glob_settings->setArr_conditional_presets({named("old")});
    DialogPrefs *d = open_prefs();
    ASSERT_NE(d, nullptr);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = dir.file(k.name);
        if (std::string(k.name) != "folder.json") std::ofstream(file, std::ios::binary) << k.bytes;
        import_file(d, file);
        auto *logs = dynamic_cast<DialogLogs *>(top_sheet(*mw->window));
        ASSERT_NE(logs, nullptr);
        EXPECT_EQ(logs->ui_text_title->string_value(), "Import error(s)");
        const std::string text = logs->ui_text_scroll->get_string_value();
        EXPECT_NE(text.find(k.reason), std::string::npos) << text;
        EXPECT_NE(text.find("Can't find valid data inside the file"), std::string::npos) << text;
        press(logs, "Close");
        drain();
        ui::Window *msg = top_sheet(*mw->window);
        ASSERT_NE(msg, d);
        EXPECT_NE(find_view(msg->content_view(), "Can't found valid conditional preset in the file"), nullptr);
        press(msg, "Ok");
        drain();
        ASSERT_EQ(top_sheet(*mw->window), d);
        ASSERT_EQ(panel(d)->condition_presets_list->arr_objs.size(), 1u);
        EXPECT_EQ(panel(d)->condition_presets_list->arr_objs[0]->name, "old");
    }
    press(d, "Save");
    drain();
    const std::string path = *GlobalSettings::get_prefs_path();
    EXPECT_EQ(xpath(path, "count(//conditional_preset)"), "1");
    EXPECT_EQ(xpath(path, "string(//conditional_preset/@name)"), "old");
}

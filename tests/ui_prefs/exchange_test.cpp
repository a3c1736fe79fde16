// Import and export of conditional presets from the panel, through scripted panels.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/json.h"
#include "prefs_fixture.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "ui/toolkit/view_list_checkbox.h"

namespace {

ConditionalPresetRef named(const std::string &name) {
    ConditionalPresetRef p = ConditionalPreset::init();
    p->setName(name);
    p->add_default_condition();
    return p;
}
void write_text(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

class Exchange : public PrefsTest {
protected:
    testutil::TempDir dir;
    ViewConditionalPresets *panel() { return dialog->ui_group_import_default_preset->ui_conditional_presets; }
    std::string presets_file(const std::vector<std::string> &names) {
        ConditionalPresetList l;
        for (const std::string &n : names) l.arr_objs.push_back(named(n));
        const std::string path = dir.path() + "/three.json";
        write_text(path, l.get_json_text());
        return path;
    }
    void open_on(std::vector<ConditionalPresetRef> presets) {
        settings->setEnable_conditional_presets(true);
        settings->setArr_conditional_presets(std::move(presets));
        open();
    }
    template <class T>
    T *top() {
        return dynamic_cast<T *>(top_sheet(*parent));
    }
};

TEST_F(Exchange, ImportingThreeWithTheSecondTickedKeepsOnlyIt) {
    open_on({named("old")});
    panels().script_open(1, {presets_file({"a", "b", "c"})});
    tap(panel()->ui_btn_import);
    drain();
    ASSERT_EQ(panels().open_requests.size(), 1u);
    EXPECT_EQ(panels().open_requests[0].allowed_extensions, std::vector<std::string>{"json"});
    EXPECT_TRUE(panels().open_requests[0].above_all_windows);
    EXPECT_EQ(panels().sheet_parents[0], nullptr);
    auto *list = top<DialogModalListCheckbox>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->get_state_array(), (std::vector<bool>{true, true, true}));
    list->set_state_from_arr({false, true, false});
    press(list, "Import");
    ASSERT_EQ(panel()->condition_presets_list->arr_objs.size(), 1u);
    EXPECT_EQ(panel()->condition_presets_list->arr_objs[0]->name, "b");
    save();
    ASSERT_EQ(settings->arr_conditional_presets.size(), 1u);
    EXPECT_EQ(settings->arr_conditional_presets[0]->name, "b");
}

TEST_F(Exchange, NothingTickedOrCancelledChangesNothing) {
    open_on({named("old")});
    panels().script_open(1, {presets_file({"a", "b"})});
    tap(panel()->ui_btn_import);
    drain();
    auto *list = top<DialogModalListCheckbox>();
    ASSERT_NE(list, nullptr);
    list->set_state_from_arr({false, false});
    press(list, "Import");
    press(top_sheet(*parent), "Ok");  // "No item selected"
    EXPECT_EQ(panel()->condition_presets_list->arr_objs.at(0)->name, "old");

    panels().script_open(1, {presets_file({"a"})});
    tap(panel()->ui_btn_import);
    drain();
    press(top_sheet(*parent), "Cancel");
    EXPECT_TRUE(log().contains("Cancel clique"));
    panels().script_open(0, {});
    tap(panel()->ui_btn_import);
    drain();
    EXPECT_EQ(top_sheet(*parent), dialog.get());
    EXPECT_EQ(panel()->condition_presets_list->arr_objs.size(), 1u);
}

// Items the file holds but cannot be read are listed; the readable ones still import.
// A file that cannot be read at all changes nothing.
TEST_F(Exchange, ImportErrorsAreShownAndReadableItemsStillImport) {
    open_on({named("old")});
    ConditionalPresetList good;
    good.arr_objs.push_back(named("kept"));
    Json doc = Json::parse(good.get_json_text());
    doc["items"].push_back(5);
    const std::string path = dir.path() + "/partly.json";
    write_text(path, doc.dump());
    panels().script_open(1, {path});
    tap(panel()->ui_btn_import);
    drain();
    auto *logs = top<DialogLogs>();
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->ui_text_title->string_value(), "Import error(s)");
    EXPECT_NE(logs->ui_text_scroll->get_string_value().find("Fail to read json data for item : 1"), std::string::npos);
    press(logs, "Close");
    auto *list = top<DialogModalListCheckbox>();
    ASSERT_NE(list, nullptr);
    press(list, "Import");
    EXPECT_EQ(panel()->condition_presets_list->arr_objs.at(0)->name, "kept");

    const std::string broken = dir.path() + "/broken.json";
    write_text(broken, "{ not json");
    panels().script_open(1, {broken});
    tap(panel()->ui_btn_import);
    drain();
    ASSERT_NE(top<DialogLogs>(), nullptr);
    press(top_sheet(*parent), "Close");
    ui::Window *msg = top_sheet(*parent);
    EXPECT_NE(find_view(msg->content_view(), "Can't found valid conditional preset in the file"), nullptr);
    press(msg, "Ok");
    EXPECT_EQ(panel()->condition_presets_list->arr_objs.at(0)->name, "kept");
    EXPECT_EQ(top_sheet(*parent), dialog.get());
}

TEST_F(Exchange, ExportWritesTheTickedPresetsWithTheirFlagsAndRevealsTheFile) {
    ConditionalPresetRef off = named("off");
    off->setIs_enabled(false);
    open_on({named("on"), off, named("skipped")});
    const std::string path = dir.path() + "/out.json";
    panels().script_save(1, path);
    tap(panel()->ui_btn_export);
    drain();
    EXPECT_TRUE(log().contains("open dialog EXPORT conditional preset"));
    auto *list = top<DialogModalListCheckbox>();
    ASSERT_NE(list, nullptr);
    list->set_state_from_arr({true, true, false});
    press(list, "Export");
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    EXPECT_EQ(panels().save_requests[0].name_field, "ZelqaHAPEncoder_ConditionalPresets.json");
    EXPECT_EQ(panels().sheet_parents.back(), dialog.get());
    ASSERT_EQ(workspace().revealed.size(), 1u);
    EXPECT_EQ(workspace().revealed[0], std::vector<std::string>{path});
    const Json doc = Json::parse(read_text(path));
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(doc["items"][0]["name"], "on");
    EXPECT_EQ(doc["items"][1]["is_enabled"], false);
    EXPECT_EQ(panel()->condition_presets_list->arr_objs.size(), 3u) << "export leaves the list";
}

TEST_F(Exchange, ExportRefusesAnEmptyListNothingTickedAndAnUnwritablePath) {
    open_on({});
    tap(panel()->ui_btn_export);  // disabled: the flow itself shows the message
    dialog->ViewConditionalPresets_ClicExport();
    drain();
    auto *msg = top_sheet(*parent);
    ASSERT_NE(msg, dialog.get());
    EXPECT_NE(find_view(msg->content_view(), "Can't export presets (presets list is empty)"), nullptr);
    press(msg, "Ok");
    EXPECT_TRUE(panels().save_requests.empty());

    open_on({named("x")});
    dialog->ViewConditionalPresets_ClicExport();
    drain();
    top<DialogModalListCheckbox>()->set_state_from_arr({false});
    press(top_sheet(*parent), "Export");
    EXPECT_NE(find_view(top_sheet(*parent)->content_view(), "Can't export (no item selected)"), nullptr);
    press(top_sheet(*parent), "Ok");

    panels().script_save(1, dir.path() + "/no/such/folder/x.json");
    dialog->ViewConditionalPresets_ClicExport();
    drain();
    press(top_sheet(*parent), "Export");
    drain();
    EXPECT_NE(find_view(top_sheet(*parent)->content_view(), "Fail to write conditional preset file"), nullptr);
    press(top_sheet(*parent), "Ok");
    EXPECT_TRUE(workspace().revealed.empty());
}

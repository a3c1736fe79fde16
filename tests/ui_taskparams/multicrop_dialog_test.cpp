// The multicrop items through the task-parameters dialog on copies of real tasks: what the
// editor shows, what goes back into the copies, and the Divide, Import and Export flows
// with scripted panels and sheets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/queue/rq_task_list.h"
#include "model/settings/crop_item_list.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_crop_auto_split.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "dialog_fixture.h"
#include "platform/foundation/json.h"

namespace {

CropItemRef edges(const std::string &name, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
    CropItemRef i = CropItem::init();
    i->name = name;
    i->crop_left = l, i->crop_top = t, i->crop_right_width = r, i->crop_bottom_height = b;
    return i;
}

std::function<void(Setting &)> multicrop(std::vector<CropItemRef> items) {
    return [items](Setting &s) {
        s.set_global_crop_mode(4);
        s.set_multi_crop_items(items);
    };
}

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> item_names(const std::vector<CropItemRef> &items) {
    std::vector<std::string> out;
    for (const CropItemRef &i : items) out.push_back(i->name);
    return out;
}

}  // namespace

class MulticropDialog : public DialogTest {
protected:
    testutil::TempDir dir;

    ViewMultiCropParams *editor() { return dialog->video_page()->ui_crop_params->ui_multicrop_params; }
    template <class T>
    T *top() {
        return dynamic_cast<T *>(top_sheet(*dialog));
    }
    std::string message() {
        auto *ask = top<DialogAsk>();
        return ask ? ask->ui_text_question->string_value() : std::string();
    }
    std::string write_items_file(const std::string &name, const std::string &text) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
};

// The editor holds the first copy's items between cycles; a change gives every copy items
// of its own.
TEST_F(MulticropDialog, ItemsTravelBetweenTheCopiesAndTheEditor) {
    auto tasks = open({multicrop({edges("A", 0, 0, 32, 0), edges("B", 32, 0, 0, 0)}),
                       multicrop({edges("A", 0, 0, 32, 0), edges("B", 32, 0, 0, 0)})});
    EXPECT_EQ(dialog->video_page()->ui_crop_params->ui_combo_crop_mode->get_str_value(), "Multicrop");
    EXPECT_FALSE(editor()->is_hidden());
    EXPECT_FALSE(editor()->isMultipleFiles);
    EXPECT_EQ(editor()->srcWidth, 64u);
    EXPECT_EQ(editor()->srcHeight, 32u);
    EXPECT_EQ(editor()->arr_crop_items, tasks[0]->setting->_arr_multi_crop_items);

    editor()->select_crop_at_index(1);
    editor()->act_btn_add();
    drain();
    for (const RqTaskRef &t : tasks)
        EXPECT_EQ(item_names(t->setting->_arr_multi_crop_items), (std::vector<std::string>{"A", "B", "Crop01"}));
    EXPECT_NE(tasks[0]->setting->_arr_multi_crop_items[2], tasks[1]->setting->_arr_multi_crop_items[2]);
    EXPECT_EQ(editor()->arr_crop_items, tasks[0]->setting->_arr_multi_crop_items);
    EXPECT_EQ(tasks[0]->setting->_arr_multi_crop_items[2]->crop_left, 32u);

    // Tag 22: the selected item's transform.
    choose(editor()->ui_combo_transform_mode, 4);
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->_arr_multi_crop_items[2]->transform_mode, 2u);
    EXPECT_EQ(editor()->ui_combo_transform_mode->get_str_value(), "Rotate 180°");
    // Tag 21: the selected item's mode, its size taken from the boxes.
    choose(editor()->ui_combo_crop_mode, 1);
    const CropItem &item = *tasks[1]->setting->_arr_multi_crop_items[2];
    EXPECT_EQ(item.mode, 1u);
    EXPECT_EQ(editor()->ui_crop_values->crop_mode, 1u);
}

// Copies with different lists: only the note; they keep their own lists through a cycle,
// and an export is refused after the path is chosen.
TEST_F(MulticropDialog, DifferentListsKeepTheirOwnAndCannotBeExported) {
    auto tasks = open({multicrop({edges("A", 0, 0, 32, 0)}), multicrop({edges("B", 32, 0, 0, 0)})});
    EXPECT_TRUE(editor()->isMultipleFiles);
    EXPECT_FALSE(editor()->ui_msg_multiple_files->is_hidden());
    EXPECT_TRUE(editor()->ui_list_crop->is_hidden());
    dialog->DialogParamsRefresh_NeedPreviewRefresh();
    EXPECT_EQ(item_names(tasks[0]->setting->_arr_multi_crop_items), std::vector<std::string>{"A"});
    EXPECT_EQ(item_names(tasks[1]->setting->_arr_multi_crop_items), std::vector<std::string>{"B"});

    const std::string path = dir.path() + "/items.json";
    panels().script_save(1, path);
    dialog->ViewMultiCrop_ClicExport();
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    EXPECT_EQ(panels().sheet_parents.back(), dialog.get());
    EXPECT_EQ(message(), "Error : can't export multicrop items as file for multiple files");
    press(top_sheet(*dialog), "Ok");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(workspace().revealed.empty());
}

TEST_F(MulticropDialog, ExportJsonThenCsvByTheFileTypePopup) {
    auto tasks = open({multicrop({edges("A", 0, 0, 32, 0), edges("B", 32, 0, 0, 0), edges("C", 0, 16, 0, 0)})});
    const std::string json = dir.path() + "/items.json";
    panels().script_save(1, json);
    dialog->ViewMultiCrop_ClicExport();
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    const ui::SavePanelOptions &o = panels().save_requests[0];
    EXPECT_EQ(o.name_field, "ZelqaHAPEncoder_MulticropItems.json");
    EXPECT_EQ(o.allowed_extensions, (std::vector<std::string>{"json", "csv"}));
    EXPECT_EQ(o.filter_names, (std::vector<std::string>{"JSON file (.json)", "CSV file (.csv)"}));
    EXPECT_EQ(o.selected_filter, 0);
    const Json doc = Json::parse(read_text(json));
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(workspace().revealed.back(), std::vector<std::string>{json});
    // Read back, the same items.
    CropItemList back;
    ASSERT_TRUE(back.load_from_file(json));
    EXPECT_EQ(item_names(back.arr_crops), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(back.arr_crops[1]->crop_left, 32u);

    // "CSV file (.csv)" chosen in the panel: the file gets .csv and is written as CSV.
    panels().script_save(1, dir.path() + "/items.json", 1);
    dialog->ViewMultiCrop_ClicExport();
    drain();
    EXPECT_EQ(dialog->save_panel_with_file_types->allowed_extensions, std::vector<std::string>{"csv"});
    const std::string csv = dir.path() + "/items.csv";
    const std::string text = read_text(csv);
    // Three rows, one a line, no header.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + (text.empty() || text.back() == '\n' ? 0 : 1), 3) << text;
    EXPECT_EQ(text.find("name"), std::string::npos) << "no header: " << text;
    CropItemList csv_back;
    ASSERT_TRUE(csv_back.load_from_file(csv));
    EXPECT_EQ(item_names(csv_back.arr_crops), (std::vector<std::string>{"A", "B", "C"}));
    // And "JSON file (.json)" again.
    panels().script_save(1, dir.path() + "/again.csv", 0);
    dialog->ViewMultiCrop_ClicExport();
    drain();
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/again.json"));

    // A popup that is not the running export's changes nothing.
    DialogTaskParams::FileTypeSelector other;
    EXPECT_EQ(dialog->menuDidClose(&other, 1), "");
    EXPECT_TRUE(log().contains("Unknown menu"));
    EXPECT_EQ(dialog->menuDidClose(dialog->popup_file_type_selector.get(), 7), "json");
    EXPECT_TRUE(log().contains("Unknown type file : 7"));
}

// Hostile or short files end in the error sheet and leave the items; a good file replaces
// them after the question.
TEST_F(MulticropDialog, ImportRefusesBadFilesAndReplacesAfterTheQuestion) {
    auto tasks = open({multicrop({edges("Old", 0, 0, 0, 0)})});
    const std::string cases[][2] = {
        {"broken.json", "{\"items\": [{\"name\": \"A\", "},
        {"empty.json", ""},
        {"short.csv", "A,edges_crop"},
        {"badnumber.csv", "A,edges_crop,0,0,-5,0,,,,,no_transform\n"},
        {"huge.json", "{\"items\": [" + std::string(3'000'000, ' ') + "]}"},
        {"items.txt", "whatever"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        panels().script_open(1, {write_items_file(c[0], c[1])});
        dialog->ViewMultiCrop_ClicImport();
        drain();
        auto *logs = top<DialogLogs>();
        ASSERT_NE(logs, nullptr);
        EXPECT_EQ(logs->ui_text_title->string_value(), "Import error(s)");
        EXPECT_FALSE(logs->ui_text_scroll->get_string_value().empty());
        press(logs, "Close");
        EXPECT_EQ(item_names(tasks[0]->setting->_arr_multi_crop_items), std::vector<std::string>{"Old"});
        EXPECT_EQ(item_names(editor()->arr_crop_items), std::vector<std::string>{"Old"});
    }
    const ui::OpenPanelOptions &o = panels().open_requests.at(0);
    EXPECT_EQ(o.allowed_extensions, (std::vector<std::string>{"json", "csv"}));
    EXPECT_TRUE(o.above_all_windows);
    EXPECT_FALSE(o.allows_multiple_selection);
    EXPECT_EQ(panels().sheet_parents.at(0), nullptr);

    CropItemList good;
    good.set_with_arr_crop_items({edges("N1", 0, 0, 32, 0), edges("N2", 32, 0, 0, 0)});
    const std::string path = dir.path() + "/good.csv";
    std::ofstream(path) << good.get_csv_text();
    // Declined: nothing changes.
    panels().script_open(1, {path});
    dialog->ViewMultiCrop_ClicImport();
    drain();
    EXPECT_EQ(message(),
              "New crop items will overwrite existing one. Do you really want to continue (it can't be cancel) ?");
    press(top_sheet(*dialog), "Cancel");
    EXPECT_EQ(item_names(tasks[0]->setting->_arr_multi_crop_items), std::vector<std::string>{"Old"});
    panels().script_open(1, {path});
    dialog->ViewMultiCrop_ClicImport();
    drain();
    press(top_sheet(*dialog), "Ok");
    EXPECT_EQ(item_names(tasks[0]->setting->_arr_multi_crop_items), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(item_names(editor()->arr_crop_items), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(top_sheet(*dialog), nullptr);
}

TEST_F(MulticropDialog, DivideTwoByTwoGivesFourQuarters) {
    const std::string src = dir.path() + "/hd.mov";
    testutil::run_ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -c:v mpeg4 " + src);
    RqTaskRef task = RqTask::init_with_main_filepath_and_settings(src, settings_);
    ASSERT_FALSE(task->error) << task->error.value_or("");
    SettingRef s = task->setting->mutableCopyWithZone();
    multicrop({edges("Old", 0, 0, 0, 0)})(*s);
    task->set_new_setting(*s);
    open_tasks({task});
    const std::vector<RqTaskRef> tasks = {task};
    settings_->glob_settings_dialog_crop_divide->setMode(2);  // by counts
    settings_->glob_settings_dialog_crop_divide->setHoriz_count(2);
    settings_->glob_settings_dialog_crop_divide->setVerti_count(2);
    dialog->ViewMultiCrop_ClicAutoSplit();
    drain();
    auto *divide = top<DialogCropAutoSplit>();
    ASSERT_NE(divide, nullptr);
    EXPECT_EQ(divide->src_width, 1920u);
    EXPECT_EQ(divide->src_height, 1080u);
    press(divide, "Ok");
    EXPECT_EQ(message(),
              "New crop items will overwrite existing one. Do you really want to continue (it can't be cancel) ?");
    press(top_sheet(*dialog), "Ok");
    const std::vector<CropItemRef> &items = tasks[0]->setting->_arr_multi_crop_items;
    ASSERT_EQ(items.size(), 4u);
    for (const CropItemRef &i : items) {
        HapStandCropScale r;
        crop_scale_init(&r);
        r.src_w = 1920, r.src_h = 1080;
        i->edit_crop_scale_values(&r);
        ASSERT_TRUE(crop_scale_compute(&r));
        EXPECT_EQ(r.crop_out_w, 960u);
        EXPECT_EQ(r.crop_out_h, 540u);
    }
    // Cancel changes nothing.
    dialog->ViewMultiCrop_ClicAutoSplit();
    drain();
    press(top_sheet(*dialog), "Cancel");
    EXPECT_TRUE(log().contains("Cancel clique"));
    EXPECT_EQ(tasks[0]->setting->_arr_multi_crop_items.size(), 4u);
}

/*
 * Stands in as the delegate of several views at once and turns each callback into one line of
 * text, appended to a shared list in the order the calls arrive. A test drives a view, then
 * compares the list with the lines it expects, so both the wording and the order count. Reports
 * from the list start with "list" where a row has a like-named one, which tells the two levels
 * apart. Combo rectangles are kept aside instead of being written into the text.
 */
#pragma once
// Records the reports of queue rows, the queue list, the control bars and the panels.
#include <string>
#include <vector>

#include "ui/main/view_global_control_rq.h"
#include "ui/main/view_info_tasks.h"
#include "ui/main/view_item_rq.h"
#include "ui/main/view_scroll_render_queue.h"

struct MainRecorder : ViewItemRqDelegate,
                      ViewRqDelegate,
                      ViewGlobalControlRqDelegate,
                      ViewEditTaskDelegate,
                      ViewItemInfoTaskDelegate {
    // Nothing here empties it: a test that checks one step at a time has to clear it between
    // steps.
    std::vector<std::string> heard;
    // Shared by the row and list combo reports; each overwrites it, so read it before the next
    // one.
    ui::Rect last_rect;
    static std::string n(uint64_t v) { return std::to_string(v); }

    // Row
    void ViewItemRq_ClicMinimize(uint64_t tag) override { heard.push_back("minimize " + n(tag)); }
    void ViewItemRq_ClicMaximize(uint64_t tag) override { heard.push_back("maximize " + n(tag)); }
    // Tag first, then the raw modifier value: tag 3 with modifiers 0 gives "clic 3 0".
    void ViewItemRq_Clic_with_modifiers(uint64_t tag, uint64_t m) override {
        heard.push_back("clic " + n(tag) + " " + n(m));
    }
    void ViewItemRq_RightClicItem_at_event(uint64_t tag, const ui::Event &) override {
        heard.push_back("right " + n(tag));
    }
    void ViewItemRq_ClicComboPreset_at_rect_for_data_src(uint64_t tag, const ui::Rect &r,
                                                         std::shared_ptr<DataSourceSubMenu> ds) override {
        last_rect = r;
        // A null data source reads as 0, the same as an empty one.
        heard.push_back("combo " + n(tag) + " " + n(ds ? ds->get_count() : 0));
    }
    void ViewItemRq_ComboPresetValueChanged(uint64_t tag) override { heard.push_back("preset " + n(tag)); }
    void ViewItemRq_ChangeOutFile_with_path_at_index(uint64_t tag, const std::string &path, uint64_t i) override {
        heard.push_back("out " + n(tag) + " " + path + " " + n(i));
    }
    // List
    void ViewRq_SelectionChanged() override { heard.push_back("selection"); }
    void ViewRq_RightClicItem_at_event(uint64_t tag, const ui::Event &) override {
        heard.push_back("list right " + n(tag));
    }
    void ViewRq_ClicPresetCombo_at_rect_for_data_source(uint64_t tag, const ui::Rect &r,
                                                        std::shared_ptr<DataSourceSubMenu>) override {
        last_rect = r;
        heard.push_back("list combo " + n(tag));
    }
    void ViewRq_PresetComboValueChanged(uint64_t tag) override { heard.push_back("list preset " + n(tag)); }
    // Only the index is recorded; the dropped paths are ignored.
    void ViewRq_DropFilesAtIndex_at_index(const std::vector<std::string> &, uint64_t i) override {
        heard.push_back("drop " + n(i));
    }
    void ViewRq_MoveSelectedItemAtIndex(uint64_t i) override { heard.push_back("move " + n(i)); }
    void ViewRq_ChangeOutFile_with_path_at_index_out(uint64_t tag, const std::string &path, uint64_t i) override {
        heard.push_back("list out " + n(tag) + " " + path + " " + n(i));
    }
    // Bars
    void ViewGlobalControlRq_StateChange(uint64_t s) override { heard.push_back("state " + n(s)); }
    void ViewEditTask_ClicEdit() override { heard.push_back("edit"); }
    // Panels
    void ViewItemInfoTask_ChangeOutFile_with_path_at_index(const std::string &uuid, const std::string &path,
                                                           uint64_t i) override {
        heard.push_back("info out " + uuid + " " + path + " " + n(i));
    }
    void ViewItemInfoTask_ClicShowLogs(const std::string &uuid) override { heard.push_back("logs " + uuid); }
};

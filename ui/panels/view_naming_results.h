#pragma once
// What the naming settings produce for the edited task: the output folder and one name
// per output, or "Multiples tasks selected" when several tasks are edited. Name labels
// are made the first time they are needed and kept. Flipped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "ui/toolkit/view_label.h"

class ViewNamingResults : public ui::FlippedView {
public:
    static std::unique_ptr<ViewNamingResults> init_with_frame(const ui::Rect &frame);
    void set_is_multiples_input_tasks(bool on) { isMultipleFiles = on; }
    void set_str_target_folder_path(const std::string &path) { ui_res_target_folder_path->set_string_value(path); }
    void set_str_lab_pvw(const std::vector<std::string> &names);
    double get_need_height() const {
        return !isMultipleFiles && nb_out_file_pvw_set > 0 ? 30 * double(nb_out_file_pvw_set + 3) : 30;
    }
    void resize_view();
    void set_enabled_state(bool on);

    bool isMultipleFiles = false;
    uint64_t nb_out_file_pvw_set = 0;
    ViewLabel *ui_lab_multiples_files = nullptr;
    ViewLabel *ui_lab_title_target_folder_path = nullptr;
    ViewLabel *ui_res_target_folder_path = nullptr;
    ViewLabel *ui_lab_title_target_name = nullptr;
    std::vector<ViewLabel *> arr_ui_res_name;

protected:
    explicit ViewNamingResults(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

#include "ui/panels/view_naming_results.h"

#include "platform/core/log.h"

std::unique_ptr<ViewNamingResults> ViewNamingResults::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewNamingResults> v(new ViewNamingResults(frame));
    auto label = [&v](const char *text, uint64_t type) {
        return v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, text, type));
    };
    v->ui_lab_multiples_files = label("Multiples tasks selected", 5);
    v->ui_lab_title_target_folder_path = label("Target folder path : ", 1);
    v->ui_res_target_folder_path = label("", 5);
    v->ui_res_target_folder_path->set_truncate_middle();
    v->ui_lab_title_target_name = label("Target file name(s) : ", 1);
    return v;
}

void ViewNamingResults::set_str_lab_pvw(const std::vector<std::string> &names) {
    nb_out_file_pvw_set = names.size();
    if (names.empty()) return;
    while (arr_ui_res_name.size() < names.size()) {
        ViewLabel *l = add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "tempName.mov", 5));
        l->set_truncate_middle();
        arr_ui_res_name.push_back(l);
    }
    if (arr_ui_res_name.size() < names.size()) {
        zlog("DEV !! : Fail to create enough label pvw hap name");
        nb_out_file_pvw_set = arr_ui_res_name.size();
    }
    for (uint64_t j = 0; j < nb_out_file_pvw_set; j++) arr_ui_res_name[j]->set_string_value(names[j]);
}

void ViewNamingResults::resize_view() {
    const double w = bounds().width - 25;
    const bool hide = nb_out_file_pvw_set == 0 || isMultipleFiles;
    ViewLabel *rows[3] = {ui_lab_title_target_folder_path, ui_res_target_folder_path, ui_lab_title_target_name};
    for (int i = 0; i < 3; i++) {
        rows[i]->set_frame({10, 5 + 30.0 * i, w, 25});
        rows[i]->set_hidden(hide);
    }
    ui_lab_multiples_files->set_frame({10, 5, w, 25});
    ui_lab_multiples_files->set_hidden(!isMultipleFiles);
    for (size_t i = 0; i < arr_ui_res_name.size(); i++) {
        arr_ui_res_name[i]->set_frame({10, 95 + 30.0 * double(i), w, 25});
        arr_ui_res_name[i]->set_hidden(hide || i >= nb_out_file_pvw_set);
    }
}

void ViewNamingResults::set_enabled_state(bool on) {
    ui_lab_title_target_folder_path->set_enabled_state(on);
    ui_res_target_folder_path->set_enabled_state(on);
    ui_lab_title_target_name->set_enabled_state(on);
    for (ViewLabel *l : arr_ui_res_name) l->set_enabled_state(on);
}

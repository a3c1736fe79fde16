#include "ui/taskparams/view_task_tabs.h"

#include <cmath>

std::unique_ptr<ViewTaskParams> ViewTaskParams::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewTaskParams> t(new ViewTaskParams(frame));
    t->set_wants_layer(true);
    t->layer()->set_background_color(ui::Color::rgb255(6, 11, 14));
    t->ui_video_hap_params = t->add_subview(ViewTaskParamVideoHap::init_with_frame({0, 0, 100, 100}));
    t->ui_audio_params = t->add_subview(ViewTaskParamAudio::init_with_frame({0, 0, 100, 100}));
    t->add_tab_with_name_and_content_and_width_tab("Video", t->ui_video_hap_params, 100);
    t->add_tab_with_name_and_content_and_width_tab("Audio", t->ui_audio_params, 100);
    t->set_index_selected_tab(0);
    t->resize_view();
    return t;
}

void ViewTaskParams::resize_view() {
    ViewTabAndContent::resize_view();
    ui_video_hap_params->resize_view();
    ui_audio_params->resize_view();
}

std::unique_ptr<ViewTaskInfoPvw> ViewTaskInfoPvw::init_with_frame_and_dialog_settings_and_glob_settings(
    const ui::Rect &frame, std::shared_ptr<GlobalSettingsEditTask> dialog_settings, GlobalSettingsRef settings) {
    std::unique_ptr<ViewTaskInfoPvw> t(new ViewTaskInfoPvw(frame));
    const ui::Rect b = t->bounds();
    t->ui_info_src = t->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode(b, 0));
    t->ui_pvw = t->add_subview(ViewTaskPvw::init_with_frame_and_dialog_settings_and_glob_settings(b, dialog_settings, settings));
    t->add_tab_with_name_and_content_and_width_tab("Source infos", t->ui_info_src, 100);
    t->add_tab_with_name_and_content_and_width_tab("Preview", t->ui_pvw, 100);
    t->add_top_view_with_height(4);
    t->set_index_selected_tab(0);
    return t;
}

void ViewTaskInfoPvw::resize_view() {
    ViewTabAndContent::resize_view();
    ui_info_src->resize_view();
    ui_pvw->resize_view();
}

std::unique_ptr<ViewTaskAudioMappingFileInterpret> ViewTaskAudioMappingFileInterpret::init_with_frame(
    const ui::Rect &frame) {
    std::unique_ptr<ViewTaskAudioMappingFileInterpret> t(new ViewTaskAudioMappingFileInterpret(frame));
    const ui::Rect b = t->bounds();
    t->ui_mapping_audio = t->add_subview(ViewTaskMappingAudio::init_with_frame(b));
    t->ui_file_interpret = t->add_subview(ViewTaskFileInterpret::init_with_frame(b));
    t->add_tab_with_name_and_content_and_width_tab("Audio mapping", t->ui_mapping_audio, 120);
    t->add_tab_with_name_and_content_and_width_tab("Source interpretation", t->ui_file_interpret, 160);
    t->set_index_selected_tab(0);
    return t;
}

void ViewTaskAudioMappingFileInterpret::resize_view() {
    ViewTabAndContent::resize_view();
    ui_mapping_audio->resize_view();
    ui_file_interpret->resize_view();
}

std::unique_ptr<ViewParamsAdvancedMode> ViewParamsAdvancedMode::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewParamsAdvancedMode> v(new ViewParamsAdvancedMode(frame));
    v->set_wants_layer(true);
    v->layer()->set_background_color(ui::Color::rgb255(50, 64, 77));
    v->ui_lab_ui_mode =
        v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 100, 25}, "UI Parameters :", 2));
    v->ui_combo_ui_mode = v->add_subview(ViewCombobox2::init_combobox_with_frame({0, 0, 100, 25}));
    v->ui_combo_ui_mode->set_macos_tooltip("Set UI visible parameters");
    v->ui_combo_ui_mode->datasource->set_array_str({"Basic", "Advanced", "Expert"});
    v->ui_combo_ui_mode->init_default_val(0);
    v->resize_view();
    return v;
}

void ViewParamsAdvancedMode::set_ui_parameters_mode(uint32_t mode) {
    ui_combo_ui_mode->set_value(mode == 3 ? 2 : mode == 2 ? 1 : 0);
}

uint32_t ViewParamsAdvancedMode::get_ui_parameters_mode() const {
    const int64_t p = ui_combo_ui_mode->get_value();
    return p == 2 ? 3 : p == 1 ? 2 : 1;
}

void ViewParamsAdvancedMode::resize_view() {
    const double W = bounds().width, H = bounds().height;
    const double Lw = ui_lab_ui_mode->frame().width;
    const double y = std::round((H - 25) / 2);
    ui_lab_ui_mode->set_frame({5, y, Lw, 25});
    const double list_w = W - (Lw + 10) - 5;
    if (list_w < 75) {
        ui_lab_ui_mode->set_hidden(true);
        ui_combo_ui_mode->set_frame({5, y, W - 10, 25});
    } else {
        ui_lab_ui_mode->set_hidden(false);
        ui_combo_ui_mode->set_frame({Lw + 10, y, list_w, 25});
    }
    ui_combo_ui_mode->resize_content();
}

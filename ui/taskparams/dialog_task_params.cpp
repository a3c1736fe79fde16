#include "ui/taskparams/dialog_task_params.h"

#include <algorithm>

#include "platform/core/log.h"
#include "ui/taskparams/task_params_tables.h"

namespace {

// A rectangle given from the top of a parent `parent_h` high, in the parent's coordinates.
ui::Rect from_top(const ui::View *parent, double x, double top, double w, double h) {
    if (parent->is_flipped()) return {x, top, w, h};
    return {x, parent->bounds().height - top - h, w, h};
}

template <class T>
T *move_to(T *view, ui::View *parent) {
    if (view->superview() == parent) return view;
    std::unique_ptr<ui::View> v = view->remove_from_superview();
    return static_cast<T *>(parent->add_subview(std::move(v)));
}

}  // namespace

DialogTaskParams::DialogTaskParams(uint64_t width, uint64_t height, GlobalSettingsRef settings)
    : BaseDialog(width, height, false), global_settings(std::move(settings)) {
    set_title("Task parameters");
    return_in_field_presses_ok = false;  // Return ends a field's editing, the dialog stays
    set_window_delegate(this);           // its activation looks at the sources' files
}

std::unique_ptr<DialogTaskParams> DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(
    uint64_t width, uint64_t height, GlobalSettingsRef settings) {
    std::unique_ptr<DialogTaskParams> d(new DialogTaskParams(width, height, std::move(settings)));
    d->presetsHaveBeenUpdated = false;
    d->isPresetNameActiv = true;
    d->init_ui();
    return d;
}

void DialogTaskParams::init_ui() {
    ui::View *content = content_view();
    const double W = content->bounds().width, H = content->bounds().height;
    const uint32_t level = global_settings->glob_settings_edit_task->ui_mode;

    ui_main_split = content->add_subview(ViewVerticalSplit::init_with_frame({0, 0, W, H}));
    ui_main_split->set_split_delegate(this);
    ui_main_split->tag_prefs = "edit_task_main_vert_split";

    ui_advanced_mode = ui_main_split->ui_view_right()->add_subview(ViewParamsAdvancedMode::init_with_frame({0, 0, 100, 50}));
    ui_advanced_mode->set_ui_parameters_mode(level);

    ui_horiz_split_left =
        ui_main_split->ui_view_left()->add_subview(ViewHorizontalSplit::init_with_frame({0, 0, W / 2, H}));
    ui_horiz_split_left->tag_prefs = "edit_task_left_horiz_split";
    ui_horiz_split_left->set_split_delegate(this);

    ui_info_pvw_src = ui_horiz_split_left->ui_view_top()->add_subview(
        ViewTaskInfoPvw::init_with_frame_and_dialog_settings_and_glob_settings(
            {0, 0, W / 2, H / 2}, global_settings->glob_settings_edit_task, global_settings));
    ui_info_pvw_src->ui_pvw->delegateGlobalRefresh = this;
    ui_mapping_file_interpret = ui_horiz_split_left->ui_view_bottom()->add_subview(
        ViewTaskAudioMappingFileInterpret::init_with_frame({0, 0, W / 2, H / 2}));
    mapping_audio()->set_allow_remove_main_audio(
        global_settings->ui_allow_remove_main_audio_track);

    ui_preset = ui_main_split->ui_view_right()->add_subview(
        ViewPreset::init_with_frame_and_settings_list({0, 0, 100, 90}, global_settings->settings_list));
    ui_task_params = ui_main_split->ui_view_right()->add_subview(ViewTaskParams::init_with_frame({0, 0, W / 2, H}));

    create_ok_btn_with_name("Save");
    create_cancel_btn_with_name("Cancel");

    connect_delegate();

    for (ViewClosableParams *g : stored_groups())
        if (global_settings->have_ui_bool_state(g->group_identifier))
            g->set_close_state(!global_settings->get_ui_bool_state_default_val(g->group_identifier, true));

    set_ui_parameters_mode_sub_view();
    resize_dialog();

    if (global_settings->ui_remember_windows_view_settings) {
        for (ViewSplitBase *s : std::initializer_list<ViewSplitBase *>{ui_main_split, ui_horiz_split_left}) {
            std::optional<double> stored;
            if (global_settings->ui_double_state->have_val_for_key(s->tag_prefs))
                stored = global_settings->ui_double_state->get_val_for_key_and_default_val(s->tag_prefs, 0.5);
            s->restore_percent_split(stored, 0.5);
        }
    } else {
        ui_main_split->set_percent_split(0.5);
        ui_horiz_split_left->set_percent_split(0.5);
    }
    resize_dialog();
}

void DialogTaskParams::connect_delegate() {
    for (const task_params::ChoiceList &c : task_params::choice_lists()) {
        ViewCombobox2 *combo = c.combo(*this);
        combo->tag_view = c.tag;
        combo->delegateView = this;
    }
    ui_preset->delegateView = this;
    ui_info_pvw_src->tag_view = 1;
    ui_info_pvw_src->delegateView = this;
    ui_info_pvw_src->ui_pvw->delegateView = this;
    mapping_audio()->delegateView = this;
    // Every group reports its changes, the three whose values used to wait for another
    // control's cycle included.
    ViewTaskParamVideoHap *v = video_page();
    v->delegateGlobalRefresh = this;
    v->ui_main_params->delegateGlobalRefresh = this;
    v->ui_alpha_conv_params->delegateGlobalRefresh = this;
    v->ui_crop_params->delegateGlobalRefresh = this;
    v->ui_crop_params->ui_autocrop_selection->delegateGlobalRefresh = this;
    v->ui_crop_params->ui_multicrop_params->delegateGlobalRefresh = this;
    v->ui_crop_params->ui_multicrop_params->delegateView = this;
    v->ui_transform_params->delegateGlobalRefresh = this;
    v->ui_scale_params->delegateGlobalRefresh = this;
    v->ui_metadata_params->delegateGlobalRefresh = this;
    v->ui_name_params->delegateGlobalRefresh = this;
    ViewTaskParamAudio *a = audio_page();
    a->delegateGlobalRefresh = this;
    a->ui_main_params->delegateGlobalRefresh = this;
    a->ui_gain_params->delegateGlobalRefresh = this;
    a->ui_name_params->delegateGlobalRefresh = this;
    file_interpret()->delegateGlobalRefresh = this;
    for (ViewNamingGroupParams *g : std::initializer_list<ViewNamingGroupParams *>{v->ui_name_params, a->ui_name_params}) {
        g->ui_target_folder->delegateGlobalRefresh = this;
        g->ui_naming_mask->delegateGlobalRefresh = this;
        g->ui_src_txt_replacement->delegateGlobalRefresh = this;
        g->ui_src_txt_replacement->delegateView = this;
        g->ui_target_folder->ui_choose_folder->delegateView = this;
    }
    v->ui_name_params->delegateView = this;
    a->ui_name_params->delegateView = this;
}

void DialogTaskParams::ViewTaskMappingAudio_ReadsEnded() { save_after_reads(); }

void DialogTaskParams::save_after_reads() {
    if (!save_after_reads_ || mapping_audio()->wav_reads_pending() || !source_reads_.empty()) return;
    save_after_reads_ = false;
    ok_btn_->set_name("Save");
    ok_btn_->enable();
    // A file that could not be read is told in a sheet on the dialog: the user saves then.
    if (!attached_sheet()) close_dialog_ok();
}

std::vector<ViewClosableParams *> DialogTaskParams::stored_groups() const {
    ViewTaskParamVideoHap *v = video_page();
    ViewTaskParamAudio *a = audio_page();
    return {v->ui_main_params,     v->ui_alpha_conv_params, v->ui_crop_params, v->ui_transform_params,
            v->ui_scale_params,    v->ui_metadata_params,   v->ui_name_params, a->ui_main_params,
            a->ui_gain_params,     a->ui_name_params};
}

void DialogTaskParams::set_with_tasks(const std::vector<RqTaskRef> &tasks) {
    task_list = RqTaskList::init_with_arr_tasks(tasks);
    mapping_audio()->refresh_with_tasks(tasks);
    if (!task_list) return;
    video_page()->ui_crop_params->ui_multicrop_params->set_src_width_and_src_height(task_list->srcWidth,
                                                                                    task_list->srcHeight);
    bool differ = false;
    const std::optional<std::string> name = task_list->get_preset_name(&differ);
    if (differ) {
        ui_preset->refresh_for_multiple_val();
        isPresetNameActiv = true;
    } else {
        ui_preset->refresh_for_preset(name);
        isPresetNameActiv = name.has_value() && !name->empty();
    }
    refresh_params();
    refresh_preview_params();
}

void DialogTaskParams::close_dialog_ok() {
    // Dropped WAV files and sources still read join the copies first: the dialog stays
    // open, its Save off, and saves once they have (Cancel still stops the reads and drops
    // them).
    if (mapping_audio()->wav_reads_pending() || !source_reads_.empty()) {
        save_after_reads_ = true;
        ok_btn_->set_name("Reading...");
        ok_btn_->disable();
        return;
    }
    global_settings->glob_settings_edit_task->setUi_mode(ui_advanced_mode->get_ui_parameters_mode());
    ui_info_pvw_src->ui_pvw->save_settings_from_ui();
    edit_task_list_from_ui();
    for (ViewClosableParams *g : stored_groups()) {
        if (g->group_identifier.empty()) {
            zlog("Unset group identifier, for settings save");
            continue;
        }
        global_settings->set_ui_bool_state_for_key(!g->close_state, g->group_identifier);
    }
    if (global_settings->ui_remember_windows_view_settings)
        for (ViewSplitBase *s : std::initializer_list<ViewSplitBase *>{ui_main_split, ui_horiz_split_left})
            global_settings->ui_double_state->set_val_for_key(s->get_percent_split(), s->tag_prefs);
    // The copies are handed back: nothing reads into them any more.
    source_stop_->stop_now();
    BaseDialog::close_dialog_ok();
}

void DialogTaskParams::free_memory(std::function<void(const std::string &)> failed) {
    if (ui_info_pvw_src && ui_info_pvw_src->ui_pvw) ui_info_pvw_src->ui_pvw->release_gpu_renderer(std::move(failed));
}

void DialogTaskParams::set_ui_parameters_mode_sub_view() {
    const uint32_t level = ui_advanced_mode->get_ui_parameters_mode();
    video_page()->set_ui_parameters_mode(level);
    audio_page()->set_ui_parameters_mode(level);
    file_interpret()->set_ui_parameters_mode(level);
    if (level == 1) {
        ui_info_pvw_src = move_to(ui_info_pvw_src, ui_main_split->ui_view_left());
        ui_horiz_split_left->set_hidden(true);
    } else {
        ui_info_pvw_src = move_to(ui_info_pvw_src, ui_horiz_split_left->ui_view_top());
        ui_horiz_split_left->set_hidden(false);
    }
}

void DialogTaskParams::resize_dialog() {
    resize_window();
    ui::View *content = content_view();
    const double W = content->bounds().width, H = content->bounds().height;
    ui_main_split->set_frame({0, 35, W, std::max(0.0, H - 35)});

    ui::View *left = ui_main_split->ui_view_left();
    const double lw = left->bounds().width, lh = left->bounds().height;
    const ui::Rect inner{5, 5, std::max(0.0, lw - 5), std::max(0.0, lh - 10)};
    if (ui_advanced_mode->get_ui_parameters_mode() == 1) {
        ui_info_pvw_src->set_frame(inner);
    } else {
        ui_horiz_split_left->set_frame(inner);
        ui::View *top = ui_horiz_split_left->ui_view_top();
        ui::View *bottom = ui_horiz_split_left->ui_view_bottom();
        const double tw = top->bounds().width, th = top->bounds().height;
        ui_info_pvw_src->set_frame(from_top(top, 0, 0, tw, std::max(0.0, th - 3)));
        ui_mapping_file_interpret->set_frame(bottom->bounds());
        ui_mapping_file_interpret->resize_view();
    }
    ui_info_pvw_src->resize_view();

    ui::View *right = ui_main_split->ui_view_right();
    const double rw = std::max(0.0, right->bounds().width - 8), rh = right->bounds().height;
    ui_advanced_mode->set_frame(from_top(right, 3, 5, rw, 50));
    ui_advanced_mode->resize_view();
    ui_preset->set_frame(from_top(right, 3, 60, rw, 90));
    ui_preset->resize_view();
    ui_task_params->set_frame(from_top(right, 3, 155, rw, std::max(0.0, rh - 160)));
    ui_task_params->resize_view();
}

void DialogTaskParams::split_view_did_resize_subviews(ui::SplitView *) { resize_dialog(); }

void DialogTaskParams::ViewTabAndContent_Clic_for_index_tab(uint64_t tag, uint64_t index) {
    if (tag != 1) return;
    look_at_sources();
    ViewTaskPvw *pvw = ui_info_pvw_src->ui_pvw;
    pvw->set_active_state(index == 1);
    if (index == 1) redraw_pvw();
}

void DialogTaskParams::ViewTaskPvwDelegate_ShowSnapshotParams() {
    zlog("SHow dialog snapshot params");
    // One at a time; it is released once its sheet has ended.
    if (dialog_snapshot_params) return;
    dialog_snapshot_params = DialogSnapshotParams::init_dialog_with_settings(global_settings);
    ui::Weak<DialogTaskParams> self(this);
    begin_sheet(dialog_snapshot_params.get(), [self](int) {
        ui::perform_next_pass([self] {
            if (DialogTaskParams *d = self.get()) d->dialog_snapshot_params.reset();
        });
    });
}

/*
 * Shows one task as a row that is either folded to a header line or opened to its preset, file
 * links and progress figures. What the row knows (task, state, heights) is kept apart from its
 * child views: out of view, a refresh only records the task and marks the parts stale, and
 * set_in_view creates or refills them when the row comes back. take_task hands an existing row to
 * another task, so its views can be reused. User actions go to the delegate with tag_view, and the
 * delegate decides what changes.
 */
#include "ui/main/view_item_rq.h"

#include <QEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

namespace {
constexpr uint64_t kComboPresetTag = 1;
// apply_editable switches the output links between these two types.
constexpr double kLinkTypeEditable = 5, kLinkTypeFixed = 2;

// std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double v) { return std::round(v); }

std::unique_ptr<ViewLabel> label(const ui::Rect &frame, const std::string &text, uint64_t type) {
    return ViewLabel::init_with_frame_and_text_and_type(frame, text, type);
}
}  // namespace

std::unique_ptr<ViewItemRq> ViewItemRq::init_with_frame_and_tag_and_task_and_settings_list(const ui::Rect &frame,
                                                                                          uint64_t tag,
                                                                                          const RqTaskRef &task,
                                                                                          SettingsListRef settings,
                                                                                          bool parts_later) {
    std::unique_ptr<ViewItemRq> r(new ViewItemRq(frame));
    r->set_wants_layer(true);
    r->layer()->set_background_color(palette::queue_row());
    r->settings_list = std::move(settings);
    r->tag_view = tag;
    // Has to be set before the refresh calls below, which use it to choose between filling the
    // views and just marking them stale.
    r->in_view_ = !parts_later;
    if (parts_later) r->update_bg_color();
    else r->create_ui();
    if (task) {
        r->refresh_params(task);
        r->refresh_progress(task);
        r->uuid_ref_task = task->uuid;
    }
    // Comes last: refresh_params works out the full height and may add links, which only
    // layout_parts puts in place.
    r->resize_view(frame.width);
    return r;
}

// Turns the row over to another task, folded and unselected. Existing views are kept but marked
// stale and the row counts as out of view, so nothing new is shown until set_in_view(true).
void ViewItemRq::take_task(uint64_t tag, const RqTaskRef &task, double W) {
    tag_view = tag;
    is_selected = false;
    is_minimize = true;
    // Stands for a row without a task; refresh_params works out the real value otherwise.
    height_full = height_minimize;
    state_task = 0;
    uuid_ref_task.clear();
    shown_task_.reset();
    // A press made for the previous task finds the row gone.
    alive_ = std::make_shared<char>(0);
    // The button still tests the token just replaced, and would ignore each press if it were not
    // armed again.
    if (has_parts()) arm_btn_minimize();
    in_view_ = false;
    parts_stale_ = has_parts();
    // Painted here without condition, because set_state below skips the painting when the state is
    // still 0, although the tag and the selection may have changed.
    update_bg_color();
    if (task) {
        refresh_params(task);
        refresh_progress(task);
    }
    resize_view(W);
}

// Going out of view only clears the flag; the views stay for later. Coming into view creates
// missing parts, refills stale ones and lays them out. A row already in view with current parts
// returns early.
void ViewItemRq::set_in_view(bool on) {
    const bool was = in_view_;
    in_view_ = on;
    if (!on || (was && has_parts() && !parts_stale_)) return;
    if (!has_parts()) {
        create_ui();
        // New parts hold placeholder texts, so they need filling as soon as there is a task.
        parts_stale_ = shown_task_ != nullptr;
    }
    if (parts_stale_ && shown_task_) {
        // The file lists are read from the task again, so changes made while the row was out of
        // view are picked up.
        apply_params(shown_task_, shown_task_->get_arr_out_file_for_rq_ui(), shown_task_->get_arr_in_wavs());
        apply_progress(shown_task_);
    }
    parts_stale_ = false;
    // The row may have been folded or opened while it had no parts, or was handed to another task,
    // so the button is brought into line: 0 for folded, 1 for open.
    ui_btn_minimize->set_state_num(is_minimize ? 0 : 1);
    const ui::Rect f = frame();
    // resize_view skips the layout out of view. This has to follow apply_params, which can change
    // the number of links.
    layout_parts(f.width, f.height);
}

// Must be called again whenever alive_ is replaced, since the action tests the token that was
// current when it was set.
void ViewItemRq::arm_btn_minimize() {
    // The button and the pass that runs its action hold a token of their own: a copy of
    // alive_ there would keep it from expiring.
    std::weak_ptr<char> alive = alive_;
    ui_btn_minimize->set_selector_action_for_object(
        [this, alive] {
            if (!alive.expired()) act_btn_minimize();
        },
        std::make_shared<char>(0));
}

// Creates the child views once. The frames given here matter for their sizes at most: layout_parts
// sets the positions, and the texts are placeholders until apply_params and apply_progress run.
void ViewItemRq::create_ui() {
    auto btn = ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
        {0, 0, 21, 21}, std::string("TRIANGLE_CLOSE.png"), std::string("TRIANGLE_OPEN.png"), true);
    btn->set_mode(0);
    ui_btn_minimize = add_subview(std::move(btn));
    arm_btn_minimize();

    auto name = label({0, 0, 100, 25}, "Name", 1);
    name->set_truncate_middle();
    ui_name_main_file = add_subview(std::move(name));

    auto picto = [&](const std::string &picture) {
        return add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 0, 18, 18}, picture));
    };
    ui_picto_smart_render = picto("SMART_RENDERING.png");
    ui_picto_smart_render->set_tooltip("Smart rendering");
    ui_picto_task_video = picto("VIDEO.png");
    ui_picto_task_sound = picto("WAV.png");
    ui_picto_state = picto("STATE_ENDED_WARNING.png");

    ui_lab_preset = add_subview(label({0, 0, 100, 25}, "Preset :", 5));
    auto combo = ViewCombobox2::init_combobox_with_frame({0, 0, 80, 25});
    // The combo's callbacks compare this tag before they act.
    combo->tag_view = kComboPresetTag;
    combo->delegateView = this;
    ui_combo_preset_name = add_subview(std::move(combo));

    ui_progress_bar = add_subview(ViewTaskProgressBar::init_with_frame({0, 0, 186, 30}));

    ui_lab_in_wav = add_subview(label({0, 0, 100, 25}, "Source wav file(s) :", 5));
    ui_lab_out_file = add_subview(label({0, 0, 100, 25}, "Target file(s) :", 5));

    ui_lab_step = add_subview(label({0, 0, 85, 20}, "Step:", 3));
    ui_val_step = add_subview(label({0, 0, 85, 20}, "-", 5));
    ui_lab_elapsed_time = add_subview(label({0, 0, 85, 20}, "Elapsed:", 3));
    ui_val_elapsed_time = add_subview(label({0, 0, 85, 20}, "-", 5));
    ui_lab_est_remain_time = add_subview(label({0, 0, 85, 20}, "Est. remain:", 3));
    ui_val_est_remain_time = add_subview(label({0, 0, 85, 20}, "-", 5));
    ui_lab_process_fps = add_subview(label({0, 0, 85, 20}, "Process fps:", 3));
    ui_val_process_fps = add_subview(label({0, 0, 85, 20}, "-", 5));
    ui_lab_process_fps->set_tooltip("Number of video frames process by second");
    ui_val_process_fps->set_tooltip("Number of video frames process by second");
    update_bg_color();
}

// Captions and values together, for hiding and showing them as one block. The pointers are set by
// create_ui, so the parts must exist.
std::vector<ViewLabel *> ViewItemRq::status_labels() const {
    return {ui_lab_step,           ui_val_step,           ui_lab_elapsed_time, ui_val_elapsed_time,
            ui_lab_est_remain_time, ui_val_est_remain_time, ui_lab_process_fps, ui_val_process_fps};
}

// Cancelled, warning and error rows share one set of colours, and success has its own; other
// states use the plain list colours. Odd and even tags alternate in shade, but a selected row
// looks the same for both.
ui::Color ViewItemRq::bg_color_for(uint64_t state, bool selected, uint64_t tag) {
    const bool odd = tag % 2 == 1;
    switch (state) {
    case RqTaskState_Cancel:
    case RqTaskState_EndWarning:
    case RqTaskState_EndError:
        return selected ? ui::Color::rgb255(216, 132, 69) : odd ? ui::Color::rgb255(184, 97, 27)
                                                                : ui::Color::rgb255(169, 84, 19);
    case RqTaskState_Succes:
        return selected ? ui::Color::rgb255(96, 132, 78) : odd ? ui::Color::rgb255(47, 82, 38)
                                                               : ui::Color::rgb255(39, 72, 22);
    default:
        return selected ? palette::panel() : odd ? palette::list_row_alt() : palette::list_row();
    }
}

// Step 0 is a quiet "no step", while an unlisted number is logged. Both return an empty string,
// which get_str_for_val_progress shows as "-".
std::string ViewItemRq::step_name(uint32_t step) {
    switch (step) {
    case 0: return "";
    case 1: return "Audio analyse";
    case 2: return "Video analyse";
    case 3: return "Video processing";
    case 5: return "Audio processing";
    default:
        zlog("Unknown current pass : %u", step);
        return "";
    }
}

// No value means no picture, both for the waiting and editing states and for unknown ones.
std::optional<std::string> ViewItemRq::state_picture(uint64_t state) {
    switch (state) {
    case RqTaskState_Queue:
    case RqTaskState_Edit: return std::nullopt;
    case RqTaskState_Progress: return "PLAY.png";
    case RqTaskState_Pause: return "PAUSE.png";
    case RqTaskState_Cancel:
    case RqTaskState_CancelDelete: return "STATE_ENDED_CANCEL.png";
    case RqTaskState_Succes: return "STATE_ENDED_SUCCES.png";
    case RqTaskState_EndWarning: return "STATE_ENDED_WARNING.png";
    case RqTaskState_EndError: return "STATE_ENDED_ERROR.png";
    default: return std::nullopt;
    }
}

// In Qt, a widget's default handling of these events passes them on to its children. Returning
// true ends them at the row, so a change of active window does not run through the parts of each
// row.
bool ViewItemRq::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        return true;
    default:
        return ui::View::event(e);
    }
}

// Has to be called after a change of the state, the selection or the tag's parity, the three
// things the colour depends on.
void ViewItemRq::update_bg_color() { layer()->set_background_color(bg_color_for(state_task, is_selected, tag_view)); }

// Needs the parts to exist. Reached from both apply_params and apply_progress, as a task can stop
// being editable while only its progress is refreshed.
void ViewItemRq::apply_editable(bool editable) {
    ui_combo_preset_name->set_enabled_state(editable);
    const uint64_t type = editable ? kLinkTypeEditable : kLinkTypeFixed;
    for (ViewFileLink2 *l : arr_ui_out_file_link) l->set_type(type);
}

// Records the task, its full height and its state even out of view; only the filling of the views
// waits. The new height_full takes effect at the next resize_view, which the caller has to make.
void ViewItemRq::refresh_params(const RqTaskRef &task) {
    if (!task) return;
    uuid_ref_task = task->uuid;
    shown_task_ = task;
    const std::vector<std::string> outs = task->get_arr_out_file_for_rq_ui();
    const std::vector<std::string> wavs = task->get_arr_in_wavs();
    const double wav_height = wavs.empty() ? 0 : 25.0 * double(wavs.size()) + 25;
    // Follows the steps of layout_parts. One WAV file and two outputs add 30 + 50 + 50 + 35 = 165
    // to the folded height; the layout puts the last link 160 below the header, 5 above the
    // bottom. An open row is never under 140.
    height_full = std::max(140.0, height_minimize + 30 + wav_height + 25.0 * double(outs.size()) + 35);
    // An error in the output parameters gives the row the error colour whatever state the task is
    // in.
    set_state(task->get_error_params_out() ? uint64_t(RqTaskState_EndError) : task->state);
    // Relies on RqTaskState_EndError being the highest known state.
    if (task->state > RqTaskState_EndError) zlog("Unknown state : %lu", (unsigned long)task->state);
    if (has_parts() && in_view_) apply_params(task, outs, wavs);
    else parts_stale_ = true;
}

// Returns the combo's items and the value to select. It touches no view, so
// get_preset_name_from_combo can use it for a row without parts.
std::pair<std::vector<std::string>, std::string> ViewItemRq::preset_choice(const RqTaskRef &task) const {
    // "Custom" heads the list only for a custom setting or a preset that is no longer in
    // the library.
    std::vector<std::string> items;
    std::string value = "Custom";
    const Setting *setting = task ? task->setting.get() : nullptr;
    auto names = [&](bool with_custom) {
        // Without a settings list the choice shrinks to "Custom" alone, or to nothing.
        if (settings_list) return settings_list->get_preset_list_name_for_combo(with_custom);
        return with_custom ? std::vector<std::string>{"Custom"} : std::vector<std::string>{};
    };
    // A task without a setting is treated like one with a custom setting.
    if (!setting || setting->is_custom()) {
        items = names(true);
    } else {
        items = names(false);
        const std::string preset = setting->get_preset_name_for_ui();
        // A preset found in the list is selected by name. Otherwise the items are fetched again
        // with "Custom" on top, and value keeps its initial "Custom".
        if (std::find(items.begin(), items.end(), preset) != items.end()) value = preset;
        else items = names(true);
    }
    return {std::move(items), std::move(value)};
}

// Writes the task's parameters into the views, which must exist. Links are reused: the two loops
// for each kind add or drop just the difference, so a row going from three outputs to two removes
// one link and updates the others.
void ViewItemRq::apply_params(const RqTaskRef &task, const std::vector<std::string> &outs,
                              const std::vector<std::string> &wavs) {
    ui_name_main_file->set_string_value(task->get_basename_main_file_for_ui());
    const bool editable = task->is_editable();
    while (arr_ui_src_wav_file_link.size() < wavs.size())
        arr_ui_src_wav_file_link.push_back(add_subview(ViewFileLink2::init_with_frame_and_type({0, 0, 100, 25}, 0)));
    while (arr_ui_src_wav_file_link.size() > wavs.size()) {
        // The view is taken out of the row before its pointer is dropped, as nothing else here
        // would find it again.
        arr_ui_src_wav_file_link.back()->remove_from_superview();
        arr_ui_src_wav_file_link.pop_back();
    }
    for (size_t i = 0; i < wavs.size(); ++i) arr_ui_src_wav_file_link[i]->set_filepath(wavs[i]);

    while (arr_ui_out_file_link.size() < outs.size()) {
        // Starts as fixed; apply_editable sets the right type once all the links are there, so it
        // must run after these loops.
        auto link = ViewFileLink2::init_with_frame_and_type({0, 0, 100, 25}, kLinkTypeFixed);
        link->delegateView = this;
        arr_ui_out_file_link.push_back(add_subview(std::move(link)));
    }
    while (arr_ui_out_file_link.size() > outs.size()) {
        arr_ui_out_file_link.back()->remove_from_superview();
        arr_ui_out_file_link.pop_back();
    }
    for (size_t i = 0; i < outs.size(); ++i) {
        ViewFileLink2 *l = arr_ui_out_file_link[i];
        // The tag is the output's index, which the link hands back when the user picks a new path.
        l->tag_view = i;
        l->set_filepath(outs[i]);
    }
    apply_editable(editable);

    // Nothing is known of the outputs until the source is read.
    const bool reading = task->is_reading_source();
    ui_picto_smart_render->set_hidden(reading || !task->is_smart_rendering_possible());
    ui_picto_task_sound->set_hidden(reading);
    ui_picto_task_video->set_hidden(reading);
    if (task->have_audio_out()) {
        ui_picto_task_sound->set_image_named(std::string("WAV.png"));
        ui_picto_task_sound->set_tooltip("Audio output");
    } else {
        ui_picto_task_sound->set_image_named(std::string("WAV_OFF.png"));
        ui_picto_task_sound->set_tooltip("No audio output");
    }
    if (task->have_hap_out()) {
        ui_picto_task_video->set_image_named(std::string("VIDEO.png"));
        ui_picto_task_video->set_tooltip("Video output");
    } else {
        ui_picto_task_video->set_image_named(std::string("VIDEO_OFF.png"));
        ui_picto_task_video->set_tooltip("No video output");
    }
    // The picture follows the task's own state, the background follows state_task. A queued task
    // with an error in its output parameters therefore has the error colour but no picture.
    ui_picto_state->set_image_named(state_picture(task->state));

    const auto [items, value] = preset_choice(task);
    ui_combo_preset_name->datasource->set_array_str(items);
    ui_combo_preset_name->set_value_from_str(value);
    ui_combo_preset_name->refresh();
}

// Missing and empty values both become the "-" that create_ui uses as a placeholder.
std::string ViewItemRq::get_str_for_val_progress(const std::optional<std::string> &s) {
    if (!s || s->empty()) return "-";
    return *s;
}

// Leaves the background colour, the state picture and the height alone; a change of state needs
// refresh_params as well.
void ViewItemRq::refresh_progress(const RqTaskRef &task) {
    if (!task) return;
    shown_task_ = task;
    if (has_parts() && in_view_) apply_progress(task);
    else parts_stale_ = true;
}

void ViewItemRq::apply_progress(const RqTaskRef &task) {
    switch (task->state) {
    case RqTaskState_Pause: ui_progress_bar->set_progress_color_pause(); break;
    case RqTaskState_Progress: ui_progress_bar->set_progress_color_progress(); break;
    default: ui_progress_bar->set_progress_color_default(); break;
    }
    const ProgressTaskInfo &info = task->progress_info;
    // Comes before the reading text below, which has to be the last thing written to the bar's
    // label.
    ui_progress_bar->set_progress_val(info.percent);
    // A task whose sources are read on a worker says so until they are read, on the bar
    // too (a minimized row shows no step).
    if (task->is_reading_source()) ui_progress_bar->ui_lab_percent->set_string_value("Reading the source");
    ui_val_step->set_string_value(task->is_reading_source() ? std::string("Reading the source")
                                                            : get_str_for_val_progress(step_name(info.step)));
    ui_val_elapsed_time->set_string_value(get_str_for_val_progress(info.str_elapsed_time));
    ui_val_est_remain_time->set_string_value(get_str_for_val_progress(info.str_remain_time));
    ui_val_process_fps->set_string_value(get_str_for_val_progress(info.str_fps_render));
    // Starting or ending a task changes what may be edited, so this is checked with each progress
    // refresh.
    apply_editable(task->is_editable());
}

// Keeps the row's y, which is up to whoever stacks the rows, and picks the height from the folded
// state. Call it after a change of is_minimize or height_full.
void ViewItemRq::resize_view(double W) {
    const double H = is_minimize ? height_minimize : height_full;
    set_frame({2, frame().y, W, H});
    // Out of view, set_in_view lays the parts out when the row comes back.
    if (has_parts() && in_view_) layout_parts(W, H);
}

// Places the parts with y counted from the bottom, so the header hangs from H and stays at the top
// in both states. With W 600 and a 21 wide button, the name runs from 26 to 302, the pictures sit
// at 307, 330 and 353, the bar spans 381 to 567 and the state picture is at 577.
void ViewItemRq::layout_parts(double W, double H) {
    const double b = ui_btn_minimize->bounds().width;
    ui_btn_minimize->set_frame({0, H - b - 7, b, b});
    ui_name_main_file->set_frame({b + 5, H - 31, round_half_away(W - 303 - b), 25});
    ui_picto_smart_render->set_frame({round_half_away(W - 293), H - 31, 18, 18});
    ui_picto_task_video->set_frame({round_half_away(W - 270), H - 31, 18, 18});
    ui_picto_task_sound->set_frame({round_half_away(W - 247), H - 31, 18, 18});
    ui_progress_bar->set_frame({round_half_away(W - 219), H - 32, 186, 30});
    ui_picto_state->set_frame({W - 23, H - 32, 18, 18});

    // Folded, everything under the header is hidden and keeps its old frame; the full layout sets
    // the frames again when the row opens.
    if (is_minimize) {
        ui_lab_preset->set_hidden(true);
        ui_combo_preset_name->set_hidden(true);
        for (ViewLabel *l : status_labels()) l->set_hidden(true);
        ui_lab_in_wav->set_hidden(true);
        ui_lab_out_file->set_hidden(true);
        for (ViewFileLink2 *l : arr_ui_src_wav_file_link) l->set_hidden(true);
        for (ViewFileLink2 *l : arr_ui_out_file_link) l->set_hidden(true);
        return;
    }
    ui_lab_preset->set_hidden(false);
    ui_combo_preset_name->set_hidden(false);
    ui_lab_out_file->set_hidden(false);
    // Under 470 the progress figures are hidden and the left column may use the whole width. At W
    // 500 they start at 207, which is then the right limit R of the combo and the links.
    const bool wide = W >= 470;
    for (ViewLabel *l : status_labels()) l->set_hidden(!wide);
    const double Y0 = H - height_minimize;
    const double X0 = round_half_away(W - 293);
    const double R = wide ? X0 : W;

    ViewLabel *captions[] = {ui_lab_step, ui_lab_elapsed_time, ui_lab_est_remain_time, ui_lab_process_fps};
    ViewLabel *values[] = {ui_val_step, ui_val_elapsed_time, ui_val_est_remain_time, ui_val_process_fps};
    for (int i = 0; i < 4; ++i) {
        // The four lines sit 20, 45, 70 and 95 below the header.
        const double y = Y0 - 20 - 25.0 * i;
        captions[i]->set_frame({X0, y, 80, 20});
        values[i]->set_frame({X0 + 85, y, round_half_away(W - X0 - 90), 20});
    }
    ui_lab_preset->set_frame({b + 5, Y0 - 20, 50, 20});
    ui_combo_preset_name->set_frame({b + 60, Y0 - 20, R - b - 65, 25});
    ui_combo_preset_name->resize_content();

    // From here y runs downwards through the links, and each step must stay in line with the
    // height worked out in refresh_params.
    double y = Y0 - 30;
    if (!arr_ui_src_wav_file_link.empty()) {
        ui_lab_in_wav->set_hidden(false);
        ui_lab_in_wav->set_frame({b + 5, y - 20, 120, 20});
        y -= 20;
        for (ViewFileLink2 *l : arr_ui_src_wav_file_link) {
            // New links are shown and placed here, each 25 below the one before. resize_content
            // comes after the frame because it fits the content to it.
            y -= 25;
            l->set_frame({b + 5, y, R - b - 15, 20});
            l->resize_content();
            l->set_hidden(false);
        }
        y -= 10;
    }
    y -= 25;
    ui_lab_out_file->set_frame({b + 5, y, 120, 20});
    for (ViewFileLink2 *l : arr_ui_out_file_link) {
        y -= 25;
        l->set_frame({b + 5, y, R - b - 20, 20});
        l->resize_content();
        l->set_hidden(false);
    }
}

// Returns whether anything changed, so a caller knows if the rows must be stacked again: this row
// changes its height but does not move its neighbours.
bool ViewItemRq::set_is_minimize(bool on) {
    if (on == is_minimize) return false;
    is_minimize = on;
    if (has_parts()) ui_btn_minimize->set_state_num(on ? 0 : 1);
    resize_view(bounds().width);
    return true;
}

bool ViewItemRq::set_is_selected(bool on) {
    if (on == is_selected) return false;
    is_selected = on;
    update_bg_color();
    return true;
}

void ViewItemRq::set_tag_view(uint64_t tag) {
    if (tag == tag_view) return;
    // The colour depends only on whether the tag is odd: going from 3 to 5 needs no painting,
    // going from 3 to 4 does.
    const bool parity_changed = (tag % 2) != (tag_view % 2);
    tag_view = tag;
    if (parity_changed) update_bg_color();
}

void ViewItemRq::set_state(uint64_t state) {
    if (state == state_task) return;
    state_task = state;
    update_bg_color();
}

// Reads the combo only when it is up to date. A row with missing or stale parts works the name out
// from its task, and one without a task returns no value.
std::optional<std::string> ViewItemRq::get_preset_name_from_combo() const {
    if (has_parts() && !parts_stale_) return ui_combo_preset_name->get_str_value();
    // What the combo would show.
    if (!shown_task_) return std::nullopt;
    return preset_choice(shown_task_).second;
}

// The button's state is read as the one asked for: 0 asks for folding, anything else for opening.
// The row itself does not change here; that happens when set_is_minimize is called.
void ViewItemRq::act_btn_minimize() {
    ViewItemRqDelegate *d = delegateView.get();
    if (!d) return;
    if (ui_btn_minimize->get_state_num() == 0) d->ViewItemRq_ClicMinimize(tag_view);
    else d->ViewItemRq_ClicMaximize(tag_view);
}

// Does nothing on the press: a click is reported on release, by mouse_up.
void ViewItemRq::mouse_down(const ui::Event &) {}

void ViewItemRq::mouse_up(const ui::Event &e) { process_mouse_up_down_and_is_mouse_down(e, false); }

// Reported on the press, wherever it falls in the row, links and combo included.
void ViewItemRq::right_mouse_down(const ui::Event &e) {
    if (ViewItemRqDelegate *d = delegateView.get()) d->ViewItemRq_RightClicItem_at_event(tag_view, e);
}

void ViewItemRq::process_mouse_up_down_and_is_mouse_down(const ui::Event &e, bool) {
    // A click on the combo or a link of an open row is not a click on the row. Folded rows skip
    // the test, since those parts are hidden but keep their old frames.
    if (!is_minimize && has_parts()) {
        const ui::Point p = convert_point_from_view(e.location_in_window, nullptr);
        if (ui_combo_preset_name->frame().contains(p)) return;
        for (ViewFileLink2 *l : arr_ui_src_wav_file_link)
            if (l->frame().contains(p)) return;
        for (ViewFileLink2 *l : arr_ui_out_file_link)
            if (l->frame().contains(p)) return;
    }
    ViewItemRqDelegate *d = delegateView.get();
    if (!d) return;
    const uint64_t mods = toolkit::report_modifiers(e.modifier_flags);
    d->ViewItemRq_Clic_with_modifiers(tag_view, mods);
    const uint64_t keys = ui::modifier::command | ui::modifier::shift | ui::modifier::option | ui::modifier::control;
    // A double click reports a plain click first and then this, and only with no modifier key
    // held. The delegate is fetched again because the first call may have ended it.
    if (e.click_count == 2 && !(e.modifier_flags & keys))
        if (ViewItemRqDelegate *again = delegateView.get()) again->ViewItemRq_DoubleClic(tag_view);
}

void ViewItemRq::ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) {
    if (tag != kComboPresetTag) {
        zlog("Unknown combobox : %lu", (unsigned long)tag);
        return;
    }
    // The place is given in window coordinates, so the delegate need not know where the row sits.
    const ui::Rect r = ui_combo_preset_name->get_rect_in_window();
    if (ViewItemRqDelegate *d = delegateView.get())
        d->ViewItemRq_ClicComboPreset_at_rect_for_data_src(tag_view, r, std::move(data_source));
}

// Passes on the row's tag without the new value, which get_preset_name_from_combo returns.
void ViewItemRq::ViewCombobox2_ValueChanged(uint64_t tag) {
    if (tag != kComboPresetTag) return;
    if (ViewItemRqDelegate *d = delegateView.get()) d->ViewItemRq_ComboPresetValueChanged(tag_view);
}

// Two numbers travel here: tag_view names the row, and tag the output within it. Source WAV links
// never get here, as they are given no delegate.
void ViewItemRq::ViewFileLink2_ChooseNewPath_with_path(uint64_t tag, const std::string &path) {
    if (ViewItemRqDelegate *d = delegateView.get()) d->ViewItemRq_ChangeOutFile_with_path_at_index(tag_view, path, tag);
}

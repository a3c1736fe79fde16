/*
 * Builds two preference panels and moves values between their controls and a GlobalSettings
 * object. In both, init_with_frame calls build and then create_ui, which adds the controls to
 * ui_content_view; set_with_settings loads them, edit_settings stores them, and reset_ui changes
 * the controls alone, so the settings keep their values until the next edit_settings. A frame rate
 * that the list lacks travels from load to save in an unlisted_ member beside its combo box.
 */
#include "ui/prefs/view_prefs_import_groups.h"

#include <cstdio>
#include <string>

#include "platform/core/log.h"
#include "ui/prefs/prefs_controls.h"

using namespace prefs_controls;

namespace {

// Position in the frame-rate list, used both as the default item of the combo box and as the
// fallback in edit_settings. Inserting a rate before it in kFpsTable changes which rate it means.
constexpr int64_t kDefaultImgFpsIndex = 2;  // 25
constexpr int64_t kDefaultMaxFpsIndex = 6;  // 50

// A rate as the list writes its items: "25", "29.97", "23.976" (at most three decimals).
std::string rate_text(ZRational r) {
    // Handled apart to keep a division by zero out of the formatting below: 25 over 0 is written
    // "25/0".
    if (r.den == 0) return std::to_string(r.num) + "/0";
    if (r.den == 1) return std::to_string(r.num);
    char buf[64];
    // 24000/1001 becomes "23.976", and 30000/1001 becomes "29.970", whose last zero is then
    // dropped to give "29.97".
    std::snprintf(buf, sizeof buf, "%.3f", double(r.num) / double(r.den));
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The loop above stops at the decimal point, so zeros of the whole part survive: 100/2 goes
    // from "50.000" to "50." and ends as "50".
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Loads a rate into its combo box: the item of that rate, or no value (the rate kept in
// `unlisted`) after logging `warning`.
void load_rate(ViewCombobox2 *combo, ZRational r, std::optional<ZRational> &unlisted, const char *warning) {
    // Both outcomes set the combo box and `unlisted` together, so that saved_rate can tell an
    // empty box with a kept rate from an empty box with none.
    if (std::optional<int64_t> i = fps_index_for_rate(r)) {
        combo->set_value(*i);
        // Forgets a rate kept by an earlier load; otherwise a box that later lost its value would
        // save that old rate.
        unlisted.reset();
        return;
    }
    zlog("%s", warning);
    combo->set_no_value();
    // Not an item, but what is stored and kept: shown as itself, not as an empty box.
    combo->ui_lab->set_string_value(rate_text(r));
    // This stays set when the user picks an item or reset_ui runs. That does no harm, because
    // saved_rate looks at it only while the box reports -1.
    unlisted = r;
}

// The rate to store: the chosen item's, the kept unlisted rate while nothing is chosen,
// else `fallback` after logging.
ZRational saved_rate(const ViewCombobox2 *combo, const std::optional<ZRational> &unlisted, int64_t fallback,
                     const char *warning_fmt) {
    // warning_fmt is itself the format string, so it must hold exactly one %ld, matching the cast
    // to long below.
    const int64_t i = combo->get_value();
    // The sign is tested before the cast to size_t, since a negative index would turn into a huge
    // one.
    if (i >= 0 && i < int64_t(kFpsTable.size())) return kFpsTable[size_t(i)].rate;
    if (i == -1 && unlisted) return *unlisted;
    zlog(warning_fmt, (long)i);
    // The fallback is not range-checked here, so callers must pass a valid index of kFpsTable.
    return kFpsTable[size_t(fallback)].rate;
}

}  // namespace

// ---------------------------------------------------------------- import

std::unique_ptr<ViewPrefsImportGroup> ViewPrefsImportGroup::init_with_frame(const ui::Rect &frame) {
    // Uses new directly because std::make_unique cannot reach the protected constructor.
    std::unique_ptr<ViewPrefsImportGroup> g(new ViewPrefsImportGroup(frame));
    g->build("Import");
    // Must follow the rows in resize_view: the last one starts at 165 and is 25 high, so it ends
    // at 190 and leaves 15 below.
    g->content_need_height = 205;
    g->create_ui();
    return g;
}

// The rectangles given here are only starting sizes; resize_view sets the real frames.
void ViewPrefsImportGroup::create_ui() {
    ui::View *c = ui_content_view;
    const ui::Rect cb{0, 0, 350, 20}, ctl{0, 0, 200, 25};
    ui_cb_import_auto_load_wave_files = add_checkbox(c, "Auto import wav files", cb);
    ui_lab_default_img_fps = add_label(c, "Default images sequence fps", ctl);
    ui_combo_default_img_fps = add_combo(c, fps_item_texts(), kDefaultImgFpsIndex, ctl);
    ui_lab_default_alpha_interpretation = add_label(c, "Default alpha interpretation", ctl);
    // The item order is fixed by the load and save code, which pair item 0 with mode 1 and item 1
    // with mode 2.
    ui_combo_default_alpha_interpretation = add_combo(c, {"Premultiply", "Straight"}, 0, ctl);
    ui_lab_vfr_file = add_label(c, "Variable framerate file :", ctl);
    ui_cb_limit_fps_vfr = add_checkbox(c, "Limit FPS", cb);
    ui_lab_max_fps_vfr = add_label(c, "VFR to CFR max fps", ctl);
    ui_combo_max_fps_vfr = add_combo(c, fps_item_texts(), kDefaultMaxFpsIndex, ctl);
    ui_cb_limit_fps_vfr->set_checked_state(true);
    // The action captures a weak handle instead of this, so a call that comes after the group is
    // gone finds null and does nothing.
    ui::Weak<ViewPrefsImportGroup> self(this);
    ui_cb_limit_fps_vfr->set_selector_action_for_object(
        [self] {
            if (ViewPrefsImportGroup *g = self.get()) g->act_cb_limit_max_vfr_fps();
        },
        std::make_shared<int>(0));

    ui_cb_import_auto_load_wave_files->set_macos_tooltip(
        "Load wav file, if mov file doesn't have supported audio, and wav file with same name is found");
    set_tooltip_to_views("Default fps interpretation of images sequence",
                         {ui_lab_default_img_fps, ui_combo_default_img_fps});
    set_tooltip_to_views("Default alpha interpretation of input file if no alpha metadata is found",
                         {ui_lab_default_alpha_interpretation, ui_combo_default_alpha_interpretation});
    ui_cb_limit_fps_vfr->set_macos_tooltip(
        "VFR file interpretation can create high fps when converting it to constant framerate. Checking this "
        "option, will limit fps (for Mov VFR file only).");
    set_tooltip_to_views("Set max fps for VFR to CFR conversion.", {ui_lab_max_fps_vfr, ui_combo_max_fps_vfr});
}

void ViewPrefsImportGroup::set_with_settings(GlobalSettings &s) {
    ui_cb_import_auto_load_wave_files->set_checked_state(s.import_auto_load_wave_files);
    load_rate(ui_combo_default_img_fps, s.default_img_fps, unlisted_img_fps, "Warning unknown img sequence fps");
    // Stored modes start at 1 and items at 0, so the two are mapped case by case.
    switch (s.default_alpha_mode) {
    case 1: ui_combo_default_alpha_interpretation->set_value(0); break;
    case 2: ui_combo_default_alpha_interpretation->set_value(1); break;
    default:
        // Imports read an unknown mode as premultiplied: show what they will do.
        zlog("Unknown default alpha mode : %lu", (unsigned long)s.default_alpha_mode);
        // A save after this stores mode 1, so an unknown mode is replaced, whereas an unlisted
        // frame rate is kept.
        ui_combo_default_alpha_interpretation->set_value(0);
    }
    ui_cb_limit_fps_vfr->set_checked_state(s.vfr_limit_max_fps);
    load_rate(ui_combo_max_fps_vfr, s.max_vfr_to_cfr_fps, unlisted_max_fps_vfr, "Warning unknown max fps vfr value");
    // Runs after the check box is loaded, so that the maximum-rate box is enabled or disabled to
    // match it.
    refresh_ui();
}

void ViewPrefsImportGroup::edit_settings(GlobalSettings &s) {
    s.set_default_img_fps_from_ration(saved_rate(ui_combo_default_img_fps, unlisted_img_fps, kDefaultImgFpsIndex,
                                                 "Warning : invalid fps index : %ld"));
    s.setImport_auto_load_wave_files(ui_cb_import_auto_load_wave_files->is_checked());
    const int64_t a = ui_combo_default_alpha_interpretation->get_value();
    if (a == 0) s.setDefault_alpha_mode(1);
    else if (a == 1) s.setDefault_alpha_mode(2);
    else {
        // Reached for any other index, such as that of a box with no choice; premultiplied is
        // stored, the same fallback as on load.
        zlog("Unknown alpha default mode : %lu", (unsigned long)a);
        s.setDefault_alpha_mode(1);
    }
    s.setVfr_limit_max_fps(ui_cb_limit_fps_vfr->is_checked());
    // Stored even while the limit is off, so the chosen rate is still there when the limit is
    // turned on again.
    s.set_max_fps_vfr_fps_from_ration(saved_rate(ui_combo_max_fps_vfr, unlisted_max_fps_vfr, kDefaultMaxFpsIndex,
                                                 "Warning : invalid vfr fps index : %ld"));
}

void ViewPrefsImportGroup::reset_ui() {
    ui_cb_import_auto_load_wave_files->set_checked_state(false);
    // Same state as create_ui sets; the two must be changed together.
    ui_cb_limit_fps_vfr->set_checked_state(true);
    ui_combo_default_img_fps->set_to_default_value();
    ui_combo_default_alpha_interpretation->set_to_default_value();
    ui_combo_max_fps_vfr->set_to_default_value();
    refresh_ui();
}

// The label beside the box is left as it is.
void ViewPrefsImportGroup::refresh_ui() { ui_combo_max_fps_vfr->set_enabled_state(ui_cb_limit_fps_vfr->is_checked()); }

void ViewPrefsImportGroup::resize_view() {
    // The base class lays out first, and the content width is read only afterwards.
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    ui_cb_import_auto_load_wave_files->set_frame({10, 5, W - 25, 25});
    ui_cb_import_auto_load_wave_files->resize_content();
    ui_lab_default_img_fps->set_frame({10, 35, 180, 25});
    ui_combo_default_img_fps->set_frame({195, 35, 150, 25});
    ui_combo_default_img_fps->resize_content();
    ui_lab_default_alpha_interpretation->set_frame({10, 65, 180, 25});
    ui_combo_default_alpha_interpretation->set_frame({195, 65, 150, 25});
    ui_combo_default_alpha_interpretation->resize_content();
    ui_lab_vfr_file->set_frame({10, 105, W - 25, 25});
    ui_cb_limit_fps_vfr->set_frame({10, 135, W - 25, 25});
    ui_cb_limit_fps_vfr->resize_content();
    ui_lab_max_fps_vfr->set_frame({10, 165, 180, 25});
    // Unlike the two boxes above with their fixed 150, this one stretches: from x 195 it ends at W
    // - 10, so a content width of 400 gives it 195.
    ui_combo_max_fps_vfr->set_frame({195, 165, W - 205, 25});
    ui_combo_max_fps_vfr->resize_content();
}

// ---------------------------------------------------------------- default presets

std::unique_ptr<ViewPrefsImportsDefaultPresetsGroup> ViewPrefsImportsDefaultPresetsGroup::init_with_frame(
    const ui::Rect &frame) {
    std::unique_ptr<ViewPrefsImportsDefaultPresetsGroup> g(new ViewPrefsImportsDefaultPresetsGroup(frame));
    g->build("Import Default presets");
    // Fixed, while resize_view stacks its rows under the conditional presets panel of height P.
    // The last row ends at P + 130, so everything fits while P is at most 330.
    g->content_need_height = 460;
    g->create_ui();
    return g;
}

void ViewPrefsImportsDefaultPresetsGroup::create_ui() {
    ui::View *c = ui_content_view;
    const ui::Rect ctl{0, 0, 200, 25};
    ui_conditional_presets = c->add_subview(ViewConditionalPresets::init_with_frame({0, 0, 200, 100}));
    ui_lab_default_preset = add_label(c, "Default preset(s) :", ctl);
    ui_lab_default_preset->set_tooltip("Default preset to apply at import");
    ui_lab_default_preset_video_with_alpha = add_label(c, "Video with alpha", ctl);
    // These three boxes get no items here, because the preset names come from the settings and are
    // filled in by set_with_settings.
    ui_combo_default_preset_video_with_alpha = c->add_subview(ViewCombobox2::init_combobox_with_frame(ctl));
    ui_lab_default_preset_video_without_alpha = add_label(c, "Video without alpha", ctl);
    ui_combo_default_preset_video_without_alpha = c->add_subview(ViewCombobox2::init_combobox_with_frame(ctl));
    ui_lab_default_preset_sound_only = add_label(c, "Audio files", ctl);
    ui_combo_default_preset_sound_only = c->add_subview(ViewCombobox2::init_combobox_with_frame(ctl));
    set_tooltip_to_views("Default preset to apply at import for video with alpha",
                         {ui_lab_default_preset_video_with_alpha, ui_combo_default_preset_video_with_alpha});
    set_tooltip_to_views("Default preset to apply at import for video without alpha",
                         {ui_lab_default_preset_video_without_alpha, ui_combo_default_preset_video_without_alpha});
    set_tooltip_to_views("Default preset to apply at import for audio files",
                         {ui_lab_default_preset_sound_only, ui_combo_default_preset_sound_only});
}

void ViewPrefsImportsDefaultPresetsGroup::set_with_settings(GlobalSettings &s) {
    ui_conditional_presets->set_with_settings(s);
    std::vector<std::string> names;
    // Without a settings list there is still one item, so index 0 below refers to something.
    if (s.settings_list) names = s.settings_list->get_preset_list_name_for_combo_prefs();
    else names = {"Last preset"};
    struct Row {
        ViewCombobox2 *combo;
        const std::optional<std::string> &name;
    };
    for (const Row &r : {Row{ui_combo_default_preset_video_with_alpha, s.default_preset_video_with_alpha},
                         Row{ui_combo_default_preset_video_without_alpha, s.default_preset_video_without_alpha},
                         Row{ui_combo_default_preset_sound_only, s.default_preset_audio_only}}) {
        // The names are replaced before anything is selected, so that both the default index and
        // the name lookup refer to the new list.
        r.combo->datasource->set_array_str(names);
        r.combo->init_default_val(0);
        // An absent or empty name skips the lookup and leaves the box as init_default_val(0) set
        // it.
        if (r.name && !r.name->empty()) select_preset_name(r.combo, *r.name);
    }
}

void ViewPrefsImportsDefaultPresetsGroup::edit_settings(GlobalSettings &s) {
    ui_conditional_presets->edit_settings(s);
    // Presets are stored by name and looked up by name on load, since a position would change its
    // meaning whenever the list does.
    s.setDefault_preset_video_with_alpha(selected_preset_name(ui_combo_default_preset_video_with_alpha));
    s.setDefault_preset_video_without_alpha(selected_preset_name(ui_combo_default_preset_video_without_alpha));
    s.setDefault_preset_audio_only(selected_preset_name(ui_combo_default_preset_sound_only));
}

void ViewPrefsImportsDefaultPresetsGroup::reset_ui() {
    ui_conditional_presets->reset();
    for (ViewCombobox2 *c : {ui_combo_default_preset_video_with_alpha, ui_combo_default_preset_video_without_alpha,
                             ui_combo_default_preset_sound_only})
        c->set_to_default_value();
}

void ViewPrefsImportsDefaultPresetsGroup::resize_view() {
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    // Read before any frame is set, because the panel's own height and every row below depend on
    // it. With P at 100 the heading sits at 115 and the rows at 145, 175 and 205.
    const double P = ui_conditional_presets->get_need_height();
    ui_conditional_presets->set_frame({10, 5, W - 25, P});
    ui_conditional_presets->resize_view();
    ui_lab_default_preset->set_frame({10, P + 15, W - 25, 25});
    double y = P + 45;
    for (auto [lab, combo] : {std::pair{ui_lab_default_preset_video_with_alpha, ui_combo_default_preset_video_with_alpha},
                              std::pair{ui_lab_default_preset_video_without_alpha, ui_combo_default_preset_video_without_alpha},
                              std::pair{ui_lab_default_preset_sound_only, ui_combo_default_preset_sound_only}}) {
        lab->set_frame({10, y, 180, 25});
        combo->set_frame({195, y, W - 205, 25});
        combo->resize_content();
        y += 30;
    }
}

/*
 * Builds the user interface panel, made of four color swatches and a column of check boxes, and
 * copies their values to and from GlobalSettings. The table kCheckboxRows is shared by create_ui,
 * reset_ui and resize_view, so the defaults and the vertical order of the check boxes are set in
 * one place. Loading and saving do not use the table: they name each control, and a new one has to
 * be added to both by hand.
 */
#include "ui/prefs/view_prefs_user_interface_group.h"

#include <cmath>

#include "ui/prefs/prefs_controls.h"

using namespace prefs_controls;

namespace {

// Channels are copied without scaling here and in to_settings, so both color types must use the
// same range.
ui::Color to_ui(const ZelColorFloat &c) { return {c.red, c.green, c.blue, c.alpha}; }
ZelColorFloat to_settings(const ui::Color &c) {
    return ZelColorFloat::init_with_r_and_g_and_b_and_a(float(c.r), float(c.g), float(c.b), float(c.a));
}

// The check boxes in the order of their rows, with their defaults.
struct CheckboxRow {
    // A pointer to member names the field without naming an object, so one constant table serves
    // every group; this->*member then yields the actual check box.
    ViewCheckbox *ViewPrefsUserInterfaceGroup::*member;
    bool default_on;
};
// The order here is the order on screen, 30 apart from y 95 down. A check box missing from this
// table would get neither its default state nor a frame in resize_view.
constexpr CheckboxRow kCheckboxRows[] = {
    {&ViewPrefsUserInterfaceGroup::ui_cb_remember_windows_view_settings, true},
    {&ViewPrefsUserInterfaceGroup::ui_cb_allow_remove_audio_track, false},
    {&ViewPrefsUserInterfaceGroup::ui_cb_audio_notification, true},
    {&ViewPrefsUserInterfaceGroup::ui_cb_show_splash_screen, true},
    {&ViewPrefsUserInterfaceGroup::ui_cb_enable_edit_task_img_preview, true},
    {&ViewPrefsUserInterfaceGroup::ui_cb_allow_trackpad_pan, true},
    {&ViewPrefsUserInterfaceGroup::ui_cb_allow_trackpad_zoom, true},
};

ViewParamsColor *add_swatch(ui::View *parent, const ui::Color &c) {
    ViewParamsColor *s = parent->add_subview(ViewParamsColor::init_with_frame({0, 0, 30, 20}));
    // Only turns off alpha for the swatch; to_settings still copies the alpha channel that the
    // swatch returns.
    s->allow_alpha = false;
    s->set_value(c);
    // Set apart from the value, because loading settings changes only the value and reset_value
    // needs the original color to return to.
    s->set_default_value(c);
    return s;
}

}  // namespace

std::unique_ptr<ViewPrefsUserInterfaceGroup> ViewPrefsUserInterfaceGroup::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewPrefsUserInterfaceGroup> g(new ViewPrefsUserInterfaceGroup(frame));
    g->build("User Interface");
    // Seven check boxes start at 95 in steps of 30, so the last begins at 275 and ends at 300,
    // which leaves 15 below. Another row in the table means adding 30 here.
    g->content_need_height = 315;
    g->create_ui();
    return g;
}

void ViewPrefsUserInterfaceGroup::create_ui() {
    ui::View *c = ui_content_view;
    const ui::Rect lab{0, 0, 130, 25}, cb{0, 0, 350, 20};
    ui_letterbox_pillarbox_color = add_label(c, "Letterbox/Pillarbox", lab);
    ui_color_letterbox_pillarbox = add_swatch(c, ui::Color::rgb255(0, 0, 0));
    ui_custom_bg_color = add_label(c, "Custom background", lab);
    // The colors passed here are also the ones reset_ui brings back.
    ui_color_custom_bg = add_swatch(c, ui::Color::rgb255(27, 43, 54));
    ui_custom_checkerboard_color = add_label(c, "Custom checkboard", lab);
    ui_color_custom_checkerboard_1 = add_swatch(c, ui::Color::rgb255(255, 255, 255));
    ui_color_custom_checkerboard_2 = add_swatch(c, ui::Color::rgb255(228, 85, 87));
    ui_cb_remember_windows_view_settings = add_checkbox(c, "Remember view params", cb);
    ui_cb_allow_remove_audio_track = add_checkbox(c, "Allow remove main audio track(s)", cb);
    ui_cb_audio_notification = add_checkbox(c, "Audio notification", cb);
    ui_cb_show_splash_screen = add_checkbox(c, "Show splash screen", cb);
    ui_cb_enable_edit_task_img_preview = add_checkbox(c, "Enable video preview in task editing", cb);
    ui_cb_allow_trackpad_pan = add_checkbox(c, "Enable Trackpad Pan", cb);
    ui_cb_allow_trackpad_zoom = add_checkbox(c, "Enable Trackpad Zoom", cb);
    // Must come after all the check boxes in the table are created, since it follows each member
    // pointer without a null test.
    for (const CheckboxRow &r : kCheckboxRows) (this->*r.member)->set_checked_state(r.default_on);

    set_tooltip_to_views("Color used outside the video (used in display only, not in snapshot)",
                         {ui_letterbox_pillarbox_color, ui_color_letterbox_pillarbox});
    set_tooltip_to_views("Background color used when choosing 'Custom color'",
                         {ui_custom_bg_color, ui_color_custom_bg});
    set_tooltip_to_views("Background color used when choosing 'Custom checkerboard'",
                         {ui_custom_checkerboard_color, ui_color_custom_checkerboard_1, ui_color_custom_checkerboard_2});
    ui_cb_remember_windows_view_settings->set_macos_tooltip(
        "If checked, last view params and window position is set at startup");
    ui_cb_allow_remove_audio_track->set_macos_tooltip("Enable delete main audio track(s) in audio mapping");
    ui_cb_allow_trackpad_pan->set_macos_tooltip("If checked, trackpad can be use to pan video");
    ui_cb_allow_trackpad_zoom->set_macos_tooltip("If checked, trackpad can be use to zoom In/Out");
}

void ViewPrefsUserInterfaceGroup::set_with_settings(GlobalSettings &s) {
    ui_color_letterbox_pillarbox->set_value(to_ui(s.ui_letterbox_pillarbox_color));
    ui_color_custom_bg->set_value(to_ui(s.ui_custom_bg_color));
    ui_color_custom_checkerboard_1->set_value(to_ui(s.ui_custom_checkerboard_color_1));
    ui_color_custom_checkerboard_2->set_value(to_ui(s.ui_custom_checkerboard_color_2));
    ui_cb_remember_windows_view_settings->set_checked_state(s.ui_remember_windows_view_settings);
    ui_cb_allow_remove_audio_track->set_checked_state(s.ui_allow_remove_main_audio_track);
    ui_cb_audio_notification->set_checked_state(s.ui_audio_notif);
    ui_cb_show_splash_screen->set_checked_state(s.ui_show_splash_screen);
    // This flag is kept in the nested edit-task settings, which must exist by the time the panel
    // is loaded or saved.
    ui_cb_enable_edit_task_img_preview->set_checked_state(s.glob_settings_edit_task->enable_gpu_pvw);
    ui_cb_allow_trackpad_pan->set_checked_state(s.is_trackpad_pan_enable());
    ui_cb_allow_trackpad_zoom->set_checked_state(s.is_trackpad_zoom_enable());
}

// Mirrors set_with_settings control by control, so each value has to go back to the field it was
// loaded from.
void ViewPrefsUserInterfaceGroup::edit_settings(GlobalSettings &s) {
    s.setUi_letterbox_pillarbox_color(to_settings(ui_color_letterbox_pillarbox->get_value()));
    s.setUi_custom_bg_color(to_settings(ui_color_custom_bg->get_value()));
    s.setUi_custom_checkerboard_color_1(to_settings(ui_color_custom_checkerboard_1->get_value()));
    s.setUi_custom_checkerboard_color_2(to_settings(ui_color_custom_checkerboard_2->get_value()));
    s.setUi_remember_windows_view_settings(ui_cb_remember_windows_view_settings->is_checked());
    s.setUi_allow_remove_main_audio_track(ui_cb_allow_remove_audio_track->is_checked());
    s.setUi_audio_notif(ui_cb_audio_notification->is_checked());
    s.setUi_show_splash_screen(ui_cb_show_splash_screen->is_checked());
    s.glob_settings_edit_task->setEnable_gpu_pvw(ui_cb_enable_edit_task_img_preview->is_checked());
    s.set_enable_trackpad_pan(ui_cb_allow_trackpad_pan->is_checked());
    s.set_enable_trackpad_zoom(ui_cb_allow_trackpad_zoom->is_checked());
}

void ViewPrefsUserInterfaceGroup::reset_ui() {
    // Same loop as in create_ui, so a reset gives the check boxes the states they had when the
    // panel was built.
    for (const CheckboxRow &r : kCheckboxRows) (this->*r.member)->set_checked_state(r.default_on);
    for (ViewParamsColor *s : {ui_color_letterbox_pillarbox, ui_color_custom_bg, ui_color_custom_checkerboard_1,
                               ui_color_custom_checkerboard_2})
        s->reset_value();
}

void ViewPrefsUserInterfaceGroup::resize_view() {
    // Comes first, as the content width used for the rows is read after the base class has laid
    // itself out.
    ViewClosableParams::resize_view();
    const double W = ui_content_view->bounds().width;
    struct ColorRow {
        ViewLabel *label;
        ViewParamsColor *swatch;
        double y;
    };
    // Only the first checkerboard swatch has a row here; the second shares that row and is placed
    // after the loop.
    for (const ColorRow &r : {ColorRow{ui_letterbox_pillarbox_color, ui_color_letterbox_pillarbox, 5},
                              ColorRow{ui_custom_bg_color, ui_color_custom_bg, 35},
                              ColorRow{ui_custom_checkerboard_color, ui_color_custom_checkerboard_1, 65}}) {
        r.label->set_frame({10, r.y, 140, 25});
        const ui::Size sz = r.swatch->frame().size();
        // Keeps the swatch's own size and centers it in the 25 high row, rounded to a whole
        // number. At a height of 20 the offset is 2.5, rounded to 3, so the first swatch sits at y
        // 8.
        r.swatch->set_frame({155, r.y + std::round((25 - sz.height) / 2), sz.width, sz.height});
    }
    // Read after the loop has placed the first swatch. With a width of 30 at x 155, the second one
    // goes to x 195, on the same line.
    const ui::Rect f1 = ui_color_custom_checkerboard_1->frame();
    ui_color_custom_checkerboard_2->set_frame({f1.x + f1.width + 10, f1.y, f1.width, f1.height});
    // One step of 30 below the last color row at 65.
    double y = 95;
    for (const CheckboxRow &r : kCheckboxRows) {
        ViewCheckbox *cb = this->*r.member;
        cb->set_frame({10, y, W - 25, 25});
        cb->resize_content();
        y += 30;
    }
}

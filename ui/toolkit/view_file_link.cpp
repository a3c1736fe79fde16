/*
 * Shows a path in one label and turns a click on it into an action chosen by `type`. The setters
 * store their value and go through refresh_content, which alone decides the text. A click comes
 * back from the label on the next pass into act_clic, which opens a save panel for type 5 and
 * hands the other types to reveal_file. The click and the panel's answer both arrive late, so
 * their callbacks hold a weak reference to `alive_` and drop out if the link has been destroyed.
 */
#include "ui/toolkit/view_file_link.h"

#include "platform/foundation/path.h"
#include "platform/ui/services.h"

ViewFileLink2::ViewFileLink2(const ui::Rect &frame, uint64_t t) : ui::View(frame), type(t) {
    uint64_t style = (t == 2 || t == 3 || t == 4) ? 7 : 6;
    auto lab = ViewLabel::init_with_frame_and_text_and_type(bounds(), "", style);
    lab->set_truncate_middle();
    // The click acts on the next pass: by then the link may be gone.
    std::weak_ptr<char> alive = alive_;
    // The label runs its action only if it also holds a callback object; the dummy int is there
    // just to meet that test.
    lab->set_selector_action_for_object(
        [this, alive] {
            if (!alive.expired()) act_clic();
        },
        std::make_shared<int>(0));
    ui_lab = add_subview(std::move(lab));
    resize_content();
}

std::unique_ptr<ViewFileLink2> ViewFileLink2::init_with_frame_and_type(const ui::Rect &frame, uint64_t type) {
    return std::unique_ptr<ViewFileLink2>(new ViewFileLink2(frame, type));
}

void ViewFileLink2::set_filepath(const std::optional<std::string> &path) {
    if (path && filepath && *path == *filepath) return;
    filepath = path;
    refresh_content();
}

void ViewFileLink2::set_type(uint64_t t) {
    if (t == type) return;
    type = t;
    refresh_content();
}

void ViewFileLink2::set_custom_name(const std::optional<std::string> &name) {
    custom_name = name;
    refresh_content();
}

void ViewFileLink2::set_is_multiple_val() {
    isMultipleVal = true;
    refresh_content();
}

void ViewFileLink2::set_no_multiple_val() {
    isMultipleVal = false;
    refresh_content();
}

void ViewFileLink2::refresh_content() {
    // The first match wins: the multiple-values text hides any path, and a custom name shows only
    // once there is a path.
    std::string text;
    if (isMultipleVal) text = "<multiple values>";
    else if (!filepath) text = "";
    else if (custom_name) text = *custom_name;
    else if (type == 0) text = path_last_component(*filepath);
    else text = *filepath;
    ui_lab->set_string_value(text);
}

void ViewFileLink2::resize_content() { ui_lab->set_frame(bounds()); }

void ViewFileLink2::reveal_file() {
    if (type == 1 || !filepath) return;
    if (type == 4) ui::workspace().open_url(*filepath);
    else ui::workspace().reveal_files({*filepath});
}

void ViewFileLink2::act_clic() {
    if (isMultipleVal) return;
    if (type != 5) {
        reveal_file();
        return;
    }
    ui::SavePanelOptions options;
    if (filepath) {
        options.directory = path_folder(*filepath);
        options.name_field = path_last_component(*filepath);
    }
    std::weak_ptr<char> alive = alive_;
    ui::panel_provider().run_save_panel(options, window(), [this, alive](int response, std::string chosen) {
        if (alive.expired() || response != 1) return;
        if (filepath && *filepath == chosen) return;
        // The path is stored before the delegate is called, so the delegate already finds the new
        // one in `filepath`.
        set_filepath(chosen);
        if (auto *d = delegateView.get()) d->ViewFileLink2_ChooseNewPath_with_path(tag_view, chosen);
    });
}

void ViewFileLink2::mouse_entered(const ui::Event &e) {
    ui::View::mouse_entered(e);
    setCursor(Qt::PointingHandCursor);
}

void ViewFileLink2::mouse_exited(const ui::Event &e) {
    ui::View::mouse_exited(e);
    setCursor(Qt::ArrowCursor);
}

void ViewFileLink2::update_tracking_areas() {
    remove_tracking_area();
    add_tracking_area({true, false});
}

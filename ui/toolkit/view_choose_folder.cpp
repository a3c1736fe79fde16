/*
 * Lets the user pick one folder and shows it as a link. The button's action opens the panel
 * through act_btn_choose; its completion stores the path with set_folder_path and then tells the
 * delegate, whereas a direct set_folder_path call tells nobody. Both callbacks can run later than
 * the call that set them up, so each holds a weak copy of alive_ and checks it before touching the
 * view.
 */
#include "ui/toolkit/view_choose_folder.h"

#include "platform/ui/services.h"

ViewChooseFolder::ViewChooseFolder(const ui::Rect &frame, const std::string &name) : ui::View(frame) {
    ui_name = add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 50, 20}, name, 1));
    auto btn = ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 70, 25}, "Choose");
    btn->set_as_rollover_btn();
    std::weak_ptr<char> alive = alive_;
    // The button runs its selector only when a callback object is set too, so a dummy int is
    // passed; the lambda does not use it.
    btn->set_selector_action_for_object(
        [this, alive] {
            if (!alive.expired()) act_btn_choose();
        },
        std::make_shared<int>(0));
    ui_btn_choose = add_subview(std::move(btn));
    ui_res_file = add_subview(ViewFileLink2::init_with_frame_and_type({0, 0, 50, 20}, 3));
    refresh_view();
}

std::unique_ptr<ViewChooseFolder> ViewChooseFolder::init_with_frame_and_name(const ui::Rect &frame,
                                                                             const std::string &name) {
    return std::unique_ptr<ViewChooseFolder>(new ViewChooseFolder(frame, name));
}

std::optional<std::string> ViewChooseFolder::get_folder_path() const {
    if (!dst_folder || dst_folder->empty()) return std::nullopt;
    return dst_folder;
}

void ViewChooseFolder::set_folder_path(const std::string &path) {
    // A concrete path ends the several-values state, here and in the link.
    isMultipleVal = false;
    dst_folder = path;
    ui_res_file->set_no_multiple_val();
    ui_res_file->set_filepath(path);
}

void ViewChooseFolder::set_is_multiple_val() {
    isMultipleVal = true;
    // With no single folder left, get_folder_path returns nullopt and the panel opens without a
    // starting directory.
    dst_folder.reset();
    ui_res_file->set_is_multiple_val();
}

void ViewChooseFolder::set_enabled_state(bool on) {
    if (on == is_enabled) return;
    is_enabled = on;
    ui_name->set_enabled_state(on);
    ui_btn_choose->set_enabled_state(on);
    ui_res_file->set_enabled_state(on);
}

void ViewChooseFolder::act_btn_choose() {
    ui::OpenPanelOptions options;
    options.can_choose_files = false;
    options.can_choose_directories = true;
    options.can_create_directories = true;
    options.allows_multiple_selection = false;
    if (dst_folder) options.directory = *dst_folder;
    options.above_all_windows = true;
    std::weak_ptr<char> alive = alive_;
    ui::panel_provider().run_open_panel(options, nullptr, [this, alive](int response, std::vector<std::string> paths) {
        // The expiry test comes first because `this` may be gone when the panel closes. The other
        // two tests leave the current folder unchanged and guard front().
        if (alive.expired() || response != 1 || paths.empty()) return;
        set_folder_path(paths.front());
        if (auto *d = delegateView.get()) d->ViewChooseFolderDelegate_FolderChange(tag_view);
    });
}

void ViewChooseFolder::refresh_view() {
    ui::Size S = bounds().size();
    ui::Size b = ui_btn_choose->bounds().size();
    // In a view of 300 by 50 with a button 70 wide, the label is 225 wide at y = 25 and the button
    // starts at x = 230, leaving a gap of 5.
    ui_name->set_frame({0, S.height - 25, S.width - b.width - 5, 20});
    ui_btn_choose->set_frame({S.width - b.width, S.height - 25, b.width, b.height});
    ui_res_file->set_frame({0, 0, S.width, 20});
    ui_res_file->resize_content();
}

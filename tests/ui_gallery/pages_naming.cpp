// Gallery pages of the two "Naming" groups in each of their layouts: the video group with
// its own naming (a custom folder keeping parent folders, three find-and-replace rules, the
// second selected) and with custom output names; the audio group following the video name,
// with its own naming and with custom WAV names.
#include <memory>

#include "gallery.h"
#include "ui/panels/view_audio_naming_params.h"
#include "ui/panels/view_video_naming_params.h"
#include "ui/toolkit/palette.h"

namespace {

constexpr double kWidth = 485;

std::unique_ptr<ui::Window> naming_window(const char *title, double width, double height) {
    auto win = std::make_unique<ui::Window>(ui::Rect{60, 60, width, height}, title);
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    return win;
}

std::vector<TxtReplaceRef> three_rules() {
    std::vector<TxtReplaceRef> rules;
    for (auto [find, replace] : {std::pair{"clip", "take"}, std::pair{"_final", ""}, std::pair{"", ""}}) {
        TxtReplaceRef r = SettingNamingSrcNameTxtReplace::init();
        r->txt_find = find;
        r->txt_replace = replace;
        rules.push_back(r);
    }
    rules[1]->isSelected = true;
    return rules;
}

// The group opened, placed at x and laid out for its height.
template <class G>
void place(G *g, double x) {
    g->set_close_state(false);
    g->set_frame({x, 10, kWidth, g->get_need_height_for_width(kWidth)});
    g->resize_view();
}

void own_naming(ViewNamingGroupParams *g, const char *mask, const std::vector<std::string> &names) {
    g->ui_target_folder->set_folder_mode_and_mv(1, false);
    g->ui_target_folder->set_custom_folder_and_mv(std::string("/home/user/Exports/HAP"), false);
    g->ui_target_folder->set_keep_folder_mode_and_mv(1, false);
    g->ui_target_folder->set_nb_folder_to_keep_and_mv(2, false);
    g->ui_target_folder->refresh_content();
    g->set_naming_mask_and_mv(std::string(mask), false);
    g->ui_src_txt_replacement->set_enabled_txt_replace_with_mv(true, false);
    g->ui_src_txt_replacement->set_space_char_process_with_mv(2, false);
    g->ui_src_txt_replacement->set_arr_items(three_rules());
    g->set_str_target_folder_path("/home/user/Exports/HAP/shoot/day1");
    g->set_str_lab_pvw(names);
}

std::unique_ptr<ui::Window> make_video_naming_window() {
    auto win = naming_window("Video naming", 2 * kWidth + 30, 930);
    ui::View *c = win->content_view();
    auto *own = c->add_subview(ViewVideoNamingParams::init_with_frame({0, 0, kWidth, 25}));
    own_naming(own, "[src_name]_[width]x[height]", {"take_1920x1080.mov"});
    own->ui_cb_keep_versioning_at_end->set_checked_state(true);
    place(own, 10);
    auto *custom = c->add_subview(ViewVideoNamingParams::init_with_frame({0, 0, kWidth, 25}));
    custom->set_str_target_folder_path("/home/user/Desktop");
    custom->set_str_lab_pvw({"my_own_name.mov", "clip_Hap_2.mov"});
    custom->set_have_custom_name(true);
    place(custom, kWidth + 20);
    return win;
}

std::unique_ptr<ui::Window> make_audio_naming_window() {
    auto win = naming_window("Audio naming", 3 * kWidth + 40, 940);
    ui::View *c = win->content_view();
    auto *same = c->add_subview(ViewAudioNamingParams::init_with_frame({0, 0, kWidth, 25}));
    same->set_str_target_folder_path("/home/user/Movies");
    same->set_str_lab_pvw({"clip_Hap.wav"});
    place(same, 10);
    auto *own = c->add_subview(ViewAudioNamingParams::init_with_frame({0, 0, kWidth, 25}));
    own->set_same_as_video_hap_and_mv(false, false);
    own->set_is_multi_mono_wav_files(true);
    own_naming(own, "[src_name]_[ch_count]", {"take_2_L.wav", "take_2_R.wav"});
    place(own, kWidth + 20);
    auto *custom = c->add_subview(ViewAudioNamingParams::init_with_frame({0, 0, kWidth, 25}));
    custom->set_str_target_folder_path("/home/user/Desktop");
    custom->set_str_lab_pvw({"my_sound.wav"});
    custom->set_have_custom_name(true);
    place(custom, 2 * kWidth + 30);
    return win;
}

gallery::Page video_page("naming_video", [] { return make_video_naming_window(); });
gallery::Page audio_page("naming_audio", [] { return make_audio_naming_window(); });

}  // namespace

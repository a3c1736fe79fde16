// Gallery page of the audio gain group in each mode: "None", "Set Gain", "True Peak
// Normalization" and "Loudness Normalization", side by side in pairs.
#include <memory>

#include "gallery.h"
#include "ui/panels/view_audio_gain_params.h"
#include "ui/toolkit/palette.h"

namespace {

std::unique_ptr<ui::Window> make_audio_gain_window() {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, 830, 310}, "Audio gain");
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    const ui::Point places[] = {{10, 10}, {420, 10}, {10, 160}, {420, 160}};
    for (int64_t mode = 0; mode < 4; mode++) {
        ViewAudioGainParams *g = c->add_subview(ViewAudioGainParams::init_with_frame({0, 0, 400, 25}));
        g->ui_combo_mode->set_value(mode);
        g->ui_spin_gain->set_value(6);
        g->refresh_content();
        g->set_close_state(false);
        g->set_frame({places[mode].x, places[mode].y, 400, g->get_need_height_for_width(400)});
        g->resize_view();
    }
    return win;
}

gallery::Page page("audio_gain", [] { return make_audio_gain_window(); });

}  // namespace

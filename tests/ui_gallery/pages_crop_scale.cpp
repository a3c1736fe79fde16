// Gallery page of the crop and scale groups: the crop group in Edges Crop with a warning
// picture, the automatic-crop sides with two sides off, the scale group in Custom and the
// scale group that the crop choice disables; and the crop group in Multicrop with a list
// of five items (one selected, two with the warning picture, one with the error picture).
#include <memory>

#include "gallery.h"
#include "gallery_layout.h"
#include "ui/panels/view_video_crop_params.h"
#include "ui/panels/view_video_scale_params.h"
#include "ui/toolkit/palette.h"

namespace {

std::unique_ptr<ui::Window> make_crop_scale_window() {
    using namespace gallery_layout;
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, double(kCropScaleWidth), double(kCropScaleHeight)},
                                            "Crop and scale");
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    auto place = [](ViewClosableParams *g, double x, double y) {
        g->set_close_state(false);
        g->set_frame({x, y, 400, g->get_need_height_for_width(400)});
        g->resize_view();
    };
    ViewVideoCropParams *edges = c->add_subview(ViewVideoCropParams::init_with_frame({0, 0, 400, 25}));
    edges->ui_combo_crop_mode->set_value(1);
    edges->ui_crop_values->ui_spin_crop_left->set_value(6);
    edges->refresh_content();
    edges->set_str_lab_pvw_is_error("Crop : Left : 6px", false);
    place(edges, 10, 10);
    ViewVideoCropParams *autocrop = c->add_subview(ViewVideoCropParams::init_with_frame({0, 0, 400, 25}));
    autocrop->ui_combo_crop_mode->set_value(5);
    autocrop->ui_autocrop_selection->set_autocrop_left_and_mv(false, false);
    autocrop->ui_autocrop_selection->set_autocrop_top_and_mv(true, false);
    autocrop->ui_autocrop_selection->set_autocrop_right_and_mv(true, false);
    autocrop->ui_autocrop_selection->set_autocrop_bottom_and_mv(false, false);
    autocrop->refresh_content();
    place(autocrop, kAutocropGroupX, kAutocropGroupY);
    ViewVideoScaleParams *custom = c->add_subview(ViewVideoScaleParams::init_with_frame({0, 0, 400, 25}));
    custom->ui_combo_mode->set_value(1);
    custom->refresh_content();
    custom->set_str_lab_pvw_and_smart_pvw_is_error("1280x533", "", false);
    custom->set_target_width_and_height(1280, 533);
    place(custom, 10, 300);
    ViewVideoScaleParams *off = c->add_subview(ViewVideoScaleParams::init_with_frame({0, 0, 400, 25}));
    off->set_need_disable_scale(true);
    place(off, 420, 300);
    return win;
}

CropItemRef item(const std::string &name, uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
               ZelColorFloat color) {
    CropItemRef i = CropItem::init();
    i->name = name;
    i->mode = mode;
    i->crop_left = a, i->crop_top = b, i->crop_right_width = c, i->crop_bottom_height = d;
    i->color = color;
    return i;
}

std::unique_ptr<ui::Window> make_multicrop_window() {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, 500, 560}, "Multicrop");
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    ViewVideoCropParams *g = c->add_subview(ViewVideoCropParams::init_with_frame({0, 0, 480, 25}));
    g->set_close_state(false);
    g->ui_combo_crop_mode->set_value(4);
    ViewMultiCropParams *m = g->ui_multicrop_params;
    m->set_src_width_and_src_height(1920, 1080);
    const auto rgb = [](float r, float gr, float b) { return ZelColorFloat::init_with_r_and_g_and_b(r, gr, b); };
    CropItemRef left = item("Left", 2, 0, 0, 960, 0, rgb(0.95f, 0.3f, 0.3f));
    CropItemRef wide = item("Wide", 1, 0, 0, 1918, 1080, rgb(0.3f, 0.7f, 1.0f));
    wide->transform_mode = 4;
    wide->isSelected = true;
    m->set_new_array_crop_items({left, item("Right", 2, 960, 0, 0, 0, rgb(0.4f, 0.85f, 0.4f)), wide,
                                 item("Outside", 2, 1200, 0, 1200, 0, rgb(0.95f, 0.75f, 0.2f)),
                                 item("Band", 2, 3, 100, 3, 100, rgb(0.7f, 0.5f, 0.95f))});
    g->refresh_content();
    g->set_frame({10, 10, 480, g->get_need_height_for_width(480)});
    g->resize_view();
    g->refresh_content();
    return win;
}

gallery::Page page("crop_scale", [] { return make_crop_scale_window(); });
gallery::Page multicrop_page("multicrop", [] { return make_multicrop_window(); });

}  // namespace

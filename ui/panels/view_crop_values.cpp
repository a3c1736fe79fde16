#include "ui/panels/view_crop_values.h"

#include "ui/toolkit/view_closable_params.h"

namespace {

const char *const kWarnPicture = "STATE_ENDED_WARNING.png";

// A box that takes values up to 65535; stored values above INT32_MAX are refused as
// any other value outside the range. A refused value leaves the box without a value: the
// value it showed belongs to another item, and editing it would write it into this one.
bool set_box(ViewSpinBoxIntEval *box, uint32_t v) {
    if (v <= uint32_t(INT32_MAX) && box->set_value(int32_t(v))) return true;
    box->set_is_multiple_val();
    return false;
}

uint32_t box_value(const ViewSpinBoxIntEval *box) { return uint32_t(box->get_value()); }

}  // namespace

std::unique_ptr<ViewCropValues> ViewCropValues::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewCropValues> v(new ViewCropValues(frame));
    v->create_ui();
    return v;
}

void ViewCropValues::create_ui() {
    auto label = [this](const char *text) {
        return add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 90, 25}, text, 1));
    };
    ui_lab_crop_left = label("Left");
    ui_lab_crop_top = label("Top");
    ui_lab_crop_right = label("Right");
    ui_lab_crop_bottom = label("Bottom");
    auto box = [this](int32_t d, int32_t lo, const char *tip) {
        ViewSpinBoxIntEval *s =
            add_subview(ViewSpinBoxIntEval::init_spinbox_int_with_frame_and_default_value_and_min_value_and_max_value(
                {0, 0, 150, 25}, d, lo, 65535));
        s->delegateView = this;
        s->set_macos_tooltip(tip);
        return s;
    };
    auto picture = [this](const char *tip) {
        View_SimpleImage *p =
            add_subview(View_SimpleImage::init_with_frame_and_image_named({0, 0, 20, 20}, kWarnPicture));
        p->set_macos_tooltip(tip);
        p->set_hidden(true);
        return p;
    };
    ui_spin_crop_left = box(0, 0, "Set left crop in pixels");
    ui_pict_crop_l_warn_not_mult_4 = picture("Left crop is not multiple of 4. Smart rendering not possible");
    ui_spin_crop_top = box(0, 0, "Set top crop in pixels");
    ui_pict_crop_t_warn_not_mult_4 = picture("Top crop is not multiple of 4. Smart rendering not possible");
    ui_spin_crop_right = box(0, 0, "Set right crop in pixels");
    ui_spin_crop_bottom = box(0, 0, "Set bottom crop in pixels");
    ui_spin_crop_width = box(1920, 4, "Set crop zone width");
    ui_pict_crop_width_warn_not_mult_4 = picture("Crop width is not multiple of 4");
    ui_spin_crop_height = box(1080, 4, "Set crop zone height");
    ui_pict_crop_height_warn_not_mult_4 = picture("Crop height is not multiple of 4");
    ui_spin_crop_screen_width = box(1920, 4, "Set target screen width");
    ui_pict_crop_screen_width_warn_not_mult_4 = picture("Screen width is not multiple of 4");
    ui_spin_crop_screen_height = box(1080, 4, "Set target screen height");
    ui_pict_crop_screen_height_warn_not_mult_4 = picture("Screen height is not multiple of 4");
}

void ViewCropValues::set_enabled_state(bool on) {
    is_enabled = on;
    refresh_content();
}

void ViewCropValues::set_crop_mode(uint32_t mode) {
    crop_mode = mode;
    refresh_content();
}

void ViewCropValues::refresh_content() {
    ViewLabel *labels[4] = {ui_lab_crop_left, ui_lab_crop_top, ui_lab_crop_right, ui_lab_crop_bottom};
    ViewSpinBoxIntEval *boxes[8] = {ui_spin_crop_left,         ui_spin_crop_top,          ui_spin_crop_right,
                                    ui_spin_crop_bottom,       ui_spin_crop_width,        ui_spin_crop_height,
                                    ui_spin_crop_screen_width, ui_spin_crop_screen_height};
    for (ViewLabel *l : labels) l->set_enabled_state(is_enabled);
    for (ViewSpinBoxIntEval *b : boxes) b->set_enabled_state(is_enabled);
    std::vector<const char *> texts;
    std::vector<ViewSpinBoxIntEval *> shown;
    if (crop_mode == HapStandCropMode_OriginAndSize) {
        texts = {"X", "Y", "Width", "Height"};
        shown = {ui_spin_crop_left, ui_spin_crop_top, ui_spin_crop_width, ui_spin_crop_height};
    } else if (crop_mode == HapStandCropMode_EdgesCrop) {
        texts = {"Left", "Top", "Right", "Bottom"};
        shown = {ui_spin_crop_left, ui_spin_crop_top, ui_spin_crop_right, ui_spin_crop_bottom};
    } else {
        texts = {"Screen width", "Screen height"};
        shown = {ui_spin_crop_screen_width, ui_spin_crop_screen_height};
    }
    for (size_t i = 0; i < 4; i++) {
        labels[i]->set_hidden(i >= texts.size());
        if (i < texts.size()) labels[i]->set_string_value(texts[i]);
    }
    for (ViewSpinBoxIntEval *b : boxes) {
        bool show = false;
        for (ViewSpinBoxIntEval *s : shown) show = show || s == b;
        b->set_hidden(!show);
    }
    refresh_warn_pictos();
}

void ViewCropValues::refresh_picto_from_spinbox(View_SimpleImage *picture, const ViewSpinBoxIntEval *box) {
    picture->set_hidden((box->get_value() & 3) == 0);
}

void ViewCropValues::refresh_warn_pictos() {
    for (View_SimpleImage *p : {ui_pict_crop_l_warn_not_mult_4, ui_pict_crop_t_warn_not_mult_4,
                                ui_pict_crop_width_warn_not_mult_4, ui_pict_crop_height_warn_not_mult_4,
                                ui_pict_crop_screen_width_warn_not_mult_4, ui_pict_crop_screen_height_warn_not_mult_4})
        p->set_hidden(true);
    if (crop_mode == HapStandCropMode_ScreenRatio) {
        refresh_picto_from_spinbox(ui_pict_crop_screen_width_warn_not_mult_4, ui_spin_crop_screen_width);
        refresh_picto_from_spinbox(ui_pict_crop_screen_height_warn_not_mult_4, ui_spin_crop_screen_height);
        return;
    }
    if (crop_mode == HapStandCropMode_OriginAndSize) {
        refresh_picto_from_spinbox(ui_pict_crop_width_warn_not_mult_4, ui_spin_crop_width);
        refresh_picto_from_spinbox(ui_pict_crop_height_warn_not_mult_4, ui_spin_crop_height);
    }
    refresh_picto_from_spinbox(ui_pict_crop_l_warn_not_mult_4, ui_spin_crop_left);
    refresh_picto_from_spinbox(ui_pict_crop_t_warn_not_mult_4, ui_spin_crop_top);
}

void ViewCropValues::edit_crop_item_from_value(CropItem &item) const {
    // A box without a value (the item's own was refused) leaves the item's value as it is.
    auto take = [](const ViewSpinBoxIntEval *box, uint32_t &value, std::string &eval) {
        if (!box->is_multiple_val()) value = box_value(box);
        eval = box->get_eval_str();
    };
    item.mode = crop_mode;
    take(ui_spin_crop_top, item.crop_top, item.crop_top_eval_str);
    take(ui_spin_crop_left, item.crop_left, item.crop_left_eval_str);
    const ViewSpinBoxIntEval *a = ui_spin_crop_screen_width, *b = ui_spin_crop_screen_height;
    if (crop_mode == HapStandCropMode_EdgesCrop)
        a = ui_spin_crop_right, b = ui_spin_crop_bottom;
    else if (crop_mode == HapStandCropMode_OriginAndSize)
        a = ui_spin_crop_width, b = ui_spin_crop_height;
    take(a, item.crop_right_width, item.crop_right_width_eval_str);
    take(b, item.crop_bottom_height, item.crop_bottom_height_eval_str);
}

void ViewCropValues::set_values_from_crop_item(const CropItem &item) {
    set_crop_mode(item.mode);
    set_box(ui_spin_crop_left, item.crop_left);
    ui_spin_crop_left->set_eval_str(item.crop_left_eval_str);
    set_box(ui_spin_crop_top, item.crop_top);
    ui_spin_crop_top->set_eval_str(item.crop_top_eval_str);
    ViewSpinBoxIntEval *a = ui_spin_crop_screen_width, *b = ui_spin_crop_screen_height;
    if (crop_mode == HapStandCropMode_EdgesCrop)
        a = ui_spin_crop_right, b = ui_spin_crop_bottom;
    else if (crop_mode == HapStandCropMode_OriginAndSize)
        a = ui_spin_crop_width, b = ui_spin_crop_height;
    set_box(a, item.crop_right_width);
    a->set_eval_str(item.crop_right_width_eval_str);
    set_box(b, item.crop_bottom_height);
    b->set_eval_str(item.crop_bottom_height_eval_str);
    refresh_warn_pictos();
}

void ViewCropValues::reset_ui() {
    for (ViewSpinBoxIntEval *b :
         {ui_spin_crop_left, ui_spin_crop_top, ui_spin_crop_right, ui_spin_crop_bottom, ui_spin_crop_width,
          ui_spin_crop_height, ui_spin_crop_screen_width, ui_spin_crop_screen_height})
        b->set_to_default_value();
}

double ViewCropValues::get_need_height() const {
    if (crop_mode == HapStandCropMode_OriginAndSize || crop_mode == HapStandCropMode_EdgesCrop) return 120;
    if (crop_mode == HapStandCropMode_ScreenRatio) return 60;
    return 0;
}

void ViewCropValues::resize_view() {
    const double B = bounds().height;
    ViewLabel *labels[4] = {ui_lab_crop_left, ui_lab_crop_top, ui_lab_crop_right, ui_lab_crop_bottom};
    ViewSpinBoxIntEval *first[4] = {ui_spin_crop_left, ui_spin_crop_top, ui_spin_crop_right, ui_spin_crop_bottom};
    ViewSpinBoxIntEval *other[4] = {ui_spin_crop_screen_width, ui_spin_crop_screen_height, ui_spin_crop_width,
                                    ui_spin_crop_height};
    const std::vector<View_SimpleImage *> pictures[4] = {
        {ui_pict_crop_l_warn_not_mult_4, ui_pict_crop_screen_width_warn_not_mult_4},
        {ui_pict_crop_t_warn_not_mult_4, ui_pict_crop_screen_height_warn_not_mult_4},
        {ui_pict_crop_width_warn_not_mult_4},
        {ui_pict_crop_height_warn_not_mult_4}};
    for (int i = 0; i < 4; i++) {
        const double y = B - 30.0 * (i + 1);
        labels[i]->set_frame({0, y, 90, 25});
        for (ViewSpinBoxIntEval *s : {first[i], other[i]}) {
            s->set_frame({95, y, 150, 25});
            s->resize_view();
        }
        for (View_SimpleImage *p : pictures[i]) p->set_frame({255, y + 3, 20, 20});
    }
}

void ViewCropValues::act_ui() {
    if (auto *d = delegateView.get()) d->ViewCropValues_SpinboxChange();
}

void ViewCropValues::ViewSpinboxIntEval_Changed_withVal(uint64_t, int32_t) { act_ui(); }

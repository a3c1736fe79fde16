/*
 * Shows one picture in a sublayer and replaces it with a fade. Requests by name and by path both
 * pass through request_done, which settles a request without a name or a repeated one; a loaded
 * picture goes to set_content_with_fade_duration, which stores its aspect ratio in layer_ratio for
 * resize_view to compute the sublayer's frame by mode. Clicks go to the delegate, or else to a
 * stored callback. ViewImageWarnNotMultiple4 reuses the view as an icon toggled by size checks.
 */
#include "ui/toolkit/view_simple_image.h"

#include "platform/core/log.h"
#include "platform/ui/resources.h"

std::unique_ptr<View_SimpleImage> View_SimpleImage::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<View_SimpleImage> v(new View_SimpleImage(frame));
    v->init_common();
    return v;
}

std::unique_ptr<View_SimpleImage> View_SimpleImage::init_with_frame_and_image_named(const ui::Rect &frame,
                                                                                   const std::string &name) {
    auto v = init_with_frame(frame);
    v->set_image_named(name);
    return v;
}

void View_SimpleImage::init_common() {
    set_wants_layer(true);
    mode = 0;
    tag_view = 0;
    useCheckCachePath = true;
    _cache_img_path.reset();
    layer_ratio = 1.0;
    auto img = std::make_unique<ui::Layer>();
    img->set_frame(bounds());
    layerImage = layer()->add_sublayer(std::move(img));
}

bool View_SimpleImage::request_done(const std::optional<std::string> &name) {
    if (!name) {
        _cache_img_path.reset();
        ui::TransactionScope tx(true);
        layerImage->set_contents(QImage());
        return true;
    }
    // Names and paths share this one remembered value, which is set only after a successful load;
    // with the check switched off, each request loads the picture again.
    return useCheckCachePath && _cache_img_path == name;
}

bool View_SimpleImage::set_image_named_with_fade_duration(const std::optional<std::string> &name, double fade) {
    if (request_done(name)) return true;
    QImage img = ui::resources::image(*name);
    if (img.isNull()) {
        // Not remembered: asking again for a missing picture fails again.
        zlog("Can't find image : %s", name->c_str());
        return false;
    }
    _cache_img_path = name;
    set_content_with_fade_duration(img, fade, *name);
    return true;
}

bool View_SimpleImage::set_ext_image_named_with_fade_duration(const std::optional<std::string> &path, double fade) {
    if (request_done(path)) return true;
    QImage img(QString::fromStdString(*path));
    if (img.isNull()) {
        zlog("Can't find image : %s", path->c_str());
        return false;
    }
    _cache_img_path = path;
    set_content_with_fade_duration(img, fade, *path);
    return true;
}

void View_SimpleImage::set_content_with_fade_duration(const QImage &picture, double fade, const std::string &name) {
    // A 400 × 200 picture gives 2.0; a null one keeps the previous ratio. This method leaves
    // _cache_img_path alone, so a caller that passes its own picture must clear the cache before
    // asking for the last name again, or that request counts as done.
    if (!picture.isNull() && picture.height() > 0) layer_ratio = double(picture.width()) / picture.height();
    {
        ui::TransactionScope tx(fade <= 0);
        if (fade > 0) ui::Transaction::set_animation_duration(fade);
        layerImage->set_contents(picture, name);
    }
    // Runs after the fade's transaction has closed, in one of its own, so the new frame applies
    // without joining the fade.
    resize_view();
}

void View_SimpleImage::set_content(const QImage &picture) {
    zlog("Set content View Simple Image deprecated");
    set_content_with_fade_duration(picture, 1.0);
}

void View_SimpleImage::resize_view() {
    const double W = bounds().width, H = bounds().height, r = layer_ratio;
    const double ratio = H > 0 ? W / H : 0;
    ui::Rect f{0, 0, W, H};
    // In a 200 × 100 view (ratio 2), a square picture (r = 1) is fitted as {50, 0, 100, 100} and
    // filled as {0, -50, 200, 200}, overflowing above and below. Equal ratios, like mode 1, use
    // the whole bounds.
    if (mode == 0) {
        if (ratio < r) f = {0, (H - W / r) / 2, W, W / r};
        else if (ratio > r) f = {(W - r * H) / 2, 0, r * H, H};
    } else if (mode != 1) {
        if (r > ratio) f = {(W - r * H) / 2, 0, r * H, H};
        else if (r < ratio) f = {0, (H - W / r) / 2, W, W / r};
    }
    ui::TransactionScope tx(true);
    layerImage->set_frame(f);
}

void View_SimpleImage::set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object) {
    selectorActionClick = std::move(selector);
    callbackObject = std::move(object);
}

void View_SimpleImage::set_tooltip(const std::string &text) {
    tooltip = text;
    update_tracking_areas();
}

void View_SimpleImage::update_tracking_areas() {
    if (tooltip) add_tracking_area();
    else remove_tracking_area();
}

void View_SimpleImage::mouse_entered(const ui::Event &) {
    if (tooltip) toolkit::post_tooltip_notification("setTooltipNotif", tooltip);
}

void View_SimpleImage::mouse_exited(const ui::Event &) {
    if (tooltip) toolkit::post_tooltip_notification("setTooltipNotif", std::nullopt);
}

void View_SimpleImage::mouse_up(const ui::Event &e) {
    // While a delegate is set the stored selector is not run; any click_count other than 1, a
    // third click included, is reported as a double click.
    if (ViewSimpleImageDelegate *d = delegateView.get()) {
        if (e.click_count == 1) d->ViewSimpleImage_Clic_with_modifiers(tag_view, e.modifier_flags);
        else d->ViewSimpleImage_DoubleClic(tag_view);
        return;
    }
    if (selectorActionClick && callbackObject) {
        // The copies, not the view, are captured, so the deferred call doesn't depend on the view
        // still existing or keeping the same selector by then.
        auto sel = selectorActionClick;
        auto obj = callbackObject;
        ui::perform_next_pass([sel, obj] { sel(); });
    }
}

void View_SimpleImage::right_mouse_up(const ui::Event &e) {
    if (ViewSimpleImageDelegate *d = delegateView.get()) d->ViewSimpleImage_RightClic_with_event(tag_view, e);
}

std::unique_ptr<ViewImageWarnNotMultiple4> ViewImageWarnNotMultiple4::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewImageWarnNotMultiple4> v(new ViewImageWarnNotMultiple4(frame));
    v->init_common();
    v->set_image_named("STATE_ENDED_WARNING.png");
    v->set_hidden(true);
    return v;
}

void ViewImageWarnNotMultiple4::show_with(const char *tip) {
    set_macos_tooltip(tip);
    set_hidden(false);
}

void ViewImageWarnNotMultiple4::set_for_width(uint64_t width) {
    // Judges the width alone and overrides the last result: 6 leaves a remainder of 2 and shows
    // the icon, but set_for_height(8) afterwards hides it again. Use set_for_width_and_height when
    // both matter.
    if (width % 4) show_with("Width is non multiple of 4");
    else hide_picto();
}

void ViewImageWarnNotMultiple4::set_for_height(uint64_t height) {
    if (height % 4) show_with("Height is non multiple of 4");
    else hide_picto();
}

void ViewImageWarnNotMultiple4::set_for_width_and_height(uint64_t width, uint64_t height) {
    bool w = width % 4, h = height % 4;
    if (w && h) show_with("Width and height are non multiple of 4");
    else if (w) show_with("Width is non multiple of 4");
    else if (h) show_with("Height is non multiple of 4");
    else hide_picto();
}

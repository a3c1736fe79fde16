#pragma once
// Picture views: one picture (a bundle picture by name or a file by path) fitted,
// stretched or filled into the bounds, cross-faded when it changes; and the warning
// icon shown when a width or a height is not a multiple of 4.
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"

class ViewSimpleImageDelegate : public virtual ui::WeakTarget {
public:
    virtual void ViewSimpleImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) = 0;
    virtual void ViewSimpleImage_DoubleClic(uint64_t tag) { (void)tag; }
    virtual void ViewSimpleImage_RightClic_with_event(uint64_t tag, const ui::Event &event) {
        (void)tag, (void)event;
    }
};

class View_SimpleImage : public ui::View, public toolkit::Resizable {
public:
    static std::unique_ptr<View_SimpleImage> init_with_frame(const ui::Rect &frame);
    static std::unique_ptr<View_SimpleImage> init_with_frame_and_image_named(const ui::Rect &frame,
                                                                             const std::string &name);

    // Bundle picture; no name empties the view. False when the picture is missing.
    bool set_image_named(const std::optional<std::string> &name) { return set_image_named_with_fade_duration(name, 1.0); }
    bool set_image_named_with_fade_duration(const std::optional<std::string> &name, double fade);
    // Picture file at `path`. False when it cannot be read.
    bool set_ext_image_named(const std::optional<std::string> &path) {
        return set_ext_image_named_with_fade_duration(path, 1.0);
    }
    bool set_ext_image_named_with_fade_duration(const std::optional<std::string> &path, double fade);
    void set_content_with_fade_duration(const QImage &picture, double fade, const std::string &name = "");
    void set_content(const QImage &picture);
    void resize_view() override;
    void clear_cache_path() { _cache_img_path.reset(); }
    void set_use_check_cache_path(bool on) { useCheckCachePath = on; }
    void setMode(uint64_t m) { mode = m; }
    void set_selector_action_for_object(toolkit::Selector selector, toolkit::CallbackObject object);
    void set_tooltip(const std::string &text);
    void set_macos_tooltip(const std::string &text) { set_tool_tip(text); }

    ui::Weak<ViewSimpleImageDelegate> delegateView;
    uint64_t mode = 0;  // 0 fit, 1 stretch, any other fill
    uint64_t tag_view = 0;
    ui::Layer *layerImage = nullptr;
    std::optional<std::string> tooltip;
    double layer_ratio = 1.0;
    bool useCheckCachePath = true;
    std::optional<std::string> _cache_img_path;

    void mouse_up(const ui::Event &e) override;
    void right_mouse_up(const ui::Event &e) override;
    void mouse_entered(const ui::Event &e) override;
    void mouse_exited(const ui::Event &e) override;
    void update_tracking_areas() override;

protected:
    explicit View_SimpleImage(const ui::Rect &frame) : ui::View(frame) {}
    void init_common();

private:
    // Steps shared by both requests: true when the request needs nothing more.
    bool request_done(const std::optional<std::string> &name);

    toolkit::Selector selectorActionClick;
    toolkit::CallbackObject callbackObject;
};

class ViewImageWarnNotMultiple4 : public View_SimpleImage {
public:
    static std::unique_ptr<ViewImageWarnNotMultiple4> init_with_frame(const ui::Rect &frame);
    void hide_picto() { set_hidden(true); }
    void set_for_width(uint64_t width);
    void set_for_height(uint64_t height);
    void set_for_width_and_height(uint64_t width, uint64_t height);

protected:
    explicit ViewImageWarnNotMultiple4(const ui::Rect &frame) : View_SimpleImage(frame) {}

private:
    void show_with(const char *tip);
};

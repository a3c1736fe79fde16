#pragma once
// The collapsible parameter group: a 32-point header (open/close triangle, title, "Reset"
// button, top line) over a content view into which a subclass puts its controls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/view_btn_image.h"
#include "ui/toolkit/view_btn_text.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_simple_scroll.h"

class ViewClosableParamsDelegate : public virtual ui::WeakTarget {
public:
    // `closed`: the group's new state (true = closed).
    virtual void ViewClosableParams_OpenCloseGroup_with_new_state(uint64_t tag, bool closed) = 0;
    virtual void ViewClosableParams_OpenCloseAllGroup_with_new_state(uint64_t tag, bool closed) = 0;
    virtual void ViewClosableParams_ClicReset(uint64_t tag) = 0;
    // Optional; never sent by the group itself.
    virtual bool ViewClosableParams_NeedResize(uint64_t tag) {
        (void)tag;
        return false;
    }
};

// The content area: subclasses lay their controls out in it, top-down.
class ViewClosableParamsContent : public ui::FlippedView {
public:
    explicit ViewClosableParamsContent(const ui::Rect &frame) : ui::FlippedView(frame) {}
};

class ViewClosableParams : public ui::FlippedView, public ViewBtnImageDelegate, public toolkit::Resizable {
public:
    static std::unique_ptr<ViewClosableParams> init_with_frame_and_title(const ui::Rect &frame,
                                                                         const std::string &title);

    double get_need_height_for_width(double width);
    virtual double get_content_height_for_width(double width) { (void)width; return content_need_height; }
    void resize_view() override;
    void set_close_state(bool closed);
    void set_is_closable(bool on) { is_closable = on; }
    virtual void set_enabled_state(bool on);
    virtual void reset_ui();
    void act_btn_reset();
    static void set_tooltip_to_views(const std::string &text, const std::vector<ui::View *> &views);

    void ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;

    ui::Weak<ViewClosableParamsDelegate> delegateGroupView;
    uint64_t tag_view = 0;
    std::string group_identifier;
    bool is_enabled = true;
    bool is_closable = true;
    bool close_state = true;
    bool enable_reset_btn = true;
    bool enable_top_line = true;
    double content_need_height = 0;
    double min_width_label = 150;
    ViewBtnImage *ui_btn_close = nullptr;
    ViewLabel *ui_title = nullptr;
    ViewBtnText *ui_btn_reset = nullptr;
    ViewBarInsertScroll *ui_top_line = nullptr;
    ViewClosableParamsContent *ui_content_view = nullptr;

protected:
    explicit ViewClosableParams(const ui::Rect &frame) : ui::FlippedView(frame) {}
    // Builds the header and the empty content view (subclasses call it from their initialiser).
    void build(const std::string &title);
};

#include "ui/panels/view_autocrop_selection.h"

#include <QPainter>
#include <cmath>

#include "platform/core/log.h"

namespace {
constexpr double kBtn = 32;
const QColor kDarkGrey(85, 85, 85);
}  // namespace

std::unique_ptr<ViewAutocropSelectionPvw> ViewAutocropSelectionPvw::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewAutocropSelectionPvw> v(new ViewAutocropSelectionPvw(frame));
    v->set_wants_layer(true);
    return v;
}

void ViewAutocropSelectionPvw::refresh_content() { set_needs_display(); }

void ViewAutocropSelectionPvw::draw_rect(QPainter &p, const ui::Rect &) {
    const double W = bounds().width, H = bounds().height;
    p.fillRect(qt_rect({0, 0, W, H}), Qt::white);
    if (enable_top) p.fillRect(qt_rect({0, 0, W, 0.2 * H}), kDarkGrey);
    if (enable_bottom) p.fillRect(qt_rect({0, H - 0.2 * H, W, 0.2 * H}), kDarkGrey);
    if (enable_left) p.fillRect(qt_rect({0, 0, 0.2 * W, H}), kDarkGrey);
    if (enable_right) p.fillRect(qt_rect({W - 0.2 * W, 0, 0.2 * W, H}), kDarkGrey);
}

std::unique_ptr<ViewAutocropSelection> ViewAutocropSelection::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewAutocropSelection> v(new ViewAutocropSelection(frame));
    v->ui_pvw = v->add_subview(ViewAutocropSelectionPvw::init_with_frame({0, 0, 160, 90}));
    auto button = [&v](uint64_t tag, const char *tip) {
        ViewBtnImage *b = v->add_subview(ViewBtnImage::init_btn_with_frame_and_image_arr_name(
            {0, 0, kBtn, kBtn},
            ViewBtnImage::NameList{std::string("GRILLE_bouton_OFF.png"), std::string("GRILLE_bouton_ON.png")}));
        b->set_mode(2);
        b->tag_view = tag;
        b->delegateView = v.get();
        b->set_tooltip(tip);
        return b;
    };
    v->ui_btn_left = button(1, "If checked, apply left crop if area is empty");
    v->ui_btn_top = button(2, "If checked, apply top crop if area is empty");
    v->ui_btn_right = button(3, "If checked, apply right crop if area is empty");
    v->ui_btn_bottom = button(4, "If checked, apply bottom crop if area is empty");
    return v;
}

void ViewAutocropSelection::set_state_btn_for_val_and_mv(ViewBtnImage *btn, bool v, bool mv) {
    if (mv)
        btn->set_is_multiple_val();
    else
        btn->set_state_num(v ? 1 : 0);
    refresh_pvw();
}

bool ViewAutocropSelection::get_state_btn_and_mv(const ViewBtnImage *btn, bool *mv) {
    if (btn->is_multiple_val()) {
        *mv = true;
        return true;
    }
    return btn->get_state_num() != 0;
}

void ViewAutocropSelection::toggle_state_btn(ViewBtnImage *btn) {
    if (btn->is_multiple_val())
        btn->set_state_num(1);
    else
        btn->set_state_num(btn->get_state_num() == 0 ? 1 : 0);
}

void ViewAutocropSelection::refresh_pvw() {
    bool mv = false;
    ui_pvw->setEnable_left(get_state_btn_and_mv(ui_btn_left, &mv));
    ui_pvw->setEnable_top(get_state_btn_and_mv(ui_btn_top, &mv));
    ui_pvw->setEnable_right(get_state_btn_and_mv(ui_btn_right, &mv));
    ui_pvw->setEnable_bottom(get_state_btn_and_mv(ui_btn_bottom, &mv));
    ui_pvw->refresh_content();
}

void ViewAutocropSelection::set_enabled_state(bool on) {
    for (ViewBtnImage *b : {ui_btn_left, ui_btn_top, ui_btn_right, ui_btn_bottom}) b->set_enabled_state(on);
}

void ViewAutocropSelection::resize_view() {
    const double W = bounds().width, B = kBtn;
    const double X = std::round((W - 160 - 2 * (B + 2)) / 2);
    ui_pvw->set_frame({X + B + 2, B + 2, 160, 90});
    const double Y = 45 + B + 2 - B / 2;
    ui_btn_left->set_frame({X, Y, B, B});
    ui_btn_right->set_frame({X + B + 2 + 160 + 2, Y, B, B});
    const double xc = X + 80 + B + 2 - B / 2;
    ui_btn_top->set_frame({xc, 0, B, B});
    ui_btn_bottom->set_frame({xc, B + 2 + 90 + 2, B, B});
}

void ViewAutocropSelection::ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t) {
    ViewBtnImage *btns[4] = {ui_btn_left, ui_btn_top, ui_btn_right, ui_btn_bottom};
    if (tag < 1 || tag > 4) {
        zlog("Unknown btn");
        return;
    }
    toggle_state_btn(btns[tag - 1]);
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

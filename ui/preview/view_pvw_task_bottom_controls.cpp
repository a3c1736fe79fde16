#include "ui/preview/view_pvw_task_bottom_controls.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/ui/layer.h"
#include "platform/ui/menu.h"

std::unique_ptr<ViewPvwTaskBottomControls> ViewPvwTaskBottomControls::init_with_frame(const ui::Rect &frame) {
    std::unique_ptr<ViewPvwTaskBottomControls> v(new ViewPvwTaskBottomControls(frame));
    v->set_wants_layer(true);
    v->layer()->set_masks_to_bounds(true);
    v->layer()->set_background_color(ui::Color::rgb255(50, 64, 77));
    auto one = [&v](const char *picture, double w, double h, uint64_t tag, const char *tooltip) {
        auto b = ViewBtnImage::init_one_state_btn_with_frame_and_image_name({0, 0, w, h}, std::string(picture));
        b->tag_view = tag;
        if (tooltip) b->set_tooltip(tooltip);
        b->delegateView = v.get();
        return v->add_subview(std::move(b));
    };
    auto two = [&v](const char *first, const char *second, uint64_t tag) {
        auto b = ViewBtnImage::init_two_state_btn_with_frame_and_image_name_and_sec_image_with_animation(
            {0, 0, 28, 28}, std::string(first), std::string(second), true);
        b->tag_view = tag;
        b->delegateView = v.get();
        return v->add_subview(std::move(b));
    };
    v->ui_btn_snapshot = one("SNAPSHOT.png", 28, 28, 3, nullptr);
    v->ui_btn_set_in_point =
        one("SET_IN.png", 23, 32, 4, "Set in Point / Alt clic : reset in point / Shift clic : Go to in point");
    v->ui_btn_set_out_point =
        one("SET_OUT.png", 23, 32, 5, "Set out Point / Alt clic : reset out point / Shift clic : Go to out point");
    auto time = ViewEditableTimeSpendTotal::init_with_frame({0, 0, 175, 20});
    time->delegateView = v.get();
    v->ui_time_spend_total = v->add_subview(std::move(time));
    v->ui_btn_start = one("NAVIGATION_START.png", 28, 28, 6, "Go to start");
    v->ui_btn_prev_frame = one("NAVIGATION_PREV_F.png", 28, 28, 7,
                               "Prev frame / Shift : Go to prev 10 frames / ALt Shift : Go to prev sec");
    v->ui_btn_next_frame = one("NAVIGATION_NEXT_F.png", 28, 28, 8,
                               "Next frame / Shift : Go to next 10 frames / Alt Shift : Go to next sec");
    v->ui_btn_end = one("NAVIGATION_END.png", 28, 28, 9, "Go to end");
    v->ui_btn_snap = two("MAGNET", "MAGNET_OFF", 1);
    v->ui_btn_align_4 = two("MAGNET_4", "MAGNET_4_OFF", 2);
    v->resize_view();
    return v;
}

void ViewPvwTaskBottomControls::resize_view() {
    if (!ui_btn_align_4) return;
    const double W = bounds().width, H = bounds().height;
    const double Y = std::round((H - 28) / 2);
    const struct {
        ui::View *v;
        double threshold;
    } hiding[] = {{ui_btn_snapshot, 685},     {ui_btn_set_in_point, 615}, {ui_btn_set_out_point, 615},
                  {ui_time_spend_total, 503}, {ui_btn_start, 68},         {ui_btn_prev_frame, 260},
                  {ui_btn_next_frame, 260},   {ui_btn_end, 68},           {ui_btn_snap, 202},
                  {ui_btn_align_4, 202}};
    for (const auto &h : hiding) h.v->set_hidden(W <= h.threshold);
    double x = 5;
    for (ui::View *b : {static_cast<ui::View *>(ui_btn_snapshot), static_cast<ui::View *>(ui_btn_set_in_point),
                        static_cast<ui::View *>(ui_btn_set_out_point)}) {
        if (b->is_hidden()) continue;
        const ui::Rect f = b->frame();
        b->set_frame({x, Y, f.width, f.height});
        x += f.width + 5;
    }
    ui_time_spend_total->set_frame({x, std::round((H - 20) / 2), 175, 20});
    ui_time_spend_total->resize_view();
    x = W;
    for (ViewBtnImage *b : {ui_btn_align_4, ui_btn_snap}) {
        if (b->is_hidden()) continue;
        x -= 33;
        b->set_frame({x, Y, 28, 28});
    }
    int n = 0;
    ViewBtnImage *centre[] = {ui_btn_start, ui_btn_prev_frame, ui_btn_next_frame, ui_btn_end};
    for (ViewBtnImage *b : centre) n += b->is_hidden() ? 0 : 1;
    x = std::round((W - (28.0 * n + 5.0 * (n - 1))) / 2);
    for (ViewBtnImage *b : centre) {
        if (b->is_hidden()) continue;
        b->set_frame({x, Y, 28, 28});
        x += 33;
    }
}

void ViewPvwTaskBottomControls::ViewBtnImage_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) {
    ViewPvwTaskBottomControlsDelegate *d = delegateView.get();
    if (!d) return;
    const bool shift = modifiers & ui::modifier::shift, option = modifiers & ui::modifier::option;
    switch (tag) {
    case 1: d->ViewPvwTaskBottomControls_ClicSnapBtn(); break;
    case 2: d->ViewPvwTaskBottomControls_ClicAlign4Btn(); break;
    case 3: d->ViewPvwTaskBottomControls_ClicSnapshot(); break;
    case 4:
        if (option)
            d->ViewPvwTaskBottomControls_ClicResetIn();
        else if (shift)
            d->ViewPvwTaskBottomControls_ClicGoToIn();
        else
            d->ViewPvwTaskBottomControls_ClicSetIn();
        break;
    case 5:
        if (option)
            d->ViewPvwTaskBottomControls_ClicResetOut();
        else if (shift)
            d->ViewPvwTaskBottomControls_ClicGoToOut();
        else
            d->ViewPvwTaskBottomControls_ClicSetOut();
        break;
    case 6: d->ViewPvwTaskBottomControls_ClicStart(); break;
    case 7:
        if (shift && option)
            d->ViewPvwTaskBottomControls_ClicPrevSecond();
        else if (shift)
            d->ViewPvwTaskBottomControls_ClicPrev10Frames();
        else
            d->ViewPvwTaskBottomControls_ClicPrevFrame();
        break;
    case 8:
        if (shift && option)
            d->ViewPvwTaskBottomControls_ClicNextSecond();
        else if (shift)
            d->ViewPvwTaskBottomControls_ClicNext10Frames();
        else
            d->ViewPvwTaskBottomControls_ClicNextFrame();
        break;
    case 9: d->ViewPvwTaskBottomControls_ClicEnd(); break;
    default: zlog("Unknwon sender tag view btn controls : %lu", (unsigned long)tag); break;
    }
}

bool ViewPvwTaskBottomControls::ViewBtnImage_RightClic_with_event(uint64_t tag, const ui::Event &event) {
    if (tag != 3 || !delegateView) return true;
    auto menu = std::make_shared<ui::Menu>("Snapshot Context Menu");
    ui::Weak<ViewPvwTaskBottomControls> self(this);
    menu->add_item("Snapshot parameters...", [self] {
        if (auto *v = self.get()) v->act_context_menu_snapshot_params();
    });
    ui::pop_up_context_menu(menu, event, this);
    return true;
}

void ViewPvwTaskBottomControls::act_context_menu_snapshot_params() {
    if (auto *d = delegateView.get()) d->ViewPvwTaskBottomControls_ShowSnapshotParams();
}

void ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_NewTimeValue(uint32_t frame) {
    if (auto *d = delegateView.get()) d->ViewPvwTaskBottomControls_NewTimeValue(frame);
}

void ViewPvwTaskBottomControls::ViewEditableTimeSpendTotal_NewTimeValueByOffset(int64_t offset) {
    if (auto *d = delegateView.get()) d->ViewPvwTaskBottomControls_NewTimeValueByOffset(offset);
}

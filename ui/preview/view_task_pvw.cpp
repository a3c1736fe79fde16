#include "ui/preview/view_task_pvw.h"

#include <QApplication>
#include <QPixmap>
#include <cmath>
#include <utility>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/gpu/gl_device.h"
#include "platform/gpu/gl_layer_widget.h"
#include "platform/ui/layer.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "ui/preview/pvw_time.h"

namespace {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;

const char *state_text(uint64_t state) {
    switch (state) {
    case 0: return "Preview creation in progress...";
    case 1: return "Preview disable in preferences.";
    case 2: return "No video";
    case 3: return "Fail to create image preview";
    case 4: return "Multiples files";
    default: return "";
    }
}

void to_floats(const ZelColorFloat &c, float out[4]) {
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
    out[3] = c.alpha;
}

GpuPoint2D gp(ui::Point p) { return GpuPoint2D{p.x, p.y}; }

// Background menu tags and the renderer's modes differ in order (2 and 3 swap).
uint32_t bg_mode_of_tag(int64_t tag) {
    switch (tag) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
    }
}

}  // namespace

std::unique_ptr<ViewTaskPvw> ViewTaskPvw::init_with_frame_and_dialog_settings_and_glob_settings(
    const ui::Rect &frame, std::shared_ptr<GlobalSettingsEditTask> settings_ui, GlobalSettingsRef glob_settings) {
    std::unique_ptr<ViewTaskPvw> v(new ViewTaskPvw(frame));
    v->set_wants_layer(true);
    v->layer()->set_background_color(ui::Color::black());
    v->settings_ui = settings_ui ? settings_ui : std::make_shared<GlobalSettingsEditTask>();
    v->glob_settings = glob_settings ? glob_settings : GlobalSettings::init();
    v->ui_lab_error = v->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 200, 25}, "...", 5));
    v->create_cursor();
    v->gpu_pvw_init_state = v->settings_ui->enable_gpu_pvw ? 0 : 1;
    auto nav = ViewPvwTaskNavigationBar::init_with_frame({0, 0, 200, 15});
    nav->delegateView = v.get();
    v->ui_navigation_bar = v->add_subview(std::move(nav));
    auto bottom = ViewPvwTaskBottomControls::init_with_frame({0, 0, 200, 40});
    bottom->delegateView = v.get();
    v->ui_bottom_controls = v->add_subview(std::move(bottom));
    auto in_out = ViewPvwInOutPoint::init_with_frame({0, 0, 200, 12});
    in_out->delegateView = v.get();
    v->ui_in_out = v->add_subview(std::move(in_out));
    v->set_ui_from_settings();
    v->refresh_error_visibility();
    v->resize_view();
    return v;
}

ViewTaskPvw::~ViewTaskPvw() {
    unregister_notif();
    if (gpu_renderer) gpu_renderer->delegateView = nullptr;
}

void ViewTaskPvw::set_active_state(bool on) {
    is_active = on;
    if (on) {
        create_gpu_pvw_if_need();
        register_notif();
    } else {
        unregister_notif();
    }
}

void ViewTaskPvw::view_did_move_to_window() {
    ui::FlippedView::view_did_move_to_window();
    if (gpu_pvw_init_state != 0 || preview_device || !window() || !gpu::windows_show_gl_layers()) return;
    // The device too is made on a later pass: the dialog shows first.
    main_queue::post_next_pass([] { GpuPvwTaskRenderer::build_pipelines_in_passes(gpu::shared_gl_device()); });
}

void ViewTaskPvw::create_gpu_pvw_if_need() {
    if (gpu_pvw_init_state != 0) return;
    std::unique_ptr<ViewTaskGPUPreview> view = ViewTaskGPUPreview::init_with_frame(bounds(), preview_device);
    gpu_renderer.reset();
    if (!view) {
        gpu_pvw_init_state = 3;
    } else {
        gpu_renderer = GpuPvwTaskRenderer::initWithView(view->metalLayer);
        if (!gpu_renderer) {
            zlog("Fail to create metal renderer");
            gpu_pvw_init_state = 3;
            unplaced_gpu_pvw_ = std::move(view);
        } else {
            gpu_renderer->delegateView = this;
            gpu_renderer->source_unreadable = [this](const std::string &why) {
                source_failure = why;
                refresh_error_visibility();
                resize_view();
                if (ViewTaskPvwDelegate *d = delegateView.get()) d->ViewTaskPvwDelegate_SourceUnreadable();
            };
            gpu_renderer->set_crop_edit_enabled(crop_edit_enabled_);
            set_renderer_params_from_settings();
            is_gpu_pvw_visible = true;
            view->delegateView = this;
            ui_gpu_pvw = add_subview(std::move(view));
            gpu_pvw_init_state = 5;
            if (src_task) refresh_with_task(src_task);
        }
    }
    ViewPvwTaskBottomControls_ClicSnapBtn();
    ViewPvwTaskBottomControls_ClicAlign4Btn();
    refresh_error_visibility();
    resize_view();
}

void ViewTaskPvw::release_gpu_renderer(std::function<void(const std::string &)> failed) {
    if (gpu_renderer) gpu_renderer->failed_after_end = std::move(failed);
    gpu_renderer.reset();
    if (ui_gpu_pvw) ui_gpu_pvw->delegateView = nullptr;
}

void ViewTaskPvw::set_crop_edit_enabled(bool on) {
    crop_edit_enabled_ = on;
    if (gpu_renderer) gpu_renderer->set_crop_edit_enabled(on);
}

void ViewTaskPvw::refresh_with_task(const RqTaskRef &task) {
    src_task = task;
    if (!task) {
        zlog("DEV ?? : refresh with nil task pvw");
        return;
    }
    const MediaInfoObjRef media = task->in_main_file;
    // A source that cannot be read, or holds no picture, is said instead of being drawn.
    const std::string failure = !media || media->have_error() ? (media ? media->error.value_or("") : "")
                                : !media->have_video()         ? state_text(2)
                                                               : "";
    const uint32_t D = failure.empty() && media->info ? media->info->nb_frames : 0;
    src_duration = D;
    src_last_frame = D > 0 ? D - 1 : 0;
    start_frame_offset = 0;
    if (media && media->is_img_seq()) {
        const int64_t first = media->get_img_seq_start_f();
        if (first > 0) start_frame_offset = first > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(first);
    }
    ui_navigation_bar->set_duration_f(D);
    const uint32_t start_tc = media ? media->get_start_tc_frame() : 0;
    const bool drop = media && media->is_drop_frame_tc();
    ViewEditableTimeSpendTotal *time = ui_bottom_controls->ui_time_spend_total;
    time->set_fps(task->get_src_interpret_fps_val_as_rat());
    time->set_tc_info_and_drop_frame(start_tc, drop);
    time->set_total_time(D);
    time->set_spend_time(current_frame);
    ui_in_out->set_duration_f(D);
    refresh_ui_for_in_out_point();
    if (failure != source_failure) {
        source_failure = failure;
        refresh_error_visibility();
        resize_view();
    }
    if (!failure.empty()) {
        // Nothing of another source stays to be read (a key, a snapshot).
        if (gpu_renderer) gpu_renderer->set_frame_access(nullptr);
        return;
    }
    if (gpu_renderer) {
        gpu_renderer->set_with_task(*task);
        gpu_renderer->draw_gpu();
    }
}

void ViewTaskPvw::draw_gpu() {
    if (gpu_renderer) gpu_renderer->draw_gpu();
}

void ViewTaskPvw::set_ui_from_settings() {
    ui_bottom_controls->set_snapping_mode(settings_ui->pvw_snapping_crop);
    ui_bottom_controls->set_align_4_mode(settings_ui->pvw_align_4_crop);
    ui_bottom_controls->ui_time_spend_total->set_time_mode(settings_ui->pvw_timemode);
}

void ViewTaskPvw::save_settings_from_ui() {
    settings_ui->pvw_snapping_crop = ui_bottom_controls->get_snapping_mode();
    settings_ui->pvw_align_4_crop = ui_bottom_controls->get_align4_mode();
    settings_ui->pvw_timemode = ui_bottom_controls->ui_time_spend_total->time_mode;
    if (gpu_renderer) {
        settings_ui->pvw_channel_mode = gpu_renderer->get_channel_mode();
        settings_ui->pvw_bg_mode = gpu_renderer->get_bg_mode();
    }
}

void ViewTaskPvw::set_renderer_params_from_settings() {
    if (!gpu_renderer) return;
    gpu_renderer->set_channels_mode(settings_ui->pvw_channel_mode);
    gpu_renderer->set_bg_mode(settings_ui->pvw_bg_mode);
    float a[4], b[4];
    to_floats(glob_settings->ui_custom_bg_color, a);
    gpu_renderer->set_custom_color_bg(a);
    to_floats(glob_settings->ui_custom_checkerboard_color_1, a);
    to_floats(glob_settings->ui_custom_checkerboard_color_2, b);
    gpu_renderer->set_custom_check_bg_and_col1(a, b);
    to_floats(glob_settings->ui_letterbox_pillarbox_color, a);
    gpu_renderer->set_color_letterbox(a);
}

void ViewTaskPvw::refresh_error_visibility() {
    if (gpu_pvw_init_state == 5 && source_failure.empty()) {
        is_gpu_pvw_visible = true;
        return;
    }
    is_gpu_pvw_visible = false;
    ui_lab_error->set_string_value(gpu_pvw_init_state == 5 ? source_failure : state_text(gpu_pvw_init_state));
}

void ViewTaskPvw::resize_view() {
    if (!ui_in_out) return;
    const double W = bounds().width, H = bounds().height;
    if (is_gpu_pvw_visible) {
        double P = H - 15 - 40 - 4;
        if (P <= 0) {
            if (ui_gpu_pvw) ui_gpu_pvw->set_hidden(true);
            P = 0;
        } else if (ui_gpu_pvw) {
            ui_gpu_pvw->set_frame({0, 0, W, P});
            ui_gpu_pvw->set_hidden(false);
            ui_gpu_pvw->resize_view();
            if (gpu_renderer) {
                gpu_renderer->refresh_vertex();
                gpu_renderer->draw_gpu();
            }
        }
        ui_navigation_bar->set_frame({0, P, W, 15});
        ui_navigation_bar->resize_view();
        ui_in_out->set_frame({0, P + 13, W, 12});
        ui_in_out->resize_view();
        ui_bottom_controls->set_frame({0, P + 17, W, 40});
        ui_bottom_controls->resize_view();
        ui_lab_error->set_hidden(true);
        ui_navigation_bar->set_hidden(false);
        ui_in_out->set_hidden(false);
        ui_bottom_controls->set_hidden(false);
    } else {
        ui_lab_error->set_frame({10, 10, W - 20, 25});
        ui_lab_error->set_hidden(false);
        if (ui_gpu_pvw) ui_gpu_pvw->set_hidden(true);
        ui_navigation_bar->set_hidden(true);
        ui_in_out->set_hidden(true);
        ui_bottom_controls->set_hidden(true);
    }
}

void ViewTaskPvw::set_msg_audio_input() {
    is_gpu_pvw_visible = false;
    ui_lab_error->set_string_value("Audio only file");
    resize_view();
}

void ViewTaskPvw::set_msg_multiples_files() {
    is_gpu_pvw_visible = false;
    ui_lab_error->set_string_value("Multiples files");
    resize_view();
}

// --- Navigation ------------------------------------------------------------------------

void ViewTaskPvw::refresh_frame_at_index(uint32_t f) {
    current_frame = f;
    if (gpu_renderer) {
        const uint64_t n = uint64_t(f) + start_frame_offset;
        gpu_renderer->refresh_video_frame_for_index(n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n));
    }
    ui_navigation_bar->set_progress_with_frame(f);
    ui_bottom_controls->ui_time_spend_total->set_spend_time(f);
}

void ViewTaskPvw::refresh_frame_at_index_with_check(uint32_t f) {
    if (f <= src_last_frame)
        refresh_frame_at_index(f);
    else
        zlog("Invalid frame : %u (Not in range 0 -> %u (included)", f, src_last_frame);
}

void ViewTaskPvw::refresh_frame_with_offset(int64_t n) {
    const int64_t t = int64_t(current_frame) + n;
    const uint32_t f = t <= 0 ? 0 : uint32_t(std::min<int64_t>(t, src_last_frame));
    refresh_frame_at_index(f);
}

ZRational ViewTaskPvw::get_src_fps_file() const {
    return src_task ? src_task->get_src_interpret_fps_val_as_rat() : ZRational{25, 1};
}

int32_t ViewTaskPvw::get_1_sec_from_fps_as_frames() const { return pvw_one_second_frames(get_src_fps_file()); }

void ViewTaskPvw::refresh_ui_for_in_out_point() {
    if (!src_task) return;
    ui_in_out->set_in_point_and_out_point(src_task->in_point, src_task->out_point);
    ui_navigation_bar->set_in_point_and_out_point(src_task->in_point, src_task->out_point);
}

void ViewTaskPvw::call_delegate_refresh_pvw() {
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefresh_NeedPreviewRefresh();
}

// --- Bars ------------------------------------------------------------------------------

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSnapBtn() {
    if (gpu_renderer) gpu_renderer->set_snapping_state(ui_bottom_controls->get_snapping_mode());
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicAlign4Btn() {
    if (gpu_renderer) gpu_renderer->set_align_4_state(ui_bottom_controls->get_align4_mode());
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ShowSnapshotParams() {
    if (auto *d = delegateView.get()) d->ViewTaskPvwDelegate_ShowSnapshotParams();
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicGoToIn() {
    if (src_task && src_task->in_point >= 0) refresh_frame_at_index_with_check(uint32_t(src_task->in_point));
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicGoToOut() {
    if (src_task && src_task->out_point >= 0) refresh_frame_at_index_with_check(uint32_t(src_task->out_point));
}

void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSetIn() {
    ViewPvwInOutPointDelegate_SetIn(int32_t(std::min<uint32_t>(current_frame, 0x7FFFFFFF)));
}
void ViewTaskPvw::ViewPvwTaskBottomControls_ClicSetOut() {
    ViewPvwInOutPointDelegate_SetOut(int32_t(std::min<uint32_t>(current_frame, 0x7FFFFFFF)));
}
void ViewTaskPvw::ViewPvwTaskBottomControls_ClicResetIn() { ViewPvwInOutPointDelegate_SetIn(-1); }
void ViewTaskPvw::ViewPvwTaskBottomControls_ClicResetOut() { ViewPvwInOutPointDelegate_SetOut(-1); }

void ViewTaskPvw::ViewPvwInOutPointDelegate_SetIn(int32_t f) {
    if (!src_task) return;
    src_task->set_in_point(f);
    refresh_ui_for_in_out_point();
}

void ViewTaskPvw::ViewPvwInOutPointDelegate_SetOut(int32_t f) {
    if (!src_task) return;
    src_task->set_out_point(f);
    refresh_ui_for_in_out_point();
}

void ViewTaskPvw::GpuPvwTaskRendererDelegate_UpdateSelectedCrop(const CropItem &crop) {
    if (!crop_edit_enabled_) return;
    if (src_task) src_task->update_selected_crop_from_ui(crop);
    if (auto *d = delegateGlobalRefresh.get()) d->DialogParamsRefreshActiveCrop();
}

// --- Keys ------------------------------------------------------------------------------

void ViewTaskPvw::register_notif() {
    unregister_notif();
    NotificationCenter &c = NotificationCenter::default_center();
    ui::Weak<ViewTaskPvw> self(this);
    c.add_observer("KeyPressZ", this, [self](const Notification &n) {
        const ui::Event *e = n.object_as<ui::Event>();
        if (auto *p = self.get(); p && e) p->manage_notif_key_press(*e);
    });
    c.add_observer("KeyUpZ", this, [self](const Notification &n) {
        const ui::Event *e = n.object_as<ui::Event>();
        if (auto *p = self.get(); p && e) p->manage_notif_key_up(*e);
    });
}

void ViewTaskPvw::unregister_notif() { NotificationCenter::default_center().remove_observers(this); }

bool ViewTaskPvw::keys_held_back() const {
    if (ui::Window *w = window()) {
        if (w->attached_sheet() || w->queued_sheet_count() > 0) return true;
        return w->is_editing_text();
    }
    return false;
}

ui::Point ViewTaskPvw::pointer_in_pane() const {
    const ui::Point screen = ui::mouse_location();
    ui::Window *w = window();
    if (!w) {
        zlog("Invalid window convert screen coord");
        return convert_point_from_view(screen, nullptr);
    }
    const ui::Rect c = w->content_rect();
    return convert_point_from_view(ui::Point{screen.x - c.x, screen.y - c.y}, nullptr);
}

void ViewTaskPvw::manage_notif_key_up(const ui::Event &e) {
    const auto pressed = press_modifiers_.find(e.key_code);
    const uint64_t m = pressed != press_modifiers_.end() ? pressed->second : e.modifier_flags;
    if (pressed != press_modifiers_.end()) press_modifiers_.erase(pressed);
    if (keys_held_back()) return;
    const bool shift = m & ui::modifier::shift, option = m & ui::modifier::option;
    switch (e.key_code) {
    case 49:
        zlog("Release space");
        set_new_space_state(false);
        break;
    case 123:
        if (!shift)
            ViewPvwTaskBottomControls_ClicPrevFrame();
        else if (!option)
            ViewPvwTaskBottomControls_ClicPrev10Frames();
        else
            ViewPvwTaskBottomControls_ClicPrevSecond();
        break;
    case 124:
        if (!shift)
            ViewPvwTaskBottomControls_ClicNextFrame();
        else if (!option)
            ViewPvwTaskBottomControls_ClicNext10Frames();
        else
            ViewPvwTaskBottomControls_ClicNextSecond();
        break;
    case 115: ViewPvwTaskBottomControls_ClicStart(); break;
    case 119: ViewPvwTaskBottomControls_ClicEnd(); break;
    case 34:
        if (option)
            ViewPvwTaskBottomControls_ClicResetIn();
        else if (shift)
            ViewPvwTaskBottomControls_ClicGoToIn();
        else
            ViewPvwTaskBottomControls_ClicSetIn();
        break;
    case 31:
        if (option)
            ViewPvwTaskBottomControls_ClicResetOut();
        else if (shift)
            ViewPvwTaskBottomControls_ClicGoToOut();
        else
            ViewPvwTaskBottomControls_ClicSetOut();
        break;
    case 13:
        if (shift && gpu_renderer) gpu_renderer->set_zoom_fit();
        break;
    default: break;
    }
}

void ViewTaskPvw::manage_notif_key_press(const ui::Event &e) {
    press_modifiers_[e.key_code] = e.modifier_flags;
    if (keys_held_back()) return;
    const ui::Point p = pointer_in_pane();
    const ui::Rect f = ui_gpu_pvw && !ui_gpu_pvw->is_hidden() ? ui_gpu_pvw->frame() : ui::Rect{};
    if (!(p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height)) return;
    if (e.key_code == 49) {
        set_new_space_state(true);
        return;
    }
    // Zoom by the character typed ("+" or "=" in, "-" out) or the keypad's plus and minus.
    const std::string &ch = e.characters_ignoring_modifiers.empty() ? e.characters : e.characters_ignoring_modifiers;
    const bool in = e.key_code == 69 || ch == "+" || ch == "=";
    const bool out = e.key_code == 78 || ch == "-";
    if ((!in && !out) || !(e.modifier_flags & ui::modifier::command) || !gpu_renderer) return;
    const bool at_pointer = e.modifier_flags & ui::modifier::option;
    if (in) {
        if (at_pointer)
            gpu_renderer->set_zoom_plus_at_point(gp(p));
        else
            gpu_renderer->set_zoom_plus();
    } else {
        if (at_pointer)
            gpu_renderer->set_zoom_moins_at_point(gp(p));
        else
            gpu_renderer->set_zoom_moins();
    }
}

void ViewTaskPvw::set_new_space_state(bool pressed) {
    if (!gpu_renderer) return;
    if (gpu_renderer->set_space_press_state(pressed)) set_cursor(pressed ? 1 : 0);
}

// --- Cursors ---------------------------------------------------------------------------

void ViewTaskPvw::create_cursor() {
    arr_cursor = {QCursor(Qt::ArrowCursor),        QCursor(Qt::OpenHandCursor), QCursor(Qt::ClosedHandCursor),
                  QCursor(Qt::PointingHandCursor), QCursor(Qt::SizeVerCursor),  QCursor(Qt::SizeHorCursor)};
    for (const char *name : {"northWestSouthEastResizeCursor.png", "northEastSouthWestResizeCursor.png"}) {
        const QImage img = ui::resources::image(name);
        if (img.isNull()) {
            zlog("ERROR : Fail to find cursor image");
            arr_cursor.push_back(QCursor(Qt::ArrowCursor));
        } else {
            arr_cursor.push_back(QCursor(QPixmap::fromImage(img.scaled(16, 16)), 8, 8));
        }
    }
    if (arr_cursor.size() != 8)
        zlog("ERROR : Invalid cursor count : %lu (Expected : %d)", (unsigned long)arr_cursor.size(), 8);
}

void ViewTaskPvw::set_cursor(uint64_t index) {
    if (index >= arr_cursor.size()) return;
    current_cursor = index;
    if (ui_gpu_pvw) ui_gpu_pvw->setCursor(arr_cursor[index]);
}

// --- Mouse -----------------------------------------------------------------------------

void ViewTaskPvw::ViewTaskGPUPreview_MouseMoved(ui::Point p) {
    if (!gpu_renderer) return;
    const uint32_t g = gpu_renderer->get_gizmo_type_from_mouse_view_pix_coord(gp(p));
    uint64_t index = 0;
    switch (g) {
    case kNoIndex:
        index = gpu_renderer->get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content(gp(p)) != kNoIndex ? 3 : 0;
        break;
    case 0:
    case 8: index = 6; break;
    case 2:
    case 6: index = 7; break;
    case 1:
    case 7: index = 4; break;
    case 3:
    case 5: index = 5; break;
    case 4: index = 1; break;
    default: zlog("Unknown gizmo type"); break;
    }
    if (gpu_renderer->is_space_press()) index = 1;
    set_cursor(index);
}

void ViewTaskPvw::ViewTaskGPUPreview_MousePress(ui::Point p) {
    if (!gpu_renderer) return;
    gpu_renderer->act_mouse_press(gp(p));
    const uint32_t a = gpu_renderer->get_current_action();
    if (a == HapStandGpuPvwAction_Pan || a == HapStandGpuPvwAction_GizmoCrop_Move) set_cursor(2);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseDragged_withShiftState_andWidthCmdState(ui::Point p, bool shift, bool cmd) {
    if (!gpu_renderer) return;
    gpu_renderer->act_mouse_dragged_withShiftState_andWidthCmdState(gp(p), shift, cmd);
    if (gpu_renderer && gpu_renderer->get_current_action() == HapStandGpuPvwAction_Pan) set_cursor(2);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseRelease(ui::Point p) {
    if (!gpu_renderer) return;
    const bool plain_click = gpu_renderer->get_current_action() == HapStandGpuPvwAction_None;
    gpu_renderer->act_mouse_release(gp(p));
    ViewTaskGPUPreview_MouseMoved(p);
    if (!plain_click || !src_task || !src_task->is_multicrop()) return;
    const uint32_t zone = gpu_renderer->get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content(gp(p));
    if (zone == kNoIndex) return;
    src_task->set_new_selected_crop_item(zone);
    call_delegate_refresh_pvw();
}

void ViewTaskPvw::ViewTaskGPUPreview_MiddleMousePress(ui::Point p) {
    if (!gpu_renderer) return;
    gpu_renderer->set_middle_mouse_press_at_point(gp(p));
    set_cursor(2);
}

void ViewTaskPvw::ViewTaskGPUPreview_MiddleMouseDragged(ui::Point p) {
    if (gpu_renderer) gpu_renderer->set_middle_mouse_dragged_at_point(gp(p));
}

void ViewTaskPvw::ViewTaskGPUPreview_MiddleMouseRelease(ui::Point p) {
    if (!gpu_renderer) return;
    gpu_renderer->set_middle_mouse_release();
    ViewTaskGPUPreview_MouseMoved(p);
}

void ViewTaskPvw::ViewTaskGPUPreview_MouseScroll(const ui::Event &e) {
    if (!gpu_renderer) return;
    const double amount = e.scrolling_delta_y * 0.5;
    if (e.modifier_flags & ui::modifier::option) {
        const ui::Point p =
            ui_gpu_pvw ? ui_gpu_pvw->convert_point_from_view(e.location_in_window, nullptr) : ui::Point{};
        gpu_renderer->set_zoom_mouse_scroll_to_view_point(amount, gp(p));
    } else {
        gpu_renderer->set_zoom_mouse_scroll_center(amount);
    }
}

void ViewTaskPvw::ViewTaskGPUPreview_TrackpadMove(const ui::Event &e) {
    if (gpu_renderer && glob_settings->is_trackpad_pan_enable())
        gpu_renderer->pan_video_with_trackpad(GpuPoint2D{e.scrolling_delta_x, e.scrolling_delta_y});
}

void ViewTaskPvw::ViewTaskGPUPreview_TrackpadZoom(const ui::Event &e) {
    if (!gpu_renderer || !glob_settings->is_trackpad_zoom_enable()) return;
    const ui::Point p = ui_gpu_pvw ? ui_gpu_pvw->convert_point_from_view(e.location_in_window, nullptr) : ui::Point{};
    gpu_renderer->set_zoom_mouse_scroll_to_view_point(e.magnification, gp(p));
}

// --- Context menu ----------------------------------------------------------------------

void ViewTaskPvw::ViewTaskGPUPreview_RightClic(const ui::Event &e) {
    auto menu = std::make_shared<ui::Menu>("Gpu Pvw context menu");
    ui::Weak<ViewTaskPvw> self(this);
    auto group = [&](const char *title, std::vector<const char *> names, int64_t checked,
                     void (ViewTaskPvw::*act)(int64_t)) {
        auto sub = std::make_unique<ui::Menu>(title);
        for (size_t i = 0; i < names.size(); ++i) {
            const int64_t tag = int64_t(i);
            ui::MenuItem *it = sub->add_item(names[i], [self, act, tag] {
                if (auto *p = self.get()) (p->*act)(tag);
            });
            it->set_checked(tag == checked);
        }
        menu->add_item(title, {})->set_submenu(std::move(sub));
    };
    const uint32_t bg = gpu_renderer ? gpu_renderer->get_bg_mode() : 0;
    const uint32_t ch = gpu_renderer ? gpu_renderer->get_channel_mode() : 0;
    group("Background", {"Black", "White", "Custom Color", "Checkerboard", "Custom Checkerboard"},
          int64_t(bg_mode_of_tag(bg)), &ViewTaskPvw::act_menu_bg);
    group("Channels", {"RGBA", "RGB", "Alpha"}, ch == 1 || ch == 2 ? ch : 0, &ViewTaskPvw::act_menu_channel);
    group("Zoom", {"Fit", "12.5 %", "25 %", "50 %", "100 %", "200 %", "400 %"},
          gpu_renderer ? gpu_renderer->get_current_zoom_index_menu() : -1, &ViewTaskPvw::act_menu_zoom);
    menu->add_item("Center video", [self] {
        if (auto *p = self.get()) p->act_context_menu_center_video();
    });
    // A bar too narrow for its snapshot button: the snapshot stays at hand here.
    if (ui_bottom_controls && ui_bottom_controls->ui_btn_snapshot && ui_bottom_controls->ui_btn_snapshot->is_hidden())
        menu->add_item("Snapshot", [self] {
            if (auto *p = self.get()) p->take_snapshot();
        });
    ui::pop_up_context_menu(menu, e, ui_gpu_pvw ? static_cast<ui::View *>(ui_gpu_pvw) : this);
}

void ViewTaskPvw::act_menu_bg(int64_t tag) {
    if (gpu_renderer) gpu_renderer->set_bg_mode(bg_mode_of_tag(tag));
}

void ViewTaskPvw::act_menu_channel(int64_t tag) {
    if (gpu_renderer) gpu_renderer->set_channels_mode(tag == 2 ? 2 : tag == 1 ? 1 : 0);
}

void ViewTaskPvw::act_menu_zoom(int64_t tag) {
    if (gpu_renderer) gpu_renderer->set_zoom_from_context_menu(tag);
}

void ViewTaskPvw::act_context_menu_center_video() {
    if (gpu_renderer) gpu_renderer->center_video();
}

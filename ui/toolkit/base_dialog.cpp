#include "ui/toolkit/base_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "platform/core/log.h"
#include "ui/toolkit/palette.h"

namespace {

ViewBtnText *make_button(ui::View *content, const std::string &title) {
    auto *b = content->add_subview(ViewBtnText::init_btn_with_frame_and_with_name({0, 0, 100, 25}, title));
    b->set_as_rollover_btn();
    return b;
}

void set_action(ViewBtnText *b, std::function<void()> fn) {
    b->set_selector_action_for_object(std::move(fn), std::make_shared<int>(0));
}

// Right-aligned row, first button rightmost; returns the x left of the row (before the margin).
double layout_right_row(const std::vector<ViewBtnText *> &btns, double W, double H) {
    double x = W - 10;
    for (ViewBtnText *b : btns) {
        ui::Size s = b->bounds().size();
        b->set_frame({x - s.width, H - 10 - s.height, s.width, s.height});
        x -= s.width + 5;
    }
    return x;
}

}  // namespace

namespace {
// Presses a role button from the keyboard: false when it is missing, off or hidden.
bool press_button(ViewBtnText *b) {
    if (!b || !b->is_enabled() || b->is_hidden()) return false;
    b->perform_selector_action(nullptr);
    return true;
}

constexpr uint16_t kKeyReturn = 36, kKeyEnter = 76, kKeyEscape = 53;

// Return and Escape of a dialog whose keys no control used.
bool dialog_key_down(ui::Window *w, ViewBtnText *ok, bool return_in_field, const ui::Event &e) {
    // With a modifier the key is another command's (Shift+Return fits the preview).
    if (e.modifier_flags & (ui::modifier::command | ui::modifier::option | ui::modifier::control | ui::modifier::shift))
        return false;
    if (e.key_code == kKeyReturn || e.key_code == kKeyEnter) {
        // The large editing dialogs keep Return for their fields (a field that ends its
        // editing on Return has let the focus go by the time the window sees the key).
        if (!return_in_field) return false;
        return press_button(ok);
    }
    if (e.key_code == kKeyEscape) {
        w->cancel_operation();
        return true;
    }
    return false;
}

// The cancel button, or the only button of a dialog that has one (a message's "Ok").
void dialog_cancel(ViewBtnText *cancel, const std::vector<ViewBtnText *> &row) {
    if (press_button(cancel)) return;
    if (!cancel && row.size() == 1) press_button(row[0]);
}

// A dialog window: a title and no window control.
void set_dialog_window_flags(ui::Window *w) {
    w->set_close_button_enabled(false);
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}
}  // namespace

ViewBaseContentDialog::ViewBaseContentDialog(const ui::Rect &frame) : ui::FlippedView(frame) {
    set_wants_layer(true);
    layer()->set_background_color(palette::background_dark());
}

// ---- BaseDialog

BaseDialog::BaseDialog(uint64_t w, uint64_t h, bool flipped_content)
    : ui::Window(ui::Rect{0, 0, double(w), double(h)}), width(w), height(h) {
    set_dialog_window_flags(this);
    if (flipped_content) {
        set_content(std::make_unique<ViewBaseContentDialog>(ui::Rect{0, 0, double(w), double(h)}));
    } else {
        content_view()->set_wants_layer(true);
        content_view()->layer()->set_background_color(palette::background_dark());
    }
}

ViewBtnText *BaseDialog::create_btn_with_name(const std::string &title) {
    ViewBtnText *b = make_button(content_view(), title);
    arr_btn_dialog.push_back(b);
    return b;
}

ViewBtnText *BaseDialog::create_ok_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    if (!ok_btn_) ok_btn_ = b;
    set_action(b, [this] { close_dialog_ok(); });
    return b;
}

ViewBtnText *BaseDialog::create_cancel_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    if (!cancel_btn_) cancel_btn_ = b;
    set_action(b, [this] { close_dialog_cancel(); });
    return b;
}

ViewBtnText *BaseDialog::create_abort_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    set_action(b, [this] { close_dialog_abort(); });
    return b;
}

void BaseDialog::resize_window() {
    double x = frame().width - 10;
    for (ViewBtnText *b : arr_btn_dialog) {
        ui::Size s = b->bounds().size();
        b->set_frame({x - s.width, 10, s.width, s.height});
        x -= s.width + 5;
    }
}

void BaseDialog::set_height(uint64_t h) {
    ui::Rect f = frame();
    f.height = double(h);
    set_frame(f);
}

void BaseDialog::end_with(int code) {
    if (ui::Window *parent = sheet_parent()) parent->end_sheet(this, code);
}

void BaseDialog::close_dialog_ok() { end_with(ui::modal_response::ok); }
void BaseDialog::close_dialog_cancel() { end_with(ui::modal_response::cancel); }
void BaseDialog::close_dialog_abort() { end_with(ui::modal_response::abort); }

bool BaseDialog::window_key_down(const ui::Event &e) { return dialog_key_down(this, ok_btn_, return_in_field_presses_ok, e) || ui::Window::window_key_down(e); }
void BaseDialog::cancel_operation() { dialog_cancel(cancel_btn_, arr_btn_dialog); }

// ---- BaseDialog2

BaseDialog2::BaseDialog2(uint64_t w, uint64_t h) : ui::Window(ui::Rect{0, 0, double(w), double(h)}), width(w), height(h) {
    set_dialog_window_flags(this);
    set_content(std::make_unique<ViewBaseContentDialog>(ui::Rect{0, 0, double(w), double(h)}));
}

ViewBtnText *BaseDialog2::create_btn_with_name(const std::string &title) { return make_button(content_view(), title); }

ViewBtnText *BaseDialog2::create_default_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    arr_btn_dialog.push_back(b);
    return b;
}

ViewBtnText *BaseDialog2::create_ok_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_default_btn_with_name(title);
    if (!ok_btn_) ok_btn_ = b;
    set_action(b, [this] { close_dialog_ok(); });
    return b;
}

ViewBtnText *BaseDialog2::create_cancel_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_default_btn_with_name(title);
    if (!cancel_btn_) cancel_btn_ = b;
    set_action(b, [this] { close_dialog_cancel(); });
    return b;
}

ViewBtnText *BaseDialog2::create_abort_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_default_btn_with_name(title);
    set_action(b, [this] { close_dialog_abort(); });
    return b;
}

ViewBtnText *BaseDialog2::create_bottom_left_btn_with_name_and_tag(const std::string &title, uint64_t tag) {
    ViewBtnText *b = create_btn_with_name(title);
    b->tag_view = tag;
    b->delegateView = this;
    arr_btn_dialog_bottom_left.push_back(b);
    return b;
}

ViewBtnText *BaseDialog2::create_bottom_right_btn_with_name_and_tag(const std::string &title, uint64_t tag) {
    ViewBtnText *b = create_btn_with_name(title);
    b->tag_view = tag;
    b->delegateView = this;
    arr_btn_dialog.push_back(b);
    return b;
}

void BaseDialog2::ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t) { act_btn_bottom_left_btn(tag); }

void BaseDialog2::_set_width_btn_for_w(ViewBtnText *btn, double w) {
    ui::Rect f = btn->frame();
    btn->set_frame({f.x, f.y, w, f.height});
    btn->resize_view();
}

void BaseDialog2::set_width_right_btn_for_w(uint64_t index, double w) {
    if (index >= arr_btn_dialog.size()) {
        zlog("Invalid index btn right to resize");
        return;
    }
    _set_width_btn_for_w(arr_btn_dialog[index], w);
}

void BaseDialog2::set_width_left_btn_for_w(uint64_t index, double w) {
    if (index >= arr_btn_dialog_bottom_left.size()) {
        zlog("Invalid index btn left to resize");
        return;
    }
    _set_width_btn_for_w(arr_btn_dialog_bottom_left[index], w);
}

double BaseDialog2::get_height_without_btns() const {
    double h = content_view()->bounds().height;
    if (!arr_btn_dialog.empty() || !arr_btn_dialog_bottom_left.empty()) h -= 35;
    return h;
}

void BaseDialog2::set_dialog_bg_color(const ui::Color &c) {
    content_view()->set_wants_layer(true);
    content_view()->layer()->set_background_color(c);
}

void BaseDialog2::set_tooltip_to_views(const std::string &text, const std::vector<ui::View *> &views) {
    for (ui::View *v : views) v->set_tool_tip(text);
}

void BaseDialog2::resize_window() {
    ui::Size S = content_view()->bounds().size();
    double x = layout_right_row(arr_btn_dialog, S.width, S.height);
    if (arr_btn_dialog_bottom_left.empty()) return;
    double limit = x - 10;
    double xl = 10;
    for (ViewBtnText *b : arr_btn_dialog_bottom_left) {
        ui::Size s = b->bounds().size();
        b->set_frame({xl, S.height - 10 - s.height, s.width, s.height});
        b->set_hidden(xl + s.width >= limit || s.width < 1);
        xl += s.width + 5;
    }
}

void BaseDialog2::set_height(uint64_t h) {
    ui::Rect f = frame();
    f.height = double(h);
    set_frame(f);
}

void BaseDialog2::end_with(int code) {
    if (ui::Window *parent = sheet_parent()) parent->end_sheet(this, code);
}

void BaseDialog2::close_dialog_ok() { end_with(ui::modal_response::ok); }
void BaseDialog2::close_dialog_cancel() { end_with(ui::modal_response::cancel); }
void BaseDialog2::close_dialog_abort() { end_with(ui::modal_response::abort); }

bool BaseDialog2::window_key_down(const ui::Event &e) { return dialog_key_down(this, ok_btn_, return_in_field_presses_ok, e) || ui::Window::window_key_down(e); }
void BaseDialog2::cancel_operation() { dialog_cancel(cancel_btn_, arr_btn_dialog); }

// ---- BaseNonModalDialog

namespace {
ui::Rect centred_on_main_screen(uint64_t w, uint64_t h) {
    ui::Rect s{0, 0, double(w), double(h)};
    if (QScreen *scr = QGuiApplication::primaryScreen()) s = ui::screen_rect_from_qt(scr->geometry());
    double cw = std::min(s.width, double(w)), ch = std::min(s.height, double(h));
    return {s.x + (s.width - cw) / 2, s.y + (s.height - ch) / 2, cw, ch};
}
}  // namespace

BaseNonModalDialog::BaseNonModalDialog(uint64_t w, uint64_t h, const std::string &title)
    : ui::Window(centred_on_main_screen(w, h), title) {
    set_content(std::make_unique<ViewBaseContentDialog>(ui::Rect{0, 0, double(w), double(h)}));
    set_close_button_enabled(false);
    // A free panel: titled, can be minimised, kept while the application is inactive.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
}

ViewBtnText *BaseNonModalDialog::create_btn_with_name(const std::string &title) {
    ViewBtnText *b = make_button(content_view(), title);
    arr_btn_dialog.push_back(b);
    return b;
}

ViewBtnText *BaseNonModalDialog::create_ok_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    set_action(b, [this] { call_delegate_close_ok(); });
    return b;
}

ViewBtnText *BaseNonModalDialog::create_cancel_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    set_action(b, [this] { call_delegate_close_cancel(); });
    return b;
}

ViewBtnText *BaseNonModalDialog::create_abort_btn_with_name(const std::string &title) {
    ViewBtnText *b = create_btn_with_name(title);
    set_action(b, [this] { call_delegate_close_abort(); });
    return b;
}

void BaseNonModalDialog::call_delegate_close_ok() {
    if (auto *d = delegateView.get()) d->BaseNonModalDialogDelegate_CloseOk(tag_dialog);
    order_out();
}

void BaseNonModalDialog::call_delegate_close_cancel() {
    if (auto *d = delegateView.get()) d->BaseNonModalDialogDelegate_CloseCancel(tag_dialog);
    order_out();
}

void BaseNonModalDialog::call_delegate_close_abort() {
    if (auto *d = delegateView.get()) d->BaseNonModalDialogDelegate_CloseAbort(tag_dialog);
    order_out();
}

void BaseNonModalDialog::display_always_front() {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    make_key_and_order_front();
}

void BaseNonModalDialog::resize_window() {
    ui::Rect f = content_view()->frame();
    layout_right_row(arr_btn_dialog, f.width, f.height);
}

#pragma once
// Dialog windows: the modal sheets with a button row (BaseDialog, BaseDialog2, whose
// content is flipped and may carry tagged bottom-left buttons), the free panel whose
// buttons report to a delegate, and their dark flipped content view.
//
// A modal dialog never shows itself: its owner begins it as a sheet on its window
// with a completion handler, which receives 1, 0 or -1001 from the role buttons.
// Return presses the first role button (when enabled); Escape and the window's close
// button press the cancel button, or the only button of a dialog that has one. In the
// large editing dialogs (return_in_field_presses_ok off) Return only ends the editing of
// a text field; their default button is clicked.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"
#include "platform/ui/window.h"
#include "ui/toolkit/view_btn_text.h"

class ViewBaseContentDialog : public ui::FlippedView {
public:
    explicit ViewBaseContentDialog(const ui::Rect &frame);
};

class BaseDialog : public ui::Window {
public:
    BaseDialog(uint64_t width, uint64_t height, bool flipped_content = false);

    ViewBtnText *create_ok_btn_with_name(const std::string &title);
    ViewBtnText *create_cancel_btn_with_name(const std::string &title);
    ViewBtnText *create_abort_btn_with_name(const std::string &title);
    // A button in the row with no action; the caller may give it one.
    ViewBtnText *create_btn_with_name(const std::string &title);

    // Lays out the button row; subclasses call it once their buttons exist.
    virtual void resize_window();
    // The window frame's height (origin kept); lays nothing out.
    virtual void set_height(uint64_t height);

    virtual void close_dialog_ok();
    virtual void close_dialog_cancel();
    virtual void close_dialog_abort();

    bool window_key_down(const ui::Event &e) override;
    void cancel_operation() override;
    // The button Escape and the close button press instead of the cancel button (a
    // dialog whose second button acts rather than cancels).
    void set_escape_btn(ViewBtnText *b) { cancel_btn_ = b; }

    int64_t dialogTag = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<ViewBtnText *> arr_btn_dialog;
    bool return_in_field_presses_ok = true;

protected:
    void end_with(int code);
    ViewBtnText *ok_btn_ = nullptr;
    ViewBtnText *cancel_btn_ = nullptr;
};

class BaseDialog2 : public ui::Window, public ViewBtnTextDelegate {
public:
    BaseDialog2(uint64_t width, uint64_t height);

    ViewBtnText *create_ok_btn_with_name(const std::string &title);
    ViewBtnText *create_cancel_btn_with_name(const std::string &title);
    ViewBtnText *create_abort_btn_with_name(const std::string &title);
    // A right-aligned button with no action.
    ViewBtnText *create_default_btn_with_name(const std::string &title);
    // Only creates the button in the content view; it joins no row.
    ViewBtnText *create_btn_with_name(const std::string &title);
    // Tagged buttons report to act_btn_bottom_left_btn and never end the sheet.
    ViewBtnText *create_bottom_left_btn_with_name_and_tag(const std::string &title, uint64_t tag);
    ViewBtnText *create_bottom_right_btn_with_name_and_tag(const std::string &title, uint64_t tag);

    void ViewBtnText_Clic_with_modifiers(uint64_t tag, uint64_t modifiers) override;
    virtual void act_btn_bottom_left_btn(uint64_t tag) { (void)tag; }

    // The row is not laid out again: the caller calls resize_window.
    void set_width_right_btn_for_w(uint64_t index, double w);
    void set_width_left_btn_for_w(uint64_t index, double w);
    static void _set_width_btn_for_w(ViewBtnText *btn, double w);

    // The content height less the button row (35) when there is any button.
    double get_height_without_btns() const;
    void set_dialog_bg_color(const ui::Color &c);
    static void set_tooltip_to_views(const std::string &text, const std::vector<ui::View *> &views);

    virtual void resize_window();
    virtual void set_height(uint64_t height);

    virtual void close_dialog_ok();
    virtual void close_dialog_cancel();
    virtual void close_dialog_abort();

    bool window_key_down(const ui::Event &e) override;
    void cancel_operation() override;

    int64_t dialogTag = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<ViewBtnText *> arr_btn_dialog;
    std::vector<ViewBtnText *> arr_btn_dialog_bottom_left;
    bool return_in_field_presses_ok = true;

protected:
    void end_with(int code);
    ViewBtnText *ok_btn_ = nullptr;
    ViewBtnText *cancel_btn_ = nullptr;
};

class BaseNonModalDialogDelegate : public virtual ui::WeakTarget {
public:
    virtual void BaseNonModalDialogDelegate_CloseOk(uint64_t tag) = 0;
    virtual void BaseNonModalDialogDelegate_CloseCancel(uint64_t tag) = 0;
    virtual void BaseNonModalDialogDelegate_CloseAbort(uint64_t tag) = 0;
};

class BaseNonModalDialog : public ui::Window {
public:
    // Centred on the main screen and never larger than it.
    BaseNonModalDialog(uint64_t width, uint64_t height, const std::string &title);

    ViewBtnText *create_ok_btn_with_name(const std::string &title);
    ViewBtnText *create_cancel_btn_with_name(const std::string &title);
    ViewBtnText *create_abort_btn_with_name(const std::string &title);
    ViewBtnText *create_btn_with_name(const std::string &title);

    // Report to the delegate when there is one, then hide the panel.
    void call_delegate_close_ok();
    void call_delegate_close_cancel();
    void call_delegate_close_abort();
    // Kept in front, also while the application is inactive.
    void display_always_front();
    void resize_window();

    uint64_t tag_dialog = 0;
    std::vector<ViewBtnText *> arr_btn_dialog;
    ui::Weak<BaseNonModalDialogDelegate> delegateView;
};

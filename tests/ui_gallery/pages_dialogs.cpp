// Gallery pages of the dialogs: the question sheet with three buttons, the message sheet,
// and a flipped dialog with bottom-left buttons, one of them too wide to show.
#include "gallery.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/dialog_ask.h"

namespace {

static gallery::Page ask("dialog_ask", [] {
    std::unique_ptr<ui::Window> d = DialogAsk::init_dialog_with_text_and_btns(
        "Do you really want to remove the selected tasks?", {"Ok", "Cancel", "Abort"});
    return d;
});

static gallery::Page msg("dialog_simple_msg", [] {
    std::unique_ptr<ui::Window> d = DialogSimpleMsg::init_dialog_with_text("Unable to write the file.");
    return d;
});

static gallery::Page base2("dialog_base2", [] {
    auto d = std::make_unique<BaseDialog2>(500, 200);
    d->create_ok_btn_with_name("Ok");
    d->create_cancel_btn_with_name("Cancel");
    d->create_bottom_left_btn_with_name_and_tag("Reset", 1);
    d->create_bottom_left_btn_with_name_and_tag("Too wide", 2);
    d->set_width_left_btn_for_w(1, 200);
    d->resize_window();
    std::unique_ptr<ui::Window> w = std::move(d);
    return w;
});

}  // namespace

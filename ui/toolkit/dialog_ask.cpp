/*
 * Builds a sheet that shows a question above its button row, and a one-button variant with the
 * text centred. The factories create the object and hand over to build, which gives the titles the
 * ok, cancel and abort roles in that order. Layout runs through resize_window, which lets the base
 * place the row first and then gives the text the height left.
 */
#include "ui/toolkit/dialog_ask.h"

#include "platform/core/log.h"

std::unique_ptr<DialogAsk> DialogAsk::init_dialog_with_text_and_btns(const std::string &text,
                                                                     const std::vector<std::string> &titles) {
    std::unique_ptr<DialogAsk> d(new DialogAsk());
    d->build(text, titles);
    return d;
}

void DialogAsk::build(const std::string &text, const std::vector<std::string> &titles) {
    // Leaving here keeps ui_text_question null, which is why the layout methods test it.
    if (titles.empty()) {
        zlog("ERR No buttons for dialog");
        return;
    }
    ui_text_question = content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({0, 0, 0, 0}, text, 1));
    // A question must be read whole: its text takes as many lines as it needs.
    ui_text_question->set_wraps(true);
    create_ok_btn_with_name(titles[0]);
    if (titles.size() > 1) create_cancel_btn_with_name(titles[1]);
    if (titles.size() > 2) create_abort_btn_with_name(titles[2]);
    resize_window();
}

void DialogAsk::resize_window() {
    BaseDialog2::resize_window();
    // With a content height of 125 and buttons present, the text gets 125 - 35 - 10 = 80.
    if (ui_text_question)
        ui_text_question->set_frame({10, 10, frame().width - 20, get_height_without_btns() - 10});
}

void DialogAsk::set_height(uint64_t h) {
    BaseDialog2::set_height(h);
    resize_window();
}

void DialogAsk::set_width_btn_for_btn(uint64_t w, uint64_t index) {
    if (index >= arr_btn_dialog.size()) return;
    _set_width_btn_for_w(arr_btn_dialog[index], double(w));
}

// Holds only until the next resize_window, which computes the text's frame afresh.
void DialogAsk::set_height_text(double h) {
    if (!ui_text_question) return;
    ui::Rect f = ui_text_question->frame();
    ui_text_question->set_frame({f.x, f.y, f.width, h});
}

void DialogAsk::resize_view() {
    zlog("Deprecated : DialogAsk::resize_view");
    resize_window();
}

std::unique_ptr<DialogSimpleMsg> DialogSimpleMsg::init_dialog_with_text(const std::string &text) {
    std::unique_ptr<DialogSimpleMsg> d(new DialogSimpleMsg());
    d->build(text, {"Ok"});
    if (d->ui_text_question) d->ui_text_question->set_alignment_to_center();
    return d;
}

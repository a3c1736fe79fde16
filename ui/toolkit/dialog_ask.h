#pragma once
// The question sheet (text above one to three role buttons: 1, 0, -1001) and its
// one-button message form.
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_label.h"

class DialogAsk : public BaseDialog2 {
public:
    // 500 x 125. Titles past the third are ignored; no title logs and gives a bare dialog.
    static std::unique_ptr<DialogAsk> init_dialog_with_text_and_btns(const std::string &text,
                                                                     const std::vector<std::string> &titles);

    void resize_window() override;
    void set_height(uint64_t height) override;
    // Index past the buttons: ignored. The row follows at the next resize_window.
    void set_width_btn_for_btn(uint64_t w, uint64_t index);
    void set_height_text(double h);
    void resize_view();

    ViewLabel *ui_text_question = nullptr;

protected:
    DialogAsk() : BaseDialog2(500, 125) {}
    void build(const std::string &text, const std::vector<std::string> &titles);
};

class DialogSimpleMsg : public DialogAsk {
public:
    static std::unique_ptr<DialogSimpleMsg> init_dialog_with_text(const std::string &text);

private:
    DialogSimpleMsg() = default;
};

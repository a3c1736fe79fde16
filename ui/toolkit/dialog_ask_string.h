#pragma once
// Sheets asking for one line of text, ended by "Ok" (1) or "Cancel" (0): a plain one; one
// that refuses an empty text or a taken one, with an error line and the confirm button
// disabled meanwhile; and one listing known strings filtered by what is typed, whose
// subclasses judge the text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_label_lists.h"
#include "ui/toolkit/view_simple_image.h"
#include "ui/toolkit/view_text_entry.h"

class DialogAskString : public BaseDialog2 {
public:
    // width x 150, the entry editable and showing `text`.
    static std::unique_ptr<DialogAskString> init_dialog_with_width_and_title_and_default_text(uint64_t width,
                                                                                            const std::string &title,
                                                                                            const std::string &text);
    std::string get_str_entry() const { return ui_text_entry->string_value(); }

    ViewLabel *ui_text_title = nullptr;
    ViewTextEntry *ui_text_entry = nullptr;

protected:
    explicit DialogAskString(uint64_t width) : BaseDialog2(width, 150) {}
};

class DialogAskStringNotExists : public BaseDialog2, public ViewTextFieldDelegate {
public:
    // width x 190; the error of an empty default text shows at once.
    static std::unique_ptr<DialogAskStringNotExists> init_dialog_with_width_and_title_and_default_text_and_ok_btn(
        uint64_t width, const std::string &title, const std::string &text, const std::string &ok_title);
    void set_err_visibility(bool on);
    // Judges the entry's text: empty (unless allowed), then taken (exact comparison).
    void act_text_changed();
    // The entry stops reporting here: closing the window ends its editing after this
    // object is gone.
    ~DialogAskStringNotExists() override;
    void controlTextDidChange(ViewTextEntry *field) override;
    std::string get_str_entry() const { return ui_text_entry->string_value(); }

    ViewLabel *ui_text_title = nullptr;
    ViewTextEntry *ui_text_entry = nullptr;
    View_SimpleImage *ui_picto_err = nullptr;
    ViewLabel *ui_lab_err = nullptr;
    std::vector<std::string> arr_already_exists;
    bool allowEmptyStr = false;
    std::string errorMsgAlreadyExists = "Error : Text already exists";
    std::string errorMsgEmpty = "Error : Text can't be empty";

protected:
    explicit DialogAskStringNotExists(uint64_t width) : BaseDialog2(width, 190) {}
};

class DialogAskStringAdvanced : public BaseDialog2, public ViewTextFieldDelegate, public ViewListLabelDelegate {
public:
    // Builds the controls without laying them out: the subclass sets the known strings
    // and the default text, then calls resize_window.
    static std::unique_ptr<DialogAskStringAdvanced> init_dialog_with_width_and_height_and_title(
        uint64_t width, uint64_t height, const std::string &title);
    void set_array_str(const std::vector<std::string> &strings);
    void set_default_text(const std::string &text);
    void resize_window() override;
    // The verdict on a text: the base refreshes the list and accepts. Subclasses call it,
    // fill the result line and answer whether the text may be confirmed.
    virtual bool act_text_changed(const std::string &text);
    // Enables the confirm button by the verdict.
    void int_act_text_changed(const std::string &text);
    ~DialogAskStringAdvanced() override;
    void controlTextDidChange(ViewTextEntry *field) override;
    void ViewListLabelDelegate_ClicLine_for_line(uint64_t tag, uint64_t line) override;
    void refresh_list_lab();
    // The known strings containing the entry's text, ignoring case and diacritics.
    void refresh_search_str();
    std::string get_str_entry() const { return ui_text_entry->string_value(); }

    ViewLabel *ui_text_title = nullptr;
    ViewTextEntry *ui_text_entry = nullptr;
    ViewLabel *ui_text_result = nullptr;
    ViewListLabel *ui_list_str = nullptr;
    std::vector<std::string> arr_all_str;
    std::vector<std::string> arr_search_str;
    double offset_list_lab = 0;

protected:
    DialogAskStringAdvanced(uint64_t width, uint64_t height) : BaseDialog2(width, height) {}
    void build(const std::string &title);
};

/*
 * Builds three sheets that ask for one line of text, two of which judge it as it changes. In those
 * two the entry reports each edit to the dialog, which reads the text back, updates its error line
 * or its list, and enables or disables the first button by the verdict. The plain sheet does no
 * checking. The filtering sheet keeps two lists, the known strings and those matching the entry,
 * and a click on a line copies the match into the entry and judges it again.
 */
#include "ui/toolkit/dialog_ask_string.h"

#include "platform/core/log.h"
#include "ui/toolkit/text_search.h"

// ---------------------------------------------------------------- plain

std::unique_ptr<DialogAskString> DialogAskString::init_dialog_with_width_and_title_and_default_text(
    uint64_t width, const std::string &title, const std::string &text) {
    std::unique_ptr<DialogAskString> d(new DialogAskString(width));
    // The frames are computed once from the content width, so the title and the entry keep a
    // margin of 10 on both sides.
    const double W = d->content_view()->bounds().width;
    d->ui_text_title =
        d->content_view()->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 20, W - 20, 25}, title, 1));
    d->ui_text_title->set_wraps(true);
    d->ui_text_entry = d->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 60, W - 20, 25}));
    d->ui_text_entry->set_string_value(text);
    d->ui_text_entry->enable_text_edition();
    d->create_ok_btn_with_name("Ok");
    d->create_cancel_btn_with_name("Cancel");
    d->resize_window();
    return d;
}

// ---------------------------------------------------------------- refusing

std::unique_ptr<DialogAskStringNotExists> DialogAskStringNotExists::init_dialog_with_width_and_title_and_default_text_and_ok_btn(
    uint64_t width, const std::string &title, const std::string &text, const std::string &ok_title) {
    std::unique_ptr<DialogAskStringNotExists> d(new DialogAskStringNotExists(width));
    ui::View *c = d->content_view();
    const double W = c->bounds().width;
    d->ui_text_title = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 20, W - 20, 25}, title, 1));
    d->ui_text_title->set_wraps(true);
    auto entry = ViewTextEntry::initWithFrame({10, 60, W - 20, 25});
    entry->set_string_value("");
    entry->enable_text_edition();
    d->ui_text_entry = c->add_subview(std::move(entry));
    d->ui_text_entry->textFieldDelegate = d.get();
    d->ui_text_entry->set_string_value(text);
    d->ui_picto_err = c->add_subview(View_SimpleImage::init_with_frame_and_image_named({10, 100, 25, 25}, "STATE_ENDED_ERROR.png"));
    d->ui_picto_err->set_hidden(true);
    d->ui_lab_err = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({45, 100, W - 55, 25}, "Error :", 1));
    d->ui_lab_err->set_wraps(true);
    // No button exists yet, so this only hides the error line; set_err_visibility tests for an
    // empty row because of this call.
    d->set_err_visibility(false);
    d->create_ok_btn_with_name(ok_title);
    d->create_cancel_btn_with_name("Cancel");
    d->ui_text_entry->enable_text_edition();
    // The first verdict must follow the creation of the buttons, or the confirm button would miss
    // its state. At this point arr_already_exists is still empty and allowEmptyStr still false: a
    // caller that sets them afterwards calls act_text_changed to have the default text judged by
    // them.
    d->act_text_changed();
    d->resize_window();
    return d;
}

void DialogAskStringNotExists::set_err_visibility(bool on) {
    ui_picto_err->set_hidden(!on);
    ui_lab_err->set_hidden(!on);
    // Index 0 stands for the confirm button, so that button has to be created before Cancel.
    if (!arr_btn_dialog.empty()) arr_btn_dialog[0]->set_enabled_state(!on);
}

void DialogAskStringNotExists::act_text_changed() {
    const std::string text = ui_text_entry->string_value();
    // When empty text is allowed it still goes through the list below, so an empty string among
    // the taken ones refuses it.
    if (text.empty() && !allowEmptyStr) {
        ui_lab_err->set_string_value(errorMsgEmpty);
        set_err_visibility(true);
        return;
    }
    // With "Cam" taken, "Cam" is refused while "cam" and "Cam " pass, as neither case nor spaces
    // are evened out.
    for (const std::string &s : arr_already_exists)
        if (s == text) {
            ui_lab_err->set_string_value(errorMsgAlreadyExists);
            set_err_visibility(true);
            return;
        }
    set_err_visibility(false);
}

DialogAskStringNotExists::~DialogAskStringNotExists() {
    if (ui_text_entry) ui_text_entry->textFieldDelegate = nullptr;
}

void DialogAskStringNotExists::controlTextDidChange(ViewTextEntry *) { act_text_changed(); }

// ---------------------------------------------------------------- with known strings

std::unique_ptr<DialogAskStringAdvanced> DialogAskStringAdvanced::init_dialog_with_width_and_height_and_title(
    uint64_t width, uint64_t height, const std::string &title) {
    std::unique_ptr<DialogAskStringAdvanced> d(new DialogAskStringAdvanced(width, height));
    d->build(title);
    return d;
}

// The widths of 100 are placeholders that resize_window replaces. The confirm button is not judged
// here; its state is first set by set_default_text or an edit.
void DialogAskStringAdvanced::build(const std::string &title) {
    ui::View *c = content_view();
    ui_text_title = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 10, 100, 25}, title, 1));
    ui_text_title->set_wraps(true);
    ui_text_entry = c->add_subview(ViewTextEntry::initWithFrame({10, 45, 100, 25}));
    ui_text_entry->set_string_value("");
    ui_text_entry->enable_text_edition();
    ui_text_entry->textFieldDelegate = this;
    ui_text_result = c->add_subview(ViewLabel::init_with_frame_and_text_and_type({10, 80, 100, 25}, "", 1));
    ui_text_result->set_wraps(true);
    auto list = ViewListLabel::init_with_frame({10, 115, 100, 100});
    list->height_lab = 30;
    list->delegateView = this;
    ui_list_str = c->add_subview(std::move(list));
    create_ok_btn_with_name("Ok");
    create_cancel_btn_with_name("Cancel");
}

// Refreshes the list without a new verdict, so the strings go in before set_default_text, whose
// verdict may depend on them.
void DialogAskStringAdvanced::set_array_str(const std::vector<std::string> &strings) {
    arr_all_str = strings;
    refresh_list_lab();
}

void DialogAskStringAdvanced::set_default_text(const std::string &text) {
    // The entry is filled before the verdict because the filter reads the entry, not the argument.
    ui_text_entry->set_string_value(text);
    int_act_text_changed(text);
}

void DialogAskStringAdvanced::resize_window() {
    BaseDialog2::resize_window();
    const double Wc = content_view()->bounds().width - 20;
    const double B = get_height_without_btns();
    const double O = offset_list_lab;
    ui_text_title->set_frame({10, 10, Wc, 25});
    ui_text_entry->set_frame({10, 45, Wc, 25});
    ui_text_result->set_frame({10, 80, Wc, 25});
    // The list takes what is left above the button row, less a margin of 10. With a content height
    // of 300 and the row present, B is 265: an offset of 0 gives a list 140 high at 115, an offset
    // of 30 one 110 high at 145. The offset makes room for a subclass's own controls under the
    // result line.
    ui_list_str->set_frame({10, 115 + O, Wc, B - (115 + O) - 10});
    ui_list_str->resize_view();
}

bool DialogAskStringAdvanced::act_text_changed(const std::string &) {
    refresh_list_lab();
    return true;
}

void DialogAskStringAdvanced::int_act_text_changed(const std::string &text) {
    const bool ok = act_text_changed(text);
    if (!arr_btn_dialog.empty()) arr_btn_dialog[0]->set_enabled_state(ok);
}

// Both the entry and the list were given this object as delegate in build, so both are detached
// before it goes.
DialogAskStringAdvanced::~DialogAskStringAdvanced() {
    if (ui_text_entry) ui_text_entry->textFieldDelegate = nullptr;
    if (ui_list_str) ui_list_str->delegateView = nullptr;
}

void DialogAskStringAdvanced::controlTextDidChange(ViewTextEntry *field) { int_act_text_changed(field->string_value()); }

void DialogAskStringAdvanced::ViewListLabelDelegate_ClicLine_for_line(uint64_t, uint64_t line) {
    // The line counts within the filtered strings on display, not within arr_all_str.
    if (line >= arr_search_str.size()) {
        zlog("Invalid index line : %lu", (unsigned long)line);
        return;
    }
    // A copy is needed, not a reference: the verdict below refreshes the filter, which clears
    // arr_search_str and would destroy the string while it is in use.
    const std::string s = arr_search_str[line];
    ui_text_entry->set_string_value(s);
    int_act_text_changed(s);
}

void DialogAskStringAdvanced::refresh_list_lab() {
    refresh_search_str();
    ui_list_str->refresh_with_arr_str(arr_search_str);
}

// Rebuilds the matches from scratch, keeping the order and any duplicates of arr_all_str. An empty
// entry lists everything; "cafe" keeps "Café noir".
void DialogAskStringAdvanced::refresh_search_str() {
    arr_search_str.clear();
    const std::string text = ui_text_entry->string_value();
    for (const std::string &s : arr_all_str)
        if (text.empty() || toolkit::contains_ignoring_case_and_diacritics(s, text)) arr_search_str.push_back(s);
}

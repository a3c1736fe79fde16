#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/dialog_ask_string.h"
#include "ui/toolkit/text_search.h"

using ui::Rect;

namespace {

// A verdict of its own: texts starting with "x" are refused.
class RefusingX : public DialogAskStringAdvanced {
public:
    static std::unique_ptr<RefusingX> make() {
        std::unique_ptr<RefusingX> d(new RefusingX());
        d->build("Preset name :");
        return d;
    }
    bool act_text_changed(const std::string &text) override {
        DialogAskStringAdvanced::act_text_changed(text);
        const bool ok = text.rfind("x", 0) != 0;
        ui_text_result->set_string_value(ok ? "" : "refused");
        return ok;
    }

private:
    RefusingX() : DialogAskStringAdvanced(500, 600) {}
};

}  // namespace

TEST(TextSearch, IgnoresCaseAndDiacritics) {
    const struct {
        const char *text, *needle;
        bool expected;
    } cases[] = {
        {"HAP Fast", "hap", true},
        {"Audio", "hap", false},
        {"Preset", "\xc3\xa9", true},              // é finds e
        {"\xc3\xa9t\xc3\xa9", "ETE", true},         // E finds é
        {"e\xcc\x81", "\xc3\x89", true},           // decomposed é against composed É
        {"\xc4\xb0stanbul", "istanbul", true},     // İ folds to i with a dot above
        {"na\xc3\xafve", "naive", true},
        {"stra\xc3\x9f" "e", "STRASSE", true},
        {"abc", "", true},
        {"", "a", false},
        {"\xff\xfe", "a", false},                   // not UTF-8: no crash
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
        EXPECT_EQ(toolkit::contains_ignoring_case_and_diacritics(c.text, c.needle), c.expected);
    }
}

class AskString : public uitest::UiTest {};

TEST_F(AskString, PlainDialogHandsBackTheText) {
    ui::Window *w = make_window({0, 0, 800, 600});
    auto *d = keep(DialogAskString::init_dialog_with_width_and_title_and_default_text(400, "Name :", "abc"));
    EXPECT_EQ(d->ui_text_title->frame(), (Rect{10, 20, 380, 25}));
    EXPECT_EQ(d->ui_text_entry->frame(), (Rect{10, 60, 380, 25}));
    EXPECT_EQ(d->arr_btn_dialog[0]->frame().y, 115);
    EXPECT_TRUE(d->ui_text_entry->is_editable());
    std::string got;
    int code = -1;
    w->begin_sheet(d, [&](int c) {
        code = c;
        got = d->get_str_entry();
    });
    retype(d, d->ui_text_entry, "xyz");
    press(top_sheet(*w), "Ok");
    drain();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(got, "xyz");
}

TEST_F(AskString, RefusesEmptyAndTakenTexts) {
    ui::Window *w = make_window({0, 0, 800, 600});
    auto *d = keep(DialogAskStringNotExists::init_dialog_with_width_and_title_and_default_text_and_ok_btn(
        400, "Name :", "", "Create"));
    EXPECT_EQ(d->arr_btn_dialog[0]->frame().y, 155);
    EXPECT_EQ(d->ui_picto_err->frame(), (Rect{10, 100, 25, 25}));
    EXPECT_FALSE(d->ui_lab_err->is_hidden());
    EXPECT_FALSE(d->ui_picto_err->is_hidden());
    EXPECT_EQ(d->ui_lab_err->string_value(), "Error : Text can't be empty");
    EXPECT_FALSE(d->arr_btn_dialog[0]->is_enabled());

    d->arr_already_exists = {"Preset A"};
    w->begin_sheet(d, [](int) {});
    retype(d, d->ui_text_entry, "Preset A");
    EXPECT_EQ(d->ui_lab_err->string_value(), "Error : Text already exists");
    EXPECT_FALSE(d->arr_btn_dialog[0]->is_enabled());
    retype(d, d->ui_text_entry, "preset a");
    EXPECT_TRUE(d->ui_lab_err->is_hidden());
    EXPECT_TRUE(d->arr_btn_dialog[0]->is_enabled());

    // An allowed empty text is still refused when it is itself taken.
    d->allowEmptyStr = true;
    retype(d, d->ui_text_entry, "");
    EXPECT_TRUE(d->arr_btn_dialog[0]->is_enabled());
    d->arr_already_exists.push_back("");
    d->act_text_changed();
    EXPECT_EQ(d->ui_lab_err->string_value(), "Error : Text already exists");
    EXPECT_FALSE(d->arr_btn_dialog[0]->is_enabled());
}

TEST_F(AskString, KnownStringsFilteredAndPicked) {
    ui::Window *w = make_window({0, 0, 800, 800});
    auto *d = keep(RefusingX::make());
    d->set_array_str({"HAP Fast", "Hap Slow", "Audio", "xHAP", "R\xc3\xa9sum\xc3\xa9"});
    d->set_default_text("");
    d->resize_window();
    EXPECT_EQ(d->ui_list_str->frame(), (Rect{10, 115, 480, 440}));
    EXPECT_EQ(d->ui_list_str->nb_useful_lab, 5u);
    EXPECT_DOUBLE_EQ(d->ui_list_str->height_lab, 30);
    w->begin_sheet(d, [](int) {});
    retype(d, d->ui_text_entry, "hap");
    EXPECT_EQ(d->arr_search_str, (std::vector<std::string>{"HAP Fast", "Hap Slow", "xHAP"}));
    retype(d, d->ui_text_entry, "\xc3\xa9");
    EXPECT_EQ(d->arr_search_str, (std::vector<std::string>{"R\xc3\xa9sum\xc3\xa9"}));
    retype(d, d->ui_text_entry, "e");
    EXPECT_EQ(d->arr_search_str, (std::vector<std::string>{"R\xc3\xa9sum\xc3\xa9"}));

    // A click on a listed line takes its string and is judged.
    retype(d, d->ui_text_entry, "hap");
    click(d->ui_list_str->arr_view[2]);
    drain();
    EXPECT_EQ(d->get_str_entry(), "xHAP");
    EXPECT_EQ(d->arr_search_str, (std::vector<std::string>{"xHAP"}));
    EXPECT_EQ(d->ui_text_result->string_value(), "refused");
    EXPECT_FALSE(d->arr_btn_dialog[0]->is_enabled());
    d->ViewListLabelDelegate_ClicLine_for_line(0, 1);
    EXPECT_TRUE(log().contains("Invalid index line : 1"));
    EXPECT_EQ(d->get_str_entry(), "xHAP");
    d->ViewListLabelDelegate_ClicLine_for_line(0, 0);
    EXPECT_FALSE(d->arr_btn_dialog[0]->is_enabled());
    retype(d, d->ui_text_entry, "Hap Slow");
    EXPECT_TRUE(d->arr_btn_dialog[0]->is_enabled());
}

// The naming editors on their own: the mask editor's token insertion and rows, the target
// folder's shape, the results' rows, the rule list of the text replacement, and the two
// naming groups' layouts.
#include <gtest/gtest.h>

#include "ui/panels/view_audio_naming_params.h"
#include "ui/panels/view_naming_mask_params.h"
#include "ui/panels/view_naming_results.h"
#include "ui/panels/view_naming_target_folder.h"
#include "ui/panels/view_src_text_replacement.h"
#include "ui/panels/view_video_naming_params.h"
#include "ui_taskparams/group_test.h"

class NamingPanels : public GroupTest {
protected:
    RefreshCounter &refresh = counter;
    ViewNamingMaskParams *add_mask_editor(double width = 460) {
        auto *m = w->content_view()->add_subview(make_naming_mask_editor(ViewNamingMaskParams::video_tokens(), true));
        m->set_frame({10, 10, width, m->get_need_height_for_width(width)});
        m->resize_view();
        m->delegateGlobalRefresh = &refresh;
        return m;
    }
};

// A token goes in at the insertion point the entry had when typing ended (in UTF-16 units,
// as the entry counts them), after a "_" unless one is already before it.
TEST_F(NamingPanels, MaskTokenInsertion) {
    ViewNamingMaskParams *m = add_mask_editor();
    struct Case {
        const char *text;
        int caret;       // -1: never edited (the insertion point stays at the end)
        int selected;    // length of the selection when typing ended
        int button;
        const char *result;
        int64_t remembered;  // the insertion point afterwards; -1: unchanged at the end
    };
    const Case cases[] = {
        {"", -1, 0, 0, "[src_name]", -1},
        {"[src_name]", 10, 0, 1, "[src_name]_[width]x[height]", -1},
        {"ab", 0, 0, 2, "[codec]ab", 7},
        {"a_b", 2, 0, 2, "a_[codec]b", 9},
        {"ab", 1, 0, 2, "a_[codec]b", 9},
        {"\xc3\xa9\xf0\x9f\x98\x80", 1, 0, 2, "\xc3\xa9_[codec]\xf0\x9f\x98\x80", 9},
        // Selected text stays: the token goes in before it.
        {"abcd", 1, 2, 2, "a_[codec]bcd", 9},
        {"abc_", 4, 0, 2, "abc_[codec]", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        m->set_naming_mask(std::string(c.text));
        if (c.caret >= 0) {
            click(m->ui_entry_mask);
            ASSERT_TRUE(m->ui_entry_mask->is_editing());
            m->ui_entry_mask->set_selected_range(c.caret, c.selected);
        }
        refresh.preview = 0;
        click(m->arr_ui_btn_mask[size_t(c.button)]);
        drain();
        EXPECT_FALSE(m->ui_entry_mask->is_editing());
        EXPECT_EQ(m->ui_entry_mask->string_value(), c.result);
        EXPECT_EQ(m->get_naming_mask(), std::optional<std::string>(c.result));
        EXPECT_FALSE(m->is_multiple_val());
        // The end of typing and the token each ask once.
        EXPECT_EQ(refresh.preview, c.caret >= 0 ? 2 : 1);
        EXPECT_EQ(m->entry_mask_is_cursor_at_end, c.remembered < 0);
        if (c.remembered >= 0) {
            EXPECT_EQ(m->entry_mask_pos_cursor, c.remembered);
        }
    }
}

// Two tokens in a row: the second always follows the first.
TEST_F(NamingPanels, MaskSecondTokenFollowsTheFirst) {
    ViewNamingMaskParams *m = add_mask_editor();
    for (int caret : {0, 1, 2}) {
        SCOPED_TRACE(caret);
        m->set_naming_mask(std::string("ab"));
        click(m->ui_entry_mask);
        m->ui_entry_mask->set_selected_range(caret, 0);
        click(m->arr_ui_btn_mask[0]);
        click(m->arr_ui_btn_mask[2]);
        drain();
        const std::string s = m->ui_entry_mask->string_value();
        EXPECT_NE(s.find("[src_name]_[codec]"), std::string::npos) << s;
    }
}

// Several values: an empty entry that reads back as several values until a token or text
// fills it; an emptied entry outside that state reads back as no mask.
TEST_F(NamingPanels, MaskSeveralValues) {
    ViewNamingMaskParams *m = add_mask_editor();
    m->set_naming_mask(std::string("x"));
    m->set_is_multiple_val();
    EXPECT_EQ(m->ui_entry_mask->string_value(), "");
    EXPECT_TRUE(m->is_multiple_val());
    EXPECT_EQ(m->get_naming_mask(), std::nullopt);
    click(m->arr_ui_btn_mask[2]);
    drain();
    EXPECT_FALSE(m->is_multiple_val());
    EXPECT_EQ(m->get_naming_mask(), std::optional<std::string>("[codec]"));
    m->set_naming_mask(std::nullopt);
    EXPECT_FALSE(m->is_multiple_val());
    EXPECT_EQ(m->get_naming_mask(), std::nullopt);
    EXPECT_TRUE(m->entry_mask_is_cursor_at_end);
    EXPECT_EQ(m->entry_mask_pos_cursor, 0);
    // Typed text ends the state as well, and its end asks for a refresh.
    m->set_is_multiple_val();
    refresh.preview = 0;
    click(m->ui_entry_mask);
    type_text(w, "abc");
    w->make_first_responder(nullptr);
    drain();
    EXPECT_FALSE(m->is_multiple_val());
    EXPECT_EQ(m->get_naming_mask(), std::optional<std::string>("abc"));
    EXPECT_EQ(refresh.preview, 1);
    EXPECT_TRUE(m->entry_mask_is_cursor_at_end);
    EXPECT_FALSE(m->ui_entry_mask->is_editable());
}

// Rows of buttons by width, and the buttons' places on them (the view is not flipped: rows
// go down from the top edge).
TEST_F(NamingPanels, MaskRowsAndHeights) {
    ViewNamingMaskParams *m = add_mask_editor();
    struct Case {
        double width;
        uint64_t rows;
    };
    // Ten buttons 110 wide with 5 between them: n per row when 115n - 5 <= width.
    for (const Case &c : {Case{100, 0}, Case{109.9, 0}, Case{110, 10}, Case{224, 10}, Case{225, 5}, Case{460, 3},
                          Case{570, 2}, Case{1145, 1}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(m->get_nb_lines_for_width(c.width), c.rows);
        EXPECT_EQ(m->get_need_height_for_width(c.width), 55 + 30 * double(c.rows));
    }
    // Laid out at 460: four buttons on the first two rows, two on the third.
    const double H = m->bounds().height;
    EXPECT_EQ(H, 145);
    EXPECT_EQ(m->ui_lab_output_name->frame(), (ui::Rect{0, H - 25, 460, 25}));
    EXPECT_EQ(m->ui_entry_mask->frame(), (ui::Rect{0, H - 55, 460, 25}));
    for (size_t i = 0; i < m->arr_ui_btn_mask.size(); i++) {
        SCOPED_TRACE(i);
        const ui::Rect f = m->arr_ui_btn_mask[i]->frame();
        EXPECT_EQ(f.x, 115.0 * double(i % 4));
        EXPECT_EQ(H - f.max_y(), 60 + 30 * double(i / 4));
        EXPECT_FALSE(m->arr_ui_btn_mask[i]->is_hidden());
    }
    // Narrower than a button: the buttons are hidden.
    m->set_frame({10, 10, 100, 55});
    m->resize_view();
    for (ViewBtnText *b : m->arr_ui_btn_mask) EXPECT_TRUE(b->is_hidden());
}

// The two token tables, with their tooltips, and what creation refuses.
TEST_F(NamingPanels, MaskTokensAndFaultyArrays) {
    ViewNamingMaskParams *video = add_mask_editor();
    ASSERT_EQ(video->arr_ui_btn_mask.size(), 10u);
    EXPECT_EQ(video->arr_ui_btn_mask[5]->tool_tip(), "Date when input file have been add to the renderqueue");
    EXPECT_EQ(video->arr_mask_key[8], "[crop_x]_[crop_y]");
    auto audio = make_naming_mask_editor(ViewNamingMaskParams::audio_tokens(), false);
    ASSERT_EQ(audio->arr_ui_btn_mask.size(), 4u);
    for (ViewBtnText *b : audio->arr_ui_btn_mask) EXPECT_EQ(b->tool_tip(), "Add mask to output name");
    EXPECT_EQ(audio->arr_mask_key, (std::vector<std::string>{"[src_name]", "[ch_count]", "[YYYY][MM][DD]", "[hh]_[mm]"}));

    auto bad = ViewNamingMaskParams::init_with_frame_and_arr_btn_name_and_arr_mask_key_and_width_btn(
        {0, 0, 300, 100}, {"A", "B"}, {"[a]"}, 110);
    EXPECT_TRUE(bad->arr_ui_btn_mask.empty());
    EXPECT_TRUE(log().contains("ERR : Invalid naming mask arr length (2 ; 1)"));
    audio->set_tooltip_from_arr({"1", "2", "3", "4", "5"});
    EXPECT_TRUE(log().contains("DEV !! : More tooltip (5) in naming mask params than buttons (4)"));
    EXPECT_EQ(audio->arr_ui_btn_mask[3]->tool_tip(), "4");
    // A tag outside the table changes nothing.
    video->set_naming_mask(std::string("m"));
    video->ViewBtnText_Clic_with_modifiers(10, 0);
    EXPECT_TRUE(log().contains("ERR : Invalid btn tag : 10"));
    EXPECT_EQ(video->ui_entry_mask->string_value(), "m");
}

// Disabled, the caption, the entry and every button are; a click on the entry then does
// not start editing.
TEST_F(NamingPanels, MaskEnabledState) {
    ViewNamingMaskParams *m = add_mask_editor();
    m->set_enabled_state(false);
    EXPECT_FALSE(m->ui_lab_output_name->is_enabled());
    EXPECT_FALSE(m->ui_entry_mask->isEnabled);
    for (ViewBtnText *b : m->arr_ui_btn_mask) EXPECT_FALSE(b->is_enabled());
    click(m->ui_entry_mask);
    EXPECT_FALSE(m->ui_entry_mask->is_editing());
    m->set_enabled_state(true);
    for (ViewBtnText *b : m->arr_ui_btn_mask) EXPECT_TRUE(b->is_enabled());
}

// ---------------------------------------------------------------- target folder

// The shape follows the folder mode and the hierarchy mode (-1: several values).
TEST_F(NamingPanels, TargetFolderShape) {
    auto *t = w->content_view()->add_subview(ViewNamingTargetFolder::init());
    t->set_frame({10, 10, 400, 150});
    t->resize_view();
    struct Case {
        int64_t mode, hierarchy;
        bool rows_shown, chooser_enabled, count_enabled;
        double height;
    };
    const Case cases[] = {
        {0, 0, false, false, false, 90},  {1, 0, true, true, false, 150}, {1, 1, true, true, true, 150},
        {1, 2, true, true, true, 150},    {-1, 1, false, true, false, 90}, {1, -1, true, true, false, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.hierarchy);
        t->set_folder_mode_and_mv(uint32_t(std::max<int64_t>(c.mode, 0)), c.mode < 0);
        t->set_keep_folder_mode_and_mv(uint32_t(std::max<int64_t>(c.hierarchy, 0)), c.hierarchy < 0);
        t->refresh_content();
        EXPECT_EQ(t->get_need_height(), c.height);
        for (ui::View *v : std::initializer_list<ui::View *>{t->ui_lab_combo_keep_folder_hierarchy,
                                                            t->ui_combo_keep_folder_hierarchy, t->ui_lab_spinbox_nb_folders,
                                                            t->ui_spin_nb_folders_keep_hierarchy})
            EXPECT_EQ(v->is_hidden(), !c.rows_shown);
        EXPECT_EQ(t->ui_choose_folder->is_enabled, c.chooser_enabled);
        EXPECT_EQ(t->ui_spin_nb_folders_keep_hierarchy->isEnabled, c.count_enabled);
        EXPECT_EQ(t->ui_lab_spinbox_nb_folders->is_enabled(), c.count_enabled);
    }
    // Places: the hidden rows start 5 under the chooser (45 high at y 30).
    EXPECT_EQ(t->ui_combo_mode->frame(), (ui::Rect{95, 0, 305, 25}));
    EXPECT_EQ(t->ui_choose_folder->frame(), (ui::Rect{0, 30, 400, 45}));
    EXPECT_EQ(t->ui_combo_keep_folder_hierarchy->frame(), (ui::Rect{155, 80, 245, 25}));
    EXPECT_EQ(t->ui_spin_nb_folders_keep_hierarchy->frame(), (ui::Rect{155, 110, 150, 25}));
    // Disabled, everything is.
    t->set_enabled_state(false);
    EXPECT_FALSE(t->ui_combo_mode->isEnabled);
    EXPECT_FALSE(t->ui_choose_folder->is_enabled);
    EXPECT_FALSE(t->ui_combo_keep_folder_hierarchy->isEnabled);
}

// Values in and out, with several values and the values the setters refuse.
TEST_F(NamingPanels, TargetFolderValues) {
    auto *t = w->content_view()->add_subview(ViewNamingTargetFolder::init());
    t->set_folder_mode_and_mv(5, false);
    EXPECT_TRUE(log().contains("Unknown folder mode : 5"));
    EXPECT_EQ(t->ui_combo_mode->get_str_value(), std::optional<std::string>("Same as source"));
    t->set_keep_folder_mode_and_mv(7, false);
    EXPECT_EQ(t->ui_combo_keep_folder_hierarchy->get_str_value(), std::optional<std::string>("No"));
    t->set_combo_folder_mode(2);
    EXPECT_TRUE(log().contains("Invalid target folder mode"));
    EXPECT_EQ(t->ui_combo_mode->get_value(), 0);
    t->set_combo_folder_mode(1);
    EXPECT_EQ(t->ui_combo_mode->get_value(), 1);
    EXPECT_FALSE(t->ui_combo_keep_folder_hierarchy->is_hidden());

    t->set_custom_folder_and_mv(std::string("/tmp/out"), false);
    t->set_keep_folder_mode_and_mv(2, false);
    t->set_nb_folder_to_keep_and_mv(3, false);
    bool mv = false;
    EXPECT_EQ(t->get_target_folder_mode(&mv), 1u);
    EXPECT_EQ(t->get_custom_folder(&mv), std::optional<std::string>("/tmp/out"));
    EXPECT_EQ(t->get_keep_folder_mode(&mv), 2u);
    EXPECT_EQ(t->get_nb_folders_to_keep_ignore(&mv), 3u);
    EXPECT_FALSE(mv);
    // Several values read back as several values, each with its fallback.
    const std::function<void(bool *)> getters[] = {
        [t](bool *m) {
            t->set_folder_mode_and_mv(1, true);
            EXPECT_EQ(t->get_target_folder_mode(m), 0u);
        },
        [t](bool *m) {
            t->set_custom_folder_and_mv(std::string("/x"), true);
            EXPECT_EQ(t->get_custom_folder(m), std::nullopt);
        },
        [t](bool *m) {
            t->set_keep_folder_mode_and_mv(1, true);
            EXPECT_EQ(t->get_keep_folder_mode(m), 0u);
        },
        [t](bool *m) { t->set_nb_folder_to_keep_and_mv(4, true), t->get_nb_folders_to_keep_ignore(m); },
        // A stored count the box refuses shows as several values, so each task keeps its own.
        [t](bool *m) { t->set_nb_folder_to_keep_and_mv(1000, false), t->get_nb_folders_to_keep_ignore(m); },
        [t](bool *m) { t->set_nb_folder_to_keep_and_mv(0xFFFFFFFFu, false), t->get_nb_folders_to_keep_ignore(m); },
    };
    for (const auto &g : getters) {
        bool m = false;
        g(&m);
        EXPECT_TRUE(m);
    }
    // Reset: "Same as source", no folder, "No", 0.
    t->reset_value();
    mv = false;
    EXPECT_EQ(t->get_target_folder_mode(&mv), 0u);
    EXPECT_EQ(t->get_custom_folder(&mv), std::nullopt);
    EXPECT_EQ(t->get_keep_folder_mode(&mv), 0u);
    EXPECT_EQ(t->get_nb_folders_to_keep_ignore(&mv), 0u);
    EXPECT_FALSE(mv);
    EXPECT_TRUE(t->ui_combo_keep_folder_hierarchy->is_hidden());
}

// ---------------------------------------------------------------- results

TEST_F(NamingPanels, ResultsRowsAndHeights) {
    auto *r = w->content_view()->add_subview(ViewNamingResults::init_with_frame({10, 10, 400, 30}));
    auto visible_names = [r] {
        std::vector<std::string> names;
        for (ViewLabel *l : r->arr_ui_res_name)
            if (!l->is_hidden()) names.push_back(l->string_value());
        return names;
    };
    r->set_str_target_folder_path("/out");
    // Nothing set yet: titles hidden.
    r->resize_view();
    EXPECT_EQ(r->get_need_height(), 30);
    EXPECT_TRUE(r->ui_lab_title_target_folder_path->is_hidden());
    r->set_str_lab_pvw({"a_1.mov", "a_2.mov", "a_3.mov"});
    r->resize_view();
    EXPECT_EQ(r->get_need_height(), 180);
    EXPECT_EQ(visible_names(), (std::vector<std::string>{"a_1.mov", "a_2.mov", "a_3.mov"}));
    EXPECT_EQ(r->arr_ui_res_name[2]->frame(), (ui::Rect{10, 155, 375, 25}));
    EXPECT_EQ(r->ui_res_target_folder_path->string_value(), "/out");
    EXPECT_EQ(r->ui_res_target_folder_path->truncation(), LabelTruncation::Middle);
    EXPECT_EQ(r->arr_ui_res_name[0]->truncation(), LabelTruncation::Middle);
    EXPECT_TRUE(r->ui_lab_multiples_files->is_hidden());
    // Three to one: the two other labels are kept, hidden.
    r->set_str_lab_pvw({"b.mov"});
    r->resize_view();
    EXPECT_EQ(r->get_need_height(), 120);
    EXPECT_EQ(r->arr_ui_res_name.size(), 3u);
    EXPECT_EQ(visible_names(), (std::vector<std::string>{"b.mov"}));
    // No output of that kind: everything hidden.
    r->set_str_lab_pvw({});
    r->resize_view();
    EXPECT_EQ(r->get_need_height(), 30);
    EXPECT_TRUE(visible_names().empty());
    EXPECT_TRUE(r->ui_lab_title_target_name->is_hidden());
    // Several tasks: the note alone, on the first row.
    r->set_str_lab_pvw({"c.mov"});
    r->set_is_multiples_input_tasks(true);
    r->set_str_lab_pvw({});
    r->resize_view();
    EXPECT_EQ(r->get_need_height(), 30);
    EXPECT_FALSE(r->ui_lab_multiples_files->is_hidden());
    EXPECT_EQ(r->ui_lab_multiples_files->string_value(), "Multiples tasks selected");
    EXPECT_EQ(r->ui_lab_multiples_files->frame().y, 5);
    EXPECT_TRUE(r->ui_res_target_folder_path->is_hidden());
    EXPECT_TRUE(visible_names().empty());
}

// ---------------------------------------------------------------- text replacement

class TextReplacement : public NamingPanels {
protected:
    ViewSrcTextReplacement *p = nullptr;
    void SetUp() override {
        NamingPanels::SetUp();
        p = w->content_view()->add_subview(ViewSrcTextReplacement::init_with_frame_and_is_video({10, 10, 400, 365}, true));
        p->delegateGlobalRefresh = &refresh;
        p->set_enabled_txt_replace_with_mv(true, false);
        p->resize_view();
    }
    std::vector<std::string> rows() {
        std::vector<std::string> names;
        for (ViewItemReorganisable *r : p->ui_scroll_txt_replace->array_view)
            names.push_back(static_cast<ViewItemLabelReorganisable *>(r)->ui_lab_name->string_value());
        return names;
    }
    void type_into(ViewTextEntry *e, const std::string &text) {
        click(e);
        e->set_string_value("");
        type_text(w, text);
        w->make_first_responder(nullptr);
        drain();
        p->refresh_content();
    }
};

// "+" on an empty list, then typing the find and replace texts.
TEST_F(TextReplacement, RowsFollowTheRule) {
    click(p->ui_btn_add);
    drain();
    EXPECT_EQ(refresh.preview, 1);
    p->refresh_content();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Do nothing"}));
    EXPECT_EQ(p->get_index_first_selected_item(), 0);
    EXPECT_TRUE(p->ui_entry_find->isEnabled);
    type_into(p->ui_entry_find, "x");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Remove : 'x'"}));
    type_into(p->ui_entry_replace, "y");
    EXPECT_EQ(rows(), (std::vector<std::string>{"'x' -> 'y'"}));
    EXPECT_EQ(refresh.preview, 3);
    // "Match case" goes to the selected rule.
    click(p->ui_cb_match_case);
    drain();
    EXPECT_FALSE(p->arr_items[0]->match_case);
    EXPECT_EQ(refresh.preview, 4);
}

// "+" copies the selected rule (or the last one) to the end and selects the copy; "-"
// removes the selection and selects the last rule left; a click outside deselects.
TEST_F(TextReplacement, AddRemoveAndSelection) {
    std::vector<TxtReplaceRef> rules;
    for (const char *f : {"a", "b", "c"}) {
        auto r = SettingNamingSrcNameTxtReplace::init();
        r->txt_find = f;
        rules.push_back(r);
    }
    p->set_arr_items(rules);
    p->refresh_content();
    EXPECT_TRUE(p->ui_btn_export->is_enabled());
    // The panel works on copies.
    EXPECT_NE(p->arr_items[0], rules[0]);
    click(p->ui_scroll_txt_replace->array_view[1]);
    drain();
    EXPECT_EQ(p->get_index_first_selected_item(), 1);
    EXPECT_EQ(p->ui_entry_find->string_value(), "b");
    EXPECT_EQ(refresh.preview, 0);
    click(p->ui_btn_add);
    drain();
    p->refresh_content();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Remove : 'a'", "Remove : 'b'", "Remove : 'c'", "Remove : 'b'"}));
    EXPECT_EQ(p->get_index_first_selected_item(), 3);
    click(p->ui_btn_delete);
    drain();
    EXPECT_EQ(p->arr_items.size(), 3u);
    EXPECT_EQ(p->get_index_first_selected_item(), 2);
    // Nothing selected: "+" copies the last rule.
    p->ViewScrollReorganisableList_ClicOutside_for_scroll(0);
    EXPECT_EQ(p->get_index_first_selected_item(), -1);
    EXPECT_FALSE(p->ui_entry_find->isEnabled);
    EXPECT_FALSE(p->ui_btn_delete->is_enabled());
    EXPECT_FALSE(p->ui_cb_match_case->is_enabled());
    p->act_btn_add();
    EXPECT_EQ(p->arr_items.back()->txt_find, "c");
    p->deselect_all_items();
    p->act_btn_remove();
    EXPECT_TRUE(log().contains("Can't delete item without selected item"));
    EXPECT_EQ(p->arr_items.size(), 4u);
    // "-" on the only rule: an empty list without selection.
    p->set_arr_items({rules[0]});
    p->select_item_at_index(0);
    p->act_btn_remove();
    p->refresh_content();
    EXPECT_TRUE(p->arr_items.empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(p->ui_entry_find->isEnabled);
    p->set_arr_items({});
    EXPECT_FALSE(p->ui_btn_export->is_enabled());
    EXPECT_EQ(ViewSrcTextReplacement::uuid_str_to_index("12"), 12);
    EXPECT_EQ(ViewSrcTextReplacement::uuid_str_to_index("-1"), -1);
    EXPECT_TRUE(log().contains("Invalid UUID (can't be convert to uint : -1"));
}

// The box decides the shape; different lists show "Multiples values" and read back as
// several values until one list is given.
TEST_F(TextReplacement, ShapeAndSeveralLists) {
    auto shown = [this](ui::View *v) { return !v->is_hidden(); };
    EXPECT_EQ(p->get_need_height(), 365);
    EXPECT_TRUE(shown(p->ui_scroll_txt_replace) && shown(p->ui_btn_add) && shown(p->ui_combo_space_char));
    EXPECT_FALSE(shown(p->ui_lab_multiples_files));
    // The four buttons centred at y 245 ((400 - 335) / 2 rounded).
    EXPECT_EQ(p->ui_btn_add->frame(), (ui::Rect{33, 245, 80, 25}));
    EXPECT_EQ(p->ui_btn_export->frame(), (ui::Rect{288, 245, 80, 25}));
    p->set_mv_arr_items();
    p->refresh_content();
    EXPECT_TRUE(shown(p->ui_lab_multiples_files));
    for (ui::View *v : std::initializer_list<ui::View *>{p->ui_scroll_txt_replace, p->ui_btn_add, p->ui_btn_delete,
                                                        p->ui_btn_import, p->ui_btn_export, p->ui_entry_find,
                                                        p->ui_entry_replace})
        EXPECT_FALSE(shown(v));
    bool mv = false;
    EXPECT_TRUE(p->get_arr_items(&mv).empty());
    EXPECT_TRUE(mv);
    p->set_arr_items({SettingNamingSrcNameTxtReplace::init()});
    p->refresh_content();
    mv = false;
    EXPECT_EQ(p->get_arr_items(&mv).size(), 1u);
    EXPECT_FALSE(mv);
    EXPECT_TRUE(shown(p->ui_scroll_txt_replace));
    // Unchecked: only the box, 30 high.
    click(p->ui_cb_enabled_txt_replacement);
    drain();
    p->refresh_content();
    EXPECT_EQ(p->get_need_height(), 30);
    for (ui::View *v : std::initializer_list<ui::View *>{p->ui_combo_space_char, p->ui_cb_force_uppercase,
                                                        p->ui_scroll_txt_replace, p->ui_btn_add, p->ui_lab_multiples_files})
        EXPECT_FALSE(shown(v));
    // Space choice and boxes: values, several values and their fallbacks.
    p->set_space_char_process_with_mv(2, false);
    EXPECT_EQ(p->ui_combo_space_char->get_str_value(), std::optional<std::string>("Replace by underscore"));
    p->set_space_char_process_with_mv(9, false);
    EXPECT_EQ(p->ui_combo_space_char->get_str_value(), std::optional<std::string>("Keep"));
    p->set_space_char_process_with_mv(1, true);
    p->set_force_upper_case_with_mv(false, true);
    mv = false;
    EXPECT_EQ(p->get_space_char_process(&mv), 0u);
    EXPECT_TRUE(mv);
    mv = false;
    EXPECT_TRUE(p->get_force_upper_case(&mv));
    EXPECT_TRUE(mv);
    // Reset (enabled only): the box off and no rule.
    p->set_enabled_txt_replace_with_mv(true, true);
    p->set_enabled_state(false);
    p->reset();
    EXPECT_EQ(p->arr_items.size(), 1u);
    p->set_enabled_state(true);
    p->reset();
    mv = false;
    EXPECT_FALSE(p->get_enabled_txt_replace(&mv));
    EXPECT_FALSE(mv);
    EXPECT_TRUE(p->arr_items.empty());
}

// Import and Export go to the delegate with the panel's kind.
TEST_F(TextReplacement, ImportExportReportTheKind) {
    struct Recorder : ViewSrcTextReplacementDelegate {
        std::vector<std::string> calls;
        void ViewSrcTextReplacement_ClicImport(bool v) override { calls.push_back(v ? "import video" : "import audio"); }
        void ViewSrcTextReplacement_ClicExport(bool v) override { calls.push_back(v ? "export video" : "export audio"); }
    } rec;
    auto *audio = w->content_view()->add_subview(
        ViewSrcTextReplacement::init_with_frame_and_is_video({10, 400, 400, 365}, false));
    p->delegateView = &rec;
    audio->delegateView = &rec;
    p->set_arr_items({SettingNamingSrcNameTxtReplace::init()});
    p->refresh_content();
    click(p->ui_btn_import);
    click(p->ui_btn_export);
    audio->ViewBtnText_Clic_with_modifiers(5, 0);
    audio->ViewBtnText_Clic_with_modifiers(6, 0);
    audio->ViewBtnText_Clic_with_modifiers(9, 0);
    drain();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"import video", "export video", "import audio", "export audio"}));
    EXPECT_TRUE(log().contains("Unknown btn text src txt replacement : 9"));
}

// ---------------------------------------------------------------- naming groups

namespace {

struct ResetRecorder : ViewVideoNamingParamsDelegate, ViewAudioNamingParamsDelegate {
    std::vector<std::string> calls;
    void ViewVideoNamingParams_reset_custom_name() override { calls.push_back("video"); }
    void ViewAudioNamingParams_reset_custom_name() override { calls.push_back("audio"); }
};

std::vector<ui::View *> shown_children(ViewClosableParams *g) {
    std::vector<ui::View *> v;
    for (ui::View *c : g->ui_content_view->subviews())
        if (!c->is_hidden()) v.push_back(c);
    return v;
}

}  // namespace

// Normal and custom-name layouts: the children's places and the content height.
TEST_F(NamingPanels, VideoGroupLayouts) {
    auto *g = w->content_view()->add_subview(ViewVideoNamingParams::init_with_frame({0, 0, 485, 25}));
    g->set_close_state(false);
    g->delegateGlobalRefresh = &refresh;
    ResetRecorder rec;
    g->delegateView = &rec;
    g->set_str_lab_pvw({"clip_Hap.mov"});
    g->set_frame({0, 0, 485, g->get_need_height_for_width(485)});
    g->resize_view();
    // 90 (folder) + 145 (three rows of buttons at 460) + 30 (text replacement off) + 120 (one name) + 125.
    EXPECT_EQ(g->get_content_height_for_width(485), 90 + 145 + 30 + 120 + 125);
    EXPECT_EQ(g->ui_target_folder->frame(), (ui::Rect{10, 5, 460, 90}));
    EXPECT_EQ(g->ui_naming_mask->frame(), (ui::Rect{10, 100, 460, 145}));
    EXPECT_EQ(g->ui_src_txt_replacement->frame(), (ui::Rect{10, 255, 460, 30}));
    EXPECT_EQ(g->ui_cb_keep_versioning_at_end->frame().y, 295);
    EXPECT_EQ(g->ui_naming_results->frame(), (ui::Rect{10, 330, 460, 120}));
    EXPECT_TRUE(g->ui_btn_reset_custom_name->is_hidden());
    EXPECT_EQ(g->ui_cb_keep_versioning_at_end->tooltip,
              std::optional<std::string>(
                  "If checked, extract versioning ('_v001', '-01', ' v01'...) from source name, and put it at the end"));
    // The group grows with its editors.
    g->ui_target_folder->set_combo_folder_mode(1);
    g->ui_src_txt_replacement->set_enabled_txt_replace_with_mv(true, false);
    EXPECT_EQ(g->get_content_height_for_width(485), 150 + 145 + 365 + 120 + 125);

    g->set_have_custom_name(true);
    EXPECT_EQ(shown_children(g), (std::vector<ui::View *>{g->ui_naming_results, g->ui_btn_reset_custom_name}));
    EXPECT_EQ(g->ui_btn_reset_custom_name->frame(), (ui::Rect{10, 5, 150, 25}));
    EXPECT_EQ(g->ui_naming_results->frame().y, 35);
    EXPECT_EQ(g->get_content_height_for_width(485), 40 + 120);
    click(g->ui_btn_reset_custom_name);
    drain();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"video"}));
    EXPECT_EQ(refresh.preview, 0);
    g->set_have_custom_name(false);
    EXPECT_FALSE(g->ui_naming_mask->is_hidden());
}

// "Keep versioning at end" asks for one refresh; Reset gives every editor its default
// and asks once.
TEST_F(NamingPanels, VideoGroupResetAndVersioning) {
    auto *g = w->content_view()->add_subview(ViewVideoNamingParams::init_with_frame({0, 0, 485, 800}));
    g->set_close_state(false);
    g->resize_view();
    g->delegateGlobalRefresh = &refresh;
    g->ui_naming_mask->delegateGlobalRefresh = &refresh;
    click(g->ui_cb_keep_versioning_at_end);
    drain();
    EXPECT_EQ(refresh.preview, 1);
    bool mv = false;
    EXPECT_TRUE(g->get_keep_versioning_at_end(&mv));
    g->set_naming_mask_and_mv(std::string("a"), true);
    g->set_keep_versioning_at_end_and_mv(true, true);
    g->ui_target_folder->set_folder_mode_and_mv(1, false);
    g->ui_src_txt_replacement->set_enabled_txt_replace_with_mv(true, false);
    g->ui_src_txt_replacement->set_arr_items({SettingNamingSrcNameTxtReplace::init()});
    mv = false;
    g->get_output_mask(&mv);
    EXPECT_TRUE(mv);
    refresh.preview = 0;
    g->act_btn_reset();
    EXPECT_EQ(refresh.preview, 1);
    mv = false;
    EXPECT_EQ(g->get_output_mask(&mv), std::optional<std::string>("[src_name]_[codec]"));
    EXPECT_FALSE(g->get_keep_versioning_at_end(&mv));
    EXPECT_EQ(g->ui_target_folder->get_target_folder_mode(&mv), 0u);
    EXPECT_FALSE(g->ui_src_txt_replacement->get_enabled_txt_replace(&mv));
    EXPECT_TRUE(g->ui_src_txt_replacement->arr_items.empty());
    EXPECT_FALSE(mv);
    // Disabled, its editors are.
    g->set_enabled_state(false);
    EXPECT_FALSE(g->ui_target_folder->is_enabled);
    EXPECT_FALSE(g->ui_naming_mask->is_enabled);
    EXPECT_FALSE(g->ui_src_txt_replacement->is_enabled);
    EXPECT_FALSE(g->ui_cb_keep_versioning_at_end->is_enabled());
}

// The three layouts of the audio group, the suffix row's state and Reset.
TEST_F(NamingPanels, AudioGroupLayouts) {
    auto *g = w->content_view()->add_subview(ViewAudioNamingParams::init_with_frame({0, 0, 485, 25}));
    g->set_close_state(false);
    g->delegateGlobalRefresh = &refresh;
    ResetRecorder rec;
    g->delegateView = &rec;
    g->set_str_lab_pvw({"clip_Hap.wav"});
    auto lay_out = [g] {
        g->set_frame({0, 0, 485, g->get_need_height_for_width(485)});
        g->resize_view();
    };
    lay_out();
    // Default: the box (checked) and the results.
    EXPECT_EQ(shown_children(g), (std::vector<ui::View *>{g->ui_cb_same_as_video_hap, g->ui_naming_results}));
    EXPECT_EQ(g->ui_cb_same_as_video_hap->frame(), (ui::Rect{5, 5, 460, 25}));
    EXPECT_EQ(g->ui_naming_results->frame().y, 35);
    EXPECT_EQ(g->get_content_height_for_width(485), 40 + 120 + 10);
    bool mv = false;
    EXPECT_EQ(g->get_output_mask(&mv), std::optional<std::string>("[src_name]"));
    // Unchecked: the own naming, the suffix disabled unless one file per channel.
    click(g->ui_cb_same_as_video_hap);
    drain();
    EXPECT_EQ(refresh.preview, 1);
    lay_out();
    EXPECT_FALSE(g->ui_target_folder->is_hidden());
    EXPECT_FALSE(g->ui_naming_mask->is_hidden());
    EXPECT_FALSE(g->ui_combo_channel_name_mode->is_hidden());
    EXPECT_TRUE(g->ui_naming_mask->is_enabled);
    EXPECT_FALSE(g->ui_combo_channel_name_mode->isEnabled);
    EXPECT_EQ(g->ui_naming_mask->arr_ui_btn_mask.size(), 4u);
    // Folder at 35, the mask (one row of four at 460) under it, the suffix row 10 lower.
    EXPECT_EQ(g->ui_target_folder->frame(), (ui::Rect{10, 35, 460, 90}));
    EXPECT_EQ(g->ui_naming_mask->frame(), (ui::Rect{10, 125, 460, 85}));
    EXPECT_EQ(g->ui_combo_channel_name_mode->frame(), (ui::Rect{105, 220, 365, 25}));
    EXPECT_EQ(g->ui_src_txt_replacement->frame().y, 255);
    EXPECT_EQ(g->ui_cb_keep_versioning_at_end->frame().y, 295);
    EXPECT_EQ(g->ui_naming_results->frame().y, 330);
    EXPECT_EQ(g->get_content_height_for_width(485), 90 + 85 + 30 + 125 + 120 + 10);
    g->set_is_multi_mono_wav_files(true);
    g->refresh_content();
    EXPECT_TRUE(g->ui_combo_channel_name_mode->isEnabled);
    EXPECT_EQ(g->ui_combo_channel_name_mode->get_str_value(), std::optional<std::string>("Channel name"));
    // Custom WAV names: the reset button and the results only.
    g->set_have_custom_name(true);
    lay_out();
    EXPECT_EQ(shown_children(g), (std::vector<ui::View *>{g->ui_btn_reset_custom_name, g->ui_naming_results}));
    EXPECT_EQ(g->ui_btn_reset_custom_name->frame(), (ui::Rect{10, 10, 150, 25}));
    EXPECT_EQ(g->ui_naming_results->frame().y, 40);
    click(g->ui_btn_reset_custom_name);
    drain();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"audio"}));
    // Reset: the box checked again, one refresh.
    g->set_have_custom_name(false);
    refresh.preview = 0;
    g->act_btn_reset();
    EXPECT_EQ(refresh.preview, 1);
    mv = false;
    EXPECT_TRUE(g->get_nam_use_video_hap_for_wav(&mv));
    EXPECT_FALSE(g->ui_naming_mask->is_enabled);
    // Several values on the box: read back as such; its shape follows what it shows.
    g->set_same_as_video_hap_and_mv(false, true);
    mv = false;
    g->get_nam_use_video_hap_for_wav(&mv);
    EXPECT_TRUE(mv);
}

// The crop and scale settings through the task-parameters dialog on copies of real tasks
// (a 64 x 32 clip): what the groups show, what goes back into the copies, and the linked
// scale size that follows a crop change.
#include <gtest/gtest.h>

#include <array>

#include "model/queue/rq_task_list.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui_taskparams/dialog_fixture.h"

class CropScaleDialog : public DialogTest {
protected:
    ViewVideoCropParams *crop() { return dialog->video_page()->ui_crop_params; }
    ViewCropValues *values() { return crop()->ui_crop_values; }
    ViewVideoScaleParams *scale() { return dialog->video_page()->ui_scale_params; }
};

// Each crop mode loads its own boxes with values and expressions, and a change goes back
// into the copy through the same rows.
TEST_F(CropScaleDialog, CropRowsByMode) {
    auto tasks = open({[](Setting &s) {
        s.set_global_crop_mode(2);
        s.set_crop_left(8), s.set_crop_top(4), s.set_crop_right(12), s.set_crop_bottom(2);
        s.set_crop_left_eval_str("4*2");
        s.vid_crop_to_multiple_4 = true;
    }});
    EXPECT_EQ(crop()->ui_combo_crop_mode->get_str_value(), "Edges Crop");
    EXPECT_EQ(values()->crop_mode, 2u);
    EXPECT_EQ(values()->ui_spin_crop_left->get_value(), 8);
    EXPECT_EQ(values()->ui_spin_crop_left->get_eval_str(), "4*2");
    EXPECT_EQ(values()->ui_spin_crop_right->get_value(), 12);
    EXPECT_EQ(values()->ui_spin_crop_bottom->get_value(), 2);
    EXPECT_TRUE(crop()->ui_cb_crop_to_multiple_4->is_checked());
    EXPECT_FALSE(crop()->ui_lab_res_crop->ui_lab_txt->string_value().empty());

    values()->ui_spin_crop_right->set_value(20);
    crop()->ViewCropValues_SpinboxChange();
    drain();
    EXPECT_EQ(tasks[0]->setting->get_first_crop_right(), 20u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_left_eval_str(), "4*2");
    EXPECT_EQ(tasks[0]->target_crop_scale.crop_out_w, 64u - 8 - 20);

    // Origin & Size through the list (tag 20): the editor follows, the copy takes the mode.
    choose(crop()->ui_combo_crop_mode, 2);
    EXPECT_EQ(tasks[0]->setting->get_global_crop_mode(), 1u);
    EXPECT_EQ(values()->crop_mode, 1u);
    choose(crop()->ui_combo_crop_mode, 3);
    EXPECT_EQ(tasks[0]->setting->get_global_crop_mode(), 3u);
    EXPECT_FALSE(crop()->ui_cb_scale_to_screen_resolution->is_hidden());
    EXPECT_FALSE(values()->ui_spin_crop_screen_width->is_hidden());
}

// Typed into the crop edges, "20 Tab 60 Tab" gives Left 20 and Top 60, each reaching the
// copy when Tab ends its editing, and leaves the typing in Right; Shift+Tab goes back to
// Top with its value selected, so that typing replaces it.
TEST_F(CropScaleDialog, TabCommitsACropEdgeAndMovesToTheNext) {
    auto tasks = open({[](Setting &s) { s.set_global_crop_mode(2); }});
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 1);  // the level that shows the crop group
    ViewCropValues *v = values();
    ASSERT_TRUE(v->ui_spin_crop_left->entryValue->isVisible());
    click(v->ui_spin_crop_left->entryValue);
    ASSERT_TRUE(v->ui_spin_crop_left->entryValue->is_editing());
    v->ui_spin_crop_left->entryValue->line_edit()->selectAll();
    type_text(dialog.get(), "20");
    key_click(dialog.get(), Qt::Key_Tab);
    type_text(dialog.get(), "60");
    key_click(dialog.get(), Qt::Key_Tab);
    drain();
    EXPECT_EQ(v->ui_spin_crop_left->get_value(), 20);
    EXPECT_EQ(v->ui_spin_crop_top->get_value(), 60);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_left(), 20u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_top(), 60u);
    EXPECT_FALSE(v->ui_spin_crop_left->entryValue->is_editable());
    EXPECT_FALSE(v->ui_spin_crop_top->entryValue->is_editable());
    EXPECT_TRUE(v->ui_spin_crop_right->entryValue->is_editing());

    key_click(dialog.get(), Qt::Key_Backtab, uitest::kShift);
    EXPECT_TRUE(v->ui_spin_crop_top->entryValue->is_editing());
    EXPECT_EQ(v->ui_spin_crop_top->entryValue->string_value(), "60");
    type_text(dialog.get(), "16");
    key_click(dialog.get(), Qt::Key_Return);
    drain();
    EXPECT_EQ(tasks[0]->setting->get_first_crop_top(), 16u);
    EXPECT_EQ(dialog->first_responder(), nullptr);
    EXPECT_TRUE(dialog->sheet_parent());  // Return ended the field, not the dialog
}

// A click on Bottom while Right is being edited: Right keeps what was typed and Bottom
// takes what is typed next (it was left without the focus, and the typing was lost).
TEST_F(CropScaleDialog, ClickOnAnotherEdgeCommitsAndEntersIt) {
    auto tasks = open({[](Setting &s) { s.set_global_crop_mode(2); }});
    choose(dialog->ui_advanced_mode->ui_combo_ui_mode, 1);
    ViewCropValues *v = values();
    click(v->ui_spin_crop_right->entryValue);
    type_text(dialog.get(), "4");
    click(v->ui_spin_crop_bottom->entryValue);
    type_text(dialog.get(), "8");
    key_click(dialog.get(), Qt::Key_Return);
    drain();
    EXPECT_EQ(v->ui_spin_crop_right->get_value(), 4);
    EXPECT_EQ(v->ui_spin_crop_bottom->get_value(), 8);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_right(), 4u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_bottom(), 8u);
    // Tab still ends an edge and starts the next.
    click(v->ui_spin_crop_right->entryValue);
    v->ui_spin_crop_right->entryValue->line_edit()->selectAll();
    type_text(dialog.get(), "2");
    key_click(dialog.get(), Qt::Key_Tab);
    EXPECT_EQ(v->ui_spin_crop_right->get_value(), 2);
    EXPECT_TRUE(v->ui_spin_crop_bottom->entryValue->is_editing());
    EXPECT_TRUE(dialog->sheet_parent());
}

// Copies in different crop modes: every crop box, expression and both options stand for
// several values, so choosing a mode gives both copies that mode and leaves each its own
// values.
TEST_F(CropScaleDialog, DifferingCropModesKeepEachCopysValues) {
    auto tasks = open({[](Setting &s) {
                           s.set_global_crop_mode(2);
                           s.set_crop_left(8), s.set_crop_top(4);
                           s.set_crop_left_eval_str("8");
                           s.vid_crop_to_multiple_4 = true;
                           s.vid_crop_scale_to_screen_res = true;
                       },
                       [](Setting &s) { s.set_global_crop_mode(1); }});
    EXPECT_EQ(crop()->ui_combo_crop_mode->get_value(), -1);
    for (ViewSpinBoxIntEval *b :
         {values()->ui_spin_crop_left, values()->ui_spin_crop_top, values()->ui_spin_crop_right,
          values()->ui_spin_crop_bottom, values()->ui_spin_crop_width, values()->ui_spin_crop_height,
          values()->ui_spin_crop_screen_width, values()->ui_spin_crop_screen_height}) {
        EXPECT_TRUE(b->is_multiple_val());
        EXPECT_TRUE(b->is_multiple_val_eval());
    }
    EXPECT_TRUE(crop()->ui_cb_crop_to_multiple_4->is_multiple_val());
    EXPECT_TRUE(crop()->ui_cb_scale_to_screen_resolution->is_multiple_val());
    // Only the mode row shows.
    EXPECT_TRUE(values()->is_hidden());
    EXPECT_EQ(crop()->get_content_height_for_width(400), 220);

    choose(crop()->ui_combo_crop_mode, 1);
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->get_global_crop_mode(), 2u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_left(), 8u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_top(), 4u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_left_eval_str(), "8");
    EXPECT_TRUE(tasks[0]->setting->vid_crop_to_multiple_4);
    EXPECT_TRUE(tasks[0]->setting->vid_crop_scale_to_screen_res);
    EXPECT_FALSE(tasks[1]->setting->vid_crop_to_multiple_4);
    // Now in one mode with different values: the boxes say so.
    EXPECT_EQ(crop()->ui_combo_crop_mode->get_value(), 1);
    EXPECT_TRUE(values()->ui_spin_crop_left->is_multiple_val());
}

// A stored value a box cannot show stands for several values: a later change anywhere
// leaves the copy's own value instead of writing what the box showed before.
TEST_F(CropScaleDialog, RefusedStoredValuesStayInTheCopies) {
    auto tasks = open({[](Setting &s) {
        s.set_global_crop_mode(1);
        s.set_crop_width(2);
        s.vid_scale_mode = 1;
        s.vid_scale_width = 70000;
    }});
    EXPECT_TRUE(values()->ui_spin_crop_width->is_multiple_val());
    EXPECT_TRUE(scale()->ui_spin_width->is_multiple_val());
    choose(scale()->ui_combo_scale_quality, 2);
    EXPECT_EQ(tasks[0]->setting->vid_scale_quality, 2u);
    EXPECT_EQ(tasks[0]->setting->get_first_crop_width(), 2u);
    EXPECT_EQ(tasks[0]->setting->vid_scale_width, 70000u);
}

// With the ratio linked in Custom, a crop change recomputes the height, and the copies
// get it in the same cycle (the target size and its warning follow).
TEST_F(CropScaleDialog, LinkedHeightFollowsACropChangeIntoTheCopies) {
    auto tasks = open({[](Setting &s) {
        s.set_global_crop_mode(2);
        s.vid_scale_mode = 1;
        s.vid_enable_scale_link_ratio = true;
        s.vid_scale_width = 64;
        s.vid_scale_height = 32;
    }});
    EXPECT_TRUE(scale()->ui_btn_link_ratio->is_enabled());
    EXPECT_FALSE(scale()->ui_btn_link_ratio->is_hidden());
    EXPECT_EQ(scale()->ui_spin_height->get_value(), 32);
    values()->ui_spin_crop_right->set_value(32);
    crop()->ViewCropValues_SpinboxChange();
    drain();
    EXPECT_EQ(scale()->src_file_width_after_crop, 32u);
    EXPECT_EQ(scale()->ui_spin_height->get_value(), 64);
    EXPECT_EQ(tasks[0]->setting->vid_scale_height, 64u);
    EXPECT_EQ(tasks[0]->target_crop_scale.target_h, 64u);
    // A width that is not a multiple of 4 is warned about.
    scale()->ui_spin_width->set_value(62);
    scale()->ViewSpinboxIntEval_Changed_withVal(1, 62);
    drain();
    EXPECT_EQ(tasks[0]->setting->vid_scale_height, 62u);
    EXPECT_EQ(scale()->ui_lab_warn_res->ui_lab_txt->string_value(), "Target width and height are not multiple of 4");
}

// The scale lists (tags 6 and 7), the link state and the rows that are only shown.
TEST_F(CropScaleDialog, ScaleRowsAndLists) {
    auto tasks = open({[](Setting &s) { s.vid_enable_scale_link_ratio = false, s.vid_scale_conform_mult_4 = true; },
                       [](Setting &s) { s.vid_enable_scale_link_ratio = true; }});
    EXPECT_TRUE(scale()->ui_btn_link_ratio->is_multiple_val());
    EXPECT_EQ(scale()->ui_btn_link_ratio->get_state_num(), 1u);
    EXPECT_TRUE(scale()->ui_cb_conform_to_multiple_4->is_multiple_val());
    choose(scale()->ui_combo_mode, 2);
    for (const RqTaskRef &t : tasks) {
        EXPECT_EQ(t->setting->vid_scale_mode, 2u);
        EXPECT_FALSE(t->setting->name.has_value());
    }
    EXPECT_FALSE(tasks[0]->setting->vid_enable_scale_link_ratio);
    EXPECT_TRUE(tasks[1]->setting->vid_enable_scale_link_ratio);
    EXPECT_TRUE(tasks[0]->setting->vid_scale_conform_mult_4);
    EXPECT_FALSE(scale()->ui_spin_screen_width->is_hidden());
    EXPECT_EQ(scale()->ui_lab_width->string_value(), "Screen width");
    // Same clip and crop: the results are the first copy's.
    EXPECT_NE(crop()->ui_lab_res_crop->ui_lab_txt->string_value(), "multiple input tasks");
    scale()->ui_spin_screen_width->set_value(32);
    scale()->ViewSpinboxIntEval_Changed_withVal(1, 32);
    drain();
    for (const RqTaskRef &t : tasks) EXPECT_EQ(t->setting->vid_scale_screen_width, 32u);
}

// Multicrop forbids custom scaling: the scale group shrinks and says why.
TEST_F(CropScaleDialog, MulticropDisablesScaling) {
    open({[](Setting &s) { s.set_global_crop_mode(4); }});
    EXPECT_TRUE(scale()->need_disable_scale);
    EXPECT_EQ(scale()->get_content_height_for_width(400), 70);
    EXPECT_EQ(scale()->ui_lab_res_scale->ui_lab_txt->string_value(), "Crop choice disable custom scaling.");
}

// Autocrop: the sides come from the copy, a click goes back into it.
TEST_F(CropScaleDialog, AutocropSidesReachTheCopies) {
    auto tasks = open({[](Setting &s) {
        s.set_global_crop_mode(5);
        s.vid_auto_crop_left = false;
    }});
    ViewAutocropSelection *sides = crop()->ui_autocrop_selection;
    EXPECT_FALSE(sides->is_hidden());
    EXPECT_EQ(sides->ui_btn_left->get_state_num(), 0u);
    EXPECT_EQ(sides->ui_btn_top->get_state_num(), 1u);
    EXPECT_FALSE(sides->ui_pvw->enable_left);
    sides->ViewBtnImage_Clic_with_modifiers(2, 0);
    drain();
    EXPECT_FALSE(tasks[0]->setting->vid_auto_crop_top);
    EXPECT_FALSE(tasks[0]->setting->vid_auto_crop_left);
    EXPECT_TRUE(tasks[0]->setting->vid_auto_crop_right);
    EXPECT_FALSE(sides->ui_pvw->enable_top);
}

// Choosing Autocrop keeps the copy's sides, or turns all four on when it had none; a copy
// already in Autocrop with no side keeps none.
TEST_F(CropScaleDialog, AutocropChoiceKeepsOrSetsTheSides) {
    using Sides = std::array<bool, 4>;  // left, top, right, bottom
    const struct Case {
        uint32_t mode;
        Sides before, after;
    } cases[] = {
        {2, {true, false, true, false}, {true, false, true, false}},
        {6, {false, true, false, false}, {false, true, false, false}},
        {2, {false, false, false, false}, {true, true, true, true}},
        {1, {true, true, true, true}, {true, true, true, true}},
        {5, {false, false, false, false}, {false, false, false, false}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " left " << k.before[0] << " top " << k.before[1]);
        if (dialog) {
            parent->end_sheet(dialog.get(), 0);
            dialog.reset();
            drain();
        }
        auto tasks = open({[&k](Setting &s) {
            s.set_global_crop_mode(k.mode);
            s.vid_auto_crop_left = k.before[0], s.vid_auto_crop_top = k.before[1];
            s.vid_auto_crop_right = k.before[2], s.vid_auto_crop_bottom = k.before[3];
        }});
        if (k.mode != 5) choose(crop()->ui_combo_crop_mode, 5);
        drain();
        const Setting &s = *tasks[0]->setting;
        EXPECT_EQ(s.get_global_crop_mode(), 5u);
        EXPECT_EQ((Sides{s.vid_auto_crop_left, s.vid_auto_crop_top, s.vid_auto_crop_right, s.vid_auto_crop_bottom}),
                  k.after);
        ViewAutocropSelection *v = crop()->ui_autocrop_selection;
        EXPECT_EQ((Sides{v->ui_btn_left->get_state_num() == 1, v->ui_btn_top->get_state_num() == 1,
                         v->ui_btn_right->get_state_num() == 1, v->ui_btn_bottom->get_state_num() == 1}),
                  k.after);
    }
}

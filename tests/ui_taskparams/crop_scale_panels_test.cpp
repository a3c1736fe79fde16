// The crop and scale groups and the crop values editor on their own: the mode lists'
// numbering, what each mode shows, heights, warning pictures, the linked ratio, Reset,
// and the refresh requests.
#include <gtest/gtest.h>

#include "ui/panels/view_autocrop_selection.h"
#include "ui/panels/view_crop_values.h"
#include "ui/panels/view_video_crop_params.h"
#include "ui/panels/view_video_scale_params.h"
#include "group_test.h"

namespace {

// Counts the editor's change callbacks. A test sets it as delegateView to tell changes made by
// code, which must stay silent, from a press on a box's step button, which must notify once.
struct ChangeCounter : ViewCropValues_Delegate {
    int changes = 0;
    void ViewCropValues_SpinboxChange() override { changes++; }
};

// Reads the texts of the labels on show, in row order. The same four labels serve all the modes
// under test with different texts, so comparing the whole list catches a wrong text, a wrong order
// and a row left over from the mode before.
std::vector<std::string> visible_labels(ViewCropValues *v) {
    std::vector<std::string> out;
    for (ViewLabel *l : {v->ui_lab_crop_left, v->ui_lab_crop_top, v->ui_lab_crop_right, v->ui_lab_crop_bottom})
        if (!l->is_hidden()) out.push_back(l->string_value());
    return out;
}

}  // namespace

// Checks that the two conversions undo each other for the six entries of the list, and what a mode
// outside the list gives.
TEST(ChoiceNumbering, CropModeList) {
    // The index is the list position and the value is the crop mode stored in a task. The two
    // differ for most entries: position 1 is mode 2 and position 2 is mode 1, so a position must
    // never be stored as a mode.
    const uint32_t mode[] = {6, 2, 1, 3, 4, 5};
    for (int64_t p = 0; p < 6; p++) {
        EXPECT_EQ(ViewVideoCropParams::crop_mode_for_position(p), mode[p]);
        EXPECT_EQ(ViewVideoCropParams::position_for_crop_mode(mode[p]), p);
    }
    // Modes outside the table fall back to position 0. The way back does not restore them:
    // position 0 gives mode 6, not 0, 7 or 99.
    for (uint32_t other : {0u, 7u, 99u}) EXPECT_EQ(ViewVideoCropParams::position_for_crop_mode(other), 0);
}

class CropScaleGroups : public GroupTest {
protected:
    ViewVideoCropParams *crop_group() {
        auto *g = add(ViewVideoCropParams::init_with_frame({0, 0, 400, 25}));
        g->delegateGlobalRefresh = &counter;
        return g;
    }
    // Laid out at its full height, so that clicks reach its controls.
    void lay_out(ViewClosableParams *g) {
        // The height depends on the rows the group shows at this moment, so a test that changes
        // the mode calls refresh_content first. With the old height, the controls of the new mode
        // could lie outside the frame and miss their clicks.
        g->set_frame({0, 0, 400, g->get_need_height_for_width(400)});
        g->resize_view();
    }
    ViewVideoScaleParams *scale_group() {
        auto *g = add(ViewVideoScaleParams::init_with_frame({0, 0, 400, 25}));
        g->delegateGlobalRefresh = &counter;
        return g;
    }
};

// Runs the three modes one after the other on a single editor, so each case also checks that the
// rows of the previous mode are gone.
TEST_F(CropScaleGroups, CropValuesRowsAndHeightsByMode) {
    auto *v = add(ViewCropValues::init_with_frame({0, 0, 300, 120}));
    struct Case {
        uint32_t mode;
        std::vector<std::string> labels;
        std::vector<ViewSpinBoxIntEval *> boxes;
        double height;
    };
    // Modes 1 and 2 share the left and top boxes: what mode 1 labels X and Y is the same pair that
    // mode 2 labels Left and Top. The height is 30 per row, so four rows need 120 and two need 60.
    const Case cases[] = {
        {1,
         {"X", "Y", "Width", "Height"},
         {v->ui_spin_crop_left, v->ui_spin_crop_top, v->ui_spin_crop_width, v->ui_spin_crop_height},
         120},
        {2,
         {"Left", "Top", "Right", "Bottom"},
         {v->ui_spin_crop_left, v->ui_spin_crop_top, v->ui_spin_crop_right, v->ui_spin_crop_bottom},
         120},
        {3, {"Screen width", "Screen height"}, {v->ui_spin_crop_screen_width, v->ui_spin_crop_screen_height}, 60},
    };
    const std::vector<ViewSpinBoxIntEval *> all = {
        v->ui_spin_crop_left,  v->ui_spin_crop_top,    v->ui_spin_crop_right,        v->ui_spin_crop_bottom,
        v->ui_spin_crop_width, v->ui_spin_crop_height, v->ui_spin_crop_screen_width, v->ui_spin_crop_screen_height};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        v->set_crop_mode(c.mode);
        EXPECT_EQ(visible_labels(v), c.labels);
        // Every box is checked, not just the expected ones: a box that stays visible by mistake
        // fails here as much as one that is missing.
        for (ViewSpinBoxIntEval *b : all) {
            const bool shown = std::find(c.boxes.begin(), c.boxes.end(), b) != c.boxes.end();
            EXPECT_EQ(!b->is_hidden(), shown);
        }
        EXPECT_EQ(v->get_need_height(), c.height);
    }
    // Unflipped: the first row is at the top of the bounds, the rows go down by 30.
    v->set_frame({0, 0, 300, 120});
    // The mode is still 3 from the last case, yet the edge boxes are placed as well. In a height
    // of 120 the first row starts at 120 - 30 = 90 and the fourth at 0; the warning picture sits 3
    // above the base of its row, at 93.
    v->resize_view();
    EXPECT_EQ(v->ui_spin_crop_left->frame().y, 90);
    EXPECT_EQ(v->ui_spin_crop_bottom->frame().y, 0);
    EXPECT_EQ(v->ui_pict_crop_l_warn_not_mult_4->frame().x, 255);
    EXPECT_EQ(v->ui_pict_crop_l_warn_not_mult_4->frame().y, 93);
}

// A warning picture shows only when its value is not a multiple of 4 and its box belongs to the
// current mode. The values stay in the boxes across mode changes, so each change has to decide
// again for every picture.
TEST_F(CropScaleGroups, CropValuesWarningPictures) {
    auto *v = add(ViewCropValues::init_with_frame({0, 0, 300, 120}));
    v->ui_spin_crop_left->set_value(6);
    v->ui_spin_crop_right->set_value(6);
    v->ui_spin_crop_bottom->set_value(6);
    // The values were set before the mode, and set_crop_mode brings the pictures up to date by
    // itself. Left is 6, which leaves 2 when divided by 4, while Top still has its default of 0
    // and gets no warning.
    v->set_crop_mode(2);
    EXPECT_FALSE(v->ui_pict_crop_l_warn_not_mult_4->is_hidden());
    EXPECT_TRUE(v->ui_pict_crop_t_warn_not_mult_4->is_hidden());
    EXPECT_TRUE(v->ui_pict_crop_width_warn_not_mult_4->is_hidden());
    v->set_crop_mode(3);
    // Left still holds 6, but mode 3 does not show its box, so the picture must go with it. The
    // screen width is at its default of 1920 = 480 x 4 and has nothing to warn about.
    EXPECT_TRUE(v->ui_pict_crop_l_warn_not_mult_4->is_hidden());
    EXPECT_TRUE(v->ui_pict_crop_screen_width_warn_not_mult_4->is_hidden());
    v->ui_spin_crop_screen_width->set_value(1918);
    v->refresh_warn_pictos();
    EXPECT_FALSE(v->ui_pict_crop_screen_width_warn_not_mult_4->is_hidden());
    v->ui_spin_crop_width->set_value(1918);
    v->set_crop_mode(1);
    EXPECT_FALSE(v->ui_pict_crop_width_warn_not_mult_4->is_hidden());
    // Left comes back as X in mode 1 with the 6 it had, so its warning returns, while the screen
    // width keeps its 1918 and loses its picture because mode 1 does not show that box.
    EXPECT_FALSE(v->ui_pict_crop_l_warn_not_mult_4->is_hidden());
    EXPECT_TRUE(v->ui_pict_crop_screen_width_warn_not_mult_4->is_hidden());
}

// The item's values go through the boxes of its mode and back, expressions included; a
// value a box refuses leaves the box without a value (not the last item's) and the item
// keeps it when the boxes are read back, while the expression is stored.
TEST_F(CropScaleGroups, CropValuesToAndFromItems) {
    // Editor and items are tested without a group, with a counting delegate in place of the group
    // that would normally listen.
    auto *v = add(ViewCropValues::init_with_frame({0, 0, 300, 120}));
    ChangeCounter changes;
    v->delegateView = &changes;
    CropItemRef a = CropItem::init();
    a->mode = 1;
    // crop_right_width and crop_bottom_height each hold one of two things, depending on the mode:
    // with mode 1 they are the width and the height, with mode 2 the right and bottom edges.
    a->crop_left = 8, a->crop_top = 4, a->crop_right_width = 640, a->crop_bottom_height = 360;
    a->crop_right_width_eval_str = "1280/2";
    // A marker value: loading a mode 1 item must send crop_right_width to the width box and leave
    // the right box at 99.
    v->ui_spin_crop_right->set_value(99);
    v->set_values_from_crop_item(*a);
    EXPECT_EQ(v->crop_mode, 1u);
    EXPECT_EQ(v->ui_spin_crop_width->get_value(), 640);
    EXPECT_EQ(v->ui_spin_crop_width->get_eval_str(), "1280/2");
    EXPECT_EQ(v->ui_spin_crop_right->get_value(), 99);
    CropItemRef b = CropItem::init();
    b->name = "kept";
    v->edit_crop_item_from_value(*b);
    // The name is left out of the comparison because the editor does not write it: b keeps its
    // own. The expressions are included, so "1280/2" has to survive the round trip as well as 640.
    EXPECT_TRUE(b->is_equal_to_crop_item_with_color_test_with_name_test_with_eval_test(*a, true, false, true));
    EXPECT_EQ(b->name, "kept");

    CropItemRef bad = CropItem::init();
    bad->mode = 1;
    bad->crop_right_width = 2;  // below the width box's minimum
    bad->crop_right_width_eval_str = "2";
    v->set_values_from_crop_item(*bad);
    // The refused value leaves the box without a value: the last item's 640 is not on show.
    EXPECT_TRUE(v->ui_spin_crop_width->is_multiple_val());
    EXPECT_EQ(v->ui_spin_crop_width->entryValue->string_value(), "");
    EXPECT_EQ(v->ui_spin_crop_width->get_eval_str(), "2");
    // Reading back skips the value of a box that stands for several values, so the item keeps its
    // 2. Without that rule, merely showing an item and reading it back would change it.
    v->edit_crop_item_from_value(*bad);
    EXPECT_EQ(bad->crop_right_width, 2u) << "not 640 from the item shown before";

    v->reset_ui();
    // In the order of the boxes below: the four edges go to 0, the crop size and the screen size
    // to 1920 x 1080.
    const int32_t defaults[] = {0, 0, 0, 0, 1920, 1080, 1920, 1080};
    const ViewSpinBoxIntEval *boxes[] = {
        v->ui_spin_crop_left,  v->ui_spin_crop_top,    v->ui_spin_crop_right,        v->ui_spin_crop_bottom,
        v->ui_spin_crop_width, v->ui_spin_crop_height, v->ui_spin_crop_screen_width, v->ui_spin_crop_screen_height};
    for (int i = 0; i < 8; i++) EXPECT_EQ(boxes[i]->get_value(), defaults[i]) << i;
    // Loading items, reading them back and resetting have all run by now without one callback.
    // Code that fills the editor can therefore rely on not starting a change cycle; only the
    // button press below reports a change.
    EXPECT_EQ(changes.changes, 0);
    v->ui_spin_crop_top->act_btn_up();
    EXPECT_EQ(changes.changes, 1);
}

// Walks through every list position and the state without a value, and checks which parts of the
// group are visible and how high its content is.
TEST_F(CropScaleGroups, CropGroupByPosition) {
    auto *g = crop_group();
    struct Case {
        int64_t position;
        bool values, multiple_4, screen, result, info;
        uint32_t editor_mode;
        double height;
    };
    // editor_mode is the crop mode that belongs to the position, so position 1 expects 2 and
    // position 2 expects 1. It is 0 where the editor is hidden and is not compared there. The row
    // with -1 stands for tasks whose modes differ: the parts checked here are all hidden, but the
    // content keeps a height of 220.
    const Case cases[] = {
        {0, false, false, false, false, false, 0, 50},   {1, true, true, false, true, false, 2, 220},
        {2, true, true, false, true, false, 1, 220},     {3, true, true, true, true, false, 3, 220},
        {4, false, false, false, false, false, 0, 500},  {5, false, false, false, false, true, 0, 220},
        {-1, false, false, false, false, false, 0, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        if (c.position < 0)
            g->ui_combo_crop_mode->set_no_value();
        else
            g->ui_combo_crop_mode->set_value(c.position);
        // refresh_content decides what is visible and which mode the editor is in; resize_view
        // then places the parts. The order matters because the positions depend on the editor's
        // height for that mode.
        g->refresh_content();
        g->resize_view();
        EXPECT_EQ(!g->ui_crop_values->is_hidden(), c.values);
        EXPECT_EQ(!g->ui_cb_crop_to_multiple_4->is_hidden(), c.multiple_4);
        EXPECT_EQ(!g->ui_cb_scale_to_screen_resolution->is_hidden(), c.screen);
        EXPECT_EQ(!g->ui_lab_res_crop->is_hidden(), c.result);
        EXPECT_EQ(!g->ui_info_autocrop->is_hidden(), c.info);
        if (c.values) { EXPECT_EQ(g->ui_crop_values->crop_mode, c.editor_mode); }
        EXPECT_EQ(g->get_content_height_for_width(400), c.height);
    }
    // Screen ratio: the editor's 60, the two boxes and the result line below it.
    g->ui_combo_crop_mode->set_value(3);
    g->refresh_content();
    g->resize_view();
    EXPECT_EQ(g->ui_crop_values->frame().height, 60);
    // The three rows under the editor follow each other at steps of 30: 105, 135 and 165.
    EXPECT_EQ(g->ui_cb_crop_to_multiple_4->frame().y, 105);
    EXPECT_EQ(g->ui_cb_scale_to_screen_resolution->frame().y, 135);
    EXPECT_EQ(g->ui_lab_res_crop->frame().y, 165);
}

// Video off switches off the whole group, the screen-resolution box included, and keeps
// the result line empty.
TEST_F(CropScaleGroups, CropGroupDisabled) {
    auto *g = crop_group();
    // Position 3 is the one that shows the screen-resolution box and the screen width box, the two
    // controls most easily forgotten when the group is switched off.
    g->ui_combo_crop_mode->set_value(3);
    g->set_enabled_state(false);
    EXPECT_FALSE(g->ui_combo_crop_mode->is_enabled());
    EXPECT_FALSE(g->ui_cb_crop_to_multiple_4->is_enabled());
    EXPECT_FALSE(g->ui_cb_scale_to_screen_resolution->is_enabled());
    EXPECT_FALSE(g->ui_crop_values->ui_spin_crop_screen_width->isEnabled);
    // A result that arrives while the group is off must not appear, not even an error. The same
    // call after switching on again does show its text, so the empty line comes from the state and
    // not from the message.
    g->set_str_lab_pvw_is_error("Crop error", true);
    EXPECT_EQ(g->ui_lab_res_crop->ui_lab_txt->string_value(), "");
    g->set_enabled_state(true);
    g->set_str_lab_pvw_is_error("Crop error", true);
    EXPECT_EQ(g->ui_lab_res_crop->ui_lab_txt->string_value(), "Crop error");
}

// Reset: no crop, the editor's defaults without expressions and without several-values
// marks, "Crop to multiple 4" off; "Scale to screen resolution" kept; one refresh.
TEST_F(CropScaleGroups, CropGroupReset) {
    // Prepares a state in which each thing Reset must clear is set, and one thing it must keep.
    auto *g = crop_group();
    g->ui_combo_crop_mode->set_value(1);
    g->ui_crop_values->ui_spin_crop_left->set_value(12);
    g->ui_crop_values->ui_spin_crop_left->set_eval_str("6*2");
    // The value and the expression carry separate several-values marks, so Reset has to clear
    // both. A mark left behind would keep the reset value from being written to the tasks.
    g->ui_crop_values->ui_spin_crop_top->set_is_multiple_val();
    g->ui_crop_values->ui_spin_crop_top->set_is_multiple_eval_str();
    g->ui_cb_crop_to_multiple_4->set_is_multiple_val();
    g->ui_cb_scale_to_screen_resolution->set_checked_state(true);
    g->act_btn_reset();
    EXPECT_EQ(g->ui_combo_crop_mode->get_value(), 0);
    EXPECT_EQ(g->ui_crop_values->ui_spin_crop_left->get_value(), 0);
    EXPECT_EQ(g->ui_crop_values->ui_spin_crop_left->get_eval_str(), "");
    EXPECT_FALSE(g->ui_crop_values->ui_spin_crop_top->is_multiple_val());
    EXPECT_FALSE(g->ui_crop_values->ui_spin_crop_top->is_multiple_val_eval());
    EXPECT_FALSE(g->ui_cb_crop_to_multiple_4->is_multiple_val());
    EXPECT_FALSE(g->ui_cb_crop_to_multiple_4->is_checked());
    EXPECT_TRUE(g->ui_cb_scale_to_screen_resolution->is_checked());
    // Reset changes the list, the boxes and a check box, but asks for a single refresh at the end
    // instead of one for each control.
    EXPECT_EQ(counter.preview, 1);
}

// Each user change asks for exactly one refresh; nothing without a delegate.
TEST_F(CropScaleGroups, CropGroupChangesAskOneRefreshEach) {
    auto *g = crop_group();
    // Position 3 is needed because it is the only one that shows both check boxes together with
    // the screen boxes.
    g->ui_combo_crop_mode->set_value(3);
    g->refresh_content();
    lay_out(g);
    click(g->ui_cb_crop_to_multiple_4);
    drain();
    EXPECT_EQ(counter.preview, 1);
    click(g->ui_cb_scale_to_screen_resolution);
    drain();
    EXPECT_EQ(counter.preview, 2);
    // The press travels from the box to the editor and from there, through the editor's delegate,
    // to the group, which passes on one request.
    g->ui_crop_values->ui_spin_crop_screen_width->act_btn_down();
    EXPECT_EQ(counter.preview, 3);
    // An unknown check box number is logged but still asks for a refresh. The side buttons of the
    // autocrop view behave differently: there an unknown number is logged and nothing more.
    g->ViewCheckbox_Changed(9);
    EXPECT_EQ(counter.preview, 4);
    EXPECT_TRUE(log().contains("Unknown sender checkbox : 9"));
    // Without a delegate the step must run through without a call on the null pointer; the old
    // counter stays at 4.
    g->delegateGlobalRefresh = nullptr;
    g->ui_crop_values->ui_spin_crop_screen_width->act_btn_down();
    EXPECT_EQ(counter.preview, 4);
}

TEST_F(CropScaleGroups, ScaleModeRows) {
    // Checks which pair of size boxes a scale mode shows, which of the two can be edited and
    // whether the link button is there.
    auto *g = scale_group();
    struct Case {
        int64_t mode;
        const char *width_label;
        bool custom_boxes, width_on, height_on, link;
    };
    // Only mode 1 offers the link button. Modes 2, 3 and 4 use the screen boxes, with both, only
    // the width or only the height editable. Modes 0, 5 and 7 show the ordinary boxes locked.
    // Without a mode (-1) the ordinary boxes are editable, but there is no link.
    const Case cases[] = {
        {0, "Width", true, false, false, false},        {1, "Width", true, true, true, true},
        {2, "Screen width", false, true, true, false},  {3, "Screen width", false, true, false, false},
        {4, "Screen width", false, false, true, false}, {5, "Width", true, false, false, false},
        {7, "Width", true, false, false, false},        {-1, "Width", true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode < 0)
            g->ui_combo_mode->set_no_value();
        else
            g->ui_combo_mode->set_value(c.mode);
        g->refresh_content();
        EXPECT_EQ(g->ui_lab_width->string_value(), c.width_label);
        EXPECT_EQ(!g->ui_spin_width->is_hidden(), c.custom_boxes);
        EXPECT_EQ(!g->ui_spin_screen_width->is_hidden(), !c.custom_boxes);
        // The enabled state is read from the pair that is on show; the state of the hidden pair is
        // not part of the rule.
        ViewSpinBoxIntEval *w_box = c.custom_boxes ? g->ui_spin_width : g->ui_spin_screen_width;
        ViewSpinBoxIntEval *h_box = c.custom_boxes ? g->ui_spin_height : g->ui_spin_screen_height;
        EXPECT_EQ(w_box->isEnabled, c.width_on);
        EXPECT_EQ(h_box->isEnabled, c.height_on);
        EXPECT_EQ(!g->ui_btn_link_ratio->is_hidden(), c.link);
    }
    // The last case, -1, left the width box enabled, so finding it off now is the work of the
    // group state and not of the mode.
    g->set_enabled_state(false);
    EXPECT_FALSE(g->ui_spin_width->isEnabled);
    EXPECT_FALSE(g->ui_combo_scale_quality->is_enabled());
}

// A crop choice that forbids scaling leaves the quality and the result line only.
TEST_F(CropScaleGroups, ScaleDisabledByTheCropChoice) {
    auto *g = scale_group();
    // The normal layout is measured first, so that the shrunken one below is known to come from
    // the flag.
    g->resize_view();
    EXPECT_EQ(g->get_content_height_for_width(400), 260);
    EXPECT_EQ(g->ui_lab_smart_render->frame().y, 225);
    // The flag hides the rows and sets the message; the frames are checked only after another
    // resize_view, which moves the quality row to 5 and the result row to 35.
    g->set_need_disable_scale(true);
    g->resize_view();
    EXPECT_EQ(g->get_content_height_for_width(400), 70);
    EXPECT_EQ(g->ui_lab_res_scale->ui_lab_txt->string_value(), "Crop choice disable custom scaling.");
    for (ui::View *v : std::initializer_list<ui::View *>{g->ui_combo_mode, g->ui_spin_width, g->ui_btn_link_ratio,
                                                         g->ui_cb_conform_to_multiple_4, g->ui_lab_warn_res})
        EXPECT_TRUE(v->is_hidden());
    EXPECT_FALSE(g->ui_combo_scale_quality->is_hidden());
    EXPECT_EQ(g->ui_combo_scale_quality->frame().y, 5);
    EXPECT_EQ(g->ui_lab_res_scale->frame().y, 35);
}

// Follows one group through the whole life of the link. set_value does not start the calculation,
// so the test calls the handler itself, with tag 1 for the width and tag 2 for the height.
TEST_F(CropScaleGroups, LinkedRatio) {
    auto *g = scale_group();
    g->ui_combo_mode->set_value(1);
    g->refresh_content();
    // Unknown after-crop size: nothing is recomputed.
    g->ui_spin_width->set_value(1280);
    // The change is still reported once, even though there is no ratio to calculate with and the
    // height stays at its default of 1080.
    g->ViewSpinboxIntEval_Changed_withVal(1, 1280);
    EXPECT_EQ(g->ui_spin_height->get_value(), 1080);
    EXPECT_EQ(counter.preview, 1);
    // 1920 x 800: a new size recomputes the height at once, then each box the other.
    g->set_after_crop_width_and_height(1920, 800);
    EXPECT_TRUE(g->ui_btn_link_ratio->is_enabled());
    EXPECT_EQ(g->ui_spin_height->get_value(), 533);
    g->ui_spin_height->set_value(534);
    g->ViewSpinboxIntEval_Changed_withVal(2, 534);
    EXPECT_EQ(g->ui_spin_width->get_value(), 1282);
    // A screen box of the same tag recomputes only in Custom.
    g->ui_combo_mode->set_value(2);
    // With the link in force, 100 would give a width of 240. The width stays at 1282 because the
    // mode is no longer Custom.
    g->ui_spin_height->set_value(100);
    g->ViewSpinboxIntEval_Changed_withVal(2, 100);
    EXPECT_EQ(g->ui_spin_width->get_value(), 1282);
    // Unlinked, or standing for several values: nothing either.
    g->ui_combo_mode->set_value(1);
    // For this button state 0 is linked and 1 is unlinked. The several-values mark stops the
    // calculation on its own, even when the state says linked, since the tasks do not agree.
    g->ui_btn_link_ratio->set_state_num(1);
    EXPECT_FALSE(g->is_link_ratio_calc_need());
    g->ui_btn_link_ratio->set_state_num(0);
    g->ui_btn_link_ratio->set_is_multiple_val();
    EXPECT_FALSE(g->is_link_ratio_calc_need());
    // Linked again by the button: the height follows the width.
    g->ui_btn_link_ratio->set_state_num(0);
    g->ui_spin_width->set_value(960);
    // The width leads here: 960 / 2.4 = 400. Had the height led, its 100 would have turned the
    // width into 240.
    g->act_btn_link_ratio();
    EXPECT_EQ(g->ui_spin_height->get_value(), 400);
    // A result the box refuses leaves it unchanged (960 / 16383.75 rounds to 0).
    g->set_after_crop_width_and_height(65535, 4);
    EXPECT_EQ(g->ui_spin_height->get_value(), 400);
    // The other direction overshoots: 65535 x 16383.75 is more than a thousand million, which the
    // width box refuses, so it keeps 960.
    g->ui_spin_height->set_value(65535);
    g->ViewSpinboxIntEval_Changed_withVal(2, 65535);
    EXPECT_EQ(g->ui_spin_width->get_value(), 960);
    g->ViewSpinboxIntEval_Changed_withVal(5, 0);
    EXPECT_TRUE(log().contains("Unknown tag spinbox int : 5"));
    // Back to an unknown size: the button goes off.
    g->set_after_crop_width_and_height(0, 0);
    EXPECT_FALSE(g->ui_btn_link_ratio->is_enabled());
}

TEST_F(CropScaleGroups, ScaleMessages) {
    auto *g = scale_group();
    struct Case {
        uint32_t w, h;
        const char *warning;
    };
    // 1918 and 1082 both leave 2 when divided by 4. The cases share one group, so 1920 x 1080
    // after three warnings also proves that an old warning is cleared. 0 x 0 gives no warning
    // either.
    for (const Case &c :
         {Case{1918, 1080, "Target width is not multiple of 4"}, Case{1920, 1082, "Target height is not multiple of 4"},
          Case{1918, 1082, "Target width and height are not multiple of 4"}, Case{1920, 1080, ""}, Case{0, 0, ""}}) {
        g->set_target_width_and_height(c.w, c.h);
        EXPECT_EQ(g->ui_lab_warn_res->ui_lab_txt->string_value(), c.warning) << c.w << "x" << c.h;
    }
    // With an error the second text is dropped and only the error is shown; without one, both
    // texts appear.
    g->set_str_lab_pvw_and_smart_pvw_is_error("bad", "smart", true);
    EXPECT_EQ(g->ui_lab_res_scale->ui_lab_txt->string_value(), "bad");
    EXPECT_EQ(g->ui_lab_smart_render->ui_lab_txt->string_value(), "");
    g->set_str_lab_pvw_and_smart_pvw_is_error("640x360", "smart", false);
    EXPECT_EQ(g->ui_lab_smart_render->ui_lab_txt->string_value(), "smart");
    // As in the crop group, switching off empties the result: the line showed 640x360 before, and
    // the same call now leaves it blank.
    g->set_enabled_state(false);
    g->set_str_lab_pvw_and_smart_pvw_is_error("640x360", "smart", false);
    EXPECT_EQ(g->ui_lab_res_scale->ui_lab_txt->string_value(), "");
}

// Reset: the boxes' defaults (1920 x 1080 for the screen too), linked, no stretch, and
// the several-values marks gone so the values reach the tasks.
TEST_F(CropScaleGroups, ScaleReset) {
    // Sets marks, an expression and values other than the defaults, so that a control Reset
    // forgets is noticed.
    auto *g = scale_group();
    g->ui_combo_mode->set_value(2);
    g->ui_spin_screen_width->set_is_multiple_val();
    g->ui_spin_width->set_eval_str("100*2");
    g->ui_btn_link_ratio->set_state_num(1);
    g->ui_btn_link_ratio->set_is_multiple_val();
    g->ui_cb_conform_to_multiple_4->set_is_multiple_val();
    g->ui_combo_scale_quality->set_value(2);
    g->act_btn_reset();
    EXPECT_EQ(g->ui_combo_mode->get_value(), 0);
    // This box stood for several values and had none of its own to show; after Reset it has a real
    // 1920 that can be written to every task.
    EXPECT_EQ(g->ui_spin_screen_width->get_value(), 1920);
    EXPECT_FALSE(g->ui_spin_screen_width->is_multiple_val());
    EXPECT_EQ(g->ui_spin_screen_height->get_value(), 1080);
    EXPECT_EQ(g->ui_spin_width->get_eval_str(), "");
    EXPECT_EQ(g->ui_btn_link_ratio->get_state_num(), 0u);
    EXPECT_FALSE(g->ui_btn_link_ratio->is_multiple_val());
    EXPECT_FALSE(g->ui_cb_conform_to_multiple_4->is_multiple_val());
    EXPECT_FALSE(g->ui_cb_conform_to_multiple_4->is_checked());
    EXPECT_EQ(g->ui_combo_scale_quality->get_value(), 0);
    EXPECT_EQ(counter.preview, 1);
}

// Each side: on, off, several values (reads as on, with the flag, drawn as a band); a
// click turns a side standing for several values on, the next one off; one refresh each,
// and the drawing waits for the dialog to write the sides back.
TEST_F(CropScaleGroups, AutocropSides) {
    auto *v = add(ViewAutocropSelection::init_with_frame({0, 0, 300, 159}));
    v->delegateGlobalRefresh = &counter;
    // Describes one side by its setter, getter, button, drawing flag and button number, so that a
    // single loop puts all four through the same checks and a mix-up between two sides shows.
    struct Side {
        void (ViewAutocropSelection::*set)(bool, bool);
        bool (ViewAutocropSelection::*get)(bool *) const;
        ViewBtnImage *btn;
        bool *band;
        uint64_t tag;
    };
    const Side sides[] = {
        {&ViewAutocropSelection::set_autocrop_left_and_mv, &ViewAutocropSelection::get_autocrop_left, v->ui_btn_left,
         &v->ui_pvw->enable_left, 1},
        {&ViewAutocropSelection::set_autocrop_top_and_mv, &ViewAutocropSelection::get_autocrop_top, v->ui_btn_top,
         &v->ui_pvw->enable_top, 2},
        {&ViewAutocropSelection::set_autocrop_right_and_mv, &ViewAutocropSelection::get_autocrop_right, v->ui_btn_right,
         &v->ui_pvw->enable_right, 3},
        {&ViewAutocropSelection::set_autocrop_bottom_and_mv, &ViewAutocropSelection::get_autocrop_bottom,
         v->ui_btn_bottom, &v->ui_pvw->enable_bottom, 4},
    };
    int refreshes = 0;
    for (const Side &s : sides) {
        SCOPED_TRACE(s.tag);
        struct Case {
            bool value, mv;
            uint64_t state;
            bool read, read_mv;
        };
        // The third case is the special one: several values leave the button in state 0, but the
        // getter answers true and raises its flag. A caller that ignores the flag would take the
        // side as on for every task.
        for (const Case &c : {Case{true, false, 1, true, false}, Case{false, false, 0, false, false},
                              Case{false, true, 0, true, true}}) {
            (v->*s.set)(c.value, c.mv);
            EXPECT_EQ(s.btn->get_state_num(), c.state);
            bool mv = false;
            EXPECT_EQ((v->*s.get)(&mv), c.read);
            EXPECT_EQ(mv, c.read_mv);
            EXPECT_EQ(*s.band, c.read);
        }
        (v->*s.set)(false, false);
        (v->*s.set)(false, true);
        // The side now stands for several values. The first click settles it as on and removes the
        // mark, the second switches it off, so from the mixed state it takes two clicks to reach
        // off.
        v->ViewBtnImage_Clic_with_modifiers(s.tag, 0);
        EXPECT_EQ(s.btn->get_state_num(), 1u);
        EXPECT_FALSE(s.btn->is_multiple_val());
        EXPECT_TRUE(*s.band);
        v->ViewBtnImage_Clic_with_modifiers(s.tag, 0);
        EXPECT_EQ(s.btn->get_state_num(), 0u);
        EXPECT_TRUE(*s.band);  // until the sides are written back
        // Two clicks, two requests. The total runs on over all four sides, so it would also be
        // wrong if one of the setters had asked for a refresh.
        refreshes += 2;
        EXPECT_EQ(counter.preview, refreshes);
    }
    v->ViewBtnImage_Clic_with_modifiers(7, 0);
    EXPECT_TRUE(log().contains("Unknown btn"));
    EXPECT_EQ(counter.preview, refreshes);
    // The cross, centred in 300: drawing 160 x 90, buttons around it, 158 high.
    v->resize_view();
    EXPECT_EQ(v->ui_pvw->frame(), (ui::Rect{70, 34, 160, 90}));
    EXPECT_EQ(v->ui_btn_left->frame(), (ui::Rect{36, 63, 32, 32}));
    EXPECT_EQ(v->ui_btn_right->frame(), (ui::Rect{232, 63, 32, 32}));
    EXPECT_EQ(v->ui_btn_top->frame(), (ui::Rect{134, 0, 32, 32}));
    EXPECT_EQ(v->ui_btn_bottom->frame(), (ui::Rect{134, 126, 32, 32}));
}

// Video off switches off the sides too.
TEST_F(CropScaleGroups, AutocropSidesFollowTheGroupState) {
    // The sides are a view inside the crop group, so the group has to pass its state on to their
    // buttons in both directions.
    auto *g = crop_group();
    g->ui_combo_crop_mode->set_value(5);
    g->refresh_content();
    lay_out(g);
    EXPECT_FALSE(g->ui_autocrop_selection->is_hidden());
    EXPECT_EQ(g->ui_autocrop_selection->frame().height, 159);
    EXPECT_EQ(g->ui_info_autocrop->frame().y, 199);
    g->set_enabled_state(false);
    EXPECT_FALSE(g->ui_autocrop_selection->ui_btn_top->is_enabled());
    g->set_enabled_state(true);
    EXPECT_TRUE(g->ui_autocrop_selection->ui_btn_top->is_enabled());
}

// The side buttons and the link button find their pictures in both states.
TEST_F(CropScaleGroups, SideAndLinkButtonsHaveTheirPictures) {
    ViewVideoCropParams *crop = crop_group();
    crop->ui_combo_crop_mode->set_value(5);
    crop->refresh_content();
    lay_out(crop);
    ViewAutocropSelection *sides = crop->ui_autocrop_selection;
    // Passes through on and off so that the picture of each state is looked up once; a failed
    // lookup would leave a line in the log.
    for (bool on : {true, false}) sides->set_autocrop_left_and_mv(on, false);
    ViewVideoScaleParams *scale = scale_group();
    scale->ui_combo_mode->set_value(1);
    scale->refresh_content();
    lay_out(scale);
    for (uint64_t state : {0u, 1u, 0u}) scale->ui_btn_link_ratio->set_state_num(state);
    // The animations are finished first, so that the layers are read in their final state.
    finish_animations();
    EXPECT_TRUE(log().starting_with("Can't load image").empty());
    EXPECT_FALSE(sides->ui_btn_left->layerImage->contents().isNull());
    EXPECT_FALSE(scale->ui_btn_link_ratio->layerImage->contents().isNull());
}

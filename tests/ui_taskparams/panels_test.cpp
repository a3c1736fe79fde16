// The video groups and the source interpretation panel on their own: the lists' numbering,
// content heights, enablement rules and Reset.
#include <gtest/gtest.h>

#include "ui/panels/hap_codec_choice.h"
#include "ui/panels/view_task_file_interpret.h"
#include "ui/panels/view_video_alpha_conversion_params.h"
#include "ui/panels/view_video_main_params.h"
#include "ui/panels/view_video_metadata_params.h"
#include "ui/panels/view_video_transform_params.h"
#include "group_test.h"

// Both ways of the codec list for each alpha choice (-1: the tasks differ in alpha).
TEST(HapCodecChoice, PositionsAndCodecsBothWays) {
    struct Case {
        int64_t alpha;
        std::vector<std::string> names;
        std::vector<uint32_t> codec_at;     // by position
        std::vector<int64_t> position_of;   // by codec 0 to 6
    };
    const Case cases[] = {
        {0,
         {"HAP(A)", "HAPQ(A)", "HAP Alpha only from Luma", "HAP Alpha only from alpha", "HAPR"},
         {1, 3, 4, 5, 6},
         {0, 0, 1, 1, 2, 3, 4}},
        {1, {"HAP", "HAPQ", "HAP Alpha only from Luma", "HAPR"}, {0, 2, 4, 6}, {0, 0, 1, 1, 2, 2, 3}},
        {2,
         {"HAP", "HAPA", "HAPQ", "HAPQA", "HAP Alpha only from Luma", "HAP Alpha only from alpha", "HAPR"},
         {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, 5, 6}},
        {-1,
         {"HAP", "HAPA", "HAPQ", "HAPQA", "HAP Alpha only from Luma", "HAP Alpha only from alpha", "HAPR"},
         {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(hap_codec_choice::names_for_alpha(c.alpha), c.names);
        for (size_t p = 0; p < c.codec_at.size(); p++) EXPECT_EQ(hap_codec_choice::codec_at(c.alpha, int64_t(p)), c.codec_at[p]);
        EXPECT_FALSE(hap_codec_choice::codec_at(c.alpha, int64_t(c.codec_at.size())));
        EXPECT_FALSE(hap_codec_choice::codec_at(c.alpha, -1));
        for (uint32_t codec = 0; codec <= 6; codec++)
            EXPECT_EQ(hap_codec_choice::position_of(c.alpha, codec), c.position_of[codec]) << "codec " << codec;
        EXPECT_FALSE(hap_codec_choice::position_of(c.alpha, 7));
    }
}

// Lists whose positions are not the values they stand for.
TEST(ChoiceNumbering, TransformAndSourceAlpha) {
    const uint32_t transform[] = {0, 4, 5, 1, 2, 3};
    for (int64_t p = 0; p < 6; p++) {
        EXPECT_EQ(ViewVideoTransformParams::transform_for_position(p), transform[p]);
        EXPECT_EQ(ViewVideoTransformParams::position_for_transform(transform[p]), p);
    }
    EXPECT_FALSE(ViewVideoTransformParams::position_for_transform(6));
    const uint32_t alpha[] = {0, 3, 1, 2};
    for (int64_t p = 0; p < 4; p++) {
        EXPECT_EQ(ViewTaskFileInterpret::alpha_mode_for_position(p), alpha[p]);
        EXPECT_EQ(ViewTaskFileInterpret::position_for_alpha_mode(alpha[p]), p);
    }
    EXPECT_EQ(ViewTaskFileInterpret::position_for_alpha_mode(9), 0);
}

using VideoGroups = GroupTest;

TEST_F(VideoGroups, ContentHeights) {
    auto *main = add(ViewVideoMainParams::init_with_frame({0, 0, 400, 25}));
    struct Case {
        uint32_t level;
        int64_t fps_mode;  // -1: the tasks differ
        double height;
    };
    for (const Case &c : {Case{1, 0, 170}, Case{1, 1, 170}, Case{2, 0, 270}, Case{2, 1, 300}, Case{3, 0, 270},
                          Case{3, -1, 300}}) {
        main->set_ui_parameters_mode(c.level);
        if (c.fps_mode < 0) main->ui_combo_target_fps_mode->set_no_value();
        else main->ui_combo_target_fps_mode->set_value(c.fps_mode);
        EXPECT_EQ(main->get_content_height_for_width(400), c.height) << c.level << " " << c.fps_mode;
    }
    EXPECT_EQ(add(ViewVideoAlphaConversionParams::init_with_frame({0, 0, 400, 25}))->get_content_height_for_width(900), 40);
    EXPECT_EQ(add(ViewVideoTransformParams::init_with_frame({0, 0, 400, 25}))->get_content_height_for_width(100), 64);
    EXPECT_EQ(add(ViewVideoMetadataParams::init_with_frame({0, 0, 400, 25}))->get_content_height_for_width(100), 175);
    auto *interpret = w->content_view()->add_subview(ViewTaskFileInterpret::init_with_frame({0, 0, 300, 100}));
    interpret->resize_view();
    EXPECT_EQ(interpret->ui_content_view->bounds().height, 180);
}

TEST_F(VideoGroups, MainRowsByLevelAndState) {
    auto *m = add(ViewVideoMainParams::init_with_frame({0, 0, 400, 25}));
    m->set_ui_parameters_mode(1);
    m->resize_view();
    EXPECT_TRUE(m->ui_cb_enable_smart_render->is_hidden());
    EXPECT_TRUE(m->ui_combo_target_fps_mode->is_hidden());
    EXPECT_EQ(m->ui_combo_alpha_preserve->frame().y, 10);
    EXPECT_EQ(m->ui_combo_enc_quality->frame().y, 70);
    m->set_ui_parameters_mode(2);
    m->ui_combo_target_fps_mode->set_value(1);
    m->refresh_content();
    m->resize_view();
    EXPECT_FALSE(m->ui_combo_custom_fps->is_hidden());
    EXPECT_EQ(m->ui_combo_alpha_preserve->frame().y, 40);
    EXPECT_EQ(m->ui_combo_custom_fps->frame().y, 260);
    EXPECT_EQ(m->ui_combo_custom_fps->frame().width, 400 - 115 - 15);

    // Snappy off disables Max Chunks; a snappy box standing for several values does not.
    m->ui_cb_enable_snappy->set_checked_state(false);
    m->refresh_content();
    EXPECT_FALSE(m->ui_spin_chunks->isEnabled);
    m->ui_cb_enable_snappy->set_is_multiple_val();
    m->refresh_content();
    EXPECT_TRUE(m->ui_spin_chunks->isEnabled);

    // Disabled: every control off and the note cleared.
    m->ui_lab_smart->set_info_msg("note");
    m->set_enabled_state(false);
    EXPECT_FALSE(m->ui_combo_codec_name->is_enabled());
    EXPECT_FALSE(m->ui_combo_enc_quality->is_enabled());
    EXPECT_FALSE(m->ui_spin_chunks->isEnabled);
    EXPECT_FALSE(m->ui_combo_custom_fps->is_enabled());
}

TEST_F(VideoGroups, MetadataEnablementFollowsTheTimecodeMode) {
    auto *g = add(ViewVideoMetadataParams::init_with_frame({0, 0, 400, 25}));
    EXPECT_EQ(g->ui_entry_start_tc->string_value(), "");
    struct Case {
        int64_t mode;
        bool drop_frame, start;
    };
    for (const Case &c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, false}, Case{3, true, true},
                          Case{-1, false, false}}) {
        if (c.mode < 0) g->ui_combo_met_tc_mode->set_no_value();
        else g->ui_combo_met_tc_mode->set_value(c.mode);
        g->refresh_content();
        EXPECT_EQ(g->ui_cb_met_tc_force_drop_frame->is_enabled(), c.drop_frame) << c.mode;
        EXPECT_EQ(g->ui_entry_start_tc->isEnabled, c.start) << c.mode;
    }
}

// Reset gives the group's own values and ends the several-values marks, so that the
// values reach the tasks; and it asks for one refresh.
TEST_F(VideoGroups, ResetEndsSeveralValues) {
    auto *m = add(ViewVideoMainParams::init_with_frame({0, 0, 400, 25}));
    m->delegateGlobalRefresh = &counter;
    m->ui_cb_enable_smart_render->set_is_multiple_val();
    m->ui_cb_enable_snappy->set_is_multiple_val();
    m->ui_spin_chunks->set_is_multiple_val();
    m->ui_spin_chunks->set_is_multiple_eval_str();
    m->ui_combo_alpha_preserve->set_value(1);
    m->refresh_codec_choice_list();
    m->ui_combo_codec_name->set_value(3);
    m->ui_combo_target_fps_mode->set_value(1);
    m->reset_ui();
    EXPECT_FALSE(m->ui_cb_enable_smart_render->is_multiple_val());
    EXPECT_FALSE(m->ui_cb_enable_snappy->is_multiple_val());
    EXPECT_FALSE(m->ui_spin_chunks->is_multiple_val());
    EXPECT_FALSE(m->ui_spin_chunks->is_multiple_val_eval());
    EXPECT_EQ(m->ui_spin_chunks->get_value(), 8);
    EXPECT_EQ(m->ui_combo_codec_name->get_str_value(), "HAP(A)");
    EXPECT_EQ(m->ui_combo_target_fps_mode->get_value(), 0);
    EXPECT_EQ(m->ui_combo_custom_fps->get_str_value(), "25");
    EXPECT_EQ(counter.preview, 1);

    auto *meta = add(ViewVideoMetadataParams::init_with_frame({0, 0, 400, 25}));
    meta->delegateGlobalRefresh = &counter;
    meta->ui_cb_met_tc_force_drop_frame->set_is_multiple_val();
    meta->reset_ui();
    EXPECT_FALSE(meta->ui_cb_met_tc_force_drop_frame->is_multiple_val());
    EXPECT_TRUE(meta->ui_cb_met_tc_force_drop_frame->is_checked());
    EXPECT_EQ(meta->ui_entry_start_tc->string_value(), "00:00:00:00");
    EXPECT_EQ(counter.preview, 2);
}

TEST_F(VideoGroups, TransformHidesItsChoiceForMulticrop) {
    auto *t = add(ViewVideoTransformParams::init_with_frame({0, 0, 400, 25}));
    t->resize_view();
    EXPECT_EQ(t->ui_lab_info_transform->frame().y, 35);
    t->set_need_show_transform(false);
    EXPECT_TRUE(t->ui_combo_mode->is_hidden());
    EXPECT_EQ(t->ui_lab_info_transform->frame().y, 5);
    t->set_enabled_state(false);
    EXPECT_FALSE(t->ui_combo_mode->is_enabled());
}

TEST_F(VideoGroups, SourceInterpretationRows) {
    auto *p = w->content_view()->add_subview(ViewTaskFileInterpret::init_with_frame({0, 0, 300, 200}));
    p->delegateGlobalRefresh = &counter;
    // Frame rate: no video, custom, fixed, differing.
    p->set_src_fps_mode_and_is_need_and_is_mv(3, false, false);
    EXPECT_FALSE(p->ui_combo_src_fps->is_enabled());
    EXPECT_TRUE(p->ui_spinbox_src_custom_fps->is_hidden());
    p->set_src_fps_mode_and_is_need_and_is_mv(10, true, false);
    EXPECT_TRUE(p->ui_spinbox_src_custom_fps->isEnabled);
    p->set_src_fps_mode_and_is_need_and_is_mv(3, true, false);
    EXPECT_FALSE(p->ui_spinbox_src_custom_fps->isEnabled);
    p->set_src_fps_mode_and_is_need_and_is_mv(3, true, true);
    EXPECT_EQ(p->ui_combo_src_fps->get_value(), -1);
    EXPECT_EQ(p->ui_combo_src_fps->ui_lab->string_value(), "");
    EXPECT_TRUE(p->ui_spinbox_src_custom_fps->isEnabled);
    bool mv = false;
    EXPECT_EQ(p->get_src_interpret_fps_mode(&mv), 0u);
    EXPECT_TRUE(mv);
    // Differing alpha and range read back as such, with their fallbacks.
    p->set_src_alpha_interpret_and_is_need_and_is_mv(1, true, true);
    p->set_src_video_range_and_is_need_and_is_mv(2, true, true);
    mv = false;
    EXPECT_EQ(p->get_src_alpha_mode_val(&mv), 1u);
    EXPECT_TRUE(mv);
    mv = false;
    EXPECT_EQ(p->get_src_video_range_mode(&mv), 1u);
    EXPECT_TRUE(mv);
    // A stored rate the box cannot show stands for several values.
    p->set_src_fps_custom_val_and_is_mv(0, false);
    mv = false;
    EXPECT_EQ(p->get_src_interpret_fps_val(&mv), 25);
    EXPECT_TRUE(mv);
    // Levels: alpha and range rows at Expert only.
    p->set_ui_parameters_mode(2);
    EXPECT_TRUE(p->ui_combo_src_alpha_interpret->is_hidden());
    p->set_ui_parameters_mode(3);
    EXPECT_FALSE(p->ui_combo_src_video_range->is_hidden());
    // Reset.
    p->act_btn_reset();
    EXPECT_EQ(p->ui_combo_src_fps->get_value(), 0);
    EXPECT_EQ(p->ui_spinbox_src_custom_fps->get_value(), 25);
    EXPECT_EQ(counter.preview, 1);
}

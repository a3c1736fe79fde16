// The audio page and its main and gain groups on their own: rows by level and mode,
// enablement rules, Reset, the accessors with their fallbacks, and the triangles.
#include <gtest/gtest.h>

#include "ui/taskparams/view_task_param_audio.h"
#include "group_test.h"

namespace {

// The check boxes shown, by caption, top to bottom.
std::vector<std::string> shown_boxes(const ViewAudioMainParams *m) {
    std::vector<std::string> names;
    for (ViewCheckbox *cb : {m->ui_cb_embed_in_hap_video, m->ui_cb_export_extern_wav, m->ui_cb_export_multi_mono_wav,
                             m->ui_cb_ignore_silent_tracks})
        if (!cb->is_hidden()) names.push_back(cb->ui_lab_name->string_value());
    return names;
}

}  // namespace

class AudioGroups : public GroupTest {
protected:
    // Open, 400 wide, reporting to the counter.
    template <class T>
    T *place(std::unique_ptr<T> g) {
        T *p = add(std::move(g));
        p->delegateGlobalRefresh = &counter;
        p->set_frame({0, 0, 400, p->get_need_height_for_width(400)});
        p->resize_view();
        return p;
    }
};

TEST_F(AudioGroups, MainRowsByLevel) {
    auto *m = place(ViewAudioMainParams::init_with_frame({0, 0, 400, 25}));
    EXPECT_EQ(m->ui_combo_freq->get_str_value(), "48000 Hz");
    EXPECT_EQ(m->ui_combo_quantif->get_str_value(), "16");
    EXPECT_EQ(m->ui_combo_freq->frame(), (ui::Rect{115, 5, 400 - 115 - 15, 25}));
    EXPECT_EQ(m->ui_combo_quantif->frame().y, 35);
    struct Case {
        uint32_t level;
        double height;
        std::vector<std::string> boxes;
        std::vector<double> ys;
    };
    const Case cases[] = {
        {1, 130, {"Embed in hap file", "Write Wav file"}, {70, 100}},
        {2, 190, {"Embed in hap file", "Write Wav file", "Write multi-mono wav files", "Ignore silent audio"},
         {70, 100, 130, 160}},
        {3, 190, {"Embed in hap file", "Write Wav file", "Write multi-mono wav files", "Ignore silent audio"},
         {70, 100, 130, 160}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        m->set_ui_parameters_mode(c.level);
        m->resize_view();
        EXPECT_EQ(m->get_content_height_for_width(900), c.height);
        EXPECT_EQ(shown_boxes(m), c.boxes);
        std::vector<double> ys;
        for (ViewCheckbox *cb : {m->ui_cb_embed_in_hap_video, m->ui_cb_export_extern_wav,
                                 m->ui_cb_export_multi_mono_wav, m->ui_cb_ignore_silent_tracks})
            if (!cb->is_hidden()) ys.push_back(cb->frame().y);
        EXPECT_EQ(ys, c.ys);
    }
}

// The multi-mono box follows "Write Wav file" (several values count as checked) and the
// group's state, and never loses its own check.
TEST_F(AudioGroups, MultiMonoFollowsTheWavBox) {
    auto *m = place(ViewAudioMainParams::init_with_frame({0, 0, 400, 25}));
    enum Wav { Off, On, Several };
    struct Case {
        bool group;
        Wav wav;
        bool multi_mono_enabled;
    };
    const Case cases[] = {{true, Off, false}, {true, On, true}, {true, Several, true},
                          {false, On, false}, {false, Several, false}, {true, Off, false}};
    m->ui_cb_export_multi_mono_wav->set_checked_state(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.wav);
        if (c.wav == Several) m->ui_cb_export_extern_wav->set_is_multiple_val();
        else m->ui_cb_export_extern_wav->set_checked_state(c.wav == On);
        m->set_enabled_state(c.group);
        EXPECT_EQ(m->ui_cb_export_multi_mono_wav->is_enabled(), c.multi_mono_enabled);
        EXPECT_TRUE(m->ui_cb_export_multi_mono_wav->is_checked());
        for (ViewCheckbox *cb : {m->ui_cb_embed_in_hap_video, m->ui_cb_export_extern_wav, m->ui_cb_ignore_silent_tracks})
            EXPECT_EQ(cb->is_enabled(), c.group);
        EXPECT_EQ(m->ui_combo_freq->is_enabled(), c.group);
        EXPECT_EQ(m->ui_combo_quantif->is_enabled(), c.group);
    }
}

// Every check box of the group reports its click, "Ignore silent audio" included; the
// multi-mono box follows a click on the WAV box at once.
TEST_F(AudioGroups, MainBoxesReportTheirClicks) {
    auto *m = place(ViewAudioMainParams::init_with_frame({0, 0, 400, 25}));
    struct Case {
        ViewCheckbox *box;
        bool checked_after;
    };
    const Case cases[] = {{m->ui_cb_export_extern_wav, true},
                          {m->ui_cb_export_multi_mono_wav, true},
                          {m->ui_cb_ignore_silent_tracks, true},
                          {m->ui_cb_embed_in_hap_video, true},
                          {m->ui_cb_export_extern_wav, false}};
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box->ui_lab_name->string_value());
        click(c.box);
        drain();
        EXPECT_EQ(c.box->is_checked(), c.checked_after);
        EXPECT_EQ(counter.preview, ++expected);
        EXPECT_EQ(m->ui_cb_export_multi_mono_wav->is_enabled(), m->ui_cb_export_extern_wav->is_checked());
    }
}

TEST_F(AudioGroups, MainResetEndsSeveralValues) {
    auto *m = place(ViewAudioMainParams::init_with_frame({0, 0, 400, 25}));
    m->ui_combo_freq->set_value(0);
    m->ui_combo_quantif->set_no_value();
    for (ViewCheckbox *cb : {m->ui_cb_embed_in_hap_video, m->ui_cb_export_extern_wav, m->ui_cb_export_multi_mono_wav,
                             m->ui_cb_ignore_silent_tracks})
        cb->set_is_multiple_val();
    m->act_btn_reset();
    EXPECT_EQ(m->ui_combo_freq->get_str_value(), "48000 Hz");
    EXPECT_EQ(m->ui_combo_quantif->get_str_value(), "16");
    const std::pair<ViewCheckbox *, bool> expected[] = {{m->ui_cb_embed_in_hap_video, true},
                                                        {m->ui_cb_export_extern_wav, false},
                                                        {m->ui_cb_export_multi_mono_wav, false},
                                                        {m->ui_cb_ignore_silent_tracks, false}};
    for (auto [cb, checked] : expected) {
        EXPECT_EQ(cb->is_checked(), checked) << cb->ui_lab_name->string_value();
        EXPECT_FALSE(cb->is_multiple_val()) << cb->ui_lab_name->string_value();
    }
    EXPECT_FALSE(m->ui_cb_export_multi_mono_wav->is_enabled());
    EXPECT_EQ(counter.preview, 1);
}

// The rows, the true-peak label and help texts, and the heights of each mode.
TEST_F(AudioGroups, GainRowsByMode) {
    auto *g = place(ViewAudioGainParams::init_with_frame({0, 0, 400, 25}));
    const std::string loudness_help = "Set audio gain to target integrated loudness without exceeding Max true peak";
    EXPECT_EQ(g->ui_lab_max_true_peak->string_value(), "Max True Peak (dBTP)");
    struct Case {
        int64_t mode;  // -1: the tasks differ
        double height;
        std::vector<std::string> rows;
        std::string peak_help;
    };
    const Case cases[] = {
        {0, 35, {}, loudness_help},
        {1, 75, {"Audio gain (dB)"}, loudness_help},
        {2, 75, {"Target True Peak (dBTP)"}, "Target True Peak value"},
        {3, 105, {"Max True Peak (dBTP)", "Target Loudness (LUFS)"}, "Max True Peak value, when targeting loudness"},
        {2, 75, {"Target True Peak (dBTP)"}, "Target True Peak value"},
        {-1, 35, {}, "Target True Peak value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode < 0) g->ui_combo_mode->set_no_value();
        else g->ui_combo_mode->set_value(c.mode);
        g->refresh_content();
        g->resize_view();
        EXPECT_EQ(g->get_content_height_for_width(10), c.height);
        std::vector<std::string> rows;
        double y = 40;
        const std::pair<ViewLabel *, ViewSpinBoxFloatEval *> all[] = {{g->ui_lab_gain, g->ui_spin_gain},
                                                                      {g->ui_lab_max_true_peak, g->ui_spin_max_true_peak},
                                                                      {g->ui_lab_target_loudness, g->ui_spin_target_loudness}};
        for (auto [label, entry] : all) {
            EXPECT_EQ(label->is_hidden(), entry->is_hidden());
            if (label->is_hidden()) continue;
            rows.push_back(label->string_value());
            EXPECT_EQ(label->frame(), (ui::Rect{10, y, 150, 25}));
            EXPECT_EQ(entry->frame(), (ui::Rect{165, y, 400 - 165 - 15, 25}));
            y += 30;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(g->ui_lab_max_true_peak->tool_tip(), c.peak_help);
        EXPECT_EQ(g->ui_spin_max_true_peak->tool_tip(), c.peak_help);
        // The loudness row carries its own help text in every mode.
        EXPECT_EQ(g->ui_lab_target_loudness->tool_tip(), loudness_help);
        EXPECT_EQ(g->ui_spin_target_loudness->tool_tip(), loudness_help);
        EXPECT_EQ(g->ui_lab_gain->tool_tip(), "Set global audio gain (in dB)");
    }
}

// Values typed, stepped or reset in an entry ask for a refresh; hidden entries keep their
// values; Reset gives the defaults, drops the expressions and asks once.
TEST_F(AudioGroups, GainEntriesAndReset) {
    auto *g = place(ViewAudioGainParams::init_with_frame({0, 0, 400, 25}));
    struct Entry {
        ViewSpinBoxFloatEval *box;
        float d, lo, hi;
    };
    const Entry entries[] = {{g->ui_spin_gain, 0, -50, 50},
                             {g->ui_spin_max_true_peak, -2, -50, 0},
                             {g->ui_spin_target_loudness, -23, -50, 0}};
    for (const Entry &e : entries) {
        EXPECT_EQ(e.box->defaultValue, e.d);
        EXPECT_EQ(e.box->minValue, e.lo);
        EXPECT_EQ(e.box->maxValue, e.hi);
    }
    g->ui_spin_max_true_peak->act_btn_down();
    EXPECT_EQ(counter.preview, 1);
    g->ui_spin_target_loudness->set_value(-16);
    g->ui_spin_target_loudness->set_eval_str("-32/2");
    g->ui_combo_mode->set_value(1);
    g->refresh_content();
    EXPECT_EQ(g->ui_spin_max_true_peak->get_value(), -3);
    EXPECT_EQ(g->ui_spin_target_loudness->get_value(), -16);

    g->ui_spin_gain->set_is_multiple_val();
    g->ui_spin_gain->set_is_multiple_eval_str();
    counter.preview = 0;
    g->act_btn_reset();
    EXPECT_EQ(g->ui_combo_mode->get_str_value(), "None");
    for (const Entry &e : entries) {
        EXPECT_EQ(e.box->get_value(), e.d);
        EXPECT_EQ(e.box->get_eval_str(), "");
        EXPECT_FALSE(e.box->is_multiple_val());
        EXPECT_FALSE(e.box->is_multiple_val_eval());
    }
    EXPECT_TRUE(g->ui_lab_gain->is_hidden());
    EXPECT_EQ(counter.preview, 1);
}

TEST_F(AudioGroups, GainDisabledWithThePage) {
    auto *g = place(ViewAudioGainParams::init_with_frame({0, 0, 400, 25}));
    g->set_enabled_state(false);
    EXPECT_FALSE(g->ui_combo_mode->is_enabled());
    EXPECT_FALSE(g->ui_spin_gain->isEnabled);
    EXPECT_FALSE(g->ui_spin_target_loudness->isEnabled);
    g->set_enabled_state(true);
    EXPECT_TRUE(g->ui_spin_max_true_peak->isEnabled);
}

class AudioPage : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    ViewTaskParamAudio *page = nullptr;
    RefreshCounter counter;
    void SetUp() override {
        uitest::UiTest::SetUp();
        w = make_window({0, 0, 500, 900}, true);
        page = w->content_view()->add_subview(ViewTaskParamAudio::init_with_frame({0, 0, 500, 900}));
        page->delegateGlobalRefresh = &counter;
    }
    void at_level(uint32_t level) {
        page->set_ui_parameters_mode(level);
        page->resize_view();
    }
};

// Levels 1 and 2: "Enable Audio" and the main group, which cannot fold; level 3: all three
// groups, 5 points apart, and the content as high as the last.
TEST_F(AudioPage, GroupsByLevel) {
    EXPECT_EQ(page->ui_cb_enable_audio->ui_lab_name->string_value(), "Enable Audio");
    EXPECT_FALSE(page->ui_cb_enable_audio->is_checked());
    EXPECT_FALSE(page->ui_main_params->close_state);
    EXPECT_TRUE(page->ui_gain_params->close_state);
    EXPECT_TRUE(page->ui_name_params->close_state);
    struct Case {
        uint32_t level;
        std::vector<std::string> groups;
        double main_height;
    };
    const Case cases[] = {{1, {"Main params"}, 32 + 130},
                          {2, {"Main params"}, 32 + 190},
                          {3, {"Main params", "Audio Gain", "Naming"}, 32 + 190},
                          {1, {"Main params"}, 32 + 130}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        at_level(c.level);
        std::vector<std::string> shown;
        double bottom = 0;
        for (ViewClosableParams *g : page->groups()) {
            if (g->is_hidden()) continue;
            shown.push_back(g->ui_title->string_value());
            EXPECT_EQ(g->frame().y, bottom == 0 ? 5 + 25 + 5 : bottom + 5);
            bottom = g->frame().max_y();
        }
        EXPECT_EQ(shown, c.groups);
        EXPECT_EQ(page->ui_main_params->frame().height, c.main_height);
        EXPECT_EQ(page->ui_main_params->is_closable, c.level == 3);
        EXPECT_EQ(page->ui_content_view->bounds().height, bottom);
    }
}

// Command on a triangle at level 3 folds or opens all three groups; a plain click one.
TEST_F(AudioPage, CommandOnATriangleFoldsAllThree) {
    at_level(3);
    page->ui_gain_params->set_close_state(false);
    page->resize_view();
    click(page->ui_gain_params->ui_btn_close, uitest::kCommand);
    drain();
    for (ViewClosableParams *g : page->groups()) EXPECT_TRUE(g->close_state) << g->ui_title->string_value();
    EXPECT_EQ(page->ui_main_params->frame().height, 32);
    EXPECT_EQ(page->ui_gain_params->frame().y, page->ui_main_params->frame().max_y() + 5);
    click(page->ui_name_params->ui_btn_close, uitest::kCommand);
    drain();
    for (ViewClosableParams *g : page->groups()) EXPECT_FALSE(g->close_state) << g->ui_title->string_value();
    click(page->ui_main_params->ui_btn_close);
    drain();
    EXPECT_TRUE(page->ui_main_params->close_state);
    EXPECT_FALSE(page->ui_gain_params->close_state);
    EXPECT_EQ(page->ui_gain_params->frame().y, 35 + 32 + 5);
}

// "Enable Audio" enables the main and gain groups; the naming group also needs "Write
// Wav file", and its suffix list "Write multi-mono wav files" (several values count as
// checked); the box reports its click.
TEST_F(AudioPage, EnablementFromTheBoxes) {
    at_level(3);
    enum State { Off, On, Several };
    struct Case {
        State audio, wav, mono;
        bool groups, naming, suffix;
    };
    const Case cases[] = {{Off, On, On, false, false, false},         {On, Off, On, true, false, false},
                          {On, On, Off, true, true, false},           {On, On, On, true, true, true},
                          {Several, Several, Several, true, true, true}, {Off, Several, On, false, false, false}};
    auto set = [](ViewCheckbox *cb, State s) {
        if (s == Several) cb->set_is_multiple_val();
        else cb->set_checked_state(s == On);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.audio << " " << c.wav << " " << c.mono);
        set(page->ui_cb_enable_audio, c.audio);
        set(page->ui_main_params->ui_cb_export_extern_wav, c.wav);
        set(page->ui_main_params->ui_cb_export_multi_mono_wav, c.mono);
        page->refresh_content();
        EXPECT_EQ(page->ui_main_params->is_enabled, c.groups);
        EXPECT_EQ(page->ui_main_params->ui_combo_freq->is_enabled(), c.groups);
        EXPECT_EQ(page->ui_gain_params->is_enabled, c.groups);
        EXPECT_EQ(page->ui_gain_params->ui_combo_mode->is_enabled(), c.groups);
        EXPECT_EQ(page->ui_name_params->is_enabled, c.naming);
        EXPECT_EQ(page->ui_name_params->ui_combo_channel_name_mode->is_enabled(), c.suffix);
    }
    page->ui_cb_enable_audio->set_checked_state(false);
    click(page->ui_cb_enable_audio);
    drain();
    EXPECT_TRUE(page->ui_main_params->ui_combo_freq->is_enabled());
    EXPECT_EQ(counter.preview, 1);
}

// Stored values outside the lists show their fallback with a log line; several values
// show no selection and read back as the fallback with the flag set.
TEST_F(AudioPage, ListAccessorsAndFallbacks) {
    // Member-pointer calls go through a local: through the fixture's member, GCC 12's
    // alignment check reports a wrong address for the fixture in the sanitizer build.
    ViewTaskParamAudio *const view = page;
    using Set = void (ViewTaskParamAudio::*)(uint32_t, bool);
    using Get = uint32_t (ViewTaskParamAudio::*)(bool *) const;
    struct Case {
        Set set;
        Get get;
        ViewCombobox2 *combo;
        uint32_t stored;
        std::string shown;
        std::string logged;  // empty: nothing
        uint32_t fallback;
    };
    ViewAudioMainParams *m = page->ui_main_params;
    const Case cases[] = {
        {&ViewTaskParamAudio::set_audio_freq_and_mv, &ViewTaskParamAudio::get_aud_frequency, m->ui_combo_freq, 0,
         "44100 Hz", "", 1},
        {&ViewTaskParamAudio::set_audio_freq_and_mv, &ViewTaskParamAudio::get_aud_frequency, m->ui_combo_freq, 7,
         "48000 Hz", "Unknown audio freq : 7", 1},
        {&ViewTaskParamAudio::set_audio_quantif_and_mv, &ViewTaskParamAudio::get_aud_quantif, m->ui_combo_quantif, 2,
         "32", "", 0},
        {&ViewTaskParamAudio::set_audio_quantif_and_mv, &ViewTaskParamAudio::get_aud_quantif, m->ui_combo_quantif, 3,
         "16", "Unknown audio quantif : 3", 0},
        {&ViewTaskParamAudio::set_audio_gain_mode_and_mv, &ViewTaskParamAudio::get_aud_gain_mode,
         page->ui_gain_params->ui_combo_mode, 3, "Loudness Normalization", "", 0},
        {&ViewTaskParamAudio::set_audio_gain_mode_and_mv, &ViewTaskParamAudio::get_aud_gain_mode,
         page->ui_gain_params->ui_combo_mode, 9, "None", "Unknown audio gain mode : 9", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        log().clear();
        (view->*c.set)(c.stored, false);
        EXPECT_EQ(c.combo->get_str_value(), c.shown);
        if (c.logged.empty()) EXPECT_TRUE(log().lines().empty());
        else EXPECT_TRUE(log().contains(c.logged));
        bool mv = false;
        const uint32_t shown_value = (view->*c.get)(&mv);
        EXPECT_FALSE(mv);
        EXPECT_EQ(c.combo->get_value(), int64_t(shown_value));
        (view->*c.set)(c.stored, true);
        EXPECT_EQ(c.combo->get_value(), -1);
        EXPECT_EQ(c.combo->ui_lab->string_value(), "");
        EXPECT_EQ((view->*c.get)(&mv), c.fallback);
        EXPECT_TRUE(mv);
    }
}

// Check boxes and entries: values both ways, several values, and stored values an entry
// refuses (they stand for several values, so each task keeps its own).
TEST_F(AudioPage, BoxAndEntryAccessors) {
    ViewTaskParamAudio *const view = page;  // see ListAccessorsAndFallbacks
    using SetB = void (ViewTaskParamAudio::*)(bool, bool);
    using GetB = bool (ViewTaskParamAudio::*)(bool *) const;
    const std::pair<SetB, GetB> boxes[] = {
        {&ViewTaskParamAudio::set_enable_audio_and_mv, &ViewTaskParamAudio::get_aud_enable_audio},
        {&ViewTaskParamAudio::set_embed_audio_hap_and_mv, &ViewTaskParamAudio::get_aud_embed_in_hap},
        {&ViewTaskParamAudio::set_write_wav_and_mv, &ViewTaskParamAudio::get_aud_write_wav_file},
        {&ViewTaskParamAudio::set_write_multi_mono_wav_and_mv, &ViewTaskParamAudio::get_aud_write_multi_mono_file},
        {&ViewTaskParamAudio::set_aud_ignore_silent_tracks_and_mv, &ViewTaskParamAudio::get_aud_ignore_silent_tracks},
    };
    for (auto [set, get] : boxes) {
        for (bool v : {true, false}) {
            (view->*set)(v, false);
            bool mv = false;
            EXPECT_EQ((view->*get)(&mv), v);
            EXPECT_FALSE(mv);
        }
        (view->*set)(false, true);
        bool mv = false;
        EXPECT_TRUE((view->*get)(&mv));
        EXPECT_TRUE(mv);
    }

    using SetF = void (ViewTaskParamAudio::*)(float, bool);
    using GetF = float (ViewTaskParamAudio::*)(bool *) const;
    using SetS = void (ViewTaskParamAudio::*)(const std::string &, bool);
    using GetS = std::string (ViewTaskParamAudio::*)(bool *) const;
    struct Entry {
        SetF set;
        GetF get;
        SetS set_eval;
        GetS get_eval;
        float inside, outside, fallback;
    };
    const Entry entries[] = {
        {&ViewTaskParamAudio::set_aud_set_gain_and_mv, &ViewTaskParamAudio::get_aud_set_gain,
         &ViewTaskParamAudio::set_aud_set_gain_eval_str_and_mv, &ViewTaskParamAudio::get_aud_set_gain_eval_str, 6,
         80, 0},
        {&ViewTaskParamAudio::set_aud_true_peak_and_mv, &ViewTaskParamAudio::get_aud_true_peak,
         &ViewTaskParamAudio::set_aud_true_peak_eval_str_and_mv, &ViewTaskParamAudio::get_aud_true_peak_eval_str, -1,
         3, -2},
        {&ViewTaskParamAudio::set_aud_target_loudness_and_mv, &ViewTaskParamAudio::get_aud_target_loudness,
         &ViewTaskParamAudio::set_aud_target_loudness_eval_str_and_mv,
         &ViewTaskParamAudio::get_aud_target_loudness_eval_str, -16, -70, -23},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.inside);
        bool mv = false;
        (view->*e.set)(e.inside, false);
        EXPECT_EQ((view->*e.get)(&mv), e.inside);
        EXPECT_FALSE(mv);
        (view->*e.set)(e.outside, false);
        EXPECT_EQ((view->*e.get)(&mv), e.fallback);
        EXPECT_TRUE(mv);
        mv = false;
        (view->*e.set)(e.inside, true);
        EXPECT_EQ((view->*e.get)(&mv), e.fallback);
        EXPECT_TRUE(mv);
        mv = false;
        (view->*e.set_eval)("3*2", false);
        EXPECT_EQ((view->*e.get_eval)(&mv), "3*2");
        EXPECT_FALSE(mv);
        (view->*e.set_eval)("", true);
        EXPECT_EQ((view->*e.get_eval)(&mv), "3*2");
        EXPECT_TRUE(mv);
    }
}

TEST_F(AudioPage, ResetOfAForeignTagIsLogged) {
    page->ViewClosableParams_ClicReset(3);
    EXPECT_TRUE(log().starting_with("Unknown sender tag audio").empty());
    page->ViewClosableParams_ClicReset(9);
    EXPECT_TRUE(log().contains("Unknown sender tag audio : 9"));
}

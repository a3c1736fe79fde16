/*
 * Exercises the preferences and the choice of a default preset against real files in a temporary
 * configuration folder. The fixture points XDG_CONFIG_HOME at that folder before a test creates
 * its GlobalSettings, so the order matters: environment first, then init, then load_xml_settings.
 * Init alone gives an empty preset library; loading without a preferences file fills it with the
 * factory presets. The other tests save and reload documents, feed the reader odd values while
 * comparing its log output, and check which preset is picked for a given kind of media file.
 */
#include "model/settings/global_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/file_io.h"
#include "platform/foundation/path.h"
#include "testutil/log_capture.h"
#include "testutil/testutil.h"

namespace {

using Names = std::vector<std::string>;

// The order in which a first start adds the presets to the library, which is not the sorted order
// of get_preset_list_name.
const Names kFactory = {"HAP(A) Fast",
                        "HAP(A) Normal",
                        "HAP(A) Slow",
                        "HAPQ(A) Fast",
                        "HAPQ(A) Normal",
                        "HAPQ(A) Slow",
                        "HAP Alpha Only From Luma",
                        "HAP Alpha Only From Alpha",
                        "HAPR Fast",
                        "Wav 16b 48Khz"};

// A failed read is recorded as a test failure, but the caller still gets a string and carries on.
std::string read_text(const std::string &path) {
    std::string t, e;
    EXPECT_TRUE(read_whole_file(path, &t, &e)) << e;
    return t;
}

// Every test gets its own configuration folder.
class Prefs : public testing::Test {
protected:
    // Copies the old value before setenv runs, because the pointer from getenv may no longer be
    // valid after it.
    void SetUp() override {
        const char *old = getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    // An unset variable and an empty one are different states, so had_ decides between restoring
    // the value and removing the variable.
    void TearDown() override {
        if (had_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // The folder names are spelled out here instead of being asked from GlobalSettings, so a
    // changed location on disk makes the tests fail.
    std::string app() const { return dir_.file("ZelqaHapEncoder"); }
    std::string presets() const { return app() + "/ZelqaHapEncoder_Presets"; }

    // googletest builds a new fixture object for each test, which is what gives each one a folder
    // of its own.
    testutil::TempDir dir_;
    bool had_ = false;
    std::string old_;
};

TEST_F(Prefs, FirstStartWritesFactoryPresets) {
    GlobalSettingsRef g = GlobalSettings::init();
    ASSERT_TRUE(g->settings_list);
    // The factory presets are the work of load_xml_settings, not of init.
    EXPECT_TRUE(g->settings_list->is_empty());
    EXPECT_EQ(g->settings_list->folder_path_preset, presets());
    g->load_xml_settings();
    Names order;
    for (const SettingRef &s : g->settings_list->arr_setting) order.push_back(*s->name);
    EXPECT_EQ(order, kFactory);
    // A preset's file name is its name plus .xml, parentheses and spaces included.
    for (const std::string &n : kFactory) EXPECT_TRUE(is_existing_file(presets() + "/" + n + ".xml")) << n;
    Names sorted = g->settings_list->get_preset_list_name();
    // A space sorts before an opening parenthesis, so "HAP Alpha Only From Alpha" comes ahead of
    // "HAP(A) Fast".
    EXPECT_EQ(sorted.front(), "HAP Alpha Only From Alpha");
    EXPECT_EQ(sorted.back(), "Wav 16b 48Khz");
    EXPECT_EQ(*GlobalSettings::get_renderqueue_path(), app() + "/zelqa_hap_encoder_renderqueue.xml");
}

// The edited preset is on disk before the first start and bears a factory name. There is no
// preferences file yet, so loading does write factory presets, and it must leave this one alone.
TEST_F(Prefs, UserEditedFactoryPresetStays) {
    ASSERT_TRUE(GlobalSettings::create_folder(presets()));
    SettingRef mine = Setting::init();
    mine->set_default_preset_hapa_fast();
    // The edit that tells the user's file from the factory one; it is looked for again in the
    // loaded library.
    mine->vid_chunks = 4;
    ASSERT_TRUE(mine->save_preset_file(presets()));
    const std::string before = read_text(presets() + "/HAP(A) Fast.xml");
    GlobalSettingsRef g = GlobalSettings::init();
    g->load_xml_settings();
    EXPECT_EQ(read_text(presets() + "/HAP(A) Fast.xml"), before);
    // Nine factory presets join the user's one. Eleven would mean that "HAP(A) Fast" was added
    // twice.
    EXPECT_EQ(g->settings_list->get_nb_setting(), 10u);
    EXPECT_EQ(g->settings_list->get_setting_by_name(std::string("HAP(A) Fast"))->vid_chunks, 4u);
}

TEST_F(Prefs, DefaultDocument) {
    GlobalSettingsRef g = GlobalSettings::init();
    ASSERT_TRUE(g->save_xml_settings());
    const std::string path = *GlobalSettings::get_prefs_path();
    EXPECT_EQ(path, app() + "/zelqa_hap_encoder_prefs.xml");
    // Compares the whole text with a stored document, so a new key, a changed default or another
    // element order needs that document updated too.
    EXPECT_EQ(read_text(path),
              read_text(std::string(ZELQA_SOURCE_DIR) + "/tests/model_settings/prefs/default_prefs.xml"));
    const std::string xmllint = testutil::require_tool("xmllint");
    ASSERT_FALSE(xmllint.empty());
    // With --noout the tool prints no document, and its exit status tells whether the XML is well
    // formed.
    EXPECT_EQ(testutil::run_command(xmllint + " --noout " + testutil::shell_quote(path)).status, 0);
}

// Changes preferences of many kinds, saves them, loads them into a second object and compares the
// two. Values are set away from the defaults, since a default would look right even if it were
// never read.
TEST_F(Prefs, ChangedPreferencesSurvive) {
    GlobalSettingsRef g = GlobalSettings::init();
    g->ui_filesize_unit_ki = false;
    g->ui_custom_bg_color.set_with_8b_r_and_g_and_b_and_a(1, 2, 3, 127);
    g->default_img_fps = {30000, 1001};
    g->max_vfr_to_cfr_fps = {60, 1};
    g->vfr_limit_max_fps = false;
    g->default_alpha_mode = 2;
    g->enable_conditional_presets = true;
    ConditionalPresetRef cp = ConditionalPreset::init();
    // The ampersand and angle brackets here and the quotes in the condition text below must be
    // escaped in the file and come back as they were.
    cp->name = "Logos & <titles>";
    cp->preset_alpha = "HAPQ(A) Slow";
    cp->arr_conditions = {PresetConditionObj::init_for_mode(1), PresetConditionObj::init_for_mode(2)};
    cp->arr_conditions[0]->arr_text_contains = {"mov", "\"q\""};
    cp->arr_conditions[1]->compare_mode = 4;
    cp->arr_conditions[1]->ref_uint32_value = 3840;
    g->arr_conditional_presets = {cp, ConditionalPreset::init()};
    g->default_preset_video_without_alpha = "HAPR Fast";
    g->snapshot_custom_folder = "/tmp/snaps";
    g->snapshot_format = 1;
    g->snapshot_scaling_mode = 2;
    g->snapshot_width = 640;
    g->snapshot_jpeg_quality = 75;
    g->glob_settings_edit_task->ui_mode = 3;
    g->glob_settings_edit_task->pvw_bg_mode = 3;
    g->glob_settings_dialog_crop_divide->mode = 2;
    g->glob_settings_dialog_crop_divide->horiz_count = 4;
    g->set_enable_trackpad_zoom(false);
    g->ui_double_state->set_val_for_key(0.25, "edit_task_main_vert_split");
    // Stands in for the real window. The half in the width shows whether fractions survive the
    // file.
    struct Win : PanelWindow {
        PanelRect frame() const override { return {10, 20, 1440.5, 900}; }
        bool is_full_screen() const override { return false; }
        bool is_visible() const override { return true; }
    } win;
    g->set_main_win_params(&win);
    SettingRef last = Setting::init();
    last->set_default_preset_hapqa_normal();
    last->is_multi_crop = true;
    // One crop has its mode set and the other a margin, so the list is checked with two different
    // items in a fixed order.
    CropItemRef a = CropItem::init(), b = CropItem::init();
    a->set_default_mode_origin_and_size();
    a->name = "Crop01";
    b->name = "Crop02";
    b->crop_left = 16;
    last->_arr_multi_crop_items = {a, b};
    last->nam_video_hap->naming_mask = std::string("[src_name]_[crop_name]_[width]");
    last->nam_audio_wav->naming_mask = std::string("[src_name]_[ch_count]");
    TxtReplaceRef rule = SettingNamingSrcNameTxtReplace::init();
    rule->txt_find = "_final";
    last->nam_video_hap->arr_txt_replace = {rule};
    g->set_last_preset(*last);
    ASSERT_TRUE(g->save_xml_settings());

    // The saved frame runs from 10 to 1450.5 across and from 20 to 920 in height, which fits this
    // screen, so its position is expected to be valid. Declared before back, it is also destroyed
    // after it, which matters because back holds its address.
    struct Screens : PanelScreens {
        std::vector<PanelRect> screen_frames() const override { return {{0, 0, 1920, 1080}}; }
    } screens;
    GlobalSettingsRef back = GlobalSettings::init();
    back->screens = &screens;
    back->load_xml_settings();
    // Finds a value that the reader drops. A value that the writer leaves out would be missing
    // from both texts, which is why the checks that follow look at fields directly.
    EXPECT_EQ(back->get_xml_str_content(), g->get_xml_str_content());
    ASSERT_TRUE(back->last_preset);
    // Compared with the setting built in this test, not with what g holds.
    EXPECT_TRUE(back->last_preset->is_equal_to_setting(*last));
    EXPECT_EQ(back->last_preset->_arr_multi_crop_items.size(), 2u);
    EXPECT_EQ(*back->last_preset->nam_audio_wav->naming_mask, "[src_name]_[ch_count]");
    EXPECT_EQ(back->ui_custom_bg_color.to_8b().alpha, 127);
    EXPECT_FALSE(back->is_trackpad_zoom_enable());
    EXPECT_TRUE(back->is_trackpad_pan_enable());
    ASSERT_TRUE(back->main_window_settings);
    EXPECT_TRUE(back->main_window_settings->is_valid_pos);
    EXPECT_EQ(back->main_window_settings->width, 1440.5);
    // A missing file brought the factory presets once; the present one does not.
    EXPECT_EQ(back->settings_list->get_nb_setting(), 0u);
}

// Loads a document whose root holds the given elements.
GlobalSettingsRef load_body(const std::string &app, const std::string &body) {
    // The folder has to exist before the file can be written. EXPECT is used because ASSERT
    // returns without a value, which does not compile in a function that returns one.
    EXPECT_TRUE(GlobalSettings::create_folder(app));
    EXPECT_TRUE(write_file_atomic(app + "/zelqa_hap_encoder_prefs.xml", "<root>" + body + "</root>", nullptr));
    GlobalSettingsRef g = GlobalSettings::init();
    g->load_xml_settings();
    return g;
}

TEST_F(Prefs, ReaderRules) {
    // Text that is not a number counts as 0 and is judged as such: "wide" is logged as width 0 and
    // 1920 stays, while "two" becomes scaling mode 0, which is accepted and replaces the earlier
    // 2. A refused value does not always leave the field alone: format 7 puts 0 over the earlier
    // 1, and alpha mode 9 gives 0 where 4 keeps the default 1. The stored alpha number is not the
    // field's number either, as 3 is read as 2. Unknown keys pass without a log line.
    const struct {
        const char *body;
        const char *logged;
        std::function<bool(const GlobalSettings &)> check;
    } cases[] = {
        {R"(<params k="default_alpha_mode" v="4"/>)", "Error : Invalid src alpha mdoe default (ignore)\n",
         [](const GlobalSettings &g) { return g.default_alpha_mode == 1; }},
        {R"(<params k="default_alpha_mode" v="9"/>)", "Unknown VideoSetting_SrcAlphaMode val : 9\n",
         [](const GlobalSettings &g) { return g.default_alpha_mode == 0; }},
        {R"(<params k="default_alpha_mode" v="x"/>)", "Error : invalid default alpha : 0\n",
         [](const GlobalSettings &g) { return g.default_alpha_mode == 1; }},
        {R"(<params k="default_alpha_mode" v="3"/>)", "",
         [](const GlobalSettings &g) { return g.default_alpha_mode == 2; }},
        {R"(<params k="snapshot_width" v="3"/>)", "Error : invalid snapshot width : 3\n",
         [](const GlobalSettings &g) { return g.snapshot_width == 1920; }},
        {R"(<params k="snapshot_height" v="70000"/>)", "Error : invalid snapshot height : 70000\n",
         [](const GlobalSettings &g) { return g.snapshot_height == 1080; }},
        {R"(<params k="snapshot_width" v="wide"/>)", "Error : invalid snapshot width : 0\n",
         [](const GlobalSettings &g) { return g.snapshot_width == 1920; }},
        {R"(<params k="snapshot_jpeg_quality" v="101"/>)", "Error : invalid snapshot jpeg qual : 101\n",
         [](const GlobalSettings &g) { return g.snapshot_jpeg_quality == 90; }},
        {R"(<params k="snapshot_format" v="1"/><params k="snapshot_format" v="7"/>)",
         "Unknown HapStandSnapshot_Format val : 7 (default jpeg)\n",
         [](const GlobalSettings &g) { return g.snapshot_format == 0; }},
        {R"(<params k="snapshot_scaling_mode" v="2"/><params k="snapshot_scaling_mode" v="two"/>)", "",
         [](const GlobalSettings &g) { return g.snapshot_scaling_mode == 0; }},
        {R"(<params k="default_img_fps_num" v="0"/><params k="default_img_fps_den" v="x"/>)",
         "Error : invalid default fps num : 0\n",
         [](const GlobalSettings &g) { return g.default_img_fps.num == 25 && g.default_img_fps.den == 1; }},
        {R"(<params k="max_vfr_to_cfr_fps_den" v="4294967295"/>)", "Error : invalid vfr to cfr fps den : 4294967295\n",
         [](const GlobalSettings &g) { return g.max_vfr_to_cfr_fps.den == 1; }},
        {R"(<params k="ui_custom_bg_color" r="1" g="256" b="3"/>)",
         "ERREUR : Fail to parse RGB component : {b = 3; g = 256; k = ui_custom_bg_color; r = 1; }\n",
         [](const GlobalSettings &g) { return g.ui_custom_bg_color.to_8b().red == 27; }},
        {R"(<params k="ui_audio_notif" v="yes"/><params k="ui_advanced_setting_ui"/>)", "",
         [](const GlobalSettings &g) { return !g.ui_audio_notif && g.glob_settings_edit_task->ui_mode == 3; }},
        {R"(<params k="default_preset_audio_only"/><params k="version" v="9"/><params k="future_key" v="1"/>)", "",
         [](const GlobalSettings &g) { return g.default_preset_audio_only == std::string(); }},
        {R"(<panel name="other" x="1" y="2" w="3" h="4"/><panel name="main_win" x="1" y="2" w="3"/>)",
         "Unknown panel name : other\nError height\n", [](const GlobalSettings &g) { return !g.main_window_settings; }},
        {R"(<dialog_params k="mode" v="2"/><dialog_params d="zoom" k="a" v="1"/>)",
         "Invalid dialog xml params (no dialog key) : {k = mode; v = 2; }\nUnknown dialog key : zoom\n",
         [](const GlobalSettings &g) { return g.glob_settings_dialog_crop_divide->mode == 1; }},
        // A malformed file is read up to the error.
        {R"(<params k="snapshot_width" v="800"/><params k="snapshot_height" v="600"<x/>)", "",
         [](const GlobalSettings &g) { return g.snapshot_width == 800 && g.snapshot_height == 1080; }},
        {R"(<preset_condition mode="2"/><conditional_preset name="c"><preset_condition mode="3" ref_value="5"/>)"
         R"(<preset_condition_data k="contains" v="x"/></conditional_preset>)",
         "",
         [](const GlobalSettings &g) {
             // The condition outside a conditional_preset is dropped, so one remains, with its one
             // text. The element has no enabled attribute, and the rule then comes out disabled.
             return g.arr_conditional_presets.size() == 1 && !g.arr_conditional_presets[0]->is_enabled &&
                    g.arr_conditional_presets[0]->arr_conditions.size() == 1 &&
                    g.arr_conditional_presets[0]->arr_conditions[0]->arr_text_contains.size() == 1;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // Has to be in place before the document is loaded, as the reader logs while it parses.
        testutil::LogCapture log;
        GlobalSettingsRef g = load_body(app(), c.body);
        // The whole output is compared, so an extra line fails a case just as a missing one does,
        // and an empty string demands silence.
        EXPECT_EQ(log.take(), c.logged);
        EXPECT_TRUE(c.check(*g));
    }
}

// A text preference without a value keeps what it holds, so a saved file reads back as
// the same document.
TEST_F(Prefs, TextWithoutValueReadsBackTheSame) {
    // Pointers to members let one loop cover the four text preferences; a new one of this kind
    // needs just a row.
    const struct {
        const char *key;
        std::optional<std::string> GlobalSettings::*field;
    } keys[] = {
        {"default_preset_video_with_alpha", &GlobalSettings::default_preset_video_with_alpha},
        {"default_preset_video_without_alpha", &GlobalSettings::default_preset_video_without_alpha},
        {"default_preset_audio_only", &GlobalSettings::default_preset_audio_only},
        {"snapshot_custom_folder", &GlobalSettings::snapshot_custom_folder},
    };
    for (const auto &k : keys) {
        const std::string bare = std::string("<params k=\"") + k.key + "\"/>";
        // Alone, the bare element leaves an empty text. After an element with a value it changes
        // nothing, so "HAPR Fast" stays.
        const struct {
            std::string body;
            const char *value;
        } cases[] = {
            {bare, ""},
            {std::string("<params k=\"") + k.key + "\" v=\"HAPR Fast\"/>" + bare, "HAPR Fast"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.body);
            // Writes over the file of the previous case, and the new object carries nothing over
            // from it.
            GlobalSettingsRef g = load_body(app(), c.body);
            // An optional holding an empty string is not equal to one holding nothing, so this
            // also checks that the field is set.
            EXPECT_EQ((*g).*k.field, std::optional<std::string>(c.value));
            // Taken before saving, so the text of the reloaded object is compared with what was in
            // memory and not with the file.
            const std::string text = g->get_xml_str_content();
            ASSERT_TRUE(g->save_xml_settings());
            GlobalSettingsRef back = GlobalSettings::init();
            back->load_xml_settings();
            EXPECT_EQ(back->get_xml_str_content(), text);
        }
    }
}

TEST_F(Prefs, SaveFailureIsReported) {
    // A file where the folder should be.
    ASSERT_TRUE(write_file_atomic(app(), std::string("x"), nullptr));
    GlobalSettingsRef g = GlobalSettings::init();
    // Init still returns an object when the folder cannot be made, but without a library, so code
    // that uses settings_list has to allow for null.
    EXPECT_FALSE(g->settings_list);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g->save_xml_settings());
    const std::string logged = testing::internal::GetCapturedStderr();
    // Searches for the lines instead of comparing the whole output, so other messages may stand
    // around them.
    EXPECT_NE(logged.find("Failed to create directory \"" + app() + "\". Error: Not a directory"), std::string::npos);
    EXPECT_NE(logged.find("Fail to create pref dir"), std::string::npos);
    g->load_xml_settings();  // no library: nothing to write, no crash
    const ConditionPresetFileInfo info = ConditionPresetFileInfo::init_with_filepath("/a.mov");
    // The choice has to give a preset even with no library to search.
    EXPECT_TRUE(g->get_default_preset_for_conditional_file_info(info));
}

// Apart from the name and the video switch everything stays as init leaves it, so two calls with
// the same arguments describe the same preset. DefaultChoice relies on this when it compares with
// the library.
SettingRef preset(const char *name, bool video) {
    SettingRef s = Setting::init();
    s->name = name;
    s->vid_enable_video = video;
    return s;
}

// Without video the size is 0 by 0; with video it is 1920 by 1080, the width that the conditions
// are tested against.
ConditionPresetFileInfo facts(bool video, bool alpha, bool audio) {
    ConditionPresetFileInfo f = ConditionPresetFileInfo::init_with_filepath("/src/clip_intro.mov");
    f.have_video = video, f.have_video_with_alpha = alpha, f.have_audio = audio;
    f.width = video ? 1920 : 0, f.height = video ? 1080 : 0;
    return f;
}

TEST_F(Prefs, PresetChoice) {
    GlobalSettingsRef g = GlobalSettings::init();
    SettingsList &lib = *g->settings_list;
    for (const SettingRef &s : {preset("VidA", true), preset("VidB", true), preset("Audio", false)})
        lib.save_new_preset_overwrite(*s, false);
    // The default choice looks for this name, so with it in the library the fallback gives a named
    // preset instead of a custom one.
    SettingRef fast = Setting::init();
    fast->set_default_preset_hapa_fast();
    lib.save_new_preset_overwrite(*fast, false);

    // An empty preset name means that the rule offers nothing for that kind of file. A min_width
    // of 0 adds no condition, while 3840 adds one that the 1920 wide file fails.
    auto rule = [](const char *name, bool enabled, const char *no_alpha, const char *audio, uint32_t min_width) {
        ConditionalPresetRef cp = ConditionalPreset::init();
        cp->name = name;
        cp->is_enabled = enabled;
        cp->preset_no_alpha = no_alpha;
        cp->preset_audio_only = audio;
        if (min_width) {
            cp->arr_conditions = {PresetConditionObj::init_for_mode(2)};
            cp->arr_conditions[0]->compare_mode = 5;
            cp->arr_conditions[0]->ref_uint32_value = min_width;
        }
        return cp;
    };
    g->enable_conditional_presets = true;
    // Rules are tried in order and the first one that both matches and yields a suitable preset
    // wins. The expected log tells apart rows that end in the same kind of result: a rule that is
    // disabled or unsuitable is passed over silently, while a missing preset and a failed
    // condition each leave a line.
    const struct {
        std::vector<ConditionalPresetRef> rules;
        ConditionPresetFileInfo info;
        const char *expected;  // preset name, or "" for a custom result
        const char *logged;
    } cases[] = {
        // A disabled rule is skipped even though it matches.
        {{rule("off", false, "VidA", "", 0), rule("on", true, "VidB", "", 0)}, facts(true, false, true), "VidB", ""},
        // A deleted preset is skipped with its line, the next rule decides.
        {{rule("gone", true, "Deleted", "", 0), rule("on", true, "VidA", "", 0)},
         facts(true, false, false),
         "VidA",
         "Can't found preset named : Deleted\n"},
        // An audio-only file passes over a rule whose preset has video.
        {{rule("vid", true, "", "VidA", 0), rule("aud", true, "", "Audio", 0)}, facts(false, false, true), "Audio", ""},
        // Conditions that fail: the line, then the default choice.
        {{rule("4k", true, "VidA", "", 3840)},
         facts(true, false, true),
         "HAP(A) Fast",
         "Condition not valid\nNo conditional preset match\n"},
        // No conditions match every file.
        {{rule("all", true, "VidB", "", 0)}, facts(true, false, false), "VidB", ""},
        // Neither video nor audio: nothing suits, a new "Wav 16b 48Khz" made custom.
        {{rule("all", true, "VidB", "Audio", 0)}, facts(false, false, false), "", "No conditional preset match\n"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        // One object serves all rows, so its rules are replaced each time while the library stays
        // the same.
        g->arr_conditional_presets = cases[i].rules;
        testing::internal::CaptureStderr();
        SettingRef got = g->get_default_preset_for_conditional_file_info(cases[i].info);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), cases[i].logged);
        ASSERT_TRUE(got);
        // The result without a name is shown as "Custom", which the empty expected string stands
        // for.
        EXPECT_EQ(got->get_preset_name_for_ui(), *cases[i].expected ? cases[i].expected : "Custom");
    }
    // The switch off: the rules are not read.
    g->enable_conditional_presets = false;
    g->arr_conditional_presets = {rule("all", true, "VidB", "", 0)};
    // The rule would give "VidB" for this file, so the other name proves that it was not
    // consulted.
    EXPECT_EQ(*g->get_default_preset_for_conditional_file_info(facts(true, false, false))->name, "HAP(A) Fast");
}

// The three flags stand for video, audio and alpha, in that order. Preferences are not loaded
// here, so the library holds just the two presets saved below and no factory ones.
TEST_F(Prefs, DefaultChoice) {
    GlobalSettingsRef g = GlobalSettings::init();
    SettingsList &lib = *g->settings_list;
    lib.save_new_preset_overwrite(*preset("AudioNamed", false), false);
    lib.save_new_preset_overwrite(*preset("NoVideo", false), false);
    // A named default is returned as is, even when it does not suit.
    g->default_preset_video_with_alpha = "NoVideo";
    // Compares the references themselves, so the library's own entry is expected and not a copy
    // with the same name.
    EXPECT_EQ(g->get_last_preset_with_vid_and_aud_and_have_alpha(true, true, true),
              lib.get_setting_by_name(std::string("NoVideo")));
    // No library "HAP(A) Fast": the new one comes back custom.
    SettingRef v = g->get_last_preset_with_vid_and_aud_and_have_alpha(true, false, false);
    EXPECT_TRUE(v->is_custom());
    EXPECT_TRUE(v->vid_enable_video);
    // The audio side works the same way: with no matching library preset, a custom one without
    // video comes back.
    SettingRef a = g->get_last_preset_with_vid_and_aud_and_have_alpha(false, true, false);
    EXPECT_TRUE(a->is_custom());
    EXPECT_FALSE(a->vid_enable_video);
    // The stored last preset loses its name when the library no longer holds it as it is.
    g->set_last_preset(*preset("AudioNamed", false));
    // Changes the stored preset after it was set, so it no longer equals the library's
    // "AudioNamed".
    g->last_preset->aud_quantif = 2;
    SettingRef last = g->get_last_preset_with_vid_and_aud_and_have_alpha(false, true, false);
    // The stored object itself is returned and loses its name in place, so the caller and
    // g->last_preset see the same change.
    EXPECT_EQ(last, g->last_preset);
    EXPECT_TRUE(g->last_preset->is_custom());
    // Unchanged, it keeps it.
    g->set_last_preset(*preset("AudioNamed", false));
    // Built exactly like the library entry, so the name still describes it and is kept.
    EXPECT_EQ(*g->get_last_preset_with_vid_and_aud_and_have_alpha(false, true, false)->name, "AudioNamed");

    // The preference and the returned value are numbered differently: the default mode 1 gives 0
    // and mode 2 gives 1. Mode 0 also gives 0, but as a fallback that logs a line.
    EXPECT_EQ(g->get_default_alpha_interpret(), 0u);
    g->default_alpha_mode = 2;
    EXPECT_EQ(g->get_default_alpha_interpret(), 1u);
    g->default_alpha_mode = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(g->get_default_alpha_interpret(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown default alpha interpret mode\n");
}

}  // namespace

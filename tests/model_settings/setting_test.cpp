/*
 * Checks a whole Setting: the factory presets against reference files, XML writing and reading,
 * the handling of bad values, preset files on disk, equality, copies and fitness for a source. The
 * usual path is to fill a Setting, turn it into text with get_xml_str_content, pass that through
 * read_back, where ContainerReader forwards the parser events to a fresh Setting, and compare with
 * is_equal_to_setting. Bad values go straight to set_attributes_with_xml_dict under a LogCapture.
 * Tests that touch files work in a TempDir of their own.
 */
#include "model/settings/setting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/file_io.h"
#include "platform/foundation/xml_writer.h"
#include "testutil/locale_guard.h"
#include "testutil/log_capture.h"
#include "testutil/testutil.h"

namespace {

// file serves twice: it is the stem of the reference file and the name that the preset must give
// itself.
struct Preset {
    void (Setting::*make)();
    const char *file;
};

// The file count in PresetFilesAreWellFormedAndReadBack depends on this table: ten rows and one
// extra preset make its 11. A new row needs a reference file and a new count there.
const Preset kPresets[] = {
    {&Setting::set_default_preset_hapa_fast, "HAP(A) Fast"},
    {&Setting::set_default_preset_hapa_normal, "HAP(A) Normal"},
    {&Setting::set_default_preset_hapa_slow, "HAP(A) Slow"},
    {&Setting::set_default_preset_hapqa_fast, "HAPQ(A) Fast"},
    {&Setting::set_default_preset_hapqa_normal, "HAPQ(A) Normal"},
    {&Setting::set_default_preset_hapqa_slow, "HAPQ(A) Slow"},
    {&Setting::set_default_preset_hapalphaonly_luma, "HAP Alpha Only From Luma"},
    {&Setting::set_default_preset_hapalphaonly_alpha, "HAP Alpha Only From Alpha"},
    {&Setting::set_default_preset_hapr, "HAPR Fast"},
    {&Setting::set_default_preset_wav_only, "Wav 16b 48Khz"},
};

// EXPECT is used because ASSERT returns without a value and does not compile in a function that
// returns one. If the file cannot be read, the failure is recorded and the empty text then fails
// the comparison as well.
std::string golden(const char *name) {
    std::string text, error;
    EXPECT_TRUE(read_whole_file(std::string(ZELQA_SOURCE_DIR) + "/tests/model_settings/presets/" + name + ".xml", &text,
                                &error))
        << error;
    return text;
}

// Feeds a `setting` element to a fresh setting the way a container's reader does.
struct ContainerReader : XmlEventHandler {
    SettingRef setting;
    // Until a setting element starts, the pointer is null and elements are dropped. A second
    // setting element replaces the first, so the last one in a text wins.
    void xml_start_element(const std::string &name, const XmlAttributes &a) override {
        if (name == "setting")
            setting = Setting::init();
        else if (setting)
            setting->parser_didStartElement_namespaceURI_qualifiedName_attributes(name, a);
    }
    // End events have to be forwarded too, since the setting uses them to notice that a naming
    // element is over and that later rules no longer belong to it.
    void xml_end_element(const std::string &name) override {
        if (setting) setting->parser_didEndElement_namespaceURI_qualifiedName(name);
    }
};

// A parse error is recorded but whatever was read so far is returned, and that is null when the
// text has no setting element.
SettingRef read_back(const std::string &text) {
    ContainerReader r;
    std::string error;
    EXPECT_TRUE(xml_parse_text(text, r, &error)) << error;
    return r.setting;
}

// Shared by two tests, so the same byte-for-byte comparison runs under the normal locale and under
// one with a decimal comma.
void check_presets() {
    for (const Preset &p : kPresets) {
        SCOPED_TRACE(p.file);
        Setting s;
        (s.*p.make)();
        EXPECT_EQ(s.name, p.file);
        EXPECT_EQ(s.get_xml_str_content(), golden(p.file));
    }
}

TEST(Setting, FactoryPresetsMatchTheirFiles) {
    check_presets();
    // Equality includes the name, so the two presets must agree in that as well as in their
    // values.
    Setting cmd, fast;
    cmd.set_default_preset_cmd_rendering();
    fast.set_default_preset_hapa_fast();
    EXPECT_TRUE(cmd.is_equal_to_setting(fast));
}

TEST(Setting, FactoryPresetsIgnoreACommaDecimalLocale) {
    // In this locale printf writes a half as 0,5 and strtod stops at a point. Number formatting
    // that followed the locale would change the preset texts and read -3.5 as -3.
    LocaleGuard guard("de_DE.UTF-8");
    ASSERT_TRUE(guard.ok()) << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh makes it)";
    check_presets();
    // And the texts read back the same way.
    Setting s;
    s.set_attributes_with_xml_dict({{"k", "aud_set_gain_val"}, {"v", "-3.5"}});
    EXPECT_EQ(s.aud_set_gain_val, -3.5f);
}

TEST(Setting, PresetFilesAreWellFormedAndReadBack) {
    const std::string xmllint = testutil::require_tool("xmllint");
    ASSERT_FALSE(xmllint.empty());
    testutil::TempDir dir;
    Setting odd;
    // 23 is the full length of the text. The blank after \x1b matters: without it the e of esc
    // would be taken as another digit of the hex escape.
    odd.name = std::string("Bell\x07 <&> \"tab\tand\x1b esc", 23);
    odd.save_preset_file(dir.path());
    for (const Preset &p : kPresets) {
        Setting s;
        (s.*p.make)();
        s.save_preset_file(dir.path());
        EXPECT_TRUE(s.is_preset_file_exists(dir.path()));
    }
    // xmllint prints nothing for well-formed files, so the output is the bare file count; a
    // complaint would come before it and break the comparison. The glob stays outside the quotes
    // so that the shell still expands it.
    const auto r =
        testutil::run_command(testutil::shell_quote(xmllint) + " --noout " + testutil::shell_quote(dir.path()) +
                              "/*.xml 2>&1; ls " + testutil::shell_quote(dir.path()) + " | wc -l");
    EXPECT_EQ(r.output, "11\n");
    Setting back;
    ASSERT_TRUE(back.set_from_xml_file(*odd.get_preset_filepath(dir.path())));
    EXPECT_EQ(back.name, "Bell <&> \"tab\tand esc");  // the tab is kept, the other controls left out
}

TEST(Setting, WriteThenReadGivesAnEqualSetting) {
    const SettingRef custom = Setting::init();
    const std::string custom_text = custom->get_xml_str_content();
    // A missing name must not be written as an empty one, because equality tells the two apart and
    // the setting would no longer count as custom after reading.
    EXPECT_EQ(custom_text.find("k=\"name\""), std::string::npos);
    EXPECT_TRUE(read_back(custom_text)->is_equal_to_setting(*custom));

    Setting s;
    s.name = "Every field";
    // A field left at its default would pass even if it were never written or read, hence values
    // such as 64 chunks against the default of 8.
    s.vid_enable_smart_render = false, s.vid_alpha_mode = 2, s.vid_codec_hap = 3, s.vid_hap_quality = 2;
    s.vid_enable_snappy = false, s.vid_chunks = 64, s.vid_fps_mode = 1, s.vid_fps_custom = 5;
    s.vid_alpha_conversion = 2, s.is_multi_crop = true;
    for (int i = 0; i < 3; i++) {
        // Each item gets values made from its index, for example left 4, name C1 and top text 2*1
        // for the second, so lost, swapped or merged items show up.
        CropItemRef c = CropItem::init();
        c->set_default_mode_origin_and_size();
        c->crop_left = 4 * i, c->name = "C" + std::to_string(i), c->transform_mode = uint32_t(i);
        c->crop_top_eval_str = "2*" + std::to_string(i);
        c->color = ZelColorFloat::init_with_r_and_g_and_b(0.2f, 0.4f, 0.6f);
        s._arr_multi_crop_items.push_back(c);
    }
    s.vid_crop_to_multiple_4 = true, s.vid_crop_scale_to_screen_res = true, s.vid_auto_crop_left = false;
    s.vid_transform_mode = 3, s.vid_scale_mode = 7, s.vid_enable_scale_link_ratio = false;
    s.vid_scale_width = 640, s.vid_scale_height = 360, s.vid_scale_screen_width = 3840,
    s.vid_scale_screen_height = 2160;
    s.vid_scale_quality = 2, s.vid_scale_conform_mult_4 = true, s.metadata_tc_mode = 3;
    s.metadata_tc_force_drop_frame = false, s.metadata_start_tc_force = "01:02:03;04";
    s.metadata_write_crop_box_metadata = false, s.aud_frequency = 0, s.aud_quantif = 2, s.aud_gain_mode = 3;
    s.aud_set_gain_val = -3.5f, s.aud_true_peak_val = -1.25f, s.aud_target_loudness_val = -16.0f;
    s.aud_embed_in_hap = false, s.aud_write_wav_file = true, s.aud_write_multi_mono_file = true;
    s.aud_ignore_silent_track = true, s.aud_multi_mono_suffix = 1, s.nam_use_video_hap_for_wav = false;
    s.nam_video_hap->folder_mode = 1, s.nam_video_hap->custom_folder = "/Out/\"q\"";
    s.nam_video_hap->keep_folder_hierarchy_mode = 2, s.nam_video_hap->nb_src_folders_to_keep_ignore = 3;
    s.nam_video_hap->is_enabled_txt_replace = true, s.nam_video_hap->space_char_process = 2;
    s.nam_video_hap->force_upper_case = true, s.nam_video_hap->keep_versioning_at_end = true;
    s.nam_video_hap->naming_mask = "[src_name]_[width]";
    TxtReplaceRef rule = SettingNamingSrcNameTxtReplace::init();
    // The ampersand has to be escaped in the attribute. The empty replacement is left out of the
    // element and must come back as empty.
    rule->txt_find = "a&b", rule->txt_replace = "", rule->match_case = false;
    s.nam_video_hap->arr_txt_replace.push_back(rule);
    TxtReplaceRef rule2 = SettingNamingSrcNameTxtReplace::init();
    rule2->txt_find = "x", rule2->txt_replace = "y";
    // The WAV naming gets a different rule, which shows that a rule returns to the naming element
    // it was written under.
    s.nam_audio_wav->arr_txt_replace.push_back(rule2);

    const std::string text = s.get_xml_str_content();
    // Custom rates are numbered differently in the file: index 5 is written as 15, whereas a 5 in
    // a file is read as index 7.
    EXPECT_NE(text.find("k=\"vid_fps_custom\" v=\"15\""), std::string::npos);
    EXPECT_NE(text.find("k=\"aud_gain_mode\" v=\"3\""), std::string::npos);
    EXPECT_NE(text.find("k=\"aud_quantif\" v=\"2\""), std::string::npos);
    EXPECT_NE(text.find("k=\"aud_set_gain_val\" v=\"-3.500000\""), std::string::npos);
    const SettingRef back = read_back(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->is_equal_to_setting(s));
    // Equality skips some fields, version among them, so the text is compared as a second check.
    EXPECT_EQ(back->get_xml_str_content(), text);

    // Through a preset file too.
    testutil::TempDir dir;
    s.save_preset_file(dir.path());
    Setting file;
    ASSERT_TRUE(file.set_from_xml_file(dir.file("Every field.xml")));
    EXPECT_TRUE(file.is_equal_to_setting(s));

    // Outside multicrop only the first crop item is written.
    s.is_multi_crop = false;
    const SettingRef single = read_back(s.get_xml_str_content());
    EXPECT_EQ(single->_arr_multi_crop_items.size(), 1u);
}

TEST(Setting, ReadRules) {
    struct Case {
        const char *k, *v;
        // This is the complete expected log. An empty text demands silence, even where the value
        // is refused, as for 1e40.
        const char *logged;
        // A predicate is used instead of one expected value because some keys change several
        // fields: aud_global_gain sets mode and value, and vid_crop_left touches the multicrop
        // flag, the auto flag and the item list.
        std::function<bool(const Setting &)> check;
    };
    // What a bad value does depends on the key. The gain and loudness values go to a default: 1e40
    // overflows a float and gives 0, -2 or -23. An unreadable vid_alpha_conversion keeps the old
    // value. Chunks are accepted from 1 to 64. The scale width 4294967297 is 2 to the power 32
    // plus 1 and must be refused, as cutting it to 32 bits would give 1. A plus sign is allowed
    // before a number, a blank is not. An aud_global_gain of 0 means mode 0 and leaves the stored
    // value at 1.5.
    const Case cases[] = {
        {"aud_global_gain", "-6", "",
         [](const Setting &s) { return s.aud_gain_mode == 1 && s.aud_set_gain_val == -6.0f; }},
        {"aud_global_gain", "0", "",
         [](const Setting &s) { return s.aud_gain_mode == 0 && s.aud_set_gain_val == 1.5f; }},
        {"aud_global_gain", "1e40", "", [](const Setting &s) { return s.aud_gain_mode == 0; }},
        {"vid_crop_left", "10", "",
         [](const Setting &s) {
             // A single edge describes a plain edges crop, so a good value turns multicrop off and
             // creates the item to hold it. The bad value in the next row must do neither.
             return !s.is_multi_crop && !s.is_auto_crop && s._arr_multi_crop_items.size() == 1 &&
                    s._arr_multi_crop_items[0]->mode == 2 && s._arr_multi_crop_items[0]->crop_left == 10;
         }},
        {"vid_crop_bottom", "-1", "Invalid crop bottom : -1\n",
         [](const Setting &s) { return s.is_multi_crop && s._arr_multi_crop_items.empty(); }},
        {"vid_fps_custom", "15", "", [](const Setting &s) { return s.vid_fps_custom == 5; }},
        {"vid_fps_custom", "16", "", [](const Setting &s) { return s.vid_fps_custom == 6; }},
        {"vid_fps_custom", "5", "", [](const Setting &s) { return s.vid_fps_custom == 7; }},
        {"vid_fps_custom", "6", "", [](const Setting &s) { return s.vid_fps_custom == 8; }},
        {"vid_fps_custom", "7", "Invalid fps custom value : 7\n",
         [](const Setting &s) { return s.vid_fps_custom == 2; }},
        {"vid_chunks", "0", "Invalid video chunks : 0\n", [](const Setting &s) { return s.vid_chunks == 8; }},
        {"vid_chunks", "64", "", [](const Setting &s) { return s.vid_chunks == 64; }},
        {"vid_chunks", "65", "Invalid video chunks : 65\n", [](const Setting &s) { return s.vid_chunks == 8; }},
        {"metadata_start_tc_force", "01:02:03;04", "",
         [](const Setting &s) { return s.metadata_start_tc_force == "01:02:03;04"; }},
        {"metadata_start_tc_force", "01:xx:03:04", "Invalid timecode start : 01:xx:03:04\n",
         [](const Setting &s) { return s.metadata_start_tc_force == "00:00:00:00"; }},
        {"metadata_start_tc_force", "99:99", "", [](const Setting &s) { return s.metadata_start_tc_force == "99:99"; }},
        {"metadata_start_tc_force", "x:1:2.3,", "",
         [](const Setting &s) { return s.metadata_start_tc_force == "x:1:2.3,"; }},
        {"metadata_start_tc_force", "", "Invalid timecode start : \n",
         [](const Setting &s) { return s.metadata_start_tc_force == "00:00:00:00"; }},
        {"metadata_start_tc_force", "1:4294967296", "Invalid timecode start : 1:4294967296\n",
         [](const Setting &s) { return s.metadata_start_tc_force == "00:00:00:00"; }},
        {"aud_set_gain_val", "1e40", "", [](const Setting &s) { return s.aud_set_gain_val == 0.0f; }},
        {"aud_set_gain_val", "-1e40", "", [](const Setting &s) { return s.aud_set_gain_val == 0.0f; }},
        {"aud_true_peak_val", "1e40", "", [](const Setting &s) { return s.aud_true_peak_val == -2.0f; }},
        {"aud_target_loudness_val", "-1e40", "", [](const Setting &s) { return s.aud_target_loudness_val == -23.0f; }},
        {"aud_target_loudness_val", "-16.5", "", [](const Setting &s) { return s.aud_target_loudness_val == -16.5f; }},
        {"vid_alpha_conversion", "0", "Unknown VideoSetting_AlphaConversion val : 0\n",
         [](const Setting &s) { return s.vid_alpha_conversion == 0; }},
        {"vid_alpha_conversion", "x", "Fail to read vid_alpha_conversion x\n",
         [](const Setting &s) { return s.vid_alpha_conversion == 1; }},
        {"vid_alpha_conversion", "3", "", [](const Setting &s) { return s.vid_alpha_conversion == 2; }},
        {"vid_transform_mode", "9", "Invalid Transform Rotate Flip : 9, default to no transform\n",
         [](const Setting &s) { return s.vid_transform_mode == 0; }},
        {"vid_transform_mode", "x", "", [](const Setting &s) { return s.vid_transform_mode == 0; }},
        {"vid_transform_mode", "5", "", [](const Setting &s) { return s.vid_transform_mode == 5; }},
        {"vid_scale_mode", "x", "Invalid scale mode : x\n", [](const Setting &s) { return s.vid_scale_mode == 4; }},
        {"vid_scale_mode", "8", "Unknown Scale Mode : 8\nInvalid scale mode : 8\n",
         [](const Setting &s) { return s.vid_scale_mode == 4; }},
        {"vid_scale_quality", "3", "Unknown Scale quality : 3\nInvalid scale quality : 3\n",
         [](const Setting &s) { return s.vid_scale_quality == 0; }},
        {"metadata_tc_mode", "4", "Unknown TC Mode : 4\n", [](const Setting &s) { return s.metadata_tc_mode == 0; }},
        {"aud_gain_mode", "4", "Unknown Audio Gain Mode : 4\n", [](const Setting &s) { return s.aud_gain_mode == 0; }},
        {"audio_gain_mode", "2", "", [](const Setting &s) { return s.aud_gain_mode == 2; }},
        {"aud_gain_mode", "x", "", [](const Setting &s) { return s.aud_gain_mode == 0; }},
        {"vid_scale_width", "0", "Invalid scale width : 0\n",
         [](const Setting &s) { return s.vid_scale_width == 1920; }},
        {"vid_scale_width", "4294967297", "Invalid scale width : 4294967297\n",
         [](const Setting &s) { return s.vid_scale_width == 1920; }},
        {"vid_scale_screen_height", "+480", "", [](const Setting &s) { return s.vid_scale_screen_height == 480; }},
        {"vid_scale_height", " 480", "Invalid scale height :  480\n",
         [](const Setting &s) { return s.vid_scale_height == 1080; }},
        {"vid_alpha_mode", "3", "Invalid alpha mode value : 3\n",
         [](const Setting &s) { return s.vid_alpha_mode == 0; }},
        {"vid_codec_hap", "6", "", [](const Setting &s) { return s.vid_codec_hap == 6; }},
        {"aud_multi_mono_suffix", "2", "Invalid aud multi mono suffix value : 2\n",
         [](const Setting &s) { return s.aud_multi_mono_suffix == 0; }},
        {"aud_frequency", "0", "", [](const Setting &s) { return s.aud_frequency == 0; }},
        {"vid_enable_video", "yes", "", [](const Setting &s) { return !s.vid_enable_video; }},
        {"nam_use_video_hap_for_wav", "YES", "", [](const Setting &s) { return s.nam_use_video_hap_for_wav; }},
        {"unknown_key", "1", "", [](const Setting &s) { return s.is_multi_crop; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.k) + "=" + c.v);
        // A fresh setting for each row, since a key may change the flags that a later row starts
        // from.
        Setting s;
        s.is_multi_crop = true;
        // The start values let keeping, resetting and setting be told apart. With
        // vid_alpha_conversion at 1, x leaves 1, 0 gives 0 and 3 gives 2; with the gain at 1.5, a
        // 0 afterwards can only come from a reset.
        s.vid_alpha_conversion = 1, s.vid_scale_mode = 4, s.aud_set_gain_val = 1.5f, s.aud_gain_mode = 2;
        s.nam_use_video_hap_for_wav = false;
        testutil::LogCapture log;
        s.set_attributes_with_xml_dict({{"k", c.k}, {"v", c.v}});
        EXPECT_EQ(log.take(), c.logged);
        EXPECT_TRUE(c.check(s));
    }
    Setting s;
    testutil::LogCapture log;
    s.set_attributes_with_xml_dict({{"k", "vid_chunks"}});  // no value: logged, nothing changes
    EXPECT_EQ(s.vid_chunks, 8u);
    EXPECT_EQ(log.take(), "Invalid xml params : vid_chunks ; (null)\n");
}

TEST(Setting, ElementsOfAFile) {
    // The stray rules come before the first naming element and after the last one has closed. The
    // second is the harder case: a setting that did not forget its current naming element at the
    // end tag would add lost2 to the WAV rules. The crop item called thin is refused as a whole,
    // and reading has to go on with the next one.
    const char *text =
        "<?xml version=\"1.0\"?><setting>"
        "<naming_txt_replace find=\"lost\" />"
        "<CropItem mode=\"1\" crop_1=\"0\" crop_2=\"0\" crop_3=\"3\" crop_4=\"100\" name=\"thin\" />"
        "<CropItem mode=\"2\" crop_1=\"4\" crop_2=\"0\" crop_3=\"0\" crop_4=\"0\" name=\"kept\" />"
        "<naming_video_hap folder_mode=\"2\" naming_mask=\"m\" space_char_process=\"7\">"
        "<naming_txt_replace find=\"v\" match_case=\"YES\" /></naming_video_hap>"
        "<naming_audio_wav><naming_txt_replace find=\"a\" replace=\"b\" /></naming_audio_wav>"
        "<naming_txt_replace find=\"lost2\" />"
        "</setting>";
    testutil::LogCapture log;
    const SettingRef s = read_back(text);
    // The order of the lines shows the order of the work: the colour of a crop item is read before
    // the item is judged. Missing colour values are logged but do not cost the item its place,
    // since the kept one logs the same three lines.
    EXPECT_EQ(log.take(),
              "Node txt replace invalide\n"  // outside a naming element
              "Invalid r value : (null)\nInvalid g value : (null)\nInvalid b value : (null)\n"
              "Invalid crop item : {crop_1 = 0; crop_2 = 0; crop_3 = 3; crop_4 = 100; mode = 1; name = thin; }\n"
              "Invalid r value : (null)\nInvalid g value : (null)\nInvalid b value : (null)\n"
              "Unknown SettingNaming_FolderMode val : 2\n"
              "Error : invalid folder mode : 2\n"
              "Unknown HapStand_SpaceCharProcess val : 7 (default no)\n"
              "Error : invalid folder mode : (null)\n"  // the WAV naming element has none
              "Node txt replace invalide\n");
    ASSERT_EQ(s->_arr_multi_crop_items.size(), 1u);
    EXPECT_EQ(s->_arr_multi_crop_items[0]->name, "kept");
    // The refused folder mode 2 leaves the default 0, and the attributes after it are still read.
    EXPECT_EQ(s->nam_video_hap->folder_mode, 0u);
    EXPECT_EQ(s->nam_video_hap->naming_mask, "m");
    EXPECT_EQ(s->nam_video_hap->space_char_process, 0u);
    ASSERT_EQ(s->nam_video_hap->arr_txt_replace.size(), 1u);
    EXPECT_TRUE(s->nam_video_hap->arr_txt_replace[0]->match_case);
    ASSERT_EQ(s->nam_audio_wav->arr_txt_replace.size(), 1u);
    // A missing match_case attribute is read as false, although a newly made rule starts with true
    // and the JSON reader takes a missing one as true.
    EXPECT_FALSE(s->nam_audio_wav->arr_txt_replace[0]->match_case);
    EXPECT_EQ(s->nam_audio_wav->arr_txt_replace[0]->txt_replace, "b");
    // Without the attribute the folder stays unset, which differs from an empty text.
    EXPECT_FALSE(s->nam_audio_wav->custom_folder.has_value());
}

TEST(Setting, PresetFileReading) {
    testutil::TempDir dir;
    Setting named;
    named.set_default_preset_hapqa_slow();
    const std::string one = named.get_xml_str_content();
    Setting custom;
    custom.vid_codec_hap = 6;
    const std::string unnamed = custom.get_xml_str_content();
    // Two settings inside a presets element: well-formed XML, but a list and not a single preset,
    // so reading it as a preset file must fail.
    XmlStreamWriter exported;
    exported.start_document();
    exported.start_element("presets");
    named.write(exported);
    custom.write(exported);
    exported.end_document();

    struct Case {
        const char *file;
        std::string content;
        bool ok;
        const char *name;
    };
    // A name stored in the file wins over the file name, so "Other name.xml" still gives "HAPQ(A)
    // Slow"; without one the file name less its extension is used. The nosetting row has a usable
    // params element, but it does not count outside a setting.
    const Case cases[] = {
        {"Other name.xml", one, true, "HAPQ(A) Slow"},
        {"From file.xml", unnamed, true, "From file"},
        {"export.zqp", exported.text(), false, nullptr},
        {"text.xml", "this is not xml", false, nullptr},
        {"truncated.xml", one.substr(0, one.size() / 2), false, nullptr},
        {"empty.xml", "", false, nullptr},
        {"nosetting.xml", "<?xml version=\"1.0\"?><root><params k=\"vid_chunks\" v=\"3\"/></root>", false, nullptr},
        {"missing.xml", "", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // This row is about a file that does not exist, so it must not be written.
        if (std::string(c.file) != "missing.xml") {
            ASSERT_TRUE(write_file_atomic(dir.file(c.file), c.content, nullptr));
        }
        Setting s;
        EXPECT_EQ(s.set_from_xml_file(dir.file(c.file)), c.ok);
        // Rows that fail have a null name, which must not reach the comparison.
        if (c.ok) { EXPECT_EQ(s.name, c.name); }
    }
    // Taking the name from the file name must not disturb what was read: the codec still comes
    // from the content.
    Setting from_file;
    ASSERT_TRUE(from_file.set_from_xml_file(dir.file("From file.xml")));
    EXPECT_EQ(from_file.vid_codec_hap, 6u);
}

TEST(Setting, PresetNamesNeverLeaveTheFolder) {
    testutil::TempDir dir;
    // The folder sits one level below the temporary directory, so a file written by ../evil would
    // land where the search below finds it.
    const std::string folder = dir.file("presets");
    ASSERT_EQ(testutil::run_command("mkdir " + testutil::shell_quote(folder)).status, 0);
    // The length of 5 keeps the NUL and the x after it; file functions that take C strings would
    // stop at nul and use a different name than the setting holds.
    for (const std::string &bad :
         {std::string("../evil"), std::string("a/b"), std::string(".."), std::string("."), std::string("nul\0x", 5)}) {
        SCOPED_TRACE(bad);
        Setting s;
        s.name = bad;
        EXPECT_FALSE(s.get_preset_filepath(folder).has_value());
        // Saving and deleting are called although there is no path, and both must then do nothing.
        s.save_preset_file(folder);
        s.delete_preset_file(folder);
        EXPECT_FALSE(s.is_preset_file_exists(folder));
    }
    // The search starts at the parent directory and runs before any valid preset is saved, so the
    // count has to be zero.
    const auto r = testutil::run_command("find " + testutil::shell_quote(dir.path()) + " -type f | wc -l");
    EXPECT_EQ(r.output, "0\n");

    Setting fine;
    // Dots are refused only when they are the whole name, . or .. as above. Here they stay, the
    // last one directly before the extension.
    fine.name = "...name with dots.";
    EXPECT_EQ(fine.get_preset_filepath(folder), folder + "/...name with dots..xml");
    fine.save_preset_file(folder);
    EXPECT_TRUE(fine.is_preset_file_exists(folder));
    // The default is 8, so reading 3 below proves that the second save replaced the first.
    fine.vid_chunks = 3;
    fine.save_preset_file(folder);  // replaces the file
    Setting back;
    ASSERT_TRUE(back.set_from_xml_file(*fine.get_preset_filepath(folder)));
    EXPECT_EQ(back.vid_chunks, 3u);
    fine.delete_preset_file(folder);
    EXPECT_FALSE(fine.is_preset_file_exists(folder));
    // Both parts of the path are optional: without a name, or without a folder, there is no path.
    Setting custom;
    EXPECT_FALSE(custom.get_preset_filepath(folder).has_value());
    EXPECT_FALSE(fine.get_preset_filepath(std::nullopt).has_value());
}

TEST(Setting, EqualityAndCopies) {
    Setting a, b;
    EXPECT_TRUE(a.is_equal_to_setting(b));
    EXPECT_TRUE(a.is_custom());
    EXPECT_EQ(a.get_preset_name_for_ui(), "Custom");
    // Custom means that the name is unset. An empty name is still a name, so the setting is not
    // custom, shows an empty text and differs from one without a name.
    b.name = "";
    EXPECT_FALSE(b.is_custom());
    EXPECT_EQ(b.get_preset_name_for_ui(), "");
    EXPECT_FALSE(a.is_equal_to_setting(b));
    b.set_to_custom();
    // Neither the typed expression nor the version takes part in the comparison, so the settings
    // stay equal.
    b.vid_scale_width_eval_str = "1920/1";
    b.version = 7;
    EXPECT_TRUE(a.is_equal_to_setting(b));
    b.vid_transform_mode = 2;
    EXPECT_FALSE(a.is_equal_to_setting(b));
    // In multicrop the transforms of the crop items apply, so a difference in the setting's own
    // transform mode is not counted.
    a.is_multi_crop = b.is_multi_crop = true;
    EXPECT_TRUE(a.is_equal_to_setting(b));

    Setting nan;
    // NaN is not equal to itself, so a setting that holds one differs even from its own copy.
    nan.aud_set_gain_val = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(nan.mutableCopyWithZone()->is_equal_to_setting(nan));

    Setting multi;
    multi.is_multi_crop = true;
    for (int i = 0; i < 3; i++) {
        CropItemRef c = CropItem::init();
        c->crop_left = uint32_t(i);
        multi._arr_multi_crop_items.push_back(c);
    }
    multi.nam_video_hap->arr_txt_replace.push_back(SettingNamingSrcNameTxtReplace::init());
    const SettingRef copy = multi.mutableCopyWithZone();
    ASSERT_EQ(copy->_arr_multi_crop_items.size(), 3u);
    EXPECT_TRUE(copy->is_equal_to_setting(multi));
    // The changes reach three depths of the copy: an item in the list, a rule inside a naming
    // object, and a naming object itself. The originals must still hold 1, an empty find and
    // [src_name].
    copy->_arr_multi_crop_items[1]->crop_left = 99;
    copy->nam_video_hap->arr_txt_replace[0]->txt_find = "z";
    copy->nam_audio_wav->naming_mask = "other";
    EXPECT_EQ(multi._arr_multi_crop_items[1]->crop_left, 1u);
    EXPECT_EQ(multi.nam_video_hap->arr_txt_replace[0]->txt_find, "");
    EXPECT_EQ(multi.nam_audio_wav->naming_mask, "[src_name]");

    // Selection flags of rules are not compared.
    Setting sel = multi;
    // sel gets a naming copy of its own first. If it shared the object with multi, the flag would
    // change on both sides and the comparison would prove nothing.
    sel.nam_video_hap = multi.nam_video_hap->mutableCopyWithZone();
    sel.nam_video_hap->arr_txt_replace[0]->isSelected = true;
    EXPECT_TRUE(sel.is_equal_to_setting(multi));
    EXPECT_NE(multi.description().find("Crop Item : 3\n  CropItem : Mode Edges Crop : Left 0"), std::string::npos);
}

TEST(Setting, ValidityForSources) {
    Setting wav, hap;
    wav.set_default_preset_wav_only();
    hap.set_default_preset_hapa_fast();
    // video only, audio only, both, neither
    const bool sources[4][2] = {{true, false}, {false, true}, {true, true}, {false, false}};
    // The WAV preset needs audio and the HAP preset needs video. A further stream does no harm, so
    // both accept a source with the two of them, and both refuse one with neither.
    const bool expect_wav[4] = {false, true, true, false}, expect_hap[4] = {true, false, true, false};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(wav.setting_is_valid_for_video_and_audio(sources[i][0], sources[i][1]), expect_wav[i]) << i;
        EXPECT_EQ(hap.setting_is_valid_for_video_and_audio(sources[i][0], sources[i][1]), expect_hap[i]) << i;
    }
}

}  // namespace

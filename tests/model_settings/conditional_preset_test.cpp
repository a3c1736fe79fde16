/*
 * Checks the rules that pick a preset for a media file. A condition tests one property of a file,
 * a preset combines its conditions and names the preset to use, and a list holds presets. The
 * tests follow these objects through matching, UI text, XML and JSON round trips and editing.
 * Editing works on a selected index, so the order of the add, select and remove calls matters.
 */
#include "model/settings/conditional_preset.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_io.h"
#include "platform/foundation/xml_writer.h"
#include "testutil/log_capture.h"
#include "testutil/testutil.h"
#include "platform/foundation/json.h"

namespace {

using Lines = std::vector<std::string>;

// Passing width 0 also clears have_video, which is how the tests describe an audio-only file.
ConditionPresetFileInfo file(const char *path, uint32_t w = 1920, uint32_t h = 1080) {
    ConditionPresetFileInfo f = ConditionPresetFileInfo::init_with_filepath(path);
    f.width = w, f.height = h;
    f.have_video = w != 0;
    return f;
}

// Builds a text condition: mode 0 looks at the file name and mode 1 at the extension. The lists
// are taken by value so that they can be moved into the condition.
PresetConditionRef text_cond(uint32_t mode, Lines in, Lines out, bool match_case = false) {
    PresetConditionRef c = PresetConditionObj::init_for_mode(mode);
    c->arr_text_contains = std::move(in);
    c->arr_text_not_contains = std::move(out);
    c->match_case = match_case;
    return c;
}

// Builds a numeric condition: mode 2 compares the width and mode 3 the height. The file's value is
// the left operand, so op 5 with 1920 reads as width >= 1920.
PresetConditionRef cmp_cond(uint32_t mode, uint32_t op, uint32_t ref) {
    PresetConditionRef c = PresetConditionObj::init_for_mode(mode);
    c->compare_mode = op;
    c->ref_uint32_value = ref;
    return c;
}

TEST(PresetCondition, Tests) {
    // Text matches on substrings, so "mp" accepts "mpg", and the dot in ".MOV" is ignored. One hit
    // in the first list is enough, but a hit in the second rejects the file: "logo_TEST" contains
    // "logo" and still fails on "test". A file without video is compared with width 0.
    const struct {
        PresetConditionRef cond;
        ConditionPresetFileInfo info;
        bool expected;
    } cases[] = {
        {text_cond(1, {".MOV"}, {}), file("/a/clip.mov"), true},
        {text_cond(1, {".MOV"}, {}, true), file("/a/clip.mov"), false},
        {text_cond(1, {"mp"}, {}), file("/a/clip.mpg"), true},
        {text_cond(1, {"", "."}, {}), file("/a/clip.mov"), true},  // cleaned to nothing: holds
        {text_cond(0, {}, {}), file("/a/x.mov"), true},
        {text_cond(0, {"intro", "logo"}, {"test"}), file("/a/Logo_final.mov"), true},
        {text_cond(0, {"intro", "logo"}, {"test"}), file("/a/logo_TEST.mov"), false},
        {text_cond(0, {"mov"}, {}), file("/a/clip.mov"), false},  // the name has no extension
        {cmp_cond(2, 0, 0), file("/a/x.wav", 0, 0), true},
        {cmp_cond(2, 5, 1920), file("/a/x.mov"), true},
        {cmp_cond(3, 4, 1080), file("/a/x.mov"), false},
        {cmp_cond(3, 3, 1080), file("/a/x.mov"), true},
        {cmp_cond(2, 1, 1920), file("/a/x.mov"), false},
        {cmp_cond(2, 2, 1921), file("/a/x.mov"), true},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].cond->is_condition_valid_for_file(cases[i].info), cases[i].expected);
    }
}

TEST(PresetCondition, UiText) {
    // Empty strings are left out of the text, and a condition with two empty lists shows only its
    // mode.
    EXPECT_EQ(text_cond(0, {"intro", "", "logo"}, {"test"})->get_name_for_ui(),
              "Filename ; Contains : 'intro', 'logo' ; Not contains : 'test'");
    EXPECT_EQ(text_cond(1, {}, {})->get_name_for_ui(), "Extension");
    EXPECT_EQ(cmp_cond(2, 5, 1920)->get_name_for_ui(), "Width >= 1920");
    // An unknown compare code is shown as equality.
    EXPECT_EQ(cmp_cond(3, 9, 4)->get_name_for_ui(), "Height == 4");
}

TEST(ConditionalPreset, MatchingAndNames) {
    ConditionalPreset p;
    EXPECT_TRUE(p.is_condition_valid_for_file(file("/x.mov")));  // no condition: every file
    p.preset_alpha = "A", p.preset_no_alpha = "N", p.preset_audio_only = "W";
    ConditionPresetFileInfo f = file("/x.mov");
    EXPECT_EQ(p.get_preset_name_for_file(f), "N");
    f.have_video_with_alpha = true;
    EXPECT_EQ(p.get_preset_name_for_file(f), "A");
    EXPECT_EQ(p.get_preset_name_for_file(file("/x.wav", 0, 0)), "W");
    EXPECT_EQ(p.get_name_for_ui(), "No name");
    // All conditions must hold: the width matches 1920, but the height of 1080 is not 720, so the
    // preset is refused.
    p.arr_conditions = {cmp_cond(2, 0, 1920), cmp_cond(3, 0, 720)};
    EXPECT_FALSE(p.is_condition_valid_for_file(file("/x.mov")));
}

TEST(ConditionalPreset, XmlRoundTrip) {
    ConditionalPreset p;
    p.name = "Logos";
    p.is_enabled = false;
    p.preset_alpha = "HAP(A) Fast";
    // The empty string has no effect on matching or UI text, yet it is kept here to show that XML
    // preserves the list exactly.
    p.arr_conditions = {text_cond(1, {".mov", ""}, {"tmp"}, true), cmp_cond(2, 5, 1920)};
    XmlStreamWriter w;
    w.start_element("root");
    p.write(w);
    w.end_document();
    // The attributes depend on the mode: a text condition writes match_case and one child per
    // string, a numeric one writes compare_mode and ref_value. XML holds the numeric codes,
    // whereas JSON uses words such as "width" and ">=".
    EXPECT_EQ(w.text(),
              "<root>\n\t<conditional_preset is_enabled=\"NO\" name=\"Logos\" preset_no_alpha=\"\" "
              "preset_alpha=\"HAP(A) Fast\" preset_audio_only=\"\">\n\t\t<preset_condition mode=\"1\" "
              "match_case=\"YES\">\n\t\t\t<preset_condition_data k=\"contains\" v=\".mov\" />\n\t\t\t"
              "<preset_condition_data k=\"contains\" v=\"\" />\n\t\t\t<preset_condition_data k=\"not_contains\" "
              "v=\"tmp\" />\n\t\t</preset_condition>\n\t\t<preset_condition mode=\"2\" compare_mode=\"5\" "
              "ref_value=\"1920\" />\n\t</conditional_preset>\n</root>");
    // Relies on document order: the conditional_preset element creates p before its children use
    // it, and each data element is added to the condition read last. The root element is ignored.
    struct Reader : XmlEventHandler {
        ConditionalPresetRef p;
        void xml_start_element(const std::string &name, const XmlAttributes &a) override {
            if (name == "conditional_preset") {
                p = ConditionalPreset::init();
                p->set_from_xml_dict(a);
            } else if (name == "preset_condition") {
                p->create_preset_condition_from_xml_dict(a);
            } else if (name == "preset_condition_data") {
                p->add_data_to_last_condition_from_xml_dict(a);
            }
        }
    } r;
    std::string error;
    ASSERT_TRUE(xml_parse_text(w.text(), r, &error)) << error;
    ASSERT_TRUE(r.p);
    // Comparing the JSON forms covers the nested conditions too, not just the preset's own fields.
    EXPECT_EQ(r.p->get_json_dict(), p.get_json_dict());

    // Out-of-range numbers fall back with their logged lines; a missing is_enabled is NO.
    ConditionalPreset q;
    q.set_from_xml_dict({{"name", "n"}});
    EXPECT_FALSE(q.is_enabled);
    testutil::LogCapture log;
    // The condition is still added, with mode and compare_mode reset to 0. The negative ref_value
    // becomes 0 without a log line.
    q.create_preset_condition_from_xml_dict({{"mode", "9"}, {"compare_mode", "6"}, {"ref_value", "-4"}});
    EXPECT_EQ(log.take(),
              "Unknown HapStandConditionalPreset_Type val : 9 (default filename)\n"
              "Unknown HapStandConditionalPreset_CompareMode val : 6 (default equal)\n");
    ASSERT_EQ(q.arr_conditions.size(), 1u);
    EXPECT_EQ(q.arr_conditions[0]->mode, 0u);
    EXPECT_EQ(q.arr_conditions[0]->ref_uint32_value, 0u);
}

TEST(ConditionalPreset, JsonReading) {
    ConditionalPreset p;
    // Three of the seven items survive. "Width" fails because mode words are case-sensitive, -10
    // and 1e12 do not fit a uint32_t, and 7 is not an object.
    const Json doc = Json::parse(R"({"name": "n", "preset_condition_items": [
        {"mode": "width", "compare_mode": ">=", "ref_value": 1920},
        {"mode": "Width", "ref_value": 3},
        {"mode": "height", "ref_value": -10},
        {"mode": "height", "ref_value": 1e12},
        {"mode": "height", "ref_value": 720.9, "compare_mode": "=>"},
        {"mode": "extension", "contains": ["mov", 4, "mp4"], "match_case": 1},
        7]})");
    // Bad items are skipped and do not make the preset itself fail, so the returned error is
    // empty.
    EXPECT_EQ(p.set_from_json_dict(doc), "");
    EXPECT_TRUE(p.is_enabled);  // missing in JSON: on
    ASSERT_EQ(p.arr_conditions.size(), 3u);
    EXPECT_EQ(p.arr_conditions[0]->compare_mode, 5u);
    EXPECT_EQ(p.arr_conditions[0]->ref_uint32_value, 1920u);
    // 720.9 is truncated, and the unknown operator "=>" falls back to equality instead of dropping
    // the item.
    EXPECT_EQ(p.arr_conditions[1]->ref_uint32_value, 720u);
    EXPECT_EQ(p.arr_conditions[1]->compare_mode, 0u);
    // The number 4 is dropped from the list because only strings are kept.
    EXPECT_EQ(p.arr_conditions[2]->arr_text_contains, (Lines{"mov", "mp4"}));
    EXPECT_TRUE(p.arr_conditions[2]->match_case);

    // Read directly, a condition returns the reason for its failure, which the preset above does
    // not pass on.
    PresetConditionObj c;
    EXPECT_EQ(c.set_from_json_dict(Json::parse(R"({"mode": "Width"})")), "Unknown mode value : Width");
    EXPECT_EQ(c.set_from_json_dict(Json::parse(R"({"x": 1})")), "Fail to find mode key");
    EXPECT_EQ(c.set_from_json_dict(Json::parse(R"([1])")), "Invalid json data (expected Json object for data)");
    EXPECT_EQ(c.set_from_json_dict(Json::parse(R"({"mode": "width", "ref_value": -1})")), "invalid 'ref_value' value");
}

TEST(ConditionalPreset, EditingOperations) {
    ConditionalPreset p;
    p.action_add_preset_condition();  // nothing selected: a file-name condition, selected
    ASSERT_EQ(p.get_preset_condition_count(), 1u);
    EXPECT_EQ(p.get_index_first_selected_item(), 0u);
    p.arr_conditions[0]->arr_text_contains = {"a"};
    p.action_add_preset_condition();  // a copy of the selection right after it
    ASSERT_EQ(p.get_preset_condition_count(), 2u);
    EXPECT_EQ(p.get_index_first_selected_item(), 1u);
    EXPECT_EQ(p.arr_conditions[1]->arr_text_contains, Lines{"a"});
    // The contents are equal but the objects differ, so editing the copy leaves the original
    // alone.
    EXPECT_NE(p.arr_conditions[0], p.arr_conditions[1]);
    // With two conditions the valid indexes are 0 and 1, so "2" clears the selection.
    p.select_preset_for_str_index("2");
    EXPECT_EQ(p.get_index_first_selected_item(), kConditionalNotFound);
    EXPECT_FALSE(p.get_first_selected_obj());
    p.select_preset_for_str_index("0");
    // Removing index 0 moves the remaining condition into its place, and the selection stays on 0.
    p.remove_selected_preset_condition();
    EXPECT_EQ(p.get_preset_condition_count(), 1u);
    EXPECT_EQ(p.get_index_first_selected_item(), 0u);

    ConditionalPresetList l;
    ConditionalPreset a, b;
    a.name = "a", b.name = "b";
    // With true the preset is appended; with false, further down, it takes the place of the
    // selected one.
    l.set_new_conditional_preset_obj_is_mode_add(a, true);
    l.set_new_conditional_preset_obj_is_mode_add(b, true);
    EXPECT_EQ(l.get_arr_name_conditional_preset_for_ui(), (Lines{"a", "b"}));
    l.select_conditional_preset_for_str_index("0");
    l.set_new_conditional_preset_obj_is_mode_add(b, false);  // replaces the selection
    EXPECT_EQ(l.get_arr_name_conditional_preset_for_ui(), (Lines{"b", "b"}));
    l.select_conditional_preset_for_str_index("3");
    EXPECT_FALSE(l.get_first_selected_preset());
    l.remove_first_selected_obj();  // nothing selected: nothing removed
    EXPECT_EQ(l.arr_objs.size(), 2u);
    l.select_conditional_preset_for_str_index("1");
    l.remove_first_selected_obj();
    EXPECT_EQ(l.arr_objs.size(), 1u);
    EXPECT_EQ(l.get_index_first_selected_item(), 0u);
    // Flags are paired with presets by position, so the second flag has no preset and is ignored.
    EXPECT_EQ(l.get_list_enable_preset({true, true}).size(), 1u);  // the shorter length
}

TEST(ConditionalPresetList, JsonFile) {
    testutil::TempDir dir;
    ConditionalPresetList l;
    ConditionalPreset p;
    p.name = "p";
    p.preset_no_alpha = "HAP(A) Fast";
    p.arr_conditions = {text_cond(0, {"intro"}, {}), cmp_cond(3, 2, 720)};
    // The list gets a copy, so p stays independent for the comparison after reloading.
    l.set_with_arr_obj({p.mutableCopyWithZone()});
    const std::string path = dir.file("c.json");
    ASSERT_TRUE(l.write_to_file(path));
    ConditionalPresetList back;
    ASSERT_TRUE(back.load_from_file(path));
    ASSERT_EQ(back.arr_objs.size(), 1u);
    EXPECT_EQ(back.arr_objs[0]->get_json_dict(), p.get_json_dict());

    ASSERT_TRUE(write_file_atomic(path, std::string(R"({"items": [{"name": "x"}, "y"]})"), nullptr));
    EXPECT_FALSE(back.load_from_file(path));
    // The index in the message counts from 0, so item 1 is the string "y". One bad item makes the
    // whole load return false, unlike bad conditions inside a preset.
    EXPECT_EQ(back.arr_err_import_export,
              Lines{"Fail to read json data for item : 1 : Invalid json data (expected Json object for data)"});
    EXPECT_EQ(back.arr_objs.size(), 1u);
    // The extension check is case-sensitive, and the message repeats the extension as given.
    EXPECT_FALSE(back.load_from_file(dir.file("c.JSON")));
    EXPECT_EQ(back.arr_err_import_export.back(), "Unsupported file extension : JSON");
}

}  // namespace

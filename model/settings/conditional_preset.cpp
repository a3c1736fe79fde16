/*
 * Tests imported files against user-defined rules and picks the preset name for the ones that
 * match, and also edits, copies and stores those rules. A list holds presets, a preset holds
 * conditions, and a file passes a preset when each of its conditions accepts the file's name,
 * extension, width or height. Reading from XML is incremental: the preset's attributes come first,
 * then one call per condition, then one call per text entry, which goes to the condition added
 * last. JSON is read in a single pass over a nested object. Selection is a flag on the items
 * themselves, so editing calls look up the selected index before they clear the flags.
 */
#include "model/settings/conditional_preset.h"

#include <cmath>
#include <cstdio>

#include "model/settings/json_items_file.h"
#include "platform/core/log.h"
#include "platform/foundation/number_text.h"
#include "platform/foundation/path.h"
#include "platform/foundation/unicode_text.h"
#include "platform/foundation/xml_writer.h"
#include "model/settings/json_items_list_impl.h"

namespace {

// Indexed by the condition's mode, so the order has to follow HapStandConditionalPreset_Type.
const char *const kModeNames[4] = {"Filename", "Extension", "Width", "Height"};
// Mode words of the JSON form, used for both writing and reading; changing one makes existing JSON
// with the old word fail with "Unknown mode value".
const char *const kModeJson[4] = {"filename", "extension", "width", "height"};
// Indexed by compare_mode. JSON stores the symbol and XML stores the index, so reordering this
// table would change what the stored numbers mean.
const char *const kCompareSymbols[6] = {"==", "!=", "<", "<=", ">", ">="};

// The XML readers compare with exactly "YES", so this spelling is part of the stored format,
// unlike the display spelling of yes_no_ui.
const char *yes_no(bool v) { return v ? "YES" : "NO"; }
const char *yes_no_ui(bool v) { return v ? "Yes" : "No"; }

// Null means the attribute is absent, which callers can tell from an empty value. The pointer
// refers into the map and must not outlive it.
const std::string *find_attr(const XmlAttributes &a, const char *key) {
    const auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
}

std::string attr_or_empty(const XmlAttributes &a, const char *key) {
    const std::string *v = find_attr(a, key);
    return v ? *v : std::string();
}

// The files' number rule for a 32-bit value; 0 when unreadable.
uint32_t number_u32(const std::string *text) {
    uint64_t v = 0;
    number_text_to_uint(text, UINT32_MAX, &v);
    return uint32_t(v);
}

// "is_enabled", "match_case": the truth of a number or boolean, else the fallback.
bool json_truth(const Json &dict, const char *key, bool fallback) {
    const auto it = dict.find(key);
    if (it == dict.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    // Any nonzero number counts as true. A string such as "true" matches neither type test and
    // gives the fallback.
    if (it->is_number()) return it->get<double>() != 0.0;
    return fallback;
}

std::string json_string(const Json &dict, const char *key) {
    const auto it = dict.find(key);
    return it != dict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> json_strings(const Json &dict, const char *key) {
    std::vector<std::string> out;
    const auto it = dict.find(key);
    if (it == dict.end() || !it->is_array()) return out;
    for (const Json &e : *it) {
        // A wrong element is logged and skipped, so one bad entry does not discard the rest of the
        // array.
        if (e.is_string())
            out.push_back(e.get<std::string>());
        else
            zlog("Json read error : Expected string in array. Found (%s)", e.dump().c_str());
    }
    return out;
}

std::string join(const std::vector<std::string> &parts, const std::string &sep) {
    std::string s;
    for (size_t i = 0; i < parts.size(); i++) s += (i ? sep : "") + parts[i];
    return s;
}

std::string list_description(const std::vector<std::string> &list) {
    std::string s = "(";
    for (size_t i = 0; i < list.size(); i++) s += (i ? ", " : "") + list[i];
    return s + ")";
}

// Index text of the list views: a non-negative integer below the count, else not found.
uint64_t index_from_text(const std::string &text, uint64_t count) {
    uint64_t v = 0;
    // With a count of 3, "2" gives 2 while "3" and non-numeric text give kConditionalNotFound. An
    // empty list therefore accepts no index.
    if (!number_text_to_uint(&text, UINT32_MAX, &v) || v >= count) return kConditionalNotFound;
    return v;
}

}  // namespace

// ---- ConditionPresetFileInfo ----

ConditionPresetFileInfo ConditionPresetFileInfo::init_with_filepath(const std::string &path) {
    ConditionPresetFileInfo info;
    info.filepath = path;
    return info;
}

std::optional<std::string> ConditionPresetFileInfo::get_basename_no_ext() const {
    if (!filepath) return std::nullopt;
    return path_name_without_extension(*filepath);
}

std::string ConditionPresetFileInfo::get_extension() const { return filepath ? path_extension(*filepath) : ""; }

// ---- PresetConditionObj ----

PresetConditionRef PresetConditionObj::init_for_mode(uint32_t mode) {
    auto c = std::make_shared<PresetConditionObj>();
    c->mode = mode;
    return c;
}

std::vector<std::string> PresetConditionObj::clean_array_for_mode(const std::vector<std::string> &list) const {
    std::vector<std::string> out;
    // Each entry is copied, so the stored lists keep the text as typed and only the tested or
    // displayed text is cleaned.
    for (std::string s : list) {
        // The file's extension comes without its dot, so ".mov" has to become "mov" to match. One
        // dot is removed: "..mov" becomes ".mov", and a lone "." becomes empty and is dropped
        // below.
        if (mode == HapStandConditionalPreset_Type_Extension && !s.empty() && s[0] == '.') s.erase(0, 1);
        if (!s.empty()) out.push_back(std::move(s));
    }
    return out;
}

bool PresetConditionObj::is_src_str_valid_for_contains(const std::string &text) const {
    const std::vector<std::string> list = clean_array_for_mode(arr_text_contains);
    // The check is made after cleaning, so a list holding nothing but blank entries sets no
    // restriction instead of rejecting every file.
    if (list.empty()) return true;
    // One matching entry is enough here, while in the "not contains" test one matching entry is
    // enough to reject.
    for (const std::string &e : list)
        if (unicode_contains(text, e, !match_case)) return true;
    return false;
}

bool PresetConditionObj::is_src_str_valid_for_not_contains(const std::string &text) const {
    for (const std::string &e : clean_array_for_mode(arr_text_not_contains))
        if (unicode_contains(text, e, !match_case)) return false;
    return true;
}

// Both lists must agree, so an exclusion wins over an inclusion: text that matches an entry in
// each list is rejected.
bool PresetConditionObj::is_valid_str(const std::string &text) const {
    return is_src_str_valid_for_contains(text) && is_src_str_valid_for_not_contains(text);
}

// The file's value stands on the left. With compare_mode 4 and a reference of 1920, a width of
// 3840 passes and 1920 does not; with compare_mode 5 both pass.
bool PresetConditionObj::is_uint32_val_valid(uint32_t v) const {
    const uint32_t ref = ref_uint32_value;
    switch (compare_mode) {
    case 0: return v == ref;
    case 1: return v != ref;
    case 2: return v < ref;
    case 3: return v <= ref;
    case 4: return v > ref;
    case 5: return v >= ref;
    default: return false;
    }
}

bool PresetConditionObj::is_condition_valid_for_file(const ConditionPresetFileInfo &info) const {
    switch (mode) {
    // A missing path is tested as empty text, so the result then depends on the two lists alone.
    case HapStandConditionalPreset_Type_Filename: return is_valid_str(info.get_basename_no_ext().value_or(""));
    case HapStandConditionalPreset_Type_Extension: return is_valid_str(info.get_extension());
    // Width and height start at 0 in ConditionPresetFileInfo, so a file whose size was never
    // filled in satisfies a test such as "< 1080".
    case HapStandConditionalPreset_Type_Width: return is_uint32_val_valid(info.width);
    case HapStandConditionalPreset_Type_Height: return is_uint32_val_valid(info.height);
    default: return false;
    }
}

// Builds a one-line label, for example "Width >= 1920" for mode 2, compare_mode 5 and reference
// 1920, or "Extension ; Contains : 'mov', 'mp4'" for a text condition. It shows the cleaned
// entries, so it matches what is tested and not necessarily what was typed.
std::string PresetConditionObj::get_name_for_ui() const {
    if (need_compare_mode()) {
        const char *symbol = compare_mode >= 1 && compare_mode <= 5 ? kCompareSymbols[compare_mode] : "==";
        return std::string(kModeNames[mode]) + " " + symbol + " " + std::to_string(ref_uint32_value);
    }
    std::vector<std::string> parts{mode == 1 ? "Extension" : "Filename"};
    const std::vector<std::string> in = clean_array_for_mode(arr_text_contains);
    const std::vector<std::string> out = clean_array_for_mode(arr_text_not_contains);
    // The separator closes one quote and opens the next, and the outer quotes complete the first
    // and last entries.
    if (!in.empty()) parts.push_back("Contains : '" + join(in, "', '") + "'");
    if (!out.empty()) parts.push_back("Not contains : '" + join(out, "', '") + "'");
    return join(parts, " ; ");
}

void PresetConditionObj::write(XmlStreamWriter &w) const {
    w.start_element("preset_condition");
    // A mode outside the known range is stored as 0, so the file holds only values that
    // set_from_xml_dict accepts without a warning.
    const uint32_t m = mode >= 1 && mode <= 3 ? mode : 0;
    w.attribute("mode", number_text_from_uint(m));
    if (m == 2 || m == 3) {
        w.attribute("compare_mode", number_text_from_uint(compare_mode >= 1 && compare_mode <= 5 ? compare_mode : 0));
        w.attribute("ref_value", number_text_from_uint(ref_uint32_value));
    } else {
        w.attribute("match_case", yes_no(match_case));
        // The raw entries are written, not the cleaned ones, so a typed ".mov" comes back
        // unchanged. Each entry is a child element that set_data_from_xml_dict reads back by its
        // "k" attribute.
        for (const std::string &s : arr_text_contains) {
            w.start_element("preset_condition_data");
            w.attribute("k", "contains");
            w.attribute("v", s);
            w.end_element();
        }
        for (const std::string &s : arr_text_not_contains) {
            w.start_element("preset_condition_data");
            w.attribute("k", "not_contains");
            w.attribute("v", s);
            w.end_element();
        }
    }
    w.end_element();
}

// Reads the attributes of the condition element only. The text lists are left as they are, since
// their entries arrive afterwards through set_data_from_xml_dict. An absent mode or compare_mode
// reads as 0, meaning filename and equal.
void PresetConditionObj::set_from_xml_dict(const XmlAttributes &attributes) {
    uint32_t m = number_u32(find_attr(attributes, "mode"));
    if (m > 3) {
        zlog("Unknown HapStandConditionalPreset_Type val : %u (default filename)", m);
        m = 0;
    }
    mode = m;
    const std::string *mc = find_attr(attributes, "match_case");
    match_case = mc && *mc == "YES";
    uint32_t c = number_u32(find_attr(attributes, "compare_mode"));
    if (c > 5) {
        zlog("Unknown HapStandConditionalPreset_CompareMode val : %u (default equal)", c);
        c = 0;
    }
    compare_mode = c;
    ref_uint32_value = number_u32(find_attr(attributes, "ref_value"));
}

void PresetConditionObj::set_data_from_xml_dict(const XmlAttributes &attributes) {
    const std::string *k = find_attr(attributes, "k");
    const std::string *v = find_attr(attributes, "v");
    // Both attributes are required; an element lacking either one is ignored without a log line.
    if (!k || !v) return;
    if (*k == "contains")
        arr_text_contains.push_back(*v);
    else if (*k == "not_contains")
        arr_text_not_contains.push_back(*v);
    else
        zlog("Unknown key conditional : %s", k->c_str());
}

// Writes only the keys that the mode uses, and leaves out empty lists because the reader treats a
// missing list as empty. Values belonging to the other kind of mode are not kept in JSON.
Json PresetConditionObj::get_json_dict() const {
    Json d = Json::object();
    d["mode"] = mode <= 3 ? kModeJson[mode] : "filename";
    if (need_compare_mode()) {
        d["compare_mode"] = compare_mode <= 5 ? kCompareSymbols[compare_mode] : "==";
        d["ref_value"] = ref_uint32_value;
    } else {
        d["match_case"] = match_case;
        if (!arr_text_contains.empty()) d["contains"] = arr_text_contains;
        if (!arr_text_not_contains.empty()) d["not_contains"] = arr_text_not_contains;
    }
    return d;
}

// The mode is the one required key, since it decides which other keys are read. Fields of the
// other kind keep their current values, so callers pass a newly made object. After an error the
// object may be partly changed and should be dropped, as ConditionalPreset::set_from_json_dict
// does.
std::string PresetConditionObj::set_from_json_dict(const Json &dict) {
    if (!dict.is_object()) return "Invalid json data (expected Json object for data)";
    const auto m = dict.find("mode");
    if (m == dict.end() || !m->is_string()) return "Fail to find mode key";
    const std::string ms = m->get<std::string>();
    // 4 is one past the last valid mode and stands for "no match" after the loop. The comparison
    // is exact, so "Width" is refused where "width" is accepted.
    uint32_t new_mode = 4;
    for (uint32_t i = 0; i < 4; i++)
        if (ms == kModeJson[i]) new_mode = i;
    if (new_mode > 3) return "Unknown mode value : " + ms;
    mode = new_mode;
    if (need_text_contains_not_contains()) {
        match_case = json_truth(dict, "match_case", false);
        arr_text_contains = json_strings(dict, "contains");
        arr_text_not_contains = json_strings(dict, "not_contains");
    }
    if (need_compare_mode()) {
        const auto c = dict.find("compare_mode");
        if (c != dict.end() && c->is_string()) {
            const std::string cs = c->get<std::string>();
            bool found = false;
            for (uint32_t i = 0; i < 6; i++)
                if (cs == kCompareSymbols[i]) {
                    compare_mode = i;
                    found = true;
                }
            // An unknown symbol is not an error: compare_mode keeps its earlier value, which is
            // equal for a new object.
            if (!found) zlog("Unknown compare mode : %s", cs.c_str());
        }
        const auto r = dict.find("ref_value");
        // A missing reference, or one of another type such as the string "1080", leaves 0. Only a
        // number or boolean that json_to_u32 refuses fails the whole condition.
        ref_uint32_value = 0;
        if (r != dict.end() && (r->is_number() || r->is_boolean())) {
            // A negative, fractional overflow or out-of-range reference would silently
            // become another number.
            if (!json_to_u32(*r, &ref_uint32_value)) return "invalid 'ref_value' value";
        }
    }
    return "";
}

PresetConditionRef PresetConditionObj::mutableCopyWithZone() const {
    auto c = std::make_shared<PresetConditionObj>(*this);
    // Clearing the flag keeps a copy from adding a second selected item to the list it is placed
    // in.
    c->is_selected = false;
    return c;
}

std::string PresetConditionObj::description() const {
    std::vector<std::string> lines{std::string("Mode : ") + (mode <= 3 ? kModeNames[mode] : "Unknown")};
    if (need_text_contains_not_contains()) {
        lines.push_back("Contains : " + list_description(arr_text_contains));
        lines.push_back("NOT Contains : " + list_description(arr_text_not_contains));
        lines.push_back(std::string("Match case : ") + yes_no_ui(match_case));
    }
    if (need_compare_mode()) {
        lines.push_back(std::string("Compare mode : ") + (compare_mode <= 5 ? kCompareSymbols[compare_mode] : "=="));
        lines.push_back("Ref value UINT32 : " + std::to_string(ref_uint32_value));
    }
    return "Preset Condition :\n" + join(lines, "\n\t");
}

// ---- ConditionalPreset ----

ConditionalPresetRef ConditionalPreset::init() { return std::make_shared<ConditionalPreset>(); }

void ConditionalPreset::add_default_condition() {
    arr_conditions.push_back(PresetConditionObj::init_for_mode(HapStandConditionalPreset_Type_Filename));
}

// Stops at the first condition that fails. is_enabled plays no part in the result, so a caller
// that cares about it has to test it separately.
bool ConditionalPreset::is_condition_valid_for_file(const ConditionPresetFileInfo &info) const {
    for (const PresetConditionRef &c : arr_conditions)
        if (!c->is_condition_valid_for_file(info)) return false;
    return true;
}

// The alpha flag counts only when there is video, and everything without video gets the audio-only
// preset. The chosen name may be empty. The result is a reference to a member, valid only while
// this preset lives and the member is unchanged.
const std::string &ConditionalPreset::get_preset_name_for_file(const ConditionPresetFileInfo &info) const {
    if (!info.have_video) return preset_audio_only;
    return info.have_video_with_alpha ? preset_alpha : preset_no_alpha;
}

std::string ConditionalPreset::get_name_for_ui() const { return name.empty() ? "No name" : name; }

// If several conditions carry the flag, the lowest index wins; the editing calls below act on that
// one.
uint64_t ConditionalPreset::get_index_first_selected_item() const {
    for (size_t i = 0; i < arr_conditions.size(); i++)
        if (arr_conditions[i]->is_selected) return i;
    return kConditionalNotFound;
}

PresetConditionRef ConditionalPreset::get_first_selected_obj() const {
    const uint64_t i = get_index_first_selected_item();
    return i == kConditionalNotFound ? nullptr : arr_conditions[i];
}

void ConditionalPreset::deselect_all_preset_condition() {
    for (const PresetConditionRef &c : arr_conditions) c->is_selected = false;
}

void ConditionalPreset::select_first_preset_condition() {
    deselect_all_preset_condition();
    if (!arr_conditions.empty()) arr_conditions.front()->is_selected = true;
}

void ConditionalPreset::select_last_preset_condition() {
    deselect_all_preset_condition();
    if (!arr_conditions.empty()) arr_conditions.back()->is_selected = true;
}

void ConditionalPreset::select_preset_for_str_index(const std::string &text) {
    // The old selection is cleared before the text is checked, so an invalid index leaves nothing
    // selected.
    deselect_all_preset_condition();
    const uint64_t i = index_from_text(text, arr_conditions.size());
    if (i == kConditionalNotFound) {
        zlog("Invalid index : %s", text.c_str());
        return;
    }
    arr_conditions[i]->is_selected = true;
}

// Duplicates the selected condition directly after itself and moves the selection to the copy: A,
// B (selected), C becomes A, B, B copy (selected), C. With no selection, a default filename
// condition is appended and selected instead.
void ConditionalPreset::action_add_preset_condition() {
    const uint64_t i = get_index_first_selected_item();
    if (i == kConditionalNotFound) {
        add_default_condition();
        select_last_preset_condition();
        return;
    }
    PresetConditionRef copy = arr_conditions[i]->mutableCopyWithZone();
    deselect_all_preset_condition();
    copy->is_selected = true;
    arr_conditions.insert(arr_conditions.begin() + int64_t(i) + 1, copy);
}

// The last remaining condition becomes selected afterwards, whichever one was removed. This
// happens even when nothing was selected, in which case nothing is erased.
void ConditionalPreset::remove_selected_preset_condition() {
    const uint64_t i = get_index_first_selected_item();
    if (i != kConditionalNotFound) arr_conditions.erase(arr_conditions.begin() + int64_t(i));
    select_last_preset_condition();
}

void ConditionalPreset::write(XmlStreamWriter &w) const {
    w.start_element("conditional_preset");
    w.attribute("is_enabled", yes_no(is_enabled));
    w.attribute("name", name);
    w.attribute("preset_no_alpha", preset_no_alpha);
    w.attribute("preset_alpha", preset_alpha);
    w.attribute("preset_audio_only", preset_audio_only);
    // Conditions are nested in list order, which the reader relies on when it attaches text
    // entries to the latest condition. The selection flag is not written.
    for (const PresetConditionRef &c : arr_conditions) c->write(w);
    w.end_element();
}

// Fills the preset's own fields and leaves arr_conditions alone. A missing is_enabled reads as
// disabled here, whereas set_from_json_dict treats it as enabled.
void ConditionalPreset::set_from_xml_dict(const XmlAttributes &attributes) {
    const std::string *e = find_attr(attributes, "is_enabled");
    is_enabled = e && *e == "YES";
    name = attr_or_empty(attributes, "name");
    preset_no_alpha = attr_or_empty(attributes, "preset_no_alpha");
    preset_alpha = attr_or_empty(attributes, "preset_alpha");
    preset_audio_only = attr_or_empty(attributes, "preset_audio_only");
}

void ConditionalPreset::create_preset_condition_from_xml_dict(const XmlAttributes &attributes) {
    PresetConditionRef c = PresetConditionObj::init_for_mode(HapStandConditionalPreset_Type_Filename);
    c->set_from_xml_dict(attributes);
    arr_conditions.push_back(c);
}

// Must follow create_preset_condition_from_xml_dict for the condition that owns the entry, because
// the target is simply the last one in the list.
void ConditionalPreset::add_data_to_last_condition_from_xml_dict(const XmlAttributes &attributes) {
    if (arr_conditions.empty()) {
        zlog("ERROR : No condition obj for adding data");
        return;
    }
    arr_conditions.back()->set_data_from_xml_dict(attributes);
}

Json ConditionalPreset::get_json_dict() const {
    Json d = Json::object();
    d["is_enabled"] = is_enabled;
    d["name"] = name;
    d["preset_no_alpha"] = preset_no_alpha;
    d["preset_alpha"] = preset_alpha;
    d["preset_audio_only"] = preset_audio_only;
    Json items = Json::array();
    for (const PresetConditionRef &c : arr_conditions) items.push_back(c->get_json_dict());
    d["preset_condition_items"] = std::move(items);
    return d;
}

// Fails only when the value is not an object. Missing strings become empty, and a condition that
// cannot be read is logged and left out while the others are kept.
std::string ConditionalPreset::set_from_json_dict(const Json &dict) {
    if (!dict.is_object()) return "Invalid json data (expected Json object for data)";
    is_enabled = json_truth(dict, "is_enabled", true);
    name = json_string(dict, "name");
    preset_no_alpha = json_string(dict, "preset_no_alpha");
    preset_alpha = json_string(dict, "preset_alpha");
    preset_audio_only = json_string(dict, "preset_audio_only");
    // Cleared before the array is looked up, so JSON without conditions leaves none behind from an
    // earlier state.
    arr_conditions.clear();
    const auto items = dict.find("preset_condition_items");
    if (items == dict.end() || !items->is_array()) return "";
    for (const Json &e : *items) {
        if (!e.is_object()) {
            zlog("Invalid json type found items");
            continue;
        }
        PresetConditionRef c = PresetConditionObj::init_for_mode(HapStandConditionalPreset_Type_Filename);
        const std::string err = c->set_from_json_dict(e);
        if (!err.empty()) {
            zlog("Fail to read json obj : %s", err.c_str());
            continue;
        }
        arr_conditions.push_back(c);
    }
    return "";
}

ConditionalPresetRef ConditionalPreset::mutableCopyWithZone() const {
    auto p = std::make_shared<ConditionalPreset>(*this);
    // The copy constructor duplicates the shared pointers, not the conditions. Without replacing
    // them, an edit to the copy would also change the original. The preset's own is_selected flag
    // is carried over, unlike those of its conditions.
    p->arr_conditions.clear();
    for (const PresetConditionRef &c : arr_conditions) p->arr_conditions.push_back(c->mutableCopyWithZone());
    return p;
}

std::string ConditionalPreset::description() const {
    std::vector<std::string> conditions;
    for (const PresetConditionRef &c : arr_conditions) conditions.push_back(c->description());
    return std::string("Conditional Preset :\n Enabled : ") + yes_no_ui(is_enabled) +
           " ; Is selected : " + yes_no_ui(is_selected) + " Name : " + name +
           "\n\tPreset no alpha : " + preset_no_alpha + "\n\tPreset Alpha " + preset_alpha +
           "\n\tPreset audio only : " + preset_audio_only + "\n PresetConditions :\n" + join(conditions, "\n");
}

// ---- ConditionalPresetList ----

void ConditionalPresetList::set_with_arr_obj(const std::vector<ConditionalPresetRef> &list) {
    arr_objs.clear();
    for (const ConditionalPresetRef &p : list) arr_objs.push_back(p->mutableCopyWithZone());
}

std::vector<std::string> ConditionalPresetList::get_arr_name_conditional_preset_for_ui() const {
    std::vector<std::string> names;
    for (const ConditionalPresetRef &p : arr_objs) names.push_back(p->get_name_for_ui());
    return names;
}

uint64_t ConditionalPresetList::get_index_first_selected_item() const {
    for (size_t i = 0; i < arr_objs.size(); i++)
        if (arr_objs[i]->is_selected) return i;
    return kConditionalNotFound;
}

ConditionalPresetRef ConditionalPresetList::get_first_selected_preset() const {
    const uint64_t i = get_index_first_selected_item();
    return i == kConditionalNotFound ? nullptr : arr_objs[i];
}

void ConditionalPresetList::deselect_all_items() {
    for (const ConditionalPresetRef &p : arr_objs) p->is_selected = false;
}

void ConditionalPresetList::select_last_item() {
    deselect_all_items();
    if (!arr_objs.empty()) arr_objs.back()->is_selected = true;
}

// The flags run parallel to the list by position. A length mismatch is logged, and items beyond
// the shorter length are left out. The returned pointers are shared with the list, so changes
// through them affect its items.
std::vector<ConditionalPresetRef> ConditionalPresetList::get_list_enable_preset(const std::vector<bool> &states) const {
    if (states.size() != arr_objs.size())
        zlog("WARNING : Array obj : %lu != Array State : %lu", (unsigned long)arr_objs.size(),
             (unsigned long)states.size());
    std::vector<ConditionalPresetRef> out;
    const size_t n = std::min(states.size(), arr_objs.size());
    for (size_t i = 0; i < n; i++)
        if (states[i]) out.push_back(arr_objs[i]);
    return out;
}

// Stores a copy of the edited preset and selects it. From A, B (selected), C, adding N gives A, B,
// N, C and replacing gives A, N, C. With no selection N is appended in both modes.
void ConditionalPresetList::set_new_conditional_preset_obj_is_mode_add(const ConditionalPreset &preset, bool add) {
    // The index has to be read before the flags are cleared, or the position to insert at or
    // replace would be lost.
    const uint64_t i = get_index_first_selected_item();
    deselect_all_items();
    ConditionalPresetRef copy = preset.mutableCopyWithZone();
    copy->is_selected = true;
    if (i == kConditionalNotFound)
        arr_objs.push_back(copy);
    else if (add)
        arr_objs.insert(arr_objs.begin() + int64_t(i) + 1, copy);
    else
        arr_objs[i] = copy;
}

void ConditionalPresetList::select_conditional_preset_for_str_index(const std::string &text) {
    deselect_all_items();
    const uint64_t i = index_from_text(text, arr_objs.size());
    if (i == kConditionalNotFound) {
        zlog("Invalid index : %s", text.c_str());
        return;
    }
    arr_objs[i]->is_selected = true;
}

// Without a selection this logs and returns with the list unchanged, while a successful removal
// moves the selection to the last remaining preset.
void ConditionalPresetList::remove_first_selected_obj() {
    const uint64_t i = get_index_first_selected_item();
    if (i == kConditionalNotFound) {
        zlog("No selected item to remove");
        return;
    }
    arr_objs.erase(arr_objs.begin() + int64_t(i));
    select_last_item();
}

// The template's member definitions come from json_items_list_impl.h. Instantiating here emits
// them once for this pair of types, so other source files can link against them with only the
// declarations.
template class JsonItemsList<ConditionalPreset, ConditionalPresetRef>;

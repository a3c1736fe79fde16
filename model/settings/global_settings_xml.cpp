// The preferences document: writer and reader.
#include <cstdio>

#include "model/settings/global_settings.h"
#include "platform/core/log.h"
#include "platform/foundation/number_text.h"
#include "platform/foundation/xml_writer.h"

namespace {

// The reader takes exactly "YES" as true and any other text as false, so these spellings must
// match it.
const char *yes_no(bool v) { return v ? "YES" : "NO"; }

// The pointer leads into the attribute map and is good only while that map lives unchanged. Null
// means the attribute is absent, which callers tell apart from an empty value.
const std::string *find_attr(const XmlAttributes &a, const char *key) {
    const auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
}

// Writes one params element with its key in k and its value in v, the form
// set_attributes_with_xml_dict reads back.
void param(XmlStreamWriter &w, const char *key, const std::string &value) {
    w.start_element("params");
    w.attribute("k", key);
    w.attribute("v", value);
    w.end_element();
}

// The explicit std::string matters: a bare const char pointer converts to bool before it converts
// to std::string, so this overload would call itself without end.
void param(XmlStreamWriter &w, const char *key, bool value) { param(w, key, std::string(yes_no(value))); }
// Has a name of its own because an integer passed to param would pick the bool overload and be
// written as YES or NO.
void param_u(XmlStreamWriter &w, const char *key, uint64_t value) { param(w, key, number_text_from_uint(value)); }

// A string preference that is none is left out.
void param_opt(XmlStreamWriter &w, const char *key, const std::optional<std::string> &value) {
    if (value) param(w, key, *value);
}

// Colours use r, g and b attributes in place of v, so the reader hands them to color_rule with the
// whole attribute set.
void param_color(XmlStreamWriter &w, const char *key, const ZelColorFloat &color) {
    const ZelColor8b c = color.to_8b();
    w.start_element("params");
    w.attribute("k", key);
    w.attribute("r", number_text_from_uint(c.red));
    w.attribute("g", number_text_from_uint(c.green));
    w.attribute("b", number_text_from_uint(c.blue));
    // Opaque is left out, as color_rule fills in 255 when it finds no usable alpha.
    if (c.alpha != 255) w.attribute("a", number_text_from_uint(c.alpha));
    w.end_element();
}

// The number rule: a non-negative integer that fits in 64 bits; false otherwise.
bool number(const std::string *text, uint64_t *v) { return number_text_to_uint(text, INT64_MAX, v); }

// The enumeration rule.
uint32_t enum_rule(const std::string *text, uint32_t highest, const char *message) {
    // Callers assign the result directly, so a bad value resets the field to 0 instead of keeping
    // it. With a highest of 2, "2" gives 2, "3" is logged and gives 0, and unreadable text or a
    // number beyond 32 bits gives 0 without a message.
    uint64_t v = 0;
    if (!number(text, &v) || v > UINT32_MAX) return 0;
    if (v > highest) {
        zlog(message, uint32_t(v));
        return 0;
    }
    return uint32_t(v);
}

// A ranged 32-bit value: stored when in [lo, hi], else logged with the value (0 when unreadable).
void ranged(const std::string *text, uint64_t lo, uint64_t hi, uint32_t *field, const char *message) {
    // Unreadable text becomes 0 and is then refused by the range test. That works only while lo is
    // at least 1, as it is for every caller here; with a lo of 0 the unreadable value would be
    // stored.
    uint64_t v = 0;
    if (!number(text, &v) || v > UINT32_MAX) v = 0;
    if (v < lo || v > hi) {
        // The cast matches the %lu in the callers' messages; each message must hold exactly that
        // one conversion.
        zlog(message, (unsigned long)v);
        return;
    }
    *field = uint32_t(v);
}

// A frame-rate term: 1 to 4294967294; unreadable changes nothing without a message.
void rate_term(const std::string *text, uint32_t *field, const char *message) {
    uint64_t v = 0;
    if (!number(text, &v)) return;
    // Refusing 0 keeps a loaded denominator from becoming zero. Numerator and denominator arrive
    // as separate elements, so each is checked and stored on its own.
    if (v < 1 || v > 4294967294u) {
        zlog(message, (unsigned long)v);
        return;
    }
    *field = uint32_t(v);
}

// All three of r, g and b must be readable and at most 255. The output is written only after that,
// so on false the caller's colour is untouched.
bool color_rule(const XmlAttributes &a, ZelColorFloat *out) {
    uint64_t rgb[3] = {0, 0, 0};
    const char *keys[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; i++) {
        if (!number(find_attr(a, keys[i]), &rgb[i]) || rgb[i] > 255) {
            zlog("ERREUR : Fail to parse RGB component : %s", xml_attributes_description(a).c_str());
            return false;
        }
    }
    // Alpha is optional: a value that is unreadable or above 255 does not reject the colour but
    // makes it opaque.
    uint64_t alpha = 255;
    if (!number(find_attr(a, "a"), &alpha) || alpha > 255) alpha = 255;
    out->set_with_8b_r_and_g_and_b_and_a(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]), uint8_t(alpha));
    return true;
}

}  // namespace

// Composes the complete document in memory. Every key written as a params element needs a
// counterpart in set_attributes_with_xml_dict, because the reader passes over unknown keys without
// a message and the preference would then be lost on the next load.
std::string GlobalSettings::get_xml_str_content() const {
    XmlStreamWriter w;
    w.start_document("1.0", "UTF-8");
    w.start_element("root");
    // The std::string keeps the literal from going to the bool overload and being written as YES.
    // The reader has no branch for this key and ignores it.
    param(w, "version", std::string("2"));
    param(w, "ui_bitrate_unit_bits", ui_bitrate_unit_bits);
    param(w, "ui_bandwidth_gpu_unit_bits", ui_bandwidth_gpu_unit_bits);
    param(w, "ui_filesize_unit_ki", ui_filesize_unit_ki);
    param_color(w, "ui_letterbox_pillarbox_color", ui_letterbox_pillarbox_color);
    param_color(w, "ui_custom_bg_color", ui_custom_bg_color);
    param_color(w, "ui_custom_checkerboard_color_1", ui_custom_checkerboard_color_1);
    param_color(w, "ui_custom_checkerboard_color_2", ui_custom_checkerboard_color_2);
    param(w, "ui_remember_windows_view_settings", ui_remember_windows_view_settings);
    param(w, "ui_allow_remove_main_audio_track", ui_allow_remove_main_audio_track);
    param(w, "ui_audio_notif", ui_audio_notif);
    param(w, "ui_show_splash_screen", ui_show_splash_screen);
    param(w, "ui_notif_desktop_end_of_rq", ui_notif_desktop_end_of_rq);
    param(w, "ui_notif_desktop_end_of_task_success", ui_notif_desktop_end_of_task_success);
    param(w, "ui_notif_desktop_end_of_task_warning", ui_notif_desktop_end_of_task_warning);
    param(w, "ui_notif_desktop_process_error", ui_notif_desktop_process_error);
    param(w, "import_auto_load_wave_files", import_auto_load_wave_files);
    param_u(w, "default_img_fps_num", default_img_fps.num);
    param_u(w, "default_img_fps_den", default_img_fps.den);
    param(w, "vfr_limit_max_fps", vfr_limit_max_fps);
    param_u(w, "max_vfr_to_cfr_fps_num", max_vfr_to_cfr_fps.num);
    param_u(w, "max_vfr_to_cfr_fps_den", max_vfr_to_cfr_fps.den);
    // The file holds the mode plus one. Straight, 2 in memory, is written as 3 and read back as 3
    // - 1 = 2. A mode of 0 or above 3 is written as 1, which reads back as 0.
    param_u(w, "default_alpha_mode", default_alpha_mode >= 1 && default_alpha_mode <= 3 ? default_alpha_mode + 1 : 1);
    param(w, "enable_conditional_presets", enable_conditional_presets);
    // Written in array order, and the reader appends in document order, so the priority among the
    // conditional presets survives a save and a load.
    for (const ConditionalPresetRef &cp : arr_conditional_presets) cp->write(w);
    param_opt(w, "default_preset_video_with_alpha", default_preset_video_with_alpha);
    param_opt(w, "default_preset_video_without_alpha", default_preset_video_without_alpha);
    param_opt(w, "default_preset_audio_only", default_preset_audio_only);
    param(w, "force_ff_decoding", force_ff_decoding);
    // For the enumerated snapshot fields a value outside the known range is saved as the default
    // 0, so the file holds only numbers the reader accepts.
    param_u(w, "snapshot_format", snapshot_format != 0 ? 1 : 0);
    param_u(w, "snapshot_output_folder_mode", snapshot_output_folder_mode <= 2 ? snapshot_output_folder_mode : 0);
    param_opt(w, "snapshot_custom_folder", snapshot_custom_folder);
    param_u(w, "snapshot_time_naming", snapshot_time_naming <= 3 ? snapshot_time_naming : 0);
    param_u(w, "snapshot_scaling_mode", snapshot_scaling_mode <= 2 ? snapshot_scaling_mode : 0);
    param_u(w, "snapshot_width", snapshot_width);
    param_u(w, "snapshot_height", snapshot_height);
    param_u(w, "snapshot_jpeg_quality", snapshot_jpeg_quality);
    glob_settings_edit_task->write(w);
    glob_settings_dialog_crop_divide->write(w);
    ui_bool_state->write(w);
    ui_double_state->write(w);
    // The reader builds the panel from the attributes of this very element and recognises it by
    // its name, so both are written before the element is closed. With no window recorded the
    // element is left out, and a load leaves main_window_settings alone.
    if (main_window_settings) {
        w.start_element("panel");
        w.attribute("name", "main_win");
        main_window_settings->write(w);
        w.end_element();
    }
    if (last_preset) last_preset->write(w);
    w.end_document();
    return w.text();
}

// Stores one params element. The key is looked up in the tables for booleans, colours and texts,
// then in the chain of single cases; the first match ends the search. A missing key is logged, an
// unknown one is passed over silently, so documents with other keys still load.
void GlobalSettings::set_attributes_with_xml_dict(const XmlAttributes &attributes) {
    const std::string *k = find_attr(attributes, "k");
    const std::string *v = find_attr(attributes, "v");
    if (!k) {
        zlog("Invalid xml params (nokey) : %s", xml_attributes_description(attributes).c_str());
        return;
    }
    const std::string &key = *k;
    // Computed before the key is known. A boolean without a v attribute therefore becomes false,
    // whereas a text without one keeps its value.
    const bool yes = v && *v == "YES";
    // Pairs each key with a pointer to its member. A new boolean preference needs a row here and a
    // matching param line in get_xml_str_content.
    const struct {
        const char *key;
        bool GlobalSettings::*field;
    } booleans[] = {
        {"ui_bitrate_unit_bits", &GlobalSettings::ui_bitrate_unit_bits},
        {"ui_bandwidth_gpu_unit_bits", &GlobalSettings::ui_bandwidth_gpu_unit_bits},
        {"ui_filesize_unit_ki", &GlobalSettings::ui_filesize_unit_ki},
        {"ui_remember_windows_view_settings", &GlobalSettings::ui_remember_windows_view_settings},
        {"ui_allow_remove_main_audio_track", &GlobalSettings::ui_allow_remove_main_audio_track},
        {"ui_audio_notif", &GlobalSettings::ui_audio_notif},
        {"ui_show_splash_screen", &GlobalSettings::ui_show_splash_screen},
        {"ui_notif_desktop_end_of_rq", &GlobalSettings::ui_notif_desktop_end_of_rq},
        {"ui_notif_desktop_end_of_task_success", &GlobalSettings::ui_notif_desktop_end_of_task_success},
        {"ui_notif_desktop_end_of_task_warning", &GlobalSettings::ui_notif_desktop_end_of_task_warning},
        {"ui_notif_desktop_process_error", &GlobalSettings::ui_notif_desktop_process_error},
        {"import_auto_load_wave_files", &GlobalSettings::import_auto_load_wave_files},
        {"vfr_limit_max_fps", &GlobalSettings::vfr_limit_max_fps},
        {"enable_conditional_presets", &GlobalSettings::enable_conditional_presets},
        {"force_ff_decoding", &GlobalSettings::force_ff_decoding},
    };
    for (const auto &b : booleans) {
        if (key == b.key) {
            this->*b.field = yes;
            return;
        }
    }
    const struct {
        const char *key;
        ZelColorFloat GlobalSettings::*field;
    } colors[] = {
        {"ui_letterbox_pillarbox_color", &GlobalSettings::ui_letterbox_pillarbox_color},
        {"ui_custom_bg_color", &GlobalSettings::ui_custom_bg_color},
        {"ui_custom_checkerboard_color_1", &GlobalSettings::ui_custom_checkerboard_color_1},
        {"ui_custom_checkerboard_color_2", &GlobalSettings::ui_custom_checkerboard_color_2},
    };
    for (const auto &c : colors) {
        if (key == c.key) {
            // Parsed into a local colour first, so a bad component leaves the preference as it
            // was. The v attribute plays no part for these keys.
            ZelColorFloat color;
            if (color_rule(attributes, &color)) this->*c.field = color;
            return;
        }
    }
    const struct {
        const char *key;
        std::optional<std::string> GlobalSettings::*field;
    } texts[] = {
        {"default_preset_video_with_alpha", &GlobalSettings::default_preset_video_with_alpha},
        {"default_preset_video_without_alpha", &GlobalSettings::default_preset_video_without_alpha},
        {"default_preset_audio_only", &GlobalSettings::default_preset_audio_only},
        {"snapshot_custom_folder", &GlobalSettings::snapshot_custom_folder},
    };
    for (const auto &t : texts) {
        if (key == t.key) {
            // Without a value the field keeps what it holds: none would be left out when
            // saved and come back as the default, so the file would not read back the same.
            if (v) this->*t.field = *v;
            return;
        }
    }
    if (key == "ui_advanced_setting_ui") {
        // The presence of the key alone selects expert mode; its value is not looked at.
        glob_settings_edit_task->ui_mode = HapStand_UIParametersMode_Expert;
    } else if (key == "default_img_fps_num") {
        rate_term(v, &default_img_fps.num, "Error : invalid default fps num : %lu");
    } else if (key == "default_img_fps_den") {
        rate_term(v, &default_img_fps.den, "Error : invalid default fps den : %lu");
    } else if (key == "max_vfr_to_cfr_fps_num") {
        rate_term(v, &max_vfr_to_cfr_fps.num, "Error : invalid vfr to cfr fps num : %lu");
    } else if (key == "max_vfr_to_cfr_fps_den") {
        rate_term(v, &max_vfr_to_cfr_fps.den, "Error : invalid vfr to cfr fps den : %lu");
    } else if (key == "default_alpha_mode") {
        uint64_t n = 0;
        // Unreadable text is logged as 0 and the current mode is kept.
        if (!number(v, &n) || n > UINT32_MAX) {
            zlog("Error : invalid default alpha : %lu", 0ul);
            return;
        }
        uint32_t mode = 0;
        // Undoes the shift of the writer: 1 to 4 become 0 to 3. "2" gives 1, premultiplied. "4"
        // gives 3, which is refused below and leaves the mode unchanged. "9" is logged and stored
        // as 0, which get_default_alpha_interpret later treats as unknown.
        if (n >= 1 && n <= 4) {
            mode = uint32_t(n) - 1;
        } else {
            zlog("Unknown VideoSetting_SrcAlphaMode val : %u", uint32_t(n));
        }
        if (mode == 3) {
            zlog("Error : Invalid src alpha mdoe default (ignore)");
            return;
        }
        default_alpha_mode = mode;
    } else if (key == "snapshot_format") {
        snapshot_format = enum_rule(v, 1, "Unknown HapStandSnapshot_Format val : %u (default jpeg)");
    } else if (key == "snapshot_output_folder_mode") {
        snapshot_output_folder_mode =
            enum_rule(v, 2, "Unknown HapStandSnapshot_OutputFolderMode val : %u (default desktop)");
    } else if (key == "snapshot_time_naming") {
        uint64_t n = 0;
        // Unlike the other snapshot enumerations, a value above 3 falls back to 0 without a
        // message.
        snapshot_time_naming = number(v, &n) && n <= 3 ? uint32_t(n) : 0;
    } else if (key == "snapshot_scaling_mode") {
        snapshot_scaling_mode =
            enum_rule(v, 2, "Unknown HapStandSnapshot_ScalingMode val : %u (default same as source)");
    } else if (key == "snapshot_width") {
        // A size outside 4 to 65535 is logged and the earlier one kept: "2" leaves the default
        // 1920 in place, "65535" is still accepted.
        ranged(v, 4, 65535, &snapshot_width, "Error : invalid snapshot width : %lu");
    } else if (key == "snapshot_height") {
        ranged(v, 4, 65535, &snapshot_height, "Error : invalid snapshot height : %lu");
    } else if (key == "snapshot_jpeg_quality") {
        ranged(v, 1, 100, &snapshot_jpeg_quality, "Error : invalid snapshot jpeg qual : %lu");
    }
}

// The d attribute names the dialog, and the matching object then picks its own values out of the
// whole attribute set. An element without d or with an unknown name is logged and changes nothing.
void GlobalSettings::set_dialog_attributes_with_xml_dict(const XmlAttributes &attributes) {
    const std::string *d = find_attr(attributes, "d");
    if (!d) {
        zlog("Invalid dialog xml params (no dialog key) : %s", xml_attributes_description(attributes).c_str());
        return;
    }
    if (*d == "crop_divide")
        glob_settings_dialog_crop_divide->set_with_xml_attribute(attributes);
    else if (*d == "edit_task")
        glob_settings_edit_task->set_with_xml_attribute(attributes);
    else
        zlog("Unknown dialog key : %s", d->c_str());
}

// Routes an opening element by the parse state. Elements that match no branch, such as root, are
// passed over, and their children are still handled because nesting is tracked only for settings
// and conditional presets.
void GlobalSettings::parser_didStartElement_namespaceURI_qualifiedName_attributes(const std::string &element,
                                                                                  const XmlAttributes &attributes) {
    if (element == "setting") {
        parse_setting = Setting::init();
        parse_is_inside_setting = true;
        return;
    }
    // Must come before the tests below. Everything inside a setting element belongs to that
    // preset, so an element there named params, for instance, must not change the application's
    // preferences.
    if (parse_is_inside_setting) {
        if (parse_setting)
            parse_setting->parser_didStartElement_namespaceURI_qualifiedName_attributes(element, attributes);
        return;
    }
    if (element == "params") {
        set_attributes_with_xml_dict(attributes);
    } else if (element == "dialog_params") {
        set_dialog_attributes_with_xml_dict(attributes);
    } else if (element == "ui_bool_setting") {
        ui_bool_state->set_entry_for_xml_attribute(attributes);
    } else if (element == "ui_double_setting") {
        ui_double_state->set_entry_for_xml_attribute(attributes);
    } else if (element == "panel") {
        PanelSettingsRef panel = PanelSettings::init_with_xml_dict(attributes);
        const std::string *name = find_attr(attributes, "name");
        // A panel that could not be built or has no name is skipped silently, so the current
        // window settings stay.
        if (!panel || !name) return;
        if (*name == "main_win")
            main_window_settings = panel;
        else
            zlog("Unknown panel name : %s", name->c_str());
    } else if (element == "conditional_preset") {
        // Held here until its closing element, so that the conditions nested in it have an object
        // to join.
        _parse_conditional_preset = ConditionalPreset::init();
        _parse_conditional_preset->set_from_xml_dict(attributes);
    } else if (element == "preset_condition") {
        // A condition outside a conditional preset has no owner and is ignored.
        if (_parse_conditional_preset) _parse_conditional_preset->create_preset_condition_from_xml_dict(attributes);
    } else if (element == "preset_condition_data") {
        // The data goes to the condition added last, so it must follow its own condition in the
        // document and come before the next one.
        if (_parse_conditional_preset) _parse_conditional_preset->add_data_to_last_condition_from_xml_dict(attributes);
    }
}

// Completes what the opening element began. Objects are handed over only here, so a document cut
// off inside one leaves it out altogether.
void GlobalSettings::parser_didEndElement_namespaceURI_qualifiedName(const std::string &element) {
    if (element == "setting") {
        // The last preset is replaced only once its element is closed; until then the earlier one
        // stays in use.
        if (parse_setting) last_preset = parse_setting;
        parse_setting.reset();
        parse_is_inside_setting = false;
    } else if (parse_is_inside_setting) {
        // The closing elements of a preset's children go to the preset, in step with the routing
        // of their opening ones.
        if (parse_setting) parse_setting->parser_didEndElement_namespaceURI_qualifiedName(element);
    } else if (element == "conditional_preset") {
        // Adds to the end of the array, behind any presets already in it. The reset keeps later
        // stray conditions from joining a finished preset.
        if (_parse_conditional_preset) arr_conditional_presets.push_back(_parse_conditional_preset);
        _parse_conditional_preset.reset();
    }
}

/*
 * Finds the preference files and the preset folder, loads and saves the preferences document, and
 * picks the preset an imported file gets. Loading feeds XML events through a small adapter into
 * the parser methods of the same object, which hold half-read objects in the parse_ fields; those
 * are cleared before and after each reading. Saving composes the whole text first, then makes the
 * folder, then replaces the file. Preset choice goes from the conditional presets to the named
 * defaults, then to the last preset, and ends with a factory one. The library may be null, so its
 * users here test it first.
 */
#include "model/settings/global_settings.h"

#include "platform/core/log.h"
#include "platform/foundation/config_folder.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/path.h"
#include "platform/foundation/xml_reader.h"

namespace {

// Passes reader events on to the settings object. It holds only a reference, so the settings must
// outlive it; read_prefs_document keeps it on the stack for one parse.
class PrefsReader : public XmlEventHandler {
public:
    explicit PrefsReader(GlobalSettings &g) : g_(g) {}
    void xml_start_element(const std::string &name, const XmlAttributes &attributes) override {
        g_.parser_didStartElement_namespaceURI_qualifiedName_attributes(name, attributes);
    }
    void xml_end_element(const std::string &name) override { g_.parser_didEndElement_namespaceURI_qualifiedName(name); }

private:
    GlobalSettings &g_;
};

}  // namespace

GlobalSettingsRef GlobalSettings::init() {
    auto g = std::make_shared<GlobalSettings>();
    const std::optional<std::string> presets = get_and_create_preset_folder_path();
    // Without a preset folder settings_list stays null: no factory presets are saved and lookups
    // by name are skipped, but the preferences still work.
    if (presets) g->settings_list = SettingsList::init_from_folder(presets);
    return g;
}

std::optional<std::string> GlobalSettings::get_prefs_folder_path() { return config_folder_path(); }

std::optional<std::string> GlobalSettings::get_prefs_path() {
    const std::optional<std::string> folder = get_prefs_folder_path();
    if (!folder) return std::nullopt;
    return path_append_component(*folder, "zelqa_hap_encoder_prefs.xml");
}

std::optional<std::string> GlobalSettings::get_renderqueue_path() {
    const std::optional<std::string> folder = get_prefs_folder_path();
    if (!folder) return std::nullopt;
    return path_append_component(*folder, "zelqa_hap_encoder_renderqueue.xml");
}

// Takes an optional so that callers can hand over a path lookup unchecked; an unset and an empty
// path are logged apart and both fail before the disk is touched.
bool GlobalSettings::create_folder(const std::optional<std::string> &path) {
    if (!path) {
        zlog("Can't create directory (unset path)");
        return false;
    }
    if (path->empty()) {
        zlog("Can't create directory (empty path)");
        return false;
    }
    std::string error;
    if (!make_folder_with_parents(*path, &error)) {
        zlog("Failed to create directory \"%s\". Error: %s", path->c_str(), error.c_str());
        return false;
    }
    return true;
}

bool GlobalSettings::create_pref_dir() { return create_folder(get_prefs_folder_path()); }

std::optional<std::string> GlobalSettings::get_and_create_preset_folder_path() {
    const std::optional<std::string> folder = get_prefs_folder_path();
    if (!folder) return std::nullopt;
    const std::string presets = path_append_component(*folder, "ZelqaHapEncoder_Presets");
    if (!create_folder(presets)) return std::nullopt;
    return presets;
}

// Drops a half-read preset or conditional preset. If the inside flag stayed set after a document
// cut off within a setting element, later elements would be routed to the setting instead of the
// preferences.
void GlobalSettings::clear_parse_state() {
    _parse_conditional_preset.reset();
    parse_setting.reset();
    parse_is_inside_setting = false;
}

void GlobalSettings::load_xml_settings() {
    clear_parse_state();
    const std::optional<std::string> path = get_prefs_path();
    // Factory presets are made only when there is no preferences file to read. Once that file
    // exists, a preset the user has deleted is not brought back by a later load.
    if (!path || !is_existing_file(*path)) {
        create_default_preset();
        return;
    }
    read_prefs_document(
        [&](XmlEventHandler &reader, std::string *error) { return xml_parse_file(*path, reader, error); });
}

void GlobalSettings::load_xml_settings_from_text(std::string_view text) {
    clear_parse_state();
    read_prefs_document(
        [&](XmlEventHandler &reader, std::string *error) { return xml_parse_text(text, reader, error); });
}

// Shared by the file and the text loader. Values are stored as the events arrive, so whatever came
// before a parse error or an exception stays in effect and the rest keeps its earlier value.
void GlobalSettings::read_prefs_document(
    const std::function<bool(XmlEventHandler &, std::string *)> &parse) {
    PrefsReader reader(*this);
    std::string error;
    try {
        parse(reader, &error);  // a malformed document is read up to the error
    } catch (const std::exception &e) { zlog("Error during pref load : %s", e.what()); }
    // The window frame can be checked only now, since the panel element may stand anywhere in the
    // document. This also runs after a failed parse, because the panel may have been read before
    // the error.
    if (main_window_settings && screens) main_window_settings->update_is_valid_pos(screens->screen_frames());
    clear_parse_state();
}

bool GlobalSettings::save_xml_settings() {
    try {
        // The text is composed before anything is written, so an exception while composing leaves
        // the existing file as it was.
        const std::string text = get_xml_str_content();
        if (!create_pref_dir()) {
            zlog("Fail to create pref dir");
            return false;
        }
        const std::optional<std::string> path = get_prefs_path();
        std::string error;
        if (!path || !write_file_atomic(*path, text, &error)) {
            zlog("Fail to write prefs file : %s", error.c_str());
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        zlog("Error during pref save : %s", e.what());
        return false;
    }
}

void GlobalSettings::create_default_preset() {
    if (!settings_list) return;
    void (Setting::*const makers[])() = {
        &Setting::set_default_preset_hapa_fast,
        &Setting::set_default_preset_hapa_normal,
        &Setting::set_default_preset_hapa_slow,
        &Setting::set_default_preset_hapqa_fast,
        &Setting::set_default_preset_hapqa_normal,
        &Setting::set_default_preset_hapqa_slow,
        &Setting::set_default_preset_hapalphaonly_luma,
        &Setting::set_default_preset_hapalphaonly_alpha,
        &Setting::set_default_preset_hapr,
        &Setting::set_default_preset_wav_only,
    };
    // Each maker fills a fresh Setting, so nothing carries over from one preset to the next.
    for (auto make : makers) {
        SettingRef s = Setting::init();
        ((*s).*make)();
        settings_list->save_new_preset_overwrite(*s, false);
    }
}

SettingRef GlobalSettings::get_last_preset_with_vid_and_aud_and_have_alpha(bool have_video, bool have_audio,
                                                                           bool have_alpha) {
    // Video decides before audio: a source with both uses one of the video defaults, and
    // have_alpha counts only when there is video. With neither stream no default is looked up.
    const std::optional<std::string> *wanted = nullptr;
    if (have_video)
        wanted = have_alpha ? &default_preset_video_with_alpha : &default_preset_video_without_alpha;
    else if (have_audio)
        wanted = &default_preset_audio_only;
    if (wanted && settings_list) {
        SettingRef found = settings_list->get_setting_by_name(*wanted);
        if (found) return found;
    }
    SettingRef candidate = last_preset;
    if (!candidate) {
        candidate = Setting::init();
        candidate->set_default_preset_hapa_fast();
    }
    if (!candidate->setting_is_valid_for_video_and_audio(have_video, have_audio)) {
        // A new object replaces the candidate here, so a last preset that does not suit this
        // source stays stored for the next one.
        candidate = Setting::init();
        if (have_video)
            candidate->set_default_preset_hapa_fast();
        else
            candidate->set_default_preset_wav_only();
    }
    // A preset whose name the library no longer confirms must not go on showing that name. When
    // the candidate is still last_preset, this changes the stored object too.
    if (!candidate->is_custom() && !(settings_list && settings_list->is_setting_name_still_valid(*candidate)))
        candidate->set_to_custom();
    return candidate;
}

SettingRef GlobalSettings::get_default_preset_for_conditional_file_info(const ConditionPresetFileInfo &info) {
    if (enable_conditional_presets) {
        // The first usable entry wins, so the array order is the priority. An entry whose preset
        // is missing or does not suit the streams does not end the search: if the first names a
        // deleted preset and the second a valid one, the second decides.
        for (const ConditionalPresetRef &cp : arr_conditional_presets) {
            if (!cp->is_enabled) continue;
            if (!cp->is_condition_valid_for_file(info)) {
                zlog("Condition not valid");
                continue;
            }
            const std::string &name = cp->get_preset_name_for_file(info);
            // An entry without a preset name stands for the last preset, returned as stored if it
            // suits the streams.
            if (!name.empty()) {
                SettingRef found = settings_list ? settings_list->get_setting_by_name(name) : nullptr;
                if (!found) {
                    zlog("Can't found preset named : %s", name.c_str());
                    continue;
                }
                if (found->setting_is_valid_for_video_and_audio(info.have_video, info.have_audio)) return found;
            } else if (last_preset &&
                       last_preset->setting_is_valid_for_video_and_audio(info.have_video, info.have_audio)) {
                return last_preset;
            }
        }
        zlog("No conditional preset match");
    }
    return get_last_preset_with_vid_and_aud_and_have_alpha(info.have_video, info.have_audio,
                                                           info.have_video_with_alpha);
}

// Turns the stored mode into the interpret value one lower: 1 gives 0 and 2 gives 1. Other modes,
// such as the 0 the reader stores for an unknown number, are logged and count as premultiplied.
uint32_t GlobalSettings::get_default_alpha_interpret() const {
    if (default_alpha_mode == 1) return 0;
    if (default_alpha_mode == 2) return 1;
    zlog("Unknown default alpha interpret mode");
    return 0;
}

#pragma once
// What the fuzz targets of the settings readers run on one input; the replay test runs the
// same bodies on the inputs kept in inputs/<target>/. Each reader parses the bytes from
// memory; settings_files goes through the files, as the application reads them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "container/fuzz/scratch_file.h"
#include "model/settings/conditional_preset.h"
#include "model/settings/crop_item_list.h"
#include "model/settings/expr.h"
#include "model/settings/global_settings.h"
#include "model/settings/setting.h"
#include "model/settings/settings_list.h"
#include "model/settings/txt_replace_list.h"
#include "platform/foundation/file_io.h"

namespace settings_fuzz {

// A scratch path in the process's own folder (removed at its end).
inline std::string scratch(const char *suffix) { return fuzz_target::scratch_path(std::string("settings") + suffix); }

inline std::string_view text_of(const uint8_t *data, size_t size) {
    return std::string_view(reinterpret_cast<const char *>(data), size);
}

// A preset file: read it, write it, read the written text back.
inline void setting_reader(const uint8_t *data, size_t size) {
    Setting s;
    s.set_from_xml_text(text_of(data, size), "fuzz");
    const std::string text = s.get_xml_str_content();
    Setting back;
    if (!back.set_from_xml_text(text, "fuzz")) abort();  // our own output must always read
}

// A crop list, JSON or CSV by the last byte (which is not part of the file); the loaded
// items are written and read back to as many items.
inline void crop_list_reader(const uint8_t *data, size_t size) {
    if (size == 0) return;
    const bool as_json = data[size - 1] & 1;
    const std::string ext = as_json ? "json" : "csv";
    CropItemList list;
    list.load_from_text(std::string(text_of(data, size - 1)), ext);
    size_t rows = list.arr_crops.size();
    const std::string text = as_json ? list.get_json_text() : list.get_csv_text(&rows);
    CropItemList back;
    back.load_from_text(text, ext);
    if (back.arr_crops.size() != rows) abort();
}

inline void expression(const uint8_t *data, size_t size) {
    const std::string text(text_of(data, size));
    int error = 0;
    expr_interpret(text.c_str(), &error);
    ExprEvaluate e;
    e.set_str(text);
    e.process_evaluate();
    e.get_int_in_range_and_max_v_and_default(-100, 100, 0);
    e.get_float_in_range_and_max_v_and_default(-100.0f, 100.0f, 0.0f);
}

// A preferences file: loaded, written, loaded again; the second load must give the same
// document. The preset library plays no part in it and is left out.
inline void prefs_reader(const uint8_t *data, size_t size) {
    auto g = std::make_shared<GlobalSettings>();
    g->load_xml_settings_from_text(text_of(data, size));
    const std::string text = g->get_xml_str_content();
    auto back = std::make_shared<GlobalSettings>();
    back->load_xml_settings_from_text(text);
    if (back->get_xml_str_content() != text) abort();
}

// A presets export file: read, written, read back to as many presets.
inline void presets_export_reader(const uint8_t *data, size_t size) {
    SettingsListRef l = SettingsList::init_with_presets_text(text_of(data, size));
    l->get_preset_list_name();
    SettingsListRef back = SettingsList::init_with_presets_text(l->get_xml_str_content_all_presets());
    if (back->get_nb_setting() != l->get_nb_setting()) abort();
}

// A JSON exchange file of text replacements or conditional presets (by the last byte, which
// is not part of the file): loaded, written, loaded back to as many items.
inline void json_exchange_reader(const uint8_t *data, size_t size) {
    if (size == 0) return;
    const std::string text(text_of(data, size - 1));
    if (data[size - 1] & 1) {
        SettingNamingSrcNameTxtReplaceList l, back;
        l.load_from_json_text(text);
        back.load_from_json_text(l.get_json_text());
        if (back.arr_objs.size() != l.arr_objs.size()) abort();
    } else {
        ConditionalPresetList l, back;
        l.load_from_json_text(text);
        ConditionPresetFileInfo info = ConditionPresetFileInfo::init_with_filepath("/a/Clip_v2.MOV");
        info.width = 1920;
        for (const ConditionalPresetRef &p : l.arr_objs) {
            p->is_condition_valid_for_file(info);
            for (const PresetConditionRef &c : p->arr_conditions) c->get_name_for_ui();
        }
        back.load_from_json_text(l.get_json_text());
        if (back.arr_objs.size() != l.arr_objs.size()) abort();
    }
}

// The readers through their files, as the application opens them: the last byte (not part
// of the file) picks the reader. The files lie in the scratch folder, in memory when it can.
inline void settings_files(const uint8_t *data, size_t size) {
    static const std::string base = scratch("");
    if (size == 0) return;
    setenv("XDG_CONFIG_HOME", (base + "_config").c_str(), 1);
    GlobalSettings::create_pref_dir();
    const uint8_t pick = data[size - 1] % 7;
    const std::string_view text = text_of(data, size - 1);
    switch (pick) {
    case 0: {
        const std::string path = base + ".xml";
        write_file_atomic(path, text.data(), text.size(), nullptr);
        Setting s;
        s.set_from_xml_file(path);
        break;
    }
    case 1: {
        const std::string path = base + ".zqp";
        write_file_atomic(path, text.data(), text.size(), nullptr);
        SettingsListRef l = SettingsList::init_with_presets_file(path);
        l->write_preset_list_xml_to_url(path);
        break;
    }
    case 2:
    case 3: {
        const std::string path = base + (pick == 2 ? ".json" : ".csv");
        write_file_atomic(path, text.data(), text.size(), nullptr);
        CropItemList list;
        list.load_from_file(path);
        list.write_to_file(path);
        break;
    }
    case 4: {
        const std::string path = base + ".json";
        write_file_atomic(path, text.data(), text.size(), nullptr);
        SettingNamingSrcNameTxtReplaceList l;
        l.load_from_file(path);
        l.write_to_file(path);
        break;
    }
    case 5: {
        const std::string path = base + ".json";
        write_file_atomic(path, text.data(), text.size(), nullptr);
        ConditionalPresetList l;
        l.load_from_file(path);
        l.write_to_file(path);
        break;
    }
    default: {
        write_file_atomic(*GlobalSettings::get_prefs_path(), text.data(), text.size(), nullptr);
        auto g = std::make_shared<GlobalSettings>();
        g->load_xml_settings();
        g->save_xml_settings();
    }
    }
}

}  // namespace settings_fuzz

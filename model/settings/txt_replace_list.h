#pragma once
// Source-name find/replace rules to and from their exchange file (JSON, {"items": [...]}).
#include <string>
#include <vector>

#include "model/settings/json_items_file.h"
#include "model/settings/setting_naming.h"

class SettingNamingSrcNameTxtReplaceList
    : public JsonItemsList<SettingNamingSrcNameTxtReplace, TxtReplaceRef> {
public:
    void setArr_objs(const std::vector<TxtReplaceRef> &v) { arr_objs = v; }
    void setArr_err_import_export(const std::vector<std::string> &v) { arr_err_import_export = v; }

    // Keeps the given rules (the same objects).
    void set_with_arr_obj(const std::vector<TxtReplaceRef> &rules) { arr_objs = rules; }
};

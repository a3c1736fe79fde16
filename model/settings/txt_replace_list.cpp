#include "model/settings/txt_replace_list.h"

#include "model/settings/json_items_file.h"

bool SettingNamingSrcNameTxtReplaceList::load_from_file(const std::string &path) {
    if (!json_items_file_check_extension(path, arr_err_import_export)) return false;
    const bool ok = load_from_json_file(path);
    if (arr_objs.empty()) {
        arr_err_import_export.push_back("Can't find valid data inside the file");
        return false;
    }
    return ok;
}

namespace {

// Reads the items of one exchange document into `list` through `load`.
template <typename Load>
bool load_items(SettingNamingSrcNameTxtReplaceList &list, Load load) {
    list.arr_err_import_export.clear();
    list.arr_objs.clear();
    return load([&list](const Json &item) {
        TxtReplaceRef rule = SettingNamingSrcNameTxtReplace::init();
        std::string err = rule->set_from_json_dict(item);
        if (err.empty()) list.arr_objs.push_back(rule);
        return err;
    });
}

}  // namespace

bool SettingNamingSrcNameTxtReplaceList::load_from_json_file(const std::string &path) {
    return load_items(*this, [&](const std::function<std::string(const Json &)> &read_item) {
        return json_items_file_load(path, arr_err_import_export, read_item);
    });
}

bool SettingNamingSrcNameTxtReplaceList::load_from_json_text(const std::string &text) {
    return load_items(*this, [&](const std::function<std::string(const Json &)> &read_item) {
        return json_items_text_load(text, arr_err_import_export, read_item);
    });
}

bool SettingNamingSrcNameTxtReplaceList::write_to_file(const std::string &path) {
    if (!json_items_file_check_extension(path, arr_err_import_export)) return false;
    return write_to_json_file(path);
}

std::string SettingNamingSrcNameTxtReplaceList::get_json_text() const {
    Json items = Json::array();
    for (const TxtReplaceRef &rule : arr_objs) items.push_back(rule->get_json_dict());
    return json_items_text(std::move(items));
}

bool SettingNamingSrcNameTxtReplaceList::write_to_json_file(const std::string &path) {
    Json items = Json::array();
    for (const TxtReplaceRef &rule : arr_objs) items.push_back(rule->get_json_dict());
    return json_items_file_write(path, std::move(items));
}

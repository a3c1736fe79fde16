#pragma once
// The exchange files of the rule lists: a JSON root object whose "items" array holds one
// object per rule, read item by item with an error line per refused item.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/json_fwd.h"

// Exchange files are JSON only: another extension adds "Unsupported file extension : <ext>"
// to `errors` and answers false.
bool json_items_file_check_extension(const std::string &path, std::vector<std::string> &errors);

// Reads the file's items, handing each to `read_item` (which returns "" when it took the
// item, else its error text). User lines go to `errors`, technical details to the log.
// True when the file was read and every item taken.
bool json_items_file_load(const std::string &path, std::vector<std::string> &errors,
                          const std::function<std::string(const Json &)> &read_item);

// The same on the text of such a file.
bool json_items_text_load(const std::string &text, std::vector<std::string> &errors,
                          const std::function<std::string(const Json &)> &read_item);

// The text of {"items": items}, pretty-printed with sorted keys.
std::string json_items_text(Json items);
// Writes {"items": items} atomically, pretty-printed with sorted keys. Failures are logged.
bool json_items_file_write(const std::string &path, Json items);

// A list of rules kept as an exchange file. `Item::init()` makes an empty item held by a
// `Ref`; items read and write themselves with `set_from_json_dict` and `get_json_dict`. The
// members that read or write JSON are in json_items_list_impl.h, instantiated once for each
// list beside its items.
template <typename Item, typename Ref>
class JsonItemsList {
public:
    std::vector<Ref> arr_objs;
    // User lines of the last load or write, shown together by the caller.
    std::vector<std::string> arr_err_import_export;

    // By extension ("json" exactly). False unless every item was read; the valid items stay.
    bool load_from_file(const std::string &path) {
        if (!json_items_file_check_extension(path, arr_err_import_export)) return false;
        const bool ok = load_from_json_file(path);
        if (arr_objs.empty()) {
            arr_err_import_export.push_back("Can't find valid data inside the file");
            return false;
        }
        return ok;
    }
    bool load_from_json_file(const std::string &path);
    // The same on the text of such a file.
    bool load_from_json_text(const std::string &text);
    // The text write_to_json_file writes.
    std::string get_json_text() const;
    bool write_to_file(const std::string &path) {
        if (!json_items_file_check_extension(path, arr_err_import_export)) return false;
        return write_to_json_file(path);
    }
    bool write_to_json_file(const std::string &path);

private:
    Json items_json() const;
    // Replaces the items by those `load` hands over.
    template <typename Load>
    bool load_items(Load load);
};

/*
 * Loads and saves a list of crops as JSON or CSV, choosing the format by extension. The file
 * loaders read the whole file and pass it to the text loader of the same format, which builds a
 * fresh item per entry and keeps those that parse. Entry errors collect in arr_err_import_export,
 * so a load can return false and still leave usable items. The extension-based loaders finish in
 * finish_load, which assigns new colours; calling a format loader directly skips that step.
 * Writers build the complete text before handing it to an atomic file write.
 */
#include "model/settings/crop_item_list.h"

#include "platform/core/log.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/path.h"
#include "platform/foundation/json.h"

// Copies the shared pointers, not the items, so a change to a crop is visible through both lists.
void CropItemList::set_with_arr_crop_items(const std::vector<CropItemRef> &items) { arr_crops = items; }

bool CropItemList::load_from_file(const std::string &path) {
    const std::string ext = path_extension(path);
    if (ext == "json") return finish_load(load_from_json_file(path));
    if (ext == "csv") return finish_load(load_from_csv_file(path));
    // An unsupported extension is refused before any loader runs, so the current crops and earlier
    // errors stay and this message is added to them.
    arr_err_import_export.push_back("Unsupported file extension : " + ext);
    return false;
}

bool CropItemList::load_from_text(const std::string &text, const std::string &ext) {
    // The extension is compared exactly, without a dot: "json" matches and ".json" does not.
    if (ext == "json") return finish_load(load_from_json_text(text));
    if (ext == "csv") return finish_load(load_from_csv_text(text));
    arr_err_import_export.push_back("Unsupported file extension : " + ext);
    return false;
}

bool CropItemList::finish_load(bool ok) {
    // An empty list is a failure whatever the loader returned. After a missing file, this general
    // message therefore follows the more specific one.
    if (arr_crops.empty()) {
        arr_err_import_export.push_back("Can't find valid crop data inside the file");
        return false;
    }
    // Neither text form carries a colour, so without this step all loaded crops would keep the
    // same default. A partly failed load is coloured too, and ok still reports the failure.
    for (const CropItemRef &item : arr_crops) item->set_new_random_color();
    return ok;
}

bool CropItemList::write_to_file(const std::string &path) {
    const std::string ext = path_extension(path);
    if (ext == "json") return write_to_json_file(path);
    if (ext == "csv") return write_to_csv_file(path);
    arr_err_import_export.push_back("Unsupported file extension : " + ext);
    return false;
}

bool CropItemList::load_from_json_file(const std::string &path) {
    // Cleared before the file is touched, so a failed read leaves an empty list instead of the
    // previous crops.
    arr_crops.clear();
    arr_err_import_export.clear();
    if (!is_existing_file(path)) {
        zlog("Can't read json from file. File not exists : %s", path.c_str());
        arr_err_import_export.push_back("Fail to read json file");
        return false;
    }
    std::string text, error;
    if (!read_whole_file(path, &text, &error)) {
        zlog("Error reading json file : %s", error.c_str());
        arr_err_import_export.push_back("Fail to read json file");
        return false;
    }
    return load_from_json_text(text);
}

bool CropItemList::load_from_json_text(const std::string &text) {
    // Cleared here as well because this loader can also be called directly with a text.
    arr_crops.clear();
    arr_err_import_export.clear();
    std::string error;
    Json root;
    if (!json_parse(text, &root, &error)) {
        zlog("Error reading json file : %s", error.c_str());
        arr_err_import_export.push_back("Fail to read json file");
        return false;
    }
    if (!root.is_object()) {
        zlog("Invalid root json object : %s", root.type_name());
        arr_err_import_export.push_back("Invalid root json object (expected object)");
        return false;
    }
    const auto it = root.find("items");
    if (it == root.end() || !it->is_array() || it->empty()) {
        arr_err_import_export.push_back("Can't find valid crop items in json file");
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < it->size(); i++) {
        CropItemRef item = CropItem::init();
        // Each entry gets its own item, so one refused halfway is simply dropped and cannot affect
        // the next. With three entries and a bad second, two crops are kept, the error names item
        // 1, and the result is false.
        const std::string err = item->set_from_json_dict((*it)[i]);
        if (err.empty()) {
            arr_crops.push_back(item);
        } else {
            arr_err_import_export.push_back("Fail to read json data for item : " + std::to_string(i) + " : " + err);
            ok = false;
        }
    }
    return ok;
}

bool CropItemList::load_from_csv_file(const std::string &path) {
    arr_crops.clear();
    arr_err_import_export.clear();
    if (!is_existing_file(path)) {
        arr_err_import_export.push_back("Fail to read csv file : Invalid filepath");
        return false;
    }
    std::string text, error;
    if (!read_whole_file(path, &text, &error)) {
        arr_err_import_export.push_back("Fail to read csv file : " + error);
        return false;
    }
    return load_from_csv_text(text);
}

bool CropItemList::load_from_csv_text(const std::string &text) {
    arr_crops.clear();
    arr_err_import_export.clear();
    bool ok = true;
    size_t start = 0, index = 0;
    // The bound includes the size itself, where substr still returns an empty text. For "a\nb\n"
    // the starts are 0, 2 and 4; the last gives an empty line that is skipped, and the next start,
    // 5, ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Lines ended by CR LF (spreadsheet programs) lose their CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            CropItemRef item = CropItem::init();
            const std::string err = item->set_from_csv_line(line);
            if (err.empty()) {
                arr_crops.push_back(item);
            } else {
                arr_err_import_export.push_back("Fail to read csv data for line : " + std::to_string(index) + " : " +
                                                err);
                ok = false;
            }
        }
        // Blank lines are counted too, so the number in an error is the zero-based line position
        // in the text.
        index++;
        start = end + 1;
    }
    return ok;
}

std::string CropItemList::get_json_text() const {
    Json items = Json::array();
    // Items are dereferenced without a test, so the list must not hold null entries; the CSV
    // export relies on the same.
    for (const CropItemRef &item : arr_crops) items.push_back(item->get_json_dict());
    Json root = Json::object();
    root["items"] = std::move(items);
    return json_dump_pretty(root);
}

bool CropItemList::write_to_json_file(const std::string &path) {
    if (path.empty()) {
        zlog("Invalid filepath nil");
        return false;
    }
    std::string error;
    if (!write_file_atomic(path, get_json_text(), &error)) {
        zlog("Error : Fail to write json file at path : '%s'", path.c_str());
        arr_err_import_export.push_back("Error : Fail to write json file at path : '" + path + "'");
        return false;
    }
    return true;
}

// Clears the error list and then adds one entry per refused crop, which write_to_csv_file uses to
// tell whether rows were left out. Messages count crops from 1.
std::string CropItemList::get_csv_text(size_t *nb_rows) {
    arr_err_import_export.clear();
    std::string text;
    size_t kept = 0;
    for (size_t k = 0; k < arr_crops.size(); k++) {
        bool failed = false;
        const std::string row = arr_crops[k]->get_csv_line(&failed);
        if (failed) {
            arr_err_import_export.push_back("Fail to write csv line for crop item " + std::to_string(k + 1) + " : " +
                                            row);
            continue;
        }
        // The break goes before each kept row except the first, so refused crops leave no blank
        // line and the text has no trailing one.
        if (kept++) text += "\n";
        text += row;
    }
    if (nb_rows) *nb_rows = kept;
    return text;
}

bool CropItemList::write_to_csv_file(const std::string &path) {
    size_t kept = 0;
    const std::string text = get_csv_text(&kept);
    // Taken before this method adds errors of its own, so it says whether all crops gave a row.
    const bool ok = arr_err_import_export.empty();
    // With no usable row nothing is written, and an existing file at the path is left alone.
    if (kept == 0) {
        arr_err_import_export.push_back("Fail to write csv : no valid csv line to write");
        return false;
    }
    std::string reason;
    if (path.empty())
        reason = "invalid target path";
    else if (!write_file_atomic(path, text, &reason))
        reason = reason.empty() ? "write error" : reason;
    if (!reason.empty()) {
        arr_err_import_export.push_back("Fail to write csv : " + reason);
        return false;
    }
    // The file can be in place and the result still false, when some crops were refused and the
    // others written.
    return ok;
}

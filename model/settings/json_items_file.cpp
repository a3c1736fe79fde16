/*
 * Reads and writes a JSON document whose root object carries an "items" array, and leaves the
 * content of the items to the caller. Loading goes from the file to its text, then to the parsed
 * root, and then hands the array's elements in order to the read_item callback. Failures add lines
 * to the caller's errors, which is not cleared here, so lines from earlier calls stay. Writing
 * wraps the items in a root object, dumps it to text and passes that to an atomic file write.
 */
#include "model/settings/json_items_file.h"

#include "platform/core/log.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/path.h"
#include "platform/foundation/json.h"

bool json_items_file_load(const std::string &path, std::vector<std::string> &errors,
                          const std::function<std::string(const Json &)> &read_item) {
    if (!is_existing_file(path)) {
        zlog("Can't read json from file. File not exists : %s", path.c_str());
        errors.push_back("Fail to read json file");
        return false;
    }
    std::string text, error;
    if (!read_whole_file(path, &text, &error)) {
        zlog("Error reading json file : %s", error.c_str());
        errors.push_back("Fail to read json file");
        return false;
    }
    return json_items_text_load(text, errors, read_item);
}

bool json_items_text_load(const std::string &text, std::vector<std::string> &errors,
                          const std::function<std::string(const Json &)> &read_item) {
    std::string error;
    Json root;
    if (!json_parse(text, &root, &error)) {
        zlog("Error reading json file : %s", error.c_str());
        errors.push_back("Fail to read json file");
        return false;
    }
    if (!root.is_object()) {
        zlog("Invalid root json object : %s", root.type_name());
        errors.push_back("Invalid root json object (expected object)");
        return false;
    }
    const auto it = root.find("items");
    // An empty array counts as a failure too, so a true result means that at least one item was
    // read.
    if (it == root.end() || !it->is_array() || it->empty()) {
        errors.push_back("Can't find valid items in json file");
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < it->size(); i++) {
        const std::string err = read_item((*it)[i]);
        // A refused item doesn't stop the loop: with item 1 of 3 refused, items 0 and 2 are still
        // handed over and the result is false.
        if (!err.empty()) {
            errors.push_back("Fail to read json data for item : " + std::to_string(i) + " : " + err);
            ok = false;
        }
    }
    return ok;
}

std::string json_items_text(Json items) {
    Json root = Json::object();
    root["items"] = std::move(items);
    return json_dump_pretty(root);
}

bool json_items_file_write(const std::string &path, Json items) {
    if (path.empty()) {
        zlog("Invalid filepath nil");
        return false;
    }
    std::string error;
    if (!write_file_atomic(path, json_items_text(std::move(items)), &error)) {
        zlog("Error : Fail to write json file at path : '%s'", path.c_str());
        return false;
    }
    return true;
}

bool json_items_file_check_extension(const std::string &path, std::vector<std::string> &errors) {
    // The comparison is exact and expects the extension without its dot.
    const std::string ext = path_extension(path);
    if (ext == "json") return true;
    errors.push_back("Unsupported file extension : " + ext);
    return false;
}

/*
 * Connects a typed list to the JSON functions, which know its items only through a callback. Both
 * loads go through load_items, which empties the list and refills it from the JSON. Both outputs
 * go through items_json, which collects the items' dictionaries in list order.
 */
#pragma once
// JsonItemsList's members that read and write JSON: included where a list is instantiated.
#include "model/settings/json_items_file.h"
#include "platform/foundation/json.h"

template <typename Item, typename Ref>
bool JsonItemsList<Item, Ref>::load_from_json_file(const std::string &path) {
    return load_items([&](const std::function<std::string(const Json &)> &read_item) {
        return json_items_file_load(path, arr_err_import_export, read_item);
    });
}

template <typename Item, typename Ref>
bool JsonItemsList<Item, Ref>::load_from_json_text(const std::string &text) {
    return load_items([&](const std::function<std::string(const Json &)> &read_item) {
        return json_items_text_load(text, arr_err_import_export, read_item);
    });
}

template <typename Item, typename Ref>
std::string JsonItemsList<Item, Ref>::get_json_text() const {
    return json_items_text(items_json());
}

template <typename Item, typename Ref>
bool JsonItemsList<Item, Ref>::write_to_json_file(const std::string &path) {
    return json_items_file_write(path, items_json());
}

template <typename Item, typename Ref>
Json JsonItemsList<Item, Ref>::items_json() const {
    Json items = Json::array();
    for (const Ref &item : arr_objs) items.push_back(item->get_json_dict());
    return items;
}

template <typename Item, typename Ref>
template <typename Load>
bool JsonItemsList<Item, Ref>::load_items(Load load) {
    // Cleared first because the load functions only append. The old items are gone even when the
    // load then fails.
    arr_err_import_export.clear();
    arr_objs.clear();
    return load([this](const Json &dict) {
        Ref item = Item::init();
        std::string err = item->set_from_json_dict(dict);
        // Refused items leave no gap: with item 1 of 3 refused, arr_objs holds two, while the
        // error line keeps the index from the file.
        if (err.empty()) arr_objs.push_back(std::move(item));
        return err;
    });
}

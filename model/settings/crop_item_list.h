#pragma once
// Multicrop items to and from exchange files: JSON ({"items": [...]}) or CSV rows without
// header, chosen by the path's extension ("json", "csv", compared exactly).
#include <string>
#include <vector>

#include "model/settings/crop_item.h"

class CropItemList {
public:
    std::vector<CropItemRef> arr_crops;
    // Error lines of the last load or write, shown together by the caller.
    std::vector<std::string> arr_err_import_export;

    // Keeps the given items (the same objects).
    void set_with_arr_crop_items(const std::vector<CropItemRef> &items);

    // True only when every item was read; loaded items get new random colours.
    bool load_from_file(const std::string &path);
    bool write_to_file(const std::string &path);

    // The same on the text of a file with that extension.
    bool load_from_text(const std::string &text, const std::string &ext);

    bool load_from_json_file(const std::string &path);
    bool load_from_csv_file(const std::string &path);
    bool load_from_json_text(const std::string &text);
    bool load_from_csv_text(const std::string &text);
    bool write_to_json_file(const std::string &path);
    bool write_to_csv_file(const std::string &path);
    // The texts the writers write. A row that cannot be written is left out with an error
    // line (the lines are cleared first); *nb_rows gets the rows written.
    std::string get_json_text() const;
    std::string get_csv_text(size_t *nb_rows = nullptr);

private:
    // Ends a load: no item is an error, and loaded items get new random colours.
    bool finish_load(bool ok);
};

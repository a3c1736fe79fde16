// The multicrop editor's Divide, Import and Export.
#include "model/settings/crop_item_list.h"
#include "platform/core/log.h"
#include "ui/taskparams/dialog_task_params.h"
#include "ui/toolkit/dialog_crop_auto_split.h"

namespace {

const char *const kOverwriteCrops =
    "New crop items will overwrite existing one. Do you really want to continue (it can't be cancel) ?";

}  // namespace

void DialogTaskParams::replace_multicrop_items(const std::vector<CropItemRef> &items) {
    video_page()->ui_crop_params->ui_multicrop_params->set_new_array_crop_items(items);
    refresh_preview_params();
}

void DialogTaskParams::ViewMultiCrop_ClicAutoSplit() {
    if (!task_list) return;
    ui::Weak<DialogTaskParams> self(this);
    run_sheet(DialogCropAutoSplit::init_dialog_with_width_and_height_and_src_w_and_src_h_and_dialog_settings(
                  650, 650, task_list->srcWidth, task_list->srcHeight, global_settings->glob_settings_dialog_crop_divide),
              [self](ui::Window *w, int code) {
                  DialogTaskParams *d = self.get();
                  if (!d) return;
                  if (code != ui::modal_response::ok) {
                      zlog("Cancel clique");
                      return;
                  }
                  const std::vector<CropItemRef> items = static_cast<DialogCropAutoSplit *>(w)->get_results_crop_items();
                  if (items.empty()) {
                      zlog("DEV ?? : No crop item in close dialog");
                      return;
                  }
                  d->ask(kOverwriteCrops, [self, items] {
                      if (DialogTaskParams *d = self.get()) d->replace_multicrop_items(items);
                  });
              });
}

void DialogTaskParams::ViewMultiCrop_ClicImport() {
    zlog("Clic import");
    ui::OpenPanelOptions o;
    o.can_choose_files = true;
    o.can_choose_directories = false;
    o.allows_multiple_selection = false;
    o.allowed_extensions = {"json", "csv"};
    o.above_all_windows = true;
    ui::Weak<DialogTaskParams> self(this);
    ui::panel_provider().run_open_panel(o, nullptr, [self](int response, std::vector<std::string> paths) {
        DialogTaskParams *d = self.get();
        if (!d || response != ui::modal_response::ok || paths.empty()) return;
        CropItemList list;
        // A file with one bad item is refused whole: the current items stay.
        if (!list.load_from_file(paths.front())) {
            d->show_logs("Import error(s)", list.arr_err_import_export);
            return;
        }
        if (list.arr_crops.empty()) {
            zlog("DEV ?? : No crop item, in crop list after import succes");
            return;
        }
        d->ask(kOverwriteCrops, [self, items = list.arr_crops] {
            if (DialogTaskParams *d = self.get()) d->replace_multicrop_items(items);
        });
    });
}

void DialogTaskParams::ViewMultiCrop_ClicExport() {
    popup_file_type_selector.reset();
    save_panel_with_file_types.reset();
    popup_file_type_selector = std::make_shared<FileTypeSelector>();
    popup_file_type_selector->names = {"JSON file (.json)", "CSV file (.csv)"};
    auto panel = std::make_shared<ui::SavePanelOptions>();
    panel->allowed_extensions = {"json", "csv"};
    panel->name_field = "ZelqaHAPEncoder_MulticropItems.json";
    panel->filter_names = popup_file_type_selector->names;
    panel->selected_filter = 0;
    ui::Weak<DialogTaskParams> self(this);
    const FileTypeSelector *menu = popup_file_type_selector.get();
    panel->filter_selected = [self, menu](int index) -> std::string {
        DialogTaskParams *d = self.get();
        return d ? d->menuDidClose(menu, index) : std::string();
    };
    save_panel_with_file_types = panel;
    ui::panel_provider().run_save_panel(*panel, this, [self](int response, std::string path) {
        DialogTaskParams *d = self.get();
        if (!d || response != ui::modal_response::ok || path.empty()) return;
        d->act_write_multi_crop_items_to_file(path);
    });
}

std::string DialogTaskParams::menuDidClose(const FileTypeSelector *menu, int index) {
    if (!popup_file_type_selector) {
        zlog("popup_file_type_selector is nil");
        return "";
    }
    if (menu != popup_file_type_selector.get()) {
        zlog("Unknown menu");
        return "";
    }
    if (!save_panel_with_file_types) {
        zlog("Save panel file type nil");
        return "";
    }
    std::string ext = "json";
    if (index == 1) ext = "csv";
    else if (index != 0) zlog("Unknown type file : %ld", long(index));
    popup_file_type_selector->selected = index;
    save_panel_with_file_types->allowed_extensions = {ext};
    return ext;
}

void DialogTaskParams::act_write_multi_crop_items_to_file(const std::string &path) {
    if (!task_list) return;
    bool differ = false;
    const std::vector<CropItemRef> items = task_list->get_multi_crop_items(&differ);
    if (differ) {
        show_message("Error : can't export multicrop items as file for multiple files");
        return;
    }
    if (items.empty()) {
        show_message("Error : can't export no multicrop items");
        return;
    }
    CropItemList list;
    list.set_with_arr_crop_items(items);
    if (list.write_to_file(path)) ui::workspace().reveal_files({path});
    else show_logs("Export error(s)", list.arr_err_import_export);
}

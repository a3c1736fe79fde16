// What the dialog does for the naming groups: the import and export of the source-name
// text replacements, a chosen output folder and the resets of custom output names.
#include "model/settings/txt_replace_list.h"
#include "platform/core/log.h"
#include "platform/ui/services.h"
#include "ui/taskparams/dialog_task_params.h"

ViewSrcTextReplacement *DialogTaskParams::txt_replacement_panel(bool is_video_naming) const {
    return is_video_naming ? video_page()->ui_name_params->ui_src_txt_replacement
                           : audio_page()->ui_name_params->ui_src_txt_replacement;
}

void DialogTaskParams::ViewSrcTextReplacement_ClicImport(bool is_video_naming) {
    zlog("Clic import");
    ui::OpenPanelOptions o;
    o.can_choose_files = true;
    o.can_choose_directories = false;
    o.allows_multiple_selection = false;
    // Listed so that a file of another format is refused with its reason.
    o.allowed_extensions = {"json", "csv"};
    o.above_all_windows = true;
    ui::Weak<DialogTaskParams> self(this);
    ui::panel_provider().run_open_panel(o, nullptr, [self, is_video_naming](int response, std::vector<std::string> paths) {
        DialogTaskParams *d = self.get();
        if (!d || response != ui::modal_response::ok || paths.empty()) return;
        auto list = std::make_shared<SettingNamingSrcNameTxtReplaceList>();
        if (!list->load_from_file(paths.front())) {
            d->show_logs("Import error(s)", list->arr_err_import_export);
            return;
        }
        if (list->arr_objs.empty()) {
            zlog("DEV ?? : No item, in txt replacement list after import succes");
            return;
        }
        d->ask("New items will overwrite existing one. Do you really want to continue (it can't be cancel) ?",
               [self, is_video_naming, list] {
                   DialogTaskParams *d = self.get();
                   if (!d) return;
                   d->txt_replacement_panel(is_video_naming)->set_arr_items(list->arr_objs);
                   d->refresh_preview_params();
               });
    });
}

void DialogTaskParams::ViewSrcTextReplacement_ClicExport(bool is_video_naming) {
    ui::SavePanelOptions o;
    o.allowed_extensions = {"json"};
    o.name_field = "ZelqaHAPEncoder_SrcTextReplacement.json";
    ui::Weak<DialogTaskParams> self(this);
    ui::panel_provider().run_save_panel(o, this, [self, is_video_naming](int response, std::string path) {
        DialogTaskParams *d = self.get();
        if (!d || response != ui::modal_response::ok || path.empty()) return;
        d->act_write_naming_src_text_replacement_items_to_file_and_is_video_naming(path, is_video_naming);
    });
}

void DialogTaskParams::act_write_naming_src_text_replacement_items_to_file_and_is_video_naming(
    const std::string &path, bool is_video_naming) {
    if (!task_list) return;
    bool differ = false;
    const std::vector<TxtReplaceRef> rules = is_video_naming ? task_list->get_vid_naming_txt_replace_items(&differ)
                                                             : task_list->get_aud_naming_txt_replace_items(&differ);
    if (differ) {
        show_message("Error : can't export items as file for multiple files");
        return;
    }
    if (rules.empty()) {
        show_message("Error : can't export no items");
        return;
    }
    SettingNamingSrcNameTxtReplaceList list;
    list.set_with_arr_obj(rules);
    if (list.write_to_file(path)) ui::workspace().reveal_files({path});
    else show_logs("Export error(s)", list.arr_err_import_export);
}

void DialogTaskParams::ViewChooseFolderDelegate_FolderChange(uint64_t) {
    set_no_preset_activ();
    refresh_preview_params();
}

void DialogTaskParams::ViewVideoNamingParams_reset_custom_name() {
    if (!task_list) return;
    task_list->reset_custom_hap_out_name();
    refresh_params();
    refresh_preview_params();
}

void DialogTaskParams::ViewAudioNamingParams_reset_custom_name() {
    if (!task_list) return;
    task_list->reset_custom_audio_out_name();
    refresh_params();
    refresh_preview_params();
}

#pragma once
// The task-parameters dialog: a sheet that edits copies of one or several waiting tasks
// at once. Panels report their changes; the dialog then writes every control into the
// copies, lets them recompute their outputs, shows the results and writes every setting
// back into the controls. "Save" (code 1) hands the copies back; "Cancel" (0) drops them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/queue/rq_task_list.h"
#include "model/settings/global_settings.h"
#include "pipeline/probe/ff_interrupt.h"
#include "platform/core/file_identity.h"
#include "platform/ui/services.h"
#include "platform/ui/split_view.h"
#include "ui/prefs/dialog_snapshot_params.h"
#include "ui/taskparams/view_preset.h"
#include "ui/taskparams/view_task_tabs.h"
#include "ui/toolkit/base_dialog.h"
#include "ui/toolkit/dialog_params_refresh.h"
#include "ui/toolkit/sheet_runner.h"
#include "ui/toolkit/view_combobox.h"
#include "ui/toolkit/view_items_sub_menu.h"
#include "ui/toolkit/view_split.h"
#include "ui/toolkit/view_tab_and_content.h"

class DialogTaskParams : public BaseDialog,
                         public ui::SplitViewDelegate,
                         public ViewCombobox2Delegate,
                         public ViewItemsSubMenuDelegate,
                         public DialogParamsRefreshDelegate,
                         public ViewTabAndContentDelegate,
                         public ViewTaskPvwDelegate,
                         public ViewVideoNamingParamsDelegate,
                         public ViewAudioNamingParamsDelegate,
                         public ViewSrcTextReplacementDelegate,
                         public ViewChooseFolderDelegate,
                         public ViewTaskMappingAudioDelegate,
                         public ViewPresetDelegate,
                         public ViewMultiCropDelegate,
                         public ui::WindowDelegate {
public:
    static std::unique_ptr<DialogTaskParams> init_dialog_with_width_and_height_and_global_settings(
        uint64_t width, uint64_t height, GlobalSettingsRef settings);
    ~DialogTaskParams() override;

    // The caller's copies, edited in place.
    void set_with_tasks(const std::vector<RqTaskRef> &tasks);
    void close_dialog_ok() override;
    // Releases the preview's renderer at once; a snapshot asked for is still written, on a
    // worker, and the text of one that fails goes to `failed` on the main thread.
    void free_memory(std::function<void(const std::string &)> failed = {});
    void resize_dialog();
    void set_ui_parameters_mode_sub_view();

    // The refresh cycle.
    void refresh_params();
    void edit_task_list_from_ui();
    void refresh_preview_params();
    void refresh_src_infos();
    void redraw_pvw();
    void set_no_preset_activ();

    // Shortcuts to the pages and panels.
    ViewTaskParamVideoHap *video_page() const { return ui_task_params->ui_video_hap_params; }
    ViewTaskParamAudio *audio_page() const { return ui_task_params->ui_audio_params; }
    ViewTaskFileInterpret *file_interpret() const { return ui_mapping_file_interpret->ui_file_interpret; }
    ViewTaskMappingAudio *mapping_audio() const { return ui_mapping_file_interpret->ui_mapping_audio; }
    // The ten parameter groups, in the order their open states are stored.
    std::vector<ViewClosableParams *> stored_groups() const;

    void split_view_did_resize_subviews(ui::SplitView *split) override;
    void ViewCombobox2_Clic_with_data_source(uint64_t tag, std::shared_ptr<DataSourceSubMenu> data_source) override;
    void ViewCombobox2_ValueChanged(uint64_t tag) override;
    void viewItemsSubMenuClose_with_index_for_data_src_tag(ViewItemsSubMenu *menu, uint64_t index,
                                                           uint64_t section) override;
    void viewItemsSubMenuCancel(ViewItemsSubMenu *menu) override;
    void DialogParamsRefresh_NeedPreviewRefresh() override;
    void DialogParamsRefresh_NeedRefreshGpuPvw() override;
    void DialogParamsRefreshActiveCrop() override;
    void ViewTabAndContent_Clic_for_index_tab(uint64_t tag, uint64_t index) override;
    // The snapshot parameters as a sheet on the dialog; its "Save" changes the global
    // settings in memory.
    void ViewTaskPvwDelegate_ShowSnapshotParams() override;
    // The mapping panel changed its task itself: the cycle runs, the preset name stays.
    void ViewTaskMappingAudio_Change() override;
    void ViewTaskMappingTracksChange() override;
    // A Save waiting for dropped WAV files goes on.
    void ViewTaskMappingAudio_ReadsEnded() override;

    // The copies' files as they are: while the dialog is open a source's file may be
    // replaced (another file renamed over its name, a file written). Each look stats the
    // copies' files; those no longer the ones described (device, inode, size, modification
    // time) are read again on a worker, the dialog answering meanwhile, and once read the
    // copy describes them (Source infos, the preview, the outputs), or says why its file
    // cannot be read. Looks come when the dialog's window becomes active (the user back
    // from renaming the file), when an information tab is chosen, and when the preview
    // cannot open the source it was given (unless a look described that file: a file still
    // being written is not read over and over). True when a read began.
    bool look_at_sources();
    // How a copy's sources are read again (on the worker; FFmpeg gives up once `stop` is
    // set, and so should a stand-in): the reason they cannot be read, if any. The copy's
    // RqTask::reload_medias unless set.
    std::function<std::optional<std::string>(RqTask &copy, const FfStop &stop)> read_sources;
    // Copies whose sources are being read again.
    size_t source_reads_pending() const { return source_reads_.size(); }
    void window_did_become_key(ui::Window *) override { look_at_sources(); }
    void ViewTaskPvwDelegate_SourceUnreadable() override;
    // Stops the reads under way: their ends change nothing (Cancel).
    void close_dialog_cancel() override;

    // The multicrop editor's Divide, Import and Export.
    void ViewMultiCrop_ClicAutoSplit() override;
    void ViewMultiCrop_ClicImport() override;
    void ViewMultiCrop_ClicExport() override;
    // The export's file type chosen in its popup: the save panel's only extension from now
    // on ("json" or "csv"), or "" when the popup or the panel is not the export's.
    struct FileTypeSelector {
        std::vector<std::string> names;
        int selected = 0;
    };
    std::string menuDidClose(const FileTypeSelector *menu, int index);
    // The tasks' items to a JSON or CSV file (by the path's extension), then revealed.
    void act_write_multi_crop_items_to_file(const std::string &path);
    // New items for the editor, then the cycle writes them into the copies.
    void replace_multicrop_items(const std::vector<CropItemRef> &items);

    // The naming groups: rules read from a JSON file chosen in a free panel replace the
    // group's rules after a question; the rules of the copies go to a JSON file chosen in a
    // save sheet, then shown in the file manager.
    void ViewSrcTextReplacement_ClicImport(bool is_video_naming) override;
    void ViewSrcTextReplacement_ClicExport(bool is_video_naming) override;
    void act_write_naming_src_text_replacement_items_to_file_and_is_video_naming(const std::string &path,
                                                                              bool is_video_naming);
    ViewSrcTextReplacement *txt_replacement_panel(bool is_video_naming) const;
    // A chosen output folder: the bar shows no preset, then the cycle.
    void ViewChooseFolderDelegate_FolderChange(uint64_t tag) override;
    // The copies drop the custom names of that kind of output; the preset state stays.
    void ViewVideoNamingParams_reset_custom_name() override;
    void ViewAudioNamingParams_reset_custom_name() override;

    // The preset flows, each a chain of sheets on the dialog. Without a preset library
    // they are refused.
    void ViewPreset_ClicSave() override;
    void ViewPreset_ClicDelete() override;
    void ViewPreset_ClicImport() override;
    void ViewPreset_ClicExport() override;
    // Stores the first copy's parameters, as the controls show them, as the preset `name`
    // (replacing one of that name) and shows it in the bar. False, with a message and
    // nothing stored, when the preset file cannot be written.
    bool save_new_preset_with_name(const std::string &name);
    // The library takes every preset of the list, replacing those of the same names.
    void act_import_settings_from_list(const SettingsListRef &list);
    // The preset the bar's list shows goes to every copy (nothing when the library lacks it).
    void apply_preset_from_bar();

    // Sheets on the dialog, kept until their completion has run.
    void run_sheet(std::unique_ptr<ui::Window> sheet, std::function<void(ui::Window *, int)> completion) {
        sheets_.run(std::move(sheet), std::move(completion));
    }
    void show_message(const std::string &text) { sheets_.show_message(text); }
    void ask(const std::string &question, std::function<void()> on_ok) { sheets_.ask(question, std::move(on_ok)); }
    void show_logs(const std::string &title, const std::vector<std::string> &lines) { sheets_.show_logs(title, lines); }

    GlobalSettingsRef global_settings;
    RqTaskListRef task_list;
    bool presetsHaveBeenUpdated = false;
    bool isPresetNameActiv = true;
    ViewVerticalSplit *ui_main_split = nullptr;
    ViewHorizontalSplit *ui_horiz_split_left = nullptr;
    ViewParamsAdvancedMode *ui_advanced_mode = nullptr;
    ViewTaskInfoPvw *ui_info_pvw_src = nullptr;
    ViewTaskAudioMappingFileInterpret *ui_mapping_file_interpret = nullptr;
    ViewPreset *ui_preset = nullptr;
    ViewTaskParams *ui_task_params = nullptr;
    ViewItemsSubMenu *ui_tmp_view_items_submenu = nullptr;
    std::unique_ptr<DialogSnapshotParams> dialog_snapshot_params;
    // The running multicrop export's file-type popup and save panel.
    std::shared_ptr<FileTypeSelector> popup_file_type_selector;
    std::shared_ptr<ui::SavePanelOptions> save_panel_with_file_types;

protected:
    DialogTaskParams(uint64_t width, uint64_t height, GlobalSettingsRef settings);
    void init_ui();
    void connect_delegate();

private:
    // The accepted name of the Save flow: checked, asked about when it exists, then saved.
    void save_preset_flow_with_name(const std::string &name);
    void save_and_apply_preset(const std::string &name);

    SheetRunner sheets_{this};
    // Whether the write-back of the controls runs now: never while the controls are filled.
    bool filling_ = false;
    // Save was clicked while dropped WAV files or sources were read: it saves once they
    // have joined.
    bool save_after_reads_ = false;
    void save_after_reads();

    // On the main thread: the copy `target` takes the sources `read` holds.
    void end_source_read(const RqTaskRef &target, const RqTaskRef &read, const std::optional<std::string> &failure);
    // The copies' sources changed: the tasks go to the controls, then the cycle runs.
    void refresh_sources();
    // The reads under way, by copy; set at the dialog's end, the stop gives them up.
    std::map<const RqTask *, uint64_t> source_reads_;
    uint64_t last_source_read_ = 0;
    std::shared_ptr<FfStop> source_stop_ = std::make_shared<FfStop>();
    // The files a look found, by copy, while a read of them cannot describe them: they are
    // read again only once they change again.
    std::map<const RqTask *, std::vector<FileIdentity>> looked_files_;
    // The main source a look described last, by copy: the preview's failure to open it
    // brings no other look.
    std::map<const RqTask *, std::weak_ptr<const MediaInfoObj>> looked_media_;
};

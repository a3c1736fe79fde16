// Reports of the queue list and the edit bar: selection, moves by drag, and the entries
// of the menus and the context menu.
#include "platform/core/log.h"
#include "ui/main/main_controller.h"

void MainController::ViewRq_SelectionChanged() {
    const std::vector<uint64_t> selected = ui_rq->get_tag_selected_tasks();
    ui_edit_task->update_btn_with_nb_tasks_and_is_edit_valid(selected.size(), rend_queue->can_edit_tasks(selected));
    if (!selected.empty())
        refresh_info_tasks(selected);
    else
        clear_info_task();
}

void MainController::ViewRq_MoveSelectedItemAtIndex(uint64_t index) {
    const std::vector<uint64_t> rows = ui_rq->get_tag_selected_tasks();
    if (!rend_queue->is_need_move_at_index_for_arr(index, rows)) return;
    rend_queue->move_tasks_at_index_for_arr(index, rows);
    ui_rq->move_tasks_at_index_for_arr(index, rows);
    ViewRq_SelectionChanged();
    add_history_level("Move tasks");
    write_xml_render_queue();
    update_pause_state();
}

void MainController::refresh_menu_undo_redo() {}

void MainController::ViewRq_RightClicItem_at_event(uint64_t tag, const ui::Event &) { contextMenuSender = tag; }

void MainController::ViewRq_ClicPresetCombo_at_rect_for_data_source(uint64_t, const ui::Rect &,
                                                                    std::shared_ptr<DataSourceSubMenu>) {}

void MainController::ViewRq_PresetComboValueChanged(uint64_t) {}

void MainController::ViewRq_DropFilesAtIndex_at_index(const std::vector<std::string> &, uint64_t) {}

void MainController::ViewEditTask_ClicEdit() {}

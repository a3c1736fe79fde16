// The window's commands on a queue of 2,000 tasks: Select All, Delete and Undo keep the
// queue, the rows, the selection and the information panels in step, as on a short one.
#include <gtest/gtest.h>

#include "controller_fixture.h"

namespace {

// Copies the uuids out, so a list taken before a delete can still be compared after the tasks have
// left the queue and come back.
std::vector<std::string> uuids_of(const std::vector<RqTaskRef> &tasks) {
    std::vector<std::string> out;
    for (const RqTaskRef &t : tasks) out.push_back(t->uuid);
    return out;
}

}  // namespace

class LongQueue : public ControllerTest {
protected:
    std::vector<std::string> row_uuids() const {
        std::vector<std::string> out;
        for (const ViewItemRq *r : c->ui_rq->arr_view_item) out.push_back(r->uuid_ref_task);
        return out;
    }
    // Compares order as well as content, then checks that each row's tag_view equals its index.
    // The ASSERT ends this helper at the first wrong tag, so a shift of 2,000 rows gives one
    // failure; the calling test goes on. With an empty list the loop has nothing to check.
    void expect_rows_follow_the_queue(const std::vector<std::string> &uuids) {
        EXPECT_EQ(uuids_of(c->rend_queue->arr_tasks), uuids);
        EXPECT_EQ(row_uuids(), uuids);
        for (size_t i = 0; i < c->ui_rq->arr_view_item.size(); ++i) ASSERT_EQ(c->ui_rq->arr_view_item[i]->tag_view, i);
    }
    // A null slot in arr_items stands for a selected task whose panel is not made; the comparison
    // adds 1 for each other slot.
    size_t panels_made() const {
        size_t n = 0;
        for (const ViewItemInfoTask *p : c->ui_info_tasks->arr_items) n += p != nullptr;
        return n;
    }
};

TEST_F(LongQueue, SelectAllDeleteAndUndoOnTwoThousandTasks) {
    start();
    const std::vector<std::string> queued = uuids_of(add_tasks(2000));
    expect_rows_follow_the_queue(queued);

    c->act_menu_select_all();
    drain();
    EXPECT_EQ(c->ui_rq->get_tag_selected_tasks().size(), 2000u);
    EXPECT_EQ(c->ui_edit_task->ui_lab_nb_task->string_value(), "2000 selected tasks");
    // One slot per selected task, made or not. Fatal, because the loop below indexes up to 1999.
    ASSERT_EQ(c->ui_info_tasks->arr_items.size(), 2000u);
    EXPECT_GE(panels_made(), 1u);
    EXPECT_LT(panels_made(), 20u) << "only those in view";
    for (size_t i = 0; i < 2000; ++i)
        if (const ViewItemInfoTask *p = c->ui_info_tasks->arr_items[i]) {
            // A made panel sits at its task's place in the queue, so slot i must carry uuid i.
            EXPECT_EQ(p->uuid_task, queued[i]);
        }
    EXPECT_TRUE(c->menu_delete->is_enabled());

    c->act_menu_delete();
    drain();
    expect_rows_follow_the_queue({});
    EXPECT_TRUE(c->ui_info_tasks->arr_items.empty());
    EXPECT_EQ(c->ui_edit_task->ui_lab_nb_task->string_value(), "");
    EXPECT_FALSE(c->menu_delete->is_enabled());
    EXPECT_EQ(c->menu_undo->title(), "Undo Remove tasks");

    c->act_undo();
    drain();
    expect_rows_follow_the_queue(queued);
    EXPECT_TRUE(c->ui_rq->get_tag_selected_tasks().empty()) << "the removed selection is not brought back";
    // The titles name the next step each way: with the removal undone, the import by add_tasks is
    // next to undo.
    EXPECT_EQ(c->menu_undo->title(), "Undo Import files");
    EXPECT_EQ(c->menu_redo->title(), "Redo Remove tasks");
    ViewItemRq *first = c->ui_rq->arr_view_item[0];
    // Fatal, since the next line reads the row's name field through a pointer.
    ASSERT_TRUE(first->has_parts());
    EXPECT_EQ(first->ui_name_main_file->string_value(), c->rend_queue->arr_tasks[0]->get_basename_main_file_for_ui());

    c->act_redo();
    drain();
    expect_rows_follow_the_queue({});
    c->act_undo();
    drain();
    expect_rows_follow_the_queue(queued);

    // Selected again and again, in parts: the counts follow.
    c->ui_rq->select_view_at_index({0, 1999});
    drain();
    EXPECT_EQ(c->ui_edit_task->ui_lab_nb_task->string_value(), "2 selected tasks");
    // The slots follow the selection, not the queue: rows 0 and 1999 give 2.
    EXPECT_EQ(c->ui_info_tasks->arr_items.size(), 2u);
    c->act_menu_select_all();
    drain();
    EXPECT_EQ(c->ui_edit_task->ui_lab_nb_task->string_value(), "2000 selected tasks");
    c->act_menu_deselect_all();
    drain();
    EXPECT_TRUE(c->ui_info_tasks->arr_items.empty());
    EXPECT_EQ(c->ui_edit_task->ui_lab_nb_task->string_value(), "");
}

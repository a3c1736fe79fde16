// Imports away from the main thread: the worker's batches in walk order, the progress
// sheet after half a second with its Cancel, queue edits refused meanwhile, imports asked
// during another one waiting for it, and one history level for the whole import. The
// worker's work runs on the test thread when the test says so.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "controller_fixture.h"
#include "platform/core/off_main.h"
#include "ui/main/import_files.h"
#include "ui/main/import_progress_sheet.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/dialog_text_scroll.h"

namespace fs = std::filesystem;

namespace {

// Keeps the worker's work until the test runs it.
struct HeldWork {
    std::deque<std::function<void()>> work;
    void install() {
        set_off_main_runner([this](std::function<void()> w) { work.push_back(std::move(w)); });
    }
    bool run_next() {
        if (work.empty()) return false;
        std::function<void()> w = std::move(work.front());
        work.pop_front();
        w();
        return true;
    }
};

class ImportJobs : public ControllerTest {
protected:
    // `n` copies of the test clip in `folder`, named clip_00.mov ...
    std::vector<std::string> clips(const std::string &folder, int n) {
        fs::create_directories(dir_.file(folder));
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            const std::string name =
                dir_.file(folder + "/clip_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mov");
            fs::copy_file(queue_fixture::source("clip.mov"), name);
            out.push_back(name);
        }
        return out;
    }
    std::vector<std::string> queue_paths() const {
        std::vector<std::string> out;
        for (const RqTaskRef &t : c->rend_queue->arr_tasks) out.push_back(t->get_filepath_main_file().value_or(""));
        return out;
    }
    static std::string queue_file() {
        const std::vector<uint8_t> b = testutil::read_file(GlobalSettings::get_renderqueue_path().value_or(""));
        return std::string(b.begin(), b.end());
    }
    std::vector<std::string> row_uuids() const {
        std::vector<std::string> out;
        for (ViewItemRq *r : c->ui_rq->arr_view_item) out.push_back(r->uuid_ref_task);
        return out;
    }
    testutil::TempDir dir_;
    HeldWork held_;
};

TEST_F(ImportJobs, BatchesComeInWalkOrderWithTheirProgressAndNothingAfterCancel) {
    const std::vector<std::string> files = clips("f", 7);
    const std::string bad = dir_.file("f/zz_broken.mov");
    testutil::write_file(bad, "x", 1);
    held_.install();
    std::vector<ImportJob::Batch> batches;
    std::optional<ImportResult> end;
    ImportJob::Callbacks cb;
    cb.on_batch = [&](ImportJob::Batch b) { batches.push_back(std::move(b)); };
    cb.on_end = [&](ImportResult r) { end = std::move(r); };
    std::shared_ptr<ImportJob> job = ImportJob::start({dir_.file("f")}, settings_, cb, 3, 1e9);
    drain();
    EXPECT_TRUE(batches.empty()) << "nothing before the worker ran";
    ASSERT_TRUE(held_.run_next());
    EXPECT_TRUE(batches.empty()) << "the batches reach the main thread through its queue";
    drain();
    // The walk's total first, then every 3 tasks, then the rest with the last file.
    ASSERT_EQ(batches.size(), 4u);
    std::vector<size_t> sizes, done;
    std::vector<std::string> paths;
    for (const ImportJob::Batch &b : batches) {
        sizes.push_back(b.tasks.size());
        done.push_back(b.done);
        EXPECT_EQ(b.total, 8u);
        for (const RqTaskRef &t : b.tasks) paths.push_back(t->get_filepath_main_file().value_or(""));
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 3, 3, 1}));
    EXPECT_EQ(done, (std::vector<size_t>{0, 3, 6, 8}));
    EXPECT_EQ(batches[2].current, files[5]);
    EXPECT_EQ(batches[3].current, bad);
    EXPECT_EQ(paths, files);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->tasks.empty());
    ASSERT_EQ(end->errors.size(), 1u);
    EXPECT_EQ(end->errors[0].rfind(bad + " : ", 0), 0u) << end->errors[0];

    // Cancelled on the main thread: nothing more reaches the callbacks, and a worker that
    // has not begun walks nothing.
    batches.clear();
    end.reset();
    job = ImportJob::start({dir_.file("f")}, settings_, cb, 3, 1e9);
    job->cancel();
    ASSERT_TRUE(held_.run_next());
    drain();
    EXPECT_TRUE(batches.empty());
    EXPECT_FALSE(end);
    log().clear();
    job = ImportJob::start({dir_.file("f")}, settings_, cb, 3, 1e9);
    ASSERT_TRUE(held_.run_next());
    job->cancel();
    drain();
    EXPECT_TRUE(batches.empty());
    EXPECT_FALSE(end);
}

// Files are read ahead of the one taken, several at once: the images of a sequence read
// meanwhile still make one task, between the clips around it, in walk order.
TEST_F(ImportJobs, ASequenceReadAheadMakesOneTaskInWalkOrder) {
    const std::vector<std::string> before = clips("f", 2);
    testutil::run_ffmpeg("-f lavfi -i color=c=red:size=16x16 -frames:v 40 -start_number 1 " +
                         testutil::shell_quote(dir_.file("f/shot_%03d.png")));
    const std::string after = dir_.file("f/z_clip.mov");
    fs::copy_file(queue_fixture::source("clip.mov"), after);
    held_.install();
    std::vector<std::string> paths;
    std::optional<ImportResult> end;
    ImportJob::Callbacks cb;
    cb.on_batch = [&](ImportJob::Batch b) {
        for (const RqTaskRef &t : b.tasks)
            paths.push_back(t->is_img_seq() ? "sequence" : t->get_filepath_main_file().value_or(""));
    };
    cb.on_end = [&](ImportResult r) { end = std::move(r); };
    std::shared_ptr<ImportJob> job = ImportJob::start({dir_.file("f")}, settings_, cb, 4, 1e9);
    ASSERT_TRUE(held_.run_next());
    drain();
    EXPECT_EQ(paths, (std::vector<std::string>{before[0], before[1], "sequence", after}));
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->errors.empty());
    EXPECT_TRUE(end->warnings.empty());
}

TEST_F(ImportJobs, DropIsProbedOnTheWorkerWithASheetAfterHalfASecondAndOneLevel) {
    start();
    std::vector<RqTaskRef> t = add_tasks(3);
    const std::vector<std::string> files = clips("drop", 5);
    const std::string bad = dir_.file("bad.mov");
    testutil::write_file(bad, "x", 1);
    held_.install();
    const size_t levels = c->history.arr_name.size();
    c->ViewRq_DropFilesAtIndex_at_index({dir_.file("drop"), bad}, 1);
    drain();
    EXPECT_TRUE(c->is_importing());
    EXPECT_EQ(c->rend_queue->arr_tasks.size(), 3u) << "the drop's handler probes nothing";
    advance(0.49);
    EXPECT_FALSE(top_sheet(*mw->window));
    advance(0.02);
    auto *progress = dynamic_cast<DialogImportProgress *>(top_sheet(*mw->window));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->ui_text_count->string_value(), "Looking for files...");

    // Queue edits wait for the end of the import: refused with a message.
    c->ui_rq->select_view_at_index({0});
    c->act_menu_delete();
    c->act_undo();
    c->ViewEditTask_ClicEdit();
    EXPECT_EQ(c->rend_queue->arr_tasks.size(), 3u);
    EXPECT_EQ(c->history.arr_name.size(), levels);
    EXPECT_EQ(log().count("Queue edit refused : an import is running"), 3u);

    ASSERT_TRUE(held_.run_next());
    drain();
    EXPECT_FALSE(c->is_importing());
    std::vector<std::string> want = {t[0]->get_filepath_main_file().value_or("")};
    want.insert(want.end(), files.begin(), files.end());
    want.push_back(t[1]->get_filepath_main_file().value_or(""));
    want.push_back(t[2]->get_filepath_main_file().value_or(""));
    EXPECT_EQ(queue_paths(), want);
    std::vector<std::string> uuids;
    for (const RqTaskRef &task : c->rend_queue->arr_tasks) uuids.push_back(task->uuid);
    EXPECT_EQ(row_uuids(), uuids);
    ASSERT_EQ(c->history.arr_name.size(), levels + 1);
    EXPECT_EQ(c->history.arr_name.back(), "Import files");
    // The progress sheet has gone; the refusal messages and the import's log sheet follow.
    ui::Window *sheet = top_sheet(*mw->window);
    EXPECT_FALSE(dynamic_cast<DialogImportProgress *>(sheet));
    size_t messages = 0;
    DialogLogs *logs = nullptr;
    for (int i = 0; i < 6 && (sheet = top_sheet(*mw->window)); ++i) {
        if (auto *m = dynamic_cast<DialogSimpleMsg *>(sheet)) {
            ++messages;
            press(m, "Ok");
        } else if ((logs = dynamic_cast<DialogLogs *>(sheet))) {
            EXPECT_EQ(logs->ui_text_title->string_value(), "Import Error");
            press(logs, "Close");
        }
        drain();
    }
    EXPECT_EQ(messages, 3u);
    EXPECT_TRUE(logs);

    // One undo takes the whole import away.
    c->act_undo();
    EXPECT_EQ(c->rend_queue->arr_tasks.size(), 3u);
}

TEST_F(ImportJobs, CancelKeepsWhatCameAndAnImportAskedMeanwhileWaits) {
    start();
    const std::vector<std::string> first = clips("a", 2), second = clips("b", 2);
    held_.install();
    const size_t levels = c->history.arr_name.size();
    c->try_import_files_at_index({dir_.file("a")}, ViewScrollRenderQueue::kInsertAtEnd);
    c->try_import_files_at_index({dir_.file("b")}, 0);
    EXPECT_EQ(held_.work.size(), 1u) << "the second import waits for the first";
    const std::string file_before = queue_file();
    ASSERT_TRUE(held_.run_next());
    drain();
    EXPECT_EQ(queue_paths(), first);
    // The end of the import hands the queue file to a worker, then the next import starts.
    ASSERT_EQ(held_.work.size(), 2u);
    EXPECT_TRUE(c->is_importing());
    EXPECT_EQ(queue_file(), file_before);
    const std::string first_text = c->rend_queue->get_xml_str_content();
    ASSERT_TRUE(held_.run_next());
    EXPECT_EQ(queue_file(), first_text);
    ASSERT_TRUE(held_.run_next());
    drain();
    std::vector<std::string> want = second;
    want.insert(want.end(), first.begin(), first.end());
    EXPECT_EQ(queue_paths(), want);
    EXPECT_EQ(c->history.arr_name.size(), levels + 2);
    EXPECT_EQ(queue_file(), first_text);
    ASSERT_EQ(held_.work.size(), 1u);

    // Cancel from the sheet: the worker's late results are dropped, the level is added.
    c->try_import_files_at_index({dir_.file("a")}, ViewScrollRenderQueue::kInsertAtEnd);
    advance(0.5);
    auto *progress = dynamic_cast<DialogImportProgress *>(top_sheet(*mw->window));
    ASSERT_TRUE(progress);
    press(progress, "Cancel");
    drain();
    EXPECT_FALSE(c->is_importing());
    EXPECT_FALSE(top_sheet(*mw->window));
    // Held: the second import's write, the cancelled worker and the cancel's write. The
    // older write, run last, leaves the newer file in place.
    ASSERT_EQ(held_.work.size(), 3u);
    std::function<void()> older = std::move(held_.work.front());
    held_.work.pop_front();
    while (held_.run_next()) drain();
    older();
    drain();
    EXPECT_EQ(queue_paths(), want);
    EXPECT_EQ(queue_file(), c->rend_queue->get_xml_str_content());
    EXPECT_EQ(c->history.arr_name.size(), levels + 3);
    EXPECT_TRUE(log().contains("Import cancelled"));
    EXPECT_TRUE(log().contains("No task to import"));
}

}  // namespace

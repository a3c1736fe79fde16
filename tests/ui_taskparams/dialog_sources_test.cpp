// The task dialog opened by the main window on a task whose source's file is replaced while
// the dialog is open: looked at again (its window activated, an information tab chosen, the
// preview failing to open the file it was given), the file is read again and Source infos,
// the preview, the copies and what Save hands back describe it as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/off_main.h"
#include "platform/gpu/recording_device.h"
#include "testutil/testutil.h"
#include "ui/main/view_info_tasks.h"
#include "ui/taskparams/task_params_sheet.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"
#include "ui_main/controller_fixture.h"

namespace {

constexpr uint64_t kQueue = 0;

// The texts of an information list ("error:" before an error line).
std::vector<std::string> info_texts(const ViewScrollInfoTasks &list) {
    std::vector<std::string> out;
    for (const ViewItemInfoTask *p : list.arr_items)
        for (ui::View *v : p ? p->arr_views : std::vector<ui::View *>{}) {
            if (auto *e = dynamic_cast<ViewLineInfoWarnError *>(v))
                out.push_back("error:" + e->ui_lab_txt->string_value());
            else if (auto *l = dynamic_cast<ViewLabel *>(v))
                out.push_back(l->string_value());
        }
    return out;
}

bool has_text(const std::vector<std::string> &texts, const std::string &part) {
    for (const std::string &t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// Worker jobs held until the test runs them.
struct HeldJobs {
    std::vector<std::function<void()>> jobs;
    HeldJobs() {
        set_off_main_runner([this](std::function<void()> job) { jobs.push_back(std::move(job)); });
    }
    ~HeldJobs() {
        set_off_main_runner([](std::function<void()> job) { job(); });
        run();
    }
    // Runs the jobs held now, then serves the main queue; the jobs they bring wait.
    void run() {
        std::vector<std::function<void()>> now = std::move(jobs);
        jobs.clear();
        for (std::function<void()> &j : now) j();
        uitest::drain();
    }
};

class DialogSources : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        testutil::ffmpeg_fixture(
            "-f lavfi -i testsrc2=size=32x16:rate=25 -f lavfi -i sine=sample_rate=48000 -ac 1 "
            "-frames:v 3 -t 0.12 -c:v mpeg4 -c:a pcm_s16le",
            dir.file("other.mov"));
        const std::string words = "just some words, no pictures\n";
        testutil::write_file(dir.file("text.mov"), words.data(), words.size());
        install_task_params_dialog();
        start();
        play_reads_sources = true;
        on_read = [this](const RqTask &, const FfStop &) { reads++; };
    }
    void TearDown() override {
        on_read = nullptr;
        set_task_dialog_sheet_maker({});
        ControllerTest::TearDown();
    }
    // A task of a copy of the clip (64x32, stereo), queued, selected and edited; the
    // preview draws on the recording device.
    DialogTaskParams *edit() {
        std::filesystem::copy_file(queue_fixture::source("clip.mov"), path);
        RqTaskRef t = RqTask::init_with_main_filepath_and_settings(path, settings_);
        EXPECT_FALSE(t->error);
        c->insert_tasks_at_index({t}, UINT64_MAX);
        c->ui_rq->select_view_at_index({0});
        c->ViewEditTask_ClicEdit();
        drain();
        auto *d = dynamic_cast<DialogTaskParams *>(top_sheet(*mw->window));
        if (d) d->ui_info_pvw_src->ui_pvw->preview_device = std::make_shared<gpu::RecordingDevice>();
        return d;
    }
    // Another file renamed over the source's name ("" removes it).
    void replace(const std::string &over) {
        if (over.empty()) {
            std::filesystem::remove(path);
            return;
        }
        const std::string staged = dir.file("staged.mov");
        std::filesystem::copy_file(dir.file(over), staged);
        std::filesystem::rename(staged, path);
    }
    testutil::TempDir dir;
    const std::string path = dir.file("clip.mov");
    int reads = 0;
};

// Each way the dialog is looked at reads the replaced file once and shows it: Source infos
// and the copy give its size and channels, or why it cannot be read; the preview shows its
// picture or says why not; looked at again unchanged, it is not read again. An untouched
// file is stat'ed, never read. Save hands the file as it is to the queue, whose Play still
// says what changed since the task was queued.
TEST_F(DialogSources, AFileReplacedWhileOpenIsDescribedAsItIs) {
    enum Look { Activated, InfoTab, PreviewTab };
    const struct Case {
        const char *name;
        const char *over;  // renamed over the source; "" removes it; null: untouched
        Look look;
        uint32_t width, channels;
        const char *error;  // the source's, said in Source infos and the preview
    } cases[] = {
        {"renamed over, dialog activated", "other.mov", Activated, 32, 1, nullptr},
        {"renamed over, preview chosen", "other.mov", PreviewTab, 32, 1, nullptr},
        {"text file, source infos chosen", "text.mov", InfoTab, 0, 0, "Fail to get information : Not a video file"},
        {"removed, dialog activated", "", Activated, 0, 0, "ERROR : File not found"},
        {"untouched, dialog activated", nullptr, Activated, 64, 2, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        reads = 0;
        DialogTaskParams *d = edit();
        ASSERT_TRUE(d);
        ASSERT_EQ(reads, 0);
        ViewTaskPvw *pvw = d->ui_info_pvw_src->ui_pvw;
        if (k.look != PreviewTab) {
            // The preview shows the file as it was described, then the file is replaced.
            d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
            drain();
            ASSERT_TRUE(pvw->gpu_renderer);
            ASSERT_TRUE(pvw->source_failure.empty()) << pvw->source_failure;
            d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(0);
            drain();
        }
        if (k.over) replace(k.over);
        switch (k.look) {
        case Activated: d->window_delegate()->window_did_become_key(d); break;
        case InfoTab: d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(0); break;
        case PreviewTab: d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1); break;
        }
        drain();
        EXPECT_EQ(reads, k.over ? 1 : 0);
        EXPECT_EQ(d->source_reads_pending(), 0u);
        const RqTaskRef copy = d->task_list->arr_tasks.at(0);
        d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(0);
        drain();
        const std::vector<std::string> infos = info_texts(*d->ui_info_pvw_src->ui_info_src);
        if (k.error) {
            EXPECT_EQ(copy->in_main_file->error.value_or(""), k.error);
            EXPECT_TRUE(has_text(infos, std::string("error:") + k.error)) << testing::PrintToString(infos);
        } else {
            ASSERT_FALSE(copy->in_main_file->have_error()) << *copy->in_main_file->error;
            EXPECT_EQ(copy->in_main_file->get_width(), k.width);
            EXPECT_EQ(copy->target_audio_channels, k.channels);
            const std::string size = std::to_string(k.width) + "x" + std::to_string(k.width / 2) + " px";
            EXPECT_TRUE(has_text(infos, size)) << testing::PrintToString(infos);
        }
        d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
        drain();
        if (k.error) {
            EXPECT_NE(pvw->ui_lab_error->string_value().find(k.error), std::string::npos)
                << pvw->ui_lab_error->string_value();
        } else {
            EXPECT_TRUE(pvw->source_failure.empty()) << pvw->source_failure;
            EXPECT_TRUE(pvw->ui_lab_error->is_hidden());
            EXPECT_EQ(pvw->gpu_renderer->content.tiles_info._video_size.w, k.width);
        }
        // Looked at again, unchanged: not read again.
        d->window_delegate()->window_did_become_key(d);
        drain();
        EXPECT_EQ(reads, k.over ? 1 : 0);

        press(d, "Save");
        drain();
        ASSERT_FALSE(c->isDialogEditOpen);
        const RqTaskRef t = c->rend_queue->arr_tasks.at(0);
        EXPECT_EQ(t->state, kQueue);
        if (k.error) {
            EXPECT_EQ(t->in_main_file->error.value_or(""), k.error);
        } else {
            EXPECT_EQ(t->in_main_file->get_width(), k.width);
            press_play_pause();
            ASSERT_TRUE(settle([&] { return made.size() == 1; }, 60));
            const std::vector<std::string> logs = t->get_logs_lines();
            if (k.over) {
                ASSERT_EQ(logs.size(), 1u);
                EXPECT_NE(logs[0].find("changed after it was queued : rendered as it is now (32x16 px"),
                          std::string::npos)
                    << logs[0];
                EXPECT_NE(logs[0].find("not as queued (64x32 px"), std::string::npos) << logs[0];
            } else {
                EXPECT_TRUE(logs.empty()) << testing::PrintToString(logs);
            }
        }
        close_and_forget();
        std::filesystem::remove(path);
        start();
    }
}

// The preview that cannot open its file because it changed after the dialog looked at it
// (between the tab's look and the preview's open) has it read again, and shows it; a file
// that changes again between that read and the preview's open is said as changed, not read
// over and over (a file still written), until the dialog is looked at again.
TEST_F(DialogSources, ThePreviewFindingTheFileChangedHasItReadOnce) {
    DialogTaskParams *d = edit();
    ASSERT_TRUE(d);
    ViewTaskPvw *pvw = d->ui_info_pvw_src->ui_pvw;
    const RqTaskRef copy = d->task_list->arr_tasks.at(0);
    std::filesystem::copy_file(queue_fixture::source("clip.mov"), dir.file("clip_again.mov"));
    HeldJobs held;
    d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
    drain();
    ASSERT_EQ(held.jobs.size(), 1u) << "the preview opens its file on a worker";
    replace("other.mov");
    held.run();  // the open finds the file changed: a look, its read held
    EXPECT_EQ(d->source_reads_pending(), 1u);
    held.run();  // the read: the copy describes the file, the preview opens it again
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(copy->in_main_file->get_width(), 32u);
    held.run();
    EXPECT_TRUE(pvw->source_failure.empty()) << pvw->source_failure;
    ASSERT_TRUE(pvw->gpu_renderer);
    EXPECT_EQ(pvw->gpu_renderer->content.tiles_info._video_size.w, 32u);

    replace("clip_again.mov");
    d->window_delegate()->window_did_become_key(d);
    drain();
    held.run();  // read: the preview opens the file read
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(copy->in_main_file->get_width(), 64u);
    replace("other.mov");
    held.run();  // the preview's open finds it changed again
    EXPECT_EQ(d->source_reads_pending(), 0u);
    EXPECT_TRUE(held.jobs.empty());
    EXPECT_EQ(reads, 2);
    EXPECT_NE(pvw->ui_lab_error->string_value().find("The file changed while it was read"), std::string::npos)
        << pvw->ui_lab_error->string_value();

    d->window_delegate()->window_did_become_key(d);
    drain();
    held.run();
    held.run();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(copy->in_main_file->get_width(), 32u);
    EXPECT_TRUE(pvw->source_failure.empty()) << pvw->source_failure;
    EXPECT_EQ(pvw->gpu_renderer->content.tiles_info._video_size.w, 32u);
}

// Save clicked while a replaced file is read again waits for the read, Save off and saying
// so, and hands the file as read; Cancel meanwhile stops the read, and its end changes
// nothing.
TEST_F(DialogSources, ASaveDuringTheReadWaitsForItAndCancelStopsIt) {
    for (const char *button : {"Save", "Cancel"}) {
        SCOPED_TRACE(button);
        const bool save = std::string(button) == "Save";
        DialogTaskParams *d = edit();
        ASSERT_TRUE(d);
        replace("other.mov");
        TestWorkers workers;
        HeldReads slow(1);
        on_read = [&](const RqTask &, const FfStop &stop) { slow.read(stop); };
        set_off_main_runner([&](std::function<void()> job) { workers.threads.emplace_back(std::move(job)); });
        d->window_delegate()->window_did_become_key(d);
        set_off_main_runner([](std::function<void()> job) { job(); });
        ASSERT_TRUE(settle([&] { return slow.entered() == 1; }, 60));
        EXPECT_EQ(d->source_reads_pending(), 1u);
        press(d, button);
        drain();
        if (save) {
            EXPECT_TRUE(c->isDialogEditOpen) << "the dialog waits for the read";
            ViewBtnText *save_btn = d->arr_btn_dialog.at(0);
            EXPECT_FALSE(save_btn->is_enabled());
            EXPECT_EQ(save_btn->layerName->string().value_or(""), "Reading...");
            slow.release();
            ASSERT_TRUE(settle([&] { return !c->isDialogEditOpen; }, 60));
            EXPECT_EQ(c->rend_queue->arr_tasks.at(0)->in_main_file->get_width(), 32u);
        } else {
            EXPECT_FALSE(c->isDialogEditOpen);
            workers.join();
            drain();
            EXPECT_TRUE(slow.stopped_seen());
            EXPECT_EQ(c->rend_queue->arr_tasks.at(0)->in_main_file->get_width(), 64u);
        }
        workers.join();
        on_read = nullptr;
        close_and_forget();
        std::filesystem::remove(path);
        start();
    }
}

}  // namespace

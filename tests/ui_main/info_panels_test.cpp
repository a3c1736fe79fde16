/*
 * Checks what the task info panels show, where their lines sit and what their clicks report.
 * lines_of flattens a panel's views into tagged strings, which the tests compare with the texts
 * the task itself gives for the UI. Single panels are put straight into a window by
 * InfoPanels::panel, while the later tests go through ViewScrollInfoTasks, which stacks panels and
 * can leave those out of view unmade until they are scrolled to. Clicks reach the recorder rec_
 * once the main queue has been served, so the tests drain before they read what it heard.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "model/queue/render_queue.h"
#include "queue_fixture.h"
#include "recorder.h"
#include "ui/main/view_info_tasks.h"
#include "ui/toolkit/view_label.h"
#include "ui/toolkit/view_line_info_warn_error.h"

using ui::Rect;

namespace {

// What a panel shows, one entry per line: "caption:", "info:", "error:", "link<type>#<tag>:",
// "button:".
std::vector<std::string> lines_of(const ViewItemInfoTask *p) {
    std::vector<std::string> out;
    for (ui::View *v : p->arr_views) {
        // A view of none of these types adds no entry. Only the font tells a caption from an info
        // line (italic at 14 pixels), so a blank spacer label reads "info:".
        if (auto *l = dynamic_cast<ViewFileLink2 *>(v))
            out.push_back("link" + std::to_string(l->type) + "#" + std::to_string(l->tag_view) + ":" +
                          l->ui_lab->string_value());
        else if (auto *e = dynamic_cast<ViewLineInfoWarnError *>(v))
            out.push_back("error:" + e->ui_lab_txt->string_value());
        else if (auto *b = dynamic_cast<ViewBtnText *>(v))
            out.push_back("button:" + b->layerName->string().value_or(""));
        else if (auto *lab = dynamic_cast<ViewLabel *>(v))
            out.push_back((lab->font().italic() && lab->font().pixelSize() == 14 ? "caption:" : "info:") +
                          lab->string_value());
    }
    return out;
}

bool has(const std::vector<std::string> &lines, const std::string &prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

}  // namespace

class InfoPanels : public QueueUiTest {
protected:
    ViewItemInfoTask *panel(const RqTaskRef &t, uint64_t mode = 1) {
        // One window serves the panels made here and its content view owns them. They pile up in
        // the same place, so the panel a test clicks is the one it added last.
        if (!win_) win_ = make_window({100, 100, 600, 700}, true);
        auto p = ViewItemInfoTask::init_with_frame_and_task_and_mode({0, 0, 500, 100}, t, mode);
        p->delegateView = &rec_;
        return win_->content_view()->add_subview(std::move(p));
    }
    ui::Window *win_ = nullptr;
    MainRecorder rec_;
};

TEST_F(InfoPanels, WaitingTaskInFullMode) {
    RqTaskRef t = make_task_with_wav_out(true);
    ViewItemInfoTask *p = panel(t);
    const std::vector<std::string> lines = lines_of(p);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "caption:Source file:");
    EXPECT_EQ(lines[1], "link0#0:clip.mov");
    const std::vector<std::string> src = t->get_main_file_info_ui();
    for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(lines[2 + i], "info:" + src[i]);
    // Past the caption, the source link and its info lines. From here k walks the target part, and
    // its final value must equal the line count so that no extra line goes unseen.
    size_t k = 2 + src.size();
    EXPECT_EQ(lines[k++], "info:");
    EXPECT_EQ(lines[k++], "caption:Target :");
    EXPECT_EQ(lines[k++], "info:HAP Output");
    for (const std::string &h : t->get_hap_out_info_ui()) EXPECT_EQ(lines[k++], "info:" + h);
    // Type 5 marks an output of a task that has not ended, type 2 one of a task that has. The tag
    // numbers the outputs: 0 is the HAP file, then 1 and 2 are the two wavs.
    EXPECT_EQ(lines[k++], "link5#0:" + t->get_arr_out_hap_for_ui()[0]);
    EXPECT_EQ(lines[k++], "info:Audio");
    for (const std::string &a : t->get_main_audio_out_info_ui()) EXPECT_EQ(lines[k++], "info:" + a);
    const std::vector<std::string> wavs = t->get_arr_out_wav_for_ui();
    ASSERT_EQ(wavs.size(), 2u);
    EXPECT_EQ(lines[k++], "link5#1:" + wavs[0]);
    EXPECT_EQ(lines[k++], "link5#2:" + wavs[1]);
    EXPECT_EQ(k, lines.size());
    // 5 + 22 per line; the first line 7 below the top, the last flush with the bottom.
    EXPECT_EQ(p->need_height, 5 + 22.0 * double(lines.size()));
    EXPECT_EQ(p->frame().height, p->need_height);
    // y counts up from the bottom. With 10 lines need_height is 225, the first line sits at 198
    // and ends at 218, 7 below the top, and nine steps of 22 bring the last to 0.
    EXPECT_EQ(p->arr_views.front()->frame(), (Rect{3, p->need_height - 27, 494, 20}));
    EXPECT_EQ(p->arr_views.back()->frame().y, 0);
    EXPECT_EQ(p->layer()->background_color(), ui::Color::rgb255(23, 43, 55));

    // An output link chooses a new path; the report names the task.
    panels().script_save(1, "/tmp/y/renamed.wav");
    drain();
    click(dynamic_cast<ViewFileLink2 *>(p->arr_views.back())->ui_lab);
    drain();
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"info out " + t->uuid + " /tmp/y/renamed.wav 2"});
}

// While a task's source is read (Reset Status keeps the old values; a task of the queue
// file has none yet) the panel claims no output: the target says the source is being read.
TEST_F(InfoPanels, ATaskWhoseSourceIsReadClaimsNoOutput) {
    // The first task has all its values and still must not show them; the second, loaded without
    // its sources, has none to show.
    RqTaskRef reset = make_task_with_wav_out(true);
    reset->set_source_read_id(1);
    RenderQueueRef saved = RenderQueue::init_with_glob_settings(settings_);
    saved->arr_tasks = {make_task()};
    RenderQueueRef loaded = RenderQueue::init_with_glob_settings(settings_);
    loaded->load_from_xml_text_keeping_sources(saved->get_xml_str_content());
    ASSERT_EQ(loaded->arr_tasks.size(), 1u);
    RqTaskRef from_file = loaded->arr_tasks[0];
    from_file->set_source_read_id(2);
    for (const RqTaskRef &t : {reset, from_file}) {
        const std::vector<std::string> lines = lines_of(panel(t));
        const auto target = std::find(lines.begin(), lines.end(), "caption:Target :");
        ASSERT_NE(target, lines.end());
        EXPECT_EQ(std::vector<std::string>(target + 1, lines.end()), std::vector<std::string>{"info:Reading the source"});
    }
}

TEST_F(InfoPanels, SourceOnlyModeWithExternalWavs) {
    RqTaskRef t = make_task();
    ASSERT_TRUE(t->try_import_ext_audio_file_at_index({queue_fixture::source("mono.wav")}, 0).empty());
    t->add_log_lines_from_arr({"a log line"});
    // Mode 0 leaves out the captions of source and target, the outputs and the log button, even
    // though the task has a log line.
    ViewItemInfoTask *p = panel(t, 0);
    const std::vector<std::string> lines = lines_of(p);
    EXPECT_EQ(lines[0], "link0#0:clip.mov");
    EXPECT_FALSE(has(lines, "caption:Source file:"));
    EXPECT_FALSE(has(lines, "caption:Target :"));
    EXPECT_FALSE(has(lines, "button:"));
    EXPECT_FALSE(has(lines, "link5"));
    // When the caption is absent find gives end(), `at` becomes lines.size() and the assertion
    // below stops the test before lines[at + 1] is read.
    const size_t at = size_t(std::find(lines.begin(), lines.end(), "caption:External wav file(s):") - lines.begin());
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at + 1], "link0#0:mono.wav");
    const std::vector<std::string> wav_info = t->get_ext_src_wav_info_ui().at(0);
    EXPECT_EQ(lines.size(), at + 2 + wav_info.size());
}

TEST_F(InfoPanels, UnreadableSourceShowsOnlyItsError) {
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(queue_fixture::source("missing.mov"), settings_);
    ASSERT_TRUE(t->in_main_file && t->in_main_file->have_error());
    // A log line would otherwise bring the button; with an unreadable source neither that nor the
    // target part is shown, so the height stays at 5 + 3 * 22 = 71.
    t->add_log_lines_from_arr({"line"});
    ViewItemInfoTask *p = panel(t);
    const std::vector<std::string> lines = lines_of(p);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "caption:Source file:");
    EXPECT_EQ(lines[1], "link0#0:missing.mov");
    EXPECT_EQ(lines[2], "error:" + *t->in_main_file->error);
    EXPECT_EQ(p->frame().height, 5 + 3 * 22);
}

TEST_F(InfoPanels, OutcomeLines) {
    RqTaskRef failed = make_task();
    // State 8 with no error text: the panel logs a complaint and falls back on a general line,
    // until a text is set below.
    failed->set_state(8);
    failed->add_log_lines_from_arr({"x"});
    std::vector<std::string> lines = lines_of(panel(failed));
    EXPECT_TRUE(log().contains("ENd with error without error"));
    EXPECT_TRUE(has(lines, "error:Error (See logs for details)"));
    EXPECT_FALSE(has(lines, "info:HAP Output"));
    EXPECT_FALSE(has(lines, "link2"));
    EXPECT_EQ(lines.back(), "button:Show logs");

    failed->error = "Fail to open the target";
    lines = lines_of(panel(failed));
    EXPECT_TRUE(has(lines, "error:Fail to open the target"));

    // A warning, unlike an error, keeps the output list and stands above it.
    RqTaskRef warned = make_task();
    warned->set_state(7);
    lines = lines_of(panel(warned));
    const auto w = std::find(lines.begin(), lines.end(), "error:Warning (See logs for details)");
    const auto hap = std::find(lines.begin(), lines.end(), "info:HAP Output");
    ASSERT_NE(w, lines.end());
    EXPECT_LT(w, hap);
    EXPECT_TRUE(has(lines, "link2#0:"));  // ended: a click reveals the file
    EXPECT_FALSE(has(lines, "button:"));

    // An invalid target hides the output list too, though the task has not run.
    RqTaskRef invalid = make_task();
    invalid->error_target_render = "Invalid scale";
    lines = lines_of(panel(invalid));
    EXPECT_TRUE(has(lines, "error:Invalid scale"));
    EXPECT_FALSE(has(lines, "info:HAP Output"));

    RqTaskRef silent = make_task("hap.mov");
    lines = lines_of(panel(silent));
    EXPECT_TRUE(has(lines, "info:No Audio"));
}

TEST_F(InfoPanels, ShowLogsButtonAddsItsHeightAndReports) {
    RqTaskRef t = make_task();
    ViewItemInfoTask *plain = panel(t);
    const double h = plain->frame().height;
    t->add_log_lines_from_arr({"first"});
    ViewItemInfoTask *p = panel(t);
    // The button takes 32 more: 5 under it, 25 of its own and 2 above.
    EXPECT_EQ(p->frame().height, h + 32);
    ui::View *btn = p->arr_views.back();
    EXPECT_EQ(btn->frame(), (Rect{3, 5, 90, 25}));
    drain();
    click(btn);
    drain();
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"logs " + t->uuid});
}

// A click's action runs on the next pass; a refresh of the list before it deletes the panel,
// and the action then reports nothing (it used to run on the deleted panel).
TEST_F(InfoPanels, ShowLogsOfAPanelDeletedBeforeTheNextPassIsDropped) {
    ui::Window *w = make_window({100, 100, 600, 700}, true);
    auto *list = w->content_view()->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({0, 0, 500, 600}, 1));
    list->delegateView = &rec_;
    RqTaskRef t = make_task();
    t->add_log_lines_from_arr({"first"});
    list->refresh_with_tasks({t});
    drain();
    // As a click does, before the next pass.
    dynamic_cast<ViewBtnText *>(list->arr_items[0]->arr_views.back())->perform_selector_action(nullptr);
    list->refresh_with_tasks({t});
    drain();
    EXPECT_TRUE(rec_.heard.empty());
    // The panel is fetched again since the refresh replaced the old one. This click shows that
    // rec_ does hear a panel that lives.
    click(list->arr_items[0]->arr_views.back());
    drain();
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"logs " + t->uuid});
}

TEST_F(InfoPanels, ListStacksPanelsAndRebuildsByUuid) {
    ui::Window *w = make_window({100, 100, 600, 700}, true);
    auto *list = w->content_view()->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({0, 0, 500, 600}, 1));
    list->delegateView = &rec_;
    RqTaskRef a = make_task(), b = make_task("hap.mov");
    list->refresh_with_tasks({a, b});
    ASSERT_EQ(list->arr_items.size(), 2u);
    // Both pointers are used after update_tasks, which must therefore change these views in place
    // and not replace them.
    ViewItemInfoTask *pa = list->arr_items[0], *pb = list->arr_items[1];
    EXPECT_EQ(pa->frame().y, 0);
    EXPECT_EQ(pb->frame().y, pa->frame().height + 2);
    // Each panel counts for its height and 2. With heights 100 and 50 the second starts at 102 and
    // the content is 154.
    EXPECT_EQ(list->ui_content_view->frame().height, pa->frame().height + pb->frame().height + 4);
    EXPECT_EQ(pa->delegateView.get(), &rec_);

    const double hb = pb->frame().height;
    b->add_log_lines_from_arr({"log"});
    list->update_tasks({b});
    EXPECT_EQ(pa->frame().y, 2);  // a restack starts 2 lower
    EXPECT_EQ(pb->frame().height, hb + 32);
    // With the same numbers this is 2 + 100 + 2 + 82 + 2 = 188, the button's 32 included.
    EXPECT_EQ(list->ui_content_view->frame().height, 2 + pa->frame().height + 2 + pb->frame().height + 2);

    list->set_frame({0, 0, 400, 600});
    list->resize_view();
    EXPECT_EQ(pa->frame().width, 400);
    EXPECT_EQ(pa->arr_views[0]->frame().width, 394);

    list->clear();
    EXPECT_TRUE(list->arr_items.empty());
    EXPECT_EQ(list->ui_content_view->frame().height, 0);
}

// Of many panels only those that come into view are made; the others have their place at
// once, and a panel made once scrolled into view shows what a panel made then shows.
TEST_F(InfoPanels, ManyPanelsAreMadeInView) {
    ui::Window *w = make_window({100, 100, 600, 700}, true);
    auto *list = w->content_view()->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({0, 0, 500, 600}, 1));
    list->delegateView = &rec_;
    RqTaskRef base = make_task_with_wav_out(true);
    std::vector<RqTaskRef> tasks;
    // Copies of one task give panels of one height, so the place of number i can be worked out as
    // i * (h + 2).
    for (int i = 0; i < 200; ++i) tasks.push_back(base->duplicate_task());
    list->refresh_with_tasks(tasks);
    // arr_items has a slot for every task at once; a null slot is a panel not made yet.
    ASSERT_EQ(list->arr_items.size(), 200u);
    const double h = panel(tasks[0])->frame().height;
    EXPECT_EQ(list->ui_content_view->frame().height, 200 * (h + 2));
    // The panels that reach into [top, bottom] are made where they belong.
    auto check = [&](double top, double bottom, double first_y) {
        // The last task is left out, since it gets a log button and so another height further on.
        for (size_t i = 0; i < 199; ++i) {
            SCOPED_TRACE(i);
            const double y = first_y + double(i) * (h + 2);
            if (y + h < top || y > bottom) continue;
            ViewItemInfoTask *p = list->arr_items[i];
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->frame(), (Rect{0, y, 500, h}));
            EXPECT_EQ(lines_of(p), lines_of(panel(tasks[i])));
            EXPECT_EQ(p->delegateView.get(), &rec_);
        }
    };
    check(0, 600, 0);
    EXPECT_EQ(list->arr_items[199], nullptr);

    // A task out of view gets its first log lines: its place grows by the button at once.
    tasks[199]->add_log_lines_from_arr({"a line"});
    list->update_tasks({tasks[199]});
    EXPECT_EQ(list->arr_items[199], nullptr);
    // update_tasks restacks from 2, so the content is 2 + 200 * (h + 2), plus 32 for the button of
    // a panel that does not exist yet.
    EXPECT_EQ(list->ui_content_view->frame().height, 2 + 200 * (h + 2) + 32);

    list->scroll_to_bottom();
    drain();
    const double content = list->ui_content_view->frame().height;
    check(content - 600, content, 2);
    ViewItemInfoTask *last = list->arr_items[199];
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->frame(), (Rect{0, 2 + 199 * (h + 2), 500, h + 32}));
    EXPECT_EQ(lines_of(last), lines_of(panel(tasks[199])));
    EXPECT_EQ(lines_of(last).back(), "button:Show logs");
    click(last->arr_views.back());
    drain();
    EXPECT_EQ(rec_.heard, std::vector<std::string>{"logs " + tasks[199]->uuid});
    EXPECT_NE(list->arr_items[0], nullptr) << "made panels stay";
}

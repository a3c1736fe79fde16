// Gallery pages of the main window's parts: the queue control, the queue list with rows
// in several states, the edit bar, the information panels, and the splash window. Tasks
// come from a clip the ffmpeg tool makes when the pages are drawn.
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "model/queue/rq_task.h"
#include <QMenu>

#include "model/queue/render_queue.h"
#include "ui/main/rq_context_menu.h"
#include "ui/main/main_window.h"
#include "ui/main/view_global_control_rq.h"
#include "ui/main/view_info_tasks.h"
#include "ui/main/view_scroll_render_queue.h"
#include "ui/toolkit/palette.h"
#include "ui/toolkit/splash_screen_win.h"

using namespace gallery_layout;

namespace {

// A task of a clip with stereo sound (made once, in a folder removed at exit), as a copy
// with its own uuid.
RqTaskRef clip_task(bool wav_out) {
    static GlobalSettingsRef settings = GlobalSettings::init();
    static std::string clip = [] {
        static char dir[] = "/tmp/zelqa_gallery_XXXXXX";
        if (!mkdtemp(dir)) return std::string();
        std::string path = std::string(dir) + "/interview_take_03.mov";
        std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i "
                          "sine=sample_rate=48000 -ac 2 -frames:v 5 -t 0.2 -c:v mpeg4 -c:a pcm_s16le '" +
                          path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "the ffmpeg tool could not make %s\n", path.c_str());
        std::atexit([] { std::system((std::string("rm -rf '") + dir + "'").c_str()); });
        return path;
    }();
    static RqTaskRef base = RqTask::init_with_main_filepath_and_settings(clip, settings);
    RqTaskRef t = base->duplicate_task();
    if (wav_out) {
        SettingRef s = t->setting->mutableCopyWithZone();
        s->aud_write_wav_file = true;
        s->aud_write_multi_mono_file = true;
        t->set_new_setting(*s);
    }
    return t;
}

SettingsListRef presets() {
    SettingsListRef l = SettingsList::init();
    for (const char *name : {"HAP Q 4K", "HAP Alpha"}) {
        SettingRef s = std::make_shared<Setting>();
        s->name = name;
        l->arr_setting.push_back(s);
    }
    return l;
}

std::unique_ptr<ui::Window> dark_window(int w, int h, const std::string &title) {
    auto win = std::make_unique<ui::Window>(ui::Rect{80, 80, double(w), double(h)}, title);
    ui::View *c = win->content_view();
    c->set_flipped(true);
    c->set_wants_layer(true);
    c->layer()->set_background_color(palette::background_dark());
    return win;
}

static gallery::Page queue("queue", [] {
    auto win = dark_window(kQueueWidth, kQueueHeight, "Render queue");
    ui::View *c = win->content_view();
    auto *control = c->add_subview(ViewGlobalControlRq::init_with_frame({0, 0, kQueueWidth, kQueueListY}));
    control->set_enabled_state(true);
    control->set_new_state(2);

    auto *list = c->add_subview(
        ViewScrollRenderQueue::init_with_frame_and_settings_list({0, kQueueListY, kQueueWidth, kQueueListH}, presets()));
    list->resize_view();
    std::vector<RqTaskRef> tasks;
    for (int i = 0; i < kQueueRows; i++) {
        RqTaskRef t = clip_task(i == kQueueRows - 1);
        t->set_state(uint64_t(queue_row_state(i)));
        if (t->state == RqTaskState_Progress || t->state == RqTaskState_Pause) {
            t->progress_info.percent = kQueueProgressPercent;
            t->progress_info.step = 3;
            t->progress_info.str_elapsed_time = "1min 12s";
            t->progress_info.str_remain_time = "1min 40s";
            t->progress_info.str_fps_render = "48.25 f/s";
        }
        if (t->state == RqTaskState_Succes) t->progress_info.percent = 100;
        tasks.push_back(t);
    }
    list->add_arr_task_at_index(tasks, 0);
    list->select_view_at_index({uint64_t(kQueueSelectedRow)});
    list->set_minimize_state_for_sender(false, kQueueRows - 1);

    auto *edit = c->add_subview(ViewEditTasks::init_with_frame({0, kQueueEditY, kQueueWidth, kQueueEditH}));
    edit->update_btn_with_nb_tasks_and_is_edit_valid(1, false);
    return win;
});

// The rows' context menu over the list, for a running row: its items and their states.
// The menu is drawn inside the window (a pop-up has a window of its own).
static gallery::Page context_menu("queue_context_menu", [] {
    auto win = dark_window(kQueueWidth, 420, "Render queue");
    ui::View *c = win->content_view();
    auto *list = c->add_subview(
        ViewScrollRenderQueue::init_with_frame_and_settings_list({0, 0, kQueueWidth, 420}, presets()));
    list->resize_view();
    RenderQueueRef q = RenderQueue::init_with_glob_settings(GlobalSettings::init());
    for (uint64_t state : {RqTaskState_Succes, RqTaskState_Progress, RqTaskState_Queue}) {
        RqTaskRef t = clip_task(false);
        t->set_state(state);
        q->arr_tasks.push_back(t);
    }
    list->add_arr_task_at_index(q->arr_tasks, 0);
    list->select_view_at_index({1});
    std::shared_ptr<ui::Menu> menu =
        make_rq_context_menu(q->get_context_menu_state_for_tasks({1}), RqContextMenuActions{});
    auto *qm = new QMenu(win.get());  // the window's child, drawn as a plain widget
    qm->setWindowFlags(Qt::Widget);
    for (const auto &item : menu->items()) {
        if (item->is_separator()) qm->addSeparator();
        else qm->addAction(QString::fromStdString(item->title()))->setEnabled(item->is_enabled());
    }
    qm->move(kQueueWidth / 3, 80);
    qm->show();
    return win;
});

static gallery::Page info("queue_info", [] {
    auto win = dark_window(520, 640, "Task information");
    auto *list = win->content_view()->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({0, 0, 520, 640}, 1));
    RqTaskRef waiting = clip_task(true);
    RqTaskRef failed = clip_task(false);
    failed->set_state(RqTaskState_EndError);
    failed->error = "Fail to create target folder";
    failed->add_log_lines_from_arr({"Fail to create target folder"});
    RqTaskRef warned = clip_task(false);
    warned->set_state(RqTaskState_EndWarning);
    warned->add_log_lines_from_arr({"1 frame repeated"});
    list->refresh_with_tasks({waiting, failed, warned});
    list->resize_view();
    return win;
});

// Tasks whose source is being read: one of the queue file, as it stands before its read
// (minimized), one whose status was reset (kept values, open), beside one read; and the
// information panels of the first two.
static gallery::Page reading("queue_reading", [] {
    auto win = dark_window(kQueueWidth + 520, 420, "Render queue");
    ui::View *c = win->content_view();
    auto *list = c->add_subview(
        ViewScrollRenderQueue::init_with_frame_and_settings_list({0, 0, kQueueWidth, 420}, presets()));
    list->resize_view();
    RenderQueueRef saved = RenderQueue::init_with_glob_settings(GlobalSettings::init());
    saved->arr_tasks = {clip_task(false)};
    RenderQueueRef q = RenderQueue::init_with_glob_settings(GlobalSettings::init());
    q->load_from_xml_text_keeping_sources(saved->get_xml_str_content());
    RqTaskRef from_file = q->arr_tasks.empty() ? clip_task(false) : q->arr_tasks[0];
    from_file->set_source_read_id(1);
    RqTaskRef reset = clip_task(true);
    reset->set_source_read_id(2);
    list->add_arr_task_at_index({from_file, reset, clip_task(false)}, 0);
    list->set_minimize_state_for_sender(false, 1);
    auto *info = c->add_subview(ViewScrollInfoTasks::init_with_frame_and_mode({kQueueWidth, 0, 520, 420}, 1));
    info->refresh_with_tasks({from_file, reset});
    info->resize_view();
    return win;
});

static gallery::Page splash("splash", [] {
    auto w = SplashScreenWin::init_with_size_and_img_and_is_splash({512, 512}, "SPLASH.png", false);
    w->set_name_app("Zelqa HAP Encoder");
    w->set_version_app("Version : 1.0");
    w->set_website("Linux x86-64");
    return std::unique_ptr<ui::Window>(std::move(w));
});

// The main window as the program opens it, with four tasks (waiting, running, done,
// failed) and the second one selected. Its preferences and queue file live in a folder of
// its own, and its controller stays for the life of the tool.
static gallery::Page main_window("main_window", [] {
    static char config[] = "/tmp/zelqa_gallery_config_XXXXXX";
    if (mkdtemp(config)) {
        setenv("XDG_CONFIG_HOME", config, 1);
        std::atexit([] { std::system((std::string("rm -rf '") + config + "'").c_str()); });
    }
    std::unique_ptr<MainWindow> mw = build_main_window();
    MainController &c = *mw->controller;
    c.glob_settings->ui_show_splash_screen = false;
    if (c.splash_window) c.splash_window->order_out();
    std::vector<RqTaskRef> tasks = {clip_task(false), clip_task(true), clip_task(false), clip_task(false)};
    c.insert_tasks_at_index(tasks, 0);
    tasks[1]->set_state(RqTaskState_Progress);
    tasks[2]->set_state(RqTaskState_Succes);
    tasks[3]->set_state(RqTaskState_EndError);
    tasks[3]->error = "Fail to create target folder";
    c.ui_rq->update_tasks(tasks);
    c.ui_rq->select_view_at_index({1});
    c.ViewRq_SelectionChanged();
    c.refresh_global_rq_enable_state();
    mw->window->set_content_size({1100, 640});
    // Kept for the life of the tool (it drives the window's views), reachable from here.
    static auto *kept = new std::shared_ptr<MainController>();
    *kept = mw->controller;
    return std::move(mw->window);
});

}  // namespace

// The preview pane with a renderer on the recording device: loading tasks, moving the
// frame, in and out points, keys typed into the window, the mouse on crop zones, the
// context menu and snapshot files.
#include <gtest/gtest.h>

#include <QOpenGLWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/core/off_main.h"
#include "platform/gpu/recording_device.h"
#include "platform/ui/event.h"
#include "platform/ui/text_field.h"
#include "preview_fixture.h"
#include "testutil/testutil.h"
#include "ui/main/zelqa_application.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/toolkit/dialog_ask.h"
#include "ui/toolkit/view_text_entry.h"
#include "uitest/uitest.h"

// Keys reach the pane through the application's key notifications.
static uitest::ApplicationFactory g_factory([](int &argc, char **argv) { return new ZelqaApplication(argc, argv); });

namespace {

struct Dialog : ViewTaskPvwDelegate, DialogParamsRefreshDelegate {
    std::vector<std::string> got;
    void ViewTaskPvwDelegate_ShowSnapshotParams() override { got.push_back("ShowSnapshotParams"); }
    void DialogParamsRefresh_NeedPreviewRefresh() override { got.push_back("NeedPreviewRefresh"); }
    void DialogParamsRefresh_NeedRefreshGpuPvw() override { got.push_back("NeedRefreshGpuPvw"); }
    void DialogParamsRefreshActiveCrop() override { got.push_back("ActiveCrop"); }
};

// Sources the ffmpeg tool makes once for all the test processes.
struct Sources {
    testutil::TempDir dir;
    std::string clip, ntsc, seq;
    Sources() {
        clip = dir.file("clip.mov");
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=128x72:rate=25 -frames:v 50 -c:v ffv1", clip);
        ntsc = dir.file("ntsc.mov");
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x36:rate=30000/1001 -frames:v 60 -c:v ffv1", ntsc);
        std::filesystem::create_directories(dir.file("seq"));
        testutil::ffmpeg_fixture("-f lavfi -i testsrc2=size=64x36:rate=25 -frames:v 5 -start_number 100",
                                 dir.file("seq/seq_%04d.png"));
        seq = dir.file("seq/seq_0100.png");
    }
};
Sources &sources() {
    static Sources s;
    return s;
}

class PreviewPane : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    ViewTaskPvw *pane = nullptr;
    Dialog dialog;
    std::shared_ptr<GlobalSettingsEditTask> edit = std::make_shared<GlobalSettingsEditTask>();
    GlobalSettingsRef glob = GlobalSettings::init();

    void SetUp() override {
        uitest::UiTest::SetUp();
        sources();
    }
    void TearDown() override {
        ui::set_mouse_location_for_tests(nullptr);
        uitest::UiTest::TearDown();
    }
    // A pane 640 x 420 in a window, with a renderer on the recording device unless `device` is false.
    void make_pane(bool device = true, double height = 420) {
        w = make_window({100, 100, 700, 500}, true);
        pane = w->content_view()->add_subview(
            ViewTaskPvw::init_with_frame_and_dialog_settings_and_glob_settings({0, 0, 640, height}, edit, glob));
        pane->delegateView = &dialog;
        pane->delegateGlobalRefresh = &dialog;
        if (device) pane->preview_device = std::make_shared<gpu::RecordingDevice>();
    }
    RqTaskRef load(const std::string &path) {
        RqTaskRef t = pvwtest::task_for(path);
        pane->refresh_with_task(t);
        return t;
    }
    // Snapshots go into `folder` as PNG, named by `time_naming`.
    void snapshots_into(const std::string &folder, uint32_t time_naming = 0) {
        glob->snapshot_output_folder_mode = 2;
        glob->snapshot_custom_folder = folder;
        glob->snapshot_time_naming = time_naming;
        glob->snapshot_format = 1;
    }
    // Puts the pointer over a point of the pane.
    void point_at(ui::Point p) {
        const ui::Point in_window = pane->convert_point_to_view(p, nullptr);
        const ui::Rect c = w->content_rect();
        const ui::Point screen{in_window.x + c.x, in_window.y + c.y};
        ui::set_mouse_location_for_tests(&screen);
    }
    std::string spend() const { return pane->ui_bottom_controls->ui_time_spend_total->ui_time_spend->string_value(); }
};

TEST_F(PreviewPane, ShowsItsStateOrThePreviewWithItsBars) {
    // Offscreen windows show no OpenGL widget, even where a context can be made (with an
    // X display at hand): the view cannot be made, and the window is not readied for it.
    make_pane(false);
    EXPECT_EQ(pane->ui_lab_error->string_value(), "Preview creation in progress...");
    EXPECT_TRUE(w->findChildren<QOpenGLWidget *>().empty());
    pane->set_active_state(true);
    EXPECT_EQ(pane->gpu_pvw_init_state, 3u);
    EXPECT_TRUE(w->findChildren<QOpenGLWidget *>().empty());
    EXPECT_EQ(pane->ui_lab_error->string_value(), "Fail to create image preview");
    EXPECT_FALSE(pane->ui_lab_error->is_hidden());
    EXPECT_TRUE(pane->ui_bottom_controls->is_hidden());
    EXPECT_EQ(pane->ui_lab_error->frame(), (ui::Rect{10, 10, 620, 25}));

    make_pane(true);
    pane->set_active_state(true);
    ASSERT_EQ(pane->gpu_pvw_init_state, 5u);
    ASSERT_TRUE(pane->ui_gpu_pvw && pane->gpu_renderer);
    EXPECT_TRUE(pane->ui_lab_error->is_hidden());
    EXPECT_EQ(pane->ui_gpu_pvw->frame(), (ui::Rect{0, 0, 640, 361}));
    EXPECT_EQ(pane->ui_navigation_bar->frame(), (ui::Rect{0, 361, 640, 15}));
    EXPECT_EQ(pane->ui_in_out->frame(), (ui::Rect{0, 374, 640, 12}));
    EXPECT_EQ(pane->ui_bottom_controls->frame(), (ui::Rect{0, 378, 640, 40}));
    // 59 high: the view is hidden, the bars start at the top.
    pane->set_frame({0, 0, 640, 59});
    EXPECT_TRUE(pane->ui_gpu_pvw->is_hidden());
    EXPECT_EQ(pane->ui_navigation_bar->frame().y, 0);
    EXPECT_EQ(pane->ui_in_out->frame().y, 13);
    EXPECT_EQ(pane->ui_bottom_controls->frame().y, 17);
    pane->set_frame({0, 0, 640, 60});
    EXPECT_FALSE(pane->ui_gpu_pvw->is_hidden());
    EXPECT_EQ(pane->ui_gpu_pvw->frame().height, 1);
}

TEST_F(PreviewPane, MovesTheFrameWithinTheSource) {
    make_pane();
    pane->set_active_state(true);
    load(sources().clip);  // 50 frames at 25/1
    EXPECT_EQ(pane->src_last_frame, 49u);
    EXPECT_EQ(pane->ui_bottom_controls->ui_time_spend_total->ui_time_total->string_value(), "/ 00:00:02:00");
    const struct {
        const char *what;
        std::function<void()> act;
        uint32_t frame;
    } steps[] = {
        {"previous at 0 stays", [&] { pane->ViewPvwTaskBottomControls_ClicPrevFrame(); }, 0},
        {"next", [&] { pane->ViewPvwTaskBottomControls_ClicNextFrame(); }, 1},
        {"next second", [&] { pane->ViewPvwTaskBottomControls_ClicNextSecond(); }, 26},
        {"next 10", [&] { pane->ViewPvwTaskBottomControls_ClicNext10Frames(); }, 36},
        {"next 10 near the end stops at the last", [&] { pane->ViewPvwTaskBottomControls_ClicNext10Frames(); }, 46},
        {"", [&] { pane->ViewPvwTaskBottomControls_ClicNext10Frames(); }, 49},
        {"start", [&] { pane->ViewPvwTaskBottomControls_ClicStart(); }, 0},
        {"end", [&] { pane->ViewPvwTaskBottomControls_ClicEnd(); }, 49},
        {"typed frame", [&] { pane->ViewPvwTaskBottomControls_NewTimeValue(12); }, 12},
        {"typed frame past the end is refused", [&] { pane->ViewPvwTaskBottomControls_NewTimeValue(50); }, 12},
        {"typed offset", [&] { pane->ViewPvwTaskBottomControls_NewTimeValueByOffset(-100); }, 0},
        {"navigation bar", [&] { pane->ViewPvwTaskNavigationBar_ClicAtFrame(30); }, 30},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(pane->current_frame, s.frame);
        EXPECT_EQ(pane->ui_navigation_bar->get_current_frame(), s.frame);
        EXPECT_EQ(pane->gpu_renderer->content.current_view_frame_number, s.frame);
    }
    EXPECT_TRUE(log().contains("Invalid frame : 50 (Not in range 0 -> 49 (included)"));
    EXPECT_EQ(spend(), "00:00:01:05");

    // One second at 29.97 frames per second is 30 frames.
    load(sources().ntsc);
    pane->ViewPvwTaskBottomControls_ClicStart();
    pane->ViewPvwTaskBottomControls_ClicNextSecond();
    EXPECT_EQ(pane->current_frame, 30u);
    EXPECT_EQ(pane->get_1_sec_from_fps_as_frames(), 30);
}

// The dialog's close drops the pane's renderer while a seek decodes in a long GOP: it
// returns while the decode is still held in one step, which then gives the read up.
TEST_F(PreviewPane, ClosingDuringALongReadDoesNotWaitForIt) {
    make_pane();
    pane->set_active_state(true);
    load(sources().clip);
    ASSERT_TRUE(pane->gpu_renderer);
    pvwtest::HeldRead seek;
    std::atomic<bool> given_up{false}, read_to_the_end{false};
    pane->gpu_renderer->set_frame_access(
        pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out, const std::atomic<bool> *cancel) {
            seek.hold(nullptr);  // a step the flag cannot stop
            if (cancel && *cancel) {
                given_up = true;
                return;
            }
            pvwtest::fill_raw(out, n, 128, 72, PixFmt_RGBA8);
            read_to_the_end = true;
        }));
    std::thread worker;
    set_off_main_runner([&](std::function<void()> w) { worker = std::thread(std::move(w)); });
    pane->ViewPvwTaskNavigationBar_ClicAtFrame(45);
    ASSERT_TRUE(seek.wait_held());
    pane->release_gpu_renderer();
    EXPECT_FALSE(pane->gpu_renderer);
    EXPECT_FALSE(seek.guard_ran_out()) << "the close waited for the read";
    seek.release();
    worker.join();
    EXPECT_TRUE(given_up);
    EXPECT_FALSE(read_to_the_end);
    drain();  // nothing comes back from the read
    EXPECT_EQ(pane->current_frame, 45u);
}

TEST_F(PreviewPane, AnImageSequenceFrom100ShowsFrame0) {
    make_pane();
    pane->set_active_state(true);
    load(sources().seq);
    EXPECT_EQ(pane->start_frame_offset, 100u);
    pane->refresh_frame_at_index(0);
    EXPECT_EQ(pane->current_frame, 0u);
    EXPECT_EQ(pane->gpu_renderer->content.current_view_frame_number, 100u);
    EXPECT_EQ(spend(), "00:00:00:00");
    pane->ViewPvwTaskBottomControls_ClicEnd();
    EXPECT_EQ(pane->current_frame, 4u);
    EXPECT_EQ(pane->gpu_renderer->content.current_view_frame_number, 104u);
}

TEST_F(PreviewPane, EditsInAndOutPointsThroughTheTask) {
    make_pane();
    pane->set_active_state(true);
    RqTaskRef t = load(sources().clip);
    pane->refresh_frame_at_index(20);
    pane->ViewPvwTaskBottomControls_ClicSetIn();
    pane->refresh_frame_at_index(30);
    pane->ViewPvwTaskBottomControls_ClicSetOut();
    EXPECT_EQ(t->in_point, 20);
    EXPECT_EQ(t->out_point, 30);
    EXPECT_EQ(pane->ui_in_out->in_point, 20);
    EXPECT_EQ(pane->ui_navigation_bar->out_point, 30);
    pane->ViewPvwTaskBottomControls_ClicGoToIn();
    EXPECT_EQ(pane->current_frame, 20u);
    // An out point before the in point clears the in point; both bars follow.
    pane->ViewPvwInOutPointDelegate_SetOut(10);
    EXPECT_EQ(t->in_point, -1);
    EXPECT_EQ(pane->ui_in_out->in_point, -1);
    EXPECT_EQ(pane->ui_navigation_bar->out_point, 10);
    // Going to an unset in point does nothing.
    log().clear();
    pane->ViewPvwTaskBottomControls_ClicGoToIn();
    EXPECT_EQ(pane->current_frame, 20u);
    EXPECT_TRUE(log().lines().empty());
    pane->ViewPvwTaskBottomControls_ClicResetOut();
    EXPECT_EQ(t->out_point, -1);
}

TEST_F(PreviewPane, KeysTypedInTheWindowMoveTheFrameAndSetPoints) {
    make_pane();
    pane->set_active_state(true);
    RqTaskRef t = load(sources().clip);
    key_click(w, Qt::Key_Right);
    key_click(w, Qt::Key_Right, uitest::kShift);
    key_click(w, Qt::Key_Right, uitest::kShift | uitest::kOption);
    drain();
    EXPECT_EQ(pane->current_frame, 1u + 10u + 25u);
    key_click(w, Qt::Key_I, uitest::kNone, "i");
    drain();
    EXPECT_EQ(t->in_point, 36);
    key_click(w, Qt::Key_Left, uitest::kOption);  // Option alone: one frame
    key_click(w, Qt::Key_Home);
    drain();
    EXPECT_EQ(pane->current_frame, 0u);
    key_click(w, Qt::Key_I, uitest::kShift, "I");  // go to the in point
    drain();
    EXPECT_EQ(pane->current_frame, 36u);
    key_click(w, Qt::Key_I, uitest::kOption, "i");
    drain();
    EXPECT_EQ(t->in_point, -1);
    // A quick Shift+Right, Shift up before Right: ten frames, as the modifiers held when
    // the key went down say.
    const auto at = pane->current_frame;
    key_press(w, Qt::Key_Right, uitest::kShift);
    key_release(w, Qt::Key_Right, uitest::kNone);
    drain();
    EXPECT_EQ(pane->current_frame, at + 10);
    key_press(w, Qt::Key_Left, uitest::kShift);
    key_release(w, Qt::Key_Left, uitest::kNone);
    drain();
    EXPECT_EQ(pane->current_frame, at);

    // Typed into an entry, or with a sheet up, keys change nothing.
    auto *entry = w->content_view()->add_subview(ViewTextEntry::initWithFrame({10, 430, 100, 22}));
    entry->set_string_value("");
    entry->enable_text_edition();
    entry->enter_in_edit();
    drain();
    key_click(w, Qt::Key_I, uitest::kNone, "i");
    key_click(w, Qt::Key_End);
    drain();
    EXPECT_EQ(t->in_point, -1);
    EXPECT_EQ(pane->current_frame, 36u);
    EXPECT_EQ(entry->string_value(), "i");
    entry->disable_text_edition();
    auto sheet = DialogSimpleMsg::init_dialog_with_text("sheet");
    w->begin_sheet(sheet.get(), [](int) {});
    drain();
    key_click(top_sheet(*w), Qt::Key_I, uitest::kNone, "i");
    key_click(w, Qt::Key_I, uitest::kNone, "i");
    drain();
    EXPECT_EQ(t->in_point, -1);
    w->end_sheet(sheet.get(), 0);
    drain();
    key_click(w, Qt::Key_End);
    drain();
    EXPECT_EQ(pane->current_frame, 49u);

    // Once inactive, nothing.
    pane->set_active_state(false);
    key_click(w, Qt::Key_Home);
    drain();
    EXPECT_EQ(pane->current_frame, 49u);
}

TEST_F(PreviewPane, KeysStillMoveTheFrameWithThePreviewOff) {
    edit->enable_gpu_pvw = false;
    make_pane();
    EXPECT_EQ(pane->ui_lab_error->string_value(), "Preview disable in preferences.");
    pane->set_active_state(true);
    EXPECT_EQ(pane->gpu_pvw_init_state, 1u);
    EXPECT_FALSE(pane->ui_gpu_pvw);
    load(sources().clip);
    key_click(w, Qt::Key_Right);
    drain();
    EXPECT_EQ(pane->current_frame, 1u);
}

TEST_F(PreviewPane, ZoomKeysActOnlyOverTheViewAndSpaceShowsTheHand) {
    make_pane();
    pane->set_active_state(true);
    load(sources().clip);
    GpuPvwTaskRenderer &r = *pane->gpu_renderer;
    point_at({320, 390});  // over the bars
    key_click(w, Qt::Key_Plus, uitest::kCommand, "+");
    drain();
    EXPECT_TRUE(r.content.is_zoom_fit);
    point_at({320, 180});
    key_click(w, Qt::Key_Plus, uitest::kCommand, "+");  // without Command: nothing
    key_click(w, Qt::Key_Plus, uitest::kNone, "+");
    drain();
    EXPECT_FALSE(r.content.is_zoom_fit);
    const double fitted = std::min(640.0 / 128, 361.0 / 72);
    EXPECT_DOUBLE_EQ(r.content.zoom_factor, fitted * 2);
    key_click(w, Qt::Key_Equal, uitest::kCommand, "=");
    drain();
    EXPECT_DOUBLE_EQ(r.content.zoom_factor, fitted * 4);
    key_click(w, Qt::Key_Minus, uitest::kCommand, "-");
    drain();
    EXPECT_DOUBLE_EQ(r.content.zoom_factor, fitted * 2);
    key_click(w, Qt::Key_W, uitest::kShift, "W");
    drain();
    EXPECT_TRUE(r.content.is_zoom_fit);

    // Eight cursors: Qt's six, then the two diagonal pictures with their hot spot at (8, 8).
    ASSERT_EQ(pane->arr_cursor.size(), 8u);
    EXPECT_EQ(pane->arr_cursor[5].shape(), Qt::SizeHorCursor);
    for (int i : {6, 7}) {
        EXPECT_EQ(pane->arr_cursor[i].shape(), Qt::BitmapCursor);
        EXPECT_EQ(pane->arr_cursor[i].hotSpot(), QPoint(8, 8));
        EXPECT_EQ(pane->arr_cursor[i].pixmap().size(), QSize(16, 16));
    }
    EXPECT_FALSE(log().contains("ERROR : Fail to find cursor image"));
    key_press(w, Qt::Key_Space, uitest::kNone, " ");
    drain();
    EXPECT_TRUE(r.is_space_press());
    EXPECT_EQ(pane->current_cursor, 1u);
    EXPECT_EQ(pane->ui_gpu_pvw->cursor().shape(), Qt::OpenHandCursor);
    point_at({320, 400});
    key_release(w, Qt::Key_Space, uitest::kNone, " ");
    drain();
    EXPECT_FALSE(r.is_space_press());
    EXPECT_EQ(pane->current_cursor, 0u);
    EXPECT_TRUE(log().contains("Release space"));
}

// A multicrop task with three zones on the 128 x 72 clip; the first one selected.
RqTaskRef multicrop_task(const std::string &path) {
    RqTaskRef t = pvwtest::task_for(path);
    std::vector<CropItemRef> items;
    const uint32_t zones[3][4] = {{0, 0, 64, 36}, {64, 0, 0, 36}, {0, 36, 64, 0}};  // l, t, r, b margins
    for (int i = 0; i < 3; ++i) {
        CropItemRef c = CropItem::init();
        c->mode = 2;
        c->crop_left = zones[i][0];
        c->crop_top = zones[i][1];
        c->crop_right_width = zones[i][2];
        c->crop_bottom_height = zones[i][3];
        c->isSelected = i == 0;
        items.push_back(c);
    }
    t->setting->setIs_multi_crop(true);
    t->setting->set_arr_multi_crop_items(items);
    return t;
}

TEST_F(PreviewPane, ClickSelectsAnotherZoneButTheEndOfADragDoesNot) {
    make_pane();
    pane->set_active_state(true);
    RqTaskRef t = multicrop_task(sources().clip);
    pane->refresh_with_task(t);
    ViewTaskGPUPreview *v = pane->ui_gpu_pvw;
    // 128 x 72 fitted in 640 x 361: a scale of 5, the picture from y = 0.5.
    // A click on the second zone (right half of the top) selects it.
    click_at(v, {480, 60});
    drain();
    EXPECT_TRUE(t->setting->get_array_crop_items()[1]->isSelected);
    EXPECT_EQ(dialog.got, std::vector<std::string>{"NeedPreviewRefresh"});
    dialog.got.clear();
    pane->refresh_with_task(t);
    // A drag of the selected zone ends over the third one: the selection stays.
    mouse_down_at(v, {480, 60});
    mouse_move_to(v, {200, 250});
    mouse_up_at(v, {200, 250});
    drain();
    EXPECT_TRUE(t->setting->get_array_crop_items()[1]->isSelected);
    EXPECT_FALSE(t->setting->get_array_crop_items()[2]->isSelected);
    ASSERT_FALSE(dialog.got.empty());
    EXPECT_EQ(dialog.got.back(), "ActiveCrop");
}

TEST_F(PreviewPane, CropDragsChangeNoTaskWhileCropEditsAreOff) {
    make_pane();
    pane->set_crop_edit_enabled(false);
    pane->set_active_state(true);
    RqTaskRef t = multicrop_task(sources().clip);
    pane->refresh_with_task(t);
    EXPECT_EQ(pane->gpu_renderer->content.arr_crop_infos[0].is_editable, 0);
    mouse_down_at(pane->ui_gpu_pvw, {100, 60});
    mouse_move_to(pane->ui_gpu_pvw, {150, 100});
    mouse_up_at(pane->ui_gpu_pvw, {150, 100});
    drain();
    EXPECT_EQ(t->setting->get_array_crop_items()[0]->crop_left, 0u);
    EXPECT_TRUE(dialog.got.empty());
}

TEST_F(PreviewPane, ContextMenuSetsBackgroundChannelsAndZoom) {
    make_pane();
    pane->set_active_state(true);
    load(sources().clip);
    GpuPvwTaskRenderer &r = *pane->gpu_renderer;
    const struct {
        const char *path;
        uint32_t bg, channel;
        int64_t zoom;
    } cases[] = {
        {"Background/Custom Color", 3, 0, 0},
        {"Background/Checkerboard", 2, 0, 0},
        {"Background/White", 1, 0, 0},
        {"Channels/Alpha", 1, 2, 0},
        {"Zoom/200 %", 1, 2, 5},
        {"Zoom/Fit", 1, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        menus().popups.clear();
        right_click(pane->ui_gpu_pvw);
        drain();
        ASSERT_EQ(menus().popups.size(), 1u);
        EXPECT_EQ(menus().last()->title(), "Gpu Pvw context menu");
        ASSERT_TRUE(menus().trigger(c.path));
        EXPECT_EQ(r.get_bg_mode(), c.bg);
        EXPECT_EQ(r.get_channel_mode(), c.channel);
        EXPECT_EQ(r.get_current_zoom_index_menu(), c.zoom);
    }
    // The check marks follow: background mode 2 is the "Checkerboard" entry (tag 3).
    r.set_bg_mode(2);
    menus().popups.clear();
    right_click(pane->ui_gpu_pvw);
    drain();
    ASSERT_EQ(menus().popups.size(), 1u);
    EXPECT_EQ(uitest::checked_paths(*menus().last()),
              (std::vector<std::string>{"Background/Checkerboard", "Channels/Alpha", "Zoom/Fit"}));
    // Saved in the renderer's numbering with the transport bar's values.
    pane->ui_bottom_controls->set_snapping_mode(false);
    pane->save_settings_from_ui();
    EXPECT_EQ(edit->pvw_bg_mode, 2u);
    EXPECT_EQ(edit->pvw_channel_mode, 2u);
    EXPECT_FALSE(edit->pvw_snapping_crop);
}

// A transport bar too narrow for its snapshot button leaves the snapshot in the
// preview's context menu; a wide one keeps it on the bar alone.
TEST_F(PreviewPane, ANarrowBarOffersTheSnapshotInTheContextMenu) {
    make_pane();
    pane->set_active_state(true);
    load(sources().clip);
    auto menu_has_snapshot = [&] {
        menus().popups.clear();
        ui::Event e;
        e.type = ui::EventType::RightMouseDown;
        e.window = w;
        e.location_in_window = pane->ui_gpu_pvw->convert_point_to_view({20, 20}, nullptr);
        pane->ViewTaskGPUPreview_RightClic(e);
        drain();
        EXPECT_EQ(menus().popups.size(), 1u);
        return !menus().popups.empty() && uitest::menu_item_at(menus().last(), "Snapshot") != nullptr;
    };
    ASSERT_TRUE(pane->ui_bottom_controls->ui_btn_snapshot->is_hidden()) << "640 wide";
    EXPECT_TRUE(menu_has_snapshot());
    pane->set_frame({0, 0, 900, 420});
    pane->resize_view();
    ASSERT_FALSE(pane->ui_bottom_controls->ui_btn_snapshot->is_hidden()) << "900 wide";
    EXPECT_FALSE(menu_has_snapshot());
}

std::string probe(const std::string &path) {
    const std::string ffprobe = testutil::require_tool("ffprobe");
    return testutil::run_command(ffprobe +
                                 " -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                 "-of csv=p=0 " +
                                 testutil::shell_quote(path))
        .output;
}

// The snapshot button pressed while a frame is decoded in a long GOP: it returns while
// the decode is held in one step; the file is of the frame asked for last, read on a
// worker, and the message comes once it is written. Either the frame being read is the
// one asked for, or an older one, given up.
TEST_F(PreviewPane, ASnapshotDuringAReadReturnsWithoutWaitingForIt) {
    const struct {
        const char *what;
        uint32_t asked_after;  // a frame asked for while 45 is read, or 45
        const char *file;
    } cases[] = {
        {"the frame asked for being read", 45, "clip_45.png"},
        {"an older frame being read", 30, "clip_30.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make_pane();
        pane->set_active_state(true);
        testutil::TempDir out;
        load(sources().clip);
        snapshots_into(out.path());
        ASSERT_TRUE(pane->gpu_renderer);
        pvwtest::HeldRead seek;
        std::mutex m;
        std::vector<uint32_t> read;
        bool read_on_main = false;
        const std::thread::id main_thread = std::this_thread::get_id();
        pane->gpu_renderer->set_frame_access(
            pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out_frame, const std::atomic<bool> *cancel) {
                if (n == 45) seek.hold(nullptr);  // a step the flag cannot stop
                if (cancel && *cancel) return;
                pvwtest::fill_raw(out_frame, n, 128, 72, PixFmt_RGBA8);
                std::lock_guard<std::mutex> lock(m);
                read.push_back(n);
                if (std::this_thread::get_id() == main_thread) read_on_main = true;
            }));
        std::vector<std::thread> workers;
        set_off_main_runner([&](std::function<void()> w) { workers.emplace_back(std::move(w)); });
        struct Cleanup {  // a failed assertion leaves no read held nor thread running
            pvwtest::HeldRead &seek;
            std::vector<std::thread> &workers;
            ~Cleanup() {
                seek.release();
                for (size_t i = 0; i < workers.size(); ++i)
                    if (workers[i].joinable()) workers[i].join();
                set_off_main_runner({});
            }
        } cleanup{seek, workers};
        pane->ViewPvwTaskNavigationBar_ClicAtFrame(45);
        ASSERT_TRUE(seek.wait_held());
        if (c.asked_after != 45) pane->ViewPvwTaskNavigationBar_ClicAtFrame(c.asked_after);
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        EXPECT_FALSE(seek.guard_ran_out()) << "the snapshot waited for the read";
        EXPECT_FALSE(top_sheet(*w));
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        seek.release();
        // Each read ends, then the next begins from the main queue.
        for (size_t joined = 0; joined < workers.size(); ++joined) {
            workers[joined].join();
            drain();
        }
        EXPECT_EQ(read, std::vector<uint32_t>{c.asked_after});
        EXPECT_FALSE(read_on_main);
        EXPECT_EQ(pane->gpu_renderer->content.current_view_frame_number, c.asked_after);
        EXPECT_EQ(probe(out.file(c.file)), "png,128,72\n");
        ui::Window *sheet = top_sheet(*w);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(static_cast<DialogAsk *>(sheet)->ui_text_question->string_value(),
                  "Snapshot created at : " + out.file(c.file));
        press(sheet, "Ok");
        drain();
        pane->release_gpu_renderer();  // its source refers to this case's locals
    }
}

// Snapshot clicked while its frame is still read (a seek held in its decode, or the source
// still opening), then the dialog closed: the close returns at once and the main queue
// serves while the read is held; the read goes on on its worker and the file is written
// once it ends, the pane gone, with no sheet. The quit during that read stops it: no file.
TEST_F(PreviewPane, ASnapshotWhoseFrameIsStillReadAsTheDialogClosesIsWrittenOnAWorker) {
    const struct {
        const char *what;
        bool opening;  // the source is being opened; else frame 45's decode is held
        bool quit;     // the program quits during the read
        const char *file;
    } cases[] = {
        {"a seek held", false, false, "clip_45.png"},
        {"a seek held, then the quit", false, true, nullptr},
        {"the source opening", true, false, "clip_0.png"},
        {"the source opening, then the quit", true, true, nullptr},
    };
    NotificationCenter &center = NotificationCenter::default_center();
    const size_t quit_observers = center.observer_count("appWillTerminate");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make_pane();
        pane->set_active_state(true);
        ASSERT_TRUE(pane->gpu_renderer);
        testutil::TempDir out;
        snapshots_into(out.path());
        // The held step: the decode's cancel flag or the open's stop give it up.
        std::atomic<bool> held{false}, released{false}, given_up{false}, guard_ran_out{false};
        auto hold = [&](const std::function<bool()> &stopped) {
            held = true;
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!released && !stopped()) {
                if (std::chrono::steady_clock::now() > guard) {
                    guard_ran_out = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!released) given_up = true;
        };
        std::mutex m;
        std::vector<uint32_t> read;
        bool read_on_main = false;
        const std::thread::id main_thread = std::this_thread::get_id();
        auto access = [&] {
            return pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out_frame, const std::atomic<bool> *cancel) {
                if (!c.opening && n == 45) hold([cancel] { return cancel && cancel->load(); });
                if (cancel && *cancel) return;
                pvwtest::fill_raw(out_frame, n, 128, 72, PixFmt_RGBA8);
                std::lock_guard<std::mutex> lock(m);
                read.push_back(n);
                if (std::this_thread::get_id() == main_thread) read_on_main = true;
            });
        };
        std::vector<std::thread> workers;
        std::mutex wm;
        struct Cleanup {  // a failed assertion leaves no read held nor thread running
            std::atomic<bool> &released;
            std::vector<std::thread> &workers;
            std::mutex &wm;
            ~Cleanup() {
                released = true;
                for (size_t i = 0;; ++i) {
                    std::thread t;
                    {
                        std::lock_guard<std::mutex> lock(wm);
                        if (i >= workers.size()) break;
                        t = std::move(workers[i]);
                    }
                    if (t.joinable()) t.join();
                }
                set_off_main_runner({});
            }
        } cleanup{released, workers, wm};
        auto run_on_threads = [&] {
            set_off_main_runner([&](std::function<void()> w) {
                std::lock_guard<std::mutex> lock(wm);
                workers.emplace_back(std::move(w));
            });
        };
        if (c.opening) {
            pane->gpu_renderer->open_source = [&](const VideoFrameAccessParams &, const FfStop &stop) -> VideoFrameAccess * {
                hold([&stop] { return stop.stopped(); });
                return stop.stopped() ? nullptr : access();
            };
            run_on_threads();
            load(sources().clip);
        } else {
            load(sources().clip);
            drain();
            pane->gpu_renderer->set_frame_access(access());
            run_on_threads();
            pane->ViewPvwTaskNavigationBar_ClicAtFrame(45);
        }
        for (int i = 0; i < 30000 && !held; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(held);
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        pane->release_gpu_renderer();
        EXPECT_FALSE(guard_ran_out) << "the close waited for the read";
        EXPECT_FALSE(pane->gpu_renderer);
        std::unique_ptr<ui::View> gone = pane->remove_from_superview();
        gone.reset();  // the dialog gone
        pane = nullptr;
        bool served = false;
        main_queue::post([&] { served = true; });
        drain();
        EXPECT_TRUE(served) << "the main queue serves while the read is held";
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        if (c.quit) center.post("appWillTerminate");
        else released = true;
        for (size_t i = 0;; ++i) {  // the workers, and those they start
            std::thread t;
            {
                std::lock_guard<std::mutex> lock(wm);
                if (i >= workers.size()) break;
                t = std::move(workers[i]);
            }
            t.join();
            drain();
        }
        drain();
        EXPECT_FALSE(guard_ran_out);
        EXPECT_FALSE(read_on_main);
        EXPECT_FALSE(top_sheet(*w));
        EXPECT_EQ(center.observer_count("appWillTerminate"), quit_observers);
        if (c.quit) {
            EXPECT_TRUE(given_up);
            EXPECT_TRUE(read.empty());
            EXPECT_TRUE(std::filesystem::is_empty(out.path()));
            continue;
        }
        EXPECT_EQ(read, std::vector<uint32_t>{c.opening ? 0u : 45u}) << "read once";
        EXPECT_EQ(probe(out.file(c.file)), "png,128,72\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
    }
}

// The dialog closed before the frame of a snapshot is shown: the file is still written, on
// a worker, with no sheet on the closing dialog; a read already ended is not made again.
TEST_F(PreviewPane, ASnapshotAskedForIsWrittenWhenTheDialogClosesFirst) {
    const struct {
        const char *what;
        bool begun;  // the read of frame 45 ran on its worker; else it never began
    } cases[] = {
        {"its read ended, not yet shown", true},
        {"its read not begun", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make_pane();
        pane->set_active_state(true);
        testutil::TempDir out;
        load(sources().clip);
        snapshots_into(out.path());
        ASSERT_TRUE(pane->gpu_renderer);
        std::vector<uint32_t> read;
        pane->gpu_renderer->set_frame_access(
            pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out_frame, const std::atomic<bool> *) {
                pvwtest::fill_raw(out_frame, n, 128, 72, PixFmt_RGBA8);
                read.push_back(n);
            }));
        std::vector<std::function<void()>> jobs;
        set_off_main_runner([&](std::function<void()> w) { jobs.push_back(std::move(w)); });
        pane->ViewPvwTaskNavigationBar_ClicAtFrame(45);
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        ASSERT_EQ(jobs.size(), 1u);
        if (c.begun) jobs[0]();  // its end is posted to the main queue, not served
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        pane->release_gpu_renderer();
        EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "nothing written on the main thread";
        ASSERT_EQ(jobs.size(), 2u);
        if (!c.begun) jobs[0]();  // the dropped job touches nothing
        jobs[1]();
        EXPECT_EQ(probe(out.file("clip_45.png")), "png,128,72\n");
        EXPECT_EQ(read, std::vector<uint32_t>{45});
        drain();
        EXPECT_FALSE(top_sheet(*w));
        set_off_main_runner({});
    }
}

// A snapshot written after the dialog closes that fails: no sheet on the closing dialog;
// the text the same failure shows in a sheet at other times goes to the close's caller,
// on the main thread.
TEST_F(PreviewPane, ASnapshotThatFailsAsTheDialogClosesIsHandedOver) {
    testutil::TempDir out;
    testutil::write_file(out.file("file"), "x", 1);
    const struct {
        const char *what;
        std::string folder;
        uint32_t scaling_mode;
        std::string text;
    } cases[] = {
        {"its folder cannot be made", out.file("file/sub"), 0,
         "Error create target snapshot filepath : Fail to create folder '" + out.file("file/sub") + "'"},
        {"it cannot be encoded", out.path(), 9, "ERROR : Fail to create snapshot : Unknown snapshot scaling mode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make_pane();
        pane->set_active_state(true);
        load(sources().clip);
        snapshots_into(c.folder);
        glob->snapshot_scaling_mode = c.scaling_mode;
        ASSERT_TRUE(pane->gpu_renderer);
        pane->gpu_renderer->set_frame_access(
            pvwtest::fake_frame_access([&](uint32_t n, VideoFrame *out_frame, const std::atomic<bool> *) {
                pvwtest::fill_raw(out_frame, n, 128, 72, PixFmt_RGBA8);
            }));
        pane->refresh_frame_at_index(12);
        drain();
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        drain();
        ui::Window *sheet = top_sheet(*w);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(static_cast<DialogAsk *>(sheet)->ui_text_question->string_value(), c.text);
        press(sheet, "Ok");
        drain();

        std::vector<std::function<void()>> jobs;
        set_off_main_runner([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
        pane->ViewPvwTaskNavigationBar_ClicAtFrame(45);
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        ASSERT_EQ(jobs.size(), 1u);
        jobs[0]();
        std::vector<std::string> failed;
        pane->release_gpu_renderer([&](const std::string &text) { failed.push_back(text); });
        ASSERT_EQ(jobs.size(), 2u);
        jobs[1]();
        EXPECT_TRUE(failed.empty()) << "told on the main thread";
        drain();
        EXPECT_EQ(failed, (std::vector<std::string>{c.text, c.text}));
        EXPECT_FALSE(top_sheet(*w));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
        pane->release_gpu_renderer([&](const std::string &text) { failed.push_back(text); });
        drain();
        EXPECT_EQ(failed.size(), 2u) << "handed over once";
        set_off_main_runner([](std::function<void()> job) { job(); });
    }
}

TEST_F(PreviewPane, SnapshotsGoBesideTheSourceUnderFreeNames) {
    make_pane();
    pane->set_active_state(true);
    testutil::TempDir in;
    const std::string clip = in.file("clip.mov");
    std::filesystem::copy_file(sources().clip, clip);
    load(clip);
    glob->snapshot_output_folder_mode = 1;
    glob->snapshot_time_naming = 0;
    glob->snapshot_format = 1;
    pane->refresh_frame_at_index(12);
    for (const char *name : {"clip_12.png", "clip_12_1.png", "clip_12_2.png"}) {
        pane->ViewPvwTaskBottomControls_ClicSnapshot();
        drain();
        ASSERT_TRUE(std::filesystem::is_regular_file(in.file(name))) << name;
        EXPECT_EQ(probe(in.file(name)), "png,128,72\n");
        ui::Window *sheet = top_sheet(*w);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(static_cast<DialogAsk *>(sheet)->ui_text_question->string_value(),
                  "Snapshot created at : " + in.file(name));
        press(sheet, "Ok");
        drain();
    }
    // An empty custom folder: the message, and no file.
    glob->snapshot_output_folder_mode = 2;
    glob->snapshot_custom_folder = "";
    pane->ViewPvwTaskBottomControls_ClicSnapshot();
    drain();
    ui::Window *sheet = top_sheet(*w);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(static_cast<DialogAsk *>(sheet)->ui_text_question->string_value(),
              "Error create target snapshot filepath : Invalid snapshot target folder (Not set)");
    EXPECT_TRUE(log().contains("Error create target snapshot filepath : Invalid snapshot target folder (Not set)"));
    press(sheet, "Ok");
    // A custom folder is made with its parents.
    glob->snapshot_custom_folder = in.file("a/b");
    glob->snapshot_format = 0;
    pane->ViewPvwTaskBottomControls_ClicSnapshot();
    drain();
    EXPECT_EQ(probe(in.file("a/b/clip_12.jpg")), "mjpeg,128,72\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(in.path()), {}), 5);
}

TEST_F(PreviewPane, SnapshotNamesFollowTheTimeNaming) {
    testutil::TempDir out;
    PvwSnapshotNaming n;
    n.folder_mode = 2;
    n.custom_folder = out.path();
    n.source_path = "/in/clip.mov";
    n.format = 1;
    const struct {
        uint32_t naming;
        ZRational rate;
        bool drop;
        uint32_t start, file_frame, pane_frame;
        const char *name;
    } cases[] = {
        {0, {25, 1}, false, 0, 12, 12, "clip_12.png"},
        {2, {25, 1}, false, 0, 311, 311, "clip_00_00_12_11.png"},
        {3, {25, 1}, false, 0, 37, 37, "clip_00_00_01_480.png"},
        {1, {30000, 1001}, true, 0, 1800, 1800, "clip_00_01_00_02.png"},
        // A sequence numbered from 100 showing its first image: the file's number in mode 0,
        // the displayed position in the others (timecode from its start number).
        {0, {25, 1}, false, 100, 100, 0, "clip_100.png"},
        {2, {25, 1}, false, 100, 100, 0, "clip_00_00_00_00.png"},
        {1, {25, 1}, false, 100, 100, 0, "clip_00_00_04_00.png"},
        {1, {0, 1}, false, 0, 50, 50, "clip_00_00_02_00.png"},  // no rate: 25
    };
    for (const auto &c : cases) {
        n.time_naming = c.naming;
        n.rate = c.rate;
        n.drop_frame = c.drop;
        n.start_tc = c.start;
        n.file_frame = c.file_frame;
        n.pane_frame = c.pane_frame;
        const PvwSnapshotTarget t = pvw_snapshot_target(n);
        EXPECT_EQ(t.error, "");
        EXPECT_EQ(t.path, out.file(c.name));
    }
    // A folder bearing the name is not skipped; a file is.
    std::filesystem::create_directories(out.file("clip_12.png"));
    n.time_naming = 0;
    n.file_frame = 12;
    EXPECT_EQ(pvw_snapshot_target(n).path, out.file("clip_12.png"));
    // A folder that cannot be made.
    testutil::write_file(out.file("file"), "x", 1);
    n.custom_folder = out.file("file/sub");
    EXPECT_EQ(pvw_snapshot_target(n).error, "Fail to create folder '" + out.file("file/sub") + "'");
    EXPECT_TRUE(log().starting_with("Failed to create directory \"" + out.file("file/sub") + "\". Error: ").size() ==
                1);
}

TEST_F(PreviewPane, SnapshotOfASequenceIsNamedAsDisplayed) {
    make_pane();
    pane->set_active_state(true);
    testutil::TempDir out;
    load(sources().seq);
    snapshots_into(out.path(), 2);
    pane->refresh_frame_at_index(0);
    pane->ViewPvwTaskBottomControls_ClicSnapshot();
    drain();
    EXPECT_EQ(probe(out.file("seq_0100_00_00_00_00.png")), "png,64,36\n");
}

}  // namespace

namespace {

// An Edges Crop task on the 128 x 72 clip: 8 pixels off each side.
RqTaskRef edges_task(const std::string &path) {
    RqTaskRef t = pvwtest::task_for(path);
    CropItemRef c = CropItem::init();
    c->mode = 2;
    c->crop_left = c->crop_top = c->crop_right_width = c->crop_bottom_height = 8;
    c->isSelected = true;
    t->setting->set_arr_multi_crop_items({c});
    return t;
}

TEST_F(PreviewPane, HandleDragsChangeTheTasksCrop) {
    make_pane();
    pane->set_active_state(true);
    RqTaskRef t = edges_task(sources().clip);
    ASSERT_EQ(t->setting->get_global_crop_mode(), 2u);
    pane->refresh_with_task(t);
    ViewTaskGPUPreview *v = pane->ui_gpu_pvw;
    // Scale 5 (640 / 128), the photo from y 0.5: the zone's right edge (x 120) at view x 600.
    // Its right handle, dragged 40 points left, moves the edge 8 pixels.
    mouse_down_at(v, {595, 180});
    EXPECT_EQ(pane->gpu_renderer->get_current_action(), 7u);
    mouse_move_to(v, {555, 180});
    mouse_up_at(v, {555, 180});
    drain();
    EXPECT_EQ(t->setting->get_first_crop_right(), 16u);
    EXPECT_EQ(t->setting->get_first_crop_left(), 8u);
    EXPECT_EQ(dialog.got, std::vector<std::string>{"ActiveCrop"});
}

TEST_F(PreviewPane, PointerShowsWhatAPressWouldDo) {
    make_pane();
    pane->set_active_state(true);
    RqTaskRef t = multicrop_task(sources().clip);
    pane->refresh_with_task(t);
    // The selected zone covers view x 0..320, y 0.5..180.5.
    const struct {
        ui::Point at;
        uint64_t cursor;
    } cases[] = {
        {{5, 5}, 6},  {{315, 5}, 7},  {{5, 175}, 7},  {{315, 175}, 6}, {{160, 5}, 4},
        {{5, 90}, 5}, {{160, 90}, 1}, {{480, 60}, 3}, {{630, 350}, 0},
    };
    for (const auto &c : cases) {
        pane->ViewTaskGPUPreview_MouseMoved(c.at);
        EXPECT_EQ(pane->current_cursor, c.cursor) << c.at.x << "," << c.at.y;
    }
    // A press that moves the zone shows the closed hand.
    pane->ViewTaskGPUPreview_MousePress({160, 90});
    EXPECT_EQ(pane->current_cursor, 2u);
}

TEST_F(PreviewPane, WheelAndPinchZoom) {
    make_pane();
    pane->set_active_state(true);
    load(sources().clip);
    GpuPvwTaskRenderer &r = *pane->gpu_renderer;
    ui::Event wheel;
    wheel.type = ui::EventType::ScrollWheel;
    wheel.scrolling_delta_y = 4;  // half of it is added to the scale
    pane->ViewTaskGPUPreview_MouseScroll(wheel);
    EXPECT_DOUBLE_EQ(r.content.zoom_factor, 5.0 + 2.0);
    ui::Event pinch;
    pinch.type = ui::EventType::Magnify;
    pinch.magnification = 1;
    glob->set_enable_trackpad_zoom(false);
    pane->ViewTaskGPUPreview_TrackpadZoom(pinch);
    EXPECT_DOUBLE_EQ(r.content.zoom_factor, 7.0);
    glob->set_enable_trackpad_zoom(true);
    pane->ViewTaskGPUPreview_TrackpadZoom(pinch);
    EXPECT_DOUBLE_EQ(r.content.zoom_factor, 8.0);
}

}  // namespace

// A source the preview cannot show is said in place of the picture: a file renamed over
// the one the task describes (the preview opens only the file described), a file that is
// not a video; a source it can show brings the picture back.
TEST_F(PreviewPane, SaysWhyItCannotShowTheSource) {
    testutil::TempDir dir;
    const std::string path = dir.file("clip.mov"), text = dir.file("text.mov");
    std::filesystem::copy_file(sources().clip, path);
    const std::string words = "just some words, no pictures\n";
    testutil::write_file(text, words.data(), words.size());
    make_pane();
    pane->set_active_state(true);
    ASSERT_EQ(pane->gpu_pvw_init_state, 5u);
    RqTaskRef described = pvwtest::task_for(path);
    std::filesystem::copy_file(sources().ntsc, dir.file("staged.mov"));
    std::filesystem::rename(dir.file("staged.mov"), path);
    const struct {
        const char *name;
        RqTaskRef task;
        std::string said;  // empty: the picture is shown
    } cases[] = {
        {"renamed over", described, "The file changed while it was read"},
        {"not a video", pvwtest::task_for(text), "Fail to get information : Not a video file"},
        {"intact", pvwtest::task_for(sources().clip), ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        pane->refresh_with_task(k.task);
        drain();
        if (k.said.empty()) {
            EXPECT_TRUE(pane->ui_lab_error->is_hidden());
            EXPECT_FALSE(pane->ui_gpu_pvw->is_hidden());
            EXPECT_FALSE(pane->gpu_renderer->have_video_frame_error);
        } else {
            EXPECT_FALSE(pane->ui_lab_error->is_hidden());
            EXPECT_NE(pane->ui_lab_error->string_value().find(k.said), std::string::npos)
                << pane->ui_lab_error->string_value();
            EXPECT_TRUE(pane->ui_gpu_pvw->is_hidden());
        }
    }
}

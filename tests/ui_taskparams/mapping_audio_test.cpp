// The audio mapping panel: the layout list and its channel names, one task or several,
// the track rows and their channels, the routing buttons, deletions, dropped WAV files
// with the insert bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pipeline/probe/media_info.h"
#include "ui/panels/view_task_mapping_audio.h"
#include "ui/toolkit/dialog_text_scroll.h"
#include "uitest/drag.h"
#include "ui_main/queue_fixture.h"

namespace {

// A source described in memory: one track per channel count, masks 1 << channel.
MediaInfoObjRef media_with_tracks(const std::string &path, std::vector<uint32_t> channels) {
    auto m = std::make_shared<MediaInfoObj>();
    m->filepath = path;
    m->info = new_media_info();
    if (!channels.empty()) alloc_audio_infos(m->info, uint32_t(channels.size()));
    for (size_t i = 0; i < channels.size(); i++) {
        m->info->audio_tracks[i].enable = true;
        init_audio_info_channels(&m->info->audio_tracks[i], channels[i]);
    }
    return m;
}

RqTaskRef task_with(MediaInfoObjRef main, std::vector<MediaInfoObjRef> wavs = {}, uint32_t layout = 1) {
    auto t = std::make_shared<RqTask>();
    t->in_main_file = std::move(main);
    t->arr_in_wav = std::move(wavs);
    t->audio_layout = layout;
    return t;
}

std::vector<std::string> texts(const std::vector<ViewLabel *> &labels) {
    std::vector<std::string> out;
    for (ViewLabel *l : labels) out.push_back(l->string_value());
    return out;
}

struct Reports : ViewTaskMappingAudioDelegate {
    int changes = 0, track_changes = 0;
    void ViewTaskMappingAudio_Change() override { changes++; }
    void ViewTaskMappingTracksChange() override { track_changes++; }
};

}  // namespace

class MappingAudio : public QueueUiTest {
protected:
    ui::Window *win = nullptr;
    ViewTaskMappingAudio *panel = nullptr;
    Reports reports;

    void SetUp() override {
        QueueUiTest::SetUp();
        win = make_window({100, 100, 500, 400});
        panel = win->content_view()->add_subview(ViewTaskMappingAudio::init_with_frame({0, 0, 500, 400}));
        panel->delegateView = &reports;
    }
    void show(const RqTaskRef &t) {
        panel->refresh_with_tasks({t});
        drain();
    }
    ViewScrollMappingAudio *list() { return panel->ui_scroll_audio_tracks; }
    std::vector<ViewTrackAudioMap *> &rows() { return list()->arr_items; }
    // A layout chosen in the list, as the dialog applies it.
    void choose_position(int64_t p) {
        panel->ui_combo_layout->set_value(p);
        panel->refresh_layout_change();
    }
};

// Every list position stands for one layout value, both ways, with its channel names in
// the header; values and positions out of range fall back to Stereo with a log line.
TEST_F(MappingAudio, LayoutPositionsAndValuesBothWays) {
    RqTaskRef t = task_with(media_with_tracks("/m/a.mov", {2}));
    show(t);
    struct Case {
        int64_t position;
        uint32_t value;
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, 0, "Mono", {"C"}},
        {1, 1, "Stereo", {"L", "R"}},
        {2, 3, "Dual Stereo", {"L", "R", "L", "R"}},
        {3, 2, "5.1", {"L", "R", "C", "Lfe", "Ls", "Rs"}},
        {4, 4, "7.1", {"L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs"}},
    };
    const double W = panel->ui_header_track_name->bounds().width;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        choose_position(c.position);
        EXPECT_EQ(t->audio_layout, c.value);
        EXPECT_EQ(panel->get_layout(), c.value);
        EXPECT_EQ(panel->ui_combo_layout->ui_lab->string_value(), c.text);
        EXPECT_EQ(texts(panel->ui_header_track_name->arr_lab_name), c.names);
        // The last name at W - 42, each earlier one 37 to the left, centred in 25.
        const auto &labels = panel->ui_header_track_name->arr_lab_name;
        for (size_t i = 0; i < labels.size(); i++)
            EXPECT_EQ(labels[i]->frame(), (ui::Rect{W - 42 - 37.0 * double(labels.size() - 1 - i), 5, 32, 16}));
        // The value shown back selects the same position.
        panel->set_layout(1);
        panel->set_layout(c.value);
        EXPECT_EQ(panel->ui_combo_layout->get_value(), c.position);
        // Every channel shows one button per output channel.
        for (ViewTrackAudioChannelMap *ch : rows()[0]->arr_view_channels) {
            size_t shown = 0;
            for (ViewBtnImage *b : ch->arr_btn_mapping) shown += b->is_hidden() ? 0 : 1;
            EXPECT_EQ(shown, c.names.size());
        }
    }
    panel->set_layout(7);
    EXPECT_TRUE(log().contains("Unknown audio layout : 7"));
    EXPECT_EQ(panel->ui_combo_layout->get_value(), 1);
    EXPECT_EQ(t->audio_layout, 1u);
    panel->ui_combo_layout->set_no_value();
    EXPECT_EQ(panel->get_layout(), 1u);
    EXPECT_TRUE(log().contains("Unknown audio layout"));
    panel->ui_header_track_name->set_layout(5);
    EXPECT_TRUE(log().contains("Unknown dst channel : 5"));
    EXPECT_TRUE(panel->ui_header_track_name->arr_lab_name.empty());
}

// A task opens with its own layout; several tasks show only "Multiples files"; one task
// again shows the list, the header and its rows.
TEST_F(MappingAudio, OneTaskOrSeveral) {
    RqTaskRef a = task_with(media_with_tracks("/m/a.mov", {2}), {}, 4);
    RqTaskRef b = task_with(media_with_tracks("/m/b.mov", {1}), {}, 0);
    show(a);
    EXPECT_EQ(panel->ui_combo_layout->get_value(), 4);
    EXPECT_EQ(panel->ui_header_track_name->arr_lab_name.size(), 8u);
    auto single_shown = [&](bool on) {
        EXPECT_EQ(panel->ui_lab_msg_mapping->is_hidden(), on);
        for (ui::View *v : std::initializer_list<ui::View *>{panel->ui_lab_layout, panel->ui_combo_layout,
                                                             panel->ui_header_track_name, list()})
            EXPECT_EQ(v->is_hidden(), !on);
    };
    single_shown(true);
    // Unflipped 500 x 400: label and list on the top row, the header 45 below the top,
    // the list from y 5 up to the header.
    const double lw = panel->ui_lab_layout->frame().width;
    EXPECT_EQ(panel->ui_lab_layout->frame(), (ui::Rect{5, 365, lw, 25}));
    EXPECT_EQ(panel->ui_combo_layout->frame(), (ui::Rect{10 + lw, 365, 495 - (10 + lw), 25}));
    EXPECT_EQ(panel->ui_header_track_name->frame(), (ui::Rect{5, 330, 490, 25}));
    EXPECT_EQ(list()->frame(), (ui::Rect{5, 5, 490, 325}));

    panel->refresh_with_tasks({a, b});
    single_shown(false);
    EXPECT_EQ(panel->ui_lab_msg_mapping->string_value(), "Multiples files");
    EXPECT_EQ(panel->ui_lab_msg_mapping->frame(), (ui::Rect{5, 365, 490, 25}));
    EXPECT_FALSE(panel->singleTaskMode);

    panel->refresh_with_tasks({b});
    single_shown(true);
    EXPECT_EQ(panel->task, b);
    EXPECT_EQ(texts(panel->ui_header_track_name->arr_lab_name), (std::vector<std::string>{"C"}));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0]->channels_count, 1u);
}

// Rows of the kept main-file tracks (by their index in the file), then of the WAV files
// (by position); a WAV file without audio gets no row; stripes alternate by place.
TEST_F(MappingAudio, RowsFollowTheTaskTracks) {
    MediaInfoObjRef main = media_with_tracks("/m/three.mov", {2, 1, 6});
    main->info->audio_tracks[1].enable = false;
    MediaInfoObjRef silent = media_with_tracks("/m/silent.wav", {});
    RqTaskRef t = task_with(main, {silent, media_with_tracks("/m/x_l.wav", {1})});
    show(t);
    ASSERT_EQ(rows().size(), 3u);
    struct Expect {
        uint32_t tag;
        bool main;
        std::string label;
        double y, height;
        bool delete_shown;
    };
    const Expect expect[] = {
        {0, true, "Tr 01", 2, 80, false},
        {2, true, "Tr 03", 84, 240, false},
        {1, false, "Tr 01", 326, 40, true},
    };
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ViewTrackAudioMap *r = rows()[i];
        EXPECT_EQ(r->tag_track, expect[i].tag);
        EXPECT_EQ(r->is_main_file_track, expect[i].main);
        EXPECT_EQ(r->ui_lab_track_num->string_value(), expect[i].label);
        EXPECT_EQ(r->ui_lab_track_num->is_hidden(), !expect[i].main);
        EXPECT_EQ(r->frame(), (ui::Rect{0, expect[i].y, list()->bounds().width, expect[i].height}));
        EXPECT_EQ(r->ui_btn_delete->is_hidden(), !expect[i].delete_shown);
        EXPECT_EQ(r->layer()->background_color(),
                  std::optional<ui::Color>(i % 2 == 0 ? ui::Color::rgb255(18, 33, 42) : ui::Color::rgb255(15, 28, 36)));
    }
    EXPECT_TRUE(log().contains("ERREUR : Invalid audio track for mapping ui"));
    EXPECT_EQ(list()->nb_audio_main_track, 2u);
    EXPECT_EQ(list()->nb_audio_ext_wav, 1u);
    EXPECT_EQ(list()->originYAfterMainTrack, 324);
    EXPECT_EQ(list()->ui_content_view->frame().height, 368);
    EXPECT_EQ(rows()[1]->ui_src_file_link->filepath, "/m/three.mov");

    // The six-channel row: "Ch 01" to "Ch 06" from the top, 40 apart; the track label
    // centred in the top line, left of the channels.
    ViewTrackAudioMap *six = rows()[1];
    const double W = six->bounds().width;
    ASSERT_EQ(six->arr_view_channels.size(), 6u);
    const double cw = 37 * 2 + 45;  // Stereo
    for (size_t c = 0; c < 6; c++) {
        ViewTrackAudioChannelMap *ch = six->arr_view_channels[c];
        EXPECT_EQ(ch->ui_lab_channel_num->string_value(), "Ch 0" + std::to_string(c + 1));
        EXPECT_EQ(ch->frame(), (ui::Rect{W - 5 - cw, 240 - 40.0 * double(c + 1), cw, 40}));
    }
    EXPECT_EQ(six->ui_lab_track_num->frame(), (ui::Rect{W - 5 - cw - 45, 208, 40, 25}));
    EXPECT_EQ(six->ui_btn_delete->frame(), (ui::Rect{0, 224, 16, 16}));
    EXPECT_EQ(six->ui_src_file_link->frame(), (ui::Rect{21, 210, W - 5 - cw - 45 - 5 - 21, 25}));

    // Each button stands under its channel name: same columns in the window, the last
    // one 10 short of the row's right edge.
    for (uint32_t layout : {1u, 2u, 4u}) {
        panel->set_layout(layout);
        const auto &names = panel->ui_header_track_name->arr_lab_name;
        ViewTrackAudioChannelMap *ch = six->arr_view_channels[0];
        for (size_t k = 0; k < names.size(); k++) {
            const ui::Rect n = names[k]->convert_rect_to_view(names[k]->bounds(), nullptr);
            const ui::Rect b = ch->arr_btn_mapping[k]->convert_rect_to_view(ch->arr_btn_mapping[k]->bounds(), nullptr);
            EXPECT_EQ(n.x, b.x) << "layout " << layout << " channel " << k;
        }
        const ViewBtnImage *last = ch->arr_btn_mapping[names.size() - 1];
        EXPECT_EQ(ch->frame().x + last->frame().max_x(), W - 10);
    }
}

// The click rule on the buttons of one channel, and what reaches the task.
TEST_F(MappingAudio, ClickRule) {
    struct Case {
        const char *what;
        uint64_t mask;
        uint32_t layout;
        int button;
        bool command;
        uint64_t expect;
        bool reported;
    };
    const Case cases[] = {
        {"plain on an unlit button: it alone", 1, 1, 1, false, 2, true},
        {"plain on the only lit button: nothing", 1, 1, 0, false, 1, false},
        {"plain clears every other one", 0x7, 2, 4, false, 0x10, true},
        {"command lights one more", 1, 1, 1, true, 3, true},
        {"command turns one off", 3, 1, 0, true, 2, true},
        {"command down to none", 1, 1, 0, true, 0, true},
        {"a hidden output survives command", 0x21, 1, 1, true, 0x23, true},
        {"a hidden output is lost on a plain click", 0x21, 1, 1, false, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MediaInfoObjRef main = media_with_tracks("/m/a.mov", {2});
        main->info->audio_tracks[0].channel_mapping[1] = c.mask;
        RqTaskRef t = task_with(main, {}, c.layout);
        show(t);
        reports.changes = 0;
        ViewTrackAudioChannelMap *ch = rows()[0]->arr_view_channels[1];
        click(ch->arr_btn_mapping[c.button], c.command ? uitest::kCommand : uitest::kNone);
        drain();
        EXPECT_EQ(ch->get_enabled_channel(), c.expect);
        EXPECT_EQ(main->info->audio_tracks[0].channel_mapping[1], c.reported ? c.expect : c.mask);
        EXPECT_EQ(reports.changes, c.reported ? 1 : 0);
        // The other channel is untouched.
        EXPECT_EQ(main->info->audio_tracks[0].channel_mapping[0], 1u);
    }
    ViewTrackAudioChannelMap *ch = rows()[0]->arr_view_channels[0];
    ch->ViewBtnImage_Clic_with_modifiers(8, 0);
    EXPECT_TRUE(log().contains("Invalid tag btn map : 8"));
    // A WAV row routes its file's first track.
    MediaInfoObjRef wav = media_with_tracks("/m/x.wav", {1});
    show(task_with(media_with_tracks("/m/a.mov", {}), {wav}));
    click(rows()[0]->arr_view_channels[0]->arr_btn_mapping[1]);
    EXPECT_EQ(wav->info->audio_tracks[0].channel_mapping[0], 2u);
}

// Deleting rows: a main-file track is switched off (the others keep their index), a WAV
// file leaves the task and the later ones move up.
TEST_F(MappingAudio, DeleteButtons) {
    panel->set_allow_remove_main_audio(true);
    MediaInfoObjRef main = media_with_tracks("/m/three.mov", {1, 1, 1});
    MediaInfoObjRef w0 = media_with_tracks("/m/w0.wav", {1}), w1 = media_with_tracks("/m/w1.wav", {1});
    RqTaskRef t = task_with(main, {w0, w1});
    show(t);
    ASSERT_EQ(rows().size(), 5u);
    EXPECT_FALSE(rows()[0]->ui_btn_delete->is_hidden());
    click(rows()[1]->ui_btn_delete);
    drain();
    EXPECT_FALSE(main->info->audio_tracks[1].enable);
    EXPECT_EQ(reports.changes, 1);
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[1]->tag_track, 2u);
    click(rows()[2]->ui_btn_delete);
    drain();
    ASSERT_EQ(t->arr_in_wav.size(), 1u);
    EXPECT_EQ(t->arr_in_wav[0], w1);
    EXPECT_EQ(reports.track_changes, 1);
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows()[2]->tag_track, 0u);
    EXPECT_EQ(rows()[2]->ui_src_file_link->filepath, "/m/w1.wav");
    // Without a task nothing is edited.
    auto bare = ViewTaskMappingAudio::init_with_frame({0, 0, 300, 200});
    bare->ViewAudioMap_DeleteExtWavTrack(0);
    EXPECT_TRUE(log().contains("Audio Task nil"));
}

class MappingAudioDrops : public MappingAudio {
protected:
    testutil::TempDir dir;
    std::string file(const std::string &name, const std::string &from = "mono.wav") {
        std::filesystem::copy_file(queue_fixture::source(from), dir.file(name));
        return dir.file(name);
    }
    // A list point 10 points into the content point `content_y` (no scrolling).
    ui::Point at_content_y(double y) { return {10, list()->bounds().height - y}; }
};

// Where dropped files go: never among the main file's tracks; before a WAV row from its
// upper half; after the last row from its lower half or below every row. The bar shows it.
TEST_F(MappingAudioDrops, InsertPositions) {
    RqTaskRef t = task_with(media_with_tracks("/m/a.mov", {2}),
                            {media_with_tracks("/m/w0.wav", {1}), media_with_tracks("/m/w1.wav", {1})});
    show(t);
    // Rows: main 2..82, w0 84..124, w1 126..166; content 168 high.
    struct Case {
        double y;
        uint64_t position;
        double bar_y;
    };
    const Case cases[] = {
        {10, 1, 82},
        {70, 1, 82},
        {100, 1, 82},
        {110, 2, 124},
        {130, 2, 124},
        {150, ViewScrollMappingAudio::kAfterLast, 166},
        {167, ViewScrollMappingAudio::kAfterLast, 166},
        {250, ViewScrollMappingAudio::kAfterLast, 166},
    };
    auto mime = uitest::mime_with_files({"/m/n.wav"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(list()->get_insert_id_for_mouse({10, c.y}), c.position);
        uitest::drag_over(list(), at_content_y(c.y), *mime);
        EXPECT_FALSE(list()->ui_insert_bar->is_hidden());
        EXPECT_EQ(list()->ui_insert_bar->frame(), (ui::Rect{0, c.bar_y, list()->bounds().width, 2}));
    }
    // Leaving the list (or ending the drag elsewhere) hides the bar.
    uitest::drag_leave(list());
    EXPECT_TRUE(list()->ui_insert_bar->is_hidden());
    // No main-file row: the bar starts at the top.
    show(task_with(media_with_tracks("/m/b.wav", {}), {media_with_tracks("/m/w0.wav", {1})}));
    uitest::drag_over(list(), at_content_y(10), *mime);
    EXPECT_EQ(list()->ui_insert_bar->frame().y, 0);
}

// Dropped WAV files join the task before the first WAV file, with masks from their
// names; the layout widens and the list and header show it; a refused file is listed in
// the error sheet while the others are added.
TEST_F(MappingAudioDrops, DroppedFilesJoinTheTask) {
    RqTaskRef t = make_task("clip.mov");
    std::string existing = file("other.wav", "mono2.wav");
    ASSERT_TRUE(t->try_import_ext_audio_file_at_index({existing}, ViewScrollMappingAudio::kAfterLast).empty());
    t->set_audio_layout(0);
    show(t);
    ASSERT_EQ(rows().size(), 2u);
    const std::string l = file("x_l.wav"), r = file("x_r.wav");
    std::ofstream(dir.file("a.mp3")) << "not sound";
    auto mime = uitest::mime_with_files({r, dir.file("a.mp3"), l});
    uitest::drag_over(list(), at_content_y(20), *mime);
    EXPECT_TRUE(uitest::drop(list(), at_content_y(20), *mime));
    drain();
    EXPECT_TRUE(list()->ui_insert_bar->is_hidden());
    ASSERT_EQ(t->arr_in_wav.size(), 3u);
    EXPECT_EQ(t->arr_in_wav[0]->filepath, l);
    EXPECT_EQ(t->arr_in_wav[1]->filepath, r);
    EXPECT_EQ(t->arr_in_wav[2]->filepath, existing);
    EXPECT_EQ(t->arr_in_wav[0]->info->audio_tracks[0].channel_mapping[0], 1u);
    EXPECT_EQ(t->arr_in_wav[1]->info->audio_tracks[0].channel_mapping[0], 2u);
    EXPECT_EQ(t->audio_layout, 1u);
    EXPECT_EQ(panel->ui_combo_layout->ui_lab->string_value(), "Stereo");
    EXPECT_EQ(texts(panel->ui_header_track_name->arr_lab_name), (std::vector<std::string>{"L", "R"}));
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[1]->ui_src_file_link->filepath, l);
    EXPECT_EQ(rows()[1]->arr_view_channels[0]->get_enabled_channel(), 1u);
    EXPECT_EQ(rows()[2]->arr_view_channels[0]->get_enabled_channel(), 2u);
    EXPECT_EQ(reports.track_changes, 1);

    const std::string line =
        "Fail to load : " + dir.file("a.mp3") + " : Invalid extension : mp3 (Supported extension .wav)";
    EXPECT_TRUE(log().contains("Import error : " + line));
    ui::Window *sheet = top_sheet(*win);
    ASSERT_NE(sheet, nullptr);
    auto *logs = dynamic_cast<DialogLogs *>(sheet);
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->ui_text_title->string_value(), "Import error(s)");
    EXPECT_NE(logs->ui_text_scroll->get_string_value().find(line), std::string::npos);
    press(sheet, "Close");
    drain();
    EXPECT_EQ(top_sheet(*win), nullptr);

    // Dropped on the lower half of the last row: after it.
    const std::string c = file("y_c.wav");
    const ui::Point last = at_content_y(list()->ui_content_view->frame().height - 5);
    auto more = uitest::mime_with_files({c});
    uitest::drag_over(list(), last, *more);
    uitest::drop(list(), last, *more);
    drain();
    ASSERT_EQ(t->arr_in_wav.size(), 4u);
    EXPECT_EQ(t->arr_in_wav[3]->filepath, c);
    EXPECT_EQ(top_sheet(*win), nullptr);
}

// Near the bottom edge a drag scrolls a long list, one step per move, on the main-queue clock.
TEST_F(MappingAudioDrops, DragScrollsALongList) {
    std::vector<MediaInfoObjRef> wavs;
    for (int i = 0; i < 12; i++) wavs.push_back(media_with_tracks("/m/w" + std::to_string(i) + ".wav", {1}));
    show(task_with(media_with_tracks("/m/a.mov", {2}), wavs));
    ASSERT_GT(list()->ui_content_view->frame().height, list()->bounds().height);
    auto mime = uitest::mime_with_files({"/m/n.wav"});
    auto scrolled = [&] { return list()->ui_scroll_view->document_visible_rect().y; };
    EXPECT_EQ(scrolled(), 0);
    uitest::drag_over(list(), {10, 5}, *mime);
    const double first = scrolled();
    EXPECT_GT(first, 0);
    uitest::drag_move(list(), {10, 5}, *mime);
    EXPECT_EQ(scrolled(), first);  // less than a step later
    advance(0.02);
    uitest::drag_move(list(), {10, 5}, *mime);
    EXPECT_GT(scrolled(), first);
    uitest::drag_leave(list());
    EXPECT_TRUE(list()->ui_insert_bar->is_hidden());
}

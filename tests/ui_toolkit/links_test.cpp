/*
 * Drives three controls as a user would: a clickable file link, a folder chooser that shows its
 * choice in such a link, and a colour swatch that edits its value through the shared colour panel.
 * A test scripts the file panel's answer first, clicks, then calls drain() so that deferred
 * actions and panel answers run before the checks. The colour panel answers during the call
 * itself, so those tests compare right after a pick. Recorders set as delegates turn callbacks
 * into strings, which lets one comparison cover the tag, the value and the order of the reports.
 */
#include <gtest/gtest.h>

#include <QColorDialog>

#include "toolkit_fixture.h"
#include "ui/toolkit/view_choose_folder.h"
#include "ui/toolkit/view_file_link.h"
#include "ui/toolkit/view_params_color.h"

using ui::Rect;

namespace {

// Serves both the link and the folder chooser. When `link` is set, an entry also holds the label's
// text at the moment of the callback, so a report sent before the label was refreshed would show
// the old path. Leave it null when that order is not under test.
struct LinkRecorder : ViewFileLink2Delegate, ViewChooseFolderDelegate {
    std::vector<std::string> heard;
    ViewFileLink2 *link = nullptr;
    void ViewFileLink2_ChooseNewPath_with_path(uint64_t tag, const std::string &path) override {
        // The link shows the new path before its owner hears of it.
        heard.push_back(std::to_string(tag) + " " + path + (link ? " shown " + link->ui_lab->string_value() : ""));
    }
    void ViewChooseFolderDelegate_FolderChange(uint64_t tag) override { heard.push_back("folder " + std::to_string(tag)); }
};

// Notes just the red channel, as 8 bits, so tests must pick colours that differ in red to tell
// reports apart. Picking QColor(100, 0, 0) on a swatch with tag 4 gives "changed 4 100".
struct ColorRecorder : ViewParamsColorDelegate {
    std::vector<std::string> heard;
    void ViewParamsColor_ValueChanged_withColor(uint64_t tag, const ui::Color &c) override {
        heard.push_back("changed " + std::to_string(tag) + " " + std::to_string(c.r8()));
    }
    void ViewParamsColor_ValueEndChanged_withColor(uint64_t tag, const ui::Color &c) override {
        heard.push_back("end " + std::to_string(tag) + " " + std::to_string(c.r8()));
    }
};

}  // namespace

class FileLinks : public uitest::UiTest {
protected:
    // Creates the window at the first call and puts later links in the same one. Links are 20 high
    // and y_ advances by 25, so they do not overlap and a click reaches the intended one. The
    // window's view tree takes the link over; the returned pointer is for access.
    ViewFileLink2 *link(uint64_t type, const std::optional<std::string> &path) {
        if (!win_) win_ = make_window({100, 100, 500, 300}, true);
        auto *l = win_->content_view()->add_subview(ViewFileLink2::init_with_frame_and_type({10, y_, 400, 20}, type));
        y_ += 25;
        l->set_filepath(path);
        return l;
    }
    ui::Window *win_ = nullptr;
    double y_ = 10;
};

// Type 0 shows the last component of the path, types 1 to 5 the whole path. The rest walks one
// link through its states, in which the multiple-values text wins over the custom name, and the
// name over the path.
TEST_F(FileLinks, TextByTypeNameAndState) {
    const std::string p = "/media/project/audio/clip.wav";
    struct Case {
        uint64_t type;
        std::string shown;
    };
    for (Case c : {Case{0, "clip.wav"}, Case{1, p}, Case{2, p}, Case{3, p}, Case{4, p}, Case{5, p}}) {
        SCOPED_TRACE(c.type);
        ViewFileLink2 *l = link(c.type, p);
        EXPECT_EQ(l->ui_lab->string_value(), c.shown);
        EXPECT_EQ(l->ui_lab->text_color(), ui::Color::rgb255(106, 186, 253));
        EXPECT_EQ(l->ui_lab->truncation(), LabelTruncation::Middle);
        EXPECT_EQ(l->ui_lab->frame(), (Rect{0, 0, 400, 20}));
    }
    ViewFileLink2 *l = link(0, std::nullopt);
    EXPECT_EQ(l->ui_lab->string_value(), "");
    // The name is kept although nothing shows yet: it appears once a path is set below, with no
    // second call to set_custom_name.
    l->set_custom_name("Output");
    EXPECT_EQ(l->ui_lab->string_value(), "");  // no path: the name is not shown
    l->set_filepath(p);
    EXPECT_EQ(l->ui_lab->string_value(), "Output");
    l->set_is_multiple_val();
    EXPECT_EQ(l->ui_lab->string_value(), "<multiple values>");
    l->set_no_multiple_val();
    l->set_custom_name(std::nullopt);
    // With the multiple state and the name cleared, the path set earlier is still stored, and
    // changing the type to 2 redraws it in full.
    l->set_type(2);
    EXPECT_EQ(l->ui_lab->string_value(), p);
    // The same path again does not touch the text.
    l->ui_lab->set_string_value("untouched");
    l->set_filepath(p);
    // The marker was written straight into the label, so it survives just because the setter
    // returns early on an equal path. A setter that refreshed anyway would have put the path back.
    EXPECT_EQ(l->ui_lab->string_value(), "untouched");
}

// Types 0, 2 and 3 reveal their path and type 4 opens it as a URL. Type 1, a link without a path
// and a link in the multiple state do nothing, and their absence from the two lists below is what
// proves it.
TEST_F(FileLinks, ClicksRevealOrOpenThroughTheWorkspace) {
    ViewFileLink2 *t0 = link(0, "/m/clip.wav");
    ViewFileLink2 *t1 = link(1, "/m/one.mov");
    ViewFileLink2 *t2 = link(2, "/m/out.mov");
    ViewFileLink2 *t3 = link(3, "/m/folder");
    ViewFileLink2 *t4 = link(4, "https://example.org/help");
    ViewFileLink2 *none = link(2, std::nullopt);
    ViewFileLink2 *multi = link(0, "/m/x.wav");
    multi->set_is_multiple_val();
    for (ViewFileLink2 *l : {t0, t1, t2, t3, t4, none, multi}) {
        click(l);
        // Each click is settled before the next, which makes the order of the revealed paths the
        // order of the clicks.
        drain();
    }
    EXPECT_EQ(workspace().revealed, (std::vector<std::vector<std::string>>{{"/m/clip.wav"}, {"/m/out.mov"}, {"/m/folder"}}));
    EXPECT_EQ(workspace().opened_urls, (std::vector<std::string>{"https://example.org/help"}));
    // A disabled link is dimmed but still acts.
    t2->disable();
    click(t2);
    drain();
    // Three reveals from the loop plus this one from the disabled link.
    EXPECT_EQ(workspace().revealed.size(), 4u);
}

// A link of type 5 asks for a new destination in a save panel. The path it holds is split to
// prefill the panel, and an accepted path is stored, shown and then reported to the delegate.
TEST_F(FileLinks, SaveLinkTakesTheChosenPathThenReports) {
    ViewFileLink2 *l = link(5, "/render/out/take.mov");
    LinkRecorder rec;
    rec.link = l;
    l->delegateView = &rec;
    l->tag_view = 3;

    // The answer has to be scripted before the click, since it is used when the panel opens. The
    // first argument is the panel's result: 1 accepts the path, 0 cancels and the path given with
    // it is ignored.
    panels().script_save(1, "/render/other/final.mov");
    click(l);
    drain();
    ASSERT_EQ(panels().save_requests.size(), 1u);
    EXPECT_EQ(panels().save_requests[0].directory, "/render/out");
    EXPECT_EQ(panels().save_requests[0].name_field, "take.mov");
    // The panel is attached to the link's window as a sheet, unlike that of the folder chooser.
    EXPECT_EQ(panels().sheet_parents[0], win_);
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"3 /render/other/final.mov shown /render/other/final.mov"}));
    EXPECT_EQ(*l->filepath, "/render/other/final.mov");

    // The same path, or Cancel: nothing more.
    panels().script_save(1, "/render/other/final.mov");
    click(l);
    drain();
    panels().script_save(0, "/render/x.mov");
    click(l);
    drain();
    // Still the single entry of the first choice: neither an unchanged path nor a cancelled panel
    // reaches the delegate.
    EXPECT_EQ(rec.heard.size(), 1u);
    EXPECT_EQ(*l->filepath, "/render/other/final.mov");

    // Without a path the panel proposes nothing.
    ViewFileLink2 *empty = link(5, std::nullopt);
    panels().script_save(0, "");
    click(empty);
    drain();
    EXPECT_EQ(panels().save_requests.back().directory, "");
    EXPECT_EQ(panels().save_requests.back().name_field, "");

    // A link gone before the panel answers, or before its click acts, is left alone.
    panels().script_save(1, "/late.mov");
    // The action is started directly and the link deleted before the loop runs. The recorder
    // outlives the link, so a late answer that still reported would add a second entry.
    l->act_clic();
    delete l;
    drain();
    EXPECT_EQ(rec.heard.size(), 1u);
    // A link of type 2 would reveal its path, so the empty list at the end shows that the pending
    // action was dropped along with the link.
    ViewFileLink2 *gone = link(2, "/m/gone.mov");
    gone->ui_lab->mouse_up(ui::Event{});  // the click's action waits for the next pass
    delete gone;
    drain();
    EXPECT_TRUE(workspace().revealed.empty());
}

TEST_F(FileLinks, PointingHandOverTheLink) {
    ViewFileLink2 *l = link(2, "/m/out.mov");
    // The enter and exit events are delivered by hand below, so the tracking area that lets real
    // ones arrive has to be checked separately.
    EXPECT_TRUE(l->has_tracking_area());
    l->mouse_entered(ui::Event{});
    EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor);
    l->mouse_exited(ui::Event{});
    EXPECT_EQ(l->cursor().shape(), Qt::ArrowCursor);
}

// ---- Folder chooser

class FolderChooser : public uitest::UiTest {};

TEST_F(FolderChooser, LayoutAndStates) {
    ui::Window *w = make_window({100, 100, 400, 200});
    auto *c = w->content_view()->add_subview(ViewChooseFolder::init_with_frame_and_name({0, 0, 300, 50}, "Folder"));
    // The button takes the right 70 of the 300 and a gap of 5 is left before it, hence a name 225
    // wide. The link below spans the full width.
    EXPECT_EQ(c->ui_name->frame(), (Rect{0, 25, 225, 20}));
    EXPECT_EQ(c->ui_btn_choose->frame(), (Rect{230, 25, 70, 25}));
    EXPECT_EQ(c->ui_res_file->frame(), (Rect{0, 0, 300, 20}));
    EXPECT_EQ(c->ui_res_file->type, 3u);
    EXPECT_EQ(c->get_folder_path(), std::nullopt);
    // An empty string counts as no folder, so callers get nullopt and need not test for "" as
    // well.
    c->set_folder_path("");
    EXPECT_EQ(c->get_folder_path(), std::nullopt);
    c->set_folder_path("/snapshots");
    EXPECT_EQ(c->get_folder_path(), "/snapshots");
    EXPECT_EQ(c->ui_res_file->ui_lab->string_value(), "/snapshots");
    c->set_is_multiple_val();
    EXPECT_TRUE(c->is_multiple_val());
    // In the multiple state the getter gives no path, even though one was set just before. Callers
    // cannot mistake one value for the common one.
    EXPECT_EQ(c->get_folder_path(), std::nullopt);
    EXPECT_EQ(c->ui_res_file->ui_lab->string_value(), "<multiple values>");

    c->set_enabled_state(false);
    EXPECT_FALSE(c->ui_name->is_enabled());
    EXPECT_FALSE(c->ui_btn_choose->is_enabled());
    EXPECT_FALSE(c->ui_res_file->ui_lab->is_enabled());
    // The name is enabled behind the chooser's back as a marker. A second call with false would
    // disable it again if the chooser did not first compare the state with the one it holds.
    c->ui_name->enable();  // the same state again changes nothing
    c->set_enabled_state(false);
    EXPECT_TRUE(c->ui_name->is_enabled());
}

TEST_F(FolderChooser, ChoiceIsStoredShownAndReported) {
    ui::Window *w = make_window({100, 100, 400, 200});
    auto *c = w->content_view()->add_subview(ViewChooseFolder::init_with_frame_and_name({0, 0, 300, 50}, "Folder"));
    LinkRecorder rec;
    c->delegateView = &rec;
    c->tag_view = 9;
    c->set_folder_path("/start");
    c->set_is_multiple_val();
    c->set_folder_path("/start");

    // A cancelled panel must leave the delegate silent. The request is recorded all the same, so
    // it is index 0 below.
    panels().script_open(0, {});
    click(c->ui_btn_choose);
    drain();
    EXPECT_TRUE(rec.heard.empty());

    // Going back to the multiple state first shows that an accepted choice also ends that state,
    // as checked at the end.
    c->set_is_multiple_val();
    panels().script_open(1, {"/new/folder"});
    click(c->ui_btn_choose);
    drain();
    ASSERT_EQ(panels().open_requests.size(), 2u);
    const ui::OpenPanelOptions &o = panels().open_requests[0];
    EXPECT_FALSE(o.can_choose_files);
    EXPECT_TRUE(o.can_choose_directories);
    EXPECT_TRUE(o.can_create_directories);
    EXPECT_FALSE(o.allows_multiple_selection);
    EXPECT_TRUE(o.above_all_windows);
    EXPECT_EQ(o.directory, "/start");
    EXPECT_EQ(panels().sheet_parents[1], nullptr);  // a free panel
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"folder 9"}));
    EXPECT_EQ(c->get_folder_path(), "/new/folder");
    EXPECT_FALSE(c->is_multiple_val());
    EXPECT_EQ(c->ui_res_file->ui_lab->string_value(), "/new/folder");
}

// ---- Colour swatch

class ColorSwatch : public uitest::UiTest {
protected:
    // The panel is shared and can outlive the test body, while the recorders are locals already
    // gone by now. Delegate and action are cleared before close() because closing sends a last
    // report. The guard avoids touching a panel that no test opened.
    void TearDown() override {
        if (ui::ColorPanel::shared_exists()) {
            ui::ColorPanel::shared().set_delegate(nullptr);
            ui::ColorPanel::shared().set_action(nullptr);
            ui::ColorPanel::shared().close();
        }
        uitest::UiTest::TearDown();
    }
    // A change made by the user in the panel.
    static void user_picks(const QColor &c) { ui::ColorPanel::shared().dialog()->setCurrentColor(c); }
};

TEST_F(ColorSwatch, PanelChangesAreReportedOneByOneThenTheClose) {
    ui::Window *w = make_window({100, 100, 300, 200});
    auto *a = w->content_view()->add_subview(ViewParamsColor::init_with_frame({10, 10, 40, 20}));
    ColorRecorder rec;
    a->delegateView = &rec;
    a->tag_view = 4;
    a->allow_alpha = false;
    a->set_value(ui::Color::rgb255(10, 20, 30));
    click(a);
    ui::ColorPanel &panel = ui::ColorPanel::shared();
    EXPECT_TRUE(panel.is_visible());
    EXPECT_FALSE(panel.shows_alpha());
    EXPECT_EQ(panel.color().rgb8(), a->get_value().rgb8());
    EXPECT_TRUE(rec.heard.empty());  // opening reports nothing

    // Two picks without a drain() in between give two reports: changes are passed on at once and
    // not merged.
    user_picks(QColor(100, 0, 0));
    user_picks(QColor(120, 0, 0));
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"changed 4 100", "changed 4 120"}));
    EXPECT_EQ(a->get_value().r8(), 120);
    // Closing reports the end with the last colour picked and releases the panel's action, so
    // later changes in the shared panel no longer reach this swatch.
    panel.close();
    EXPECT_EQ(rec.heard.back(), "end 4 120");
    EXPECT_EQ(rec.heard.size(), 3u);
    EXPECT_FALSE(panel.has_action());

    // With alpha the panel shows its opacity control.
    a->allow_alpha = true;
    // The flag is applied when a click opens the panel, so the same shared panel gains its opacity
    // control here after having been shown without it.
    click(a);
    EXPECT_TRUE(panel.shows_alpha());
}

TEST_F(ColorSwatch, OptionClickResetsWithoutThePanel) {
    ui::Window *w = make_window({100, 100, 300, 200});
    auto *a = w->content_view()->add_subview(ViewParamsColor::init_with_frame({10, 10, 40, 20}));
    ColorRecorder rec;
    a->delegateView = &rec;
    a->set_default_value(ui::Color::rgb255(50, 60, 70));
    a->set_value(ui::Color::rgb255(200, 0, 0));
    click(a, uitest::kOption);
    EXPECT_EQ(a->get_value(), ui::Color::rgb255(50, 60, 70));
    // The reset sends a change with the default's red, 50, and no end report, since no panel
    // session was started. The tag is 0 because none was set.
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"changed 0 50"}));
    // shared_exists() comes first so that the test does not ask for the shared panel when there is
    // none.
    EXPECT_FALSE(ui::ColorPanel::shared_exists() && ui::ColorPanel::shared().is_visible());
}

TEST_F(ColorSwatch, TheLastSwatchToOpenThePanelAloneHearsIt) {
    ui::Window *w = make_window({100, 100, 300, 200});
    auto *a = w->content_view()->add_subview(ViewParamsColor::init_with_frame({10, 10, 40, 20}));
    auto *b = w->content_view()->add_subview(ViewParamsColor::init_with_frame({60, 10, 40, 20}));
    ColorRecorder ra, rb;
    a->delegateView = &ra;
    b->delegateView = &rb;
    click(a);
    // The second click hands the panel over from a to b. The first swatch gets no end report for
    // it, and keeps its initial white.
    click(b);
    user_picks(QColor(30, 0, 0));
    ui::ColorPanel::shared().close();
    EXPECT_TRUE(ra.heard.empty());
    EXPECT_EQ(rb.heard, (std::vector<std::string>{"changed 0 30", "end 0 30"}));
    EXPECT_EQ(a->get_value(), ui::Color::white());

    // A close report from another window is refused with its line.
    QObject other;
    // The swatch compares the sender with the colour panel, so a close notice from an unrelated
    // object is logged and not taken as the end of an edit.
    b->window_will_close(&other);
    EXPECT_TRUE(log().contains("ERREUR : Unknown close window ColorPanel"));
    auto fresh = ViewParamsColor::init_with_frame({0, 0, 10, 10});
    // This swatch has not opened the panel, so the panel's action has nothing to read a colour
    // from and is logged.
    fresh->act_edit_dialog_color();
    EXPECT_TRUE(log().contains("ERREUR : No color panel"));
}

TEST_F(ColorSwatch, EightBitConversion) {
    auto s = ViewParamsColor::init_with_frame({0, 0, 10, 10});
    struct Case {
        double v;
        int b;
    };
    // Channels are clamped to 0..1, multiplied by 255 and truncated. 0.999 gives 254.745 and so
    // 254, and 0.5 gives 127.5 and so 127; rounding would give 255 and 128.
    for (Case c : {Case{0.999, 254}, Case{1, 255}, Case{1.2, 255}, Case{0, 0}, Case{-0.1, 0}, Case{0.5, 127}}) {
        SCOPED_TRACE(c.v);
        s->set_value({c.v, c.v, c.v, c.v});
        ZelColor8b z = s->get_value_zel_color_8();
        EXPECT_EQ(z.red, c.b);
        EXPECT_EQ(z.green, c.b);
        EXPECT_EQ(z.blue, c.b);
        EXPECT_EQ(z.alpha, c.b);
    }
    s->set_value_from_zel_col_8b(ZelColor8b::init_with_r_and_g_and_b_and_a(255, 128, 0, 10));
    // The way back divides by 255 but drops the alpha byte: 10 comes in and the swatch is opaque.
    EXPECT_EQ(s->get_value(), (ui::Color{1, 128 / 255.0, 0, 1}));
}

// The panel belongs to the sheet whose swatch opened it: it closes when that window goes
// (reporting the end of the change while the owner is still there) or when the swatch
// itself is destroyed (reporting to no one).
TEST_F(ColorSwatch, ThePanelClosesWithTheWindowOfItsSwatch) {
    ui::Window *w = make_window({100, 100, 300, 200});
    auto *a = w->content_view()->add_subview(ViewParamsColor::init_with_frame({10, 10, 40, 20}));
    ColorRecorder rec;
    a->delegateView = &rec;
    click(a);
    ui::ColorPanel &panel = ui::ColorPanel::shared();
    ASSERT_TRUE(panel.is_visible());
    user_picks(QColor(40, 0, 0));
    // Hiding the window is enough to close the panel. The swatch still exists at this point, so
    // its delegate hears the end with the last pick, 40.
    w->order_out();
    drain();
    EXPECT_FALSE(panel.is_visible());
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"changed 0 40", "end 0 40"}));
    EXPECT_FALSE(panel.has_action());

    ui::Window *w2 = make_window({100, 100, 300, 200});
    auto swatch = ViewParamsColor::init_with_frame({10, 10, 40, 20});
    ViewParamsColor *b = w2->content_view()->add_subview(std::move(swatch));
    ColorRecorder rb;
    b->delegateView = &rb;
    click(b);
    ASSERT_TRUE(panel.is_visible());
    // The swatch dies while the panel is open. The panel lives on, so the swatch must take itself
    // out as delegate and action, or the pick below would call into a destroyed object.
    delete b;
    drain();
    EXPECT_FALSE(panel.is_visible());
    EXPECT_EQ(panel.delegate(), nullptr);
    EXPECT_FALSE(panel.has_action());
    user_picks(QColor(90, 0, 0));  // goes nowhere, and nothing breaks
}

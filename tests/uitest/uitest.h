#pragma once
// Fixture of the interface tests.
//
//   class MyTest : public uitest::UiTest {};
//   TEST_F(MyTest, Reports) {
//       ui::Window *w = make_window({0, 0, 400, 300});
//       auto *b = w->content_view()->add_subview(std::make_unique<MyControl>(ui::Rect{10, 10, 80, 25}));
//       click(b, uitest::kCommand | uitest::kShift);   // sent to the QWindow: real hit-testing
//       drain();                                       // runs what was performed on the next pass
//       advance(0.3);                                  // moves the main-queue clock, firing timers
//       EXPECT_TRUE(log().contains("Label type inconnu"));
//       press(top_sheet(*w), "Ok");                    // clicks the sheet's button titled "Ok"
//   }
//
// Each test gets a fresh XDG_CONFIG_HOME, captured log lines, and recording fakes for
// ui::Workspace, ui::Notifier, ui::SoundPlayer and ui::PanelProvider. Time never passes
// by itself: the main-queue clock moves only through advance().
#include <gtest/gtest.h>

#include <QPoint>
#include <Qt>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "testutil/testutil.h"
#include "uitest/menu.h"

namespace uitest {

// Qt modifiers for input, named as the platform's keys.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifier kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifier kCommand = Qt::ControlModifier;
constexpr Qt::KeyboardModifier kOption = Qt::AltModifier;
constexpr Qt::KeyboardModifier kControl = Qt::MetaModifier;

// A test binary that needs its own application class registers it once at namespace
// scope: `static uitest::ApplicationFactory f([](int &c, char **v) { return new MyApp(c, v); });`
struct ApplicationFactory {
    explicit ApplicationFactory(std::function<ui::Application *(int &, char **)> make);
};
ui::Application *make_application(int &argc, char **argv);

// The manual main-queue clock (seconds).
double now();
void advance(double seconds);
// Runs Qt's pending events and the main queue until both are idle (no time passes).
void drain();

// The item at `index` of `combo`'s popup, chosen as the user does: the window `host` shows
// the popup, hears the choice, and the popup fades out.
template <class Host, class Combo>
void choose_in_popup(Host *host, Combo *combo, int64_t index) {
    host->ViewCombobox2_Clic_with_data_source(combo->tag_view, combo->datasource);
    ASSERT_NE(host->ui_tmp_view_items_submenu, nullptr);
    host->viewItemsSubMenuClose_with_index_for_data_src_tag(host->ui_tmp_view_items_submenu, uint64_t(index), 0);
    advance(0.11);
    drain();
}

// The item named `name`, chosen the same way; the combo then shows it.
template <class Host, class Combo>
void choose_in_popup(Host *host, Combo *combo, const std::string &name) {
    const int64_t index = combo->datasource->get_index_str(name);
    ASSERT_GE(index, 0) << name;
    choose_in_popup(host, combo, index);
    EXPECT_EQ(combo->get_str_value(), name);
}
// Ends every running layer animation, then drains.
void finish_animations();

class LogCapture {
public:
    const std::vector<std::string> &lines() const { return lines_; }
    bool contains(const std::string &line) const;
    size_t count(const std::string &line) const;
    // Lines starting with `prefix`.
    std::vector<std::string> starting_with(const std::string &prefix) const;
    void clear() { lines_.clear(); }
    void add(const std::string &line) { lines_.push_back(line); }

private:
    std::vector<std::string> lines_;
};

class FakeWorkspace : public ui::Workspace {
public:
    std::vector<std::vector<std::string>> revealed;
    std::vector<std::string> opened_urls;
    void reveal_files(const std::vector<std::string> &paths) override { revealed.push_back(paths); }
    void open_url(const std::string &url) override { opened_urls.push_back(url); }
};

class FakeNotifier : public ui::Notifier {
public:
    struct Post {
        std::string identifier, title, body;
    };
    std::vector<Post> posts;
    int authorisation_requests = 0;
    bool grant = true;
    void request_authorisation(std::function<void(bool)> done) override;
    void post(const std::string &identifier, const std::string &title, const std::string &body) override {
        posts.push_back({identifier, title, body});
    }
};

class FakeSoundPlayer : public ui::SoundPlayer {
public:
    std::vector<std::string> played;
    void play(const std::string &name) override { played.push_back(name); }
};

// Open and save panels answered from a script, on the next pass. A panel run without
// a scripted answer fails the test and answers Cancel.
class FakePanels : public ui::PanelProvider {
public:
    struct OpenAnswer {
        int response = 1;
        std::vector<std::string> paths;
    };
    struct SaveAnswer {
        int response = 1;
        std::string path;
        int filter = -1;  // the file type chosen in the panel first, if any
    };
    void script_open(int response, std::vector<std::string> paths) { open_answers.push_back({response, paths}); }
    void script_save(int response, std::string path, int filter = -1) {
        save_answers.push_back({response, path, filter});
    }

    std::vector<ui::OpenPanelOptions> open_requests;
    std::vector<ui::SavePanelOptions> save_requests;
    std::vector<ui::Window *> sheet_parents;  // one per request, null for a free panel
    std::deque<OpenAnswer> open_answers;
    std::deque<SaveAnswer> save_answers;

    void run_open_panel(const ui::OpenPanelOptions &options, ui::Window *sheet_parent,
                        std::function<void(int, std::vector<std::string>)> done) override;
    void run_save_panel(const ui::SavePanelOptions &options, ui::Window *sheet_parent,
                        std::function<void(int, std::string)> done) override;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Time
    static double now() { return uitest::now(); }
    static void advance(double seconds) { uitest::advance(seconds); }
    static void drain() { uitest::drain(); }
    static void finish_animations() { uitest::finish_animations(); }

    // A shown, active window owned by the fixture (destroyed after the test).
    // `content` is in screen coordinates; `flipped` flips the content view.
    ui::Window *make_window(const ui::Rect &content = {100, 100, 600, 400}, bool flipped = false);
    // Keeps a window (e.g. a sheet made by the test) until the end of the test.
    template <class T>
    T *keep(std::unique_ptr<T> w) {
        T *raw = w.get();
        windows_.push_back(std::move(w));
        return raw;
    }

    // Mouse input sent to the view's QWindow at a point of the view (default: its centre).
    void click(ui::View *v, Qt::KeyboardModifiers mods = kNone) { click_at(v, centre(v), mods); }
    void click_at(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods = kNone);
    void double_click(ui::View *v, Qt::KeyboardModifiers mods = kNone);
    void right_click(ui::View *v, Qt::KeyboardModifiers mods = kNone);
    void mouse_down(ui::View *v, Qt::KeyboardModifiers mods = kNone, Qt::MouseButton b = Qt::LeftButton);
    void mouse_down_at(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods = kNone,
                       Qt::MouseButton b = Qt::LeftButton);
    void mouse_up(ui::View *v, Qt::KeyboardModifiers mods = kNone, Qt::MouseButton b = Qt::LeftButton);
    void mouse_up_at(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods = kNone, Qt::MouseButton b = Qt::LeftButton);
    void mouse_move_to(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods = kNone);
    // A wheel turn over a point of the view: `notches` of 15 degrees (positive: away from
    // the user, scrolling up), or, with `pixels`, a touchpad's pixel delta.
    void wheel_at(ui::View *v, ui::Point p, double notches_y, double notches_x = 0, bool pixels = false);
    static ui::Point centre(ui::View *v) { return {v->bounds().mid_x(), v->bounds().mid_y()}; }
    // A point of a view in Qt's coordinates of its window's client area.
    static QPoint qt_window_point(ui::View *v, ui::Point p);

    // Keys sent to the window (its focus widget gets them, the application hook sees them).
    void key_click(ui::Window *w, Qt::Key key, Qt::KeyboardModifiers mods = kNone, const std::string &text = "");
    void key_press(ui::Window *w, Qt::Key key, Qt::KeyboardModifiers mods = kNone, const std::string &text = "",
                   bool autorep = false);
    void key_release(ui::Window *w, Qt::Key key, Qt::KeyboardModifiers mods = kNone, const std::string &text = "",
                     bool autorep = false);
    void type_text(ui::Window *w, const std::string &text);
    // Replaces the field's text as the user does: focus, select all, type (an empty text
    // is a Backspace), then drain.
    void retype(ui::Window *w, ui::TextField *field, const std::string &text);

    // Sheets: the sheet shown last on top of `w` (following sheets on sheets), or null.
    static ui::Window *top_sheet(ui::Window &w);
    // Clicks the view titled `title` (its accessibility label) in the sheet.
    void press(ui::Window *sheet, const std::string &title);
    // The first view under `root` (depth first) with that accessibility label.
    static ui::View *find_view(ui::View *root, const std::string &label);

    LogCapture &log() { return log_; }
    FakeWorkspace &workspace() { return *workspace_; }
    FakeNotifier &notifier() { return *notifier_; }
    FakeSoundPlayer &sounds() { return *sounds_; }
    FakePanels &panels() { return *panels_; }
    // Pop-up menus shown during the test (none is really shown).
    MenuRecorder &menus() { return *menus_; }
    const std::string &config_dir() const { return config_->path(); }

private:
    std::vector<std::unique_ptr<ui::Window>> windows_;
    LogCapture log_;
    std::shared_ptr<FakeWorkspace> workspace_;
    std::shared_ptr<FakeNotifier> notifier_;
    std::shared_ptr<FakeSoundPlayer> sounds_;
    std::shared_ptr<FakePanels> panels_;
    std::unique_ptr<MenuRecorder> menus_;
    std::unique_ptr<testutil::TempDir> config_;
    std::string old_config_;
    bool had_config_ = false;
};

}  // namespace uitest

#include "uitest/uitest.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/off_main.h"
#include "platform/ui/event.h"
#include "platform/ui/layer.h"

namespace uitest {

namespace {
std::function<ui::Application *(int &, char **)> &factory() {
    static std::function<ui::Application *(int &, char **)> f;
    return f;
}
double g_now = 1000.0;  // the manual clock starts away from 0
}  // namespace

ApplicationFactory::ApplicationFactory(std::function<ui::Application *(int &, char **)> make) {
    factory() = std::move(make);
}

ui::Application *make_application(int &argc, char **argv) {
    ui::Application::prepare_platform();
    ui::Application *app = factory() ? factory()(argc, argv) : new ui::Application(argc, argv);
    main_queue::set_clock([] { return g_now; });
    return app;
}

double now() { return g_now; }

void drain() {
    for (int round = 0; round < 1000; round++) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        size_t n = main_queue::run_pending();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (n == 0 && main_queue::run_pending() == 0) return;
    }
    ADD_FAILURE() << "the main queue never became idle";
}

void advance(double seconds) {
    double target = g_now + seconds;
    drain();
    for (int steps = 0; steps < 1000000; steps++) {
        double next = main_queue::seconds_to_next_timer();
        if (next < 0 || g_now + next > target + 1e-12) break;
        g_now += next;
        drain();
    }
    // Never backwards: a timer due a rounding error past the target has already run.
    g_now = std::max(g_now, target);
    drain();
}

void finish_animations() {
    ui::Animator::shared().finish_all();
    drain();
}

bool LogCapture::contains(const std::string &line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

size_t LogCapture::count(const std::string &line) const { return std::count(lines_.begin(), lines_.end(), line); }

std::vector<std::string> LogCapture::starting_with(const std::string &prefix) const {
    std::vector<std::string> out;
    for (auto &l : lines_)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

void FakeNotifier::request_authorisation(std::function<void(bool)> done) {
    authorisation_requests++;
    bool g = grant;
    ui::perform_next_pass([done, g] { done(g); });
}

void FakePanels::run_open_panel(const ui::OpenPanelOptions &options, ui::Window *sheet_parent,
                                std::function<void(int, std::vector<std::string>)> done) {
    open_requests.push_back(options);
    sheet_parents.push_back(sheet_parent);
    OpenAnswer a{0, {}};
    if (open_answers.empty()) ADD_FAILURE() << "an open panel ran without a scripted answer";
    else {
        a = open_answers.front();
        open_answers.pop_front();
    }
    ui::perform_next_pass([done, a] { done(a.response, a.paths); });
}

void FakePanels::run_save_panel(const ui::SavePanelOptions &options, ui::Window *sheet_parent,
                                std::function<void(int, std::string)> done) {
    save_requests.push_back(options);
    sheet_parents.push_back(sheet_parent);
    SaveAnswer a{0, {}};
    if (save_answers.empty()) ADD_FAILURE() << "a save panel ran without a scripted answer";
    else {
        a = save_answers.front();
        save_answers.pop_front();
    }
    ui::perform_next_pass([done, a, options] {
        std::string path = a.path;
        // As the panel does: the chosen type's extension is the file's.
        if (a.filter >= 0 && options.filter_selected) {
            const std::string ext = options.filter_selected(a.filter);
            if (!ext.empty() && !path.empty()) path = ui::path_with_extension(path, ext, options.allowed_extensions);
        }
        done(a.response, path);
    });
}

// ---------------------------------------------------------------- fixture

void UiTest::SetUp() {
    ASSERT_NE(QCoreApplication::instance(), nullptr) << "the UI test main makes the application";
    const char *old = getenv("XDG_CONFIG_HOME");
    had_config_ = old != nullptr;
    old_config_ = old ? old : "";
    config_ = std::make_unique<testutil::TempDir>();
    setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
    zlog_set_sink([this](const std::string &line) { log_.add(line); });
    // Work taken off the main thread runs at once, on the test's thread.
    set_off_main_runner([](std::function<void()> work) { work(); });
    workspace_ = std::make_shared<FakeWorkspace>();
    notifier_ = std::make_shared<FakeNotifier>();
    sounds_ = std::make_shared<FakeSoundPlayer>();
    panels_ = std::make_shared<FakePanels>();
    ui::set_workspace(workspace_);
    ui::set_notifier(notifier_);
    ui::set_sound_player(sounds_);
    ui::set_panel_provider(panels_);
    menus_ = std::make_unique<MenuRecorder>();
    ui::set_current_event(ui::Event{});
    drain();
}

void UiTest::TearDown() {
    // Nothing of one test runs in the next: end its animations and timers, then its windows.
    finish_animations();
    advance(1.0);
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) it->reset();
    windows_.clear();
    drain();
    ui::set_mouse_location_for_tests(nullptr);
    set_off_main_runner({});
    ui::set_workspace(nullptr);
    ui::set_notifier(nullptr);
    ui::set_sound_player(nullptr);
    ui::set_panel_provider(nullptr);
    menus_.reset();
    zlog_set_sink(nullptr);
    if (HasFailure())
        for (auto &l : log_.lines()) fprintf(stderr, "log: %s\n", l.c_str());
    if (had_config_) setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    config_.reset();
}

ui::Window *UiTest::make_window(const ui::Rect &content, bool flipped) {
    auto w = std::make_unique<ui::Window>(content, "test");
    w->content_view()->set_flipped(flipped);
    w->make_key_and_order_front();
    QApplication::setActiveWindow(w.get());
    drain();
    return keep(std::move(w));
}

QPoint UiTest::qt_window_point(ui::View *v, ui::Point p) {
    ui::Point wp = v->convert_point_to_view(p, nullptr);
    ui::Window *w = v->window();
    double h = w ? w->height() : v->frame().height;
    return QPoint(int(std::floor(wp.x)), int(std::floor(h - wp.y)));
}

namespace {
QWindow *qwindow_of(ui::View *v) {
    ui::Window *w = v->window();
    if (!w || !w->windowHandle()) {
        ADD_FAILURE() << "the view is not in a shown window";
        return nullptr;
    }
    return w->windowHandle();
}
}  // namespace

void UiTest::click_at(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods) {
    if (QWindow *qw = qwindow_of(v)) QTest::mouseClick(qw, Qt::LeftButton, mods, qt_window_point(v, p));
}

void UiTest::double_click(ui::View *v, Qt::KeyboardModifiers mods) {
    if (QWindow *qw = qwindow_of(v)) {
        // Press, release, then the second press that Qt reports as a double click, release.
        QTest::mouseDClick(qw, Qt::LeftButton, mods, qt_window_point(v, centre(v)));
    }
}

void UiTest::right_click(ui::View *v, Qt::KeyboardModifiers mods) {
    if (QWindow *qw = qwindow_of(v)) QTest::mouseClick(qw, Qt::RightButton, mods, qt_window_point(v, centre(v)));
}

void UiTest::mouse_down(ui::View *v, Qt::KeyboardModifiers mods, Qt::MouseButton b) {
    mouse_down_at(v, centre(v), mods, b);
}

void UiTest::mouse_down_at(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods, Qt::MouseButton b) {
    if (QWindow *qw = qwindow_of(v)) QTest::mousePress(qw, b, mods, qt_window_point(v, p));
}

void UiTest::mouse_up(ui::View *v, Qt::KeyboardModifiers mods, Qt::MouseButton b) {
    mouse_up_at(v, centre(v), mods, b);
}

void UiTest::mouse_up_at(ui::View *v, ui::Point p, Qt::KeyboardModifiers mods, Qt::MouseButton b) {
    if (QWindow *qw = qwindow_of(v)) QTest::mouseRelease(qw, b, mods, qt_window_point(v, p));
}

void UiTest::mouse_move_to(ui::View *v, ui::Point p, Qt::KeyboardModifiers) {
    if (QWindow *qw = qwindow_of(v)) QTest::mouseMove(qw, qt_window_point(v, p));
}

void UiTest::wheel_at(ui::View *v, ui::Point p, double notches_y, double notches_x, bool pixels) {
    QWindow *qw = qwindow_of(v);
    if (!qw) return;
    QPointF pos = qt_window_point(v, p);
    QPoint angle(int(notches_x * 120), int(notches_y * 120));
    QPoint pixel = pixels ? QPoint(int(notches_x), int(notches_y)) : QPoint();
    QWheelEvent e(pos, qw->mapToGlobal(pos), pixel, pixels ? QPoint() : angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(qw, &e);
}

void UiTest::key_click(ui::Window *w, Qt::Key key, Qt::KeyboardModifiers mods, const std::string &text) {
    key_press(w, key, mods, text);
    key_release(w, key, mods, text);
}

void UiTest::key_press(ui::Window *w, Qt::Key key, Qt::KeyboardModifiers mods, const std::string &text,
                       bool autorep) {
    QTest::sendKeyEvent(QTest::Press, w->windowHandle(), key, QString::fromStdString(text), mods);
    (void)autorep;
}

void UiTest::key_release(ui::Window *w, Qt::Key key, Qt::KeyboardModifiers mods, const std::string &text,
                         bool autorep) {
    QTest::sendKeyEvent(QTest::Release, w->windowHandle(), key, QString::fromStdString(text), mods);
    (void)autorep;
}

void UiTest::type_text(ui::Window *w, const std::string &text) {
    for (QChar c : QString::fromStdString(text)) {
        // Printable Latin-1 keys are their upper-case code.
        auto key = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, w->windowHandle(), key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w->windowHandle(), key, QString(c), Qt::NoModifier);
    }
}

void UiTest::retype(ui::Window *w, ui::TextField *field, const std::string &text) {
    w->make_first_responder(field);
    drain();
    field->line_edit()->selectAll();
    if (text.empty())
        key_click(w, Qt::Key_Backspace);
    else
        type_text(w, text);
    drain();
}

ui::Window *UiTest::top_sheet(ui::Window &w) {
    ui::Window *s = w.attached_sheet();
    while (s && s->attached_sheet()) s = s->attached_sheet();
    return s;
}

ui::View *UiTest::find_view(ui::View *root, const std::string &label) {
    if (!root) return nullptr;
    if (root->accessibility_label() == label && !root->is_hidden()) return root;
    for (ui::View *c : root->subviews())
        if (ui::View *f = find_view(c, label)) return f;
    return nullptr;
}

void UiTest::press(ui::Window *sheet, const std::string &title) {
    if (!sheet) {
        ADD_FAILURE() << "no sheet to press \"" << title << "\" on";
        return;
    }
    ui::View *v = find_view(sheet->content_view(), title);
    if (!v) {
        ADD_FAILURE() << "no view titled \"" << title << "\" in the sheet";
        return;
    }
    click(v);
    drain();
}

}  // namespace uitest

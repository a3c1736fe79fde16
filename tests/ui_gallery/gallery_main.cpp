// ui_gallery [--check-labels] DIR [PAGE...]: writes DIR/PAGE.png for every gallery page (or
// the named ones). With --check-labels it also walks every visible label of every window
// of the page and fails (status 3) when a label's text is wider than its frame without
// being wrapped or elided, or when wrapped lines are taller than the frame.
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <typeinfo>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gallery.h"
#include "platform/core/main_queue.h"
#include "platform/ui/layer.h"
#include "tests/testutil/gl_drivers.h"
#include "ui/main/zelqa_application.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/toolkit/view_label.h"

namespace {
// Serves Qt and the main queue until both are idle, with every animation at its end.
void settle() {
    for (int i = 0; i < 50; i++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ui::Animator::shared().finish_all();
        if (main_queue::run_pending() == 0 && i > 5) break;
    }
}
void collect_panes(ui::View *v, std::vector<ViewTaskPvw *> &out) {
    if (auto *p = dynamic_cast<ViewTaskPvw *>(v)) out.push_back(p);
    for (ui::View *c : v->subviews()) collect_panes(c, out);
}

// Preview panes read their frames on threads of their own: the shot waits for them (a loaded
// machine may take seconds), not only for the queues.
void settle_previews(ui::Window &w) {
    std::vector<ViewTaskPvw *> panes;
    if (w.content_view()) collect_panes(w.content_view(), panes);
    auto loading = [&] {
        for (ViewTaskPvw *p : panes)
            if (p->gpu_renderer && p->gpu_renderer->frame_load_pending()) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (loading() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settle();
    }
}

bool shown(const ui::View *v) {
    for (const ui::View *p = v; p; p = p->superview())
        if (p->is_hidden()) return false;
    return true;
}

void collect_labels(ui::View *v, std::vector<ViewLabel *> &out) {
    if (auto *l = dynamic_cast<ViewLabel *>(v)) out.push_back(l);
    for (ui::View *c : v->subviews()) collect_labels(c, out);
}

int g_labels_checked = 0;

// One line per label whose text cannot be read whole or cut cleanly.
int check_labels(const std::string &page) {
    std::vector<ViewLabel *> labels;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *w = dynamic_cast<ui::Window *>(top);
        if (!w || !w->isVisible() || !w->content_view()) continue;
        collect_labels(w->content_view(), labels);
    }
    int bad = 0;
    for (ViewLabel *l : labels) {
        if (!shown(l) || l->string_value().empty()) continue;
        g_labels_checked++;
        const ui::Rect f = l->frame();
        const ui::Rect t = l->title_rect();
        std::string why;
        if (l->wraps()) {
            const double h = l->wrapped_text_height(t.width);
            if (h > l->bounds().height + 0.5) why = "wrapped lines " + std::to_string(h) + " high";
        } else {
            QFontMetricsF fm(l->font());
            const double full = fm.horizontalAdvance(QString::fromStdString(l->string_value()));
            const std::string shown_text = l->displayed_text();
            const double drawn = fm.horizontalAdvance(QString::fromStdString(shown_text));
            if (full > t.width && (shown_text == l->string_value() || drawn > t.width))
                why = "text " + std::to_string(full) + " wide, cut";
            // The drawn line must also lie inside every view around the label, which
            // clips it as its own edge would.
            double x0 = t.x;
            const double w = std::min(drawn, t.width);
            if (l->alignment() == ui::TextAlignment::Center) x0 += (t.width - w) / 2;
            else if (l->alignment() == ui::TextAlignment::Right) x0 += t.width - w;
            const ui::Rect line{x0, t.y, w, t.height};
            for (ui::View *a = l->superview(); a && why.empty(); a = a->superview()) {
                const ui::Rect r = l->convert_rect_to_view(line, a);
                const ui::Rect b = a->bounds();
                if (r.x < b.x - 0.5 || r.max_x() > b.max_x() + 0.5)
                    why = "text cut by the edge of a " + std::string(typeid(*a).name()) + " " + std::to_string(b.width) +
                          " wide";
            }
        }
        if (why.empty()) continue;
        fprintf(stderr, "%s: label \"%s\" at (%g, %g, %g x %g): %s\n", page.c_str(), l->string_value().c_str(), f.x,
                f.y, f.width, f.height, why.c_str());
        bad++;
    }
    return bad;
}
}  // namespace

int main(int argc, char **argv) {
    int first = 1;
    bool check = false;
    if (argc > 1 && std::strcmp(argv[1], "--check-labels") == 0) {
        check = true;
        first = 2;
    }
    if (argc <= first) {
        fprintf(stderr, "usage: ui_gallery [--check-labels] DIR [PAGE...]\n");
        return 2;
    }
    std::string dir = argv[first];
    std::set<std::string> only;
    for (int i = first + 1; i < argc; i++) only.insert(argv[i]);
    ui::Application::prepare_platform();
    int qargc = 1;
    ZelqaApplication app(qargc, argv);
    QDir().mkpath(QString::fromStdString(dir));
    int written = 0, unfit = 0, unmade = 0;
    for (const auto &page : gallery::pages()) {
        if (!only.empty() && !only.count(page.name)) continue;
        std::unique_ptr<ui::Window> w = page.make();
        if (!w) {
            fprintf(stderr, "page %s could not be made\n", page.name.c_str());
            unmade++;
            continue;
        }
        w->make_key_and_order_front();
        settle();
        settle_previews(*w);
        QPixmap shot = w->grab();
        std::string path = dir + "/" + page.name + ".png";
        if (!shot.save(QString::fromStdString(path), "PNG")) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s\n", path.c_str());
        written++;
        if (check) unfit += check_labels(page.name);
        testutil::keep_gl_drivers_loaded();
        w.reset();
        settle();
    }
    if (check) printf("%d labels checked\n", g_labels_checked);
    if (unfit > 0) {
        fprintf(stderr, "%d label(s) do not fit their frames\n", unfit);
        return 3;
    }
    return written > 0 && unmade == 0 ? 0 : 1;
}

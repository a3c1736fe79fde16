// ui_gallery DIR [PAGE...]: writes DIR/PAGE.png for every gallery page (or the named ones).
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "gallery.h"
#include "platform/core/main_queue.h"
#include "platform/ui/layer.h"
#include "tests/testutil/gl_drivers.h"
#include "ui/main/zelqa_application.h"

namespace {
// Serves Qt and the main queue until both are idle, with every animation at its end.
void settle() {
    for (int i = 0; i < 50; i++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ui::Animator::shared().finish_all();
        if (main_queue::run_pending() == 0 && i > 5) break;
    }
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: ui_gallery DIR [PAGE...]\n");
        return 2;
    }
    std::string dir = argv[1];
    std::set<std::string> only;
    for (int i = 2; i < argc; i++) only.insert(argv[i]);
    ui::Application::prepare_platform();
    int qargc = 1;
    ZelqaApplication app(qargc, argv);
    QDir().mkpath(QString::fromStdString(dir));
    int written = 0;
    for (const auto &page : gallery::pages()) {
        if (!only.empty() && !only.count(page.name)) continue;
        std::unique_ptr<ui::Window> w = page.make();
        w->make_key_and_order_front();
        settle();
        QPixmap shot = w->grab();
        std::string path = dir + "/" + page.name + ".png";
        if (!shot.save(QString::fromStdString(path), "PNG")) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s\n", path.c_str());
        written++;
        testutil::keep_gl_drivers_loaded();
        w.reset();
        settle();
    }
    return written > 0 ? 0 : 1;
}

// Gallery pages of the preview pane on a real frame: coffee.png made into HAP Q by our
// executable when the pages are drawn; four panes (fitted, 100 %, 200 % about a point,
// three multicrop zones) and the task-parameters dialog on its "Preview" tab.
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "model/queue/rq_task.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/taskparams/dialog_task_params.h"

namespace {

using namespace gallery_layout;

// The static is initialised on the first call, so the render runs at most once and both pages
// share the clip. A failure is kept too: the path stays empty, later calls do not try again, and
// callers must test for empty().
const std::string &coffee_hapq() {
    static std::string path = [] {
        // mkdtemp() replaces the X characters in place, so this must be a writable array. It is
        // static so that the exit handler can still read it, and can name it without a capture,
        // which a plain function pointer for atexit() requires.
        static char dir[] = "/tmp/zelqa_gallery_pane_XXXXXX";
        if (!mkdtemp(dir)) return std::string();
        const std::string out = std::string(dir) + "/coffee.mov";
        // The quotes keep paths with spaces in one piece. Standard output is discarded, while the
        // encoder's error output still reaches the terminal.
        const std::string cmd = std::string("'") + ZELQA_EXE + "' --cmd_line_render -i '" + ZELQA_TESTDATA_DIR +
                                "/photos/coffee.png' -o '" + out + "' -codec hapq > /dev/null";
        // Registered before the encoder runs, so the folder is also removed when the render fails.
        std::atexit([] { std::system((std::string("rm -rf '") + dir + "'").c_str()); });
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "could not make %s from %s/photos/coffee.png\n", out.c_str(), ZELQA_TESTDATA_DIR);
            return std::string();
        }
        return out;
    }();
    return path;
}

GlobalSettingsRef pane_settings() {
    GlobalSettingsRef s = GlobalSettings::init();
    // Channels go from 0..255 to 0..1, so 51 becomes 0.2. Dividing by a float avoids integer
    // division, which would give 0 for values under 255.
    s->ui_letterbox_pillarbox_color = ZelColorFloat::init_with_r_and_g_and_b(
        kPaneLetterbox[0] / 255.0f, kPaneLetterbox[1] / 255.0f, kPaneLetterbox[2] / 255.0f);
    return s;
}

// Each call builds a new task on the shared clip. With zones, it also gets three new crop items
// read from the layout tables, row i of kPaneZones going with row i of kPaneZoneColours.
RqTaskRef coffee_task(const GlobalSettingsRef &settings, bool zones) {
    RqTaskRef t = RqTask::init_with_main_filepath_and_settings(coffee_hapq(), settings);
    if (zones && t->setting) {
        std::vector<CropItemRef> items;
        for (int i = 0; i < 3; ++i) {
            CropItemRef c = CropItem::init();
            c->mode = HapStandCropMode_EdgesCrop;
            c->crop_left = kPaneZones[i][0];
            c->crop_top = kPaneZones[i][1];
            c->crop_right_width = kPaneZones[i][2];
            c->crop_bottom_height = kPaneZones[i][3];
            c->color = ZelColorFloat::init_with_r_and_g_and_b(
                kPaneZoneColours[i][0] / 255.0f, kPaneZoneColours[i][1] / 255.0f, kPaneZoneColours[i][2] / 255.0f);
            // The middle zone alone is selected, so the page shows both looks side by side.
            c->isSelected = i == 1;
            items.push_back(c);
        }
        t->setting->set_global_crop_mode(VideoSetting_GlobalCropMode_Multicrop);
        t->setting->set_multi_crop_items(items);
    }
    return t;
}

// A pane kept with its task (the pane holds the task it shows).
ViewTaskPvw *add_pane(ui::View *parent, const ui::Rect &frame, bool zones) {
    // One settings object per pane, given both to the pane and to its task so that the two agree
    // on the letterbox colour.
    GlobalSettingsRef settings = pane_settings();
    auto pane = ViewTaskPvw::init_with_frame_and_dialog_settings_and_glob_settings(
        frame, std::make_shared<GlobalSettingsEditTask>(), settings);
    ViewTaskPvw *p = parent->add_subview(std::move(pane));
    p->set_active_state(true);
    p->set_active_state(false);  // no key observation in the gallery
    p->refresh_with_task(coffee_task(settings, zones));
    // The frame is asked for after the task is set, since the index refers to that task's clip.
    p->refresh_frame_at_index(0);
    return p;
}

static gallery::Page panes("preview_pane", []() -> std::unique_ptr<ui::Window> {
    // The page gives up with a null window when there is no clip. Whichever of the two pages is
    // built first pays for the render.
    if (coffee_hapq().empty()) return nullptr;
    const double w = kPaneW, h = kPaneH, g = kPaneGap;
    auto win = std::make_unique<ui::Window>(ui::Rect{100, 100, 2 * w + 3 * g, 2 * h + 3 * g}, "Preview pane");
    win->content_view()->set_flipped(true);
    ui::View *c = win->content_view();
    add_pane(c, {g, g, w, h}, false);
    // Entry 4 of the zoom menu is the 100 % view. A pane without a renderer is left as it is, and
    // the page is still shown.
    if (ViewTaskPvw *p = add_pane(c, {2 * g + w, g, w, h}, false); p->gpu_renderer) p->act_menu_zoom(4);
    if (ViewTaskPvw *p = add_pane(c, {g, 2 * g + h, w, h}, false); p->gpu_renderer) {
        p->act_menu_zoom(4);
        // The zoom step starts from the 100 % just chosen and goes to 200 %, so the menu action
        // has to come first.
        p->gpu_renderer->set_zoom_plus_at_point(GpuPoint2D{150, 100});
    }
    add_pane(c, {2 * g + w, 2 * g + h, w, h}, true);
    return win;
});

static gallery::Page dialog("task_params_preview", []() -> std::unique_ptr<ui::Window> {
    if (coffee_hapq().empty()) return nullptr;
    GlobalSettingsRef settings = pane_settings();
    auto d = DialogTaskParams::init_dialog_with_width_and_height_and_global_settings(1280, 800, settings);
    d->setWindowTitle("Task parameters");
    d->set_with_tasks({coffee_task(settings, false)});
    // The tab's click handler is called directly with index 1, the "Preview" tab, once the dialog
    // has its task.
    d->ui_info_pvw_src->ViewTabBtnDelegate_Clic(1);
    return d;
});

}  // namespace

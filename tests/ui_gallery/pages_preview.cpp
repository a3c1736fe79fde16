// Gallery page of the preview: one photo drawn by the renderer fitted, at 1:1, at 200 %,
// and fitted with two crop zones, the selected one with its handles.
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <string>

#include "gallery.h"
#include "gallery_layout.h"
#include "model/queue/rq_task.h"
#include "model/settings/global_settings.h"
#include "platform/ui/window.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_task_gpu_preview.h"

namespace {

// A preview view with the renderer that draws into it.
class PreviewCell : public ui::View {
public:
    // Everything happens once, in this constructor: the view is made, the renderer is tied to its
    // Metal layer, the task is built from the photo, and one draw closes the sequence. Nothing
    // here asks for a redraw later, so each option has to be set before that last call.
    PreviewCell(const ui::Rect &frame, const std::string &photo, bool fit, double zoom, bool crops) : ui::View(frame) {
        auto v = ViewTaskGPUPreview::init_with_frame({0, 0, frame.width, frame.height});
        // Without a view there is no layer to draw into, so the cell stays empty with its three
        // members null; the destructor's reset() accepts that.
        if (!v) return;
        view_ = add_subview(std::move(v));
        renderer_ = GpuPvwTaskRenderer::initWithView(view_->metalLayer);
        task_ = RqTask::init_with_main_filepath_and_settings(photo, GlobalSettings::init());
        // Zones are written to the task's setting before set_with_task() hands the task to the
        // renderer.
        if (crops && task_->setting) {
            auto a = CropItem::init();
            a->mode = HapStandCropMode_EdgesCrop;
            a->crop_left = 40, a->crop_top = 40, a->crop_right_width = 300, a->crop_bottom_height = 60;
            a->color = ZelColorFloat::init_with_r_and_g_and_b(0.1f, 0.8f, 1.0f);
            auto b = CropItem::init();
            // Both zones fill the same four fields but under different modes, so their numbers are
            // not comparable with each other.
            b->mode = HapStandCropMode_OriginAndSize;
            b->crop_left = 260, b->crop_top = 120, b->crop_right_width = 240, b->crop_bottom_height = 200;
            b->color = ZelColorFloat::init_with_r_and_g_and_b(1.0f, 0.6f, 0.0f);
            b->isSelected = true;
            task_->setting->set_global_crop_mode(VideoSetting_GlobalCropMode_Multicrop);
            task_->setting->set_multi_crop_items({a, b});
        }
        const float letterbox[4] = {0.02f, 0.04f, 0.05f, 1.0f};
        renderer_->set_color_letterbox(letterbox);
        renderer_->content.is_zoom_fit = fit;
        renderer_->content.zoom_factor = zoom;
        renderer_->set_with_task(*task_);
        // Pending frame loads are completed between setting the task and drawing, because the cell
        // gets a single draw.
        renderer_->finish_frame_loads();
        renderer_->refresh_vertex_and_draw();
    }
    // Members are destroyed in reverse order, which would release task_ before the renderer. The
    // explicit reset makes the renderer go first, while the task and the child view whose layer it
    // was given still exist.
    ~PreviewCell() override { renderer_.reset(); }

private:
    // Not owned through this pointer: add_subview() took the view over and returned its address.
    ViewTaskGPUPreview *view_ = nullptr;
    std::unique_ptr<GpuPvwTaskRenderer> renderer_;
    RqTaskRef task_;
};

static gallery::Page preview("preview", []() -> std::unique_ptr<ui::Window> {
    const std::string photo = ZELQA_TESTDATA_DIR "/photos/coffee.png";
    if (!QFileInfo::exists(QString::fromStdString(photo))) {
        std::fprintf(stderr, "no photo %s\n", photo.c_str());
        return nullptr;
    }
    const double w = gallery_layout::kPreviewCellW, h = gallery_layout::kPreviewCellH, g = 10;
    // Two cells and three gaps in each direction: the right column starts at 2 * g + w and ends at
    // 2 * g + 2 * w, which leaves one gap at the edge.
    auto win = std::make_unique<ui::Window>(ui::Rect{100, 100, 2 * w + 3 * g, 2 * h + 3 * g}, "Preview");
    win->content_view()->set_flipped(true);
    ui::View *c = win->content_view();
    c->add_subview(std::make_unique<PreviewCell>(ui::Rect{g, g, w, h}, photo, true, 1.0, false));
    c->add_subview(std::make_unique<PreviewCell>(ui::Rect{2 * g + w, g, w, h}, photo, false, 1.0, false));
    c->add_subview(std::make_unique<PreviewCell>(ui::Rect{g, 2 * g + h, w, h}, photo, false, 2.0, false));
    c->add_subview(std::make_unique<PreviewCell>(ui::Rect{2 * g + w, 2 * g + h, w, h}, photo, true, 1.0, true));
    return win;
});

}  // namespace

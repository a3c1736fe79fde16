// Zoom about a point and the crop handles of the preview renderer, on the recording
// device: the zone values a drag gives and what the delegate hears.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "model/settings/crop_item.h"
#include "platform/gpu/recording_device.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "uitest/uitest.h"

namespace {

// Drives the preview renderer with mouse and zoom calls on a recording device and checks the crop
// zones, action codes and zoom factors that result. A Rig fills the renderer's content by hand
// with a picture size and zones, then a press picks an action, each drag step reports a crop to
// the delegate, and a release returns the action to 0. Heard keeps the reported crops in order, so
// a test can check both how many came and what the last one holds. Pointer positions are in view
// points, zone values in source pixels.
struct Heard : GpuPvwTaskRendererDelegate {
    std::vector<CropItem> got;
    void GpuPvwTaskRendererDelegate_UpdateSelectedCrop(const CropItem &c) override { got.push_back(c); }
};

// Distances from the four picture sides, not coordinates: {100, 100, 100, 100} on a 400 x 300
// picture covers columns 100..299 and rows 100..199.
struct Margins {
    uint32_t l, t, r, b;
    bool operator==(const Margins &) const = default;
};

// A 400 x 300 view over a W x H picture, fitted, with crop zones given by their margins.
struct Rig {
    std::shared_ptr<gpu::RecordingDevice> device = std::make_shared<gpu::RecordingDevice>();
    // Declared before the renderer, which receives a raw pointer to it, so the renderer is
    // destroyed first.
    std::unique_ptr<gpu::RecordingLayer> layer;
    std::unique_ptr<GpuPvwTaskRenderer> r;
    Heard heard;
    Rig(uint32_t W = 400, uint32_t H = 300, std::vector<Margins> zones = {}, uint32_t active = 0) {
        layer = std::make_unique<gpu::RecordingLayer>(device, 400, 300);
        r = GpuPvwTaskRenderer::initWithView(layer.get());
        r->delegateView = &heard;
        HapStandGpuPvwContent &c = r->content;
        c.video_size_i = GpuUint32Size{W, H};
        c.video_size = GpuSize{double(W), double(H)};
        // Alignment and snapping both start off so that results are plain pixel arithmetic; a test
        // turns on the one it examines.
        c.snap_to_multiple_4 = false;
        c.enable_snapping = false;
        // The array gets room for eight zones and the allocation count is set to match, so a Rig
        // must not be given more than eight.
        c.arr_crop_infos =
            static_cast<HapStandCropInfos *>(std::realloc(c.arr_crop_infos, sizeof(HapStandCropInfos) * 8));
        c._arr_crop_infos_alloc = 8;
        c.arr_crop_infos_count = uint32_t(zones.size());
        for (size_t i = 0; i < zones.size(); ++i) {
            HapStandCropInfos &z = c.arr_crop_infos[i];
            std::memset(&z, 0, sizeof(z));
            const Margins &m = zones[i];
            // The margins come first, then the width and height they leave: {100, 100, 100, 100}
            // on 400 x 300 gives 200 and 100. The normalized fields and the ratio, here 2, are
            // derived from the same numbers and must agree with them.
            z.crop_values = {m.l, m.t, m.r, m.b, W - m.l - m.r, H - m.t - m.b, 0};
            z.norm_x = float(m.l) / W;
            z.norm_y = float(m.t) / H;
            z.norm_w = float(W - m.l - m.r) / W;
            z.norm_h = float(H - m.t - m.b) / H;
            z.crop_ratio = double(W - m.l - m.r) / (H - m.t - m.b);
            z.video_size = GpuUint32Size{W, H};
            // At most one zone is active, the first by default; the others only take part as
            // neighbours.
            z.is_active = i == active;
            z.is_editable = 1;
            for (float &f : z.color) f = 1;
        }
        r->refresh_vertex();
    }
    Margins zone(uint32_t i = 0) const {
        const auto &v = r->content.arr_crop_infos[i].crop_values;
        return {v.crop_l, v.crop_t, v.crop_r, v.crop_b};
    }
    // Press, one drag step, release: the margins the delegate heard last (or the zone's).
    void drag(GpuPoint2D from, GpuPoint2D to, bool shift = false, bool cmd = false) {
        r->act_mouse_press(from);
        r->act_mouse_dragged_withShiftState_andWidthCmdState(to, shift, cmd);
        r->act_mouse_release(to);
    }
    Margins heard_last() const {
        // Needs at least one reported crop, since back() on an empty vector is undefined; the
        // tests check the count or emptiness first.
        const CropItem &c = heard.got.back();
        EXPECT_EQ(c.mode, 2u);
        return {c.crop_left, c.crop_top, c.crop_right_width, c.crop_bottom_height};
    }
};

class PreviewGizmos : public uitest::UiTest {};

TEST_F(PreviewGizmos, ZoneValuesStayInsideOrderedAlignedAndAtLeastFourPixels) {
    const struct {
        const char *what;
        // Signed 64-bit inputs allow margins below 0 or larger than the picture. With alignment
        // on, a left edge of 6 lies midway between 4 and 8 and goes down. The right side aligns
        // the boundary after the last column: column 1022 has boundary 1023, which goes to 1024,
        // so the last column becomes 1023.
        int64_t l, t, r, b, w, h;
        bool four;
        Margins want;
    } cases[] = {
        {"left 5 to 4", 5, 0, 0, 0, 1920, 1080, true, {4, 0, 0, 0}},
        {"left 6 to 4", 6, 0, 0, 0, 1920, 1080, true, {4, 0, 0, 0}},
        {"left 7 to 8", 7, 0, 0, 0, 1920, 1080, true, {8, 0, 0, 0}},
        {"right edge 1022 to 1023", 0, 0, 1919 - 1022, 0, 1920, 1080, true, {0, 0, 1919 - 1023, 0}},
        {"right edge 1020 to 1019", 0, 0, 1919 - 1020, 0, 1920, 1080, true, {0, 0, 1919 - 1019, 0}},
        {"two pixels become four", 100, 0, 1919 - 101, 0, 1920, 1080, false, {100, 0, 1919 - 103, 0}},
        {"against the right edge: the last five", 1918, 0, 0, 0, 1920, 1080, false, {1915, 0, 0, 0}},
        {"right past left: swapped", 200, 0, 1919 - 100, 0, 1920, 1080, false, {100, 0, 1919 - 200, 0}},
        {"outside the picture: clamped", -50, 2000, -30, 5000, 1920, 1080, false, {0, 0, 0, 0}},
        {"a picture of 3: its whole extent", 1, 1, 1, 1, 3, 3, false, {0, 0, 0, 0}},
        {"a picture of 4: its whole extent", 2, 0, 0, 0, 4, 4, true, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const HAPStandalone_CropParamsItem v = gpu_pvw_zone_values(c.l, c.t, c.r, c.b, c.w, c.h, c.four);
        EXPECT_EQ((Margins{v.crop_l, v.crop_t, v.crop_r, v.crop_b}), c.want);
    }
}

TEST_F(PreviewGizmos, HandlesMoveAndResizeTheActiveZone) {
    // Zone 100..299 x 100..199 on a 400 x 300 picture fitted 1:1 in a 400 x 300 view.
    const Margins start{100, 100, 100, 100};
    const struct {
        const char *what;
        // A move adds the pointer's travel to the zone: 200 to 230 turns the left margin 100 into
        // 130. An edge goes to the pointer itself: pressed at 295 and dragged to 320, the boundary
        // is 320 and the margin 80, not 75. Dragged to 50, the last column is 49, which is left of
        // 100, so the two swap into columns 49..100.
        GpuPoint2D from, to;
        bool shift, cmd;
        // The codes as the rows show them: 2 moves, 3 is the top-left corner, 4 the top edge, 7
        // the right edge, 8 the bottom-left and 10 the bottom-right corner.
        uint32_t action;
        Margins want;
    } cases[] = {
        {"move", {200, 150}, {230, 140}, false, false, 2, {130, 90, 70, 110}},
        {"move stops at the left edge keeping the width", {200, 150}, {50, 150}, false, false, 2, {0, 100, 200, 100}},
        {"move stops at the bottom edge", {200, 150}, {200, 400}, false, false, 2, {100, 200, 100, 0}},
        {"right edge", {295, 150}, {320, 150}, false, false, 7, {100, 100, 80, 100}},
        {"right edge past the left swaps", {295, 150}, {50, 150}, false, false, 7, {49, 100, 299, 100}},
        {"top edge", {200, 105}, {200, 60}, false, false, 4, {100, 60, 100, 100}},
        {"bottom-left corner", {105, 195}, {80, 250}, false, false, 8, {80, 100, 100, 50}},
        {"Shift with an edge resizes freely", {295, 150}, {320, 150}, true, false, 7, {100, 100, 80, 100}},
        // Ratio 2: the width decides (2 >= 300 / 200), y = 100 + (350 - 100) / 2.
        {"Shift bottom-right keeps the ratio", {295, 195}, {350, 350}, true, false, 10, {100, 100, 50, 75}},
        // Ratio 2 >= 300 / 200: the width decides, y = 300 - (400 - 90 - 100) / 2 - 100.
        {"Shift top-left keeps the ratio", {105, 105}, {90, 50}, true, false, 3, {90, 95, 100, 100}},
        {"Command right edge is symmetric", {295, 150}, {320, 150}, false, true, 7, {80, 100, 80, 100}},
        {"Command top edge is symmetric", {200, 105}, {200, 90}, false, true, 4, {100, 90, 100, 90}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(400, 300, {start});
        rig.r->act_mouse_press(c.from);
        EXPECT_EQ(rig.r->get_current_action(), c.action);
        rig.r->act_mouse_dragged_withShiftState_andWidthCmdState(c.to, c.shift, c.cmd);
        // Exactly one crop: the press reports nothing and the single drag step reports once.
        ASSERT_EQ(rig.heard.got.size(), 1u);
        EXPECT_EQ(rig.heard_last(), c.want);
        rig.r->act_mouse_release(c.to);
        EXPECT_EQ(rig.r->get_current_action(), 0u);
    }
}

TEST_F(PreviewGizmos, EveryDragStepStartsFromThePressAndAlignsToFour) {
    Rig rig(400, 300, {{100, 100, 100, 100}});
    rig.r->content.snap_to_multiple_4 = true;
    rig.r->act_mouse_press({200, 150});
    rig.r->act_mouse_dragged_withShiftState_andWidthCmdState({205, 150}, false, false);
    // Measured from the press, 107 rounds to 108. Had the steps accumulated, the first would have
    // left 104, and 104 + 2 = 106 would round down to 104 again. The right margin follows as 400 -
    // 108 - 200 = 92, so the width is kept.
    rig.r->act_mouse_dragged_withShiftState_andWidthCmdState({207, 150}, false, false);
    ASSERT_EQ(rig.heard.got.size(), 2u);
    EXPECT_EQ(rig.heard_last(), (Margins{108, 100, 92, 100}));  // 100 + 7 = 107 rounds up to 108
    // Back at the press point the zone is exactly where it began, so rounding in earlier steps
    // leaves no drift.
    rig.r->act_mouse_dragged_withShiftState_andWidthCmdState({200, 150}, false, false);
    EXPECT_EQ(rig.heard_last(), (Margins{100, 100, 100, 100}));
}

TEST_F(PreviewGizmos, PressFindsCornersFirstAndNeedsAnEditableActiveZone) {
    // A zone 20 wide: the corner and edge handles overlap; the corner wins.
    Rig narrow(400, 300, {{100, 100, 280, 100}});
    narrow.r->act_mouse_press({105, 105});
    EXPECT_EQ(narrow.r->get_current_action(), 3u);
    narrow.r->act_mouse_release({0, 0});
    narrow.r->act_mouse_press({110, 170});  // inside, away from the handles: move
    EXPECT_EQ(narrow.r->get_current_action(), 2u);
    narrow.r->act_mouse_release({0, 0});
    narrow.r->act_mouse_press({50, 50});  // outside
    EXPECT_EQ(narrow.r->get_current_action(), 0u);

    Rig locked(400, 300, {{100, 100, 100, 100}});
    locked.r->content.arr_crop_infos[0].is_editable = 0;
    // The same point starts a move when the zone is editable. Here the action stays 0, so the drag
    // that follows neither reports a crop nor changes the zone.
    locked.r->act_mouse_press({200, 150});
    EXPECT_EQ(locked.r->get_current_action(), 0u);
    locked.r->act_mouse_dragged_withShiftState_andWidthCmdState({250, 150}, false, false);
    EXPECT_TRUE(locked.heard.got.empty());
    EXPECT_EQ(locked.zone(), (Margins{100, 100, 100, 100}));

    // Space held: a press pans.
    Rig space(400, 300, {{100, 100, 100, 100}});
    // The return value tells whether the state changed, so repeating the same state gives false.
    EXPECT_TRUE(space.r->set_space_press_state(true));
    EXPECT_FALSE(space.r->set_space_press_state(true));
    space.r->act_mouse_press({200, 150});
    EXPECT_EQ(space.r->get_current_action(), 1u);
}

TEST_F(PreviewGizmos, SnappingWithinTenViewPointsFirstCandidateOnTies) {
    // 800 x 600 fitted into 400 x 300: ten view points are 20 source pixels.
    const struct {
        const char *what;
        std::vector<Margins> zones;
        // View points count double in source pixels. A right edge dragged to 395 is at 790, within
        // 20 of 800, and snaps; dragged to 388 it is at 776, 24 away, and stays. At 393 it is at
        // 786, where the zone edge 784 is nearer than 800, which leaves a margin of 16.
        GpuPoint2D from, to;
        Margins want;
    } cases[] = {
        {"right edge to the picture's edge", {{200, 200, 200, 200}}, {295, 150}, {395, 150}, {200, 200, 0, 200}},
        {"not beyond ten view points", {{200, 200, 200, 200}}, {295, 150}, {388, 150}, {200, 200, 24, 200}},
        // 790 is 10 pixels from 800 and from the other zone's left edge 780: the first wins.
        {"tie: the first candidate",
         {{200, 200, 200, 200}, {780, 0, 0, 0}},
         {295, 150},
         {395, 150},
         {200, 200, 0, 200}},
        {"nearer zone edge", {{200, 200, 200, 200}, {784, 0, 0, 0}}, {295, 150}, {393, 150}, {200, 200, 16, 200}},
        // A move: the left edge 200 - 190 = 10 lands on 0.
        {"move to the left edge", {{200, 200, 200, 200}}, {200, 150}, {105, 150}, {0, 200, 400, 200}},
        // A move: the moved right boundary 600 + 94 = 694 lands on the other zone's left edge 700.
        {"move to a zone", {{200, 200, 200, 200}, {700, 0, 0, 0}}, {200, 150}, {247, 150}, {300, 200, 100, 200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(800, 600, c.zones);
        // The first zone is the one dragged; further zones only offer their edges as candidates.
        rig.r->content.enable_snapping = true;
        rig.drag(c.from, c.to);
        ASSERT_FALSE(rig.heard.got.empty());
        EXPECT_EQ(rig.heard_last(), c.want);
    }
}

TEST_F(PreviewGizmos, ZoomAboutAPointKeepsItsPixelWithinBounds) {
    Rig rig(800, 600);
    const GpuPoint2D at{100, 75};
    // The fitted scale is 400 / 800 = 0.5, so view point (100, 75) shows source pixel (200, 150).
    const GpuPoint2D px = rig.r->source_pixel_at(at);
    EXPECT_DOUBLE_EQ(px.x, 200);
    EXPECT_DOUBLE_EQ(px.y, 150);
    // One step up leaves fit mode and goes from 0.5 to 1.0. The pan has to change with the scale,
    // or another pixel would end up under the point.
    rig.r->set_zoom_plus_at_point(at);
    EXPECT_FALSE(rig.r->content.is_zoom_fit);
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 1.0);
    EXPECT_EQ(rig.r->get_current_zoom_index_menu(), 4);
    const GpuPoint2D after = rig.r->source_pixel_at(at);
    EXPECT_NEAR(after.x, 200, 1e-3);
    EXPECT_NEAR(after.y, 150, 1e-3);
    rig.r->set_zoom_mouse_scroll_to_view_point(-5, at);  // a result at or below 0 keeps the scale
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 1.0);
    // The scroll amount is added to the factor, so 1.0 - 1 is exactly 0. That is refused like a
    // negative result, not clamped to the smallest zoom.
    rig.r->set_zoom_mouse_scroll_to_view_point(-1, at);
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 1.0);
    rig.r->set_zoom_mouse_scroll_center(0.5);
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 1.5);
    // 1.5 is not one of the menu's factors, hence -1.
    EXPECT_EQ(rig.r->get_current_zoom_index_menu(), -1);
    // More steps than needed in both directions, so the factor has to stop at its limits of 64 and
    // 1/64.
    for (int i = 0; i < 20; ++i) rig.r->set_zoom_plus();
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 64.0);
    for (int i = 0; i < 30; ++i) rig.r->set_zoom_moins();
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 1.0 / 64.0);
    // Entry 7 sets 1.0, the factor that read back as index 4 above, while entry 5 reads back as 5.
    // The number passed in is therefore not always the number returned.
    rig.r->set_zoom_from_context_menu(7);
    EXPECT_DOUBLE_EQ(rig.r->content.zoom_factor, 1.0);
    rig.r->set_zoom_from_context_menu(5);
    EXPECT_EQ(rig.r->get_current_zoom_index_menu(), 5);
    rig.r->set_zoom_fit();
    EXPECT_EQ(rig.r->get_current_zoom_index_menu(), 0);
    // Fitted, a pan drag only redraws.
    rig.r->set_middle_mouse_press_at_point({10, 10});
    rig.r->set_middle_mouse_dragged_at_point({60, 40});
    EXPECT_DOUBLE_EQ(rig.r->content.offset_pan.x, 0);
}

TEST_F(PreviewGizmos, ZoneUnderThePointIsTheLastInactiveOne) {
    Rig rig(400, 300, {{0, 0, 200, 150}, {100, 50, 100, 100}, {150, 100, 50, 50}}, 0);
    // This point lies in all three zones and the last one wins. (120, 60) is in zones 0 and 1
    // only, and (20, 20) is in the active zone 0 alone, which is skipped, so the result is the
    // "none" value 0xFFFFFFFF.
    EXPECT_EQ(rig.r->get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content({160, 120}), 2u);
    EXPECT_EQ(rig.r->get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content({120, 60}), 1u);
    EXPECT_EQ(rig.r->get_index_crop_zone_from_mouse_pos_hap_stand_gpu_pvw_content({20, 20}), 0xFFFFFFFFu);
}

}  // namespace

/*
 * Tests the dialog that divides a source picture into crop zones, either by a target size or by a
 * number of zones. The dialog takes its starting values from a shared settings object and computes
 * zones, result text and the state of Ok from its controls. Changing a control from code is
 * followed by a direct call of the delegate method, which triggers the new computation. The
 * settings are written back only when Ok closes the sheet.
 */
#include <gtest/gtest.h>

#include <set>

#include "toolkit_fixture.h"
#include "ui/toolkit/dialog_crop_auto_split.h"

using ui::Rect;

class CropAutoSplit : public uitest::UiTest {
protected:
    // Shared by all dialogs of one test, so a change made here, or stored by Ok, is the starting
    // point of the next make(). The initial values are size mode, 1920 by 1080, a horizontal count
    // of 1 and no overlap.
    std::shared_ptr<GlobalSettingsDialogCropDivide> settings = GlobalSettingsDialogCropDivide::init();
    DialogCropAutoSplit *make(uint32_t w, uint32_t h) {
        return keep(DialogCropAutoSplit::init_dialog_with_width_and_height_and_src_w_and_src_h_and_dialog_settings(
            650, 650, w, h, settings));
    }
    // A successful split gives a heading followed by one line per zone; a refusal gives a single
    // error line.
    static std::vector<std::string> lines(DialogCropAutoSplit *d) { return d->arr_results_txt; }
    static std::vector<uint32_t> widths(DialogCropAutoSplit *d) {
        std::vector<uint32_t> v;
        for (auto &i : d->arr_crop_items_res) v.push_back(i->crop_right_width);
        return v;
    }
    static bool ok_enabled(DialogCropAutoSplit *d) { return d->arr_btn_dialog[0]->is_enabled(); }
};

TEST_F(CropAutoSplit, SizeModeZonesNamesAndText) {
    auto *d = make(3840, 2160);
    ASSERT_EQ(d->arr_crop_items_res.size(), 4u);
    const auto &r = d->arr_crop_items_res;
    // Zones run left to right, then top to bottom: 3840 by 2160 holds two columns and two rows.
    const uint32_t xy[4][2] = {{0, 0}, {1920, 0}, {0, 1080}, {1920, 1080}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i]->name, "Crop0" + std::to_string(i + 1));
        EXPECT_EQ(r[i]->crop_left, xy[i][0]);
        EXPECT_EQ(r[i]->crop_top, xy[i][1]);
        // In the origin and size mode checked below, these two fields hold width and height, not
        // the right and bottom edges.
        EXPECT_EQ(r[i]->crop_right_width, 1920u);
        EXPECT_EQ(r[i]->crop_bottom_height, 1080u);
        EXPECT_EQ(r[i]->mode, uint32_t(HapStandCropMode_OriginAndSize));
    }
    ASSERT_EQ(lines(d).size(), 5u);
    EXPECT_EQ(lines(d)[0], "4 target crop zone");
    EXPECT_EQ(lines(d)[2], r[1]->get_crop_item_str());
    EXPECT_EQ(d->ui_text_results->get_string_value().rfind("4 target crop zone", 0), 0u);
    EXPECT_TRUE(ok_enabled(d));

    // One colour each, different within the batch.
    auto items = d->get_results_crop_items();
    std::set<std::tuple<float, float, float>> colours;
    for (auto &i : items) colours.insert({i->color.red, i->color.green, i->color.blue});
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_EQ(items[0], d->arr_crop_items_res[0]);
}

TEST_F(CropAutoSplit, RemaindersAndCounts) {
    auto *d = make(3000, 1000);
    // The last zone takes what is left, 3000 - 1920 = 1080, and the height is cut to the 1000 of
    // the source.
    EXPECT_EQ(widths(d), (std::vector<uint32_t>{1920, 1080}));
    EXPECT_EQ(d->arr_crop_items_res[1]->crop_left, 1920u);
    EXPECT_EQ(d->arr_crop_items_res[1]->crop_bottom_height, 1000u);

    settings->setMode(HapStand_AutosplitMode_TargetCount);
    settings->setHoriz_count(3);
    auto *c = make(1000, 1000);
    // 1000 / 3 is 333.3, which is raised to 336, a multiple of 4; the last zone gets 1000 - 2 *
    // 336 = 328. 1920 divides into three times 640 without a remainder.
    EXPECT_EQ(widths(c), (std::vector<uint32_t>{336, 336, 328}));
    auto *e = make(1920, 1080);
    EXPECT_EQ(widths(e), (std::vector<uint32_t>{640, 640, 640}));
    EXPECT_EQ(e->arr_crop_items_res[2]->crop_left, 1280u);
}

TEST_F(CropAutoSplit, RefusalsDisableOk) {
    auto *d = make(3, 1080);
    EXPECT_EQ(lines(d), (std::vector<std::string>{"Error\nInvalid src size"}));
    EXPECT_FALSE(ok_enabled(d));
    auto *o = make(3840, 2160);
    // An overlap equal to the zone width leaves a step of 1920 - 1920 = 0 from one zone to the
    // next, so no split is possible.
    o->ui_spin_horiz_overlap->set_value(1920);
    o->ViewSpinboxIntEval_Changed_withVal(0, 1920);
    EXPECT_EQ(lines(o), (std::vector<std::string>{"Error\nInvalid parameters"}));
    EXPECT_FALSE(ok_enabled(o));
    o->ui_spin_horiz_overlap->set_value(0);
    // 1918 leaves a remainder of 2 when divided by 4. That only shows the warning beside the
    // width; Ok stays enabled. The single call below takes up both the overlap and the size.
    o->ui_spin_horiz_size->set_value(1918);
    o->ViewSpinboxIntEval_Changed_withVal(0, 1918);
    EXPECT_TRUE(ok_enabled(o));
    EXPECT_FALSE(o->arr_picto_warn_val[0]->is_hidden());
    EXPECT_EQ(o->arr_picto_warn_val[0]->tooltip, "Crop width is not multiple of 4");
    EXPECT_TRUE(o->arr_picto_warn_val[1]->is_hidden());
}

TEST_F(CropAutoSplit, LayoutByMode) {
    auto *d = make(3840, 2160);
    // y grows upwards in this dialog: 650 - 10 - 25 = 615 for the top row, and each following row
    // lies 30 lower.
    EXPECT_EQ(d->ui_lab_mode->frame().y, 615);
    EXPECT_EQ(d->ui_combo_mode->frame(), (Rect{150, 615, 495, 25}));
    const double ys[] = {585, 555, 525, 495};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(d->arr_ui_spinbox_mode_size[i]->frame(), (Rect{150, ys[i], 100, 25}));
        // The 16-high icon is centred on its 25-high row, with 4.5 rounded up to 5.
        EXPECT_EQ(d->arr_picto_warn_val[i]->frame(), (Rect{255, ys[i] + 5, 16, 16}));
    }
    EXPECT_TRUE(d->ui_spin_horiz_count->is_hidden());
    EXPECT_EQ(d->ui_lab_results->frame().y, 460);
    EXPECT_EQ(d->ui_text_results->frame(), (Rect{10, 40, 630, 415}));

    // Index 1 in the list is mode 2, the split by count.
    d->ui_combo_mode->set_value(1);
    d->ViewCombobox2_ValueChanged(1);
    EXPECT_FALSE(d->ui_spin_horiz_count->is_hidden());
    EXPECT_EQ(d->ui_spin_verti_count->frame().y, 555);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_TRUE(d->arr_ui_spinbox_mode_size[i]->is_hidden());
        EXPECT_TRUE(d->arr_picto_warn_val[i]->is_hidden());
    }
    // The results label stays 35 below the last visible row: 495 - 35 = 460 by size, 555 - 35 =
    // 520 by count. The text fills the space from 40 up to 5 below the label, so it grows from 415
    // to 475.
    EXPECT_EQ(d->ui_lab_results->frame().y, 520);
    EXPECT_EQ(d->ui_text_results->frame(), (Rect{10, 40, 630, 475}));
}

TEST_F(CropAutoSplit, OkStoresEveryValueCancelNone) {
    ui::Window *w = make_window({0, 0, 900, 800});
    auto *d = make(3840, 2160);
    d->ui_spin_verti_size->set_value(540);
    d->ui_spin_horiz_count->set_value(5);
    int code = -1;
    w->begin_sheet(d, [&](int c) { code = c; });
    press(top_sheet(*w), "Cancel");
    drain();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(settings->verti_size, 1080u);
    EXPECT_EQ(settings->horiz_count, 1u);

    // Built from the settings that Cancel left alone, so the values have to be entered again.
    auto *e = make(3840, 2160);
    e->ui_spin_verti_size->set_value(540);
    e->ui_spin_horiz_count->set_value(5);
    e->ui_spin_verti_overlap->set_value(8);
    e->ViewSpinboxIntEval_Changed_withVal(0, 8);
    w->begin_sheet(e, [&](int c) { code = c; });
    press(top_sheet(*w), "Ok");
    drain();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(settings->mode, 1u);
    EXPECT_EQ(settings->verti_size, 540u);
    // The count is stored although the dialog is in size mode: Ok keeps the values of both modes.
    EXPECT_EQ(settings->horiz_count, 5u);
    EXPECT_EQ(settings->verti_overlap, 8u);
    EXPECT_EQ(settings->horiz_size, 1920u);
}

TEST_F(CropAutoSplit, ModeChosenInThePopup) {
    ui::Window *w = make_window({0, 0, 900, 800});
    auto *d = make(3840, 2160);
    w->begin_sheet(d, [](int) {});
    drain();
    click(d->ui_combo_mode);
    drain();
    ViewItemsSubMenu *m = d->ui_tmp_view_items_submenu;
    ASSERT_NE(m, nullptr);
    // The popup is a view inside the dialog's own content, not a separate window.
    EXPECT_EQ(m->superview(), d->content_view());
    advance(0.1);
    // The second line lies below the combo box.
    click(m->arrayViewLine[1]);
    drain();
    EXPECT_EQ(d->get_current_mode(), 2u);
    EXPECT_FALSE(d->ui_spin_horiz_count->is_hidden());
    // The dialog drops its pointer as soon as the choice is made, while the view may need a little
    // longer to leave. From here on m must not be used.
    EXPECT_EQ(d->ui_tmp_view_items_submenu, nullptr);
    // Switching to the count mode recomputes at once, and the initial counts give one zone.
    EXPECT_EQ(d->arr_crop_items_res.size(), 1u);
    advance(0.1);
    // Searching by type avoids touching m, which may already be destroyed.
    for (ui::View *v : d->content_view()->subviews()) EXPECT_EQ(dynamic_cast<ViewItemsSubMenu *>(v), nullptr);

    // An unknown mode in the settings is logged while the dialog is being created.
    settings->setMode(7);
    make(100, 100);
    EXPECT_TRUE(log().contains("Unknown autosplit mode : 7"));
}

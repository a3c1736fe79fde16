// The multicrop editor on its own: the lists' numbering, the rows' texts and pictures, add,
// remove, selection, the selected item's name, mode, transform and values, the several-
// files state, its layout, and which refresh each change asks for.
#include <gtest/gtest.h>

#include "ui/panels/view_multi_crop_params.h"
#include "ui/panels/view_video_crop_params.h"
#include "ui/taskparams/view_task_param_video_hap.h"
#include "uitest/uitest.h"

namespace {

struct RefreshCounter : DialogParamsRefreshDelegate {
    int preview = 0, gpu = 0;
    void DialogParamsRefresh_NeedPreviewRefresh() override { preview++; }
    void DialogParamsRefresh_NeedRefreshGpuPvw() override { gpu++; }
    void DialogParamsRefreshActiveCrop() override {}
};

CropItemRef edges(const std::string &name, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
    CropItemRef i = CropItem::init();
    i->name = name;
    i->crop_left = l, i->crop_top = t, i->crop_right_width = r, i->crop_bottom_height = b;
    return i;
}

CropItemRef origin_size(const std::string &name, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    CropItemRef i = edges(name, x, y, w, h);
    i->mode = HapStandCropMode_OriginAndSize;
    return i;
}

}  // namespace

TEST(ChoiceNumbering, MulticropLists) {
    EXPECT_EQ(ViewMultiCropParams::crop_mode_for_position(0), 2u);
    EXPECT_EQ(ViewMultiCropParams::crop_mode_for_position(1), 1u);
    EXPECT_EQ(ViewMultiCropParams::position_for_crop_mode(2), 0);
    EXPECT_EQ(ViewMultiCropParams::position_for_crop_mode(1), 1);
    // Positions 0 to 5 of the transform list and the transforms they stand for.
    const uint32_t transform[] = {0, 4, 5, 1, 2, 3};
    for (int64_t p = 0; p < 6; p++) {
        EXPECT_EQ(ViewMultiCropParams::transform_for_position(p), transform[p]);
        EXPECT_EQ(ViewMultiCropParams::position_for_transform(transform[p]), p);
    }
    for (int64_t p : {-1, 6, 40}) EXPECT_EQ(ViewMultiCropParams::transform_for_position(p), 0u);
    EXPECT_EQ(ViewMultiCropParams::uuid_str_to_index("12"), 12u);
    for (const char *bad : {"", "-1", "1x", "abc", " 3"})
        EXPECT_EQ(ViewMultiCropParams::uuid_str_to_index(bad), ViewMultiCropParams::kNoIndex) << bad;
}

class MulticropEditor : public uitest::UiTest {
protected:
    ui::Window *w = nullptr;
    ViewMultiCropParams *m = nullptr;
    RefreshCounter counter;
    void SetUp() override {
        uitest::UiTest::SetUp();
        w = make_window({0, 0, 500, 600}, true);
        m = w->content_view()->add_subview(ViewMultiCropParams::init_with_frame({10, 35, 450, 450}));
        m->delegateGlobalRefresh = &counter;
        m->set_src_width_and_src_height(1920, 1080);
        m->resize_view();
    }
    void load(std::vector<CropItemRef> items) {
        m->set_new_array_crop_items(items);
        m->refresh_content();
    }
    ViewItemMultiCrop *row(size_t i) { return static_cast<ViewItemMultiCrop *>(m->ui_list_crop->array_view.at(i)); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CropItemRef &i : m->arr_crop_items) out.push_back(i->name);
        return out;
    }
};

TEST_F(MulticropEditor, AnEmptyListGetsCrop01WithoutSelection) {
    m->refresh_content();
    ASSERT_EQ(m->arr_crop_items.size(), 1u);
    const CropItem &item = *m->arr_crop_items[0];
    EXPECT_EQ(item.name, "Crop01");
    EXPECT_FALSE(item.isSelected);
    EXPECT_EQ(item.color.alpha, 1.0f);
    EXPECT_EQ(m->ui_list_crop->get_items_view_count(), 1u);
    EXPECT_EQ(row(0)->ui_lab_name->string_value(), "Crop01 : No crop");
    EXPECT_TRUE(m->ui_crop_values->is_hidden());
    EXPECT_TRUE(m->ui_combo_transform_mode->is_hidden());
    EXPECT_FALSE(m->ui_btn_remove->is_enabled());
    EXPECT_FALSE(m->ui_combo_crop_mode->is_enabled());
    EXPECT_EQ(m->ui_name_entry->string_value(), "");
    // Refreshing again makes nothing more.
    m->refresh_content();
    EXPECT_EQ(m->arr_crop_items.size(), 1u);
}

// Each row's text and pictures come from the item's geometry on the source.
TEST_F(MulticropEditor, RowTextsAndPictures) {
    CropItemRef rotated = CropItem::init();
    rotated->name = "R";
    rotated->transform_mode = 1;
    load({edges("Whole", 0, 0, 0, 0), edges("", 0, 0, 2, 0), origin_size("Wide", 0, 0, 1918, 1080),
          edges("Out", 1000, 0, 1000, 0), rotated, edges("Four", 8, 4, 8, 4)});
    struct Case {
        std::string text;
        bool warn, error;
        std::string tooltip;
    };
    const Case cases[] = {
        {"Whole : No crop", false, false, ""},
        {"Untitled : Crop : Right : 2px, Width : 1918px, Height : 1080px", true, false,
         "Crop output width not multiple 4"},
        {"Wide : Crop : X : 0px, Y : 0px, Width : 1918px, Height : 1080px", true, false,
         "Crop output width not multiple 4"},
        {"Out : ", false, true, ""},
        {"R : Rotate 90° Clockwise", false, false, ""},
        {"Four : Crop : Left : 8px, Top : 4px, Right : 8px, Bottom : 4px, Width : 1904px, Height : 1072px", false,
         false, ""},
    };
    ASSERT_EQ(m->ui_list_crop->get_items_view_count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        ViewItemMultiCrop *r = row(i);
        EXPECT_EQ(r->ui_lab_name->string_value(), cases[i].text);
        EXPECT_EQ(!r->ui_picto_warn_crop_not_multiple_4->is_hidden(), cases[i].warn);
        EXPECT_EQ(!r->ui_picto_err_invalid_crop->is_hidden(), cases[i].error);
        if (cases[i].warn) {
            EXPECT_EQ(r->ui_picto_warn_crop_not_multiple_4->tool_tip(), cases[i].tooltip);
        }
        // The label makes room for a picture.
        r->set_frame({0, 0, 300, 35});
        r->resize_view();
        EXPECT_EQ(r->ui_lab_name->frame().width, cases[i].warn || cases[i].error ? 225 : 270);
        EXPECT_EQ(r->ui_picto_err_invalid_crop->frame().x, 255);
        EXPECT_EQ(r->ui_color->frame().y, 10);
    }
    EXPECT_TRUE(log().contains("Invalid crop"));
}

// An invalid item prints its whole geometry on standard output.
TEST_F(MulticropEditor, InvalidCropPrintsItsGeometry) {
    testing::internal::CaptureStdout();
    load({edges("Big", 1000, 0, 1000, 0)});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HAP Stand Crop Scale ::\n\tSrc dim : 1920 x 1080\n\tCrop mode : EdgesCrop\n"
                       "\tCrop : Top : 0; Left : 1000; Bottom : 0, Right : 1000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\thave_crop_error : 1\n"), std::string::npos) << out;
}

TEST_F(MulticropEditor, AddCopiesTheSelectedItem) {
    load({edges("Crop01", 0, 0, 0, 0), edges("Crop02", 16, 8, 4, 4)});
    m->select_crop_at_index(1);
    m->arr_crop_items[1]->transform_mode = 2;
    m->refresh_content();
    const ZelColorFloat before = m->arr_crop_items[1]->color;
    m->ViewBtnText_Clic_with_modifiers(1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Crop01", "Crop02", "Crop03"}));
    const CropItem &added = *m->arr_crop_items[2];
    EXPECT_EQ(added.crop_left, 16u);
    EXPECT_EQ(added.crop_top, 8u);
    EXPECT_EQ(added.transform_mode, 2u);
    EXPECT_EQ(m->get_index_first_selected_item(), 2u);
    EXPECT_FALSE(m->arr_crop_items[1]->isSelected);
    EXPECT_NE(m->arr_crop_items[2].get(), m->arr_crop_items[1].get());
    EXPECT_EQ(m->arr_crop_items[1]->color.red, before.red);
    EXPECT_EQ(counter.preview, 1);
    EXPECT_EQ(counter.gpu, 0);

    // Without a selection the last item is the model; a gap in the names is filled.
    m->deselect_all_crops();
    m->arr_crop_items.erase(m->arr_crop_items.begin());
    m->act_btn_add();
    EXPECT_EQ(names(), (std::vector<std::string>{"Crop02", "Crop03", "Crop01"}));
    EXPECT_EQ(m->arr_crop_items[2]->transform_mode, 2u);
}

TEST_F(MulticropEditor, RemoveKeepsOneItem) {
    load({edges("A", 0, 0, 0, 0)});
    m->select_crop_at_index(0);
    m->act_btn_remove();
    EXPECT_TRUE(log().contains("Can't delete last crop item"));
    EXPECT_EQ(m->arr_crop_items.size(), 1u);
    EXPECT_EQ(counter.preview, 0);

    load({edges("A", 0, 0, 0, 0), edges("B", 0, 0, 0, 0), edges("C", 0, 0, 0, 0)});
    m->deselect_all_crops();
    m->act_btn_remove();
    EXPECT_TRUE(log().contains("Can't delete crop item without selected item"));
    EXPECT_EQ(m->arr_crop_items.size(), 3u);

    m->select_crop_at_index(0);
    m->refresh_content();
    EXPECT_TRUE(m->ui_btn_remove->is_enabled());
    m->ViewBtnText_Clic_with_modifiers(2, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(m->get_index_first_selected_item(), 1u);
    EXPECT_EQ(counter.preview, 1);
}

// Selecting asks the preview for a redraw only; the selected item fills the controls.
TEST_F(MulticropEditor, SelectionByRowsAndBesideThem) {
    CropItemRef b = origin_size("B", 8, 4, 640, 360);
    b->transform_mode = 4;
    load({edges("A", 4, 0, 0, 0), b});
    m->resize_view();
    click(row(1));
    drain();
    EXPECT_EQ(m->get_index_first_selected_item(), 1u);
    EXPECT_TRUE(row(1)->isSelected);
    EXPECT_EQ(counter.gpu, 1);
    EXPECT_EQ(counter.preview, 0);
    EXPECT_EQ(m->ui_name_entry->string_value(), "B");
    EXPECT_EQ(m->ui_combo_crop_mode->get_str_value(), "Origin & Size");
    EXPECT_EQ(m->ui_combo_transform_mode->get_str_value(), "Horizontal Flip");
    EXPECT_EQ(m->ui_crop_values->ui_spin_crop_width->get_value(), 640);
    EXPECT_FALSE(m->ui_crop_values->is_hidden());

    m->ViewScrollReorganisableList_ClicOutside_for_scroll(0);
    EXPECT_EQ(m->get_index_first_selected_item(), ViewMultiCropParams::kNoIndex);
    EXPECT_EQ(counter.gpu, 2);
    m->ViewScrollReorganisableList_ClicOutside_for_scroll(0);
    EXPECT_EQ(counter.gpu, 2);
    // A row uuid that is no index changes nothing.
    m->ViewScrollReorganisableList_Item_Clic_for_scroll("7", 0);
    EXPECT_EQ(counter.gpu, 2);
    // Dragging never reorders.
    EXPECT_FALSE(m->ui_list_crop->enable_reorganize);
}

TEST_F(MulticropEditor, ModeTransformAndValuesGoToTheSelectedItem) {
    load({edges("A", 8, 4, 16, 12)});
    m->select_crop_at_index(0);
    m->refresh_content();
    m->set_combo_transform_mode_value(3);
    EXPECT_EQ(m->arr_crop_items[0]->transform_mode, 1u);
    EXPECT_EQ(counter.preview, 1);

    m->ui_crop_values->ui_spin_crop_width->set_value(800);
    m->ui_crop_values->ui_spin_crop_height->set_value(600);
    m->set_combo_crop_mode_value(1);
    const CropItem &item = *m->arr_crop_items[0];
    EXPECT_EQ(item.mode, 1u);
    EXPECT_EQ(item.crop_left, 8u);
    EXPECT_EQ(item.crop_right_width, 800u);
    EXPECT_EQ(item.crop_bottom_height, 600u);
    EXPECT_EQ(m->ui_crop_values->crop_mode, 1u);
    EXPECT_EQ(counter.preview, 2);

    m->ui_crop_values->ui_spin_crop_left->set_value(20);
    m->ViewCropValues_SpinboxChange();
    EXPECT_EQ(m->arr_crop_items[0]->crop_left, 20u);
    EXPECT_EQ(counter.preview, 3);

    // Without a selection nothing is written nor asked.
    m->deselect_all_crops();
    m->set_combo_transform_mode_value(1);
    m->ViewCropValues_SpinboxChange();
    EXPECT_TRUE(log().contains("Invalid index selected during spinbox change"));
    EXPECT_EQ(m->arr_crop_items[0]->transform_mode, 1u);
    EXPECT_EQ(counter.preview, 3);
}

TEST_F(MulticropEditor, NameAndColourOfTheSelectedItem) {
    load({edges("A", 0, 0, 0, 0), edges("B", 0, 0, 0, 0)});
    m->select_crop_at_index(1);
    m->refresh_content();
    EXPECT_FALSE(m->ui_name_entry->is_editable());
    m->ui_name_entry->set_string_value("");
    m->controlTextDidEndEditing(m->ui_name_entry);
    EXPECT_EQ(m->arr_crop_items[1]->name, "");
    EXPECT_EQ(counter.preview, 1);
    m->refresh_content();
    EXPECT_EQ(row(1)->ui_lab_name->string_value(), "Untitled : No crop");
    m->controlTextDidEndEditing(nullptr);
    EXPECT_TRUE(log().contains("Unknown text entry"));
    EXPECT_EQ(counter.preview, 1);

    m->ViewParamsColor_ValueChanged_withColor(0, ui::Color{0, 0.5, 1, 1});
    EXPECT_EQ(m->arr_crop_items[0]->color.green, 0.5f);
    EXPECT_EQ(m->arr_crop_items[0]->color.blue, 1.0f);
    EXPECT_EQ(counter.gpu, 1);
    EXPECT_EQ(counter.preview, 1);
    // The colour panel's close report changes nothing.
    m->ViewParamsColor_ValueEndChanged_withColor(0, ui::Color{1, 1, 1, 1});
    EXPECT_EQ(m->arr_crop_items[0]->color.green, 0.5f);
}

TEST_F(MulticropEditor, OnlyItemsValidForMulticropAreTaken) {
    CropItemRef screen = CropItem::init();
    screen->set_default_mode_screen_ratio();
    CropItemRef a = edges("A", 0, 0, 0, 0), b = edges("B", 0, 0, 0, 0);
    load({a, screen, b});
    ASSERT_EQ(m->arr_crop_items.size(), 2u);
    EXPECT_EQ(m->arr_crop_items[0], a);  // the same objects
    EXPECT_EQ(m->arr_crop_items[1], b);
    m->set_new_array_crop_items({});
    EXPECT_TRUE(log().contains("DEV ? : Empty array crop items set multicrop"));
    EXPECT_EQ(m->arr_crop_items.size(), 2u);
}

// Tasks with different lists show only the note, with or without a common source size.
TEST_F(MulticropEditor, SeveralFilesShowOnlyTheNote) {
    for (uint32_t size : {1920u, 0u}) {
        SCOPED_TRACE(size);
        load({edges("A", 0, 0, 0, 0)});
        m->set_src_width_and_src_height(size, size ? 1080 : 0);
        m->setIsMultipleFiles(true);
        m->refresh_content();
        m->resize_view();
        EXPECT_FALSE(m->ui_msg_multiple_files->is_hidden());
        EXPECT_EQ(m->ui_msg_multiple_files->string_value(), "Multiples files");
        EXPECT_EQ(m->ui_msg_multiple_files->frame().y, 450 - 30);
        for (ui::View *v : std::initializer_list<ui::View *>{
                 m->ui_list_crop, m->ui_btn_add, m->ui_btn_remove, m->ui_btn_auto_split, m->ui_btn_import,
                 m->ui_btn_export, m->ui_name_entry, m->ui_lab_crop_mode, m->ui_combo_crop_mode, m->ui_crop_values,
                 m->ui_lab_transform_mode, m->ui_combo_transform_mode})
            EXPECT_TRUE(v->is_hidden());
        m->setIsMultipleFiles(false);
        m->refresh_content();
        EXPECT_TRUE(m->ui_msg_multiple_files->is_hidden());
        EXPECT_FALSE(m->ui_list_crop->is_hidden());
        EXPECT_FALSE(m->ui_btn_export->is_hidden());
    }
}

// Rows go down from 5 points below the top edge and take 445 of the 450 points.
TEST_F(MulticropEditor, Layout) {
    load({edges("A", 0, 0, 0, 0)});
    m->select_crop_at_index(0);
    m->refresh_content();
    m->resize_view();
    const double H = 450;
    EXPECT_EQ(m->ui_list_crop->frame(), (ui::Rect{0, H - 205, 450, 200}));
    EXPECT_EQ(m->ui_btn_add->frame().y, H - 235);
    // Five 80-wide buttons 5 apart, centred in 450.
    EXPECT_EQ(m->ui_btn_add->frame().x, 15);
    EXPECT_EQ(m->ui_btn_export->frame().x, 355);
    EXPECT_EQ(m->ui_name_entry->frame(), (ui::Rect{0, H - 265, 450, 25}));
    EXPECT_EQ(m->ui_combo_crop_mode->frame(), (ui::Rect{95, H - 295, 355, 25}));
    EXPECT_EQ(m->ui_crop_values->frame(), (ui::Rect{0, H - 415, 450, 120}));
    EXPECT_EQ(m->ui_combo_transform_mode->frame(), (ui::Rect{95, H - 445, 355, 25}));
    // A narrower editor hides the buttons that would pass its right edge.
    m->set_frame({10, 35, 300, 450});
    m->resize_view();
    EXPECT_EQ(m->ui_btn_add->frame().x, 0);
    EXPECT_FALSE(m->ui_btn_auto_split->is_hidden());
    EXPECT_TRUE(m->ui_btn_import->is_hidden());
    EXPECT_TRUE(m->ui_btn_export->is_hidden());
}

TEST_F(MulticropEditor, ButtonsReportToTheDialog) {
    struct Recorder : ViewMultiCropDelegate {
        std::vector<std::string> calls;
        void ViewMultiCrop_ClicAutoSplit() override { calls.push_back("divide"); }
        void ViewMultiCrop_ClicImport() override { calls.push_back("import"); }
        void ViewMultiCrop_ClicExport() override { calls.push_back("export"); }
    } rec;
    m->delegateView = &rec;
    load({edges("A", 0, 0, 0, 0)});
    for (uint64_t tag : {3, 4, 5, 9}) m->ViewBtnText_Clic_with_modifiers(tag, 0);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"divide", "import", "export"}));
    EXPECT_TRUE(log().contains("Unknown btn text : 9"));
    EXPECT_EQ(m->ui_btn_auto_split->tool_tip(), "Create crop items based on size or count");
}

// In the crop group: shown in Multicrop only, refreshed with the group, and switched off
// with the video.
TEST_F(MulticropEditor, InTheCropGroup) {
    auto *g = w->content_view()->add_subview(ViewVideoCropParams::init_with_frame({0, 0, 480, 25}));
    g->set_close_state(false);
    ViewMultiCropParams *e = g->ui_multicrop_params;
    g->ui_combo_crop_mode->set_value(4);
    g->refresh_content();
    EXPECT_EQ(g->get_content_height_for_width(480), 500);
    EXPECT_FALSE(e->is_hidden());
    EXPECT_EQ(e->arr_crop_items.size(), 1u);  // the refresh made Crop01
    g->set_frame({0, 0, 480, g->get_need_height_for_width(480)});
    g->resize_view();
    EXPECT_EQ(e->frame(), (ui::Rect{10, 35, 455, 450}));
    g->set_enabled_state(false);
    EXPECT_FALSE(e->ui_btn_add->is_enabled());
    EXPECT_FALSE(e->ui_btn_import->is_enabled());
    EXPECT_FALSE(e->ui_list_crop->array_view.at(0)->isEnabled);
    EXPECT_FALSE(e->ui_crop_values->is_enabled);
    g->set_enabled_state(true);
    EXPECT_TRUE(e->ui_btn_add->is_enabled());
    // Tasks of different crop modes: only the mode row.
    g->ui_combo_crop_mode->set_is_multiple_val();
    g->refresh_content();
    EXPECT_TRUE(e->is_hidden());
}

// The page's side: the editor's items valid for a multicrop, or none in the several-files
// state.
TEST_F(MulticropEditor, PageAccessors) {
    auto page = ViewTaskParamVideoHap::init_with_frame({0, 0, 400, 600});
    ViewMultiCropParams *e = page->ui_crop_params->ui_multicrop_params;
    CropItemRef a = edges("A", 0, 0, 0, 0), b = origin_size("B", 0, 0, 64, 32);
    page->set_multicrop_item({a, b});
    bool mv = true;
    EXPECT_EQ(page->get_array_multi_crop_items(&mv), (std::vector<CropItemRef>{a, b}));
    EXPECT_FALSE(mv);
    // An item that became unfit is left out.
    b->set_default_mode_screen_ratio();
    EXPECT_EQ(page->get_array_multi_crop_items(&mv), (std::vector<CropItemRef>{a}));
    EXPECT_TRUE(log().contains("Warning : invalid crop item in multicrop ?"));
    page->set_mv_multicrop_item();
    EXPECT_TRUE(e->isMultipleFiles);
    EXPECT_TRUE(page->get_array_multi_crop_items(&mv).empty());
    EXPECT_TRUE(mv);
    page->set_multicrop_item({b, a});
    EXPECT_FALSE(e->isMultipleFiles);
    EXPECT_EQ(e->arr_crop_items, (std::vector<CropItemRef>{a}));
}

// Samples the gallery's pictures drawn on a real X server (Xvfb): palette colours of
// backgrounds, label texts and buttons. No whole-image comparison.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <string>

#include "gallery_layout.h"
#include "testutil/testutil.h"

using namespace gallery_layout;

namespace {

class Screenshots : public ::testing::Test {
protected:
    // Runs the gallery for one page (under a private Xvfb when no display is set) and
    // reads its picture.
    QImage page(const std::string &name) {
        std::string cmd = "QT_QPA_PLATFORM=xcb " + testutil::shell_quote(ZELQA_UI_GALLERY) + " " +
                          testutil::shell_quote(dir_.path()) + " " + name + " 2>&1";
        const char *display = getenv("DISPLAY");
        if (!display || !*display) {
            if (testutil::require_tool("xvfb-run").empty()) return QImage();
            cmd = "xvfb-run -a -s '-screen 0 1280x1024x24' sh -c " + testutil::shell_quote(cmd);
        }
        auto r = testutil::run_command(cmd);
        EXPECT_EQ(r.status, 0) << r.output;
        QImage img(QString::fromStdString(dir_.file(name + ".png")));
        EXPECT_FALSE(img.isNull()) << name << ".png was not written\n" << r.output;
        return img.convertToFormat(QImage::Format_RGB32);
    }
    testutil::TempDir dir_;
};

QColor at(const QImage &img, int x, int y) { return QColor(img.pixel(x, y)); }

// The brightest pixel of a rectangle: the inside of the glyphs for light text on dark.
QColor brightest(const QImage &img, const QRect &r) {
    QColor best(0, 0, 0);
    for (int y = r.top(); y <= r.bottom(); y++)
        for (int x = r.left(); x <= r.right(); x++) {
            QColor c = at(img, x, y);
            if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue()) best = c;
        }
    return best;
}

void expect_near(const QColor &c, int r, int g, int b, int tol, const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(c.red(), r, tol);
    EXPECT_NEAR(c.green(), g, tol);
    EXPECT_NEAR(c.blue(), b, tol);
}

}  // namespace

TEST_F(Screenshots, LabelTypesShowTheirColours) {
    QImage img = page("labels");
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), kLabelsWidth);
    expect_near(at(img, kLabelsWidth - 3, 3), 6, 11, 14, 0, "window background");
    struct Case {
        int type;
        int r, g, b;
    };
    // Text colours, read in the glyphs of large enough faces; small faces never cover a
    // whole pixel, so their brightest pixel only needs to come close.
    const Case cases[] = {{0, 213, 213, 213}, {1, 255, 255, 255}, {6, 106, 186, 253}, {7, 106, 186, 253},
                          {8, 255, 255, 255}, {9, 255, 255, 255}, {10, 255, 255, 255}, {11, 255, 255, 255}};
    for (const Case &c : cases) {
        QColor t = brightest(img, QRect(kLabelX, label_row_y(c.type), kLabelW, kLabelH));
        int tol = c.type >= 9 ? 4 : 40;
        expect_near(t, c.r, c.g, c.b, tol, "label type " + std::to_string(c.type));
        // Disabled at alpha 0.6 over the background: dimmer than the enabled text.
        QColor d = brightest(img, QRect(kLabelDisabledX, label_row_y(c.type), kLabelW, kLabelH));
        EXPECT_LT(d.red() + d.green() + d.blue(), t.red() + t.green() + t.blue()) << "type " << c.type;
    }
    // The blue types are blue: more blue than red.
    QColor blue = brightest(img, QRect(kLabelX, label_row_y(6), kLabelW, kLabelH));
    EXPECT_GT(blue.blue(), blue.red() + 80);
    // Type 9 is white at full strength, disabled 0.6 of it over the background.
    QColor dis = brightest(img, QRect(kLabelDisabledX, label_row_y(9), kLabelW, kLabelH));
    expect_near(dis, int(0.6 * 255 + 0.4 * 6), int(0.6 * 255 + 0.4 * 11), int(0.6 * 255 + 0.4 * 14), 4, "disabled type 9");
    expect_near(at(img, kLabelX + 2, kWarningLabelY + 2), 243, 175, 73, 0, "warning background");
    QColor err = brightest(img, QRect(kLabelX, kErrorLabelY, kLabelW, kLabelH));
    expect_near(err, 255, 38, 0, 6, "error text");
}

TEST_F(Screenshots, ButtonsShowTheirBackgroundsAndPictures) {
    QImage img = page("buttons");
    ASSERT_FALSE(img.isNull());
    auto corner = [&](int i) { return at(img, text_button_x(i) + 2, kTextButtonY + 2); };
    expect_near(corner(0), 6, 11, 14, 0, "plain button: no background");
    expect_near(corner(1), 35, 45, 54, 0, "rollover button");
    expect_near(corner(2), 69, 88, 106, 0, "rollover button under the pointer");
    expect_near(corner(3), int(0.6 * 35 + 0.4 * 6 + 0.5), int(0.6 * 45 + 0.4 * 11 + 0.5), int(0.6 * 54 + 0.4 * 14 + 0.5), 2,
                "disabled rollover button");
    QColor title = brightest(img, QRect(text_button_x(0), kTextButtonY, kTextButtonW, kTextButtonH));
    expect_near(title, 255, 255, 255, 20, "button title");
    // PLAY is a white triangle: its middle is white; disabled, half of it.
    auto middle = [&](int i) { return at(img, picture_x(i) + kPictureSize / 2, kPictureY + kPictureSize / 2); };
    expect_near(middle(0), 255, 255, 255, 2, "play");
    expect_near(middle(kDisabledPictureIndex), 131, 133, 135, 3, "disabled play");
}

TEST_F(Screenshots, ScrollListShowsItsBarRowsAndInsertBar) {
    QImage img = page("scroll");
    ASSERT_FALSE(img.isNull());
    // Content y 2 + 37 i - 20 is the top of row i on screen, below the list's top at 10.
    auto row_top = [&](int i) { return kListY + 2 + 37 * i - kScrolledBy; };
    expect_near(at(img, kListX + 1, row_top(1) + 10), 50, 64, 77, 0, "list background beside the rows");
    expect_near(at(img, kListX + 250, row_top(1) + 10), 18, 33, 42, 0, "odd row");
    expect_near(at(img, kListX + 250, row_top(2) + 10), 15, 28, 36, 0, "even row");
    expect_near(at(img, kListX + 150, row_top(3) - 2), 170, 170, 170, 0, "insert bar");
    expect_near(at(img, kListX + 250, row_top(1) + 36), 50, 64, 77, 0, "gap between rows");
}

TEST_F(Screenshots, ReorderableListShowsStripesSelectionGapsAndInsertBar) {
    QImage img = page("list");
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), kReorgWidth);
    struct Case {
        int row;
        int r, g, b;
    };
    const Case cases[] = {{0, 15, 28, 36}, {1, 18, 33, 42}, {2, 69, 88, 106}, {3, 18, 33, 42}};
    // A point right of the captions, inside each row.
    for (const Case &c : cases)
        expect_near(at(img, kReorgX + kReorgW - 20, reorg_row_top(c.row) + 17), c.r, c.g, c.b, 0,
                    "row " + std::to_string(c.row));
    // Rows start 2 points in from the list's edges; the list's own colour shows around them.
    expect_near(at(img, kReorgX + 1, reorg_row_top(1) + 17), 6, 11, 14, 0, "left margin");
    expect_near(at(img, kReorgX + kReorgW - 1, reorg_row_top(1) + 17), 6, 11, 14, 0, "right margin");
    expect_near(at(img, kReorgX + 2, reorg_row_top(1) + 17), 18, 33, 42, 0, "row's first column");
    expect_near(at(img, kReorgX + 150, reorg_row_top(1) + 36), 6, 11, 14, 0, "gap between rows 1 and 2");
    expect_near(at(img, kReorgX + 150, reorg_row_top(kReorgRows) + 20), 6, 11, 14, 0, "below the rows");
    expect_near(at(img, kReorgX + 150, reorg_row_top(kReorgBarAbove) - 1), 170, 170, 170, 0, "insert bar");
    // The selected row's caption is white on the selection colour.
    QColor t = brightest(img, QRect(kReorgX + 12, reorg_row_top(kReorgSelected), 150, 35));
    expect_near(t, 255, 255, 255, 40, "selected row caption");
}

TEST_F(Screenshots, ControlsShowTheirPalette) {
    QImage img = page("controls");
    ASSERT_FALSE(img.isNull());
    // Combo boxes: the control colour, dimmed text when disabled.
    expect_near(at(img, kComboX + 2, kComboY + 2), 35, 45, 54, 0, "combo box");
    QColor on = brightest(img, QRect(kComboX, kComboY, kComboW, kComboH));
    QColor off = brightest(img, QRect(kComboX, kComboY + 68, kComboW, kComboH));
    expect_near(on, 255, 255, 255, 30, "combo box text");
    EXPECT_LT(off.red(), on.red());
}

TEST_F(Screenshots, SwatchesFillWithTheirColourOverTheCheckerboard) {
    QImage img = page("swatches_links");
    ASSERT_FALSE(img.isNull());
    ASSERT_GE(img.width(), kSwatchesWidth);
    int mid_y = kSwatchY + kSwatchH / 2;
    expect_near(at(img, swatch_x(0) + 20, mid_y), 0, 0, 0, 1, "black");
    expect_near(at(img, swatch_x(1) + 20, mid_y), 255, 38, 0, 1, "red");
    expect_near(at(img, swatch_x(2) + 20, mid_y), 106, 186, 253, 1, "light blue");
    // Half orange over the white square at the top-left and over the grey one beside it.
    expect_near(at(img, swatch_x(3) + 5, kSwatchY + 5), 249, 215, 164, 2, "orange over white");
    expect_near(at(img, swatch_x(3) + 15, kSwatchY + 5), 206, 173, 122, 2, "orange over light grey");
}

TEST_F(Screenshots, SplitShowsItsPanesAndThinDivider) {
    QImage img = page("split");
    ASSERT_FALSE(img.isNull());
    // Left pane (list rows colour) to 0.6 of 599, the divider, then the right panes.
    expect_near(at(img, 100, 200), 15, 28, 36, 1, "left pane");
    expect_near(at(img, 355, 200), 15, 28, 36, 1, "left pane at its edge");
    expect_near(at(img, 500, 50), 23, 43, 55, 1, "top right pane");
    expect_near(at(img, 500, 300), 50, 64, 77, 1, "bottom right pane");
    bool divider = false;
    for (int x = 357; x <= 362; x++)
        if (at(img, x, 200) == QColor(0, 0, 0)) divider = true;
    EXPECT_TRUE(divider);
}

TEST_F(Screenshots, QueueRowsShowStateSelectionAndProgressColours) {
    QImage img = page("queue");
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), kQueueWidth);
    struct Rgb {
        int r, g, b;
    };
    auto row_colour = [](int i) -> Rgb {
        const bool selected = i == kQueueSelectedRow, odd = i % 2 == 1;
        switch (queue_row_state(i)) {
        case 4: case 7: case 8: return selected ? Rgb{216, 132, 69} : odd ? Rgb{184, 97, 27} : Rgb{169, 84, 19};
        case 6: return selected ? Rgb{96, 132, 78} : odd ? Rgb{47, 82, 38} : Rgb{39, 72, 22};
        default: return selected ? Rgb{50, 64, 77} : odd ? Rgb{18, 33, 42} : Rgb{15, 28, 36};
        }
    };
    for (int i = 0; i < kQueueRows; i++) {
        const Rgb c = row_colour(i);
        expect_near(at(img, 300, queue_row_top(i) + 2), c.r, c.g, c.b, 0, "row " + std::to_string(i));
    }
    expect_near(at(img, 300, queue_row_top(1) - 1), 6, 11, 14, 0, "list background between rows");
    expect_near(at(img, 300, kQueueListY), 6, 11, 14, 0, "list background above the rows (no insert bar)");
    // Fills: running green, paused yellow, ended grey; an empty bar shows its track.
    const int x = kQueueTrackX + 30;
    expect_near(at(img, x, queue_track_mid_y(1)), 0, 159, 115, 2, "running fill");
    expect_near(at(img, x, queue_track_mid_y(5)), 254, 178, 7, 2, "paused fill");
    expect_near(at(img, x, queue_track_mid_y(2)), 111, 111, 111, 2, "ended fill");
    expect_near(at(img, x, queue_track_mid_y(0)), 11, 13, 16, 2, "empty track");
    // The running fill stops at 42 % of the track.
    expect_near(at(img, kQueueTrackX + 186 * kQueueProgressPercent / 100 + 4, queue_track_mid_y(1)), 11, 13, 16, 2,
                "track past the fill");
    expect_near(at(img, kQueueWidth - 3, kQueueEditY + 2), 50, 64, 77, 0, "edit bar");
}

// The preview drawn on OpenGL: the letterbox beside a fitted photo, the outline of the
// selected crop zone and its top-left handle.
TEST_F(Screenshots, PreviewLetterboxAndSelectedCropZone) {
    QImage img = page("preview");
    ASSERT_FALSE(img.isNull());
    expect_near(at(img, 14, 140), 5, 10, 13, 2, "letterbox left of the fitted photo");
    // Fourth cell at (460, 290): the photo fitted at 0.675 from x 477.5; the selected zone
    // spans photo x 260..500, y 120..320.
    expect_near(at(img, 654, 400), 255, 153, 0, 3, "selected zone outline");
    expect_near(at(img, 658, 374), 255, 255, 255, 3, "top-left handle");
    const QColor inside = at(img, 700, 470);  // under the 30 % fill: orange-tinted photo
    EXPECT_GT(inside.red(), inside.blue());
}

TEST_F(Screenshots, PopupLinesLitAndPlainOverTheWindow) {
    QImage img = page("popup_list");
    ASSERT_FALSE(img.isNull());
    ASSERT_GE(img.width(), kPopupWidth);
    // 5 pixels in from the lines' left edge, clear of the centred names.
    const int x = kPopupComboX + 5;
    expect_near(at(img, x, popup_line_top(0) + 12), 35, 45, 54, 1, "plain line");
    expect_near(at(img, x, popup_line_top(kPopupLitLine) + 12), 69, 88, 106, 1, "lit submenu parent");
    expect_near(at(img, kPopupComboX + kPopupComboW + 5, popup_line_top(kPopupLitLine + 2) + 12), 35, 45, 54, 1,
                "submenu line");
    expect_near(at(img, kPopupWidth - 20, 20), 6, 11, 14, 1, "window below the popup");
}

// The preview pane on a HAP Q frame of coffee.png: the letterbox beside the fitted photo,
// the outline and a handle of the selected multicrop zone, the outline of another.
TEST_F(Screenshots, PreviewPaneLetterboxZonesAndHandle) {
    QImage img = page("preview_pane");
    ASSERT_FALSE(img.isNull());
    const int *lb = kPaneLetterbox;
    expect_near(at(img, 15, 110), lb[0], lb[1], lb[2], 2, "letterbox left of the fitted photo");
    const double x0 = 2 * kPaneGap + kPaneW + kPaneFitX, y0 = 2 * kPaneGap + kPaneH;  // the fourth pane's photo
    expect_near(at(img, int(x0) - 10, int(y0) + 50), lb[0], lb[1], lb[2], 2, "letterbox of the fourth pane");
    auto px = [&](double photo_x) { return int(x0 + photo_x * kPaneFitScale + 1); };
    auto py = [&](double photo_y) { return int(y0 + photo_y * kPaneFitScale); };
    const int *sel = kPaneZoneColours[1], *other = kPaneZoneColours[0];
    expect_near(at(img, px(kPaneZones[1][0]), py(100)), sel[0], sel[1], sel[2], 3, "selected zone outline");
    expect_near(at(img, px(kPaneZones[1][0]) + 4, py(kPaneZones[1][1]) + 5), 255, 255, 255, 3, "top-left handle");
    expect_near(at(img, px(kPaneZones[0][0]), py(100)), other[0], other[1], other[2], 3, "other zone outline");
    // The transport bar under each pane.
    expect_near(at(img, int(kPaneGap + 5), int(kPaneGap + kPaneH - 5)), 50, 64, 77, 1, "transport bar");
}

// The task-parameters dialog on its "Preview" tab: the pane's letterbox above the photo
// and its transport bar.
TEST_F(Screenshots, TaskParamsPreviewTabShowsThePane) {
    QImage img = page("task_params_preview");
    ASSERT_FALSE(img.isNull());
    const int *lb = kPaneLetterbox;
    expect_near(at(img, 300, 100), lb[0], lb[1], lb[2], 2, "letterbox above the photo");
    expect_near(at(img, 450, 745), 50, 64, 77, 1, "transport bar");
    const QColor photo = at(img, 300, 400);  // the cup: warm colours
    EXPECT_GT(photo.red(), photo.blue());
}

// The automatic-crop sides: a white centre, dark bands on the sides that may be cut (top
// and right), white where a side is off (left and bottom).
TEST_F(Screenshots, AutocropSidesWhiteCentreAndDarkBands) {
    QImage img = page("crop_scale");
    if (img.isNull()) return;
    const int x = kSidesDrawingX, y = kSidesDrawingY;
    expect_near(at(img, x + 80, y + 45), 255, 255, 255, 2, "centre");
    expect_near(at(img, x + 80, y + 5), 85, 85, 85, 2, "top band");
    expect_near(at(img, x + 155, y + 45), 85, 85, 85, 2, "right band");
    expect_near(at(img, x + 5, y + 45), 255, 255, 255, 2, "left side off");
    expect_near(at(img, x + 80, y + 85), 255, 255, 255, 2, "bottom side off");
}

TEST_F(Screenshots, PreferencesSwatchesShowTheDefaultColours) {
    QImage img = page("prefs");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), kPrefsWidth);
    expect_near(at(img, kPrefsCustomBgX + 15, kPrefsCustomBgY + 10), 27, 43, 54, 1, "custom background");
    expect_near(at(img, kPrefsChecker2X + 15, kPrefsChecker2Y + 10), 228, 85, 87, 1, "checkerboard colour 2");
    expect_near(at(img, kPrefsWidth - 3, kPrefsHeight - 3), 6, 11, 14, 0, "sheet background");
}

// The three rules of the video naming group: the selected second row in the selection
// colour between two rows of the list's even colour.
TEST_F(Screenshots, NamingRulesShowTheSelectedRow) {
    QImage img = page("naming_video");
    ASSERT_FALSE(img.isNull());
    expect_near(at(img, kNamingRulesX, kNamingRulesY + 17), 15, 28, 36, 1, "first rule");
    expect_near(at(img, kNamingRulesX, kNamingRulesY + 35 + 17), 69, 88, 106, 1, "selected rule");
    expect_near(at(img, kNamingRulesX, kNamingRulesY + 70 + 17), 15, 28, 36, 1, "third rule");
}

TEST_F(Screenshots, MappingRowsAreStriped) {
    QImage img = page("mapping_audio");
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), kMappingWidth);
    expect_near(at(img, kMappingX + 2, kMappingY + 2), 50, 64, 77, 0, "panel background");
    expect_near(at(img, kMappingRow0SampleX, kMappingRow0SampleY), 18, 33, 42, 0, "first row");
    expect_near(at(img, kMappingRow1SampleX, kMappingRow1SampleY), 15, 28, 36, 0, "second row");
    expect_near(at(img, kMappingMultiX + 2, kMappingY + 100), 50, 64, 77, 0, "panel on two tasks: no rows");
}

TEST_F(Screenshots, PresetBarStatesAndNameWarning) {
    QImage img = page("preset_bar_states");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), kPresetPageWidth);
    auto corner = [&](int bar, int button) { return at(img, preset_button_x(button) + 2, preset_button_y(bar) + 2); };
    const int disabled[3] = {int(0.6 * 35 + 0.4 * 50 + 0.5), int(0.6 * 45 + 0.4 * 64 + 0.5),
                             int(0.6 * 54 + 0.4 * 77 + 0.5)};
    for (int bar = 0; bar < 3; bar++) {
        SCOPED_TRACE(bar);
        expect_near(at(img, kPresetBarX + kPresetBarW - 2, preset_bar_y(bar) + 2), 50, 64, 77, 0, "bar background");
        // Save is off only for several values, Delete whenever no preset is shown.
        const bool save_on = bar != 2, delete_on = bar == 0;
        expect_near(corner(bar, 0), save_on ? 35 : disabled[0], save_on ? 45 : disabled[1], save_on ? 54 : disabled[2],
                    2, "Save");
        expect_near(corner(bar, 1), delete_on ? 35 : disabled[0], delete_on ? 45 : disabled[1],
                    delete_on ? 54 : disabled[2], 2, "Delete");
        expect_near(corner(bar, 3), 35, 45, 54, 0, "Export");
    }
    QImage name = page("preset_name_existing");
    ASSERT_FALSE(name.isNull());
    expect_near(at(name, kPresetNameResultX + 2, kPresetNameResultY + 2), 243, 175, 73, 0, "warning background");
}

// Every visible label of every page is read whole on one line, wraps onto lines that fit
// its frame, or ends in an ellipsis: never a letter cut in half at its edge.
TEST(ScreenshotLabels, EveryLabelOfEveryPageFitsItsFrame) {
    testutil::TempDir dir;
    std::string cmd = "QT_QPA_PLATFORM=xcb " + testutil::shell_quote(ZELQA_UI_GALLERY) + " --check-labels " +
                      testutil::shell_quote(dir.path()) + " 2>&1";
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        if (testutil::require_tool("xvfb-run").empty()) GTEST_SKIP() << "no X server";
        cmd = "xvfb-run -a -s '-screen 0 1280x1024x24' sh -c " + testutil::shell_quote(cmd);
    }
    auto r = testutil::run_command(cmd);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" labels checked"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\n0 labels checked"), std::string::npos) << "no label seen";
}

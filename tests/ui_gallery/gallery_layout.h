#pragma once
// Where the gallery pages put what the screenshot tests sample (flipped content
// coordinates = pixels from the top-left of the window's content at scale 1).
namespace gallery_layout {

// labels.png: one row per label type 0..11 (enabled at x 10, disabled at x 330).
constexpr int kLabelsWidth = 660, kLabelsHeight = 470;
constexpr int label_row_y(int type) { return 10 + 32 * type; }
constexpr int kLabelX = 10, kLabelDisabledX = 330, kLabelW = 310, kLabelH = 28;
constexpr int kWarningLabelY = 400;  // type 8 on the warning background, at x 10
constexpr int kErrorLabelY = 432;    // type 8 in the error colour, at x 10

// buttons.png: text buttons 100 x 25 at y 10: plain, rollover, rollover under the pointer,
// rollover disabled; picture buttons 25 x 25 at y 60; a picture button disabled.
constexpr int kButtonsWidth = 520, kButtonsHeight = 200;
constexpr int kTextButtonY = 10, kTextButtonW = 100, kTextButtonH = 25;
constexpr int text_button_x(int i) { return 10 + 120 * i; }
constexpr int kPictureY = 60, kPictureSize = 25;
constexpr int picture_x(int i) { return 10 + 40 * i; }
constexpr int kDisabledPictureIndex = 7;  // PLAY.png, disabled

// scroll.png: a 300 x 200 list at (10, 10), rows 35 high every 37 from y 2 (content
// coordinates), scrolled down by 20; an insert bar 2 high above the third visible row.
constexpr int kScrollWidth = 320, kScrollHeight = 220;
constexpr int kListX = 10, kListY = 10, kListW = 300, kListH = 200;
constexpr int kScrolledBy = 20;

}  // namespace gallery_layout

namespace gallery_layout {

// list.png: a reorderable list 300 x 260 at (10, 10); rows 35 high every 37 from content
// y 2 at x 2: row 2 selected, the insert bar shown above row 4.
constexpr int kReorgWidth = 320, kReorgHeight = 280;
constexpr int kReorgX = 10, kReorgY = 10, kReorgW = 300, kReorgH = 260;
constexpr int kReorgRows = 5, kReorgSelected = 2, kReorgBarAbove = 4;
constexpr int reorg_row_top(int i) { return kReorgY + 2 + 37 * i; }

// controls.png: check boxes, picture views, slider, combo boxes, tabs, groups and message lines.
constexpr int kControlsWidth = 700, kControlsHeight = 450;
constexpr int kComboX = 340, kComboY = 10, kComboW = 150, kComboH = 24;

}  // namespace gallery_layout

namespace gallery_layout {

// swatches_links.png: four swatches 40 x 20 at y 10 every 50 from x 10: black, error red,
// light blue (opaque), and warning orange at half opacity over the checkerboard.
constexpr int kSwatchesWidth = 600, kSwatchesHeight = 330;
constexpr int kSwatchY = 10, kSwatchW = 40, kSwatchH = 20;
constexpr int swatch_x(int i) { return 10 + 50 * i; }

// split.png: a 600 x 400 vertical split at 0.6 (thin divider), its right pane split at 0.3.
constexpr int kSplitWidth = 600, kSplitHeight = 400;

// preview.png: four 440 x 270 previews of coffee.png (600 x 400) 10 apart from (10, 10):
// fitted, 1:1, 200 %, fitted with two crop zones (the selected one orange, 240 x 200 at
// 260, 120 of the photo).
constexpr double kPreviewCellW = 440, kPreviewCellH = 270;

}  // namespace gallery_layout

namespace gallery_layout {

// queue.png: the queue control 760 x 40 at the top, the queue list 760 x 420 below it and
// the edit bar 760 x 35 at the bottom. Rows at x 2 of the list, 40 high every 42 from list
// y 2; the last row is expanded. Row i shows the state queue_row_state(i); row 4 is selected.
constexpr int kQueueWidth = 760, kQueueHeight = 495;
constexpr int kQueueListY = 40, kQueueListH = 420, kQueueEditY = 460, kQueueEditH = 35;
constexpr int kQueueRows = 6, kQueueSelectedRow = 4, kQueueProgressPercent = 42;
constexpr int queue_row_state(int i) {
    constexpr int states[kQueueRows] = {0, 2, 6, 8, 6, 3};
    return states[i];
}
constexpr int queue_row_top(int i) { return kQueueListY + 2 + 42 * i; }
// The row's progress track: 186 wide at x round(W - 219) of the row (W = 756), its 7-point
// track ending 2 points above the row's header bottom (40 - 32 = 8 from the header bottom).
constexpr int kQueueRowW = kQueueWidth - 4;
constexpr int kQueueTrackX = 2 + kQueueRowW - 219;
constexpr int queue_track_mid_y(int i) { return queue_row_top(i) + 40 - 8 - 4; }

}  // namespace gallery_layout

namespace gallery_layout {

// popup_list.png: a 500 x 360 window (content not flipped) with a combo box at window
// (40, 200, 160, 25) whose second item is selected: lines of 25 from the top line at
// window y 225, the fourth ("Presets") lit with its submenu column open to its right.
constexpr int kPopupWidth = 500, kPopupHeight = 360;
constexpr int kPopupComboX = 40, kPopupComboY = 200, kPopupComboW = 160, kPopupComboH = 25;
// Top edge, in pixels from the top of the content, of line i of the main column.
constexpr int popup_line_top(int i) { return kPopupHeight - (kPopupComboY + 25 + 25) + 25 * i; }
constexpr int kPopupLitLine = 3;

}  // namespace gallery_layout

namespace gallery_layout {

// preview_pane.png: four preview panes 440 x 330 (the view 440 x 271 above the bars),
// 10 apart from (10, 10), on coffee.png (600 x 400) as HAP Q: fitted, 100 %, 200 % about
// a point, and fitted with three multicrop zones. Fitted, the photo is drawn at 0.6775
// from x 16.75 of the pane; the letterbox is kPaneLetterbox.
constexpr double kPaneW = 440, kPaneH = 330, kPaneGap = 10;
constexpr int kPaneLetterbox[3] = {20, 40, 50};
// The zones in photo pixels as margins (left, top, right, bottom), the second selected.
constexpr int kPaneZones[3][4] = {{20, 20, 320, 220}, {300, 40, 40, 200}, {60, 240, 300, 20}};
constexpr int kPaneZoneColours[3][3] = {{26, 204, 255}, {255, 153, 0}, {51, 204, 77}};
constexpr double kPaneFitScale = 0.6775, kPaneFitX = 16.75;

// task_params_preview.png: the task-parameters dialog (1280 x 800) on the "Preview" tab.

}  // namespace gallery_layout

namespace gallery_layout {

// crop_scale.png: the Autocrop group at (420, 10), 400 wide: its sides view is at content
// (10, 35) under the 32-high header, the drawing 160 x 90 centred in its 385 (x 113 in the
// view), the left and bottom sides off.
constexpr int kCropScaleWidth = 830, kCropScaleHeight = 600;
constexpr int kAutocropGroupX = 420, kAutocropGroupY = 10;
constexpr int kSidesDrawingX = kAutocropGroupX + 10 + 113, kSidesDrawingY = kAutocropGroupY + 32 + 35 + 34;

// prefs.png: the 800 x 720 preferences sheet, its list at (10, 10) from the top, the first
// group at 5 in it with its content 32 below: the custom background swatch (30 x 20) at
// content (155, 38), the second checkerboard swatch at (195, 68).
constexpr int kPrefsWidth = 800, kPrefsHeight = 720;
constexpr int kPrefsGroupContentY = 10 + 5 + 32, kPrefsGroupContentX = 10;
constexpr int kPrefsCustomBgX = kPrefsGroupContentX + 155, kPrefsCustomBgY = kPrefsGroupContentY + 38;
constexpr int kPrefsChecker2X = kPrefsGroupContentX + 195, kPrefsChecker2Y = kPrefsGroupContentY + 68;

}  // namespace gallery_layout

namespace gallery_layout {

// naming_video.png: the video naming group at (10, 10), 485 wide, its content 32 below: the
// text replacement at content (10, 315) under the folder (150, "Custom") and the mask
// (145, three rows of buttons), its rule list 120 lower, rows 35 high, the second selected.
constexpr int kNamingRulesX = 10 + 10 + 200, kNamingRulesY = 10 + 32 + 315 + 120;

// mapping_audio.png: the audio mapping panel 520 x 360 at (10, 10) on a task with a
// stereo source and two WAV files (5.1), and beside it at (540, 10) a panel 250 x 360 on
// two tasks. Its track list starts 70 below the panel's top and 5 right of its left edge;
// rows from list y 2: the main track 80 high, then the WAV rows 40 high, 2 apart.
constexpr int kMappingWidth = 800, kMappingHeight = 380;
constexpr int kMappingX = 10, kMappingY = 10, kMappingW = 520, kMappingH = 360;
constexpr int kMappingMultiX = 540, kMappingMultiW = 250;
constexpr int kMappingListX = kMappingX + 5, kMappingListY = kMappingY + 70;
// An empty place in the main row's second channel line, and one under a WAV row's
// delete button.
constexpr int kMappingRow0SampleX = kMappingListX + 20, kMappingRow0SampleY = kMappingListY + 2 + 60;
constexpr int kMappingRow1SampleX = kMappingListX + 8, kMappingRow1SampleY = kMappingListY + 84 + 30;
// preset_bar_states.png: three preset bars 260 x 90 at (10, 10 + 100 i), showing a preset,
// "Custom" and several values; in each the buttons (60 x 25, 3 apart from x 3) have their
// top 59 below the bar's top.
constexpr int kPresetPageWidth = 280, kPresetPageHeight = 310;
constexpr int kPresetBarX = 10, kPresetBarW = 260, kPresetBarH = 90;
constexpr int preset_bar_y(int i) { return 10 + 100 * i; }
constexpr int preset_button_x(int i) { return kPresetBarX + 3 + 63 * i; }
constexpr int preset_button_y(int bar) { return preset_bar_y(bar) + 59; }
// preset_name_existing.png: the 500 x 600 name dialog; its result line at (10, 80).
constexpr int kPresetNameResultX = 10, kPresetNameResultY = 80;

}  // namespace gallery_layout

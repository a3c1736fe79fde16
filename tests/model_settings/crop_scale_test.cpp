/*
 * Checks the computation that turns a crop, a transform and a scale setting into output sizes. One
 * record carries inputs and results: it is initialised, given a mode and a source size, filled in
 * and passed to crop_scale_compute, which runs crop, transform and scale in that order. Mode 1
 * takes an origin and a size, mode 2 four edges and mode 3 a screen ratio, and a successful crop
 * is expressed again as edges. A stage that cannot give a usable size sets its own error flag and
 * the call returns false. The text functions then read the same record.
 */
#include "model/settings/crop_scale.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/log_capture.h"

namespace {

HapStandCropScale record(uint32_t mode, uint32_t w, uint32_t h) {
    HapStandCropScale r;
    crop_scale_init(&r);
    r.crop_mode = mode;
    r.src_w = w;
    r.src_h = h;
    return r;
}

TEST(CropScale, InitIsEdgesModeAndZero) {
    HapStandCropScale r;
    // Filled with junk bytes first, so the zeros checked below can have come only from
    // crop_scale_init.
    memset(&r, 0xAB, sizeof(r));
    crop_scale_init(&r);
    EXPECT_EQ(r.crop_mode, 2u);
    EXPECT_EQ(r.src_w, 0u);
    EXPECT_FALSE(r.have_crop_error);
    EXPECT_EQ(r.percent_scale_w, 0.0f);
}

TEST(CropScale, CropStage) {
    struct Case {
        const char *what;
        uint32_t mode, w, h;
        uint32_t l, t, r, b;  // edges (mode 2) or origin (mode 1)
        uint32_t cw, ch;      // size of mode 1 or screen of mode 3
        bool mult4, to_screen;
        bool ok;
        uint32_t out_w, out_h, out_l, out_t, out_r, out_b;
        bool left_smart_off, top_smart_off;
    };
    // An edges crop must leave at least 4 columns: 1920 - 1000 - 917 = 3 is refused, one less on
    // the right gives 4 and passes. In the huge case 0xFFFFFFF0 + 0x20 would wrap to 16 in 32
    // bits, and must not be taken for a small crop. Two edges of 600 on a height of 1080 are
    // refused as well.
    const Case cases[] = {
        {"edges left 10, multiple of 4",
         2,
         1920,
         1080,
         10,
         0,
         0,
         0,
         0,
         0,
         true,
         false,
         true,
         1908,
         1080,
         10,
         0,
         2,
         0,
         true,
         false},
        {"edges without step",
         2,
         1920,
         1080,
         10,
         6,
         3,
         1,
         0,
         0,
         false,
         false,
         true,
         1907,
         1073,
         10,
         6,
         3,
         1,
         true,
         true},
        {"edges leave 3 columns",
         2,
         1920,
         1080,
         1000,
         0,
         917,
         0,
         0,
         0,
         false,
         false,
         false,
         0,
         0,
         0,
         0,
         0,
         0,
         false,
         false},
        {"edges leave 4 columns",
         2,
         1920,
         1080,
         1000,
         0,
         916,
         0,
         0,
         0,
         false,
         false,
         true,
         4,
         1080,
         1000,
         0,
         916,
         0,
         false,
         false},
        {"huge edges do not wrap",
         2,
         1920,
         1080,
         0xFFFFFFF0u,
         0,
         0x20u,
         0,
         0,
         0,
         false,
         false,
         false,
         0,
         0,
         0,
         0,
         0,
         0,
         false,
         false},
        {"edges past the height",
         2,
         1920,
         1080,
         0,
         600,
         0,
         600,
         0,
         0,
         false,
         false,
         false,
         0,
         0,
         0,
         0,
         0,
         0,
         false,
         false},
        {"screen ratio square",
         3,
         1920,
         1080,
         0,
         0,
         0,
         0,
         1000,
         1000,
         false,
         false,
         true,
         1080,
         1080,
         420,
         0,
         420,
         0,
         false,
         false},
        {"screen ratio taller source",
         3,
         1000,
         1000,
         0,
         0,
         0,
         0,
         1920,
         1080,
         false,
         false,
         true,
         1000,
         563,
         0,
         218,
         0,
         219,
         false,
         true},
        {"screen ratio equal",
         3,
         1920,
         1080,
         0,
         0,
         0,
         0,
         1280,
         720,
         false,
         false,
         true,
         1920,
         1080,
         0,
         0,
         0,
         0,
         false,
         false},
        {"screen ratio bad width",
         3,
         1920,
         1080,
         0,
         0,
         0,
         0,
         3,
         720,
         false,
         false,
         false,
         0,
         0,
         0,
         0,
         0,
         0,
         false,
         false},
        {"origin and size past the source",
         1,
         1920,
         1080,
         0,
         0,
         0,
         0,
         1921,
         1081,
         false,
         false,
         true,
         1920,
         1080,
         0,
         0,
         0,
         0,
         false,
         false},
        {"origin and size with step",
         1,
         1920,
         1080,
         8,
         2,
         0,
         0,
         1001,
         503,
         true,
         false,
         true,
         1000,
         500,
         8,
         2,
         912,
         578,
         false,
         true},
        {"origin past the width",
         1,
         1920,
         1080,
         1917,
         0,
         0,
         0,
         100,
         100,
         false,
         false,
         false,
         0,
         0,
         0,
         0,
         0,
         0,
         false,
         false},
        {"unknown mode", 4, 1920, 1080, 0, 0, 0, 0, 0, 0, false, false, false, 0, 0, 0, 0, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HapStandCropScale r = record(c.mode, c.w, c.h);
        r.crop_l = c.l, r.crop_t = c.t, r.crop_r = c.r, r.crop_b = c.b;
        // The size is cut to what the source still has: 1921 x 1081 becomes 1920 x 1080. An origin
        // at 1917 leaves 3 columns, which is refused.
        if (c.mode == 1) r.crop_width = c.cw, r.crop_height = c.ch;
        // The largest area with the screen's ratio is centred in the source. For 1000 x 1000 in
        // 1920 x 1080 that is 1080 wide with 840 left over, 420 a side. For 1920 x 1080 in 1000 x
        // 1000 the height is 562.5, rounded to 563; the odd 437 rows left over split into 218 on
        // top and 219 at the bottom.
        if (c.mode == 3) r.crop_screen_width = c.cw, r.crop_screen_height = c.ch;
        // Lowers the output to a multiple of 4 and leaves left and top alone, so the surplus goes
        // to the right and bottom: with a left edge of 10, 1910 columns become 1908 and the right
        // edge becomes 2.
        r.crop_to_mult_4 = c.mult4;
        r.crop_scale_to_screen_res = c.to_screen;
        // A crop the source cannot take is the caller's to report: no log line of its own.
        testutil::LogCapture log;
        const bool ok = crop_scale_compute(&r);
        EXPECT_EQ(log.take(), "");
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(r.have_crop_error, !c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.crop_out_w, c.out_w);
        EXPECT_EQ(r.crop_out_h, c.out_h);
        EXPECT_EQ(r.crop_l, c.out_l);
        EXPECT_EQ(r.crop_t, c.out_t);
        EXPECT_EQ(r.crop_r, c.out_r);
        EXPECT_EQ(r.crop_b, c.out_b);
        // These cases agree with a step of 4: 8, 420 and 1000 on the left leave the flag off and
        // 10 sets it, as do 2, 6 and 218 at the top.
        EXPECT_EQ(r.crop_left_disable_smart, c.left_smart_off);
        EXPECT_EQ(r.crop_top_disable_smart, c.top_smart_off);
        // The edges always account for the whole source.
        EXPECT_EQ(uint64_t(r.crop_l) + r.crop_r + r.crop_out_w, c.w);
        EXPECT_EQ(uint64_t(r.crop_t) + r.crop_b + r.crop_out_h, c.h);
    }
}

TEST(CropScale, OriginAndSizeStepLowersTheSizeInputs) {
    HapStandCropScale r = record(1, 1920, 1080);
    r.crop_width = 1001, r.crop_height = 503, r.crop_to_mult_4 = true;
    ASSERT_TRUE(crop_scale_compute(&r));
    // The lowered size is written back to the inputs, so the record no longer holds the 1001 x 503
    // that was asked for.
    EXPECT_EQ(r.crop_width, 1000u);
    EXPECT_EQ(r.crop_height, 500u);
}

TEST(CropScale, ScreenRatioScalesToTheScreen) {
    for (uint32_t sh : {1000u, 1080u}) {  // other ratio, then the source's own ratio
        SCOPED_TRACE(sh);
        HapStandCropScale r = record(3, 1920, 1080);
        r.crop_screen_width = sh == 1080 ? 1920 : 1000;
        r.crop_screen_height = sh;
        // Makes the compute step set the scale itself: mode 1 with the screen size as target. The
        // second pass matters because equal ratios need no crop, yet the target must still be set.
        r.crop_scale_to_screen_res = true;
        ASSERT_TRUE(crop_scale_compute(&r));
        EXPECT_EQ(r.scale_mode, 1u);
        EXPECT_EQ(r.target_w, r.crop_screen_width);
        EXPECT_EQ(r.target_h, r.crop_screen_height);
    }
}

TEST(CropScale, TransformAndScale) {
    struct Case {
        const char *what;
        uint32_t w, h;  // crop output (a whole source, edges mode)
        // Transforms 1 and 3 turn the picture and swap its sides. scale_mode 1 uses scale_w and
        // scale_h, 2 fits inside the screen, 3 and 4 fit one screen side, and 5, 6 and 7 are a
        // half, a third and a quarter.
        uint32_t transform, scale_mode, sw, sh;
        bool mult4;
        bool ok;
        uint32_t tw, th, target_w, target_h;
        bool transform_smart_off, scale_smart_off;
    };
    // Fitting keeps the ratio: 1920 x 800 in 1280 x 720 gives 1280 * 800 / 1920 = 533 rows. A side
    // below 4 is refused, as when 4000 x 4 is fitted to a width of 1000 and the height comes to 1.
    // So is one too large for 32 bits, as when 4 x 4000 is stretched to a width near 2^32. Half of
    // 6 would be 3 and comes out as 4; a quarter of 1080 is 270, or 272 with the multiple of 4.
    const Case cases[] = {
        {"rotate 90", 1080, 1920, 1, 0, 0, 0, false, true, 1920, 1080, 1920, 1080, false, false},
        {"rotate 270 of 1082 wide", 1082, 1920, 3, 0, 0, 0, false, true, 1920, 1082, 1920, 1082, true, false},
        {"flip keeps the size", 1920, 1080, 4, 0, 0, 0, false, true, 1920, 1080, 1920, 1080, false, false},
        {"half of 6x6", 6, 6, 0, 5, 0, 0, false, true, 6, 6, 4, 4, false, true},
        {"quarter", 1920, 1080, 0, 7, 0, 0, false, true, 1920, 1080, 480, 270, false, true},
        {"quarter, multiple of 4", 1920, 1080, 0, 7, 0, 0, true, true, 1920, 1080, 480, 272, false, true},
        {"third", 1920, 1080, 0, 6, 0, 0, false, true, 1920, 1080, 640, 360, false, true},
        {"custom", 1920, 1080, 0, 1, 0, 0, false, true, 1920, 1080, 1280, 720, false, true},
        {"fit to screen of a square", 1000, 1000, 0, 2, 1920, 1080, false, true, 1000, 1000, 1080, 1080, false, true},
        {"fit to screen of a wide crop", 1920, 800, 0, 2, 1280, 720, false, true, 1920, 800, 1280, 533, false, true},
        {"fit to screen width", 1440, 1080, 0, 3, 1920, 0, false, true, 1440, 1080, 1920, 1440, false, true},
        {"fit to screen height", 1440, 1080, 0, 4, 0, 720, false, true, 1440, 1080, 960, 720, false, true},
        {"fit to a tiny screen", 1920, 1080, 0, 2, 3, 1080, false, false, 1920, 1080, 0, 0, false, false},
        {"fit to screen width of 3", 1920, 1080, 0, 3, 3, 0, false, false, 1920, 1080, 0, 0, false, false},
        {"fit giving a side below 4", 4000, 4, 0, 3, 1000, 0, false, false, 4000, 4, 0, 0, false, false},
        {"fit past 32 bits", 4, 4000, 0, 3, 0xFFFFFFF0u, 0, false, false, 4, 4000, 0, 0, false, false},
        {"scale mode 8", 1920, 1080, 0, 8, 0, 0, false, false, 1920, 1080, 0, 0, false, false},
        {"match source", 1920, 1080, 0, 0, 0, 0, false, true, 1920, 1080, 1920, 1080, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HapStandCropScale r = record(2, c.w, c.h);
        r.transform_mode = c.transform;
        r.scale_mode = c.scale_mode;
        r.scale_w = 1280, r.scale_h = 720;
        r.scale_screen_w = c.sw, r.scale_screen_h = c.sh;
        r.scale_to_mult_4 = c.mult4;
        testutil::LogCapture quiet;
        const bool ok = crop_scale_compute(&r);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(r.have_scale_error, !c.ok);
        EXPECT_FALSE(r.have_crop_error);
        // Checked for failing cases too, since the transform is finished before the scale is
        // refused.
        EXPECT_EQ(r.transform_out_w, c.tw);
        EXPECT_EQ(r.transform_out_h, c.th);
        EXPECT_EQ(r.transform_disable_smart, c.transform_smart_off);
        if (!c.ok) continue;
        EXPECT_EQ(r.target_w, c.target_w);
        EXPECT_EQ(r.target_h, c.target_h);
        EXPECT_EQ(r.scale_disable_smart, c.scale_smart_off);
        EXPECT_EQ(crop_scale_have_scale(&r), c.scale_smart_off);
        if (!c.scale_smart_off) {
            EXPECT_EQ(r.percent_scale_w, 1.0f);
            EXPECT_EQ(r.percent_scale_h, 1.0f);
        } else {
            // The factor is measured against the transformed size, not the source: 480 / 1920 =
            // 0.25 for the quarter.
            EXPECT_FLOAT_EQ(r.percent_scale_w, float(c.target_w) / float(c.tw));
        }
    }
}

TEST(CropScale, OriginAndSizeNarrowerThanFourIsAScaleError) {
    HapStandCropScale r = record(1, 1920, 1080);
    // Three columns of a larger source get through the crop stage in this mode, while an edges
    // crop leaving 3 is refused there. The scale stage then rejects the width, as a target side
    // must be at least 4.
    r.crop_width = 3, r.crop_height = 100;
    EXPECT_FALSE(crop_scale_compute(&r));
    EXPECT_FALSE(r.have_crop_error);
    EXPECT_TRUE(r.have_scale_error);
}

TEST(CropScale, SmartCompatibilityOfAWholeSource) {
    HapStandCropScale r = record(2, 1920, 1080);
    ASSERT_TRUE(crop_scale_compute(&r));
    EXPECT_TRUE(crop_scale_is_smart_compatible(&r));
    EXPECT_FALSE(crop_scale_have_crop(&r));
    EXPECT_EQ(crop_scale_get_crop_info_str(&r, true), "");
    r.transform_mode = 2;
    EXPECT_EQ(crop_scale_get_crop_info_str(&r, true), "Rotate 180°");
}

TEST(CropScale, Texts) {
    HapStandCropScale r = record(2, 1920, 1080);
    r.crop_r = 100;
    ASSERT_TRUE(crop_scale_compute(&r));
    EXPECT_EQ(crop_scale_get_crop_info_str(&r, true), "Crop : Right : 100px, Width : 1820px, Height : 1080px");
    EXPECT_EQ(crop_scale_get_info_str(&r, false, false), " Right : 100px");
    // The output is now 1920 - 108 = 1812 by 1080 - 2 = 1078. 1812 divides by 4 and 1078 does not,
    // which is why the warning names the height. Edges of 0 are left out of the text.
    r.crop_l = 8, r.crop_b = 2, r.transform_mode = 1;
    ASSERT_TRUE(crop_scale_compute(&r));
    EXPECT_EQ(crop_scale_get_info_str(&r, false, true),
              "Crop : Left : 8px, Right : 100px, Bottom : 2px, Rotate 90° Clockwise");
    EXPECT_EQ(crop_scale_get_mult_4_warning_str(&r), "Crop output height not multiple 4");

    HapStandCropScale o = record(1, 1920, 1080);
    o.crop_l = 10, o.crop_t = 20, o.crop_width = 101, o.crop_height = 200;
    ASSERT_TRUE(crop_scale_compute(&o));
    EXPECT_EQ(crop_scale_get_info_str(&o, false, true), "Crop : X : 10px, Y : 20px, Width : 101px, Height : 200px");
    EXPECT_EQ(crop_scale_get_mult_4_warning_str(&o), "Crop output width not multiple 4");
    o.crop_height = 201;
    ASSERT_TRUE(crop_scale_compute(&o));
    EXPECT_EQ(crop_scale_get_mult_4_warning_str(&o), "Crop output width and height not multiple 4");
    // Both start as true, so the call itself must clear them: 101 and 201 are not multiples of 4.
    bool w_ok = true, h_ok = true;
    crop_scale_get_mult_4_flags(&o, &w_ok, &h_ok);
    EXPECT_FALSE(w_ok);
    EXPECT_FALSE(h_ok);
}

TEST(CropScale, CopyParamsKeepsTheTransform) {
    HapStandCropScale src = record(2, 1920, 1080), dst = record(2, 10, 10);
    src.transform_mode = 1;
    src.crop_l = 8;
    ASSERT_TRUE(crop_scale_compute(&src));
    // These differ from what src holds, so an overwritten transform field would show.
    dst.transform_mode = 4, dst.transform_out_w = 7, dst.transform_out_h = 9, dst.transform_disable_smart = true;
    crop_scale_copy_params(&dst, &src);
    EXPECT_EQ(dst.crop_l, 8u);
    EXPECT_EQ(dst.target_w, src.target_w);
    EXPECT_EQ(dst.transform_mode, 4u);
    EXPECT_EQ(dst.transform_out_w, 7u);
    EXPECT_EQ(dst.transform_out_h, 9u);
    EXPECT_TRUE(dst.transform_disable_smart);
}

}  // namespace

// The dump names every mode's crop line, the transform and the scale mode, and prints
// whatever the record holds (an unknown transform or scale mode as the default).
TEST(CropScale, Dump) {
    HapStandCropScale r = record(1, 1920, 1080);
    r.crop_l = 10, r.crop_t = 20, r.crop_width = 100, r.crop_height = 200;
    r.transform_mode = 4, r.scale_mode = 6;
    ASSERT_TRUE(crop_scale_compute(&r));
    const std::string d = crop_scale_get_dump_str(&r);
    // The equivalent edges are what the crop leaves of the source: right 1920 - 10 - 100 = 1810,
    // bottom 1080 - 20 - 200 = 860.
    EXPECT_EQ(d.rfind("HAP Stand Crop Scale ::\n\tSrc dim : 1920 x 1080\n\tCrop mode : OriginAndSize\n"
                      "\tCrop : X : 10; Y : 20; Width : 100, Height : 200 (Equivalent : Bottom : 860 ; Right : 1810)\n"
                      "\tCrop to mul 4 : 0\n\tcrop_top_disable_smart: ",
                      0),
              0u)
        << d;
    EXPECT_NE(d.find("\thave_crop_error : 0\n\tCrop Out Dim : 100 x 200\n\tTransform Mode : flip_h\n"
                     "\tScale Mode : Third res\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("\thave_scale_error : "), std::string::npos);
    EXPECT_EQ(d.back(), '\n');

    HapStandCropScale s = record(3, 1920, 1080);
    s.crop_screen_width = 1600, s.crop_screen_height = 900;
    s.transform_mode = 9, s.scale_mode = 12;
    // Dumped without a compute step before it. The ratio is printed with no decimals, so 1600 /
    // 900 = 1.78 shows as 2.
    const std::string e = crop_scale_get_dump_str(&s);
    EXPECT_NE(e.find("\tCrop mode : ScreenRatio\n\tCrop to screen ratio : Width : 1600 x Height : 900 ( 2)\n"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("\tTransform Mode : no_transform\n\tScale Mode : Match source\n"), std::string::npos) << e;
    // A height of 0 must print a ratio of 0 instead of being divided by.
    s.crop_screen_height = 0;
    EXPECT_NE(crop_scale_get_dump_str(&s).find("Height : 0 ( 0)"), std::string::npos);

    HapStandCropScale g = record(2, 64, 32);
    // Four different edges, so two swapped ones would show.
    g.crop_t = 1, g.crop_l = 2, g.crop_b = 3, g.crop_r = 4;
    EXPECT_NE(crop_scale_get_dump_str(&g).find("\tCrop mode : EdgesCrop\n\tCrop : Top : 1; Left : 2; Bottom : 3, Right : 4\n"),
              std::string::npos);
}

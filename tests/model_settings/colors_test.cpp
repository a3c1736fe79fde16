/*
 * Checks the random colour generator, the HSB conversion it builds on and the RGBA colour types.
 * The generator keeps its position in a RandomColorState that is passed by reference, so a test
 * seeds it first and later draws continue from where earlier ones stopped. The colour tests
 * convert between bytes, floats and JSON and pin down how out-of-range and badly typed values end
 * up. No fixture is shared between tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "model/settings/randomcolor/random_color.h"
#include "model/settings/zel_color.h"
#include "platform/foundation/json.h"

namespace {

TEST(RandomColor, HsbToRgb) {
    struct Case {
        double h, s, v;
        int32_t rgb;
    };
    // Channels are truncated, not rounded: 240 at half brightness gives 0.5 * 255 = 127.5, stored
    // as 0x7F. Negative hues wrap, so -120 is the same blue as 240, and 360 equals 0.
    const Case cases[] = {
        {0, 100, 100, 0xFF0000},   {120, 100, 100, 0x00FF00}, {240, 100, 50, 0x00007F}, {-120, 100, 100, 0x0000FF},
        {360, 100, 100, 0xFF0000}, {0, 0, 100, 0xFFFFFF},     {60, 100, 100, 0xFFFF00}, {300, 100, 100, 0xFF00FF},
        {30, 100, 100, 0xFF7F00},  {0, 0, 0, 0x000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.v);
        EXPECT_EQ(HSBtoRGB(c.h, c.s, c.v), c.rgb);
    }
}

TEST(RandomColorDeathTest, HsbPreconditions) {
    // Each call puts just one argument out of range, so the message can only come from that
    // argument's check. The brackets are escaped because the expected text is a regular
    // expression.
    EXPECT_DEATH(HSBtoRGB(361, 50, 50), "h must be within \\[-360; 360\\]");
    EXPECT_DEATH(HSBtoRGB(0, 101, 50), "s must be within \\[0; 100\\]");
    EXPECT_DEATH(HSBtoRGB(0, 50, -1), "v must be within \\[0; 100\\]");
}

TEST(RandomColor, Families) {
    // Family 0 straddles the zero point of the circle, so 357 and -3 are the same hue and must
    // agree. The upper bound of a family is inclusive: 240 is still in 10, while 241 starts 11.
    EXPECT_EQ(random_color_entry_for_hue(357).id, 0);
    EXPECT_EQ(random_color_entry_for_hue(-3).id, 0);
    EXPECT_EQ(random_color_entry_for_hue(0).id, 0);
    EXPECT_EQ(random_color_entry_for_hue(354).id, 15);
    EXPECT_EQ(random_color_entry_for_hue(240).id, 10);
    EXPECT_EQ(random_color_entry_for_hue(241).id, 11);
    // Families 0 to 15 share out the whole circle.
    for (int h = 0; h < 360; h++) EXPECT_LT(random_color_entry_for_hue(h).id, 16) << h;

    int32_t lo = 0, hi = 0;
    random_color_brightness_range(55, random_color_dictionary[0], &lo, &hi);
    EXPECT_EQ(lo, 84);
    EXPECT_EQ(hi, 100);
    random_color_brightness_range(0, random_color_dictionary[17], &lo, &hi);  // one triple
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    random_color_brightness_range(45, random_color_dictionary[18], &lo, &hi);
    EXPECT_EQ(lo, 55);
    EXPECT_EQ(hi, 90);
    // lo and hi still hold 55 and 90 from the call before, so this also proves that the fallback
    // writes both outputs.
    random_color_brightness_range(10, random_color_dictionary[0], &lo, &hi);  // below every triple
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
}

TEST(RandomColor, NarrowedRangesHoldEveryDraw) {
    RandomColorState st;
    random_color_seed(st, 12345);
    for (int i = 0; i < 2000; i++) {
        const int32_t s = random_color_pick_saturation(st, random_color_dictionary[16], 1);
        EXPECT_GE(s, 50);
        EXPECT_LE(s, 100);
        // Mode 1 narrows the range: the same saturation and entry give 84 to 100 in the Families
        // test, but draws here must stay within 92 to 98.
        const int32_t b = random_color_pick_brightness(st, 55, random_color_dictionary[0], 1);
        EXPECT_GE(b, 92);
        EXPECT_LE(b, 98);
    }
    // Every family and mode gives a colour without breaking a precondition.
    std::set<int32_t> colours;
    for (int id = 0; id < kRandomColorEntries; id++)
        for (int mode = 0; mode < 5; mode++)
            for (int k = 0; k < 50; k++) {
                const int32_t c = random_color_generate(st, id, mode);
                // A negative value or anything above 24 bits leaves bits set under this mask.
                EXPECT_EQ(c & ~0xFFFFFF, 0);
                colours.insert(c);
            }
    EXPECT_GT(colours.size(), 500u);
}

TEST(RandomColor, SeedsAndDraws) {
    RandomColorState a, b;
    // State 0 would stay 0 forever in a multiplicative generator, so 0 and the modulus 2147483647,
    // which reduces to 0, both become 1. The seed 2147483648 reduces to 1 by itself.
    random_color_seed(a, 0);
    random_color_seed(b, 2147483647u);
    EXPECT_EQ(a, RandomColorState(1));
    EXPECT_EQ(b, RandomColorState(1));
    random_color_seed(a, 2147483648u);
    EXPECT_EQ(a, RandomColorState(1));
    // A one-value range returns it without advancing the generator.
    RandomColorState before = a;
    EXPECT_EQ(random_color_draw(a, 7, 7), 7);
    EXPECT_EQ(a, before);
    EXPECT_EQ(a(), 48271u);  // the minimal-standard step from state 1
}

TEST(ZelColor, JsonForm) {
    const ZelColor8b c = ZelColor8b::init_with_r_and_g_and_b(10, 20, 30);
    EXPECT_EQ(c.get_json_dict(), Json::parse(R"({"r":10,"g":20,"b":30})"));
    EXPECT_EQ(ZelColor8b::init_with_r_and_g_and_b_and_a(1, 2, 3, 4).get_json_dict(),
              Json::parse(R"({"r":1,"g":2,"b":3,"a":4})"));
    struct Case {
        const char *json;
        uint8_t r, g, b, a;
    };
    // Numbers outside a byte become 0 instead of being clamped (300 gives 0), fractions are cut
    // (2.9 gives 2) and true counts as 1. A missing or non-numeric alpha becomes 255, while a
    // missing colour channel becomes 0.
    const Case cases[] = {
        {R"({"r":1,"g":300,"b":3})", 1, 0, 3, 255},
        {R"({"r":-1,"g":2.9,"b":true,"a":"7"})", 0, 2, 1, 255},
        {R"({"r":1e300,"g":255,"b":0,"a":0})", 0, 255, 0, 0},
        {R"({})", 0, 0, 0, 255},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.json);
        // No expected row contains a 9, so a channel that the call fails to overwrite shows up.
        ZelColor8b v = ZelColor8b::init_with_r_and_g_and_b_and_a(9, 9, 9, 9);
        v.set_with_json_dict(Json::parse(k.json));
        EXPECT_TRUE(v.is_equal_to_color(ZelColor8b::init_with_r_and_g_and_b_and_a(k.r, k.g, k.b, k.a)));
    }
    ZelColor8b v = c;
    // A value that is not an object leaves the colour as it was, unlike an empty object, which
    // resets it.
    v.set_with_json_dict(Json::array());
    EXPECT_TRUE(v.is_equal_to_color(c));
    EXPECT_EQ(c.description(), "ZelColorRGBA8 : RGBA : 10/20/30/255");
}

TEST(ZelColor, FloatToBytes) {
    // Values are clamped to 0 and 1, then scaled and truncated: 0.5 gives 127.5 and so 127, 0.999
    // gives 254.7 and so 254.
    ZelColorFloat f = ZelColorFloat::init_with_r_and_g_and_b_and_a(-0.5f, 1.5f, 0.5f, 0.999f);
    const ZelColor8b b = f.to_8b();
    EXPECT_EQ(b.red, 0);
    EXPECT_EQ(b.green, 255);
    EXPECT_EQ(b.blue, 127);
    EXPECT_EQ(b.alpha, 254);
    f.set_with_8b_r_and_g_and_b_and_a(0, 128, 255, 255);
    EXPECT_EQ(f.green, 128 / 255.0f);
    // Because to_8b truncates, a byte stored as n / 255 must not land just below n on the way
    // back.
    const ZelColor8b back = f.to_8b();
    EXPECT_EQ(back.green, 128);
    EXPECT_EQ(back.blue, 255);
    f.set_grey(0.25f);
    EXPECT_EQ(f.alpha, 1.0f);
}

}  // namespace

#pragma once
// Colours as components from 0 to 1 (sRGB), and the platform's fixed colours.
#include <QColor>
#include <cmath>
#include <cstdint>

namespace ui {

struct Color {
    double r = 0, g = 0, b = 0, a = 1;

    // From a 0..255 triple, opaque: the toolkit's palette is written this way.
    static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    // NSColor lightGrayColor (2/3 white).
    static Color light_gray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    // The platform blue of progress fills and focus rings (fixed, as the dark look is).
    static Color system_blue() { return rgb255(10, 132, 255); }

    // Components rounded to 0..255.
    int r8() const { return to8(r); }
    int g8() const { return to8(g); }
    int b8() const { return to8(b); }
    int a8() const { return to8(a); }
    uint32_t rgb8() const { return uint32_t(r8()) << 16 | uint32_t(g8()) << 8 | uint32_t(b8()); }

    QColor to_qcolor() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
    static Color from_qcolor(const QColor &c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

    bool operator==(const Color &) const = default;

private:
    static int to8(double v) {
        double x = std::round(v * 255.0);
        return x < 0 ? 0 : x > 255 ? 255 : int(x);
    }
};

}  // namespace ui

/*
 * Works out on the CPU, in double precision, the colours a preview shader should give for known
 * texels. convert turns the texels of one pixel into RGBA according to a format code, blend puts
 * that result over a destination colour, and the checker functions give the background pattern.
 * The functions share no state.
 */
#include "gpu_ref.h"

#include <algorithm>
#include <cmath>

namespace gpu_ref {

namespace {

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// BT.709 with y in 0..1 and u, v centred on 0.
Rgba yuv709(double y, double u, double v, double a) {
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    const double r = y + 2.0 * (1.0 - kr) * v;
    const double b = y + 2.0 * (1.0 - kb) * u;
    // Green is solved from the luma equation using red and blue before clamping; clamped values
    // would shift it.
    const double g = (y - kr * r - kb * b) / kg;
    return {clamp01(r), clamp01(g), clamp01(b), a};
}

Rgba yuv_int(double y, double u, double v, int bits, bool legal, double a) {
    // k scales 8-bit levels to the bit depth: at 10 bits k is 4, so legal black is 64 and white 64
    // + 876 = 940, while full range divides by m = 1023.
    const double k = std::ldexp(1.0, bits - 8), m = std::ldexp(1.0, bits) - 1.0;
    if (legal) return yuv709((y - 16 * k) / (219 * k), (u - 128 * k) / (224 * k), (v - 128 * k) / (224 * k), a);
    return yuv709(y / m, (u - 128 * k) / m, (v - 128 * k) / m, a);
}

}  // namespace

Rgba convert(int code, const Texels &t, int nb_tex) {
    const Rgba &a = t[0];
    switch (code) {
    case 0: return a;
    case 1: return {a[0], a[1], a[2], 1};
    case 2: return {a[3], a[3], a[3], 1};
    case 3: return {a[0], a[0], a[0], 1};
    case 4: return {a[1], a[2], a[3], a[0]};
    case 5: return {a[1], a[2], a[3], 1};
    case 6: return {a[0], a[0], a[0], 1};
    case 7:
    case 8: {
        // YCoCg-DXT5: Co, Cg offset by 128/255 and divided by the scale stored in blue.
        const double s = a[2] * 255.0 / 8.0 + 1.0;
        const double co = (a[0] - 128.0 / 255.0) / s, cg = (a[1] - 128.0 / 255.0) / s, y = a[3];
        return {clamp01(y + co - cg), clamp01(y + cg), clamp01(y - co - cg), code == 8 ? t[1][0] : 1.0};
    }
    case 9:
    case 10: return yuv_int(a[0] * 255, t[1][0] * 255, t[2][0] * 255, 8, code == 9, 1);
    case 11:
    case 12:
    case 13:
    case 14: {
        const int bits = code <= 12 ? 10 : 12;
        const bool legal = code == 11 || code == 13;
        // Multiplying by 65535 recovers the stored integer from a 16-bit sample. Alpha is read
        // only when a fourth texture exists, otherwise it is opaque.
        const double alpha = nb_tex == 4 ? clamp01(t[3][0] * 65535 / (std::ldexp(1.0, bits) - 1)) : 1.0;
        return yuv_int(a[0] * 65535, t[1][0] * 65535, t[2][0] * 65535, bits, legal, alpha);
    }
    case 15: {
        const double g = clamp01(a[0] * 65535 / 1023);
        return {g, g, g, 1};
    }
    case 16: {
        const double g = clamp01(a[0] * 65535 / 4095);
        return {g, g, g, 1};
    }
    // Unknown codes give magenta.
    default: return {1, 0, 1, 1};
    }
}

Rgba blend(int mode, const Rgba &src, const Rgba &d) {
    if (mode == 0) return src;
    // An 8-bit target blends 8-bit values: the fragment is rounded first.
    Rgba s;
    for (int i = 0; i < 4; ++i) s[i] = std::round(clamp01(src[i]) * 255.0) / 255.0;
    // Mode 1 multiplies the colour by its alpha; other nonzero modes add it as it is, as for
    // premultiplied colour.
    const double f = mode == 1 ? s[3] : 1.0;
    Rgba o;
    for (int i = 0; i < 4; ++i) o[i] = clamp01(s[i] * f + d[i] * (1.0 - s[3]));
    return o;
}

bool checker_odd(uint32_t x, uint32_t y, double cell) {
    // Samples at the pixel centre: with a cell of 8, x = 7 gives 7.5 / 8 and cell 0, x = 8 gives
    // cell 1.
    const auto cx = static_cast<uint64_t>(std::floor((x + 0.5) / cell));
    const auto cy = static_cast<uint64_t>(std::floor((y + 0.5) / cell));
    return (cx + cy) % 2 == 1;
}

double checker_grey(uint32_t x, uint32_t y, double cell) { return checker_odd(x, y, cell) ? 153.0 / 255 : 102.0 / 255; }

}  // namespace gpu_ref

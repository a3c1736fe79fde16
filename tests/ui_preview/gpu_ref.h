#pragma once
// The CPU reference of the preview's shading, in doubles: what each conversion code
// makes of the texels sampled at one point, the blend modes, and the checkerboard.
#include <array>
#include <cstdint>

namespace gpu_ref {

using Rgba = std::array<double, 4>;
// Texels of slots 0 to 3 as the sampler returns them: normalised 0..1 (a 16-bit texture
// holds value / 65535 in its first component).
using Texels = std::array<Rgba, 4>;

// The colour a conversion code (0 to 16) gives for the texels; with four textures the
// YUV codes (11 to 14) take their alpha from slot 3.
Rgba convert(int code, const Texels &texels, int nb_tex = 1);
// Blend mode 0 none, 1 straight, 2 premultiplied, onto dst, as an 8-bit target blends.
Rgba blend(int mode, const Rgba &src, const Rgba &dst);
// The checkerboard grey at device pixel (x, y) from the top-left, cells of `cell` pixels.
double checker_grey(uint32_t x, uint32_t y, double cell);
// Whether (x, y) lies in an odd cell (the second colour of the custom checkerboard).
bool checker_odd(uint32_t x, uint32_t y, double cell);

}  // namespace gpu_ref

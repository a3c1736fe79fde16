#pragma once
// The steps of the 4:2:0 to RGB row loop, per tier (the vector tier hands its edges and
// tails to the plain steps).
#include <cstdint>

#include "media/scale/yuv420_rgb.h"

namespace yuv420rgb {

// One chroma row to the plan's width, 15-bit samples (libswscale's horizontal stage).
void chroma_row_c(const Yuv420RgbPlan &plan, const uint8_t *chroma, int16_t *out);
// The same for columns_2x plans.
void chroma_row_2x_avx2(const Yuv420RgbPlan &plan, const uint8_t *chroma, int16_t *out);

// Pixels [from, to) of one output row from its luma and the chroma rows a and b of U and V
// (weights wa, wb out of 4096).
struct RowInput {
    const uint8_t *luma;
    const int16_t *ua;
    const int16_t *ub;
    const int16_t *va;
    const int16_t *vb;
    int32_t wa;
    int32_t wb;
};
void pixels_c(const Yuv420RgbPlan &plan, const RowInput &in, uint8_t *dst, uint32_t from, uint32_t to);
void pixels_avx2(const Yuv420RgbPlan &plan, const RowInput &in, uint8_t *dst, uint32_t width);

}  // namespace yuv420rgb

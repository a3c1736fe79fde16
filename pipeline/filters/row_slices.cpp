/*
 * Divides a picture's rows among processor cores and works out where each share starts in memory.
 * A caller plans once from a row count and a core count, then turns each slice's first row into
 * plane pointers and strides for a row kernel. The slices are contiguous and do not overlap, which
 * lets them be written in parallel.
 */
#include "pipeline/filters/row_slices.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/cpu.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"

void plan_row_slices(RowSlicePlan *plan, uint32_t rows, uint32_t cores) {
    // The clamp keeps the divisor above zero and the slice index inside the 64-entry arrays.
    cores = std::clamp<uint32_t>(cores, 1, kRowSliceMax);
    plan->count = 0;
    uint64_t total = 0;
    if (rows > cores) {
        // 10 rows on 4 cores give base 2 and extra 2: slices of 3, 3, 2 and 2 rows, starting at
        // rows 0, 3, 6 and 8.
        const uint32_t base = rows / cores;
        const uint32_t extra = rows % cores;
        uint32_t first = 0;
        for (uint32_t i = 0; i < cores; ++i) {
            plan->first_row[i] = first;
            plan->rows[i] = base + (i < extra ? 1 : 0);
            first += plan->rows[i];
            total += plan->rows[i];
        }
        plan->count = cores;
        if (total != rows) {
            zdebug("Invlaid height end slice threading : %u (expected : %u) (Nb cores : %u)\n", unsigned(total), rows,
                   cores);
            throw_process_error("Fail to calc slice threading (2)");
        }
        return;
    }
    // Here rows is at most cores, so the index still fits the arrays; zero rows give a plan with
    // no slices.
    for (uint32_t i = 0; i < rows; ++i) {
        plan->first_row[i] = i;
        plan->rows[i] = 1;
        total += 1;
    }
    plan->count = rows;
    if (total != rows) throw_process_error("Fail to calc slice threading (1)");
}

uint32_t row_slice_core_count() {
    const unsigned logical = cpu_count_available();
    const unsigned physical = cpu_count_physical();
    if (physical < 1) {
        zdebug("ERR invalid physical count : %u\n", physical);
        return logical;
    }
    if (physical > logical) {
        zdebug("ERR invalid physical count : %u. Logicial count inf : %u\n", physical, logical);
        return logical;
    }
    return physical;
}

void row_slice_planes(const VideoFrame *frame, uint32_t first_row, uint8_t *planes[4], int64_t strides[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        const bool usable = frame->data[i] && frame->linesize[i] > 0;
        planes[i] = usable ? frame->data[i] + int64_t(first_row) * frame->linesize[i] : nullptr;
        strides[i] = usable ? frame->linesize[i] : 0;
    }
}

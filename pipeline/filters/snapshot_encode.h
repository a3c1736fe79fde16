#pragma once
// The end of a snapshot's graph, shared by the console snapshot and the preview's: from a
// converted picture, a merge over a background (JPEG carries no alpha), a centred pad to
// the box, and the PNG or JPEG encoder.
#include <cstdint>

#include "media/video_filter.h"
#include "pipeline/filters/bg_merge_filter.h"

struct SnapshotEncodeParams {
    uint32_t pix_fmt = 0;  // of the picture entering: packed RGBA8 or RGBX8
    uint32_t width = 0;
    uint32_t height = 0;
    bool png = false;           // else JPEG
    uint32_t jpeg_quality = 90;
    // Composite over the background: the picture's alpha then goes.
    bool merge_background = false;
    uint32_t alpha_mode = 0;  // of the picture: 0 premultiplied, other values straight
    uint32_t background = BgMerge_Black;  // BgMergeBackground
    float color1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float color2[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Pad to the box, centred (an odd row or column goes to the top or left); the picture
    // fits in it.
    bool pad = false;
    uint32_t box_width = 0;
    uint32_t box_height = 0;
};

// Appends the nodes to the graph. Throws "Unsupported pix fmt jpeg" or "Unsupported pix
// fmt" for a picture the encoder cannot take, and what the nodes throw.
void snapshot_graph_add_encode(FilterGraph *graph, const SnapshotEncodeParams &params);

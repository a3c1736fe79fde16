#pragma once
// The plain records of the preview renderer: sizes and points, vertex ranges, tile
// layouts, crop zones and the whole preview state.
#include <cstdint>

#include "media/video_frame.h"
#include "model/settings/ui_state.h"  // GpuPvwTaskRenderer_BackgroundMode

struct GpuSize {
    double w, h;
};
struct GpuUint32Size {
    uint32_t w, h;
};
struct GpuPoint2D {
    double x, y;
};
// Normalised device coordinates: x from -1 (left) to 1, y from -1 (bottom) to 1.
struct GpuQuadCoord2DFloat {
    float left, right, top, bottom;
};

constexpr uint32_t kGpuUnsetVertexStart = 0xFFFFFFFF;
struct GpuDrawVertexInfo {
    uint32_t vertex_start;  // kGpuUnsetVertexStart when unset
    uint32_t vertex_count;
};
// Range 0 picture rectangle, 1 tiles, 2 crop outlines, 3 active crop fill, 4 handles.
constexpr uint32_t kGpuDrawRangeCount = 5;
struct ArrayGpuDrawVertexInfo {
    GpuDrawVertexInfo *array;
    uint32_t count;
};

struct HAPStandalone_CropParamsItem {
    uint32_t crop_l, crop_t, crop_r, crop_b, dst_width, dst_height, transform_mode;
};

// Texture kinds of a tile plane.
enum GpuTexKind : int32_t {
    GpuTexKind_RGBA8 = 0,
    GpuTexKind_R8 = 2,
    GpuTexKind_R16 = 3,
    GpuTexKind_BC1 = 4,
    GpuTexKind_BC3 = 5,
    GpuTexKind_BC7 = 6,
    GpuTexKind_BC4 = 7,
    GpuTexKind_Unused = 8,
};

struct GpuTextureTileInfo {
    uint32_t planes_count;
    GpuUint32Size plane_size[4];
    GpuUint32Size texture_size[4];
    GpuUint32Size plane_origin[4];
    int32_t plane_kind[4];
    float norm_rect[4];  // x, y, w, h in fractions of the frame, from the top-left
};

struct ArrayGpuTextureTileInfo {
    GpuTextureTileInfo *array;  // owned (malloc)
    uint32_t count;
    uint32_t _alloc_count;
    GpuUint32Size _video_size;
    GpuUint32Size _max_gpu_dim;
    uint32_t _raw_pix_fmt;
    uint32_t _data_descriptor;
};

struct HapStandCropInfos {
    float norm_x, norm_y, norm_w, norm_h;
    uint8_t is_active;
    uint8_t is_editable;
    float color[4];
    HAPStandalone_CropParamsItem crop_values;
    double crop_ratio;
    GpuUint32Size video_size;
};

struct HapStandGpuPvwContent {
    GpuSize rect_view_size;
    GpuSize video_size;
    GpuUint32Size video_size_i;
    GpuUint32Size gpu_max_tex_size;
    bool is_zoom_fit;
    double zoom_factor;
    GpuPoint2D offset_pan;
    ArrayGpuTextureTileInfo tiles_info;
    HapStandCropInfos *arr_crop_infos;
    uint32_t arr_crop_infos_count;
    uint32_t _arr_crop_infos_alloc;
    uint32_t index_activ_crop;
    GpuQuadCoord2DFloat arr_gizmo_quad_gpu_space[9];
    uint32_t current_action;
    bool is_shift_key_press, is_ctrl_cmd_key_press, is_space_key_press;
    GpuPoint2D prev_mouse_point_pix_space, prev_mouse_point_view_pix_space;
    HAPStandalone_CropParamsItem crop_values_start_action;
    double start_action_crop_ratio;
    GpuPoint2D start_action_mouse_pix_space, start_action_mouse_view_pix_space, start_action_offset_pan;
    bool enable_snapping;
    bool snap_to_multiple_4;
    uint32_t channel_mode_render;
    uint32_t bg_mode_render;
    float color_letterbox[4];
    float custom_bg_col[4];
    float custom_checkerboard[8];
    uint32_t video_range_render;
    uint32_t alpha_interpret_render;
    bool use_src_alpha;
    // Frames of the renderer's reading state (its frame access and conversion graph), which
    // a read in flight rewrites or frees: read on the main thread only while none is.
    VideoFrame *current_demuxing_frame;
    VideoFrame *current_scaling_frame;
    uint32_t current_view_frame_number;
};

enum GpuPvwTaskRenderer_ChannelMode : uint32_t {
    GpuPvwTaskRenderer_ChannelMode_RGBA = 0,
    GpuPvwTaskRenderer_ChannelMode_RGB = 1,
    GpuPvwTaskRenderer_ChannelMode_Alpha = 2,
};

// Tile layout of a frame (see tiles_info_compute); a fresh layout has no tiles, zero
// sizes, PixFmt 39 and VideoFrameUnknown.
void tiles_info_init(ArrayGpuTextureTileInfo *t);
void tiles_info_free(ArrayGpuTextureTileInfo *t);
// Cuts a w x h frame into tiles of at most max_dim (rounded down to multiples of 4),
// row by row from the top-left. Throws the refusal text for a layout that cannot be
// drawn ("Unknown frame data", "Unknown pixel data plane fmt") and std::bad_alloc.
// A zero side prints an error and leaves zero tiles. Keeps the layout when the inputs
// equal the recorded ones.
void tiles_info_compute(ArrayGpuTextureTileInfo *t, uint32_t w, uint32_t h, GpuUint32Size max_dim, uint32_t pix_fmt,
                        uint32_t descriptor);

/*
 * Shows a video frame in a GPU layer with its background, crop outlines and handles, and reads the
 * frames on a worker. A request passes through launch_frame_load and start_frame_load to
 * FrameLoads::read on the worker, then back to end_frame_load and show_loaded_frame on the main
 * thread, which upload the textures and draw. FrameLoads is shared by both sides: while a read is
 * in flight the reading state is the worker's, and the result crosses under the mutex. The drawing
 * methods use only the vertex ranges that refresh_vertex has filled, so a change of view size,
 * crop or tile layout needs refresh_vertex before draw_gpu.
 */
#include "ui/preview/gpu_pvw_task_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "container/texdec/dxt_decode_filter.h"
#include "media/scale/scale_filter.h"
#include "model/queue/rq_task.h"
#include "platform/core/dispatch.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/main_queue.h"
#include "platform/core/notification_center.h"
#include "platform/core/off_main.h"
#include "pipeline/source/video_frame_access.h"

namespace {

// Being the largest 32-bit value, it also fails a plain index test against the zone count, which
// draw_crop_zone relies on.
constexpr uint32_t kNoCrop = 0xFFFFFFFF;
constexpr uint32_t kNoFrame = 0xFFFFFFFF;  // no frame shown yet

// Relies on the texture descriptors from HAP to HAPR being contiguous, as do the same range tests
// in the reading code.
bool is_texture_frame(const VideoFrame *f) {
    return f->pix_fmt == PixFmt_Undefined && f->data_descriptor >= VideoFrameDxtData_HAP &&
           f->data_descriptor <= VideoFrameDxtData_HAPR;
}

struct UiPipelineRow {
    const char *name, *fragment;
    gpu::BlendMode blend;
};
// The order is that of the enum below, because the built pipelines are stored in table order and
// fetched by those indexes. A row added here also changes the count of 4 tested in
// _init_ui_pipeline and in the draws.
const UiPipelineRow kUiPipelines[] = {
    {"fill_color", "frag_fill_color", gpu::BlendMode::Straight},
    {"checker", "frag_fill_checkerboard", gpu::BlendMode::Premultiplied},
    {"uv", "frag_uv_only", gpu::BlendMode::Premultiplied},
    {"custom_check", "frag_fill_checkerboard_custom", gpu::BlendMode::None},
};
enum { kUiFillColor = 0, kUiChecker = 1, kUiUv = 2, kUiCustomCheck = 3 };

// One image pipeline: `name` is its key in img_pipelines, and `code` is the constant its fragment
// function is specialised with, so that a single function serves many layouts.
struct ImgPipelineRow {
    const char *name, *fragment;
    uint8_t code;
    gpu::BlendMode blend;
};
constexpr gpu::BlendMode S = gpu::BlendMode::Straight, P = gpu::BlendMode::Premultiplied;
// gpu_pvw_choose_pipeline builds these names from pieces, so a renamed row is noticed only at draw
// time, by a failed lookup. The premult and droit rows of a pair share function and code and
// differ only in blending. The 29 rows are counted in _init_img_pipelines.
const ImgPipelineRow kImgPipelines[] = {
    {"fill_white", "frag_fill_white", 0, P},
    {"rgba_to_rgba_premult", "frag_conv_1_tex", 0, P},
    {"rgba_to_rgba_droit", "frag_conv_1_tex", 0, S},
    {"rgbx_to_rgb", "frag_conv_1_tex", 1, P},
    {"rgba_to_a", "frag_conv_1_tex", 2, P},
    {"grey_to_rgb", "frag_conv_1_tex", 3, P},
    {"hapq_to_rgb", "frag_conv_1_tex", 7, P},
    {"grey10le_to_rgb", "frag_conv_1_tex", 15, P},
    {"grey12le_to_rgb", "frag_conv_1_tex", 16, P},
    {"argb_to_rgba_premult", "frag_conv_1_tex", 4, P},
    {"argb_to_rgba_droit", "frag_conv_1_tex", 4, S},
    {"argb_to_rgb", "frag_conv_1_tex", 5, P},
    {"argb_to_a", "frag_conv_1_tex", 6, P},
    {"hapqa_to_rgba_premult", "frag_conv_2_tex", 8, P},
    {"hapqa_to_rgba_droit", "frag_conv_2_tex", 8, S},
    {"yuv444p_legal", "frag_conv_3_tex", 9, P},
    {"yuv444p_full", "frag_conv_3_tex", 10, P},
    {"yuv444p10le_legal", "frag_conv_3_tex", 11, P},
    {"yuv444p10le_full", "frag_conv_3_tex", 12, P},
    {"yuv444p12le_legal", "frag_conv_3_tex", 13, P},
    {"yuv444p12le_full", "frag_conv_3_tex", 14, P},
    {"yuva444p10le_legal_premult", "frag_conv_4_tex", 11, P},
    {"yuva444p10le_legal_droit", "frag_conv_4_tex", 11, S},
    {"yuva444p10le_full_premult", "frag_conv_4_tex", 12, P},
    {"yuva444p10le_full_droit", "frag_conv_4_tex", 12, S},
    {"yuva444p12le_legal_premult", "frag_conv_4_tex", 13, P},
    {"yuva444p12le_legal_droit", "frag_conv_4_tex", 13, S},
    {"yuva444p12le_full_premult", "frag_conv_4_tex", 14, P},
    {"yuva444p12le_full_droit", "frag_conv_4_tex", 14, S},
};

void content_init(HapStandGpuPvwContent *c) {
    // Zeroing comes first, and the lines after it set what must not be zero. The null crop array
    // with a zero allocation count lets the first realloc act as a plain allocation.
    std::memset(c, 0, sizeof(*c));
    tiles_info_init(&c->tiles_info);
    c->is_zoom_fit = true;
    c->zoom_factor = 1.0;
    c->index_activ_crop = kNoCrop;
    c->start_action_crop_ratio = 1.0;
    c->snap_to_multiple_4 = true;
    c->bg_mode_render = GpuPvwTaskRenderer_BackgroundMode_Checkerboard;
    c->video_range_render = 2;
    c->use_src_alpha = true;
    // Zero would make a first request for frame 0 look as if that frame were already shown.
    c->current_view_frame_number = kNoFrame;
}

// Rectangle strip: bottom-left, top-left, bottom-right, top-right.
void put_quad(float *v, float l, float r, float t, float b) {
    // Five floats per vertex: x, y, z, u, v. The texture's v runs downwards while y runs up, so a
    // full view quad (-1, 1, 1, -1) starts with the vertex (-1, -1, 0) at u 0, v 1.
    const float q[20] = {l, b, 0, 0, 1, l, t, 0, 0, 0, r, b, 0, 1, 1, r, t, 0, 1, 0};
    std::memcpy(v, q, sizeof(q));
}

}  // namespace

// Gives the pipeline's name and the frame plane bound to each texture slot; the default is plane 0
// in a single slot. A YUVA444_10 frame with channel mode 0, source alpha on, alpha 0 and range 0
// gives "yuva444p10le_legal_premult" with four slots. A null or unhandled frame gives
// "unknown_pipeline", which is no key of img_pipelines, so draw_video_frame logs it and draws no
// picture.
GpuPvwPipelineChoice gpu_pvw_choose_pipeline(const VideoFrame *f, uint32_t channel_mode, bool use_src_alpha,
                                             uint32_t alpha_interpret, uint32_t video_range) {
    enum { RGB, RGBA, ALPHA } view;
    // Mode 0 shows the alpha only while the source alpha is in use and otherwise falls back to
    // plain colour, like mode 1. Any higher mode shows the alpha alone.
    if (channel_mode == 0 && use_src_alpha) view = RGBA;
    else if (channel_mode == 1 || channel_mode == 0) view = RGB;
    else view = ALPHA;
    // Only 0 means premultiplied, and on the next line only 0 means legal range: any other value
    // selects droit or full, the initial range of 2 included.
    const std::string pm = alpha_interpret == 0 ? "premult" : "droit";
    const std::string lf = video_range == 0 ? "legal" : "full";
    GpuPvwPipelineChoice c{"", {0, -1, -1, -1}, 1};
    auto planes = [&c](int n) {
        c.nb_slots = uint32_t(n);
        for (int i = 0; i < 4; ++i) c.slot_plane[i] = i < n ? i : -1;
    };
    // Shows one plane as grey: the plane goes to slot 0, where the single texture functions read
    // it.
    auto alpha_plane = [&c](int plane) {
        c.slot_plane[0] = plane;
        c.nb_slots = 1;
    };
    const bool tex = f && is_texture_frame(f);
    const uint32_t d = f ? f->data_descriptor : VideoFrameUnknown;
    // Left undefined for texture frames, so that the branches on pixel layouts below cannot match
    // them.
    const uint32_t pf = f && !tex ? f->pix_fmt : PixFmt_Undefined;
    if (!f) {
        zdebug("Can't find drawing pipeline\n");
        c.name = "unknown_pipeline";
        planes(0);
    } else if (pf == PixFmt_RGBA8 || (tex && (d == VideoFrameDxtData_HAPR || d == VideoFrameDxtData_HAPA))) {
        // With the source alpha unused, the alpha view is plain white, that is opaque everywhere.
        // The other layouts follow the same rule.
        c.name = view == RGB ? "rgbx_to_rgb" : view == RGBA ? "rgba_to_rgba_" + pm : use_src_alpha ? "rgba_to_a" : "fill_white";
    } else if (pf == PixFmt_ARGB8) {
        c.name = view == RGB ? "argb_to_rgb" : view == RGBA ? "argb_to_rgba_" + pm : use_src_alpha ? "argb_to_a" : "fill_white";
    } else if ((tex && d == VideoFrameDxtData_HAP) || pf == PixFmt_RGBX8) {
        c.name = view == ALPHA ? "fill_white" : "rgbx_to_rgb";
    } else if (tex && d == VideoFrameDxtData_HAPQA) {
        // The colour is in plane 0 and the alpha in plane 1, so the colour view needs one texture,
        // the full view both, and the alpha view plane 1 alone.
        if (view == RGB) c.name = "hapq_to_rgb";
        else if (view == RGBA) {
            c.name = "hapqa_to_rgba_" + pm;
            planes(2);
        } else if (use_src_alpha) {
            c.name = "grey_to_rgb";
            alpha_plane(1);
        } else c.name = "fill_white";
    } else if (tex && d == VideoFrameDxtData_HAPQ) {
        c.name = view == ALPHA ? "fill_white" : "hapq_to_rgb";
    } else if (tex && d == VideoFrameDxtData_HAPAlphaOnly) {
        c.name = view == ALPHA ? "fill_white" : "grey_to_rgb";
    } else if (pf == PixFmt_YUV444 || pf == PixFmt_YUV444_10 || pf == PixFmt_YUV444_12) {
        const char *base = pf == PixFmt_YUV444 ? "yuv444p_" : pf == PixFmt_YUV444_10 ? "yuv444p10le_" : "yuv444p12le_";
        if (view == ALPHA) c.name = "fill_white";
        else {
            c.name = base + lf;
            planes(3);
        }
    } else if (pf == PixFmt_YUVA444_10 || pf == PixFmt_YUVA444_12) {
        const bool ten = pf == PixFmt_YUVA444_10;
        if (view == RGB) {
            c.name = (ten ? "yuv444p10le_" : "yuv444p12le_") + lf;
            planes(3);
        } else if (view == RGBA) {
            c.name = (ten ? "yuva444p10le_" : "yuva444p12le_") + lf + "_" + pm;
            planes(4);
        } else if (use_src_alpha) {
            c.name = ten ? "grey10le_to_rgb" : "grey12le_to_rgb";
            alpha_plane(3);
        } else c.name = "fill_white";
    } else {
        zdebug("Can't find drawing pipeline\n");
        c.name = "unknown_pipeline";
        planes(0);
    }
    return c;
}

// Returns left, right, top and bottom in clip space, where the view spans -1 to 1 and y grows
// upwards. When not fitted, it also writes the clamped pan back to the content, so that dragging
// past an edge does not build up an offset that must be undone first.
GpuQuadCoord2DFloat gpu_pvw_content_get_video_quad(HapStandGpuPvwContent *c) {
    const double vw = c->rect_view_size.w, vh = c->rect_view_size.h;
    if (c->is_zoom_fit) {
        if (vw <= 0 || vh <= 0 || c->video_size.w <= 0 || c->video_size.h <= 0) return {-1, 1, 1, -1};
        const double view_aspect = vw / vh, pic_aspect = c->video_size.w / c->video_size.h;
        if (view_aspect == pic_aspect) return {-1, 1, 1, -1};
        // A picture wider than the view fills the width and shrinks in height. A 1920x1080 video
        // in a square view has aspects 1.778 and 1, so s is 0.5625 and the quad is (-1, 1, 0.5625,
        // -0.5625).
        if (pic_aspect > view_aspect) {
            const float s = float(view_aspect / pic_aspect);
            return {-1, 1, s, -s};
        }
        const float s = float(pic_aspect / view_aspect);
        return {-s, s, 1, -1};
    }
    // Half sizes in the view's own units: at a zoom factor of 1, one video pixel covers one unit.
    // The pan moves the centre.
    const float hw = float(c->video_size.w * 0.5 * c->zoom_factor);
    const float hh = float(c->video_size.h * 0.5 * c->zoom_factor);
    float l = float(c->offset_pan.x) - hw, r = float(c->offset_pan.x) + hw;
    float t = float(c->offset_pan.y) + hh, b = float(c->offset_pan.y) - hh;
    // Returns the move it applied along one axis; near_edge must be the smaller edge, hence b
    // before t in the call for y. A picture larger than the view may not uncover a side: with hv
    // 500, edges -300 and 900 move by -200 to -500 and 700. A smaller one stays inside: edges 200
    // and 600 move by -100 to 100 and 500.
    auto clamp_axis = [](float &near_edge, float &far_edge, float hv) -> float {
        float move = 0;
        if (far_edge > hv && near_edge > -hv) move = -std::min(far_edge - hv, near_edge + hv);
        else if (far_edge < hv && near_edge < -hv) move = std::min(hv - far_edge, -hv - near_edge);
        near_edge += move;
        far_edge += move;
        return move;
    };
    const float hvw = float(vw * 0.5), hvh = float(vh * 0.5);
    c->offset_pan.x += clamp_axis(l, r, hvw);
    c->offset_pan.y += clamp_axis(b, t, hvh);
    // A view of no size would divide by zero below, so it gets the full quad.
    if (hvw <= 0 || hvh <= 0) return {-1, 1, 1, -1};
    return {l / hvw, r / hvw, t / hvh, b / hvh};
}

// Frames read on a worker: the request waiting, the one being read, and its result, with
// the reading state (the source's frame access, the conversion graph, the frames they hand
// out and `tiles`). That state belongs to the read in flight; the main thread touches it
// only when none is. A read the renderer's end leaves running frees it as it ends, so the
// end never waits for a decode, and the worker never touches the renderer.
struct GpuPvwTaskRenderer::FrameLoads {
    FrameLoads() { tiles_info_init(&tiles); }
    ~FrameLoads() { free_reading_state(); }
    // Reads frame n and converts it when no pipeline draws it as it is; a read given up
    // (`cancel`) gives no frame, quietly.
    void read(uint32_t n, ArrayGpuTextureTileInfo *layout, LoadedFrame *out);
    // True when the device can sample the frame's blocks, or when the frame is raw in a layout
    // that gpu_pvw_choose_pipeline has a branch for.
    bool drawable_as_is(const VideoFrame *f) const;
    void free_reading_state();

    std::mutex m;
    // Signalled when `ready` is set, for a main thread that waits for the read's end in
    // give_up_frame_load or finish_frame_loads.
    std::condition_variable cv;
    bool gone = false;     // the renderer has ended: a read not begun is dropped (guarded by m)
    uint64_t job = 0;      // the read handed to the queue last: an older one not begun does nothing (guarded by m)
    bool running = false;  // the worker is reading (guarded by m)
    bool ready = false;    // a result waits for the main thread (guarded by m)
    // Written by the worker and taken by the main thread, both under m. The frames it points to
    // belong to the reading state, so they last no longer than the access and the graph.
    LoadedFrame result{0, nullptr, nullptr};
    // The reading state.
    VideoFrameAccess *access = nullptr;
    FilterGraph *graph = nullptr;  // converts frames no pipeline draws
    // What the graph was built for. A texture input is kept as 100 plus its descriptor, so
    // descriptor 3 is stored as 103 and not mistaken for pixel format 3.
    uint32_t graph_input_fmt = PixFmt_Undefined, graph_input_width = 0, graph_input_height = 0;
    ArrayGpuTextureTileInfo tiles;  // the worker's layout, swapped with the shown one
    // Texture kinds the device samples (GpuTexKind), taken at the start: no device is
    // held here, for a worker may end this record last.
    bool samples_kind[GpuTexKind_Unused] = {};
    GpuUint32Size max_tex_size{0, 0};
    bool logged_decode_fallback = false;
    // The read in flight is no longer wanted: the decode gives it up.
    std::atomic<bool> cancel{false};
    // The source to open before the next read, when no access is held: its record kept
    // alive until then, and the open's stop (set with `cancel`).
    std::optional<VideoFrameAccessParams> open_params;
    MediaInfoObjRef open_media;
    std::function<VideoFrameAccess *(const VideoFrameAccessParams &, const FfStop &)> open_source;
    FfStop open_stop;
    // Why the last open failed, until the main thread takes it (written by the read, taken
    // once its end is seen).
    std::string open_failure;
    // Whether there is a frame access or one to open (main thread, no read in flight).
    bool can_read() const { return access || open_params; }
    // Both stops go together because the read may be opening the source, which watches open_stop,
    // or decoding, which watches `cancel`. They must be cleared before the next read, or it would
    // be given up as it begins.
    void give_up_open(bool on) {
        cancel.store(on);
        if (on) open_stop.stop_now();
        else open_stop.clear();
    }
    // Main thread only.
    GpuPvwTaskRenderer *owner = nullptr;
    // Set from start_frame_load until the read's end is served or the read is taken back. It stays
    // set for an abandoned read, because the worker may still be using the reading state.
    bool in_flight = false;
    uint32_t in_flight_number = 0;  // the frame asked of the read in flight
    bool in_flight_for_wait = false;  // it reads the frame of the first of `waits`
    bool abandoned = false;           // it was given up: its result is dropped as it ends
    // The newest plain request, a single one: a later request replaces it, so frames skipped while
    // a read runs are never read.
    std::optional<uint32_t> wanted;
    // Calls waiting for a frame to be shown, in order; each runs with no read in flight.
    struct Wait {
        std::optional<uint32_t> frame;  // to read first; none: the frame shown (or read for it)
        std::function<void()> fn;
        AfterEnd after_end;
    };
    std::deque<Wait> waits;
    // The calls the renderer's end handed over, with their frames: set before `gone`, then
    // the worker's, which runs them (run_after_end) once no read of the renderer's is left.
    struct AfterEndCall {
        uint32_t frame;
        AfterEnd fn;
    };
    std::vector<AfterEndCall> after_end;
    GpuPvwLook look;
    std::function<void(const std::string &)> failed;
    bool read_serves_first_call = false;  // the read running at the end reads the first one's frame (guarded by m)
    NotificationObserverId quit_observer = 0;
    std::atomic<bool> quit{false};  // the program quits: the calls left are dropped
    void run_after_end(std::optional<LoadedFrame> held);
    // A read given up may have left the reading state without the shown frame, or the
    // access was replaced: the next read is made even for the frame shown.
    bool reader_stale = false;
};

// Returns null without a layer or a device, or when the vertex scratch array cannot be allocated.
// A pipeline that fails to build does not stop the creation: it is reported through `error`.
std::unique_ptr<GpuPvwTaskRenderer> GpuPvwTaskRenderer::initWithView(gpu::Layer *view_layer) {
    if (!view_layer || !view_layer->device()) return nullptr;
    std::unique_ptr<GpuPvwTaskRenderer> r(new GpuPvwTaskRenderer());
    content_init(&r->content);
    r->layer = view_layer;
    r->device = view_layer->device();
    // Just a starting size. refresh_vertex needs at least 10 + 4 + 44 = 58 vertices once there is
    // a video, so the first one makes the buffers grow.
    r->nb_vertex_edit_alloc = 4;
    r->alloc_realloc_vertex_buf_for_nb_vertex();
    r->arr_draw_vertex_info.array = static_cast<GpuDrawVertexInfo *>(std::malloc(sizeof(GpuDrawVertexInfo) * kGpuDrawRangeCount));
    if (!r->arr_draw_vertex_info.array) throw std::bad_alloc();
    r->arr_draw_vertex_info.count = kGpuDrawRangeCount;
    // The draw methods skip a range whose start is unset, so drawing before the first vertices
    // does no harm.
    for (uint32_t i = 0; i < kGpuDrawRangeCount; ++i) r->arr_draw_vertex_info.array[i] = {kGpuUnsetVertexStart, 0};
    try {
        r->arr_vertex_edit_float_xyzuv.assign(size_t(r->nb_vertex_edit_alloc) * 5, 0.0f);
    } catch (const std::bad_alloc &) {
        zlog("Fail to allocate arr_vertex_edit_float_xyzuv");
        return nullptr;
    }
    // Shared, because the blocks posted to the worker and to the main queue hold it too and may
    // run after the renderer has gone.
    r->loads_ = std::make_shared<FrameLoads>();
    r->loads_->owner = r.get();
    // Asked once here, so that the worker can choose between sampling and decoding without
    // touching the device.
    for (int32_t k = 0; k < GpuTexKind_Unused; ++k) {
        gpu::PixelFormat pf;
        r->loads_->samples_kind[k] = gpu_tex_kind_format(k, &pf) && r->device->supports(pf);
    }
    r->loads_->max_tex_size = get_max_texture_size();
    r->video_tex = std::make_unique<MetalTileTexture>(r->device);
    r->init_pipelines();
    r->set_initial_content_data();
    r->commandQueue = r->device->new_command_queue();
    return r;
}

GpuPvwTaskRenderer::~GpuPvwTaskRenderer() {
    // Null when the creation stopped before the record was made.
    if (loads_) {
        // The frame being read is given up, its result dropped, and the reading state freed
        // by its worker as it ends; a read not begun is dropped. Without a read the state is
        // freed on the global queue: the source's decoder and the conversion graph end their
        // threads as they are freed, which would hold the dialog's close. The calls waiting
        // that go on after the end are handed to a worker with the reading state: the read
        // of the first one's frame goes on.
        FrameLoads &L = *loads_;
        // From here the ends already posted to the main queue find no owner and do nothing.
        L.owner = nullptr;
        // True when the read under way brings the first waiting call's frame, in which case it may
        // be worth letting it finish.
        const bool read_serves = L.in_flight && L.in_flight_for_wait && !L.abandoned;
        uint32_t frame = content.current_view_frame_number;
        // Works out the frame each call would have seen, walking them in order. With frame 12
        // being read for the first call, then a call without a frame, one for 30 and one without,
        // the frames are 12, 12, 30 and 30. A call with nothing to do after the end is dropped but
        // still moves the frame on.
        for (size_t i = 0; i < L.waits.size(); ++i) {
            FrameLoads::Wait &w = L.waits[i];
            // A frame not given is the one shown once the calls before have run.
            frame = i == 0 && read_serves ? L.in_flight_number : w.frame.value_or(frame);
            if (w.after_end) L.after_end.push_back({frame, std::move(w.after_end)});
        }
        L.waits.clear();
        const bool hand_over = !L.after_end.empty();
        if (hand_over) {
            // Copied now, as the content is gone by the time the calls run.
            L.look = look();
            L.failed = failed_after_end;
            // The observer holds the record weakly: a strong reference would keep the reading
            // state alive until the observer is removed.
            std::weak_ptr<FrameLoads> weak = loads_;
            L.quit_observer = NotificationCenter::default_center().add_observer(
                "appWillTerminate", loads_.get(), [weak](const Notification &) {
                    if (std::shared_ptr<FrameLoads> l = weak.lock()) {
                        l->quit = true;
                        l->give_up_open(true);
                    }
                });
        }
        // The read is stopped unless calls were handed over and it is reading the first one's
        // frame.
        if (!hand_over || !read_serves) L.give_up_open(true);
        // The frame the reading state holds, when known.
        std::optional<LoadedFrame> held;
        // Valid only with no read in flight and a reader that is not stale: otherwise the frame
        // pointers may refer to memory rewritten or freed since.
        if (!L.in_flight && !L.reader_stale && content.current_demuxing_frame)
            held = LoadedFrame{content.current_view_frame_number, content.current_demuxing_frame,
                               content.current_scaling_frame};
        bool running;
        {
            // `gone` is set and `running` read under one lock, so exactly one side cleans up. A
            // worker still reading sees `gone` at its end and finishes the job; a read not begun
            // sees it and drops out, and the block below takes over.
            std::lock_guard<std::mutex> lock(L.m);
            L.gone = true;
            L.read_serves_first_call = read_serves;
            running = L.running;
            if (!running && L.ready && read_serves) held = L.result;  // read, its end not served yet
            L.ready = false;
        }
        if (!running) {
            std::shared_ptr<FrameLoads> keep = loads_;
            if (hand_over) dispatch_async_off_main([keep, held] { keep->run_after_end(held); });
            else dispatch_async_global([keep] { keep->free_reading_state(); });
        }
    }
    // Only the shown layout is freed here. The other one of the pair belongs to FrameLoads and
    // goes with the reading state.
    tiles_info_free(&content.tiles_info);
    std::free(content.arr_crop_infos);
    std::free(arr_draw_vertex_info.array);
}

void GpuPvwTaskRenderer::alloc_realloc_vertex_buf_for_nb_vertex() {
    // Sixteen bytes per vertex: x, y, u and v as floats. The old contents are not carried over, so
    // the caller has to write all the vertices again, as refresh_vertex does.
    vertex_buf = device->new_buffer(size_t(nb_vertex_edit_alloc) * 16);
    arr_vertex_edit.assign(size_t(nb_vertex_edit_alloc) * 4, 0.0f);
}

namespace {

// Returns null, with the reason logged, when either shader function is missing. `constant` is
// empty for the UI functions, which are not specialised.
gpu::RenderPipelineStateRef make_pipeline(gpu::Device &device, gpu::Library &lib, const std::string &label,
                                          const std::string &fragment, std::optional<uint8_t> constant,
                                          gpu::BlendMode blend) {
    std::string err;
    auto vf = lib.new_function("vert_basic_copy", std::nullopt, &err);
    if (!vf) {
        zlog("Failed to create vertex shader : %s", err.c_str());
        return nullptr;
    }
    auto ff = lib.new_function(fragment, constant, &err);
    if (!ff) {
        zlog("Failed to create fragment shader : %s", err.c_str());
        return nullptr;
    }
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.vertex_function = *vf;
    d.fragment_function = *ff;
    d.color_format = gpu::PixelFormat::BGRA8Unorm;
    d.blend = blend;
    return device.new_render_pipeline_state(d, &err);
}

// The pipelines still to build ahead of the first preview, one per pass.
struct PipelineWarmUp {
    gpu::DeviceRef device;
    std::unique_ptr<gpu::Library> lib;
    // Counts through both tables as one list: 0 to 3 are UI rows, 4 to 32 are image rows.
    size_t next = 0;
};

// Builds one pipeline and posts itself for the next one, so that the main thread handles events
// between two builds. The posted block holds the state, which goes away after the last row. The
// pipelines returned are dropped on purpose, as the device keeps them.
void warm_up_step(const std::shared_ptr<PipelineWarmUp> &w) {
    const size_t n_ui = std::size(kUiPipelines), n = n_ui + std::size(kImgPipelines);
    if (w->next >= n) return;
    const size_t i = w->next++;
    if (i < n_ui)
        make_pipeline(*w->device, *w->lib, kUiPipelines[i].name, kUiPipelines[i].fragment, std::nullopt,
                      kUiPipelines[i].blend);
    else
        make_pipeline(*w->device, *w->lib, kImgPipelines[i - n_ui].name, kImgPipelines[i - n_ui].fragment,
                      kImgPipelines[i - n_ui].code, kImgPipelines[i - n_ui].blend);
    if (w->next < n) main_queue::post_next_pass([w] { warm_up_step(w); });
}

}  // namespace

void GpuPvwTaskRenderer::build_pipelines_in_passes(gpu::DeviceRef device) {
    // Once per device: each pipeline is then kept by the device.
    static std::weak_ptr<gpu::Device> warmed;
    if (!device || warmed.lock() == device) return;
    // Recorded before the first pass runs, so a second call during the warm-up starts nothing. The
    // reference is weak, so it does not keep the device alive.
    warmed = device;
    auto w = std::make_shared<PipelineWarmUp>();
    w->device = device;
    w->lib = device->new_default_library();
    main_queue::post_next_pass([w] { warm_up_step(w); });
}

gpu::RenderPipelineStateRef GpuPvwTaskRenderer::build_pipeline(gpu::Library &lib, const std::string &label,
                                                              const std::string &fragment,
                                                              std::optional<uint8_t> constant, gpu::BlendMode blend) {
    return make_pipeline(*device, lib, label, fragment, constant, blend);
}

// Stops at the first failure with the list left short. The draws compare its size with 4 before
// using an index, so a partial list is never read out of range.
bool GpuPvwTaskRenderer::_init_ui_pipeline(gpu::Library &lib) {
    arr_ui_pipelines.clear();
    for (size_t i = 0; i < std::size(kUiPipelines); ++i) {
        auto p = build_pipeline(lib, kUiPipelines[i].name, kUiPipelines[i].fragment, std::nullopt, kUiPipelines[i].blend);
        if (!p) {
            zlog("Fail to create ui pipeline : %lu", (unsigned long)i);
            return false;
        }
        arr_ui_pipelines.push_back(p);
    }
    if (arr_ui_pipelines.size() != 4) {
        zlog("Invalid nb ui pipelines : %lu (Expected : %d)", (unsigned long)arr_ui_pipelines.size(), 4);
        return false;
    }
    return true;
}

bool GpuPvwTaskRenderer::_init_img_pipelines(gpu::Library &lib) {
    img_pipelines.clear();
    for (size_t i = 0; i < std::size(kImgPipelines); ++i) {
        const ImgPipelineRow &row = kImgPipelines[i];
        auto p = build_pipeline(lib, row.name, row.fragment, row.code, row.blend);
        if (!p) {
            zlog("Fail to create ui pipeline : %lu", (unsigned long)i);
            return false;
        }
        img_pipelines[row.name] = p;
    }
    // The map merges rows of equal name, so besides a forgotten update of the count this catches a
    // duplicate name in the table.
    if (img_pipelines.size() != 29) {
        zlog("Invalid nb img pipelines : %lu (Expected : %d)", (unsigned long)img_pipelines.size(), 29);
        return false;
    }
    return true;
}

void GpuPvwTaskRenderer::init_pipelines() {
    auto lib = device->new_default_library();
    // The image pipelines are not tried once the UI ones have failed, so `error` names the first
    // failure.
    if (!_init_ui_pipeline(*lib)) error = "Failed to create ui pipeline";
    else if (!_init_img_pipelines(*lib)) error = "Failed to create img pipeline";
}

void GpuPvwTaskRenderer::set_initial_content_data() {
    content.rect_view_size = GpuSize{layer->bounds_width(), layer->bounds_height()};
    content.gpu_max_tex_size = get_max_texture_size();
    // No video size is known yet, so this records the view size and leaves all the ranges unset.
    refresh_vertex();
}

void GpuPvwTaskRenderer::set_channels_mode(uint32_t mode) {
    // The mode only changes which pipeline and planes the draw picks, so a redraw is enough: no
    // frame is read and no texture uploaded.
    content.channel_mode_render = mode;
    draw_gpu();
}

void GpuPvwTaskRenderer::set_bg_mode(uint32_t mode) {
    content.bg_mode_render = mode;
    draw_gpu();
}

// The colour setters only store four floats each. Unlike the mode setters they do not draw, so the
// new colour appears with the next draw_gpu.
void GpuPvwTaskRenderer::set_color_letterbox(const float rgba[4]) { std::memcpy(content.color_letterbox, rgba, 16); }
void GpuPvwTaskRenderer::set_custom_color_bg(const float rgba[4]) { std::memcpy(content.custom_bg_col, rgba, 16); }
void GpuPvwTaskRenderer::set_custom_check_bg_and_col1(const float col0[4], const float col1[4]) {
    std::memcpy(content.custom_checkerboard, col0, 16);
    // The second colour starts at the fifth float, where the draw and the snapshot look for it.
    std::memcpy(content.custom_checkerboard + 4, col1, 16);
}

// --- Task binding ------------------------------------------------------------------

// A read in flight is left to end: the binding changes only what the main thread owns, and
// the read's end uploads and draws with it.
void GpuPvwTaskRenderer::set_with_task(const RqTask &task) {
    const MediaInfoObjRef media = task.in_main_file;
    if (!media || !media->have_video()) {
        video_tex->clear();
        zlog("INFO : No video task");
        return;
    }
    try {
        const uint32_t w = media->get_width(), h = media->get_height();
        content.video_size_i = GpuUint32Size{w, h};
        content.video_size = GpuSize{double(w), double(h)};
        // A file renamed over the source's name leaves the access reading the one it opened.
        const OpenedFile described{media->filepath.value_or(""), media->info ? media->info->file : FileIdentity{}};
        // The file's identity is compared besides the path, so a source replaced under the same
        // name is opened again. set_frame_access(nullptr) also forgets a pending open, which makes
        // can_read false below.
        if (opened_from_ && (opened_from_->path != described.path || !(opened_from_->file == described.file)))
            set_frame_access(nullptr);
        if (!loads_->can_read()) {
            VideoFrameAccessParams p;
            p.info = media->info;
            const int64_t first = media->get_img_seq_start_f(), last = media->get_img_seq_end_f();
            // Numbers outside 1 to 0xFFFFFFFF become 0. A bare cast would wrap instead: 4294967297
            // would turn into 1.
            p.first_img = first > 0 && first <= 0xFFFFFFFFLL ? uint32_t(first) : 0;
            p.last_img = last > 0 && last <= 0xFFFFFFFFLL ? uint32_t(last) : 0;
            p.keep_textures = 1;
            // Opened where frame 0 is read, on a worker.
            set_frame_access(nullptr);
            // Filled in only after set_frame_access, which resets these fields, and before the
            // request below, which may start the read at once.
            loads_->open_params = p;
            loads_->open_media = media;
            loads_->open_source = open_source;
            // Without this, a shown number of 0 left from the previous source would make the
            // request for frame 0 look already served.
            loads_->reader_stale = true;
            opened_from_ = described;
            refresh_video_frame_for_index(0);
        }
        content.use_src_alpha = media->have_video_with_alpha_with_media_interpret();
        const uint32_t a = media->get_alpha_interpretation_with_media_interpret();
        // An interpretation of 2 is folded into 0, which is drawn as premultiplied. For the range
        // below, 2 is folded into 1, which is drawn as full.
        content.alpha_interpret_render = a == 2 ? 0 : a;
        const uint32_t range = media->get_color_range_interpretation_with_media_interpret();
        content.video_range_render = range == 2 ? 1 : range;

        std::vector<CropItemRef> items;
        const SettingRef setting = task.setting;
        if (setting && setting->get_global_crop_mode() != 6) items = setting->get_array_crop_items_for_gpu_pvw();
        const uint32_t n = uint32_t(items.size());
        // The array only grows: with fewer zones the count drops and the allocation stays for
        // later.
        if (n > content._arr_crop_infos_alloc) {
            // The result goes to a temporary first: if realloc fails, the old array is still valid
            // and still held by the content, which frees it at the end.
            void *m = std::realloc(content.arr_crop_infos, sizeof(HapStandCropInfos) * n);
            if (!m) throw std::bad_alloc();
            content.arr_crop_infos = static_cast<HapStandCropInfos *>(m);
            content._arr_crop_infos_alloc = n;
        }
        content.arr_crop_infos_count = n;
        for (uint32_t i = 0; i < n; ++i) {
            HapStandCropInfos &z = content.arr_crop_infos[i];
            // Defaults are written before the geometry is computed, so a zone whose crop fails
            // stays in the list as an inactive white one of zero size. Dropping it would shift the
            // indexes of the zones after it.
            std::memset(&z, 0, sizeof(z));
            z.is_editable = crop_edit_enabled ? 1 : 0;
            for (float &c : z.color) c = 1.0f;
            z.crop_ratio = 1.0;
            HapStandCropScale cs;
            std::memset(&cs, 0, sizeof(cs));
            cs.crop_mode = 2;
            cs.src_w = w;
            cs.src_h = h;
            // The item writes its own values into cs, starting from the source size set above; the
            // compute step then derives the edges and the output size from them.
            items[i]->edit_crop_scale_values(&cs);
            crop_scale_compute(&cs);
            if (!cs.have_crop_error) {
                z.crop_values = HAPStandalone_CropParamsItem{cs.crop_l, cs.crop_t, cs.crop_r, cs.crop_b,
                                                             cs.crop_out_w, cs.crop_out_h, 0};
                z.is_active = items[i]->isSelected ? 1 : 0;
                // An item of mode 3 is never editable, whatever crop_edit_enabled says.
                z.is_editable = items[i]->mode == 3 || !crop_edit_enabled ? 0 : 1;
                const ZelColorFloat &col = items[i]->color;
                z.color[0] = col.red;
                z.color[1] = col.green;
                z.color[2] = col.blue;
                z.color[3] = col.alpha;
            } else {
                zlog("Invalid crop item in multicrop : %s", items[i]->description().c_str());
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            HapStandCropInfos &z = content.arr_crop_infos[i];
            // Doubles, and a ratio of 1 for a zone of no height (a zone whose geometry failed).
            const double dw = w ? double(w) : 1.0, dh = h ? double(h) : 1.0;
            // Fractions of the video size, so the zones follow the picture at any zoom. In a video
            // 1920 wide, a left crop of 480 and a width of 960 give 0.25 and 0.5.
            z.norm_x = float(z.crop_values.crop_l / dw);
            z.norm_y = float(z.crop_values.crop_t / dh);
            z.norm_w = float(z.crop_values.dst_width / dw);
            z.norm_h = float(z.crop_values.dst_height / dh);
            z.crop_ratio = z.crop_values.dst_height ? double(z.crop_values.dst_width) / z.crop_values.dst_height : 1.0;
            z.video_size = GpuUint32Size{w, h};
        }
        refresh_vertex();
        // With a read in flight, the frames shown belong to it and its end does the upload. With a
        // stale reader they may be gone. In both cases they must not be read here.
        if (!loads_->in_flight && !loads_->reader_stale) refresh_gpu_tex();
    } catch (const std::bad_alloc &) {
        video_tex->clear();
        zlog("Error setting with task : OOM");
    } catch (const std::exception &e) {
        video_tex->clear();
        zlog("Error setting with task : %s", e.what());
    } catch (...) {
        video_tex->clear();
        zlog("Unknown error setting with task");
    }
}

// --- Frames ------------------------------------------------------------------------

void GpuPvwTaskRenderer::set_frame_access(VideoFrameAccess *access) {
    // Waits for the worker to let go of the access, which is freed or replaced below.
    give_up_frame_load(true);
    // Giving up the read took away the end that would have served the waiting calls, so another
    // pass is asked for. It runs after this method, when the new access is in place.
    serve_waits_later();
    if (loads_->access) {
        // The frames shown came from the access freed here (the picture stays: the draw
        // reads its copy): the next request reads, the frame shown included.
        content.current_demuxing_frame = content.current_scaling_frame = nullptr;
        loads_->reader_stale = true;
        free_video_frame_access(&loads_->access);
    }
    loads_->open_params.reset();
    loads_->open_media.reset();
    opened_from_.reset();
    // From here the access belongs to the reading state and is freed with it.
    loads_->access = access;
    // The access keeps the address of the flag, which lives in the record that also owns the
    // access.
    if (access) video_frame_access_set_cancel(access, &loads_->cancel);
}

// Must be called only when no read is using the state. The destructor calls it again after a
// worker has, hence the graph pointer cleared here.
void GpuPvwTaskRenderer::FrameLoads::free_reading_state() {
    free_video_frame_access(&access);
    filter_graph_free(graph);
    graph = nullptr;
    tiles_info_free(&tiles);
}

bool GpuPvwTaskRenderer::FrameLoads::drawable_as_is(const VideoFrame *f) const {
    if (f->data_descriptor >= VideoFrameDxtData_HAP && f->data_descriptor <= VideoFrameDxtData_HAPR && !f->is_raw) {
        // Block formats needed for planes 0 and 1. HAPQA needs two, BC3 and BC4, and a device
        // lacking either one sends the frame to the processor decoder.
        int32_t kinds[2] = {GpuTexKind_Unused, GpuTexKind_Unused};
        switch (f->data_descriptor) {
        case VideoFrameDxtData_HAP: kinds[0] = GpuTexKind_BC1; break;
        case VideoFrameDxtData_HAPA:
        case VideoFrameDxtData_HAPQ: kinds[0] = GpuTexKind_BC3; break;
        case VideoFrameDxtData_HAPQA:
            kinds[0] = GpuTexKind_BC3;
            kinds[1] = GpuTexKind_BC4;
            break;
        case VideoFrameDxtData_HAPAlphaOnly: kinds[0] = GpuTexKind_BC4; break;
        default: kinds[0] = GpuTexKind_BC7; break;
        }
        for (int32_t k : kinds)
            if (k != GpuTexKind_Unused && !samples_kind[k]) return false;
        return true;
    }
    // These layouts must match those handled by gpu_pvw_choose_pipeline: one listed here without a
    // branch there would skip the conversion and then find no pipeline.
    switch (f->pix_fmt) {
    case PixFmt_ARGB8:
    case PixFmt_RGBA8:
    case PixFmt_RGBX8:
    case PixFmt_YUV444:
    case PixFmt_YUV444_10:
    case PixFmt_YUVA444_10:
    case PixFmt_YUV444_12:
    case PixFmt_YUVA444_12: return f->is_raw;
    default: return false;
    }
}

bool GpuPvwTaskRenderer::gpu_pvw_content_load_frame(uint32_t n) {
    // Frame n is asked for last: the frames asked for before are no longer wanted.
    loads_->wanted.reset();
    give_up_frame_load(true);
    serve_waits_later();
    HapStandGpuPvwContent &c = content;
    // False means that nothing was read: the frame is already the one shown, or there is no
    // source. After a read the result is true even if the read failed, in which case the frame
    // pointers are null.
    if (n == c.current_view_frame_number && !loads_->reader_stale) return false;
    if (!loads_->can_read()) {
        zdebug("no frame access\n");
        return false;
    }
    // Starts with the current number, so a failed read leaves the number as it was and a later
    // request for n tries again.
    LoadedFrame out{c.current_view_frame_number, nullptr, nullptr};
    // Run on the calling thread, straight into the shown layout, which is possible because no read
    // is in flight any more. The upload, the vertices and the draw are left to the caller.
    loads_->read(n, &c.tiles_info, &out);
    c.current_view_frame_number = out.number;
    c.current_demuxing_frame = out.demuxed;
    c.current_scaling_frame = out.scaled;
    loads_->reader_stale = false;
    return true;
}

// Touches only the reading state and `tiles`: it runs on a worker while the main thread
// draws from what it copied of the frames shown.
void GpuPvwTaskRenderer::FrameLoads::read(uint32_t n, ArrayGpuTextureTileInfo *tiles, LoadedFrame *out) {
    // No exception leaves this method: a failure is reported as null frames, which
    // show_loaded_frame turns into the error picture.
    try {
        if (!access && open_params) {
            try {
                const FfStopScope opens(&open_stop);
                access = open_source ? open_source(*open_params, open_stop) : create_video_frame_access(*open_params);
            } catch (...) {
                // Given up, it is opened by the next read; failed, never again.
                if (!open_stop.stopped()) {
                    // Rethrown inside a nested try just to get at the message, whatever the type
                    // thrown.
                    try {
                        throw;
                    } catch (const std::exception &e) {
                        open_failure = e.what();
                    } catch (...) {
                        open_failure = "Can't open the source";
                    }
                    // Forgetting the parameters makes can_read false, so later requests do not
                    // open the bad source again. The rethrow then reaches the outer handler, which
                    // clears the frames.
                    open_params.reset();
                    open_media.reset();
                    throw;
                }
            }
            // Reached when the open was stopped: the parameters are still held, so the next read
            // opens the source again.
            if (!access) {
                out->demuxed = out->scaled = nullptr;
                return;
            }
            open_params.reset();
            open_media.reset();
            video_frame_access_set_cancel(access, &cancel);
        }
        VideoFrame *frame = video_frame_access_get_frame(access, n);
        if (!frame) {
            out->demuxed = out->scaled = nullptr;
            return;
        }
        out->demuxed = frame;
        // The number comes from the frame itself and not from n, and it is the one later requests
        // are compared with.
        out->number = frame->frame_index;
        const bool tex = !frame->is_raw && frame->data_descriptor >= VideoFrameDxtData_HAP &&
                         frame->data_descriptor <= VideoFrameDxtData_HAPR;
        if (drawable_as_is(frame)) {
            // A frame drawn as it is needs no conversion, and the test on `graph` near the end
            // relies on it being null here.
            filter_graph_free(graph);
            graph = nullptr;
            graph_input_fmt = PixFmt_Undefined;
            graph_input_width = graph_input_height = 0;
            // Only one of the last two arguments describes the frame: the descriptor for texture
            // data, the pixel layout for raw data.
            tiles_info_compute(tiles, frame->width, frame->height, max_tex_size,
                               tex ? uint32_t(PixFmt_Undefined) : uint32_t(frame->pix_fmt),
                               tex ? uint32_t(frame->data_descriptor) : uint32_t(VideoFrameUnknown));
        } else {
            // Texture data the driver cannot sample is decoded here; raw layouts no
            // pipeline draws are converted to the nearest one that is drawn.
            uint32_t input_fmt = tex ? 100 + uint32_t(frame->data_descriptor) : uint32_t(frame->pix_fmt);
            PixFmt target;
            if (tex) {
                const uint32_t d = frame->data_descriptor;
                const bool alpha = d == VideoFrameDxtData_HAPA || d == VideoFrameDxtData_HAPQA || d == VideoFrameDxtData_HAPR;
                target = alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
                // The flag lasts as long as the record, so the fallback is logged once and not for
                // each frame.
                if (!logged_decode_fallback) {
                    logged_decode_fallback = true;
                    zlog("The driver cannot sample these texture blocks: frames are decoded on the processor");
                }
            } else {
                const PixDescriptor desc = get_pix_descriptor(frame->pix_fmt);
                const bool alpha = desc.flags & PixDesc_Alpha;
                // YUV stays YUV, so the range choice is still made by the draw. With alpha it goes
                // to the 10-bit layout, since no pipeline here draws 8-bit YUV with alpha.
                if (desc.flags & PixDesc_Yuv) target = alpha ? PixFmt_YUVA444_10 : PixFmt_YUV444;
                else target = alpha ? PixFmt_RGBA8 : PixFmt_RGBX8;
            }
            // The graph is kept from frame to frame and rebuilt only when the layout or the size
            // of the input changes.
            if (!graph || input_fmt != graph_input_fmt || frame->width != graph_input_width ||
                frame->height != graph_input_height) {
                filter_graph_free(graph);
                graph = nullptr;
                try {
                    graph = filter_graph_create(1, 1);
                    VideoFilter *node;
                    if (tex) {
                        node = create_filter_dxt_decode({HapCodec(frame->data_descriptor - VideoFrameDxtData_HAP),
                                                         frame->width, frame->height, 0, target, 0});
                    } else {
                        const ScaleFilterParams sp = scale_filter_params_default(
                            frame->pix_fmt, frame->width, frame->height, target, frame->width, frame->height, 2);
                        node = create_filter_scale(&sp);
                    }
                    filter_graph_add_filter_or_free(graph, node);
                    tiles_info_compute(tiles, frame->width, frame->height, max_tex_size, target,
                                       VideoFrameUnknown);
                    // The key is recorded only when the layout has tiles. Otherwise it no longer
                    // matches, and the next frame builds the graph again.
                    if (tiles->count) {
                        graph_input_fmt = input_fmt;
                        graph_input_width = frame->width;
                        graph_input_height = frame->height;
                    }
                } catch (const std::bad_alloc &) {
                    throw;
                } catch (...) {
                    // Without a graph the frame is passed on unconverted below. Running out of
                    // memory goes to the outer handler instead and gives no frame.
                    zlog("ERR : Fail to create scaling");
                    filter_graph_free(graph);
                    graph = nullptr;
                }
            } else {
                // The same conversion: `tiles` may be the other layout of the pair.
                tiles_info_compute(tiles, frame->width, frame->height, max_tex_size, target, VideoFrameUnknown);
            }
        }
        if (graph) {
            VideoFrame *in[1] = {frame};
            filter_graph_process(graph, in, 1);
            // The graph keeps this frame and uses it again for the next one, so the pointer is
            // good only until another read.
            out->scaled = graph->output;
        } else {
            out->scaled = frame;
        }
    } catch (...) {
        zlog("Error get frame at index : %u", n);
        out->demuxed = nullptr;
        out->scaled = nullptr;
    }
}

// --- Frames read on a worker ---------------------------------------------------------

void GpuPvwTaskRenderer::refresh_video_frame_for_index(uint32_t index) {
    // Only the newest index is kept: with frame 9 being read, requests for 10, 11 and 12 lead to a
    // single further read, that of 12. With nothing in flight the read starts now.
    loads_->wanted = index;
    if (!loads_->in_flight) launch_frame_load();
}

bool GpuPvwTaskRenderer::frame_load_pending() const {
    // Also true for work not started: a request held back by the current read, or a call that has
    // not run yet.
    return loads_->in_flight || loads_->wanted || !loads_->waits.empty();
}

bool GpuPvwTaskRenderer::frame_read_in_flight() const { return loads_->in_flight; }

// Main thread, no read in flight: the calls waiting for a frame are served first, each
// with its frame shown, then the newest request.
void GpuPvwTaskRenderer::launch_frame_load() {
    FrameLoads &L = *loads_;
    // A call run below may end the renderer. This reference keeps L valid, so that the owner can
    // be checked afterwards.
    const std::shared_ptr<FrameLoads> keep = loads_;
    while (!L.in_flight && !L.waits.empty()) {
        FrameLoads::Wait &w = L.waits.front();
        const uint32_t shown = content.current_view_frame_number;
        const uint32_t n = w.frame.value_or(shown);
        // With no frame shown and none asked for, n is kNoFrame and the call runs without a read.
        // The same goes for a source that cannot be read.
        if (L.can_read() && n != kNoFrame && (n != shown || L.reader_stale)) {
            // Cleared so that, when the read ends, the call takes whatever frame is shown. If the
            // number stayed and the read failed, the same frame would be read again without end.
            w.frame.reset();
            start_frame_load(n, true);
            return;
        }
        // Moved out and removed from the list before it runs, since the call may itself add waits
        // or end the renderer.
        std::function<void()> fn = std::move(w.fn);
        L.waits.pop_front();
        fn();
        if (keep->owner != this) return;  // the renderer ended in the call
    }
    // Tested again because a call just run may have started a read or withdrawn the request.
    if (L.in_flight || !L.wanted) return;
    const uint32_t n = *L.wanted;
    L.wanted.reset();
    if ((n == content.current_view_frame_number && !L.reader_stale) || !L.can_read()) {
        if (!L.can_read()) zdebug("no frame access\n");
        // Drawn even without a read, so a request for the frame already shown still brings the
        // view up to date.
        draw_gpu();
        return;
    }
    start_frame_load(n, false);
}

void GpuPvwTaskRenderer::start_frame_load(uint32_t n, bool for_wait) {
    FrameLoads &L = *loads_;
    L.in_flight = true;
    L.in_flight_number = n;
    L.in_flight_for_wait = for_wait;
    L.abandoned = false;
    // Clears the stops left by an earlier give-up, before the worker can look at them.
    L.give_up_open(false);
    uint64_t job;
    {
        std::lock_guard<std::mutex> lock(L.m);
        // The block below keeps this number and compares it when it begins. Raising the counter is
        // thus enough to cancel a read that has not begun.
        job = ++L.job;
    }
    std::shared_ptr<FrameLoads> keep = loads_;
    // Taken here because the worker must not read the content. It stays as the result's number if
    // the read fails.
    const uint32_t start_number = content.current_view_frame_number;
    dispatch_async_off_main([keep, n, start_number, job] {
        {
            std::lock_guard<std::mutex> lock(keep->m);
            // The renderer ended, or the read was given up before it began.
            if (keep->gone || keep->job != job) return;
            // From now on giving up means waiting for this read or abandoning it: it can no longer
            // be dropped.
            keep->running = true;
        }
        LoadedFrame out{start_number, nullptr, nullptr};
        keep->read(n, &keep->tiles, &out);
        bool gone, serves;
        {
            std::lock_guard<std::mutex> lock(keep->m);
            keep->result = out;
            keep->ready = true;
            keep->running = false;
            // Read under the same lock that clears `running`, so the renderer's end either sees
            // this read as running and leaves the clean-up to it, or sees it ended and does it
            // itself.
            gone = keep->gone;
            serves = keep->read_serves_first_call;
        }
        keep->cv.notify_all();
        if (gone) {
            // The renderer ended during the read.
            if (!keep->after_end.empty()) keep->run_after_end(serves ? std::optional<LoadedFrame>(out) : std::nullopt);
            else keep->free_reading_state();
            return;
        }
        // The block may have been run on the main thread itself; the end is then served directly
        // instead of being posted.
        if (main_queue::is_main_thread()) {
            if (keep->owner) keep->owner->end_frame_load();
        } else {
            main_queue::post([keep] {
                // The owner is cleared on the main thread too, so this test cannot race with the
                // renderer's end.
                if (keep->owner) keep->owner->end_frame_load();
            });
        }
    });
}

void GpuPvwTaskRenderer::end_frame_load() {
    FrameLoads &L = *loads_;
    LoadedFrame out;
    {
        std::lock_guard<std::mutex> lock(L.m);
        // Nothing is ready when a give-up has already taken the result. The end posted for that
        // read then does nothing, or serves a newer result early, and the newer read's own end
        // finds nothing.
        if (!L.ready) return;
        out = L.result;
        L.ready = false;
    }
    L.in_flight = false;
    L.in_flight_for_wait = false;
    // The result of an abandoned read is dropped without being shown. Marking the reader stale
    // makes the next request read even the number still on screen.
    if (L.abandoned) {
        // Given up: it may have left the reading state without the frame shown.
        L.abandoned = false;
        L.give_up_open(false);
        L.reader_stale = true;
    } else {
        show_loaded_frame(out);
    }
    // A call waiting for a frame runs on a later pass than the upload, so that the two do not
    // hold the window in one go; no read begins before it runs.
    if (!L.waits.empty()) {
        serve_waits_later();
        return;
    }
    launch_frame_load();
}

// Main thread, no read in flight: the frame read becomes the one shown.
void GpuPvwTaskRenderer::show_loaded_frame(const LoadedFrame &out) {
    // Written by the worker, but read here only after `ready` was seen under the lock, or after a
    // read made on this thread.
    if (!loads_->open_failure.empty()) {
        const std::string why = std::move(loads_->open_failure);
        // A string that has been moved from has no promised content, so it is emptied explicitly:
        // the failure must not be reported twice.
        loads_->open_failure.clear();
        zlog("Preview : %s", why.c_str());
        if (source_unreadable) source_unreadable(why);
    }
    // The layout computed by the read becomes the shown one, and the old one goes back to the
    // reading state to be filled by the next read. Each side keeps owning exactly one.
    std::swap(content.tiles_info, loads_->tiles);
    content.current_view_frame_number = out.number;
    content.current_demuxing_frame = out.demuxed;
    content.current_scaling_frame = out.scaled;
    loads_->reader_stale = false;
    // After the swap, as the textures are allocated from the shown layout. A null frame only sets
    // the error flag, and the draw below then fills the picture with red.
    refresh_gpu_tex();
    // A frame of another size or tile count within the source: the tiles' vertices follow.
    const ArrayGpuTextureTileInfo &was = loads_->tiles, &now = content.tiles_info;
    if (was.count != now.count || was._video_size.w != now._video_size.w || was._video_size.h != now._video_size.h)
        refresh_vertex();
    draw_gpu();
}

// Returns true when no read is in flight any more, so the main thread may use the reading state.
// It returns false only without `wait`, while the worker is still reading; end_frame_load then
// finishes the give-up.
bool GpuPvwTaskRenderer::give_up_frame_load(bool wait) {
    FrameLoads &L = *loads_;
    if (!L.in_flight) return true;
    // A waiting call's frame, given up, is read again.
    if (L.in_flight_for_wait && !L.waits.empty() && !L.waits.front().frame) L.waits.front().frame = L.in_flight_number;
    {
        std::unique_lock<std::mutex> lock(L.m);
        if (L.running || L.ready) {
            L.give_up_open(true);
            if (!wait && !L.ready) {
                // in_flight stays set, so no other read can start on the state the worker is still
                // using.
                L.abandoned = true;
                return false;
            }
            // Releases the mutex while waiting, which the worker needs to publish its result. When
            // the result is already there it returns at once.
            L.cv.wait(lock, [&] { return L.ready; });
            L.ready = false;  // the end posted for it finds nothing
            L.reader_stale = true;
        } else {
            ++L.job;  // not begun: it finds itself dropped and touches nothing
        }
    }
    // The stop has done its work; if it stayed set, the next read would give up at once.
    L.give_up_open(false);
    L.in_flight = false;
    L.in_flight_for_wait = false;
    L.abandoned = false;
    return true;
}

void GpuPvwTaskRenderer::serve_waits_later() {
    if (loads_->waits.empty()) return;
    std::shared_ptr<FrameLoads> keep = loads_;
    // Posted rather than called, so the waiting calls never run inside the method that gave up the
    // read. By then the renderer may have ended or another read begun, hence both tests.
    main_queue::post_next_pass([keep] {
        if (keep->owner && !keep->in_flight) keep->owner->launch_frame_load();
    });
}

// Runs fn once the frame asked for last is on screen, which may be at once, within this call. If
// the renderer ends first, after_end runs on a worker instead, with its frame and the look.
void GpuPvwTaskRenderer::when_frame_shown(std::function<void()> fn, AfterEnd after_end) {
    FrameLoads &L = *loads_;
    // The read in flight already brings the frame wanted, so keeping the request would only make a
    // second read of it.
    if (L.in_flight && !L.abandoned && L.wanted == L.in_flight_number) L.wanted.reset();
    std::optional<uint32_t> frame;  // the frame asked for last
    // The request moves into the wait and so keeps its place in the order. With frame 5 being read
    // and 9 wanted, the call waits for 9 and the read of 5 is given up below.
    if (L.wanted) {
        frame = L.wanted;
        L.wanted.reset();
    } else if (!L.waits.empty()) {
        // The new call follows the last one waiting and takes the same frame. When that one has
        // none, both use the frame shown or being read.
        frame = L.waits.back().frame;
    } else if (L.in_flight && !L.abandoned) {
        L.in_flight_for_wait = true;  // being read
    }
    L.waits.push_back({frame, std::move(fn), std::move(after_end)});
    // The read of an older frame is given up, not waited for: the frame asked for is read
    // once it ends, at once when it had not begun.
    if (L.in_flight && !L.in_flight_for_wait) give_up_frame_load(false);
    // Does nothing while a read is in flight, since its end launches the next step.
    launch_frame_load();
}

// Brings the newest requested frame on screen before returning, at the cost of holding the main
// thread. The waiting calls are not run here but on a later pass.
void GpuPvwTaskRenderer::finish_frame_loads() {
    FrameLoads &L = *loads_;
    if (L.in_flight && !L.abandoned && (!L.wanted || L.wanted == L.in_flight_number)) {
        // The frame asked for last is being read.
        L.wanted.reset();
        LoadedFrame out;
        {
            std::unique_lock<std::mutex> lock(L.m);
            // The read is allowed to finish, without the stop being set, because its frame is the
            // one wanted.
            L.cv.wait(lock, [&] { return L.ready; });
            out = L.result;
            L.ready = false;
        }
        L.in_flight = false;
        L.in_flight_for_wait = false;
        show_loaded_frame(out);
    } else {
        // An older frame is of no use, so its read is stopped before the wanted one is read below.
        give_up_frame_load(true);
    }
    serve_waits_later();
    if (!L.wanted) return;
    // Read here: the caller waits for it anyway.
    const uint32_t n = *L.wanted;
    L.wanted.reset();
    if ((n == content.current_view_frame_number && !L.reader_stale) || !L.can_read()) {
        draw_gpu();
        return;
    }
    LoadedFrame out{content.current_view_frame_number, nullptr, nullptr};
    // Uses the worker's layout and not the shown one, so that show_loaded_frame can swap and
    // compare them as after a worker's read.
    L.read(n, &L.tiles, &out);
    show_loaded_frame(out);
}

// On a worker, after the renderer's end, with no read of the renderer's left: each call
// handed over with its frame, read unless the reading state holds it.
void GpuPvwTaskRenderer::FrameLoads::run_after_end(std::optional<LoadedFrame> held) {
    for (AfterEndCall &call : after_end) {
        give_up_open(false);
        if (quit) break;  // the quit sets it before the flags: its stop is not lost
        const VideoFrame *frame = nullptr;
        if (call.frame != kNoFrame) {
            // Consecutive calls for one frame share a single read. A result without a frame does
            // not count as held, so the next call tries again.
            if (!held || held->number != call.frame || !held->demuxed) {
                LoadedFrame out{kNoFrame, nullptr, nullptr};
                if (can_read()) read(call.frame, &tiles, &out);
                held = out;
            }
            frame = held->demuxed;
        }
        if (quit) break;
        // The frame is null when none was ever shown or when the read failed: the call has to
        // report that itself. An empty string means success.
        const std::string failure = call.fn(frame, look);
        if (failure.empty()) continue;
        // The handler is copied into the block because this record may be gone before the main
        // queue runs it.
        if (failed) main_queue::post([f = failed, failure] { f(failure); });
        else zlog("%s", failure.c_str());
    }
    after_end.clear();
    free_reading_state();
    // The id is copied for the same reason. The observer stays until the calls are done, so that a
    // quit can still stop them.
    main_queue::post([id = quit_observer] { NotificationCenter::default_center().remove_observer(id); });
}

void GpuPvwTaskRenderer::keep_shown_frame(const VideoFrame *f) {
    // Only the description is kept for choosing the pipeline. The plane pointers are cleared
    // because they lead into memory that the next read may rewrite or free.
    shown_frame_ = *f;
    for (uint8_t *&plane : shown_frame_.data) plane = nullptr;
    have_shown_frame_ = true;
}

void GpuPvwTaskRenderer::alloc_realloc_gpu_tex() { video_tex->alloc_realloc_buffer_from_tiles_infos(&content.tiles_info); }

// Uploads the frame to the tile textures and sets have_video_frame_error, which makes draw_gpu
// fill the picture with red. Each path that accepts the frame also renews the kept description, so
// that textures and pipeline choice agree.
void GpuPvwTaskRenderer::refresh_gpu_tex() {
    const VideoFrame *f = content.current_scaling_frame;
    if (!f) {
        have_video_frame_error = true;
        return;
    }
    // Any text means the frame carries errors: it is not uploaded, and the textures keep the
    // previous picture.
    if (const char *text = get_video_frame_error_text(f->error_flags)) {
        (void)text;
        zlog("Frame have error");
        have_video_frame_error = true;
        return;
    }
    if (!video_tex->need_update_tile_texture(f)) {
        zlog("No need update video tex");
        have_video_frame_error = false;
        keep_shown_frame(f);
        return;
    }
    try {
        // The textures are sized from the shown tile layout before the copy, so content.tiles_info
        // must already be the one for this frame.
        alloc_realloc_gpu_tex();
        video_tex->copy_data_from_video_frame(f);
        have_video_frame_error = false;
        keep_shown_frame(f);
    } catch (const std::exception &e) {
        zlog("Frame have error : %s", e.what());
        have_video_frame_error = true;
    } catch (...) {
        zlog("Frame have error");
        have_video_frame_error = true;
    }
}

// --- Vertices ----------------------------------------------------------------------

void GpuPvwTaskRenderer::refresh_vertex() {
    // Rebuilds all the vertices in one array: the whole picture, the tiles, the zone outlines, the
    // active zone's fill and its handles. The five ranges say where each group lies.
    HapStandGpuPvwContent &c = content;
    c.rect_view_size = layer ? GpuSize{layer->bounds_width(), layer->bounds_height()} : GpuSize{0, 0};
    if (!arr_draw_vertex_info.array) {
        zlog("Gpu Draw vertex NULL");
        zlog("ERROR : Null float arr or draw info");
        return;
    }
    GpuDrawVertexInfo *ranges = arr_draw_vertex_info.array;
    // Cleared first, so that leaving early without a video size gives the draws nothing instead of
    // old vertices.
    for (uint32_t i = 0; i < kGpuDrawRangeCount; ++i) ranges[i] = {kGpuUnsetVertexStart, 0};
    if (c.video_size_i.w == 0 || c.video_size_i.h == 0) return;
    const uint32_t zones = c.arr_crop_infos_count, tiles = c.tiles_info.count;
    // 10 vertices per zone, 4 per tile, and 44 fixed: 4 for the picture, 4 for the active zone's
    // fill and 36 for nine handles. Two zones and three tiles need 20 + 12 + 44 = 76. Zero counts
    // are taken as one.
    const uint32_t need = 10 * std::max(zones, 1u) + 4 * std::max(tiles, 1u) + 44;
    // The allocated count is left unchanged here, because the same test further down must still
    // succeed to make the GPU buffer grow.
    if (need > nb_vertex_edit_alloc) arr_vertex_edit_float_xyzuv.assign(size_t(need) * 5, 0.0f);
    float *v = arr_vertex_edit_float_xyzuv.data();

    const GpuQuadCoord2DFloat q = gpu_pvw_content_get_video_quad(&c);
    put_quad(v, q.left, q.right, q.top, q.bottom);
    ranges[0] = {0, 4};
    // The height is negative, as y grows upwards while the fractions run down from the top. With
    // top 1 and bottom -1, a fraction of 0.25 lands at 1 - 0.5 = 0.5.
    const float width = q.right - q.left, height = q.bottom - q.top;
    uint32_t at = 4;
    if (tiles) {
        for (uint32_t i = 0; i < tiles; ++i) {
            const float *nr = c.tiles_info.array[i].norm_rect;
            const float l = q.left + nr[0] * width, t = q.top + nr[1] * height;
            // Tile i takes the four vertices from at + 4 * i, the order in which draw_video_frame
            // binds the tiles' textures.
            put_quad(v + size_t(at + 4 * i) * 5, l, l + nr[2] * width, t, t + nr[3] * height);
        }
        ranges[1] = {at, 4 * tiles};
        at += 4 * tiles;
    }
    // The clip space length of one view unit: 2 / 800 = 0.0025 in a view 800 wide. Lines and
    // handles measured with it keep their size on screen at any zoom.
    const float ptx = c.rect_view_size.w > 0 ? float(2.0 / c.rect_view_size.w) : 0.0f;
    const float pty = c.rect_view_size.h > 0 ? float(2.0 / c.rect_view_size.h) : 0.0f;
    c.index_activ_crop = kNoCrop;
    if (zones) {
        for (uint32_t i = 0; i < zones; ++i) {
            const HapStandCropInfos &z = c.arr_crop_infos[i];
            const float l = q.left + z.norm_x * width, t = q.top + z.norm_y * height;
            const float r = l + z.norm_w * width, b = t + z.norm_h * height;
            // The inner edge of the outline lies 2 units inside the zone, so the border never
            // covers pixels outside it.
            const float il = l + 2 * ptx, ir = r - 2 * ptx, it = t - 2 * pty, ib = b + 2 * pty;
            // Inner and outer corners alternate around the zone, and the first pair is repeated at
            // the end to close the ring: 5 pairs, 10 vertices, in one strip.
            const float pts[20] = {il, it, l, t, ir, it, r, t, ir, ib, r, b, il, ib, l, b, il, it, l, t};
            float *o = v + size_t(at + 10 * i) * 5;
            for (int k = 0; k < 10; ++k) {
                o[5 * k + 0] = pts[2 * k];
                o[5 * k + 1] = pts[2 * k + 1];
                o[5 * k + 2] = o[5 * k + 3] = o[5 * k + 4] = 0.0f;
            }
            // If several zones are marked active, the last one wins.
            if (z.is_active == 1) c.index_activ_crop = i;
        }
        ranges[2] = {at, 10 * zones};
        at += 10 * zones;
    }
    if (c.index_activ_crop != kNoCrop) {
        const HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
        const float l = q.left + z.norm_x * width, t = q.top + z.norm_y * height;
        const float r = l + z.norm_w * width, b = t + z.norm_h * height;
        put_quad(v + size_t(at) * 5, l + 2 * ptx, r - 2 * ptx, t - 2 * pty, b + 2 * pty);
        ranges[3] = {at, 4};
        at += 4;
        // Handles are 10 units square, placed at the corners, the middles of the sides and the
        // centre. The offsets of 5 units centre the middle ones.
        const float hw = 10 * ptx, hh = 10 * pty;
        const float lefts[3] = {l, (l + r) * 0.5f - 5 * ptx, r - hw};
        const float tops[3] = {t, (t + b) * 0.5f + 5 * pty, b + hh};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                float hl = lefts[col], hr = lefts[col] + hw, ht = tops[row], hb = tops[row] - hh;
                // Keeps the handles inside a zone smaller than they are. The bounds are sorted
                // with min and max because std::clamp needs the low one first.
                hl = std::clamp(hl, std::min(l, r), std::max(l, r));
                hr = std::clamp(hr, std::min(l, r), std::max(l, r));
                ht = std::clamp(ht, std::min(t, b), std::max(t, b));
                hb = std::clamp(hb, std::min(t, b), std::max(t, b));
                const int k = row * 3 + col;
                c.arr_gizmo_quad_gpu_space[k] = GpuQuadCoord2DFloat{hl, hr, ht, hb};
                put_quad(v + size_t(at + 4 * k) * 5, hl, hr, ht, hb);
            }
        }
        // Entry 4, the centre, is stored as the whole zone, while the vertices drawn for it keep
        // the small square written above.
        c.arr_gizmo_quad_gpu_space[4] = GpuQuadCoord2DFloat{l, r, t, b};
        ranges[4] = {at, 36};
        at += 36;
    }
    // The GPU buffer is replaced before the copy below, which writes `need` vertices into it.
    if (need > nb_vertex_edit_alloc) {
        nb_vertex_edit_alloc = need;
        alloc_realloc_vertex_buf_for_nb_vertex();
    }
    // Packs five floats into four by leaving out z. Vertices beyond the last group may hold old
    // values, but no range reaches them.
    for (uint32_t i = 0; i < need; ++i) {
        const float *s = v + size_t(i) * 5;
        float *d = arr_vertex_edit.data() + size_t(i) * 4;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[3];
        d[3] = s[4];
    }
    std::memcpy(vertex_buf->contents(), arr_vertex_edit.data(), size_t(need) * 16);
}

// --- Drawing -----------------------------------------------------------------------

void GpuPvwTaskRenderer::draw_gpu() {
    // Needs only what is already uploaded, so it can run while a worker reads. Without a drawable
    // this draw is skipped, and nothing is queued for later.
    if (!commandQueue || !layer) return;
    auto cb = commandQueue->command_buffer();
    cb->set_label("CmdZelqaHapStandGpuPvw");
    auto drawable = layer->next_drawable();
    if (!drawable) return;
    gpu::RenderPassDescriptor desc;
    desc.drawable = drawable;
    desc.clear_color[0] = content.color_letterbox[0];
    desc.clear_color[1] = content.color_letterbox[1];
    desc.clear_color[2] = content.color_letterbox[2];
    desc.clear_color[3] = 1.0f;
    gpu::RenderCommandEncoder *enc = cb->render_command_encoder(desc);
    enc->set_label("EncoderMetalZelqaHapStandGpuPvw");
    enc->set_viewport(layer->drawable_width(), layer->drawable_height());
    // Drawn back to front: the background shows through a transparent picture, and the outlines
    // and handles lie over both.
    draw_background_generator(enc);
    if (have_video_frame_error) draw_error_frame(enc);
    else if (video_tex->have_tex()) draw_video_frame(enc);
    draw_crop_zone(enc);
    enc->end_encoding();
    cb->present_drawable(drawable);
    cb->commit();
}

// Fills the picture's quad and not the whole view, so the letterbox colour stays visible around
// it.
void GpuPvwTaskRenderer::draw_background_generator(gpu::RenderCommandEncoder *enc) {
    const GpuDrawVertexInfo &r = arr_draw_vertex_info.array[0];
    if (r.vertex_start == kGpuUnsetVertexStart || arr_ui_pipelines.size() != 4) return;
    const HapStandGpuPvwContent &c = content;
    switch (c.bg_mode_render) {
    case GpuPvwTaskRenderer_BackgroundMode_Black:
    case GpuPvwTaskRenderer_BackgroundMode_White: {
        const float v = c.bg_mode_render == 0 ? 0.0f : 1.0f;
        const float col[4] = {v, v, v, 1.0f};
        enc->set_render_pipeline_state(arr_ui_pipelines[kUiFillColor]);
        enc->set_fragment_bytes(col, 1);
        break;
    }
    case GpuPvwTaskRenderer_BackgroundMode_Checkerboard: enc->set_render_pipeline_state(arr_ui_pipelines[kUiChecker]); break;
    case GpuPvwTaskRenderer_BackgroundMode_CustomColor: {
        const float col[4] = {c.custom_bg_col[0], c.custom_bg_col[1], c.custom_bg_col[2], 1.0f};
        enc->set_render_pipeline_state(arr_ui_pipelines[kUiFillColor]);
        enc->set_fragment_bytes(col, 1);
        break;
    }
    case GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard: {
        const float a[4] = {c.custom_checkerboard[0], c.custom_checkerboard[1], c.custom_checkerboard[2], 1.0f};
        const float b[4] = {c.custom_checkerboard[4], c.custom_checkerboard[5], c.custom_checkerboard[6], 1.0f};
        enc->set_render_pipeline_state(arr_ui_pipelines[kUiCustomCheck]);
        enc->set_fragment_bytes(a, 1);
        enc->set_fragment_bytes(b, 2);
        break;
    }
    // An unknown mode leaves the clear colour behind the picture.
    default: return;
    }
    enc->set_vertex_buffer(vertex_buf, 0);
    enc->draw_triangle_strip(r.vertex_start, r.vertex_count);
}

// Fills the area of the picture with red in place of the frame. The last good textures stay loaded
// but are not drawn.
void GpuPvwTaskRenderer::draw_error_frame(gpu::RenderCommandEncoder *enc) {
    const GpuDrawVertexInfo &r = arr_draw_vertex_info.array[0];
    if (r.vertex_start == kGpuUnsetVertexStart || arr_ui_pipelines.size() != 4) return;
    const float red[4] = {1, 0, 0, 1};
    enc->set_render_pipeline_state(arr_ui_pipelines[kUiFillColor]);
    enc->set_fragment_bytes(red, 1);
    enc->set_vertex_buffer(vertex_buf, 0);
    enc->draw_triangle_strip(r.vertex_start, r.vertex_count);
}

void GpuPvwTaskRenderer::draw_video_frame(gpu::RenderCommandEncoder *enc) {
    const HapStandGpuPvwContent &c = content;
    // From the copy kept at the upload: the frame itself may be rewritten by a read.
    const VideoFrame *shown = have_shown_frame_ ? &shown_frame_ : nullptr;
    const GpuPvwPipelineChoice choice = gpu_pvw_choose_pipeline(shown, c.channel_mode_render, c.use_src_alpha,
                                                                c.alpha_interpret_render, c.video_range_render);
    // The lookup joins the names built by gpu_pvw_choose_pipeline with the rows of kImgPipelines.
    // A miss leaves the background without a picture.
    auto it = img_pipelines.find(choice.name);
    if (it == img_pipelines.end()) {
        zlog("Fail to find pipeline : %s", choice.name.c_str());
        return;
    }
    const GpuDrawVertexInfo &r = arr_draw_vertex_info.array[1];
    if (r.vertex_start == kGpuUnsetVertexStart) {
        zlog("Unset draw info tile");
        return;
    }
    enc->set_render_pipeline_state(it->second);
    enc->set_vertex_buffer(vertex_buf, 0);
    // The layout can change before the vertices are rebuilt, for instance after
    // gpu_pvw_content_load_frame. Taking the smaller count keeps the draw inside the vertices that
    // exist.
    const uint32_t tiles = std::min(c.tiles_info.count, r.vertex_count / 4);
    for (uint32_t i = 0; i < tiles; ++i) {
        for (uint32_t s = 0; s < choice.nb_slots; ++s) {
            // Slot and plane can differ: the alpha view of a HAPQA frame binds plane 1 to slot 0.
            const int plane = choice.slot_plane[s];
            gpu::TextureRef t = video_tex->get_texture_for_tile_for_plane(i, uint32_t(plane));
            if (!t) zlog("Fail to find text : i tile : %d ; srcPlane : %d", int(i), plane);
            else enc->set_fragment_texture(t, s);
        }
        enc->draw_triangle_strip(r.vertex_start + 4 * i, 4);
    }
}

void GpuPvwTaskRenderer::draw_crop_zone(gpu::RenderCommandEncoder *enc) {
    const HapStandGpuPvwContent &c = content;
    const GpuDrawVertexInfo *ranges = arr_draw_vertex_info.array;
    if (ranges[2].vertex_start == kGpuUnsetVertexStart || arr_ui_pipelines.size() != 4) return;
    enc->set_render_pipeline_state(arr_ui_pipelines[kUiFillColor]);
    enc->set_vertex_buffer(vertex_buf, 0);
    // Ten vertices per outline, limited to what the last refresh_vertex wrote.
    const uint32_t zones = std::min(c.arr_crop_infos_count, ranges[2].vertex_count / 10);
    for (uint32_t i = 0; i < zones; ++i) {
        // The active zone is left for the end, so that its outline is not covered by those of its
        // neighbours.
        if (i == c.index_activ_crop) continue;
        const float *col = c.arr_crop_infos[i].color;
        // The item's own alpha is ignored: outlines are opaque.
        const float rgba[4] = {col[0], col[1], col[2], 1.0f};
        enc->set_fragment_bytes(rgba, 1);
        enc->draw_triangle_strip(ranges[2].vertex_start + 10 * i, 10);
    }
    // Also covers kNoCrop, which is larger than any zone count.
    if (c.index_activ_crop >= zones) return;
    const HapStandCropInfos &z = c.arr_crop_infos[c.index_activ_crop];
    const float opaque[4] = {z.color[0], z.color[1], z.color[2], 1.0f};
    enc->set_fragment_bytes(opaque, 1);
    enc->draw_triangle_strip(ranges[2].vertex_start + 10 * c.index_activ_crop, 10);
    if (ranges[3].vertex_start != kGpuUnsetVertexStart) {
        // The active zone is tinted at 0.3 opacity, so the picture stays visible through it.
        const float fill[4] = {z.color[0], z.color[1], z.color[2], 0.3f};
        enc->set_fragment_bytes(fill, 1);
        enc->draw_triangle_strip(ranges[3].vertex_start, 4);
    }
    if (z.is_editable == 1 && ranges[4].vertex_start != kGpuUnsetVertexStart) {
        const float white[4] = {1, 1, 1, 1};
        enc->set_fragment_bytes(white, 1);
        // White handles come last, over the tint, and only for an editable zone. Their positions
        // are those stored by refresh_vertex, four vertices for each of the nine.
        for (uint32_t k = 0; k < 9; ++k) enc->draw_triangle_strip(ranges[4].vertex_start + 4 * k, 4);
    }
}
